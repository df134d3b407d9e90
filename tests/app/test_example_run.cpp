// The example basin runs end to end: settings, grids, one meteorological input, the time loop on its dates.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;

TEST(ExampleBasin, RunsOnTheDatesOfItsStationDataToTheEndDate) {
  test::ScratchDir dir("example");
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  const auto r = test::runProgram("basin.cntrl", dir.path().string());
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // One pass per daily record from the start to the end date, dated by the station data.
  for (int day = 1; day <= 5; ++day)
    EXPECT_NE(r.output.find("    groundwater_flow " + std::to_string(day) + ".1.1995 24. h (time of meteo data)\n"),
              std::string::npos)
        << day;
  EXPECT_EQ(r.output.find("6.1.1995"), std::string::npos);
  EXPECT_NE(r.output.find("looking for starting date 1.1.1995 for temperature in meteo/temperature.txt"),
            std::string::npos);
  // The derived grids of the basin are written next to the zone grid.
  EXPECT_TRUE(fs::exists(dir.path() / "grids" / "zones.$rca"));
  EXPECT_TRUE(fs::exists(dir.path() / "out" / "temperature.sta"));
}

TEST(ExampleBasin, DataEndingBeforeTheEndDateEndTheRunAfterTheLastRow) {
  test::ScratchDir dir("example_short");
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  std::string control = test::readFile(dir.file("basin.cntrl"));
  const std::string end = "5       end day";
  control.replace(control.find(end), end.size(), "28      end day");
  test::writeFile(dir.file("basin.cntrl"), control);
  const auto r = test::runProgram("basin.cntrl", dir.path().string());
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("groundwater_flow 6.1.1995 24. h"), std::string::npos);
  EXPECT_EQ(r.output.find("7.1.1995"), std::string::npos);
  EXPECT_NE(r.output.find("exitcode 0\n"), std::string::npos);
}

}  // namespace
}  // namespace tarnu
