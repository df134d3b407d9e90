/*
 * Turns codes in grid cells into table record numbers by binary search in a list of code and
 * record pairs. The search relies on the list being sorted, which the constructor sees to; a cell
 * that yields no record keeps its value.
 */
#include "control/code_index.h"

#include <cmath>

namespace tarnu {

bool codeOfCell(float value, int& code) {
  // The range test must precede the cast, since converting an out-of-range float to int is
  // undefined. 2147483648 itself is refused because int ends one below it.
  if (!std::isfinite(value) || value < -2147483648.0f || value >= 2147483648.0f) return false;
  code = static_cast<int>(value);
  return true;
}

void CodeIndex::sortByCode() {
  // Stability keeps records with equal codes in table order, so the last of them is the latest
  // record.
  std::stable_sort(byCode_.begin(), byCode_.end(),
                   [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.first < b.first; });
}

int CodeIndex::find(int code) const noexcept {
  // The last record of the code: upper bound, one back.
  auto it = std::upper_bound(byCode_.begin(), byCode_.end(), code,
                             [](int c, const std::pair<int, int>& e) { return c < e.first; });
  if (it == byCode_.begin()) return 0;
  --it;
  return it->first == code ? it->second : 0;
}

bool findCellWithoutCode(const FloatMatrix& grid, const FloatMatrix* zones, int nrows, int ncols, float nodata,
                         const CodeIndex& index, int& row, int& column) {
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      // Without a zone grid each cell is skipped and the result is false; the negated comparison
      // also skips a NaN zone value.
      if (zones == nullptr || !((*zones)[r][c] > nodata)) continue;
      int code = 0;
      if (codeOfCell(grid[r][c], code) && index.find(code) != 0) continue;
      row = r;
      column = c;
      return true;
    }
  }
  return false;
}

void replaceCodesByIndex(FloatMatrix& grid, int nrows, int ncols, const CodeIndex& index) {
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      int code = 0;
      if (!codeOfCell(grid[r][c], code)) continue;
      const int k = index.find(code);
      if (k != 0) grid[r][c] = static_cast<float>(k);
    }
  }
}

}  // namespace tarnu
