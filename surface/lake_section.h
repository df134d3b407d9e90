// The "[lake_model]" section as evapotranspiration and snow read it.
#pragma once

#include <string>

namespace tarnu {

class modelobject;

// Without a pool grid "lake_codes" prints the lake warning for the module and
// returns; lake modelling is then off for it. Lake grids in the pool need the
// lake computation, which this build does not contain: refused with a message.
void readLakeSectionHead(modelobject& module, const std::string& sectionName);

}  // namespace tarnu
