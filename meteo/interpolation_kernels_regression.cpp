// Elevation regression kernels: bands, trend, region layers, method-3 mix
// and the parameter access of the precipitation correction.
#include <cmath>

#include "meteo/interpolation_kernels.h"

namespace tarnu {

// Evaluates the elevation regression of a cell from three height bands per region, an optional
// horizontal trend and up to three weighted region layers. Validity travels in two fields: a[1]
// decides whether a region can be used at all, c0 whether its trend is used. Marking the
// parameters therefore has to come before the kernels run, because these test just those two
// fields. interpolateRegression picks the layer cell, ranks its regions and sums their band
// values, and mixIdwRegression joins the result with the inverse-distance value.
void markNonFiniteRegressionParameters(RegressionParameters& p, float dataNodata) {
  const float marker = missingMarker(dataNodata);
  bool bandsFinite = std::isfinite(p.h1) && std::isfinite(p.h2);
  for (int band = 1; band <= 3; ++band)
    bandsFinite = bandsFinite && std::isfinite(p.a[band]) && std::isfinite(p.b[band]);
  // One bad slope or band limit switches off the whole region, whereas a bad trend coefficient
  // just sends regressionBandValue to the plain bands.
  if (!bandsFinite) p.a[1] = marker;
  if (!std::isfinite(p.c0) || !std::isfinite(p.cx) || !std::isfinite(p.cy)) p.c0 = marker;
}

float regressionBandValue(const RegressionParameters& p, double x, double y, double z,
                          float dataNodata) {
  double band;
  // With a trend, its value stands in for a[1] and the upper bands keep their offset from a[1].
  // For a trend of 5, a[1] 4, a[3] 6, b[3] 0.01 and z 1000 above h2 this gives 5 - 4 + 6 + 10 =
  // 17. A height equal to h1 or h2 belongs to the middle band.
  if (isValidValue(static_cast<double>(p.c0), dataNodata)) {
    const double trend = static_cast<double>(p.c0) + static_cast<double>(p.cx) * x +
                         static_cast<double>(p.cy) * y;
    if (z > static_cast<double>(p.h2)) {
      band = trend - p.a[1] + p.a[3] + p.b[3] * z;
    } else if (z < static_cast<double>(p.h1)) {
      band = trend + p.b[1] * z;
    } else {
      band = trend - p.a[1] + p.a[2] + p.b[2] * z;
    }
  } else if (z > static_cast<double>(p.h2)) {
    band = p.a[3] + p.b[3] * z;
  } else if (z < static_cast<double>(p.h1)) {
    band = p.a[1] + p.b[1] * z;
  } else {
    band = p.a[2] + p.b[2] * z;
  }
  return static_cast<float>(band);
}

int rankedRegion(const RegionLayers& layers, float cellValue) {
  if (!std::isfinite(cellValue) || layers.regionCodeIndex == nullptr) return 0;
  const float code = std::trunc(cellValue);
  // The range is tested while the code is still a float, so the cast and the table index below
  // stay in bounds. A cell value of 2.7 counts as code 2, and 0.9 as no region.
  if (code < 1.0f || code > static_cast<float>(layers.maxRegionCode)) return 0;
  const int region = layers.regionCodeIndex[static_cast<int>(code)];
  return region >= 1 && region <= layers.regionCount ? region : 0;
}

void regressionLayerCell(const RegionLayers& layers, int row, int col, int& layerRow,
                         int& layerCol) {
  layerRow = row;
  layerCol = col;
  // A cell with its own region keeps its position; a NaN also stays here and is turned down later
  // by rankedRegion.
  if (!layers.hasGrids() || !((*layers.regionGrids[1])[row][col] <= 0.0f)) return;
  double best = 1e20;
  for (int r = 1; r <= layers.regionCount; ++r) {
    const RegionCentroid& c = layers.regionTable[r];
    // Distances run in cells to the exact centroid, but the cell handed back is meanRow, meanCol.
    const double dc = col - c.meanColExact;
    const double dr = row - c.meanRowExact;
    const double d2 = dc * dc + dr * dr;
    if (d2 < best) {  // ties keep the lower region
      best = d2;
      layerRow = c.meanRow;
      layerCol = c.meanCol;
    }
  }
}

bool regressionUsable(const RegionLayers& layers, const RegressionParameters* params, int row,
                      int col, float dataNodata) {
  int region = 1;
  if (layers.hasGrids()) {
    int lr = 0;
    int lc = 0;
    regressionLayerCell(layers, row, col, lr, lc);
    // Looks at the first layer alone; interpolateRegression tests the region of each layer that
    // carries weight.
    region = rankedRegion(layers, (*layers.regionGrids[1])[lr][lc]);
    if (region == 0) return false;
  }
  return isValidValue(static_cast<double>(params[region].a[1]), dataNodata);
}

float interpolateRegression(const RegionLayers& layers, const RegressionParameters* params,
                            float dataNodata, int row, int col, double x, double y, double z) {
  const float marker = missingMarker(dataNodata);
  auto usable = [&](int region) {
    return isValidValue(static_cast<double>(params[region].a[1]), dataNodata);
  };
  if (!layers.hasGrids()) {
    return usable(1) ? regressionBandValue(params[1], x, y, z, dataNodata) : marker;
  }
  int lr = 0;
  int lc = 0;
  regressionLayerCell(layers, row, col, lr, lc);
  // findRegionGrids fetches a second and third layer just when there are that many regions, so a
  // higher count would reach null grids.
  const int layerCount = layers.regionCount < 3 ? layers.regionCount : 3;
  float sum = 0.0f;
  for (int l = 1; l <= layerCount; ++l) {
    const float w = (*layers.regionWeightGrids[l])[lr][lc];
    // Written as a negated test so that a NaN weight is skipped too.
    if (!(w > 0.0f)) continue;
    // A layer without a ranked region has nothing to add: its weight counts as 0.
    const int region = rankedRegion(layers, (*layers.regionGrids[l])[lr][lc]);
    if (region == 0) continue;
    // One unusable region voids the sum, as a partial sum would come out too small. Otherwise
    // weights 0.6 and 0.4 with band values 10 and 20 give 14.
    if (!usable(region)) return marker;
    sum += w * regressionBandValue(params[region], x, y, z, dataNodata);
  }
  return sum;
}

float mixIdwRegression(float idw, float regression, bool regressionUsableHere, float idwFraction,
                       float dataNodata) {
  const bool idwValid = isValidValue(static_cast<double>(idw), dataNodata);
  const bool regressionValid =
      regressionUsableHere && isValidValue(static_cast<double>(regression), dataNodata);
  if (idwValid && regressionValid) {
    // With idwFraction 0.25, a regression value of 8 and an inverse-distance value of 4 give 6 + 1
    // = 7.
    return static_cast<float>(static_cast<double>(regression) * (1.0f - idwFraction) +
                              idwFraction * idw);
  }
  // When both are missing, the inverse-distance value goes on as the missing value.
  return regressionValid ? regression : idw;
}

void getRegressionParameters(const RegressionParameters& p, int interpolationMethod,
                             float dataNodata, float& lower, float& upper, float intercepts[4],
                             float slopes[4]) {
  const bool regressionMethod = interpolationMethod == 2 || interpolationMethod == 3;
  const float marker = missingMarker(dataNodata);
  lower = regressionMethod ? p.h1 : marker;
  upper = regressionMethod ? p.h2 : marker;
  for (int i = 0; i < 4; ++i) {
    intercepts[i] = regressionMethod ? p.a[i] : marker;
    slopes[i] = regressionMethod ? p.b[i] : marker;
  }
}

void setRegressionParameters(RegressionParameters& p, const float intercepts[4],
                             const float slopes[4], float upper) {
  for (int i = 0; i < 4; ++i) {
    p.a[i] = intercepts[i];
    p.b[i] = slopes[i];
  }
  // h1 and the trend coefficients keep the values of the record.
  p.h2 = upper;
}

}  // namespace tarnu
