// Soil column: macropore infiltration and the root water uptake of one
// vegetation layer with its dry and wet stress and the soil evaporation.
#include <algorithm>
#include <cmath>

#include "soil/soil_column.h"

namespace tarnu {

double CalcMacroporeInfiltration(const SoilType& soil, int maxLayers, double subStepScale, double& inputRate,
                                 double* capacity, double* theta) {
  if (inputRate <= soil.PMacroThresh) return 0.0;
  // Capacity of every layer whose middle lies above the macropore depth, falling with depth.
  int deepest = 0;
  double bottom = 0.0;
  for (int l = 1; l <= maxLayers; ++l) {
    const double d = soil.thickness[static_cast<std::size_t>(l)];
    bottom += d;
    const double mid = bottom - d / 2.0;
    if (!(mid < soil.MacroDepth)) break;
    capacity[l] = soil.MacroCapacity * std::pow(soil.CapacityRedu, mid);
    deepest = l;
  }
  double g = std::min(soil.MacroCapacity, inputRate - soil.PMacroThresh);
  double taken = 0.0;  // [mm]
  for (int l = deepest; l >= 1 && g > 0.0; --l) {
    const std::size_t ul = static_cast<std::size_t>(l);
    const double d = soil.thickness[ul];
    const double room = (soil.theta_sat[ul] - theta[l]) * d * 1000.0;  // [mm]
    if (g * subStepScale > room && capacity[l] * subStepScale > room) {
      theta[l] = soil.theta_sat[ul];
      g -= room / subStepScale;
      taken += room;
    } else {
      const double v = std::min(g, capacity[l]);
      theta[l] += subStepScale * v / (1000.0 * d);
      g -= v;
      taken += v * subStepScale;
    }
  }
  inputRate -= taken / subStepScale;
  return taken;
}

namespace {

// Share of the uptake a layer loses to dry or wet soil [-], 0..1.
double stressReduction(const RootUptakeClass& cls, double theta, double thetaSat, double thetaRes,
                       double wiltingPoint) {
  const double wet = cls.tReduWet * thetaSat;
  if (theta > wet) {
    // From full uptake at the wet limit down to LimitReduWet at saturation.
    const double x = std::min(theta, thetaSat);
    const double factor =
        thetaSat == wet ? 1.0 : ((thetaSat - x) + (x - wet) * cls.limitReduWet) / (thetaSat - wet);
    return factor < 1.0 ? 1.0 - factor : 0.0;
  }
  if (theta >= wiltingPoint) return 0.0;
  if (theta > thetaRes) return 1.0 - (theta - thetaRes) / (wiltingPoint - thetaRes);
  return 1.0;
}

}  // namespace

int CalcRootWaterUptake(const RootUptakeClass& cls, const SoilType& soil, int maxLayers, double dt, double* uptake,
                        double* evaporation, double& rootDepth, double coverage, double transpiration,
                        double soilEvaporation, const double* theta, const float* z, double* uptakeSums,
                        double* weights, int g) {
  const double d1 = soil.thickness[1];
  // Roots below the column would walk past the bottom layer: the bottom layer is the last rooted one.
  const double columnDepth = static_cast<double>(z[0]) - z[maxLayers];
  const double r = std::min(std::max(rootDepth, d1), columnDepth);
  rootDepth = r;

  const double zr = static_cast<double>(z[0]) - r - 0.00001;
  int n = 0;
  double sum = 0.0;
  for (int l = 1; l <= maxLayers; ++l) {
    double f = 0.0;
    double mid = 0.0;  // depth of the rooted part's middle [m]
    const bool last = !(z[l] > zr) || l == maxLayers;
    if (!last) {
      f = soil.thickness[static_cast<std::size_t>(l)];
      mid = (static_cast<double>(z[0]) - z[l]) - f / 2.0;
    } else {
      f = static_cast<double>(z[l - 1]) - zr - 0.00001;
      mid = r - f / 2.0;
    }
    weights[l] = (f / r) * (1.0 - mid / r) * (1.0 + cls.rootDist * mid / r);
    sum += weights[l];
    if (last) {
      n = l;
      break;
    }
  }
  for (int l = 1; l <= n; ++l) weights[l] = sum > 0.0 ? weights[l] / sum : 0.0;

  // A stressed layer hands its share to the next one above the table, up to twice that one's.
  double unmet = 0.0;
  for (int l = 1; l <= n; ++l) {
    const std::size_t ul = static_cast<std::size_t>(l);
    const double red = stressReduction(cls, theta[l], soil.theta_sat[ul], soil.theta_res[ul], cls.wiltingPoint[l]);
    if (!(red > 0.0)) continue;
    const double u = weights[l] * red;
    weights[l] -= u;
    if (l < n && l < g) {
      if (u <= 2.0 * weights[l + 1]) {
        weights[l + 1] += u;
      } else {
        unmet += u - 2.0 * weights[l + 1];
        weights[l + 1] *= 3.0;
      }
    } else {
      unmet += u;
    }
  }

  for (int l = 0; l <= maxLayers; ++l) {
    uptake[l] = 0.0;
    evaporation[l] = 0.0;
  }
  for (int l = 1; l <= n; ++l) {
    uptake[l] = coverage * transpiration * weights[l];
    uptakeSums[l] += uptake[l];
  }

  const double dryness = (soil.theta_sat[1] - theta[1]) / soil.theta_sat[1];
  double m = (transpiration * unmet * coverage + soilEvaporation) * (1.0 - dryness * dryness);
  if (theta[1] <= (coverage * uptake[1] + m) * dt / d1) m = (1.0 - coverage) * theta[1] * d1 / dt;
  evaporation[1] = std::min(m, soilEvaporation);
  uptakeSums[0] += evaporation[1];
  return n;
}

}  // namespace tarnu
