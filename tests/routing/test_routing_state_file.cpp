// The routing block of the state file: round trips of a network with every
// kind of channel, a reservoir and a tracer, the continuation of a run from
// the block, the read modes and the blocks that do not fit the model.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "framework/state_file.h"
#include "routing_module_fixture.h"

namespace tarnu {
namespace {

using test::kReservoirRules;
using test::RoutingModuleBasin;
using test::RoutingSection;
using test::readFile;
using test::thrownCode;
using test::writeFile;

std::string channel(double kh, double kv, double length, double area) {
  std::ostringstream t;
  t << "(kh = " << kh << ", kv = " << kv << ", bm = 8, bf = 30, tm = 1.2, mm = 30, mf = 20, I = 0.002, L = " << length
    << ", AE = " << area << ")";
  return t.str();
}

// Five sub-basins of 100 km2: 1 into 2 (OL); 2 (OL), 3 and 4 (SUMTRIB) and a
// constant inflow into 5, whose outlet holds a reservoir. The inflow's
// channel is far longer than channel 1, so it has more sub-channels. With
// otherUpperOutlet the first element is the outlet of 1, without a channel.
// With emptyingMainChannels every kh is 0 (0.01 h): main channels that empty
// in every step.
RoutingSection network(int reservoirs = 1, bool otherUpperOutlet = false, bool emptyingMainChannels = false) {
  RoutingSection s;
  const auto kh = [&](double h) { return emptyingMainChannels ? 0.0 : h; };
  const std::string upper = otherUpperOutlet ? "TG 1 (AE = 20, AErel = 1)\n"
                                             : "TG 2 (AE = 40, AErel = 1) OL 1 " + channel(kh(2), 4, 5000, 20) + "\n";
  std::string outlet = "TG 5 (AE = 100, AErel = 1) OL 2 " + channel(kh(2), 4, 5000, 40) + " SUMTRIB 3 & 4 " +
                       channel(kh(3), 5, 8000, 40) + " ZL 1 (mode = constant 2.5 , " +
                       channel(kh(1), 2, 90000, 30).substr(1);
  if (reservoirs > 0) outlet += " SP 1 (file = res_1.txt V0 = 30000 C0 = 0)";
  outlet += "\n";
  s.descriptions = upper + outlet;
  s.after = "end of the routing descriptions\n" + kReservoirRules;
  return s;
}

// Runoff of step k: storms first, steady from step 12 on [mm per step]; a tracer of 3 units.
void setRunoff(RoutingModuleBasin& b, int k) {
  for (int i = 1; i <= b.N; ++i) {
    b.Qg[0][i] = k < 12 ? 0.2f + static_cast<float>((k * i) % 5) : 0.4f;
    b.Qg[1][i] = 3.0f + static_cast<float>(i);
  }
}

// Runoff and concentration that change in every step, all through the run.
void setChangingRunoff(RoutingModuleBasin& b, int k) {
  for (int i = 1; i <= b.N; ++i) {
    const double wave = 0.5 + 0.5 * std::sin(0.37 * k + i);
    b.Qg[0][i] = static_cast<float>(0.05 + 2.0 * wave * wave + 0.013 * (k % 5));
    b.Qg[1][i] = static_cast<float>(3.0 + i + std::cos(0.23 * k));
  }
}

using Runoff = void (*)(RoutingModuleBasin&, int);

struct Model {
  RoutingModuleBasin basin{{0.2, 0.2, 0.2, 0.2, 0.2}, 100.0, 1};
  std::vector<RiverflowRecord> rivers;
  std::unique_ptr<abflussmodellklasse> m;
  Runoff runoff;

  Model(const RoutingSection& s, bool withRivers, Runoff r = setRunoff) : runoff(r) {
    runoff(basin, 0);
    m = basin.ready(s);
    if (withRivers) {
      rivers.resize(static_cast<std::size_t>(basin.N) + 1);
      m->SetRiverflowTable(rivers.data());
    }
  }
  void run(int first, int steps) {
    for (int k = first; k < first + steps; ++k) {
      runoff(basin, k);
      basin.step(*m, k);
    }
  }
  // Reads path with mode; then the end of the run writes to `writeTo`.
  void restart(const std::string& path, int mode, const std::string& writeTo) {
    m->ReadStorage(path, mode);
    m->ReadStorage(writeTo, 0);
  }
  void end() { basin.release(*m); }
};

TEST(RoutingStateFile, WriteReadWriteGivesTheSameBytesWithAndWithoutRiverRecords) {
  for (bool rivers : {false, true}) {
    Model first(network(), rivers);
    const std::string a = first.basin.dir.file("a.ftz");
    const std::string b = first.basin.dir.file("b.ftz");
    first.run(0, 7);
    first.m->ReadStorage(a, 0);
    first.end();
    const std::string written = readFile(a);
    ASSERT_EQ(written.rfind("[routing_model]\n2 (routing subbasin with tributaries 1\n", 0), 0u) << written;
    EXPECT_NE(written.find("\n5 (routing subbasin with tributaries 2\n"), std::string::npos);
    EXPECT_EQ(written.find("(riverflow_table[") != std::string::npos, rivers);
    EXPECT_NE(written.find(" (reservoir 1)\n\n\n[irrigation_supply]\n5 1 (sub-basins and tracers of the water offered irrigation"),
              std::string::npos)
        << "two line feeds end the last element's block";
    EXPECT_EQ(written.substr(written.size() - 3), ")\n\n") << "one line feed ends the routing block";

    Model second(network(), rivers);
    second.restart(a, 1, b);
    second.end();
    EXPECT_EQ(readFile(b), written) << "rivers " << rivers;
  }
}

TEST(RoutingStateFile, AnElementWithoutChannelsWritesItsHeaderAndReservoirLinesOnly) {
  RoutingModuleBasin basin({0.5, 0.5}, 100.0);
  RoutingSection s;
  s.descriptions = "TG 1 (AE = 50, AErel = 1) SP 1 (file = res_1.txt V0 = 30000 C0 = 0)\n";
  s.after = "end of the routing descriptions\n" + kReservoirRules;
  auto m = basin.ready(s);
  ASSERT_TRUE(m);
  const std::string path = basin.dir.file("s.ftz");
  m->ReadStorage(path, 0);
  basin.release(*m);
  EXPECT_EQ(readFile(path),
            "[routing_model]\n1 (routing subbasin with tributaries\n1 (number of reservoirs)\n30000  (reservoir 1)\n\n\n"
            "[irrigation_supply]\n"
            "2 0 (sub-basins and tracers of the water offered irrigation and owed by the rivers)\n"
            "0 (maxirrig[1]: river water offered irrigation [mm per step], its concentrations)\n"
            "0 (maxirrigFromReservoirs[1]: reservoir water offered irrigation [mm per step], its concentrations)\n"
            "0 (riverOwed[1]: what the river owes its takers [m3], its substance)\n"
            "0 (maxirrig[2]: river water offered irrigation [mm per step], its concentrations)\n"
            "0 (maxirrigFromReservoirs[2]: reservoir water offered irrigation [mm per step], its concentrations)\n"
            "0 (riverOwed[2]: what the river owes its takers [m3], its substance)\n\n");
}

// The block keeps every digit of the routing's state: the restarted run gives
// the uninterrupted run's discharges and volume to the bit.
TEST(RoutingStateFile, ARunRestartedFromItsBlockContinuesTheUninterruptedRun) {
  struct Case {
    const char* label;
    RoutingSection section;
    Runoff runoff;
  };
  // Main channels that empty in every step hold next to nothing, where the
  // outflows' rounding must not leave a store below 0 that no run could read.
  const Case cases[] = {
      {"storage constants of hours, storms then steady flow", network(), setRunoff},
      {"main channels at kh 0, changing flow", network(1, false, true), setChangingRunoff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const int N = 48;
    Model whole(c.section, true, c.runoff);
    whole.run(0, 2 * N);

    Model firstHalf(c.section, true, c.runoff);
    firstHalf.run(0, N);
    const std::string path = firstHalf.basin.dir.file("half.ftz");
    firstHalf.m->ReadStorage(path, 0);
    firstHalf.end();

    // The restarted run warms up on the runoff of step N, then takes the block.
    Model secondHalf(c.section, true, c.runoff);
    c.runoff(secondHalf.basin, N);
    ASSERT_EQ(thrownCode([&] { secondHalf.restart(path, 1, secondHalf.basin.dir.file("end.ftz")); }), 0)
        << secondHalf.basin.out.str();
    EXPECT_NE(secondHalf.m->element(2).reservoirs[1]->volume(), 30000.0);
    secondHalf.run(N, N);
    for (int i = 1; i <= 5; ++i)
      for (int t = 0; t <= 1; ++t)
        EXPECT_EQ(secondHalf.m->routedTable[t][i], whole.m->routedTable[t][i])
            << "tracer " << t << " sub-basin " << i;
    EXPECT_EQ(secondHalf.m->element(2).reservoirs[1]->volume(), whole.m->element(2).reservoirs[1]->volume());
  }
}

// Sprinklers on every sub-basin, sub-basin 3 asking far more than its river
// carries (0.01 mm per step), so that the river owes them; the reservoir at
// the outlet of 5 offers its volume. What routing offered irrigation in the
// last step (read by irrigation's next step) and what the rivers owe are kept
// with every digit: a run restarted from the block holds them bit for bit and
// goes on as the whole run. A block written before they were kept is read
// with a note: the rivers offer nothing and owe nothing, the reservoir offers
// its volume as kept; one written for other sub-basins stops with 71.
struct IrrigatedModel : Model {
  std::vector<ZoneRecord> demand;
  explicit IrrigatedModel(Runoff r) : Model(network(), true, r) {
    demand.resize(static_cast<std::size_t>(basin.N) + 1);
    for (int i = 0; i <= basin.N; ++i)
      demand[static_cast<std::size_t>(i)].areaFraction = basin.zoneTable[static_cast<std::size_t>(i)].areaFraction;
    m->SetIrrigationDemand(demand.data());
  }
  // Each step irrigation asks anew (routing turns the sums into means).
  void runIrrigated(int first, int steps) {
    for (int k = first; k < first + steps; ++k) {
      for (int i = 1; i <= basin.N; ++i) {
        ZoneRecord& r = demand[static_cast<std::size_t>(i)];
        r.weight = 2.0;
        r.sum = i == 3 ? 1.0 : 0.02 * (1 + (k + i) % 3);
      }
      runoff(basin, k);
      basin.step(*m, k);
    }
  }
};

void setRunoffWithAPoorRiver(RoutingModuleBasin& b, int k) {
  setChangingRunoff(b, k);
  b.Qg[0][3] = 0.01f;
}

TEST(RoutingStateFile, WhatTheLastStepOfferedIrrigationAndWhatTheRiversOweAreKeptWhole) {
  const int N = 12;
  IrrigatedModel whole(setRunoffWithAPoorRiver);
  whole.runIrrigated(0, 2 * N);

  IrrigatedModel first(setRunoffWithAPoorRiver);
  first.runIrrigated(0, N);
  const std::string path = first.basin.dir.file("irrigated.ftz");
  first.m->ReadStorage(path, 0);
  const auto copy = [](const DischargeTable& d) {
    std::vector<std::vector<float>> c(2, std::vector<float>(6));
    for (int t = 0; t <= 1; ++t)
      for (int i = 1; i <= 5; ++i) c[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)] = d[t][i];
    return c;
  };
  const std::vector<std::vector<float>> offered = copy(first.m->maxirrig);
  const std::vector<std::vector<float>> fromReservoirs = copy(first.m->maxirrigFromReservoirs);
  const std::vector<std::vector<double>> owed = first.m->riverOwed;
  first.end();
  ASSERT_GT(owed[0][3], 0.0);
  ASSERT_GT(owed[1][3], 0.0);
  ASSERT_GT(fromReservoirs[0][5], 0.0f);
  ASSERT_GT(offered[0][2], 0.0f);

  IrrigatedModel second(setRunoffWithAPoorRiver);
  setRunoffWithAPoorRiver(second.basin, N);
  const std::string again = second.basin.dir.file("again.ftz");
  ASSERT_EQ(thrownCode([&] { second.restart(path, 1, again); }), 0) << second.basin.out.str();
  for (int i = 1; i <= 5; ++i)
    for (int t = 0; t <= 1; ++t) {
      SCOPED_TRACE(testing::Message() << "sub-basin " << i << " row " << t);
      const auto ts = static_cast<std::size_t>(t), is = static_cast<std::size_t>(i);
      EXPECT_EQ(second.m->maxirrig[t][i], offered[ts][is]);
      EXPECT_EQ(second.m->maxirrigFromReservoirs[t][i], fromReservoirs[ts][is]);
      EXPECT_EQ(second.m->riverOwed[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)],
                owed[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)]);
    }
  second.runIrrigated(N, N);
  for (int i = 1; i <= 5; ++i)
    for (int t = 0; t <= 1; ++t) {
      SCOPED_TRACE(testing::Message() << "sub-basin " << i << " row " << t);
      EXPECT_NEAR(second.m->routedTable[t][i], whole.m->routedTable[t][i], 1e-5 * std::fabs(whole.m->routedTable[t][i]) + 1e-7);
      EXPECT_NEAR(second.m->maxirrig[t][i], whole.m->maxirrig[t][i], 1e-5 * std::fabs(whole.m->maxirrig[t][i]) + 1e-7);
      const double w = whole.m->riverOwed[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)];
      EXPECT_NEAR(second.m->riverOwed[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)], w, 1e-5 * std::fabs(w) + 1e-6);
    }
  second.end();

  // The rows as the release before the block's header wrote them are read the same.
  std::string unheaded = readFile(path);
  test::replaceOnce(unheaded, "[irrigation_supply]\n", "");
  const std::string unheadedPath = first.basin.dir.file("unheaded.ftz");
  writeFile(unheadedPath, unheaded);
  IrrigatedModel third(setRunoffWithAPoorRiver);
  setRunoffWithAPoorRiver(third.basin, N);
  ASSERT_EQ(thrownCode([&] { third.restart(unheadedPath, 1, third.basin.dir.file("third.ftz")); }), 0)
      << third.basin.out.str();
  for (int i = 1; i <= 5; ++i)
    for (int t = 0; t <= 1; ++t) {
      const auto ts = static_cast<std::size_t>(t), is = static_cast<std::size_t>(i);
      EXPECT_EQ(third.m->maxirrig[t][i], offered[ts][is]);
      EXPECT_EQ(third.m->riverOwed[ts][is], owed[ts][is]);
    }
  third.end();

  // The block of the release before: without the count line and its rows.
  std::istringstream written(readFile(path));
  std::string old, line;
  int dropped = 0;
  for (bool inSupply = false; std::getline(written, line);) {
    inSupply = inSupply || line.find("(sub-basins and tracers of the water offered irrigation") != std::string::npos;
    const bool row = inSupply && line.find(" (") != std::string::npos;
    dropped += row ? 1 : 0;
    if (!row) old += line + "\n";
  }
  ASSERT_EQ(dropped, 1 + 3 * 5);
  writeFile(path, old);
  IrrigatedModel before(setRunoffWithAPoorRiver);
  ASSERT_EQ(thrownCode([&] { before.m->ReadStorage(path, 1); }), 0) << before.basin.out.str();
  EXPECT_NE(before.basin.out.str().find("the state file " + path +
                                        " keeps no river water offered irrigation (written by an earlier release): "
                                        "the rivers offer none in the first step, the reservoirs their volume\n"),
            std::string::npos)
      << before.basin.out.str();
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(before.m->maxirrig[0][i], 0.0f) << i;
    EXPECT_EQ(before.m->riverOwed[0][static_cast<std::size_t>(i)], 0.0) << i;
  }
  // The volume is kept to six digits in that block.
  EXPECT_NEAR(before.m->maxirrigFromReservoirs[0][5], fromReservoirs[0][5], 1e-5 * fromReservoirs[0][5]);
  EXPECT_NEAR(before.m->maxirrigFromReservoirs[1][5], fromReservoirs[1][5], 1e-5 * fromReservoirs[1][5]);

  // Written for another set of sub-basins.
  std::string other = readFile(again);
  const std::size_t count = other.find("5 1 (sub-basins and tracers of the water offered irrigation");
  ASSERT_NE(count, std::string::npos);
  other[count] = '4';
  writeFile(path, other);
  IrrigatedModel otherBasin(setRunoffWithAPoorRiver);
  EXPECT_EQ(thrownCode([&] { otherBasin.m->ReadStorage(path, 1); }), kErrStateFileContent);
  EXPECT_NE(otherBasin.basin.out.str().find("error in storage file content reading sub-basins of the irrigation "
                                            "supply:\nvalue in actual control is:   5\nbut value in storage file is: 4\n"),
            std::string::npos)
      << otherBasin.basin.out.str();
}

// A block written before the storages' contents and the queue ends were kept
// lacks their lines: each storage then takes its share of the stored outflow,
// as the first step after the restart did then, and the queue ends stay as
// the warm-up left them. Those are the storages' contents as long as the
// share held; in the steady flow of the run's second half the run goes on
// close to the uninterrupted run.
TEST(RoutingStateFile, ABlockWithoutTheStorageLinesIsReadAndContinuesTheRun) {
  const int N = 48;
  Model whole(network(), true);
  whole.run(0, 2 * N);

  Model firstHalf(network(), true);
  firstHalf.run(0, N);
  const std::string path = firstHalf.basin.dir.file("new.ftz");
  firstHalf.m->ReadStorage(path, 0);
  firstHalf.end();
  std::istringstream written(readFile(path));
  std::string old, line;
  int dropped = 0;
  while (std::getline(written, line)) {
    if (line.find("subChannelEnd and storages") != std::string::npos || line.find("in the storages[") != std::string::npos) {
      ++dropped;
      continue;
    }
    old += line + "\n";
  }
  ASSERT_GT(dropped, 0);
  const std::string oldPath = firstHalf.basin.dir.file("old.ftz");
  writeFile(oldPath, old);

  Model secondHalf(network(), true);
  setRunoff(secondHalf.basin, N);
  secondHalf.restart(oldPath, 1, secondHalf.basin.dir.file("end.ftz"));
  secondHalf.run(N, N);
  for (int i = 1; i <= 5; ++i)
    for (int t = 0; t <= 1; ++t)
      EXPECT_NEAR(secondHalf.m->routedTable[t][i], whole.m->routedTable[t][i],
                  1e-4 * std::fabs(whole.m->routedTable[t][i]) + 1e-7)
          << "tracer " << t << " sub-basin " << i;
}

// A state file written by the last release, whose delays were cut to whole
// sub-intervals: its queues have no slot for a delay's fraction of one, so
// they are shorter where the channels now have such fractions. It is read by
// the queues' length, each sub-channel's water in its place: the queues and
// storages hold what they held when it was written (5.5924866 mm over the
// basin of water in the tributaries' queues, 26.1799465 of substance, as that release
// counted them after 30 steps), and the run goes on from there.
TEST(RoutingStateFile, AFileOfTheLastReleaseIsReadIntoTheLongerQueues) {
  RoutingSection s = network();
  s.tables = "1 1.001 1 4";  // one sub-channel of long delay in every channel
  Model m(s, false);
  bool longer = false;
  for (std::size_t e = 1; e < m.m->elements.size(); ++e) {
    const routingclass& el = *m.m->elements[e];
    for (int c = 1; c <= el.channelCount(); ++c) {
      const WQTable& w = el.wqtab[static_cast<std::size_t>(c)];
      longer = longer || w.storageElements != (w.cutLargestDelta() + el.subIntervals) * static_cast<int>(w.subChannelCount);
    }
  }
  ASSERT_TRUE(longer);
  m.restart(test::dataPath("routing/state_last_release.ftz"), 1, m.basin.dir.file("next.ftz"));
  double queued = 0.0, substance = 0.0;
  for (std::size_t e = 1; e < m.m->elements.size(); ++e) {
    const routingclass& el = *m.m->elements[e];
    const int S = el.subIntervals;
    for (int c = 1; c <= el.channelCount(); ++c) {
      const WQTable& w = el.wqtab[static_cast<std::size_t>(c)];
      const int J = el.channelColumn(c);
      if (J > el.subbasinCount) continue;  // the tributaries' channels
      const std::vector<float>& water = (*el.flowArrays)[0][static_cast<std::size_t>(J)];
      const std::vector<float>& conc = (*el.flowArrays)[1][static_cast<std::size_t>(J)];
      const double share = m.m->abfrel.areaFraction[static_cast<std::size_t>(J)];
      const int L = w.segmentLength(S);
      for (int k = 1; k <= static_cast<int>(w.subChannelCount); ++k) {
        for (int p = (k - 1) * L + S + 1; p <= w.subChannelEnd[static_cast<std::size_t>(k)]; ++p) {
          queued += static_cast<double>(water[static_cast<std::size_t>(p)]) / S * share;
          substance += static_cast<double>(water[static_cast<std::size_t>(p)]) * conc[static_cast<std::size_t>(p)] / S * share;
        }
      }
    }
  }
  EXPECT_NEAR(queued, 5.5924866, 1e-5 * 5.5924866);
  EXPECT_NEAR(substance, 26.1799465, 1e-5 * 26.1799465);
  // The run goes on from it, and what it writes at its end is read again.
  m.run(30, 10);
  m.end();
  Model again(s, false);
  again.restart(m.basin.dir.file("next.ftz"), 1, again.basin.dir.file("last.ftz"));
}

TEST(RoutingStateFile, AnInflowChannelWithMoreSubChannelsThanChannelOneIsRestored) {
  Model first(network(), false);
  const routingclass& e = first.m->element(2);
  const int zl = e.nOL + e.nSUMTRIB + 1;
  ASSERT_GT(e.wqtab[static_cast<std::size_t>(zl)].subChannelCount, e.wqtab[1].subChannelCount);
  first.run(0, 9);
  // Outflows of the inflow channel that differ from their initial values.
  WQTable& w = first.m->element(2).wqtab[static_cast<std::size_t>(zl)];
  const int n = static_cast<int>(w.subChannelCount);
  for (int b = 1; b <= n; ++b) {
    for (int l = 1; l <= first.m->timeSubIntervals; ++l) w.Qaus[b][l] = 0.125f * static_cast<float>(b * 10 + l);
    w.qvzuq[static_cast<std::size_t>(b)] = 0.01f * static_cast<float>(b);
  }
  const std::string path = first.basin.dir.file("zl.ftz");
  first.m->ReadStorage(path, 0);
  first.end();

  Model second(network(), false);
  second.restart(path, 1, second.basin.dir.file("zl2.ftz"));
  const WQTable& r = second.m->element(2).wqtab[static_cast<std::size_t>(zl)];
  for (int b = 1; b <= n; ++b) {
    for (int l = 1; l <= second.m->timeSubIntervals; ++l)
      EXPECT_NEAR(r.Qaus[b][l], 0.125 * (b * 10 + l), 1e-5 * 0.125 * (b * 10 + l)) << b << " " << l;
    EXPECT_NEAR(r.qvzuq[static_cast<std::size_t>(b)], 0.01 * b, 1e-7) << b;
  }
}

TEST(RoutingStateFile, OnlyModesOtherThanZeroTwoAndFourReadTheBlock) {
  Model first(network(), false);
  const std::string path = first.basin.dir.file("modes.ftz");
  first.run(0, 5);
  const double written = first.m->element(2).reservoirs[1]->volume();
  first.m->ReadStorage(path, 0);
  first.end();
  const struct {
    int mode;
    bool reads;
  } cases[] = {{0, false}, {1, true}, {2, false}, {3, true}, {4, false}};
  for (const auto& c : cases) {
    Model second(network(), false);
    second.m->ReadStorage(path, c.mode);
    const double v = second.m->element(2).reservoirs[1]->volume();
    if (c.reads)
      EXPECT_NEAR(v, written, 1e-5 * written) << c.mode;
    else
      EXPECT_EQ(v, 30000.0) << c.mode;
    // Modes that do not read do not look for the file either.
    EXPECT_EQ(thrownCode([&] { second.m->ReadStorage(second.basin.dir.file("none.ftz"), c.mode); }),
              c.reads ? kErrStateFileOpen : 0)
        << c.mode;
  }
}

TEST(RoutingStateFile, WithoutANameTheRunReadsNothingAndWritesStorageFtz) {
  Model m(network(), false);
  EXPECT_EQ(thrownCode([&] { m.m->ReadStorage("", 1); }), 0);
  m.end();
  EXPECT_EQ(readFile(m.basin.dir.file("storage.ftz")).rfind("[routing_model]\n2 (routing", 0), 0u);
}

TEST(RoutingStateFile, ABlockThatDoesNotFitTheModelStopsWith71) {
  const struct {
    const char* label;
    RoutingSection written;
    bool writtenWithRivers;
    RoutingSection read;
    bool readWithRivers;
    const char* message;
  } cases[] = {
      {"another TG code", network(), false, network(1, true), false, "error reading subbasin code in file "},
      {"another reservoir count", network(1), false, network(0), false, "error reading reservoir code in file "},
      {"written with river records, read without", network(), true, network(), false,
       "error in storage file content reading number of reservoirs:\nvalue in storage file is: "},
  };
  for (const auto& c : cases) {
    Model first(c.written, c.writtenWithRivers);
    const std::string path = first.basin.dir.file("bad.ftz");
    first.run(0, 3);
    first.m->ReadStorage(path, 0);
    first.end();
    Model second(c.read, c.readWithRivers);
    EXPECT_EQ(thrownCode([&] { second.m->ReadStorage(path, 1); }), kErrStateFileContent) << c.label;
    EXPECT_NE(second.basin.out.str().find(c.message), std::string::npos) << c.label << "\n" << second.basin.out.str();
  }
  Model m(network(), false);
  const std::string empty = m.basin.dir.file("other.ftz");
  writeFile(empty, "[unsatzon_model]\n");
  EXPECT_EQ(thrownCode([&] { m.m->ReadStorage(empty, 1); }), kErrStateFileContent);
  EXPECT_NE(m.basin.out.str().find("error locking for the section routing_model in " + empty + "\n"), std::string::npos);
}

// The volume line of reservoir 1 of a block with `volume` in place of the written one.
std::string withReservoirVolume(const std::string& block, const std::string& volume) {
  const std::size_t label = block.find(" (reservoir 1)\n");
  const std::size_t begin = block.rfind('\n', label) + 1;
  std::string t = block;
  t.replace(begin, block.find(' ', begin) - begin, volume);
  return t;
}

// A reservoir of a million cubic metres changed by a fraction of one, its
// tracer at a concentration of many digits, and a river record: read back,
// each is the number written, not the six digits of it.
TEST(RoutingStateFile, EveryNumberOfTheBlockIsReadBackAsWritten) {
  Model first(network(1), true);
  first.run(0, 5);
  SP_class& sp = *first.m->element(2).reservoirs[1];
  sp.reservoirState[0] = 1e6 + 0.1234567;
  sp.reservoirState[1] = 3.14159265358979;
  RiverflowRecord& river = first.rivers[2];
  river.flow_mm[0] = 0.123456789012;
  river.flowm3s = 12.3456789012;
  float& queued = (*first.m->element(2).flowArrays)[0][2][3];
  queued = 0.987654321f;
  const float outflow = first.m->element(2).wqtab[1].Qaus[1][1] = 1.23456789f;
  const std::string path = first.basin.dir.file("digits.ftz");
  first.m->ReadStorage(path, 0);
  first.end();

  Model second(network(1), true);
  ASSERT_EQ(thrownCode([&] { second.restart(path, 1, second.basin.dir.file("digits2.ftz")); }), 0)
      << second.basin.out.str();
  const SP_class& read = *second.m->element(2).reservoirs[1];
  EXPECT_EQ(read.reservoirState[0], 1e6 + 0.1234567);
  EXPECT_EQ(read.reservoirState[1], 3.14159265358979);
  EXPECT_EQ(second.rivers[2].flow_mm[0], 0.123456789012);
  EXPECT_EQ(second.rivers[2].flowm3s, 12.3456789012);
  EXPECT_EQ((*second.m->element(2).flowArrays)[0][2][3], 0.987654321f);
  EXPECT_EQ(second.m->element(2).wqtab[1].Qaus[1][1], outflow);
  second.end();
}

// A volume that no reservoir of this capacity (400000 m3) reaches is refused
// with its label; one within ten times the capacity is taken.
TEST(RoutingStateFile, AReservoirVolumeBeyondWhatItHoldsStopsWith71) {
  Model first(network(1), false);
  const std::string path = first.basin.dir.file("volume.ftz");
  first.run(0, 3);
  first.m->ReadStorage(path, 0);
  first.end();
  const std::string block = readFile(path);
  ASSERT_NE(block.find(" (reservoir 1)\n"), std::string::npos);
  const struct {
    const char* volume;
    int code;
  } cases[] = {{"1e30", kErrStateFileContent}, {"4.1e6", kErrStateFileContent}, {"3.9e6", 0}};
  for (const auto& c : cases) {
    writeFile(path, withReservoirVolume(block, c.volume));
    Model second(network(1), false);
    EXPECT_EQ(thrownCode([&] { second.m->ReadStorage(path, 1); }), c.code) << c.volume;
    if (c.code != 0) {
      EXPECT_NE(second.basin.out.str().find("error in storage file content reading reservoir 1: volume:\nvalue in "
                                            "storage file is: " +
                                            std::string(c.volume == std::string("1e30") ? "1e+30" : "4.1e+06") +
                                            ", which is more than its store can hold (at most 4e+06)\n"),
                std::string::npos)
          << second.basin.out.str();
    }
  }
}

TEST(RoutingStateFile, AMismatchReportNamesBothValuesAndThrows71) {
  Model m(network(), false);
  EXPECT_EQ(thrownCode([&] { m.m->ReportStorageMismatch("number of tracers", 1, 2); }), kErrStateFileContent);
  EXPECT_NE(m.basin.out.str().find("error in storage file content reading number of tracers:\nvalue in actual control "
                                   "is:   1\nbut value in storage file is: 2\nTarnu throws...\n"),
            std::string::npos);
}

}  // namespace
}  // namespace tarnu
