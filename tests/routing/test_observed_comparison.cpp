// The comparison of routed with observed discharges: the window of shifts,
// the efficiency sums and tables, and the end or absence of the observed table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <vector>

#include "routing_module_fixture.h"

namespace tarnu {
namespace {

using test::RoutingModuleBasin;
using test::RoutingSection;

// Sub-basin 1 has an outlet without channels (it routes its runoff as it is),
// sub-basin 2 no element; both have an observed column.
RoutingSection comparedBasin(int offset = 0) {
  RoutingSection s;
  s.observed = "obs.txt";
  s.columnPairs = {"1 1", "2 2"};
  s.offset = offset;
  s.descriptions = "TG 1 (AE = 50, AErel = 1)\n";
  return s;
}

// No shift of up to ten steps brings the series of sub-basin 1 back onto itself.
double simulated1(int k) { return 1.0 + 0.5 * std::sin(0.37 * k); }
double base2(int k) { return 2.0 + std::cos(0.4 * k); }
double simulated2(int k) { return k == 9 ? 0.0 : base2(k); }
double observed2(int k) { return k == 5 ? 0.0 : (k == 7 ? -1.0 : base2(k)); }

// Rows for the steps first..last (step 0 the start hour), year written as given by yearOf.
void writeObserved(const RoutingModuleBasin& basin, int first, int last,
                   const std::function<int(int)>& yearOf = [](int y) { return y; }) {
  std::ostringstream t;
  t << "YY MM DD HH q1 q2\n";
  for (int k = first; k <= last; ++k) {
    const int hour = ((k % 24) + 24) % 24;
    const int day = k < 0 ? 31 : 1 + k / 24;
    const int month = k < 0 ? 12 : 1;
    const int year = k < 0 ? 2000 : 2001;
    char row[128];
    std::snprintf(row, sizeof row, "%d %d %d %d %.6f %.6f\n", yearOf(year), month, day, hour, simulated1(k),
                  observed2(k));
    t << row;
  }
  test::writeFile(basin.dir.file("obs.txt"), t.str());
}

// Rows of the hourly steps 0..last whose step `present` accepts, column 1 from q1, column 2 from observed2.
void writeObservedColumn(const RoutingModuleBasin& basin, int last, const std::function<double(int)>& q1,
                         const std::function<bool(int)>& present = [](int) { return true; }) {
  std::ostringstream t;
  t << "YY MM DD HH q1 q2\n";
  for (int k = 0; k <= last; ++k) {
    if (!present(k)) continue;
    const ModelDate d = RoutingModuleBasin::stepDate(k);
    char row[128];
    std::snprintf(row, sizeof row, "%lld %lld %lld %lld %.6f %.6f\n", static_cast<long long>(d.year),
                  static_cast<long long>(d.month), static_cast<long long>(d.day), static_cast<long long>(d.hour),
                  q1(k), observed2(k));
    t << row;
  }
  test::writeFile(basin.dir.file("obs.txt"), t.str());
}

// The value of sub-basin 1 in the line of `label` (for example "LIN. R-SQUARE\t0") of the statistics file.
double efficiencyOfSubbasin1(const RoutingModuleBasin& basin, const std::string& label) {
  std::istringstream file(test::readFile(basin.dir.file("qstat.txt")));
  std::string line;
  while (std::getline(file, line)) {
    if (line.compare(0, label.size() + 1, label + "\t") != 0) continue;
    return std::stod(line.substr(label.size() + 1));
  }
  ADD_FAILURE() << "no line " << label;
  return 0.0;
}

// R-square of pairs (simulated, observed), computed as the tables define it.
double handRSquare(const std::vector<double>& sim, const std::vector<double>& obs) {
  const double n = static_cast<double>(obs.size());
  double mean = 0.0;
  for (double o : obs) mean += o / n;
  double variance = 0.0;
  double squares = 0.0;
  for (std::size_t k = 0; k < obs.size(); ++k) {
    variance += (obs[k] - mean) * (obs[k] - mean) / (n - 1.0);
    squares += (sim[k] - obs[k]) * (sim[k] - obs[k]) / (n - 1.0);
  }
  return 1.0 - squares / variance;
}

void setRunoff(RoutingModuleBasin& basin, int k) {
  basin.Qg[0][1] = static_cast<float>(simulated1(k));
  basin.Qg[0][2] = static_cast<float>(simulated2(k));
}

// Steps 0..steps-1 with the runoff of setRunoff.
void runSteps(RoutingModuleBasin& basin, abflussmodellklasse& m, int steps) {
  for (int k = 0; k < steps; ++k) {
    setRunoff(basin, k);
    basin.step(m, k);
  }
}

TEST(ObservedComparison, TheShiftZeroRowHoldsTheObservationOfTheStepsOwnDate) {
  RoutingModuleBasin basin({0.5, 0.5}, 100.0);
  writeObserved(basin, -5, 40);
  setRunoff(basin, 0);
  auto m = basin.ready(comparedBasin());
  ASSERT_TRUE(m->observedOpen);
  EXPECT_NEAR(m->observedWindow[kObservedCurrentRow][1], simulated1(0), 1e-6);
  for (int k = 0; k < 12; ++k) {
    setRunoff(basin, k);
    basin.step(*m, k);
    EXPECT_NEAR(m->observedWindow[kObservedCurrentRow][1], simulated1(k), 1e-6) << k;
    EXPECT_NEAR(m->observedWindow[kObservedCurrentRow + 3][1], simulated1(k + 3), 1e-6) << k;
    EXPECT_FLOAT_EQ(m->routedTable[0][1], static_cast<float>(simulated1(k))) << k;
    // The observation of the step is published with the routed discharge.
    EXPECT_NEAR(m->routedStatistics->observedValues[1], simulated1(k), 1e-6) << k;
  }
  EXPECT_EQ(basin.out.str().find("discharge file"), std::string::npos);
}

TEST(ObservedComparison, AnObservationEqualToTheSimulationGivesOneInTheUpperCaseRowsOnly) {
  RoutingModuleBasin basin({0.5, 0.5}, 100.0);
  writeObserved(basin, 0, 60);
  setRunoff(basin, 0);
  auto m = basin.ready(comparedBasin());
  runSteps(basin, *m, 30);
  basin.release(*m);
  std::istringstream file(test::readFile(basin.dir.file("qstat.txt")));
  std::string line;
  int ones = 0;
  int rows = 0;
  while (std::getline(file, line)) {
    const std::size_t tab = line.find('\t');
    const bool efficiencyRow = line.find("R-SQUARE") != std::string::npos || line.find("R-square") != std::string::npos ||
                               line.find("COEFF") != std::string::npos || line.find("coeff") != std::string::npos;
    if (tab == std::string::npos || !efficiencyRow)
      continue;
    ++rows;
    // Label, shift, then the value of sub-basin 1.
    std::istringstream values(line.substr(line.find('\t', tab + 1) + 1));
    double first = 0.0;
    values >> first;
    const bool shiftZeroLabel = line.compare(0, 3, "LIN") == 0 || line.compare(0, 3, "LOG") == 0 ||
                                line.compare(0, 5, "COEFF") == 0;
    if (shiftZeroLabel) {
      EXPECT_NEAR(first, 1.0, 1e-9) << line;
      ++ones;
    } else {
      EXPECT_LT(first, 0.9999) << line;
    }
  }
  EXPECT_EQ(rows, 4 * 21);
  EXPECT_EQ(ones, 4);
}

TEST(ObservedComparison, PairsAreSkippedForObservationsAtOrBelowZeroAndLogarithmsForSimulationsAtZero) {
  RoutingModuleBasin basin({0.5, 0.5}, 100.0);
  writeObserved(basin, 0, 60);
  setRunoff(basin, 0);
  auto m = basin.ready(comparedBasin(2));
  for (int k = 0; k < 20; ++k) {
    setRunoff(basin, k);
    basin.step(*m, k);
    if (k < 2) {
      EXPECT_EQ(m->linearEfficiencySums.at(0, 1).pairs, 0.0) << "the offset steps add nothing";
      EXPECT_NEAR(m->routedStatistics->observedValues[1], simulated1(k), 1e-6);
    }
  }
  EXPECT_EQ(m->comparisonStepCount, 20);
  EXPECT_EQ(m->linearEfficiencySums.at(0, 1).pairs, 18.0);
  EXPECT_EQ(m->logEfficiencySums.at(0, 1).pairs, 18.0);
  // Sub-basin 2: observations 0 and -1 at steps 5 and 7, a simulation of 0 at step 9.
  EXPECT_EQ(m->linearEfficiencySums.at(0, 2).pairs, 16.0);
  EXPECT_EQ(m->logEfficiencySums.at(0, 2).pairs, 15.0);
  EXPECT_NEAR(m->linearEfficiencySums.at(0, 2).differenceSum, -base2(9), 1e-5);
  EXPECT_NEAR(m->logEfficiencySums.at(0, 2).differenceSum, 0.0, 1e-5);
}

// The window reads ten rows ahead, but the table ends for the comparison only
// at the first step whose own row lies past its last one.
TEST(ObservedComparison, ATableEndingOnTheLastStepIsComparedOnEveryStepAndItsEndIsToldOnlyPastIt) {
  RoutingModuleBasin basin({0.5, 0.5}, 100.0);
  const int last = 29;
  const auto observed1 = [](int k) { return simulated1(k) * (1.0 + 0.2 * std::sin(1.1 * k)) + (k == 29 ? 1.0 : 0.0); };
  writeObservedColumn(basin, last, observed1);
  setRunoff(basin, 0);
  auto m = basin.ready(comparedBasin());
  std::vector<double> sim, obs;
  for (int k = 0; k <= last; ++k) {
    setRunoff(basin, k);
    basin.step(*m, k);
    sim.push_back(static_cast<float>(simulated1(k)));
    obs.push_back(static_cast<float>(observed1(k)));
  }
  EXPECT_EQ(basin.out.str().find("discharge file"), std::string::npos) << "nothing is missing yet";
  EXPECT_EQ(m->linearEfficiencySums.at(0, 1).pairs, last + 1.0);
  // Shift +1 pairs step k with the row of step k + 1, which the last step has not.
  EXPECT_EQ(m->linearEfficiencySums.at(1, 1).pairs, static_cast<double>(last));
  basin.release(*m);
  EXPECT_NEAR(efficiencyOfSubbasin1(basin, "LIN. R-SQUARE\t0"), handRSquare(sim, obs), 6e-5);
}

TEST(ObservedComparison, PastTheTableTheEndIsToldOnceThenTheSinceMessageEveryStep) {
  RoutingModuleBasin basin({0.5, 0.5}, 100.0);
  writeObserved(basin, 0, 5);
  setRunoff(basin, 0);
  auto m = basin.ready(comparedBasin());
  const std::string reached = "end of discharge file reached!\n";
  // Since the date of the table's last row.
  const std::string since = "end of discharge file reached since 1.1.2001, 5. h...\n";
  for (int k = 0; k < 25; ++k) {
    setRunoff(basin, k);
    const std::size_t before = basin.out.str().size();
    basin.step(*m, k);
    // What the step says of the table, after its progress line.
    const std::string printed = basin.out.str().substr(before);
    const std::size_t told = printed.find("end of discharge file");
    EXPECT_EQ(told == std::string::npos ? "" : printed.substr(told), k <= 5 ? "" : (k == 6 ? reached : since)) << k;
  }
  EXPECT_EQ(m->linearEfficiencySums.at(0, 1).pairs, 6.0) << "no sums after the end";
}

TEST(ObservedComparison, WithoutAStartDateOrATableTheRunComparesNothingAndSaysNothingPerStep) {
  const std::string kSkipped =
      "Routing will be done without comparison to observed discharge data!\n"
      "this is not an error: only the efficiency tables (R-square, coefficient of variation) at the end of "
      "qstat.txt are skipped\n";
  struct Case {
    const char* what;
    int first, last;
    bool writeTable;
    bool twoDigitYears;
    bool compared;
    std::string message;
  };
  const Case cases[] = {
      {"no table", 0, 0, false, false, false, "error opening obs.txt\n" + kSkipped},
      {"rows before the start only", -20, -1, true, false, false,
       "the start date 1.1.2001, 0. h is not found in obs.txt\n" + kSkipped},
      {"years below 1000 read as 1900 + year", -2, 30, true, true, true, ""},
  };
  for (const Case& c : cases) {
    RoutingModuleBasin basin({0.5, 0.5}, 100.0);
    if (c.writeTable) {
      std::function<int(int)> yearOf = [](int y) { return y; };
      if (c.twoDigitYears) yearOf = [](int y) { return y - 1900; };
      writeObserved(basin, c.first, c.last, yearOf);
    }
    setRunoff(basin, 0);
    auto m = basin.ready(comparedBasin());
    EXPECT_EQ(m->observedOpen, c.compared) << c.what;
    EXPECT_NE(basin.out.str().find(c.message), std::string::npos) << c.what << basin.out.str();
    const std::size_t before = basin.out.str().size();
    for (int k = 0; k < 3; ++k) basin.step(*m, k);
    EXPECT_EQ(basin.out.str().substr(before).find("discharge file"), std::string::npos) << c.what;
    EXPECT_EQ(m->comparisonStepCount, c.compared ? 3 : 0) << c.what;
  }
}

TEST(ObservedComparison, AnObservedTableInCubicMetresPerSecondIsComparedInCubicMetresPerSecond) {
  RoutingModuleBasin basin({0.5, 0.5}, 100.0);
  // Sub-basin 1 (50 km2, its outlet without channels) in m3/s from mm per hourly step.
  const double m3s = 100.0 * 0.5 * 16.6666667 / 60.0;
  const auto observed1 = [&](int k) { return m3s * simulated1(k) * (1.0 + 0.2 * std::sin(1.1 * k)); };
  writeObservedColumn(basin, 60, observed1);
  RoutingSection s = comparedBasin();
  s.unit = 1;
  setRunoff(basin, 0);
  auto m = basin.ready(s);
  const int steps = 30;
  std::vector<double> sim, obs, logSim, logObs;
  for (int k = 0; k < steps; ++k) {
    setRunoff(basin, k);
    basin.step(*m, k);
    sim.push_back(m3s * static_cast<float>(simulated1(k)));
    obs.push_back(static_cast<float>(observed1(k)));
    logSim.push_back(std::log(sim.back()));
    logObs.push_back(std::log(obs.back()));
  }
  basin.release(*m);
  const double linear = handRSquare(sim, obs);
  const double logarithmic = handRSquare(logSim, logObs);
  ASSERT_GT(linear, 0.5) << "the hand computation compares like with like";
  EXPECT_NEAR(efficiencyOfSubbasin1(basin, "LIN. R-SQUARE\t0"), linear, 6e-5);
  EXPECT_NEAR(efficiencyOfSubbasin1(basin, "LOG. R-SQUARE\t0"), logarithmic, 6e-5);
}

TEST(ObservedComparison, AConstantObservedSeriesPrintsTheNoValueMarkerInEveryBlock) {
  RoutingModuleBasin basin({0.5, 0.5}, 100.0);
  writeObservedColumn(basin, 60, [](int) { return 1.7; });
  setRunoff(basin, 0);
  auto m = basin.ready(comparedBasin());
  runSteps(basin, *m, 30);
  basin.release(*m);
  for (const char* label : {"lin. R-square\t-10", "LIN. R-SQUARE\t0", "lin. R-square\t10", "LOG. R-SQUARE\t0",
                            "COEFF.VAR.LIN\t0", "COEFF.VAR.LOG\t0"})
    EXPECT_EQ(efficiencyOfSubbasin1(basin, label), kNoEfficiency) << label;
}

TEST(ObservedComparison, RowsAreTakenByTheirDatesSoAGapIsMissingAndLaterRowsStayOnTheirSteps) {
  RoutingModuleBasin basin({0.5, 0.5}, 100.0);
  // The observation equals the simulation, but steps 12 and 13 have no row.
  writeObservedColumn(basin, 60, simulated1, [](int k) { return k != 12 && k != 13; });
  setRunoff(basin, 0);
  auto m = basin.ready(comparedBasin());
  const int steps = 30;
  for (int k = 0; k < steps; ++k) {
    setRunoff(basin, k);
    basin.step(*m, k);
    if (k == 12 || k == 13)
      EXPECT_EQ(m->observedWindow[kObservedCurrentRow][1], kObservedMissing) << k;
    else
      EXPECT_NEAR(m->observedWindow[kObservedCurrentRow][1], simulated1(k), 1e-6) << k;
  }
  EXPECT_EQ(m->linearEfficiencySums.at(0, 1).pairs, steps - 2.0);
  EXPECT_NEAR(m->linearEfficiencySums.at(0, 1).differenceSquares, 0.0, 1e-10);
  // Shift +1 pairs step k with the row of step k + 1: the gap takes the pairs of steps 11 and 12.
  EXPECT_EQ(m->linearEfficiencySums.at(1, 1).pairs, steps - 2.0);
  basin.release(*m);
  EXPECT_NEAR(efficiencyOfSubbasin1(basin, "LIN. R-SQUARE\t0"), 1.0, 1e-9);
}

TEST(ObservedComparison, AStartDateMissingFromTheTableIsAGapNotTheEndOfTheComparison) {
  RoutingModuleBasin basin({0.5, 0.5}, 100.0);
  writeObservedColumn(basin, 60, simulated1, [](int k) { return k >= 3; });
  setRunoff(basin, 0);
  auto m = basin.ready(comparedBasin());
  ASSERT_TRUE(m->observedOpen) << basin.out.str();
  runSteps(basin, *m, 10);
  EXPECT_EQ(m->linearEfficiencySums.at(0, 1).pairs, 7.0);
  EXPECT_NEAR(m->linearEfficiencySums.at(0, 1).differenceSquares, 0.0, 1e-10);
}

TEST(ObservedComparison, ColumnsBeyondTheTableAreNotCompared) {
  RoutingModuleBasin basin({0.5, 0.5}, 100.0);
  writeObserved(basin, 0, 30);
  RoutingSection s = comparedBasin();
  s.columnPairs = {"1 1", "2 5"};
  auto m = basin.ready(s);
  EXPECT_EQ(m->observedColumn[1], 1);
  EXPECT_EQ(m->observedColumn[2], 0);
}

// Active flag 2: the channel from sub-basin 1 (observed column 1) into 2 is
// fed with the observations. A channel of 1 m with the smallest storage
// constants: it passes its input on, but for the share of its delay fraction
// (below 1e-3) that leaves one step later.
RoutingSection observedFedChannel() {
  RoutingSection s;
  s.active = 2;
  s.tables = "1 2000 20 1";
  s.observed = "obs.txt";
  s.columnPairs = {"1 1"};
  s.descriptions = "TG 2 (AE = 100, AErel = 1) OL 1 (kh = 0, kv = 0, bm = 8, bf = 30, tm = 1.2, mm = 30, mf = 20, "
                   "I = 0.002, L = 1, AE = 50)\n";
  return s;
}

// What the channel of observedFedChannel holds before a step: the water
// behind the head of its queue (the delay fraction of the step before), and
// its outflow in the step before [mm per step].
struct FedChannelState {
  double held = 0.0;
  double lastOutflow = 0.0;
};
FedChannelState fedChannelState(abflussmodellklasse& m) {
  const routingclass& el = m.element(1);
  const WQTable& w = el.wqtab[1];
  FedChannelState st;
  if (w.subChannelEnd[1] > el.subIntervals) st.held = (*el.flowArrays)[0][1][static_cast<std::size_t>(el.subIntervals) + 1];
  st.lastOutflow = w.Qaus[1][1];
  return st;
}

// What the outlet of observedFedChannel gets in a step whose channel input is
// q [mm per step], from the channel's state before: half of the held water and
// the input's share beyond its delay fraction, but no more than the largest
// flow of the channel (a shorter delay never heaps its water up).
double passedOn(abflussmodellklasse& m, double q, const FedChannelState& before) {
  const routingclass& el = m.element(1);
  const double f = el.wqtab[1].delayFraction[static_cast<std::size_t>(el.FindWQRow(1, q))];
  const double largest = std::max({q, before.held, before.lastOutflow});
  return 0.5 * std::min((1.0 - f) * q + before.held, largest);
}

TEST(ObservedComparison, WithActiveFlag2AChannelWithAnObservedColumnCarriesTheObservation) {
  RoutingModuleBasin basin({0.5, 0.5}, 100.0);
  writeObserved(basin, 0, 30);
  RoutingSection s = observedFedChannel();
  basin.Qg[0][1] = 7.0f;  // the runoff of sub-basin 1 is not what its channel carries
  auto m = basin.ready(s);
  EXPECT_EQ(m->observedInitFlag, 1);
  EXPECT_NEAR((*m->element(1).flowArrays)[0][1][1], simulated1(0), 1e-6) << "the queue starts from the observation";
  for (int k = 0; k < 5; ++k) {
    const FedChannelState before = fedChannelState(*m);
    basin.step(*m, k);
    EXPECT_NEAR(m->routedTable[0][2], passedOn(*m, simulated1(k), before), 1e-6) << k;
  }
}

TEST(ObservedComparison, WithActiveFlag2AStepWithoutObservationCarriesTheRoutedWater) {
  struct Case {
    const char* what;
    int first, last;  // steps of the table's rows
  };
  // Rows missing at the start, and a table that ends: 10 steps after its end
  // the window holds no observation any more.
  const Case cases[] = {{"a gap at the start", 3, 40}, {"the table ends", 0, 5}};
  for (const Case& c : cases) {
    RoutingModuleBasin basin({0.5, 0.5}, 100.0);
    writeObservedColumn(basin, c.last, simulated1, [&](int k) { return k >= c.first; });
    RoutingSection s = observedFedChannel();
    basin.Qg[0][1] = 7.0f;
    // Without the initial routing the queue keeps what it started from.
    basin.addLakeGrid();
    s.lakeReadGrids = 1;
    auto m = basin.ready(s);
    ASSERT_TRUE(m->observedOpen) << c.what;
    if (c.first > 0) {
      EXPECT_NEAR((*m->element(1).flowArrays)[0][1][1], 7.0, 1e-6) << c.what;
    }
    const auto input = [&](int k) { return k >= c.first && k <= c.last ? simulated1(k) : 7.0; };
    for (int k = 0; k < 30; ++k) {
      const FedChannelState before = fedChannelState(*m);
      basin.step(*m, k);
      EXPECT_NEAR(m->routedTable[0][2], passedOn(*m, input(k), before), 1e-6) << c.what << ", step " << k;
    }
  }
}

// Active flag 2 with discharge unit 1: the observed table is in m3/s, as the
// routed discharge is written, and the channel carries what was observed.
// Sub-basin 1 (50 km2) runs into TG 2 (no runoff of its own): everything
// TG 2 gives off is what the channel from 1 was fed, when 1 is an outlet of
// its own with any factor too.
TEST(ObservedComparison, WithActiveFlag2AndUnit1AChannelCarriesTheObservedCubicMetresPerSecond) {
  struct Case {
    const char* what;
    std::string outletOf1;  // description line of sub-basin 1, or none
  };
  const Case cases[] = {{"sub-basin 1 without an element", ""},
                        {"sub-basin 1 an outlet with factor 1", "TG 1 (AE = 50, AErel = 1)\n"},
                        {"sub-basin 1 an outlet with factor 2", "TG 1 (AE = 50, AErel = 2)\n"}};
  const auto observed1 = [](int k) { return 3.0 + std::sin(0.3 * k); };  // [m3/s]
  for (const Case& c : cases) {
    RoutingModuleBasin basin({0.5, 0.5}, 100.0);
    writeObservedColumn(basin, 60, observed1);
    RoutingSection s = observedFedChannel();
    s.unit = 1;
    s.descriptions = c.outletOf1 + s.descriptions;
    basin.Qg[0][1] = 7.0f;  // not what the channel carries
    // Without the initial routing, so that the queue holds the start's observation alone.
    basin.addLakeGrid();
    s.lakeReadGrids = 1;
    auto m = basin.ready(s);
    ASSERT_EQ(basin.err, 0) << c.what << basin.out.str();
    double fed = 0.0;
    double given = 0.0;
    for (int k = 0; k < 30; ++k) {
      basin.step(*m, k);
      // kh = kv = 0.01 h: the channel passes its step's input on, to a few parts in 1e6,
      // but for what its 1 m take of a second holds back into the next step.
      const double change = k > 0 ? std::fabs(observed1(k) - observed1(k - 1)) : 0.0;
      EXPECT_NEAR(m->routedDischargeInOutputUnit(2), observed1(k), 1e-5 * observed1(k) + 1e-3 * change)
          << c.what << ", step " << k;
      fed += static_cast<float>(observed1(k)) * 3600.0;
      given += m->routedDischargeInOutputUnit(2) * 3600.0;
    }
    // The channel's water between steps is below 1e-6 of its flow; fed = given off.
    EXPECT_NEAR(given, fed, 1e-6 * fed) << c.what;  // [m3]
  }
}

// With discharge unit 0 the table is in mm per step and fed as it stands.
TEST(ObservedComparison, WithActiveFlag2AndUnit0TheChannelIsFedTheTablesValuesToTheBit) {
  RoutingModuleBasin basin({0.5, 0.5}, 100.0);
  writeObserved(basin, 0, 30);
  auto m = basin.ready(observedFedChannel());
  for (int k = 0; k < 3; ++k) {
    basin.step(*m, k);
    EXPECT_EQ(m->observedFeed[1], m->observedWindow[kObservedCurrentRow][1]) << k;
  }
}

// Rows carry the end of their hour, 1..24, like the model's dates: a table
// stamped at the start of its hours (0..23) would move every comparison by a
// step, a daily one by a day.
TEST(ObservedComparison, ARowStampedHourZeroIsRefusedWhereTheModelsHoursEndAt1To24) {
  struct Case {
    const char* what;
    int startHour;      // of the model
    int stampShift;     // the rows' hours: the step's end (0) or its start (-1)
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"rows at the end of their hours", 5, 0, 0, nullptr},
      {"rows at the start of their hours", 5, -1, kErrObservedHour,
       "row 22 of the data in obs.txt (line 23: 2001 1 2 0) is stamped hour 0: observed discharges carry the end "
       "of their hour, 1..24, as the model's dates do (the end of a day is hour 24)\n"},
      {"a model whose dates carry hour 0 itself", 0, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    RoutingModuleBasin basin({0.5, 0.5}, 100.0);
    basin.start = ModelDate{c.startHour, 1, 1, 2001};
    std::ostringstream t;
    t << "YY MM DD HH q1 q2\n";
    // 1 January from the hour before the start on, hourly, for two days.
    for (int k = -1; k < 48; ++k) {
      const int end = c.startHour + k;  // hours since 1 January 0 h, at the end of the step
      const int stamp = end + c.stampShift;
      if (stamp < 0) continue;
      int day = 1 + stamp / 24;
      int hour = stamp % 24;
      if (c.startHour != 0 && c.stampShift == 0 && hour == 0) {  // the end of a day is hour 24
        --day;
        hour = 24;
      }
      t << "2001 1 " << day << " " << hour << " 1.5 2.5\n";
    }
    test::writeFile(basin.dir.file("obs.txt"), t.str());
    auto m = basin.build(comparedBasin());
    EXPECT_EQ(basin.err, c.code) << c.what << "\n" << basin.out.str();
    if (c.message != nullptr) {
      EXPECT_NE(basin.out.str().find(c.message), std::string::npos) << c.what << basin.out.str();
    }
  }
}

}  // namespace
}  // namespace tarnu
