// Runs of the program on a small control file: the settings are read and handed over.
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

std::string fixture() { return readFile(test::dataPath("control/basin.ctl")); }

// The control file in a scratch folder with the grids it names beside it.
void writeRun(const ScratchDir& dir, const std::string& controlText) {
  std::filesystem::copy(test::dataPath("control/grids"), dir.file("grids"));
  writeFile(dir.file("basin.ctl"), controlText);
}

// The fixture with the first occurrence of `from` replaced by `to`.
std::string edited(const std::string& from, const std::string& to) {
  std::string text = fixture();
  const std::size_t p = text.find(from);
  EXPECT_NE(p, std::string::npos) << from;
  if (p != std::string::npos) text.replace(p, from.size(), to);
  return text;
}

TEST(SettingsRun, FixtureReachesTheEndOfInitialisationWithTheSettingsHandedOver) {
  ScratchDir dir("run");
  writeRun(dir, fixture());
  const test::RunResult r = runProgram("basin.ctl", dir.path().string());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("compiling symbols in control file basin.ctl\n"), std::string::npos);
  // 7 of the grid list, the albedo and the ten land-use parameter grids of one layer.
  EXPECT_NE(r.output.find("settings taken over from basin.$$$: model period 1.1.1995 0 h to 31.12.1999 23 h, "
                          "0 meteorological variables, 2 sub-basins in the output list, 18 standard grids\n"),
            std::string::npos)
      << r.output;
  // The grid list is read from the grids beside the control file.
  EXPECT_NE(r.output.find("reading grids/landuse.asc for defaults...\n"), std::string::npos);
  EXPECT_NE(r.output.find("ranking zones from grids/zones.asc for defaults\n"), std::string::npos);
  EXPECT_NE(readFile(dir.file("modell.log")).find("y: 2 x: 3  in grids/landuse.asc -9999.000000 replaced by"),
            std::string::npos);
  // The modules read their section heads, written with symbols, from the copy.
  EXPECT_NE(r.output.find("initializing module routing_model\n"), std::string::npos);
  EXPECT_NE(r.output.find("end of initialization reached...\n"), std::string::npos);
  EXPECT_NE(r.output.find("exitcode 0\n"), std::string::npos);
  const std::string copy = readFile(dir.file("basin.$$$"));
  EXPECT_NE(copy.find("grids/zones.asc    zone grid\n"), std::string::npos);
  EXPECT_EQ(copy.find('$'), std::string::npos);
}

TEST(SettingsRun, MissingSectionOrValueEndsTheRunWithSeventeen) {
  struct Case {
    const char* from;
    const char* to;
    const char* message;
  };
  const Case cases[] = {
      {"[coordinates]", "[coordinate]", "error in control file, [coordinates](EOF)not found!\n"},
      {"99      end year", "", "error in control file, end year in defaultsnot found!\n"},
      {"$set $step = 60\n", "", "undefied symbol at line "},
  };
  for (const Case& c : cases) {
    ScratchDir dir("run");
    writeRun(dir, edited(c.from, c.to));
    const test::RunResult r = runProgram("basin.ctl", dir.path().string());
    EXPECT_EQ(r.exitCode, 17) << c.from << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.from << "\n" << r.output;
    EXPECT_NE(r.output.find("exceptions in ModellApplication::init() caught!\n"), std::string::npos);
    EXPECT_NE(r.output.find("Program aborted with exit code 17\n"), std::string::npos);
  }
}

TEST(SettingsRun, MissingZoneGridEndsTheRunWithTwentyOne) {
  ScratchDir dir("run");
  writeRun(dir, fixture());
  std::filesystem::remove(dir.file("grids/zones.asc"));
  const test::RunResult r = runProgram("basin.ctl", dir.path().string());
  EXPECT_EQ(r.exitCode, 21) << r.output;
  EXPECT_NE(r.output.find("error opening grids/zones.asc\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Program aborted with exit code 21\n"), std::string::npos);
}

TEST(SettingsRun, ControlFileWithTheCopyExtensionIsRefusedWithTwentyEight) {
  ScratchDir dir("run");
  writeFile(dir.file("basin.$$$"), fixture());
  const test::RunResult r = runProgram("'basin.$$$'", dir.path().string());
  EXPECT_EQ(r.exitCode, 28) << r.output;
  EXPECT_EQ(readFile(dir.file("basin.$$$")), fixture());
}

}  // namespace
}  // namespace tarnu
