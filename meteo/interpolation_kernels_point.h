// The value of an input's variable at an arbitrary point (whole method with
// scaling, limits and scenario), and the small cell kernels it shares with
// the per-step cell rule: scaling and limits, scenario day values, the
// scenario value of a place.
#pragma once

#include <cstdint>

#include "framework/dates.h"
#include "framework/memory_handling.h"
#include "meteo/interpolation_kernels.h"

namespace tarnu {

// Result scaling and limits of an input.
struct ResultLimits {
  float scalingFactor = 1.0f;
  float lowerLimit = 0.0f;
  float belowLimitValue = 0.0f;  // replaces results below lowerLimit
  float upperLimit = 0.0f;
  float aboveLimitValue = 0.0f;  // replaces results above upperLimit
};

// v * scalingFactor, then below lowerLimit -> belowLimitValue, otherwise
// above upperLimit -> aboveLimitValue (both tests strict).
float scaleAndLimit(float v, const ResultLimits& limits);

// Scenario settings of an input. scenarioTable rows 1..SzenNum: column 1 x,
// 2 y [m], 3..14 the monthly values, 15 the value of the current day.
struct ScenarioSettings {
  int SzenUse = 0;
  int SzenMeth = 0;
  int SzenNum = 0;
  FloatMatrix* scenarioTable = nullptr;
  const FloatMatrix* scalingGrid = nullptr;  // SzenMeth 5 and 6
};

// Day value between the monthly values of one scenario row (columns 3..14)
// for day `day` of month `month`; single precision, months of `monthLength`.
float scenarioDayValue(const float* scenarioRow, int day, int month,
                       const MonthTable& monthLength = kMonthLengths);
// Column 15 of every scenario row := its day value (point scenarios only).
void updateScenarioDayValues(ScenarioSettings& s, int day, int month,
                             const MonthTable& monthLength = kMonthLengths);
// The scenario value of cell (row, col) at (x, y) [m]: the scaling grid for
// SzenMeth 5 and 6, else the day value of the nearest scenario point (ties
// to the later point; 0 without a point within the start distance).
float scenarioValue(const ScenarioSettings& s, int row, int col, double x, double y);
// Adds (SzenMeth 1 and 6) or multiplies the scenario value.
float applyScenario(float v, float scenario, int SzenMeth);

// Everything the point evaluation reads of an input.
struct PointInterpolationInput {
  int interpolationMethod = 1;
  StationSet stations[2];         // unrotated coordinates
  StationSet rotatedStations[2];  // rotated; the same arrays when anisotropyRatio >= 1
  IdwSettings idw;
  float anisotropySlope = 0.0f;  // [rad]
  float idwFraction = 0.0f;      // [-]
  const RegionLayers* layers = nullptr;
  const RegressionParameters* regression = nullptr;  // 1..regionCount
  // Look-up stations of station file 0 as [row][col] tables: upper right,
  // upper left, lower left, lower right (methods 5 and 6).
  const std::int32_t* const* lookupStations[4] = {nullptr, nullptr, nullptr, nullptr};
  const FloatMatrix* coordX = nullptr;
  const FloatMatrix* coordY = nullptr;
  const FloatMatrix* elevationGrid = nullptr;
  int ncols = 0;
  int nrows = 0;
  float xll = 0.0f;
  float yll = 0.0f;
  float cellSize = 1.0f;
  ResultLimits limits;
  ScenarioSettings scenario;
  int day = 1;    // current date of the input
  int month = 1;
};

// The cell (row 1..nrows, col 1..ncols) that holds (x, y), clamped to the grid.
void cellOfPoint(const PointInterpolationInput& in, float x, float y, int& row, int& col);

// Value at (x, y) [m], elevation z [m]. Updates the scenario day values when
// a point scenario is on (main thread only). A missing value is returned
// unscaled.
float interpolateAtPoint(PointInterpolationInput& in, double* weightBuffer, float x, float y,
                         float z);

}  // namespace tarnu
