// The example basin runs end to end: settings, grids, one meteorological input, the time loop on its dates.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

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

TEST(ExampleBasin, TemperatureGridAndZoneMeansAreWrittenByTheirCodes) {
  test::ScratchDir dir("example_output");
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  const auto r = test::runProgram("basin.cntrl", dir.path().string());
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // Write code 3: the grid of the last step, at the end of the run.
  EXPECT_TRUE(fs::exists(dir.path() / "out" / "temperature.bin"));
  // One row per day; each mean of the inverse-distance grid lies between the two stations' values.
  const double stations[5][2] = {{-1.5, -3.0}, {0.5, -1.0}, {2.0, 0.8}, {1.0, -0.4}, {-2.5, -4.1}};
  std::istringstream rows(test::readFile((dir.path() / "out" / "temperature.sta").string()));
  std::string line;
  int day = 0;
  while (std::getline(rows, line)) {
    if (line.rfind("1995\t", 0) != 0) continue;
    std::istringstream cols(line);
    int year = 0, month = 0, d = 0, hour = 0;
    double mean = 0.0;
    cols >> year >> month >> d >> hour >> mean;
    ASSERT_LT(day, 5) << line;
    EXPECT_EQ(d, day + 1);
    EXPECT_EQ(hour, 24);
    EXPECT_LT(mean, stations[day][0]) << line;
    EXPECT_GT(mean, stations[day][1]) << line;
    ++day;
  }
  EXPECT_EQ(day, 5);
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
