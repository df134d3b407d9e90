// Runs of one computation at several thread counts, compared bit for bit.
#pragma once

#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "framework/memory_handling.h"
#include "framework/parallel_rows.h"

namespace tarnu::test {

// While it lives, every pass over the rows gets a team, however small its
// grid: a fixture of a few cells then shows what a large basin would.
class TeamsOnSmallGrids {
public:
  TeamsOnSmallGrids() : before_(minCellsForThreads().exchange(0)) {}
  ~TeamsOnSmallGrids() { minCellsForThreads().store(before_); }
  TeamsOnSmallGrids(const TeamsOnSmallGrids&) = delete;
  TeamsOnSmallGrids& operator=(const TeamsOnSmallGrids&) = delete;

private:
  std::int64_t before_;
};

// run() with `threads` OpenMP threads, on a team at every size of grid; the
// former count is restored after.
template <class Run>
auto atThreads(int threads, Run run) {
  const TeamsOnSmallGrids teams;
  const int before = omp_get_max_threads();
  omp_set_num_threads(threads);
  auto result = run();
  omp_set_num_threads(before);
  return result;
}

// Appends the cells 1..nrows x 1..ncols of each grid.
inline void appendCells(std::vector<float>& all, std::initializer_list<const FloatMatrix*> grids, int nrows,
                        int ncols) {
  for (const FloatMatrix* g : grids)
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c) all.push_back((*g)[r][c]);
}

inline void expectSameBits(const std::vector<float>& a, const std::vector<float>& b) {
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
}

}  // namespace tarnu::test
