// An object's arrays among the per-cell state of the state set.
#include <vector>

#include "framework/gridpool.h"
#include "framework/modelobject.h"

namespace tarnu {

namespace {

// The key under which the values are stored is the object's name, a dot and the array's name, so
// equal array names in two differently named objects stay apart. Without a grid pool the call
// returns and nothing is written.
template <class T>
void writeArray(modelobject& m, const std::string& name, int perCell, std::span<const T> values) {
  if (m.gridPool == nullptr) return;
  m.gridPool->stateCells.write(m, &m.gridPool->staged, m.objectName + "." + name, m.nrows, m.ncols, perCell, values);
}

// Builds the same key as writeArray, so an array is found again only under an unchanged object
// name. False also stands for an object without a grid pool, in which case `values` is left as it
// was.
template <class T>
bool readArray(modelobject& m, const std::string& name, int perCell, std::span<T> values, const Bounds& bounds,
               MissingStateCells missing) {
  if (m.gridPool == nullptr) return false;
  return m.gridPool->stateCells.read(m.console(), m.objectName + "." + name, m.nrows, m.ncols, perCell, values, bounds,
                                     missing, m.nodata, true);
}

template <class T>
void writeRows(modelobject& m, const std::string& name, int perCell,
               const std::function<void(int, std::span<T>)>& row) {
  if (m.gridPool == nullptr) return;
  m.gridPool->stateCells.writeRows(m, &m.gridPool->staged, m.objectName + "." + name, m.nrows, m.ncols, perCell, row);
}

}  // namespace

// T cannot be a parameter of a plain member function, so float and double have an overload apiece;
// the element type in `row` picks the template instance.
void modelobject::writeStateCellRows(const std::string& name, int perCell,
                                     const std::function<void(int, std::span<float>)>& row) {
  writeRows(*this, name, perCell, row);
}

void modelobject::writeStateCellRows(const std::string& name, int perCell,
                                     const std::function<void(int, std::span<double>)>& row) {
  writeRows(*this, name, perCell, row);
}

void modelobject::writeStateCellArray(const std::string& name, int perCell, std::span<const double> values) {
  writeArray(*this, name, perCell, values);
}

void modelobject::writeStateCellArray(const std::string& name, int perCell, std::span<const float> values) {
  writeArray(*this, name, perCell, values);
}

bool modelobject::readStateCellArray(const std::string& name, int perCell, std::span<double> values,
                                          const Bounds& bounds, MissingStateCells missing) {
  return readArray(*this, name, perCell, values, bounds, missing);
}

bool modelobject::readStateCellArray(const std::string& name, int perCell, std::span<float> values,
                                          const Bounds& bounds, MissingStateCells missing) {
  return readArray(*this, name, perCell, values, bounds, missing);
}

bool modelobject::stateKeepsCellArray(const std::string& name) const {
  // The key must be composed exactly as writeArray and readArray compose it, or a stored array
  // would be reported as absent.
  return gridPool != nullptr && gridPool->stateCells.listed(objectName + "." + name);
}

void modelobject::writeStateCellGrid(const std::string& name, const FloatMatrix& grid) {
  // The span type in the lambda selects the float overload. Grid columns count from 1 and the span
  // from 0, hence c - 1.
  writeStateCellRows(name, 1, [&](int r, std::span<float> row) {
    for (int c = 1; c <= ncols; ++c) row[static_cast<std::size_t>(c - 1)] = grid[r][c];
  });
}

bool modelobject::readStateCellGrid(const std::string& name, FloatMatrix& grid, const Bounds& bounds,
                                         MissingStateCells missing) {
  // The values go through a buffer, so `grid` is unchanged when the read returns false. Both
  // factors are widened before multiplying, which keeps the product out of int range limits.
  std::vector<float> values(static_cast<std::size_t>(nrows) * static_cast<std::size_t>(ncols));
  if (!readStateCellArray(name, 1, std::span<float>(values), bounds, missing)) return false;
  std::size_t i = 0;
  // The buffer is in row order: with 4 columns, row 1 takes values[0] to values[3] and grid[2][1]
  // takes values[4].
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) grid[r][c] = values[i++];
  return true;
}

}  // namespace tarnu
