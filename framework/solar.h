// Solar geometry kernels: declination, equation of time, sunrise and sunset,
// sun elevation and position, incidence on a slope and the day/night split of
// a time step. Plain values in, plain values out; the module base wraps them.
//
// Angles in degrees are turned into radians with kSolarPi (x * kSolarPi / 180),
// the value the module base carries, so results stay the same wherever the
// geometry is computed. Clock hours are the mean solar time of the reference
// meridian.
#pragma once

#include <array>

#include "framework/dates.h"

namespace tarnu {

inline constexpr double kSolarPi = 3.141592653;
// Used only by the azimuth of sunPosition.
inline constexpr double kAzimuthPi = 3.14159265359;
inline constexpr double kAzimuthTwoPi = 6.28318530718;

// Equation of time on the first day of each month [min]; entry m is month m,
// entry 13 repeats January for the end of December, entry 0 repeats December.
using EquationOfTimeTable = std::array<double, 14>;
inline constexpr EquationOfTimeTable kEquationOfTimeMinutes = {
    11.3, -3.2, -13.6, -12.6, -4.2, 2.8, 2.5, -3.5, -6.3, -0.3, 10.0, 16.4, 11.3, -3.2};

// day [1..31], month [1..12] -> day of the year [1..365], from the given month lengths.
int dayOfYear(int day, int month, const MonthTable& monthLength);

// dayOfYear [day] -> declination of the sun [deg].
double solarDeclination(int dayOfYear);

// day [1..31], month [1..12] -> equation of time [h]: linear between the
// values on the first day of the month and of the next month.
double equationOfTime(int day, int month, const MonthTable& monthLength,
                      const EquationOfTimeTable& tableMinutes);

// Whether the sun crosses the horizon on the day.
enum class SunCycle {
  RisesAndSets,
  NeverSets,   // polar day: the whole day is daylight
  NeverRises,  // polar night: the whole day is night
};

struct SunTimes {
  double sunrise = -1.0;  // [h clock]; -1 when the sun does not cross the horizon
  double sunset = -1.0;   // [h clock]; -1 likewise
  SunCycle cycle = SunCycle::RisesAndSets;
};

// latitude, longitude, referenceMeridian [deg], declination [deg],
// equationOfTime [h] -> sunrise and sunset [h clock] and the kind of day.
SunTimes sunriseSunset(double latitude, double longitude, double referenceMeridian,
                       double declination, double equationOfTime);

// Angle between the sun and the horizon [deg], never negative (a sun below
// the horizon gives its depression). latitude, longitude, referenceMeridian
// [deg], declination [deg], equationOfTime [h], hour [h clock].
double sunElevationDegrees(double latitude, double longitude, double referenceMeridian,
                           double declination, double equationOfTime, double hour);

struct SunPosition {
  double azimuth = 0.0;    // [rad] clockwise from north
  double elevation = 0.0;  // [rad] negative below the horizon
};

// Same arguments as sunElevationDegrees -> azimuth and elevation [rad].
SunPosition sunPosition(double latitude, double longitude, double referenceMeridian,
                        double declination, double equationOfTime, double hour);

// Cosine of the angle between two directions given as (azimuth [rad],
// angle from the vertical [rad]); with a slope's aspect and inclination and
// the sun's azimuth and zenith angle, the cosine of incidence on the slope.
double incidenceCosine(double azimuth1, double angle1, double azimuth2, double angle2);

// Day and night within one step.
struct DaylightSplit {
  float sunrise = 0.0f;             // [h] wrapped into 0..24
  float sunset = 0.0f;              // [h] wrapped into 0..24
  float nightBeforeSunrise = 0.0f;  // [h]
  float nightAfterSunset = 0.0f;    // [h]
  float nightFraction = 0.0f;       // [-]
  float dayFraction = 0.0f;         // [-]
  int isNightStep = 0;
};

// The split of the interval stepStart..stepEnd [h clock] at sunrise and
// sunset [h clock, or -1 with a polar cycle]. wholeStep [h] is the night
// counted when the step lies wholly after sunset; stepLength [h] divides
// the night hours. A day whose sun never sets is all daylight, one whose
// sun never rises all night.
DaylightSplit splitStepAtSunriseSunset(const SunTimes& sun, float stepStart, float stepEnd,
                                       float wholeStep, float stepLength);

// The split of a model step that ends at stepEnd [h clock] and lasts
// timeInterval [min]; steps longer than a day are taken as the day before their end.
DaylightSplit daylightOfStep(const SunTimes& sun, float stepEnd, float timeInterval);

}  // namespace tarnu
