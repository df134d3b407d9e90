// The soil table of defaultini: "[soil_table]" read into soilTable, and the
// soil codes of the grid "soil_types" checked and replaced by record indices.
#include <algorithm>
#include <cstdio>
#include <ostream>

#include "control/defltuzr.h"
#include "control/soil_table.h"
#include "framework/errors.h"
#include "framework/gridpool.h"

namespace tarnu {

// Loads the soil types of the control file into a table and rewrites the soil grid from codes to
// record numbers of that table. ReadSoilTable must come before CheckSoilCodes, which builds its
// index from the filled soilTable. Record 0 holds the announced count, so entry i sits at index i
// and a checked cell can serve as a direct index. Short or unclosed input stops the reading
// through throwCode, and a cell code unknown to the table stops the check before the replacement
// starts.
void defaultini::ReadSoilTable(int variant) {
  SeekSection("[soil_table]", true);
  int count = 0;
  count = ReadCount(controlFile, "number of soil types in ", Bounds::any());
  readLinePiece(controlFile, lineBuffer);
  // The count is read with open bounds, so a negative number arrives here and gets a message that
  // names the section. Zero is accepted and leaves record 0 alone in the table.
  if (count < 0) {
    console() << "error in [soil_table]: the number of soil types is " << count << ", it must not be negative\n";
    throwCode(kErrSoilLineEntry);
  }
  soilTable.clear();
  // Records are added as they are read, so a count beyond the file allocates nothing.
  soilTable.reserve(static_cast<std::size_t>(std::min(count, 1000)) + 1);
  soilTable.emplace_back();
  soilTable[0].code = count;

  std::string line;
  for (int i = 1; i <= count; ++i) {
    SoilType soil;
    // The position in the list serves as the code unless the entry's reader sets another.
    soil.code = i;
    bool found = false;
    while ((found = readWholeLine(controlFile, line)) && isBlankText(line)) {
    }
    if (!found) {
      console() << "error in [soil_table]: " << count << " soil types announced, but the control file ends after "
                << i - 1 << "\n";
      throwCode(kErrSoilLineEntry);
    }
    // The next section's line: the table holds fewer types than it announced.
    if (line.find_first_not_of(" \t") != std::string::npos && line[line.find_first_not_of(" \t")] == '[') {
      console() << "error in [soil_table]: announced " << count << " soil types, found " << i - 1 << "\n";
      throwCode(kErrSoilLineEntry);
    }
    if (isSoilBlockEntry(line)) {
      std::string text = line + "\n";
      // Joins whole lines until one holds the closing brace; a block that closes on its first line
      // skips the loop.
      while (text.find('}') == std::string::npos) {
        if (!readWholeLine(controlFile, line)) {
          console() << "error in [soil_table]: the block of soil type entry " << i << " has no closing \"}\":\n"
                    << text;
          throwCode(kErrSoilBlockEntry);
        }
        text += line + "\n";
      }
      ReadSoilType(soil, console(), text);
    } else {
      ReadSoilTypeLine(soil, console(), line, variant);
    }
    // Each pass adds one record, so index i - 1 is the type before this one. Comparing neighbours
    // makes the layer count equal throughout the table.
    if (i >= 2) {
      const SoilType& previous = soilTable[static_cast<std::size_t>(i) - 1];
      if (soil.layerCount != previous.layerCount) {
        console() << "the numbers of soil layers has to be equal for all soil types\n(here: soil type " << soil.code
                  << ": " << soil.layerCount << " layers, but soil type " << previous.code << ": "
                  << previous.layerCount << " layers)\n\n";
        throwCode(kErrSoilLineEntry);
      }
    }
    soilTable.push_back(std::move(soil));
  }
}

void defaultini::CheckSoilCodes(int poolIndex) {
  if (poolIndex <= 0 || gridPool == nullptr) return;
  GridPoolEntry& entry = (*gridPool)[poolIndex];
  if (entry.grid == nullptr) return;
  FloatMatrix& soil = *entry.grid;
  const FloatMatrix* zones = (*gridPool)[1].grid;
  const SoilCodeIndex index(soilTable);

  console() << "1.: checking soil type codes\n";
  int row = 0, col = 0;
  // Searches the grid while it still holds the codes as read. With codes 5 and 9 in records 1 and
  // 2, a cell of 9 later becomes 2, and the message could no longer name the 9.
  if (findCellWithoutCode(soil, zones, nrows, ncols, nodata, index, row, col)) {
    console() << "\n\n-----------------------------------------------------------------------\nsoil type "
              << soil[row][col] << " in grid " << entry.fileName << " (" << entry.internalName
              << ")\nis not present in the control file \n"
              << "the first such cell: row " << row << ", column " << col << "\n"
              << "-----------------------------------------------------------------------\n\n";
    throwCode(kErrSoilCodeMissing);
  }

  console() << "2.:replacing soil type codes " << entry.fileName << "\n";
  for (std::size_t k = 1; k < soilTable.size(); ++k)
    if (soilTable[k].code != static_cast<int>(k))
      console() << soilTable[k].code << " replaced by " << k << " ...\n";
  // A cell is matched by its truncated value, as the check reads it.
  replaceCodesByIndex(soil, nrows, ncols, index);
}

}  // namespace tarnu
