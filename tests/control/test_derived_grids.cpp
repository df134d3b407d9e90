// Cell sizes, coordinates, slope and aspect, and the glacier check.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "control/derived_grids.h"
#include "test_derived_basin.h"

namespace tarnu::test {
namespace {

// The inputs are the elevations of the four neighbours, and the aspect is the compass bearing of
// the downhill side, clockwise from north. The drop is taken across two cells: north 0 and south
// 20 at cell size 10 give 20 / (2 * 10) = 1, or 45 degrees. Falling equally to south and east
// gives a gradient of 1.4142 and 54.7356 degrees. Flat ground also gets aspect 0, so only the
// slope tells it from ground facing north.
TEST(SlopeAndAspect, PlanesFallingToEachSide_GiveTheirCompassDirection) {
  struct Case {
    const char* what;
    float north, south, west, east;
    float slope, aspect;
  } cases[] = {
      {"falls north", 0, 20, 10, 10, 45.0f, 0.0f},
      {"falls east", 10, 10, 20, 0, 45.0f, 90.0f},
      {"falls south", 20, 0, 10, 10, 45.0f, 180.0f},
      {"falls west", 10, 10, 0, 20, 45.0f, 270.0f},
      {"falls south-east", 20, 0, 20, 0, 54.7356f, 135.0f},
      {"flat", 10, 10, 10, 10, 0.0f, 0.0f},
  };
  for (const Case& k : cases) {
    const SlopeAspect sa = slopeAndAspect(k.north, k.south, k.west, k.east, 10.0f);
    EXPECT_NEAR(sa.slope, k.slope, 1e-3) << k.what;
    EXPECT_NEAR(sa.aspect, k.aspect, 1e-3) << k.what;
  }
}

TEST(CompleteCellSizes, EachCombinationOfGivenGrids) {
  // The rule behind the rows is rel = x * y / (cell size squared), with cell size 10. A relative
  // area of 4 alone gives two equal sides of 10 * 2 = 20. With x = 20 and rel = 2, y is 2 * 100 /
  // 20 = 10. With only x = 20 given, y takes the cell size 10 and rel becomes 2. When all three
  // are given, they are only checked against each other.
  struct Case {
    const char* what;
    bool xGiven, yGiven, relGiven;
    CellSizeSet in;
    CellSizeResult result;
    CellSizeSet out;
  } cases[] = {
      {"none given", false, false, false, {0, 0, 1}, CellSizeResult::Ok, {10, 10, 1}},
      {"relative area only", false, false, true, {0, 0, 4}, CellSizeResult::Ok, {20, 20, 4}},
      {"x and relative area", true, false, true, {20, 0, 2}, CellSizeResult::Ok, {20, 10, 2}},
      {"y and relative area", false, true, true, {0, 5, 2}, CellSizeResult::Ok, {40, 5, 2}},
      {"x and y", true, true, false, {20, 5, 1}, CellSizeResult::Ok, {20, 5, 1}},
      {"x only: y is the cell size", true, false, false, {20, 0, 1}, CellSizeResult::Ok, {20, 10, 2}},
      {"y only: x is the cell size", false, true, false, {0, 5, 1}, CellSizeResult::Ok, {10, 5, 0.5f}},
      {"all three consistent", true, true, true, {20, 5, 1}, CellSizeResult::Ok, {20, 5, 1}},
      {"all three differ", true, true, true, {20, 5, 1.5f}, CellSizeResult::Inconsistent, {20, 5, 1.5f}},
      {"given x is zero", true, true, true, {0, 5, 1}, CellSizeResult::ZeroX, {0, 5, 1}},
      {"given y is zero without x", false, true, true, {0, 0, 1}, CellSizeResult::ZeroY, {0, 0, 1}},
  };
  for (const Case& k : cases) {
    // The set is both input and output, so each case works on a copy of its row. It is compared
    // after a failure result too: a zero or inconsistent set has to come back unchanged.
    CellSizeSet cell = k.in;
    EXPECT_EQ(completeCellSizes(k.xGiven, k.yGiven, k.relGiven, 10.0f, cell), k.result) << k.what;
    EXPECT_FLOAT_EQ(cell.x, k.out.x) << k.what;
    EXPECT_FLOAT_EQ(cell.y, k.out.y) << k.what;
    EXPECT_FLOAT_EQ(cell.rel, k.out.rel) << k.what;
  }
}

// The dot is searched only after the last slash or backslash. In "maps.v2/basin" the dot belongs
// to the folder, so the extension is appended; cutting at that dot would put the file in a
// different place.
TEST(DerivedGridFileName, ReplacesTheExtensionOfTheLastComponentOnly) {
  EXPECT_EQ(derivedGridFileName("maps/basin.asc", ".$csx"), "maps/basin.$csx");
  EXPECT_EQ(derivedGridFileName("maps.v2\\basin", ".$csx"), "maps.v2\\basin.$csx");
  EXPECT_EQ(derivedGridFileName("maps.v2/basin", ".$sl"), "maps.v2/basin.$sl");
  EXPECT_EQ(derivedGridFileName("basin", ".$cx"), "basin.$cx");
}

// The cell in row 1, column 1 lies outside the model area; the other five belong to sub-basins 1
// and 2. These lists count from 0, the grids built from them from 1.
const Rows kTwoByThree = {{kNo, 1, 1}, {1, 1, 2}};

// With no size grid given, each cell inside the area gets relative area 1 and the model's cell
// size on both sides, and the cell outside gets nodata. The files take their names from the zone
// grid, basin.asc, and are written in the order area, x, y.
TEST(MakeCellSizeGrids, NoneGiven_CreatesUnitAreaAndModelSizesAndWritesEachOnce) {
  Basin b(kTwoByThree, 10.0f);
  DerivedBasinGrids d;
  MakeCellSizeGrids(b.m, d, b.standardGridCount);
  // MakeCellSizeGrids raises the caller's counter for each grid it registers: the zone grid and
  // three new ones make 4.
  EXPECT_EQ(b.standardGridCount, 4);
  EXPECT_EQ(b.m.written, (std::vector<std::string>{b.path("basin.$rca"), b.path("basin.$csx"),
                                                   b.path("basin.$csy")}));
  for (const std::string& f : b.m.written) EXPECT_TRUE(std::filesystem::exists(f)) << f;
  const FloatMatrix& x = b.grid("CellSizeX");
  const FloatMatrix& y = b.grid("CellSizeY");
  const FloatMatrix& rel = b.grid("RelCellArea");
  EXPECT_EQ(x[1][1], kNo);
  EXPECT_EQ(y[1][1], kNo);
  EXPECT_EQ(rel[1][1], kNo);
  EXPECT_FLOAT_EQ(x[2][3], 10.0f);
  EXPECT_FLOAT_EQ(y[1][2], 10.0f);
  EXPECT_FLOAT_EQ(rel[2][1], 1.0f);
  // The whole console text is compared, so an additional message fails the test.
  EXPECT_EQ(b.console.str(), "Checking cell sizes for variable Cells...\n");
}

// With x = 20 and nothing else given, y falls back to the cell size 10, and the relative area
// follows as 20 * 10 / 100 = 2.
TEST(MakeCellSizeGrids, OnlyXGiven_TheOtherSizeIsTheModelCellSizeNotZero) {
  Basin b(kTwoByThree, 10.0f);
  b.add("csx.asc", "CellSizeX", filled(2, 3, 20.0f));
  DerivedBasinGrids d;
  MakeCellSizeGrids(b.m, d, b.standardGridCount);
  EXPECT_FLOAT_EQ(b.grid("CellSizeY")[2][2], 10.0f);
  EXPECT_FLOAT_EQ(b.grid("RelCellArea")[2][2], 2.0f);
  EXPECT_EQ(b.grid("CellSizeX")[1][1], kNo);  // a given grid too gets nodata outside the model area
  // The given grid is not written again.
  EXPECT_EQ(b.m.written, (std::vector<std::string>{b.path("basin.$rca"), b.path("basin.$csy")}));
}

// The same zero is harmless in row 1, column 1, which has no zone, and stops the run with 64 in
// row 2, column 2. The message names the cell and the file of the given grid, so that the user can
// find the value.
TEST(MakeCellSizeGrids, GivenZeroSize_IsAcceptedOutsideTheModelAreaAndStopsInside) {
  Basin outside(kTwoByThree, 10.0f);
  outside.add("csx.asc", "CellSizeX", {{0, 20, 20}, {20, 20, 20}});
  DerivedBasinGrids d1;
  EXPECT_EQ(codeOf([&] { MakeCellSizeGrids(outside.m, d1, outside.standardGridCount); }), 0);

  Basin inside(kTwoByThree, 10.0f);
  inside.add("csx.asc", "CellSizeX", {{20, 20, 20}, {20, 0, 20}});
  DerivedBasinGrids d2;
  EXPECT_EQ(codeOf([&] { MakeCellSizeGrids(inside.m, d2, inside.standardGridCount); }), 64);
  EXPECT_NE(inside.console.str().find("cell size in x direction is zero at row 2, column 2,\nread from file " +
                                      inside.path("csx.asc") + "\n"),
            std::string::npos);
}

// The sizes give 10 * 10 / 100 = 1 everywhere, and only row 2, column 3 claims 1.5. The call is
// not wrapped in codeOf, so an exception would fail the test: the difference is reported and the
// run continues.
TEST(MakeCellSizeGrids, ThreeGivenGridsThatDisagree_ReportTheCellAndGoOn) {
  Basin b(kTwoByThree, 10.0f);
  b.add("csx.asc", "CellSizeX", filled(2, 3, 10.0f));
  b.add("csy.asc", "CellSizeY", filled(2, 3, 10.0f));
  b.add("rca.asc", "RelCellArea", {{1, 1, 1}, {1, 1, 1.5f}});
  DerivedBasinGrids d;
  MakeCellSizeGrids(b.m, d, b.standardGridCount);
  const std::string out = b.console.str();
  const std::size_t first = out.find("differs from \nthe relative grid cell size 1.5");
  ASSERT_NE(first, std::string::npos) << out;
  // Searching on from just behind the first hit shows that no second cell was reported.
  EXPECT_EQ(out.find("differs from", first + 1), std::string::npos);
  EXPECT_NE(out.find("by more than 0.001%%\n"), std::string::npos);
  // All three grids were given, so there is nothing new to write.
  EXPECT_TRUE(b.m.written.empty());
}

// Row 1 is the northern row, so y falls as the row number grows. With the corner at 1000, 2000 and
// cells of 100, row 1 of 3 starts at 2000 + 2 * 100 = 2200 and row 3 at 2000, while column 2
// starts at 1100. Cells outside the area get nodata.
TEST(MakeCoordinateGrids, UniformSizes_GiveTheLowerLeftCorners) {
  Basin b({{1, 1}, {1, 1}, {kNo, 1}}, 100.0f);
  DerivedBasinGrids d;
  MakeCellSizeGrids(b.m, d, b.standardGridCount);
  // MakeCellSizeGrids has recorded its own files; clearing the list leaves only the coordinate
  // files for the comparison at the end.
  b.m.written.clear();
  MakeCoordinateGrids(b.m, d, b.standardGridCount);
  const FloatMatrix& x = b.grid("CoordX");
  const FloatMatrix& y = b.grid("CoordY");
  EXPECT_FLOAT_EQ(x[1][1], 1000.0f);
  EXPECT_FLOAT_EQ(x[2][2], 1100.0f);
  EXPECT_FLOAT_EQ(y[1][1], 2200.0f);
  EXPECT_FLOAT_EQ(y[3][2], 2000.0f);
  EXPECT_EQ(x[3][1], kNo);
  EXPECT_EQ(y[3][1], kNo);
  EXPECT_EQ(b.m.written, (std::vector<std::string>{b.path("basin.$cx"), b.path("basin.$cy")}));
}

// Each x is the western edge plus the widths of the cells to its west: 1000, then 1000 + 50 =
// 1050, then 1050 + 100 = 1150. Multiplying the column by the model's cell size would give 1100
// and 1200.
TEST(MakeCoordinateGrids, VariableCellSizes_AreSummedFromTheWesternEdge) {
  Basin b(filled(2, 3, 1), 100.0f);
  b.add("csx.asc", "CellSizeX", {{50, 100, 100}, {50, 100, 100}});
  b.add("csy.asc", "CellSizeY", filled(2, 3, 100.0f));
  DerivedBasinGrids d;
  MakeCellSizeGrids(b.m, d, b.standardGridCount);
  MakeCoordinateGrids(b.m, d, b.standardGridCount);
  const FloatMatrix& x = b.grid("CoordX");
  for (int r = 1; r <= 2; ++r) {
    EXPECT_FLOAT_EQ(x[r][1], 1000.0f);
    EXPECT_FLOAT_EQ(x[r][2], 1050.0f);
    EXPECT_FLOAT_EQ(x[r][3], 1150.0f);
  }
  EXPECT_FLOAT_EQ(b.grid("CoordY")[1][3], 2100.0f);
}

// Elevation falling by one cell size per cell towards `side`.
Rows plane(int n, char side) {
  Rows rows = filled(n, n, 0.0f);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      // down counts the steps from the high side, and row 0 is the northern one. For n = 5 and
      // side N, row 0 has down = 5 and elevation 450, row 4 has down = 1 and 490, so the ground
      // falls to the north. Ten units per step equal the cell size used by the tests, which makes
      // the slope 45 degrees.
      const int down = side == 'N' ? n - r : side == 'S' ? r : side == 'E' ? c : n - c;
      rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = 500.0f - 10.0f * static_cast<float>(down);
    }
  return rows;
}

// Cells on the edge lack at least one of the four neighbours and need another way to a value. On
// an even plane they must still match the inner cells, so one expected slope and aspect serves the
// whole grid.
TEST(MakeSlopeAspectGrids, PlanesFallingToEachSide_FillTheWholeGridIncludingItsEdges) {
  const struct {
    char side;
    float aspect;
  } cases[] = {{'N', 0.0f}, {'E', 90.0f}, {'S', 180.0f}, {'W', 270.0f}};
  for (const auto& k : cases) {
    Basin b(filled(5, 5, 1), 10.0f);
    b.add("dem.asc", "[elevation_model]", plane(5, k.side));
    DerivedBasinGrids d;
    MakeSlopeAspectGrids(b.m, d, b.standardGridCount, true);
    const FloatMatrix& slope = b.grid("slope_angle");
    const FloatMatrix& aspect = b.grid("slope_aspect");
    for (int r = 1; r <= 5; ++r)
      for (int c = 1; c <= 5; ++c) {
        EXPECT_NEAR(slope[r][c], 45.0f, 1e-4) << k.side << " " << r << "," << c;
        // For the plane falling north the aspect must be close to 0. A bearing just under 360
        // would mean nearly the same direction but fails here.
        EXPECT_NEAR(aspect[r][c], k.aspect, 1e-4) << k.side << " " << r << "," << c;
      }
    // The files are named after the elevation model, dem.asc, and not after the zone grid as the
    // size and coordinate files are. The aspect is written before the slope.
    EXPECT_EQ(b.m.written, (std::vector<std::string>{b.path("dem.$ex"), b.path("dem.$sl")})) << k.side;
    EXPECT_EQ(b.standardGridCount, 4);
  }
}

// Two ways to create nothing: with the radiation correction off neither grid is registered, and
// with both grids given the existing ones are used, neither recomputed nor written.
TEST(MakeSlopeAspectGrids, RadiationCorrectionOffOrBothGiven_CreatesNothing) {
  Basin off(filled(4, 4, 1), 10.0f);
  off.add("dem.asc", "[elevation_model]", plane(4, 'E'));
  DerivedBasinGrids d1;
  MakeSlopeAspectGrids(off.m, d1, off.standardGridCount, false);
  // Pool entries count from 1, so FindGrid can return 0 for a name that is not there.
  EXPECT_EQ(off.m.FindGrid("slope_angle"), 0);
  EXPECT_EQ(off.m.FindGrid("slope_aspect"), 0);

  Basin given(filled(4, 4, 1), 10.0f);
  given.add("dem.asc", "[elevation_model]", plane(4, 'E'));
  given.add("sl.asc", "slope_angle", filled(4, 4, 3.0f));
  given.add("ex.asc", "slope_aspect", filled(4, 4, 7.0f));
  DerivedBasinGrids d2;
  MakeSlopeAspectGrids(given.m, d2, given.standardGridCount, true);
  // The pointers are compared, not the values: the derived set has to refer to the given matrix
  // itself and not to a copy.
  EXPECT_EQ(d2.slope.grid, given.pool[given.m.FindGrid("slope_angle")].grid);
  EXPECT_FLOAT_EQ(given.grid("slope_aspect")[2][2], 7.0f);
  EXPECT_TRUE(given.m.written.empty());
}

// The hole affects its neighbours, not itself: row 2, column 3 still has four valid neighbours and
// is computed directly. The cells at (2,2) and (3,3) each miss one, so they take their value from
// the cells around them. On a plane falling east those hold 90, so the filled cells must show 90
// as well.
TEST(MakeSlopeAspectGrids, NodataElevationNeighbour_CellIsFilledFromItsOwnNeighbours) {
  Rows dem = plane(5, 'E');
  dem[1][2] = kNo;  // row 2, column 3: its neighbours (2,2), (2,4), (1,3), (3,3) lose their four
  Basin b(filled(5, 5, 1), 10.0f);
  b.add("dem.asc", "[elevation_model]", dem);
  DerivedBasinGrids d;
  MakeSlopeAspectGrids(b.m, d, b.standardGridCount, true);
  const FloatMatrix& aspect = b.grid("slope_aspect");
  // The cell's own elevation is not consulted: its four neighbours are valid.
  EXPECT_NEAR(aspect[2][3], 90.0f, 1e-4);
  EXPECT_NEAR(aspect[2][2], 90.0f, 1e-4);
  EXPECT_NEAR(aspect[3][3], 90.0f, 1e-4);
}

// A basin without glaciers is a normal case: the check prints one line and returns without an
// exception.
TEST(CheckIceFirn, WithoutIceGrid_SaysSoAndGoesOn) {
  Basin b(filled(2, 2, 1), 10.0f);
  DerivedBasinGrids d;
  CheckIceFirn(b.m, d);
  EXPECT_EQ(b.console.str(), "ice-grid not found in memory (at position 2)\n");
}

// Sub-basin 1 covers the first two columns. In the good basin its four cells are all ice or firn
// and sub-basin 2 has none. In the bad one a single 0 in row 2, column 1 makes sub-basin 1 mixed,
// which stops the run with 59.
TEST(CheckIceFirn, GlacierSubbasinMustHoldOnlyIceAndFirn) {
  const Rows zones = {{1, 1, 2}, {1, 1, 2}};
  Basin good(zones, 10.0f);
  good.add("ice.asc", "ice_firn", {{1, 2, 0}, {2, 1, 0}});
  DerivedBasinGrids d1;
  EXPECT_EQ(codeOf([&] { CheckIceFirn(good.m, d1); }), 0);

  Basin bad(zones, 10.0f);
  bad.add("ice.asc", "ice_firn", {{1, 2, 0}, {0, 1, 0}});
  DerivedBasinGrids d2;
  EXPECT_EQ(codeOf([&] { CheckIceFirn(bad.m, d2); }), 59);
  // rfind with position 0 can match only at the start, so the console text has to open with this
  // line.
  EXPECT_EQ(bad.console.str().rfind("error in subbasin codes with respect to the codes in the ice_firn_grid:\n", 0),
            0u);
  // The 0 at row 2, column 1 is no glacier: sub-basin 1 mixes three glacier cells and one other.
  EXPECT_NE(bad.console.str().find("\nsub-basin 1 holds 3 cells of ice or firn (one in row 1, column 1) and 1 other "
                                   "cell (one in row 2, column 1) in " +
                                   bad.path("ice.asc") + "\n"),
            std::string::npos)
      << bad.console.str();
}

// The result maps each zone code to its numbers of glacier and other cells and to the first cell
// of each kind in row order. Sub-basin 1 has 1, 2 and 1 as glacier cells, the first at (1,2), and
// a no-data and a 0 as others, the first at (1,1). So no-data in the glacier grid counts as an
// other cell. Row and column stay 0 where a kind does not occur, as for the glacier cells of
// sub-basin 3.
TEST(GlacierCellsBySubbasin, CountsTheGlacierAndOtherCellsOfEachSubbasinWithTheFirstOfEach) {
  Basin b({{1, 1, 2, 2}, {1, 1, 2, 3}, {kNo, 1, 2, 3}}, 10.0f);
  const FloatMatrix& ice = b.add("ice.asc", "ice_firn", {{kNo, 1, 2, kNo}, {2, 0, 1, 1.5f}, {1, 1, kNo, kNo}});
  const std::map<int, GlacierZoneCells> cells = glacierCellsBySubbasin(b.grid("[zone_grid]"), ice, 3, 4, kNo);
  ASSERT_EQ(cells.size(), 3u);  // the ice at row 3, column 1 lies outside the basin
  struct Expected {
    int zone;
    long glacier, other;
    int glacierRow, glacierColumn, otherRow, otherColumn;
  } expected[] = {
      {1, 3, 2, 1, 2, 1, 1},
      {2, 2, 2, 1, 3, 1, 4},
      {3, 0, 2, 0, 0, 2, 4},  // 1.5 is no glacier code
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.zone);
    const GlacierZoneCells& z = cells.at(e.zone);
    EXPECT_EQ(z.glacierCells, e.glacier);
    EXPECT_EQ(z.otherCells, e.other);
    EXPECT_EQ(z.glacierRow, e.glacierRow);
    EXPECT_EQ(z.glacierColumn, e.glacierColumn);
    EXPECT_EQ(z.otherRow, e.otherRow);
    EXPECT_EQ(z.otherColumn, e.otherColumn);
  }
}

// A glacier grid read again (a periodic one) is checked as at set-up, and its
// glacier sub-basins must be those of the set-up: sub-basin 1 is the glacier.
TEST(CheckIceFirnReadAgain, KeepsTheGlacierSubbasinsOfTheSetUp) {
  // The messages name the file just read and the model date. ModelDate{1, 2, 5, 2014} is hour 1 of
  // 2 May, printed as 2.5.2014 1 h.
  const std::string read = "ice.asc_2014050201, read for 2.5.2014 1 h";
  struct Case {
    const char* what;
    Rows again;
    int code;
    std::string said;
  } cases[] = {
      {"ice and firn trade places, 0 outside", {{2, 1, 0}, {1, 2, kNo}}, 0, ""},
      {"a glacier cell bare", {{2, 1, 0}, {0, 2, 0}}, 59,
       "error in subbasin codes with respect to the codes in the ice_firn_grid:\n"
       "glaciers (which have the codes 1 for ice and 2 for firn) have to be defined \nas an own subbasin (each "
       "glacier may ba a single subbasin or several \nglaciers may form a subbasin, this is free). It is not allowed "
       "that a \nglacier-subbasin (defined within the zone-grid!) has codes in the \nice_firn_grid which are "
       "different from 1 (for ice) or 2 (for firn).\nIt is also not allowed, that ice or firn in the glacier grid are "
       "somewhere\noutside of a glacier-subbasin (e.g., the matching cells in the zone grid and\nin the "
       "ice_firn_grid have to coincide).\nsub-basin 1 holds 3 cells of ice or firn (one in row 1, column 1) and 1 other cell (one in row 2, column 1) "
       "in " + read + "\n"},
      {"the glacier gone", {{0, 0, 0}, {0, kNo, 0}}, 59,
       "error in the glacier grid " + read + ": sub-basin 1 was a glacier sub-basin at the start of the run and holds "
       "no ice or firn now on any of its 4 cells (one in row 1, column 1); the glacier sub-basins stay those of the "
       "start for the whole run"},
      {"a new glacier sub-basin", {{1, 1, 2}, {1, 1, 1}}, 59,
       "error in the glacier grid " + read + ": sub-basin 2 holds ice or firn now on all its 2 cells (one in row 1, "
       "column 3) and was no glacier sub-basin at the start of the run;"},
      {"a code neither ice nor firn", {{1, 2, 0}, {2, 1, 5}}, 59,
       "error in the glacier grid " + read + ": the cell in row 2, column 3 holds 5;"},
  };
  // The refusals differ in what they break. A bare cell mixes sub-basin 1. With the glacier gone
  // or a new one in sub-basin 2, each sub-basin is still pure, and only the comparison with the
  // set-up finds the change. The 5 in row 2, column 3 is refused as a code.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Basin b({{1, 1, 2}, {1, 1, 2}}, 10.0f);
    FloatMatrix& ice = b.add("ice.asc", "ice_firn", {{1, 2, 0}, {2, 1, 0}});
    DerivedBasinGrids d;
    ASSERT_EQ(codeOf([&] { CheckIceFirn(b.m, d); }), 0);
    // The set-up leaves the codes of the glacier sub-basins in d. The later check compares with
    // this list, so CheckIceFirn has to run first and on the same d.
    EXPECT_EQ(d.glacierZoneCodes, std::vector<int>{1});
    // The new values go straight into the registered matrix, as if the file had been read again
    // into the same grid. The reference stays valid because Basin reserves room for its grids up
    // front.
    for (int r = 1; r <= 2; ++r)
      for (int c = 1; c <= 3; ++c) ice[r][c] = k.again[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
    EXPECT_EQ(codeOf([&] { CheckIceFirnReadAgain(b.m, d, ice, "ice.asc_2014050201", ModelDate{1, 2, 5, 2014}); }),
              k.code);
    if (k.code != 0) {
      EXPECT_NE(b.console.str().find(k.said), std::string::npos) << b.console.str();
      // After a refusal only the code and the message matter; the state of the grid is checked for
      // accepted input alone.
      continue;
    }
    EXPECT_EQ(ice[1][3], kNo);  // 0 is no glacier, as at set-up
    EXPECT_EQ(ice[2][3], kNo);
    // Inside a glacier sub-basin ice may turn into firn and back, and the new code is kept as
    // read.
    EXPECT_EQ(ice[1][1], 2.0f);
  }
}

// 0 is no glacier (GIS exports write it outside the glaciers) and turns into
// no-data, so that no module takes the cell for glacier area; any other code
// but 1, 2 and no-data inside the model area is refused with its cell.
TEST(CheckIceFirn, CodeZeroIsNoGlacierAndOtherCodesAreRefusedWithTheirCell) {
  struct Case {
    float value;  // at row 2, column 3 (sub-basin 2, without glacier)
    int code;
    const char* said;  // in the message, after the file name
  } cases[] = {
      {0.0f, 0, ""},
      {kNo, 0, ""},
      {3.0f, 59, ": the cell in row 2, column 3 holds 3; its codes are 1 (ice), 2 (firn), and 0 or no-data"},
      {-1.0f, 59, ": the cell in row 2, column 3 holds -1;"},
      {1.5f, 59, ": the cell in row 2, column 3 holds 1.5;"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.value);
    // The third row has no zone, so the 7 placed there must pass although it is no valid code. The
    // tested value sits in sub-basin 2, next to a 0 in the same sub-basin, while sub-basin 1 is a
    // proper glacier and raises no error of its own.
    Basin b({{1, 1, 2}, {1, 1, 2}, {kNo, kNo, kNo}}, 10.0f);
    b.add("ice.asc", "ice_firn", {{1, 2, 0}, {2, 1, k.value}, {0, 7, kNo}});
    DerivedBasinGrids d;
    EXPECT_EQ(codeOf([&] { CheckIceFirn(b.m, d); }), k.code) << b.console.str();
    if (k.code != 0) {
      EXPECT_NE(b.console.str().find("error in the glacier grid " + b.path("ice.asc") + k.said), std::string::npos)
          << b.console.str();
      continue;
    }
    const FloatMatrix& ice = b.grid("ice_firn");
    EXPECT_EQ(ice[1][3], kNo);
    EXPECT_EQ(ice[2][3], kNo);
    EXPECT_EQ(ice[1][1], 1.0f);
    EXPECT_EQ(ice[2][1], 2.0f);
    EXPECT_EQ(ice[3][2], 7.0f);  // outside the model area nothing is asked
  }
}

// The first two values do not fit into an integer and -5 is negative. Converting a float that is
// out of range to int is undefined in C++, so the value has to be checked before it is used as a
// code. The message names the zone grid's file, not the glacier grid's.
TEST(CheckIceFirn, ZoneValueThatIsNoCode_StopsWithCode3) {
  const float values[] = {1e30f, std::numeric_limits<float>::infinity(), -5.0f};
  for (float v : values) {
    Basin b({{1, v}}, 10.0f);
    b.add("ice.asc", "ice_firn", {{0, 1}});
    DerivedBasinGrids d;
    EXPECT_EQ(codeOf([&] { CheckIceFirn(b.m, d); }), 3) << v;
    EXPECT_NE(b.console.str().find("invalid zone code in " + b.path("basin.asc")), std::string::npos) << v;
  }
}

// Three size grids are in use, but only two were created. The given CellSizeX must survive, so d
// has to tell created entries from found ones.
TEST(ReleaseDerivedGrids, FreesTheCreatedEntriesOnly) {
  Basin b(kTwoByThree, 10.0f);
  b.add("csx.asc", "CellSizeX", filled(2, 3, 10.0f));
  DerivedBasinGrids d;
  MakeCellSizeGrids(b.m, d, b.standardGridCount);
  ReleaseDerivedGrids(b.m, d);
  EXPECT_EQ(b.m.FindGrid("CellSizeY"), 0);
  EXPECT_EQ(b.m.FindGrid("RelCellArea"), 0);
  // The zone grid holds entry 1, so the given grid was registered in entry 2 and must still be
  // there.
  EXPECT_EQ(b.m.FindGrid("CellSizeX"), 2);
}

}  // namespace
}  // namespace tarnu::test

namespace tarnu::test {
namespace {

// With entries 1 to 999 taken, the search for a free one ends at position 1000, the number in the
// messages. Both functions must stop with 12 instead of writing past the pool.
TEST(DerivedGrids, FullPool_StopsWith12AndTheMessageOfEachGrid) {
  const struct {
    const char* what;
    std::function<void(Basin&, DerivedBasinGrids&)> make;
    const char* message;
  } cases[] = {
      {"coordinates", [](Basin& b, DerivedBasinGrids& d) { MakeCoordinateGrids(b.m, d, b.standardGridCount); },
       "no free grid found in memory (at position 1000)\n"},
      {"slope", [](Basin& b, DerivedBasinGrids& d) { MakeSlopeAspectGrids(b.m, d, b.standardGridCount, true); },
       "no free grid found in memeory (at position 1000)\n"},
  };
  for (const auto& k : cases) {
    Basin b(filled(3, 3, 1), 10.0f);
    b.add("dem.asc", "[elevation_model]", filled(3, 3, 100.0f));
    // The fillers all point to the zone grid's matrix, which saves memory for 997 grids. Their
    // names f3 to f999 differ from each other and from the names the functions look up.
    FloatMatrix& filler = b.grids.front();
    for (int i = 3; i <= 999; ++i) b.m.RegisterGrid(i, "f.asc", &filler, nullptr, 0, "f" + std::to_string(i), 0);
    DerivedBasinGrids d;
    EXPECT_EQ(codeOf([&] { k.make(b, d); }), 12) << k.what;
    // The whole console text is compared. The two messages are not spelled alike, so each case
    // carries its own.
    EXPECT_EQ(b.console.str(), k.message) << k.what;
  }
}

}  // namespace
}  // namespace tarnu::test
