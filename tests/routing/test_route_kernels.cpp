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

// float(0.1) = 0.100000001490116..., the float below it 0.0999999940395355...;
// float(0.7) = 0.699999988079071..., below 0.7.
TEST(RouteKernels, AValueRoundsDownWhereItsRoundingWouldTakeTheStoreBelowZero) {
  struct Case {
    const char* label;
    double amount, per, store;
    float value;
    double storeAfter;
  };
  const Case cases[] = {
      {"rounds up into a full store", 0.1, 1.0, 1.0, 0.100000001490116119f, 1.0 - (0.100000001490116119 - 0.1)},
      {"would round up out of an empty store", 0.1, 1.0, 0.0, 0.0999999940395355225f, 0.1 - 0.0999999940395355225},
      {"rounds down into an empty store", 0.7, 1.0, 0.0, 0.699999988079071045f, 0.7 - 0.699999988079071045},
      {"a concentration per outflow 3", 0.3, 3.0, 0.0, 0.0999999940395355225f, 0.3 - 3.0 * 0.0999999940395355225},
      {"nothing leaves", 0.0, 1.0, 0.0, 0.0f, 0.0},
  };
  for (const Case& c : cases) {
    double store = c.store;
    const float value = valueKeepingStore(c.amount, c.per, store);
    EXPECT_EQ(value, c.value) << c.label;
    EXPECT_NEAR(store, c.storeAfter, 1e-17) << c.label;
    EXPECT_GE(store, 0.0) << c.label;
    // What leaves and what stays make the amount and the store before.
    EXPECT_NEAR(c.per * value + store, c.amount + c.store, 1e-16) << c.label;
  }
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

TEST(RouteKernels, WaterTakenAtItsTakersPriceLeavesTheRestOfTheSubstance) {
  struct Case {
    const char* label;
    double water, conc, taken, price;
    double expected, unheld;
  };
  const Case cases[] = {
      {"a share at a lower price", 2.0, 3.0, 0.5, 1.0, 5.5 / 1.5, 0.0},
      {"a share at the flow's own", 2.0, 3.0, 0.5, 3.0, 3.0, 0.0},
      {"nothing taken keeps even a dry flow's", -1.0, 3.0, 0.0, 7.0, 3.0, 0.0},
      {"more substance than the flow had", 1.0, 1.0, 0.5, 4.0, 0.0, -1.0},
      {"all the water", 1.0, 2.0, 1.0, 1.0, 0.0, 1.0},
      {"more water than there was", 0.5, 2.0, 1.0, 0.5, 0.0, 0.5},
      {"water added (taken below 0) mixes by mass", -0.2, 1.0, -0.5, 2.0, 0.8 / 0.3, 0.0},
  };
  for (const Case& c : cases) {
    double unheld = 0.0;
    EXPECT_NEAR(concentrationAfterTaking(c.water, c.conc, c.taken, c.price, unheld), c.expected, 1e-12) << c.label;
    EXPECT_NEAR(unheld, c.unheld, 1e-12) << c.label;
  }
}

// The nearest float of 1/3 (0x3EAAAAAB) holds more than 1 in 3 mm, so the
// slot keeps the one below (0x3EAAAAAA); 0.7 rounds down to begin with.
TEST(RouteKernels, AQueueSlotsConcentrationHoldsNoMoreThanItsMass) {
  struct Case {
    double mass;
    float water;
    float expected;
  };
  const Case cases[] = {
      {1.0, 3.0f, 0.3333333134651184f},  {2.0, 3.0f, 0.6666666269302368f},
      {0.7, 1.0f, 0.699999988079071f},   {1.5, 3.0f, 0.5f},
      {0.0, 2.0f, 0.0f},                 {-1.0, 3.0f, -0.3333333134651184f},  // towards 0 as well
  };
  for (const Case& c : cases) {
    const float v = concentrationWithin(c.mass, c.water);
    EXPECT_EQ(v, c.expected) << c.mass << " in " << c.water;
    const double left = c.mass - static_cast<double>(c.water) * v;
    EXPECT_GE(c.mass < 0.0 ? -left : left, 0.0) << c.mass << " in " << c.water;
  }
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
