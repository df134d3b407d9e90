// Runs of the program on copies of the test basin and the example with a
// setting, a basin grid or a meteorological input that no basin has: each
// stops before its first use with the code and the message that name the
// value, or, for a station value outside its quantity, runs without it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/basin_copy.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;
using test::BasinCopy;
using test::writeFile;

constexpr const char* kTinyBasin = "app/tiny_basin";
constexpr const char* kExampleBasin = "../../examples";

// A text grid of the test basin's geometry (4 by 3 cells of 100 m).
std::string tinyGrid(const std::string& rows) {
  return "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 100\nNODATA_value -9999\n" + rows;
}

// The test basin with one more standard grid.
void addStandardGrid(const BasinCopy& b, const std::string& file, const std::string& name, const std::string& rows) {
  writeFile(b.file("grids/" + file), tinyGrid(rows));
  b.edit("basin.cntrl", "[standard_grids]\n2\n", "[standard_grids]\n3\n$grids//" + file + " " + name + " 0\n");
}

// The test basin's temperature read from one grid a day (grid-list input);
// `day2` holds the second day's cells.
void temperatureFromGrids(const BasinCopy& b, const std::string& day2) {
  std::string list = "temperature grids\nYY MM DD HH\nYY MM DD HH\nYY MM DD HH\nYY MM DD HH\n";
  for (int day = 1; day <= 5; ++day) {
    const std::string name = "grids/t" + std::to_string(day) + ".asc";
    writeFile(b.file(name), tinyGrid(day == 2 ? day2 : "-9999 1 2 -9999\n0 1 2 3\n-9999 -1 -2 -9999\n"));
    list += "1995 1 " + std::to_string(day) + " 24 " + name + "\n";
  }
  writeFile(b.file("meteo/temperature_grids.txt"), list);
  b.edit("basin.cntrl", "1                       interpolation method (inverse distance)\nmeteo/temperature.txt",
         "9                       interpolation method (grids)\nmeteo/temperature_grids.txt");
}

TEST(SettingsMeteoDeclarations, ValuesNoBasinHasStopWithTheirCodeAndAMessageNamingThem) {
  struct Case {
    const char* what;
    std::function<void(const BasinCopy&)> spoil;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {"idw weight", [](const BasinCopy& b) { b.edit("basin.cntrl", "2                       idw weight", "-2"); },
       17, "[temperature]: idw-weight = -2: it must be a number above 0\n"},
      {"scaling factor", [](const BasinCopy& b) { b.edit("basin.cntrl", "1.0                     scaling", "nan"); },
       17, "[temperature]: scaling factor = nan: it must be a number above 0\n"},
      {"share of idw", [](const BasinCopy& b) { b.edit("basin.cntrl", "0.5                     idw fraction", "1.5"); },
       17, "[temperature]: fraction of idw = 1.5: it must be a number from 0 to 1\n"},
      {"search radius", [](const BasinCopy& b) { b.edit("basin.cntrl", "10000                   maximum", "0 "); },
       17, "[temperature]: maximum distance = 0: it must be a number above 0\n"},
      {"rain constant", [](const BasinCopy& b) { b.edit("basin.cntrl", "1.05    rain constant", "-1.04"); }, 17,
       "[precipitation_correction]: rain constant = -1.04: it must be a number above 0\n"},
      {"snow slope", [](const BasinCopy& b) { b.edit("basin.cntrl", "0.0     snow slope", "-0.1"); }, 17,
       "[precipitation_correction]: snow slope = -0.1: it must be a number of 0 or more\n"},
      {"latitude", [](const BasinCopy& b) { b.edit("basin.cntrl", "51.0    geographic latitude", "95"); }, 17,
       "[coordinates]: geographic latitude = 95: it must be a number from -90 to 90\n"},
      {"longitude", [](const BasinCopy& b) { b.edit("basin.cntrl", "13.5    geographic longitude", "400"); }, 17,
       "[coordinates]: geographic longitude = 400: it must be a number from -180 to 180\n"},
      {"time shift", [](const BasinCopy& b) { b.edit("basin.cntrl", "0.0     time shift", "1e9"); }, 17,
       "[coordinates]: time shift of data time to lokal time = 1e+09: it must be a number from -24 to 24\n"},
      {"end before start", [](const BasinCopy& b) { b.edit("basin.cntrl", "95      end year", "94"); }, 17,
       "[model_time]: the end date 5.1.1994 24 lies before the start date 1.1.1995 24\n"},
      {"spread of the temperature correction",
       [](const BasinCopy& b) { b.edit("basin.cntrl", "2.0     spread", "-2"); }, 17,
       "[radiation_correction]: spread factor = -2: it must be a number of 0 or more\n"},
      // The altitude correction of the land use used to stop on it with a Julian day of -99900.
      {"dem nan", [](const BasinCopy& b) { b.edit("grids/dem.asc", "400 415 450", "400 nan 450"); }, 10,
       "dem.asc) holds nan at row 2, column 2 inside the model area, at set-up: a value of [elevation_model] "
       "must be a number from -500 to 9000\n"},
      {"dem far above any peak", [](const BasinCopy& b) { b.edit("grids/dem.asc", "400 415 450", "400 415 45000"); },
       10, "holds 45000 at row 2, column 3 inside the model area, at set-up: a value of [elevation_model] must be"},
      {"relative cell area without data",
       [](const BasinCopy& b) {
         addStandardGrid(b, "rca.asc", "RelCellArea", "-9999 1 1 -9999\n1 -9999 1 1\n-9999 1 1 -9999\n");
       },
       25, "the grid RelCellArea (grids/rca.asc) holds no data (-9999) at row 2, column 2 inside the model area, "
           "at set-up: every model cell of RelCellArea needs a value"},
      {"relative cell area 0",
       [](const BasinCopy& b) {
         addStandardGrid(b, "rca.asc", "RelCellArea", "-9999 1 1 -9999\n1 1 1 0\n-9999 1 1 -9999\n");
       },
       10, "the grid RelCellArea (grids/rca.asc) holds 0 at row 2, column 4 inside the model area, at set-up: a "
           "value of RelCellArea must be a number above 0\n"},
      {"negative cell size",
       [](const BasinCopy& b) {
         addStandardGrid(b, "csx.asc", "CellSizeX", "-9999 100 100 -9999\n100 -100 100 100\n-9999 100 100 -9999\n");
       },
       10, "the grid CellSizeX (grids/csx.asc) holds -100 at row 2, column 2 inside the model area, at set-up"},
      // Read every step: the second day's grid is checked when it comes.
      {"temperature grid of a day",
       [](const BasinCopy& b) { temperatureFromGrids(b, "-9999 1 2 -9999\n0 1 150 3\n-9999 -1 -2 -9999\n"); }, 10,
       "the grid temperature (grids/t2.asc) holds 150 at row 2, column 3 inside the model area, read for 2.1.1995 24 "
       "h: a value of temperature must be a number from -100 to 100\n"},
      {"temperature grid with nan",
       [](const BasinCopy& b) {
         temperatureFromGrids(b, "-9999 1 2 -9999\n0 1 nan 3\n-9999 -1 -2 -9999\n");
       },
       10, "the grid temperature (grids/t2.asc) holds nan at row 2, column 3 inside the model area, read for"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BasinCopy b("declared", kTinyBasin);
    c.spoil(b);
    const test::RunResult r = b.run();
    EXPECT_EQ(r.exitCode, c.code) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Program aborted with exit code " + std::to_string(c.code) + "\n"), std::string::npos);
  }
}

// The intact grid-list input runs: the check passes every day's grid.
TEST(SettingsMeteoDeclarations, TemperatureGridsWithinTheirRangeRunToTheEnd) {
  BasinCopy b("declared_grids", kTinyBasin);
  temperatureFromGrids(b, "-9999 1 2 -9999\n0 1 2 3\n-9999 -1 -2 -9999\n");
  const test::RunResult r = b.run();
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

// Smallest value [Wh/m2] of a binary result grid (its header's minimum).
float gridMinimum(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  float head[12] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  EXPECT_TRUE(in) << path;
  return head[7];
}

// A global radiation of -500 W/m2 at the first station in the first hour (a
// night hour, 0 at the other stations) is no radiation: it is taken as
// missing, with a warning as the values beyond the no-data bound get, and the
// other stations give every cell its value.
TEST(SettingsMeteoDeclarations, StationValueOutsideItsQuantityIsMissingWithAWarning) {
  BasinCopy b("declared_radiation", kExampleBasin);
  b.edit("basin.cntrl", "31      end day", "1       end day");
  b.edit("basin.cntrl", "24      end hour", "1       end hour");
  // Without a limit that would replace it: -500 used to enter the grid, down to -499 near the station.
  b.edit("basin.cntrl", "0                          lower limit [Wh/m2]", "-1000");
  b.edit("meteo/global_radiation.txt", "2014 5 1 1 0 0 0 0 0 0 0 0", "2014 5 1 1 -500 0 0 0 0 0 0 0");
  const test::RunResult r = b.run();
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("\nwarning: station file meteo/global_radiation.txt, station 1: values outside the range "
                          "of global_radiation (a number of 0 or more) are taken as missing, the first in line 6 "
                          "(-500)\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(gridMinimum(b.dir.path() / "out" / "global_radiation.sum"), 0.0f);
}

}  // namespace
}  // namespace tarnu
