// The example basin run on 1 May, then continued on 2 May from the state it
// left (the state file and the soil's state grids, readgrid 1): the second
// day gives what the whole month's run gives for that day, to the precision
// of the files in between.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;

// The values of the row of `table` dated 2 May 2014, 24 h, in the expected
// results of the whole month.
std::vector<double> expectedSecondDay(const std::string& table) {
  std::istringstream in(test::readFile(test::dataPath("app/example_expected.txt")));
  const std::string prefix = "row out/" + table + " 2014 5 2 24 ";
  std::string line;
  std::vector<double> values;
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) {
      std::istringstream row(line.substr(prefix.size()));
      double v = 0.0;
      while (row >> v) values.push_back(v);
    }
  return values;
}

std::vector<double> lastRow(const std::string& path) {
  const auto rows = test::statisticsRows(path);
  if (rows.empty()) return {};
  return std::vector<double>(rows.back().begin() + 4, rows.back().end());
}

TEST(StateFileExampleRun, TheSecondDayContinuesFromTheFirstDaysState) {
  test::ScratchDir dir("state_file_example");
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  std::string control = test::readFile(dir.file("basin.cntrl"));
  // The soil's state grids are written at the end of the run.
  for (const char* grid : {"uz_theta.stack", "uz_hh.stack", "uz_hgeo.stack", "uz_gwstand.bin", "uz_gwtheta.bin",
                           "uz_gwlevel.bin", "uz_qb.bin"}) {
    const std::size_t at = control.find(std::string("$out//") + grid);
    ASSERT_NE(at, std::string::npos) << grid;
    const std::size_t code = control.find('\n', at) + 1;
    control.replace(code, control.find(' ', code) - code, "3");
  }
  std::string first = control;
  test::replaceOnce(first, "31      end day", "1       end day");
  test::writeFile(dir.file("basin.cntrl"), first);
  const test::RunResult day1 = test::runProgram("basin.cntrl", dir.path().string());
  ASSERT_EQ(day1.exitCode, 0) << day1.output;
  const std::string state = test::readFile(dir.file("out/storage.ftz"));
  // The header that says the file is closed by its last line, then the routing block.
  ASSERT_EQ(state.find("[storage content file] complete only with its closing line\n[routing_model]\n"), 0u);
  ASSERT_NE(state.find("[unsatzon_model]\n"), std::string::npos);

  std::string second = control;
  test::replaceOnce(second, "0                          readgrid: the initial state is computed",
                    "1                          readgrid: from the state of the last run");
  test::replaceOnce(second, "1       start day", "2       start day");
  test::replaceOnce(second, "31      end day", "2       end day");
  test::writeFile(dir.file("basin.cntrl"), second);
  const test::RunResult day2 = test::runProgram("basin.cntrl", dir.path().string());
  ASSERT_EQ(day2.exitCode, 0) << day2.output;

  for (const char* table : {"qgko.sta", "uz_qg.sta", "uz_sb2.sta"}) {
    SCOPED_TRACE(table);
    const std::vector<double> expected = expectedSecondDay(table);
    const std::vector<double> got = lastRow(dir.file(std::string("out/") + table));
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(got.size(), expected.size());
    // The state file keeps six digits: a day later the sums agree to about that.
    for (std::size_t k = 0; k < got.size(); ++k)
      EXPECT_NEAR(got[k], expected[k], 1e-4 * std::fabs(expected[k]) + 1e-6) << "column " << k + 1;
  }
}

}  // namespace
}  // namespace tarnu
