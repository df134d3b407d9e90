// Snow kernels outside glaciers (units in snow_kernels.h).
#include "surface/snow_kernels.h"

#include <cmath>

#include "control/tracer_decay.h"

namespace tarnu {

namespace {
// 2 pi / 365 as the single-precision constant of the seasonal sine.
constexpr float kSeasonRate = 0.017214205f;
// Melt by rain on snow needs more rain than this per day [mm].
constexpr double kRainOnSnowPerDay = 2.4;
}  // namespace

float snowShareOf(float t, float t0r, float tz, bool lakeCell) {
  if (lakeCell) return 0.0f;
  if (t <= t0r - tz) return 1.0f;
  // Reached with a positive tz alone: for tz 0 the two tests share one threshold, so the division
  // by zero cannot occur. With t0r 0, tz 1 and t 0.5 the share is 0.5 / 2 = 0.25.
  if (t <= t0r + tz) return (t0r + tz - t) / (2.0f * tz);
  return 0.0f;
}

int seasonalDayOf(int day, int month, const MonthTable& months) {
  int d = day;
  // Adds the full months before this one: 10 March gives 10 + 31 + 28 = 69. The bound of 12 keeps
  // a larger month from reading past December.
  for (int m = 1; m < month && m <= 12; ++m) d += months[static_cast<std::size_t>(m)];
  return d;
}

float seasonalFactor(int seasonalDay, float minimum, float maximum) {
  const float mean = minimum + (maximum - minimum) * 0.5f;
  const float amplitude = (maximum - minimum) * 0.5f;
  // For limits 1 and 3 the mean is 2 and the amplitude 1, so day 80 gives 2, day 171 about 3 and
  // day 354 about 1.
  return std::sin((static_cast<float>(seasonalDay) - 80.0f) * kSeasonRate) * amplitude + mean;
}

float SaturationVapourPressureIce(float t) {
  const double td = t;
  return static_cast<float>(6.1078 * std::exp(21.874 * td / (td + 265.5)));
}

// The solid store only decides whether there is melt at all; the result is not capped by it, so
// the caller has to limit the melt to the snow present.
float potentialSnowMelt(const SnowMeltInput& in, float solidStore) {
  const float t = in.temperature;
  if (t <= in.t0 || solidStore <= 0.0f) return 0.0f;
  const float spd = in.stepsPerDay;
  if (in.meltMethod == 1) return (t - in.t0) * in.c0 / spd;
  if (in.meltMethod == 2) return (in.c2 * in.windSpeed + in.c1) * (t - in.t0) / spd;
  // The daily threshold is spread over the steps: with 24 steps a day, rain above 0.1 mm in the
  // step takes this branch.
  if (static_cast<double>(in.precipitation) > kRainOnSnowPerDay / static_cast<double>(spd)) {
    // Rain on snow: sensible heat of the rain, turbulent exchange and condensation.
    const float v = in.c2 * in.windSpeed + in.c1;
    const float e = in.meltMethod == 3 ? SaturationVapourPressureIce(t) : in.vapourPressure;
    const double td = t, sd = spd, vd = v;
    const auto rainHeat = static_cast<float>(1.2 * td / sd);
    const float turbulent = v * t / spd;
    // Turns negative when e is below 6.11 hPa, and then lowers the sum.
    const auto condensation = static_cast<float>(vd * (static_cast<double>(e) - 6.11) / (0.662 * sd));
    const auto rainWarmth = static_cast<float>(0.0125 * static_cast<double>(in.precipitation) * td);
    return rainHeat + turbulent + condensation + rainWarmth;
  }
  // An exposure of 1 leaves the melt factor unchanged, 0 halves it, and 0.6 gives 0.8.
  const float f = in.exposureGiven ? (in.exposure + 1.0f) * 0.5f : 1.0f;
  return (t - in.t0) * (f * in.rmf) / spd;
}

float refreezingOf(const SnowMeltInput& in) {
  if (in.meltMethod < 3 || in.temperature > in.t0) return 0.0f;
  // The temperature difference is zero or negative here, so the absolute value makes the amount
  // positive.
  return std::fabs(in.crfr * in.rmf * (in.temperature - in.t0) / in.stepsPerDay);
}

SnowPartition PartitionAndMelt(const SnowMeltInput& in, float t0r, float tz, bool lakeCell, float fraction,
                               SnowStores& stores) {
  SnowPartition out;
  out.snowShare = snowShareOf(in.temperature, t0r, tz, lakeCell);
  const float p = in.precipitation;
  out.snowRate = out.snowShare * p;
  out.rainRate = (1.0f - out.snowShare) * p;
  // Stores take the fraction while the rates above describe the whole step: 10 mm at share 0.25
  // and fraction 0.5 give a snow rate of 2.5 but add 1.25 solid and 3.75 liquid. Filling them
  // first lets the step's own rain refreeze and its own snow melt.
  stores.solid += out.snowShare * p * fraction;
  stores.liquid += (1.0f - out.snowShare) * p * fraction;
  if (in.temperature <= in.t0) {
    const float r = refreezingOf(in) * fraction;
    if (in.meltMethod >= 3) {
      if (stores.liquid >= r) {
        stores.liquid -= r;
        stores.solid += r;
      } else {
        // Refreezing stops at the water present: liquid 1 with r 3 moves 1 to solid, so the total
        // is kept.
        stores.solid += stores.liquid;
        stores.liquid = 0.0f;
      }
    }
    return out;
  }
  out.potentialMelt = potentialSnowMelt(in, stores.solid) * fraction;
  return out;
}

// Mass before + inflow = outflow qAfter c + what stays, e / (1 - e) qAfter c.
float linearStorageConcentration(double cBefore, double qBefore, double qAfter, double inflowMass, double e) {
  // Written as a negation so that a NaN outflow also returns 0.
  if (!(qAfter > 0.0)) return 0.0f;
  // With e 0.5, qBefore 2, cBefore 1, inflowMass 4 and qAfter 2 this is (2 + 1) / 2 = 1.5.
  return static_cast<float>(((1.0 - e) * inflowMass + e * qBefore * cBefore) / qAfter);
}

float linearStorageConcentration(double cBefore, double qBefore, double qAfter, double inflowMass, double e,
                                 double stepFactor, double& decayed) {
  // Set before the early return, so the caller finds a defined value on either path.
  decayed = 0.0;
  if (!(qAfter > 0.0)) return 0.0f;
  // It held e / (1 - e) times its outflow; (1 - e) of what it holds after the step leaves.
  if (stepFactor < 1.0 && e > 0.0 && e < 1.0)
    decayed = linearStorageDecayed(e / (1.0 - e) * qBefore * cBefore, inflowMass, e, stepFactor);
  return static_cast<float>(((1.0 - e) * (inflowMass - decayed) + e * qBefore * cBefore) / qAfter);
}

}  // namespace tarnu
