// A module's grids among the per-cell arrays of the state set.
#include <vector>

#include "framework/gridpool.h"
#include "framework/teilmodellklasse.h"

namespace tarnu {

void teilmodellklasse::writeStateCellGrid(const std::string& name, const FloatMatrix& grid) {
  if (gridPool == nullptr) return;
  std::vector<double> values(static_cast<std::size_t>(nrows) * static_cast<std::size_t>(ncols));
  std::size_t i = 0;
  // The grid counts rows and columns from 1, the flat array from 0, row by row: with 5 columns,
  // cell (2, 1) goes to index 5. readStateCellGrid walks in the same order, so the two loops must
  // change together.
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) values[i++] = grid[r][c];
  gridPool->stateCells.write(*this, &gridPool->staged, objectName + "." + name, nrows, ncols, 1, values);
}

// The values go into a buffer first, and grid is written only once the read has succeeded; on
// false it keeps its contents.
bool teilmodellklasse::readStateCellGrid(const std::string& name, FloatMatrix& grid, const Bounds& bounds,
                                         MissingStateCells missing) {
  if (gridPool == nullptr) return false;
  std::vector<double> values(static_cast<std::size_t>(nrows) * static_cast<std::size_t>(ncols));
  if (!gridPool->stateCells.read(console(), objectName + "." + name, nrows, ncols, 1, values, bounds, missing, nodata,
                                 true))
    return false;
  std::size_t i = 0;
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) grid[r][c] = static_cast<float>(values[i++]);
  return true;
}

}  // namespace tarnu
