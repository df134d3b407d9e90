// Tables that the process modules hand to one another.
#pragma once

#include "framework/memory_handling.h"

namespace tarnu {

// [tracer 0..T][sub-basin 0..N]: row 0 water in mm per time step over the
// sub-basin's area, rows 1..T its concentrations.
using DischargeTable = FloatMatrix;

struct RiverflowRecord;   // per sub-basin channel record shared by soil, groundwater, irrigation, routing
struct RoutingTargets;    // routing connectivity handed to irrigation
struct AbfrelTable;       // routing area table handed to irrigation

}  // namespace tarnu
