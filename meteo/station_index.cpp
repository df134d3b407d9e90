// Station buckets and the inverse-distance kernel over the candidates of a query.
#include "meteo/station_index.h"

#include <algorithm>
#include <cmath>

namespace tarnu {

namespace {

// Bound of the bucket count along each axis, so that a tiny reach over a wide
// station field does not allocate a huge table.
constexpr int kMaxBucketsPerAxis = 256;
// Widening of the reach [-] and [m]: far above the rounding of squared
// distances and of the box limits, far below any cell size.
constexpr double kReachRelativeMargin = 1e-9;
// Keeps a margin at radius 0, where the relative part vanishes.
constexpr double kReachAbsoluteMargin = 1e-3;  // [m]

// Puts a coordinate into bucket 0..count-1 and clamps what lies outside: with origin 0, size 1000
// and 4 buckets, 2500 gives 2 and 9000 gives 3. The negated test sends NaN to 0, and both tests
// come before the cast, since converting a double that does not fit an int is undefined.
int bucketOf(double v, double origin, double size, int count) {
  const double k = std::floor((v - origin) / size);
  if (!(k >= 0.0)) return 0;
  if (k >= static_cast<double>(count - 1)) return count - 1;
  return static_cast<int>(k);
}

}  // namespace

// Sorts the stations by counting: one pass counts them per bucket, running sums turn the counts
// into start positions, and a last pass writes the station numbers into one flat array. Call it
// again when stations or reach change, as candidates works on the copied coordinates.
void StationIndex::build(const StationSet& stations, double reachX, double reachY) {
  stationCount_ = std::max(stations.count, 0);
  bucketStart_.clear();
  bucketStations_.clear();
  x_.assign(static_cast<std::size_t>(stationCount_) + 1, 0.0);
  y_.assign(static_cast<std::size_t>(stationCount_) + 1, 0.0);
  bounded_ = std::isfinite(reachX) && std::isfinite(reachY) && reachX >= 0.0 && reachY >= 0.0;
  reachX_ = reachX;
  reachY_ = reachY;
  if (!bounded_ || stationCount_ == 0) return;

  // Stations whose coordinates are not finite never lie within a finite reach.
  double xmin = INFINITY, xmax = -INFINITY, ymin = INFINITY, ymax = -INFINITY;
  for (int i = 1; i <= stationCount_; ++i) {
    x_[static_cast<std::size_t>(i)] = stations.x[i];
    y_[static_cast<std::size_t>(i)] = stations.y[i];
    if (!std::isfinite(stations.x[i]) || !std::isfinite(stations.y[i])) continue;
    xmin = std::min(xmin, stations.x[i]);
    xmax = std::max(xmax, stations.x[i]);
    ymin = std::min(ymin, stations.y[i]);
    ymax = std::max(ymax, stations.y[i]);
  }
  // No station has finite coordinates. One empty bucket is left, and candidates returns nothing
  // because bucketStations_ is empty.
  if (!(xmin <= xmax)) {
    nx_ = ny_ = 1;
    bucketStart_.assign(2, 0);
    return;
  }
  x0_ = xmin;
  y0_ = ymin;
  const auto sizeFor = [](double reach, double span) {
    // A bucket is at least as wide as the reach, so the box around a single point touches at most
    // 3 buckets per axis. A reach of 1000 m over a span of 512000 m gives 2000 m. The fallback of
    // 1 avoids dividing by zero when reach and span are both 0.
    const double size = std::max(reach, span / kMaxBucketsPerAxis);
    return size > 0.0 ? size : 1.0;
  };
  sizeX_ = sizeFor(reachX, xmax - xmin);
  sizeY_ = sizeFor(reachY, ymax - ymin);
  // The extra bucket takes the stations at the far edge: a span of 2500 with size 1000 needs 3. At
  // the upper limit bucketOf clamps them into the last bucket.
  nx_ = std::min(kMaxBucketsPerAxis, static_cast<int>((xmax - xmin) / sizeX_) + 1);
  ny_ = std::min(kMaxBucketsPerAxis, static_cast<int>((ymax - ymin) / sizeY_) + 1);

  const auto bucketCount = static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_);
  bucketStart_.assign(bucketCount + 1, 0);
  std::vector<std::int32_t> bucketOfStation(static_cast<std::size_t>(stationCount_) + 1, -1);
  for (int i = 1; i <= stationCount_; ++i) {
    if (!std::isfinite(stations.x[i]) || !std::isfinite(stations.y[i])) continue;
    const int b = bucketOf(stations.y[i], y0_, sizeY_, ny_) * nx_ + bucketOf(stations.x[i], x0_, sizeX_, nx_);
    bucketOfStation[static_cast<std::size_t>(i)] = b;
    // Counted one place further on, so that after the running sums entry b is the start of bucket
    // b and entry b + 1 its end: counts of 2, 0 and 3 become 0, 2, 2, 5.
    ++bucketStart_[static_cast<std::size_t>(b) + 1];
  }
  for (std::size_t b = 1; b <= bucketCount; ++b) bucketStart_[b] += bucketStart_[b - 1];
  bucketStations_.assign(static_cast<std::size_t>(bucketStart_[bucketCount]), 0);
  // Write positions that move on as stations are placed; bucketStart_ itself must stay as it is
  // for the queries.
  std::vector<std::int32_t> fill(bucketStart_.begin(), bucketStart_.end() - 1);
  for (int i = 1; i <= stationCount_; ++i) {  // ascending within every bucket
    const std::int32_t b = bucketOfStation[static_cast<std::size_t>(i)];
    if (b < 0) continue;
    bucketStations_[static_cast<std::size_t>(fill[static_cast<std::size_t>(b)]++)] = i;
  }
}

void StationIndex::candidates(double xmin, double xmax, double ymin, double ymax,
                              std::vector<std::int32_t>& out) const {
  out.clear();
  if (!bounded_) {
    for (int i = 1; i <= stationCount_; ++i) out.push_back(i);
    return;
  }
  if (stationCount_ == 0 || bucketStations_.empty()) return;
  const double xlo = xmin - reachX_, xhi = xmax + reachX_;
  const double ylo = ymin - reachY_, yhi = ymax + reachY_;
  // Also catches the box of a group without a finite cell, which arrives with its limits reversed
  // at infinity.
  if (!(xlo <= xhi) || !(ylo <= yhi)) return;  // empty or not a number
  const int bx0 = bucketOf(xlo, x0_, sizeX_, nx_), bx1 = bucketOf(xhi, x0_, sizeX_, nx_);
  const int by0 = bucketOf(ylo, y0_, sizeY_, ny_), by1 = bucketOf(yhi, y0_, sizeY_, ny_);
  for (int by = by0; by <= by1; ++by) {
    for (int bx = bx0; bx <= bx1; ++bx) {
      const std::size_t b = static_cast<std::size_t>(by) * static_cast<std::size_t>(nx_) +
                            static_cast<std::size_t>(bx);
      for (std::int32_t k = bucketStart_[b]; k < bucketStart_[b + 1]; ++k) {
        const std::int32_t i = bucketStations_[static_cast<std::size_t>(k)];
        const double sx = x_[static_cast<std::size_t>(i)], sy = y_[static_cast<std::size_t>(i)];
        // Buckets are only a coarse choice, and a box beside the station field is clamped to the
        // edge buckets, so each station is tested against the box itself.
        if (sx >= xlo && sx <= xhi && sy >= ylo && sy <= yhi) out.push_back(i);
      }
    }
  }
  // Stations were gathered bucket by bucket. The kernel's rounded sums depend on the order, so
  // station order is restored.
  std::sort(out.begin(), out.end());
}

void StationIndex::candidatesOfCells(const float* x, const float* y, int first, int last,
                                     std::vector<std::int32_t>& out) const {
  if (!bounded_) {
    // The zeros do not matter: an unbounded index returns all stations before it looks at the box.
    candidates(0.0, 0.0, 0.0, 0.0, out);
    return;
  }
  double xmin = INFINITY, xmax = -INFINITY, ymin = INFINITY, ymax = -INFINITY;
  for (int c = first; c <= last; ++c) {
    const double cx = static_cast<double>(x[c]), cy = static_cast<double>(y[c]);
    if (!std::isfinite(cx) || !std::isfinite(cy)) continue;
    xmin = std::min(xmin, cx);
    xmax = std::max(xmax, cx);
    ymin = std::min(ymin, cy);
    ymax = std::max(ymax, cy);
  }
  candidates(xmin, xmax, ymin, ymax, out);
}

double idwReach(const IdwSettings& s) {
  const double stored = static_cast<double>(s.maxDistance);
  // A radius that is NaN is passed on and leaves the index unbounded in build.
  if (std::isnan(stored)) return stored;
  // Mode 2000 stores the squared radius; the others the radius itself.
  double reach = s.idwWeightMode == 2000 ? std::sqrt(std::max(stored, 0.0)) : std::max(stored, 0.0);
  // In mode 2000 a stored 2.5e9 is a radius of 50000 m and gives a reach of 50000.00105 m.
  return reach * (1.0 + kReachRelativeMargin) + kReachAbsoluteMargin;
}

float idwOverCandidates(const StationSet& st, const IdwSettings& s, double ratio,
                        const std::int32_t* cand, std::size_t count, double x, double y) {
  const float marker = missingMarker(s.dataNodata);
  if (st.count < 1) return marker;
  // The direct kernel's sums, restricted to the candidates: every station
  // left out has weight 0 and would add nothing to either sum.
  float sum = 0.0f;
  double weighted = 0.0;
  for (std::size_t k = 0; k < count; ++k) {
    const int i = cand[k];
    const double v = st.values[i];
    if (!isValidValue(v, s.dataNodata)) continue;
    const double w = idwStationWeight(stationDistance2(st.x[i], st.y[i], x, y, ratio), s);
    // The weight sum is rounded to 32 bits after every station, while the weighted values stay in
    // double. Changing either changes the last bits of the result.
    sum = static_cast<float>(static_cast<double>(sum) + w);
    if (w > 0.0) weighted += w * v;
  }
  // No candidate was valid or none had weight. Otherwise weights 0.5 and 0.25 with values 10 and
  // 16 give 9 / 0.75 = 12.
  if (sum == 0.0f) return marker;
  return static_cast<float>(weighted / static_cast<double>(sum));
}

// The index must have been built from the same stations with a reach that covers these settings
// and the ratio, or stations that carry weight are absent from the sums.
void idwRowIndexed(const StationIndex& index, const StationSet& st, const IdwSettings& s,
                   double ratio, const float* x, const float* y, int first, int last,
                   std::vector<std::int32_t>& scratch, float* out) {
  // Cells 1 to 70 run as 1..32, 33..64 and 65..70. Each query replaces the contents of scratch.
  for (int c0 = first; c0 <= last; c0 += kCellsPerQuery) {
    const int c1 = std::min(last, c0 + kCellsPerQuery - 1);
    index.candidatesOfCells(x, y, c0, c1, scratch);
    for (int c = c0; c <= c1; ++c) {
      out[c] = idwOverCandidates(st, s, ratio, scratch.data(), scratch.size(),
                                 static_cast<double>(x[c]), static_cast<double>(y[c]));
    }
  }
}

}  // namespace tarnu
