// Per-cell physics of the silting-up module.
#include "runoff/siltingup_cell.h"

#include <algorithm>
#include <cmath>

namespace tarnu {

// Stateless functions that lead from grain sizes and rain to the water a crust lets in. The grain
// diameter feeds both the final capacity and the disposition, which falls with tillage age;
// disposition times accumulated rain energy then sets how far the step's capacity has decayed
// towards the final one.
double meanGrainDiameter(const GrainSizes& g) {
  // Weights: log10 of the squared mean diameters of the seven classes.
  static constexpr double kWeight[7] = {5.100385157531412, 2.1003620619491743, -1.0969100130080562,
                                        7.100370545117563, 8.100370545117563,  9.100370545117563,
                                        10.100370545117563};
  double s = 0.0;
  for (int i = 0; i < 7; ++i) s += kWeight[i] * g.f[i];
  return std::pow(10.0, 0.5 * s);
}

double crustFinalCapacity(double dg, double sand) {
  return 12.2 * std::pow(dg, 0.52) * std::pow(100.0 * sand, -0.64);
}

double siltingDisposition(double dg, double sand, double tsbb) {
  return 0.013 * std::pow(100.0 * sand, -1.03) * std::pow(dg, 0.7) * std::pow(tsbb, -0.19);
}

double rainEnergyPerMm(double intensity) {
  if (intensity <= kNoRainIntensity) return 0.0;
  if (intensity >= kRainEnergyCapIntensity) return kMaxRainEnergyPerMm;
  return 11.89 + 8.73 * std::log10(intensity);
}

double stepRainEnergy(double e, double intensity, double cover, double dtMinutes) {
  return e * intensity * (1.0 - cover) * dtMinutes / 60.0;
}

float daysSinceTillage(int doy, int count, const int* days) {
  int since = 0;
  if (doy >= days[count]) {
    since = doy - days[count];
  } else {
    // With tillage on days 100 and 250, days[0] is -116: day 120 stops at k = 2 and gives 20, day
    // 50 stays at k = 1 and gives 166.
    int k = 1;
    while (k < count && doy >= days[k]) ++k;
    since = doy - days[k - 1];
  }
  // Zero must not get out: siltingDisposition raises the age to a negative power.
  return since <= 0 ? kTilledToday : static_cast<float>(since);
}

double crustCapacityOfStep(double ic, float a, float ekin, double dtMinutes) {
  const float decay = std::exp(-a * ekin);
  return ((kFreshTilledCapacity - ic) * decay + ic) * dtMinutes / 60.0;
}

double accumulatedRainEnergy(double ekin, double stepEnergy, double parA, double rainPause) {
  return parA > rainPause ? ekin + stepEnergy : stepEnergy;
}

double siltingRunoffLoad(double stored, double runoffMm, double surfaceMm, double maxConc) {
  if (!(runoffMm > 0.0) || !(surfaceMm > 0.0)) return 0.0;
  // Stored 10, runoff 2 and surface water 8 give 2.5; with maxConc 0.1 the cap of 0.8 wins.
  return std::min(surfaceMm * maxConc, stored * std::min(1.0, runoffMm / surfaceMm));
}

}  // namespace tarnu
