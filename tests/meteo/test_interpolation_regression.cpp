// Elevation regression by hand: bands, trend, region layers, the method-3 mix.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

#include "meteo/interpolation_kernels.h"

namespace tarnu {
namespace {

// Elevation regression is checked from the inside out: first the line of one elevation band, then
// the clean-up of bad parameters and the trend, then the choice and weighting of regions for a
// cell, and last the mix with inverse distance. One marker, -10000, runs through all of it: in
// a[1] it disables a whole record, in c0 only the trend, and as a result it says that no value
// could be formed. RegionFixture supplies the grids, weights and code ranking that the region
// tests alter cell by cell.
constexpr float kNodata = 9999.0f;
constexpr float kMissing = -10000.0f;

// The three intercepts are parameters while slopes and limits are fixed, so a test can give each
// region its own recognisable value. Each band is a line a + b * z.
RegressionParameters bands(float a1 = 1.0f, float a2 = 2.0f, float a3 = 3.0f) {
  RegressionParameters p;
  p.a[1] = a1;
  p.a[2] = a2;
  p.a[3] = a3;
  p.b[1] = 0.01f;
  p.b[2] = 0.02f;
  p.b[3] = 0.03f;
  p.h1 = 500.0f;
  p.h2 = 1500.0f;
  p.c0 = kMissing;  // no trend
  return p;
}

TEST(RegressionBands, LimitsBelongToTheMiddleBand) {
  // At a limit the neighbouring lines disagree, which shows the band taken: z = 500 gives 2 + 10 =
  // 12, where the lowest band would give 6, and z = 1500 gives 32, where the highest would give
  // 48.
  struct Case {
    double z;
    float expected;
  } cases[] = {
      {400.0, 1.0f + 4.0f},    {499.9, 1.0f + 4.999f}, {500.0, 2.0f + 10.0f},
      {1000.0, 2.0f + 20.0f},  {1500.0, 2.0f + 30.0f}, {1500.1, 3.0f + 45.003f},
  };
  const RegressionParameters p = bands();
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(regressionBandValue(p, 0, 0, c.z, kNodata), c.expected) << "z = " << c.z;
  }
}

TEST(RegressionRecords, ParametersThatAreNotFiniteCountAsMissing) {
  // A NaN compares unequal to everything, the marker included, so without the clean-up it would
  // pass the missing test and spread into results.
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    // Lambdas without captures convert to this pointer type. They can use nan and inf because both
    // are compile-time constants.
    void (*spoil)(RegressionParameters&);
    bool recordMissing;
    bool trendRemoved;
  };
  const Case cases[] = {
      {"a1 nan", [](RegressionParameters& p) { p.a[1] = nan; }, true, false},
      {"a2 nan", [](RegressionParameters& p) { p.a[2] = nan; }, true, false},
      {"b3 inf", [](RegressionParameters& p) { p.b[3] = inf; }, true, false},
      {"h2 -inf", [](RegressionParameters& p) { p.h2 = -inf; }, true, false},
      {"c0 nan", [](RegressionParameters& p) { p.c0 = nan; }, false, true},
      {"cx inf", [](RegressionParameters& p) { p.cx = inf; }, false, true},
      {"cy nan", [](RegressionParameters& p) { p.cy = nan; }, false, true},
      {"all finite", [](RegressionParameters&) {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Records are numbered from 1 like the regions, so element 0 is unused.
    RegressionParameters params[2];  // region 1 only
    RegressionParameters& p = params[1];
    p = bands();
    p.c0 = 10.0f;  // a trend, so that its removal shows
    p.cx = 0.001f;
    p.cy = 0.002f;
    c.spoil(p);
    // Damage in any a, b or limit puts the marker in a[1], while damage in c0, cx or cy puts it in
    // c0. The test can therefore look at these two fields alone, whichever one was spoiled.
    markNonFiniteRegressionParameters(p, kNodata);
    EXPECT_EQ(p.a[1] == kMissing, c.recordMissing);
    EXPECT_EQ(p.c0 == kMissing, c.trendRemoved);
    const RegionLayers noRegions;
    // At x = 1000, y = 2000 the trend is 10 + 1 + 4 = 15, so z = 400 gives 19 with it and 1 + 4 =
    // 5 without.
    const float v = interpolateRegression(noRegions, params, kNodata, 1, 1, 1000, 2000, 400);
    EXPECT_FALSE(std::isnan(v));
    const float expected = c.recordMissing  ? kMissing
                           : c.trendRemoved ? 1.0f + 4.0f     // band 1 without the trend
                                            : 15.0f + 4.0f;  // band 1 with the trend
    EXPECT_FLOAT_EQ(v, expected);
  }
}

TEST(RegressionBands, TrendReplacesLowestIntercept) {
  // T = 10 + 0.001 * 1000 + 0.002 * 2000 = 15.
  struct Case {
    // The trend stands in for a[1] and lifts the upper bands by the same difference, 15 - 1 = 14.
    // At z = 1000 this gives 14 + 2 + 20 = 36 and at z = 1600 it gives 14 + 3 + 48 = 65.
    double z;
    float expected;
  } cases[] = {{400.0, 15.0f + 4.0f}, {1000.0, 15.0f - 1.0f + 2.0f + 20.0f}, {1600.0, 15.0f - 1.0f + 3.0f + 48.0f}};
  RegressionParameters p = bands();
  p.c0 = 10.0f;
  p.cx = 0.001f;
  p.cy = 0.002f;
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(regressionBandValue(p, 1000, 2000, c.z, kNodata), c.expected) << "z = " << c.z;
  }
  RegressionParameters other = p;
  other.a[1] = 100.0f;
  EXPECT_FLOAT_EQ(regressionBandValue(other, 1000, 2000, 400, kNodata), 19.0f) << "below h1 a1 plays no part";
}

TEST(Regression, WithoutRegionGrids_UsesRegionOne) {
  const RegionLayers none;
  std::vector<RegressionParameters> params{RegressionParameters{}, bands()};
  EXPECT_FLOAT_EQ(interpolateRegression(none, params.data(), kNodata, 1, 1, 0, 0, 1000), 22.0f);
  EXPECT_TRUE(regressionUsable(none, params.data(), 1, 1, kNodata));
  // z = 1000 lies in the middle band, which does not use a[1] without a trend. The marker still
  // disables the record, since a[1] speaks for all its bands.
  params[1].a[1] = kMissing;
  EXPECT_FLOAT_EQ(interpolateRegression(none, params.data(), kNodata, 1, 1, 0, 0, 1000), kMissing);
  EXPECT_FALSE(regressionUsable(none, params.data(), 1, 1, kNodata));
}

// A 2 x 3 grid with regions of code 5 (rank 1) and 9 (rank 2).
struct RegionFixture {
  std::ostringstream console;
  FloatMatrix r1 = FloatMatrix::allocate(console, 2, 3, "r1");
  FloatMatrix r2 = FloatMatrix::allocate(console, 2, 3, "r2");
  FloatMatrix w1 = FloatMatrix::allocate(console, 2, 3, "w1");
  FloatMatrix w2 = FloatMatrix::allocate(console, 2, 3, "w2");
  // The third and fourth numbers of an entry are the centre's row and column, so region 1 is
  // centred on (1, 1) and region 2 on (1, 3).
  std::vector<RegionCentroid> table{RegionCentroid{}, RegionCentroid{1, 1, 1.0, 1.0, 3.0},
                                    RegionCentroid{1, 3, 1.0, 3.0, 2.0}};
  // The index runs from code to rank and is sized for codes 0 to 9. An entry of 0 means that the
  // code has no rank.
  std::vector<std::int32_t> codeIndex = std::vector<std::int32_t>(10, 0);
  std::vector<RegressionParameters> params{RegressionParameters{}, bands(1, 10, 3), bands(1, 20, 3)};
  RegionLayers layers;

  RegionFixture() {
    codeIndex[5] = 1;
    codeIndex[9] = 2;
    layers.regionGrids[1] = &r1;
    layers.regionGrids[2] = &r2;
    layers.regionWeightGrids[1] = &w1;
    layers.regionWeightGrids[2] = &w2;
    layers.regionTable = table.data();
    layers.regionCodeIndex = codeIndex.data();
    layers.regionCount = 2;
    // This bound has to match the size of codeIndex, because a larger code would otherwise read
    // past its end.
    layers.maxRegionCode = 9;
    for (auto& p : params) p.b[2] = 0.0f;  // band 2 is the plain intercept
    set(1, 1, 5, 0.3f, 9, 0.7f);
  }
  void set(int row, int col, float code1, float weight1, float code2, float weight2) {
    r1[row][col] = code1;
    w1[row][col] = weight1;
    r2[row][col] = code2;
    w2[row][col] = weight2;
  }
  float at(int row, int col, double z = 1000.0) {
    return interpolateRegression(layers, params.data(), kNodata, row, col, 0, 0, z);
  }
};

TEST(Regression, TwoLayers_GiveWeightedSum) {
  RegionFixture f;
  // The weighted sum is 3 + 14 = 17.
  EXPECT_FLOAT_EQ(f.at(1, 1), 0.3f * 10.0f + 0.7f * 20.0f);
  f.set(1, 2, 9, 1.0f, 0, 0.0f);
  EXPECT_FLOAT_EQ(f.at(1, 2), 20.0f) << "a layer with weight 0 is skipped";
  // Region 2 carries weight 0.7 here, so its missing record voids the whole cell. The 3 from
  // region 1 is not returned as a partial sum.
  f.params[2].a[1] = kMissing;
  EXPECT_FLOAT_EQ(f.at(1, 1), kMissing) << "a region in use without a1";
  // Code 5 is a ranked region, so the cell counts as belonging to one and is not sent to the
  // nearest centre. With both weights negative nothing is added and the sum stays 0.
  f.set(2, 2, 5, -9999.0f, 0, -9999.0f);
  EXPECT_FLOAT_EQ(f.at(2, 2), 0.0f) << "no positive weight at all";
}

TEST(Regression, CellInNoRegion_TakesLayersOfNearestRegionCentre) {
  RegionFixture f;
  // The layers come from cell (1, 1), but the elevation of 500 stays that of the cell asked for.
  // Region 1 then gives 10 + 5 = 15, and the sum is 4.5 + 14 = 18.5.
  f.params[1].b[2] = 0.01f;  // the cell's own z must count
  // (1, 2) lies 1 from both centres; a tie keeps the lower region, whose centre is (1, 1).
  for (float code : {0.0f, -9999.0f}) {
    f.set(1, 2, code, -9999.0f, 0, -9999.0f);
    EXPECT_FLOAT_EQ(f.at(1, 2, 500.0), 0.3f * 15.0f + 0.7f * 20.0f) << code;
    EXPECT_TRUE(regressionUsable(f.layers, f.params.data(), 1, 2, kNodata)) << code;
  }
  f.set(2, 3, 9, 1.0f, 0, 0.0f);
  f.set(2, 1, 0, 0.0f, 0, 0.0f);
  int row = 0;
  int col = 0;
  // Cell (2, 1) lies 1 from the centre (1, 1) and more than 2 from (1, 3), so both outputs name
  // the first.
  regressionLayerCell(f.layers, 2, 1, row, col);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(col, 1);
  regressionLayerCell(f.layers, 2, 3, row, col);
  EXPECT_EQ(col, 3) << "a cell in a region keeps its own layers";
}

TEST(Regression, UnrankedLayer_CountsWithWeightZero) {
  RegionFixture f;
  // Codes that index no region: none, negative, absent from the ranking, beyond the largest code.
  for (float code : {0.0f, -3.0f, 7.0f, 40.0f}) {
    f.set(1, 1, 5, 0.3f, code, 0.7f);
    // The remaining weight is not stretched to 1: with only region 1 left the result is 0.3 * 10 =
    // 3, not 10.
    EXPECT_FLOAT_EQ(f.at(1, 1), 0.3f * 10.0f) << code;
    f.set(1, 1, code, 0.3f, 9, 0.7f);
    EXPECT_FLOAT_EQ(f.at(1, 1), 0.7f * 20.0f) << code;
  }
  EXPECT_EQ(rankedRegion(f.layers, 9.7f), 2) << "codes are truncated";
  // 7 is within the index but its entry is 0, so it needs no range check, unlike -3 and 40.
  EXPECT_EQ(rankedRegion(f.layers, 7.0f), 0);
}

TEST(Regression, Usable_TestsTheCellsOwnRankedRegion) {
  RegionFixture f;
  f.params[2].a[1] = kMissing;
  // Only the first layer is looked at. Region 1 there is valid, so the answer is true even though
  // region 2 in the second layer makes the interpolation itself return the marker. The mix must
  // therefore test the regression value as well as this flag.
  EXPECT_TRUE(regressionUsable(f.layers, f.params.data(), 1, 1, kNodata));
  f.set(1, 1, 9, 0.7f, 5, 0.3f);
  EXPECT_FALSE(regressionUsable(f.layers, f.params.data(), 1, 1, kNodata));
  f.set(1, 1, 40, 1.0f, 0, 0.0f);
  EXPECT_FALSE(regressionUsable(f.layers, f.params.data(), 1, 1, kNodata)) << "code beyond the ranking";
}

// The fraction of 0.25 belongs to the inverse-distance part, so two valid inputs give 2.5 + 15 =
// 17.5. When one part drops out the other counts in full, without its fraction.
TEST(Regression, MixOfMethodThree) {
  struct Case {
    const char* what;
    float idw;
    float regression;
    bool usable;
    float expected;
  } cases[] = {
      {"both valid", 10.0f, 20.0f, true, 0.25f * 10.0f + 0.75f * 20.0f},
      {"no station in range: the regression alone", kMissing, 20.0f, true, 20.0f},
      {"regression not usable", 10.0f, 20.0f, false, 10.0f},
      {"regression gives the marker", 10.0f, kMissing, true, 10.0f},
      {"neither", kMissing, kMissing, true, kMissing},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(mixIdwRegression(c.idw, c.regression, c.usable, 0.25f, kNodata), c.expected) << c.what;
  }
}

TEST(Regression, ParameterAccess) {
  RegressionParameters p = bands();
  p.a[0] = 7.0f;
  float lower = 0, upper = 0, a[4], b[4];
  // With 3 as the second argument the stored values come back, element 0 included. With 1 the
  // outputs receive the marker instead, so a caller never sees stale numbers.
  getRegressionParameters(p, 3, kNodata, lower, upper, a, b);
  EXPECT_EQ(lower, 500.0f);
  EXPECT_EQ(upper, 1500.0f);
  EXPECT_EQ(a[0], 7.0f);
  EXPECT_EQ(b[3], 0.03f);
  getRegressionParameters(p, 1, kNodata, lower, upper, a, b);
  for (float v : {lower, upper, a[0], a[3], b[0], b[3]}) EXPECT_EQ(v, kMissing);

  const float na[4] = {0, 4, 5, 6};
  const float nb[4] = {0, 0.1f, 0.2f, 0.3f};
  // The single limit passed in becomes h2.
  setRegressionParameters(p, na, nb, 2000.0f);
  EXPECT_EQ(p.a[2], 5.0f);
  EXPECT_EQ(p.b[3], 0.3f);
  EXPECT_EQ(p.h2, 2000.0f);
  EXPECT_EQ(p.h1, 500.0f) << "the lower limit stays";
}

}  // namespace
}  // namespace tarnu
