// Decay of a store's mass over a step, each part for the time it was held.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "control/tracer_decay.h"
#include "control/tracer_info.h"
#include "framework/hydro_types.h"

namespace tarnu {
namespace {

// (1 - f) / ln(1/f) by hand: a half-life of one step leaves 0.5 of what was
// held and 0.5 / ln 2 = 0.7213475 of what arrived evenly; a daily step at a
// half-life of 10 d f = 2^-0.1 = 0.9330330, (1 - f) / (0.1 ln 2) = 0.9661297.
TEST(TracerDecay, EvenArrivalShareIsTheFactorIntegratedOverTheStep) {
  const struct {
    double factor, share;
  } cases[] = {
      {0.5, 0.7213475204},
      {0.9330329915, 0.9661297101},
      {std::exp(-1e-10), 1.0 - 0.5e-10},  // near 1: no cancellation
      {1.0, 1.0},                         // no decay
      {0.0, 0.0},                         // all gone at once
  };
  for (const auto& c : cases) EXPECT_NEAR(evenArrivalDecayShare(c.factor), c.share, 1e-9) << c.factor;
  // The daily factor of the tracer settings' own formula.
  EXPECT_NEAR(evenArrivalDecayShare(decayFactorForStep(10.0, 1440.0)), 0.9661297101, 1e-9);
}

// What a store holds at the end: the held part by f, the step's change by the even-arrival share.
TEST(TracerDecay, StoreKeepsItsHeldMassByTheFactorAndItsChangeByTheEvenShare) {
  const double f = 0.5, phi = 0.7213475204;
  const struct {
    const char* name;
    double held, undecayed, expected;
  } cases[] = {
      {"input only", 0.0, 4.0, 4.0 * phi},
      {"held only", 10.0, 10.0, 5.0},
      {"held and input", 10.0, 14.0, 5.0 + 4.0 * phi},
      {"outflow beyond the input", 10.0, 8.0, 5.0 - 2.0 * phi},
      {"emptied by the step", 10.0, 0.0, 0.0},
      {"outflows took more than decay left", 10.0, 1.0, 0.0},  // 5 - 9 phi < 0
  };
  for (const auto& c : cases) EXPECT_NEAR(decayedOverStep(c.held, c.undecayed, f), c.expected, 1e-9) << c.name;
  EXPECT_EQ(decayedOverStep(3.0, 7.0, 1.0), 7.0);
}

// Two half steps give what one whole step gives for a store that only holds,
// and for an input arriving evenly: the first half's input decays in the
// second half as held mass.
TEST(TracerDecay, TwoHalfStepsGiveOneWholeStep) {
  const double f = 0.8, half = std::sqrt(f);
  const double oneHalf = decayedOverStep(6.0, 6.0, half);
  EXPECT_NEAR(decayedOverStep(oneHalf, oneHalf, half), 6.0 * f, 1e-12);
  const double firstHalf = decayedOverStep(0.0, 1.0, half);
  EXPECT_NEAR(decayedOverStep(firstHalf, firstHalf + 1.0, half), decayedOverStep(0.0, 2.0, f), 1e-12);
}

}  // namespace
}  // namespace tarnu

namespace tarnu {
namespace {

// Factor 0.5 over the step: even-arrival share 0.5 / ln 2 = 0.7213475204.
TEST(TracerDecay, LinearStorageLosesItsHeldMassAndTheInflowItKeepsForTheTimeHeld) {
  struct Case {
    double held, inflow, a, f, lost;
  };
  const Case cases[] = {
      {2.0, 0.0, 0.5, 0.5, 0.7786524796},  // 2 (1 - 0.5 * 0.5 - 0.5 * 0.72135): kept all step, the rest until it leaves
      {0.0, 4.0, 0.5, 0.5, 0.5573049591},  // 4 * 0.5 (1 - 0.72135): only what it keeps, from its arrival
      {1.0, 1.0, 1.0, 0.5, 0.7786524796},  // nothing leaves: 0.5 of the held, 1 - 0.72135 of the inflow
      {0.0, 5.0, 0.0, 0.5, 0.0},           // no storage: the inflow passes straight through
      {3.0, 2.0, 0.7, 1.0, 0.0},           // a tracer that does not decay
  };
  for (const Case& c : cases)
    EXPECT_NEAR(linearStorageDecayed(c.held, c.inflow, c.a, c.f), c.lost, 1e-9)
        << c.held << " " << c.inflow << " " << c.a << " " << c.f;
  // A storage that lets nothing go decays as a store of the held mass and its change.
  EXPECT_NEAR(linearStorageDecayed(1.5, 0.8, 1.0, 0.9), 1.5 + 0.8 - decayedOverStep(1.5, 2.3, 0.9), 1e-12);
}

TEST(TracerDecay, ZonesDecayTheirSumsInTheirRangeAndReportTheLoss) {
  std::vector<FlowTimeZone> zones(5);
  for (std::size_t z = 0; z < zones.size(); ++z) zones[z].sx = static_cast<double>(z);
  EXPECT_DOUBLE_EQ(decayZones(zones, 2, 3, 0.5), 2.5);  // (2 + 3) / 2
  EXPECT_DOUBLE_EQ(zones[1].sx, 1.0);
  EXPECT_DOUBLE_EQ(zones[2].sx, 1.0);
  EXPECT_DOUBLE_EQ(zones[3].sx, 1.5);
  EXPECT_DOUBLE_EQ(zones[4].sx, 4.0);
  EXPECT_DOUBLE_EQ(decayZones(zones, 4, 9, 0.25), 3.0);  // past the last zone: nothing
}

}  // namespace
}  // namespace tarnu
