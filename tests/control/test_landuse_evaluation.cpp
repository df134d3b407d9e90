// Land-use parameters of a cell at a day or date: both forms, the shifts, the calendar and the faults.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "control/landuse_class.h"
#include "control/landuse_evaluation.h"
#include "control/landuse_table.h"
#include "framework/errors.h"
#include "framework/memory_handling.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

using test::thrownCode;

// Altitude shifts are counted from this height: with a dependence of 0.025 days per metre, 1400 m
// gives 0.025 * (1400 - 400) = 25 days, and 400 m gives 0.
constexpr float kLowland = 400.0f;  // [m], no altitude shift

// A record of `method` with fix points `days` and the same `values` in every
// parameter array, element 0 repeating the last, as the readers leave them.
LanduseClass fixPointClass(int method, const std::vector<int>& days, const std::vector<float>& values,
                           float altDep = 0.0f) {
  // `days` and `values` must be non-empty and of equal length: back() is read from both, and the
  // record indexes days and parameters in parallel.
  LanduseClass c(7);
  c.method = method;
  c.fixPointCount = static_cast<int>(days.size());
  // Element 0 is the last fix point moved back one year, so the days before the first fix point
  // have an interval too. Fix point i then sits at index i in every array, counted from 1.
  c.JulDays = {days.back() - 366};
  c.JulDays.insert(c.JulDays.end(), days.begin(), days.end());
  c.shiftedJulDays = c.JulDays;
  std::vector<float> v = {values.back()};
  v.insert(v.end(), values.begin(), values.end());
  for (std::vector<float>* a : {&c.Albedo, &c.LAI, &c.Z0, &c.VCF, &c.RootDepth, &c.rsc, &c.rs_interception,
                                &c.rs_evaporation, &c.SR_ResidCovrg, &c.SR_StemDiameter})
    *a = v;
  // One entry more than there are fix points, to keep the indices in step with JulDays. A test
  // that needs a shift at a single fix point overwrites this array.
  c.AltDep.assign(days.size() + 1, altDep);
  c.startFixPointIndex = -1;
  c.forcedStartDay = -1;
  // Only these three methods get a start index here; kLanduseDynamicPhenology3 keeps -1 even
  // though it uses the cell's start times.
  if (method == kLanduseDynamicPhenology1 || method == kLanduseDynamicPhenology2 ||
      method == kLanduseDynamicPhenology4) {
    // The first negative day marks the phenology start. The search skips index 0, which is often
    // negative merely because 366 was subtracted, and leaves out the last fix point. Days {1,
    // -110, 30, 366} give index 2.
    for (int i = 1; i < c.fixPointCount; ++i) {
      if (c.JulDays[static_cast<std::size_t>(i)] < 0) {
        c.startFixPointIndex = i;
        break;
      }
    }
  }
  return c;
}

// Phenology starts, forcing sums and start times of one layer, linked into records.
struct CellGrids {
  std::ostringstream out;
  FloatMatrix start;
  FloatMatrix forcing;
  FloatMatrix3D times;
  LanduseGridSet startSet, forcingSet, timesSet;

  // `values` is the number of start times per cell including element 0, so a class with four fix
  // points needs 5. Tests that use only the start or forcing grids pass 1.
  CellGrids(int rows, int columns, int values) {
    start = FloatMatrix::allocate(out, rows, columns, "");
    forcing = FloatMatrix::allocate(out, rows, columns, "");
    // The last argument is the highest index rather than a count: setTimes fills elements 0 to
    // values - 1.
    times = FloatMatrix3D::allocate(out, rows, columns, values - 1);
    // Layers count from 1, so index 0 holds a null pointer that must not be evaluated.
    startSet.layers = {nullptr, &start};
    forcingSet.layers = {nullptr, &forcing};
    timesSet.cellArrays = {nullptr, &times};
    timesSet.valuesPerCell = values;
  }
  // The sets point at this object's own matrices. A copy would still point at those of its source,
  // and would dangle once the source is gone.
  CellGrids(const CellGrids&) = delete;
  CellGrids& operator=(const CellGrids&) = delete;

  // Only addresses are handed over, so this object has to outlive the evaluation of `c`. Grid
  // values written after linking are still seen by the look-ups, and several tests rely on that.
  void link(LanduseClass& c) {
    c.SetPhenologyStartGrids(&startSet);
    c.SetForcingSumGrids(&forcingSet);
    c.SetStartTimesGrids(&timesSet, timesSet.valuesPerCell);
  }
  // `q` may hold at most valuesPerCell elements; the length is not checked. In the look-ups,
  // element 0 is the forcing sum at the last threshold reached and element i the day of fix point
  // i, negative until it is reached.
  void setTimes(int row, int column, const std::vector<float>& q) {
    float* cell = timesSet.cellArray(1, row, column);
    for (std::size_t k = 0; k < q.size(); ++k) cell[k] = q[k];
  }
};

TEST(InterpolateLinear, LineThroughTwoPointsAndTheFirstValueWhenTheyShareX) {
  struct Case {
    double x0, y0, x1, y1, x;
    float expected;
  };
  // The third case shows that the line is not clamped: 1 + 20 * (3 - 1) / 10 = 5. The last two
  // share x0 = x1 and must give y0 for every x, instead of dividing by zero. The look-ups need
  // this when two fix points or thresholds coincide.
  const Case cases[] = {
      {0, 0, 10, 10, 5, 5.0f},   {100, 1, 200, 3, 150, 2.0f}, {0, 1, 10, 3, 20, 5.0f},  // beyond x1
      {200, 4, 200, 9, 200, 4.0f}, {200, 4, 200, 9, 300, 4.0f},
  };
  for (const Case& k : cases) EXPECT_FLOAT_EQ(InterpolateLinear(k.x0, k.y0, k.x1, k.y1, k.x), k.expected) << k.x;
}

TEST(DayOfYear, OwnFebruaryRuleAndTheRangeOfTheYear) {
  const LanduseClass c;
  struct Case {
    int day, month, year, expected;  // -150: code 150
  };
  // The month is not checked on its own, only the resulting day, which must lie in 0 to 366. Month
  // 13 adds the 334 days of January to November and gives 335; 32.12.2004 gives 335 + 32 = 367 and
  // fails.
  const Case cases[] = {
      {1, 3, 2000, 60},     // 2000 has 28 February days under this rule
      {1, 3, 1900, 61},     // 1900 has 29
      {1, 3, 2001, 60},  {1, 3, 2004, 61},  {31, 12, 2004, 366}, {31, 12, 2001, 365}, {1, 1, 2001, 1},
      {0, 1, 2001, 0},      // day 0 is accepted
      {1, 13, 2001, 335},   // month 13 adds no December
      {1, 0, 2001, 1},   {32, 12, 2004, -150}, {367, 1, 2001, -150}, {-1, 1, 2001, -150},
  };
  for (const Case& k : cases) {
    if (k.expected >= 0) {
      EXPECT_EQ(c.DayOfYear(k.day, k.month, k.year), k.expected) << k.day << "." << k.month << "." << k.year;
    } else {
      EXPECT_EQ(thrownCode([&] { c.DayOfYear(k.day, k.month, k.year); }), kErrLanduseJulianDay) << k.day;
    }
  }
  // A leap year must not write 29 into the table: the record is shared by all cells, and a later
  // call for a common year would count one day too many.
  EXPECT_EQ(c.monthLengths[2], 28);  // the record's table is left alone
}

TEST(FixPointForm, InterpolatesWithinTheIntervalAndWrapsOverTheYearEnd) {
  // S[0] = 300 - 366 = -66 carries the last value (2) before the first fix point.
  const LanduseClass c = fixPointClass(kLanduseVariableDayCount, {100, 200, 300}, {1.0f, 3.0f, 2.0f});
  std::ostringstream out;
  struct Case {
    int day;
    float expected;
  };
  // For day 50 the line runs over 166 days from (-66, 2) to (100, 1), of which 116 have passed: 2
  // - 116/166 = 216/166. Day 330 becomes -36, 30 days along the same line: 2 - 30/166 = 302/166.
  const Case cases[] = {
      {150, 2.0f},            // (100, 1) .. (200, 3)
      {100, 1.0f},  {200, 3.0f}, {300, 2.0f},
      {250, 2.5f},            // (200, 3) .. (300, 2)
      {50, 216.0f / 166.0f},  // at or before the first fix point: (-66, 2) .. (100, 1)
      {330, 302.0f / 166.0f}, // after the last: day 330 - 366 = -36 on the same line
      {366, 266.0f / 166.0f},
  };
  for (const Case& k : cases)
    EXPECT_FLOAT_EQ(c.GetLeafAreaIndexAtDay(out, k.day, 1, 1, 1, kLowland), k.expected) << k.day;
  // A day after the last fix point yields fixPointCount + 1, so a caller must not use the result
  // as an array index without handling the wrap over the year end.
  EXPECT_EQ(c.FindFixPoint(out, 330, -1, kLowland), 4);
  // 243 days up to the end of August plus 7 make day 250; the date form must agree with the day
  // form above.
  EXPECT_FLOAT_EQ(c.GetLeafAreaIndexAtDate(out, 7, 9, 2001, 1, kLowland, 1, 1), 2.5f);  // day 250
  EXPECT_TRUE(out.str().empty());
}

TEST(FixPointForm, TwoFixPointsOnOneDayTakeTheFirstOnThatDayAndTheSecondAfter) {
  // The interval between the two fix points on day 200 has no width. Day 200 still ends the
  // interval before it, so it gets 3; day 201 already lies in the one after it: 5 - 3 * 1/100 =
  // 4.97.
  const LanduseClass c = fixPointClass(kLanduseVariableDayCount, {100, 200, 200, 300}, {1.0f, 3.0f, 5.0f, 2.0f});
  std::ostringstream out;
  EXPECT_FLOAT_EQ(c.GetAlbedoAtDay(out, 199, 1, 1, 1, kLowland), 2.98f);
  EXPECT_FLOAT_EQ(c.GetAlbedoAtDay(out, 200, 1, 1, 1, kLowland), 3.0f);
  EXPECT_FLOAT_EQ(c.GetAlbedoAtDay(out, 201, 1, 1, 1, kLowland), 4.97f);  // (200, 5) .. (300, 2)
}

TEST(ShiftFixPoints, AltitudeShiftsEachFixPointTruncatedTowardZero) {
  const LanduseClass c = fixPointClass(kLanduseVariableDayCount, {100, 200, 300}, {1.0f, 3.0f, 2.0f}, 0.025f);
  std::ostringstream out;
  struct Case {
    float altitude;
    std::vector<int> expected;  // S[0..3]; S[0] stays the unshifted last fix point - 366
  };
  // Each shift is 0.025 * (altitude - 400), cut to whole days: 1000.5 m gives 15.01 and so 15
  // days. Cutting toward zero makes all heights within 40 m above or below 400 m share the shift
  // 0.
  const Case cases[] = {
      {400.0f, {-66, 100, 200, 300}},
      {1400.0f, {-66, 125, 225, 325}},  // 25 days later
      {200.0f, {-66, 95, 195, 295}},    // 5 days earlier
      {390.0f, {-66, 100, 200, 300}},   // -0.25 days truncate to 0, not -1
      {1000.5f, {-66, 115, 215, 315}},
  };
  for (const Case& k : cases) {
    // The caller supplies the buffer, with one element per fix point plus element 0.
    std::vector<int> s(4, 0);
    c.ShiftFixPoints(out, -1, k.altitude, s.data());
    EXPECT_EQ(s, k.expected) << k.altitude;
    // The single look-up must give the same day as the whole array, element 0 included, or the two
    // ways of finding an interval would drift apart.
    for (int i = 0; i <= 3; ++i) EXPECT_EQ(c.ShiftedJulDay(out, i, -1, k.altitude), k.expected[i]);
  }
  // The value follows the shifted days.
  EXPECT_FLOAT_EQ(c.GetVegetationCoverAtDay(out, 225, 1, 1, 1, 1400.0f), 3.0f);
  // At 1400 m the interval is (125, 1) to (225, 3), so day 175 is its middle. Without the shift,
  // day 175 would give 2.5.
  EXPECT_FLOAT_EQ(c.GetVegetationCoverAtDay(out, 175, 1, 1, 1, 1400.0f), 2.0f);
  EXPECT_EQ(c.shiftedJulDays, c.JulDays);  // the record keeps the days read
  EXPECT_EQ(altitudeShiftDays(0.025f, 1400.0f), 25);
  EXPECT_EQ(altitudeShiftDays(0.025f, 200.0f), -5);
}

TEST(ShiftFixPoints, ADayOutsideTheYearStopsWithItsMessageAndTheRootDepthReportsTheCell) {
  struct Case {
    const char* what;
    LanduseClass c;
    float altitude;
    int start;  // phenology start of the cell
    int code;
    std::string message;
  };
  // The last fix point decides here: 350 + 0.025 * (1080 - 400) = 367 fails, while 1040 m gives
  // 366 and passes.
  const LanduseClass late = fixPointClass(kLanduseVariableDayCount, {10, 300, 350}, {1, 1, 1}, 0.025f);
  const LanduseClass early = fixPointClass(kLanduseVariableDayCount, {1, 100, 366}, {1, 1, 1}, 0.0f);
  LanduseClass earlyShifted = early;
  // Only fix point 1 depends on altitude, so the lower limit can be tested alone: at -2600 m its
  // day is 1 - 3 = -2, at -1600 m it is -1, which still passes.
  earlyShifted.AltDep = {0.0f, 0.001f, 0.0f, 0.0f};
  // Fix point 2 is the start and fix point 3 follows 80 days later. A start on day 300 is valid in
  // itself but puts fix point 3 on day 380, which gets a message of its own.
  const LanduseClass phenology =
      fixPointClass(kLanduseDynamicPhenology1, {1, -110, 80, 366}, {0.5f, 1.0f, 5.0f, 0.6f});
  const std::string tail = " (JD should be between 1 and 366)\n";
  const Case cases[] = {
      {"late fix point", late, 1080.0f, -1, kErrLanduseShiftedDay,
       "\n---ERROR--\naltitude correction resulted in a Julian day of 367 for fix point 3" + tail},
      {"366 passes", late, 1040.0f, -1, 0, ""},
      {"first fix point at -2", earlyShifted, -2600.0f, -1, kErrLanduseShiftedDay,
       "\n---ERROR--\naltitude correction resulted in a Julian day of -2 for fix point 1" + tail},
      {"-1 passes", earlyShifted, -1600.0f, -1, 0, ""},
      {"0 passes", earlyShifted, -600.0f, -1, 0, ""},
      {"start beyond the year", phenology, kLowland, 367, kErrLanduseShiftedDay,
       "\n---ERROR--\ndynamic phenology (method 1 or 2 at TStart) resulted in a Julian day of 367 for fix point 2" +
           tail},
      {"fix point after the start", phenology, kLowland, 300, kErrLanduseShiftedDay,
       "\n---ERROR--\ndynamic phenology (method 1 or 2 after TStart) resulted in a Julian day of 380 for fix "
       "point 3" +
           tail},
  };
  for (const Case& k : cases) {
    // Linking changes the record, so each case works on its own copy.
    LanduseClass c = k.c;
    CellGrids grids(4, 5, 1);
    // Row and column differ, so a look-up that swapped them would miss this start, and the report
    // below would show the wrong coordinates.
    grids.start[3][4] = static_cast<float>(k.start);
    grids.link(c);
    // Day 5 lies before the faulty fix point: every fix point is checked all the same.
    std::ostringstream lai;
    EXPECT_EQ(thrownCode([&] { c.GetLeafAreaIndexAtDay(lai, 5, 1, 3, 4, k.altitude); }), k.code) << k.what;
    EXPECT_EQ(lai.str(), k.message) << k.what;
    // A separate stream, because the root depth look-up appends the cell's coordinates to the same
    // error message, while the leaf area look-up writes the message alone.
    std::ostringstream root;
    EXPECT_EQ(thrownCode([&] { c.GetRootDepthAtDate(root, 5, 1, 2001, 1, k.altitude, 3, 4); }), k.code) << k.what;
    if (k.code == 0) continue;
    char report[200];
    std::snprintf(report, sizeof report,
                  "Coordinates: i=3, j=4\nLayer=1\nAltitude=%gm\nJulday=5\nLanduse Code=7\nTStart=-1\n",
                  static_cast<double>(k.altitude));
    EXPECT_EQ(root.str(), k.message + report) << k.what;
  }
}

// A class that gives every altitude of a range one value: its look-up at any
// altitude of the range, on every day, is that at the lowest, bit for bit, and
// none fails; a class that does not is one whose value or failure differs.
TEST(SameValueAtAltitudes, OnlyWhereEveryAltitudeOfTheRangeGetsTheValueOfItsLowestCell) {
  // The shifting classes come in pairs with either equal or different values, so that the cases
  // can separate the two reasons for a uniform result: the same shift everywhere, or the same
  // value at every fix point.
  const std::vector<int> days = {100, 200, 300};
  const LanduseClass flat = fixPointClass(kLanduseVariableDayCount, days, {0.1f, 0.3f, 0.2f});
  const LanduseClass shifted = fixPointClass(kLanduseVariableDayCount, days, {0.1f, 0.3f, 0.2f}, 0.025f);
  const LanduseClass falling = fixPointClass(kLanduseVariableDayCount, days, {0.1f, 0.3f, 0.2f}, -0.025f);
  const LanduseClass level = fixPointClass(kLanduseVariableDayCount, days, {0.01f, 0.01f, 0.01f}, 0.025f);
  // At 470 m the shift is -0.04 * 70 = -2.8, cut to -2, which moves the first fix point to day -1,
  // the lowest that passes.
  const LanduseClass levelOdd = fixPointClass(kLanduseVariableDayCount, {1, 180, 366}, {0.7f, 0.7f, 0.7f}, -0.04f);
  const LanduseClass zero = fixPointClass(kLanduseVariableDayCount, days, {0.0f, 0.0f, 0.0f}, 0.025f);
  const LanduseClass late = fixPointClass(kLanduseVariableDayCount, {10, 300, 350}, {1, 1, 1}, 0.025f);
  const LanduseClass phenology =
      fixPointClass(kLanduseDynamicPhenology1, {1, -110, 80, 366}, {0.5f, 0.5f, 0.5f, 0.5f});
  const LanduseClass startTimes = fixPointClass(kLanduseDynamicPhenology3, days, {0.5f, 0.5f, 0.5f});
  LanduseClass noValues = shifted;
  // An empty parameter array yields the default whatever the altitude, so the shifts of this class
  // no longer matter.
  noValues.SR_ResidCovrg.clear();
  struct Case {
    const char* what;
    const LanduseClass* c;
    float low, high;  // [m]
    bool same;
  };
  // Between 400 and 439.9 m the shift reaches at most 0.9975 days and is cut to 0. From 361 to 439
  // m it runs from 0.975 to -0.975, again 0 throughout. The two phenology classes are refused even
  // for a single altitude and equal values, because their result depends on the cell.
  const Case cases[] = {
      {"no altitude shift", &flat, -200.0f, 3000.0f, true},
      {"shifts that differ", &shifted, 400.0f, 1300.0f, false},
      {"shifts that fall with altitude", &falling, 400.0f, 1300.0f, false},
      {"one shift over a narrow range", &shifted, 400.0f, 439.9f, true},
      {"one shift after truncation toward zero", &falling, 361.0f, 439.0f, true},
      {"one value, shifted", &level, 400.0f, 1300.0f, true},
      {"one odd value, shifted down to the year's ends", &levelOdd, 400.0f, 470.0f, true},
      {"zero keeps its sign only where no shift differs", &zero, 400.0f, 1300.0f, false},
      {"a cell of the range fails", &late, 400.0f, 1080.0f, false},
      {"no cell of the range fails", &late, 400.0f, 1040.0f, true},
      {"phenology starts are the cell's", &phenology, 400.0f, 400.0f, false},
      {"start times are the cell's", &startTimes, 400.0f, 400.0f, false},
      {"no values: the default for all", &noValues, 400.0f, 1300.0f, true},
      {"an altitude not a number", &flat, std::nanf(""), 400.0f, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Fatal, since the scan below only makes sense if the class has promised one value for the
    // range.
    ASSERT_EQ(k.c->SameValueAtAltitudes(k.c->SR_ResidCovrg, k.low, k.high), k.same);
    if (!k.same) continue;
    std::ostringstream out;
    for (int day = 1; day <= 366; ++day) {
      const float first = k.c->GetResidueCoverAtDay(out, day, 1, 1, 1, k.low);
      // The step is no whole number of metres, so the scan also meets fractional shifts. It can
      // end short of the upper limit, which is why that altitude is looked up separately
      // afterwards.
      for (float z = k.low; z <= k.high; z += 0.37f) {
        const float v = k.c->GetResidueCoverAtDay(out, day, 1, 1, 1, z);
        // Bytes are compared because == would accept 0 and -0 as equal.
        ASSERT_EQ(std::memcmp(&v, &first, sizeof v), 0) << "day " << day << " at " << z << " m";
      }
      const float last = k.c->GetResidueCoverAtDay(out, day, 1, 1, 1, k.high);
      ASSERT_EQ(std::memcmp(&last, &first, sizeof last), 0) << "day " << day;
    }
    EXPECT_TRUE(out.str().empty());
  }
  // The failing range fails at its top: the cell that the class must leave to its own look-up.
  std::ostringstream out;
  EXPECT_EQ(thrownCode([&] { late.GetResidueCoverAtDay(out, 5, 1, 1, 1, 1080.0f); }), kErrLanduseShiftedDay);
}

TEST(FixPointForm, DynamicPhenologyHoldsThePreStartValueUntilTheCellStarts) {
  // Fix point 2 is the start ("TStart"), fix point 3 comes 30 days after it.
  LanduseClass c = fixPointClass(kLanduseDynamicPhenology1, {1, -110, 30, 366}, {0.5f, 1.0f, 5.0f, 0.6f});
  // The expected values below assume that fix point 2 is the start, so a change in the helper
  // should stop the test here.
  ASSERT_EQ(c.startFixPointIndex, 2);
  std::ostringstream out;
  // Without phenology grids the cell has not started.
  EXPECT_FLOAT_EQ(c.GetLeafAreaIndexAtDay(out, 200, 1, 1, 1, kLowland), 0.5f);
  CellGrids grids(2, 2, 1);
  // A negative start means that the cell has not started. It then keeps the value of fix point 1
  // up to day 366 and does not move toward the later fix points.
  grids.start[1][1] = -1.0f;
  grids.start[1][2] = 120.0f;
  grids.link(c);
  struct Case {
    int column, day;
    float expected;
  };
  // In the second column the start on day 120 puts fix point 3 on day 150, while the last fix
  // point keeps its calendar day 366. Day 258 is the middle of that last interval: (5 + 0.6) / 2 =
  // 2.8.
  const Case cases[] = {
      {1, 1, 0.5f},   {1, 100, 0.5f}, {1, 200, 0.5f}, {1, 366, 0.5f},  // not started: value of fix point 1
      {2, 120, 0.5f},                                                  // the start day itself
      {2, 135, 3.0f},                                                  // (120, 1) .. (150, 5)
      {2, 150, 5.0f}, {2, 258, 2.8f},                                  // (150, 5) .. (366, 0.6)
  };
  for (const Case& k : cases)
    EXPECT_FLOAT_EQ(c.GetLeafAreaIndexAtDay(out, k.day, 1, 1, k.column, kLowland), k.expected)
        << k.column << " " << k.day;
  EXPECT_TRUE(out.str().empty());
}

TEST(StartTimesForm, FollowsTheForcingSumTowardAForcingFixPointAndTheDaysOtherwise) {
  // Fix points 2 and 3 are reached by forcing (thresholds 150 and 900), 1 and 4 on their day.
  LanduseClass c = fixPointClass(kLanduseDynamicPhenology3, {1, 100, 200, 366}, {0.5f, 5.0f, 3.0f, 0.5f});
  // A negative threshold marks a fix point reached on its calendar day. The array is indexed like
  // JulDays, with element 0 unused as a fix point.
  c.ForcingThreshold = {-1.0f, -1.0f, 150.0f, 900.0f, -1.0f};
  CellGrids grids(1, 5, 5);
  grids.link(c);
  struct Case {
    const char* what;
    std::vector<float> q;
    float forcing;
    int day;
    float expected;
  };
  // Toward a threshold the forcing sum takes the place of the day. In the second case (525 - 150)
  // / (900 - 150) = 0.5, so the value is halfway from 5 to 3. In the third case both ends are 150,
  // and the value before the fix point is held. The last one runs by day from (150, 3) to (366,
  // 0.5), with day 258 in the middle.
  const Case cases[] = {
      {"halfway to the first threshold", {0, 1, -1, -1, 366}, 75.0f, 50, 2.75f},
      {"halfway between two thresholds", {150, 1, 90, -1, 366}, 525.0f, 95, 4.0f},
      {"threshold equal to the one reached", {150, 1, -1, -1, 366}, 400.0f, 60, 0.5f},
      {"calendar fix point after the last reached", {900, 1, 90, 150, 366}, 900.0f, 258, 1.75f},
  };
  // Each case gets a column of its own, so the grid must have at least as many columns as there
  // are cases.
  int column = 1;
  for (const Case& k : cases) {
    grids.setTimes(1, column, k.q);
    grids.forcing[1][column] = k.forcing;
    std::ostringstream out;
    EXPECT_FLOAT_EQ(c.GetLeafAreaIndexAtDay(out, k.day, 1, 1, column, kLowland), k.expected) << k.what;
    ++column;
  }
}

TEST(StartTimesForm, AFixPointNotYetReachedHoldsTheValueBeforeIt) {
  // DynamicPhenology_4: fix point 3 is the cell's phenology start, negative until it is reached.
  LanduseClass c = fixPointClass(kLanduseDynamicPhenology4, {1, 120, -150, 366}, {1.0f, 2.0f, 4.0f, 8.0f});
  CellGrids grids(1, 2, 5);
  grids.link(c);
  grids.setTimes(1, 1, {0, 1, 120, -150, 366});  // not started
  // The last time differs from the record's day 366 on purpose: day 175 gives 6 only if the
  // look-up takes the cell's 190 as the end of the interval.
  grids.setTimes(1, 2, {0, 1, 120, 160, 190});   // started on day 160
  std::ostringstream out;
  struct Case {
    int column, day;
    float expected;
  };
  const Case cases[] = {
      {1, 60, 178.0f / 119.0f},        // (1, 1) .. (120, 2)
      {1, 121, 2.0f}, {1, 300, 2.0f},  // would run far below 0 on a line toward day -150
      {2, 140, 3.0f},                  // (120, 2) .. (160, 4)
      {2, 175, 6.0f},                  // (160, 4) .. (190, 8)
  };
  for (const Case& k : cases)
    EXPECT_FLOAT_EQ(c.GetLeafAreaIndexAtDay(out, k.day, 1, 1, k.column, kLowland), k.expected)
        << k.column << " " << k.day;
}

TEST(VegetationDays, StopDayOnlyOnTheStopFixPointsDayAndTheStartFromItsFixPoint) {
  LanduseClass fix = fixPointClass(kLanduseVariableDayCount, {100, 200, 300}, {1, 1, 1}, 0.025f);
  LanduseClass times = fixPointClass(kLanduseDynamicPhenology4, {1, 120, -150, 366}, {1, 1, 1, 1});
  CellGrids grids(1, 1, 5);
  grids.link(times);
  grids.setTimes(1, 1, {0, 1, 120, 160, 190});
  std::ostringstream out;
  struct Case {
    const char* what;
    LanduseClass* c;
    // Both are fix point indices counted from 1, not days; 0 means that the class defines none.
    int start, stop;  // StartVegetationPeriodForBalance, StopVegetationPeriodForBalance
    int day;
    float altitude;
    // A result of 0 means that no stop or start is defined, and -1 that the day does not qualify;
    // otherwise the day itself comes back.
    float stopDay, periodDay;
  };
  // The two forms end the period differently. With fix points, day 250 lies in the interval
  // leading to the stop on day 300 and already gives -1, as does day 199 before the stop on day
  // 200. With start times, day 150 still counts before the stop on day 160.
  const Case cases[] = {
      {"no stop, no start", &fix, 0, 0, 200, kLowland, 0.0f, 0.0f},
      {"on the stop day", &fix, 1, 2, 200, kLowland, 200.0f, -1.0f},
      {"before it", &fix, 1, 2, 199, kLowland, -1.0f, -1.0f},
      {"after it", &fix, 1, 2, 201, kLowland, -1.0f, -1.0f},
      {"shifted stop day", &fix, 1, 2, 225, 1400.0f, 225.0f, -1.0f},
      {"start fix point's day", &fix, 2, 3, 200, kLowland, -1.0f, 200.0f},
      {"day before it", &fix, 2, 3, 150, kLowland, -1.0f, -1.0f},
      {"before the start fix point", &fix, 2, 3, 50, kLowland, -1.0f, -1.0f},
      {"at or after the stop", &fix, 2, 3, 250, kLowland, -1.0f, -1.0f},
      {"start times: stop reached today", &times, 2, 3, 160, kLowland, 160.0f, -1.0f},
      {"start times: a day later", &times, 2, 3, 161, kLowland, -1.0f, -1.0f},
      {"start times: before the stop", &times, 2, 3, 150, kLowland, -1.0f, 150.0f},
      {"start times: open period", &times, 2, 4, 175, kLowland, -1.0f, 175.0f},
      {"start times: before the start", &times, 2, 4, 100, kLowland, -1.0f, -1.0f},
  };
  for (const Case& k : cases) {
    // Both records are reused from case to case, so each case has to set both indices.
    k.c->StartVegetationPeriodForBalance = k.start;
    k.c->StopVegetationPeriodForBalance = k.stop;
    EXPECT_FLOAT_EQ(k.c->GetVegetationStopDay(out, k.day, 1, 1, 1, k.altitude), k.stopDay) << k.what;
    EXPECT_FLOAT_EQ(k.c->GetVegetationPeriodDay(out, k.day, 1, 1, 1, k.altitude), k.periodDay) << k.what;
  }
  // The loop leaves the stop index at 3, so it is set back to the fix point on day 200, which is
  // 19 July 2001.
  fix.StopVegetationPeriodForBalance = 2;
  EXPECT_FLOAT_EQ(fix.GetVegetationStopDayAtDate(out, 19, 7, 2001, 1, kLowland, 1, 1), 200.0f);
  EXPECT_EQ(thrownCode([&] { fix.GetVegetationPeriodDayAtDate(out, 32, 12, 2004, 1, kLowland, 1, 1); }),
            kErrLanduseJulianDay);
}

LanduseClass oneLineClass() {
  LanduseClass c;
  // The stream only serves the reader; what it writes there is dropped, so the tests see just the
  // output of the look-ups.
  std::ostringstream out;
  ReadLanduseClassLine(c, out, test::readFile(test::dataPath("landuse/one_line.lu")), 2);
  return c;
}

TEST(OneLineForm, MonthlyResistancesStandForTheFifteenth) {
  // Canopy resistances of the fixture: January 80, February 80, March 75, April 70.
  const LanduseClass c = oneLineClass();
  std::ostringstream out;
  struct Case {
    int day, month, year;
    float expected;
  };
  // From 15 February to 15 March there are 28 days in 2001, and 1 March is 14 of them along: 80 -
  // 5 * 14/28 = 77.5. In 2004 it is 15 of 29: 80 - 75/29 = 2245/29.
  const Case cases[] = {
      {15, 3, 2001, 75.0f},
      {1, 3, 2001, 77.5f},             // (15 Feb, 80) .. (15 Mar, 75), 28 February days
      {1, 3, 2004, 2245.0f / 29.0f},   // 29 February days
      {1, 4, 2001, 2240.0f / 31.0f},   // (15 Mar, 75) .. (15 Apr, 70)
      {22, 3, 2001, 75.0f - 35.0f / 31.0f},
      {1, 1, 2001, 80.0f},             // from the December before
  };
  for (const Case& k : cases) {
    EXPECT_FLOAT_EQ(c.GetCanopyResistanceAtDate(out, k.day, k.month, k.year, 1, 1500.0f, 1, 1), k.expected)
        << k.day << "." << k.month << "." << k.year;
    // The altitude differs from the call above, yet the result must be the same: the monthly
    // values are not shifted with height.
    EXPECT_FLOAT_EQ(c.GetSoilEvaporationResistanceAtDate(out, k.day, k.month, k.year, 1, 0.0f, 1, 1), k.expected);
  }
  EXPECT_FLOAT_EQ(c.GetInterceptionResistanceAtDate(out, 1, 3, 2001, 1, 0.0f, 1, 1), 20.0f);
  // Unlike DayOfYear, which accepts months 0 and 13, the monthly look-up must reject them, since
  // the month selects the value.
  EXPECT_EQ(thrownCode([&] { c.GetCanopyResistanceAtDate(out, 1, 13, 2001, 1, 0.0f, 1, 1); }), kErrLanduseMonth);
  EXPECT_EQ(thrownCode([&] { c.GetCanopyResistanceAtDate(out, 1, 0, 2001, 1, 0.0f, 1, 1); }), kErrLanduseMonth);
}

TEST(OneLineForm, JulianDaysBecomeDatesOfACommonYear) {
  const LanduseClass c = oneLineClass();
  std::ostringstream out;
  struct Case {
    int day;
    float expected;  // -153: code 153
  };
  // Without a year, a day can only be turned into a date by a fixed calendar: 31 + 28 + 15 = 74 is
  // 15 March. Day 366 has no date in a common year, hence the wrap.
  const Case cases[] = {
      {74, 75.0f},   // 15 March
      {60, 77.5f},   // 1 March
      {0, 80.0f},    // the 0th becomes 1 January
      {366, 80.0f},  // day 366 wraps to 1 January
      {-1, -153.0f},
  };
  for (const Case& k : cases) {
    if (k.expected >= 0.0f) {
      EXPECT_FLOAT_EQ(c.GetCanopyResistanceAtDay(out, k.day, 1, 1, 1, kLowland), k.expected) << k.day;
    } else {
      EXPECT_EQ(thrownCode([&] { c.GetCanopyResistanceAtDay(out, k.day, 1, 1, 1, kLowland); }),
                kErrLanduseMonthDay);
    }
  }
  // Its other parameters follow the four fix points: LAI 1, 2, 4, 1.5 on days 110, 140, 250, 300.
  EXPECT_FLOAT_EQ(c.GetLeafAreaIndexAtDay(out, 125, 1, 1, 1, kLowland), 1.5f);
  // It has no surface-routing arrays: it yields what a block without them gives.
  EXPECT_FLOAT_EQ(c.GetResidueCoverAtDate(out, 1, 6, 2001, 1, kLowland, 1, 1), kDefaultResidueCover);
  // A missing array must give the default and not an error, through the day form as well as the
  // date form.
  EXPECT_FLOAT_EQ(c.GetStemDiameterAtDay(out, 150, 1, 1, 1, kLowland), kDefaultStemDiameter);
  EXPECT_TRUE(out.str().empty());
}

TEST(ActivateForcing, SwitchesTheForcingOnAndForcesTheStartOnceTheLatestStartHasPassed) {
  struct Case {
    const char* what;
    int method, day, month, year;
    int active, forcedStart, code;
  };
  // The comparison is strict: 9 June 2001 is day 151 + 9 = 160, equal to the latest start, and
  // forces nothing. On day 182 the start is forced to day 130. With the invalid date the forcing
  // is already on when the error leaves the call, so the state is checked after the failure too.
  const Case cases[] = {
      {"latest start passed", kLanduseDynamicPhenology1, 1, 7, 2001, 1, 160 - 30, 0},  // day 182
      {"latest start still ahead", kLanduseDynamicPhenology2, 1, 3, 2001, 1, -1, 0},
      {"on the latest start", kLanduseDynamicPhenology4, 9, 6, 2001, 1, -1, 0},  // day 160
      {"other method", kLanduseVariableDayCount, 1, 7, 2001, 0, -1, 0},
      {"no date", kLanduseDynamicPhenology1, 32, 12, 2004, 1, -1, kErrLanduseJulianDay},
  };
  for (const Case& k : cases) {
    LanduseClass c = fixPointClass(k.method, {1, -110, 30, 366}, {1, 1, 1, 1});
    c.maxStartJDforDP1 = 160;
    EXPECT_EQ(thrownCode([&] { c.ActivateForcing(k.day, k.month, k.year); }), k.code) << k.what;
    EXPECT_EQ(c.IsForcingActive(), k.active) << k.what;
    EXPECT_EQ(c.GetForcedStartDay(), k.forcedStart) << k.what;
  }
}

// Records shared by the cells of a raster, as in the process modules' row loops.
struct SharedRecords {
  static constexpr int kRows = 48;
  static constexpr int kColumns = 40;
  // Declared before the records that keep its addresses, so it is built before them and destroyed
  // after them.
  CellGrids grids{kRows, kColumns, 5};
  LanduseClass shifted = fixPointClass(kLanduseVariableDayCount, {100, 200, 300}, {1.0f, 3.0f, 2.0f}, 0.02f);
  LanduseClass started = fixPointClass(kLanduseDynamicPhenology2, {1, -110, 30, 330}, {0.5f, 1.0f, 5.0f, 0.6f});
  LanduseClass forced = fixPointClass(kLanduseDynamicPhenology3, {1, 100, 200, 366}, {0.5f, 5.0f, 3.0f, 0.5f});
  LanduseClass oneLine = oneLineClass();

  SharedRecords() {
    forced.ForcingThreshold = {-1.0f, -1.0f, 150.0f, 900.0f, -1.0f};
    grids.link(started);
    grids.link(forced);
    // Neighbouring cells take different paths: every third column has not started, and the even
    // columns have not reached fix point 2. A result mixed up between threads would therefore
    // show.
    for (int r = 1; r <= kRows; ++r) {
      for (int col = 1; col <= kColumns; ++col) {
        grids.start[r][col] = col % 3 == 0 ? -1.0f : static_cast<float>(90 + r);
        grids.forcing[r][col] = static_cast<float>(10 * (r + col));
        grids.setTimes(r, col, {0.0f, 1.0f, col % 2 == 0 ? -1.0f : static_cast<float>(80 + r), -1.0f, 366.0f});
      }
    }
  }
  // The altitudes run from 200 to 1799 m. With 0.02 days per metre, fix points move at most 4 days
  // earlier and 27 days later, so the last one stays at or below day 327 and no look-up fails.
  static float altitude(int r, int col) { return static_cast<float>(200 + 37 * (r * kColumns + col) % 1600); }

  // Every member on every fourth day of the year for one cell, into `into`.
  void evaluate(std::ostream& out, int r, int col, float* into) const {
    const float h = altitude(r, col);
    // Days 1, 5, ... 365 make 92 passes of eight values each. kPerCell has to follow any change to
    // the step or to the calls, or a cell would write into its neighbour's part and the last one
    // past the end.
    for (int day = 1; day <= 366; day += 4) {
      *into++ = shifted.GetLeafAreaIndexAtDay(out, day, 1, r, col, h);
      *into++ = shifted.GetRootDepthAtDay(out, day, 1, r, col, h);
      *into++ = shifted.GetVegetationStopDay(out, day, 1, r, col, h);
      *into++ = started.GetAlbedoAtDay(out, day, 1, r, col, h);
      *into++ = started.GetVegetationPeriodDay(out, day, 1, r, col, h);
      *into++ = forced.GetVegetationCoverAtDay(out, day, 1, r, col, h);
      *into++ = oneLine.GetCanopyResistanceAtDay(out, day, 1, r, col, h);
      *into++ = oneLine.GetAlbedoAtDate(out, 1 + day % 28, 1 + day % 12, 2000 + r % 5, 1, h, r, col);
    }
  }
  static constexpr std::size_t kPerCell = 92 * 8;
};

TEST(LanduseEvaluationThreads, ARowLoopOverSharedRecordsEqualsTheSerialPass) {
  SharedRecords s;
  std::ostringstream out;
  const std::size_t perRow = SharedRecords::kPerCell * SharedRecords::kColumns;
  // Rows count from 1, so there is room for one row more; the part of row 0 stays 0 in both
  // vectors and compares equal.
  std::vector<float> serial(perRow * (SharedRecords::kRows + 1), 0.0f);
  for (int r = 1; r <= SharedRecords::kRows; ++r)
    for (int col = 1; col <= SharedRecords::kColumns; ++col)
      s.evaluate(out, r, col, &serial[perRow * r + SharedRecords::kPerCell * (col - 1)]);

  // Allocated in full before the loop: each cell writes only its own part, so the threads need no
  // lock and never cause a reallocation.
  std::vector<float> parallel(serial.size(), 0.0f);
  ParallelErrorTrap trap(out);
#pragma omp parallel for schedule(dynamic) num_threads(4)
  for (int r = 1; r <= SharedRecords::kRows; ++r) {
    // An exception must not leave an OpenMP loop body, or the program ends. The trap catches it
    // within the iteration, and rethrowIfFailed passes it on after the loop.
    trap.run([&] {
      for (int col = 1; col <= SharedRecords::kColumns; ++col)
        s.evaluate(out, r, col, &parallel[perRow * r + SharedRecords::kPerCell * (col - 1)]);
    });
  }
  trap.rethrowIfFailed();
  EXPECT_TRUE(out.str().empty());
  // Exact equality is right here, because both passes make the same calls with the same arguments;
  // a difference would point to state shared between cells.
  EXPECT_EQ(parallel, serial);
  // The records are what they were read as.
  EXPECT_EQ(s.shifted.shiftedJulDays, s.shifted.JulDays);
  // The dates above include the leap year 2004, so a look-up that changed the table for its own
  // use would be a race between the threads.
  EXPECT_EQ(s.oneLine.monthLengths[2], 28);
}

TEST(LanduseEvaluationThreads, AFailureInsideARowLoopLeavesItWithItsCodeAndOneWholeMessage) {
  // From 1080 m on, the last fix point (350 + 0.025 per metre) falls beyond day 366.
  const LanduseClass c = fixPointClass(kLanduseVariableDayCount, {10, 300, 350}, {1, 1, 1}, 0.025f);
  std::ostringstream out;
  ParallelErrorTrap trap(out);
#pragma omp parallel for schedule(static) num_threads(4)
  for (int r = 1; r <= 64; ++r) {
    trap.run([&] {
      // Rows 40 to 64 lie at 1080 m or higher and fail, the others pass. With the static schedule
      // the failing rows fall to more than one thread, so several messages compete for the stream.
      const float altitude = 1000.0f + 2.0f * static_cast<float>(r);  // [m]
      // Day 100 lies well before the faulty fix point; the failure comes from checking the whole
      // record.
      for (int col = 1; col <= 8; ++col) c.GetLeafAreaIndexAtDay(out, 100, 1, r, col, altitude);
    });
  }
  EXPECT_EQ(trap.code(), kErrLanduseShiftedDay);
  const std::string text = out.str();
  const std::string head = "\n---ERROR--\naltitude correction resulted in a Julian day of ";
  // Fatal, because with an empty text the loop below would run zero times and prove nothing.
  ASSERT_EQ(text.rfind(head, 0), 0u) << text;
  // Messages of several threads follow each other whole, never mixed.
  for (std::size_t at = 0; at < text.size();) {
    // The day between head and tail is left out of the comparison, as it depends on the row: 367
    // at 1080 m, 368 from 1120 m on. The order of the messages is not fixed either.
    EXPECT_EQ(text.compare(at, head.size(), head), 0) << text.substr(at);
    const std::size_t end = text.find(" (JD should be between 1 and 366)\n", at);
    // Has to stop the test: adding the length to npos would wrap around to a small position, and
    // the loop could start over without end.
    ASSERT_NE(end, std::string::npos);
    at = end + std::string(" (JD should be between 1 and 366)\n").size();
  }
}

}  // namespace
}  // namespace tarnu
