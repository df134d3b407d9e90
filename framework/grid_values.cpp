// The check of a read grid's model cells against what its readers declared.
#include "framework/grid_values.h"

#include <ostream>

#include "framework/errors.h"

namespace tarnu {

// Compares the model cells of a grid with the declaration in a Holds object and stops at the first
// cell that breaks it, row by row from the top. A cell without data is judged by nodataAllowed, a
// number by the bounds after scaling. For meteorological grids the declaration comes from a table
// searched by variable name. Both matrices are indexed from 1 and must cover nrows by ncols.
void checkGridCells(std::ostream& os, const std::string& poolName, const std::string& fileName,
                    const FloatMatrix& grid, const FloatMatrix& zones, int nrows, int ncols, float nodata,
                    const Holds& holds, const std::string& when, float scale) {
  const Bounds& bounds = holds.bounds();
  for (int r = 1; r <= nrows; ++r) {
    const float* z = zones[r];
    const float* g = grid[r];
    for (int c = 1; c <= ncols; ++c) {
      // The zone grid decides what belongs to the model area; whatever the checked grid holds
      // elsewhere is ignored.
      if (z[c] == nodata) continue;
      const float v = g[c];
      // This compares the value as read, before scaling, because a scaled no-data value would no
      // longer equal nodata and would be judged as a number.
      if (v == nodata) {
        if (holds.nodataAllowed()) continue;
        os << "the grid " << poolName << " (" << fileName << ") holds no data (" << v << ") at row " << r
           << ", column " << c << " inside the model area, " << when << ": every model cell of " << poolName
           << " needs a value. Write one into the file there, or give the grid fill code 1 so that a "
              "neighbour's value fills it\n";
        throwCode(kErrNodataCell);
      }
      // With scale 0.01, a humidity of 65 is checked as 0.65 and passes 0..1, while 120 becomes
      // 1.2 and is refused. The grid itself keeps the unscaled value.
      const float scaled = v * scale;
      if (bounds.admits(scaled)) continue;
      os << "the grid " << poolName << " (" << fileName << ") holds " << cellText(v);
      if (scale != 1.0f) os << " (" << cellText(scaled) << " with its scaling factor " << cellText(scale) << ")";
      os << " at row " << r
         << ", column " << c << " inside the model area, " << when << ": a value of " << poolName << " must be "
         << bounds.describe();
      if (holds.nodataAllowed()) os << ", or no data (" << holds.nodataMeaning() << ")";
      os << "\n";
      throwCode(kErrGridValue);
    }
  }
}

Holds meteorologicalGridHolds(const std::string& name) {
  struct Quantity {
    const char* name;
    Holds holds;
  };
  // Relative humidity and sunshine are shares (the evapotranspiration takes
  // 1 - humidity as the dryness); radiation sums [Wh/m2] and wind [m/s] are
  // never negative.
  static const Quantity kQuantities[] = {
      {"temperature", Holds::values().atLeast(-100.0).atMost(100.0)},
      {"corr_temperature", Holds::values().atLeast(-100.0).atMost(100.0)},
      {"precipitation", Holds::values().atLeast(0.0)},
      {"air_humidity", Holds::values().atLeast(0.0).atMost(1.0)},
      {"air_humidity_14", Holds::values().atLeast(0.0).atMost(1.0)},
      {"wind_speed", Holds::values().atLeast(0.0)},
      {"global_radiation", Holds::values().atLeast(0.0)},
      {"sunshine_duration", Holds::values().atLeast(0.0).atMost(1.0)},
  };
  // Names must match exactly, including case; a name that matches no entry falls through to a
  // declaration without a range.
  for (const Quantity& q : kQuantities)
    if (name == q.name) return q.holds;
  return Holds::values();
}

}  // namespace tarnu
