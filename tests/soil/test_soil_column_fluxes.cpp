// Soil column: heads, interface conductivities, Darcy fluxes, interflow and
// drainage, the rounds of one sub-step, and the water between two depths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "soil/soil_column.h"
#include "soil_column_fixture.h"

namespace tarnu {
namespace {

using test::LayerParams;
using test::TestColumn;

TEST(SoilColumnFluxes, DarcyFluxIsConductivityTimesGradientDownwardNegative) {
  // Head 0.5 m higher in the upper layer over 0.25 m between the middles: 2 k downward.
  EXPECT_DOUBLE_EQ(CalcDarcyFlux(1e-5, 10.0, 9.5, 0.2, 0.3), -2e-5);
  EXPECT_DOUBLE_EQ(CalcDarcyFlux(1e-5, 9.5, 10.0, 0.2, 0.3), 2e-5);
  EXPECT_DOUBLE_EQ(CalcDarcyFlux(0.0, 10.0, 9.5, 0.2, 0.3), 0.0);
}

TEST(SoilColumnFluxes, InterfaceConductivityByPositionToTheTable) {
  struct Case {
    const char* what;
    int g;             // groundwater layer
    int clay;          // clay layer
    double thetaUpper;  // layers 2 and 3 (the interface below layer 2)
    double thetaLower;
    double dUpper, dLower, ksatUpper, ksatLower;
    double maxratio;
    double expected;  // [m/s]
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"harmonic mean above the table layer, equal thicknesses", 3, 0, test::kThetaAt08, test::kThetaAt12, 0.2, 0.2, 1e-5,
       1e-5, 1000, 6.389970383687e-07},
      {"thickness-weighted harmonic mean above the table layer", 3, 0, test::kThetaAt08, test::kThetaAt12, 0.1, 0.3, 1e-5,
       1e-5, 1000, 5.139488336426e-07},
      {"harmonic mean in the table layer", 2, 0, test::kThetaAt08, test::kThetaAt12, 0.2, 0.2, 1e-5, 1e-5,
       1000, 6.389970383687e-07},
      {"the larger higher up", 4, 0, test::kThetaAt08, test::kThetaAt12, 0.2, 0.2, 1e-5, 4e-5, 1000,
       test::kKrAt12 * 4e-5},
      {"ksat of the upper layer below the table", 1, 0, test::kThetaAt08, test::kThetaAt12, 0.2, 0.2, 3e-5, 1e-5,
       1000, 3e-5},
      {"the clay layer below", 3, 3, test::kThetaAt08, test::kThetaAt12, 0.2, 0.2, 1e-5, 1e-5, 1000,
       2e-9 * test::kKrAt12},
      {"the clay layer above", 3, 2, test::kThetaAt08, test::kThetaAt12, 0.2, 0.2, 1e-5, 1e-5, 1000,
       2e-9 * test::kKrAt08},
      {"ratio above maxratio cut before averaging", 3, 0, 0.4, test::kThetaAt12, 0.2, 0.2, 1e-5, 1e-5, 2,
       6.666666666667e-06},
      {"a dry side is raised to the other over maxratio", 3, 0, 0.4, 0.05, 0.2, 0.2, 1e-5, 1e-5, 1000,
       1.998001998002e-08},
      {"without a ratio limit a dry side takes the other's value", 3, 0, 0.4, 0.05, 0.2, 0.2, 1e-5, 1e-5, inf, 1e-5},
      {"without a ratio limit a dry upper side takes the lower's", 3, 0, 0.05, 0.4, 0.2, 0.2, 1e-5, 1e-5, inf, 1e-5},
      {"both sides dry", 3, 0, 0.05, 0.05, 0.2, 0.2, 1e-5, 1e-5, 1000, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayerParams upper, lower;
    upper.thickness = c.dUpper;
    upper.ksat = c.ksatUpper;
    lower.thickness = c.dLower;
    lower.ksat = c.ksatLower;
    SoilType soil = test::soilOfLayers({LayerParams{}, upper, lower, LayerParams{}});
    soil.maxratio = c.maxratio;
    TestColumn col(std::move(soil), 0.3, c.g);
    col.s.clayLayer = c.clay;
    col.s.kClay = 2e-9;
    // The conductivity is taken at the mean of the start and the averaged content.
    col.v.theta0[2] = c.thetaUpper - 0.01;
    col.v.thetaBar[2] = c.thetaUpper + 0.01;
    col.v.theta0[3] = c.thetaLower;
    col.v.thetaBar[3] = c.thetaLower;
    if (c.thetaUpper >= 0.4) col.v.theta0[2] = col.v.thetaBar[2] = c.thetaUpper;
    EXPECT_NEAR(interfaceConductivity(col.v, col.s, 2), c.expected, std::fabs(c.expected) * 1e-6 + 1e-15);
  }
}

// Sand, sand, loam, loam, loam of another ksat (the same table), clay: a layer
// shares its neighbour's conductivity table only where the hydraulic
// parameters are the same. Down the column, with the look-up of the layer
// below carried to the next interface, every interface has the conductivity
// it has alone: in the table layer, above it, at a clay layer and below it.
TEST(SoilColumnFluxes, AConductivityLookedUpForOneInterfaceServesTheNextOnlyInTheSameTable) {
  const LayerParams sand{0.1, 8e-5, 0.43, 0.045, 14.5, 2.68};
  const LayerParams loam{0.2, 3e-6, 0.43, 0.078, 3.6, 1.56};
  LayerParams looserLoam = loam;
  looserLoam.ksat = 9e-6;
  const LayerParams clay{0.3, 5e-7, 0.38, 0.068, 0.8, 1.09};
  const SoilType soil = test::soilOfLayers({sand, sand, loam, loam, looserLoam, clay, clay});
  const SoilColumnTables tables = SoilColumnTables::build({SoilType{}, soil}, {}, 7);
  const unsigned char* shared = tables.sharedConductivity(1);
  const unsigned char expectedShared[] = {0, 0, 1, 0, 1, 1, 0, 1};
  for (int l = 0; l <= 7; ++l) EXPECT_EQ(shared[l], expectedShared[l]) << "layer " << l;

  struct Case {
    const char* what;
    int g, clay;
  };
  const Case cases[] = {
      {"every interface above the table", 7, 0},
      {"the table in the middle", 4, 0},
      {"a clay layer among them", 7, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestColumn col(soil, 0.3, c.g);
    col.s.clayLayer = c.clay;
    col.s.kClay = 2e-9;
    for (int l = 1; l <= 7; ++l) {
      const std::size_t u = static_cast<std::size_t>(l);
      col.v.theta0[l] = soil.theta_res[u] + (0.2 + 0.1 * l) * (soil.theta_sat[u] - soil.theta_res[u]);
      col.v.thetaBar[l] = col.v.theta0[l] + 0.004 * (l % 3);
    }
    ConductivityCarry carry;
    for (int l = 1; l <= 6; ++l) {
      const double down = interfaceConductivity(col.v, col.s, l, carry);
      EXPECT_EQ(down, interfaceConductivity(col.v, col.s, l)) << "interface below layer " << l;
    }
  }
}

TEST(SoilColumnFluxes, ActiveLayersReachTwoBelowTheTableAndTheRiverLayersUnderIt) {
  struct Case {
    const char* what;
    int g, previous;
    int sourceLayer, sinkLayer;  // 0: none
    int count, range;            // kept count and the last layer of the round
  };
  const Case cases[] = {
      {"two below the table", 3, 0, 0, 0, 3, 5},
      {"two below the rooted layers", 3, 6, 0, 0, 6, 8},
      {"over a source right below", 3, 0, 4, 0, 4, 6},
      {"over a source and a sink in a row", 3, 0, 4, 5, 5, 7},
      {"not over a gap", 3, 0, 5, 0, 3, 5},
      {"at most the bottom layer", 9, 0, 10, 0, 10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestColumn col(test::uniformSoil(10), 0.3, c.g);
    col.v.activeCount = c.previous;
    if (c.sourceLayer > 0) col.v.source[c.sourceLayer] = 1e-7;
    if (c.sinkLayer > 0) col.v.sink[c.sinkLayer] = 1e-7;
    EXPECT_EQ(activeLayerRange(col.v, 10, std::max(c.g, c.previous)), c.range);
    // The heads keep the count, not the range: a second round reaches no further.
    CalcLayerHeads(col.v, col.s, 0);
    CalcLayerHeads(col.v, col.s, 1);
    EXPECT_EQ(col.v.activeCount, c.count);
  }
}

TEST(SoilColumnFluxes, InterfacesReachOneBelowTheTableAndOverTheRiverLayers) {
  struct Case {
    const char* what;
    int g;
    int sourceLayer;  // 0: none
    int last;         // the last interface computed
  };
  const Case cases[] = {
      {"one below the table", 3, 0, 4},
      {"over a source below", 3, 5, 5},
      {"never the bottom of the column", 5, 6, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestColumn col(test::uniformSoil(6), 0.3, c.g);
    if (c.sourceLayer > 0) col.v.source[c.sourceLayer] = 1e-9;
    for (int l = 1; l <= 6; ++l) {
      col.v.q[l] = 7.0f;  // marks an interface left alone
      col.v.h[l] = static_cast<float>(1000.0 - 0.2 * l);
    }
    CalcLayerFluxes(col.v, col.s, 3600.0, 2e-6, {});
    EXPECT_FLOAT_EQ(col.v.q[0], -2e-6f);
    for (int l = 1; l <= 6; ++l) EXPECT_EQ(col.v.q[l] == 7.0f, l > c.last) << "interface below layer " << l;
  }
}

TEST(SoilColumnFluxes, HeadsAboveAtAndBelowTheTableAndTheBottomLayerKept) {
  TestColumn col(test::uniformSoil(5), test::kThetaAt08, 3);
  for (int l = 1; l <= 5; ++l) col.v.thetaBar[l] = test::kThetaAt12;  // mean suction 1.0 m
  col.s.groundwaterDistance = -0.5;                                   // inside layer 3 (0.4..0.6 m)
  col.v.h[5] = 42.0f;
  const double offset = CalcLayerHeads(col.v, col.s, 0);
  EXPECT_NEAR(col.v.psi0[1], 0.8, 1e-6);
  EXPECT_NEAR(offset, 1.0, 1e-6);
  EXPECT_NEAR(col.v.h[1], 1000.0 - 0.1 - 1.0, 1e-4);
  EXPECT_NEAR(col.v.h[2], 1000.0 - 0.3 - 1.0, 1e-4);
  EXPECT_NEAR(col.v.h[3], 1000.0 - 0.5, 1e-4);  // the table itself
  EXPECT_NEAR(col.v.h[4], 1000.0 - 0.5, 1e-4);  // hydrostatic below it
  EXPECT_EQ(col.v.h[5], 42.0f);                 // the bottom layer keeps its head
  // Later rounds keep the start suctions of round 0.
  col.v.theta0[1] = test::kThetaAt12;
  CalcLayerHeads(col.v, col.s, 1);
  EXPECT_NEAR(col.v.psi0[1], 0.8, 1e-6);
}

// River sinks placed in round 0 extend the rounds below the layers of round 0: those
// layers take the suction at their start content then, not what a former cell left.
TEST(SoilColumnFluxes, LayersReachedInALaterRoundTakeTheirStartSuction) {
  TestColumn col(test::uniformSoil(10), test::kThetaAt08, 3);
  for (int l = 1; l <= 10; ++l) col.v.psi0[l] = 99.0;  // left by another column
  CalcLayerHeads(col.v, col.s, 0);
  EXPECT_NEAR(col.v.psi0[5], 0.8, 1e-6);
  EXPECT_EQ(col.v.psi0[6], 99.0) << "beyond the layers of round 0";
  for (int l = 4; l <= 6; ++l) col.v.sink[l] = 1e-7;
  CalcLayerHeads(col.v, col.s, 1);
  for (int l = 6; l <= 8; ++l) EXPECT_NEAR(col.v.psi0[l], 0.8, 1e-6) << l;
  EXPECT_EQ(col.v.psi0[9], 99.0);
}

TEST(SoilColumnFluxes, InterflowFromConductivityDrainageDensityAndSlope) {
  struct Case {
    const char* what;
    double ksatBelow;
    double tangensBeta;
    double dt;
    int g;
    double expected;  // [m/s]
  };
  // K_r 0.12446798 * ksat 1e-5 * d 0.2 * drainage density 0.5 = 1.2446798e-7 at full slope.
  const double full = test::kKrAt08 * 1e-5 * 0.2 * 0.5;
  // Drainable water above 3.45 m suction (theta 0.1474386) over 1e6 s.
  const double drainable = (test::kThetaAt08 - 0.14743862) * 0.2 / 1e6;
  const Case cases[] = {
      {"full slope", 1e-6, 2.0, 3600, 3, full},
      {"gentle slope", 1e-6, 0.3, 3600, 3, full * 0.3},
      {"capped at the drainable water", 1e-6, 2.0, 1e6, 3, drainable},
      {"none where the layer below conducts as well", 1e-5, 2.0, 3600, 3, 0.0},
      {"none where the layer below conducts better", 2e-5, 2.0, 3600, 3, 0.0},
      {"none in the table layer", 1e-6, 2.0, 3600, 1, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayerParams below;
    below.ksat = c.ksatBelow;
    TestColumn col(test::soilOfLayers({LayerParams{}, below, below}), test::kThetaAt08, c.g);
    col.s.drainageDensity = 0.5;
    col.s.tangensBeta = c.tangensBeta;
    col.v.h[1] = static_cast<float>(1000.0 - 0.1 - 0.8);
    double drainage = 0.0;
    EXPECT_NEAR(CalcInterflow(col.v, col.s, 1, c.dt, drainage), c.expected, 1e-14);
    EXPECT_EQ(drainage, 0.0);
  }
}

TEST(SoilColumnFluxes, InterflowNoneFromALayerDrierThanTheDrainedSuction) {
  TestColumn col(test::soilOfLayers({LayerParams{}, LayerParams{1e-6}, LayerParams{1e-6}}), 0.1, 3);
  col.s.drainageDensity = 0.5;
  col.s.tangensBeta = 1.0;
  col.v.h[1] = static_cast<float>(1000.0 - 0.1 - 4.0);  // 3.9 m below the layer's bottom
  double drainage = 0.0;
  EXPECT_EQ(CalcInterflow(col.v, col.s, 1, 3600, drainage), 0.0);
}

TEST(SoilColumnFluxes, TileDrainageOnlyInTheDrainageLayerAndAddedToItsInterflow) {
  TestColumn col(test::uniformSoil(4), test::kThetaAt08, 4);
  col.s.drainageDensity = 0.5;
  col.s.tangensBeta = 1.0;
  col.s.drainage = true;
  col.s.drainageLayer = 2;
  col.s.drainageDistance = 10.0;  // cell size 100 m
  for (int l = 1; l <= 3; ++l) col.v.h[l] = static_cast<float>(1000.0 - 0.2 * l + 0.1 - 0.8);
  // (2 * 0.12446798 * 1e-5 * 0.2 / 10) * 100 / 10; no interflow, the layers below conduct as well.
  const double r = 4.9787192e-7;
  double drainage = 0.0;
  EXPECT_EQ(CalcInterflow(col.v, col.s, 1, 3600, drainage), 0.0);
  EXPECT_EQ(drainage, 0.0);
  EXPECT_NEAR(CalcInterflow(col.v, col.s, 2, 3600, drainage), r, 1e-13);
  EXPECT_NEAR(drainage, r, 1e-13);
  // Capped at the drainable water like the interflow it joins.
  const double drainable = (test::kThetaAt08 - 0.14743862) * 0.2 / 1e6;
  EXPECT_NEAR(CalcInterflow(col.v, col.s, 2, 1e6, drainage), drainable, 1e-14);
  EXPECT_NEAR(drainage, drainable, 1e-14);
}

TEST(SoilColumnFluxes, GravityDrainageOfAUniformColumnAndItsWaterBalance) {
  // 20 layers of 0.1 m at 1.0 m suction, the table far below, fed at the
  // rate it drains: the middle layers carry -K_r(theta) * ksat.
  LayerParams p;
  p.thickness = 0.1;
  TestColumn col(test::uniformSoil(20, p), test::kThetaAt10, 20);
  col.s.groundwaterDistance = -30.0;
  col.v.h[20] = static_cast<float>(1000.0 - 1.95 - 1.0);
  const double k = test::kKrAt10 * 1e-5;
  const double dt = 3600.0;
  const FluxRoundsResult r = runFluxRounds(col.v, col.s, dt, k);
  EXPECT_GE(r.rounds, 1);
  EXPECT_LE(r.rounds, kMaxFluxRounds);
  for (int l = 5; l <= 15; ++l) EXPECT_NEAR(col.v.q[l], -k, 0.02 * k) << "layer " << l;
  EXPECT_NEAR(col.storedChange(), col.boundaryWater(dt), 1e-9);
  EXPECT_NEAR(col.storedChange(), k * dt, 1e-9);  // all of it stays: the bottom is closed
}

TEST(SoilColumnFluxes, RoundsOfAStormOnALayeredColumnConserveWater) {
  // A sandy top over a loam over a clay, the table in layer 8 of 10, a storm
  // of 30 mm/h for 10 minutes with interflow, tile drainage and river terms.
  LayerParams sand{0.1, 8e-5, 0.43, 0.045, 14.5, 2.68};
  LayerParams loam{0.2, 3e-6, 0.43, 0.078, 3.6, 1.56};
  LayerParams clay{0.3, 5e-7, 0.38, 0.068, 0.8, 1.09};
  TestColumn col(test::soilOfLayers({sand, sand, sand, loam, loam, loam, clay, clay, clay, clay}), 0.2, 8);
  for (int l = 8; l <= 10; ++l) col.setLayer(l, 0.379);
  double depth = 0.0;
  for (int l = 1; l <= 7; ++l) depth += col.soil.thickness[static_cast<std::size_t>(l)];
  col.s.groundwaterDistance = -depth - 0.1;
  for (int l = 1; l <= 10; ++l)
    col.v.h[l] = static_cast<float>((col.v.z[l - 1] + col.v.z[l]) / 2.0 - 1.0);
  col.s.drainageDensity = 2.0;
  col.s.tangensBeta = 0.2;
  col.s.drainage = true;
  col.s.drainageLayer = 4;
  col.s.drainageDistance = 20.0;
  col.s.groundwaterActive = true;
  col.s.surfaceWaterInteraction = 2;
  const double dt = 600.0;
  const FluxRoundsResult r =
      runFluxRounds(col.v, col.s, dt, 30.0 / 3.6e6, [](SoilColumnView& v, RiverExchangeTotals& river) {
        v.source[9] = 1e-7;
        v.sink[8] = 2e-7;
        river.reinfiltration = 1e-7;
        river.exfiltration = 2e-7;
      });
  EXPECT_LE(r.rounds, kMaxFluxRounds);
  EXPECT_NEAR(col.storedChange(), col.boundaryWater(dt), 1e-9);
  for (int l = 1; l <= 10; ++l) {
    const std::size_t u = static_cast<std::size_t>(l);
    EXPECT_LE(col.v.theta[l], col.soil.theta_sat[u] + 1e-6) << "layer " << l;
    EXPECT_GE(col.v.theta[l], col.soil.theta_res[u] - 1e-6) << "layer " << l;
  }
  EXPECT_LE(r.totals.drainage, col.v.interflow[4] + 1e-15);
}

TEST(SoilColumnFluxes, MoistureBetweenDepths) {
  struct Case {
    const char* what;
    int mode;
    double a, b;
    double expected;
  };
  const double nodata = -9999.0;
  const Case cases[] = {
      {"9999 covers the column, stored water", 1, 0.0, 9999.0, 0.33},
      {"9999 covers the column, relative saturation", 0, 0.0, 9999.0, 0.68},
      {"a depth below the column is the column", 1, 0.0, 5.0, 0.33},
      {"partial overlap, stored water", 1, 0.1, 0.35, 0.065},
      {"partial overlap, relative saturation", 0, 0.1, 0.35, 0.56},
      {"partial overlap, mean water content", 2, 0.1, 0.35, 0.26},
      {"inside one layer", 0, 0.55, 0.75, 0.8},
      {"empty interval", 1, 0.3, 0.3, 0.0},
      {"lower depth 0 gives no-data", 1, 0.0, 0.0, nodata},
      {"lower depth below 0 gives no-data", 0, 0.0, -1.0, nodata},
      {"upper depth above the surface gives no-data", 1, -0.001, 0.5, nodata},
  };
  const SoilType soil = test::soilOfLayers({{0.2, 1e-5, 0.4}, {0.3, 1e-5, 0.5}, {0.5, 1e-5, 0.5}});
  const double theta[] = {0.0, 0.2, 0.3, 0.4};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(CalcMoistureBetweenDepths(soil, 3, theta, c.mode, c.a, c.b, nodata), c.expected, 1e-7);
    // All three modes in one pass, with the column's depth given.
    const MoistureBetweenDepths all = moistureOfAllModes(soil, 3, 1.0, theta, c.a, c.b, nodata);
    EXPECT_NEAR(c.mode == 1 ? all.stored : c.mode == 2 ? all.meanTheta : all.saturation, c.expected, 1e-7);
  }
}

}  // namespace
}  // namespace tarnu
