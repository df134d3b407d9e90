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
      irrigationControl("codes.asc", "2\n5 a 1 2 0 0 0\n12 b 2 1 -3 -1 starting from 05 01 with 10 mm 3 times "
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
      runIrrigation(dir, irrigationControl("codes_missing.asc", "3\n5 a 1 2 0 0 0\n12 b 1 2 0 0 0\n3 c 1 2 0 0 0\n"),
                    out);
  EXPECT_EQ(code, 31) << out;
  EXPECT_NE(out.find("irrigation type 4 in grid grids/codes_missing.asc (irrigation_codes)\n"
                     "is not present in the irrigation table in the control file \n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Program aborted with exit code 31\n"), std::string::npos) << out;
}

// Calls f(column, value) for every value of the data rows of a statistics table
// (the three header lines skipped), NaN for "nan".
template <class F>
void forEachDataValue(const std::string& table, F&& f) {
  std::istringstream in(table);
  std::string line;
  for (int n = 0; std::getline(in, line); ++n) {
    if (n < 3 || line.empty()) continue;
    std::istringstream row(line);
    std::string word;
    for (std::size_t c = 0; row >> word; ++c) f(c, word == "nan" || word == "-nan" ? std::nan("") : std::stod(word));
  }
}

// The largest value of each column over the data rows; NaN marks a column that held one.
std::vector<double> columnMaxima(const std::string& table) {
  std::vector<double> top;
  forEachDataValue(table, [&](std::size_t c, double v) {
    if (top.size() <= c) top.push_back(v);
    top[c] = std::isnan(top[c]) || std::isnan(v) ? std::nan("") : std::max(top[c], v);
  });
  return top;
}

// Column k of the data rows.
std::vector<double> column(const std::string& table, std::size_t k) {
  std::vector<double> values;
  forEachDataValue(table, [&](std::size_t c, double v) {
    if (c == k) values.push_back(v);
  });
  return values;
}

// The example basin copied into `dir`, irrigated with one type per sub-basin (the
// zone grid is the code grid), the irrigation section with the two statistics
// lines given, the run ending on day `endDay` of May.
std::string irrigatedExample(const ScratchDir& dir, const std::string& statistics, const std::string& endDay) {
  std::filesystem::copy(test::dataPath("../../examples"), dir.path(), std::filesystem::copy_options::recursive);
  std::string control = readFile(dir.file("basin.cntrl"));
  test::replaceOnce(control, "[standard_grids]\n3\n", "[standard_grids]\n4\n$grids//zones.asc     irrigation_codes 1\n");
  test::replaceOnce(control, "[irrigation]\n$off\n$hourly\n", "[irrigation]\n1\n$hourly\n" + statistics);
  test::replaceOnce(control, "31      end day", endDay + "       end day");
  return control;
}

// Sub-basins 1 to 3 irrigate 24 mm a day from their rivers, 4 to 6 from
// groundwater: the zone grid is the code grid, one type per sub-basin.
TEST(IrrigationRun, RiversAndGroundwaterIrrigateTheExampleBasinForTwoDays) {
  ScratchDir dir("irrig_example");
  const std::string control = irrigatedExample(dir, "out/irgw.sta 2001\nout/irsw.sta 2001\n", "2");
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

// Sub-basins 1 to 3 have wells of suction 0 under soil-moisture control: the
// root zone's water content at suction 0 is its wet limit, so the wells run from
// the first hour (a relative saturation of 0.65 to 0.84 is far below it); 4 to 6
// are not irrigated. Without an aquifer the wells draw on their sub-basin's
// baseflow, so they wet the root zone by what that gives, not up to the limit:
// the run is compared with one without wells.
TEST(IrrigationRun, SuctionZeroWells_RunEveryDayAndWetTheRootZoneByWhatTheBaseflowGives) {
  const auto run = [](const char* name, bool wells, std::string& saturation, std::string& pumped) {
    ScratchDir dir(name);
    std::string control = irrigatedExample(dir, "out/irgw.sta 2024\nout/irsw.sta 0\n", "4");
    test::replaceOnce(control, "$out//uz_sb1.sta 0 ", "$out//uz_sb1.sta 2024 ");
    std::string table = "\n[irrigation_table]\n6\n";
    for (int i = 1; i <= 6; ++i)
      table += std::to_string(i) + " type" + std::to_string(i) + (wells && i <= 3 ? " 3 1 0 0\n" : " 1 1 0 0 0\n");
    writeFile(dir.file("basin.cntrl"), control + table);
    const test::RunResult r = runProgram("basin.cntrl", dir.path().string());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    saturation = readFile(dir.file("out/uz_sb1.sta"));
    pumped = readFile(dir.file("out/irgw.sta"));
  };
  std::string saturation, wells, dry, none;
  run("irrig_suction0", true, saturation, wells);
  run("irrig_suction0_none", false, dry, none);
  for (std::size_t k = 4; k <= 9; ++k) {
    SCOPED_TRACE("sub-basin " + std::to_string(k - 3) + "\n" + saturation + wells + dry);
    // Daily means of the relative saturation of the root zone and daily sums of the wells' water.
    const std::vector<double> s = column(saturation, k), w = column(wells, k), s0 = column(dry, k);
    ASSERT_EQ(s.size(), 4u);
    ASSERT_EQ(w.size(), 4u);
    ASSERT_EQ(s0.size(), 4u);
    if (k <= 6) {
      for (std::size_t day = 0; day < 4; ++day) {
        EXPECT_GT(w[day], 0.0) << "day " << day + 1;
        EXPECT_GE(s[day], s0[day]) << "day " << day + 1;
      }
      EXPECT_GT(s[3], s0[3]);
      EXPECT_LT(s[3], 0.99);
    } else {
      for (std::size_t day = 0; day < 4; ++day) EXPECT_EQ(w[day], 0.0) << "day " << day + 1;
      EXPECT_LT(s[3], 0.9);
    }
  }
}

}  // namespace
}  // namespace tarnu
