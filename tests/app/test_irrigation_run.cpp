// Runs of the program with irrigation switched on: a faulty table or code
// grid ends the run with its code; on the example basin, with the unsaturated
// zone and routing on, irrigation from the rivers and from groundwater runs
// through two days.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tarnu {
namespace {

using test::readFile;
using test::runProgram;
using test::ScratchDir;
using test::writeFile;

// The settings fixture with irrigation on, the code grid as a standard grid and the given table.
std::string irrigationControl(const std::string& codeGrid, const std::string& table) {
  std::string text = readFile(test::dataPath("control/basin.ctl"));
  const auto replace = [&](const std::string& from, const std::string& to) {
    const std::size_t p = text.find(from);
    EXPECT_NE(p, std::string::npos) << from;
    if (p != std::string::npos) text.replace(p, from.size(), to);
  };
  replace("[standard_grids]\n2\n", "[standard_grids]\n3\n$grids//" + codeGrid + "   irrigation_codes 0\n");
  replace("[irrigation]\n$off\n", "[irrigation]\n1\n");
  return text + "\n[irrigation_table]\n" + table;
}

int runIrrigation(const ScratchDir& dir, const std::string& control, std::string& output) {
  std::filesystem::copy(test::dataPath("control/grids"), dir.file("grids"));
  std::filesystem::copy_file(test::dataPath("irrigation/codes.asc"), dir.file("grids/codes.asc"));
  std::filesystem::copy_file(test::dataPath("irrigation/codes_missing.asc"), dir.file("grids/codes_missing.asc"));
  writeFile(dir.file("basin.ctl"), control);
  const test::RunResult r = runProgram("basin.ctl", dir.path().string());
  output = r.output;
  return r.exitCode;
}

TEST(IrrigationRun, SchemeWithIntervalZeroEndsTheRunWithTwentyNineAndTheHelpText) {
  ScratchDir dir("irrigrun");
  std::string out;
  const int code = runIrrigation(
      dir,
      irrigationControl("codes.asc", "2\n5 a 0 0 0 0\n12 b 2 1 -3 -1 starting from 05 01 with 10 mm 3 times "
                                     "every 0 days\n"),
      out);
  EXPECT_EQ(code, 29) << out;
  EXPECT_NE(out.find("irrigation description for irrigation type 2 is wrong \nthere are 2 possibilities:\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Program aborted with exit code 29\n"), std::string::npos) << out;
}

TEST(IrrigationRun, CodeMissingFromTheTableEndsTheRunWithThirtyOne) {
  ScratchDir dir("irrigrun");
  std::string out;
  const int code =
      runIrrigation(dir, irrigationControl("codes_missing.asc", "3\n5 a 0 0 0 0\n12 b 0 0 0 0\n3 c 0 0 0 0\n"), out);
  EXPECT_EQ(code, 31) << out;
  EXPECT_NE(out.find("irrigation type 4 in grid grids/codes_missing.asc (irrigation_codes)\n"
                     "is not present in the irrigation table in the control file \n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Program aborted with exit code 31\n"), std::string::npos) << out;
}

// The largest value of each column over the data rows of a statistics table
// (the three header lines skipped); NaN marks a column that held one.
std::vector<double> columnMaxima(const std::string& table) {
  std::istringstream in(table);
  std::string line;
  std::vector<double> top;
  for (int n = 0; std::getline(in, line); ++n) {
    if (n < 3 || line.empty()) continue;
    std::istringstream row(line);
    std::string word;
    for (std::size_t c = 0; row >> word; ++c) {
      const double v = word == "nan" || word == "-nan" ? std::nan("") : std::stod(word);
      if (top.size() <= c) top.push_back(v);
      top[c] = std::isnan(top[c]) || std::isnan(v) ? std::nan("") : std::max(top[c], v);
    }
  }
  return top;
}

// Sub-basins 1 to 3 irrigate 24 mm a day from their rivers, 4 to 6 from
// groundwater: the zone grid is the code grid, one type per sub-basin.
TEST(IrrigationRun, RiversAndGroundwaterIrrigateTheExampleBasinForTwoDays) {
  ScratchDir dir("irrig_example");
  std::filesystem::copy(test::dataPath("../../examples"), dir.path(), std::filesystem::copy_options::recursive);
  std::string control = readFile(dir.file("basin.cntrl"));
  test::replaceOnce(control, "[standard_grids]\n3\n", "[standard_grids]\n4\n$grids//zones.asc     irrigation_codes 1\n");
  test::replaceOnce(control, "[irrigation]\n$off\n$hourly\n",
                    "[irrigation]\n1\n$hourly\nout/irgw.sta 2001\nout/irsw.sta 2001\n");
  test::replaceOnce(control, "31      end day", "2       end day");
  std::string table = "\n[irrigation_table]\n6\n";
  for (int i = 1; i <= 6; ++i)
    table += std::to_string(i) + " type" + std::to_string(i) + " 1 " + (i <= 3 ? "2" : "1") +
             " -3 -1 2 5 1 24.0 5 2 24.0\n";
  writeFile(dir.file("basin.cntrl"), control + table);

  const test::RunResult r = runProgram("basin.cntrl", dir.path().string());
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("file irrigate, compiled at "), std::string::npos);
  const std::vector<double> surface = columnMaxima(readFile(dir.file("out/irsw.sta")));
  const std::vector<double> ground = columnMaxima(readFile(dir.file("out/irgw.sta")));
  ASSERT_EQ(surface.size(), 11u);  // date, six sub-basins, the basin
  ASSERT_EQ(ground.size(), 11u);
  for (std::size_t k = 4; k <= 10; ++k) {
    EXPECT_FALSE(std::isnan(surface[k])) << k;
    EXPECT_FALSE(std::isnan(ground[k])) << k;
  }
  // At most 1 mm an hour; the rivers give some of it, groundwater none to the river sub-basins.
  for (std::size_t k = 4; k <= 6; ++k) {
    EXPECT_GT(surface[k], 0.0) << k;
    EXPECT_LE(surface[k], 1.0) << k;
    EXPECT_EQ(ground[k], 0.0) << k;
  }
  for (std::size_t k = 7; k <= 9; ++k) {
    EXPECT_EQ(surface[k], 0.0) << k;
    EXPECT_GT(ground[k], 0.0) << k;
    EXPECT_LE(ground[k], 1.0) << k;
  }
}

}  // namespace
}  // namespace tarnu
