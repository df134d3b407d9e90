// The full example with a daily aquifer under its hourly soils: the layout in
// which the groundwater module solves once a day, at the soil step of hour 24,
// and hands the soils its baseflow evenly over the next day's 24 steps.
#pragma once

#include <string>

#include "support/test_support.h"

namespace tarnu::test {

// Rewrites the text of examples/full_basin.cntrl: the section
// [groundwater_flow] steps 1440 minutes, every other module keeps its hour.
inline void useDailyAquifer(std::string& control) {
  replaceOnce(control, "[groundwater_flow]\n1       active\n$hourly time step [min]\n",
              "[groundwater_flow]\n1       active\n1440    time step [min]: a day, 24 steps of the soils\n");
}

}  // namespace tarnu::test
