// Groundwater flow: the model cells of each sub-basin as runs of columns in
// row order, so that a statistic gathers every sub-basin on a thread of its
// own and still adds each sub-basin's cells in the order of the raster.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/memory_handling.h"
#include "framework/types.h"

namespace tarnu {

class GwZoneRuns {
public:
  struct Run {
    int row, first, last;  // columns first..last of the row, all of one sub-basin
  };

  // Model cells (zone value above nodata) of each row's column range, in
  // sub-basin zoneCodeIndex[code]. The zone grid must not change after.
  void build(const FloatMatrix& zones, float nodata, const ColumnRange* ranges, int nrows,
             const std::int32_t* zoneCodeIndex);
  bool built() const { return !start_.empty(); }
  // Sub-basins that hold cells, the largest first: a team that takes them in
  // this order ends on small ones.
  const std::vector<std::int32_t>& zones() const { return zones_; }
  // Calls cell(row, column) for every cell of sub-basin zone in row order.
  template <class Cell>
  void forEachCell(std::int32_t zone, Cell&& cell) const {
    const auto z = static_cast<std::size_t>(zone);
    for (std::size_t k = start_[z]; k < start_[z + 1]; ++k)
      for (int c = runs_[k].first; c <= runs_[k].last; ++c) cell(runs_[k].row, c);
  }

private:
  std::vector<Run> runs_;            // by sub-basin, each in row order
  std::vector<std::size_t> start_;   // sub-basins 0..max + 1 into runs_
  std::vector<std::int32_t> zones_;
};

}  // namespace tarnu
