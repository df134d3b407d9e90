// Code look-up of the code grids ("soil_types", "landuse"): a cell's value
// truncated toward zero is a code of a table, and the table's 1-based record
// index replaces it.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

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

}  // namespace tarnu
