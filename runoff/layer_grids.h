// The per-layer land-use grids that the runoff modules take from the pool.
#pragma once

#include <string>
#include <vector>

#include "framework/modelobject.h"

namespace tarnu {

// The pool grids base + k for the layers k = 1..layers (element 0 none),
// each declared to hold `holds`; a missing one stops with the "not found in
// memory" error (33).
std::vector<const FloatMatrix*> requireLayerGrids(const modelobject& owner, const std::string& base, int layers,
                                                  const Holds& holds);

}  // namespace tarnu
