// Regression regions: the blend weights near region borders and the grids that hold them.
#include <gtest/gtest.h>

#include "control/region_weights.h"
#include "test_derived_basin.h"

namespace tarnu::test {
namespace {

// Regions 1 (columns 1..6) and 2 (columns 7..12) along a straight border.
Rows twoRegions() {
  Rows rows = filled(3, 12, 1.0f);
  // Rows count from 0 while the grids count from 1, so c = 6..11 here fills grid columns 7..12.
  for (auto& row : rows)
    for (std::size_t c = 6; c < 12; ++c) row[c] = 2.0f;
  return rows;
}

// Region 1 in the west, 2 in the north-east, 3 in the south-east.
const Rows kThreeRegions = {{1, 1, 2, 2, 2}, {1, 1, 2, 2, 2}, {1, 1, 3, 3, 3}, {1, 1, 3, 3, 3}, {1, 1, 3, 3, 3}};

// A Basin with a region grid and a control file on disk. The constructor does not run the set-up
// itself, so a test can still overwrite the control file or point its path elsewhere before it
// calls setup().
struct RegionBasin : Basin {
  RegionWeightGrids w;
  RegionBasin(const Rows& zones, const Rows& regions, float cellSize, const std::string& distance)
      : Basin(zones, cellSize) {
    add("regions.asc", "regression_regions", regions);
    writeFile(m.controlFilePath, "[model_time]\n0 1 1 2000\n[region_transition_distance]\n" + distance + "\n");
  }
  void setup() { SetupRegressionRegions(m, w, standardGridCount); }
};

// The first weight grid belongs to the region a cell lies in, not to region 1, so both sides of
// the border mirror each other. The expected values follow (D + d) / (2 D), with d the distance to
// the nearest cell of the other region: d = 1 gives 5 / 8 = 0.625, d = 2 gives 6 / 8 = 0.75 and d
// = 4 gives 1.
TEST(RegionWeights, TwoRegionsWithTransitionDistance_BlendByDistanceToTheBorder) {
  RegionBasin b(filled(3, 12, 1), twoRegions(), 100.0f, "400");  // D = 4 cells
  b.setup();
  const FloatMatrix& w1 = b.grid("regression_weights1");
  const FloatMatrix& w2 = b.grid("regression_weights2");
  const FloatMatrix& r2 = b.grid("regression_regions2");
  const struct {
    int row, col;
    float w1, r2;
  } cells[] = {
      {2, 5, 0.75f, 2},   // nearest cell of region 2 two cells away
      {2, 6, 0.625f, 2},  // next to the border
      {1, 6, 0.625f, 2},
      {2, 7, 0.625f, 1},  // the same seen from region 2
      {2, 8, 0.75f, 1},
      {2, 3, 1.0f, 2},    // at the transition distance itself
      {2, 2, 1.0f, 0},    // farther than the transition distance
  };
  for (const auto& k : cells) {
    EXPECT_FLOAT_EQ(w1[k.row][k.col], k.w1) << k.row << "," << k.col;
    EXPECT_FLOAT_EQ(w2[k.row][k.col], 1.0f - k.w1) << k.row << "," << k.col;
    // At d = D the second region is still named although its weight is 0 there; beyond D its code
    // is 0 as well.
    EXPECT_EQ(r2[k.row][k.col], k.r2) << k.row << "," << k.col;
  }
  EXPECT_EQ(b.m.FindGrid("regression_regions3"), 0);
  EXPECT_EQ(b.w.ranking.regionCount, 2);
  // The basin's own grid, the region grid and three new ones: w1, r2 and w2.
  EXPECT_EQ(b.standardGridCount, 5);
}

TEST(RegionWeights, ThreeRegions_CellNearBothOthersMatchesHandComputedWeights) {
  RegionBasin b(filled(5, 5, 1), kThreeRegions, 1.0f, "2");  // D = 2 cells
  b.setup();
  // Cell (3,2): both other regions nearest at sqrt(2); a = 2 - sqrt(2), b = e = 2 + sqrt(2).
  EXPECT_NEAR(b.grid("regression_weights1")[3][2], 0.8158600f, 1e-6);
  EXPECT_NEAR(b.grid("regression_weights2")[3][2], 0.0920700f, 1e-6);
  EXPECT_NEAR(b.grid("regression_weights3")[3][2], 0.0920700f, 1e-6);
  EXPECT_EQ(b.grid("regression_regions2")[3][2], 2.0f);
  EXPECT_EQ(b.grid("regression_regions3")[3][2], 3.0f);
  // Cell (1,2): region 2 one cell away, no third region within D.
  EXPECT_FLOAT_EQ(b.grid("regression_weights1")[1][2], 0.75f);
  // With D = 2 and d = 1 the own region gets (2 + 1) / 4 = 0.75, which leaves 0.25 for region 2.
  EXPECT_FLOAT_EQ(b.grid("regression_weights2")[1][2], 0.25f);
  EXPECT_FLOAT_EQ(b.grid("regression_weights3")[1][2], 0.0f);
  EXPECT_EQ(b.grid("regression_regions3")[1][2], 0.0f);
}

// The minimum of 0.01 is far below the cell size of 100, so no cell has another region within
// reach and the weights stay 1 even at the border.
TEST(RegionWeights, TransitionDistanceZeroOrBelow_BecomesTheMinimumAndNoCellBlends) {
  for (const char* distance : {"0", "-50"}) {
    RegionBasin b(filled(3, 12, 1), twoRegions(), 100.0f, distance);
    b.setup();
    EXPECT_DOUBLE_EQ(b.w.transitionDistance, 0.01) << distance;
    const FloatMatrix& w1 = b.grid("regression_weights1");
    for (int r = 1; r <= 3; ++r)
      for (int c = 1; c <= 12; ++c) EXPECT_FLOAT_EQ(w1[r][c], 1.0f) << distance << " " << r << "," << c;
  }
  EXPECT_DOUBLE_EQ(effectiveTransitionDistance(0.0), kMinTransitionDistance);
  EXPECT_DOUBLE_EQ(effectiveTransitionDistance(250.0), 250.0);
}

// The distance of 300 spans the whole grid, so the weight of 1 comes from the lack of a second
// region, not from a short reach.
TEST(RegionWeights, SingleRegion_OnlyTheFirstWeightGridOfOnes) {
  RegionBasin b(filled(2, 3, 1), filled(2, 3, 4.0f), 100.0f, "300");
  b.setup();
  EXPECT_EQ(b.w.ranking.regionCount, 1);
  EXPECT_FLOAT_EQ(b.grid("regression_weights1")[2][3], 1.0f);
  EXPECT_EQ(b.m.FindGrid("regression_regions2"), 0);
  EXPECT_EQ(b.m.written, std::vector<std::string>{b.path("regions.$w1")});
}

TEST(RegionWeights, ThreeRegions_FiveGridsWrittenOnceUnderTheirNames) {
  RegionBasin b(filled(5, 5, 1), kThreeRegions, 1.0f, "2");
  b.setup();
  // The whole list is compared, so a grid written twice, in another order or under another name
  // fails the test.
  EXPECT_EQ(b.m.written, (std::vector<std::string>{b.path("regions.$w1"), b.path("regions.$r2"),
                                                   b.path("regions.$w2"), b.path("regions.$r3"),
                                                   b.path("regions.$w3")}));
  EXPECT_EQ(b.standardGridCount, 7);
}

TEST(RegionWeights, CellOutsideTheModelArea_HoldsNodataInEveryGrid) {
  Rows zones = filled(3, 12, 1);
  zones[1][3] = kNo;  // row 2, column 4: inside the row's column range
  RegionBasin b(zones, twoRegions(), 100.0f, "400");
  b.setup();
  // twoRegions() gives this cell a valid region code, so the nodata expected in the region grid
  // itself follows from the zone grid.
  for (const char* name : {"regression_regions", "regression_weights1", "regression_regions2", "regression_weights2"})
    EXPECT_EQ(b.grid(name)[2][4], kNo) << name;
}

TEST(RegionWeights, NoRegionGrid_DoesNothing) {
  Basin b(filled(2, 2, 1), 100.0f);
  RegionWeightGrids w;
  SetupRegressionRegions(b.m, w, b.standardGridCount);
  EXPECT_EQ(w.ranking.regionCount, 0);
  EXPECT_EQ(b.standardGridCount, 1);
  EXPECT_TRUE(b.console.str().empty());
}

TEST(RegionWeights, MissingSectionOrCopy_StopWith17And21) {
  RegionBasin noSection(filled(2, 2, 1), filled(2, 2, 1), 100.0f, "");
  // Overwrites the file the constructor wrote; this works because the section is not read before
  // setup().
  writeFile(noSection.m.controlFilePath, "[model_time]\n0 1 1 2000\n");
  EXPECT_EQ(codeOf([&] { noSection.setup(); }), 17);

  RegionBasin noCopy(filled(2, 2, 1), filled(2, 2, 1), 100.0f, "");
  noCopy.m.controlFilePath = noCopy.path("absent.$$$");
  EXPECT_EQ(codeOf([&] { noCopy.setup(); }), 21);
  EXPECT_EQ(noCopy.console.str(),
            "error opening " + noCopy.path("absent.$$$") + "\nreason: No such file or directory\n");
}

TEST(RegionWeights, InvalidRegionCodeAtAModelCell_StopsWith3) {
  // 1e30 is a valid float but far beyond the range of an int, so it cannot be a region code.
  RegionBasin b(filled(2, 2, 1), {{1, 1}, {1, 1e30f}}, 100.0f, "100");
  EXPECT_EQ(codeOf([&] { b.setup(); }), 3);
}

}  // namespace
}  // namespace tarnu::test
