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
  // 0.01 mm over sub-basin 3's own 20 km2 (not its channel's 50): 200 m3.
  EXPECT_NEAR(m->riverOwed[0][3], 0.01 * 20.0 * 1000.0, 1e-3);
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
  // Each record shows its sub-basin's own water over the area its column holds
  // it in, whatever the channel's 50 km2: 1 its 40 km2, 2 the 70 km2 its
  // element routes, 3 (joined with 2) its 20 km2.
  const double areaOf[] = {0.0, 40.0, 70.0, 20.0, 0.0};
  for (int g = 1; g <= 4; ++g) {
    const RiverflowRecord& r = rivers[static_cast<std::size_t>(g)];
    EXPECT_EQ(r.routingElement, elementOf[g]) << g;
    EXPECT_EQ(r.channel, elementOf[g] == 0 ? 0 : 1) << g;
    if (elementOf[g] == 0) continue;
    EXPECT_NEAR(r.catchmentArea, areaOf[g], 1e-5) << g;
    EXPECT_NEAR(r.flowm3s, 0.4 * areaOf[g] / 3.6, 1e-5) << g;
    EXPECT_GT(r.speed, 0.0);
  }
  // River water infiltrated during the step leaves the channel's input and is
  // reset: 0.5 m3/s for an hour is 1800 m3, 0.045 mm over sub-basin 1's 40 km2.
  rivers[1].riverInfiltration = 0.5;  // [m3/s]
  basin.step(*m, 0);
  EXPECT_EQ(rivers[1].riverInfiltration, 0.0);
  EXPECT_NEAR(m->subIntervalTable[0][1][1], 0.4 - 0.045, 1e-5);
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
  const double seeped = 0.5 * 0.06 * 60.0 / 40.0;  // 0.045 mm over sub-basin 1's 40 km2, at 5
  const Case cases[] = {
      {"the soils", 0.5, 0.0, 0.0f, 0.4 - seeped, (0.8 - seeped * 5.0) / (0.4 - seeped), 0.0},
      {"the sprinklers", 0.0, 0.1, 3.0f, 0.35, (0.8 - 0.05 * 3.0) / 0.35, 0.0},
      {"both", 0.5, 0.1, 3.0f, 0.35 - seeped, (0.8 - 0.15 - seeped * 5.0) / (0.35 - seeped), 0.0},
      // 0.05 mm at 20 is 1.0, of the river's 0.8: it keeps none, and 0.2 were never there.
      {"sprinklers given more than the river carried", 0.0, 0.1, 20.0f, 0.35, 0.0, -0.2 * 40.0 * 1000.0},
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

// What the soils and the sprinklers take of a tributary's river leaves the
// water the channel takes in as the same m3, whichever sub-basin of the
// channel gave it, and what the river could not give it owes in m3: 1 flows
// through its own channel (its column over its 40 km2), 2 and 3 join at the
// head of one channel (of 50 km2) whose input is their mix over their 90 km2,
// 3's column over its 20 km2. Hourly steps: 0.5 m3/s is 1800 m3.
TEST(RoutingCoupling, WhatTheSoilsAndSprinklersTakeOfATributaryLeavesItsChannelInTheSameCubicMetres) {
  struct Case {
    const char* label;
    int g;
    float runoff;      // of sub-basin g [mm per step]
    double seepage;    // into g's soils [m3/s]
    double demandSum;  // of g's sprinklers, over two weights [mm per step]
    int column;        // where the channel takes g's water in
    double columnKm2;  // the area that column holds its mm over
    double taken;      // [m3]
    double owed;       // [m3]
  };
  const Case cases[] = {
      {"the soils of a tributary of its own", 1, 0.4f, 0.5, 0.0, 1, 40.0, 1800.0, 0.0},
      {"the soils of a joined tributary with an element", 2, 0.4f, 0.5, 0.0, 2, 90.0, 1800.0, 0.0},
      {"the soils of a joined tributary", 3, 0.4f, 0.5, 0.0, 2, 90.0, 1800.0, 0.0},
      {"the soils of a joined tributary, in its own column", 3, 0.4f, 0.5, 0.0, 3, 20.0, 1800.0, 0.0},
      // 0.05 mm over 3's 20 km2.
      {"the sprinklers of a joined tributary", 3, 0.4f, 0.0, 0.1, 2, 90.0, 1000.0, 0.0},
      // 0.01 mm over 20 km2 is all it carries.
      {"the sprinklers of a joined tributary that carries too little", 3, 0.01f, 0.0, 0.1, 3, 20.0, 200.0, 800.0},
      {"the soils of a joined tributary that carries too little", 3, 0.01f, 0.5, 0.0, 3, 20.0, 200.0, 1600.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<float> before, after;
    double owed = 0.0;
    for (const bool taking : {false, true}) {
      RoutingModuleBasin basin({0.4, 0.3, 0.2, 0.1}, 100.0);
      for (int i = 1; i <= 4; ++i) basin.Qg[0][i] = i == c.g ? c.runoff : 0.4f;
      auto m = basin.ready(network());
      std::vector<RiverflowRecord> rivers(5);
      m->SetRiverflowTable(rivers.data());
      std::vector<ZoneRecord> demand(5);
      for (int i = 1; i <= 4; ++i)
        demand[static_cast<std::size_t>(i)].areaFraction = basin.zoneTable[static_cast<std::size_t>(i)].areaFraction;
      if (taking) {
        demand[static_cast<std::size_t>(c.g)].sum = c.demandSum;
        demand[static_cast<std::size_t>(c.g)].weight = 2.0;
        rivers[static_cast<std::size_t>(c.g)].riverInfiltration = c.seepage;
      }
      m->SetIrrigationDemand(demand.data());
      basin.step(*m, 0);
      std::vector<float>& column = taking ? after : before;
      for (int l = 1; l <= m->timeSubIntervals; ++l) column.push_back(m->subIntervalTable[0][l][c.column]);
      if (taking) owed = m->riverOwed[0][static_cast<std::size_t>(c.g)];
    }
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t l = 0; l < before.size(); ++l)
      EXPECT_NEAR((before[l] - after[l]) * c.columnKm2 * 1000.0, c.taken, 0.05) << l + 1;
    EXPECT_NEAR(owed, c.owed, 0.05);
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
