// Code look-up of the code grids ("soil_types", "landuse"): a cell's value
// truncated toward zero is a code of a table, and the table's 1-based record
// index replaces it.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "framework/memory_handling.h"

namespace tarnu {

// Code of a grid cell as the code checks read it: the value truncated toward
// zero. False for a value that is not finite or beyond the range of int.
bool codeOfCell(float value, int& code);

// Record index of every code of a table (records 1..n, each with a `code`),
// found by binary search. When two records share a code the later one counts.
class CodeIndex {
public:
  template <class Record>
  explicit CodeIndex(const std::vector<Record>& table) {
    for (std::size_t k = 1; k < table.size(); ++k) byCode_.emplace_back(table[k].code, static_cast<int>(k));
    sortByCode();
  }
  // Record index (1..n) of the code, 0 when the table does not hold it.
  int find(int code) const noexcept;

private:
  void sortByCode();
  std::vector<std::pair<int, int>> byCode_;  // (code, record), sorted by code
};

// The first cell of the model area (zone value above nodata), in row order,
// whose truncated value is no code of the index; false when every cell's is.
bool findCellWithoutCode(const FloatMatrix& grid, const FloatMatrix* zones, int nrows, int ncols, float nodata,
                         const CodeIndex& index, int& row, int& column);
// Every cell (in the model area or not) whose truncated value is a code
// becomes the code's record index. Each cell is read once, so a replaced
// value never feeds the next replacement.
void replaceCodesByIndex(FloatMatrix& grid, int nrows, int ncols, const CodeIndex& index);

}  // namespace tarnu
