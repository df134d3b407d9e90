// Per-cell geometry of overland flow: slope and aspect of a cell, the shares
// of its outflow towards its eight neighbours, and the plan curvature of the
// elevation model. Directions are numbered clockwise from north: 1 N (row - 1),
// 2 NE, 3 E (column + 1), 4 SE, 5 S, 6 SW, 7 W, 8 NW; index 0 is unused.
#pragma once

namespace tarnu {

// Row and column offsets of the neighbour in direction k = 1..8.
inline constexpr int kDirectionRow[9] = {0, -1, -1, 0, 1, 1, 1, 0, -1};
inline constexpr int kDirectionColumn[9] = {0, 0, 1, 1, 1, 0, -1, -1, -1};
// Direction of a cell seen from its neighbour in direction k.
constexpr int towardsCell(int k) { return k > 4 ? k - 4 : k + 4; }
// Cell types of a routing pass.
inline constexpr int kRiverCell = 1;
inline constexpr int kInteriorCell = 2;
inline constexpr int kEdgeCell = 3;
// Degrees to radians as the flow shares have always been computed (not pi/180).
inline constexpr double kShareRadiansPerDegree = 0.017453;
// Shares that changed by at most this since the previous pass count as stable [-].
inline constexpr double kStableShareChange = 0.01;

// Heights around a cell [m]: h[0] the cell, h[k] its neighbour in direction k.
// slopeCounts[k]: the neighbour lies inside the grid in the model area (zone > 0);
// sameZone[k]: it lies inside the grid in the cell's own sub-basin.
struct Neighbourhood {
  float h[9] = {};
  bool slopeCounts[9] = {};
  bool sameZone[9] = {};
};

struct FlowDescent {
  double slope = 0.0;   // steepest gradient towards a neighbour [m/m], negative in a sink
  double aspect = 0.0;  // [deg] clockwise from north
  int mainDirection = 0;
};

// Steepest descent over the neighbours that count; ties between two or more of
// directions 2..8 take the aspect from central differences. cellSize [m].
FlowDescent steepestDescent(const Neighbourhood& n, float cellSize);

// Shares of a cell's outflow, W[1..8] summing to 1 (or all 0), and its main direction (0: none).
struct FlowShares {
  double W[9] = {};
  int mainDirection = 0;
  int type = kEdgeCell;
};

// Main sector of an aspect: [337.5, 22.5) -> 1, [22.5, 67.5) -> 2, ... [292.5, 337.5) -> 8.
int sectorOfAspect(double aspect);

// Shares of an interior cell from its aspect: the main sector and, where the
// plan curvature is not positive and the flow may split, its two neighbours;
// no share uphill. No downhill direction left: the drop shares of an edge cell.
// singleDirection: methods 2 and 4 send all water one way.
FlowShares sectorShares(double aspect, const Neighbourhood& n, bool singleDirection, bool curvatureNotPositive);

// Shares by the drop towards the neighbours of the cell's own sub-basin
// (diagonals by the longer distance); singleDirection: the largest drop takes all.
FlowShares dropShares(const Neighbourhood& n, bool singleDirection);

// Shares of a cell of the given type with the slope and aspect of steepestDescent.
// A river cell keeps none; a flat interior cell, or one with no way down, is treated as an edge cell.
FlowShares flowShares(int type, double slope, double aspect, const Neighbourhood& n, bool singleDirection,
                      bool curvatureNotPositive);

// Directions whose share changed by at most 0.01 between two passes (0..8).
int stableShareCount(const double before[9], const double after[9]);

// Plan curvature from the nine heights z[1..9] (z1 NW, z2 N, z3 NE, z4 W, z5 the
// cell, z6 E, z7 SW, z8 S, z9 SE; z[0] unused). cellSize [m] -> [1/m]; 0 on a plane of no gradient.
float planCurvature(const float z[10], float cellSize);

}  // namespace tarnu
