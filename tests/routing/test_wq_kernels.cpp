// Kernels of the water level-discharge tables, against hand-computed and independently solved values.
#include <gtest/gtest.h>

#include <cmath>

#include "routing/wq_table.h"

namespace tarnu {
namespace {

// Depth [m] of uniform flow Q [m3/s] in a rectangular channel of width b [m]
// by bisection of Q = kst * A * R^(2/3) * sqrt(slope), independent of the iteration.
double bisectedDepth(double Q, double b, double kst, double slope) {
  double lo = 0.0, hi = 100.0;
  for (int i = 0; i < 200; ++i) {
    const double d = (lo + hi) / 2.0;
    const double A = b * d;
    const double q = kst * A * std::pow(A / (b + 2.0 * d), 2.0 / 3.0) * std::sqrt(slope);
    (q < Q ? lo : hi) = d;
  }
  return (lo + hi) / 2.0;
}

TEST(ManningIteration, RectangularChannelMatchesBisectionWithinItsTolerance) {
  // Width 10 m, Manning 30, slope 0.001, Q = 10 m3/s: depth 1.1189 m, v = 0.8937 m/s.
  const double dExact = bisectedDepth(10.0, 10.0, 30.0, 0.001);
  EXPECT_NEAR(dExact, 1.1189, 0.0001);
  EXPECT_NEAR(10.0 / (10.0 * dExact), 0.8937, 0.0001);

  const double starts[] = {1.0, 0.1, 3.0};
  for (double start : starts) {
    double depth = 0.0, radius = 0.0, v = start;
    const int passes = ManningIteration(10.0, 10.0, depth, radius, v, 30.0, std::sqrt(0.001), 0.005, 50);
    EXPECT_LT(passes, 50) << "start " << start;
    EXPECT_LT(std::fabs(v - 0.8937), 0.005) << "start " << start;
    EXPECT_NEAR(depth, 1.1189, 0.01) << "start " << start;
    EXPECT_NEAR(radius, depth * 10.0 / (10.0 + 2.0 * depth), 1e-12);
  }
}

TEST(ManningIteration, NoStartVelocityOrNoDischargeGivesStillWater) {
  double depth = 1.0, radius = 1.0, v = 0.0;
  EXPECT_EQ(ManningIteration(10.0, 10.0, depth, radius, v, 30.0, 0.0316, 0.005, 50), 1);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(depth, 0.0);
  EXPECT_EQ(radius, 0.0);
}

ChannelParameters floodPlainChannel() {
  ChannelValues given;
  given.widthMain = 5.0f;
  given.widthFlood = 20.0f;
  given.depthMain = 0.5f;
  given.manningMain = 30.0f;
  given.manningFlood = 15.0f;
  given.slope = 0.001f;
  given.channelLength = 1000.0f;
  given.channelArea = 10.0f;
  return channelParametersWithDefaults(given, 1.0f, 1000.0f, 10.0f);
}

TEST(SplitChannelFlow, FloodPlainKeepsTheDischargeInEveryPassAndEndsLevelOrAfterFiftyPasses) {
  const ChannelParameters p = floodPlainChannel();
  const double discharges[] = {5.0, 20.0, 80.0};
  for (double Q : discharges) {
    const ChannelFlow full = splitChannelFlow(Q, 1.0, p, kFloodPlainMaxPasses);
    ASSERT_GE(full.floodPlainPasses, 1) << Q;
    EXPECT_GT(full.Qf, 0.0) << Q;
    // The split after every pass: running it with that many passes at most.
    for (int limit = 1; limit <= full.floodPlainPasses; ++limit) {
      const ChannelFlow f = splitChannelFlow(Q, 1.0, p, limit);
      EXPECT_NEAR(f.Qm + f.Qf, Q, 1e-9 * Q) << Q << " after pass " << limit;
    }
    const bool level = std::fabs(full.dm - full.df - p.depthMain) <= kFloodPlainLevelTolerance;
    EXPECT_TRUE(level || full.floodPlainPasses == kFloodPlainMaxPasses) << Q;
  }
}

TEST(SplitChannelFlow, BelowBankFullDepthEverythingStaysInTheMainChannel) {
  ChannelParameters p = floodPlainChannel();
  p.depthMain = 10.0f;
  const ChannelFlow f = splitChannelFlow(20.0, 1.0, p, kFloodPlainMaxPasses);
  EXPECT_EQ(f.floodPlainPasses, 0);
  EXPECT_EQ(f.Qf, 0.0);
  EXPECT_EQ(f.df, 0.0);
  EXPECT_EQ(f.vf, 0.0);
  EXPECT_EQ(f.Qm, 20.0);
  EXPECT_LT(f.dm, 10.0);
}

TEST(ChannelParameters, ValuesNotAboveZeroTakeTheirDefaults) {
  const float given[] = {0.0f, -3.0f};
  for (float g : given) {
    ChannelValues v;
    v.kh = v.kv = v.widthMain = v.widthFlood = v.depthMain = v.manningMain = v.manningFlood = g;
    v.slope = v.channelLength = v.channelArea = g;
    const ChannelParameters p = channelParametersWithDefaults(v, 1.0f, 100.0f, 20.0f);
    EXPECT_FLOAT_EQ(p.kh, 0.01f);
    EXPECT_FLOAT_EQ(p.kv, 0.01f);
    EXPECT_FLOAT_EQ(p.widthMain, 0.1f);
    EXPECT_FLOAT_EQ(p.widthFlood, 0.1f);
    EXPECT_FLOAT_EQ(p.depthMain, 0.1f);
    EXPECT_FLOAT_EQ(p.manningMain, 1.0f);
    EXPECT_FLOAT_EQ(p.manningFlood, 1.0f);
    EXPECT_FLOAT_EQ(p.sqrtSlope, 0.0316f);
    EXPECT_FLOAT_EQ(p.channelLength, 1.0f);
    EXPECT_FLOAT_EQ(p.channelArea, 0.000001f);
  }
  ChannelValues v;
  v.slope = 0.0004f;
  EXPECT_FLOAT_EQ(channelParametersWithDefaults(v, 1.0f, 100.0f, 20.0f).sqrtSlope, 0.02f);
}

TEST(UnitConversions, MillimetresAndCubicMetresPerSecondAreInverse) {
  // 1 m3/s over 10 km2 for 60 min: 3600 m3 / 1e7 m2 = 0.36 mm.
  EXPECT_NEAR(convertToMillimetres(1.0, 10.0, 60.0), 0.36, 1e-12);
  EXPECT_NEAR(convertToCubicMetresPerSecond(0.36, 10.0, 60.0), 1.0, 1e-7);
  // 100 l/s/km2 for 60 min is 0.36 mm, and back about 100.
  EXPECT_NEAR(specificDischargeToMillimetres(100.0, 60.0), 0.36, 1e-12);
  EXPECT_NEAR(millimetresToSpecificDischarge(0.36, 60.0), 100.0, 1e-4);
  // 100 l/s/km2 for 15 min: 0.09 mm.
  EXPECT_NEAR(specificDischargeToMillimetres(100.0, 15.0), 0.09, 1e-12);
}

TEST(WQRowForDischarge, RowsOfDischargesFromNothingToAboveTheTable) {
  // qmin 1, qmax 1000 l/s/km2 in 20 intervals: dlog = ln(1000) / 20.
  const double dlog = std::log(1000.0) / 20.0;
  struct Case {
    const char* what;
    double q;  // [l/s/km2]
    int row;
  } cases[] = {
      {"no discharge", 0.0, 1},
      {"below qmin", 0.5, 1},
      {"between qmin and the second row", std::exp(0.5 * dlog), 1},
      {"two and a half spacings above qmin", std::exp(2.5 * dlog), 3},
      {"just below qmax", 990.0, 20},
      {"just above qmax", 1010.0, 21},
      {"far above qmax", 1e9, 21},
  };
  for (const Case& c : cases) {
    const double x = specificDischargeToMillimetres(c.q, 60.0);
    EXPECT_EQ(wqRowForDischarge(x, 60.0, 1.0, dlog, 20.0), c.row) << c.what;
  }
  EXPECT_EQ(wqRowForDischarge(-1.0, 60.0, 1.0, dlog, 20.0), 1) << "negative water";
  EXPECT_EQ(wqRowForDischarge(std::nan(""), 60.0, 1.0, dlog, 20.0), 1) << "not a number";
  EXPECT_EQ(wqRowForDischarge(5.0, 60.0, 1.0, 0.0, 20.0), 1) << "no spacing";
}

TEST(SubChannels, CountIsTheSmallestThatSpreadsTravelTimesByOneStep) {
  struct Case {
    double tSlowest, tFastest, dt;  // [h], [h], [min]
    int n;
  } cases[] = {
      {1.0, 1.0, 60.0, 1},  {2.0, 1.0, 60.0, 1},  {2.5, 1.0, 60.0, 2},
      {5.0, 1.0, 60.0, 4},  {5.0, 1.0, 30.0, 8},  {5.1, 1.0, 30.0, 9},
      {0.2, 0.1, 1440.0, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(subChannelCountFor(c.tSlowest, c.tFastest, c.dt), c.n)
        << c.tSlowest << " " << c.tFastest << " " << c.dt;
}

TEST(SubChannels, DelayInWholeSubIntervals) {
  struct Case {
    double t, n, dt;  // [h], [-], [min]
    int subIntervals;
    int delta;
  } cases[] = {
      {1.5, 1.0, 60.0, 4, 6},   // 1.5 h of 60 min in quarters
      {0.9, 2.0, 30.0, 3, 2},   // 0.45 h per sub-channel: 0.9 steps of 30 min, 2.7 thirds
      {0.2, 1.0, 60.0, 1, 0},   // less than one step
      {9.6, 9.0, 60.0, 4, 4},   // 1.0667 steps in quarters: 4.27
  };
  for (const Case& c : cases)
    EXPECT_EQ(subChannelDelay(c.t, c.n, c.dt, c.subIntervals), c.delta) << c.t << " " << c.n;
}

TEST(StorageConstant, ItsFactorIsWhatTheStorageKeepsOverOneStep) {
  struct Case {
    double k, stepHours, factor;
  };
  const Case cases[] = {
      {2.0, 1.0, 0.60653065971263342},   // hourly: exp(-1/2)
      {2.0, 24.0, 6.1442123533282098e-06},  // daily: exp(-12), the water of one day leaves
      {48.0, 24.0, 0.60653065971263342},  // two days at daily steps as two hours at hourly ones
      {1.0, 0.25, 0.77880078307140488},   // quarter-hour steps: exp(-1/4)
  };
  for (const Case& c : cases) EXPECT_NEAR(storageFactor(c.k, c.stepHours), c.factor, 1e-15 * c.factor) << c.k;
  // At hourly steps the factor keeps its bits: exp(-1/k) as ever.
  EXPECT_EQ(storageFactor(0.7, 60.0 / 60.0), std::exp(-1.0 / 0.7));
}

}  // namespace
}  // namespace tarnu
