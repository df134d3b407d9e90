// The records a state file lists for the per-cell arrays of its state set:
// for the arrays a writer wrote, so that a test can close a state set as the
// application does, and for an array a test has changed, so that the state
// file lists it as it now is (what a run that had held the changed value
// would leave).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/state_cells.h"
#include "framework/state_file.h"
#include "support/test_support.h"

namespace tarnu::test {

inline StateGridRecord cellArrayRecord(const std::string& path) {
  StateGridRecord g;
  EXPECT_TRUE(fingerprintFile(path, g)) << path;
  return g;
}

inline std::vector<StateGridRecord> writtenRecords(const StateCellFiles& cells) {
  std::vector<StateGridRecord> listed;
  for (const std::string& written : cells.written()) listed.push_back(cellArrayRecord(written));
  return listed;
}

// The state text `state` with the checksum of the array it lists as `listed`
// taken from the array file `path` as it is now.
inline std::string relistedCellArray(const std::string& state, const std::string& path, const std::string& listed) {
  const StateGridRecord g = cellArrayRecord(path);
  const std::size_t line = state.find(" " + listed + "\n");
  EXPECT_NE(line, std::string::npos) << listed;
  if (line == std::string::npos) return state;
  char sum[17];
  std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(g.checksum));
  std::string t = state;
  t.replace(line - 16, 16, sum);
  return t;
}

// Puts `value` in place of the first value of the array file `path` that is
// neither 0 nor no-data, and gives the state text listing the array as it now is.
template <class T>
std::string withCellValue(const std::string& state, const std::string& path, const std::string& listed, T value) {
  std::string bytes = readFile(path);
  const std::size_t head = bytes.find('\n') + 1;
  for (std::size_t at = head; at + sizeof(T) <= bytes.size(); at += sizeof(T)) {
    T v;
    std::memcpy(&v, bytes.data() + at, sizeof(T));
    if (v == T(0) || v == T(-9999)) continue;
    std::memcpy(bytes.data() + at, &value, sizeof(T));
    break;
  }
  writeFile(path, bytes);
  return relistedCellArray(state, path, listed);
}

}  // namespace tarnu::test
