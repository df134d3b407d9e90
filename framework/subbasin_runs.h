// The model cells of each sub-basin as runs of neighbouring cells of one row,
// each sub-basin's runs in row order.
//
// A pass that adds cells up per sub-basin may take the sub-basins on several
// threads, one sub-basin per thread at a time, and still add every
// sub-basin's cells in the order of a row-major sweep: each sum keeps its
// order of additions, so its bits are those of the sweep on one thread.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "framework/errors.h"
#include "framework/parallel_rows.h"
#include "framework/types.h"

namespace tarnu {

// Columns first..last of one row.
struct CellRun {
  int row = 0;
  int first = 0;
  int last = 0;
};

class SubbasinRuns {
public:
  // subbasinOf(row, column): the sub-basin 0..subbasins of a cell of the
  // row's column range (from column 1), or a negative value for a cell
  // that is left out. The cells must not change sub-basin after.
  template <class SubbasinOf>
  void build(int subbasins, int nrows, const ColumnRange* ranges, SubbasinOf subbasinOf) {
    const auto n = static_cast<std::size_t>(std::max(subbasins, 0)) + 1;
    std::vector<std::vector<CellRun>> perSubbasin(n);
    std::vector<std::int64_t> cells(n, 0);
    for (int r = 1; r <= nrows; ++r) {
      const ColumnRange range = ranges[r];
      int open = -1;  // sub-basin of the run being extended, -1 for none
      for (int c = std::max(range.first, 1); c <= range.last; ++c) {
        const int j = subbasinOf(r, c);
        if (j < 0 || static_cast<std::size_t>(j) >= n) {
          open = -1;
          continue;
        }
        const auto u = static_cast<std::size_t>(j);
        if (j == open)
          perSubbasin[u].back().last = c;
        else
          perSubbasin[u].push_back(CellRun{r, c, c});
        open = j;
        ++cells[u];
      }
    }
    runs_.clear();
    start_.assign(n + 1, 0);
    order_.clear();
    cellCount_ = 0;
    for (std::size_t j = 0; j < n; ++j) {
      start_[j] = runs_.size();
      runs_.insert(runs_.end(), perSubbasin[j].begin(), perSubbasin[j].end());
      if (cells[j] > 0) order_.push_back(static_cast<int>(j));
      cellCount_ += cells[j];
    }
    start_[n] = runs_.size();
    // The largest first, so that the last sub-basins handed out are short ones.
    std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
      return cells[static_cast<std::size_t>(a)] > cells[static_cast<std::size_t>(b)];
    });
    built_ = true;
  }

  bool built() const { return built_; }
  std::int64_t cellCount() const { return cellCount_; }

  // The runs of one sub-basin, in row order.
  struct Runs {
    const CellRun* first;
    const CellRun* stop;
    const CellRun* begin() const { return first; }
    const CellRun* end() const { return stop; }
  };

  // body(j, runs) for every sub-basin j with cells; the sub-basins in
  // parallel when the cells are worth a team, the largest handed out first.
  // body writes only what belongs to j or to its cells, and best keeps its
  // sums in locals until the sub-basin ends: the entries of the sub-basins
  // next to j in an array share cache lines with j's.
  template <class Body>
  void forEachSubbasin(std::ostream& out, Body body) const {
    ParallelErrorTrap trap(out);
    const int count = static_cast<int>(order_.size());
    // No more threads than sub-basins: a thread without one would only hold up the end of the pass.
    const int threads = std::max(1, std::min(count, threadsForTeam(worthTeam(cellCount_))));
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
    for (int k = 0; k < count; ++k) {
      trap.run([&] {
        const auto j = static_cast<std::size_t>(order_[static_cast<std::size_t>(k)]);
        body(static_cast<int>(j), Runs{runs_.data() + start_[j], runs_.data() + start_[j + 1]});
      });
    }
    trap.rethrowIfFailed();
  }

private:
  std::vector<CellRun> runs_;       // sub-basin after sub-basin, each in row order
  std::vector<std::size_t> start_;  // sub-basins 0..N + 1: the first run of each in runs_
  std::vector<int> order_;          // the sub-basins with cells, most cells first
  std::int64_t cellCount_ = 0;
  bool built_ = false;
};

}  // namespace tarnu
