// A grid pool of generated square grids, the common ground of the benchmarks
// that build one process module on a synthetic basin.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/gridpool.h"
#include "framework/teilmodellklasse.h"

namespace tarnu::bench {

struct BenchPool {
  explicit BenchPool(int sideCells) : side(sideCells) { helper->gridPool = &pool; }

  // A side x side grid filled with value, registered under name in the next free entry.
  FloatMatrix& add(const std::string& name, float value) {
    grids.push_back(std::make_unique<FloatMatrix>(FloatMatrix::allocate(console, side, side, name.c_str())));
    grids.back()->fill(value);
    helper->RegisterGridInNextFreeEntry(name, grids.back().get(), nullptr, 0, name, 0);
    return *grids.back();
  }

  int side;
  std::ostringstream console;
  GridPool pool;
  std::unique_ptr<modelobject> helper = std::make_unique<modelobject>(console, "x");
  std::vector<std::unique_ptr<FloatMatrix>> grids;
};

}  // namespace tarnu::bench
