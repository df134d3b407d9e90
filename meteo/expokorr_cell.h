// Per-cell kernels of the exposure correction: incidence on a slope from
// precomputed slope trigonometry, the capped contribution of one sub-interval,
// the clear-sky direct radiation of a sub-interval, the exposure-corrected
// temperature, and the sub-interval frame of a step.
#pragma once

#include <cmath>

namespace tarnu {

// Solar constant [W/m2] and clear-sky transmissivity of the direct beam [-].
inline constexpr float kSolarConstant = 1367.0f;
inline constexpr double kClearSkyTransmissivity = 0.86;
// Below this sun elevation [rad] the direct beam counts as nothing.
inline constexpr double kLowestLitElevation = 0.017;
// The factor of a slope is capped at this multiple of the horizontal one [-].
inline constexpr float kExposureCap = 5.0f;
// Relative sunshine [-] below which a step counts as overcast (no exposure effect).
inline constexpr float kOvercastSunshine = 0.1f;
// Factor below which the temperature correction no longer cools further [-], and its log.
inline constexpr float kCoolingFactorFloor = 0.2f;
inline constexpr float kLogCoolingFloor = -1.6094f;

// What does not change between steps of a cell: cos(slope), and sin(slope)
// times cos and sin of the aspect (aspect clockwise from north).
struct SlopeTrig {
  float cosSlope = 1.0f;
  float sinSlopeCosAspect = 0.0f;
  float sinSlopeSinAspect = 0.0f;
};

// slopeDegrees, aspectDegrees [deg] -> the cell's trigonometry; pi is the
// value of the module base, so that the conversion matches its own.
SlopeTrig slopeTrigOf(float slopeDegrees, float aspectDegrees, double pi);

// The sun of one sub-interval as the cells read it.
struct SunDirection {
  float cosZenith = 1.0f;        // [-]
  float sinZenithCosAzimuth = 0.0f;
  float sinZenithSinAzimuth = 0.0f;
};
// azimuth [rad, clockwise from north], zenith [rad] -> the sun direction.
SunDirection sunDirectionOf(double azimuth, double zenith);

// Cosine of incidence of the sun on the slope [-]:
// cos s cos z + sin s sin z cos(azimuth - aspect), in single precision.
inline float incidenceOnSlope(const SlopeTrig& t, const SunDirection& s) {
  return t.cosSlope * s.cosZenith + t.sinSlopeCosAspect * s.sinZenithCosAzimuth +
         t.sinSlopeSinAspect * s.sinZenithSinAzimuth;
}

// Direct radiation one lit, unshaded cell receives in a sub-interval [Wh/m2
// on the slope]: incidence [-] capped at kExposureCap times cosZenith [-],
// times directRadiation [Wh/m2 normal to the beam]; 0 when the sun is behind
// the slope. overcast: the cell takes the horizontal incidence.
inline float slopeContribution(float incidence, float cosZenith, float directRadiation, bool overcast) {
  if (incidence <= 0.0f) return 0.0f;
  const float c = overcast ? cosZenith : incidence;
  const float cap = kExposureCap * cosZenith;
  return c > cap ? directRadiation * cap : directRadiation * c;
}

// Clear-sky direct radiation of a sub-interval, normal to the beam [Wh/m2]:
// length [h] times dayFraction [-] times the solar constant, attenuated over
// the air mass 1/cosZenith; 0 for a sun below kLowestLitElevation [rad].
float clearSkyDirectRadiation(float length, float dayFraction, double sunElevation, double cosZenith);

// Temperature corrected for exposure [degC]: t0 [degC] raised or lowered by
// spreadFactor [K] times ln(factor) times the relative sunshine [-]; the
// cooling is bounded at the factor kCoolingFactorFloor, and a step without
// any sun (horizontalSum [Wh/m2] 0) leaves t0 as it is.
float exposureCorrectedTemperature(float t0, float factor, float sunshine, float spreadFactor,
                                   float horizontalSum);

// Sub-intervals of one step: centres first, first + step, ... while below end [h clock].
struct SubIntervalFrame {
  float first = 0.0f;   // centre of the first sub-interval [h]
  float step = 0.0f;    // [h] between centres
  float length = 0.0f;  // [h]
  float end = 0.0f;     // [h] (a little after the end of the step)
};
// hour [h] of the data, hourShift [h] to the end of the step, timeShift [h]
// to local time, timeInterval [min], splittings [-] (at least 1).
SubIntervalFrame subIntervalFrame(float hour, float hourShift, float timeShift, float timeInterval,
                                  int splittings);

// Calls visit(k, centre) for every sub-interval k = 0, 1, ...
template <class Visit>
void forEachSubInterval(const SubIntervalFrame& f, Visit&& visit) {
  int k = 0;
  for (float t = f.first; t < f.end; t = t + f.step) visit(k++, t);
}

}  // namespace tarnu
