// Per-cell kernels of potential evapotranspiration: vapour pressure, the
// psychrometric constant, resistances, Penman-Monteith for one vegetation
// layer, the relative-radiation threshold of sunshine, the day/night split of
// the temperature amplitude, and the Hamon, Wendling and Haude methods.
// Plain values in, plain values out: no pool, no grids, nothing allocated.
#pragma once

#include <array>

namespace tarnu {

// ---- constants ----
inline constexpr double kStandardPressure = 1013.0;        // [hPa]
inline constexpr double kBarometricBase = 7991.0;          // [m]
inline constexpr double kBarometricPerDegree = 29.33;      // [m/K]
inline constexpr double kZeroCelsius = 273.15;             // [K]
inline constexpr double kStefanBoltzmann = 5.67e-8;        // [W/(m2 K4)]
inline constexpr double kSoilHeatFactor = 0.9;             // share of the net radiation left to evaporation [-]
inline constexpr double kSmoothSurfaceResistance = 25.0;   // ra above the largest log-profile roughness [s/m]
inline constexpr double kLogProfileLimit = 2.0;            // roughness above which ra is kSmoothSurfaceResistance [m]
inline constexpr double kBareSurfaceResistance = 2500.0;   // rs of a canopy without leaves [s/m]
inline constexpr double kSecondsPerMinute = 60.0;
// Extinction and the rise of ra per unit of leaf area above [s/m] of a single-layer model.
inline constexpr double kSingleLayerExtinction = 0.3;
inline constexpr double kSingleLayerLaiScale = 10.0;
// Haude: the rate of one day never exceeds this [mm].
inline constexpr float kHaudeCap = 7.0f;

// ---- vapour pressure and psychrometry ----

// Saturation vapour pressure over water: t [degC] -> es [hPa].
float SaturationVapourPressure(float t);

// Slope of the saturation curve: t [degC] -> delta [hPa/K].
double saturationVapourPressureSlope(double t);

// Psychrometric constant: p [hPa], t [degC] -> gamma [hPa/K].
double psychrometricConstant(double p, double t);

// Air pressure from the elevation: z [m], t [degC] -> p [hPa].
double airPressureAtElevation(double z, double t);

// Latent heat of vaporisation as energy per evaporated depth: t [degC] -> [Wh/m2 per mm].
double latentHeat(double t);

// ---- resistances ----

// Aerodynamic resistance of the top layer: z0 [m], u [m/s] -> ra [s/m];
// log profile up to z0 = kLogProfileLimit, the smooth-surface value above.
double aerodynamicResistance(double z0, double u);

// The same for a layer below: raTop [s/m] of the top layer, laiScale [s/m per
// unit of leaf area], laiAbove [-] summed over the layers above -> ra [s/m].
double lowerLayerAerodynamicResistance(double raTop, double laiScale, double laiAbove);

// Surface resistance of a canopy: rsc [s/m], lai [-], vcov [-] -> rs [s/m].
// dayForm: stomata open (light-limited); else the night form. rsc <= 0 is no
// resistance at all; no leaves or no cover is a bare surface.
double surfaceResistance(double rsc, double lai, double vcov, bool dayForm);

// ---- Penman-Monteith ----

// The drying power of the air over a part of the step: timeInterval [min],
// partShare [-], deficit [hPa], t [degC], ra [s/m] -> [mm].
double aerodynamicTerm(double timeInterval, double partShare, double deficit, double t, double ra);

// Net long-wave loss over a part of the step: e [hPa], c0 [-] the diffuse
// share, sunshine [-], sigmaDt [Wh/(m2 K4)] = kStefanBoltzmann * step hours,
// partShare [-], t [degC] -> [Wh/m2].
double netLongwaveLoss(double e, double c0, double sunshine, double sigmaDt, double partShare, double t);

// Combination equation: radiation [mm], aero [mm], ratio delta/gamma [-],
// rs and ra [s/m] -> evaporation [mm]; negative with a negative radiation balance.
double penmanMonteith(double radiation, double aero, double ratio, double rs, double ra);

// What holds for the whole run and step.
struct PenmanMonteithSettings {
  double timeInterval = 1440.0;  // [min]
  double diffuseShare = 0.0;     // c0 of the radiation coefficients [-]
  bool netRadiationGiven = false;
  bool airPressureGiven = false;
  bool vapourPressureGiven = false;  // else the relative humidity is given
};

// What one cell holds, whatever the layer.
struct PenmanMonteithCell {
  float elevation = 0.0f;          // z [m]
  float airPressure = 0.0f;        // [hPa], read when airPressureGiven
  float vapourPressure = 0.0f;     // [hPa], read when vapourPressureGiven
  float relativeHumidity = 0.0f;   // [-], read otherwise
  float windSpeed = 0.0f;          // u [m/s]
  float soilResistance = 0.0f;     // rss [s/m]
  float netRadiation = 0.0f;       // [Wh/m2 per step], read when netRadiationGiven
  double netShortwave = 0.0;       // RG * (1 - albedo) [Wh/m2 per step]
  double sunshine = 0.0;           // relative sunshine duration S [-]
  double extinction = kSingleLayerExtinction;  // k_ext [-]
  double laiScale = kSingleLayerLaiScale;      // [s/m per unit of leaf area]
};

// One vegetation layer at the cell.
struct PenmanMonteithLayerValues {
  int layer = 1;                   // 1 = top
  float vegetationCover = 0.0f;    // vcov [-]
  float leafAreaIndex = 0.0f;      // LAI [-]
  float canopyResistance = 0.0f;   // rsc [s/m]
  float interceptionResistance = 0.0f;  // rsi [s/m]
  float roughnessLength = 0.0f;    // z0 [m]
  float laiAbove = 0.0f;           // summed over the layers above [-]
  bool lowest = true;              // the layer that evaporates from the soil
  bool openWater = false;          // lowest layer over a lake: no canopy, its own z0
  float openWaterRoughness = 0.0f; // z0 of open water [m]
};

// The sunlit or the dark part of the step.
struct PenmanMonteithPart {
  bool isDay = true;
  double temperature = 0.0;  // [degC]
  double share = 1.0;        // of the step [-]
};

// Carried from layer to layer of one cell, per thread.
struct PenmanMonteithCarry {
  double aerodynamicResistance = 0.0;  // ra of the top layer [s/m]
  float dayRadiationLeft = 0.0f;       // [mm] below the layers done, sunlit part
  float nightRadiationLeft = 0.0f;     // [mm] the same, dark part
};

struct PenmanMonteithResult {
  float transpiration = 0.0f;            // [mm]
  float interceptionEvaporation = 0.0f;  // [mm]
  float soilEvaporation = 0.0f;          // [mm], 0 unless the lowest layer
};

// Potential transpiration, interception and soil evaporation of one layer
// over one part of the step [mm]. The top layer sets carry.aerodynamicResistance
// and the radiation left of its part; each lower layer reads and lowers it.
// Results may be negative (a radiation deficit at night); the caller clips.
PenmanMonteithResult PenmanMonteithLayer(const PenmanMonteithSettings& s, const PenmanMonteithCell& cell,
                                         const PenmanMonteithLayerValues& layer, const PenmanMonteithPart& part,
                                         PenmanMonteithCarry& carry);

// ---- the relative-radiation threshold of sunshine ----

// Real roots of x^2 + p x + q = 0: returns 2 (x1 < x2), 1 (x1 = x2) or 0 (x1 = x2 = 0).
int SolveQuadratic(float p, float q, float& x1, float& x2);

enum class SsdThresholdStatus {
  Found,
  NoRelation,      // all of CS[1..3] are 0
  NoRootInRange,   // no root, or none in 0..1
};
struct SsdThreshold {
  SsdThresholdStatus status = SsdThresholdStatus::NoRootInRange;
  float value = 0.0f;  // relative radiation [-] at or below which there is no sunshine
};
// cs: S = cs[0] + cs[1] h + cs[2] h^2 + cs[3] h^3 -> the threshold of h [-]:
// a turning point of the cubic, a root of the quadratic, or the zero of the
// line; the larger root when it lies in 0..1, else the smaller one.
SsdThreshold ssdThresholdOf(const std::array<float, 4>& cs);

// ---- day and night temperatures ----

// y at x on the line through (x0, y0) and (x1, y1); y0 where x0 = x1.
double linearInterpolation(double x0, double y0, double x1, double y1, double x);

// A monthly table held as 14 values (index 0 = December, 1..12, 13 = January).
using MonthlyValues = std::array<float, 14>;

// Daily temperature amplitude [K] on day [1..31] of month [1..12] with
// daysOfMonth [d]: from the monthly amplitudes, taken as mid-month values.
float dailyTemperatureAmplitude(const MonthlyValues& amplitude, int day, int month, int daysOfMonth);

struct DayNightShift {
  float dayRise = 0.0f;    // added to the mean temperature for the day [K]
  float nightDrop = 0.0f;  // taken from it for the night [K]
};
// relativeRadiation h [-], amplitude [K], elevation [m], heightScale [m],
// dayShare [-] of the amplitude given to the day, seasonal v [-].
DayNightShift dayNightTemperatureShift(float relativeRadiation, float amplitude, float elevation,
                                       float heightScale, float dayShare, float seasonal);

// ---- daily methods ----

// Hamon factor [-] of day [1..31] in month [1..12] with daysOfMonth [d]: the
// monthly factors pec run from mid-month to mid-month.
float hamonDayFactor(const MonthlyValues& pec, int day, int month, int daysOfMonth);

// Hamon: factor P [-], daylight fraction fd [-], t [degC] -> [mm/d].
float hamonEvapotranspiration(float factor, float fd, float t);

// Wendling: radiation [Wh/m2 per day], albedo [-], coast factor fk [-], t [degC] -> [mm/d].
float wendlingEvapotranspiration(float radiation, float albedo, float fk, float t);

// Saturation vapour pressure of the Haude method: t [degC] -> [hPa], over ice below 0.
float haudeSaturationVapourPressure(float t);

// Dryness of the air [-] from the vapour pressure e and es [hPa]: 1 - e/es,
// 0 above saturation, 1 for a negative e.
float drynessFromVapourPressure(float e, float es);

// Haude: monthly factor fh [mm/hPa], es [hPa] at 14 h, dryness [-] -> [mm/d], at most kHaudeCap.
float haudeEvapotranspiration(float fh, float es, float dryness);

}  // namespace tarnu
