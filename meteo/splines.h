// TSplines: natural cubic splines over a station mesh, evaluated onto the
// raster in two passes over a regular lattice of the raster's cell size:
// along every mesh column (value over y) at every lattice row, then along
// every lattice row (value over x) at every lattice node that holds a cell of
// the model area; every raster cell takes the value of its lattice node.
// Reads: the mesh coordinates and the (rotated) cell coordinates of its owner
//        [m], and the zone grid for the model area. Provides nothing to the pool.
// Gaps (missing stations, rows above or below a column's nodes, columns left
// or right of a row's columns) give no-data; the owner fills such cells.
// Not thread-safe: the evaluation bracket is a field; the owner calls it on
// one thread before its parallel row loop.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/memory_handling.h"

namespace tarnu {

// Two bracketing abscissae of a spline evaluation are equal.
inline constexpr int kErrSplineAbscissae = 82;
// End slope above which a spline end is natural (second derivative 0).
inline constexpr double kNaturalSplineEnd = 9.9e29;

// Second derivatives y2[lo..hi] of the cubic spline through (x[i], y[i]),
// i = lo..hi (x monotonic, ascending or descending). End slopes yp1, ypn above
// kNaturalSplineEnd give natural ends. One point gets 0, two points 0 at both
// (a straight line). u: scratch of at least hi + 1 doubles.
void calcSecondDerivatives(const double* x, const float* y, std::int64_t lo, std::int64_t hi, double* y2,
                           double yp1, double ypn, double* u);

// Spline value at xv from points 1..n (ascending x; element n + 1 is read as
// the end mark). klo and khi carry the bracket from call to call. Values and
// second derivatives count as valid above validBase + 0.01; outside the points
// or across an invalid point the result is invalidResult. Equal bracketing
// abscissae: message on standard output, code 82.
float evaluateSpline(const double* x, const float* y, std::int64_t& klo, std::int64_t& khi, const double* y2,
                     double xv, double validBase, double invalidResult, std::int64_t n);

// What the mesh builder hands to TSplines; the matrices and grids stay its own.
struct TSplinesSetup {
  const FloatMatrix* meshX = nullptr;  // [1..meshRowCount][1..meshColumnCount], row 1 on top [m]
  const FloatMatrix* meshY = nullptr;
  const FloatMatrix* cellCoordX = nullptr;  // [1..nrows][1..ncols] [m]
  const FloatMatrix* cellCoordY = nullptr;
  std::int64_t meshRowCount = 0;
  double x0 = 0.0;  // the lower-left mesh node [m]
  double y0 = 0.0;
  double avgHorizontalSpacing = 0.0;  // [m]
  double avgVerticalSpacing = 0.0;    // [m]
  double splineNodata = -9999.0;
  double xll = 0.0;  // [m]
  double yll = 0.0;
  double cellSize = 1.0;  // [m]
  std::int64_t meshColumnCount = 0;
  std::int64_t nrows = 0;
  std::int64_t ncols = 0;
  double gridNodata = -9999.0;
  double meshAngle = 0.0;  // [rad]
  double latticeRefinement = 1.0;
  const FloatMatrix* zoneGrid = nullptr;  // may be null
};

class TSplines : public memory_handling {
public:
  // The mesh needs at least two rows and two columns (the builder refuses others).
  TSplines(std::ostream& out, const TSplinesSetup& setup);

  // Rotates the point by -meshAngle about (xll, yll).
  virtual void RotatePoints(double& x, double& y, double angle);
  virtual void CalcSecondDerivatives(const double* x, const float* y, std::int64_t lo, std::int64_t hi,
                                     double* y2, double yp1, double ypn);
  virtual void EvaluateSpline(const double* x, const float* y, std::int64_t& klo, std::int64_t& khi,
                              const double* y2, double xv, double validBase, double invalidResult,
                              std::int64_t n, float& out);
  // Second derivatives of the column splines of the mesh values V.
  virtual void SplineColumns(const FloatMatrix& values, FloatMatrix& secondDerivatives);
  // The two passes and the transfer to outGrid [1..nrows][1..ncols].
  virtual void SplineToGrid(const FloatMatrix& values, const FloatMatrix& secondDerivatives, FloatMatrix& outGrid);
  virtual void CalcLatticeBounds();
  virtual void SampleAtMeshPoints(FloatMatrix& outGrid);
  virtual void MarkMeshCells();

  // Lattice node of a raster cell at (x, y) [m] (may lie outside the lattice).
  void latticeNodeOf(double x, double y, std::int64_t& row, std::int64_t& col) const;
  // The x [m] at which lattice column lc is evaluated: two spacings to the
  // right of the column's left edge.
  double latticeColumnX(std::int64_t lc) const { return latticeOriginX + static_cast<double>(lc + 1) * latticeSpacing; }

  TSplinesSetup setup;
  double latticeSpacing = 1.0;  // [m]
  double latticeOriginX = 0.0, latticeMaxX = 0.0, latticeOriginY = 0.0, latticeMaxY = 0.0;
  double rotatedX0 = 0.0, rotatedY0 = 0.0;  // (x0, y0) rotated once more
  std::int64_t latticeRows = 0, latticeCols = 0;
  std::int64_t windowFirstRow = 1, windowLastRow = 0, windowFirstCol = 1, windowLastCol = 0;
  FloatMatrix latticeValues, latticeY, latticeX;
  FloatMatrix windowValues;
  std::vector<std::vector<std::int16_t>> windowMarks;

private:
  bool cellValid(std::int64_t r, std::int64_t c) const;
  bool zoneValid(std::int64_t r, std::int64_t c) const;
  bool insideWindow(std::int64_t lr, std::int64_t lc) const;
  // Runs of valid values[1..n] (above `valid`): second derivatives of each
  // run into y2, gridNodata at the invalid points.
  void splineRuns(const double* x, const float* y, std::int64_t n, double* y2);

  std::vector<double> columnPositions, columnDerivatives;
  std::vector<float> columnValues;
  std::vector<double> rowPositions, rowDerivatives;
  std::vector<float> rowValues;
  std::vector<double> solveScratch;
  std::int64_t klo = 1, khi = 1;
};

}  // namespace tarnu
