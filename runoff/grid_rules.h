// What the runoff modules' shared grids must hold, declared by each module
// where it asks for the grid: one rule per grid, whichever of them reads it.
#pragma once

#include "framework/grid_values.h"
#include "framework/value_bounds.h"

namespace tarnu {

// A head or an elevation [m]: below sea level too, but nothing beyond the
// deepest trench or the highest summit by far.
inline constexpr Bounds kHeadRange = Bounds::any().atLeast(-1e4).atMost(1e5);
inline Holds headsHold() { return Holds::values().within(kHeadRange); }

// Each cell's area over cellSize^2 [-]: the weight of every sum over cells.
inline Holds relCellAreaHolds() { return Holds::values().above(0); }
// "CellSizeX", "CellSizeY" [m].
inline Holds cellExtentHolds() { return Holds::values().above(0); }

// Water standing on the surface, ponds and the surface store [mm].
inline Holds surfaceWaterHolds() { return Holds::values().atLeast(0); }
// Water reaching the soil in a step ("precipitation", "throughfall0",
// "snowcover_outflow") [mm per step].
inline Holds waterInputHolds() { return Holds::values().atLeast(0); }

// Table rows of the land use and of the soils: whole numbers (a code the
// table does not hold is the module's own business).
inline Holds tableCodeHolds() { return Holds::values().atLeast(0).wholeNumbers(); }
// "vegetation_coverage_degree"k [-].
inline Holds coverageHolds() { return Holds::values().within(Bounds::share()); }

// "irrigation_codes": a row of the irrigation table; no data (like a code
// below 1) is a cell nobody irrigates.
inline Holds irrigationCodeHolds() { return Holds::nodataMeans("no irrigation").atLeast(0).wholeNumbers(); }
// "irrigation_amounts" and "Max_Pumping" [mm per step]: ten metres of water
// in one step is beyond any irrigation or well.
inline Holds irrigationWaterHolds() { return Holds::values().atLeast(0).atMost(1e4); }

// A tracer's concentration or load in a store or an inflow.
inline Holds tracerHolds() { return Holds::values().atLeast(0); }

}  // namespace tarnu
