// Multilayer land use of defaultini: "[multilayer_landuse]" into
// multilayerTable, the code check of the grid "landuse" and the layer grids
// "landuse1".."landuseL" (reading stages 3 and 13).
#include <algorithm>
#include <cstdio>
#include <memory>
#include <ostream>

#include "control/code_index.h"
#include "control/defltuzr.h"
#include "control/derived_grids.h"
#include "control/landuse_table.h"
#include "control/multilayer_landuse.h"
#include "framework/errors.h"
#include "framework/gridpool.h"

namespace tarnu {

namespace {

// Reads the multilayer land-use entries, checks the land-use grid against them and spreads it over
// one grid per layer. An empty multilayerTable is the switch for single-layer land use, so the
// table has to be read before MakeLanduseLayers runs. That method drives the rest:
// CheckLanduseCodes replaces codes by table record numbers, first in the grid, then in the layer
// codes of the entries, and MakeLanduseLayerGrids uses these numbers as direct indices. The layer
// grids are owned by landuseLayerStorage, while the pool and landuseLayerGrids hold bare pointers
// to them.
const char* const kRule = "-----------------------------------------------------------------------\n";

// The next non-blank line; false at the end of the file.
bool nextEntryLine(std::FILE* f, std::string& line) {
  bool found = false;
  // The flag is set inside the loop condition, so afterwards it tells whether a line with text or
  // the end of the file stopped the loop.
  while ((found = readWholeLine(f, line)) && isBlankText(line)) {
  }
  return found;
}

// A land-use code in every model cell: the tables are looked up by it (a
// fraction by its whole part, as the code check reads it).
Holds landuseCodes() { return Holds::values(); }

}  // namespace

void defaultini::ReadMultilayerLanduse() {
  multilayerTable.clear();
  // The section is optional: without it the table stays empty, and the other methods take that as
  // single-layer land use.
  if (!SeekSection("[multilayer_landuse]", false)) return;
  int count = 0;
  ReadValue(controlFile, "%d", &count, "number of multilayer landuse types in ");
  // The layer count of the cells is taken from entry 1, so a table needs one.
  if (count < 1) {
    console() << "error in [multilayer_landuse]: the number of multilayer landuse types is " << count
              << ", it must be at least 1\n";
    throwCode(kErrMultilayerEntry);
  }
  // The reservation is capped at 1001 records, so a mistyped huge count claims no memory before
  // the entries turn out to be missing. A longer real table still grows as entries are added.
  multilayerTable.reserve(static_cast<std::size_t>(std::min(count, 1000)) + 1);
  // Record 0 carries the count instead of a land use, so entry i sits at index i.
  multilayerTable.emplace_back(count);

  std::string line;
  for (int i = 1; i <= count; ++i) {
    MultilayerLanduse entry(i);
    if (!nextEntryLine(controlFile, line)) {
      console() << "error in [multilayer_landuse]: " << count
                << " multilayer landuse types announced, but the control file ends after " << i - 1 << "\n";
      throwCode(kErrMultilayerEntry);
    }
    std::string text = line + "\n";
    // An entry without layers would leave its cells without any land use.
    if (text.find("Landuse_Layers") == std::string::npos) ReadMultilayerEntry(entry, console(), text);
    // A closing brace on the first line skips this loop. Otherwise whole lines are joined, each
    // with its line end, until one brings the brace.
    while (text.find('}') == std::string::npos) {
      if (!readWholeLine(controlFile, line)) {
        console() << "error in [multilayer_landuse]: the entry " << i << " has no closing \"}\":\n" << text;
        throwCode(kErrMultilayerEntry);
      }
      text += line + "\n";
    }
    ReadMultilayerEntry(entry, console(), text);
    // Comparing neighbours is enough to make all counts equal: if 2 matches 1 and 3 matches 2,
    // entry 1 can speak for the whole table, as the layer methods below assume.
    if (i > 1 && entry.layerCount != multilayerTable.back().layerCount) {
      const MultilayerLanduse& before = multilayerTable.back();
      console() << "ERROR: \nThe numbers of landuse layers has to be equal for all multilayer-landuse types\n"
                   "(here: multilayer-landuse type "
                << entry.code << ": " << entry.layerCount << " layers, but multilayer-landuse type " << before.code
                << ": " << before.layerCount << " layers)\n\n";
      throwCode(kErrMultilayerLayerCount);
    }
    multilayerTable.push_back(std::move(entry));
  }
}

void defaultini::CheckLanduseCodes(int poolIndex) {
  if (poolIndex <= 0 || gridPool == nullptr) return;
  GridPoolEntry& entry = (*gridPool)[poolIndex];
  if (entry.grid == nullptr) return;
  FloatMatrix& landuse = *entry.grid;
  const FloatMatrix* zones = (*gridPool)[1].grid;
  const bool multilayer = !multilayerTable.empty();
  // Slot 0 is the code grid itself, so that layer k can stand at index k.
  landuseLayerGrids.assign(1, &landuse);

  console() << "1.: checking codes in land use grid\n";
  const CodeIndex index = multilayer ? CodeIndex(multilayerTable) : CodeIndex(landuseTable);
  int row = 0, col = 0;
  // The search comes before the replacement, so the message can still show the code as it was
  // read.
  if (findCellWithoutCode(landuse, zones, nrows, ncols, nodata, index, row, col)) {
    console() << "\n\n" << kRule << "land use " << landuse[row][col] << " in grid " << entry.fileName << " ("
              << entry.internalName << ")\nis not present in the "
              << (multilayer ? "multilayer-landuse-table" : "land use table") << " in the control file \n"
              << kRule << "\n";
    throwCode(multilayer ? kErrMultilayerCode : kErrLanduseCodeMissing);
  }

  console() << "2.:replacing codes in land use grid " << entry.fileName << "\n";
  const std::size_t records = multilayer ? multilayerTable.size() : landuseTable.size();
  // This loop only reports; the cells are changed by the one call after it. With codes 10 and 20
  // in records 1 and 2, a cell of 20 becomes 2.
  for (std::size_t k = 1; k < records; ++k) {
    const int code = multilayer ? multilayerTable[k].code : landuseTable[k].code;
    if (code != static_cast<int>(k)) console() << code << " replaced by " << k << " ...\n";
  }
  // A cell is matched by its truncated value, as the check reads it.
  replaceCodesByIndex(landuse, nrows, ncols, index);
  if (!multilayer) return;

  const CodeIndex classes(landuseTable);
  for (std::size_t w = 1; w < multilayerTable.size(); ++w) {
    const MultilayerLanduse& e = multilayerTable[w];
    for (int j = 1; j <= e.layerCount; ++j) {
      const int d = e.layerCodes[static_cast<std::size_t>(j)];
      // A layer code above nodata must be a class of the land-use table. One at or below nodata
      // marks an absent layer, which is accepted from layer 2 on but refused for layer 1.
      if (static_cast<float>(d) > nodata) {
        if (classes.find(d) != 0) continue;
        console() << "\n\n" << kRule << "Error: not all layer codes from landuse " << e.code
                  << " from MultiLayer_Landuse-Table\nare present in the landuse-table in the control file: Here, "
                     "code "
                  << d << " is missing.\n" << kRule << "\n";
        throwCode(kErrMultilayerCode);
      }
      if (j == 1) {
        console() << "\n\n" << kRule
                  << "Error: the first Layer code of each MultiLayer-Landuse Entry \nmust be a valid entry (not 9999 "
                     "or larger):\nHere, line "
                  << w << " contains " << d << " as first layer code.\n" << kRule << "\n";
        throwCode(kErrMultilayerCode);
      }
    }
  }
  // Matched against the codes as read, so an index written before is never matched again.
  for (std::size_t j = 1; j < landuseTable.size(); ++j) {
    const int code = landuseTable[j].code;
    if (code == static_cast<int>(j)) continue;
    for (std::size_t k = 1; k < multilayerTable.size(); ++k) {
      MultilayerLanduse& e = multilayerTable[k];
      for (int f = 1; f <= e.layerCount; ++f) {
        const std::size_t ff = static_cast<std::size_t>(f);
        // Example: record 1 has code 2 and record 2 has code 1. A layer code 2 becomes 1 in the
        // first pass; the second pass looks for 1, still sees the original 2 and leaves the new
        // value alone.
        if (e.originalLayerCodes[ff] != code) continue;
        e.layerCodes[ff] = static_cast<int>(j);
        console() << "Code replacement in MultiLayer-Landuse " << k << ": changed Layer-Code #" << f << " from "
                  << code << " to " << j << "\n";
      }
    }
  }
}

// Needs CheckLanduseCodes to have run: the cells must hold record numbers of multilayerTable, and
// the entries record numbers of landuseTable.
void defaultini::MakeLanduseLayerGrids() {
  // A multilayer table gives the cells their stacks through this grid.
  const FloatMatrix& landuse = *requireGridData(*this, "landuse", landuseCodes());
  const int landuseEntry = FindGrid("landuse");
  const FloatMatrix* zones = (*gridPool)[1].grid;
  const int layers = multilayerTable[1].layerCount;
  // Removes the layers of an earlier call. It empties landuseLayerGrids too, so slot 0 has to be
  // set again afterwards.
  releaseLanduseLayerGrids();
  landuseLayerGrids.assign(1, (*gridPool)[landuseEntry].grid);
  landuseLayerStorage.reserve(static_cast<std::size_t>(layers));
  for (int k = 1; k <= layers; ++k) {
    if (gridPool->firstFreeEntry() == 0) {
      console() << kNoFreeGridMessage << kGridPoolFullIndex << ")\n";
      throwCode(kErrPoolFull);
    }
    char name[32];
    std::snprintf(name, sizeof name, "%s%d", "landuse", k);
    // Each matrix sits behind its own pointer, so the address given to the pool stays valid when
    // the vector moves its elements.
    landuseLayerStorage.push_back(std::make_unique<FloatMatrix>(matrix(1, nrows, 1, ncols)));
    FloatMatrix& grid = *landuseLayerStorage.back();
    landuseLayerEntries.push_back(RegisterGridInNextFreeEntry(name, &grid, nullptr, 0, name, 0));
    landuseLayerGrids.push_back(&grid);
    for (int r = 1; r <= nrows; ++r) {
      for (int c = 1; c <= ncols; ++c) {
        // Cells outside the model area, or the whole grid if there are no zones, get nodata and
        // are not used as an index into the table.
        if (zones == nullptr || !((*zones)[r][c] > nodata)) {
          grid[r][c] = nodata;
          continue;
        }
        int index = 0;
        codeOfCell(landuse[r][c], index);
        const MultilayerLanduse& e = multilayerTable[static_cast<std::size_t>(index)];
        // An entry whose layer codes are 3 and 1 by now puts 3 into "landuse1" and 1 into
        // "landuse2".
        grid[r][c] = k <= e.layerCount ? static_cast<float>(e.layerCodes[static_cast<std::size_t>(k)]) : -9999.0f;
      }
    }
    ++standardGridCount;
  }
}

void defaultini::releaseLanduseLayerGrids() {
  // The pool entries go while their matrices still exist; clearing the storage first would leave
  // the pool pointing at freed memory.
  for (int entry : landuseLayerEntries) ReleaseGrid(entry);
  landuseLayerEntries.clear();
  landuseLayerStorage.clear();
  landuseLayerGrids.clear();
}

void defaultini::MakeLanduseLayers() {
  if (!multilayerTable.empty()) {
    // The order matters: the layer grids index the table with the numbers that this check writes
    // into the cells.
    CheckLanduseCodes(FindGrid("landuse", landuseCodes()));
    MakeLanduseLayerGrids();
    landuseLayerCount = multilayerTable[1].layerCount;
    return;
  }
  const int entry = FindGrid("landuse", landuseCodes());
  landuseLayerCount = 1;
  if (entry == 0) {
    // Without a land-use grid there are no layers; modules that need one ask for "landuse1" and stop there.
    landuseLayerGrids.clear();
    return;
  }
  CheckLanduseCodes(entry);
  (*gridPool)[entry].internalName = "landuse1";
  // The same grid stands in slot 0 as code grid and in slot 1 as the single layer, so a loop over
  // layers from 1 works as it does with a multilayer table.
  landuseLayerGrids.assign(2, (*gridPool)[entry].grid);
}

}  // namespace tarnu
