// Regression regions and the weights with which a cell near a region border
// blends the regression of its own region with those of up to two
// neighbouring regions, within a transition distance.
#pragma once

#include <string>

#include "control/derived_grids.h"
#include "control/zone_ranking.h"
#include "framework/memory_handling.h"

namespace tarnu {

class modelobject;

// A transition distance of 0 or below becomes this [units of the cell size].
inline constexpr double kMinTransitionDistance = 0.01;
inline constexpr int kErrControlCopyOpen = 21;

double effectiveTransitionDistance(double transitionDistance);

// The blend of one cell: second and third region codes (0 when none) and the
// three weights, which sum to 1.
struct RegionBlend {
  float region2 = 0.0f;
  float region3 = 0.0f;
  float weight1 = 1.0f;
  float weight2 = 0.0f;
  float weight3 = 0.0f;
};

// Blend of cell (row, col) of the region grid `regions` (cells outside the
// model area hold nodata), for `regionCount` regions and the transition
// distance D [cells]. Looks at the cells within D and remembers the nearest
// cell of the second and third region.
RegionBlend blendRegions(const FloatMatrix& regions, int nrows, int ncols, float nodata, int row, int col,
                         double distanceInCells, int regionCount);

// The region grids of one settings object. Lives as long as the pool entries
// point into it.
struct RegionWeightGrids {
  RegionWeightGrids() = default;
  RegionWeightGrids(const RegionWeightGrids&) = delete;
  RegionWeightGrids& operator=(const RegionWeightGrids&) = delete;

  int regionsIndex = 0;        // pool entry of "regression_regions"
  FloatMatrix* regions = nullptr;
  DerivedGrid weights1;        // "regression_weights1"
  DerivedGrid regions2;        // "regression_regions2"
  DerivedGrid weights2;        // "regression_weights2"
  DerivedGrid regions3;        // "regression_regions3"
  DerivedGrid weights3;        // "regression_weights3"
  double transitionDistance = 0.0;  // [units of the cell size]
  RegionRanking ranking;
};

// Reads [region_transition_distance] from the control-file copy at
// m.controlFilePath with a file of its own (an open copy of m is kept and
// given back). Throws 21 (open), 17 (missing), 11 (close).
double ReadTransitionDistance(modelobject& m);

// Nothing when no "regression_regions" grid is in the pool (regionCount stays
// 0). Otherwise reads the transition distance, ranks the regions (3, 4),
// creates the grids the region count needs (12), fills and writes them once.
void SetupRegressionRegions(modelobject& m, RegionWeightGrids& grids, int& standardGridCount);

// The region of every model cell (a code from 1 to 32767), the second and
// third regions of a cell near a border (0: none) and the weights of the three.
Holds regionCodes();
Holds neighbourRegionCodes();
Holds regionWeights();

// Fills the created grids from the region grid, the zone grid (pool entry 1),
// m.validColumnRange, the region count and the transition distance.
void MakeRegionWeightGrids(modelobject& m, RegionWeightGrids& grids);

// Takes the created grids out of the pool and frees them.
void ReleaseRegionWeightGrids(modelobject& m, RegionWeightGrids& grids);

}  // namespace tarnu
