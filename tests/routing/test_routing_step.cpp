// The routing of a small network step by step: storages and translation of
// a pulse, steady flow, conservation of volume, warm-up passes, units of the
// routed statistics and SUMTRIB mixing without flow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "routing_module_fixture.h"

namespace tarnu {
namespace {

using test::RoutingModuleBasin;
using test::RoutingSection;

// A channel of the given storage constants [h] and length [m].
std::string channel(double kh, double kv, double length) {
  std::ostringstream t;
  t << "(kh = " << kh << ", kv = " << kv << ", bm = 8, bf = 30, tm = 1.2, mm = 30, mf = 20, I = 0.002, L = " << length
    << ", AE = 50)";
  return t.str();
}

TEST(RoutingStep, AUnitPulseThroughAPureStorageLeavesAsOneMinusETimesEToTheN) {
  RoutingModuleBasin basin({0.5, 0.5}, 100.0);
  RoutingSection s;
  s.tables = "1 2000 20 1";
  // A channel of 1 m has no whole sub-interval of translation, only the
  // fraction f of one: that share of the pulse enters the storages a step
  // later. kh = kv = 1 h.
  s.descriptions = "TG 2 (AE = 100, AErel = 1) OL 1 " + channel(1, 1, 1) + "\n";
  auto m = basin.ready(s);
  const WQTable& w = m->element(1).wqtab[1];
  const int row = m->element(1).FindWQRow(1, 1.0);
  ASSERT_EQ(w.delta[static_cast<std::size_t>(row)], 0);
  const double f = w.delayFraction[static_cast<std::size_t>(row)];
  ASSERT_GT(f, 0.0);
  ASSERT_LT(f, 1e-3);
  const double e = std::exp(-1.0);
  double total = 0.0;
  for (int k = 0; k < 40; ++k) {
    basin.Qg[0][1] = k == 0 ? 1.0f : 0.0f;
    basin.step(*m, k);
    // The outlet holds half the basin: half the channel's outflow in mm over it.
    const double outflow = m->routedTable[0][2] / 0.5;
    const double expected = (1.0 - e) * ((1.0 - f) * std::pow(e, k) + (k >= 1 ? f * std::pow(e, k - 1) : 0.0));
    EXPECT_NEAR(outflow, expected, 1e-6) << k;
    total += outflow;
  }
  EXPECT_NEAR(total, 1.0, 1e-5);
}

// The storages of a sub-interval slot act once per step: over the step's
// length, so that a constant of kh hours keeps exp(-dt / kh) of its water
// whatever the step. A flood of a day through a short channel with kh = 2 h at
// daily steps leaves within its day, as it leaves within a few hours at
// hourly steps; the table file still shows the constants in hours.
TEST(RoutingStep, StorageConstantsInHoursHoldTheWaterForHoursAtAnyStep) {
  struct Case {
    int minutes;
    double kh;          // [h], kv the same
    double firstShare;  // of a pulse that leaves in its own step, by hand
  };
  const Case cases[] = {
      {1440, 2.0, 1.0 - std::exp(-12.0)},  // 0.999994: a flood of 1012 m3/s leaves at 1012 m3/s
      {60, 2.0, 1.0 - std::exp(-0.5)},     // 0.393, as ever
      {1440, 48.0, 1.0 - std::exp(-0.5)},  // two days at daily steps as two hours at hourly ones
      {30, 1.0, 1.0 - std::exp(-0.5)},
  };
  for (const Case& c : cases) {
    RoutingModuleBasin basin({0.5, 0.5}, 100.0);
    RoutingSection s;
    s.minutes = c.minutes;
    s.tables = "1 2000 20 1";
    s.descriptions = "TG 2 (AE = 100, AErel = 1) OL 1 " + channel(c.kh, c.kh, 1) + "\n";
    auto m = basin.ready(s);
    ASSERT_TRUE(m);
    const WQTable& w = m->element(1).wqtab[1];
    const double f = w.delayFraction[static_cast<std::size_t>(m->element(1).FindWQRow(1, 1.0))];
    double total = 0.0;
    for (int k = 0; k < 60; ++k) {
      basin.Qg[0][1] = k == 0 ? 1.0f : 0.0f;
      test::InFolder here(basin.dir.path());
      m->RunTimeStep(c.minutes == 1440 ? 24 : k % 24, 1 + k / 24, 1, 2001);
      const double outflow = m->routedTable[0][2] / 0.5;
      if (k == 0) {
        EXPECT_NEAR(outflow, (1.0 - f) * c.firstShare, 1e-6) << c.minutes << " min, kh " << c.kh;
      }
      total += outflow;
    }
    EXPECT_NEAR(total, 1.0, 1e-5) << c.minutes << " min, kh " << c.kh;
    const std::string table = test::readFile(basin.dir.file("wq_table.001"));
    char line[64];
    std::snprintf(line, sizeof line, "storage constant mean channel [h] : %7.2f\n", c.kh);
    EXPECT_NE(table.find(line), std::string::npos) << table.substr(0, 400);
  }
}

TEST(RoutingStep, WithTheSmallestStorageConstantsAPulseLeavesAfterItsTranslation) {
  RoutingModuleBasin basin({0.5, 0.5}, 100.0);
  RoutingSection s;
  // A narrow table: every row has the same travel time and delay.
  s.tables = "1 1.001 1 1";
  s.descriptions = "TG 2 (AE = 100, AErel = 1) OL 1 " + channel(0, 0, 5000) + "\n";
  auto m = basin.ready(s);
  const WQTable& w = m->element(1).wqtab[1];
  ASSERT_EQ(w.subChannelCount, 1.0f);
  const int d = w.delta[1];
  ASSERT_EQ(w.delta[2], d);
  ASSERT_GE(d, 1);
  // The delay's fraction of a step: that share of the pulse leaves a step after the rest.
  const double f = w.delayFraction[static_cast<std::size_t>(m->element(1).FindWQRow(1, 1.0))];
  ASSERT_GT(f, 0.0);
  for (int k = 0; k <= d + 3; ++k) {
    basin.Qg[0][1] = k == 0 ? 1.0f : 0.0f;
    basin.step(*m, k);
    const double expected = k == d ? 0.5 * (1.0 - f) : k == d + 1 ? 0.5 * f : 0.0;
    EXPECT_NEAR(m->routedTable[0][2], expected, 1e-6) << k << " of delay " << d << " + " << f;
  }
}

// Sub-basins 0.4, 0.3, 0.2, 0.1 of 100 km2: 1 flows into 2 (OL), 2 and 3
// into 4 (SUMTRIB), the outlet 4 with an outlet factor of 0.8.
RoutingSection network(double length) {
  RoutingSection s;
  s.unit = 1;
  s.descriptions = "TG 2 (AE = 70, AErel = 1) OL 1 " + channel(2, 4, length) + "\n" +
                   "TG 4 (AE = 100, AErel = 0.8) SUMTRIB 2 & 3 " + channel(3, 5, length) + "\n";
  return s;
}

// Discharge of runoff q [mm per hour] over area [km2] in m3/s.
double cubicMetres(double q, double areaKm2) { return q * areaKm2 * 1000.0 / 3600.0; }

TEST(RoutingStep, AConstantRunoffLeavesEveryOutletAtTheDischargeOfItsArea) {
  RoutingModuleBasin basin({0.4, 0.3, 0.2, 0.1}, 100.0);
  for (int i = 1; i <= 4; ++i) basin.Qg[0][i] = 0.5f;
  auto m = basin.ready(network(5000));
  EXPECT_FLOAT_EQ(m->element(2).areaShare[0], 0.1f * 0.8f);
  EXPECT_FLOAT_EQ(m->element(2).areaShare[1], 0.9f * 0.8f);
  EXPECT_FLOAT_EQ(m->abfrel.areaFraction[4], 1.0f);
  EXPECT_FLOAT_EQ(m->abfrel.outletFactor[4], 0.8f);
  for (int k = 0; k < 6; ++k) {
    basin.step(*m, k);
    EXPECT_NEAR(m->routedDischargeInOutputUnit(2), cubicMetres(0.5, 70.0), 1e-4) << k;
    EXPECT_NEAR(m->routedDischargeInOutputUnit(4), cubicMetres(0.5, 100.0), 1e-4) << k;
    EXPECT_NEAR(m->routedDischargeInOutputUnit(3), cubicMetres(0.5, 20.0), 1e-4) << k;
  }
}

TEST(RoutingStep, OverARunTheOutletCarriesTheVolumeOfEveryRunoff) {
  RoutingModuleBasin basin({0.4, 0.3, 0.2, 0.1}, 100.0);
  RoutingSection s = network(1);  // short channels: a constant translation
  s.tables = "1 2000 20 4";
  auto m = basin.ready(s);
  // Storms of several hours in different sub-basins, then a long dry spell.
  double in = 0.0;
  double out = 0.0;
  for (int k = 0; k < 400; ++k) {
    for (int i = 1; i <= 4; ++i) basin.Qg[0][i] = k < 12 ? static_cast<float>(0.2 * i + 0.1 * (k % 5)) : 0.0f;
    for (int i = 1; i <= 4; ++i) in += cubicMetres(basin.Qg[0][i], 100.0 * basin.zoneTable[static_cast<std::size_t>(i)].areaFraction);
    basin.step(*m, k);
    out += m->routedDischargeInOutputUnit(4);
  }
  EXPECT_NEAR(out, in, 1e-4 * in) << "[m3/s summed over hourly steps]";
}

TEST(RoutingStep, WarmUpPassesFollowTheSlowestTravelTimes) {
  {
    RoutingModuleBasin basin({0.4, 0.3, 0.2, 0.1}, 100.0);
    auto m = basin.build(network(5000));
    ASSERT_EQ(basin.err, 0) << basin.out.str();
    m->SetQg(&basin.Qg);
    const double hours = m->element(1).wqtab[1].t[1] + m->element(2).wqtab[1].t[1];
    const int expected = std::max(1, static_cast<int>(std::ceil(hours / 60.0 * 60.0)));
    ASSERT_GT(expected, 1);
    EXPECT_EQ(m->InitRouting(), expected);
    EXPECT_NE(basin.out.str().find("routing the initialization discharges (" + std::to_string(expected) + " times)\n" +
                                   std::string(static_cast<std::size_t>(expected), '.') + "\n"),
              std::string::npos)
        << basin.out.str();
  }
  {
    // Outlets without channels: no travel time, one pass.
    RoutingModuleBasin basin({0.5, 0.5}, 100.0);
    RoutingSection s;
    s.descriptions = "TG 1 (AE = 50, AErel = 1)\nTG 2 (AE = 50, AErel = 1)\n";
    auto m = basin.build(s);
    m->SetQg(&basin.Qg);
    EXPECT_EQ(m->InitRouting(), 1);
    EXPECT_NE(basin.out.str().find("routing the initialization discharges (1 times)\n.\n"), std::string::npos);
  }
  {
    // Lake state from grids: no warm-up at all.
    RoutingModuleBasin basin({0.4, 0.3, 0.2, 0.1}, 100.0);
    basin.addLakeGrid();
    RoutingSection s = network(5000);
    s.lakeReadGrids = 1;
    auto m = basin.build(s);
    ASSERT_EQ(basin.err, 0) << basin.out.str();
    EXPECT_EQ(m->lakeReadGrids, 1);
    m->SetQg(&basin.Qg);
    EXPECT_GT(m->InitRouting(), 1);
    EXPECT_EQ(basin.out.str().find("routing the initialization"), std::string::npos);
  }
}

TEST(RoutingStep, AMissingRunoffTableStopsWith43) {
  RoutingModuleBasin basin({0.5, 0.5}, 100.0);
  RoutingSection s;
  s.descriptions = "TG 2 (AE = 100, AErel = 1)\n";
  auto m = basin.build(s);
  EXPECT_EQ(test::thrownCode([&] { m->SetQg(nullptr); }), 43);
  EXPECT_NE(basin.out.str().find("No valid discharges for discharge routing!\n"), std::string::npos);
}

// The first data row of the routed statistics file, as its values.
std::vector<double> firstRow(const std::string& path) {
  std::istringstream file(test::readFile(path));
  std::string line;
  for (int k = 0; k < 4; ++k) std::getline(file, line);
  std::istringstream row(line);
  std::vector<double> values;
  double v = 0.0;
  for (int k = 0; k < 4; ++k) row >> v;  // the date
  while (row >> v) values.push_back(v);
  return values;
}

TEST(RoutingStep, TheRoutedStatisticsAreInMillimetresOrInCubicMetresPerSecond) {
  for (int unit : {0, 1}) {
    RoutingModuleBasin basin({0.4, 0.3, 0.2, 0.1}, 100.0);
    for (int i = 1; i <= 4; ++i) basin.Qg[0][i] = 0.5f;
    RoutingSection s = network(5000);
    s.unit = unit;
    auto m = basin.ready(s);
    basin.step(*m, 0);
    std::vector<double> expected;
    for (int i = 1; i <= 4; ++i) {
      const double mm = m->routedTable[0][i];
      const double total = 100.0 * m->abfrel.areaFraction[static_cast<std::size_t>(i)];
      expected.push_back(unit == 1 ? mm * total / 3.6 / m->abfrel.outletFactor[static_cast<std::size_t>(i)] : mm);
    }
    {
      test::InFolder here(basin.dir.path());
      m->FlushBuffers();
    }
    const std::vector<double> row = firstRow(basin.dir.file("qstat.txt"));
    ASSERT_EQ(row.size(), 4u) << unit;
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(row[i], expected[i], 1e-4) << unit << " " << i;
    if (unit == 1) {
      EXPECT_NEAR(row[3], cubicMetres(0.5, 100.0), 1e-3);  // the outlet, divided by its factor
    }
    EXPECT_NE(test::readFile(basin.dir.file("qstat.txt"))
                  .find(unit == 1 ? "routed discharge [ m3 per sec ] _submodel:routing_model"
                                  : "routed discharge [mm per subbasin] _submodel:routing_model"),
              std::string::npos);
    basin.release(*m);
  }
}

TEST(RoutingStep, SumtribMixingWithoutFlowGivesConcentrationZero) {
  RoutingModuleBasin basin({0.4, 0.3, 0.2, 0.1}, 100.0, 1);
  for (int i = 1; i <= 4; ++i) basin.Qg[1][i] = 5.0f;  // substance, but no water
  auto m = basin.ready(network(5000));
  basin.step(*m, 0);
  for (int l = 1; l <= 4; ++l) {
    EXPECT_FALSE(std::isnan(m->subIntervalTable[1][l][2])) << l;
    EXPECT_EQ(m->subIntervalTable[1][l][2], 0.0f) << l;
  }
  // With water the mixture holds the sub-basins' concentration.
  for (int i = 1; i <= 4; ++i) basin.Qg[0][i] = 0.5f;
  basin.step(*m, 1);
  EXPECT_NEAR(m->subIntervalTable[1][1][2], 5.0, 1e-4);
}

}  // namespace
}  // namespace tarnu
