// Solar geometry kernels (see solar.h for units).
#include "framework/solar.h"

#include <algorithm>
#include <cmath>

namespace tarnu {

namespace {

// Computes where the sun stands and how much of a time step is night, from plain arguments and
// without stored state. Declination and the equation of time are inputs to the sunrise, elevation
// and position functions. The SunTimes of sunriseSunset then pass through daylightOfStep into
// splitStepAtSunriseSunset, where the cycle is tested before the clock times are used.
double radians(double degrees) { return degrees * kSolarPi / 180.0; }

// Rounding can push a cosine a hair past 1 at the solar noon of a sun in the
// zenith; acos would then give NaN instead of 0.
double safeAcos(double x) { return std::acos(std::clamp(x, -1.0, 1.0)); }

}  // namespace

// Adds the lengths of the months before the given one, so a leap day counts only if the table
// holds it: with 31 and 28 days, 1 March gives 1 + 31 + 28 = 60.
int dayOfYear(int day, int month, const MonthTable& monthLength) {
  int n = day;
  for (int m = 1; m < month; ++m) n += monthLength[static_cast<std::size_t>(m)];
  return n;
}

// The cosine peaks where day + 10 is 365, so day 355 gives -23.4 degrees; day 172, about half a
// period earlier, gives nearly +23.4.
double solarDeclination(int dayOfYearValue) {
  // 58.09155423 = 365 / (2 pi) [day/rad]
  return -23.4 * std::cos((dayOfYearValue + 10) / 58.09155423);
}

double equationOfTime(int day, int month, const MonthTable& monthLength,
                      const EquationOfTimeTable& tableMinutes) {
  const double d = monthLength[static_cast<std::size_t>(month)];
  const double atStart = tableMinutes[static_cast<std::size_t>(month)];
  const double atNext = tableMinutes[static_cast<std::size_t>(month) + 1];
  // The two weights add up to 1. On 16 January they are 16/31 and 15/31, so -3.2 and -13.6 min
  // give about -8.23 min, or -0.137 h.
  return (d - day + 1.0) / d * atStart / 60.0 + (day - 1.0) / d * atNext / 60.0;
}

SunTimes sunriseSunset(double latitude, double longitude, double referenceMeridian,
                       double declination, double eotHours) {
  const double phi = radians(std::fmod(latitude, 360.0));
  const double lambda = std::fmod(longitude, 360.0);
  const double delta = radians(declination);
  const double x = std::sin(phi) / std::cos(phi) * std::sin(delta) / std::cos(delta);
  SunTimes t;
  if (std::isnan(x) || x < -1.0) {
    t.cycle = SunCycle::NeverRises;
    return t;
  }
  if (x > 1.0) {
    t.cycle = SunCycle::NeverSets;
    return t;
  }
  // x = tan(phi) tan(delta) is minus the cosine of the sunset hour angle, so
  // acos(x) is the hour angle from midnight to sunrise.
  const double h = x == 0.0 ? 6.0 : (12.0 / kSolarPi) * std::acos(x);
  // Shifts solar time to clock time: a site at 10 degrees with the reference meridian at 15 sees
  // the sun 5/15 h, or 20 minutes, later. The sum can leave 0..24; the split wraps it.
  const double offset = (referenceMeridian - lambda) / 15.0 - eotHours;
  t.sunrise = h + offset;
  t.sunset = (24.0 - h) + offset;
  return t;
}

double sunElevationDegrees(double latitude, double longitude, double referenceMeridian,
                           double declination, double eotHours, double hour) {
  const double phi = radians(latitude);
  const double delta = radians(declination);
  const double solarTime = hour + (longitude - referenceMeridian) / 15.0 + eotHours;
  const double u = std::sin(phi) * std::sin(delta) +
                   std::cos(phi) * std::cos(delta) * std::cos((12.0 - solarTime) * 15.0 / 180.0 * kSolarPi);
  const double zenith = 180.0 * safeAcos(u) / kSolarPi;
  return u < 0.0 ? zenith - 90.0 : 90.0 - zenith;
}

SunPosition sunPosition(double latitude, double longitude, double referenceMeridian,
                        double declination, double eotHours, double hour) {
  const double phi = radians(std::fmod(latitude, 360.0));
  const double lambda = std::fmod(longitude, 360.0);
  const double delta = radians(declination);
  // Adding 24 before the remainder keeps slightly negative times positive, which the comparison
  // with 12 below relies on.
  const double solarTime = std::fmod(hour + (lambda - referenceMeridian) / 15.0 + eotHours + 24.0, 24.0);
  const double omega = std::cos((12.0 - solarTime) / 12.0 * kSolarPi);
  const double u = std::sin(phi) * std::sin(delta) + std::cos(phi) * std::cos(delta) * omega;
  const double s = std::sqrt(1.0 - u * u);
  SunPosition p;
  p.elevation = kSolarPi / 2.0 - safeAcos(u);
  const double x = (std::sin(delta) * std::cos(phi) - omega * std::sin(phi) * std::cos(delta)) / s;
  // At the noon of the sun's meridian passage x is +-1 or 0/0: the sun stands south.
  p.azimuth = (x > -1.0 && x < 1.0) ? std::acos(x) : kAzimuthPi;
  // acos covers only 0..pi, the morning half, so afternoon angles are mirrored: 2.0 rad becomes
  // about 4.28.
  if (solarTime > 12.0) p.azimuth = kAzimuthTwoPi - p.azimuth;
  return p;
}

double incidenceCosine(double azimuth1, double angle1, double azimuth2, double angle2) {
  return std::cos(angle1) * std::cos(angle2) +
         std::sin(angle1) * std::sin(angle2) * std::cos(azimuth2 - azimuth1);
}

DaylightSplit splitStepAtSunriseSunset(const SunTimes& sun, float stepStart, float stepEnd,
                                       float wholeStep, float stepLength) {
  DaylightSplit d;
  // The sentinel -1 of a polar day or night wraps to 23, as the stored times always did.
  d.sunrise = std::fmod(static_cast<float>(sun.sunrise) + 24.0f, 24.0f);
  d.sunset = std::fmod(static_cast<float>(sun.sunset) + 24.0f, 24.0f);
  if (sun.cycle == SunCycle::NeverSets) {
    d.dayFraction = 1.0f;
    return d;
  }
  if (sun.cycle == SunCycle::NeverRises) {
    d.nightAfterSunset = wholeStep;
    d.nightFraction = 1.0f;
    d.isNightStep = 1;
    return d;
  }

  const float r = d.sunrise;
  const float s = d.sunset;
  const float a = stepStart;
  const float e = stepEnd;
  // A step from 5 to 6 with sunrise at 5.5 gets 0.5 h here. A step ending exactly at sunrise gets
  // nothing here and is counted as a whole night step below.
  if (a <= r && r < e) d.nightBeforeSunrise = r - a;
  if (r < s) {
    if (r < e && e < s) d.nightAfterSunset = 0.0f;
    else if (a < s && s < e) d.nightAfterSunset = e - s;
    else d.nightAfterSunset = wholeStep;
  } else {
    // Sunset before sunrise on the clock (far from the reference meridian).
    if (e < s) d.nightAfterSunset = 0.0f;
    else if (a < s) d.nightAfterSunset = e - s;
    else if (e < r) d.nightAfterSunset = wholeStep;
    else d.nightAfterSunset = 0.0f;
  }

  d.nightFraction = (d.nightBeforeSunrise + d.nightAfterSunset) / stepLength;
  // A step ending exactly at sunset gets wholeStep on top of its hours before sunrise. For 0 to 18
  // with sunrise at 6, (6 + 18) / 18 = 1.33 drops to 0.33, which is the right 6/18.
  if (d.nightFraction > 1.0f) d.nightFraction -= 1.0f;
  // Slivers of daylight are dropped: in a one-hour step, more than 57 minutes of night makes it
  // all night.
  if (d.nightFraction > 0.95f) {
    d.nightFraction = 1.0f;
    d.dayFraction = 0.0f;
    d.isNightStep = 1;
  } else {
    d.dayFraction = 1.0f - d.nightFraction;
    d.isNightStep = d.dayFraction < 0.05f ? 1 : 0;
  }
  return d;
}

DaylightSplit daylightOfStep(const SunTimes& sun, float stepEnd, float timeInterval) {
  const bool longerThanDay = timeInterval > 1440.0f;
  const float stepHours = timeInterval / 60.0f;
  const float start = longerThanDay ? stepEnd - 24.0f : stepEnd - stepHours;
  const float length = longerThanDay ? 24.0f : stepHours;
  return splitStepAtSunriseSunset(sun, start, stepEnd, stepHours, length);
}

}  // namespace tarnu
