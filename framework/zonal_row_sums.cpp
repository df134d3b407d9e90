// Per-row partial sums of a zonal statistic's step, added in row order.
#include "framework/zonal_row_sums.h"

#include <omp.h>

#include <algorithm>

#include "framework/parallel_rows.h"

namespace tarnu {

namespace {

bool rowHasCells(const ColumnRange& r) { return r.first >= 1 && r.last >= r.first; }

}  // namespace

void ZonalRowSums::prepare(const FloatMatrix& zones, float nodata, const ColumnRange* ranges, int nrows,
                           const std::int32_t* zoneCodeIndex, int maxCode) {
  zones_ = &zones;
  ranges_ = ranges;
  zoneCodeIndex_ = zoneCodeIndex;
  nodata_ = nodata;
  nrows_ = nrows;
  maxCode_ = maxCode;
  team_ = worthTeam(cellCountOf(ranges, nrows));
  rowStart_.assign(static_cast<std::size_t>(std::max(nrows, 0)) + 2, 0);
  rowZones_.clear();
  std::int32_t largest = 0;
  std::vector<char> seen;
  for (int i = 1; i <= nrows; ++i) {
    rowStart_[static_cast<std::size_t>(i)] = static_cast<std::int64_t>(rowZones_.size());
    if (!rowHasCells(ranges[i])) continue;
    const std::size_t first = rowZones_.size();
    for (int j = ranges[i].first; j <= ranges[i].last; ++j) {
      if (zones[i][j] == nodata) continue;
      const int code = static_cast<int>(zones[i][j]);
      if (code < 0 || code > maxCode) continue;
      const std::int32_t zone = zoneCodeIndex[code];
      if (static_cast<std::size_t>(zone) >= seen.size()) seen.resize(static_cast<std::size_t>(zone) + 1, 0);
      if (seen[static_cast<std::size_t>(zone)]) continue;
      seen[static_cast<std::size_t>(zone)] = 1;
      rowZones_.push_back(zone);
      largest = std::max(largest, zone);
    }
    for (std::size_t k = first; k < rowZones_.size(); ++k) seen[static_cast<std::size_t>(rowZones_[k])] = 0;
  }
  rowStart_[static_cast<std::size_t>(std::max(nrows, 0)) + 1] = static_cast<std::int64_t>(rowZones_.size());
  partials_.assign(rowZones_.size(), Partial{});
  slotSize_ = static_cast<std::size_t>(largest) + 1;
  slotOfZone_.assign(static_cast<std::size_t>(omp_get_max_threads()), std::vector<std::int32_t>(slotSize_, 0));
}

template <class Weight>
void ZonalRowSums::gatherRows(const FloatMatrix& values, Weight weight) {
  gatherCells([&](int i, int j, Partial& p) {
    const double w = weight(i, j);
    p.count += 1.0;
    p.weight += w;
    p.sum += w * static_cast<double>(values[i][j]);
  });
}

void ZonalRowSums::addStep(zonalstatistic& statistic, const FloatMatrix& values) {
  if (statistic.isOff() || zones_ == nullptr) return;
  gatherRows(values, [&](int i, int j) { return statistic.cellWeight(i, j); });
  for (std::size_t k = 0; k < rowZones_.size(); ++k) {
    statistic.AddPartial(rowZones_[k], partials_[k].count, partials_[k].weight, partials_[k].sum);
  }
}

void ZonalRowSums::sumStep(const FloatMatrix& values, const FloatMatrix* areaGrid, const PartialSink& add) {
  if (zones_ == nullptr) return;
  gatherRows(values, [&](int i, int j) {
    if (areaGrid != nullptr) {
      const float a = (*areaGrid)[i][j];
      if (a > kNoAreaWeight) return static_cast<double>(a);
    }
    return 1.0;
  });
  for (std::size_t k = 0; k < rowZones_.size(); ++k) add(rowZones_[k], partials_[k].count, partials_[k].weight, partials_[k].sum);
}

}  // namespace tarnu
