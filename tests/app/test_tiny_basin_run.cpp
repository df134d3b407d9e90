// The tiny four-by-three basin runs end to end: settings, grids, two meteorological inputs, the time loop on its dates.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;

TEST(TinyBasin, RunsOnTheDatesOfItsStationDataToTheEndDate) {
  test::ScratchDir dir("example");
  fs::copy(test::dataPath("app/tiny_basin"), dir.path(), fs::copy_options::recursive);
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

TEST(TinyBasin, TemperatureGridAndZoneMeansAreWrittenByTheirCodes) {
  test::ScratchDir dir("example_output");
  fs::copy(test::dataPath("app/tiny_basin"), dir.path(), fs::copy_options::recursive);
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

TEST(TinyBasin, DataEndingBeforeTheEndDateEndTheRunAfterTheLastRow) {
  test::ScratchDir dir("example_short");
  fs::copy(test::dataPath("app/tiny_basin"), dir.path(), fs::copy_options::recursive);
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

// Day -> basin mean of a daily statistics file of the example.
std::map<int, double> dailyMeans(const fs::path& file) {
  std::map<int, double> means;
  std::istringstream rows(test::readFile(file.string()));
  std::string line;
  while (std::getline(rows, line)) {
    if (line.rfind("1995\t", 0) != 0) continue;
    std::istringstream cols(line);
    int year = 0, month = 0, day = 0, hour = 0;
    double mean = 0.0;
    cols >> year >> month >> day >> hour >> mean;
    means[day] = mean;
  }
  return means;
}

// The cells of a binary grid after its 12 header values.
std::vector<float> gridCells(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  float header[12] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  std::vector<float> cells(static_cast<std::size_t>(header[0] * header[1]));
  in.read(reinterpret_cast<char*>(cells.data()), static_cast<std::streamsize>(cells.size() * sizeof(float)));
  return cells;
}

TEST(TinyBasin, PrecipitationIsCorrectedBeforeItIsInterpolated_RadiationForExposure) {
  test::ScratchDir dir("example_corrections");
  fs::copy(test::dataPath("app/tiny_basin"), dir.path(), fs::copy_options::recursive);
  const auto r = test::runProgram("basin.cntrl", dir.path().string());
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::map<int, double> corrected = dailyMeans(dir.path() / "out" / "precipitation.sta");

  // The same basin with the correction switched off.
  std::string control = test::readFile(dir.file("basin.cntrl"));
  const std::string on = "1       do_it";
  control.replace(control.find(on), on.size(), "0       do_it");
  test::writeFile(dir.file("basin.cntrl"), control);
  const auto plain = test::runProgram("basin.cntrl", dir.path().string());
  ASSERT_EQ(plain.exitCode, 0) << plain.output;
  const std::map<int, double> measured = dailyMeans(dir.path() / "out" / "precipitation.sta");

  ASSERT_EQ(corrected.size(), 5u);
  ASSERT_EQ(measured.size(), 5u);
  // Day 1 is frost at both stations (snow factor 1.3), day 3 mild at both (rain, 1.05);
  // day 4 is rain at one station and snow at the other. The means carry three decimals.
  EXPECT_NEAR(corrected.at(1), 1.3 * measured.at(1), 2e-3);
  EXPECT_NEAR(corrected.at(3), 1.05 * measured.at(3), 2e-3);
  EXPECT_GT(corrected.at(4), 1.05 * measured.at(4));
  EXPECT_LT(corrected.at(4), 1.3 * measured.at(4));
  EXPECT_EQ(corrected.at(2), 0.0);

  // The radiation correction ran every day and wrote its grids at the end.
  for (int day = 1; day <= 5; ++day)
    EXPECT_NE(r.output.find("radiation_correction " + std::to_string(day) + ".1.1995 24. h"), std::string::npos);
  const std::vector<float> factor = gridCells(dir.path() / "out" / "exkorr.bin");
  const std::vector<float> temperature = gridCells(dir.path() / "out" / "temperature.bin");
  const std::vector<float> corrTemperature = gridCells(dir.path() / "out" / "tkorr.bin");
  ASSERT_EQ(factor.size(), 12u);
  int cells = 0;
  for (std::size_t i = 0; i < factor.size(); ++i) {
    if (factor[i] == -9999.0f) continue;
    ++cells;
    // The slopes of the example face north-west: in January they get less sun than flat ground.
    EXPECT_GT(factor[i], 0.0f) << i;
    EXPECT_LT(factor[i], 1.0f) << i;
    // No sunshine grid: the corrected temperature is the temperature.
    EXPECT_EQ(corrTemperature[i], temperature[i]) << i;
  }
  EXPECT_EQ(cells, 8);
}

TEST(TinyBasin, FiftyTemperatureStationsWithRegressionPrecipitation_RunToTheEnd) {
  // The correction samples the temperature along the regression: each sample
  // interpolates fifty stations, while the precipitation has a single "station".
  test::ScratchDir dir("example_fifty");
  fs::copy(test::dataPath("app/tiny_basin"), dir.path(), fs::copy_options::recursive);
  std::ostringstream t;
  t << "fifty stations\nYY MM DD HH";
  for (int i = 1; i <= 50; ++i) t << " " << 400 + 3 * i;
  t << "\nYY MM DD HH";
  for (int i = 1; i <= 50; ++i) t << " " << 1000 + 7 * i;
  t << "\nYY MM DD HH";
  for (int i = 1; i <= 50; ++i) t << " " << 2000 + 5 * i;
  t << "\nYY MM DD HH";
  for (int i = 1; i <= 50; ++i) t << " s" << i;
  std::ostringstream reg;
  reg << "jr mo dd hh a1 b1 h1 a2 b2 h2 a3 b3 c0 cx cy\n";
  for (int day = 1; day <= 6; ++day) {
    t << "\n1995 1 " << day << " 24";
    for (int i = 1; i <= 50; ++i) t << " " << (i % 3 == 0 ? -1.5 : 1.0 + 0.1 * day);
    reg << "1995 1 " << day << " 24 1.0 0.002 0 0.5 0.004 440 1.2 0.003 -10000 0 0\n";  // no trend
  }
  test::writeFile(dir.file("meteo/temperature.txt"), t.str() + "\n");
  test::writeFile(dir.file("meteo/precipitation_regression.txt"), reg.str());
  std::string control = test::readFile(dir.file("basin.cntrl"));
  const std::string idw = "1                       interpolation method (inverse distance)\nmeteo/precipitation.txt";
  control.replace(control.find(idw), idw.size(), "2 regression\nmeteo/precipitation.txt");
  test::writeFile(dir.file("basin.cntrl"), control);
  const auto r = test::runProgram("basin.cntrl", dir.path().string());
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::map<int, double> means = dailyMeans(dir.path() / "out" / "precipitation.sta");
  ASSERT_EQ(means.size(), 5u);
  for (const auto& [day, mean] : means) {
    // Bands of about 2.2 to 2.6 mm over the basin, raised by 1.05 to 1.3.
    EXPECT_GT(mean, 2.2) << day;
    EXPECT_LT(mean, 3.5) << day;
  }
}

}  // namespace
}  // namespace tarnu
