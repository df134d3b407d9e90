// Generated basins of the interpolation benchmarks: coordinate grids of a
// square raster and stations scattered over it with a tenth of them missing.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/memory_handling.h"

namespace tarnu::bench {

// Cell coordinates of a side x side raster of cellSize [m], origin at the lower-left corner.
inline void fillCellCoordinates(FloatMatrix& cx, FloatMatrix& cy, int side, float cellSize) {
#pragma omp parallel for schedule(static)
  for (int r = 1; r <= side; ++r) {
    for (int c = 1; c <= side; ++c) {
      cx[r][c] = static_cast<float>(c - 1) * cellSize;
      cy[r][c] = static_cast<float>(side - r) * cellSize;
    }
  }
}

// Appends `count` stations (1-based arrays, entry 0 present) spread over a
// square of `extent` [m]; a tenth of the values are the missing marker.
inline void scatterStations(int count, double extent, float dataNodata, std::vector<double>& sx,
                            std::vector<double>& sy, std::vector<double>& sv) {
  std::uint32_t seed = 2024u;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / 16777216.0;
  };
  for (int i = 1; i <= count; ++i) {
    sx.push_back(next() * extent);
    sy.push_back(next() * extent);
    sv.push_back(next() < 0.1 ? -static_cast<double>(dataNodata) - 1.0 : next() * 20.0);
  }
}

}  // namespace tarnu::bench
