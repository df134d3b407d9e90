// Buckets of station positions, so that a query by search radius tests only
// the stations near a group of cells instead of every station.
//
// A query gives the stations whose coordinates lie in a box around the cells
// (the cells' bounding box widened by the reach), in ascending station order:
// the order every kernel sums in, so that a kernel run over the candidates
// gives the bits of the kernel run over all stations, as long as no station
// outside the box can count (weight 0 or farther than the reach).
#pragma once

#include <cstdint>
#include <vector>

#include "meteo/interpolation_kernels.h"

namespace tarnu {

class StationIndex {
public:
  // Stations 1..n of `stations` (x, y [m]; values are not read). reachX,
  // reachY [m]: the largest coordinate difference at which a station may
  // still count. A reach that is not finite or negative leaves the index
  // unbounded: every station is a candidate of every query.
  void build(const StationSet& stations, double reachX, double reachY);

  bool bounded() const { return bounded_; }
  int stationCount() const { return stationCount_; }

  // Replaces `out` by the stations inside [xmin - reachX, xmax + reachX] x
  // [ymin - reachY, ymax + reachY], ascending; all stations 1..n when
  // unbounded. A box that is not finite gives no station when bounded.
  void candidates(double xmin, double xmax, double ymin, double ymax,
                  std::vector<std::int32_t>& out) const;

  // The candidates of the cells (x[c], y[c]) [m] for c in first..last, by
  // the cells' bounding box; cells with coordinates that are not finite have
  // no station within any finite reach and are left out of the box.
  void candidatesOfCells(const float* x, const float* y, int first, int last,
                         std::vector<std::int32_t>& out) const;

private:
  std::vector<std::int32_t> bucketStart_;  // nx * ny + 1
  std::vector<std::int32_t> bucketStations_;
  std::vector<double> x_, y_;              // 1..n, copies of the coordinates
  double x0_ = 0.0, y0_ = 0.0;             // lower-left corner of bucket (0, 0) [m]
  double sizeX_ = 1.0, sizeY_ = 1.0;       // bucket size [m]
  double reachX_ = 0.0, reachY_ = 0.0;     // [m]
  int nx_ = 0, ny_ = 0;
  int stationCount_ = 0;
  bool bounded_ = false;
};

// The reach [m] of the inverse-distance settings: no station farther than it
// gets a positive weight. Widened slightly over the radius so that rounding
// of the squared distance cannot bring a station back inside. Not finite when
// the radius is not (the index then tests every station).
double idwReach(const IdwSettings& s);

// Inverse-distance value at (x, y) over the candidate stations `cand`
// (ascending, count of them) of `st`; ratio scales x distances (1 isotropic).
// Bit for bit the value of the direct kernel over all stations when the
// candidates hold every station with a positive weight. Writes no buffer.
float idwOverCandidates(const StationSet& st, const IdwSettings& s, double ratio,
                        const std::int32_t* cand, std::size_t count, double x, double y);

// Columns per group of cells that share one candidate query; small enough
// that the group's box stays close to the search circle.
inline constexpr int kCellsPerQuery = 32;

// Inverse-distance values of the cells first..last of one row (cell
// coordinates x[c], y[c] [m]) into out[c], each group of kCellsPerQuery
// columns over the candidates of its box. `scratch` is the caller's.
void idwRowIndexed(const StationIndex& index, const StationSet& st, const IdwSettings& s,
                   double ratio, const float* x, const float* y, int first, int last,
                   std::vector<std::int32_t>& scratch, float* out);

}  // namespace tarnu
