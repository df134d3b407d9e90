// Runs of the program with irrigation switched on: a faulty table or code grid ends the run with its code.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

}  // namespace
}  // namespace tarnu
