// The check of a read grid's model cells against what its readers declared.
#include "framework/grid_values.h"

#include <ostream>

#include "framework/errors.h"

namespace tarnu {

void checkGridCells(std::ostream& os, const std::string& poolName, const std::string& fileName,
                    const FloatMatrix& grid, const FloatMatrix& zones, int nrows, int ncols, float nodata,
                    const Holds& holds, const std::string& when) {
  const Bounds& bounds = holds.bounds();
  for (int r = 1; r <= nrows; ++r) {
    const float* z = zones[r];
    const float* g = grid[r];
    for (int c = 1; c <= ncols; ++c) {
      if (z[c] == nodata) continue;
      const float v = g[c];
      if (v == nodata) {
        if (holds.nodataAllowed()) continue;
        os << "the grid " << poolName << " (" << fileName << ") holds no data (" << v << ") at row " << r
           << ", column " << c << " inside the model area, " << when << ": every model cell of " << poolName
           << " needs a value. Write one into the file there, or give the grid fill code 1 so that a "
              "neighbour's value fills it\n";
        throwCode(kErrNodataCell);
      }
      if (bounds.admits(v)) continue;
      os << "the grid " << poolName << " (" << fileName << ") holds " << cellText(v) << " at row " << r
         << ", column " << c << " inside the model area, " << when << ": a value of " << poolName << " must be "
         << bounds.describe();
      if (holds.nodataAllowed()) os << ", or no data (" << holds.nodataMeaning() << ")";
      os << "\n";
      throwCode(kErrGridValue);
    }
  }
}

}  // namespace tarnu
