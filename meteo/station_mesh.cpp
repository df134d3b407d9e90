// Station-network geometry: rotation, orientation, neighbour windows,
// look-up stations and mesh columns.
#include "meteo/station_mesh.h"

#include <cmath>
#include <deque>

namespace tarnu {

// Finds how a station network is tilted and how its stations lie beside each other. The directions
// to nearest neighbours give the tilt, points are turned back by it about a corner, and windows of
// one mesh spacing around a station then find the stations beside it. Corner look-up and mesh
// columns are chains of such window searches and need coordinates that are already rotated. The
// tilt is found in degrees, but the rotation takes radians. Stations count from 1, and 0 stands
// for none.
void rotateOffset(double dx, double dy, double r, double xll, double yll, double slope, double& xr,
                  double& yr) {
  double angle;
  if (dx != 0.0) {
    angle = std::atan2(dy, dx);
  } else {
    // With dy = 0 as well, the angle does not matter when r is the length of the offset: it is 0
    // and the result is the corner itself.
    angle = dy > 0.0 ? kMeshQuarterTurn : -kMeshQuarterTurn;
  }
  xr = xll + r * std::cos(angle - slope);
  yr = yll + r * std::sin(angle - slope);
}

// The distance to the corner is kept and only the angle changes: an offset of (0, 10) with a slope
// of a quarter turn becomes (10, 0).
void rotatePointAbout(double x, double y, double xll, double yll, double slope, double& xr, double& yr) {
  const double dx = x - xll;
  const double dy = y - yll;
  rotateOffset(dx, dy, std::sqrt(dx * dx + dy * dy), xll, yll, slope, xr, yr);
}

namespace {

// Negative on purpose: in the distance array it also means that no candidate has been accepted
// yet.
constexpr int kNoNeighbour = -9999;
constexpr int kHistogramSize = 37;
constexpr int kDirectionBins = 18;  // 10 degrees wide, centred on multiples of 10

// Bin of a direction g [deg] in [-90, 90].
int directionBin(double g) {
  // The 5 added to 360 centres the bins, and the last remainder joins opposite directions: 47
  // falls into bin 5, -7 into bin 17 (around 170), and both -90 and 90 into bin 9.
  return static_cast<int>(std::fmod(std::trunc(std::fmod(g + 365.0, 360.0) / 10.0), kDirectionBins));
}

// Nearest neighbour of every station, where a station does not take as its
// neighbour one that already chose it; the candidate last seen overrides the
// choice when it is markedly nearer. kNoNeighbour when every candidate was
// rejected (a single station, or the second of two).
std::vector<int> nearestNeighbours(const double* x, const double* y, int n) {
  std::vector<int> nb(static_cast<std::size_t>(n) + 1, 0);
  std::vector<double> nd(static_cast<std::size_t>(n) + 1, 0.0);
  int lastJ = 0;
  double lastD2 = 0.0;  // carried over from station to station
  for (int i = 1; i <= n; ++i) {
    nb[i] = kNoNeighbour;
    nd[i] = kNoNeighbour;
    for (int j = 1; j <= n; ++j) {
      if (j == i) continue;
      const double dx = x[j] - x[i];
      const double dy = y[j] - y[i];
      const double d2 = dx * dx + dy * dy;
      if (nd[i] < 0.0) {
        if (nb[j] != i) {
          nd[i] = d2;
          nb[i] = j;
        }
        // Remembered even when the candidate was rejected, because the check after the loop may
        // still fall back on it.
        lastJ = j;
        lastD2 = d2;
      } else if (d2 < nd[i]) {
        lastJ = j;
        lastD2 = d2;
        if (nb[j] != i) {
          nd[i] = d2;
          nb[i] = j;
        }
      }
    }
    if (nd[i] > 0.0) {
      // A rejected candidate wins if the accepted one is more than 1 percent farther in squared
      // distance: 400 against 100 is replaced, 100.5 against 100 is kept.
      if (nd[i] > 1.01 * lastD2) {
        nb[i] = lastJ;
        nd[i] = lastD2;
      }
      nd[i] = std::sqrt(nd[i]);
    }
  }
  return nb;
}

}  // namespace

MeshOrientation findMeshOrientation(const double* x, const double* y, int n) {
  MeshOrientation o;
  if (n < 1) return o;
  const std::vector<int> nb = nearestNeighbours(x, y, n);
  // Direction [deg] to the neighbour, folded into [-90, 90]; stations without
  // a neighbour have none and stay out of the histogram.
  std::vector<double> g(static_cast<std::size_t>(n) + 1, 0.0);
  double histogram[kHistogramSize] = {};
  for (int i = 1; i <= n; ++i) {
    if (nb[i] < 1) continue;
    double a = std::atan2(y[nb[i]] - y[i], x[nb[i]] - x[i]);
    // Only the line matters, not which end it is seen from: 135 degrees becomes -45.
    if (a > kMeshQuarterTurn) a -= kMeshHalfTurn;
    if (a < -kMeshQuarterTurn) a += kMeshHalfTurn;
    g[i] = a * 180.0 / kMeshHalfTurn;
    histogram[directionBin(g[i])] += 1.0;
  }
  int fullest = 0;
  for (int b = 1; b < kHistogramSize - 1; ++b)
    if (histogram[b] > histogram[fullest]) fullest = b;

  int count = 0;
  double total = 0.0;
  for (int i = 1; i <= n; ++i) {
    if (nb[i] < 1 || directionBin(g[i]) != fullest) continue;
    double w = std::fmod(g[i] + 360.0, 180.0);
    // Bin 0 lies on both sides of zero. A direction of -3 has become 177 and is put back to -3;
    // averaged with 3 it would otherwise give 90 instead of 0.
    if (fullest == 0 && w > 5.0) w -= 180.0;
    if (w < 10.0 * fullest - 5.0 || w > 10.0 * fullest + 5.0) continue;
    ++count;
    total += w;
  }
  if (count == 0) return o;
  float slope = static_cast<float>(total / count);
  if (slope > 45.0f) slope -= 90.0f;
  // A network tilted by no more than 0.001 degrees keeps the default orientation.
  if (std::fabs(slope) > 0.001f) {
    o.slopeDegrees = slope;
    o.ratio = kTiltedNetworkRatio;
  }
  return o;
}

int stationBeside(const StationSet& rotated, int s, MeshSide side, const MeshSpacing& spacing) {
  // No station in, no station out: this lets callers chain searches without checking each step.
  if (s < 1) return 0;
  const double h = spacing.horizontal;
  const double v = spacing.vertical;
  const double f = spacing.windowFactor;
  const double x = rotated.x[s];
  const double y = rotated.y[s];
  switch (side) {
    case MeshSide::Left:
      // With h = 1000, v = 800 and f = 0.3 the window runs from -1300 to -700 in x and from -240
      // to 240 in y, as offsets from station s.
      return findStationInWindow(rotated, x, y, -(1 + f) * h, -(1 - f) * h, -f * v, f * v);
    case MeshSide::Right:
      return findStationInWindow(rotated, x, y, (1 - f) * h, (1 + f) * h, -f * v, f * v);
    case MeshSide::Above:
      return findStationInWindow(rotated, x, y, -f * h, f * h, (1 - f) * v, (1 + f) * v);
    case MeshSide::Below:
      return findStationInWindow(rotated, x, y, -f * h, f * h, -(1 + f) * v, -(1 - f) * v);
  }
  return 0;
}

CornerStations chooseLookupCorners(const StationSet& rotated, const MeshSpacing& spacing, double x, double y) {
  CornerStations c;
  int nearest = 0;
  double best = 1e30;
  for (int i = 1; i <= rotated.count; ++i) {
    const double d = std::sqrt(stationDistance2(rotated.x[i], rotated.y[i], x, y, 1.0));
    // Of equally near stations the first is kept. A distance that is NaN fails the test, so such a
    // station is not chosen.
    if (d < best) {
      best = d;
      nearest = i;
    }
  }
  if (nearest == 0) return c;
  const double dx = rotated.x[nearest] - x;
  const double dy = rotated.y[nearest] - y;
  auto beside = [&](int s, MeshSide side) { return stationBeside(rotated, s, side, spacing); };
  // The signs tell on which side of the point the nearest station lies, and so which corner it is.
  // Two corners are searched from it directly; the opposite one is reached through one of them and
  // stays 0 if that one is absent. A point exactly on a station takes it as lower left.
  if (dx > 0 && dy > 0) {
    c.upperRight = nearest;
    c.upperLeft = beside(nearest, MeshSide::Left);
    c.lowerLeft = beside(c.upperLeft, MeshSide::Below);
    c.lowerRight = beside(nearest, MeshSide::Below);
  } else if (dx > 0) {
    c.lowerRight = nearest;
    c.lowerLeft = beside(nearest, MeshSide::Left);
    c.upperLeft = beside(c.lowerLeft, MeshSide::Above);
    c.upperRight = beside(nearest, MeshSide::Above);
  } else if (dy > 0) {
    c.upperLeft = nearest;
    c.lowerLeft = beside(nearest, MeshSide::Below);
    c.lowerRight = beside(c.lowerLeft, MeshSide::Right);
    c.upperRight = beside(nearest, MeshSide::Right);
  } else {
    c.lowerLeft = nearest;
    c.upperLeft = beside(nearest, MeshSide::Above);
    c.upperRight = beside(c.upperLeft, MeshSide::Right);
    c.lowerRight = beside(nearest, MeshSide::Right);
  }
  return c;
}

std::vector<std::vector<int>> stationMeshColumns(const StationSet& rotated, const MeshSpacing& spacing) {
  std::vector<std::vector<int>> columns;
  const int n = rotated.count;
  if (n < 1) return columns;
  std::vector<int> available(static_cast<std::size_t>(n) + 1, 1);
  available[0] = 0;
  auto free = [&](int s) { return s > 0 && available[static_cast<std::size_t>(s)] != 0; };
  // Each round starts at the leftmost free station, follows the mesh down and then up from the
  // same start, and so lists the column from top to bottom.
  do {
    int start = 0;
    double leftmost = 1e40;
    for (int i = 1; i <= n; ++i) {
      if (available[static_cast<std::size_t>(i)] != 0 && rotated.x[i] < leftmost) {
        leftmost = rotated.x[i];
        start = i;
      }
    }
    // Without this exit the loop could go on forever, as a round without a start marks no station
    // as used.
    if (start == 0) break;  // no free station with a usable x
    std::deque<int> column;
    for (int s = start; free(s); s = stationBeside(rotated, s, MeshSide::Below, spacing)) {
      // Marked before the next search, so a chain that leads back to a station of its own or of an
      // earlier column ends there.
      available[static_cast<std::size_t>(s)] = 0;
      column.push_back(s);
    }
    for (int s = stationBeside(rotated, start, MeshSide::Above, spacing); free(s);
         s = stationBeside(rotated, s, MeshSide::Above, spacing)) {
      column.push_front(s);
      available[static_cast<std::size_t>(s)] = 0;
    }
    columns.emplace_back(column.begin(), column.end());
  } while (anyStationLeft(available.data(), n) == 1);
  return columns;
}

// All cells lie in one block, and rowTable_ points to the start of each row. Row 0 and column 0
// exist so that indices can start at 1: 2 rows and 3 columns take 12 cells, with rows at 0, 4 and
// 8. The pointers hold only while cells_ keeps its storage.
LookupGrid::LookupGrid(int rows, int cols)
    : cells_(static_cast<std::size_t>(rows + 1) * static_cast<std::size_t>(cols + 1), 0),
      rowTable_(static_cast<std::size_t>(rows) + 1) {
  for (int r = 0; r <= rows; ++r)
    rowTable_[static_cast<std::size_t>(r)] = cells_.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(cols + 1);
}

// Compares only the number of stations per column, not their positions. Without columns the loop
// never calls front() and the answer is true.
bool meshIsRegular(const std::vector<std::vector<int>>& columns) {
  for (const auto& c : columns)
    if (c.size() != columns.front().size()) return false;
  return true;
}

}  // namespace tarnu
