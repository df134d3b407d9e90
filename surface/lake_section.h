// The "[lake_model]" section as evapotranspiration and snow read it.
#pragma once

#include <string>

namespace tarnu {

class modelobject;

// Without a pool grid "lake_codes" prints the lake warning for the module and
// returns 0: lake modelling is off for it. With the grid, reads the section's
// first value (lake model on when not 0) and returns it; 0 lets the run go on
// with lakes switched off. Lakes switched on need the lake computation,
// which this build does not contain: refused with a message and code 120.
int readLakeSectionHead(modelobject& module, const std::string& sectionName);

}  // namespace tarnu
