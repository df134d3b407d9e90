// Per-cell kernels of the exposure correction (units in expokorr_cell.h).
#include "meteo/expokorr_cell.h"

namespace tarnu {

// Computed in double and narrowed only at the end. A flat cell gives (1, 0, 0) whatever its
// aspect, so its incidence equals cosZenith.
SlopeTrig slopeTrigOf(float slopeDegrees, float aspectDegrees, double pi) {
  const double s = static_cast<double>(slopeDegrees) * pi / 180.0;
  const double a = static_cast<double>(aspectDegrees) * pi / 180.0;
  return SlopeTrig{static_cast<float>(std::cos(s)), static_cast<float>(std::sin(s) * std::cos(a)),
                   static_cast<float>(std::sin(s) * std::sin(a))};
}

SunDirection sunDirectionOf(double azimuth, double zenith) {
  return SunDirection{static_cast<float>(std::cos(zenith)), static_cast<float>(std::sin(zenith) * std::cos(azimuth)),
                      static_cast<float>(std::sin(zenith) * std::sin(azimuth))};
}

float clearSkyDirectRadiation(float length, float dayFraction, double sunElevation, double cosZenith) {
  // Tested before the power below, whose exponent divides by cosZenith, which is near 0 at the
  // horizon.
  if (sunElevation <= kLowestLitElevation) return 0.0f;
  return static_cast<float>(static_cast<double>(length * dayFraction * kSolarConstant) *
                            std::pow(kClearSkyTransmissivity, 0.9 / cosZenith));
}

float exposureCorrectedTemperature(float t0, float factor, float sunshine, float spreadFactor,
                                   float horizontalSum) {
  // Keeps zero and negative factors out of the logarithm. With spreadFactor 5 and sunshine 0.8, a
  // factor of 0.05 cools by 5 * 1.6094 * 0.8 = 6.4 K, as 0.2 does.
  if (factor > kCoolingFactorFloor) return t0 + spreadFactor * std::log(factor) * sunshine;
  if (horizontalSum > 0.0f) return t0 + spreadFactor * kLogCoolingFloor * sunshine;
  return t0;
}

SubIntervalFrame subIntervalFrame(float hour, float hourShift, float timeShift, float timeInterval,
                                  int splittings) {
  const float h = hour + hourShift;
  const float stepHours = timeInterval / 60.0f;
  const float n = static_cast<float>(splittings);
  SubIntervalFrame f;
  f.length = stepHours / n;
  // A 60 min step ending at 12 h with 4 splittings starts at 12 - 0.875 = 11.125 and runs in steps
  // of 0.25 to 11.875; the next centre, 12.125, lies past end.
  f.first = h + timeShift - stepHours * (1.0f - 0.5f / n);
  f.end = h + 0.01f + timeShift;
  f.step = (1.0f / n) * stepHours;
  return f;
}

}  // namespace tarnu
