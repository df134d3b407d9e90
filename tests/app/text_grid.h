// A text grid of the examples as rows of words, to edit a few cells of it.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tarnu::test {

// The rows of values of a text grid (after its six header lines), and the header.
struct TextGrid {
  std::string header;
  std::vector<std::vector<std::string>> rows;
};

inline TextGrid readTextGrid(const std::string& path) {
  std::istringstream in(readFile(path));
  TextGrid g;
  std::string line;
  for (int k = 0; k < 6 && std::getline(in, line); ++k) g.header += line + "\n";
  while (std::getline(in, line)) {
    std::istringstream row(line);
    g.rows.emplace_back();
    for (std::string v; row >> v;) g.rows.back().push_back(v);
  }
  return g;
}

inline void writeTextGrid(const std::string& path, const TextGrid& g) {
  std::ostringstream out;
  out << g.header;
  for (const auto& row : g.rows) {
    for (std::size_t c = 0; c < row.size(); ++c) out << (c > 0 ? " " : "") << row[c];
    out << "\n";
  }
  writeFile(path, out.str());
}

}  // namespace tarnu::test
