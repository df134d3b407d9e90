// Zone and region ranking: tables, code maps, column ranges and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "control/zone_ranking.h"
#include "framework/errors.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

// Ranks small zone and region grids and compares the resulting tables, code indexes, column
// ranges, console text and error codes with values worked out by hand. Grids come from fixture
// files through readTextGrid or from literal rows through gridOf, and both fill a matrix indexed
// from 1. The helpers rank and rankRegions pass fixed file and section names, so the expected
// messages can be written out in full. Failing runs are observed as a thrown ModelError whose code
// is compared along with the text printed before it.
constexpr float kNodata = -9999.0f;

// Rows and columns of cells run from 1 to nrows and 1 to ncols. The no-data value of a fixture is
// not kept here, because the ranking calls pass kNodata.
struct Grid {
  int ncols = 0;
  int nrows = 0;
  float cellSize = 0.0f;
  FloatMatrix cells;
};

// Text grid of the fixtures: six header lines, then the rows from the top.
// Values go through strtof so that "nan" can stand in a fixture.
Grid readTextGrid(const std::string& name) {
  std::ifstream in(test::dataPath("stats/" + name));
  // EXPECT and not ASSERT, since ASSERT needs a function returning void. A missing fixture is
  // recorded by name and the test goes on with a grid of size zero.
  EXPECT_TRUE(in.good()) << name;
  Grid g;
  std::string key, word;
  // Read only to move the stream past the header. The labels in key are not compared, so the
  // header lines must stand in this fixed order.
  float xll = 0.0f, yll = 0.0f, nodata = 0.0f;
  in >> key >> g.ncols >> key >> g.nrows >> key >> xll >> key >> yll >> key >> g.cellSize >> key >> nodata;
  std::ostringstream sink;
  g.cells = FloatMatrix::allocate(sink, g.nrows, g.ncols, "");
  for (int r = 1; r <= g.nrows; ++r)
    for (int c = 1; c <= g.ncols; ++c) {
      in >> word;
      g.cells[r][c] = std::strtof(word.c_str(), nullptr);
    }
  return g;
}

// Needs at least one row, and no row may be shorter than the first, which sets ncols. The default
// cell size of 1000 m makes a cell 1 km2, so unweighted areas equal cell counts.
Grid gridOf(const std::vector<std::vector<float>>& rows, float cellSize = 1000.0f) {
  Grid g;
  g.nrows = static_cast<int>(rows.size());
  g.ncols = static_cast<int>(rows.front().size());
  g.cellSize = cellSize;
  std::ostringstream sink;
  g.cells = FloatMatrix::allocate(sink, g.nrows, g.ncols, "");
  for (int r = 1; r <= g.nrows; ++r)
    for (int c = 1; c <= g.ncols; ++c) g.cells[r][c] = rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
  return g;
}

// Only the dimensions of the zone grid are passed on, so a weight grid must have the same shape.
// Without weights a cell counts as 1.
ZoneRanking rank(std::ostream& out, const Grid& zones, const FloatMatrix* weights = nullptr) {
  return RankZones(out, zones.cells, "zones.asc", "defaults", weights, zones.ncols, zones.nrows, kNodata,
                   zones.cellSize);
}

// Returns 0 if the ranking succeeds and hands back the console text either way. An exception other
// than ModelError is not caught and fails the calling test.
int codeOfFailure(const Grid& zones, const FloatMatrix* weights, std::string& console) {
  std::ostringstream out;
  try {
    rank(out, zones, weights);
  } catch (const ModelError& e) {
    console = out.str();
    return e.code();
  }
  console = out.str();
  return 0;
}

TEST(RankZones, CodesMetOutOfOrder_AreRankedAscendingWithTheirWeightsAndAreas) {
  const Grid zones = readTextGrid("zones_order.asc");  // codes met as 7, 3, 5
  const Grid weights = readTextGrid("weights_order.asc");
  std::ostringstream out;
  const ZoneRanking z = rank(out, zones, &weights.cells);
  EXPECT_EQ(out.str(), "ranking zones from zones.asc for defaults\n");

  ASSERT_EQ(z.zoneCount, 3);
  EXPECT_EQ(z.maxZoneCode, 7);
  ASSERT_EQ(z.zoneCodeIndex.size(), 8u);
  // The position is the zone code and the value its row in zoneTable: code 3 is row 1, 5 is row 2,
  // 7 is row 3. A 0 marks a code that does not occur, which works because the zone rows start at
  // 1. The size is the highest code plus one.
  const std::vector<std::int32_t> index{0, 0, 0, 1, 0, 2, 0, 3};
  EXPECT_EQ(z.zoneCodeIndex, index);

  struct Row {
    double code, cells, weight;
  } rows[] = {{3, 2, 3.0}, {5, 2, 4.0}, {7, 2, 1.5}};
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    const ZoneRecord& r = z.zoneTable[static_cast<std::size_t>(k)];
    const Row& want = rows[k - 1];
    EXPECT_EQ(r.code, want.code);
    // Mind the field names: sum holds the plain number of cells, while count holds the summed
    // weights. Zone 3 has 2 cells but a weight of 3.0.
    EXPECT_EQ(r.sum, want.cells);
    EXPECT_EQ(r.count, want.weight);
    EXPECT_EQ(r.weight, want.weight);
    // The share of the total weight 3.0 + 4.0 + 1.5 = 8.5, so zone 3 gets about 0.353. Row 0 uses
    // the same field for the whole area instead.
    EXPECT_DOUBLE_EQ(r.areaFraction, want.weight / 8.5);
  }
  EXPECT_DOUBLE_EQ(z.zoneTable[0].areaFraction, 8.5);  // km2 of 1000 m cells
  EXPECT_EQ(z.zoneTable[0].count, 0.0);
  EXPECT_EQ(z.zoneTable[0].code, 0.0);
}

TEST(RankZones, WithoutWeights_CountsCellsAndEveryRowHasItsColumnRange) {
  const Grid zones = readTextGrid("zones_order.asc");
  std::ostringstream out;
  const ZoneRanking z = rank(out, zones);
  for (int k = 1; k <= 3; ++k) {
    const ZoneRecord& r = z.zoneTable[static_cast<std::size_t>(k)];
    EXPECT_EQ(r.count, 2.0);
    EXPECT_EQ(r.weight, 2.0);
    EXPECT_EQ(r.sum, 2.0);
  }
  EXPECT_DOUBLE_EQ(z.zoneTable[0].areaFraction, 6.0);  // 6 cells of 1 km2

  ASSERT_EQ(z.validColumnRange.size(), 4u);
  // Entry 0 is a placeholder, as rows count from 1. Row 2 has no zone cell and gets 0 to -1, so a
  // loop from first to last does not run. Row 1 spans 1 to 4 although its column 3 is no zone
  // cell: a range may enclose gaps.
  const std::pair<int, int> ranges[] = {{0, 0}, {1, 4}, {0, -1}, {2, 4}};
  for (std::size_t r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(z.validColumnRange[r].first, ranges[r].first);
    EXPECT_EQ(z.validColumnRange[r].last, ranges[r].second);
  }
}

TEST(RankZones, TwoByTwoBlockOfKilometreCells_IsFourSquareKilometres) {
  const Grid zones = gridOf({{1, 1}, {1, 1}});
  std::ostringstream out;
  const ZoneRanking z = rank(out, zones);
  ASSERT_EQ(z.zoneCount, 1);
  EXPECT_DOUBLE_EQ(z.zoneTable[0].areaFraction, 4.0);
  EXPECT_DOUBLE_EQ(z.zoneTable[1].areaFraction, 1.0);
}

// Truncation goes towards zero, so values above -1 and below 32768 are valid: -0.5 becomes 0 and
// 32767.9 becomes 32767. The check has to come before the conversion, because converting NaN,
// infinity or an out-of-range float to an integer is undefined in C++.
TEST(RankZones, CellValues_AreTruncatedAndCheckedBeforeConversion) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float value;
    int code;  // -1: invalid, error 3
  } cases[] = {{0.0f, 0},    {-0.5f, 0},        {2.9f, 2},     {32767.9f, 32767}, {-1.0f, -1}, {32768.0f, -1},
               {1e30f, -1}, {-1e30f, -1},      {nan, -1},     {inf, -1},          {-inf, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The 5 gives the grid one valid zone, so the outcome depends on the second cell alone.
    const Grid zones = gridOf({{5, c.value}});
    std::string console;
    const int err = codeOfFailure(zones, nullptr, console);
    if (c.code < 0) {
      EXPECT_EQ(err, kErrInvalidZoneCode);
      EXPECT_EQ(console, "ranking zones from zones.asc for defaults\n"
                         "invalid zone code in zones.asc!\n (codes has to be between 0 and 32767)!\n");
    } else {
      EXPECT_EQ(err, 0);
      // codeOfFailure drops the ranking, so it is run again to see that the code has a table row.
      std::ostringstream out;
      const ZoneRanking z = rank(out, zones);
      EXPECT_NE(z.zoneCodeIndex.at(static_cast<std::size_t>(c.code)), 0);
    }
  }
}

TEST(RankZones, Fixtures_FailWithTheirCodesAndMessages) {
  // The cases keep a pointer to these cells, so the grid must outlive them. With these weights a
  // zone grid fails with the same code and message as one that is all no-data.
  const Grid zeroWeights = readTextGrid("weights_zero.asc");
  struct Case {
    const char* zones;
    const FloatMatrix* weights;
    int code;
    const char* message;
  } cases[] = {
      {"zones_nan.asc", nullptr, 3, "invalid zone code in zones.asc!\n (codes has to be between 0 and 32767)!\n"},
      {"zones_all_nodata.asc", nullptr, 7, "all cells in the zone grid zones.asc are NODATA!\n"},
      {"zones_one.asc", &zeroWeights.cells, 7, "all cells in the zone grid zones.asc are NODATA!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zones);
    std::string console;
    EXPECT_EQ(codeOfFailure(readTextGrid(c.zones), c.weights, console), c.code);
    EXPECT_EQ(console, std::string("ranking zones from zones.asc for defaults\n") + c.message);
  }
}

TEST(RankZones, SixteenThousandZonesAreAcceptedAndOneMoreFailsWithCode4) {
  for (const int zonesWanted : {kMaxZones, kMaxZones + 1}) {
    SCOPED_TRACE(zonesWanted);
    std::vector<float> row;
    // Descending codes make each new zone the smallest so far, the reverse of the ranked order.
    // They stay far below 32767, so only the number of zones can fail.
    for (int i = zonesWanted; i >= 1; --i) row.push_back(static_cast<float>(i));
    const Grid zones = gridOf({row});
    std::string console;
    const int err = codeOfFailure(zones, nullptr, console);
    if (zonesWanted == kMaxZones) {
      EXPECT_EQ(err, 0);
    } else {
      EXPECT_EQ(err, kErrTooManyZones);
      EXPECT_EQ(console, "ranking zones from zones.asc for defaults\ntoo much zones in zones.asc, (max. 16000)!\n");
    }
  }
}

TEST(CellCode, RoundingRule_RoundsHalfUpWithTheSameChecks) {
  struct Case {
    float value;
    bool ok;
    int code;
  } cases[] = {{2.5f, true, 3}, {2.4f, true, 2}, {-0.5f, true, 0}, {-0.6f, false, 0},
               {32767.4f, true, 32767}, {32767.5f, false, 0}, {std::numeric_limits<float>::quiet_NaN(), false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // No case expects -7, so a valid value whose code was never written shows up.
    int code = -7;
    EXPECT_EQ(cellCode(c.value, ZoneCodeRule::RoundHalfUp, 0, code), c.ok);
    if (c.ok) {
      EXPECT_EQ(code, c.code);
    }
  }
  ZoneRanking z;
  // Rounding gives 3, 3 and 0, hence two zones, with code 3 in row 2. Truncation would give 2, 3
  // and 0, hence three.
  const Grid zones = gridOf({{2.5f, 3.4f, 0.2f}});
  ASSERT_EQ(rankZoneGrid(zones.cells, nullptr, zones.ncols, zones.nrows, kNodata, 1000.0f, ZoneCodeRule::RoundHalfUp, z),
            RankingFailure::None);
  EXPECT_EQ(z.zoneCount, 2);  // 3 (two cells) and 0
  EXPECT_EQ(z.zoneTable[2].sum, 2.0);
}

RegionRanking rankRegions(std::ostream& out, const Grid& zones, const Grid& regions) {
  return RankRegions(out, zones.cells, regions.cells, "regions.asc", "defaults", zones.ncols, zones.nrows, kNodata);
}

TEST(RankRegions, RegionsAtValidZoneCells_AreRankedWithTheirCentroids) {
  const Grid zones = readTextGrid("zones_order.asc");
  const Grid regions = readTextGrid("regions_order.asc");  // codes met as 9 after 2; a 0 outside the zones
  std::ostringstream out;
  const RegionRanking g = rankRegions(out, zones, regions);
  EXPECT_EQ(out.str(), "ranking regions from regions.asc for defaults\n");
  ASSERT_EQ(g.regionCount, 2);
  EXPECT_EQ(g.maxRegionCode, 9);
  // Code 2 is row 1 and code 9 row 2. The 0 in the region grid does no harm, because regions are
  // looked at only where the zone grid is valid.
  const std::vector<std::int32_t> index{0, 0, 1, 0, 0, 0, 0, 0, 0, 2};
  EXPECT_EQ(g.regionCodeIndex, index);
  ASSERT_EQ(g.regionTable.size(), 3u);
  EXPECT_EQ(g.regionTable[0].cellCount, 0.0);

  const RegionCentroid& two = g.regionTable[1];  // cells (1,1) (1,2) (3,4)
  EXPECT_EQ(two.cellCount, 3.0);
  EXPECT_DOUBLE_EQ(two.meanRowExact, 5.0 / 3.0);
  EXPECT_DOUBLE_EQ(two.meanColExact, 7.0 / 3.0);
  // The whole-number centroid is cut off, not rounded: rows (1 + 1 + 3) / 3 = 1.67 give 1, columns
  // (1 + 2 + 4) / 3 = 2.33 give 2.
  EXPECT_EQ(two.meanRow, 1);
  EXPECT_EQ(two.meanCol, 2);
  const RegionCentroid& nine = g.regionTable[2];  // cells (1,4) (3,2) (3,3)
  EXPECT_EQ(nine.cellCount, 3.0);
  EXPECT_EQ(nine.meanRow, 2);
  EXPECT_EQ(nine.meanCol, 3);
}

TEST(RankRegions, InvalidCodesAndTooManyRegions_FailWithTheirCodes) {
  const char* invalid = "invalid region code in regions.asc!\n (codes has to be between 1 and 32767)!\n";
  std::vector<float> thirty, thirtyOne;
  for (int i = 1; i <= 31; ++i) (i <= 30 ? thirty : thirtyOne).push_back(static_cast<float>(i));
  // The loop put only 31 into thirtyOne; with the first thirty codes in front it holds 1 to 31,
  // one region above the limit.
  thirtyOne.insert(thirtyOne.begin(), thirty.begin(), thirty.end());
  struct Case {
    std::vector<float> regions;
    int code;
    const char* message;
  } cases[] = {
      {{1, 0}, 3, invalid},                           // 0 is no region code
      {{1, kNodata}, 3, invalid},                     // the region grid's nodata at a zone cell
      {{1, std::numeric_limits<float>::quiet_NaN()}, 3, invalid},
      {{1, 40000}, 3, invalid},
      {thirty, 0, ""},
      {thirtyOne, 4, "too much zones in regions.asc, (max. 30)!\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n++);
    const Grid regions = gridOf({c.regions});
    // Zone 1 everywhere, so that each region cell lies on a valid zone cell and is checked.
    const Grid zones = gridOf({std::vector<float>(c.regions.size(), 1.0f)});
    std::ostringstream out;
    int err = 0;
    try {
      rankRegions(out, zones, regions);
    } catch (const ModelError& e) {
      err = e.code();
    }
    EXPECT_EQ(err, c.code);
    EXPECT_EQ(out.str(), std::string("ranking regions from regions.asc for defaults\n") + c.message);
  }
}

}  // namespace
}  // namespace tarnu
