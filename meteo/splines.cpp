// TSplines: the one-dimensional spline kernels, the lattice and the two passes.
#include "meteo/splines.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "framework/errors.h"
#include "meteo/station_mesh.h"

namespace tarnu {

// Solves the tridiagonal system in place: the forward sweep leaves factors in y2 and right-hand
// sides in u, the backward sweep turns y2 into the result. Neighbouring abscissae must differ, as
// their distances are divisors. For x = 0, 1, 2 and y = 0, 1, 0 with natural ends, the middle
// point gets factor -0.25 and u = -3, and the result is 0, -3, 0.
void calcSecondDerivatives(const double* x, const float* y, std::int64_t lo, std::int64_t hi, double* y2,
                           double yp1, double ypn, double* u) {
  // An empty range writes nothing. Past this point there are at least two points, so lo + 1 and hi
  // - 1 are valid indices.
  if (hi <= lo) {
    if (hi == lo) y2[lo] = 0.0;
    return;
  }
  // The floats are widened before the subtraction, so the difference is not rounded to float
  // precision.
  auto slope = [&](std::int64_t i) {
    return (static_cast<double>(y[i + 1]) - static_cast<double>(y[i])) / (x[i + 1] - x[i]);
  };
  if (yp1 > kNaturalSplineEnd) {
    y2[lo] = 0.0;
    u[lo] = 0.0;
  } else {
    // A prescribed end slope enters as the first equation of the system; the last point is treated
    // likewise below.
    y2[lo] = -0.5;
    u[lo] = (3.0 / (x[lo + 1] - x[lo])) * (slope(lo) - yp1);
  }
  for (std::int64_t i = lo + 1; i <= hi - 1; ++i) {
    const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
    const double p = sig * y2[i - 1] + 2.0;
    y2[i] = (sig - 1.0) / p;
    u[i] = (6.0 * (slope(i) - slope(i - 1)) / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p;
  }
  if (ypn > kNaturalSplineEnd) {
    y2[hi] = 0.0;
  } else {
    const double un = (3.0 / (x[hi] - x[hi - 1])) * (ypn - slope(hi - 1));
    y2[hi] = (un - 0.5 * u[hi - 1]) / (0.5 * y2[hi - 1] + 1.0);
  }
  // Must run downwards, because y2[k] needs the finished y2[k + 1].
  for (std::int64_t k = hi - 1; k >= lo; --k) y2[k] = y2[k] * y2[k + 1] + u[k];
}

// The search starts from the bracket of the previous call, so queries that move steadily in one
// direction take few steps. An xv below the first point drives klo to 0, which counts as outside.
float evaluateSpline(const double* x, const float* y, std::int64_t& klo, std::int64_t& khi, const double* y2,
                     double xv, double validBase, double invalidResult, std::int64_t n) {
  while (klo > 0 && x[klo] > xv) --klo;
  while (klo < n && x[klo] <= xv && x[klo + 1] <= xv) ++klo;
  // An xv equal to an inner abscissa x[i] gives klo = i and khi = i + 1. With klo at n, khi is n +
  // 1, which is why the arrays need an end mark there.
  khi = klo + 1;
  while (khi <= n && xv > x[khi]) ++khi;
  const double g = validBase + 0.01;
  // The index tests come first and guard the array reads after them. The no-data end mark at n + 1
  // fails the value test, so no curve is drawn beyond the last point.
  if (klo < 1 || khi > n + 1 || klo > n || khi < 2 || static_cast<double>(y[khi]) < g ||
      static_cast<double>(y[klo]) < g || y2[khi] < g || y2[klo] < g)
    return static_cast<float>(invalidResult);
  const double h = x[khi] - x[klo];
  if (h == 0.0) {
    std::cout << "The two input coordinates " << x[klo] << " (index " << klo << ") \n"
              << "and " << x[khi] << " (index " << khi << ") for the 1-D-Splineevaluation are the same!\n";
    throwCode(kErrSplineAbscissae);
  }
  // a and b are linear weights with sum 1, and the cubic terms vanish at both points. With points
  // (0, 0) and (1, 1), second derivatives 0 and -3 and xv = 0.5, the result is 0.5 + 1.125 / 6 =
  // 0.6875.
  const double a = (x[khi] - xv) / h;
  const double b = (xv - x[klo]) / h;
  return static_cast<float>(a * y[klo] + b * y[khi] +
                            ((a * a * a - a) * y2[klo] + (b * b * b - b) * y2[khi]) * h * h / 6.0);
}

namespace {

// Rows needed for a lattice extent [m] at spacing s [m].
std::int64_t latticeCount(double extent, double s) {
  // Rounds to the nearest number of intervals, an exact half downwards, and adds 1 because nodes
  // are counted. At spacing 100, an extent of 1000 gives 11 nodes, 1050 also 11 and 1060 gives 12.
  return static_cast<std::int64_t>(extent / s + 0.49999) + 1;
}

}  // namespace

// The order of steps matters: the lattice extent gives the window, the window sizes its matrices,
// and the marks are set last. setup is a copy, but the matrices it points to must stay alive as
// long as the object is used.
TSplines::TSplines(std::ostream& os, const TSplinesSetup& s) : setup(s) {
  out = &os;
  objectName = "TSplines";
  const FloatMatrix& mx = *setup.meshX;
  const FloatMatrix& my = *setup.meshY;
  const std::int64_t rows = setup.meshRowCount;
  const std::int64_t cols = setup.meshColumnCount;
  // A refinement of 2 halves the spacing: cells of 100 m give lattice nodes 50 m apart.
  latticeSpacing = setup.cellSize / setup.latticeRefinement;
  latticeOriginX = latticeMaxX = setup.x0;
  latticeOriginY = latticeMaxY = setup.y0;
  // Just the outer columns are searched for the x extent, and below the outer rows for the y
  // extent. This relies on mesh row 1 being the top and column 1 the left edge.
  for (std::int64_t r = 1; r <= rows; ++r) {
    latticeOriginX = std::min(latticeOriginX, static_cast<double>(mx[r][1]));
    latticeMaxX = std::max(latticeMaxX, static_cast<double>(mx[r][cols]));
  }
  for (std::int64_t c = 1; c <= cols; ++c) {
    latticeOriginY = std::min(latticeOriginY, static_cast<double>(my[rows][c]));
    latticeMaxY = std::max(latticeMaxY, static_cast<double>(my[1][c]));
  }
  latticeRows = latticeCount(latticeMaxY - latticeOriginY, latticeSpacing);
  latticeCols = latticeCount(latticeMaxX - latticeOriginX, latticeSpacing);

  // Called from the constructor, the virtual methods resolve to the versions of this class; an
  // override in a derived class is not used here.
  CalcLatticeBounds();
  // Window indices start at 1, so lattice rows 5 to 8 become 1 to 4. An empty window (first 1,
  // last 0) still gives an upper bound of 0 - 1 + 3 = 2.
  windowValues = matrix(1, windowLastRow - windowFirstRow + 3, 1, windowLastCol - windowFirstCol + 3);
  windowMarks.assign(static_cast<std::size_t>(std::max<std::int64_t>(windowLastRow - windowFirstRow + 4, 1)),
                     std::vector<std::int16_t>(
                         static_cast<std::size_t>(std::max<std::int64_t>(windowLastCol - windowFirstCol + 4, 1)), 0));
  MarkMeshCells();

  // The columns here are mesh columns, not lattice columns, since the first pass evaluates along
  // the mesh columns. Element cols + 1 takes the end mark of the second pass.
  latticeValues = matrix(1, latticeRows + 2, 1, cols + 2);
  latticeY = matrix(1, latticeRows + 2, 1, cols + 2);
  latticeX = matrix(1, latticeRows + 2, 1, cols + 2);
  // Two extra elements: index 0 stays unused and rows + 1 holds the end mark.
  columnPositions.assign(static_cast<std::size_t>(rows) + 2, 0.0);
  columnDerivatives.assign(static_cast<std::size_t>(rows) + 2, 0.0);
  columnValues.assign(static_cast<std::size_t>(rows) + 2, 0.0f);
  rowPositions.assign(static_cast<std::size_t>(cols) + 2, 0.0);
  rowDerivatives.assign(static_cast<std::size_t>(cols) + 2, 0.0);
  rowValues.assign(static_cast<std::size_t>(cols) + 2, 0.0f);
  solveScratch.assign(static_cast<std::size_t>(std::max(rows, cols)) + 2, 0.0);

  rotatedX0 = setup.x0;
  rotatedY0 = setup.y0;
  RotatePoints(rotatedX0, rotatedY0, setup.meshAngle);
}

void TSplines::RotatePoints(double& x, double& y, double angle) {
  rotatePointAbout(x, y, setup.xll, setup.yll, angle, x, y);
}

// The scratch array is indexed like x and y, so it needs hi + 1 elements even for a short run. It
// grows for longer input, and its old content is not needed.
void TSplines::CalcSecondDerivatives(const double* x, const float* y, std::int64_t lo, std::int64_t hi, double* y2,
                                     double yp1, double ypn) {
  if (solveScratch.size() < static_cast<std::size_t>(hi) + 1) solveScratch.assign(static_cast<std::size_t>(hi) + 1, 0.0);
  calcSecondDerivatives(x, y, lo, hi, y2, yp1, ypn, solveScratch.data());
}

void TSplines::EvaluateSpline(const double* x, const float* y, std::int64_t& lo, std::int64_t& hi, const double* y2,
                              double xv, double validBase, double invalidResult, std::int64_t n, float& result) {
  result = evaluateSpline(x, y, lo, hi, y2, xv, validBase, invalidResult, n);
}

// Without a zone grid the zone test passes for the whole raster. The margin of 0.01 keeps a
// no-data value stored as float from counting as valid through rounding.
bool TSplines::zoneValid(std::int64_t r, std::int64_t c) const {
  return setup.zoneGrid == nullptr || static_cast<double>((*setup.zoneGrid)[r][c]) > setup.gridNodata + 0.01;
}

bool TSplines::cellValid(std::int64_t r, std::int64_t c) const {
  const double g = setup.gridNodata + 0.01;
  return zoneValid(r, c) && static_cast<double>((*setup.cellCoordX)[r][c]) > g &&
         static_cast<double>((*setup.cellCoordY)[r][c]) > g;
}

bool TSplines::insideWindow(std::int64_t lr, std::int64_t lc) const {
  return lr >= windowFirstRow && lr <= windowLastRow && lc >= windowFirstCol && lc <= windowLastCol;
}

// Lattice rows count from the top while y grows upwards, hence the subtraction. The row is rounded
// to the nearest node, the column is cut off. With 11 rows, origin (0, 0) and spacing 100, the
// point (230, 230) gives row 11 - 2 = 9 and column 2 + 1 = 3.
void TSplines::latticeNodeOf(double x, double y, std::int64_t& row, std::int64_t& col) const {
  row = latticeRows - static_cast<std::int64_t>((y - latticeOriginY) / latticeSpacing + 0.4999);
  col = static_cast<std::int64_t>((x - latticeOriginX) / latticeSpacing) + 1;
}

void TSplines::CalcLatticeBounds() {
  // The limits start reversed, so the first cell found sets both ends through min and max.
  windowFirstRow = latticeRows;
  windowFirstCol = latticeCols;
  windowLastRow = 1;
  windowLastCol = 1;
  bool any = false;
  for (std::int64_t r = 1; r <= setup.nrows; ++r) {
    for (std::int64_t c = 1; c <= setup.ncols; ++c) {
      if (!cellValid(r, c)) continue;
      std::int64_t lr = 0, lc = 0;
      latticeNodeOf((*setup.cellCoordX)[r][c], (*setup.cellCoordY)[r][c], lr, lc);
      if (lr < 1 || lr > latticeRows || lc < 1 || lc > latticeCols) continue;
      any = true;
      windowFirstRow = std::min(windowFirstRow, lr);
      windowLastRow = std::max(windowLastRow, lr);
      windowFirstCol = std::min(windowFirstCol, lc);
      windowLastCol = std::max(windowLastCol, lc);
    }
  }
  if (!any) {
    // No cell of the model area on the lattice: an empty window.
    windowFirstRow = windowFirstCol = 1;
    // With last below first, the loops over the window do not run and insideWindow is false for
    // every node.
    windowLastRow = windowLastCol = 0;
    return;
  }
  // Widens the window by one node on each side, as far as the lattice reaches.
  if (windowFirstCol > 1) --windowFirstCol;
  if (windowLastCol < latticeCols) ++windowLastCol;
  if (windowFirstRow > 1) --windowFirstRow;
  if (windowLastRow < latticeRows) ++windowLastRow;
}

// Marks the nodes the second pass has to evaluate; several cells may share one. SampleAtMeshPoints
// finds its nodes through the same latticeNodeOf and window offsets, so these must stay in step.
void TSplines::MarkMeshCells() {
  for (std::int64_t r = 1; r <= setup.nrows; ++r) {
    for (std::int64_t c = 1; c <= setup.ncols; ++c) {
      if (!cellValid(r, c)) continue;
      std::int64_t lr = 0, lc = 0;
      latticeNodeOf((*setup.cellCoordX)[r][c], (*setup.cellCoordY)[r][c], lr, lc);
      if (insideWindow(lr, lc))
        windowMarks[static_cast<std::size_t>(lr - windowFirstRow + 1)][static_cast<std::size_t>(lc - windowFirstCol + 1)] = 1;
    }
  }
}

void TSplines::splineRuns(const double* x, const float* y, std::int64_t n, double* y2) {
  const double valid = setup.splineNodata + 0.01;
  std::int64_t i = 1;
  while (i <= n) {
    // Written as a negated comparison so that NaN also counts as invalid.
    if (!(static_cast<double>(y[i]) > valid)) {
      y2[i] = setup.gridNodata;
      ++i;
      continue;
    }
    const std::int64_t lo = i;
    while (i + 1 <= n && static_cast<double>(y[i + 1]) > valid) ++i;
    // Each run becomes a spline of its own; 1e30 lies above kNaturalSplineEnd, so its ends are
    // natural. With point 3 of 5 missing, the runs are 1..2 and 4..5, and a single point gets 0.
    CalcSecondDerivatives(x, y, lo, i, y2, 1e30, 1e30);
    ++i;
  }
}

// Has to run before SplineToGrid, which takes these second derivatives as input. Positions go from
// top to bottom here, so y descends; second derivatives do not depend on the direction.
void TSplines::SplineColumns(const FloatMatrix& values, FloatMatrix& secondDerivatives) {
  const std::int64_t rows = setup.meshRowCount;
  for (std::int64_t c = 1; c <= setup.meshColumnCount; ++c) {
    for (std::int64_t r = 1; r <= rows; ++r) {
      columnPositions[static_cast<std::size_t>(r)] = (*setup.meshY)[r][c];
      columnValues[static_cast<std::size_t>(r)] = values[r][c];
    }
    splineRuns(columnPositions.data(), columnValues.data(), rows, columnDerivatives.data());
    for (std::int64_t r = 1; r <= rows; ++r)
      secondDerivatives[r][c] = static_cast<float>(columnDerivatives[static_cast<std::size_t>(r)]);
  }
}

void TSplines::SplineToGrid(const FloatMatrix& values, const FloatMatrix& secondDerivatives, FloatMatrix& outGrid) {
  const std::int64_t rows = setup.meshRowCount;
  const std::int64_t cols = setup.meshColumnCount;
  const FloatMatrix& mx = *setup.meshX;
  const FloatMatrix& my = *setup.meshY;
  const double s = latticeSpacing;
  const double gridNodata = setup.gridNodata;

  // First pass: every mesh column at every lattice row.
  for (std::int64_t c = 1; c <= cols; ++c) {
    for (std::int64_t e = 1; e <= rows; ++e) {
      // Reverses the column, because evaluateSpline needs ascending positions: with 5 rows, e = 1
      // is mesh row 5 at the bottom. A missing y is replaced by an evenly spaced position.
      const std::int64_t i = rows - e + 1;
      const auto eu = static_cast<std::size_t>(e);
      columnPositions[eu] = static_cast<double>(my[i][c]) > setup.splineNodata
                                ? static_cast<double>(my[i][c])
                                : rotatedY0 + static_cast<double>(e - 1) * setup.avgVerticalSpacing;
      columnValues[eu] = values[i][c];
      columnDerivatives[eu] = secondDerivatives[i][c];
    }
    const auto endMark = static_cast<std::size_t>(rows) + 1;
    columnPositions[endMark] = gridNodata;
    columnValues[endMark] = static_cast<float>(gridNodata);
    columnDerivatives[endMark] = gridNodata;
    // The bracket of the previous column means nothing here, so the search starts anew.
    klo = khi = 1;
    std::int64_t m = 2;
    // Starts one spacing above the top row because y is lowered before its first use; row
    // latticeRows then lies at latticeOriginY.
    double y = latticeOriginY + static_cast<double>(latticeRows) * s;
    for (std::int64_t r = 1; r <= latticeRows; ++r) {
      y -= s;
      latticeY[r][c] = static_cast<float>(y);
      if (m < rows && static_cast<double>(my[m][c]) > y) ++m;
      const float denominator = my[m][c] - my[m - 1][c];
      // Share of the way from mesh row m - 1 down to m. With nodes at y = 200 and 100 and y = 150,
      // f is -50 / -100 = 0.5, so the x stored is the mean of both nodes.
      const double f = (y - static_cast<double>(my[m - 1][c])) / static_cast<double>(denominator);
      latticeX[r][c] = static_cast<float>((1.0 - f) * mx[m - 1][c] + f * mx[m][c]);
      float v = 0.0f;
      EvaluateSpline(columnPositions.data(), columnValues.data(), klo, khi, columnDerivatives.data(), y,
                     setup.splineNodata, gridNodata, rows, v);
      latticeValues[r][c] = v;
    }
  }

  // Second pass: along the lattice rows of the window, at the marked nodes.
  for (std::int64_t r = windowFirstRow; r <= windowLastRow; ++r) {
    float* rowOfValues = latticeValues[r];
    // The x at which the mesh columns cross this lattice row, from the first pass; it can differ
    // from row to row.
    for (std::int64_t c = 1; c <= cols; ++c) rowPositions[static_cast<std::size_t>(c)] = latticeX[r][c];
    rowPositions[static_cast<std::size_t>(cols) + 1] = gridNodata;
    rowOfValues[cols + 1] = static_cast<float>(gridNodata);
    rowDerivatives[static_cast<std::size_t>(cols) + 1] = gridNodata;
    // Runs along the row: valid above the spline no-data, as in the columns.
    splineRuns(rowPositions.data(), rowOfValues, cols, rowDerivatives.data());
    klo = khi = 1;
    double x = latticeOriginX + static_cast<double>(windowFirstCol) * s;
    for (std::int64_t lc = windowFirstCol; lc <= windowLastCol; ++lc) {
      // Advanced before the mark is tested, so x stays in step with lc when a node is skipped. The
      // first value equals latticeColumnX(windowFirstCol).
      x += s;
      const auto wr = static_cast<std::size_t>(r - windowFirstRow + 1);
      const auto wc = static_cast<std::size_t>(lc - windowFirstCol + 1);
      if (windowMarks[wr][wc] == 0) continue;
      float v = 0.0f;
      // Gaps from the first pass carry gridNodata, so validity is tested against that value here,
      // and a failed evaluation is stored as splineNodata.
      EvaluateSpline(rowPositions.data(), rowOfValues, klo, khi, rowDerivatives.data(), x, gridNodata,
                     setup.splineNodata, cols, v);
      windowValues[static_cast<std::int64_t>(wr)][static_cast<std::int64_t>(wc)] = v;
    }
  }
  // Comes last, as it reads the windowValues filled above.
  SampleAtMeshPoints(outGrid);
}

void TSplines::SampleAtMeshPoints(FloatMatrix& outGrid) {
  for (std::int64_t r = 1; r <= setup.nrows; ++r) {
    for (std::int64_t c = 1; c <= setup.ncols; ++c) {
      // Where a zone grid exists, it alone decides here; otherwise the cell coordinates must be
      // valid.
      const bool valid = setup.zoneGrid != nullptr ? zoneValid(r, c) : cellValid(r, c);
      std::int64_t lr = 0, lc = 0;
      latticeNodeOf((*setup.cellCoordX)[r][c], (*setup.cellCoordY)[r][c], lr, lc);
      // The window test guards the index calculation: a node outside it has no element in
      // windowValues, and the cell gets gridNodata.
      outGrid[r][c] = valid && insideWindow(lr, lc)
                          ? windowValues[lr - windowFirstRow + 1][lc - windowFirstCol + 1]
                          : static_cast<float>(setup.gridNodata);
    }
  }
}

}  // namespace tarnu
