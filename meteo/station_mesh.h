// Station-network geometry of the meteorological inputs: the rotation into the
// frame of the anisotropy ellipse, the orientation of a station network, the
// neighbour windows, the four look-up stations of a cell (bilinear methods) and
// the arrangement of the stations as a mesh of rows and columns (spline
// methods). Pure functions over 1-based station arrays; no pool, no files.
// Coordinates [m], angles as stated per function.
#pragma once

#include <cstdint>
#include <vector>

#include "meteo/interpolation_kernels.h"

namespace tarnu {

// Quarter turn as the rotation and the orientation use it [rad] (not pi/2).
inline constexpr double kMeshQuarterTurn = 1.570796326795;
// Half turn of the orientation search [rad].
inline constexpr double kMeshHalfTurn = 3.14159265359;
// Ratio b/a that the orientation search sets for a tilted network [-]: just
// below 1, so that the rotated frame is used.
inline constexpr float kTiltedNetworkRatio = 0.995f;

// The offset (dx, dy) [m] of a point from the grid origin (xll, yll), at
// distance r [m], rotated by -slope [rad] about the origin; the caller takes
// the differences and r in the precision it needs.
void rotateOffset(double dx, double dy, double r, double xll, double yll, double slope, double& xr,
                  double& yr);
// (x, y) rotated by -slope [rad] about (xll, yll), in double precision throughout.
void rotatePointAbout(double x, double y, double xll, double yll, double slope, double& xr, double& yr);

// Main direction of a station network from the directions to every station's
// nearest neighbour: slope [deg] (in [-5, 85]) and ratio b/a [-]. An axis-aligned
// (or empty) network gives slope 0 and ratio 1, a tilted one its tilt and
// kTiltedNetworkRatio. x, y unrotated, 1..n.
struct MeshOrientation {
  float slopeDegrees = 0.0f;
  float ratio = 1.0f;
};
MeshOrientation findMeshOrientation(const double* x, const double* y, int n);

// Sides of a station on which the neighbour windows lie.
enum class MeshSide { Left, Right, Above, Below };

// Spacing of the network in the rotated frame and the half-width of the
// windows as a share of it.
struct MeshSpacing {
  double horizontal = -9999.0;  // [m]
  double vertical = -9999.0;    // [m]
  double windowFactor = 0.25;   // [-]
};

// The first station (ascending index) inside the window on `side` of station
// s (rotated coordinates); 0 when there is none or s is 0.
int stationBeside(const StationSet& rotated, int s, MeshSide side, const MeshSpacing& spacing);

// The four corners of the bilinear quadrilateral around (x, y) (rotated): the
// nearest station and, by its quadrant, the stations found beside it; 0 for a
// corner not found. A point level with its nearest station (dy = 0) counts as
// above it.
CornerStations chooseLookupCorners(const StationSet& rotated, const MeshSpacing& spacing, double x, double y);

// One grid of look-up stations [1..rows][0..cols], zero at creation; rows()
// gives the [row][col] view the point evaluation reads.
class LookupGrid {
public:
  LookupGrid() = default;
  LookupGrid(int rows, int cols);
  std::int32_t* operator[](int row) { return rowTable_[static_cast<std::size_t>(row)]; }
  const std::int32_t* operator[](int row) const { return rowTable_[static_cast<std::size_t>(row)]; }
  const std::int32_t* const* rows() const { return rowTable_.data(); }

private:
  std::vector<std::int32_t> cells_;
  std::vector<std::int32_t*> rowTable_;
};

// The stations as mesh columns, left to right, each listed top to bottom.
// Columns are gathered from the leftmost free station downward and upward
// through the windows; an empty network gives no column. Whether the columns
// form a mesh is the caller's test (meshIsRegular).
std::vector<std::vector<int>> stationMeshColumns(const StationSet& rotated, const MeshSpacing& spacing);
// True when every column holds as many stations as the first.
bool meshIsRegular(const std::vector<std::vector<int>>& columns);

}  // namespace tarnu
