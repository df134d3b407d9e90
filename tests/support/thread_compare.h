// Runs of one computation at several thread counts, compared bit for bit.
#pragma once

#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "framework/memory_handling.h"

namespace tarnu::test {

// run() with `threads` OpenMP threads; the former count is restored after.
template <class Run>
auto atThreads(int threads, Run run) {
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
