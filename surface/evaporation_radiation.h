// Radiation kernels of potential evapotranspiration: the sun path of the sunlit
// part of a step, the transmissivity of the day, the clear-sky global radiation
// RGmax, relative radiation from sunshine duration and back, the exposure
// correction, the cap of the radiation a step can bring, net short-wave, and
// the per-zone day records whose mean sunshine is the cloudiness of the night.
// Plain values in, plain values out: no pool, no grids, nothing allocated.
// Sun positions come from the module base (framework/solar.h); these kernels
// take its elevations.
#pragma once

#include <array>
#include <span>

namespace tarnu {

// ---- constants ----
inline constexpr double kSolarConstantPerHour = 1367.0;      // [Wh/m2 per hour of sun normal to the beam]
inline constexpr double kAirMassPressureRatio = 970.0 / 1013.0;  // optical air mass of a vertical beam [-]
inline constexpr float kLitMiddleZenithCosine = 0.017f;      // at or below, for the middle sub-interval: no RGmax [-]
inline constexpr float kRadiationCeilingPerHour = 1260.0f;   // most global radiation of a sunlit hour [Wh/m2]
inline constexpr double kSeasonPi = 3.14159265359;           // the season's cosine uses this value of pi
inline constexpr double kZenithPi = 3.141592653;             // the module base's pi
inline constexpr float kDayRecordStepLimit = 720.0f;         // only shorter steps [min] keep day records
inline constexpr float kDayRecordLightFraction = 0.05f;      // a step above this daylight fraction is sunlit [-]

// c0..c3 of a cubic in one variable.
using RadiationCubic = std::array<float, 4>;

// ---- the sun path of a step ----

// The sunlit part of a step cut into count sub-intervals of length hours.
struct SunPath {
  int count = 0;            // [-]
  float length = 0.0f;      // [h]
  float firstCentre = 0.0f; // [h clock] of sub-interval 1
};

// shiftedHour [h] (the step's hour plus timeShift, truncated), hourShift [h]
// to the end of the step, timeInterval [min], dayFraction [-], sunriseOffset
// [h] from the step start to sunrise (0 when the sun is up at the start) ->
// the sun path: count = ceil(hours of daylight - 0.001), none without daylight.
SunPath sunPathOfStep(float shiftedHour, float hourShift, float timeInterval, float dayFraction,
                      float sunriseOffset);

// Centre [h clock] of sub-interval i = 1..count.
inline double sunPathCentre(const SunPath& p, int i) {
  return static_cast<double>(p.firstCentre) + (i - 1) * static_cast<double>(p.length);
}

// The most sub-intervals a step of timeInterval [min] can have (a step that
// is all daylight): the size of the zenith table, at least 1.
int sunPathCapacity(float timeInterval);

// Solar elevation [rad] -> cosine of the zenith angle [-].
float zenithCosine(double elevation);

// Atmospheric transmissivity of the day [-]: mean [-] + amplitude [-] times
// the season's cosine on day [1..31] of month [1..12] (months of 30.5 days).
float dayTransmissivity(float mean, float amplitude, int day, int month);

// Clear-sky global radiation of the step [Wh/m2]: cosZenith [-] of the
// sub-intervals 1..n in order, length [h] of each, transmissivity [-]. 0 when
// the middle sub-interval (index n/2 + 1) has the sun at or below
// kLitMiddleZenithCosine; a sub-interval with the sun below the horizon adds nothing.
float maximumGlobalRadiation(std::span<const float> cosZenith, float length, float transmissivity);

// ---- sunshine and relative radiation ----

// Relative radiation RG/RGmax [-] from the relative sunshine s [-]: the cubic c.
float relativeRadiationFromSunshine(const RadiationCubic& c, float s);

// Relative sunshine [-] from the relative radiation h [-]: 0 at or below
// threshold [-], else the cubic cs clipped to 0..1.
float sunshineFromRelativeRadiation(const RadiationCubic& cs, float threshold, float h);

// What the step knows of the radiation, the same for every cell.
struct RadiationStep {
  bool radiationGiven = false;  // a radiation grid is read
  bool sunshineGiven = false;   // a relative sunshine grid is read
  bool nightStep = false;       // no radiation is derived
  RadiationCubic radiationCoefficients{};  // c0..c3: RG/RGmax from S; c0 the diffuse share
  RadiationCubic ssdCoefficients{};        // CS[0..3]: S from RG/RGmax
  float ssdThreshold = 0.0f;    // [-]
  float rgMax = 0.0f;           // clear-sky global radiation of the step [Wh/m2]
  float cap = 0.0f;             // most radiation of the step [Wh/m2], see radiationCap
  float noData = -9999.0f;      // what SSDTemp holds in a night step
};

// What one cell brings.
struct RadiationCellInput {
  float radiation = 0.0f;       // [Wh/m2 per step], read when radiationGiven
  float sunshine = 0.0f;        // [-], read when sunshineGiven
  bool exposureGiven = false;   // an exposure-correction grid is set
  float exposure = 1.0f;        // its factor at the cell [-]
  float albedo = 0.0f;          // of the cell (open water's own on a lake) [-]
  double dayMean = 0.5;         // the zone's mean sunshine of its last sunlit period [-]
};

struct CellRadiation {
  float aspectCorrected = 0.0f;   // global radiation on the cell, capped [Wh/m2 per step]
  float netShortwave = 0.0f;      // aspectCorrected * (1 - albedo) [Wh/m2 per step]
  float sunshine = 0.0f;          // S [-], the night's cloudiness in a night step
  float relativeRadiation = 0.0f; // h [-], 0 in a night step
  float ssdTemp = 0.0f;           // S, or noData in a night step
  bool rewritesRadiation = false; // the radiation grid takes radiationValue at the cell
  float radiationValue = 0.0f;    // exposure-corrected radiation, uncapped [Wh/m2 per step]
};

// Relative sunshine and relative radiation of a lit cell, from whichever is
// given (sunshine first); both 0 without sunshine and without an RGmax.
struct SunshineAndRadiation {
  float sunshine = 0.0f;  // [-]
  float relative = 0.0f;  // [-]
};
SunshineAndRadiation sunshineAndRelativeRadiation(const RadiationStep& step, const RadiationCellInput& cell);

// Global radiation [Wh/m2] raised or lowered by the exposure factor f [-] in
// proportion to the direct share (1 - c0) and the sunshine s [-].
float exposureCorrectedRadiation(float radiation, float c0, float sunshine, float f);

// Most radiation a step can bring [Wh/m2]: timeInterval [min], dayFraction [-].
float radiationCap(float timeInterval, float dayFraction);

// The radiation chain of one cell for one step.
CellRadiation cellRadiation(const RadiationStep& step, const RadiationCellInput& cell);

// ---- day records ----

// Per zone: the sunshine of the current or last sunlit period.
struct DayRadiationRecord {
  double cellCount = 0.0;    // [-]
  double weightedSum = 0.0;  // sum of weight * SSDTemp
  double dayMean = 0.0;      // mean SSDTemp of the last closed sunlit period [-]
  double dayFlag = 0.0;      // 1 while a sunlit period is open
  double weightSum = 0.0;    // sum of the weights
};

// A zone's record before any sunlit period has been closed.
inline constexpr DayRadiationRecord kInitialDayRadiationRecord{2.0, 1.0, 0.5, 0.0, 2.0};

// Opens or closes the sunlit period of zones 1..N (records[0] is left alone)
// before the cells of a step are added: timeInterval [min], dayFraction [-].
// Zone 1's flag decides for all. Steps of kDayRecordStepLimit or more keep no records.
void advanceDayRecords(std::span<DayRadiationRecord> records, float timeInterval, float dayFraction);

// Adds one cell's SSDTemp [-] with its weight (cell area, or 1 without an area grid).
inline void addToDayRecord(DayRadiationRecord& r, float ssdTemp, float weight) {
  r.cellCount += 1.0;
  r.weightSum += weight;
  r.weightedSum += static_cast<double>(weight) * ssdTemp;
}

}  // namespace tarnu
