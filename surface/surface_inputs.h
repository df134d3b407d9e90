// What the inputs of evapotranspiration, snow and interception must hold: the
// grids in the model area, one rule per quantity, so that two modules reading
// the same grid declare it alike (the ranges are those of the quantity and of
// what the kernels can take, wide enough for any basin); and the reading of a
// bounded float from a section.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/grid_values.h"
#include "framework/modelobject.h"

namespace tarnu::surface_inputs {

// Air temperature [degC].
inline Holds airTemperature() { return Holds::values().atLeast(-100.0).atMost(100.0); }
// Precipitation, rain, snow [mm per step].
inline Holds precipitation() { return Holds::values().atLeast(0.0); }
// Global radiation [Wh/m2 per step]; a net radiation may be negative.
inline Holds globalRadiation() { return Holds::values().atLeast(0.0); }
inline Holds netRadiation() { return Holds::values(); }
// Relative sunshine duration and relative air humidity [-]: shares, as the kernels use them.
inline Holds relativeShare() { return Holds::values().atLeast(0.0).atMost(1.0); }
// Vapour pressure and air pressure [hPa], wind speed [m/s].
inline Holds vapourPressure() { return Holds::values().atLeast(0.0); }
inline Holds airPressure() { return Holds::values().above(0.0); }
inline Holds windSpeed() { return Holds::values().atLeast(0.0); }
// Elevation [m]: from below the deepest dry land to above the highest summit.
inline Holds elevation() { return Holds::values().atLeast(-1000.0).atMost(10000.0); }
// Albedo [-].
inline Holds albedo() { return Holds::values().atLeast(0.0).atMost(1.0); }
// Lakes: a code above 0 marks a lake cell.
inline Holds lakeCodes() { return Holds::nodataMeans("no lake"); }
// Glaciers: 1 ice, 2 firn; their codes are checked where the grid is read.
inline Holds glacierCodes() { return Holds::nodataMeans("no glacier"); }
// Solute concentrations of an inflow [mass per mm].
inline Holds concentration() { return Holds::values().atLeast(0.0); }

// A grid of vegetation layer `layer` (1 the top): the top layer has a land
// use in every model cell; a lower layer of a stack may have none in a cell,
// and its grids hold no data there.
inline Holds vegetationLayer(int layer, const Holds& values) {
  if (layer <= 1) return values;
  return Holds::nodataMeans("no vegetation in this layer").within(values.bounds());
}
// The land-use layer grid: indices into the land-use table, from 1 (after
// the settings replaced the codes); layer 0 is the multilayer grid "landuse".
inline Holds landuseIndex(int layer) { return vegetationLayer(layer, Holds::values().atLeast(1.0).wholeNumbers()); }

}  // namespace tarnu::surface_inputs
