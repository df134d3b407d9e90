// The per-cell arrays of the state set: written with every bit, put in place
// with the set, and read back only as the state file lists them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "framework/errors.h"
#include "framework/modelobject.h"
#include "framework/state_cells.h"
#include "framework/state_file.h"
#include "framework/state_set.h"
#include "support/state_cells_records.h"
#include "support/test_support.h"

namespace tarnu::test {
namespace {

constexpr int kRows = 2, kColumns = 3, kPerCell = 2;

// Values no decimal text of fewer than 17 digits gives back, a no-data value, a zero.
std::vector<double> cellValues() {
  return {0.1 + 0.2, 1.0 / 3.0, std::nextafter(0.43, 1.0), -9999.0, 0.0, 2.0 / 3.0,
          1e-300,    0.5,       std::nextafter(1.0, 0.0),  0.25,    0.75, 1.0 / 7.0};
}

struct CellsFixture {
  ScratchDir dir{"state_cells"};
  std::ostringstream console;
  modelobject writer{console, "model.$$$"};
  StateCellFiles cells;
  std::string state = dir.file("storage.ftz");

  CellsFixture() { cells.setStateFile(state); }

  // Writes the array "soil.theta" and closes the state file listing what was written.
  void writeState(const std::vector<double>& values) {
    cells.write(writer, nullptr, "soil.theta", kRows, kColumns, kPerCell, values);
    closeState();
  }
  // A state file listing the arrays written so far (none: a state of a release that kept none).
  void closeState() {
    const std::string part = statePartPath(state);
    ASSERT_TRUE(beginStateFile(part));
    ASSERT_TRUE(closeStateFile(part, state, ModelDate{24, 5, 5, 2014}, writtenRecords(cells)));
  }

  // The exit code of reading it back (0: read), what was read, what was said.
  int read(std::vector<double>& values, MissingStateCells missing = MissingStateCells::Refuse,
           const Bounds& bounds = Bounds::share(), const std::string& name = "soil.theta", int perCell = kPerCell) {
    values.assign(static_cast<std::size_t>(kRows * kColumns * perCell), -1.0);
    console.str("");
    try {
      return cells.read(console, name, kRows, kColumns, perCell, values, bounds, missing, -9999.0, true) ? 0 : -1;
    } catch (const ModelError& e) {
      return e.code();
    }
  }
};

TEST(StateCells, AnArrayReadsBackWithEveryBit) {
  CellsFixture f;
  f.writeState(cellValues());
  std::vector<double> got;
  ASSERT_EQ(f.read(got), 0) << f.console.str();
  const std::vector<double> want = cellValues();
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(std::memcmp(&got[i], &want[i], sizeof(double)), 0) << i;
  EXPECT_EQ(f.console.str(), "");
  EXPECT_EQ(f.cells.pathOf("soil.theta"), f.state + ".soil.theta");
}

// Given a row at a time (so that no copy of the whole array is held), the
// array's file is byte for byte the one the whole array gives, and reads back.
TEST(StateCells, AnArrayGivenARowAtATime_IsTheFileOfTheWholeArray) {
  CellsFixture whole;
  whole.writeState(cellValues());
  CellsFixture rows;
  const std::vector<double> values = cellValues();
  const std::size_t width = static_cast<std::size_t>(kColumns * kPerCell);
  std::vector<int> asked;
  rows.cells.writeRows(rows.writer, nullptr, "soil.theta", kRows, kColumns, kPerCell,
                       std::function<void(int, std::span<double>)>([&](int r, std::span<double> row) {
                         asked.push_back(r);
                         ASSERT_EQ(row.size(), width);
                         std::copy_n(values.begin() + static_cast<std::ptrdiff_t>((r - 1) * width), width, row.begin());
                       }));
  rows.closeState();
  EXPECT_EQ(asked, (std::vector<int>{1, 2}));
  EXPECT_EQ(readFile(rows.cells.pathOf("soil.theta")), readFile(whole.cells.pathOf("soil.theta")));
  std::vector<double> got;
  ASSERT_EQ(rows.read(got), 0) << rows.console.str();
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(std::memcmp(&got[i], &values[i], sizeof(double)), 0) << i;
}

// What the state cannot give as it was written: the run says so and stops with
// 71, or, where the module lets the array start anew, says so and goes on.
TEST(StateCells, AnArrayTheStateCannotGiveAsWritten_IsRefusedOrStartsAnewAsTheModuleSays) {
  struct Case {
    const char* what;
    void (*spoil)(CellsFixture&);
    MissingStateCells missing;
    Bounds bounds;
    int code;
    const char* said;
  };
  const Case cases[] = {
      {"not listed, refused", [](CellsFixture& f) { f.closeState(); }, MissingStateCells::Refuse, Bounds::share(),
       kErrStateFileContent, "lists no"},
      {"not listed, started anew", [](CellsFixture& f) { f.closeState(); }, MissingStateCells::StartAnew,
       Bounds::share(), -1, "starts as in a first run"},
      {"written again by a later run",
       [](CellsFixture& f) {
         f.writeState(cellValues());
         std::vector<double> later = cellValues();
         later[0] = 0.5;
         f.cells.write(f.writer, nullptr, "soil.theta", kRows, kColumns, kPerCell, later);
       },
       MissingStateCells::StartAnew, Bounds::share(), kErrStateFileContent, "is not the one written with the state of"},
      {"a value out of bounds", [](CellsFixture& f) { f.writeState(cellValues()); }, MissingStateCells::Refuse,
       Bounds::any().atLeast(0.0).atMost(0.4), kErrStateFileContent, "row 1, column 2, value 1 is 0.43000000000000005"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CellsFixture f;
    c.spoil(f);
    std::vector<double> got;
    EXPECT_EQ(f.read(got, c.missing, c.bounds), c.code);
    EXPECT_NE(f.console.str().find(c.said), std::string::npos) << f.console.str();
  }
}

TEST(StateCells, AnArrayOfOtherDimensions_IsRefusedNamingBoth) {
  CellsFixture f;
  f.writeState(cellValues());
  std::vector<double> got;
  EXPECT_EQ(f.read(got, MissingStateCells::Refuse, Bounds::share(), "soil.theta", 1), kErrStateFileContent);
  EXPECT_NE(f.console.str().find("it begins \"[state cells] soil.theta rows 2 columns 3 per cell 2 doubles\", this "
                                 "run needs \"[state cells] soil.theta rows 2 columns 3 per cell 1 doubles\""),
            std::string::npos)
      << f.console.str();
}

// Held for the state set, the array takes its name with the set and not before.
TEST(StateCells, WhileTheSetIsHeld_TheArrayWaitsUnderItsPartName) {
  CellsFixture f;
  StagedFiles staged;
  staged.expectCommit(f.state);
  staged.hold();
  f.cells.write(f.writer, &staged, "soil.theta", kRows, kColumns, kPerCell, cellValues());
  const std::string path = f.cells.pathOf("soil.theta");
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(std::filesystem::exists(staged.writtenPathOf(path)));
  ASSERT_TRUE(staged.commit("", ""));
  EXPECT_TRUE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace tarnu::test
