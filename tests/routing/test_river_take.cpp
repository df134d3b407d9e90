// The take of sprinklers, soils and abstractions out of a step's sub-interval
// flows, checked against amounts worked out by hand.
#include <gtest/gtest.h>

#include <vector>

#include "routing/route_kernels.h"

namespace tarnu {
namespace {

TEST(RiverTake, TakesAtMostTheFlowAndLeavesNoSubIntervalBelowZero) {
  struct Case {
    const char* label;
    std::vector<float> flows;  // sub-intervals 1..S [mm per step]
    double demand;             // [mm per step]
    std::vector<double> take;  // expected per sub-interval
    double taken;              // expected mean; demand - taken is the shortfall
  };
  const Case cases[] = {
      {"every sub-interval holds the demand", {4.0f, 3.0f, 2.0f, 5.0f}, 1.5, {1.5, 1.5, 1.5, 1.5}, 1.5},
      // 0.5 gives all; 2.5 + 3.5 are left for the other three: 1.1666... each.
      {"one sub-interval holds less", {0.5f, 3.0f, 2.0f, 5.0f}, 1.0, {0.5, 7.0 / 6.0, 7.0 / 6.0, 7.0 / 6.0}, 1.0},
      // 0 and 1 give all (1), 11 left for two: 5.5 each, and 6 holds it.
      {"two hold less, a cascade", {0.0f, 1.0f, 6.0f, 9.0f}, 3.0, {0.0, 1.0, 5.5, 5.5}, 3.0},
      // The step carries 2 in the mean, the demand is 5: all of it, shortfall 3.
      {"demand above the step's flow", {1.0f, 2.0f, 3.0f, 2.0f}, 5.0, {1.0, 2.0, 3.0, 2.0}, 2.0},
      {"a dry river gives nothing", {0.0f, 0.0f, 0.0f, 0.0f}, 1.0, {0.0, 0.0, 0.0, 0.0}, 0.0},
      {"no demand takes nothing", {1.0f, 2.0f, 3.0f, 4.0f}, 0.0, {0.0, 0.0, 0.0, 0.0}, 0.0},
      // A negative flow (held there by nobody) neither gives nor counts.
      {"a negative flow gives nothing", {-1.0f, 2.0f, 2.0f, 2.0f}, 2.0, {0.0, 2.0, 2.0, 2.0}, 1.5},
      {"one sub-interval", {0.3f}, 0.5, {static_cast<double>(0.3f)}, static_cast<double>(0.3f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const int S = static_cast<int>(c.flows.size());
    std::vector<float> q(1, 0.0f);
    q.insert(q.end(), c.flows.begin(), c.flows.end());
    std::vector<double> take(static_cast<std::size_t>(S) + 1, -9.0);
    const double taken = shareOfTake(q.data(), S, c.demand, take.data());
    EXPECT_NEAR(taken, c.taken, 1e-12);
    double sum = 0.0;
    for (int l = 1; l <= S; ++l) {
      const std::size_t i = static_cast<std::size_t>(l);
      EXPECT_NEAR(take[i], c.take[i - 1], 1e-12) << "sub-interval " << l;
      EXPECT_GE(static_cast<double>(q[i]) - take[i], std::min(0.0, static_cast<double>(q[i])) - 1e-12);
      sum += take[i];
    }
    EXPECT_NEAR(sum / S, taken, 1e-12);
  }
}

}  // namespace
}  // namespace tarnu
