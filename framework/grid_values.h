// What the grids that modules read cell by cell may hold inside the model
// area: for some, no data is meaningful (no glacier, no fixed head, no lake);
// for the others a no-data cell would enter the water balance as the number
// -9999. One declaration serves every place a grid is read from its file.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "framework/memory_handling.h"

namespace tarnu {

// A no-data cell left inside the model area after the grid's fill code acted.
inline constexpr int kErrNodataCell = 25;

enum class GridCells {
  Undeclared,      // a grid no module reads by this name (a user's own)
  MayHoldNodata,   // no data is a value of its own meaning
  MustHoldValues,  // every model cell needs a number
};

// The declaration of a pool name; layer and tracer numbers in the name
// ("gw_k_x_2", "root_depth1", "concflux_tracer_3_input") are its family's.
GridCells declaredGridCells(std::string_view poolName);

// Stops with kErrNodataCell when a grid that must hold values holds the
// no-data value in a cell of the model area (zones not no-data), naming the
// grid, its file, the cell and when ("at set-up", "read again on 1.6.2014").
void refuseNodataCells(std::ostream& os, const std::string& poolName, const std::string& fileName,
                       const FloatMatrix& grid, const FloatMatrix& zones, int nrows, int ncols, float nodata,
                       const std::string& when);

}  // namespace tarnu
