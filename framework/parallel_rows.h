// When a pass over the raster rows is worth a team of threads.
#pragma once

#include <cstdint>

#include "framework/types.h"

namespace tarnu {

// Below this many cells a pass over the rows runs on the calling thread:
// starting and joining a team costs more than the pass itself (a basin of a
// few hundred cells is no faster on 8 threads than on 1).
inline constexpr std::int64_t kMinCellsForThreads = 16384;

// Cells of the valid column ranges of rows 1..nrows.
inline std::int64_t cellCountOf(const ColumnRange* ranges, int nrows) {
  std::int64_t n = 0;
  for (int r = 1; r <= nrows; ++r) {
    if (ranges[r].first >= 1 && ranges[r].last >= ranges[r].first) n += ranges[r].last - ranges[r].first + 1;
  }
  return n;
}

}  // namespace tarnu
