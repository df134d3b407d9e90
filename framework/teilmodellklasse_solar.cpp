// Solar geometry of the process-module base: thin members over framework/solar.h.
#include "framework/teilmodellklasse.h"

namespace tarnu {

double teilmodellklasse::CalcDeclination(std::int64_t day, std::int64_t month) const {
  return solarDeclination(dayOfYear(static_cast<int>(day), static_cast<int>(month), monthLength));
}

double teilmodellklasse::CalcEquationOfTime(std::int64_t day, std::int64_t month) const {
  return equationOfTime(static_cast<int>(day), static_cast<int>(month), monthLength, equationOfTimeTable);
}

double teilmodellklasse::CalcSunElevation(std::int64_t day, std::int64_t month, double lat, double lon,
                                          double hour) const {
  // The site comes from the caller, but the reference meridian is the module's own. Declination
  // and equation of time go through virtual members, so an override in a derived module changes
  // this result, and those of CalcSunPosition and SunTimesOf too.
  return sunElevationDegrees(lat, lon, referenceMeridian, CalcDeclination(day, month),
                             CalcEquationOfTime(day, month), hour);
}

void teilmodellklasse::CalcSunPosition(std::int64_t day, std::int64_t month, double& azimuth,
                                       double& elevation, double lat, double lon, double hour) const {
  const SunPosition p = sunPosition(lat, lon, referenceMeridian, CalcDeclination(day, month),
                                    CalcEquationOfTime(day, month), hour);
  azimuth = p.azimuth;
  elevation = p.elevation;
}

double teilmodellklasse::CalcIncidenceCosine(double azimuth1, double angle1, double azimuth2,
                                             double angle2) const {
  return incidenceCosine(azimuth1, angle1, azimuth2, angle2);
}

SunTimes teilmodellklasse::SunTimesOf(std::int64_t day, std::int64_t month, double lat, double lon) const {
  return sunriseSunset(lat, lon, referenceMeridian, CalcDeclination(day, month),
                       CalcEquationOfTime(day, month));
}

void teilmodellklasse::CalcSunriseSunset(std::int64_t day, std::int64_t month, double& sunriseHour,
                                         double& sunsetHour, double lat, double lon) const {
  const SunTimes t = SunTimesOf(day, month, lat, lon);
  sunriseHour = t.sunrise;
  sunsetHour = t.sunset;
}

// Depends on state set earlier: currentDate, which RunTimeStep stores only for an active module,
// and hourShift and timeInterval from the section head.
void teilmodellklasse::CalcDaylightFraction() {
  // The kind of day must come along with the times: a sentinel of -1 for
  // both a never-setting and a never-rising sun cannot tell them apart.
  const SunTimes sun = SunTimesOf(currentDate.day, currentDate.month, latitude, longitude);
  // The hour stamp may mark either end of the step; hourShift brings both to the end. A daily step
  // stamped 0 with min_to_int_end 1440 gives 0 + 24 = 24, one stamped 24 with min_to_int_end 0
  // gives 24 + 0 = 24.
  const float stepEnd = static_cast<float>(currentDate.hour) + hourShift;
  StoreDaylightSplit(daylightOfStep(sun, stepEnd, timeInterval));
}

// Copies without computing, so the caller must pass a split that belongs to the current step. The
// solar position fields sunAzimuth, sunElevation and sunZenith are left as they were.
void teilmodellklasse::StoreDaylightSplit(const DaylightSplit& d) {
  sunrise = d.sunrise;
  sunset = d.sunset;
  nightBeforeSunrise = d.nightBeforeSunrise;
  nightAfterSunset = d.nightAfterSunset;
  nightFraction = d.nightFraction;
  dayFraction = d.dayFraction;
  isNightStep = d.isNightStep;
}

}  // namespace tarnu
