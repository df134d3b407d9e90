// Splines by hand: the one-dimensional kernels, and the two passes over small meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

#include "framework/errors.h"
#include "meteo/splines.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

constexpr double kNatural = 1e30;
constexpr double kNodata = -9999.0;

TEST(SplineKernel, HandValues) {
  // Points 1..3 at (0,0), (1,1), (2,4); element 4 is the end mark.
  const std::vector<double> x{0, 0, 1, 2, kNodata};
  const std::vector<float> y{0, 0, 1, 4, static_cast<float>(kNodata)};
  std::vector<double> y2(5, 0.0), u(5, 0.0);
  calcSecondDerivatives(x.data(), y.data(), 1, 3, y2.data(), kNatural, kNatural, u.data());
  EXPECT_DOUBLE_EQ(y2[1], 0.0);
  EXPECT_DOUBLE_EQ(y2[2], 3.0);
  EXPECT_DOUBLE_EQ(y2[3], 0.0);
  std::int64_t klo = 1, khi = 1;
  EXPECT_FLOAT_EQ(evaluateSpline(x.data(), y.data(), klo, khi, y2.data(), 0.5, kNodata, -1.0, 3), 0.3125f);
  EXPECT_FLOAT_EQ(evaluateSpline(x.data(), y.data(), klo, khi, y2.data(), 1.5, kNodata, -1.0, 3), 2.3125f);
  EXPECT_FLOAT_EQ(evaluateSpline(x.data(), y.data(), klo, khi, y2.data(), -0.5, kNodata, -1.0, 3), -1.0f)
      << "no extrapolation below the points";
  EXPECT_FLOAT_EQ(evaluateSpline(x.data(), y.data(), klo, khi, y2.data(), 2.5, kNodata, -1.0, 3), -1.0f)
      << "nor above them";

  // Two points: a straight line.
  const std::vector<double> x2{0, 0, 2, kNodata};
  const std::vector<float> v2{0, 1, 5, static_cast<float>(kNodata)};
  std::vector<double> d2(4, 7.0);
  calcSecondDerivatives(x2.data(), v2.data(), 1, 2, d2.data(), kNatural, kNatural, u.data());
  EXPECT_EQ(d2[1], 0.0);
  EXPECT_EQ(d2[2], 0.0);
  klo = khi = 1;
  EXPECT_FLOAT_EQ(evaluateSpline(x2.data(), v2.data(), klo, khi, d2.data(), 0.5, kNodata, -1.0, 2), 2.0f);

  // Descending abscissae give the same derivatives.
  const std::vector<double> xd{0, 2, 1, 0};
  const std::vector<float> yd{0, 4, 1, 0};
  calcSecondDerivatives(xd.data(), yd.data(), 1, 3, y2.data(), kNatural, kNatural, u.data());
  EXPECT_DOUBLE_EQ(y2[2], 3.0);
  // Clamped ends with the slopes of a line keep it straight.
  calcSecondDerivatives(x2.data(), v2.data(), 1, 2, d2.data(), 2.0, 2.0, u.data());
  EXPECT_NEAR(d2[1], 0.0, 1e-12);
  EXPECT_NEAR(d2[2], 0.0, 1e-12);
}

TEST(SplineKernel, MissingPointAndEqualAbscissae) {
  const std::vector<double> x{0, 0, 1, 2, kNodata};
  const std::vector<float> y{0, 0, static_cast<float>(kNodata), 4, static_cast<float>(kNodata)};
  const std::vector<double> y2{0, 0, 0, 0, kNodata};
  std::int64_t klo = 1, khi = 1;
  EXPECT_FLOAT_EQ(evaluateSpline(x.data(), y.data(), klo, khi, y2.data(), 0.5, kNodata, -7.0, 3), -7.0f)
      << "no interpolation across a missing point";
  // With ascending abscissae the bracket never pairs two equal ones for a
  // finite abscissa; one that compares with nothing keeps the bracket of the
  // previous call, here two equal abscissae.
  const std::vector<double> xe{0, 1, 1, 2, kNodata};
  const std::vector<float> ye{0, 1, 2, 3, static_cast<float>(kNodata)};
  const std::vector<double> z{0, 0, 0, 0, kNodata};
  klo = 1;
  khi = 2;
  ::testing::internal::CaptureStdout();
  const int code = test::thrownCode([&] {
    evaluateSpline(xe.data(), ye.data(), klo, khi, z.data(), std::numeric_limits<double>::quiet_NaN(), kNodata,
                   -1.0, 3);
  });
  EXPECT_EQ(code, kErrSplineAbscissae);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("for the 1-D-Splineevaluation are the same!\n"), std::string::npos);
}

// A mesh of rows x cols stations at spacing [m] from (0, 0), row 1 on top,
// over a raster of 100 m cells from (0, 0) whose cell coordinates are the
// cell centres.
struct SplineBasin {
  std::ostringstream out;
  FloatMatrix meshX, meshY, values, derivatives, cellX, cellY, grid;
  std::unique_ptr<TSplines> splines;
  int rows, cols, nrows, ncols;

  SplineBasin(int meshRows, int meshCols, double spacing, int gridRows, int gridCols)
      : rows(meshRows), cols(meshCols), nrows(gridRows), ncols(gridCols) {
    meshX = FloatMatrix::allocate(out, rows, cols, "row");
    meshY = FloatMatrix::allocate(out, rows, cols, "row");
    values = FloatMatrix::allocate(out, rows, cols, "row");
    derivatives = FloatMatrix::allocate(out, rows, cols, "row");
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= cols; ++c) {
        meshX[r][c] = static_cast<float>((c - 1) * spacing);
        meshY[r][c] = static_cast<float>((rows - r) * spacing);
      }
    cellX = FloatMatrix::allocate(out, nrows, ncols, "row");
    cellY = FloatMatrix::allocate(out, nrows, ncols, "row");
    grid = FloatMatrix::allocate(out, nrows, ncols, "row");
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c) {
        cellX[r][c] = static_cast<float>((c - 0.5) * 100.0);
        cellY[r][c] = static_cast<float>((nrows - r + 0.5) * 100.0);
      }
    TSplinesSetup s;
    s.meshX = &meshX;
    s.meshY = &meshY;
    s.cellCoordX = &cellX;
    s.cellCoordY = &cellY;
    s.meshRowCount = rows;
    s.meshColumnCount = cols;
    s.x0 = meshX[rows][1];
    s.y0 = meshY[rows][1];
    s.avgHorizontalSpacing = spacing;
    s.avgVerticalSpacing = spacing;
    s.cellSize = 100.0;
    s.nrows = nrows;
    s.ncols = ncols;
    splines = std::make_unique<TSplines>(out, s);
  }
  template <class F>
  void run(F f) {
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= cols; ++c) values[r][c] = f(meshX[r][c], meshY[r][c]);
    splines->SplineColumns(values, derivatives);
    splines->SplineToGrid(values, derivatives, grid);
  }
};

TEST(SplineMesh, FieldLinearInYIsExactInInteriorCells) {
  SplineBasin b(3, 3, 1000, 20, 20);
  EXPECT_EQ(b.splines->latticeRows, 21);
  EXPECT_EQ(b.splines->latticeCols, 21);
  b.run([](double, double y) { return static_cast<float>(5 + 0.01 * y); });
  int withValue = 0;
  for (int r = 1; r <= b.nrows; ++r)
    for (int c = 1; c <= b.ncols; ++c) {
      if (b.grid[r][c] == static_cast<float>(kNodata)) continue;
      ++withValue;
      // The value of the cell's lattice row, which lies at a whole 100 m.
      const double latticeY = 100.0 * std::trunc(b.cellY[r][c] / 100.0 + 0.4999);
      EXPECT_NEAR(b.grid[r][c], 5 + 0.01 * latticeY, 1e-4) << r << " " << c;
    }
  // Every row has its values (the top lattice row, on the top nodes, holds
  // no cell); the two right-hand columns are evaluated at or beyond the last
  // mesh column and are left to the fallback.
  EXPECT_EQ(withValue, 20 * 18);
}

TEST(SplineMesh, LatticeColumnIsEvaluatedTwoSpacingsRightOfItsLeftEdge) {
  SplineBasin b(3, 3, 1000, 20, 20);
  b.run([](double x, double) { return static_cast<float>(0.01 * x); });
  for (int r = 2; r <= b.nrows; ++r)
    for (int c = 1; c <= b.ncols; ++c) {
      SCOPED_TRACE(c);
      // Cell centre (c - 0.5) * 100 m: lattice column c, evaluated at (c + 1) * 100 m.
      EXPECT_DOUBLE_EQ(b.splines->latticeColumnX(c), (c + 1) * 100.0);
      if (c >= 19)
        EXPECT_EQ(b.grid[r][c], static_cast<float>(kNodata)) << "at or beyond the last mesh column";
      else
        EXPECT_NEAR(b.grid[r][c], c + 1, 1e-4);
    }
}

TEST(SplineMesh, MissingNodeSplitsAColumn) {
  SplineBasin b(4, 3, 1000, 30, 20);
  b.run([](double, double y) { return static_cast<float>(y == 2000.0 ? kNodata : 0.01 * y); });
  // Mesh row 2 (y = 2000) is missing in every column: runs of row 1 alone and of rows 3..4.
  EXPECT_EQ(b.derivatives[2][1], static_cast<float>(kNodata));
  EXPECT_EQ(b.derivatives[3][1], 0.0f);
  const TSplines& s = *b.splines;
  for (std::int64_t r = 1; r <= s.latticeRows; ++r) {
    const double y = s.latticeY[r][1];
    const bool expected = y >= 0.0 && y < 1000.0 - 1e-6;  // between the nodes of the lower run
    SCOPED_TRACE(y);
    if (expected)
      EXPECT_NEAR(s.latticeValues[r][1], 0.01 * y, 1e-3);
    else
      EXPECT_EQ(s.latticeValues[r][1], static_cast<float>(kNodata));
  }
}

}  // namespace
}  // namespace tarnu
