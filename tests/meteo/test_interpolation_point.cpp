// Point evaluation, scaling and limits, scenario day values and scenario points.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "meteo/interpolation_kernels_point.h"
#include "meteo/test_interpolation_support.h"

namespace tarnu {
namespace {

// A single point is evaluated from station values, elevation regression or a mix of both, and the
// result then passes through scaling, limits and an optional scenario change. The first tests take
// those later steps one at a time with plain numbers. PointFixture then wires a small grid, two
// stations and one regression record into a complete input, and its tests switch the method or
// spoil the data between calls to follow each path.
constexpr float kNodata = 9999.0f;
constexpr float kMissing = -10000.0f;

TEST(ResultLimits, ScaleThenStrictLimits) {
  // The members are the factor, then the lower limit with its replacement, then the upper limit
  // with its replacement. Scaling comes first: a raw 600 becomes 1200 and is cut to 1000, though
  // 600 itself is under the limit. Exactly 1000 is kept as it is.
  const ResultLimits limits{2.0f, 0.0f, 0.0f, 1000.0f, 1000.0f};
  struct Case {
    float raw;
    float expected;
  } cases[] = {{-3.0f, 0.0f}, {0.0f, 0.0f}, {500.0f, 1000.0f}, {600.0f, 1000.0f}, {12.5f, 25.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(scaleAndLimit(c.raw, limits), c.expected) << c.raw;
  const ResultLimits replaced{1.0f, 0.0f, -1.0f, 10.0f, 99.0f};
  EXPECT_FLOAT_EQ(scaleAndLimit(-0.5f, replaced), -1.0f) << "below: the lower replacement";
  EXPECT_FLOAT_EQ(scaleAndLimit(10.5f, replaced), 99.0f) << "above: the upper replacement";
  // Modes 1 and 6 add the change and mode 3 multiplies by it. The sum of 1002 may exceed the upper
  // limit of 1000 because nothing is cut afterwards.
  EXPECT_FLOAT_EQ(applyScenario(1000.0f, 2.0f, 1), 1002.0f) << "after the limits";
  EXPECT_FLOAT_EQ(applyScenario(10.0f, 2.0f, 6), 12.0f);
  EXPECT_FLOAT_EQ(applyScenario(10.0f, 1.1f, 3), 11.0f);
}

TEST(ScenarioDayValue, BlendsNeighbouringMonths) {
  float row[16] = {};
  // Month m sits in column 2 + m, so the months fill columns 3 to 14.
  for (int m = 1; m <= 12; ++m) row[2 + m] = static_cast<float>(10 * m);
  // Days after the 15th blend towards the next month by (day - 15) over the length of the current
  // month: 16 March is 1/31 April and 30/31 March, about 30.32. Days up to the 15th blend with the
  // previous month over that month's length, so 15 March is 27/28 March and 1/28 February.
  // December and January wrap round the year.
  struct Case {
    int day;
    int month;
    float expected;
  } cases[] = {
      {15, 3, (15.0f + 28.0f - 16.0f) / 28.0f * 30.0f + 1.0f / 28.0f * 20.0f},
      {16, 3, 1.0f / 31.0f * 40.0f + 30.0f / 31.0f * 30.0f},
      {20, 12, 5.0f / 31.0f * 10.0f + 26.0f / 31.0f * 120.0f},
      {1, 1, 16.0f / 31.0f * 10.0f + 15.0f / 31.0f * 120.0f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(scenarioDayValue(row, c.day, c.month), c.expected) << c.day << "." << c.month;
  }
}

TEST(ScenarioValue, NearestPointTiesToLater) {
  std::ostringstream console;
  // Columns 1 and 2 hold the point's coordinates and column 15 the value already worked out for
  // the day.
  FloatMatrix table = FloatMatrix::allocate(console, 3, 15, "scenario");
  const float points[3][3] = {{0, 0, 1.5f}, {10, 0, 2.5f}, {-10, 0, 3.5f}};
  for (int i = 1; i <= 3; ++i) {
    table[i][1] = points[i - 1][0];
    table[i][2] = points[i - 1][1];
    table[i][15] = points[i - 1][2];
  }
  ScenarioSettings s{1, 1, 3, &table, nullptr};
  EXPECT_FLOAT_EQ(scenarioValue(s, 1, 1, 1, 0), 1.5f);
  EXPECT_FLOAT_EQ(scenarioValue(s, 1, 1, 5, 0), 2.5f) << "tie of points 1 and 2";
  EXPECT_FLOAT_EQ(scenarioValue(s, 1, 1, 0, 0), 1.5f);
  // The search starts from a finite best distance, so a point 1e8 away finds nothing and gets 0.
  EXPECT_FLOAT_EQ(scenarioValue(s, 1, 1, 1e8, 0), 0.0f) << "no point within the start distance";
  s.SzenNum = 0;
  EXPECT_FLOAT_EQ(scenarioValue(s, 1, 1, 1, 0), 0.0f);
}

// A 3 x 4 grid of 10 m cells from (100, 200); two stations.
struct PointFixture {
  std::ostringstream console;
  FloatMatrix cx = FloatMatrix::allocate(console, 3, 4, "x");
  FloatMatrix cy = FloatMatrix::allocate(console, 3, 4, "y");
  FloatMatrix elevation = FloatMatrix::allocate(console, 3, 4, "z");
  std::vector<double> sx{0, 100, 140}, sy{0, 230, 200}, sv{0, 2, 8};
  std::vector<RegressionParameters> params = std::vector<RegressionParameters>(2);
  RegionLayers layers;
  PointInterpolationInput in;
  std::vector<double> buffer = std::vector<double>(3, 0.0);

  PointFixture() {
    for (int r = 1; r <= 3; ++r) {
      for (int c = 1; c <= 4; ++c) {
        cx[r][c] = 100.0f + 10.0f * static_cast<float>(c - 1);
        // Row 1 is the northern row: its lower-left y is 220 and that of row 3 is 200.
        cy[r][c] = 200.0f + 10.0f * static_cast<float>(3 - r);
      }
    }
    // The wide limits h1 and h2 put the test elevations in the middle band, which gives 5. a[1]
    // still has to be valid, because a missing a[1] disables the whole record.
    params[1].a[1] = 1.0f;
    params[1].a[2] = 5.0f;
    params[1].h1 = -1e6f;
    params[1].h2 = 1e6f;
    params[1].c0 = kMissing;
    in.interpolationMethod = 4;
    in.stations[0] = StationSet{2, sv.data(), sx.data(), sy.data()};
    in.rotatedStations[0] = in.stations[0];
    in.idw = test::idwSettingsFor(kNodata, 2.0f, 1000.0f);
    in.layers = &layers;
    in.regression = params.data();
    in.coordX = &cx;
    in.coordY = &cy;
    in.elevationGrid = &elevation;
    in.ncols = 4;
    in.nrows = 3;
    in.xll = 100.0f;
    in.yll = 200.0f;
    in.cellSize = 10.0f;
    // The limits are wide enough to pass every result, even the marker of -10000.
    in.limits = ResultLimits{1.0f, -1e6f, 0.0f, 1e6f, 0.0f};
  }
  float at(float x, float y, float z = 0.0f) { return interpolateAtPoint(in, buffer.data(), x, y, z); }
};

TEST(InterpolateAtPoint, CellOfPoint_ClampsToBorder) {
  PointFixture f;
  struct Case {
    float x, y;
    // A point on a shared edge belongs to the cell to its right and above: (110, 210) gives column
    // 2 and row 3 - 1 = 2. Points outside are moved to the nearest border row and column.
    int row, col;
  } cases[] = {{105, 205, 3, 1}, {135, 225, 1, 4}, {50, 500, 1, 1}, {900, -50, 3, 4}, {110, 210, 2, 2}};
  for (const Case& c : cases) {
    int row = 0;
    int col = 0;
    cellOfPoint(f.in, c.x, c.y, row, col);
    EXPECT_EQ(row, c.row) << c.x << "," << c.y;
    EXPECT_EQ(col, c.col) << c.x << "," << c.y;
  }
}

TEST(InterpolateAtPoint, MethodsScalingAndMissing) {
  PointFixture f;
  EXPECT_FLOAT_EQ(f.at(102, 228), 2.0f) << "nearest station";
  f.in.interpolationMethod = 7;
  // Outside the grid: the nearest station to the corner of the border cell (row 1, col 4) = (130, 220).
  EXPECT_FLOAT_EQ(f.at(1000, 1000), 8.0f);
  f.in.interpolationMethod = 1;
  EXPECT_FLOAT_EQ(f.at(120, 215), 5.0f) << "equidistant stations";
  f.in.interpolationMethod = 2;
  EXPECT_FLOAT_EQ(f.at(120, 215, 300), 5.0f);
  f.in.interpolationMethod = 3;
  f.in.idwFraction = 0.5f;
  // With 2 and 8 the station mean would be 5, the same as the regression, and the mix would prove
  // nothing. A 4 makes the mean 6. The input sees the change at once because it points at sv.
  f.sv[1] = 4.0;
  EXPECT_FLOAT_EQ(f.at(120, 215), 0.5f * 6.0f + 0.5f * 5.0f);
  f.sv[1] = f.sv[2] = kMissing;
  EXPECT_FLOAT_EQ(f.at(120, 215), 5.0f) << "no station: the regression alone";
  f.params[1].a[1] = kMissing;
  // A marker that went through scaling would come out as -30000 and no longer be recognised as
  // missing.
  f.in.limits.scalingFactor = 3.0f;
  EXPECT_FLOAT_EQ(f.at(120, 215), kMissing) << "neither: the marker, unscaled";
  f.sv[1] = 4.0;
  EXPECT_FLOAT_EQ(f.at(120, 215), 12.0f) << "the station value, scaled";
}

TEST(InterpolateAtPoint, PointScenarioUsesTheDayValueOfTheDate) {
  PointFixture f;
  FloatMatrix table = FloatMatrix::allocate(f.console, 1, 15, "scenario");
  for (int m = 1; m <= 12; ++m) table[1][2 + m] = static_cast<float>(m);
  f.in.scenario = ScenarioSettings{1, 1, 1, &table, nullptr};
  f.in.day = 16;
  f.in.month = 3;
  EXPECT_FLOAT_EQ(f.at(102, 228), 2.0f + (1.0f / 31.0f * 4.0f + 30.0f / 31.0f * 3.0f));
  // The evaluation also stores the blended day value, 94/31, in column 15 of the caller's table,
  // where the nearest-point lookup reads it.
  EXPECT_FLOAT_EQ(table[1][15], 1.0f / 31.0f * 4.0f + 30.0f / 31.0f * 3.0f);
}

}  // namespace
}  // namespace tarnu
