// Soil column: the flux limiter, the correction of over-filled and
// over-drained layers, and the water contents of a round.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "soil/soil_column.h"
#include "soil_column_fixture.h"

namespace tarnu {
namespace {

using test::TestColumn;

TEST(SoilColumnLimitFlux, AFluxThatWouldOverfillTheUpperLayerIsScaled) {
  struct Case {
    const char* what;
    float qTop, q;  // through the top and the bottom of layer 1 [m/s]
    double expected;
  };
  // Room of layer 1: (0.4 - 0.39) * 0.2 m / 100 s = 2e-5 m/s.
  const Case cases[] = {
      {"scaled by the room over the flux", 0.0f, 1e-4f, 2e-5},
      {"none when the room exceeds the flux", -1e-4f, 1e-6f, 0.0},
      {"a flux leaving the layer is kept", -1e-4f, -1e-6f, -1e-6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestColumn col(test::uniformSoil(3), 0.2, 3, 0.0);  // layer bottoms exact in float
    col.setLayer(1, 0.39);
    col.v.q[0] = c.qTop;
    col.v.q[1] = c.q;
    col.v.h[1] = col.v.h[2] = 999.0f;  // level heads: only the room limits
    EXPECT_NEAR(LimitFlux(col.v, 1, 100.0), c.expected, 1e-11);
    EXPECT_EQ(col.v.limitFluxPasses, 0);
  }
}

// Heads after a step of dt with the flux q through the bottom of layer 1 [m].
void headsAfter(const TestColumn& col, double q, double dt, double& ha, double& hb) {
  const SoilColumnView& v = col.v;
  const double ta = (q - v.interflow[1] - v.q[0]) * dt / 0.2 + v.theta0[1];
  const double tb = (v.q[2] - v.interflow[2] - q) * dt / 0.2 + v.theta0[2];
  ha = 999.9 - col.soil.GetSuctionAtWaterContent(1, ta);
  hb = 999.7 - col.soil.GetSuctionAtWaterContent(1, tb);
}

TEST(SoilColumnLimitFlux, AnOvershootingFluxIsBisectedUntilTheHeadsMeet) {
  // A wet layer over a dry one; the Darcy flux would leave the lower one wetter.
  TestColumn col(test::uniformSoil(3), 0.2, 3);
  col.setLayer(1, 0.35);
  col.setLayer(2, 0.12);
  col.v.h[1] = 999.0f;
  col.v.h[2] = 990.0f;
  const double dt = 3600.0;
  const float q0 = -5e-5f;
  col.v.q[1] = q0;
  col.v.interflow[1] = 1e-6;
  double ha = 0, hb = 0;
  headsAfter(col, q0, dt, ha, hb);
  ASSERT_GT(hb, ha + 0.001);  // it overshoots as it stands
  const float q = LimitFlux(col.v, 1, dt);
  EXPECT_GT(col.v.limitFluxPasses, 0);
  EXPECT_LE(col.v.limitFluxPasses, kLimitFluxMaxPasses);
  EXPECT_LT(q, 0.0f);
  EXPECT_GT(q, q0);
  headsAfter(col, q, dt, ha, hb);
  EXPECT_LE(std::fabs(hb - ha), 0.001 + 1e-5);
  // The interflow moved in step with the flux.
  EXPECT_NEAR(col.v.interflow[1] / 1e-6, static_cast<double>(q) / q0, 1e-6);
}

TEST(SoilColumnLimitFlux, AFluxThatOvershootsEvenAtZeroEndsAfter51Passes) {
  // Heads of the round falling downward, but the layers' own contents say the
  // other way round: no flux balances them, and the bisection runs out.
  TestColumn col(test::uniformSoil(3), test::kThetaAt12, 3);
  col.setLayer(2, test::kThetaAt08);
  col.v.h[1] = 999.0f;
  col.v.h[2] = 990.0f;
  col.v.q[1] = -1e-6f;
  const float q = LimitFlux(col.v, 1, 3600.0);
  EXPECT_EQ(col.v.limitFluxPasses, kLimitFluxMaxPasses);
  EXPECT_NEAR(q, 0.0f, 1e-20f);
}

// The limiter as its rule reads, every pass looked up in the tables: the
// share f of the flux (and of the interflow) kept moves by halving steps, back
// while the heads after the step overshoot, forward while they do not, and
// stops where they meet within 1 mm.
struct PassByPass {
  float q = 0.0f;
  double interflow = 0.0;
  std::int64_t passes = 0;
};
PassByPass limitPassByPass(const SoilColumnView& v, int l, double dt) {
  const SoilType& soil = *v.soil;
  const double dzA = static_cast<double>(v.z[l - 1]) - v.z[l];
  const double dzB = static_cast<double>(v.z[l]) - v.z[l + 1];
  const double midA = (static_cast<double>(v.z[l - 1]) + v.z[l]) / 2.0;
  const double midB = (static_cast<double>(v.z[l]) + v.z[l + 1]) / 2.0;
  double q = v.q[l];
  double i = v.interflow[l];
  const double thetaSat = soil.theta_sat[static_cast<std::size_t>(l)];
  if ((q - i - v.q[l - 1]) * dt / dzA + v.theta0[l] > thetaSat && q > 0.0) {
    const double f = std::fabs((thetaSat - v.theta0[l]) * dzA / dt) / q;
    q = f >= 1.0 ? 0.0 : f * q;
  }
  // Head of the lower layer less that of the upper after the step.
  auto headGap = [&](double flux, double inter) {
    const double ta = (flux - inter - v.q[l - 1]) * dt / dzA + v.theta0[l];
    const double tb = (v.q[l + 1] - v.interflow[l + 1] - flux) * dt / dzB + v.theta0[l + 1];
    return (midB - soil.GetSuctionAtWaterContent(l, tb)) - (midA - soil.GetSuctionAtWaterContent(l, ta));
  };
  const double sign = v.h[l] > v.h[l + 1] ? 1.0 : v.h[l] < v.h[l + 1] ? -1.0 : 0.0;
  PassByPass out{static_cast<float>(q), v.interflow[l], 0};
  if (sign == 0.0 || !(sign * headGap(q, i) > kFluxHeadTolerance)) return out;
  const double q0 = q;
  const double i0 = i;
  double step = 0.5;
  double direction = -1.0;
  for (out.passes = 1; out.passes <= kLimitFluxMaxPasses; ++out.passes) {
    q += q0 * step * direction;
    i += i0 * step * direction;
    step *= 0.5;
    const double gap = headGap(q, i);
    const bool over = sign * gap > kFluxHeadTolerance;
    if (!over && std::fabs(gap) <= kFluxHeadTolerance) break;
    direction = over ? -1.0 : 1.0;
  }
  out.passes = std::min<std::int64_t>(out.passes, kLimitFluxMaxPasses);
  out.q = static_cast<float>(q);
  out.interflow = i;
  return out;
}

void expectEveryPassLookedUp(const SoilType& soil, bool fewKinds);

// Random interfaces of a sand over a loam, wet and dry, falling and rising,
// with and without interflow, up to the saturated and the dry ends of the
// tables: the limiter gives the flux, interflow and pass count of the
// pass-by-pass rule, bit for bit, also where it ends the passes early. So it
// does over a clay whose table stays at theta_sat over its first suctions and
// a gravel that reaches theta_res long before 150 m (table intervals of no
// width at either end).
TEST(SoilColumnLimitFlux, TheFluxOfEveryPassLookedUp) {
  const test::LayerParams sand{0.1, 8e-5, 0.43, 0.045, 14.5, 2.68}, loam{0.2, 3e-6, 0.43, 0.078, 3.6, 1.56};
  const test::LayerParams clay{0.1, 1e-7, 0.45, 0.1, 1e-6, 1.2}, gravel{0.2, 1e-3, 0.4, 0.02, 1e3, 8.0};
  expectEveryPassLookedUp(test::soilOfLayers({sand, loam, loam}), false);
  for (const SoilType& soil : {test::soilOfLayers({clay, gravel, gravel}), test::soilOfLayers({gravel, clay, clay})})
    expectEveryPassLookedUp(soil, true);
}

void expectEveryPassLookedUp(const SoilType& soil, bool fewKinds) {
  TestColumn col(soil, 0.2, 3);
  std::uint32_t seed = 2718u;
  auto uniform = [&seed](double a, double b) {
    seed = seed * 1664525u + 1013904223u;
    return a + (b - a) * static_cast<double>(seed >> 8) / 16777216.0;
  };
  int allBack = 0, found = 0, mixedRising = 0, mixedRisingAllBack = 0;
  constexpr int kInterfaces = 4000;
  for (int n = 0; n < kInterfaces; ++n) {
    for (int l = 1; l <= 2; ++l) {
      const std::size_t u = static_cast<std::size_t>(l);
      // Shares of the pore range from below theta_res to above theta_sat.
      const double share = n % 5 == 0 ? uniform(0.95, 1.1) : n % 7 == 0 ? uniform(-0.1, 0.05) : uniform(0.0, 1.0);
      col.setLayer(l, soil.theta_res[u] + share * (soil.theta_sat[u] - soil.theta_res[u]));
    }
    const bool falling = n % 2 == 0;
    col.v.h[1] = falling ? 999.0f : 990.0f;
    col.v.h[2] = falling ? 990.0f : 999.0f;
    const double dt = n % 3 == 0 ? 3600.0 : 600.0;
    const double size = n % 4 == 0 ? 1e-8 : n % 4 == 1 ? 1e-6 : 2e-5;
    col.v.q[0] = static_cast<float>(uniform(-size, size));
    col.v.q[1] = static_cast<float>(falling ? -uniform(0.0, size) : uniform(0.0, size));
    if (n % 11 == 0) col.v.q[1] = 0.0f;
    col.v.q[2] = static_cast<float>(uniform(-size, size));
    // Interflow above the upward flux at times: the contents then move against each other.
    col.v.interflow[1] = n % 3 == 1 ? uniform(0.0, 2.0 * size) : 0.0;
    col.v.interflow[2] = n % 5 == 2 ? uniform(0.0, size) : 0.0;
    const PassByPass expected = limitPassByPass(col.v, 1, dt);
    const bool againstInterflow = !falling && col.v.interflow[1] > static_cast<double>(col.v.q[1]);
    col.v.limitFluxPasses = 0;
    const float q = LimitFlux(col.v, 1, dt);
    ASSERT_EQ(q, expected.q) << "interface " << n;
    ASSERT_EQ(col.v.interflow[1], expected.interflow) << "interface " << n;
    ASSERT_EQ(col.v.limitFluxPasses, expected.passes) << "interface " << n;
    if (expected.passes == kLimitFluxMaxPasses) ++allBack;
    if (expected.passes > 0 && expected.passes < kLimitFluxMaxPasses) ++found;
    if (!falling && expected.passes > 0 && col.v.interflow[1] > 0.0 && col.v.q[1] < col.v.interflow[1]) ++mixedRising;
    if (againstInterflow && expected.passes == kLimitFluxMaxPasses) ++mixedRisingAllBack;
  }
  if (fewKinds) return;
  // Each kind of interface comes up often.
  EXPECT_GT(allBack, kInterfaces / 20);
  EXPECT_GT(found, kInterfaces / 20);
  EXPECT_GT(mixedRising, kInterfaces / 200);
  EXPECT_GT(mixedRisingAllBack, kInterfaces / 400) << "rising against its interflow, overshooting at every share";
}

// Interfaces built on the edges of the limiter's early end, between a layer of
// 0.1 m over one of 0.2 m (mid-layer heads 0.15 m apart), both through the
// table of the upper layer, nothing else flowing:
// - falling, the heads at zero flux 0.5 mm inside the tolerance, or 0.5 mm or
//   just beyond it: inside, the passes find a flux; beyond, all step back;
// - rising with more interflow than the flux: the lower layer over-full until
//   three quarters of the flux, the upper one drying. The heads overshoot at
//   zero flux and at the whole flux but meet at half of it, where the first
//   pass ends.
TEST(SoilColumnLimitFlux, TheSmallestShareEndsThePassesOnlyWhereItDecides) {
  const SoilType soil = test::soilOfLayers({{0.1}, {0.2}, {0.2}});
  const double dt = 3600.0;
  const double gap0 = 0.15;  // mid-layer height of the upper layer over the lower [m]
  auto content = [&](double suction) { return soil.GetWaterContentAtSuction(1, suction); };
  struct Case {
    const char* what;
    bool falling;
    double theta0A, theta0B, q, interflow;
    bool allBack;
  };
  const double sB = 0.3;  // suction of the lower layer, falling cases [m]
  const double sA0 = 0.1, sAHalf = gap0, sA1 = 2.0 * (content(sAHalf) - content(sA0));
  const double cB = 4.0 * (soil.theta_sat[1] - content(sAHalf + 0.8));  // lower layer's drop at the whole flux
  const double qUp = cB * 0.2 / dt;
  const double iUp = qUp + sA1 * 0.1 / dt * -1.0;
  const Case cases[] = {
      {"falling, 0.5 mm inside", true, content(gap0 + sB + 0.0005), content(sB), -1e-5, 0.0, false},
      {"falling, 0.5 mm beyond", true, content(gap0 + sB + 0.0015), content(sB), -1e-5, 0.0, true},
      {"falling, just beyond", true, content(gap0 + sB + 0.001 + 1e-7), content(sB), -1e-5, 0.0, true},
      {"rising against its interflow", false, content(sA0), soil.theta_sat[1] + 0.75 * cB, qUp, iUp, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestColumn col(soil, 0.2, 3);
    col.setLayer(1, c.theta0A);
    col.setLayer(2, c.theta0B);
    col.v.h[1] = c.falling ? 999.0f : 990.0f;
    col.v.h[2] = c.falling ? 990.0f : 999.0f;
    col.v.q[1] = static_cast<float>(c.q);
    col.v.interflow[1] = c.interflow;
    const PassByPass expected = limitPassByPass(col.v, 1, dt);
    ASSERT_GT(expected.passes, 0) << "the whole flux overshoots";
    EXPECT_EQ(expected.passes == kLimitFluxMaxPasses, c.allBack);
    const float q = LimitFlux(col.v, 1, dt);
    EXPECT_EQ(q, expected.q);
    EXPECT_EQ(col.v.interflow[1], expected.interflow);
    EXPECT_EQ(col.v.limitFluxPasses, expected.passes);
  }
}

TEST(SoilColumnCorrection, EachCutInTheOrderOfItsLayer) {
  struct Case {
    const char* what;
    double theta0;   // of layer 2
    float q1, q2;    // through its top and its bottom [m/s]
    double i2, s2, x2;
    bool groundwater;
    int interaction;
    float q1After, q2After;
    double i2After, s2After, x2After, reinfiltration, exfiltration, thetaAfter;
  };
  // Layer 2: d 0.2 m, theta 0.05..0.4, over dt 200 s: 1e-5 m/s moves 0.01 of content.
  const Case cases[] = {
      {"excess: less inflow from above", 0.39, -2e-5f, 0, 0, 0, 0, false, 0, -1e-5f, 0, 0, 0, 0, 3e-5, 5e-5, 0.4},
      {"excess: less inflow from below under an outflow through the top", 0.39, 1e-5f, 4e-5f, 0, 0, 0, false, 0,
       1e-5f, 2e-5f, 0, 0, 0, 3e-5, 5e-5, 0.4},
      {"excess: the inflow from above turned outflow, the rest from below", 0.39, -0.5e-5f, 1.5e-5f, 0, 0, 0, false,
       0, 0, 1e-5f, 0, 0, 0, 3e-5, 5e-5, 0.4},
      {"excess: river re-infiltration", 0.39, 0, 0, 0, 2e-5, 0, true, 2, 0, 0, 0, 1e-5, 0, 2e-5, 5e-5, 0.4},
      {"excess: river re-infiltration kept with interaction 1", 0.39, 0, 0, 0, 2e-5, 0, true, 1, 0, 0, 0, 2e-5, 0,
       3e-5, 5e-5, 0.41},
      {"deficit: less upward outflow through the top", 0.06, 2e-5f, 0, 0, 0, 0, false, 0, 1e-5f, 0, 0, 0, 0, 3e-5,
       5e-5, 0.05},
      {"deficit: less downward outflow through the bottom", 0.06, 0, -2e-5f, 0, 0, 0, false, 0, 0, -1e-5f, 0, 0, 0,
       3e-5, 5e-5, 0.05},
      {"deficit: the top first, then the bottom", 0.06, 0.5e-5f, -1.5e-5f, 0, 0, 0, false, 0, 0, -1e-5f, 0, 0, 0,
       3e-5, 5e-5, 0.05},
      {"deficit: interflow", 0.06, 0, 0, 2e-5, 0, 0, false, 0, 0, 0, 1e-5, 0, 0, 3e-5, 5e-5, 0.05},
      {"deficit: river exfiltration", 0.06, 0, 0, 0, 0, 2e-5, true, 1, 0, 0, 0, 0, 1e-5, 3e-5, 4e-5, 0.05},
      {"deficit: river exfiltration kept without a groundwater model", 0.06, 0, 0, 0, 0, 2e-5, false, 1, 0, 0, 0, 0,
       2e-5, 3e-5, 5e-5, 0.04},
      {"deficit: a layer drier than theta_res keeps its start", 0.04, 0, -2e-5f, 0, 0, 0, false, 0, 0, 0, 0, 0, 0,
       3e-5, 5e-5, 0.04},
  };
  const double dt = 200.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestColumn col(test::uniformSoil(3), 0.2, 3);
    col.setLayer(2, c.theta0);
    col.s.groundwaterActive = c.groundwater;
    col.s.surfaceWaterInteraction = c.interaction;
    col.v.q[1] = c.q1;
    col.v.q[2] = c.q2;
    col.v.interflow[2] = c.i2;
    col.v.source[2] = c.s2;
    col.v.sink[2] = c.x2;
    RiverExchangeTotals river{3e-5, 5e-5};
    CorrectFluxes(col.v, col.s, dt, kCorrectionPasses, river);
    EXPECT_NEAR(col.v.q[1], c.q1After, 1e-11);
    EXPECT_NEAR(col.v.q[2], c.q2After, 1e-11);
    EXPECT_NEAR(col.v.interflow[2], c.i2After, 1e-11);
    EXPECT_NEAR(col.v.source[2], c.s2After, 1e-11);
    EXPECT_NEAR(col.v.sink[2], c.x2After, 1e-11);
    EXPECT_NEAR(river.reinfiltration, c.reinfiltration, 1e-11);
    EXPECT_NEAR(river.exfiltration, c.exfiltration, 1e-11);
    UpdateWaterContent(col.v, col.s, dt, 1);
    EXPECT_NEAR(col.v.theta[2], c.thetaAfter, 1e-6);
  }
}

TEST(SoilColumnCorrection, OverfilledAndOverdrainedLayersEndInBoundsAndTheColumnBalances) {
  // Rain pours into a nearly saturated layer 2 while layer 4 drains into a
  // dry layer 5 faster than it holds water; layer 3 passes water on both ways.
  TestColumn col(test::uniformSoil(6), 0.2, 6);
  col.setLayer(1, 0.38);
  col.setLayer(2, 0.395);
  col.setLayer(4, 0.07);
  const double dt = 600.0;
  col.v.q[0] = -3e-5f;
  col.v.q[1] = -3e-5f;
  col.v.q[2] = -1e-6f;
  col.v.q[3] = -2e-5f;
  col.v.q[4] = -5e-5f;
  col.v.interflow[3] = 5e-6;
  RiverExchangeTotals river;
  CorrectFluxes(col.v, col.s, dt, kCorrectionPasses, river);
  UpdateWaterContent(col.v, col.s, dt, 1);
  for (int l = 1; l <= 6; ++l) {
    EXPECT_LE(col.v.theta[l], 0.4 + 1e-6) << "layer " << l;
    EXPECT_GE(col.v.theta[l], 0.05 - 1e-6) << "layer " << l;
  }
  EXPECT_NEAR(col.storedChange(), col.boundaryWater(dt), 1e-12);
  EXPECT_GT(col.v.q[0], -3e-5f);  // the surface took less: the rest is excess
}

// Columns in which cuts run up and down over several passes: a pass after the
// first that visits only the layers next to the cuts of the pass before must
// end where passes over every layer end (one such pass per call), bit for bit.
TEST(SoilColumnCorrection, PassesNextToTheCutsEndWherePassesOverEveryLayerEnd) {
  constexpr int kLayers = 8;
  const SoilType soil = test::soilOfLayers({{0.1, 8e-5, 0.43, 0.045, 14.5, 2.68},
                                            {0.1, 8e-5, 0.43, 0.045, 14.5, 2.68},
                                            {0.2, 3e-6, 0.43, 0.078, 3.6, 1.56},
                                            {0.2, 3e-6, 0.43, 0.078, 3.6, 1.56},
                                            {0.3, 5e-7, 0.38, 0.068, 0.8, 1.09},
                                            {0.3, 5e-7, 0.38, 0.068, 0.8, 1.09},
                                            {0.3, 5e-7, 0.38, 0.068, 0.8, 1.09},
                                            {0.3, 5e-7, 0.38, 0.068, 0.8, 1.09}});
  TestColumn few(soil, 0.2, kLayers);
  TestColumn every(soil, 0.2, kLayers);
  std::uint32_t seed = 12345u;
  auto uniform = [&seed](double a, double b) {
    seed = seed * 1664525u + 1013904223u;
    return a + (b - a) * static_cast<double>(seed >> 8) / 16777216.0;
  };
  int manyPasses = 0;
  constexpr int kColumns = 400;
  for (int n = 0; n < kColumns; ++n) {
    const bool river = n % 2 == 1;
    const double dt = n % 3 == 0 ? 3600.0 : 600.0;
    const int g = 3 + n % 6;
    for (TestColumn* col : {&few, &every}) {
      col->s.groundwaterLayer = g;
      col->s.groundwaterActive = river;
      col->s.surfaceWaterInteraction = river ? 2 : 0;
      col->v.activeCount = n % 4;
    }
    const std::uint32_t start = seed;
    for (TestColumn* col : {&few, &every}) {
      seed = start;  // both columns draw the same state
      for (int l = 0; l <= kLayers; ++l) {
        const std::size_t u = static_cast<std::size_t>(l);
        // Near the bounds of the layer, so that many layers leave them.
        const double share = uniform(0.0, 1.0) < 0.5 ? uniform(0.9, 1.0) : uniform(-0.05, 0.1);
        col->setLayer(l, soil.theta_res[u] + share * (soil.theta_sat[u] - soil.theta_res[u]));
        col->v.q[u] = static_cast<float>(uniform(-8e-5, 4e-5));
        col->v.interflow[u] = uniform(0.0, 1.0) < 0.3 ? uniform(0.0, 2e-6) : 0.0;
        col->v.source[u] = river && uniform(0.0, 1.0) < 0.3 ? uniform(0.0, 3e-6) : 0.0;
        col->v.sink[u] = river && uniform(0.0, 1.0) < 0.3 ? uniform(0.0, 3e-6) : 0.0;
        col->v.provisional[u] = 0.0;
      }
    }
    RiverExchangeTotals riverFew{1e-4, 1e-4};
    RiverExchangeTotals riverEvery{1e-4, 1e-4};
    CorrectFluxes(few.v, few.s, dt, kCorrectionPasses, riverFew);
    int changing = 0;  // passes over every layer that still cut something
    for (int pass = 0; pass < kCorrectionPasses; ++pass) {
      const std::vector<float> before = every.store.q;
      const std::vector<double> interflowBefore = every.store.interflow;
      CorrectFluxes(every.v, every.s, dt, 1, riverEvery);
      if (every.store.q != before || every.store.interflow != interflowBefore) changing = pass + 1;
    }
    if (changing >= 3) ++manyPasses;
    for (int l = 0; l <= kLayers; ++l) {
      const std::size_t u = static_cast<std::size_t>(l);
      ASSERT_EQ(few.store.q[u], every.store.q[u]) << "column " << n << " layer " << l;
      ASSERT_EQ(few.store.interflow[u], every.store.interflow[u]) << "column " << n << " layer " << l;
      ASSERT_EQ(few.store.source[u], every.store.source[u]) << "column " << n << " layer " << l;
      ASSERT_EQ(few.store.sink[u], every.store.sink[u]) << "column " << n << " layer " << l;
      ASSERT_EQ(few.store.provisional[u], every.store.provisional[u]) << "column " << n << " layer " << l;
    }
    ASSERT_EQ(riverFew.reinfiltration, riverEvery.reinfiltration) << "column " << n;
    ASSERT_EQ(riverFew.exfiltration, riverEvery.exfiltration) << "column " << n;
  }
  // The columns do reach the later passes that skip layers.
  EXPECT_GT(manyPasses, kColumns / 10);
}

TEST(SoilColumnUpdate, AveragedIterateThenRunningMean) {
  // One layer of 0.1 m fed for 100 s: the rate r [m/s] makes theta 0.2 + 1000 r.
  TestColumn col(test::uniformSoil(1, {0.1}), 0.2, 1);
  struct Round {
    float input;
    double theta, thetaBar, change;
  };
  const Round rounds[] = {
      {1e-5f, 0.21, 0.205, 0.01},   // (0.21 + 0.2) / 2
      {2e-5f, 0.22, 0.215, 0.01},   // (0.22 + 0.21) / 2
      {3e-5f, 0.23, 0.225, 0.01},   // (0.23 + 0.22) / 2
      {1e-5f, 0.21, 0.2175, 0.02},  // (1 * 0.225 + 0.21) / 2
      {3e-5f, 0.23, 0.2216666667, 0.02},  // (2 * 0.2175 + 0.23) / 3
      {2e-5f, 0.22, 0.22125, 0.01},       // (3 * 0.2216667 + 0.22) / 4
  };
  int round = 0;
  for (const Round& r : rounds) {
    SCOPED_TRACE(round + 1);
    col.v.q[0] = -r.input;
    EXPECT_NEAR(UpdateWaterContent(col.v, col.s, 100.0, ++round), r.change, 1e-7);
    EXPECT_NEAR(col.v.theta[1], r.theta, 1e-7);
    EXPECT_NEAR(col.v.thetaBar[1], r.thetaBar, 1e-7);
  }
}

}  // namespace
}  // namespace tarnu
