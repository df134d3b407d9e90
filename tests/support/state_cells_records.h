// The records a state file lists for the arrays a state-cell writer wrote,
// so that a test can close a state set as the application does.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/state_cells.h"
#include "framework/state_file.h"

namespace tarnu::test {

inline std::vector<StateGridRecord> writtenRecords(const StateCellFiles& cells) {
  std::vector<StateGridRecord> listed;
  for (const std::string& written : cells.written()) {
    StateGridRecord g;
    EXPECT_TRUE(fingerprintFile(written, g)) << written;
    listed.push_back(g);
  }
  return listed;
}

}  // namespace tarnu::test
