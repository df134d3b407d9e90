// Kernels of the routing step, checked against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "routing/abfluss.h"
#include "routing/route_kernels.h"

namespace tarnu {
namespace {

TEST(RouteKernels, AUnitPulseLeavesAPureStorageAsOneMinusETimesEToTheN) {
  // kh = 1 h with one sub-interval of an hourly step: e = exp(-1).
  const double e = std::exp(-1.0);
  EXPECT_NEAR(e, 0.36788, 1e-5);
  double previous = 0.0;
  double total = 0.0;
  for (int n = 0; n < 60; ++n) {
    const double out = linearStoresOutflow(n == 0 ? 1.0 : 0.0, previous, 0.0, 0.0, e, 0.5);
    EXPECT_NEAR(out, (1.0 - e) * std::pow(e, n), 1e-12) << n;
    total += out;
    previous = out;
  }
  EXPECT_NEAR(total, 1.0, 1e-12);
}

TEST(RouteKernels, TheFloodPlainShareTakesItsOwnFactor) {
  // All flow on the flood plain now and before: only ev acts.
  EXPECT_NEAR(linearStoresOutflow(2.0, 1.0, 1.0, 1.0, 0.9, 0.5), 2.0 * 0.5 + 0.5 * 1.0, 1e-12);
  // Half and half: 1*(0.1) + 0.9*1*0.5 + 1*0.5 + 0.5*1*0.5 = 1.3 with x = 2, P = 1.
  EXPECT_NEAR(linearStoresOutflow(2.0, 1.0, 0.5, 0.5, 0.9, 0.5), 0.1 + 0.45 + 0.5 + 0.25, 1e-12);
  // A steady flow leaves unchanged whatever the factors.
  EXPECT_NEAR(linearStoresOutflow(3.0, 3.0, 0.3, 0.3, 0.7, 0.2), 3.0, 1e-12);
}

TEST(RouteKernels, DecayOverATranslationAndMixing) {
  struct Case {
    int d;
    double dt, halfTime, expected;
  };
  const Case cases[] = {
      {1, 1440.0, 1.0, 0.5},            // one day at a half-life of one day
      {2, 1440.0, 1.0, 0.25},           // two days
      {0, 60.0, 3.0, 1.0},              // no translation, no decay
      {3, 60.0, 0.0, 0.0},              // no half-life: the queue keeps no substance
      {3, 60.0, -9999.0, 0.0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(translationDecayFactor(c.d, c.dt, 1, c.halfTime), c.expected, 1e-9) << c.d << " " << c.halfTime;
  EXPECT_NEAR(translationDecayFactor(4, 1440.0, 4, 1.0), 0.5, 1e-9);  // four quarter days

  EXPECT_DOUBLE_EQ(mixedConcentration(2.0, 4.0, 1.0, 3.0), 3.5);
  EXPECT_DOUBLE_EQ(mixedConcentration(2.0, 4.0, -1.0, 3.0), 3.5);  // amounts count by their size
  EXPECT_DOUBLE_EQ(mixedConcentration(2.0, 4.0, 0.0, 0.0), 0.0);
}

TEST(RouteKernels, WarmUpPassesCoverTheSlowestTravelTimes) {
  struct Case {
    double hours, dt;
    int passes;
  };
  const Case cases[] = {{0.0, 60.0, 1}, {0.2, 60.0, 1}, {2.0, 60.0, 2}, {2.01, 60.0, 3}, {1.0, 30.0, 2},
                        {30.0, 1440.0, 2}};
  for (const Case& c : cases) EXPECT_EQ(initialRoutingPasses(c.hours, c.dt), c.passes) << c.hours << " " << c.dt;
}

}  // namespace
}  // namespace tarnu
