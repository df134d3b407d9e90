// LanduseGridSet: the per-layer state grids of the dynamic phenology that a
// land-use record reads per cell (phenology start, forcing sum, critical
// forcing, start times).
//
// The settings object owns the grids (in the pool) and the sets; the records
// of the dynamic-phenology classes only point to them. Layers are 1..L,
// element 0 is unused. A per-cell array (the start times) lives in
// `cellArrays`: (*cellArrays[S])[row][column][k] for k = 0..valuesPerCell-1.
#pragma once

#include <vector>

#include "framework/memory_handling.h"

namespace tarnu {

struct LanduseGridSet {
  std::vector<FloatMatrix*> layers;        // [0..L], one value per cell
  std::vector<FloatMatrix3D*> cellArrays;  // [0..L], valuesPerCell values per cell
  int valuesPerCell = 0;

  int layerCount() const noexcept {
    const std::size_t n = layers.size() > cellArrays.size() ? layers.size() : cellArrays.size();
    return n > 0 ? static_cast<int>(n) - 1 : 0;
  }
  // The cell's value of a one-value set; the caller gives a layer of the set.
  float value(int layer, int row, int column) const noexcept {
    return (*layers[static_cast<std::size_t>(layer)])[row][column];
  }
  float& value(int layer, int row, int column) noexcept {
    return (*layers[static_cast<std::size_t>(layer)])[row][column];
  }
  // The cell's array 0..valuesPerCell-1 of a per-cell-array set.
  const float* cellArray(int layer, int row, int column) const noexcept {
    return (*cellArrays[static_cast<std::size_t>(layer)])[row][column];
  }
  float* cellArray(int layer, int row, int column) noexcept {
    return (*cellArrays[static_cast<std::size_t>(layer)])[row][column];
  }
};

}  // namespace tarnu
