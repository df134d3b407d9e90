// Soil column: the tables computed once, macropore infiltration, and the
// root water uptake with its stress rules and the soil evaporation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "soil/soil_column.h"
#include "soil_column_fixture.h"

namespace tarnu {
namespace {

using test::LayerParams;
using test::TestColumn;

LanduseClass classWithHReduDry(float h) {
  LanduseClass c(1);
  c.HReduDry = h;
  return c;
}

TEST(SoilColumnTables, DrainedContentThicknessSuctionAndWiltingPointPerLayer) {
  const SoilType soil = test::soilOfLayers({LayerParams{}, {0.8}});
  const SoilColumnTables t =
      SoilColumnTables::build({SoilType{}, soil}, {LanduseClass{}, classWithHReduDry(150.0f), classWithHReduDry(0.8f)}, 2);
  EXPECT_NEAR(t.drained(1)[1], 0.14743862, 1e-8);      // 0.35 * (1 + 3.45^2)^-0.5 + 0.05
  EXPECT_NEAR(t.atThickness(1)[1], 0.39320324, 1e-8);  // at 0.2 m suction
  EXPECT_NEAR(t.atThickness(1)[2], test::kThetaAt08, 1e-8);
  // At 150 m the content is theta_res: (2 theta_res + theta_sat) / 3 instead.
  EXPECT_NEAR(t.wilting(1, 1)[1], 0.5 / 3.0, 1e-12);
  EXPECT_NEAR(t.wilting(2, 1)[2], test::kThetaAt08, 1e-8);
}

// The content a layer at or below the table gives water to deeper roots down to:
// at the suction of its thickness plus the heads' offset, for layer 1 the mean
// of the first two thicknesses; values from the reference layer's tables.
TEST(ContentLeftByFallingTable, ThicknessPlusTheSuctionOffset_LayerOneByTheFirstTwoLayers) {
  const SoilType soil = test::soilOfLayers({{0.6}, {1.0}, {0.8}});
  struct Case {
    const char* name;
    int layer;
    double offset;  // [m]
    double expected;
  };
  const Case cases[] = {
      {"layer 3: 0.8 m, no offset", 3, 0.0, test::kThetaAt08},
      {"layer 3: 0.8 m + 0.2 m", 3, 0.2, test::kThetaAt10},
      {"layer 2: 1.0 m + 0.2 m", 2, 0.2, test::kThetaAt12},
      {"layer 1: (0.6 + 1.0) / 2 m, no offset", 1, 0.0, test::kThetaAt08},
      {"layer 1: 0.8 m + 0.4 m", 1, 0.4, test::kThetaAt12},
  };
  for (const Case& k : cases)
    EXPECT_NEAR(contentLeftByFallingTable(soil, 3, k.layer, k.offset), k.expected, 1e-8) << k.name;
}

// Four layers of 0.2 m; macropores of 36 mm/h above 0.45 m from 3.6 mm/h of input on.
SoilType macroporeSoil(double capacityRedu) {
  SoilType s = test::uniformSoil(4);
  s.PMacroThresh = 1e-6;
  s.MacroCapacity = 1e-5;
  s.MacroDepth = 0.45;
  s.CapacityRedu = capacityRedu;
  return s;
}

TEST(SoilColumnMacropores, NoneAtOrBelowTheThreshold) {
  const SoilType soil = macroporeSoil(1.0);
  for (double w : {1e-6, 0.5e-6, 0.0}) {
    double rate = w;
    std::vector<double> capacity(5, -1.0), theta(5, 0.2);
    EXPECT_EQ(CalcMacroporeInfiltration(soil, 4, 3.6e6, rate, capacity.data(), theta.data()), 0.0);
    EXPECT_EQ(rate, w);
    EXPECT_EQ(theta, std::vector<double>(5, 0.2));
  }
}

TEST(SoilColumnMacropores, CapacityOfTheLayersAboveTheMacroporeDepth) {
  struct Case {
    double capacityRedu;
    double c1, c2;  // the layers with their middle above 0.45 m [m/s]
  };
  const Case cases[] = {{1.0, 1e-5, 1e-5}, {0.5, 9.330329915e-06, 8.122523964e-06}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacityRedu);
    const SoilType soil = macroporeSoil(c.capacityRedu);
    double rate = 2e-5;
    std::vector<double> capacity(5, -1.0), theta(5, 0.2);
    CalcMacroporeInfiltration(soil, 4, 3.6e6, rate, capacity.data(), theta.data());
    EXPECT_NEAR(capacity[1], c.c1, 1e-14);
    EXPECT_NEAR(capacity[2], c.c2, 1e-14);
    EXPECT_EQ(capacity[3], -1.0);  // middle at 0.5 m: no macropores
  }
}

TEST(SoilColumnMacropores, LayersFillFromTheDeepestMacroporeLayerUp) {
  struct Case {
    const char* what;
    double input;   // [m/s]
    double result;  // [mm]
    double theta1, theta2, rateAfter;
  };
  // Hour sub-steps: 1e-5 m/s is 36 mm. Layer 2 has 2 mm of room and fills;
  // layer 1 takes the rest of the macropore flow.
  const Case cases[] = {
      {"flow at capacity", 2e-5, 36.0, 0.2 + 34.0 / 200.0, 0.4, 1e-5},
      {"flow the input above the threshold", 4e-6, 10.8, 0.2 + 8.8 / 200.0, 0.4, 1e-6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SoilType soil = macroporeSoil(1.0);
    double rate = c.input;
    std::vector<double> capacity(5, 0.0), theta{0.2, 0.2, 0.39, 0.2, 0.2};
    const std::vector<double> before = theta;
    const double m = CalcMacroporeInfiltration(soil, 4, 3.6e6, rate, capacity.data(), theta.data());
    EXPECT_NEAR(m, c.result, 1e-9);
    EXPECT_NEAR(theta[1], c.theta1, 1e-12);
    EXPECT_NEAR(theta[2], c.theta2, 1e-12);
    EXPECT_EQ(theta[3], 0.2);
    double gained = 0.0;  // [mm]
    for (int l = 1; l <= 4; ++l) gained += (theta[l] - before[l]) * 0.2 * 1000.0;
    EXPECT_NEAR(gained, m, 1e-9);
    EXPECT_NEAR(rate, c.input - m / 3.6e6, 1e-15);
    EXPECT_NEAR(rate, c.rateAfter, 1e-15);
  }
}

// An 8-layer column of 0.25 m layers (2 m) at theta 0.3, wilting point 1/6
// (HReduDry 150 m), no wet stress unless a case asks for it.
struct UptakeColumn {
  TestColumn col;
  SoilColumnTables tables;
  RootUptakeClass cls;
  std::vector<double> uptake, evaporation, sums, weights;
  explicit UptakeColumn(int layers = 8)
      : col(test::uniformSoil(layers, {0.25}), 0.3, layers),
        tables(SoilColumnTables::build({SoilType{}, col.soil}, {LanduseClass{}, classWithHReduDry(150.0f)}, layers)),
        uptake(static_cast<std::size_t>(layers) + 1),
        evaporation(uptake.size()),
        sums(uptake.size()),
        weights(uptake.size()) {
    cls.tReduWet = 1.0;
    cls.limitReduWet = 0.2;
    cls.wiltingPoint = tables.wilting(1, 1);
  }
  int run(double& rootDepth, double coverage, double transpiration, double ep, int g) {
    return CalcRootWaterUptake(cls, col.soil, col.layers, 3600.0, uptake.data(), evaporation.data(), rootDepth,
                               coverage, transpiration, ep, col.v.theta, col.v.z, sums.data(), weights.data(), g);
  }
};

TEST(SoilColumnRootUptake, RootDistributionOverTheRootedLayers) {
  struct Case {
    const char* what;
    int layers;
    double rootDepth, rootDist;
    double depthAfter;
    int rooted;
    double w[4];
  };
  const Case cases[] = {
      {"one metre of roots, linear", 8, 1.0, 0.0, 1.0, 5, {0.4375, 0.3125, 0.1875, 0.0625}},
      {"one metre of roots, shifted down", 8, 1.0, 1.0, 1.0, 5, {0.3663, 0.3198, 0.2267, 0.0872}},
      {"roots shallower than layer 1", 8, 0.1, 0.0, 0.25, 2, {1.0, 0.0, 0.0, 0.0}},
      {"roots below the column end in its bottom layer", 4, 3.0, 0.0, 1.0, 4, {0.4375, 0.3125, 0.1875, 0.0625}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UptakeColumn u(c.layers);
    u.cls.rootDist = c.rootDist;
    double r = c.rootDepth;
    const int n = u.run(r, 0.8, 1e-6, 0.0, c.layers);
    EXPECT_EQ(n, c.rooted);
    EXPECT_NEAR(r, c.depthAfter, 1e-6);
    double sum = 0.0;
    for (int l = 1; l <= n; ++l) sum += u.uptake[static_cast<std::size_t>(l)];
    EXPECT_NEAR(sum, 0.8 * 1e-6, 1e-15);  // without stress the uptake is c T
    for (int l = 1; l <= 4; ++l) EXPECT_NEAR(u.uptake[static_cast<std::size_t>(l)] / 0.8e-6, c.w[l - 1], 1e-4);
  }
}

TEST(SoilColumnRootUptake, DryAndWetLayersHandTheirShareDown) {
  struct Case {
    const char* what;
    int layer;     // the stressed layer
    double theta;  // its water content
    double tReduWet;
    int g;
    double w[4];  // weights of layers 1..4 after the stress
    double evaporation;
  };
  // Base weights 0.4375, 0.3125, 0.1875, 0.0625; c 0.8, T 1e-6, Ep 1e-7 m/s;
  // the evaporation (T U c + Ep)(1 - H^2) with H = (0.4 - theta_1) / 0.4.
  const Case cases[] = {
      {"no stress", 1, 0.3, 1.0, 8, {0.4375, 0.3125, 0.1875, 0.0625}, 9.375e-8},
      {"half dry: half the share to the next layer", 1, 0.108333333333, 1.0, 8, {0.21875, 0.53125, 0.1875, 0.0625},
       4.683159722e-08},
      {"dry: the next layer at most triples, the rest unmet", 3, 0.05, 1.0, 8, {0.4375, 0.3125, 0.0, 0.1875}, 1e-7},
      {"dry in the table layer: all of it unmet", 3, 0.05, 1.0, 3, {0.4375, 0.3125, 0.0, 0.0625}, 1e-7},
      {"wet: a factor falling to LimitReduWet at saturation", 1, 0.38, 0.9, 8, {0.2625, 0.4875, 0.1875, 0.0625},
       9.975e-8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UptakeColumn u;
    u.cls.tReduWet = c.tReduWet;
    u.col.setLayer(c.layer, c.theta);
    double r = 1.0;
    u.run(r, 0.8, 1e-6, 1e-7, c.g);
    for (int l = 1; l <= 4; ++l) EXPECT_NEAR(u.uptake[static_cast<std::size_t>(l)] / 0.8e-6, c.w[l - 1], 1e-9);
    EXPECT_NEAR(u.evaporation[1], c.evaporation, 1e-15);
    EXPECT_LE(u.evaporation[1], 1e-7);
    EXPECT_NEAR(u.sums[0], c.evaporation, 1e-15);
    EXPECT_NEAR(u.sums[2], u.uptake[2], 1e-20);
  }
}

TEST(SoilColumnRootUptake, UptakeSumsGrowOverVegetationLayers) {
  UptakeColumn u;
  double r = 1.0;
  u.run(r, 0.5, 1e-6, 0.0, 8);
  u.run(r, 0.5, 1e-6, 0.0, 8);
  EXPECT_NEAR(u.sums[1], 2 * 0.5e-6 * 0.4375, 1e-15);
  EXPECT_NEAR(u.uptake[1], 0.5e-6 * 0.4375, 1e-15);  // the uptake is of the last call only
}

}  // namespace
}  // namespace tarnu
