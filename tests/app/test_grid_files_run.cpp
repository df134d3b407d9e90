// Runs of the program on the example basin with grid files that cannot be
// read as they claim, and with outputs that cannot be written (a full disk).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;

// The example basin in a scratch folder.
void copyExample(const test::ScratchDir& dir) {
  fs::copy(test::dataPath("app/tiny_basin"), dir.path(), fs::copy_options::recursive);
}

void replaceInControl(const test::ScratchDir& dir, const std::string& from, const std::string& to) {
  std::string text = test::readFile(dir.file("basin.cntrl"));
  const std::size_t p = text.find(from);
  ASSERT_NE(p, std::string::npos) << from;
  text.replace(p, from.size(), to);
  test::writeFile(dir.file("basin.cntrl"), text);
}

// Every file below the folder, by path relative to it.
std::vector<std::string> filesBelow(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) names.push_back(fs::relative(e.path(), folder).string());
  return names;
}

TEST(GridFilesRun, TextZoneGridClaimingMoreCellsThanItsFileHoldsEndsTheRunWithTwentyTwoBeforeAllocating) {
  test::ScratchDir dir("huge_zones");
  copyExample(dir);
  const std::string huge =
      "ncols 99999999\nnrows 99999999\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n3 3 7 7\n";
  test::writeFile(dir.file("grids/zones.asc"), huge);
  // Under 1 GiB of address space an allocation of the claimed raster would fail with code 1.
  test::RunLimits limits;
  limits.addressSpaceBytes = 1LL << 30;
  const test::RunResult r = test::runProgramLimited("basin.cntrl", dir.path().string(), limits);
  EXPECT_EQ(r.exitCode, 22) << r.output;
  EXPECT_NE(r.output.find("error reading grid grids/zones.asc: the file holds 8 bytes after its header, its header "
                          "asks for 100000000 rows of 100000000 values, which need at least 19999999999999999 (a "
                          "text grid needs 2 bytes a value)\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("Program aborted with exit code 22\n"), std::string::npos);
  EXPECT_EQ(r.output.find("end of initialization reached"), std::string::npos);
}

// The example's grids with every cell split into 10 x 10 cells of a tenth of
// the size: the same basin, but derived grids of 48 + 4 * 40 * 30 bytes.
void refineExampleGrids(const test::ScratchDir& dir) {
  for (const char* name : {"zones.asc", "dem.asc", "landuse.asc", "soil.asc"}) {
    std::istringstream in(test::readFile(dir.file(std::string("grids/") + name)));
    std::string word;
    double header[6] = {};
    for (double& h : header) in >> word >> h;
    const int ncols = static_cast<int>(header[0]), nrows = static_cast<int>(header[1]);
    std::vector<std::string> cells(static_cast<std::size_t>(ncols * nrows));
    for (std::string& c : cells) in >> c;
    std::ostringstream out;
    out << "ncols " << ncols * 10 << "\nnrows " << nrows * 10 << "\nxllcorner " << header[2] << "\nyllcorner "
        << header[3] << "\ncellsize " << header[4] / 10 << "\nNODATA_value " << header[5] << "\n";
    for (int i = 0; i < nrows * 10; ++i) {
      for (int j = 0; j < ncols * 10; ++j) out << cells[static_cast<std::size_t>((i / 10) * ncols + j / 10)] << " ";
      out << "\n";
    }
    test::writeFile(dir.file(std::string("grids/") + name), out.str());
  }
}

TEST(GridFilesRun, GridWriteFailingForAFullDiskStopsAtOnceWithEighteenAndLeavesNoShortFile) {
  test::ScratchDir dir("full_disk");
  copyExample(dir);
  refineExampleGrids(dir);
  const std::vector<std::string> before = filesBelow(dir.path());
  // Files up to 4500 bytes can be written (the control-file copy, the log), a derived grid of 4848 cannot.
  test::RunLimits limits;
  limits.fileSizeBytes = 4500;
  const test::RunResult r = test::runProgramLimited("basin.cntrl", dir.path().string(), limits);
  EXPECT_EQ(r.exitCode, 18) << r.output;
  const std::size_t at = r.output.find("write error grids/zones.$");
  ASSERT_NE(at, std::string::npos) << r.output;
  const std::string failed = r.output.substr(at + 12, r.output.find(' ', at + 12) - at - 12);
  EXPECT_NE(r.output.find("write error " + failed + " ! (18)\nFile too large\n"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("end of initialization reached"), std::string::npos);
  // Nothing but the copy and the log is new: no short grid, no part file.
  std::vector<std::string> after = filesBelow(dir.path());
  std::erase(after, "basin.$$$");
  std::erase(after, "modell.log");
  std::sort(after.begin(), after.end());
  std::vector<std::string> expected = before;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(after, expected) << failed;
}

// Outputs that a device refuses: the failure is reported with its code when it
// happens, not after the end of the run.
TEST(GridFilesRun, OutputOnAFullDeviceIsReportedAtOnceWithItsCode) {
  struct Case {
    const char* label;
    const char* from;
    const char* to;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {"statistics header", "out/temperature.sta 1001", "/dev/full 1001", 16,
       "write error /dev/full ! (16)\nNo space left on device\n"},
      {"result grid at the end of the run", "out/temperature.bin", "/dev/full", 18,
       "write error /dev/full ! (18)\nNo space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::ScratchDir dir("full_device");
    copyExample(dir);
    replaceInControl(dir, c.from, c.to);
    const test::RunResult r = test::runProgram("basin.cntrl", dir.path().string());
    EXPECT_EQ(r.exitCode, c.code) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("reached end of simulation"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::is_character_file("/dev/full"));  // a device is written, never replaced
  }
}

}  // namespace
}  // namespace tarnu
