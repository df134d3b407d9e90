// Conservation of the routing's storages over floods: the water of a pulse
// that goes over bank, or changes a channel's translation, and the substance
// it carries all reach the outlet or stay in the queues and storages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "routing/route_kernels.h"
#include "routing_module_fixture.h"

namespace tarnu {
namespace {

using test::channelContent;
using test::RoutingModuleBasin;
using test::RoutingSection;
using test::outletOf;
using test::routingContent;
using test::runoffOf;

// A channel 8 m wide, `depth` deep (1.2 m unless said) with 30 m of flood plains, Strickler 30 and 20.
std::string riverChannel(double length, double slope, double areaKm2, double depth = 1.2) {
  std::ostringstream t;
  t << "(kh = 2, kv = 4, bm = 8, bf = 30, tm = " << depth << ", mm = 30, mf = 20, I = " << slope
    << ", L = " << length << ", AE = " << areaKm2 << ")";
  return t.str();
}

// The largest flood-plain share the channel's sub-channels took, and the
// shortest and longest translation of its rows that the run went through.
struct ChannelRecord {
  double floodShare = 0.0;
  int shortest = 1 << 30, longest = -1;
  void take(const routingclass& el, int c) {
    const WQTable& w = el.wqtab[static_cast<std::size_t>(c)];
    const int S = el.subIntervals;
    const int L = w.segmentLength(S);
    for (int k = 1; k <= static_cast<int>(w.subChannelCount); ++k) {
      floodShare = std::max(floodShare, static_cast<double>(w.qvzuq[static_cast<std::size_t>(k)]));
      const int d = w.subChannelEnd[static_cast<std::size_t>(k)] - (k - 1) * L - S;
      shortest = std::min(shortest, d);
      longest = std::max(longest, d);
    }
  }
};

// A single channel from sub-basin 1 to the outlet 2, which forms no runoff of
// its own: the outlet carries half the channel's outflow (the two halves of
// the basin), so that in hourly steps without sub-intervals no rounding
// stands between them. Over a dry base flow a pulse of some hours.
TEST(RoutingConservation, APulseThroughOneChannelLeavesOrStaysInItsQueueAndStorages) {
  struct Case {
    const char* label;
    double length, slope, depth;  // [m], [1/1], [m]
    const char* tables;         // qmin qmax intervals S
    int subChannels;            // of the channel's table
    double base, pulse;         // [mm per hour]
    int pulseHours;
    bool overBank;              // whether the pulse reaches the flood plains
    bool translationChanges;    // whether the delay of its sub-channels changes
    double tolerance;           // [share of the pulse's water]
  };
  const Case cases[] = {
      {"pulse over bank", 15000, 0.002, 1.2, "150 2000 20 1", 2, 0.05, 3.0, 3, true, true, 1e-9},
      {"flat channel over bank", 40000, 0.0002, 1.2, "150 1000 20 1", 4, 0.05, 3.0, 3, true, true, 1e-9},
      // 3 m deep: the pulse stays in the main channel, but runs faster.
      {"flat channel in bank, changing delay", 40000, 0.0002, 3.0, "100 400 20 1", 11, 0.05, 1.2, 3, false, true, 1e-9},
      // Four sub-intervals: the outlet adds them in float.
      {"pulse over bank, four sub-intervals", 15000, 0.002, 1.2, "150 2000 20 4", 2, 0.05, 3.0, 3, true, true, 1e-6},
      {"flat channel, four sub-intervals", 40000, 0.0002, 1.2, "150 1000 20 4", 4, 0.05, 3.0, 3, true, true, 1e-6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RoutingModuleBasin basin({0.5, 0.5}, 60.0);
    RoutingSection s;
    s.tables = c.tables;
    s.descriptions = "TG 2 (AE = 60, AErel = 1) OL 1 " + riverChannel(c.length, c.slope, 30, c.depth) + "\n";
    basin.Qg[0][1] = static_cast<float>(c.base);
    auto m = basin.ready(s);
    ASSERT_TRUE(m);
    const routingclass& el = m->element(1);
    ASSERT_EQ(el.wqtab[1].subChannelCount, static_cast<float>(c.subChannels));

    const double start = routingContent(*m, 0);
    double in = 0.0, out = 0.0;
    ChannelRecord record;
    for (int k = 0; k < 240; ++k) {
      basin.Qg[0][1] = static_cast<float>(k >= 5 && k < 5 + c.pulseHours ? c.pulse : c.base);
      in += runoffOf(basin, 1, 0);
      basin.step(*m, k);
      out += outletOf(*m, 2, 0);
      record.take(el, 1);
    }
    EXPECT_EQ(record.floodShare > 0.0, c.overBank) << record.floodShare;
    EXPECT_EQ(record.shortest < record.longest, c.translationChanges) << record.shortest << " " << record.longest;
    const double pulse = c.pulse * c.pulseHours * 0.5;  // [mm over the basin]
    const double content = routingContent(*m, 0) - start;
    EXPECT_GT(out, 0.9 * pulse);
    EXPECT_NEAR(in - out - content, 0.0, c.tolerance * pulse)
        << "in " << in << " out " << out << " stored " << content << " [mm over the basin]";
  }
}

// Two channels in a chain, 1 into 2 and 2 into the outlet 3; the sub-basins'
// runoff carries a substance at 1, 3 and 2, the pulse from sub-basin 1 at 10.
TEST(RoutingConservation, ASubstancePulseTravelsWithItsWaterThroughAChainOfChannels) {
  RoutingModuleBasin basin({0.4, 0.3, 0.3}, 100.0, 1);
  RoutingSection s;
  s.descriptions = "TG 2 (AE = 70, AErel = 1) OL 1 " + riverChannel(15000, 0.002, 40) + "\n" +
                   "TG 3 (AE = 100, AErel = 1) OL 2 " + riverChannel(40000, 0.0002, 70) + "\n";
  const float base[] = {0.0f, 1.0f, 3.0f, 2.0f};
  const auto runoff = [&](int k) {
    const bool pulse = k >= 5 && k < 8;
    for (int i = 1; i <= 3; ++i) {
      basin.Qg[0][i] = i == 1 && pulse ? 3.0f : 0.05f;
      basin.Qg[1][i] = i == 1 && pulse ? 10.0f : base[i];
    }
  };
  runoff(0);
  auto m = basin.ready(s);
  ASSERT_TRUE(m);
  const double waterStart = routingContent(*m, 0), massStart = routingContent(*m, 1);
  double waterIn = 0.0, waterOut = 0.0, massIn = 0.0, massOut = 0.0, pulseMass = 0.0, peak = 0.0;
  for (int k = 0; k < 300; ++k) {
    runoff(k);
    for (int i = 1; i <= 3; ++i) {
      waterIn += runoffOf(basin, i, 0);
      massIn += runoffOf(basin, i, 1);
    }
    if (k >= 5 && k < 8) pulseMass += runoffOf(basin, 1, 1);
    basin.step(*m, k);
    waterOut += outletOf(*m, 3, 0);
    massOut += outletOf(*m, 3, 1);
    peak = std::max(peak, static_cast<double>(m->routedTable[1][3]));
  }
  const double water = routingContent(*m, 0) - waterStart, mass = routingContent(*m, 1) - massStart;
  EXPECT_NEAR(waterIn - waterOut - water, 0.0, 1e-6 * waterIn) << "stored " << water;
  EXPECT_NEAR(massIn - massOut - mass, 0.0, 1e-6 * massIn) << "in " << massIn << " out " << massOut << " stored " << mass;
  // The pulse's substance left the outlet with its water, above every base.
  EXPECT_GT(massOut, pulseMass);
  EXPECT_GT(peak, 3.0);
}

// A channel whose storage constant is far below the step (0.01 h is also what
// 0 or a missing kh gives) empties its main channel every step, so that the
// float rounding of the outflow meets a store that holds nothing. Over many
// steps of changing flow and concentration no store falls below 0 (a state
// file holding one could not be read back), and the channel's balance closes
// with what the rounding leaves in the stores.
TEST(RoutingConservation, ASmallStorageConstantKeepsEveryStoreAtOrAboveZeroAndItsBalance) {
  struct Case {
    const char* label;
    const char* constants;  // kh and kv [h]
    const char* tables;     // qmin qmax intervals S
  };
  const Case cases[] = {
      {"kh 0.01 h, flood plain slow", "kh = 0.01, kv = 4", "150 2000 20 1"},
      {"kh 0.01 h, four sub-intervals", "kh = 0.01, kv = 4", "150 2000 20 4"},
      {"both 0.01 h (kh and kv 0: the default)", "kh = 0, kv = 0", "150 2000 20 4"},
      {"kh 0.06 h", "kh = 0.06, kv = 2", "150 2000 20 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RoutingModuleBasin basin({0.5, 0.5}, 60.0, 1);
    RoutingSection s;
    s.tables = c.tables;
    s.descriptions = std::string("TG 2 (AE = 60, AErel = 1) OL 1 (") + c.constants +
                     ", bm = 8, bf = 30, tm = 1.2, mm = 30, mf = 20, I = 0.002, L = 15000, AE = 30)\n";
    // Flow [mm per hour] and concentration that change every step, over bank at the peaks.
    const auto runoff = [&](int k) {
      const double wave = 0.5 + 0.5 * std::sin(0.37 * k);
      basin.Qg[0][1] = static_cast<float>(0.03 + 3.0 * wave * wave * wave + 0.011 * (k % 7));
      basin.Qg[1][1] = static_cast<float>(2.0 + std::cos(0.23 * k));
    };
    runoff(0);
    auto m = basin.ready(s);
    ASSERT_TRUE(m);
    const routingclass& el = m->element(1);
    const SubChannelStores& st = el.wqtab[1].stores;
    const int S = el.subIntervals;
    const double waterStart = channelContent(el, 1, 0), massStart = channelContent(el, 1, 1);
    double waterIn = 0.0, waterOut = 0.0, massIn = 0.0, massOut = 0.0, lowest = 0.0;
    int negativeSteps = 0;
    for (int k = 0; k < 600; ++k) {
      runoff(k);
      basin.step(*m, k);
      for (int l = 1; l <= S; ++l) {
        const double in = m->subIntervalTable[0][l][1], out = el.wqtab[1].Qaus[1][l];
        waterIn += in / S;
        waterOut += out / S;
        massIn += in * m->subIntervalTable[1][l][1] / S;
        massOut += out * el.channelSeries[1][l] / S;
      }
      const double least = std::min(*std::min_element(st.main.begin(), st.main.end()),
                                    *std::min_element(st.flood.begin(), st.flood.end()));
      if (least < 0.0) ++negativeSteps;
      lowest = std::min(lowest, least);
    }
    EXPECT_EQ(negativeSteps, 0) << "lowest store " << lowest;
    const double water = channelContent(el, 1, 0) - waterStart, mass = channelContent(el, 1, 1) - massStart;
    EXPECT_NEAR(waterIn - waterOut - water, 0.0, 1e-9 * waterIn)
        << "in " << waterIn << " out " << waterOut << " stored " << water << " [mm over the channel's catchment]";
    EXPECT_NEAR(massIn - massOut - mass, 0.0, 1e-9 * massIn) << "in " << massIn << " out " << massOut;
  }
}

// Substance that decayed in the channels' queues and storages [mm times
// concentration over the basin], counted as routingContent counts what they hold.
double decayedIn(const abflussmodellklasse& m, int t) {
  double sum = 0.0;
  for (std::size_t e = 1; e < m.elements.size(); ++e) {
    const routingclass& el = *m.elements[e];
    for (int c = 1; c <= el.channelCount(); ++c) {
      const double share = m.abfrel.areaFraction[static_cast<std::size_t>(el.channelColumn(c))];
      sum += el.wqtab[static_cast<std::size_t>(c)].decayed[static_cast<std::size_t>(t)] / el.subIntervals * share;
    }
  }
  return sum;
}

// A decaying substance through the chain of ASubstancePulse...: what enters
// leaves at the outlet, decays or stays, in every set-up of sub-intervals.
TEST(RoutingConservation, ADecayingSubstanceIsBookedAsItDecaysThroughAChainOfChannels) {
  struct Case {
    const char* tables;
    double halfTime;  // [d]
  };
  const Case cases[] = {{"1 2000 20 1", 0.1}, {"1 2000 20 4", 0.1}, {"1 2000 20 4", 2.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tables);
    RoutingModuleBasin basin({0.4, 0.3, 0.3}, 100.0, 1);
    basin.tracerTable[1].halfTime = c.halfTime;
    RoutingSection s;
    s.tables = c.tables;
    s.descriptions = "TG 2 (AE = 70, AErel = 1) OL 1 " + riverChannel(15000, 0.002, 40) + "\n" +
                     "TG 3 (AE = 100, AErel = 1) OL 2 " + riverChannel(40000, 0.0002, 70) + "\n";
    const auto runoff = [&](int k) {
      const bool pulse = k >= 5 && k < 8;
      for (int i = 1; i <= 3; ++i) {
        basin.Qg[0][i] = i == 1 && pulse ? 3.0f : 0.05f;
        basin.Qg[1][i] = i == 1 && pulse ? 10.0f : 1.0f + static_cast<float>(i);
      }
    };
    runoff(0);
    auto m = basin.ready(s);
    ASSERT_TRUE(m);
    const double massStart = routingContent(*m, 1), decayedStart = decayedIn(*m, 1);
    double massIn = 0.0, massOut = 0.0;
    for (int k = 0; k < 300; ++k) {
      runoff(k);
      for (int i = 1; i <= 3; ++i) massIn += runoffOf(basin, i, 1);
      basin.step(*m, k);
      massOut += outletOf(*m, 3, 1);
    }
    const double decayed = decayedIn(*m, 1) - decayedStart;
    const double stored = routingContent(*m, 1) - massStart;
    EXPECT_GT(decayed, 0.01 * massIn);
    // The outlet's float mixing stands between in and out.
    EXPECT_NEAR(massIn, massOut + decayed + stored, 1e-6 * massIn)
        << "in " << massIn << " out " << massOut << " decayed " << decayed << " stored " << stored;
  }
}

// The least substance t that the storages of channel 1 of `el` hold, and the
// least concentration the channel's outflow carried in the step; 0 at most.
double leastSubstanceOfChannel(const routingclass& el, int t) {
  const SubChannelStores& st = el.wqtab[1].stores;
  double least = 0.0;
  for (int l = 1; l <= el.subIntervals; ++l) {
    for (int k = 1; k <= st.subChannels; ++k) least = std::min({least, st.main[st.at(t, k, l)], st.flood[st.at(t, k, l)]});
    least = std::min(least, static_cast<double>(el.channelSeries[t][l]));
  }
  return least;
}

// A steep short channel, dry until its catchment starts to run off with a
// decaying substance: the wave front meets sub-channels and storages that hold
// none of it, where the queue's float rounding lands. No store and no flow
// leaving the channel or the outlet holds less than no substance, and what
// entered is what left, decayed or stays.
TEST(RoutingConservation, ADecayingSubstanceEnteringADryChannelLeavesNoStoreBelowZero) {
  struct Case {
    const char* tables;
    float flow, conc;  // runoff of sub-basin 1 once it starts [mm per hour]
  };
  const Case cases[] = {{"1 2000 20 4", 0.0342178f, 0.355814f}, {"1 2000 20 1", 0.0342178f, 0.355814f},
                        {"1 2000 20 4", 0.52f, 3.1f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tables);
    RoutingModuleBasin basin({0.1, 0.9}, 82.4, 1);
    basin.tracerTable[1].halfTime = 10.0;
    RoutingSection s;
    s.tables = c.tables;
    s.descriptions = "TG 2 (AE = 82.4, AErel = 1) OL 1 (kh = 0.3, kv = 1.5, bm = 2, bf = 10, tm = 0.5, mm = 20, "
                     "mf = 12, I = 0.08, L = 2500, AE = 8.24)\n";
    basin.Qg[0][2] = 0.0005f;  // the outlet's own runoff, without the substance
    const auto runoff = [&](int k) {
      basin.Qg[0][1] = k >= 1 ? c.flow : 0.0f;
      basin.Qg[1][1] = k >= 1 ? c.conc : 0.0f;
    };
    runoff(0);
    auto m = basin.ready(s);
    ASSERT_TRUE(m);
    const double massStart = routingContent(*m, 1), decayedStart = decayedIn(*m, 1);
    double massIn = 0.0, massOut = 0.0, inChannel = 0.0, atOutlet = 0.0;
    for (int k = 0; k < 12; ++k) {
      runoff(k);
      massIn += runoffOf(basin, 1, 1);
      basin.step(*m, k);
      massOut += outletOf(*m, 2, 1);
      inChannel = std::min(inChannel, leastSubstanceOfChannel(m->element(1), 1));
      atOutlet = std::min(atOutlet, static_cast<double>(m->routedTable[1][2]));
    }
    EXPECT_EQ(inChannel, 0.0);
    EXPECT_EQ(atOutlet, 0.0);
    const double decayed = decayedIn(*m, 1) - decayedStart, stored = routingContent(*m, 1) - massStart;
    EXPECT_NEAR(massIn, massOut + decayed + stored, 1e-6 * massIn)
        << "in " << massIn << " out " << massOut << " decayed " << decayed << " stored " << stored;
  }
}

// Water at a steady flow through one sub-channel of d whole sub-intervals and
// the fraction f of one of delay, and through storages that keep e of their
// content a step: the share (1 - f) of a step's input stays d sub-intervals
// in the queue, the share f d + 1; the storages, passed once a step, decay
// what they held by A = a^S and their input less their outflow by
// p = (1 - A) / ln(1/A), so that they hold M = e p / (1 - A + p (1 - e)) of
// a step's input. So the substance leaves at c0 ((1 - f) a^d + f a^(d+1))
// (1 - e) (1 + M), a = exp(-ln 2 dt / S / halfTime) the decay over a
// sub-interval; none decays for a step it does not stay.
TEST(RoutingConservation, TheQueueDecaysEachPartOfTheWaterForTheTimeItStays) {
  struct Case {
    int subIntervals;
    double halfTime;  // [d]
  };
  const Case cases[] = {{1, 0.05}, {4, 0.05}, {1, 1.0}, {3, 0.2}};
  for (const Case& c : cases) {
    RoutingModuleBasin basin({0.5, 0.5}, 100.0, 1);
    basin.tracerTable[1].halfTime = c.halfTime;
    RoutingSection s;
    // A narrow table: one sub-channel, every row with the same delay.
    s.tables = "1 1.001 1 " + std::to_string(c.subIntervals);
    s.descriptions = "TG 2 (AE = 100, AErel = 1) OL 1 (kh = 2, kv = 2, bm = 8, bf = 30, tm = 1.2, mm = 30, mf = 20, "
                     "I = 0.002, L = 5000, AE = 50)\n";
    basin.Qg[0][1] = 0.2f;
    basin.Qg[1][1] = 5.0f;
    auto m = basin.ready(s);
    ASSERT_TRUE(m);
    const routingclass& el = m->element(1);
    const WQTable& w = el.wqtab[1];
    ASSERT_EQ(w.subChannelCount, 1.0f);
    for (int k = 0; k < 200; ++k) basin.step(*m, k);
    const std::size_t row = static_cast<std::size_t>(el.FindWQRow(1, 0.2));
    const int d = w.delta[row];
    const double f = w.delayFraction[row];
    const int S = c.subIntervals;
    const double a = std::exp(-std::log(2.0) * 60.0 / S / 1440.0 / c.halfTime);
    const double e = std::exp(-1.0 / 2.0);
    const double A = std::pow(a, S), p = (1.0 - A) / -std::log(A);
    const double held = e * p / (1.0 - A + p * (1.0 - e));
    const double expected = 5.0 * ((1.0 - f) * std::pow(a, d) + f * std::pow(a, d + 1)) * (1.0 - e) * (1.0 + held);
    EXPECT_NEAR(m->routedTable[1][2], expected, 1e-5 * expected)
        << S << " sub-intervals, half-life " << c.halfTime << " d, delay " << d << " + " << f;
  }
}

// The storages' contents taken from an outflow and its flood-plain share give
// the rule that split that outflow by the share in the next step.
TEST(RoutingConservation, StoragesFromAnOutflowContinueAsTheRuleOfTheSplitOutflow) {
  struct Case {
    double x, previous, share, previousShare, eh, ev;
  };
  const Case cases[] = {
      {2.0, 1.0, 0.5, 0.5, 0.9, 0.5}, {3.0, 3.0, 0.3, 0.3, 0.7, 0.2}, {4.0, 1.5, 0.4, 0.1, 0.6065, 0.7788},
      {0.0, 2.0, 0.0, 0.6, 0.6065, 0.7788}, {1.0, 0.0, 0.2, 0.0, 0.5, 0.5},
  };
  for (const Case& c : cases) {
    const double main = linearStoreWater(c.previous * (1.0 - c.previousShare), c.eh);
    const double flood = linearStoreWater(c.previous * c.previousShare, c.ev);
    const double outflow = linearStoreOutflow(main, c.x * (1.0 - c.share), c.eh) +
                           linearStoreOutflow(flood, c.x * c.share, c.ev);
    EXPECT_NEAR(outflow, linearStoresOutflow(c.x, c.previous, c.share, c.previousShare, c.eh, c.ev), 1e-12)
        << c.x << " " << c.previous << " " << c.share << " " << c.previousShare;
  }
  EXPECT_EQ(linearStoreWater(2.0, 1.0), 0.0);  // a storage that never empties
}

TEST(RoutingConservation, SpreadingQueueSlotsKeepsTheirSumAndOrder) {
  struct Case {
    std::vector<double> from;
    std::vector<double> to;
  };
  const Case cases[] = {
      {{1, 2, 3}, {0.75, 1.25, 1.75, 2.25}},  // stretched: 3 slots over 4
      {{1, 2, 3, 4}, {3, 7}},                 // squeezed: 4 slots into 2
      {{4}, {2, 2}},
      {{1, 2, 3}, {1, 2, 3}},                 // the same number: unchanged
      {{2, 0, 0, 6}, {8}},
      {{3, 3}, {2, 2, 2}},
  };
  for (const Case& c : cases) {
    std::vector<double> to(c.to.size(), -1.0);
    spreadOverSlots(c.from.data(), static_cast<int>(c.from.size()), to.data(), static_cast<int>(to.size()));
    for (std::size_t j = 0; j < to.size(); ++j) EXPECT_NEAR(to[j], c.to[j], 1e-12) << c.from.size() << " -> " << j;
  }
}

}  // namespace
}  // namespace tarnu
