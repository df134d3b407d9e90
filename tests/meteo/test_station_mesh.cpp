// Station-network geometry by hand: orientation, look-up corners, mesh columns.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "meteo/station_mesh.h"

namespace tarnu {
namespace {

constexpr double kPi = 3.14159265358979;

// A lattice of rows x cols stations, spacing a [m] along the direction
// `degrees` and b [m] across it, from (x0, y0); values f(x, y).
struct Lattice {
  std::vector<double> x{0.0}, y{0.0}, v{0.0};
  Lattice(int rows, int cols, double a, double b, double degrees, double x0 = 5000, double y0 = 7000) {
    const double t = degrees * kPi / 180.0;
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) {
        x.push_back(x0 + j * a * std::cos(t) - i * b * std::sin(t));
        y.push_back(y0 + j * a * std::sin(t) + i * b * std::cos(t));
        v.push_back(0.0);
      }
  }
  int count() const { return static_cast<int>(x.size()) - 1; }
  StationSet set() const { return StationSet{count(), v.data(), x.data(), y.data()}; }
};

TEST(MeshOrientation, TableOfNetworks) {
  struct Case {
    const char* what;
    Lattice lattice;
    float slope;
    float ratio;
  } cases[] = {
      {"axis-aligned", Lattice(3, 4, 1000, 1500, 0), 0.0f, 1.0f},
      {"axis-aligned, nearer across", Lattice(3, 4, 1500, 1000, 0), 0.0f, 1.0f},
      {"tilted 30 degrees", Lattice(3, 4, 1000, 1500, 30), 30.0f, 0.995f},
      {"tilted 120 degrees", Lattice(3, 4, 1000, 1500, 120), 30.0f, 0.995f},
      // The directions are folded into [0, 180) and above 45 turned by a
      // quarter: a lattice tilted by -20 degrees is the one tilted by 70.
      {"tilted -20 degrees", Lattice(4, 3, 1000, 1500, -20), 70.0f, 0.995f},
      {"one station", Lattice(1, 1, 1000, 1000, 30), 0.0f, 1.0f},
      // The second of two stations has no accepted neighbour: it stays out of
      // the histogram, and the first gives the direction.
      {"two stations", Lattice(1, 2, 1000, 1000, 30), 30.0f, 0.995f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MeshOrientation o = findMeshOrientation(c.lattice.x.data(), c.lattice.y.data(), c.lattice.count());
    EXPECT_NEAR(o.slopeDegrees, c.slope, 1e-3);
    EXPECT_EQ(o.ratio, c.ratio);
  }
  const MeshOrientation none = findMeshOrientation(nullptr, nullptr, 0);
  EXPECT_EQ(none.slopeDegrees, 0.0f);
  EXPECT_EQ(none.ratio, 1.0f);
}

TEST(MeshRotation, QuarterTurnAboutTheOrigin) {
  double xr = 0, yr = 0;
  rotatePointAbout(110.0, 200.0, 100.0, 200.0, kMeshQuarterTurn, xr, yr);
  EXPECT_NEAR(xr, 100.0, 1e-9);
  EXPECT_NEAR(yr, 190.0, 1e-9) << "rotated by minus the slope";
  rotatePointAbout(100.0, 230.0, 100.0, 200.0, 0.0, xr, yr);  // dx = 0 takes the quarter-turn constant
  EXPECT_NEAR(xr, 100.0, 1e-9);
  EXPECT_NEAR(yr, 230.0, 1e-9);
}

TEST(LookupCorners, BilinearReproducesAPlaneInsideTheMesh) {
  Lattice st(2, 2, 10, 10, 0, 0, 0);  // (0,0) (10,0) (0,10) (10,10)
  for (int i = 1; i <= st.count(); ++i) st.v[i] = 1 + 2 * st.x[i] + 3 * st.y[i];
  const MeshSpacing spacing{10, 10, 0.25};
  IdwSettings idw;
  idw.dataNodata = 9999;
  idw.idwWeight = 2;
  idw.idwWeightMode = 2000;
  idw.maxDistance = 1e8f;
  std::vector<double> buffer(5, 0.0);
  struct Point {
    double x, y;
  } inside[] = {{4, 7}, {1, 1}, {9, 2}, {6, 9}, {5, 5}};
  for (const Point& p : inside) {
    const CornerStations c = chooseLookupCorners(st.set(), spacing, p.x, p.y);
    EXPECT_EQ(c.upperRight, 4);
    EXPECT_EQ(c.upperLeft, 3);
    EXPECT_EQ(c.lowerLeft, 1);
    EXPECT_EQ(c.lowerRight, 2);
    EXPECT_NEAR(interpolateBilinear(st.set(), idw, c, buffer.data(), p.x, p.y), 1 + 2 * p.x + 3 * p.y, 1e-4)
        << p.x << " " << p.y;
  }
  EXPECT_FLOAT_EQ(interpolateBilinear(st.set(), idw, chooseLookupCorners(st.set(), spacing, 4, 7), buffer.data(), 4, 7),
                  30.0f);
  // Right of the mesh the right-hand corners are missing: inverse distance.
  const CornerStations outside = chooseLookupCorners(st.set(), spacing, 14, 7);
  EXPECT_EQ(outside.upperLeft, 4);
  EXPECT_EQ(outside.upperRight, 0);
  EXPECT_FLOAT_EQ(interpolateBilinear(st.set(), idw, outside, buffer.data(), 14, 7),
                  interpolateIdwAnisotropic(st.set(), idw, buffer.data(), 14, 7));
  // Level with the nearest station (dy = 0): the station is a lower corner.
  const CornerStations level = chooseLookupCorners(st.set(), spacing, 9, 0);
  EXPECT_EQ(level.lowerRight, 2);
  EXPECT_EQ(level.upperRight, 4);
}

TEST(MeshColumns, TopToBottomLeftToRight) {
  const Lattice st(3, 2, 1000, 1000, 0);  // stations 1, 2 bottom row ... 5, 6 top row
  const MeshSpacing spacing{1000, 1000, 0.25};
  const auto columns = stationMeshColumns(st.set(), spacing);
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(columns[0], (std::vector<int>{5, 3, 1}));
  EXPECT_EQ(columns[1], (std::vector<int>{6, 4, 2}));
  EXPECT_TRUE(meshIsRegular(columns));

  Lattice more(3, 2, 1000, 1000, 0);
  more.x.push_back(more.x[6]);
  more.y.push_back(more.y[6] + 1000);  // one station more on the right column
  more.v.push_back(0.0);
  const auto uneven = stationMeshColumns(more.set(), spacing);
  EXPECT_FALSE(meshIsRegular(uneven));
  EXPECT_TRUE(stationMeshColumns(StationSet{}, spacing).empty());
}

}  // namespace
}  // namespace tarnu
