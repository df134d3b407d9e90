// A grid pool of generated square grids, the common ground of the benchmarks
// that build one process module on a synthetic basin: the grids, the valid
// columns of every row, the sub-basin tables and the module's context.
#pragma once

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/gridpool.h"
#include "framework/teilmodellklasse.h"

namespace tarnu::bench {

struct BenchPool {
  explicit BenchPool(int sideCells)
      : side(sideCells), columns(static_cast<std::size_t>(sideCells) + 1, ColumnRange{1, sideCells}) {
    columns[0] = ColumnRange{0, 0};
    helper->gridPool = &pool;
  }

  // A side x side grid filled with value, registered under name in the next free entry.
  FloatMatrix& add(const std::string& name, float value) {
    grids.push_back(std::make_unique<FloatMatrix>(FloatMatrix::allocate(console, side, side, name.c_str())));
    grids.back()->fill(value);
    helper->RegisterGridInNextFreeEntry(name, grids.back().get(), nullptr, 0, name, 0);
    return *grids.back();
  }

  // Sub-basins 1..count with codes 1..count and equal shares of the area.
  void setZones(int count) {
    zoneTable.assign(static_cast<std::size_t>(count) + 1, ZoneRecord{});
    zoneCodeIndex.assign(static_cast<std::size_t>(count) + 1, 0);
    for (int z = 1; z <= count; ++z) {
      zoneTable[static_cast<std::size_t>(z)].code = z;
      zoneTable[static_cast<std::size_t>(z)].areaFraction = 1.0 / count;
      zoneCodeIndex[static_cast<std::size_t>(z)] = z;
    }
  }

  // The context of a module whose section lies in the file at controlPath.
  ModuleContext context(int& err, const std::string& section, const std::string& controlPath, float cellSize,
                        float nodata, ModelDate end) {
    ModuleContext c;
    c.err = &err;
    c.out = &console;
    c.sectionName = section;
    c.cellSize = cellSize;
    c.nodata = nodata;
    c.controlFileCopyPath = controlPath;
    c.consoleInterval = 1000;
    c.gridPool = &pool;
    if (!zoneTable.empty()) {
      c.zoneTable = zoneTable.data();
      c.zoneCodeIndex = zoneCodeIndex.data();
      c.zoneCount = static_cast<int>(zoneTable.size()) - 1;
      c.maxZoneCode = c.zoneCount;
    }
    c.validColumnRange = columns.data();
    c.ncols = side;
    c.nrows = side;
    c.endDate = end;
    return c;
  }

  int side;
  std::ostringstream console;
  GridPool pool;
  std::unique_ptr<modelobject> helper = std::make_unique<modelobject>(console, "x");
  std::vector<std::unique_ptr<FloatMatrix>> grids;
  std::vector<ColumnRange> columns;  // rows 0..side; row 0 holds none
  std::vector<ZoneRecord> zoneTable;
  std::vector<std::int32_t> zoneCodeIndex;
};

}  // namespace tarnu::bench
