// Initial soil-column kernels: where the groundwater layer starts, the hydrostatic profile and the table it shows.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "soil/unsat_fixture.h"
#include "soil/unsatzon_initial_state_cell.h"

namespace tarnu {
namespace {

TEST(InitialState, DivisorPlacesTheGroundwaterLayer) {
  struct Case {
    int layers;
    double divisor;
    int above;
  } cases[] = {{10, 2.0, 5}, {10, 3.0, 4}, {10, 9.0, 2}, {10, 1.0, 10}, {1, 2.0, 1}};
  for (const Case& k : cases)
    EXPECT_EQ(layersAboveTableFromDivisor(k.layers, k.divisor), k.above) << k.layers << " / " << k.divisor;
}

TEST(InitialState, TableDepthPlacesTheGroundwaterLayer) {
  const SoilType soil = test::tenLayerSoil();
  float hgeo[11];
  layerBottoms(soil, 10, 500.0f, hgeo);
  EXPECT_NEAR(hgeo[10], 499.0f, 1e-4);
  struct Case {
    double depth;
    int above;
  } cases[] = {{0.05, 0}, {0.1, 0}, {0.25, 2}, {0.95, 9}, {2.0, 10}};
  for (const Case& k : cases) EXPECT_EQ(layersAboveTableFromDepth(hgeo, 10, k.depth), k.above) << k.depth;
}

TEST(InitialState, HeadsAboveTheTableAreHydrostatic) {
  const SoilType soil = test::tenLayerSoil();
  float hgeo[11], theta[11], hh[11];
  layerBottoms(soil, 10, 500.0f, hgeo);
  hydrostaticProfile(soil, 10, 6, hgeo, theta, hh);
  const double centreOfLayer6 = 499.45;
  EXPECT_FLOAT_EQ(theta[0], 0.4f);
  for (int l = 1; l <= 5; ++l) {
    EXPECT_LT(theta[l], 0.4f) << l;
    EXPECT_NEAR(hh[l], centreOfLayer6, 2e-4) << l;  // within the resolution of the tables
  }
  for (int l = 1; l < 5; ++l) EXPECT_LT(theta[l], theta[l + 1]) << "drier upward";
  for (int l = 6; l <= 10; ++l) {
    EXPECT_FLOAT_EQ(theta[l], 0.4f);
    EXPECT_NEAR(hh[l], (hgeo[l - 1] + hgeo[l]) / 2.0, 1e-4) << "saturated: no suction";
  }
  // Layer 5 lies 0.1 m above the centre of layer 6: van Genuchten at 0.1 m.
  EXPECT_NEAR(theta[5], 0.05 + 0.35 / std::sqrt(1.01), 1e-4);
}

TEST(InitialState, ProfileSaturatedFromLayer6DownShowsTheTableAtTheTopOfLayer6) {
  const SoilType soil = test::tenLayerSoil();
  float hgeo[11], theta[11], hh[11];
  layerBottoms(soil, 10, 500.0f, hgeo);
  hydrostaticProfile(soil, 10, 6, hgeo, theta, hh);
  const TableFromProfile t = tableFromProfile(soil, 10, hgeo, theta);
  EXPECT_EQ(t.level, 6.0f);
  EXPECT_NEAR(t.distance, -0.5f, 1e-4);
  EXPECT_FLOAT_EQ(t.thetaAbove, theta[5]);

  // Only the bottom layer saturated: no groundwater layer, the table at the profile depth.
  hydrostaticProfile(soil, 10, 10, hgeo, theta, hh);
  const TableFromProfile bottom = tableFromProfile(soil, 10, hgeo, theta);
  EXPECT_EQ(bottom.level, 0.0f);
  EXPECT_NEAR(bottom.distance, -1.0f, 1e-4);
  EXPECT_FLOAT_EQ(bottom.thetaAbove, theta[1]);
}

TEST(InitialState, MoistureBetweenDepths) {
  const SoilType soil = test::tenLayerSoil(4);
  const float theta[5] = {0.4f, 0.1f, 0.2f, 0.3f, 0.4f};
  // Mean relative saturation over 0..0.15 m: (0.1 m * 0.25 + 0.05 m * 0.5) / 0.15
  EXPECT_NEAR(moistureBetweenDepths(soil, 4, theta, 0, 0.0, 0.15, -9999.0f), (0.025 + 0.025) / 0.15, 1e-6);
  // 9999 is the column bottom: all water, 0.1 * (0.1 + 0.2 + 0.3 + 0.4) m
  EXPECT_NEAR(moistureBetweenDepths(soil, 4, theta, 1, 0.0, 9999.0, -9999.0f), 0.1, 1e-6);
  EXPECT_EQ(moistureBetweenDepths(soil, 4, theta, 1, 0.0, 0.0, -9999.0f), -9999.0);
  EXPECT_EQ(moistureBetweenDepths(soil, 4, theta, 1, 0.2, 0.2, -9999.0f), 0.0);
}

}  // namespace
}  // namespace tarnu
