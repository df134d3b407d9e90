// Routing coupled with the other modules: irrigation's demand along the
// network, the river records of the unsaturated zone, and internal inflows.
#include <gtest/gtest.h>

#include <sstream>

#include "routing_module_fixture.h"

namespace tarnu {
namespace {

using test::kRiverValues;
using test::RoutingModuleBasin;
using test::RoutingSection;

// 1 flows into 2 (OL), 2 and 3 into 4 (SUMTRIB, outlet factor 0.8).
RoutingSection network() {
  RoutingSection s;
  s.descriptions = "TG 2 (AE = 70, AErel = 1) OL 1 " + kRiverValues + "\n" +
                   "TG 4 (AE = 100, AErel = 0.8) SUMTRIB 2 & 3 " + kRiverValues + "\n";
  return s;
}

TEST(RoutingCoupling, DemandTravelsDownFromTributariesWithAnElementOnly) {
  RoutingModuleBasin basin({0.4, 0.3, 0.2, 0.1}, 100.0);
  const float runoff[] = {0.0f, 1.0f, 1.0f, -0.5f, 1.0f};  // sub-basin 3 loses water to its soil
  for (int i = 1; i <= 4; ++i) basin.Qg[0][i] = runoff[i];
  auto m = basin.ready(network());
  std::vector<ZoneRecord> demand(5);
  const double sums[] = {0.0, 0.05, 0.2, 0.02, 0.06};  // [mm per step] summed over two weights
  for (int i = 1; i <= 4; ++i) {
    demand[static_cast<std::size_t>(i)].sum = sums[i];
    demand[static_cast<std::size_t>(i)].weight = 2.0;
    demand[static_cast<std::size_t>(i)].areaFraction = basin.zoneTable[static_cast<std::size_t>(i)].areaFraction;
  }
  m->SetIrrigationDemand(demand.data());
  basin.step(*m, 0);

  EXPECT_DOUBLE_EQ(demand[2].sum, 0.1);  // the mean demand of the step
  // Tributaries offer the water of their first sub-interval; one that routes
  // a negative value carries nothing to offer (and owes what it could not give).
  EXPECT_FLOAT_EQ(m->maxirrig[0][1], 1.0f);
  EXPECT_FLOAT_EQ(m->maxirrig[0][3], 0.0f);
  EXPECT_NEAR(m->riverOwed[0][3], 0.01 * 50.0 * 1000.0, 1e-6);
  // The outlet: what its element offered before its own withdrawal w, plus
  // the demand of sub-basin 2 (an outlet itself) carried down to it. Sub-basins
  // 1 and 3 have no element and add nothing, though 3 routes a negative value.
  const double tgFactor = 0.8;
  const double w = 0.1 / 1.0 * 0.03 * tgFactor;
  const double offered = (m->routedTable[0][4] + w) * 1.0 / 0.1 / tgFactor;
  EXPECT_NEAR(m->maxirrig[0][4], offered + 0.1 * 0.3 / 0.1, 1e-5);
}

TEST(RoutingCoupling, RiverRecordsOfEveryChannelSubbasinAreLinkedAndRefilled) {
  RoutingModuleBasin basin({0.4, 0.3, 0.2, 0.1}, 100.0);
  for (int i = 1; i <= 4; ++i) basin.Qg[0][i] = 0.4f;
  auto m = basin.ready(network());
  std::vector<RiverflowRecord> rivers(5);
  m->SetRiverflowTable(rivers.data());
  const int elementOf[] = {0, 1, 2, 2, 0};
  for (int g = 1; g <= 4; ++g) {
    const RiverflowRecord& r = rivers[static_cast<std::size_t>(g)];
    EXPECT_EQ(r.routingElement, elementOf[g]) << g;
    EXPECT_EQ(r.channel, elementOf[g] == 0 ? 0 : 1) << g;
    if (elementOf[g] == 0) continue;
    EXPECT_DOUBLE_EQ(r.catchmentArea, 50.0);
    EXPECT_NEAR(r.flowm3s, 0.4 * 50.0 / 3.6, 1e-5) << g;
    EXPECT_GT(r.speed, 0.0);
  }
  // River water infiltrated during the step leaves the channel's input and is reset.
  rivers[1].riverInfiltration = 0.5;  // [m3/s]
  basin.step(*m, 0);
  EXPECT_EQ(rivers[1].riverInfiltration, 0.0);
  EXPECT_NEAR(m->subIntervalTable[0][1][1], 0.4 - 0.5 * 0.06 * 60.0 / 50.0, 1e-5);
  EXPECT_FLOAT_EQ(static_cast<float>(rivers[1].flow_mm[0]), m->routedTable[0][1]);
}

// The soils take river water at the concentration the record offered them,
// the sprinklers at what routing offered irrigation in the step before (both
// a step old): the river loses that substance, not its water's own of the step.
TEST(RoutingCoupling, RiverWaterTheSoilsAndSprinklersTookLeavesAtTheirPrice) {
  struct Case {
    const char* label;
    double infiltration;  // [m3/s]
    double demandSum;     // over two weights [mm per step]
    float sprinklerPrice;
    double water, conc;  // column 1 after the step [mm per step], [-]
    double unheld;       // [m3 times concentration]
  };
  const double seeped = 0.5 * 0.06 * 60.0 / 50.0;  // 0.036 mm over the channel's 50 km2, at 5
  const Case cases[] = {
      {"the soils", 0.5, 0.0, 0.0f, 0.4 - seeped, (0.8 - seeped * 5.0) / (0.4 - seeped), 0.0},
      {"the sprinklers", 0.0, 0.1, 3.0f, 0.35, (0.8 - 0.05 * 3.0) / 0.35, 0.0},
      {"both", 0.5, 0.1, 3.0f, 0.35 - seeped, (0.8 - 0.15 - seeped * 5.0) / (0.35 - seeped), 0.0},
      // 0.05 mm at 20 is 1.0, of the river's 0.8: it keeps none, and 0.2 were never there.
      {"sprinklers given more than the river carried", 0.0, 0.1, 20.0f, 0.35, 0.0, -0.2 * 50.0 * 1000.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RoutingModuleBasin basin({0.4, 0.3, 0.2, 0.1}, 100.0, 1);
    for (int i = 1; i <= 4; ++i) basin.Qg[0][i] = 0.4f, basin.Qg[1][i] = 2.0f;
    auto m = basin.ready(network());
    std::vector<RiverflowRecord> rivers(5);
    m->SetRiverflowTable(rivers.data());
    std::vector<ZoneRecord> demand(5);
    for (int i = 1; i <= 4; ++i) demand[static_cast<std::size_t>(i)].areaFraction = basin.zoneTable[static_cast<std::size_t>(i)].areaFraction;
    demand[1].sum = c.demandSum;
    demand[1].weight = c.demandSum > 0.0 ? 2.0 : 0.0;
    m->SetIrrigationDemand(demand.data());
    rivers[1].riverInfiltration = c.infiltration;
    rivers[1].flow_mm[1] = 5.0;
    m->maxirrig[1][1] = c.sprinklerPrice;
    basin.step(*m, 0);
    const int S = m->timeSubIntervals;
    for (int l = 1; l <= S; ++l) {
      EXPECT_NEAR(m->subIntervalTable[0][l][1], c.water, 1e-6) << l;
      EXPECT_NEAR(m->subIntervalTable[1][l][1], c.conc, 1e-5) << l;
    }
    EXPECT_NEAR(m->elements[1]->tracerUnheld[1], c.unheld, 1e-3);  // TG 2, whose channel takes sub-basin 1
  }
}

TEST(RoutingCoupling, AnInternalInflowWithoutAnAbstractionStopsWith302) {
  RoutingModuleBasin basin({0.5, 0.5}, 100.0);
  RoutingSection s;
  s.descriptions = "TG 2 (AE = 100, AErel = 1) ZL 1 (mode = intern , " + kRiverValues.substr(1) + "\n";
  auto m = basin.build(s);
  ASSERT_EQ(basin.err, 0) << basin.out.str();
  m->SetQg(&basin.Qg);
  EXPECT_EQ(test::thrownCode([&] { m->InitRouting(); }), 302);
  EXPECT_NE(basin.out.str().find("in routing description 1 for TG 2:\nInternal Inflow ZL 1 has no conenction to an "
                                 "internal abstraction.\nthis is not allowed\n"),
            std::string::npos)
      << basin.out.str();
}

TEST(RoutingCoupling, AConstantInflowReachesTheOutletInItsShare) {
  RoutingModuleBasin basin({0.5, 0.5}, 100.0);
  RoutingSection s;
  s.descriptions = "TG 2 (AE = 50, AErel = 1) ZL 1 (mode = constant 2.0, " + kRiverValues.substr(1) + "\n";
  auto m = basin.ready(s);
  for (int k = 0; k < 3; ++k) basin.step(*m, k);
  // 2 m3/s over the outlet's 50 km2 in mm per hour; the sub-basin itself yields nothing.
  EXPECT_NEAR(m->routedTable[0][2], 2.0 * 0.06 * 60.0 / 50.0, 1e-4);
}

}  // namespace
}  // namespace tarnu
