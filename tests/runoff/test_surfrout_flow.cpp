// Overland-flow geometry kernels against hand-computed shares and slopes.
#include <gtest/gtest.h>

#include "runoff/surfrout_flow.h"

namespace tarnu {
namespace {

constexpr float kCell = 25.0f;  // [m]

// Heights of a plane around a cell of height 100 m: h = 100 - east * dColumn + north * dRow [m],
// every neighbour inside the grid and in the cell's sub-basin.
Neighbourhood plane(float east, float north) {
  Neighbourhood n;
  n.h[0] = 100.0f;
  for (int k = 1; k <= 8; ++k) {
    n.h[k] = 100.0f - east * static_cast<float>(kDirectionColumn[k]) + north * static_cast<float>(kDirectionRow[k]);
    n.slopeCounts[k] = n.sameZone[k] = true;
  }
  return n;
}

Neighbourhood allAround(float h) {
  Neighbourhood n = plane(0.0f, 0.0f);
  for (int k = 1; k <= 8; ++k) n.h[k] = h;
  return n;
}

TEST(SurfaceFlowShares, PlaneFallingEast_SplitsOverThreeDirectionsWhereCurvatureIsNotPositive) {
  const Neighbourhood n = plane(1.0f, 0.0f);
  const FlowDescent sa = steepestDescent(n, kCell);
  EXPECT_EQ(sa.mainDirection, 3);
  EXPECT_DOUBLE_EQ(sa.aspect, 90.0);
  EXPECT_FLOAT_EQ(static_cast<float>(sa.slope), 1.0f / kCell);

  struct Case {
    bool single, curvatureNotPositive;
    double w2, w3, w4;
  };
  const Case cases[] = {{false, true, 0.2929, 0.4142, 0.2929}, {false, false, 0.0, 1.0, 0.0}, {true, true, 0.0, 1.0, 0.0}};
  for (const Case& c : cases) {
    const FlowShares s = flowShares(kInteriorCell, sa.slope, sa.aspect, n, c.single, c.curvatureNotPositive);
    EXPECT_EQ(s.type, kInteriorCell);
    EXPECT_EQ(s.mainDirection, 3);
    EXPECT_NEAR(s.W[2], c.w2, 1e-4);
    EXPECT_NEAR(s.W[3], c.w3, 1e-4);
    EXPECT_NEAR(s.W[4], c.w4, 1e-4);
    for (int k : {1, 5, 6, 7, 8}) EXPECT_EQ(s.W[k], 0.0) << k;
  }
}

TEST(SurfaceFlowShares, SectorBoundaries_22_5And337_5) {
  // Every neighbour lower: no share is removed as uphill.
  const Neighbourhood n = allAround(99.0f);
  EXPECT_EQ(sectorOfAspect(22.5), 2);
  EXPECT_EQ(sectorOfAspect(337.5), 1);
  EXPECT_EQ(sectorOfAspect(337.4), 8);
  // delta = -22.5: L = cos 22.5 = 0.92388, K = 0.92388 sin 22.5 = 0.35355, J = 0.92388 cos 22.5 = 0.85355.
  struct Case {
    double aspect;
    int main, counter, clockwise;
  };
  const Case cases[] = {{22.5, 2, 1, 3}, {337.5, 1, 8, 2}};
  for (const Case& c : cases) {
    const FlowShares s = sectorShares(c.aspect, n, false, true);
    EXPECT_EQ(s.mainDirection, c.main);
    EXPECT_NEAR(s.W[c.main], 0.43355, 1e-4) << c.aspect;
    EXPECT_NEAR(s.W[c.counter], 0.16591, 1e-4) << c.aspect;
    EXPECT_NEAR(s.W[c.clockwise], 0.40054, 1e-4) << c.aspect;
  }
}

TEST(SurfaceFlowShares, SinkAndFlatCells_KeepTheirWater) {
  for (float around : {101.0f, 100.0f}) {
    const Neighbourhood n = allAround(around);
    const FlowDescent sa = steepestDescent(n, kCell);
    EXPECT_LE(sa.slope, 0.0);
    const FlowShares s = flowShares(kInteriorCell, sa.slope, sa.aspect, n, false, true);
    EXPECT_EQ(s.type, kEdgeCell) << around;
    EXPECT_EQ(s.mainDirection, 0);
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(s.W[k], 0.0) << k;
  }
}

TEST(SurfaceFlowShares, EdgeCell_SharesByDropWithinItsSubbasin) {
  Neighbourhood n = allAround(100.0f);
  n.h[7] = 99.5f;   // west, 0.5 m lower
  n.h[6] = 99.5f;   // south-west, diagonal
  n.h[3] = 90.0f;   // east, much lower but in another sub-basin
  n.sameZone[3] = false;
  n.slopeCounts[1] = n.sameZone[1] = false;  // north: outside the grid
  const FlowShares s = flowShares(kEdgeCell, 0.0, 0.0, n, false, true);
  // 0.5 and 0.5 / 1.4142135 = 0.35355, normalised.
  EXPECT_NEAR(s.W[7], 0.58579, 1e-5);
  EXPECT_NEAR(s.W[6], 0.41421, 1e-5);
  EXPECT_EQ(s.W[3], 0.0);
  EXPECT_EQ(s.mainDirection, 7);
  const FlowShares one = flowShares(kEdgeCell, 0.0, 0.0, n, true, true);
  EXPECT_EQ(one.W[7], 1.0);
  EXPECT_EQ(one.W[6], 0.0);
}

TEST(SurfaceFlowShares, RiverCell_SendsNothing) {
  const FlowShares s = flowShares(kRiverCell, 0.1, 90.0, plane(1.0f, 0.0f), false, true);
  EXPECT_EQ(s.type, kRiverCell);
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(s.W[k], 0.0);
}

TEST(SurfaceFlowShares, TiesTakeTheAspectFromCentralDifferences) {
  // A ridge falling equally north-east, east and south-east would tie; here a
  // plane falling south-east by 1 m per column and row: SE steepest, no tie.
  const FlowDescent se = steepestDescent(plane(1.0f, -1.0f), kCell);
  EXPECT_EQ(se.mainDirection, 4);
  EXPECT_DOUBLE_EQ(se.aspect, 135.0);
  // East and south-east and north-east equally low (a tie of three, direction 1 not among them).
  Neighbourhood n = allAround(100.0f);
  n.h[3] = 99.0f;
  n.h[2] = static_cast<float>(100.0 - 1.414);
  n.h[4] = static_cast<float>(100.0 - 1.414);
  const FlowDescent tie = steepestDescent(n, kCell);
  // t = (99 - 100) / 50 < 0, o = 0: aspect = 0 + 180 - 90 = 90.
  EXPECT_DOUBLE_EQ(tie.aspect, 90.0);
}

TEST(SurfaceFlowShares, StableShareCount) {
  const double before[9] = {0, 0.5, 0.5, 0, 0, 0, 0, 0, 0};
  const double after[9] = {0, 0.495, 0.48, 0.025, 0, 0, 0, 0, 0};
  EXPECT_EQ(stableShareCount(before, after), 6);
}

TEST(SurfaceFlowGeometry, PlanCurvature) {
  // L = 1: D = 0.5, E = 0, F = 0, G = 1, H = 0.5: 2 (0.5 * 0.25) / 1.25 = 0.2.
  const float z[10] = {0, 0.5f, 1.0f, 0.5f, 0.0f, 0.5f, 2.0f, 0.5f, 0.0f, 0.5f};
  EXPECT_FLOAT_EQ(planCurvature(z, 1.0f), 0.2f);
  const float flat[10] = {0, 3, 3, 3, 3, 3, 3, 3, 3, 3};
  EXPECT_EQ(planCurvature(flat, 25.0f), 0.0f);
}

}  // namespace
}  // namespace tarnu
