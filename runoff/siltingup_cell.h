// Per-cell physics of the silting-up module: grain sizes, crust capacity,
// rain energy, tillage age and the infiltration capacity of a step.
#pragma once

namespace tarnu {

// Seven grain-size fractions of a soil: sand, silt, clay, stones 1..4 [-].
struct GrainSizes {
  double f[7] = {0.3333, 0.3333, 0.3334, 0.0, 0.0, 0.0, 0.0};
};

// Kinetic energy per mm of rain at and above this intensity [J/(m2*mm)], and that intensity [mm/h].
inline constexpr double kMaxRainEnergyPerMm = 28.33;
inline constexpr double kRainEnergyCapIntensity = 76.2;
// Intensities at or below this count as no rain [mm/h].
inline constexpr double kNoRainIntensity = 0.05;
// Infiltration capacity of a freshly tilled surface [mm/h].
inline constexpr double kFreshTilledCapacity = 65.0;
// Tillage age of a cell tilled on the current day [day].
inline constexpr float kTilledToday = 0.3f;
// Tillage day lists start with this below -9997 when a land use is never tilled.
inline constexpr int kNoTillageBelow = -9997;

// Geometric mean grain diameter index of the soil. f [-] -> Dg [-]
double meanGrainDiameter(const GrainSizes& g);

// Final infiltration capacity of a fully developed crust.
// dg [-], sand [-] -> ic [mm/h]; infinite for sand 0 (callers keep such cells crust-free).
double crustFinalCapacity(double dg, double sand);

// Crusting coefficient of a tilled soil: how fast the capacity falls with rain energy.
// dg [-], sand [-], tsbb [day] > 0 -> a [1/(J/m2)]
double siltingDisposition(double dg, double sand, double tsbb);

// Kinetic energy of rain per mm at an intensity. intensity [mm/h] -> e [J/(m2*mm)], 0 at and below 0.05 mm/h
double rainEnergyPerMm(double intensity);

// Rain energy that reaches the soil in one step.
// e [J/(m2*mm)], intensity [mm/h], cover [-] (vegetation + residue, at most 1), dtMinutes [min] -> [J/m2]
double stepRainEnergy(double e, double intensity, double cover, double dtMinutes);

// Days since the last tillage at day of year doy, for a land use tilled on
// days[1..count] (ascending) with days[0] = days[count] - 366. A result of 0
// or less is the tillage day itself and gives 0.3. count >= 1.
// doy [day], days [day] -> TSBB [day]
float daysSinceTillage(int doy, int count, const int* days);

// Infiltration capacity of the crust over one step: 65 mm/h at no energy,
// falling towards ic. The exponential is taken in single precision from the
// grid values a and ekin. ic [mm/h], a [1/(J/m2)], ekin [J/m2], dtMinutes [min] -> [mm per step]
double crustCapacityOfStep(double ic, float a, float ekin, double dtMinutes);

// Accumulated rain energy after a step: it grows while the rain pause is
// shorter than parA and restarts from the step's energy after a longer one.
// ekin [J/m2], stepEnergy [J/m2], parA [day], rainPause [day] -> [J/m2]
double accumulatedRainEnergy(double ekin, double stepEnergy, double parA, double rainPause);

// Load of a non-evaporating tracer that leaves with the step's direct runoff:
// the runoff's share of the surface water takes that share of the store's
// load, at most maxConc times the surface water; the rest stays for the soil.
// stored [conc * mm], runoffMm [mm], surfaceMm [mm] (all the cell's surface
// water, runoff included), maxConc [conc] -> [conc * mm]
double siltingRunoffLoad(double stored, double runoffMm, double surfaceMm, double maxConc);

}  // namespace tarnu
