// The routing module with reservoirs and abstractions at element outlets:
// the balance of a reservoir over a run, the internal transfer from an
// abstraction to an inflow, and the faults of their connection.
#include <gtest/gtest.h>

#include <algorithm>

#include "routing_module_fixture.h"

namespace tarnu {
namespace {

using test::kReservoirRules;
using test::kRiverValues;
using test::RoutingModuleBasin;
using test::RoutingSection;

TEST(RoutingReservoirs, AReservoirKeepsItsBalanceOverARunAndSetsTheOutlet) {
  RoutingModuleBasin basin({0.5, 0.5}, 100.0);
  RoutingSection s;
  s.descriptions = "TG 1 (AE = 50, AErel = 1) SP 1 (file = res_1.txt V0 = 30000 C0 = 0)\n";
  s.after = "end of the routing descriptions\n" + kReservoirRules;
  auto m = basin.ready(s);
  ASSERT_TRUE(m);
  routingclass& e = m->element(1);
  SP_class& sp = *e.reservoirs[1];
  // The initial routing computes an outflow but leaves the volume alone (no runoff yet).
  EXPECT_DOUBLE_EQ(sp.volume(), 30000.0);
  const double dt = 60.0;
  double sumIn = 0.0, sumOut = 0.0;  // [m3]
  for (int k = 0; k < 100; ++k) {
    basin.Qg[0][1] = k % 13 < 3 ? 4.0f : 0.05f * static_cast<float>(k % 4);  // storms and dry spells [mm per step]
    basin.step(*m, k);
    sumIn += sp.Qin.m3;
    sumOut += sp.Qout.m3;
    // 1 mm per hour over 50 km2 is 13.89 m3/s.
    ASSERT_NEAR(sp.Qin.m3s, basin.Qg[0][1] * 50.0 * 16.6666667 / dt, 1e-3) << k;
    ASSERT_NEAR(m->routedTable[0][1], sp.outflow * 0.06 * dt / 50.0, 1e-6) << k;
    ASSERT_GE(sp.volume(), 0.0) << k;
  }
  // V_end = V0 + inflow - outflow [m3], within the rounding of floats in the tables.
  EXPECT_NEAR(sp.volume(), 30000.0 + sumIn - sumOut, 1e-6 * (30000.0 + sumIn));
  EXPECT_GT(sumOut, 0.0);
  basin.release(*m);
  const std::string balance = test::readFile(basin.dir.file("res_1.txt"));
  EXPECT_EQ(std::count(balance.begin(), balance.end(), '\n'), 3 + 100) << "the rows reach the file at release";
  EXPECT_NE(balance.find("\nreservoir_1\n"), std::string::npos);
  EXPECT_NE(balance.find("\n2001\t 1\t 5\t 3\t"), std::string::npos) << "step 99 is hour 3 of day 5";
}

TEST(RoutingReservoirs, AnInternalAbstractionFeedsTheInflowOfItsNumberWithTheSameDischarge) {
  RoutingModuleBasin basin({0.5, 0.5}, 100.0);
  RoutingSection s;
  s.descriptions = "TG 1 (AE = 50, AErel = 1) AL 1 (mode = intern 0.5 0.5 100 mm)\n"
                   "TG 2 (AE = 50, AErel = 1) ZL 1 (mode = intern , " + kRiverValues.substr(1) + "\n";
  auto m = basin.ready(s);
  ASSERT_TRUE(m);
  ASSERT_NE(basin.out.str().find("checking connection of internal inflows and abstractions\n"), std::string::npos);
  EXPECT_EQ(m->element(1).abstractions[1]->receivingIndex, 2);
  basin.Qg[0][1] = 2.0f;
  basin.step(*m, 0);
  // (2 - 0.5) * 0.5 mm leave sub-basin 1: 0.75 mm over 50 km2 in an hour.
  const double abstracted = 0.75 * 50.0 * 16.6666667 / 60.0;  // [m3/s]
  EXPECT_NEAR(m->routedTable[0][1], 1.25, 1e-6);
  EXPECT_NEAR(m->element(1).exchangeRow[0], abstracted, 1e-4);
  // The inflow column holds it in mm over the inflow channel's 50 km2.
  const int column = basin.N + 1;
  EXPECT_NEAR(m->routedTable[0][column] * 50.0 * 16.6666667 / 60.0, abstracted, 1e-4);
  // What enters the inflow channel per sub-interval is the same discharge.
  for (int l = 1; l <= m->timeSubIntervals; ++l)
    EXPECT_NEAR(m->subIntervalTable[0][l][column] * 50.0 * 16.6666667 / 60.0, abstracted, 1e-4) << l;
}

TEST(RoutingReservoirs, ConnectionsOfInternalAbstractionsAndInflows) {
  const std::string zl = " ZL 1 (mode = intern , " + kRiverValues.substr(1);
  const test::FaultCase cases[] = {
      {"two abstractions for one inflow",
       "TG 1 (AE = 50, AErel = 1) AL 1 (mode = intern 0 0.5 1 mm)\nTG 2 (AE = 25, AErel = 1) AL 1 (mode = "
       "intern 0 0.5 1 mm)\nTG 3 (AE = 25, AErel = 1)" + zl + "\n",
       300, "in routing description 2 for TG 2:\nInflow 1 is already connected to an internal abstraction.\n"},
      {"abstraction and inflow in one description",
       "TG 1 (AE = 50, AErel = 1) AL 1 (mode = intern 0 0.5 1 mm)" + zl + "\n", 301,
       "Abstraction AL 1 from routing description 1 and inflow ZL 1 are both defined for the same routing-subbasin "
       "TG 1.\n"},
      {"an internal abstraction without inflow", "TG 1 (AE = 50, AErel = 1) AL 1 (mode = intern_with_rule)\n", 303,
       "in routing description 1 for TG 1:\nInternal abstraction AL 1 is not connected to any internal inflow.\n"},
  };
  for (const test::FaultCase& c : cases) {
    RoutingModuleBasin basin({0.5, 0.25, 0.25}, 100.0);
    RoutingSection s;
    s.descriptions = c.input;
    s.after = "end\n[abstraction_rule_abstraction_1]\n1\n0 1\n";
    auto m = basin.build(s);
    ASSERT_EQ(basin.err, 0) << c.what << basin.out.str();
    m->SetQg(&basin.Qg);
    test::InFolder here(basin.dir.path());
    EXPECT_EQ(test::thrownCode([&] { m->InitRouting(); }), c.code) << c.what;
    EXPECT_NE(basin.out.str().find(c.message), std::string::npos) << c.what << ": " << basin.out.str();
  }
}

TEST(RoutingReservoirs, AnExternAbstractionBeforeAReservoirTakesFromItsVolume) {
  RoutingModuleBasin basin({0.5, 0.5}, 100.0);
  RoutingSection s;
  s.descriptions = "TG 1 (AE = 50, AErel = 1) AL 3 (mode = extern al_3.txt 0 0.1 1000 mm)"
                   " SP 1 (file = res_1.txt V0 = 36000 C0 = 0)\n";
  s.after = "end of the routing descriptions\n" + kReservoirRules;
  auto m = basin.ready(s);
  ASSERT_TRUE(m);
  SP_class& sp = *m->element(1).reservoirs[1];
  const double before = sp.volume();
  basin.Qg[0][1] = 0.0f;
  basin.step(*m, 0);
  // The abstraction sees the stored 36000 m3 as 0.72 mm over 50 km2 and takes a tenth of it.
  EXPECT_NEAR(sp.Abstr.m3, 3600.0, 1e-2);
  EXPECT_NEAR(sp.volume(), before - 3600.0 - sp.Qout.m3, 1e-3);
  basin.release(*m);
  const std::string file = test::readFile(basin.dir.file("al_3.txt"));
  EXPECT_EQ(file, "abstraction_3\nYY\tMM\tDD\tHH\tm^3/s\nYY\tMM\tDD\tHH\t----------\n2001\t 1\t 1\t 0\t1\n");
}

}  // namespace
}  // namespace tarnu
