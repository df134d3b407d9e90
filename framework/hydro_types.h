// Tables that the process modules hand to one another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/memory_handling.h"

namespace tarnu {

// [tracer 0..T][sub-basin 0..N]: row 0 water in mm per time step over the
// sub-basin's area, rows 1..T its concentrations.
using DischargeTable = FloatMatrix;

// The channel that drains one sub-basin, shared by soil, groundwater,
// irrigation and routing (one record per sub-basin row, zero-filled).
struct RiverflowRecord {
  // Of a tributary joined with others at the head of one channel, the record
  // holds its own water: flow, discharge and seepage over its own area.
  double flow_mm[10] = {};          // [0] channel flow [mm per step]; [1..9] its tracer concentrations
  double flowm3s = 0.0;             // channel discharge [m3/s]
  double speed = 0.0;               // flow velocity at that discharge [m/s]
  double catchmentArea = 0.0;       // area flow_mm[0] is given over [km2]
  double riverInfiltration = 0.0;   // river water infiltrated into the soil in the step [m3/s]
  double reserved = 0.0;
  std::int32_t routingElement = 0;  // 1-based routing element; 0 = none
  std::int32_t channel = 0;         // channel within that element
};
// One flow-travel-time zone of a sub-basin, for direct flow or interflow:
// the unsaturated zone and surface routing build and advance them alike.
struct FlowTimeZone {
  double n = 0.0;           // cell weight entering the zone
  double sx = 0.0;          // weighted water travelling in the zone
  double zonenwert = 0.0;   // zone number
  double rel = 0.0;         // share of the sub-basin's cell weight in the zone
  double RelCellSum = 0.0;  // cell weight that has entered the zone
};
// [tracer 0..T][sub-basin 1..N][zone 0..maxzeit]
using FlowTimeZones = std::vector<std::vector<std::vector<FlowTimeZone>>>;

// One tracer's mass that the aquifer's top layer gained (negative: lost) below
// each cell in its solves and that the soil above has not taken into its
// saturated zone yet [concentration * m of water, per unit area]; the cell
// (r, c) at data[r * stride + c]. Owned by the groundwater module.
struct AquiferTracerHandOver {
  double* data = nullptr;
  std::ptrdiff_t stride = 0;
};

struct RoutingTargets;    // routing connectivity handed to irrigation
struct AbfrelTable;       // routing area table handed to irrigation

}  // namespace tarnu
