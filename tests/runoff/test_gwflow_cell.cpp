// Groundwater kernels against hand-computed values.
#include <gtest/gtest.h>

#include <limits>

#include "runoff/gwflow_cell.h"

namespace tarnu {
namespace {

TEST(GroundwaterCell, SaturatedThickness_WholeLayerWhenConfined_HeadAboveBottomElse) {
  EXPECT_DOUBLE_EQ(saturatedThickness(305.0, 300.0, 10.0), 10.0);
  EXPECT_DOUBLE_EQ(saturatedThickness(300.0, 300.0, 10.0), 10.0);
  EXPECT_DOUBLE_EQ(saturatedThickness(296.0, 300.0, 10.0), 6.0);
  EXPECT_DOUBLE_EQ(saturatedThickness(288.0, 300.0, 10.0), -2.0);  // dry
}

TEST(GroundwaterCell, InterfaceTransmissivity_HarmonicMean_DrySideTakesTheOther) {
  struct Case {
    double a, b, kA, kB, expected;
  } cases[] = {
      {1e-3, 1e-3, 1e-4, 1e-4, 1e-3},
      {1e-3, 3e-3, 1e-4, 1e-4, 2.0 * 1e-3 * 3e-3 / 4e-3},
      {-2e-4, 1e-3, 1e-4, 1e-4, 1e-3},  // dry cell with k > 0: the neighbour's value
      {-2e-4, 1e-3, 0.0, 1e-4, 0.0},    // dry cell without conductivity: no flow
      {1e-3, -5e-4, 1e-4, 1e-4, 1e-3},  // dry neighbour
      {-1e-4, -1e-4, 1e-4, 1e-4, 0.0},  // both dry
      {1e-3, 0.0, 1e-4, 0.0, 0.0},      // no neighbour
  };
  for (const Case& c : cases)
    EXPECT_NEAR(interfaceTransmissivity(c.a, c.b, c.kA, c.kB), c.expected, 1e-15) << c.a << " " << c.b;
}

TEST(GroundwaterCell, Leakage_UpwardsPositive_AtMostOneMetreCounts) {
  struct Case {
    double below, above, expected;
  } cases[] = {{100.5, 100.0, 0.5e-6}, {99.7, 100.0, -0.3e-6}, {105.0, 100.0, 1e-6}, {90.0, 100.0, -1e-6}};
  for (const Case& c : cases) EXPECT_NEAR(leakageRate(1e-6, c.below, c.above), c.expected, 1e-18) << c.below;
}

TEST(GroundwaterCell, FaceConductance_MeanLengthOverMeanDistance_TheSameSeenFromEitherCell) {
  struct Case {
    double t, alongA, alongB, acrossA, acrossB, expected;
  } cases[] = {
      {1e-3, 100.0, 100.0, 100.0, 100.0, 1e-3},              // square cells: the transmissivity
      {1e-3, 100.0, 100.0, 50.0, 50.0, 2e-3},                // half as far apart
      {2e-3, 80.0, 120.0, 100.0, 100.0, 2e-3 * 100.0 / 100.0},  // a face 100 m long between 80 and 120 m wide cells
      {1e-3, 88.0, 92.0, 100.0, 120.0, 1e-3 * 90.0 / 110.0},
      {0.0, 80.0, 120.0, 100.0, 100.0, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(faceConductance(c.t, c.alongA, c.alongB, c.acrossA, c.acrossB), c.expected, 1e-15) << c.alongA;
    EXPECT_EQ(faceConductance(c.t, c.alongA, c.alongB, c.acrossA, c.acrossB),
              faceConductance(c.t, c.alongB, c.alongA, c.acrossB, c.acrossA));
  }
  // Equal cells: the ratio of their extents to the bit.
  EXPECT_EQ(faceConductance(3e-4, 93.7, 93.7, 101.3, 101.3), 93.7 / 101.3 * 3e-4);
}

TEST(GroundwaterCell, Coefficients_HandComputed) {
  // 100 m cells, C = 1e-3 m2/s to N and E, 2e-3 to S, 0 to W; θ = 0.5, S = 0.1, dt = 3600 s.
  GwCellTerms t;
  t.area = 1e4;
  t.cN = 1e-3;
  t.cE = 1e-3;
  t.cS = 2e-3;
  t.hsN = 11.0;
  t.hsE = 12.0;
  t.hsS = 9.0;
  t.hs = 10.0;
  t.storage = 0.1;
  t.source = 1e-7;
  t.theta = 0.5;
  t.dt = 3600.0;
  const GwCellCoefficients k = cellCoefficients(t);
  ASSERT_TRUE(k.solvable);
  // ΣC = 4e-3; denominator = 0.5 * 4e-3 + 0.1 * 1e4 / 3600 = 2e-3 + 0.277777...
  EXPECT_DOUBLE_EQ(k.invDenominator, 1.0 / (2e-3 + 1000.0 / 3600.0));
  EXPECT_DOUBLE_EQ(k.wS, 1e-3);
  EXPECT_DOUBLE_EQ(k.wW, 0.0);
  // M·A = (0.1/3600 * 10 + 1e-7) * 1e4; the explicit share 0.5 * (11e-3 + 12e-3 + 18e-3) - 0.5 * 4e-3 * 10.
  EXPECT_NEAR(k.rhs, (0.1 / 3600.0 * 10.0 + 1e-7) * 1e4 + 0.5 * 41e-3 - 0.5 * 40e-3, 1e-14);
}

TEST(GroundwaterCell, Coefficients_NoStorageNoCoupling_CellKeepsItsHead) {
  GwCellTerms t;
  t.area = 1e4;
  t.storage = 0.0;
  t.source = -1e-6;
  EXPECT_FALSE(cellCoefficients(t).solvable);
  t.theta = 0.0;  // explicit with storage 0: nothing to divide by either
  t.cE = 1e-3;
  EXPECT_FALSE(cellCoefficients(t).solvable);
}

// A layer with its bottom at 0 m and its top at 1 m, 0.1 of storage below the
// top (the top layer's) and 0.001 above. The water it holds per area: none
// below the bottom, 0.1 per metre up to the top, then 0.001 per metre; a change
// that crosses the top holds each part at its own coefficient, either way.
TEST(GroundwaterCell, WaterOfHead_EachPartOfAChangeAtItsOwnCoefficient) {
  const auto water = [](double h) { return cellWater(h, 1.0, 1.0, 0.001, 0.1); };
  struct Case {
    const char* name;
    double from, to;  // heads [m]
    double gained;    // W(to) - W(from) [m of water]
  } cases[] = {
      {"within the free part", 0.2, 0.7, 0.05},
      {"within the confined part", 1.5, 3.0, 0.0015},
      // 0.5 m above the top at 0.001, then 0.3 m below it at 0.1.
      {"falling across the top", 1.5, 0.7, -(0.0005 + 0.03)},
      {"rising across the top", 0.7, 1.5, 0.0005 + 0.03},
      {"falling to exactly the top", 1.5, 1.0, -0.0005},
      {"falling from exactly the top", 1.0, 0.7, -0.03},
      {"rising to exactly the top", 0.7, 1.0, 0.03},
      {"rising from exactly the top", 1.0, 1.5, 0.0005},
      // Below the bottom it holds nothing: 0.02 of the 0.2 m above it, none of the 0.3 below.
      {"falling below the bottom", 0.2, -0.3, -0.02},
  };
  EXPECT_NEAR(water(1.0), 0.1, 1e-15);
  EXPECT_NEAR(water(-2.0), 0.0, 1e-15);
  for (const Case& c : cases) EXPECT_NEAR(water(c.to) - water(c.from), c.gained, 1e-15) << c.name;
}

// The same layer: the head that solves the cell on its curve, and the straight
// part it lies on, as the water over the change W(h) - W(hs) = storage (h - hs)
// + offset: a cell far below its bottom has the free part's 0.1 at its head,
// not the mean over the change.
TEST(GroundwaterCell, StorageLineOfSolution_ThePartOfTheHeadThatSolvesTheCell) {
  const GwStorageCurve layer{0.0, 1.0, 0.1, 0.001};
  struct Case {
    const char* name;
    double coupling, q, hs;
    bool solved;
    double storage, offset;
    bool crossed, dry;
    double h;  // the head that solves it; hs where none does
  } cases[] = {
      // h = 0.6: W(h) - W(0.5) = 0.1 (h - 0.5).
      {"within the free part", 0.0, 0.01, 0.5, true, 0.1, 0.0, false, false, 0.6},
      // From 50 m below the bottom the head rises to 0.2: 0.02 above the bottom,
      // so W(h) - W(-50) = 0.1 (h - 0) = 0.1 (h + 50) - 5.
      {"filled from far below the bottom", 0.0, 0.02, -50.0, true, 0.1, -5.0, true, true, 0.2},
      // h + (W(h) - W(0.5)) = -0.5: drained dry at h = -0.45, W(h) - W(0.5) = -0.05 whatever h below 0.
      {"coupled, drained below the bottom", 1.0, -0.5, 0.5, true, 0.0, -0.05, true, true, -0.45},
      // 0.1 fills up to the top from 0.5, then 0.0005 above it: W(h) - W(0.5) = 0.05 + 0.001 (h - 1).
      {"free to confined", 0.0, 0.0505, 0.5, true, 0.001, 0.05 - 0.001 * 0.5, true, false, 1.5},
      // 0.0005 from 1.5 m down to the top, then 0.01 below it: h = 0.9, W(h) - W(1.5) = -0.0005 + 0.1 (h - 1).
      {"confined to free", 0.0, -0.0105, 1.5, true, 0.1, -0.0005 + 0.1 * 0.5, true, false, 0.9},
      // From the top (confined) 0.02 leave at 0.1: h = 0.8.
      {"falling from exactly the top", 0.0, -0.02, 1.0, true, 0.1, 0.0, true, false, 0.8},
      {"uncoupled, asked for more than it holds", 0.0, -0.1, 0.5, false, 0.0, 0.0, false, false, 0.5},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(headOnCurve(layer, c.coupling, 1.0, c.q, c.hs), c.h, 1e-12) << c.name;
    GwStorageLine line;
    ASSERT_EQ(storageLineOfSolution(layer, c.coupling, 1.0, c.q, c.hs, line), c.solved) << c.name;
    if (!c.solved) continue;
    EXPECT_NEAR(line.storage, c.storage, 1e-12) << c.name;
    EXPECT_NEAR(line.offset, c.offset, 1e-12) << c.name;
    EXPECT_EQ(line.crossed, c.crossed) << c.name;
    EXPECT_EQ(line.dry, c.dry) << c.name;
  }
  // A head that ends exactly at the top, on a curve whose values are exact in
  // binary (0.125 below the top, 0.0625 above): the top belongs to the
  // confined part, so falling to it crosses nothing and rising to it crosses.
  const GwStorageCurve exact{0.0, 1.0, 0.125, 0.0625};
  struct AtTop {
    const char* name;
    double coupling, q, hs;
    double storage, offset;
    bool crossed;
  } atTop[] = {
      // h + (W(h) - W(2)) = 1 - 0.0625 at h = 1.
      {"falling to exactly the top", 1.0, 0.9375, 2.0, 0.0625, 0.0, false},
      // 0.0625 fill the half metre below the top: W(h) - W(0.5) = 0.0625 + 0.0625 (h - 1).
      {"rising to exactly the top", 0.0, 0.0625, 0.5, 0.0625, 0.03125, true},
  };
  for (const AtTop& c : atTop) {
    EXPECT_EQ(headOnCurve(exact, c.coupling, 1.0, c.q, c.hs), 1.0) << c.name;
    GwStorageLine line;
    ASSERT_TRUE(storageLineOfSolution(exact, c.coupling, 1.0, c.q, c.hs, line)) << c.name;
    EXPECT_EQ(line.storage, c.storage) << c.name;
    EXPECT_EQ(line.offset, c.offset) << c.name;
    EXPECT_EQ(line.crossed, c.crossed) << c.name;
    EXPECT_FALSE(line.dry) << c.name;
  }
}

TEST(GroundwaterCell, AdaptiveRelaxation_CutToOneAndTwo) {
  EXPECT_DOUBLE_EQ(adaptiveRelaxation(10.5, 10.0, 10.0), 1.0);  // first sweep: hp = h
  EXPECT_NEAR(adaptiveRelaxation(10.2, 10.0, 9.5), 1.4, 1e-12);
  EXPECT_DOUBLE_EQ(adaptiveRelaxation(9.0, 10.0, 9.5), 1.0);    // turned back: no over-relaxation
  EXPECT_DOUBLE_EQ(adaptiveRelaxation(11.0, 10.0, 9.5), 2.0);
}


// A cell of concentration 10 that held 2 m3: what its outflows carry [c].
TEST(GroundwaterCell, OutflowConcentration_OwnWhileWithinWhatItHeld_ElseTheMixWithWhatCameIn) {
  struct Case {
    const char* name;
    double held, pricedMass, pricedVolume, inMass, inVolume, freeOut, expected;
  } cases[] = {
      {"within", 2.0, 0.0, 0.0, 3.0, 1.5, 1.8, 10.0},
      {"exactly all it held", 2.0, 5.0, 0.5, 0.0, 1.0, 1.5, 10.0},
      // A well takes the 2 m3 it held, 0.3 m3 more leave while 0.4 m3 at 1 come in:
      // (10 * 2 + 1 * 0.4) / (2 + 0.4).
      {"a well drew all it held", 2.0, 0.0, 0.0, 0.4, 0.4, 2.3, 20.4 / 2.4},
      // The leak up took 0.5 m3 at 10 before: (20 - 5 + 0.4) / (2 - 0.5 + 0.4).
      {"after the leak up", 2.0, 5.0, 0.5, 0.4, 0.4, 1.8, 15.4 / 1.9},
      {"nothing came in", 2.0, 0.0, 0.0, 0.0, 0.0, 2.5, 10.0},
      {"more out than held and came in", 2.0, 0.0, 0.0, 0.4, 0.4, 3.0, 20.4 / 2.4},
      {"nothing left to carry it", 0.0, 0.0, 0.0, 0.0, 0.0, 0.1, 0.0},
      {"a dried cell gives what came in", -0.05, 0.0, 0.0, 0.6, 0.3, 0.4, 2.0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(outflowConcentration(10.0, c.held, c.pricedMass, c.pricedVolume, c.inMass, c.inVolume, c.freeOut),
                c.expected, 1e-12)
        << c.name;
}

TEST(GroundwaterCell, KeptAndInflowConcentration_MixesWhatItKeptWithWhatCameIn) {
  EXPECT_DOUBLE_EQ(keptAndInflowConcentration(10.0, 1.0, 3.0, 3.0), (10.0 + 3.0) / 4.0);
  EXPECT_DOUBLE_EQ(keptAndInflowConcentration(10.0, 1e-20, 0.0, 0.0), 10.0);  // nearly empty: still its own
  EXPECT_DOUBLE_EQ(keptAndInflowConcentration(10.0, 0.0, 2.0, 0.5), 4.0);
  EXPECT_DOUBLE_EQ(keptAndInflowConcentration(10.0, -1e-18, 0.0, 0.0), 0.0);  // a rounding below 0 keeps nothing
  EXPECT_DOUBLE_EQ(keptAndInflowConcentration(10.0, 0.0, 0.0, 0.0), 0.0);
}

// 4 m3 left at 10 after the transport priced the wells' 1 m3 at 10: wells that
// took 6 instead spare 4, so the cell keeps 44 in 4 m3; wells that took 60
// take 50 more than it had: it keeps none, and 10 are short.
TEST(GroundwaterCell, WithWellsOwnTracer_TheCellKeepsWhatTheyDidNotTake_NeverBelowZero) {
  struct Case {
    double conc, spared, water, expected, shortfall;
  } cases[] = {
      {10.0, 4.0, 4.0, 11.0, 0.0},
      {10.0, 0.0, 4.0, 10.0, 0.0},
      {10.0, -30.0, 4.0, 2.5, 0.0},
      {10.0, -50.0, 4.0, 0.0, 10.0},
      {10.0, -5.0, 0.0, 10.0, 0.0},  // no water left: the caller books what stayed
  };
  for (const Case& c : cases) {
    double shortfall = 0.0;
    EXPECT_DOUBLE_EQ(withWellsOwnTracer(c.conc, c.spared, c.water, shortfall), c.expected) << c.spared;
    EXPECT_DOUBLE_EQ(shortfall, c.shortfall) << c.spared;
  }
}

}  // namespace
}  // namespace tarnu
