// Per-cell kernels of potential evapotranspiration (units in evaporation_kernels.h).
#include "surface/evaporation_kernels.h"

#include <algorithm>
#include <cmath>

namespace tarnu {

// At 0 degC the exponent vanishes and the result is 6.1078 hPa. The denominator becomes zero at
// -237.3 degC, far outside air temperatures.
float SaturationVapourPressure(float t) {
  const double td = t;
  return static_cast<float>(6.1078 * std::exp(17.269 * td / (td + 237.3)));
}

// At 0 degC this gives 25029 / 237.3^2, about 0.44 hPa/K.
double saturationVapourPressureSlope(double t) {
  const double shifted = t + 237.3;
  return 25029.0 * std::exp(17.26 * t / shifted) / (shifted * shifted);
}

double psychrometricConstant(double p, double t) { return 1.6158 * p / (2500.8 - 2.372 * t); }

// Elevation 0 returns the standard pressure at any temperature. At 1000 m and 0 degC the result is
// about 894 hPa; in warmer air the pressure falls more slowly with height.
double airPressureAtElevation(double z, double t) {
  return kStandardPressure * std::exp(-z / (kBarometricBase + kBarometricPerDegree * t));
}

// Dividing an energy in Wh/m2 by this gives mm of water; at 20 degC one mm takes about 681 Wh/m2.
double latentHeat(double t) { return 694.67 - 0.6589 * t; }

// The two branches nearly meet at the limit: z0 = 2 gives ln(10)^2 * 4.72, about 25.03, against
// the constant 25. The 1 in the wind term keeps ra finite in calm air. z0 must be positive for the
// logarithm.
double aerodynamicResistance(double z0, double u) {
  const double wind = 1.0 + 0.54 * u;
  if (z0 > kLogProfileLimit) return kSmoothSurfaceResistance / wind;
  const double profile = std::log(20.0 / z0);
  return 4.72 * profile * profile / wind;
}

double lowerLayerAerodynamicResistance(double raTop, double laiScale, double laiAbove) {
  return raTop + laiScale * laiAbove;
}

double surfaceResistance(double rsc, double lai, double vcov, bool dayForm) {
  // This test has to come first: open water arrives with rsc, lai and vcov all 0 and must get no
  // resistance, not the bare-surface value.
  if (rsc <= 0.0) return 0.0;
  if (lai <= 0.0 || vcov <= 0.0) return kBareSurfaceResistance;
  const double leaves = lai * vcov;
  // The night form does not use rsc. With lai 2, full cover and rsc 60 the day gives 60 / 0.64 =
  // 93.75 s/m and the night 1 / 0.0008 = 1250 s/m.
  return dayForm ? rsc / (1.0 - std::pow(0.6, leaves)) : 1.0 / (0.0004 * leaves);
}

double aerodynamicTerm(double timeInterval, double partShare, double deficit, double t, double ra) {
  return timeInterval * partShare * kSecondsPerMinute * 0.216876 * deficit / (t + kZeroCelsius) / ra;
}

// The sunshine factor runs from c0 under full cloud to 1 under clear sky: c0 = 0.2 and sunshine
// 0.5 give 0.6. The vapour pressure must not be negative because of the root.
double netLongwaveLoss(double e, double c0, double sunshine, double sigmaDt, double partShare, double t) {
  const double kelvin = t + kZeroCelsius;
  const double k2 = kelvin * kelvin;
  return (0.48 - 0.065 * std::sqrt(e)) * (c0 + (1.0 - c0) * sunshine) * sigmaDt * partShare * k2 * k2;
}

// With radiation 4, aero 1 and ratio 2, rs = 0 gives 9 / 3 = 3 mm, while rs equal to ra gives 9 /
// 4 = 2.25 mm. ra must not be 0.
double penmanMonteith(double radiation, double aero, double ratio, double rs, double ra) {
  return (radiation * ratio + aero) / (ratio + 1.0 + rs / ra);
}

// The layer numbered 1 must be computed first for a part, as it starts the radiation and ra that
// lower layers read from carry. The same combination equation then serves leaves, intercepted
// water and soil, each with its own resistance.
PenmanMonteithResult PenmanMonteithLayer(const PenmanMonteithSettings& s, const PenmanMonteithCell& cell,
                                         const PenmanMonteithLayerValues& layer, const PenmanMonteithPart& part,
                                         PenmanMonteithCarry& carry) {
  const double t = part.temperature;
  const bool openWater = layer.lowest && layer.openWater;
  const double vcov = openWater ? 0.0 : layer.vegetationCover;
  const double lai = openWater ? 0.0 : layer.leafAreaIndex;
  const double rsc = openWater ? 0.0 : layer.canopyResistance;
  const double z0 = openWater ? layer.openWaterRoughness : layer.roughnessLength;

  const double p = s.airPressureGiven ? cell.airPressure : airPressureAtElevation(cell.elevation, t);
  const float es = SaturationVapourPressure(static_cast<float>(t));
  const float e = s.vapourPressureGiven ? cell.vapourPressure : cell.relativeHumidity * es;
  // Air above saturation counts as saturated, so the drying power never turns negative.
  const double deficit = std::max(static_cast<double>(es) - e, 0.0);

  // Radiation as evaporable water [mm]; the top layer receives the cell's, each
  // layer below what the layers above let through.
  float& left = part.isDay ? carry.dayRadiationLeft : carry.nightRadiationLeft;
  // A copy is needed, since left refers to the carry and is overwritten further down.
  double incoming = left;
  if (layer.layer == 1) {
    const double lv = latentHeat(t);
    if (s.netRadiationGiven) {
      // The grid holds the whole step's balance: each part takes its share.
      incoming = cell.netRadiation * part.share / lv;
    } else {
      const double sigmaDt = kStefanBoltzmann * (s.timeInterval / 60.0);
      const double loss = netLongwaveLoss(e, s.diffuseShare, cell.sunshine, sigmaDt, part.share, t);
      // The whole short-wave balance goes to the sunlit part without a share, while the loss
      // already holds the share of its part. The dark part has only the loss, so its radiation is
      // negative.
      incoming = part.isDay ? (cell.netShortwave - loss) * kSoilHeatFactor / lv : -loss / lv;
    }
  }
  // With incoming 5 mm, cover 0.8, extinction 0.3 and lai 3, the layer absorbs 0.8 * 5 * (1 -
  // exp(-0.9)), about 2.37 mm, and leaves 2.63. A negative incoming is absorbed in part too, but
  // the remainder is cut to 0, so no deficit reaches the soil or lower layers.
  const float absorbed = static_cast<float>(vcov * incoming * (1.0 - std::exp(-cell.extinction * lai)));
  left = static_cast<float>(std::max(incoming - absorbed, 0.0));

  const double ratio = saturationVapourPressureSlope(t) / psychrometricConstant(p, t);
  double ra;
  if (layer.layer == 1) {
    ra = aerodynamicResistance(z0, cell.windSpeed);
    carry.aerodynamicResistance = ra;
  } else {
    ra = lowerLayerAerodynamicResistance(carry.aerodynamicResistance, cell.laiScale, layer.laiAbove);
  }
  const double rs = surfaceResistance(rsc, lai, vcov, part.isDay || openWater);
  const double aero = aerodynamicTerm(s.timeInterval, part.share, deficit, t, ra);

  PenmanMonteithResult out;
  out.transpiration = static_cast<float>(penmanMonteith(absorbed, aero, ratio, rs, ra));
  if (openWater) return out;
  out.interceptionEvaporation =
      static_cast<float>(penmanMonteith(absorbed, aero, ratio, layer.interceptionResistance, ra));
  // The soil works with the radiation left under this layer, so left must already be updated here.
  if (layer.lowest) out.soilEvaporation = static_cast<float>(penmanMonteith(left, aero, ratio, cell.soilResistance, ra));
  return out;
}

// For p = -1 and q = 0.21, d is 0.04 and the roots are 0.3 and 0.7.
int SolveQuadratic(float p, float q, float& x1, float& x2) {
  const float d = p * p * 0.25f - q;
  if (d > 0.0f) {
    const float root = std::sqrt(d);
    x1 = -p / 2.0f - root;
    x2 = -p / 2.0f + root;
    return 2;
  }
  if (d == 0.0f) {
    x1 = x2 = -0.5f * p;
    return 1;
  }
  x1 = x2 = 0.0f;  // d < 0 or not a number
  return 0;
}

// The highest non-zero coefficient among cs[1] to cs[3] decides the form used. A line with cs[0] =
// -0.25 and cs[1] = 1.25 gives the threshold 0.2.
SsdThreshold ssdThresholdOf(const std::array<float, 4>& cs) {
  const auto inRange = [](float x) { return x >= 0.0f && x <= 1.0f; };
  float x1 = 0.0f;
  float x2 = 0.0f;
  int roots = 0;
  if (cs[3] != 0.0f) {
    // Turning points of the cubic: its derivative set to 0, divided by 3 cs[3].
    roots = SolveQuadratic(2.0f * cs[2] / (3.0f * cs[3]), cs[1] / (3.0f * cs[3]), x1, x2);
  } else if (cs[2] != 0.0f) {
    roots = SolveQuadratic(cs[1] / cs[2], cs[0] / cs[2], x1, x2);
  } else if (cs[1] != 0.0f) {
    const float x = -cs[0] / cs[1];
    if (inRange(x)) return {SsdThresholdStatus::Found, x};
    return {SsdThresholdStatus::NoRootInRange, 0.0f};
  } else {
    return {SsdThresholdStatus::NoRelation, 0.0f};
  }
  if (roots == 2 && inRange(x2)) return {SsdThresholdStatus::Found, x2};
  // The count must be tested as well, because without a real root x1 is 0, which would pass as in
  // range.
  if (roots >= 1 && inRange(x1)) return {SsdThresholdStatus::Found, x1};
  return {SsdThresholdStatus::NoRootInRange, 0.0f};
}

// Values of x outside x0 to x1 are extrapolated, not clipped.
double linearInterpolation(double x0, double y0, double x1, double y1, double x) {
  if (x1 == x0) return y0;
  return y0 * (x1 - x) / (x1 - x0) + y1 * (x - x0) / (x1 - x0);
}

float dailyTemperatureAmplitude(const MonthlyValues& amplitude, int day, int month, int daysOfMonth) {
  // Day 15 gives exactly this month's value and so does day 16 in the branch below. The extra
  // entries 0 and 13 let January and December read their neighbours without wrapping.
  if (day <= 15) return static_cast<float>(linearInterpolation(-15.5, amplitude[month - 1], 15.0, amplitude[month], day));
  return static_cast<float>(
      linearInterpolation(16.0, amplitude[month], daysOfMonth + 15.0, amplitude[month + 1], day));
}

DayNightShift dayNightTemperatureShift(float relativeRadiation, float amplitude, float elevation,
                                       float heightScale, float dayShare, float seasonal) {
  const float spread = relativeRadiation * amplitude * std::exp(-elevation / heightScale);
  const float nightShare = 1.0f - dayShare;
  // The seasonal term only moves the split, and rise and drop always add up to the spread: spread
  // 8, dayShare 0.6 and seasonal 0.1 give 5.6 and 2.4.
  return {(dayShare + seasonal) * spread, (nightShare - seasonal) * spread};
}

float hamonDayFactor(const MonthlyValues& pec, int day, int month, int daysOfMonth) {
  // Days are counted from the last mid-month: in a 30-day month day 15 becomes 30 and gives
  // pec[month], and day 16 becomes 1 and gives it again.
  if (day <= 15) return static_cast<float>(linearInterpolation(1.0, pec[month - 1], daysOfMonth, pec[month], day + 15));
  return static_cast<float>(linearInterpolation(1.0, pec[month], daysOfMonth, pec[month + 1], day - 15));
}

float hamonEvapotranspiration(float factor, float fd, float t) {
  // 216.7 es / (t + 273.3): saturated absolute humidity [g/m3].
  return static_cast<float>(factor * 0.1651 * 2.0 * fd * 216.7 * SaturationVapourPressure(t) / (t + 273.3));
}

float wendlingEvapotranspiration(float radiation, float albedo, float fk, float t) {
  // The factor t + 22 makes the rate negative below -22 degC with the usual positive radiation
  // term; dailyMethodCell clips it.
  return static_cast<float>((radiation * 0.36 * (1.1 - albedo) + fk * 93.0) * (t + 22.0) / ((t + 123.0) * 150.0));
}

float haudeSaturationVapourPressure(float t) {
  const double td = t;
  // Both branches give 6.11 hPa at 0 degC, so the curve has no jump there.
  if (td >= 0.0) return static_cast<float>(6.11 * std::exp(17.62 * td / (td + 243.12)));
  return static_cast<float>(6.11 * std::exp(22.46 * td / (td + 272.46)));
}

float drynessFromVapourPressure(float e, float es) {
  const float r = e / es;
  if (r < 0.0f) return 1.0f;
  if (r > 1.0f) return 0.0f;
  return 1.0f - r;
}

// Only the upper end is limited: 0.3 * 30 * 0.8 = 7.2 becomes 7, while a negative product passes
// and is clipped by dailyMethodCell.
float haudeEvapotranspiration(float fh, float es, float dryness) { return std::min(fh * es * dryness, kHaudeCap); }

}  // namespace tarnu
