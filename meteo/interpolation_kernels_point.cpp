// Point evaluation of a whole interpolation method, with the scaling,
// limits and scenario kernels it shares with the cell rule.
#include "meteo/interpolation_kernels_point.h"

#include <cmath>

#include "meteo/station_mesh.h"

namespace tarnu {

// Evaluates an input's interpolation method at a free point and turns the raw result into the
// final value. interpolateAtPoint refreshes the scenario day column, finds the cell, runs the
// kernel of the method, and then applies scaling, limits and scenario in that order. The day
// column has to be refreshed first, because scenarioValue just reads column 15. Limits are tested
// on the scaled value: with factor 0.1 and upperLimit 5, an input of 60 becomes 6 and is replaced
// by aboveLimitValue.
float scaleAndLimit(float v, const ResultLimits& limits) {
  v *= limits.scalingFactor;
  if (limits.lowerLimit > v) return limits.belowLimitValue;
  if (v > limits.upperLimit) return limits.aboveLimitValue;
  return v;
}

// The two weights add up to 1 and the month's own weight peaks in mid-month. In a 31-day January,
// day 16 takes 1/31 of February and 30/31 of January.
float scenarioDayValue(const float* scenarioRow, int day, int month, const MonthTable& monthLength) {
  auto monthly = [&](int m) { return scenarioRow[2 + m]; };
  if (day > 15) {
    const int next = month == 12 ? 1 : month + 1;
    const float days = static_cast<float>(monthLength[static_cast<std::size_t>(month)]);
    return static_cast<float>(day - 15) / days * monthly(next) +
           (days + 15.0f - static_cast<float>(day)) / days * monthly(month);
  }
  // Up to day 15 the length of the month before sets the step: 1 March after a 28-day February
  // takes 13/28 of March and 15/28 of February.
  const int previous = month == 1 ? 12 : month - 1;
  const float days = static_cast<float>(monthLength[static_cast<std::size_t>(previous)]);
  return (days - 16.0f + static_cast<float>(day)) / days * monthly(month) +
         static_cast<float>(16 - day) / days * monthly(previous);
}

void updateScenarioDayValues(ScenarioSettings& s, int day, int month, const MonthTable& monthLength) {
  if (s.scenarioTable == nullptr) return;
  FloatMatrix& table = *s.scenarioTable;
  for (int i = 1; i <= s.SzenNum; ++i) table[i][15] = scenarioDayValue(table[i], day, month, monthLength);
}

float scenarioValue(const ScenarioSettings& s, int row, int col, double x, double y) {
  if (s.SzenMeth == 5 || s.SzenMeth == 6) return (*s.scalingGrid)[row][col];
  if (s.SzenNum < 1) return 0.0f;
  const FloatMatrix& table = *s.scenarioTable;
  // Compared with squared distances, so points beyond about 31,600 km are not taken.
  float best = 1e15f;
  float value = 0.0f;
  for (int i = 1; i <= s.SzenNum; ++i) {
    const double dx = x - static_cast<double>(table[i][1]);
    const double dy = y - static_cast<double>(table[i][2]);
    const float d2 = static_cast<float>(dx * dx + dy * dy);
    if (d2 <= best) {  // ties go to the later point
      best = d2;
      value = table[i][15];
    }
  }
  return value;
}

float applyScenario(float v, float scenario, int SzenMeth) {
  return SzenMeth == 1 || SzenMeth == 6 ? v + scenario : v * scenario;
}

// Rows count from the top. With nrows 100, cellSize 10 and the corner at 0, the point (25, 25)
// falls in row 98, column 3; a point on the top edge gives row 0 and is clamped to 1.
void cellOfPoint(const PointInterpolationInput& in, float x, float y, int& row, int& col) {
  row = in.nrows - static_cast<int>((y - in.yll) / in.cellSize);
  col = static_cast<int>((x - in.xll) / in.cellSize) + 1;
  if (row < 1) row = 1;
  if (row > in.nrows) row = in.nrows;
  if (col < 1) col = 1;
  if (col > in.ncols) col = in.ncols;
}

namespace {

// The point rotated by -slope about the grid origin, radius in single precision.
void rotatePoint(const PointInterpolationInput& in, float x, float y, double& xr, double& yr) {
  const double dx = static_cast<double>(x) - static_cast<double>(in.xll);
  const double dy = static_cast<double>(y) - static_cast<double>(in.yll);
  const double r = static_cast<double>(static_cast<float>(std::sqrt(dx * dx + dy * dy)));
  rotateOffset(dx, dy, r, in.xll, in.yll, static_cast<double>(in.anisotropySlope), xr, yr);
}

// The indices come from station file 0 but also serve file 1 in method 6, which works because
// compareStationFiles rejects files whose stations differ.
CornerStations cornersAt(const PointInterpolationInput& in, int row, int col) {
  auto at = [&](int k) { return in.lookupStations[k] ? in.lookupStations[k][row][col] : 0; };
  return CornerStations{at(0), at(1), at(2), at(3)};
}

}  // namespace

float interpolateAtPoint(PointInterpolationInput& in, double* weightBuffer, float x, float y,
                         float z) {
  if (in.scenario.SzenUse == 1) updateScenarioDayValues(in.scenario, in.day, in.month);
  const bool anisotropic = in.idw.anisotropyRatio < 1.0f;
  double xr = x;
  double yr = y;
  if (anisotropic) rotatePoint(in, x, y, xr, yr);
  int row = 1;
  int col = 1;
  // Takes the unrotated point, since the grid itself is not rotated.
  cellOfPoint(in, x, y, row, col);
  const float dataNodata = in.idw.dataNodata;
  auto idw = [&]() {
    return anisotropic
               ? interpolateIdwAnisotropic(in.rotatedStations[0], in.idw, weightBuffer, xr, yr)
               : interpolateIdw(in.stations[0], in.idw, weightBuffer, x, y);
  };
  auto regression = [&]() {
    return interpolateRegression(*in.layers, in.regression, dataNodata, row, col, x, y, z);
  };
  auto bilinear = [&](int k) {
    return interpolateBilinear(in.rotatedStations[k], in.idw, cornersAt(in, row, col),
                               weightBuffer, xr, yr);
  };
  float v;
  switch (in.interpolationMethod) {
    case 1:
      v = idw();
      break;
    case 2:
      v = regression();
      break;
    case 3: {
      const float i = idw();
      const float r = regression();
      const bool iValid = isValidValue(i, dataNodata);
      const bool rValid = isValidValue(r, dataNodata);
      if (!iValid && !rValid) return i;
      // With idwFraction 0.3, values 10 and 20 give 3 + 14 = 17. If one of the two is missing, the
      // other counts in full.
      v = iValid && rValid ? i * in.idwFraction + (1.0f - in.idwFraction) * r : (iValid ? i : r);
      break;
    }
    case 4:
      v = interpolateThiessen(in.stations[0], dataNodata, weightBuffer, x, y);
      break;
    case 5:
      v = bilinear(0);
      break;
    case 6:
      // The gradient file is weighted with the elevation of the cell, not with z.
      v = bilinear(0) + (*in.elevationGrid)[row][col] * bilinear(1);
      break;
    // Takes the nearest station to the cell's coordinates, not to the point, so points of the same
    // cell get the same value.
    default:
      v = interpolateThiessen(in.stations[0], dataNodata, weightBuffer, (*in.coordX)[row][col],
                              (*in.coordY)[row][col]);
      break;
  }
  // Must come before the limits, which could turn a missing marker below lowerLimit into
  // belowLimitValue.
  if (!isValidValue(v, dataNodata)) return v;
  v = scaleAndLimit(v, in.limits);
  // The scenario changes the limited value, and the result is not limited again.
  if (in.scenario.SzenUse == 1) {
    v = applyScenario(v, scenarioValue(in.scenario, row, col, x, y), in.scenario.SzenMeth);
  }
  return v;
}

}  // namespace tarnu
