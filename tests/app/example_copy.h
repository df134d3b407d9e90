// A copy of a test basin or of the examples in a scratch folder, edited by the
// tests that spoil one input and run the program on it.
#pragma once

#include <string>

#include "support/basin_copy.h"

namespace tarnu::test {

// The basins a case can spoil: the small test basin, and the examples with routing
// (basin.cntrl) and with every module, a reservoir and an abstraction (full_basin.cntrl).
inline constexpr const char* kTinyBasin = "app/tiny_basin";
inline constexpr const char* kExampleBasin = "../../examples";

// A copy of a basin (the small test basin unless named) in a scratch folder.
struct ExampleCopy : BasinCopy {
  explicit ExampleCopy(const std::string& tag, const char* source = kTinyBasin) : BasinCopy(tag, source) {}
};

}  // namespace tarnu::test
