// Per-cell kernels of the snow cover outside glaciers: the split of the
// precipitation into rain and snow, the seasonal factors of melt and albedo,
// the saturation vapour pressure over ice, the potential melt of a step by
// the four melt methods, refreezing of the liquid store, and the tracer of a
// glacier's linear storage.
// Plain values in, plain values out: no pool, no grids, nothing allocated.
#pragma once

#include "framework/dates.h"

namespace tarnu {

// Snow share [-] of the precipitation at temperature t [degC], with the
// threshold t0r [degC] and the half width tz [K] of the transition zone:
// 1 at or below t0r - tz, 0 above t0r + tz, linear between (sharp for tz 0).
// A lake cell receives rain only.
float snowShareOf(float t, float t0r, float tz, bool lakeCell);

// Day of the year of day [1..31] of month [1..12] from the month table (no leap day);
// the seasonal factors of snow and the day of evapotranspiration use it.
int seasonalDayOf(int day, int month, const MonthTable& months);

// A factor running through the year as a sine between minimum and maximum:
// its mean on day 80, its maximum about day 171 (single precision).
float seasonalFactor(int seasonalDay, float minimum, float maximum);

// Saturation vapour pressure over ice: t [degC] -> [hPa].
float SaturationVapourPressureIce(float t);

// What one call of the melt computation knows of the cell and the module.
struct SnowMeltInput {
  int meltMethod = 1;        // 1 degree-day, 2 with wind, 3 radiation index / rain on snow, 4 = 3 with measured e
  float temperature = 0.0f;  // T [degC]
  float t0 = 0.0f;           // melt threshold [degC]
  float stepsPerDay = 1.0f;  // [-]
  float precipitation = 0.0f;  // P of the step [mm]
  float windSpeed = 0.0f;      // u [m/s]
  float vapourPressure = 0.0f; // measured e [hPa], method 4
  float exposure = 1.0f;       // exposure-correction factor X [-]
  bool exposureGiven = false;
  float c0 = 0.0f;   // degree-day factor [mm/(K d)]
  float c1 = 0.0f;   // wind-free part of the turbulent exchange [mm/(K d)]
  float c2 = 0.0f;   // its rise with the wind [mm/(K d) per m/s]
  float rmf = 0.0f;  // seasonal radiation melt factor of the day [mm/(K d)]
  float crfr = 0.0f; // refreezing coefficient [-]
};

// Potential melt of the step [mm, before the fraction] from a cell holding
// solid snow (0 at or below t0, or without snow).
float potentialSnowMelt(const SnowMeltInput& in, float solidStore);

// Liquid water refrozen over a whole step at or below t0 [mm, before the
// fraction]: |crfr * rmf * (t - t0) / stepsPerDay|; 0 for methods 1 and 2.
float refreezingOf(const SnowMeltInput& in);

// The stores of one cell [mm].
struct SnowStores {
  float solid = 0.0f;   // S
  float liquid = 0.0f;  // W
};

struct SnowPartition {
  float snowShare = 0.0f;  // [-]
  float snowRate = 0.0f;   // snow of the step [mm]
  float rainRate = 0.0f;   // rain of the step [mm]
  float potentialMelt = 0.0f;  // [mm] for the fraction of the step
};

// Splits the precipitation, adds the fraction [-] of the step's snow and
// rain to the stores, refreezes at or below t0 (methods 3 and 4) and returns
// the melt the cell could give for that fraction.
SnowPartition PartitionAndMelt(const SnowMeltInput& in, float t0r, float tz, bool lakeCell, float fraction,
                               SnowStores& stores);

// Concentration of the water of a linear storage that mixes what it holds
// (and of its outflow) after a step: it held e / (1 - e) times its outflow
// qBefore [mm per step] at concentration cBefore, took in inflowMass [tracer
// per mm] with the step's inflow, and now gives qAfter [mm per step]; e =
// exp(-1 / k) [-]. 0 when it gives nothing (then it holds nothing).
float linearStorageConcentration(double cBefore, double qBefore, double qAfter, double inflowMass, double e);

// The same for a radioactive tracer whose step factor is stepFactor [-] (1: none):
// what the storage held and the inflow it keeps decay for the time each is held,
// and decayed [tracer per mm] is what was lost in the step; the outflow and the
// content share the loss as they share the mass.
float linearStorageConcentration(double cBefore, double qBefore, double qAfter, double inflowMass, double e,
                                 double stepFactor, double& decayed);

}  // namespace tarnu
