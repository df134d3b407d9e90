// Filling of no-data holes inside the model area when a grid is read.
#include <gtest/gtest.h>

#include "framework/errors.h"
#include "framework/gridfile.h"
#include "test_grid_fixture.h"

namespace tarnu::test {
namespace {

struct Placed {
  int row, col;
  float value;
};

struct SearchCase {
  const char* label;
  int row, col;
  std::vector<Placed> values;
  bool found;
  float fill;
};

// Which value the search meets first around a hole of a 7 x 7 grid of no-data.
TEST(GridHoles, FindHoleFillValue_SearchOrder) {
  const SearchCase cases[] = {
      {"radius 1 looks straight up first", 4, 4, {{4, 3, 1}, {3, 4, 2}}, true, 2},
      {"radius 1 sees only column j above", 4, 4, {{3, 3, 1}, {4, 3, 2}}, true, 2},
      {"radius 1 reaches two columns aside below", 4, 4, {{5, 2, 3}}, true, 3},
      {"row below at radius 2 before the wider row above at radius 3", 4, 4, {{2, 3, 1}, {6, 4, 2}}, true, 2},
      {"row 1: own row then row 2, row 0 skipped", 1, 4, {{1, 6, 1}, {2, 2, 2}}, true, 2},
      {"left before right in a row", 4, 4, {{5, 6, 1}, {5, 3, 2}}, true, 2},
      {"nothing within the grid", 4, 4, {}, false, 0},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::ostringstream os;
    FloatMatrix g = FloatMatrix::allocate(os, 7, 7, "");
    g.fill(kNodata);
    for (const Placed& p : c.values) g[p.row][p.col] = p.value;
    float fill = 0;
    EXPECT_EQ(findHoleFillValue(g, 7, 7, c.row, c.col, kNodata, fill), c.found);
    if (c.found) {
      EXPECT_EQ(fill, c.fill);
    }
  }
}

TEST(GridHoles, ReadGrid_FillsHolesFromTheGridAsReadAndLogsEachOne) {
  ScratchDir dir("gridholes");
  WorkingDir here(dir.path());
  GridModel m({"..11..", ".1111.", ".1111.", "111111"});
  const std::string path = dataPath("grids/holes.asc");
  FloatMatrix g;
  m.obj.ReadGrid(path, g, 1, true, true);

  // (2,3) takes (2,4) because the fill of (1,3) is not yet in the grid; for the
  // same reason (3,3) passes over (2,3) to (3,2). Cells outside the model area
  // become no-data once anything was replaced.
  const float n = kNodata;
  const float expected[4][6] = {{n, n, 5, 2, n, n}, {n, 5, 4, 4, 5, n}, {n, 2, 2, 4, 6, n}, {8, 9, 10, 11, 12, 13}};
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 6; ++j) EXPECT_EQ(g[i][j], expected[i - 1][j - 1]) << i << "/" << j;

  const std::string p = path;
  EXPECT_EQ(readFile("modell.log"),
            "y: 1 x: 3  in " + p + " -9999.000000 replaced by 5.000000!\n"
            "y: 2 x: 2  in " + p + " -9999.000000 replaced by 5.000000!\n"
            "y: 2 x: 3  in " + p + " -9999.000000 replaced by 4.000000!\n"
            "y: 2 x: 5  in " + p + " -9999.000000 replaced by 5.000000!\n"
            "y: 3 x: 3  in " + p + " -9999.000000 replaced by 2.000000!\n"
            "y: 3 x: 4  in " + p + " -9999.000000 replaced by 4.000000!\n"
            "in " + p + ": 6 nodata values replaced!\n\n");
  EXPECT_EQ(m.console.str(), "reading " + p + " for gridtest...\n... " + p + " checking nodata values and replace\n");
}

// A column of cells whose only value lies `below` rows under the first hole.
void columnWithValueAt(GridModel& m, int valueRow, const std::string& path) {
  std::vector<float> cells(static_cast<std::size_t>(m.obj.nrows), kNodata);
  cells[static_cast<std::size_t>(valueRow - 1)] = 7.0f;
  writeBinaryGrid(path, m.geometryHeader(), cells);
}

TEST(GridHoles, ReadGrid_HoleBeyondRadiusTenStopsWith25) {
  ScratchDir dir("gridbighole");
  WorkingDir here(dir.path());
  {
    GridModel m(std::vector<std::string>(11, "1"));
    columnWithValueAt(m, 11, "reach.bin");  // ten rows below the first hole: still found
    FloatMatrix g;
    m.obj.ReadGrid("reach.bin", g, 1, true, false);
    for (int i = 1; i <= 11; ++i) EXPECT_EQ(g[i][1], 7.0f);
  }
  std::remove("modell.log");
  GridModel m(std::vector<std::string>(12, "1"));
  columnWithValueAt(m, 12, "far.bin");
  FloatMatrix g;
  EXPECT_EQ(codeOf([&] { m.obj.ReadGrid("far.bin", g, 1, true, false); }), 25);
  EXPECT_EQ(m.console.str(), "In far.bin is a too big hole at x/y = 1/1\n!\n");
  EXPECT_EQ(readFile("modell.log"), "In far.bin is a too big hole at x/y = 1/1\n!\n");
}

}  // namespace
}  // namespace tarnu::test
