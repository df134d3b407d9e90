// Per-cell station weight lists and the per-step sum over them.
#include "meteo/station_weights.h"

#include <utility>

namespace tarnu {

namespace {

bool rowHasCells(const ColumnRange& r) { return r.last >= r.first && r.first >= 1; }

// Calls use(station, weight) for every station with a positive weight at
// cell (r, c), in ascending station order.
template <class Use>
void forEachWeight(const StationSet& stations, const IdwSettings& settings, double ratio,
                   const FloatMatrix& cellX, const FloatMatrix& cellY, int r, int c, Use use) {
  const double x = static_cast<double>(cellX[r][c]);
  const double y = static_cast<double>(cellY[r][c]);
  for (int i = 1; i <= stations.count; ++i) {
    const double w =
        idwStationWeight(stationDistance2(stations.x[i], stations.y[i], x, y, ratio), settings);
    if (w > 0.0) use(i, w);
  }
}

}  // namespace

bool StationWeightTable::build(const StationSet& stations, const IdwSettings& settings,
                               double ratio, const FloatMatrix& cellX, const FloatMatrix& cellY,
                               const ColumnRange* ranges, int nrows, int ncols,
                               std::int64_t maxEntries) {
  offsets_.clear();
  station_.clear();
  weight_.clear();
  ncols_ = ncols;
  stationCount_ = stations.count;
  const std::size_t cellCount = static_cast<std::size_t>(nrows) * static_cast<std::size_t>(ncols);
  std::vector<std::int64_t> offsets(cellCount + 1, 0);

  // Pass 1: count per cell (stored one cell ahead), then a running sum gives the offsets.
#pragma omp parallel for schedule(dynamic, 4)
  for (int r = 1; r <= nrows; ++r) {
    if (!rowHasCells(ranges[r])) continue;
    for (int c = ranges[r].first; c <= ranges[r].last; ++c) {
      std::int64_t n = 0;
      forEachWeight(stations, settings, ratio, cellX, cellY, r, c, [&](int, double) { ++n; });
      offsets[cellIndex(r, c) + 1] = n;
    }
  }
  for (std::size_t k = 1; k <= cellCount; ++k) offsets[k] += offsets[k - 1];
  if (offsets[cellCount] > maxEntries) return false;

  station_.resize(static_cast<std::size_t>(offsets[cellCount]));
  weight_.resize(static_cast<std::size_t>(offsets[cellCount]));

  // Pass 2: each row fills its own slice, stations in ascending order.
#pragma omp parallel for schedule(dynamic, 4)
  for (int r = 1; r <= nrows; ++r) {
    if (!rowHasCells(ranges[r])) continue;
    for (int c = ranges[r].first; c <= ranges[r].last; ++c) {
      std::size_t at = static_cast<std::size_t>(offsets[cellIndex(r, c)]);
      forEachWeight(stations, settings, ratio, cellX, cellY, r, c, [&](int i, double w) {
        station_[at] = i;
        weight_[at] = w;
        ++at;
      });
    }
  }
  offsets_ = std::move(offsets);
  return true;
}

float StationWeightTable::interpolate(int row, int col, const double* values,
                                      float dataNodata) const {
  const std::size_t cell = cellIndex(row, col);
  const std::int64_t first = offsets_[cell];
  const std::int64_t last = offsets_[cell + 1];
  const double validFrom = -static_cast<double>(dataNodata);
  // Same order and precision as the direct kernel: stations with weight 0
  // add nothing to either sum there, so leaving them out changes no bit.
  float sum = 0.0f;
  double weighted = 0.0;
  for (std::int64_t k = first; k < last; ++k) {
    const double v = values[station_[static_cast<std::size_t>(k)]];
    if (v < validFrom) continue;
    const double w = weight_[static_cast<std::size_t>(k)];
    sum = static_cast<float>(static_cast<double>(sum) + w);
    weighted += w * v;
  }
  if (sum == 0.0f) return missingMarker(dataNodata);
  return static_cast<float>(weighted / static_cast<double>(sum));
}

void StationWeightTable::interpolateGrid(const double* values, float dataNodata,
                                         const ColumnRange* ranges, int nrows,
                                         FloatMatrix& out) const {
#pragma omp parallel for schedule(runtime)
  for (int r = 1; r <= nrows; ++r) {
    if (!rowHasCells(ranges[r])) continue;
    float* row = out[r];
    for (int c = ranges[r].first; c <= ranges[r].last; ++c) {
      row[c] = interpolate(r, c, values, dataNodata);
    }
  }
}

}  // namespace tarnu
