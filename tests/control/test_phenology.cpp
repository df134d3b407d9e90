// Dynamic phenology: the kernels against hand-computed values, the four daily
// branches on one cell, and the daily step over a small two-layer basin.
#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <vector>

#include "control/phenology.h"

namespace tarnu {
namespace {

// Pins exact sums and day numbers for the phenology code, from single formulas through one cell to
// whole grids. CellState carries one cell's values from day to day and builds a fresh
// PhenologyCell for each branch call, while PhenologyBasin owns the grids and hands
// UpdateDynamicPhenology pointers to them. Sums, start days and cool-day counts build up over
// calls, so a test has to feed its days in order, and a basin needs prepare() before its first
// step. Fix points are numbered from 1; slot 0 of a start-time array is not a fix point. kNo marks
// missing values both in grids and in unused start-time slots.
constexpr float kNo = -9999.0f;

// ---------------------------------------------------------------- kernels

TEST(PhenologyKernels, ForcingUnitsOfADay) {
  struct Case {
    const char* what;
    bool sigmoid;
    float t, base, units;
  } cases[] = {
      // 28.4 / (1 + exp(0)) = 14.2
      {"sigmoid at 18.4 above base: half the ceiling", true, 18.4f, 0.0f, 14.2f},
      {"sigmoid, negative base", true, 15.0f, -3.4f, 14.2f},
      // 28.4 / (1 + exp(-0.185 * (10 - 18.4))) = 28.4 / (1 + exp(1.554)) = 28.4 / 5.7302
      {"sigmoid 10 above base", true, 10.0f, 0.0f, 4.9561f},
      // 28.4 / (1 + exp(-1.221)) = 28.4 / 1.29494
      {"sigmoid 25 above base", true, 25.0f, 0.0f, 21.9316f},
      {"sigmoid at the base", true, 5.0f, 5.0f, 0.0f},
      {"sigmoid below the base", true, 2.0f, 5.0f, 0.0f},
      {"degree units", false, 12.5f, 5.0f, 7.5f},
      {"degree at the base", false, 5.0f, 5.0f, 0.0f},
      {"degree below the base", false, -1.0f, 5.0f, 0.0f},
  };
  for (const Case& c : cases) {
    const float u = c.sigmoid ? sigmoidForcingUnits(c.t, c.base) : degreeForcingUnits(c.t, c.base);
    EXPECT_NEAR(u, c.units, 1e-4f) << c.what;
  }
}

// The stress C runs from 0 at HReduDry to 1 at theta 150, and a day adds units * (C * weight + 1)
// to a sum that starts at 10 here. Wet soil therefore only raises the forcing: at theta 150 and
// weight 1 the sum is 10 + 14.2 * 2 = 38.4, while without stress it is 24.2. With HReduDry at 150
// the divisor 150 - HReduDry would be zero, hence the row that expects no stress.
TEST(PhenologyKernels, StressFactorScalesTheDaysUnits) {
  struct Case {
    const char* what;
    bool hasTheta;
    float theta, hReduDry, weight, forcingAfter;
  } cases[] = {
      {"no root-zone grid", false, 0.0f, 30.0f, 1.0f, 24.2f},
      {"theta below HReduDry", true, 20.0f, 30.0f, 1.0f, 24.2f},
      {"theta at 150 doubles the units", true, 150.0f, 30.0f, 1.0f, 38.4f},
      // C = (90 - 30) / 120 = 0.5; 14.2 * (0.5 * 2 + 1) = 28.4
      {"half stress, weight 2", true, 90.0f, 30.0f, 2.0f, 38.4f},
      // C = 200 / 150; 10 + 14.2 * (1 + 4/3)
      {"not bounded above", true, 200.0f, 0.0f, 1.0f, 43.1333f},
      {"weight 0 ignores the stress", true, 150.0f, 30.0f, 0.0f, 24.2f},
      {"negative weight ignores the stress", true, 150.0f, 30.0f, -1.0f, 24.2f},
      {"HReduDry 150 has no range", true, 150.0f, 150.0f, 1.0f, 24.2f},
  };
  for (const Case& c : cases) {
    const float stress = c.hasTheta ? phenologyStressFactor(c.theta, c.hReduDry) : 0.0f;
    EXPECT_NEAR(accumulateForcing(10.0f, 14.2f, stress, c.weight), c.forcingAfter, 1e-4f) << c.what;
  }
}

// The units climb from 0 at offset1 to 1 at the optimum and fall back to 0 at offset2, so both
// offsets and everything outside them give 0. The two sides have their own divisors, 5.4 and -10
// here.
TEST(PhenologyKernels, ChillingTriangle) {
  // offset1 -3.4, optimum 2, offset2 12
  struct Case {
    float t, units;
  } cases[] = {
      {2.0f, 1.0f},    {-3.4f, 0.0f}, {-10.0f, 0.0f}, {12.0f, 0.0f}, {20.0f, 0.0f},
      {-0.7f, 0.5f},   // (-0.7 + 3.4) / 5.4
      {7.0f, 0.5f},    // (7 - 12) / (2 - 12)
      {11.0f, 0.1f},   // (11 - 12) / -10
  };
  for (const Case& c : cases) EXPECT_NEAR(chillingTriangleUnits(c.t, -3.4f, 2.0f, 12.0f), c.units, 1e-6f) << c.t;
  // An optimum on the upper offset leaves no falling side to divide by.
  EXPECT_EQ(chillingTriangleUnits(13.0f, -3.4f, 12.0f, 12.0f), 0.0f);
}

// The chilling-days form takes a logarithm, which has no finite value at 0 and none below it.
// Without chilling the function therefore returns its first argument, the same result that one
// chilling day gives, since ln 1 = 0.
TEST(PhenologyKernels, CriticalForcing) {
  EXPECT_NEAR(chillingCriticalForcing(100.0f, -0.01f, 50.0f), 60.6531f, 1e-3f);  // 100 exp(-0.5)
  EXPECT_FLOAT_EQ(chillingCriticalForcing(100.0f, -0.01f, 0.0f), 100.0f);
  EXPECT_FLOAT_EQ(chillingDaysCriticalForcing(50.0f, 20.0f, 0.0f), 50.0f);
  EXPECT_FLOAT_EQ(chillingDaysCriticalForcing(50.0f, 20.0f, -1.0f), 50.0f);
  EXPECT_NEAR(chillingDaysCriticalForcing(50.0f, 20.0f, 7.389056f), 90.0f, 1e-4f);  // 20 ln(e^2) + 50
  EXPECT_NEAR(chillingDaysCriticalForcing(10.0f, 2.0f, 4.0f), 12.7726f, 1e-4f);     // 2 ln 4 + 10
}

// The result is the first fix point whose day has not passed, where a day equal to the fix point
// still counts as not passed. The two kinds of missing entry differ: a -1 is itself returned as
// the current point, as in {0, 30, -1, 20} giving 2, while a nodata entry ends the search one slot
// earlier, as in {0, 100, 200, kNo, 400} giving 2 and not 3.
TEST(PhenologyKernels, CurrentFixPoint) {
  struct Case {
    const char* what;
    std::vector<float> q;
    float day;
    int k;
  } cases[] = {
      {"before the first", {0, 100, 200, 300}, 50, 1},
      {"on the first day: not yet passed", {0, 100, 200, 300}, 100, 1},
      {"between first and second", {0, 100, 200, 300}, 150, 2},
      {"between second and third", {0, 100, 200, 300}, 250, 3},
      {"after the last: at most n", {0, 100, 200, 300}, 350, 3},
      {"first not reached", {0, -1, 200, 300}, 250, 1},
      {"first at 0 counts as not reached", {0, 0, 200, 300}, 250, 1},
      {"only one fix point", {0, 100}, 150, 1},
      {"second holds nodata", {0, 100, kNo, kNo}, 150, 1},
      {"search ends before a nodata entry", {0, 100, 200, kNo, 400}, 250, 2},
      {"a negative entry stops the search", {0, 30, -1, 20}, 65, 2},
  };
  for (const Case& c : cases) {
    // The count passed is the array size less one, because slot 0 is not a fix point.
    EXPECT_EQ(currentFixPoint(c.q.data(), static_cast<int>(c.q.size()) - 1, c.day, kNo), c.k) << c.what;
  }
}

// ------------------------------------------------------ branches on one cell

// The state of one cell and layer, with the view the branches take.
struct CellState {
  float F = 0.0f, P = -1.0f, H = 0.0f, Fc = 0.0f;
  std::vector<float> q;
  // T is the day's mean temperature and T7 the 7-day mean that decides on cool days. w0 holds the
  // running count of cool days, D the day of leaf fall with 0 for none yet, and M the root-zone
  // value behind the stress factor.
  float T = 0.0f, T7 = 0.0f, w0 = 0.0f, D = 0.0f, M = 0.0f;
  // When false, the branch gets a null M and so no stress factor, which differs from M = 0 only in
  // the path taken.
  bool hasM = false;

  using Branch = void (*)(const LanduseClass&, PhenologyCell&, int);
  // One day of `branch`; T and T7 as set.
  void day(Branch branch, const LanduseClass& c, int d) {
    // A new flag for each call makes every call a new day for the cool-day count. The daily step
    // over a basin has to share one flag among the layers of a cell, or a day would count once per
    // layer.
    bool counted = false;
    // The view is gone when day() returns, yet the tests read F, P, H and Fc from this struct
    // afterwards. These four must therefore stay bound to the members and not be copies.
    PhenologyCell s{F, P, H, Fc};
    if (!q.empty()) {
      s.q = q.data();
      const int last = static_cast<int>(q.size()) - 1;
      // The smaller of the class's count and the slots present keeps a branch from writing past q.
      // With five entries and fixPointCount 4 the result is 4; with four entries it would be 3.
      s.fixPoints = c.fixPointCount < last ? c.fixPointCount : last;
    }
    s.T = T;
    s.T7 = T7;
    s.w0 = &w0;
    s.D = &D;
    s.M = hasM ? &M : nullptr;
    s.nodata = kNo;
    s.coolDayCounted = &counted;
    branch(c, s, d);
  }
};

// FStar is exactly twice the 14.2 units that a day at 18.4 degrees gives with base 0. The second
// forcing day thus lands on the threshold itself, which is what lets a test tell "greater" from
// "greater or equal".
LanduseClass dp1Class() {
  LanduseClass c;
  c.method = kLanduseDynamicPhenology1;
  c.fixPointCount = 2;
  c.JulDays = {-165, 100, 200};
  c.DP1_t1_dorm = 10;
  c.DP1_T_Bf = 0.0f;
  c.FStar = 28.4f;
  c.JDReset_TStart = 300;
  return c;
}

TEST(PhenologyForcingOnly, StartsOnTheFirstDayStrictlyAboveFStar) {
  const LanduseClass c = dp1Class();
  CellState s;
  s.T = 18.4f;  // 14.2 units a day
  for (int d = 8; d <= 9; ++d) s.day(phenologyDayForcingOnly, c, d);
  EXPECT_EQ(s.F, 0.0f) << "no forcing before the dormancy end";
  s.day(phenologyDayForcingOnly, c, 10);
  s.day(phenologyDayForcingOnly, c, 11);
  // A fatal check, because the next line proves the strict comparison only if the sum equals FStar
  // to the last bit. Doubling 14.2 is exact in floating point, so the equality holds.
  ASSERT_EQ(s.F, c.FStar);
  EXPECT_LT(s.P, 0.0f) << "F equal to FStar does not start";
  s.day(phenologyDayForcingOnly, c, 12);
  EXPECT_EQ(s.P, 12.0f);
  EXPECT_NEAR(s.F, 42.6f, 1e-4f);
  // One more warm day after the start: the sum must stay at 42.6 and not reach 56.8.
  s.day(phenologyDayForcingOnly, c, 13);
  EXPECT_NEAR(s.F, 42.6f, 1e-4f) << "no forcing once started";
}

// Day 10 is the first forcing day and F starts at 0, so F afterwards is that one day's units with
// the stress applied. M 150 with HReduDry 30 gives C = 120 / 120 = 1 and doubles 14.2 to 28.4.
TEST(PhenologyForcingOnly, RootZoneStressOnTheFirstForcingDay) {
  struct Case {
    const char* what;
    bool hasM;
    float M;
    float weight;
    float F;
  } cases[] = {
      {"no root-zone grid", false, 0.0f, 1.0f, 14.2f},
      {"M below HReduDry", true, 10.0f, 1.0f, 14.2f},
      {"M 150, weight 1: doubled", true, 150.0f, 1.0f, 28.4f},
      {"M 150, weight 0", true, 150.0f, 0.0f, 14.2f},
  };
  for (const Case& k : cases) {
    LanduseClass c = dp1Class();
    c.HReduDry = 30.0f;
    c.StressFactorDynPhen = k.weight;
    CellState s;
    s.T = 18.4f;
    s.hasM = k.hasM;
    s.M = k.M;
    s.day(phenologyDayForcingOnly, c, 10);
    EXPECT_NEAR(s.F, k.F, 1e-4f) << k.what;
  }
}

// The branch handles a start in two ways. For kLanduseDynamicPhenology1 it records P alone; for
// the other two constants it also writes the day into the current fix point and moves the one
// after it. On day 65 the current point of {0, 30, -1, 20} is 2, so slot 2 becomes 65 and slot 3
// becomes 65 + JulDays[3] = 85.
TEST(PhenologyForcingOnly, StartMarksTheFixPointOnlyForMethods4And6AndResetRestoresTheCalendar) {
  struct Case {
    LanduseMethod method;
    std::vector<float> qAfterStart;
  } cases[] = {
      {kLanduseDynamicPhenology1, {0, 30, -1, 20}},
      // current fix point 2 (negative entry) gets the day, the next one counts days after it
      {kLanduseDynamicPhenology4, {0, 30, 65, 85}},
      {kLanduseDynamicPhenology2, {0, 30, 65, 85}},
  };
  for (const Case& k : cases) {
    LanduseClass c;
    c.method = k.method;
    c.forcingActive = 1;
    c.fixPointCount = 3;
    c.JulDays = {-346, 30, -1, 20};
    c.DP1_t1_dorm = 60;
    c.FStar = 10.0f;
    c.JDReset_TStart = 300;
    CellState s;
    s.q = {0, 30, -1, 20};
    s.T = 18.4f;
    s.D = 120.0f;
    s.day(phenologyDayForcingOnly, c, 65);
    EXPECT_EQ(s.P, 65.0f) << k.method;
    EXPECT_EQ(s.q, k.qAfterStart) << k.method;
    // The reset day puts slots 1 to 3 back to JulDays and clears the leaf-fall day as well. Slot 0
    // stays 0 and does not take JulDays[0], here -346.
    s.day(phenologyDayForcingOnly, c, 300);
    EXPECT_EQ(s.F, 0.0f);
    EXPECT_EQ(s.P, -1.0f);
    EXPECT_EQ(s.D, 0.0f);
    EXPECT_EQ(s.q, (std::vector<float>{0, 30, -1, 20})) << k.method;
  }
}

// One temperature serves both phases: 4.3 is the chilling optimum and also lies 18.4 above
// DP2_T_Bf. The chilling sum covers days 10 to 19, the end day DP2_t1_dorm excluded, and forcing
// begins on day 20. After four days the sum is 56.8 and after five it is 71.0, so the start falls
// on day 24.
TEST(PhenologyChillingTriangle, ChillingOverTheDormancySetsTheCriticalForcing) {
  LanduseClass c;
  c.method = kLanduseDynamicPhenology2;
  c.DP2_t0_dorm = 10;
  c.DP2_t1_dorm = 20;
  c.DP2_T_Bc = 4.3f;
  c.DP2_Offset_1 = -3.4f;
  c.DP2_Offset_2 = 12.0f;
  c.DP2_T_Bf = -14.1f;  // T - base = 18.4: 14.2 units a day
  c.DP2_Par_a = 100.0f;
  c.DP2_Par_b = -0.05f;
  c.JDReset_TStart = 300;
  CellState s;
  s.T = 4.3f;  // the optimum: 1 chilling unit a day
  s.H = 7.0f;
  s.day(phenologyDayChillingTriangle, c, 9);
  EXPECT_EQ(s.H, 0.0f) << "cleared the day before the dormancy start";
  for (int d = 10; d <= 18; ++d) s.day(phenologyDayChillingTriangle, c, d);
  EXPECT_EQ(s.H, 9.0f);
  // Day 19 is the last day before DP2_t1_dorm, so its own unit must be in the sum that Fc is taken
  // from: 10 units give 60.65, while 9 would give 63.76.
  s.day(phenologyDayChillingTriangle, c, 19);
  EXPECT_EQ(s.H, 10.0f);
  EXPECT_NEAR(s.Fc, 60.6531f, 1e-3f);  // 100 exp(-0.05 * 10)
  EXPECT_EQ(s.F, 0.0f) << "no forcing before DP2_t1_dorm";
  for (int d = 20; d <= 23; ++d) s.day(phenologyDayChillingTriangle, c, d);
  EXPECT_LT(s.P, 0.0f) << "56.8 units do not exceed 60.65";
  s.day(phenologyDayChillingTriangle, c, 24);
  EXPECT_EQ(s.P, 24.0f);
  s.day(phenologyDayChillingTriangle, c, 300);
  EXPECT_EQ(s.F, 0.0f);
  EXPECT_EQ(s.P, -1.0f);
}

LanduseClass dp3Class() {
  LanduseClass c;
  c.method = kLanduseDynamicPhenology3;
  c.fixPointCount = 3;
  c.JulDays = {-166, 1, 100, 200};
  // A negative threshold leaves fix point 1 to the calendar, day 1, while points 2 and 3 wait for
  // sums of 10 and 30.
  c.ForcingThreshold = {30.0f, -1.0f, 10.0f, 30.0f};
  c.DP1_T_Bf = 0.0f;
  return c;
}

// The comparison here includes equality, unlike the strict one in the forcing-only branch. Day 1
// clears the sum without adding its own units, so day 2 gives 5 and day 3 gives 10, which marks
// fix point 2. Slot 0 carries the forcing sum: 10 on day 3, 30 on day 7.
TEST(PhenologyForcingFixPoints, ReachedWhenTheForcingEqualsTheThreshold) {
  const LanduseClass c = dp3Class();
  CellState s;
  s.q = {0, 0, 0, 0};
  s.T = 5.0f;  // 5 degree units a day
  s.day(phenologyDayForcingFixPoints, c, 1);
  EXPECT_EQ(s.F, 0.0f) << "restart on day 1";
  EXPECT_EQ(s.q, (std::vector<float>{0, 1, -1, -1}));
  s.day(phenologyDayForcingFixPoints, c, 2);
  EXPECT_EQ(s.q[2], -1.0f);
  s.day(phenologyDayForcingFixPoints, c, 3);  // F = 10
  EXPECT_EQ(s.q, (std::vector<float>{10, 1, 3, -1}));
  for (int d = 4; d <= 6; ++d) s.day(phenologyDayForcingFixPoints, c, d);
  EXPECT_EQ(s.q[3], -1.0f);
  s.day(phenologyDayForcingFixPoints, c, 7);  // F = 30
  EXPECT_EQ(s.q, (std::vector<float>{30, 1, 3, 7}));
  // Past the calendar day of the last fix point its forcing day stays.
  for (int d = 8; d <= 210; ++d) s.day(phenologyDayForcingFixPoints, c, d);
  EXPECT_EQ(s.q, (std::vector<float>{30, 1, 3, 7}));
}

// At 0.05 units a day the sum is about 4.95 on day 100, far below 10. The calendar day then stands
// in for the threshold: the fix point is marked and slot 0 is lifted to the threshold 10, while F
// keeps its own lower sum.
TEST(PhenologyForcingFixPoints, ShortOfTheThresholdReachedOnItsCalendarDay) {
  const LanduseClass c = dp3Class();
  CellState s;
  s.q = {0, 1, -1, -1};
  s.T = 0.05f;
  for (int d = 2; d <= 99; ++d) s.day(phenologyDayForcingFixPoints, c, d);
  EXPECT_EQ(s.q[2], -1.0f);
  s.day(phenologyDayForcingFixPoints, c, 100);
  EXPECT_EQ(s.q[2], 100.0f);
  EXPECT_EQ(s.q[0], 10.0f);
  EXPECT_LT(s.F, 10.0f);
}

TEST(PhenologyForcingFixPoints, AClassWithoutFixPointsWritesNoStartTime) {
  LanduseClass c = dp3Class();
  c.fixPointCount = 0;
  CellState s;
  // Five units a day would soon pass a threshold, yet with no fix points even slot 0 must stay 0
  // and the nodata slots must stay nodata.
  s.q = {0, kNo, kNo};
  s.T = 5.0f;
  s.day(phenologyDayForcingFixPoints, c, 50);
  EXPECT_EQ(s.q, (std::vector<float>{0, kNo, kNo}));
}

LanduseClass dp4Class() {
  LanduseClass c;
  c.method = kLanduseDynamicPhenology4;
  c.fixPointCount = 4;
  // The -1 at fix point 2 leaves its day open until the start is found. The entries behind it are
  // distances in days from the point before, which is why the tests preset slot 4 to 300 + 30 =
  // 330.
  c.JulDays = {-336, 60, -1, 300, 30};
  c.DP4_t0_dorm = 280;
  c.DP4_t1_dorm = 50;
  c.DP4_T0 = -2.0f;
  c.DP4_T1 = 5.0f;
  c.DP4_Par_a = 100.0f;
  c.DP4_Par_b = -10.0f;
  c.DP4_T_xylstop = 10.0f;
  c.DP4_t_xs1 = 200;
  c.DP4_SPSLF = 3;
  return c;
}

// Both cases stop on day 49, the day before DP4_t1_dorm, and both temperatures lie below DP4_T1,
// so F has to stay 0. The winters differ in T0 = -2: 3 degrees is above it and never counts, -5
// counts on ten days.
TEST(PhenologyChillingDays, CriticalForcingFromTheChillingDays) {
  struct Case {
    const char* what;
    float winterT;
    float H;
    float Fc;
  } cases[] = {
      {"no chilling day: Par_a", 3.0f, 0.0f, 100.0f},
      // days 40..49 at or below T0: 100 - 10 ln 10
      {"ten chilling days", -5.0f, 10.0f, 76.9741f},
  };
  for (const Case& k : cases) {
    const LanduseClass c = dp4Class();
    CellState s;
    s.q = {0, 60, -1, 300, 330};
    s.T = k.winterT;
    for (int d = 40; d <= 49; ++d) s.day(phenologyDayChillingDays, c, d);
    EXPECT_EQ(s.H, k.H) << k.what;
    EXPECT_NEAR(s.Fc, k.Fc, 1e-3f) << k.what;
    EXPECT_EQ(s.F, 0.0f) << k.what;
  }
}

TEST(PhenologyChillingDays, StartMarksTheCurrentFixPoint) {
  LanduseClass c = dp4Class();
  c.DP4_t1_dorm = 62;
  c.DP4_Par_a = 25.0f;  // no chilling days: Fc = 25
  CellState s;
  s.q = {0, 60, -1, 300, 330};
  s.T = 15.0f;  // 10 degree units a day
  // Forcing starts on day 62 and adds 10 a day. The 20 of day 63 do not exceed 25, the 30 of day
  // 64 do. Slot 4 keeps 330 because a start moves just the one fix point after it.
  for (int d = 61; d <= 64; ++d) s.day(phenologyDayChillingDays, c, d);
  EXPECT_EQ(s.P, 64.0f);
  // Fix point 1 (day 60) passed, the start is fix point 2; 3 lies JulDays[3] days after it.
  EXPECT_EQ(s.q, (std::vector<float>{0, 60, 64, 364, 330}));
}

// A day is cool if T7 is strictly below DP4_T_xylstop, and leaf fall needs five in a row after the
// start. Leaf fall on day 255 writes slot 3 and sets slot 4 to 255 + JulDays[4] = 285. A fix point
// before it may not lie later, so a 270 in slot 2 is pulled back to 254. With P at -1 neither the
// cool days nor day 300 has an effect.
TEST(PhenologyChillingDays, LeafFallOnTheFifthCoolDayOrOnItsCalendarDay) {
  struct Case {
    const char* what;
    float P;
    float q2;
    std::function<float(int)> t7;
    float D;
    std::vector<float> q;
  } cases[] = {
      {"fifth cool day", 100, 100, [](int d) { return d > 250 ? 5.0f : 15.0f; }, 255, {0, 60, 100, 255, 285}},
      {"a warm day restarts the count", 100, 100,
       [](int d) { return d > 250 && d != 255 ? 5.0f : 15.0f; }, 260, {0, 60, 100, 260, 290}},
      {"no cool days: JulDays[DP4_SPSLF]", 100, 100, [](int) { return 15.0f; }, 300, {0, 60, 100, 300, 330}},
      {"7-day mean at the limit is not cool", 100, 100, [](int) { return 10.0f; }, 300, {0, 60, 100, 300, 330}},
      {"cool days first, before the start", -1, 100, [](int d) { return d > 250 ? 5.0f : 15.0f; }, 0,
       {0, 60, 100, 300, 330}},
      {"an earlier fix point later than the day", 100, 270, [](int d) { return d > 250 ? 5.0f : 15.0f; }, 255,
       {0, 60, 254, 255, 285}},
  };
  for (const Case& k : cases) {
    const LanduseClass c = dp4Class();
    CellState s;
    s.q = {0, 60, k.q2, 300, 330};
    s.P = k.P;
    s.Fc = 1e6f;
    s.T = 3.0f;  // no degree units, no chilling days
    for (int d = 195; d <= 320; ++d) {
      s.T7 = k.t7(d);
      s.day(phenologyDayChillingDays, c, d);
    }
    EXPECT_EQ(s.D, k.D) << k.what;
    EXPECT_EQ(s.q, k.q) << k.what;
  }
}

TEST(PhenologyChillingDays, NextSeasonCountsItsCoolDaysAfresh) {
  const LanduseClass c = dp4Class();
  CellState s;
  s.q = {0, 60, 100, 300, 330};
  s.P = 100;
  s.Fc = 1e6f;
  s.T = 3.0f;
  s.T7 = 5.0f;
  for (int d = 251; d <= 255; ++d) s.day(phenologyDayChillingDays, c, d);
  ASSERT_EQ(s.D, 255.0f);
  // A new season (leaf fall cleared) opening with cool days.
  s.D = 0.0f;
  // DP4_t_xs1 is 200 and counts itself, so the fifth cool day is 204. If the five days of the last
  // season were still in the count, leaf fall would come on day 200 already.
  for (int d = 200; d <= 203; ++d) s.day(phenologyDayChillingDays, c, d);
  EXPECT_EQ(s.D, 0.0f) << "four cool days of the new season";
  s.day(phenologyDayChillingDays, c, 204);
  EXPECT_EQ(s.D, 204.0f);
}

// ------------------------------------------------------ the daily step

// A basin of nrows x ncols cells and L land-use layers, with every grid of the step.
struct PhenologyBasin {
  int nrows, ncols, L, maxFixPoints;
  std::ostringstream out;
  FloatMatrix zone, T, T7, D, M;
  FloatMatrix3D window;
  std::vector<FloatMatrix> landuse, F, P, H, Fc;
  std::vector<FloatMatrix3D> q;
  std::vector<ColumnRange> ranges;
  std::vector<LanduseClass> table;
  LanduseGridSet setF, setP, setH, setFc, setQ;
  // Once prepare() has run, g points at the sets, and the sets point at elements of the vectors
  // above. Copying or moving the basin, or resizing those vectors, would leave these pointers on
  // the old objects.
  PhenologyGrids g;

  PhenologyBasin(int rows, int cols, int layers, int fixPoints)
      : nrows(rows), ncols(cols), L(layers), maxFixPoints(fixPoints) {
    zone = grid(1.0f);
    T = grid(0.0f);
    T7 = grid(0.0f);
    D = grid(0.0f);
    M = grid(0.0f);
    window = FloatMatrix3D::allocate(out, nrows, ncols, 7);
    // Layers are numbered from 1 in the step, so slot 0 is filled just to keep the indices equal.
    for (int s = 0; s <= L; ++s) {
      landuse.push_back(grid(kNo));
      F.push_back(grid(0.0f));
      P.push_back(grid(-1.0f));
      H.push_back(grid(0.0f));
      Fc.push_back(grid(0.0f));
      q.push_back(FloatMatrix3D::allocate(out, nrows, ncols, maxFixPoints));
    }
    table.resize(1);
  }

  FloatMatrix grid(float v) {
    FloatMatrix m = FloatMatrix::allocate(out, nrows, ncols, "");
    m.fill(v);
    return m;
  }

  // Column ranges from the zone grid, start times from the classes (first day 1),
  // and the context; call once the zone, land use and table are set.
  void prepare() {
    // A row's range spans its first to its last cell inside the model area, with 0 for a row that
    // has none. Holes in between stay within the range: in the small basin row 2 gets 1 to 3
    // although column 2 is nodata, so the step still has to look at the zone grid.
    ranges.assign(static_cast<std::size_t>(nrows) + 1, ColumnRange{});
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c) {
        if (!(zone[r][c] > kNo)) continue;
        ColumnRange& range = ranges[static_cast<std::size_t>(r)];
        if (range.first == 0) range.first = c;
        range.last = c;
      }
    for (int s = 1; s <= L; ++s)
      for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) {
          float* a = q[static_cast<std::size_t>(s)][r][c];
          const float v = landuse[static_cast<std::size_t>(s)][r][c];
          // Nodata goes in first and the class's days over it, so slots beyond fixPointCount stay
          // nodata. A class must not have more fix points than maxFixPoints, or the loop below
          // would write past the cell's slots.
          for (int k = 0; k <= maxFixPoints; ++k) a[k] = kNo;
          if (v <= kNo) continue;
          const LanduseClass& cls = table[static_cast<std::size_t>(v)];
          a[0] = 0.0f;
          for (int k = 1; k <= cls.fixPointCount; ++k) {
            // A fix point that still waits for its forcing opens as -1. For the small basin's
            // class 3, thresholds -1 and 100 with days 1 and 120 give {0, 1, -1, kNo}.
            const bool ahead = cls.method == kLanduseDynamicPhenology3 && cls.GetForcingThreshold(k) >= 0.0f &&
                               cls.GetJulDay(k) > 1;
            a[k] = ahead ? -1.0f : static_cast<float>(cls.GetJulDay(k));
          }
        }
    for (LanduseGridSet* set : {&setF, &setP, &setH, &setFc, &setQ}) {
      set->layers.assign(static_cast<std::size_t>(L) + 1, nullptr);
      set->cellArrays.assign(static_cast<std::size_t>(L) + 1, nullptr);
    }
    setQ.valuesPerCell = maxFixPoints + 1;
    g.landuseLayerGrids.assign(static_cast<std::size_t>(L) + 1, nullptr);
    for (int s = 1; s <= L; ++s) {
      const std::size_t i = static_cast<std::size_t>(s);
      setF.layers[i] = &F[i];
      setP.layers[i] = &P[i];
      setH.layers[i] = &H[i];
      setFc.layers[i] = &Fc[i];
      setQ.cellArrays[i] = &q[i];
      g.landuseLayerGrids[i] = &landuse[i];
    }
    g.nrows = nrows;
    g.nodata = kNo;
    g.zoneGrid = &zone;
    g.validColumnRange = ranges.data();
    g.landuseTable = &table;
    g.forcingSumGrids = &setF;
    g.phenologyStartGrids = &setP;
    g.chillingSumGrids = &setH;
    g.forcingThresholdGrids = &setFc;
    g.startTimesGrids = &setQ;
    g.dailyMeanTemperatureGrid = &T;
    g.weeklyMeanTemperatureGrid = &T7;
    g.weeklyTemperatureWindow = &window;
    g.leafFallStartGrid = &D;
    // This clears the root-zone grid on every call, so a test that wants soil stress has to attach
    // its grid after prepare().
    g.rootZoneThetaGrid = nullptr;
  }

  float& at(std::vector<FloatMatrix>& grids, int s, int r, int c) { return grids[static_cast<std::size_t>(s)][r][c]; }
  std::vector<float> startTimes(int s, int r, int c) {
    const float* a = q[static_cast<std::size_t>(s)][r][c];
    return std::vector<float>(a, a + maxFixPoints + 1);
  }
  // Every value the step keeps, as bits, for comparisons across runs.
  std::vector<std::uint32_t> stateBits() {
    std::vector<std::uint32_t> bits;
    auto add = [&](float v) {
      std::uint32_t b;
      // Comparing bits is stricter than comparing floats: it tells 0 from -0, and it lets equal
      // NaN patterns match, which a float comparison would report as different.
      std::memcpy(&b, &v, sizeof b);
      bits.push_back(b);
    };
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c) {
        add(D[r][c]);
        add(window[r][c][0]);
        for (int s = 1; s <= L; ++s) {
          add(at(F, s, r, c));
          add(at(P, s, r, c));
          add(at(H, s, r, c));
          add(at(Fc, s, r, c));
          for (float v : startTimes(s, r, c)) add(v);
        }
      }
    return bits;
  }
};

// Classes 1 and 2 carry the dormancy start of the other method as well, so reading the wrong field
// would clear them on the wrong day. Class 3 has a DP2 date of 280 but must stay active, as its
// method does not end forcing this way.
TEST(UpdateDynamicPhenology, ForcingEndsOnTheDormancyStartOfItsOwnMethod) {
  std::vector<LanduseClass> table(5);
  table[1].method = kLanduseDynamicPhenology2;
  table[1].DP2_t0_dorm = 300;
  table[1].DP4_t0_dorm = 280;
  table[2].method = kLanduseDynamicPhenology4;
  table[2].DP2_t0_dorm = 300;
  table[2].DP4_t0_dorm = 280;
  table[3].method = kLanduseDynamicPhenology1;
  table[3].DP2_t0_dorm = 280;
  table[4].method = kLanduseDynamicPhenology4;
  table[4].DP4_t0_dorm = 300;
  struct Case {
    int day;
    std::vector<int> active;  // classes 1..4 after the day
  } cases[] = {{279, {1, 1, 1, 1}}, {280, {1, 0, 1, 1}}, {300, {0, 1, 1, 0}}};
  for (const Case& k : cases) {
    for (std::size_t i = 1; i < table.size(); ++i) table[i].forcingActive = 1;
    PhenologyGrids g;  // no grids: only the classes change
    g.landuseTable = &table;
    UpdateDynamicPhenology(k.day, 1, g);
    for (std::size_t i = 1; i < table.size(); ++i)
      EXPECT_EQ(static_cast<int>(table[i].forcingActive), k.active[i - 1]) << "day " << k.day << ", class " << i;
  }
}

// The classes of the small basin, one per method, and a DP2 class on forcing alone.
std::vector<LanduseClass> basinClasses() {
  // The vector gets its final size here, so the references taken below stay valid while the
  // classes are filled in.
  std::vector<LanduseClass> t(6);
  LanduseClass& dp1 = t[1] = dp1Class();
  dp1.DP1_t1_dorm = 60;
  dp1.DP1_T_Bf = -3.4f;
  dp1.FStar = 50.0f;
  dp1.JDReset_TStart = 300;
  LanduseClass& dp2 = t[2];
  dp2.method = kLanduseDynamicPhenology2;
  dp2.fixPointCount = 2;
  dp2.JulDays = {-166, 100, 200};
  dp2.DP2_t0_dorm = 300;
  dp2.DP2_t1_dorm = 45;
  dp2.DP2_T_Bc = 0.0f;
  dp2.DP2_Offset_1 = -3.4f;
  dp2.DP2_Offset_2 = 12.0f;
  dp2.DP2_T_Bf = -18.4f;
  dp2.DP2_Par_a = 200.0f;
  dp2.DP2_Par_b = -0.025f;
  dp2.JDReset_TStart = 300;
  LanduseClass& dp3 = t[3];
  dp3.method = kLanduseDynamicPhenology3;
  dp3.fixPointCount = 2;
  dp3.JulDays = {-245, 1, 120};
  dp3.ForcingThreshold = {100.0f, -1.0f, 100.0f};
  dp3.DP1_T_Bf = 5.0f;
  LanduseClass& dp4 = t[4];
  dp4.method = kLanduseDynamicPhenology4;
  dp4.fixPointCount = 3;
  dp4.JulDays = {-216, 30, -1, 150};
  dp4.DP4_t0_dorm = 280;
  dp4.DP4_t1_dorm = 50;
  dp4.DP4_T0 = 1.0f;
  dp4.DP4_T1 = 5.0f;
  dp4.DP4_Par_a = 100.0f;
  dp4.DP4_Par_b = -10.0f;
  dp4.DP4_T_xylstop = 10.0f;
  dp4.DP4_t_xs1 = 100;
  dp4.DP4_SPSLF = 3;
  dp4.JDReset_TStart = 300;
  // Copied once class 2 is complete, then changed. With forcingActive set, this class runs on its
  // DP1 fields until its own dormancy start on day 55 clears the flag; its start on day 41 comes
  // before that.
  t[5] = dp2;
  t[5].forcingActive = 1;
  t[5].DP2_t0_dorm = 55;
  t[5].DP1_t1_dorm = 40;
  t[5].DP1_T_Bf = -18.4f;
  t[5].FStar = 20.0f;
  return t;
}

// Winter at 0 degC to day 59, 15 degC to day 110, then 5 degC; the 7-day mean follows the day's.
float basinTemperature(int d) { return d < 60 ? 0.0f : (d <= 110 ? 15.0f : 5.0f); }

TEST(UpdateDynamicPhenology, SmallBasinStartsEachMethodOnItsDay) {
  PhenologyBasin b(2, 3, 2, 3);
  b.table = basinClasses();
  b.zone[2][2] = kNo;
  const float l1[2][3] = {{1, 2, 3}, {4, 1, kNo}};
  const float l2[2][3] = {{4, 5, kNo}, {4, 1, 1}};
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 3; ++c) {
      b.at(b.landuse, 1, r, c) = l1[r - 1][c - 1];
      b.at(b.landuse, 2, r, c) = l2[r - 1][c - 1];
    }
  b.prepare();
  // Set after prepare(), as a marker unlike the initial -1: a step that resets or writes cells
  // outside the zone would be noticed.
  b.at(b.P, 1, 2, 2) = 7.0f;  // outside the model area: never touched
  for (int d = 1; d <= 130; ++d) {
    b.T.fill(basinTemperature(d));
    b.T7.fill(basinTemperature(d));
    UpdateDynamicPhenology(d, 2, b.g);
  }
  // DP1: 14.2 units a day from day 60; 56.8 > 50 on day 63.
  EXPECT_EQ(b.at(b.P, 1, 1, 1), 63.0f);
  EXPECT_EQ(b.startTimes(1, 1, 1), (std::vector<float>{0, 100, 200, kNo})) << "method 3 keeps its start times";
  // Layer 1 has no land use in this cell, which must not keep layer 2 from starting.
  EXPECT_EQ(b.at(b.P, 2, 2, 3), 63.0f);
  // DP2: 44 chilling days, Fc = 200 exp(-1.1) = 66.57; 71.0 on day 49.
  EXPECT_EQ(b.at(b.H, 1, 1, 2), 44.0f);
  EXPECT_NEAR(b.at(b.Fc, 1, 1, 2), 66.5742f, 1e-3f);
  EXPECT_EQ(b.at(b.P, 1, 1, 2), 49.0f);
  // DP2 on forcing alone (branch of DP1): 28.4 > 20 on day 41; cleared on day 55.
  EXPECT_EQ(b.at(b.P, 2, 1, 2), 41.0f);
  EXPECT_EQ(b.startTimes(2, 1, 2), (std::vector<float>{0, 41, 241, kNo}));
  EXPECT_EQ(b.table[5].forcingActive, 0);
  // DP3: 10 units a day from day 60; 100 on day 69, kept past its calendar day 120.
  EXPECT_EQ(b.startTimes(1, 1, 3), (std::vector<float>{100, 1, 69, kNo}));
  // DP4: 59 chilling days, Fc = 100 - 10 ln 59 = 59.22; 60 units on day 65.
  const std::array<int, 3> dp4Cells[] = {{1, 2, 1}, {2, 2, 1}, {2, 1, 1}};
  for (const auto& [s, r, c] : dp4Cells) {
    // Unlike class 2, whose count ends before its DP2_t1_dorm, this class counts on after
    // DP4_t1_dorm = 50: days 1 to 59 are all at or below DP4_T0. Stopping at day 49 would give 49
    // and a higher Fc.
    EXPECT_EQ(b.at(b.H, s, r, c), 59.0f);
    EXPECT_NEAR(b.at(b.Fc, s, r, c), 59.2246f, 1e-3f);
    EXPECT_EQ(b.at(b.P, s, r, c), 65.0f);
  }
  // Leaf fall on the fifth cool day (111..115), counted once a day though two layers are DP4.
  EXPECT_EQ(b.D[2][1], 115.0f);
  EXPECT_EQ(b.D[1][1], 115.0f);
  EXPECT_EQ(b.startTimes(1, 2, 1), (std::vector<float>{0, 30, 65, 115}));
  EXPECT_EQ(b.startTimes(2, 2, 1), (std::vector<float>{0, 30, 65, 215})) << "leaf fall is the cell's, once";
  // Untouched: outside the model area, nodata land use.
  EXPECT_EQ(b.at(b.P, 1, 2, 2), 7.0f);
  EXPECT_EQ(b.at(b.P, 2, 2, 2), -1.0f);
  EXPECT_EQ(b.at(b.P, 1, 2, 3), -1.0f);
  EXPECT_EQ(b.at(b.F, 2, 1, 3), 0.0f);
}

TEST(UpdateDynamicPhenology, SameGridsAtOneAndFourThreads) {
  std::vector<std::uint32_t> state[2];
  const int threads[2] = {1, 4};
  // The thread setting outlives the test, so it is restored below. The checks in between are
  // non-fatal, so a failed one does not skip that step.
  const int before = omp_get_max_threads();
  for (int t = 0; t < 2; ++t) {
    omp_set_num_threads(threads[t]);
    PhenologyBasin b(23, 31, 2, 4);
    b.table = basinClasses();
    for (int r = 1; r <= b.nrows; ++r)
      for (int c = 1; c <= b.ncols; ++c) {
        // Scattered holes leave nodata cells inside the column ranges, so the comparison also
        // covers skipping them.
        if ((r * 7 + c * 3) % 29 == 0) b.zone[r][c] = kNo;
        b.at(b.landuse, 1, r, c) = static_cast<float>((r + c) % 6);  // 0: no class
        b.at(b.landuse, 2, r, c) = static_cast<float>((r * c) % 5 + 1);
        // The values run from 6 to 146, on both sides of the HReduDry of 40 given to class 1, so
        // some of its cells feel the stress and others do not.
        b.M[r][c] = static_cast<float>(r * 5 + c);
      }
    b.table[1].StressFactorDynPhen = 0.5f;
    b.table[1].HReduDry = 40.0f;
    b.prepare();
    b.g.rootZoneThetaGrid = &b.M;
    // With the minimum at 0, the basin's 713 cells cannot fall short of it.
    b.g.minCellsForThreads = 0;
    int started = 0;
    for (int d = 1; d <= 365; ++d) {
      for (int r = 1; r <= b.nrows; ++r)
        for (int c = 1; c <= b.ncols; ++c) {
          const float season = 12.0f * static_cast<float>(std::sin(2.0 * 3.14159265 * (d - 110) / 365.0));
          b.T[r][c] = season + 0.3f * static_cast<float>(r) - 0.2f * static_cast<float>(c) + 6.0f;
          b.T7[r][c] = b.T[r][c] - 1.0f;
        }
      UpdateDynamicPhenology(d, 2, b.g);
      // Counted on day 200, before the reset on day 300 puts start days back to -1. Without this
      // count, two runs in which nothing ever started would also compare equal.
      if (d == 200)
        for (int r = 1; r <= b.nrows; ++r) started += b.at(b.P, 1, r, 1) > 0.0f;
    }
    EXPECT_GT(started, 0) << "the run must start some cells";
    state[t] = b.stateBits();
  }
  omp_set_num_threads(before);
  EXPECT_EQ(state[0], state[1]);
}

}  // namespace
}  // namespace tarnu
