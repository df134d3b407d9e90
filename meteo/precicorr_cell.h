// Kernels of the precipitation correction: the wind-and-temperature factor,
// the replacement of missing point values, and the refit of one elevation
// band of a precipitation regression from corrected samples.
#pragma once

namespace tarnu {

struct PrecipitationCorrectionSettings {
  double thresholdTemperature = 0.0;  // [degC] above it precipitation is rain
  double rainConstant = 1.0;          // [-]
  double rainSlope = 0.0;             // [1/(m/s)]
  double snowConstant = 1.0;          // [-]
  double snowSlope = 0.0;             // [1/(m/s)]
};

// Whether precipitation at this temperature [degC] is rain; the threshold itself is snow.
inline bool isRain(const PrecipitationCorrectionSettings& s, double temperature) {
  return temperature > s.thresholdTemperature;
}

// Factor [-] for precipitation that is rain or snow, at wind speed wind [m/s].
inline double correctionFactor(const PrecipitationCorrectionSettings& s, bool rain, double wind) {
  return rain ? s.rainSlope * wind + s.rainConstant : s.snowSlope * wind + s.snowConstant;
}

// A point temperature [degC] below -dataNodata (no station in reach) counts
// as rain: one degree above the threshold.
inline double temperatureOrRain(const PrecipitationCorrectionSettings& s, double temperature, float dataNodata) {
  return temperature < -static_cast<double>(dataNodata) ? s.thresholdTemperature + 1.0 : temperature;
}

// A point wind speed [m/s] below -dataNodata counts as calm.
inline double windOrCalm(double wind, float dataNodata) {
  return wind < -static_cast<double>(dataNodata) ? 0.0 : wind;
}

// Refits the band a + b*K [mm] by least squares through corrected samples
// c(K) = (a + b*K) * factorAt(K) at K = lower, lower + s, ... up to upper
// [m], s = (upper - lower) / 10. A band whose elevation range is empty
// (upper not above lower) is left as it is: it has nothing to sample.
// Returns whether the band was refitted.
template <class FactorAt>
bool refitBand(float& a, float& b, double lower, double upper, FactorAt&& factorAt) {
  if (!(upper > lower)) return false;
  const double step = (upper - lower) / 10.0;
  double m = 0.0, sumK = 0.0, sumC = 0.0, sumKC = 0.0, sumKK = 0.0;
  for (double k = lower; k <= upper; k += step) {
    const double p = static_cast<double>(a) + static_cast<double>(b) * k;
    const double c = p * factorAt(k);
    m += 1.0;
    sumK += k;
    sumC += c;
    sumKC += k * c;
    sumKK += k * k;
  }
  b = static_cast<float>((m * sumKC - sumK * sumC) / (m * sumKK - sumK * sumK));
  a = static_cast<float>((sumC - sumK * static_cast<double>(b)) / m);
  return true;
}

}  // namespace tarnu
