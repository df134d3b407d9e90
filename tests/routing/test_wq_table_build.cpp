// The table of one channel as a routing element builds it: rows, sub-channels, delays and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <sstream>
#include <string>

#include "routing_elements.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

using test::RoutingBasin;
using test::ThreeChannelElement;

// Element at code 10 with one OL channel, built from `values`.
struct OneChannel {
  RoutingBasin basin{30, 300.0f};
  routingclass element;
  int storageElements = 0;
  static RoutingElementContext contextOf(RoutingBasin& b, int tracers) {
    RoutingElementContext c = b.context(10, 60.0f, tracers);
    c.nOL = 1;
    return c;
  }
  explicit OneChannel(const ChannelValues& values, int tracers = 0)
      : element(contextOf(basin, tracers)) {
    storageElements = element.BuildWQTable(1, 24, nullptr, test::kTestSubIntervals, 0, values, test::kTestQmin,
                                           test::kTestQmax, test::kTestIntervals);
  }
};

TEST(BuildWQTable, RowsSubChannelsAndDelaysOfARiverChannel) {
  OneChannel one(test::riverChannel(), 2);
  const WQTable& w = one.element.wqtab[1];
  const ChannelParameters& p = one.element.channel[1];
  const int rows = 21;
  ASSERT_EQ(w.qSpec.size(), static_cast<std::size_t>(rows) + 1);
  EXPECT_NEAR(w.qSpec[1], 1.0, 1e-4);
  EXPECT_NEAR(w.qSpec[rows], 2000.0, 1e-2);
  EXPECT_NEAR(p.dlog, std::log(2000.0) / 20.0, 1e-6);
  bool floodPlainReached = false;
  for (int i = 1; i <= rows; ++i) {
    EXPECT_NEAR(w.qMm[i], w.qSpec[i] * 0.0036, 1e-6 * w.qSpec[i]) << i;  // dt 60 min
    EXPECT_NEAR(w.Q[i], w.qSpec[i] / 1000.0 * 40.0, 1e-5 * w.Q[i]) << i;
    EXPECT_NEAR(w.t[i], 5000.0 / w.v[i] / 3600.0, 1e-4 * w.t[i]) << i;
    // The mean velocity weights the two parts by their discharge.
    const double vMean = (1.0 - w.floodShare[i]) * w.vm[i] + w.floodShare[i] * w.vf[i];
    EXPECT_NEAR(w.v[i], vMean, 1e-5) << i;
    if (w.df[i] > 0.0f) floodPlainReached = true;
    if (i > 1) {
      EXPECT_GT(w.qSpec[i], w.qSpec[i - 1]);
    }
  }
  EXPECT_TRUE(floodPlainReached);
  EXPECT_EQ(w.floodShare[1], 0.0f);
  EXPECT_GT(w.floodShare[rows], 0.3f);

  // The smallest n with (t[1] - t[H+1]) / n <= dt / 60.
  const int n = static_cast<int>(w.subChannelCount);
  const double spread = static_cast<double>(w.t[1]) - w.t[rows];
  EXPECT_LE(spread / n, 1.0);
  EXPECT_GT(spread / (n - 1), 1.0);
  // Each row's delay of a sub-channel in quarter hours, in whole ones and the
  // fraction of one; the segment of a sub-channel holds the longest, the
  // fraction's slot too.
  int maxDelta = 0;
  for (int i = 1; i <= rows; ++i) {
    const double quarters = static_cast<double>(static_cast<float>(static_cast<double>(w.t[i]) / n / 60.0)) * 60.0 * 4;
    EXPECT_EQ(w.delta[i], static_cast<int>(quarters)) << i;
    EXPECT_NEAR(w.delayFraction[i], quarters - std::floor(quarters), 1e-6) << i;
    maxDelta = std::max(maxDelta, static_cast<int>(std::ceil(quarters)));
  }
  EXPECT_EQ(w.largestDelta, maxDelta);
  EXPECT_EQ(one.storageElements, (maxDelta + 4) * n);
  EXPECT_EQ(w.storageElements, one.storageElements);

  // Storage constants become their factors; the state of n sub-channels is zero.
  EXPECT_NEAR(p.kh, std::exp(-1.0 / 2.0), 1e-7);
  EXPECT_NEAR(p.kv, std::exp(-1.0 / 4.0), 1e-7);
  EXPECT_EQ(w.Qaus.rowHigh(), n + 1);
  EXPECT_EQ(w.Qaus.colHigh(), 4 + 1);
  EXPECT_EQ(w.qvzuq.size(), static_cast<std::size_t>(n) + 2);
  EXPECT_EQ(w.subChannelEnd.size(), static_cast<std::size_t>(n) + 2);
  // Channel 1 brings the element's work series, tracer rows 0..T, sub-intervals 0..S.
  EXPECT_EQ(one.element.outletSeries.rowHigh(), 2);
  EXPECT_EQ(one.element.outletSeries.colHigh(), 4);
  EXPECT_EQ(one.element.channelSeries.colHigh(), 4);
}

TEST(BuildWQTable, AChannelThatNeverLeavesItsBanksHasNoFloodPlainFlow) {
  ChannelValues v = test::riverChannel();
  v.depthMain = 10.0f;
  OneChannel one(v);
  const WQTable& w = one.element.wqtab[1];
  for (int i = 1; i <= 21; ++i) {
    EXPECT_EQ(w.df[i], 0.0f) << i;
    EXPECT_EQ(w.vf[i], 0.0f) << i;
    EXPECT_EQ(w.floodShare[i], 0.0f) << i;
    EXPECT_EQ(w.v[i], w.vm[i]) << i;
    EXPECT_LE(w.dm[i], 10.0f) << i;
  }
}

TEST(BuildWQTable, AChannelOfDefaultsGetsFiniteTravelTimesInEveryRow) {
  // Every value at its default: the main channel of the largest row loses its
  // velocity in the flood-plain split; the rows below must not inherit that
  // stand-still (infinite travel times, a sub-channel count without end).
  OneChannel one(ChannelValues{});
  const WQTable& w = one.element.wqtab[1];
  for (int i = 1; i <= 21; ++i) {
    EXPECT_TRUE(std::isfinite(w.t[i])) << i;
    EXPECT_GT(w.v[i], 0.0f) << i;
  }
  EXPECT_GE(w.subChannelCount, 1.0f);
  EXPECT_GT(one.storageElements, 0);
}

TEST(BuildWQTable, TableRangesItCannotSpaceAreRefused) {
  struct Case {
    const char* what;
    float qmin, qmax, intervals;
    int subIntervals;
    std::string message;
  } cases[] = {
      {"qmin 0", 0.0f, 100.0f, 20.0f, 4, "min. spec. discharge must be above 0 (it is 0)"},
      {"qmin below 0", -2.0f, 100.0f, 20.0f, 4, "(it is -2)"},
      {"qmax equal to qmin", 5.0f, 5.0f, 20.0f, 4, "max. spec. discharge must be above the min. spec. discharge 5 (it is 5)"},
      {"qmax below qmin", 5.0f, 1.0f, 20.0f, 4, "(it is 1)"},
      {"less than one interval", 1.0f, 100.0f, 0.5f, 4, "intervals of the w-q-tables must be at least 1 (they are 0.5)"},
      {"no interval", 1.0f, 100.0f, 0.0f, 4, "(they are 0)"},
      {"no sub-interval", 1.0f, 100.0f, 20.0f, 0, "sub-intervals of a time step must be at least 1 (they are 0)"},
      {"an infinite qmax", 1.0f, INFINITY, 20.0f, 4, "max. spec. discharge must be a finite number (it is inf)"},
      {"one interval more than a table may have", 1.0f, 100.0f, 10001.0f, 4,
       "intervals of the w-q-tables must be at most 10000 (they are 10001)"},
      {"ten million intervals", 1.0f, 100.0f, 1e7f, 4, "must be at most 10000 (they are 1e+07)"},
  };
  for (const Case& c : cases) {
    RoutingBasin basin(30, 300.0f);
    RoutingElementContext ctx = basin.context(10);
    ctx.nOL = 1;
    routingclass element(ctx);
    const int code = test::thrownCode([&] {
      element.BuildWQTable(1, 24, nullptr, c.subIntervals, 0, test::riverChannel(), c.qmin, c.qmax, c.intervals);
    });
    EXPECT_EQ(code, 17) << c.what;
    EXPECT_NE(basin.out.str().find(c.message), std::string::npos) << c.what << ": " << basin.out.str();
  }
}

TEST(BuildWQTable, TheLargestTableSpansItsRangeInTenThousandIntervals) {
  RoutingBasin basin(30, 300.0f);
  RoutingElementContext ctx = basin.context(10);
  ctx.nOL = 1;
  routingclass element(ctx);
  element.BuildWQTable(1, 24, nullptr, 4, 0, test::riverChannel(), 1.0f, 2000.0f, 10000.0f);
  const WQTable& w = element.wqtab[1];
  ASSERT_EQ(w.qSpec.size(), 10002u);
  EXPECT_NEAR(w.qSpec[1], 1.0f, 1e-3f);
  EXPECT_NEAR(w.qSpec[10001], 2000.0f, 2000.0f * 1e-5f);
  // Rows are spaced evenly in ln q: ln(2000) / 10000 apart.
  EXPECT_NEAR(std::log(w.qSpec[5001] / w.qSpec[5000]), std::log(2000.0) / 10000.0, 1e-5);
}

// The river channel of 5 km takes 9.6 h at its smallest discharge: its travel
// time grows with the length and with 1/sqrt(slope). Beyond 10000 hourly steps
// the channel is refused before its sub-channels are allocated.
TEST(BuildWQTable, AChannelSlowerThanTenThousandStepsIsRefusedByItsElementAndEntry) {
  struct Case {
    const char* what;
    float length, slope;
    bool refused;
    std::string message;
  } cases[] = {
      {"a length of 1e9 m", 1e9f, 0.002f, true,
       "routing description of TG 10: the channel of OL 24 takes 1.9"},
      {"a slope of 1e-14", 5000.0f, 1e-14f, true, "(length 5000 m, slope 1e-14), more than 10000 time steps of 60 min; "
                                                   "check its length and slope\n"},
      {"5000 km, below the limit", 5e6f, 0.002f, false, ""},
  };
  for (const Case& c : cases) {
    ChannelValues v = test::riverChannel();
    v.channelLength = c.length;
    v.slope = c.slope;
    RoutingBasin basin(30, 300.0f);
    RoutingElementContext ctx = basin.context(10);
    ctx.nOL = 1;
    routingclass element(ctx);
    const int code = test::thrownCode([&] {
      element.BuildWQTable(1, 24, nullptr, test::kTestSubIntervals, 0, v, test::kTestQmin, test::kTestQmax,
                           test::kTestIntervals);
    });
    EXPECT_EQ(code, c.refused ? 17 : 0) << c.what << ": " << basin.out.str();
    EXPECT_NE(basin.out.str().find(c.message), std::string::npos) << c.what << ": " << basin.out.str();
    const WQTable& w = element.wqtab[1];
    if (c.refused) {
      EXPECT_TRUE(w.qvzuq.empty()) << c.what;
    } else {
      EXPECT_GT(w.t[1], 9000.0f) << c.what;  // [h], hourly steps
      EXPECT_GT(w.subChannelCount, 8000.0f) << c.what;
    }
  }
}

TEST(FindWQRow, OfTheElementsChannelsFromNothingToAboveTheTable) {
  ThreeChannelElement e;
  for (int c = 1; c <= 3; ++c) {
    EXPECT_EQ(e.element.FindWQRow(c, 0.0), 1) << c;
    EXPECT_EQ(e.element.FindWQRow(c, 7.3), 21) << c;  // 2000 l/s/km2 are 7.2 mm per hour
    EXPECT_EQ(e.element.FindWQRow(c, 100.0), 21) << c;
    // Row r serves the discharges above its own value up to the next row's.
    EXPECT_EQ(e.element.FindWQRow(c, e.element.wqtab[c].qMm[10] * 1.01), 10) << c;
    EXPECT_EQ(e.element.FindWQRow(c, e.element.wqtab[c].qMm[10] * 0.99), 9) << c;
  }
}

TEST(AllocationMessages, NumberedAndCodeOne) {
  struct Case {
    const char* prefix;
    int number;
    const char* message;
  } cases[] = {
      {"memory allocation error ", 1017, "memory allocation error 1017 \n"},
      {"memory allocation error ", 1033, "memory allocation error 1033 \n"},
      {"routing: memory allocation error ", 2, "routing: memory allocation error 2 \n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    EXPECT_EQ(test::thrownCode([&] { allocateNumbered(out, c.prefix, c.number, [] { throw std::bad_alloc(); }); }),
              1);
    EXPECT_EQ(out.str(), c.message);
  }
  std::ostringstream out;
  EXPECT_EQ(test::thrownCode([&] { allocateNumbered(out, "x ", 1, [] { throwCode(33); }); }), 33)
      << "other codes pass through";
  EXPECT_EQ(out.str(), "");
}


// A channel whose sub-channels take less than one sub-interval at every
// discharge has its delay only as a share of water passed to the next
// sub-interval: set-up says so, naming the channel and the sub-intervals
// that would carry its slowest delay; one that a sub-interval carries is not named.
TEST(BuildWQTable, AChannelShorterThanASubIntervalIsNamedWithTheSubIntervalsThatWouldCarryIt) {
  struct Case {
    float dt;  // [min]
    int subIntervals;
    float length;  // [m]
    bool warned;
  };
  const Case cases[] = {{1440.0f, 1, 5000.0f, true}, {1440.0f, 24, 5000.0f, false}, {60.0f, 1, 5000.0f, false},
                        {60.0f, 4, 100.0f, true}};
  for (const Case& c : cases) {
    test::RoutingBasin basin(30, 300.0f);
    RoutingElementContext ctx = basin.context(10, c.dt);
    ctx.nOL = 1;
    routingclass element(ctx);
    ChannelValues v = test::riverChannel();
    v.channelLength = c.length;
    element.BuildWQTable(1, 24, nullptr, c.subIntervals, 0, v, 1.0f, 1.001f, 1.0f);
    const WQTable& w = element.wqtab[1];
    const double slowest = w.delta[1] + static_cast<double>(w.delayFraction[1]);
    const std::string text = basin.out.str();
    EXPECT_EQ(text.find("the channel of OL 24") != std::string::npos, c.warned) << c.dt << " " << c.subIntervals << text;
    if (!c.warned) continue;
    ASSERT_LT(slowest, 1.0);
    const std::string needed = std::to_string(static_cast<int>(std::ceil(c.subIntervals / slowest)));
    EXPECT_NE(text.find("; " + needed + " sub-intervals per step would carry it\n"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace tarnu
