// The station index, the kernel over its candidates and the nearest-station
// lists against the kernels over all stations, bit for bit at 1 and 8 threads.
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <vector>

#include "meteo/nearest_stations.h"
#include "meteo/station_index.h"
#include "meteo/station_weights.h"

#include "meteo/test_interpolation_support.h"

namespace tarnu {
namespace {

// Checks the fast station look-ups against plain reference kernels on a synthetic grid. A fixture
// lays out the cells, row ranges and stations from a fixed seed; a test then computes its
// reference, builds an index or table from the same coordinates and compares the two cell by cell.
// Station arrays are 1-based with a dummy element 0, and a value below -kNodata marks a missing
// station. Where threads matter, a scoped guard sets the OpenMP team before each build, so
// construction and interpolation both run at that size.
constexpr float kNodata = 9999.0f;
// Above the cell count from which the passes start threads.
constexpr int kRows = 131;
constexpr int kCols = 143;
constexpr float kCell = 100.0f;  // [m]
constexpr double kX0 = 500000.0, kY0 = 200000.0;  // [m]

// Comparing bit patterns is stricter than comparing floats: +0 and -0 differ, while a NaN equals
// an identical NaN. The memcpy reads the bits without breaking the aliasing rules.
std::uint32_t bitsOf(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// A ragged basin, stations scattered over and around it, and groups of
// stations at equal and nearly equal distances from a few cells, their
// indices mixed among the others.
struct ListFixture {
  // Must stay declared ahead of cx and cy, whose initialisers already pass it to allocate; members
  // are initialised in declaration order.
  std::ostringstream console;
  FloatMatrix cx = FloatMatrix::allocate(console, kRows, kCols, "x");
  FloatMatrix cy = FloatMatrix::allocate(console, kRows, kCols, "y");
  std::vector<ColumnRange> ranges = std::vector<ColumnRange>(kRows + 1);
  std::vector<double> sx{0.0}, sy{0.0}, sv{0.0};
  std::uint32_t seed = 4711u;

  // Unsigned arithmetic wraps modulo 2^32. Dropping the low 8 bits leaves 24, and dividing by 2^24
  // gives a value in [0, 1), so 1.0 is never returned.
  double next() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / 16777216.0;
  }
  void add(double x, double y) {
    sx.push_back(x);
    sy.push_back(y);
    sv.push_back(0.0);
  }

  explicit ListFixture(int scattered) {
    for (int r = 1; r <= kRows; ++r) {
      // Every 17th row is empty: first 0 and last -1 make a column loop run zero times and give a
      // length of 0. Other rows have ragged ends, row 20 for example covering columns 3 to 139.
      ranges[r] = r % 17 == 0 ? ColumnRange{0, -1} : ColumnRange{1 + r % 6, kCols - r % 8};
      for (int c = 1; c <= kCols; ++c) {
        cx[r][c] = static_cast<float>(kX0 + (c - 1) * static_cast<double>(kCell));
        // Row 1 has the largest y, 200000 + 130 * 100 = 213000. Coordinates are whole metres below
        // 2^24, so the cast to float loses nothing and the 300 m ties built from them stay exact.
        cy[r][c] = static_cast<float>(kY0 + (kRows - r) * static_cast<double>(kCell));
      }
    }
    const int cells[][2] = {{20, 30}, {64, 71}, {100, 12}, {5, 140}};
    int k = 0;
    for (int i = 0; i < scattered; ++i) {
      add(kX0 - 3000.0 + next() * (kCols * kCell + 6000.0), kY0 - 3000.0 + next() * (kRows * kCell + 6000.0));
      // A group follows the scattered stations i = 3, 10, 17 and 24, so the first group gets
      // numbers 5 to 11. From 25 scattered stations on the total is scattered + 28; with 6 there
      // is one group and 13 stations.
      if (i % 7 != 3 || k >= 4) continue;
      // Four at exactly 300 m, three within single-precision rounding of it.
      const double x = cx[cells[k][0]][cells[k][1]], y = cy[cells[k][0]][cells[k][1]];
      add(x + 300.0, y);
      add(x, y - 300.0);
      add(x, y + 300.000001);
      add(x - 300.0, y);
      // Squared distance 0.04 + 299.99995^2 is about 90000.01, so this station lies some 0.000017
      // m beyond 300 although its y offset alone is below 300.
      add(x + 0.2, y + 299.99995);
      add(x, y + 300.0);
      add(x - 300.000001, y);
      ++k;
    }
  }
  int count() const { return static_cast<int>(sx.size()) - 1; }
  // The set points into the vectors and owns nothing. A later add may reallocate them, so take a
  // new set after adding; record writes in place and leaves the pointers valid.
  StationSet set() const { return StationSet{count(), sv.data(), sx.data(), sy.data()}; }
  // Values of a record with the given share of missing stations.
  void record(double missingShare, int which) {
    for (std::size_t i = 1; i < sv.size(); ++i) {
      // Draws lie in [0, 1), so a share of 0 leaves no station missing and a share of 1 makes all
      // of them missing. Valid values start at which - 10 and stay below which + 30.
      sv[i] = next() < missingShare ? -kNodata - 1.0 : next() * 40.0 - 10.0 + which;
    }
  }
};

struct ThreadCount {
  // The old limit is read in the initialiser list, before the body changes it. Keep the guard in a
  // named variable: a temporary would restore the limit at the end of its own statement.
  explicit ThreadCount(int n) : before(omp_get_max_threads()) { omp_set_num_threads(n); }
  ~ThreadCount() { omp_set_num_threads(before); }
  int before;
};

TEST(StationIndex, CandidatesAreAscendingAndHoldEveryStationInTheBox) {
  ListFixture f(150);
  StationIndex index;
  index.build(f.set(), 1500.0, 900.0);
  ASSERT_TRUE(index.bounded());
  std::vector<std::int32_t> cand;
  // In turn a strip along the bottom row, a single point, a box far from every station, and one
  // that holds them all.
  const double boxes[][4] = {{kX0, kX0 + 3000.0, kY0, kY0 + 100.0}, {kX0 + 7000.0, kX0 + 7000.0, kY0 + 5000.0, kY0 + 5000.0},
                             {0.0, 1.0, 0.0, 1.0}, {kX0 - 1e6, kX0 + 1e6, kY0 - 1e6, kY0 + 1e6}};
  for (const auto& b : boxes) {
    index.candidates(b[0], b[1], b[2], b[3], cand);
    std::vector<std::int32_t> expected;
    for (int i = 1; i <= f.count(); ++i) {
      // The box is widened by the reach given to build, 1500 m in x and 900 m in y, edges
      // included. Scanning i upwards makes the expected list ascending, so the vector comparison
      // checks order as well.
      if (f.sx[i] >= b[0] - 1500.0 && f.sx[i] <= b[1] + 1500.0 && f.sy[i] >= b[2] - 900.0 && f.sy[i] <= b[3] + 900.0)
        expected.push_back(i);
    }
    EXPECT_EQ(cand, expected) << "box from " << b[0] << ", " << b[2];
  }
  // The last box left cand full, so an empty result also shows that old contents are dropped.
  index.candidates(NAN, NAN, kY0, kY0, cand);
  EXPECT_TRUE(cand.empty()) << "a box that is not a number holds no station";
  StationIndex unbounded;
  // One infinite reach is enough to turn the bounds off: every station is returned although the y
  // reach is 10 m and the box lies far away.
  unbounded.build(f.set(), INFINITY, 10.0);
  unbounded.candidates(0.0, 0.0, 0.0, 0.0, cand);
  EXPECT_EQ(static_cast<int>(cand.size()), f.count());
}

TEST(StationIndex, IndexedKernelAndWeightLists_EqualTheDirectKernelBitForBitAtOneAndEightThreads) {
  struct Case {
    float weight;
    float radius;  // as read [m]
    float ratio;
  } cases[] = {{2.0f, 1500.0f, 1.0f}, {2.0005f, 900.0f, 1.0f}, {1.0f, 2000.0f, 1.0f}, {1.7f, 1200.0f, 1.0f},
               {0.0f, 300.0f, 1.0f},  {2.0f, 1e7f, 1.0f},      {3.0f, 1000.0f, 0.4f}, {2.0f, -50.0f, 1.0f},
               {2.0f, NAN, 1.0f}};
  ListFixture f(120);
  f.record(0.2, 0);
  for (const Case& c : cases) {
    const IdwSettings s = test::idwSettingsFor(kNodata, c.weight, c.radius, c.ratio);
    std::vector<double> buffer(f.sx.size(), 0.0);
    std::vector<std::uint32_t> direct;
    for (int r = 1; r <= kRows; ++r)
      for (int col = f.ranges[r].first; col <= f.ranges[r].last; ++col) {
        const double x = f.cx[r][col], y = f.cy[r][col];
        // Values are appended row by row over the ranges; the comparison below must walk the cells
        // in the same order for k to match.
        direct.push_back(bitsOf(c.ratio < 1.0f ? interpolateIdwAnisotropic(f.set(), s, buffer.data(), x, y)
                                               : interpolateIdw(f.set(), s, buffer.data(), x, y)));
      }
    for (const int threads : {1, 8}) {
      ThreadCount team(threads);
      const double reach = idwReach(s);
      StationIndex index;
      // The x reach is divided by the ratio: at 0.4 it becomes 2.5 times the y reach, at 1 both
      // are equal.
      index.build(f.set(), reach / c.ratio, reach);
      FloatMatrix indexed = FloatMatrix::allocate(f.console, kRows, kCols, "indexed");
      FloatMatrix listed = FloatMatrix::allocate(f.console, kRows, kCols, "listed");
#pragma omp parallel
      {
        // Declared inside the parallel region so that each thread fills its own candidate list.
        std::vector<std::int32_t> cand;
#pragma omp for schedule(dynamic)
        for (int r = 1; r <= kRows; ++r)
          idwRowIndexed(index, f.set(), s, c.ratio, f.cx[r], f.cy[r], f.ranges[r].first, f.ranges[r].last, cand,
                        indexed[r]);
      }
      StationWeightTable table;
      ASSERT_TRUE(table.build(f.set(), s, c.ratio, f.cx, f.cy, f.ranges.data(), kRows, kCols, INT64_MAX));
      table.interpolateGrid(f.sv.data(), kNodata, f.ranges.data(), kRows, listed);
      std::size_t k = 0;
      for (int r = 1; r <= kRows; ++r)
        for (int col = f.ranges[r].first; col <= f.ranges[r].last; ++col, ++k) {
          ASSERT_EQ(bitsOf(indexed[r][col]), direct[k])
              << "indexed, weight " << c.weight << " radius " << c.radius << " threads " << threads << " cell " << r
              << "," << col;
          ASSERT_EQ(bitsOf(listed[r][col]), direct[k])
              << "lists, weight " << c.weight << " radius " << c.radius << " threads " << threads << " cell " << r
              << "," << col;
        }
    }
  }
}

TEST(NearestStationTable, EqualsTheKernelBitForBitWithTiesAndMissingStationsAtOneAndEightThreads) {
  struct Case {
    int scattered;
    double missingShare;
  } cases[] = {{200, 0.0}, {200, 0.3}, {200, 0.97}, {200, 1.0}, {6, 0.0}, {6, 0.5}, {6, 1.0}};
  for (const Case& c : cases) {
    ListFixture f(c.scattered);
    f.record(c.missingShare, 1);
    // The tie groups fully valid in one record and partly in the next.
    std::vector<double> buffer(f.sx.size(), 0.0);
    std::vector<std::uint32_t> direct;
    for (int r = 1; r <= kRows; ++r)
      for (int col = f.ranges[r].first; col <= f.ranges[r].last; ++col)
        direct.push_back(bitsOf(interpolateThiessen(f.set(), kNodata, buffer.data(), f.cx[r][col], f.cy[r][col])));
    for (const int threads : {1, 8}) {
      ThreadCount team(threads);
      NearestStationTable table;
      ASSERT_TRUE(table.build(f.set(), f.cx, f.cy, f.ranges.data(), kRows, kCols, INT64_MAX));
      std::vector<std::uint32_t> listed(direct.size());
#pragma omp parallel for schedule(dynamic)
      for (int r = 1; r <= kRows; ++r) {
        // Allocated per row because rows run concurrently and must not share a work buffer.
        std::vector<double> scratch(f.sx.size(), 0.0);
        std::size_t k = 0;
        // Cells of the earlier rows give this row's first slot, independent of the order in which
        // threads take rows. Row 1 has 141 cells and row 2 has 139, so row 3 starts at 280. Rows
        // thus write separate elements and need no lock.
        for (int q = 1; q < r; ++q) k += static_cast<std::size_t>(std::max(0, f.ranges[q].last - f.ranges[q].first + 1));
        for (int col = f.ranges[r].first; col <= f.ranges[r].last; ++col, ++k)
          listed[k] = bitsOf(table.interpolate(r, col, f.set(), kNodata, scratch.data(), f.cx[r][col], f.cy[r][col]));
      }
      ASSERT_EQ(listed, direct) << c.scattered << " stations, missing share " << c.missingShare << ", threads "
                                << threads;
    }
  }
}

TEST(NearestStationTable, TiesGoToTheLaterStationAndNearTiesAsTheKernelRoundsThem) {
  // Cell (20, 30) has seven stations at about 300 m: the kernel's choice with
  // all of them valid, and when the preferred ones are missing in turn.
  ListFixture f(40);
  f.record(0.0, 0);
  // Each value is its station's own number, so the interpolated result tells which station won.
  for (std::size_t i = 1; i < f.sv.size(); ++i) f.sv[i] = static_cast<double>(i);
  NearestStationTable table;
  // Built once, while all stations are valid; the rounds below change only the values, so the same
  // lists must yield the next choice.
  ASSERT_TRUE(table.build(f.set(), f.cx, f.cy, f.ranges.data(), kRows, kCols, INT64_MAX));
  std::vector<double> buffer(f.sx.size(), 0.0);
  const double x = f.cx[20][30], y = f.cy[20][30];
  for (int round = 0; round < 8; ++round) {
    const float expected = interpolateThiessen(f.set(), kNodata, buffer.data(), x, y);
    ASSERT_EQ(bitsOf(table.interpolate(20, 30, f.set(), kNodata, buffer.data(), x, y)), bitsOf(expected))
        << "round " << round;
    // A missing result is negative and must not reach the cast to an index below.
    if (expected < -kNodata) break;
    f.sv[static_cast<std::size_t>(expected)] = -kNodata - 1.0;  // the winner goes missing
  }
}

// Up to 65535 stations the lists keep 16-bit station numbers, above them full
// ones; both pick the kernel's station, the last one of the set included.
TEST(NearestStationTable, ShortAndFullStationNumbers_EqualTheKernel) {
  constexpr int kTieStations = 28;  // the fixture's four groups of seven
  for (const int stations : {NearestStationTable::kShortStationIdLimit, NearestStationTable::kShortStationIdLimit + 1}) {
    SCOPED_TRACE(stations);
    ListFixture f(stations - kTieStations);
    ASSERT_EQ(f.count(), stations);
    f.record(0.2, 1);
    // The last station is a scattered one, so moving it onto cell (50, 50) leaves the tie groups
    // intact. At distance 0 with a valid value it must win, which puts the highest station number
    // to use.
    f.sx.back() = f.cx[50][50];
    f.sy.back() = f.cy[50][50];
    f.sv.back() = 77.0;
    NearestStationTable table;
    ASSERT_TRUE(table.build(f.set(), f.cx, f.cy, f.ranges.data(), kRows, kCols, INT64_MAX));
    // The size counts the full grid of 131 * 143 = 18733 cells, including those outside the row
    // ranges.
    EXPECT_EQ(table.byteCount(), NearestStationTable::bytesFor(kRows * kCols, stations));
    std::vector<double> buffer(f.sx.size(), 0.0);
    EXPECT_EQ(table.interpolate(50, 50, f.set(), kNodata, buffer.data(), f.cx[50][50], f.cy[50][50]), 77.0f);
    for (int r = 1; r <= kRows; r += 9)
      for (int col = f.ranges[r].first; col <= f.ranges[r].last; col += 13) {
        const float direct = interpolateThiessen(f.set(), kNodata, buffer.data(), f.cx[r][col], f.cy[r][col]);
        ASSERT_EQ(bitsOf(table.interpolate(r, col, f.set(), kNodata, buffer.data(), f.cx[r][col], f.cy[r][col])),
                  bitsOf(direct))
            << r << "," << col;
      }
  }
  // With n station numbers and one more byte per cell, 1000 cells take 1000 * (2n + 1) bytes in
  // short form and 1000 * (4n + 1) in full; twice the first less 1000 is the second.
  EXPECT_EQ(2 * NearestStationTable::bytesFor(1000, 100) - 1000, NearestStationTable::bytesFor(1000, 70000));
}

TEST(NearestStationTable, BeyondItsBudget_StaysEmpty) {
  ListFixture f(20);
  NearestStationTable table;
  // 1000 bytes is less than one byte per cell of this grid, so build has to refuse and report
  // false.
  EXPECT_FALSE(table.build(f.set(), f.cx, f.cy, f.ranges.data(), kRows, kCols, 1000));
  EXPECT_TRUE(table.empty());
}

}  // namespace
}  // namespace tarnu
