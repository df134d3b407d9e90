// Precomputed station weight lists against the direct inverse-distance kernel.
#include <gtest/gtest.h>

#include <omp.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <vector>

#include "meteo/station_weights.h"

#include "meteo/test_interpolation_support.h"
#include "support/thread_compare.h"

namespace tarnu {
namespace {

// Weight lists built once per grid must reproduce the direct inverse-distance kernel down to the
// last bit. WeightFixture provides an irregular basin and pseudo-random stations, a table is built
// from their positions, and its results are compared with a direct evaluation of the same cell.
// Further tests change the station values after the build, vary how station numbers are stored,
// exceed the entry limit and repeat the work with several threads.
constexpr float kNodata = 9999.0f;
constexpr int kRows = 37;
constexpr int kCols = 41;
constexpr float kCell = 100.0f;  // [m]

// Comparing bits is stricter than comparing floats: it tells -0.0 from 0.0 and lets two equal NaN
// patterns match. memcpy reads the bits without breaking the aliasing rules.
std::uint32_t bitsOf(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// A ragged basin with stations scattered over and around it, some missing.
struct WeightFixture {
  std::ostringstream console;
  FloatMatrix cx = FloatMatrix::allocate(console, kRows, kCols, "x");
  FloatMatrix cy = FloatMatrix::allocate(console, kRows, kCols, "y");
  // Ranges are indexed by row from 1, so one extra element is needed.
  std::vector<ColumnRange> ranges = std::vector<ColumnRange>(kRows + 1);
  std::vector<double> sx{0.0}, sy{0.0}, sv{0.0};

  explicit WeightFixture(int stations) {
    for (int r = 1; r <= kRows; ++r) {
      // Every ninth row is empty: from 0 to -1 a column loop does nothing and the length last -
      // first + 1 is 0. The other rows start and end at changing columns, such as 2 to 40 in row
      // 1. Together they cover 1195 cells.
      ranges[r] = r % 9 == 0 ? ColumnRange{0, -1} : ColumnRange{1 + r % 5, kCols - r % 7};
      for (int c = 1; c <= kCols; ++c) {
        // Lower-left corners, slightly irregular so that distances are not all round.
        cx[r][c] = 500000.0f + static_cast<float>(c - 1) * kCell + 0.37f * static_cast<float>(r % 3);
        cy[r][c] = 200000.0f + static_cast<float>(kRows - r) * kCell;
      }
    }
    // The fixed seed makes every run see the same stations. The unsigned product wraps modulo 2^32
    // by definition, and the upper 24 bits divided by 2^24 give a number from 0 up to but not
    // including 1.
    std::uint32_t seed = 12345u;
    auto next = [&seed]() {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<double>(seed >> 8) / 16777216.0;
    };
    for (int i = 1; i <= stations; ++i) {
      // Stations reach 800 m beyond the grid on each side, so border cells also have neighbours
      // outside.
      sx.push_back(500000.0 - 800.0 + next() * (kCols * kCell + 1600.0));
      sy.push_back(200000.0 - 800.0 + next() * (kRows * kCell + 1600.0));
      // About a fifth of the draws give the marker, the rest values from -5 up to 25. A valid
      // station uses one draw more, so changing this line shifts all the stations after it.
      sv.push_back(next() < 0.2 ? -kNodata - 1.0 : next() * 30.0 - 5.0);
    }
    // The distance is exactly 0 here, because a float converts to double without loss. This needs
    // at least three stations.
    sx[3] = cx[5][10];  // a station on a cell corner
    sy[3] = cy[5][10];
    sv[3] = 4.0;
  }
  StationSet set() const {
    return StationSet{static_cast<int>(sx.size()) - 1, sv.data(), sx.data(), sy.data()};
  }
};

IdwSettings settingsFor(float weight, float radius, float ratio = 1.0f) {
  return test::idwSettingsFor(kNodata, weight, radius, ratio);
}

TEST(StationWeightTable, EqualsDirectKernel_BitForBit) {
  // The cases cover the squared, plain, power and mean forms, a radius that reaches every station,
  // and two ratios below 1 that go to the anisotropic kernel.
  struct Case {
    float weight;
    float radius;  // as read [m]
    float ratio;
  } cases[] = {{2.0f, 1500.0f, 1.0f}, {2.0005f, 900.0f, 1.0f}, {1.0f, 2000.0f, 1.0f},
               {1.7f, 1200.0f, 1.0f}, {0.0f, 700.0f, 1.0f},    {2.0f, 1e7f, 1.0f},
               {2.0f, 1500.0f, 0.6f}, {3.0f, 1000.0f, 0.4f}};
  WeightFixture f(60);
  for (const Case& c : cases) {
    const IdwSettings s = settingsFor(c.weight, c.radius, c.ratio);
    StationWeightTable table;
    // The last argument caps the number of list entries. 60 stations on 1195 cells need at most
    // 71700, far below 2^24.
    ASSERT_TRUE(table.build(f.set(), s, c.ratio, f.cx, f.cy, f.ranges.data(), kRows, kCols, 1 << 24));
    std::vector<double> buffer(f.sx.size(), 0.0);
    int compared = 0;
    int missing = 0;
    for (int r = 1; r <= kRows; ++r) {
      for (int col = f.ranges[r].first; col <= f.ranges[r].last; ++col) {
        const double x = f.cx[r][col];
        const double y = f.cy[r][col];
        const float direct = c.ratio < 1.0f ? interpolateIdwAnisotropic(f.set(), s, buffer.data(), x, y)
                                            : interpolateIdw(f.set(), s, buffer.data(), x, y);
        const float listed = table.interpolate(r, col, f.sv.data(), kNodata);
        // Equal bits require the table to add the same terms in the same order as the kernel,
        // since floating-point sums depend on order.
        ASSERT_EQ(bitsOf(listed), bitsOf(direct))
            << "weight " << c.weight << " ratio " << c.ratio << " cell " << r << "," << col;
        ++compared;
        // The marker of -10000 is the only result below -9999, as the station values start at -5.
        if (direct < -kNodata) ++missing;
      }
    }
    // This guards against loops that compare nothing and pass.
    EXPECT_GT(compared, 1000);
    if (c.radius == 700.0f) {
      EXPECT_GT(missing, 0) << "the small radius leaves cells without a station";
    }
  }
}

// Above 65535 stations the lists keep full station numbers; both forms sum alike.
TEST(StationWeightTable, ShortAndFullStationNumbers_EqualDirectKernel) {
  const IdwSettings s = settingsFor(2.0f, 200.0f, 1.0f);
  // The limit and the number after it are the two sides of the switch: 65535 still fits in 16 bits
  // and 65536 does not.
  for (const int stations : {StationWeightTable::kShortStationIdLimit, StationWeightTable::kShortStationIdLimit + 1}) {
    SCOPED_TRACE(stations);
    WeightFixture f(stations);
    // The last station has the highest number. Placing it on the corner of cell (10, 10), inside
    // the range of row 10, makes sure that at least one list has to hold it.
    f.sx.back() = f.cx[10][10];
    f.sy.back() = f.cy[10][10];
    f.sv.back() = 7.0;
    StationWeightTable table;
    ASSERT_TRUE(table.build(f.set(), s, 1.0, f.cx, f.cy, f.ranges.data(), kRows, kCols, 1 << 26));
    // The size is reckoned for the full rectangle of cells, not only for those inside the ranges.
    EXPECT_EQ(table.byteCount(), StationWeightTable::bytesFor(kRows * kCols, table.entryCount(), stations));
    // The last station is listed where it lies.
    bool lastListed = false;
    // Cut to 16 bits, 65536 would turn into 0 and no entry would match.
    for (std::int64_t k = 0; k < table.entryCount(); ++k) lastListed = lastListed || table.station(k) == stations;
    EXPECT_TRUE(lastListed);
    FloatMatrix grid = FloatMatrix::allocate(f.console, kRows, kCols, "g");
    table.interpolateGrid(f.sv.data(), kNodata, f.ranges.data(), kRows, grid);
    std::vector<double> buffer(f.sx.size(), 0.0);
    // Every third row from 1 includes row 10, where the last station lies.
    for (int r = 1; r <= kRows; r += 3) {
      for (int col = f.ranges[r].first; col <= f.ranges[r].last; ++col) {
        const float direct = interpolateIdw(f.set(), s, buffer.data(), f.cx[r][col], f.cy[r][col]);
        ASSERT_EQ(bitsOf(grid[r][col]), bitsOf(direct)) << r << "," << col;
      }
    }
  }
  EXPECT_LT(StationWeightTable::bytesFor(0, 1, 100), StationWeightTable::bytesFor(0, 1, 70000));
}

TEST(StationWeightTable, ValuesOfLaterRecords_AreSummedWithoutRebuild) {
  WeightFixture f(40);
  const IdwSettings s = settingsFor(2.0f, 1500.0f, 1.0f);
  StationWeightTable table;
  // Stations that are missing now must be listed too, because the next record gives some of them
  // values. The weights depend on positions alone, and missing values are left out when the sums
  // are formed.
  ASSERT_TRUE(table.build(f.set(), s, 1.0, f.cx, f.cy, f.ranges.data(), kRows, kCols, 1 << 24));
  std::vector<double> buffer(f.sx.size(), 0.0);
  // The next record: other values and other missing stations.
  for (std::size_t i = 1; i < f.sv.size(); ++i) f.sv[i] = i % 3 == 0 ? -kNodata - 1.0 : 0.5 * static_cast<double>(i);
  for (int r = 1; r <= kRows; ++r) {
    for (int col = f.ranges[r].first; col <= f.ranges[r].last; ++col) {
      const float direct = interpolateIdw(f.set(), s, buffer.data(), f.cx[r][col], f.cy[r][col]);
      ASSERT_EQ(bitsOf(table.interpolate(r, col, f.sv.data(), kNodata)), bitsOf(direct)) << r << "," << col;
    }
  }
}

// The row sums advance eight cells at a time with missing stations masked
// off: whatever the values, each cell gets the bits of its own sum.
TEST(StationWeightTable, RowSums_EqualCellSumsForOddValuesAndRaggedLists) {
  WeightFixture f(50);
  // Short radius: lists of very different lengths side by side, some empty.
  const IdwSettings s = settingsFor(2.0f, 450.0f, 1.0f);
  StationWeightTable table;
  ASSERT_TRUE(table.build(f.set(), s, 1.0, f.cx, f.cy, f.ranges.data(), kRows, kCols, 1 << 24));
  // In double, boundary - 1e-9 is a different number just below the limit and therefore missing.
  // Rounded to float it would become -9999 and count as valid.
  const double boundary = -static_cast<double>(kNodata);  // the lowest valid value
  // Masking must drop a missing term rather than multiply it by zero, since zero times infinity is
  // NaN. The values -infinity, -1e300 and -1e30 all lie below the boundary and test this.
  const double records[][6] = {
      {1.0, std::numeric_limits<double>::infinity(), -2.5, 0.0, -0.0, 3.0},
      {std::numeric_limits<double>::quiet_NaN(), 2.0, boundary, boundary - 1e-9, 7.5, -1e30},
      {-std::numeric_limits<double>::infinity(), boundary - 1.0, 4.0, 1e300, -1e300, 0.5},
  };
  FloatMatrix grid = FloatMatrix::allocate(f.console, kRows, kCols, "g");
  StationStepValues step;
  for (const auto& record : records) {
    for (std::size_t i = 1; i < f.sv.size(); ++i) f.sv[i] = record[i % 6];
    // The step object is filled from the current values, so it has to be taken again after each
    // change and before the grid is summed.
    step.take(f.sv.data(), table.stationCount(), kNodata);
    table.interpolateGrid(step, f.ranges.data(), kRows, grid);
    int empty = 0;
    for (int r = 1; r <= kRows; ++r) {
      for (int col = f.ranges[r].first; col <= f.ranges[r].last; ++col) {
        ASSERT_EQ(bitsOf(grid[r][col]), bitsOf(table.interpolate(r, col, f.sv.data(), kNodata))) << r << "," << col;
        // Equal begin and end mean an empty list. Such a cell, next to longer lists in its row,
        // must still get the result of its own sum.
        if (table.begin(r, col) == table.end(r, col)) ++empty;
      }
    }
    EXPECT_GT(empty, 0) << "some cells list no station";
  }
}

TEST(StationWeightTable, TooManyEntries_LeavesTableEmpty) {
  WeightFixture f(30);
  const IdwSettings s = settingsFor(2.0f, 1e7f, 1.0f);  // every station reaches every cell
  StationWeightTable table;
  // The 1195 cells times 30 stations need 35850 entries, well over the limit of 1000.
  EXPECT_FALSE(table.build(f.set(), s, 1.0, f.cx, f.cy, f.ranges.data(), kRows, kCols, 1000));
  EXPECT_TRUE(table.empty());
  // The same object can be built again after a refusal, so nothing of the failed attempt may
  // remain.
  EXPECT_TRUE(table.build(f.set(), s, 1.0, f.cx, f.cy, f.ranges.data(), kRows, kCols, 1 << 24));
  std::int64_t cells = 0;
  for (int r = 1; r <= kRows; ++r) cells += f.ranges[r].last - f.ranges[r].first + 1;
  // All 30 stations count for each cell, whether or not their current value is missing.
  EXPECT_EQ(table.entryCount(), cells * 30);
}

TEST(StationWeightTable, GridIsIdenticalAtOneAndFourThreads) {
  WeightFixture f(80);
  const IdwSettings s = settingsFor(1.5f, 1800.0f, 1.0f);
  std::vector<std::uint32_t> grids[2];
  const int threads[2] = {1, 4};
  const test::TeamsOnSmallGrids teams;
  // The thread count is a process-wide setting that outlasts the test, so it is kept here and put
  // back after the loop.
  const int before = omp_get_max_threads();
  for (int k = 0; k < 2; ++k) {
    omp_set_num_threads(threads[k]);
    // Building inside the loop puts the list construction under each thread count as well, not
    // only the summing.
    StationWeightTable table;
    ASSERT_TRUE(table.build(f.set(), s, 1.0, f.cx, f.cy, f.ranges.data(), kRows, kCols, 1 << 24));
    FloatMatrix out = FloatMatrix::allocate(f.console, kRows, kCols, "out");
    out.fill(-1.0f);
    table.interpolateGrid(f.sv.data(), kNodata, f.ranges.data(), kRows, out);
    // Starting at 0 takes in the unused row and column, so a stray write there would also show as
    // a difference.
    for (int r = 0; r <= kRows; ++r) {
      for (int c = 0; c <= kCols; ++c) grids[k].push_back(bitsOf(out[r][c]));
    }
  }
  omp_set_num_threads(before);
  EXPECT_EQ(grids[0], grids[1]);
  EXPECT_EQ(grids[0][0], bitsOf(-1.0f)) << "cells outside the ranges are not written";
}

}  // namespace
}  // namespace tarnu
