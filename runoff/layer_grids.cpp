// The per-layer land-use grids that the runoff modules take from the pool.
#include "runoff/layer_grids.h"

#include "framework/gridpool.h"
#include "surface/etpetr.h"

namespace tarnu {

std::vector<const FloatMatrix*> requireLayerGrids(const modelobject& owner, const std::string& base, int layers,
                                                  const Holds& holds) {
  std::vector<const FloatMatrix*> grids(static_cast<std::size_t>(layers) + 1, nullptr);
  for (int k = 1; k <= layers; ++k) grids[static_cast<std::size_t>(k)] = owner.RequiredPoolGrid(layerGridName(base, k), holds);
  return grids;
}

}  // namespace tarnu
