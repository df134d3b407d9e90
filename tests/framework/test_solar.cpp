// Solar geometry: kernels against published and hand-computed values, and
// the members of the module base that wrap them.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "framework/solar.h"
#include "framework/teilmodellklasse.h"

namespace tarnu {
namespace {

// Checks the solar calculations twice over: as free functions fed with chosen angles and times,
// and through a module base that holds a site and a date. SolarModule builds that base, and its
// step sets the date and interval before the daylight split is computed, so results are read from
// the module's fields afterwards. Times are clock hours, sun positions are in radians, and the
// declination and CalcSunElevation are in degrees. Days without sunrise or sunset are covered at
// each level, because their times are only sentinels.
constexpr double kPi = 3.141592653;

// A module base with only the values the solar members read.
struct SolarModule {
  // Must stay declared before module: members are initialised in declaration order, and the
  // context passed to module holds this stream's address.
  std::ostringstream console;
  teilmodellklasse module;

  SolarModule(double lat, double lon, double meridian) : module(context(console, lat, lon, meridian)) {}

  // Static because it runs while module is still being constructed; it works from its arguments
  // alone.
  static ModuleContext context(std::ostream& os, double lat, double lon, double meridian) {
    ModuleContext c;
    c.out = &os;
    c.sectionName = "snow_model";
    c.latitude = static_cast<float>(lat);
    c.longitude = static_cast<float>(lon);
    c.referenceMeridian = static_cast<float>(meridian);
    return c;
  }

  // A step of timeInterval minutes whose data carry this hour stamp.
  void step(std::int64_t hour, std::int64_t day, std::int64_t month, float minutes, float shiftHours = 0) {
    // The fields are set first because CalcDaylightFraction takes no arguments and works from the
    // module's state.
    module.currentDate = ModelDate{hour, day, month, 2001};
    module.timeInterval = minutes;
    module.hourShift = shiftHours;
    module.CalcDaylightFraction();
  }
};

TEST(SolarCalendar, EquationOfTimeAndDeclination_MatchReferenceValues) {
  SolarModule m(50, 10, 15);
  // The result is in hours: -3.2 minutes is about -0.0533 h.
  EXPECT_NEAR(m.module.CalcEquationOfTime(1, 1), -3.2 / 60, 1e-12);
  EXPECT_NEAR(m.module.CalcEquationOfTime(16, 1), -0.137204, 1e-6);
  EXPECT_NEAR(m.module.CalcEquationOfTime(31, 12), -0.045538, 1e-6);
  EXPECT_NEAR(m.module.CalcDeclination(1, 1), -22.9817, 1e-4);
  EXPECT_NEAR(m.module.CalcDeclination(21, 6), 23.3991, 1e-4);
  // No leap day: 1 March is day 60 in every year.
  EXPECT_EQ(dayOfYear(1, 3, kMonthLengths), 60);
  // Day 60 is 31 + 28 + 1, so the member taking day and month must agree exactly with the kernel
  // taking the day number.
  EXPECT_DOUBLE_EQ(m.module.CalcDeclination(1, 3), solarDeclination(60));
}

TEST(SolarTimes, SunriseSunset_At50North21June_MatchesReference) {
  SolarModule m(50, 10, 15);
  double rise = 0, set = 0;
  m.module.CalcSunriseSunset(21, 6, rise, set, 50, 10);
  // The two times lie around 12.358 rather than 12: the site is 5 degrees west of its reference
  // meridian, which adds 20 minutes, and the equation of time adds about 1.5 more.
  EXPECT_NEAR(rise, 4.2887, 1e-4);
  EXPECT_NEAR(set, 20.4279, 1e-4);
  EXPECT_EQ(m.module.SunTimesOf(21, 6, 50, 10).cycle, SunCycle::RisesAndSets);
}

TEST(SolarTimes, SunriseSunset_AtEquator_SixAndEighteenPlusOffset) {
  SolarModule m(0, 10, 15);
  double rise = 0, set = 0;
  m.module.CalcSunriseSunset(16, 1, rise, set, 0, 10);
  // At latitude 0 the day lasts 12 hours whatever the declination, so only the clock offset
  // remains. Here it is 0.3333 + 0.1372 = 0.4705 h, giving sunrise at about 6.47 and sunset at
  // about 18.47.
  const double offset = (15.0 - 10.0) / 15.0 - m.module.CalcEquationOfTime(16, 1);
  EXPECT_DOUBLE_EQ(rise, 6.0 + offset);
  EXPECT_DOUBLE_EQ(set, 18.0 + offset);
}

TEST(SolarTimes, SunriseSunset_PolarDayAndNight_SentinelWithKindOfDay) {
  struct Case {
    double lat;
    std::int64_t month;
    SunCycle cycle;
  } cases[] = {
      {80, 6, SunCycle::NeverSets},
      {80, 12, SunCycle::NeverRises},
      {-80, 6, SunCycle::NeverRises},
      {-80, 12, SunCycle::NeverSets},
  };
  SolarModule m(0, 15, 15);
  for (const Case& c : cases) {
    double rise = 0, set = 0;
    m.module.CalcSunriseSunset(21, c.month, rise, set, c.lat, 15);
    EXPECT_EQ(rise, -1.0) << c.lat << " " << c.month;
    EXPECT_EQ(set, -1.0) << c.lat << " " << c.month;
    // Both kinds of polar day return -1 for both times, so only the cycle tells constant light
    // from constant darkness.
    EXPECT_EQ(m.module.SunTimesOf(21, c.month, c.lat, 15).cycle, c.cycle) << c.lat << " " << c.month;
  }
}

TEST(SolarPosition, TrueSolarNoonAt50NorthInJune_SouthAtMeridianAltitude) {
  SolarModule m(50, 15, 15);
  const double delta = m.module.CalcDeclination(21, 6);
  // Site and reference meridian are both 15, so clock time differs from solar time by the equation
  // of time alone.
  const double noon = 12.0 - m.module.CalcEquationOfTime(21, 6);
  double azimuth = 0, elevation = 0;
  m.module.CalcSunPosition(21, 6, azimuth, elevation, 50, 15, noon);
  // Azimuth runs clockwise from north, which makes south pi, the morning side below pi and the
  // afternoon side above it.
  EXPECT_NEAR(azimuth, 3.14159265359, 1e-6);
  // At solar noon the zenith angle is latitude minus declination: 50 - 23.3991 = 26.6009 degrees,
  // so the elevation is about 63.3991 degrees.
  EXPECT_NEAR(elevation, kPi / 2 - (50 - delta) * kPi / 180, 1e-9);
  EXPECT_NEAR(m.module.CalcSunElevation(21, 6, 50, 15, noon), 90 - (50 - delta), 1e-7);
}

TEST(SolarPosition, MorningEastAfternoonWest_ElevationNegativeAtNight) {
  SolarModule m(50, 15, 15);
  double azimuth = 0, elevation = 0;
  m.module.CalcSunPosition(21, 6, azimuth, elevation, 50, 15, 8.0);
  EXPECT_GT(azimuth, 0.0);
  EXPECT_LT(azimuth, kPi);
  EXPECT_GT(elevation, 0.0);
  m.module.CalcSunPosition(21, 6, azimuth, elevation, 50, 15, 16.0);
  EXPECT_GT(azimuth, kPi);
  EXPECT_LT(azimuth, 2 * kPi);
  m.module.CalcSunPosition(21, 6, azimuth, elevation, 50, 15, 0.5);
  EXPECT_LT(elevation, 0.0);
  // The elevation in degrees gives the depression of a sun below the horizon.
  EXPECT_NEAR(m.module.CalcSunElevation(21, 6, 50, 15, 0.5), -elevation * 180 / kPi, 1e-6);
}

TEST(SolarPosition, SunInZenith_ElevationNinetyNotNaN) {
  // sin^2 + cos^2 rounds above 1 for this angle; the zenith must still be 0.
  EXPECT_DOUBLE_EQ(sunElevationDegrees(5.5, 15, 15, 5.5, 0.0, 12.0), 90.0);
  // Latitude equals declination at solar noon, so the sun stands overhead. An acos argument even
  // slightly above 1 would give NaN, and the azimuth has no geometric meaning there; the expected
  // value is south.
  const SunPosition p = sunPosition(5.5, 15, 15, 5.5, 0.0, 12.0);
  EXPECT_NEAR(p.elevation, kPi / 2, 1e-12);
  EXPECT_DOUBLE_EQ(p.azimuth, 3.14159265359);
}

TEST(SolarIncidence, IncidenceCosine_FlatSlopeAndFacingSlope) {
  SolarModule m(50, 15, 15);
  const double zenith = 0.7;
  const double azimuth = 2.5;
  // With zero slope the slope's azimuth must drop out, which is why an unrelated 1.0 is passed.
  EXPECT_NEAR(m.module.CalcIncidenceCosine(1.0, 0.0, azimuth, zenith), std::cos(zenith), 1e-15);
  EXPECT_NEAR(m.module.CalcIncidenceCosine(azimuth, zenith, azimuth, zenith), 1.0, 1e-15);
  // Slope and sun are both unit directions, so exchanging them leaves the cosine of the angle
  // between them unchanged.
  EXPECT_NEAR(m.module.CalcIncidenceCosine(0.3, 0.4, azimuth, zenith),
              m.module.CalcIncidenceCosine(azimuth, zenith, 0.3, 0.4), 1e-15);
  // A slope turned away from the sun by 180 degrees at the sun's zenith angle.
  EXPECT_NEAR(m.module.CalcIncidenceCosine(azimuth + kPi, zenith, azimuth, zenith),
              std::cos(2 * zenith), 1e-9);
}

TEST(SolarDaylight, SplitOfSteps_SunriseSixSunsetEighteen) {
  const SunTimes sun{6.0, 18.0, SunCycle::RisesAndSets};
  struct Case {
    float end;
    float minutes;
    // before and after are hours, while night and day are shares of the step: for the whole day, 6
    // + 6 dark hours out of 24 give 0.5. A step entirely in the dark is booked under after, even
    // in the small hours.
    float before, after, night, day;
    int isNight;
  } cases[] = {
      {12, 60, 0, 0, 0, 1, 0},         // noon hour
      {2, 60, 0, 1, 1, 0, 1},          // small hours
      {22, 60, 0, 1, 1, 0, 1},         // evening
      {24, 1440, 6, 6, 0.5f, 0.5f, 0}, // whole day
      {7, 120, 1, 0, 0.5f, 0.5f, 0},   // step holding sunrise
      {19, 180, 0, 1, 1 / 3.f, 2 / 3.f, 0},  // step holding sunset
      {6.02f, 60, 0.98f, 0, 1, 0, 1},  // night above 0.95 counts as all night
  };
  for (const Case& c : cases) {
    // The step is given by its end and reaches back by its length. End 19 with 180 minutes covers
    // 16 to 19, so one of three hours follows sunset. End 6.02 with 60 minutes has 0.98 dark
    // hours; its night share becomes 1 while before keeps 0.98.
    const DaylightSplit d = daylightOfStep(sun, c.end, c.minutes);
    EXPECT_NEAR(d.nightBeforeSunrise, c.before, 1e-5) << c.end;
    EXPECT_NEAR(d.nightAfterSunset, c.after, 1e-5) << c.end;
    EXPECT_NEAR(d.nightFraction, c.night, 1e-5) << c.end;
    EXPECT_NEAR(d.dayFraction, c.day, 1e-5) << c.end;
    EXPECT_EQ(d.isNightStep, c.isNight) << c.end;
    EXPECT_FLOAT_EQ(d.sunrise, 6.0f);
    EXPECT_FLOAT_EQ(d.sunset, 18.0f);
  }
}

TEST(SolarDaylight, PolarDayIsAllDayAndPolarNightAllNight_AtAnyHour) {
  const SunTimes polarDay{-1.0, -1.0, SunCycle::NeverSets};
  const SunTimes polarNight{-1.0, -1.0, SunCycle::NeverRises};
  struct Case {
    float end;
    // The last case ends at hour 0 and so starts on the previous day; the result must still depend
    // on the cycle alone.
    float minutes;
  } cases[] = {{24, 1440}, {12, 60}, {2, 60}, {23.5f, 60}, {0, 180}};
  for (const Case& c : cases) {
    const DaylightSplit day = daylightOfStep(polarDay, c.end, c.minutes);
    EXPECT_EQ(day.dayFraction, 1.0f) << c.end;
    EXPECT_EQ(day.nightFraction, 0.0f) << c.end;
    EXPECT_EQ(day.nightBeforeSunrise + day.nightAfterSunset, 0.0f) << c.end;
    EXPECT_EQ(day.isNightStep, 0) << c.end;
    const DaylightSplit night = daylightOfStep(polarNight, c.end, c.minutes);
    EXPECT_EQ(night.dayFraction, 0.0f) << c.end;
    EXPECT_EQ(night.nightFraction, 1.0f) << c.end;
    EXPECT_EQ(night.isNightStep, 1) << c.end;
    // The stored times keep the wrapped sentinel.
    EXPECT_EQ(night.sunrise, 23.0f);
    EXPECT_EQ(day.sunset, 23.0f);
  }
}

TEST(SolarDaylight, CalcDaylightFraction_MidsummerAndMidwinterAt80North) {
  SolarModule m(80, 15, 15);
  m.step(24, 21, 6, 1440);
  EXPECT_EQ(m.module.dayFraction, 1.0f);
  EXPECT_EQ(m.module.isNightStep, 0);
  m.step(12, 21, 6, 60);
  EXPECT_EQ(m.module.dayFraction, 1.0f);
  m.step(24, 21, 12, 1440);
  EXPECT_EQ(m.module.nightFraction, 1.0f);
  EXPECT_EQ(m.module.isNightStep, 1);
  // Even the hour ending at noon is night here.
  m.step(12, 21, 12, 60);
  EXPECT_EQ(m.module.isNightStep, 1);
  EXPECT_EQ(m.module.sunrise, 23.0f);
  EXPECT_EQ(m.module.sunset, 23.0f);
}

TEST(SolarDaylight, CalcDaylightFraction_DailyStepAt50North_DayLengthShare) {
  SolarModule m(50, 10, 15);
  // Data stamped at the start of the day, shifted to the step end.
  m.step(0, 21, 6, 1440, 24.0f);
  // The day lasts 16.1392 h, a share of about 0.6725. The remaining night share of about 0.3275 is
  // far below the 0.95 limit, so the step isn't a night step.
  const float dayLength = 20.4279f - 4.2887f;
  EXPECT_NEAR(m.module.dayFraction, dayLength / 24.0f, 1e-4);
  EXPECT_NEAR(m.module.nightBeforeSunrise, 4.2887f, 1e-4);
  EXPECT_NEAR(m.module.nightAfterSunset, 24.0f - 20.4279f, 1e-4);
  EXPECT_NEAR(m.module.sunrise, 4.2887f, 1e-4);
  EXPECT_EQ(m.module.isNightStep, 0);
}

}  // namespace
}  // namespace tarnu
