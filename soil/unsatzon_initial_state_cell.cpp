// Kernels of the initial soil-column state of one cell.
#include <cmath>

#include "soil/groundwater_table.h"
#include "soil/unsatzon_initial_state_cell.h"

namespace tarnu {

namespace {
double thick(const SoilType& s, int l) { return s.thickness[static_cast<std::size_t>(l)]; }
double sat(const SoilType& s, int l) { return s.theta_sat[static_cast<std::size_t>(l)]; }
}  // namespace

// With 31 layers and a divisor of 4 the quotient 7.5 floors to 7, and the cast of 8.4999 gives 8.
// A divisor below 1 can give more layers than the column has.
int layersAboveTableFromDivisor(int layers, double iniGwLevel) {
  // The 1.4999 keeps the count of an exact quotient from rounding up.
  return static_cast<int>(std::floor(static_cast<double>(layers - 1) / iniGwLevel) + 1.4999);
}

int layersAboveTableFromDepth(const float* hgeo, int layers, double depth) {
  const double surface = static_cast<double>(hgeo[0]);
  if (depth <= surface - static_cast<double>(hgeo[1])) return 0;
  int c = 0;
  while (c < layers && surface - static_cast<double>(hgeo[c + 1]) < depth) ++c;
  return c;
}

// Each bottom is rounded to float and the next one starts from the rounded value, so differences
// of hgeo can deviate slightly from the thicknesses. hgeo needs layers + 1 entries.
void layerBottoms(const SoilType& soil, int layers, float surface, float* hgeo) {
  hgeo[0] = surface;
  for (int l = 1; l <= layers; ++l) hgeo[l] = static_cast<float>(static_cast<double>(hgeo[l - 1]) - thick(soil, l));
}

void hydrostaticProfile(const SoilType& soil, int layers, int g, const float* hgeo, float* theta, float* hh) {
  theta[0] = static_cast<float>(sat(soil, 1));
  const double centreG = static_cast<double>(hgeo[g]) + 0.5 * thick(soil, g);
  for (int l = 1; l < g; ++l) {
    // Suction is the height between the two layer centres: with layers of 0.5 m, layer g-1 gets
    // 0.5 and layer g-2 gets 1.0.
    const double suction = static_cast<double>(hgeo[l]) + 0.5 * thick(soil, l) - centreG;
    theta[l] = static_cast<float>(soil.GetWaterContentAtSuction(l, suction));
  }
  for (int l = g; l <= layers; ++l) theta[l] = static_cast<float>(sat(soil, l));
  hh[0] = hgeo[0];
  // Needs the finished theta of the whole column, because the heads are derived from the stored
  // water contents and not from the suctions above.
  for (int l = 1; l <= layers; ++l) {
    const double mid = (static_cast<double>(hgeo[l - 1]) + static_cast<double>(hgeo[l])) * 0.5;
    hh[l] = static_cast<float>(mid - soil.GetSuctionAtWaterContent(l, static_cast<double>(theta[l])));
  }
}

TableFromProfile tableFromProfile(const SoilType& soil, int layers, const float* hgeo, const float* theta) {
  TableFromProfile t;
  t.thetaAbove = theta[1];
  t.distance = hgeo[layers] - hgeo[0];
  int state = 0;  // 0 below any saturated layer, 1 in the saturated run, 2 above it
  for (int k = layers - 1; k >= 1; --k) {
    if (static_cast<double>(theta[k]) > kSaturatedShare * sat(soil, k) && state != 2) {
      // The scan runs upward and each further layer of the run overwrites the result, so the
      // topmost one remains.
      t.level = static_cast<float>(k);
      t.distance = hgeo[k - 1] - hgeo[0];
      t.thetaAbove = theta[k - 1];
      state = 1;
    } else {
      // State 2 is final: saturated layers above a drier one no longer move the table.
      if (state == 1) state = 2;
      if (state == 0 && theta[layers] != static_cast<float>(sat(soil, k))) state = 2;
    }
  }
  return t;
}

double moistureBetweenDepths(const SoilType& soil, int layers, const float* theta, int mode, double a, double b,
                             float nodata) {
  if (b <= 0.0 || a < -0.0001) return static_cast<double>(nodata);
  double depth = 0.0;
  for (int l = 1; l <= layers; ++l) depth += thick(soil, l);
  // From here on b is the limited depth, and the means below divide by the length that really lies
  // in the column.
  if (b >= 9999.0 || b > depth - 1e-8) b = depth - 1e-8;
  if (b - a <= 1e-8) return 0.0;
  double sum = 0.0;
  double top = 0.0;
  for (int l = 1; l <= layers; ++l) {
    const double bottom = top + thick(soil, l);
    // A layer from 0.5 to 1.0 m and an interval from 0.75 to 2.0 m share 0.25 m; for a layer
    // outside the interval the difference is not positive.
    const double overlap = std::fmin(bottom, b) - std::fmax(top, a);
    if (overlap > 0.0) {
      const double th = static_cast<double>(theta[l]);
      sum += mode == 1 ? th * overlap : mode == 2 ? th * overlap / (b - a) : th / sat(soil, l) * overlap / (b - a);
    }
    top = bottom;
  }
  return sum;
}

int layerReachingDepth(const float* hgeo, int layers, double depth) {
  if (depth <= 0.0) return 0;
  for (int l = 1; l <= layers; ++l)
    if (static_cast<double>(hgeo[0]) - static_cast<double>(hgeo[l]) >= depth) return l;
  return layers;
}

double columnWater(const SoilType& soil, int layers, const float* theta) {
  double s = 0.0;
  for (int l = 1; l <= layers; ++l) s += static_cast<double>(theta[l]) * thick(soil, l);
  return s;
}

}  // namespace tarnu
