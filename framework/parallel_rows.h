// When a pass over the raster rows is worth a team of threads.
#pragma once

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "framework/types.h"

namespace tarnu {

// Below this many cells a pass over the rows runs on the calling thread:
// starting and joining a team costs more than the pass itself (a basin of a
// few hundred cells is no faster on 8 threads than on 1, and on a shared
// machine each team waits for the slowest of its threads).
inline constexpr std::int64_t kMinCellsForThreads = 16384;

// The threshold in force: kMinCellsForThreads, unless a test lowers it to run
// a small grid on a team (see tests/support/thread_compare.h).
inline std::atomic<std::int64_t>& minCellsForThreads() {
  static std::atomic<std::int64_t> cells{kMinCellsForThreads};
  return cells;
}

// Whether a pass over `cells` cells gets a team: the `if` clause of every
// per-row loop of the process modules.
inline bool worthTeam(std::int64_t cells) { return cells >= minCellsForThreads().load(std::memory_order_relaxed); }

// The threads of a region that keeps scratch space per thread: the scratch is
// sized by this count before the region, and the region is started with
// num_threads(this count) and no if clause, which bounds its team. The team of
// a region without the clause may be larger than omp_get_max_threads() said:
// one runtime gives the next region the num_threads of a region that its if
// clause kept on one thread. For the same reason no region here pairs
// num_threads with an if clause.
inline int threadsForTeam(bool team) { return team ? std::max(1, omp_get_max_threads()) : 1; }

// Cells of the valid column ranges of rows 1..nrows.
inline std::int64_t cellCountOf(const ColumnRange* ranges, int nrows) {
  std::int64_t n = 0;
  if (ranges == nullptr) return 0;
  for (int r = 1; r <= nrows; ++r) {
    if (ranges[r].first >= 1 && ranges[r].last >= ranges[r].first) n += ranges[r].last - ranges[r].first + 1;
  }
  return n;
}

}  // namespace tarnu
