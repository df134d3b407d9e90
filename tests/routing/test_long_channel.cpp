// A long lowland channel at daily steps of 24 sub-intervals: 105.4 km between
// two sub-basins of an 11,636 km2 basin, 3760 km2 upstream. Its queue has 220
// slots: 24 for the step's entry and, for each of its 4 sub-channels, 24 for
// the step that enters its storages, 24 for its delay at the smallest
// discharge of the table (98 h over the whole channel) and one for the part
// of a sub-interval that delay has beyond its whole ones. Only the
// delay of the current discharge holds water; the other slots keep copies of
// water already passed on. At steady in-bank flows the water the queue holds,
// and so its travel time, is set against the Manning-Strickler estimate of the
// same channel; in a flood, against the table's own travel time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "routing/wq_table.h"
#include "routing_module_fixture.h"

namespace tarnu {
namespace {

using test::RoutingModuleBasin;
using test::RoutingSection;
using test::outletOf;
using test::routingContent;

constexpr double kBasinKm2 = 11636.0;
constexpr double kUpstreamKm2 = 3760.0;
constexpr double kLength = 105400.0;   // [m]
constexpr double kSlope = 0.00047;     // [-]
constexpr double kWidth = 40.0;        // main channel [m]
constexpr double kBankDepth = 3.0;     // [m]
constexpr double kStrickler = 30.0;    // main channel [m^(1/3)/s]
constexpr double kDayMinutes = 1440.0;

// Depth [m] of the steady flow Q [m3/s] in the main channel by the
// Manning-Strickler formula, found by bisection.
double manningDepth(double Q, double width = kWidth, double strickler = kStrickler, double slope = kSlope) {
  double low = 0.0;
  double high = 50.0;
  for (int k = 0; k < 200; ++k) {
    const double d = 0.5 * (low + high);
    const double area = width * d;
    const double v = strickler * std::pow(area / (width + 2.0 * d), 2.0 / 3.0) * std::sqrt(slope);
    (area * v < Q ? low : high) = d;
  }
  return 0.5 * (low + high);
}

RoutingSection longChannelSection(int subIntervals) {
  RoutingSection s;
  s.minutes = static_cast<int>(kDayMinutes);
  s.tables = "1 2000 20 " + std::to_string(subIntervals);
  // Storage constants at their smallest: the channel's delay is its translation.
  s.descriptions = "TG 1 (AE = 3760, AErel = 1)\n"
                   "TG 2 (AE = 11636, AErel = 1) OL 1 (kh = 0.01, kv = 0.01, bm = 40, bf = 300, tm = 3, mm = 30, "
                   "mf = 15, I = 0.00047, L = 105400, AE = 3760)\n";
  return s;
}

// Water in the channel's translation queue [m3]: of every sub-channel the
// positions behind the sub-intervals that entered its storages, up to its end.
double queueWater(abflussmodellklasse& m) {
  const routingclass& el = m.element(2);
  const WQTable& w = el.wqtab[1];
  const std::vector<float>& q = (*el.flowArrays)[0][1];
  const int S = el.subIntervals;
  const int L = w.segmentLength(S);
  double mm = 0.0;
  for (int k = 1; k <= static_cast<int>(w.subChannelCount); ++k)
    for (int p = (k - 1) * L + S + 1; p <= w.subChannelEnd[static_cast<std::size_t>(k)]; ++p)
      mm += static_cast<double>(q[static_cast<std::size_t>(p)]) / S;
  return mm * kUpstreamKm2 * 1000.0;
}


// The channel of `lengthM` metres at steps of `minutes` with S sub-intervals
// and storage constants kh, kv [h].
RoutingSection timedChannelSection(double lengthM, int minutes, int subIntervals, double kh, double kv) {
  RoutingSection s;
  s.minutes = minutes;
  s.tables = "1 2000 20 " + std::to_string(subIntervals);
  std::ostringstream d;
  d << "TG 1 (AE = 3760, AErel = 1)\n"
    << "TG 2 (AE = 11636, AErel = 1) OL 1 (kh = " << kh << ", kv = " << kv
    << ", bm = 40, bf = 300, tm = 3, mm = 30, mf = 15, I = 0.00047, L = " << lengthM << ", AE = 3760)\n";
  s.descriptions = d.str();
  return s;
}

// How a channel passes a flood: the lag of the centroid of the outflow above
// its base behind that of the inflow, the water it loses or makes, and the
// peaks of its inflow and outflow.
struct PulseResponse {
  double lagDays = 0.0;
  double volumeError = 0.0;  // (in - out - change of what the channel holds) / in [-]
  double peak = 0.0;         // largest outflow of a step [m3/s]
  double peakIn = 0.0;       // largest inflow of a step [m3/s]
  double peakSubInterval = 0.0;  // largest outflow of a sub-interval, as the channel gives it [m3/s]
};

// Runs `days` days of steps of `minutes` over the channel of `section` with
// the inflow inflow(day) [m3/s] (day: the start of the step [d]); base [m3/s]
// is the flow above which the centroids are taken.
template <class Inflow>
PulseResponse passFlood(const RoutingSection& section, double base, Inflow&& inflow, int days) {
  RoutingModuleBasin basin({kUpstreamKm2 / kBasinKm2, 1.0 - kUpstreamKm2 / kBasinKm2}, kBasinKm2);
  const double minutes = section.minutes;
  const auto mm = [&](double Q) { return static_cast<float>(convertToMillimetres(Q, kUpstreamKm2, minutes)); };
  basin.Qg[0][1] = mm(inflow(0.0));
  auto m = basin.ready(section);
  PulseResponse r;
  if (!m) return r;
  const int stepsPerDay = static_cast<int>(kDayMinutes / minutes);
  const double start = routingContent(*m, 0);
  double in = 0.0, out = 0.0, inMoment = 0.0, outMoment = 0.0, inExcess = 0.0, outExcess = 0.0;
  for (int k = 0; k < days * stepsPerDay; ++k) {
    const double day = static_cast<double>(k) / stepsPerDay;
    basin.Qg[0][1] = mm(inflow(day));
    const double Q = convertToCubicMetresPerSecond(basin.Qg[0][1], kUpstreamKm2, minutes);
    in += basin.Qg[0][1] * static_cast<double>(m->abfrel.areaFraction[1]);
    {
      test::InFolder here(basin.dir.path());
      const int hour = stepsPerDay == 1 ? 24 : k % 24;
      m->RunTimeStep(hour, 1 + (k / stepsPerDay) % 28, 1 + k / stepsPerDay / 28, 2001);
    }
    const routingclass& el = m->element(2);
    double channelOut = 0.0;  // as the channel gives it, before the outlet rounds it [mm over the basin]
    for (int l = 1; l <= el.subIntervals; ++l) {
      channelOut += el.channelSeries[0][l];
      r.peakSubInterval =
          std::max(r.peakSubInterval, convertToCubicMetresPerSecond(el.channelSeries[0][l], kUpstreamKm2, minutes));
    }
    out += channelOut / el.subIntervals * m->abfrel.areaFraction[1];
    const double Qout = convertToCubicMetresPerSecond(m->routedTable[0][2], kBasinKm2, minutes);
    const double mid = day + 0.5 / stepsPerDay;
    inMoment += (Q - base) * mid;
    inExcess += Q - base;
    outMoment += (Qout - base) * mid;
    outExcess += Qout - base;
    r.peak = std::max(r.peak, Qout);
    r.peakIn = std::max(r.peakIn, Q);
  }
  r.lagDays = outMoment / outExcess - inMoment / inExcess;
  r.volumeError = (in - out - (routingContent(*m, 0) - start)) / in;
  return r;
}

// The inflow base [m3/s] with `pulse` [m3/s] from day 5 for `pulseDays` days.
PulseResponse passPulse(const RoutingSection& section, double base, double pulse, double pulseDays, int days) {
  return passFlood(
      section, base, [&](double day) { return base + (day >= 5.0 && day < 5.0 + pulseDays ? pulse : 0.0); }, days);
}

// Travel time of the flow Q [m3/s] through lengthM metres of the main channel
// by the Manning-Strickler formula, as if it held all of it [d].
double manningDays(double lengthM, double Q) {
  return lengthM * kWidth * manningDepth(Q) / Q / 86400.0;
}

TEST(LongChannel, AtSteadyInBankFlowsTheQueueHoldsWhatTheManningStricklerTravelTimeGives) {
  struct Case {
    int subIntervals;
    double Q;  // [m3/s]
  };
  const Case cases[] = {{24, 10.0}, {24, 40.0}, {24, 100.0}};
  for (const Case& c : cases) {
    RoutingModuleBasin basin({kUpstreamKm2 / kBasinKm2, 1.0 - kUpstreamKm2 / kBasinKm2}, kBasinKm2);
    basin.Qg[0][1] = static_cast<float>(convertToMillimetres(c.Q, kUpstreamKm2, kDayMinutes));
    auto m = basin.ready(longChannelSection(c.subIntervals));
    ASSERT_TRUE(m);
    for (int k = 0; k < 20; ++k) {
      test::InFolder here(basin.dir.path());
      m->RunTimeStep(24, 1 + k, 1, 2001);
    }
    const WQTable& w = m->element(2).wqtab[1];
    const double depth = manningDepth(c.Q);
    const double manningHours = kLength * kWidth * depth / c.Q / 3600.0;
    const double held = queueWater(*m);
    const double heldHours = held / c.Q / 3600.0;
    const double queueDays = (c.subIntervals + w.storageElements) / static_cast<double>(c.subIntervals);
    std::printf("S %2d  Q %6.1f m3/s: Manning %5.2f m deep, %6.1f h, %.3g m3; queue holds %.3g m3 = %6.1f h "
                "(%g sub-channels, %g days of slots)\n",
                c.subIntervals, c.Q, depth, manningHours, c.Q * manningHours * 3600.0, held, heldHours,
                static_cast<double>(w.subChannelCount), queueDays);
    // The step's water leaves as it came: the outlet passes on what the channel and its own sub-basin give.
    EXPECT_NEAR(m->routedTable[0][2] * kBasinKm2, basin.Qg[0][1] * kUpstreamKm2, 1e-3 * basin.Qg[0][1] * kUpstreamKm2);
    // Rows of the table lie 46 % apart in discharge, which moves a travel time by about 15 %.
    EXPECT_NEAR(heldHours, manningHours, 0.2 * manningHours) << "S " << c.subIntervals << ", Q " << c.Q;
    EXPECT_EQ(queueDays, 220.0 / 24.0);
  }
}

TEST(LongChannel, AFloodOf400CubicMetresPerSecondHoldsOneDayOfFlowNotTheNineDaysOfTheQueue) {
  RoutingModuleBasin basin({kUpstreamKm2 / kBasinKm2, 1.0 - kUpstreamKm2 / kBasinKm2}, kBasinKm2);
  const auto inflow = [](int k) { return 10.0 + 390.0 * std::exp(-0.05 * (k - 20) * (k - 20)); };  // [m3/s]
  const auto mm = [](double Q) { return static_cast<float>(convertToMillimetres(Q, kUpstreamKm2, kDayMinutes)); };
  basin.Qg[0][1] = mm(inflow(0));
  auto m = basin.ready(longChannelSection(24));
  ASSERT_TRUE(m);
  const WQTable& w = m->element(2).wqtab[1];
  double peakHeld = 0.0;
  int peakOut = -1;
  double largestOut = 0.0;
  for (int k = 0; k < 45; ++k) {
    basin.Qg[0][1] = mm(inflow(k));
    test::InFolder here(basin.dir.path());
    m->RunTimeStep(24, 1 + k % 28, 1 + k / 28, 2001);
    const double out = convertToCubicMetresPerSecond(m->routedTable[0][2], kBasinKm2, kDayMinutes);
    if (out > largestOut) {
      largestOut = out;
      peakOut = k;
    }
    if (k == 20) peakHeld = queueWater(*m);
  }
  // The table's travel time at the peak's discharge [h].
  const int row = m->element(2).FindWQRow(1, mm(400.0));
  const double tableHours = w.t[static_cast<std::size_t>(row)];
  std::printf("flood of 400 m3/s: queue holds %.3g m3 = %.1f h of the peak (table: %.1f h); the outflow peaks %d "
              "day(s) after the inflow\n",
              peakHeld, peakHeld / 400.0 / 3600.0, tableHours, peakOut - 20);
  EXPECT_NEAR(peakHeld / 400.0 / 3600.0, tableHours, 0.15 * tableHours);
  EXPECT_EQ(peakOut, 21) << "a day's translation";
  // The parts of sub-intervals of the delays spread the peak's day a little.
  EXPECT_NEAR(largestOut, 400.0, 4.0);
}

// The same channel and pulse (3 days of 200 m3/s on 20 m3/s) at hourly steps
// (1 and 4 sub-intervals) and at daily steps (1 and 24) are late by the same
// time, that of the Manning-Strickler flow plus the storage constants, and
// keep their water. With the smallest storage constants the lag is the
// translation. kh and kv are the whole channel's: split into 50 to 100
// sub-channels at hourly steps, the channel still holds its water for them
// once, not once per sub-channel (which made a lag of days).
TEST(LongChannel, APulseIsLateByItsTravelTimeAtHourlyAndDailySteps) {
  struct Steps {
    int minutes, subIntervals;
  };
  struct Case {
    double kh, kv;  // [h]
  };
  const Steps steps[] = {{60, 1}, {60, 4}, {1440, 1}, {1440, 24}};
  const Case cases[] = {{0.01, 0.01}, {2.0, 4.0}, {2.0, 10.0}};
  const double lengths[] = {50000.0, 100000.0, kLength};
  for (const Case& c : cases) {
    for (double length : lengths) {
      // The pulse's flow in the main channel, and the storage constant of the main channel [d].
      const double expected = manningDays(length, 220.0) + c.kh / 24.0;
      double shortest = 1e9, longest = -1e9;
      for (const Steps& st : steps) {
        const PulseResponse r =
            passPulse(timedChannelSection(length, st.minutes, st.subIntervals, c.kh, c.kv), 20.0, 200.0, 3.0, 30);
        std::printf("kh %4.2f h, kv %5.2f h, %5.1f km, steps of %4d min in %2d: lag %.3f d (expected %.3f d), "
                    "volume kept to %.1e, peak %.1f m3/s\n",
                    c.kh, c.kv, length / 1000.0, st.minutes, st.subIntervals, r.lagDays, expected, r.volumeError, r.peak);
        EXPECT_NEAR(r.volumeError, 0.0, 1e-9);
        EXPECT_GT(r.lagDays, expected / 2.0) << length << " m, " << st.minutes << " min / " << st.subIntervals;
        EXPECT_LT(r.lagDays, expected * 2.0) << length << " m, " << st.minutes << " min / " << st.subIntervals;
        // A flood is not heaped up above what enters.
        EXPECT_LT(r.peak, 220.0 * 1.001);
        shortest = std::min(shortest, r.lagDays);
        longest = std::max(longest, r.lagDays);
      }
      EXPECT_LT(longest - shortest, 0.5) << length << " m";
    }
  }
}

// Floods through the 100 km channel without inflow along it: a rising flood
// shortens the delay, and the water the queue holds must then leave over the
// shorter delay, not bunched with what comes after it. No sub-interval's
// outflow exceeds the largest inflow, in step or sub-interval resolution,
// at hourly and daily steps, in bank and far over it (bank-full is about
// 150 m3/s), and the water is kept.
TEST(LongChannel, AFloodPeakNeverGrowsInAChannelWithoutInflowAlongIt) {
  struct Steps {
    int minutes, subIntervals;
  };
  struct Flood {
    const char* name;
    double kh;                          // [h]
    double (*inflow)(double day);       // [m3/s]
  };
  static const auto pseudoRandom = [](double day) {
    // A flow that jumps every hour between 20 and 620 m3/s, the same in every run.
    const unsigned h = static_cast<unsigned>(day * 24.0 + 0.5);
    const unsigned x = (h * 2654435761u) >> 16;
    return 20.0 + 600.0 * static_cast<double>(x % 1000u) / 1000.0;
  };
  const Flood floods[] = {
      {"3 days of 200 on 20", 0.01, [](double d) { return 20.0 + (d >= 5.0 && d < 8.0 ? 200.0 : 0.0); }},
      {"3 days of 200 on 20, kh 2, kv 10", 2.0, [](double d) { return 20.0 + (d >= 5.0 && d < 8.0 ? 200.0 : 0.0); }},
      {"an hour of 2000 on 20", 0.01, [](double d) { return 20.0 + (d >= 5.0 && d < 5.0 + 1.0 / 24.0 ? 2000.0 : 0.0); }},
      {"a day's rise to 1000, four days' fall", 0.01,
       [](double d) {
         if (d < 5.0 || d >= 10.0) return 20.0;
         return d < 6.0 ? 20.0 + 980.0 * (d - 5.0) : 1000.0 - 980.0 * (d - 6.0) / 4.0;
       }},
      {"four days' rise to 3000, half a day's fall", 0.01,
       [](double d) {
         if (d < 5.0 || d >= 9.5) return 20.0;
         return d < 9.0 ? 20.0 + 2980.0 * (d - 5.0) / 4.0 : 3000.0 - 2980.0 * (d - 9.0) / 0.5;
       }},
      {"a rise in steps of 6 h, 20 to 2560", 0.01,
       [](double d) { return d < 5.0 ? 20.0 : 20.0 * std::pow(2.0, std::min(7.0, std::floor((d - 5.0) * 4.0))); }},
      {"a fall in steps of 6 h, 2560 to 20", 0.01,
       [](double d) { return d < 5.0 ? 2560.0 : 2560.0 / std::pow(2.0, std::min(7.0, std::floor((d - 5.0) * 4.0))); }},
      {"a flow jumping every hour", 0.01, [](double d) { return pseudoRandom(d); }},
  };
  const Steps steps[] = {{60, 1}, {60, 4}, {60, 24}, {1440, 1}, {1440, 24}};
  for (const Flood& f : floods) {
    for (const Steps& st : steps) {
      const double kv = f.kh > 1.0 ? 10.0 : 0.01;
      const PulseResponse r =
          passFlood(timedChannelSection(100000.0, st.minutes, st.subIntervals, f.kh, kv), 20.0, f.inflow, 20);
      std::printf("%-40s steps of %4d min in %2d: inflow peak %7.1f, outflow peak %7.1f (sub-interval %7.1f) m3/s, "
                  "volume kept to %.1e\n",
                  f.name, st.minutes, st.subIntervals, r.peakIn, r.peak, r.peakSubInterval, r.volumeError);
      EXPECT_LE(r.peakSubInterval, r.peakIn * (1.0 + 1e-5)) << f.name << ", " << st.minutes << " min / " << st.subIntervals;
      EXPECT_LE(r.peak, r.peakIn * (1.0 + 1e-5)) << f.name << ", " << st.minutes << " min / " << st.subIntervals;
      EXPECT_NEAR(r.volumeError, 0.0, 1e-9) << f.name << ", " << st.minutes << " min / " << st.subIntervals;
    }
  }
}

}  // namespace
}  // namespace tarnu
