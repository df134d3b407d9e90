// Decay of a store's mass over a step, each part for the time it was held.
#include <gtest/gtest.h>

#include <cmath>

#include "control/tracer_decay.h"
#include "control/tracer_info.h"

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
