// Generated basins of the interpolation benchmarks: a square raster of 100 m
// cells with its coordinate grids and stations scattered over it, a tenth of
// their values missing; inverse-distance settings with a 20 km radius.
#pragma once

#include <cstdint>
#include <sstream>
#include <vector>

#include "framework/memory_handling.h"
#include "framework/types.h"
#include "meteo/interpolation_kernels.h"

namespace tarnu::bench {

inline constexpr float kCell = 100.0f;            // [m]
inline constexpr float kNodata = 9999.0f;
inline constexpr float kSearchRadius = 20000.0f;  // [m]

struct GeneratedRaster {
  std::ostringstream console;
  int side;
  FloatMatrix cx;
  FloatMatrix cy;
  FloatMatrix out;
  std::vector<ColumnRange> ranges;
  std::vector<double> sx{0.0}, sy{0.0}, sv{0.0};  // stations 1..n

  GeneratedRaster(int sideCells, int stations)
      : side(sideCells),
        cx(FloatMatrix::allocate(console, side, side, "x")),
        cy(FloatMatrix::allocate(console, side, side, "y")),
        out(FloatMatrix::allocate(console, side, side, "out")),
        ranges(static_cast<std::size_t>(side) + 1, ColumnRange{1, side}) {
#pragma omp parallel for schedule(static)
    for (int r = 1; r <= side; ++r) {
      for (int c = 1; c <= side; ++c) {
        cx[r][c] = static_cast<float>(c - 1) * kCell;
        cy[r][c] = static_cast<float>(side - r) * kCell;
      }
    }
    std::uint32_t seed = 2024u;
    auto next = [&seed]() {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<double>(seed >> 8) / 16777216.0;
    };
    const double extent = static_cast<double>(side) * kCell;
    for (int i = 1; i <= stations; ++i) {
      sx.push_back(next() * extent);
      sy.push_back(next() * extent);
      sv.push_back(next() < 0.1 ? -static_cast<double>(kNodata) - 1.0 : next() * 20.0);
    }
  }
  StationSet set() const { return StationSet{static_cast<int>(sx.size()) - 1, sv.data(), sx.data(), sy.data()}; }
};

inline IdwSettings idwSettings(float weight) {
  IdwSettings s;
  s.dataNodata = kNodata;
  s.idwWeight = weight;
  s.idwWeightMode = idwWeightModeOf(weight);
  s.maxDistance = storedSearchRadius(kSearchRadius, weight);
  return s;
}

}  // namespace tarnu::bench
