// Interpolation kernels of the meteorological inputs: inverse distance
// (isotropic and anisotropic), nearest station, elevation regression with
// bands, trend and region layers, and bilinear interpolation between four
// look-up stations. Pure functions over plain arrays; no pool, no files.
//
// Conventions shared by every kernel:
// - Station arrays are 1-based (element 0 unused), coordinates [m] in the
//   grid's frame, values in the unit of the variable.
// - A station value is valid when it is not below -dataNodata; the missing
//   marker M = -dataNodata - 1 is the result of a kernel that has no value.
// - weightBuffer holds at least n + 1 doubles; a station kernel writes
//   elements 1..n and leaves element 0 alone.
#pragma once

#include <cstdint>

#include "framework/memory_handling.h"
#include "framework/types.h"

namespace tarnu {

// The stations of one station file as the kernels read them.
struct StationSet {
  int count = 0;                // n
  const double* values = nullptr;  // 1..n, values of the current record
  const double* x = nullptr;       // 1..n [m]
  const double* y = nullptr;       // 1..n [m]
};

// Inverse-distance settings of an input, fixed after construction.
struct IdwSettings {
  float dataNodata = 0.0f;
  float idwWeight = 2.0f;       // exponent [-]
  int idwWeightMode = 2000;     // idwWeightModeOf(idwWeight)
  float maxDistance = 0.0f;     // search radius as stored: squared [m2] in mode 2000, else [m]
  float anisotropyRatio = 1.0f; // b/a [-]; the anisotropic kernel scales x distances by it
};

// The missing marker -dataNodata - 1 (computed in double precision).
float missingMarker(float dataNodata);
// True when v is not below -dataNodata.
bool isValidValue(double v, float dataNodata);

// Integer part of floor(idwWeight * 1000): 2000 selects squared distances
// without root, 1000 plain distances without power, anything else the power form.
int idwWeightModeOf(float idwWeight);
// The search radius as the kernels compare it: squared exactly when the
// weight mode compares squared distances (mode 2000), else as read.
// radius [m] -> [m2] or [m]
float storedSearchRadius(float radiusAsRead, float idwWeight);
// The radius as read back from the stored one (for titles) [m].
float searchRadiusAsRead(float storedRadius, float idwWeight);

// Weight of a station at squared distance d2 [m2] from the point; 0 outside
// the radius. A station on the point counts as lying at distance 1.
double idwStationWeight(double d2, const IdwSettings& s);

// Squared distance [m2] of station i from (x, y); the anisotropic form scales
// the x difference by `ratio` (pass 1 for the isotropic form).
inline double stationDistance2(double sx, double sy, double x, double y, double ratio) {
  const double dx = (sx - x) * ratio;
  const double dy = sy - y;
  return dx * dx + dy * dy;
}

// Inverse-distance value at (x, y) over the valid stations of `st` within the
// radius; M when there is none. Coordinates unrotated.
float interpolateIdw(const StationSet& st, const IdwSettings& s, double* weightBuffer, double x,
                     double y);
// The same over rotated station coordinates, x distances times anisotropyRatio;
// (x, y) must be rotated the same way.
float interpolateIdwAnisotropic(const StationSet& rotated, const IdwSettings& s,
                                double* weightBuffer, double x, double y);

// Starting minimum of the nearest-station search [m2]: a station farther
// than its root never wins.
inline constexpr float kThiessenStartDistance2 = 1e20f;

// Value of the nearest valid station (no radius); ties and near-ties within
// single-precision rounding go to the later station. M without a valid station.
// The buffer receives the squared distance [m2] of every valid station.
float interpolateThiessen(const StationSet& st, float dataNodata, double* weightBuffer, double x,
                          double y);

// Bilinear value between the four look-up stations of a cell (upper right,
// upper left, lower left, lower right; 0 = none), in rotated coordinates.
// Falls back to the anisotropic inverse distance when the quadrilateral is
// incomplete or degenerate. u and v are not clipped (extrapolation outside).
struct CornerStations {
  int upperRight = 0;
  int upperLeft = 0;
  int lowerLeft = 0;
  int lowerRight = 0;
};
float interpolateBilinear(const StationSet& rotated, const IdwSettings& s, CornerStations corners,
                          double* weightBuffer, double x, double y);
// The bilinear part alone: false when the caller must fall back (so that a
// caller with precomputed weight lists can take the fallback from them).
bool bilinearValue(const StationSet& rotated, float dataNodata, CornerStations corners, double x,
                   double y, float& value);

// First station (ascending index) strictly inside the open window around
// (x, y) in rotated coordinates; 0 when none. Values do not matter.
int findStationInWindow(const StationSet& rotated, double x, double y, double dxLow, double dxHigh,
                        double dyLow, double dyHigh);
// 1 when any of flags[1..n] is non-zero, else 0.
int anyStationLeft(const int* flags, int n);

// ---- Elevation regression ----

// Parameters of one region for the current record. Arrays a and b hold the
// intercepts [unit] and slopes [unit/m] of bands 1..3 (element 0 carried
// along, unused); h1 < z < h2 selects band 2, inclusive at both limits [m];
// c0 [unit], cx, cy [unit/m] the horizontal trend (present when c0 is valid).
struct RegressionParameters {
  float a[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float b[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float h1 = 0.0f;
  float h2 = 0.0f;
  float c0 = 0.0f;
  float cx = 0.0f;
  float cy = 0.0f;
};

// A record as the files give it may hold "nan" or "inf": a band parameter
// that is not finite makes the record missing (a1 := marker), a trend
// parameter that is not finite removes the trend (c0 := marker), so that no
// cell turns into NaN.
void markNonFiniteRegressionParameters(RegressionParameters& p, float dataNodata);

// Band value of one region at (x, y) [m] and elevation z [m]; the caller has
// checked a1. With a trend, the trend replaces a1 and the upper bands keep
// their offsets against it.
float regressionBandValue(const RegressionParameters& p, double x, double y, double z,
                          float dataNodata);

// The region layers of the grid. Without region grids (regionWeightGrids[1]
// null) region 1 serves every cell.
struct RegionLayers {
  const FloatMatrix* regionGrids[4] = {nullptr, nullptr, nullptr, nullptr};        // [1..3]
  const FloatMatrix* regionWeightGrids[4] = {nullptr, nullptr, nullptr, nullptr};  // [1..3]
  const RegionCentroid* regionTable = nullptr;   // rows 0..regionCount
  const std::int32_t* regionCodeIndex = nullptr; // codes 0..maxRegionCode -> row, 0 absent
  int regionCount = 1;
  int maxRegionCode = 0;

  bool hasGrids() const { return regionWeightGrids[1] != nullptr; }
};

// Region row (1..regionCount) of a cell value, 0 when the value is no ranked code.
int rankedRegion(const RegionLayers& layers, float cellValue);
// The cell whose layers the regression uses: the cell itself, or the centre
// cell of the nearest region when the cell's first layer holds no region.
void regressionLayerCell(const RegionLayers& layers, int row, int col, int& layerRow, int& layerCol);
// True when the cell's own region (first layer, after the nearest-region
// replacement; region 1 without grids) is ranked and has a valid a1.
bool regressionUsable(const RegionLayers& layers, const RegressionParameters* params, int row,
                      int col, float dataNodata);
// Weighted sum of the band values of the cell's layers. A layer with a
// positive weight but no ranked region counts with weight 0. M when a region
// in use has a missing a1; 0 when no layer has a positive weight.
// params: 1..regionCount. x, y [m], z [m] are the cell's own.
float interpolateRegression(const RegionLayers& layers, const RegressionParameters* params,
                            float dataNodata, int row, int col, double x, double y, double z);

// Method 3 of the cell rule: I inverse distance, R regression (ignored when
// not usable); both valid: R*(1 - idwFraction) + idwFraction*I; one valid:
// that one; neither: I (the marker).
float mixIdwRegression(float idw, float regression, bool regressionUsableHere, float idwFraction,
                       float dataNodata);

// Regression parameters of one region as the precipitation correction reads
// them: methods 2 and 3 give h1, h2 and the four-element arrays, every other
// method all ten outputs as the marker.
void getRegressionParameters(const RegressionParameters& p, int interpolationMethod,
                             float dataNodata, float& lower, float& upper, float intercepts[4],
                             float slopes[4]);
// Copies the arrays into the region and sets h2; h1 stays.
void setRegressionParameters(RegressionParameters& p, const float intercepts[4],
                             const float slopes[4], float upper);

}  // namespace tarnu
