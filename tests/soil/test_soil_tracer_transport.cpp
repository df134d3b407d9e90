// Solute transport kernels of the soil column against hand-computed values:
// one column of three 0.1 m layers over one sub-step of 1000 s.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "soil/soil_tracer_transport.h"

namespace tarnu {
namespace {

constexpr int kL = 3;
constexpr double kDt = 1000.0;      // [s]
constexpr double kScale = 1e6;      // [mm per m/s]

struct Case {
  const char* what;
  bool load;
  double maxConc;
  double decay;
  int g;                           // top of the saturated zone
  std::array<float, 4> S;          // start, surface store first
  std::array<double, 4> theta0;    // [-]
  std::array<double, 4> theta;     // [-]
  std::array<float, 4> q;          // [m/s]
  std::array<double, 4> interflow;  // [m/s]
  double surfaceWater;             // [mm]
  std::array<float, 4> expected;
  double expectedInterflow;
  double expectedDecayed;
};

// The column of three 0.1 m layers (theta_sat 0.4) without interflow, with
// the drained baseflow and the water pushed up given per layer.
struct StillColumn {
  std::vector<double> d = std::vector<double>(kL + 1, 0.1), sat = std::vector<double>(kL + 1, 0.4),
                      zero = std::vector<double>(kL + 1, 0.0), drained = zero, filled = zero, share = zero;
  std::array<float, 4> q{};
  TracerWaterTerms terms(int g, const double* theta0, const double* theta) const {
    TracerWaterTerms w;
    w.maxLayers = kL;
    w.groundwaterLayer = g;
    w.theta0 = theta0;
    w.theta = theta;
    w.thickness = d.data();
    w.thetaSat = sat.data();
    w.q = q.data();
    w.interflow = zero.data();
    w.drained = drained.data();
    w.filled = filled.data();
    w.dt = kDt;
    w.scale = kScale;
    return w;
  }
};

TEST(SoilTracerTransport, MovesTheTracerWithTheWaterOfTheSubStep) {
  const Case cases[] = {
      // 1 mm of layer 1's 20 mm leaves downward: 1/20 of its load, 10 * 0.05 = 0.5.
      {"a downward flux carries its share of the load", true, 0.0, 1.0, 3, {0, 10, 0, 0}, {0, 0.2, 0.2, 0.2},
       {0, 0.19, 0.21, 0.2}, {0, -1e-6f, 0, 0}, {0, 0, 0, 0}, 0.0, {0, 9.5f, 0.5f, 0}, 0.0, 0.0},
      // The same 1 mm may carry 0.2 at most.
      {"a load leaves at maxConc at the most", true, 0.2, 1.0, 3, {0, 10, 0, 0}, {0, 0.2, 0.2, 0.2},
       {0, 0.19, 0.21, 0.2}, {0, -1e-6f, 0, 0}, {0, 0, 0, 0}, 0.0, {0, 9.8f, 0.2f, 0}, 0.0, 0.0},
      // 2 mm interflow from 1 mm of water: share 1/2, and the layer gives its whole load of 4.
      {"outflows above the water export at most the water and its load", true, 0.0, 1.0, 3, {0, 4, 0, 0},
       {0, 0.01, 0.2, 0.2}, {0, 0.0, 0.2, 0.2}, {0, 0, 0, 0}, {0, 2e-6, 0, 0}, 0.0, {0, 0, 0, 0}, 4.0, 0.0},
      // 2 of 3 mm at the surface infiltrate: 2/3 of 6 enter layer 1.
      {"infiltration takes its share of the surface store", true, 0.0, 1.0, 3, {6, 0, 0, 0}, {0, 0.2, 0.2, 0.2},
       {0, 0.22, 0.2, 0.2}, {-2e-6f, 0, 0, 0}, {0, 0, 0, 0}, 3.0, {2, 4, 0, 0}, 0.0, 0.0},
      // 1 mm comes up from layer 2's 20 mm: 0.5 of its 10.
      {"an upward flux brings the layer below's share", true, 0.0, 1.0, 3, {0, 0, 10, 0}, {0, 0.2, 0.2, 0.2},
       {0, 0.21, 0.19, 0.2}, {0, 1e-6f, 0, 0}, {0, 0, 0, 0}, 0.0, {0, 0.5f, 9.5f, 0}, 0.0, 0.0},
      // Layers 2 and 3 share their 12 by water (6 each), then everything halves: 7.5 decayed.
      {"the saturated zone mixes, then the tracer decays", true, 0.0, 0.5, 2, {1, 2, 4, 8}, {0, 0.2, 0.2, 0.2},
       {0, 0.2, 0.2, 0.2}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0.0, {0.5f, 1, 3, 3}, 0.0, 7.5},
      // Concentration 5 in 1 mm leaves with 10 mm (share 0.1): amount 5 into layer 2's 21 mm; layer 1 dry gets 0.
      {"a concentration tracer: a dry layer gets 0, the next the amount over its water", false, 0.0, 1.0, 3,
       {0, 5, 0, 0}, {0, 0.01, 0.2, 0.2}, {0, 0.0, 0.21, 0.2}, {0, -1e-5f, 0, 0}, {0, 0, 0, 0}, 0.0,
       {0, 0, static_cast<float>(5.0 / 21.0), 0}, 0.0, 0.0},
      // A concentration of 4 in the 3 mm left at the surface, the water arriving over the
      // sub-step at factor 0.5: 4 * 0.5 / ln 2 = 2.885390 is left, 3 * 1.114610 decayed.
      {"a concentration tracer's surface water decays and books it", false, 0.0, 0.5, 3, {4, 0, 0, 0},
       {0, 0.2, 0.2, 0.2}, {0, 0.2, 0.2, 0.2}, {0, 0, 0, 0}, {0, 0, 0, 0}, 3.0, {2.885390f, 0, 0, 0}, 0.0, 3.343829},
      // Layers 2 and 3 of concentrations 1 and 3 at water 0.1 and 0.3 mix to 2.5.
      {"a concentration tracer mixes by water in the saturated zone", false, 0.0, 1.0, 2, {0, 7, 1, 3},
       {0, 0.2, 0.1, 0.3}, {0, 0.2, 0.1, 0.3}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0.0, {0, 7, 2.5f, 2.5f}, 0.0, 0.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<double> d(kL + 1, 0.1), sat(kL + 1, 0.4), zero(kL + 1, 0.0), share(kL + 1, 0.0);
    TracerWaterTerms w;
    w.maxLayers = kL;
    w.groundwaterLayer = k.g;
    w.theta0 = k.theta0.data();
    w.theta = k.theta.data();
    w.thickness = d.data();
    w.thetaSat = sat.data();
    w.q = k.q.data();
    w.interflow = k.interflow.data();
    w.drained = zero.data();
    w.filled = zero.data();
    w.dt = kDt;
    w.scale = kScale;
    w.surfaceWater = k.surfaceWater;
    tracerOutflowShares(w, share.data());
    TracerKind kind;
    kind.load = k.load;
    kind.maxConc = k.maxConc;
    kind.decay = k.decay;
    std::array<float, 4> S = k.S, start{};
    double gw = 0.0;
    const TracerColumnFlows f = CalcSoilTracerTransport(w, kind, share.data(), S.data(), start.data(), gw);
    for (int l = 0; l <= kL; ++l) EXPECT_NEAR(S[l], k.expected[l], 1e-5) << "layer " << l;
    EXPECT_NEAR(f.interflow, k.expectedInterflow, 1e-9);
    EXPECT_NEAR(f.decayed, k.expectedDecayed, 1e-6);
    EXPECT_EQ(start, k.S) << "the start copy";
  }
}

// With an aquifer the saturated layers 2 and 3 and the aquifer's water below the
// column (1 m full at theta_sat 0.4 of the lowest layer: 0.4 m at 0.01, a load
// of 4) are one store. Layer 3 drains 1 mm of its 20 (a load of 0.2), which
// stays in the store, and the store takes what the aquifer handed: 2 + 3.8 +
// 0.2 + 4 + 1 = 11 over 0.02 + 0.019 + 0.4 m of water. Handed -20, more than
// the store's 10, it gives its 10 and keeps 0.
TEST(SoilTracerTransport, WithAnAquifer_TheSaturatedZoneKeepsItsDrainedLoadAndTakesWhatTheAquiferHands) {
  const struct {
    double handed, taken;
    std::array<float, 4> expected;
    double gwConc;
  } cases[] = {{1.0, 1.0, {0, 1, static_cast<float>(0.02 * 11 / 0.439), static_cast<float>(0.019 * 11 / 0.439)}, 11 / 0.439 / 1000},
               {-20.0, -10.0, {0, 1, 0, 0}, 0.0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.handed);
    StillColumn col;
    col.drained[3] = 1e-6;
    const std::array<double, 4> theta0{0, 0.2, 0.2, 0.2}, theta{0, 0.2, 0.2, 0.19};
    TracerWaterTerms w = col.terms(2, theta0.data(), theta.data());
    w.groundwaterActive = true;
    w.aquiferBelow = 1.0;
    tracerOutflowShares(w, col.share.data());
    TracerKind kind;
    kind.fromAquifer = k.handed;
    std::array<float, 4> S{0, 1, 2, 4}, start{};
    double gw = 0.01;
    const TracerColumnFlows f = CalcSoilTracerTransport(w, kind, col.share.data(), S.data(), start.data(), gw);
    for (int l = 0; l <= kL; ++l) EXPECT_NEAR(S[l], k.expected[l], 1e-6) << "layer " << l;
    EXPECT_NEAR(gw, k.gwConc, 1e-9);
    EXPECT_NEAR(f.fromAquifer, k.taken, 1e-6);  // the layers hold float loads
    EXPECT_NEAR(f.baseflow, 0.2, 1e-6);
    // Nothing made or lost: the store's 10.2 (with the drained 0.2) and what it took.
    EXPECT_NEAR(S[2] + S[3] + gw * 1000.0 * 0.4, 10.0 + k.taken, 1e-5);
  }
}

// A saturated column (three layers of 40 mm) whose table pushed 2 mm over the
// surface, where 3 mm of rain at concentration 10 run off with it. The 2 mm
// are the saturated zone's water: they mix with its 120 mm (0.122 m) and leave
// it at the mixed concentration, none of the rain's. A concentration tracer of
// 1, 2 and 3: 0.24 conc m over 0.122 m; the surface water (10 * 3 + 2c) / 5. A
// load tracer of 4, 8 and 12: 24 over 0.122 m, of which 0.002 m go up.
TEST(SoilTracerTransport, WaterPushedOverTheSurface_LeavesTheSaturatedZoneAtItsConcentration) {
  const double c = 0.24 / 0.122;
  const double perMetre = 24.0 / 0.122;
  const struct {
    bool load;
    std::array<float, 4> S;
    std::array<float, 4> expected;
    double surfaced;
  } cases[] = {{false, {10, 1, 2, 3}, {static_cast<float>((30.0 + 2.0 * c) / 5.0), static_cast<float>(c),
                                       static_cast<float>(c), static_cast<float>(c)}, 2.0 * c},
               {true, {30, 4, 8, 12}, {static_cast<float>(30.0 + 0.002 * perMetre), static_cast<float>(0.04 * perMetre),
                                       static_cast<float>(0.04 * perMetre), static_cast<float>(0.04 * perMetre)},
                0.002 * perMetre}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.load ? "load" : "concentration");
    StillColumn col;
    col.filled[0] = 2e-6;  // 2 mm in the sub-step
    const std::array<double, 4> theta{0, 0.4, 0.4, 0.4};
    TracerWaterTerms w = col.terms(1, theta.data(), theta.data());
    w.surfaceWater = 5.0;  // the direct flow: 3 mm of rain and the 2 mm
    tracerOutflowShares(w, col.share.data());
    TracerKind kind;
    kind.load = k.load;
    std::array<float, 4> S = k.S, start{};
    double gw = 0.0;
    const TracerColumnFlows f = CalcSoilTracerTransport(w, kind, col.share.data(), S.data(), start.data(), gw);
    for (int l = 0; l <= kL; ++l) EXPECT_NEAR(S[l], k.expected[l], 1e-5) << "layer " << l;
    EXPECT_NEAR(f.surfaced, k.surfaced, 1e-6);
    // Nothing made or lost [conc * mm].
    const auto mass = [&](const std::array<float, 4>& x) {
      return k.load ? x[0] + x[1] + x[2] + x[3] : x[0] * 5.0 + 40.0 * (x[1] + x[2] + x[3]);
    };
    EXPECT_NEAR(mass(S), k.load ? 54.0 : 270.0, 1e-4);
  }
}

TEST(SoilTracerTransport, OutflowSharesLimitALayerToItsWater) {
  std::vector<double> d(kL + 1, 0.1), zero(kL + 1, 0.0), share(kL + 1, 0.0);
  // Layer 1: 1 mm of water, 2 mm interflow + 2 mm down -> 1/4. Layer 2: 10 mm, 4 mm up + 2 mm down -> 1.
  // Layer 3: dry, nothing to limit -> 1.
  const double theta0[] = {0, 0.01, 0.1, 0.0};
  const float q[] = {0, -2e-6f, -2e-6f, 0};
  const double interflow[] = {0, 2e-6, 0, 0};
  TracerWaterTerms w;
  w.maxLayers = kL;
  w.theta0 = theta0;
  w.thickness = d.data();
  w.q = q;
  w.interflow = interflow;
  w.drained = zero.data();
  w.dt = kDt;
  tracerOutflowShares(w, share.data());
  EXPECT_NEAR(share[1], 0.25, 1e-9);
  EXPECT_DOUBLE_EQ(share[2], 1.0);
  EXPECT_DOUBLE_EQ(share[3], 1.0);
}

TEST(SoilTracerTransport, SurfaceStoreAndDirectFlow) {
  struct SurfaceCase {
    const char* what;
    bool load, pond;
    double S0, added, cIn, pondWater;
    double expected;
  } inputs[] = {
      {"a load tracer adds water times concentration", true, false, 1.0, 4.0, 0.5, 0.0, 3.0},
      {"a concentration tracer without pond takes the input's", false, false, 7.0, 4.0, 0.5, 0.0, 0.5},
      {"a concentration tracer with pond mixes by water", false, true, 2.0, 1.0, 5.0, 3.0, 2.75},
      {"an empty pond with no water gives 0", false, true, 2.0, 0.0, 5.0, 0.0, 0.0},
  };
  for (const SurfaceCase& k : inputs) {
    SCOPED_TRACE(k.what);
    EXPECT_DOUBLE_EQ(tracerSurfaceInput(k.load, k.pond, k.S0, k.added, k.cIn, k.pondWater), k.expected);
  }
  struct DirectCase {
    const char* what;
    bool load;
    double maxConc;
    float S0;
    double direct, pondKept;
    double value;
    float left;
  } directs[] = {
      {"no pond: the whole store runs off", true, 0.0, 2.0f, 1.0, 0.0, 2.0, 0.0f},
      {"a pond keeps its share", true, 0.0, 2.0f, 1.0, 3.0, 0.5, 1.5f},
      {"at maxConc at the most", true, 0.5, 2.0f, 1.0, 0.0, 0.5, 1.5f},
      {"no direct flow takes nothing", true, 0.0, 2.0f, 0.0, 0.0, 0.0, 2.0f},
      {"a concentration tracer runs off at the store's", false, 0.0, 2.0f, 1.0, 3.0, 2.0, 2.0f},
  };
  for (const DirectCase& k : directs) {
    SCOPED_TRACE(k.what);
    float S0 = k.S0;
    EXPECT_DOUBLE_EQ(tracerDirectFlow(k.load, k.maxConc, S0, k.direct, k.pondKept), k.value);
    EXPECT_FLOAT_EQ(S0, k.left);
  }
}

// A store or a layer that gives all it holds keeps 0, never the rounding of
// the shares it gave below 0 (values where the shares add up to a rounding
// more than the whole), and what it gave is all it held.
TEST(SoilTracerTransport, AStoreGivingAllItHolds_KeepsZeroNotARoundingBelow) {
  {
    SCOPED_TRACE("the macropores take the whole surface store");
    float S[kL + 1] = {44.3452911f, 0.0f, 0.0f, 0.0f};
    const double before[kL + 1] = {0, 0.2, 0.2, 0.2};
    const double after[kL + 1] = {0, 0.21147886101247415, 0.22672069536088255, 0.24569810112787491};
    const double d[kL + 1] = {0, 0.1, 0.2, 0.3};
    const double moved = tracerMacroporeInput(true, 0.0, S, kL, before, after, d, 5.0, 5.0);
    EXPECT_GE(S[0], 0.0f);
    EXPECT_NEAR(moved, 44.3452911, 1e-5);
    EXPECT_NEAR(static_cast<double>(S[1]) + S[2] + S[3], 44.3452911, 1e-5);
  }
  {
    SCOPED_TRACE("interflow and the flow down take more than the top layer holds");
    const double d[kL + 1] = {0, 0.1, 0.1, 0.1}, zero[kL + 1] = {};
    const double theta0[kL + 1] = {0, 0.11127212542498136, 0.3, 0.3}, theta[kL + 1] = {0, 0.001, 0.3, 0.3};
    const double thetaSat[kL + 1] = {0, 0.45, 0.45, 0.45};
    const double interflow[kL + 1] = {0, 6.2795797496191803e-05, 0, 0};
    const float q[kL + 1] = {0, -3.47428104e-05f, 0, 0};
    TracerWaterTerms w;
    w.maxLayers = kL;
    w.groundwaterLayer = kL;
    w.theta0 = theta0;
    w.theta = theta;
    w.thickness = d;
    w.thetaSat = thetaSat;
    w.q = q;
    w.interflow = interflow;
    w.drained = zero;
    w.filled = zero;
    w.dt = kDt;
    w.scale = kScale;
    double share[kL + 1];
    tracerOutflowShares(w, share);
    ASSERT_LT(share[1], 1.0);
    float S[kL + 1] = {0.0f, 22.7303886f, 0.0f, 0.0f}, start[kL + 1];
    double gw = 0.0;
    const TracerColumnFlows f = CalcSoilTracerTransport(w, TracerKind{}, share, S, start, gw);
    EXPECT_GE(S[1], 0.0f);
    EXPECT_NEAR(f.interflow + S[2], 22.7303886, 1e-5);  // it went with the interflow and down into layer 2
  }
}

// The water reaching a soil carries the load its surface store kept: 6 units
// on 2 mm of surface water joined by 4 mm at 0.5 arrive at (6 + 2) / 6.
// Taken at the input's concentration alone, the 6 mm carried 3 of the 8.
TEST(SoilTracerTransport, ArrivingWater_CarriesTheSurfaceStoresLoad) {
  struct Arrival {
    double load, storedMm, otherMm, otherConc, conc;
  };
  const Arrival cases[] = {
      {6.0, 2.0, 4.0, 0.5, 8.0 / 6.0},
      {6.0, 3.0, 0.0, 0.9, 2.0},  // silting-up passed on all the water: its load alone
      {0.0, 0.0, 4.0, 0.5, 0.5},  // no surface water: the input as it is
      {6.0, 0.0, 0.0, 0.5, 0.0},  // no water arrives: nothing to form a concentration from
  };
  for (const Arrival& k : cases) {
    const double c = arrivingConcentration(k.load, k.storedMm, k.otherMm, k.otherConc);
    EXPECT_DOUBLE_EQ(c, k.conc) << k.load << " on " << k.storedMm << " mm + " << k.otherMm << " mm";
    EXPECT_NEAR(c * (k.storedMm + k.otherMm), k.storedMm + k.otherMm > 0.0 ? k.load + k.otherMm * k.otherConc : 0.0,
                1e-12);
  }
}

}  // namespace
}  // namespace tarnu
