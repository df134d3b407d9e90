// A tracer table of one tracer for module tests: its name, and its output
// files in a scratch folder; row 0 unused, as the modules expect.
#pragma once

#include <string>
#include <vector>

#include "control/tracer_info.h"
#include "support/test_support.h"

namespace tarnu::test {

inline std::vector<TracerInfo> oneTracer(const ScratchDir& dir, const std::string& name) {
  std::vector<TracerInfo> table(2);
  table[1].name = name;
  table[1].path = dir.file("");
  table[1].statExt = "sta";
  table[1].gridExt = "grd";
  return table;
}

}  // namespace tarnu::test
