// A raster of two sub-basins (the last column is sub-basin 2) with a grid
// pool, for tests of a process module: grids are added by internal name and
// a ModuleContext is filled for the module's section.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/gridpool.h"
#include "framework/teilmodellklasse.h"
#include "support/test_support.h"

namespace tarnu::test {

class PoolBasin : public ::testing::Test {
protected:
  static constexpr float kNodata = -9999.0f;
  virtual int rowCount() const { return 3; }
  virtual int columnCount() const { return 3; }

  // The zone grid in pool entry 1 and the elevation model in entry 2.
  void setUpRaster(float elevation) {
    helper = std::make_unique<modelobject>(out, "x");
    helper->gridPool = &pool;
    nRows = rowCount();
    nCols = columnCount();
    columns.assign(static_cast<std::size_t>(nRows) + 1, ColumnRange{1, nCols});
    columns[0] = ColumnRange{0, 0};
    zoneTable.assign(3, ZoneRecord{});
    zoneTable[1].code = 1;
    zoneTable[1].areaFraction = 0.5;
    zoneTable[2].code = 2;
    zoneTable[2].areaFraction = 0.5;
    zoneCodeIndex = {0, 1, 2};
    add("[zone_grid]", 1.0f);
    for (int r = 1; r <= nRows; ++r) grid("[zone_grid]")[r][nCols] = 2.0f;
    add("[elevation_model]", elevation);
  }

  FloatMatrix& add(const std::string& name, float value) {
    grids.push_back(std::make_unique<FloatMatrix>(FloatMatrix::allocate(out, nRows, nCols, "row\n")));
    grids.back()->fill(value);
    helper->RegisterGridInNextFreeEntry(name + ".asc", grids.back().get(), nullptr, 0, name, 0);
    return *grids.back();
  }

  bool has(const std::string& name) const { return pool.indexOf(name) > 0; }

  FloatMatrix& grid(const std::string& name) {
    const int i = pool.indexOf(name);
    EXPECT_GT(i, 0) << name;
    return *pool[i].grid;
  }

  void fill(const std::string& name, float value) { grid(name).fill(value); }

  std::string file(const std::string& v) const { return dir.file(v); }
  // "name code" with the name placed in the scratch folder.
  std::string stat(const std::string& v) const {
    const std::size_t blank = v.find(' ');
    return file(v.substr(0, blank)) + v.substr(blank);
  }

  // Writes the control text to the scratch folder and fills a context for it.
  ModuleContext context(const std::string& control, const std::string& sectionName, int& err) {
    const std::string path = dir.file("control.$$$");
    writeFile(path, control);
    return contextAt(path, sectionName, err);
  }

  // The context of a module of this basin whose section lies in the file at path.
  ModuleContext contextAt(const std::string& path, const std::string& sectionName, int& err) {
    ModuleContext c;
    c.err = &err;
    c.out = &out;
    c.sectionName = sectionName;
    c.cellSize = 100.0f;
    c.nodata = kNodata;
    c.controlFileCopyPath = path;
    c.gridPool = &pool;
    c.zoneTable = zoneTable.data();
    c.zoneCodeIndex = zoneCodeIndex.data();
    c.validColumnRange = columns.data();
    c.zoneCount = 2;
    c.maxZoneCode = 2;
    c.ncols = nCols;
    c.nrows = nRows;
    c.endDate = ModelDate{24, 31, 12, 2014};
    return c;
  }

  int nRows = 3;
  int nCols = 3;
  std::ostringstream out;
  ScratchDir dir{"module"};
  GridPool pool;
  std::unique_ptr<modelobject> helper;
  std::vector<std::unique_ptr<FloatMatrix>> grids;
  std::vector<ColumnRange> columns;
  std::vector<ZoneRecord> zoneTable;
  std::vector<std::int32_t> zoneCodeIndex;
};

}  // namespace tarnu::test
