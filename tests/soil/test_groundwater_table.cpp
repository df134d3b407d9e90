// Groundwater-table, river-exchange and drainable-pore-volume kernels, checked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "soil/groundwater_table.h"
#include "soil/unsat_fixture.h"

namespace tarnu {
namespace {

// Three layers of 1 m below a surface at 0 m, theta_sat 0.4.
struct ThreeLayers {
  float z[4] = {0.0f, -1.0f, -2.0f, -3.0f};
  double d[4] = {1.0, 1.0, 1.0, 1.0};
  double ts[4] = {0.4, 0.4, 0.4, 0.4};
  double drained[4] = {0.15, 0.15, 0.15, 0.15};
  SoilColumn col() const { return SoilColumn{3, z, d, ts}; }
};

double stored(const float* theta, const double* d) {
  double s = 0.0;
  for (int l = 1; l <= 3; ++l) s += static_cast<double>(theta[l]) * d[l] * 1000.0;
  return s;
}

TEST(GroundwaterTable, StorageOfATableMovingWithinAndAcrossLayers) {
  const ThreeLayers c;
  struct Case {
    const char* what;
    int i, e;
    double o, a;
    std::vector<double> theta0, theta, filled;
    double expected;  // [mm]
  } cases[] = {
      // The unsaturated part above the table held (0.3 - 0.2 * 0.4) / 0.8 = 0.275; 0.3 m of it fills to 0.4.
      {"rising within layer 2", 2, 2, -1.8, -1.5, {0, 0.4, 0.3, 0.4}, {0, 0.4, 0.3, 0.4}, {0, 0, 0, 0}, 37.5},
      {"falling within layer 2", 2, 2, -1.5, -1.8, {0, 0.4, 0.3, 0.4}, {0, 0.4, 0.3, 0.4}, {0, 0, 0, 0}, -37.5},
      // 1000 * (-1 + 0.5) * (0.4 - 0.35) - 1000 * 1 * (0.4 - 0.3)
      {"falling from layer 1 into 2", 1, 2, -0.5, -1.2, {0, 0.35, 0.4, 0.4}, {0, 0.35, 0.3, 0.4}, {0, 0, 0, 0},
       -125.0},
      // 1000 * 1 * (0.4 - 0.3) + 1000 * (0.4 - (0.35 - 1000 * 1e-5 / 1)) * (-0.5 + 1)
      {"rising from layer 2 into 1", 2, 1, -1.2, -0.5, {0, 0.35, 0.3, 0.4}, {0, 0.35, 0.4, 0.4}, {0, 1e-5, 0, 0},
       130.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_NEAR(tableMovementStorage(c.col(), k.theta0.data(), k.theta.data(), k.filled.data(), k.i, k.e, k.o,
                                     k.a, 1000.0),
                k.expected, 1e-9);
  }
}

TEST(GroundwaterTable, RechargeAddsTheFluxesAcrossTheTable) {
  const RechargeFluxes f{1e-6, 2e-6, 3e-6, 1e-6};
  // 37.5 + (1 + 2 + 3 - 1) * 1e-6 * 60000; without a groundwater model the river terms are left out.
  EXPECT_NEAR(groundwaterRecharge(37.5, f, true, 60000.0), 37.8, 1e-9);
  EXPECT_NEAR(groundwaterRecharge(37.5, f, false, 60000.0), 37.68, 1e-9);
  // With an external table: the flux through the top of the groundwater layer, none for layer 1.
  EXPECT_NEAR(externalTableRecharge(2, -1e-6, 60000.0), 0.06, 1e-12);
  EXPECT_EQ(externalTableRecharge(1, -1e-6, 60000.0), 0.0);
}

TEST(GroundwaterTable, ExternalTableBalanceIsTheChangeOfTheStoredWater) {
  const ThreeLayers c;
  struct Case {
    const char* what;
    int g;
    double tc, te;
    std::vector<float> theta;
    int layer;
    double table;
    std::vector<float> after;
    double balance;  // [mm]
  } cases[] = {
      {"rising within layer 2", 2, -1.8, -1.5, {0, 0.2f, 0.3f, 0.4f}, 2, -1.5, {0, 0.2f, 0.33f, 0.4f}, 30.0},
      // Layers 3 and 2 fill (0.05 + 0.1 m), layer 1 takes 0.5 m * 0.2 = 0.1 m below the new table.
      {"rising from layer 3 into 1", 3, -2.5, -0.5, {0, 0.2f, 0.3f, 0.35f}, 1, -0.5, {0, 0.3f, 0.4f, 0.4f}, 250.0},
      {"falling within layer 2", 2, -1.2, -1.6, {0, 0.2f, 0.4f, 0.4f}, 2, -1.6, {0, 0.2f, 0.3f, 0.4f}, -100.0},
      // 0.5 * 0.25 from layer 1, 1 * 0.25 from layer 2, 0.5 * 0.25 from layer 3.
      {"falling from layer 1 into 3", 1, -0.5, -2.5, {0, 0.4f, 0.4f, 0.4f}, 3, -2.5, {0, 0.275f, 0.15f, 0.275f},
       -500.0},
      {"below the column: moved to its bottom", 2, -1.5, -4.0, {0, 0.2f, 0.4f, 0.4f}, 3, -3.0,
       {0, 0.2f, 0.275f, 0.15f}, -375.0},
  };
  for (Case k : cases) {
    SCOPED_TRACE(k.what);
    const double before = stored(k.theta.data(), c.d);
    const ExternalTableResult r = applyExternalTable(c.col(), c.drained, k.theta.data(), k.g, k.tc, k.te);
    EXPECT_EQ(r.layer, k.layer);
    EXPECT_NEAR(r.table, k.table, 1e-9);
    for (int l = 1; l <= 3; ++l) EXPECT_NEAR(k.theta[static_cast<std::size_t>(l)], k.after[static_cast<std::size_t>(l)], 1e-6) << l;
    EXPECT_NEAR(r.balance, k.balance, 1e-3);
    EXPECT_NEAR(r.balance, stored(k.theta.data(), c.d) - before, 1e-3);
  }
}

TEST(GroundwaterTable, DrainablePoreVolumeLeavesOutTheLowestLayer) {
  const SoilType soil = test::tenLayerSoil(3);
  // theta at 3.45 m: 0.05 + 0.35 * (1 + 3.45^2)^-0.5 = 0.147439; per layer 100 mm * (0.4 - 0.147439)
  const double perLayer = 100.0 * (0.4 - (0.05 + 0.35 / std::sqrt(1.0 + 3.45 * 3.45)));
  EXPECT_NEAR(drainablePoreVolume(soil, 1, 3), 2.0 * perLayer, 1e-6);
  EXPECT_NEAR(drainablePoreVolume(soil, 2, 3), perLayer, 1e-6);
  EXPECT_EQ(drainablePoreVolume(soil, 3, 3), 0.0);
  EXPECT_NEAR(drainablePoreVolume(soil, 0, 3), 2.0 * perLayer, 1e-6);  // no groundwater layer: from layer 1
}

// Wells without an aquifer draw on their sub-basin's baseflow; what they
// pumped beyond it is owed and paid first by the steps after, so over the
// steps the baseflow passed on is what the cells gave less what the wells took.
TEST(WellsOnTheBaseflow, WhatTheWellsPumpedBeyondTheBaseflowIsPaidByTheStepsAfter) {
  struct Case {
    const char* name;
    double net;        // baseflow less the wells' pumping [mm over the sub-basin]
    bool wells;
    double owedBefore;  // [mm]
    double passed;     // [mm]
    double owedAfter;  // [mm]
  };
  const Case cases[] = {
      {"baseflow beyond the wells", 0.3, true, 0.0, 0.3, 0.0},
      {"wells beyond the baseflow: owed", -0.2, true, 0.0, 0.0, 0.2},
      {"what is owed is paid first", 0.5, true, 0.2, 0.3, 0.0},
      {"paid in part", 0.1, true, 0.25, 0.0, 0.15},
      {"owed and still short", -0.1, true, 0.25, 0.0, 0.35},
      {"no wells: nothing owed", -0.1, false, 0.0, 0.0, 0.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    double owed = k.owedBefore;
    EXPECT_NEAR(baseflowLeftByWells(k.net, k.wells, owed), k.passed, 1e-15);
    EXPECT_NEAR(owed, k.owedAfter, 1e-15);
  }
  // Three steps: the cells give 0.4, 0.1, 0.6 mm, the wells take 0.5, 0.3, 0.1:
  // passed on 0, 0 and 0.5 - 0.3 = 0.2, which is 1.1 given less 0.9 pumped, nothing owed at the end.
  double owed = 0.0, passed = 0.0;
  for (const auto& [given, pumped] : {std::pair{0.4, 0.5}, std::pair{0.1, 0.3}, std::pair{0.6, 0.1}})
    passed += baseflowLeftByWells(given - pumped, true, owed);
  EXPECT_NEAR(passed, 0.2, 1e-15);
  EXPECT_EQ(owed, 0.0);
}

// The cap shares what the sub-basin's cells gave, less what is owed, over the
// wells' area: 0.2 mm over a sub-basin of weight 100 with wells on 8 cells,
// 0.05 owed, gives each well 0.15 * 100 / 8 = 1.875 mm.
TEST(WellsOnTheBaseflow, CapIsTheBaseflowLessWhatIsOwedOverTheWellsArea) {
  EXPECT_NEAR(wellCapFromBaseflow(0.2, 0.05, 100.0, 8.0), 1.875, 1e-12);
  EXPECT_EQ(wellCapFromBaseflow(0.2, 0.3, 100.0, 8.0), 0.0);  // owes more than it gave
  EXPECT_EQ(wellCapFromBaseflow(0.2, 0.0, 100.0, 0.0), 0.0);  // no wells
}

TEST(RiverExchange, NoRiverDepthOrWidthExchangesNothing) {
  const ThreeLayers c;
  const double thetaMean[4] = {0, 0.4, 0.4, 0.4};
  for (RiverCell r : {RiverCell{0.0, 5.0, 1e-3, -0.5, 1, 100.0}, RiverCell{1.5, 0.0, 1e-3, -0.5, 1, 100.0},
                      RiverCell{0.0, 5.0, 1e-3, -2.5, 3, 100.0}}) {
    double x[4] = {9, 9, 9, 9};
    double s[4] = {9, 9, 9, 9};
    EXPECT_EQ(riverExfiltration(c.col(), r, thetaMean, c.drained, 3600.0, x), 0.0);
    EXPECT_EQ(riverReinfiltrationPotential(c.col(), r, 1.0, -2.2), 0.0);
    EXPECT_EQ(placeReinfiltration(c.col(), r, 1.0, 0.0, thetaMean, 3600.0, s), 0.0);
    for (int l = 1; l <= 3; ++l) EXPECT_EQ(x[l] + s[l], 0.0);
  }
}

TEST(RiverExchange, TableAboveTheRiverBottomExfiltrates) {
  const ThreeLayers c;
  const double thetaMean[4] = {0, 0.4, 0.4, 0.4};
  {
    // Bottom at -1.5 m in layer 2, table at -1.2 m in layer 2: E = 1e-6 * 0.3 * 5 / 100, all from layer 2.
    double x[4] = {};
    const RiverCell r{1.5, 5.0, 1e-6, -1.2, 2, 100.0};
    EXPECT_NEAR(riverExfiltration(c.col(), r, thetaMean, c.drained, 3600.0, x), 1.5e-8, 1e-20);
    EXPECT_NEAR(x[2], 1.5e-8, 1e-20);
    EXPECT_EQ(x[1] + x[3], 0.0);
    EXPECT_EQ(riverReinfiltrationPotential(c.col(), r, 1.0, -2.2), 0.0);
  }
  {
    // Bottom at -2.5 m (layer 3), table at -0.9 m (layer 1): E = 1e-3 * 1.6 * 5 / 100 = 8e-5 m/s; layer 1
    // gives 0.1 m * 0.25 / 3600 s, layer 2 its whole 1 m * 0.25 / 3600 s; the rest is not there.
    double x[4] = {};
    const RiverCell r{2.5, 5.0, 1e-3, -0.9, 1, 100.0};
    const double e = riverExfiltration(c.col(), r, thetaMean, c.drained, 3600.0, x);
    EXPECT_NEAR(x[1], 0.025 / 3600.0, 1e-15);
    EXPECT_NEAR(x[2], 0.25 / 3600.0, 1e-15);
    EXPECT_EQ(x[3], 0.0);
    EXPECT_NEAR(e, 0.275 / 3600.0, 1e-15);
  }
}

TEST(RiverExchange, TableBelowTheRiverBottomReinfiltratesWhatTheLayersCanTake) {
  const ThreeLayers c;
  // Bottom at -1.5 m (layer 2), table at -2.5 m (layer 3); 2 m3/s at 0.5 m/s in a 4 m wide river: 1 m deep.
  const RiverCell r{1.5, 4.0, 1e-6, -2.5, 3, 100.0};
  const double w = riverWaterDepth(2.0, 0.5, 4.0);
  EXPECT_DOUBLE_EQ(w, 1.0);
  // 4 * 1e-6 * (-1.5 + 1 + 2.2) * 100, against the head -2.2 m of layer 2.
  EXPECT_NEAR(riverReinfiltrationPotential(c.col(), r, w, -2.2), 6.8e-4, 1e-15);
  // Layers 2 and 3 take their room; the water surface lies in layer 1, so nothing goes above layer 2.
  const double thetaMean[4] = {0, 0.2, 0.39, 0.395};
  double s[4] = {};
  const double placed = placeReinfiltration(c.col(), r, w, 1e-5, thetaMean, 3600.0, s);
  EXPECT_NEAR(s[2], 0.01 / 3600.0, 1e-15);
  EXPECT_NEAR(s[3], 0.005 / 3600.0, 1e-15);
  EXPECT_EQ(s[1], 0.0);
  EXPECT_NEAR(placed, 0.015 / 3600.0, 1e-15);
}

TEST(RiverExchange, ALakeCellWithAPondExchangesNothing) {
  struct Case {
    int lakeModel;
    bool lakeCell;
    double pond;
    bool exchanges;
  } cases[] = {{0, true, 5.0, true},  {1, true, 1.0, false}, {1, true, 0.99, true},
               {1, false, 5.0, true}, {2, false, 0.0, false}};
  for (const Case& k : cases)
    EXPECT_EQ(exchangesWithRiver(k.lakeModel, k.lakeCell, k.pond), k.exchanges)
        << k.lakeModel << " " << k.lakeCell << " " << k.pond;
}

}  // namespace
}  // namespace tarnu
