// Meteorological input: the values and errors of the variable's section,
// the statistics it writes and the pool entries it takes.
#include <gtest/gtest.h>

#include <functional>

#include "test_meteoint_fixture.h"

namespace tarnu::test {
namespace {

using MeteoSection = MeteoBasin;

TEST_F(MeteoSection, Values_AreReadInOrderAndTheDistanceIsSquaredForWeightTwo) {
  Section s;
  // The file name ends at the first blank; of the text behind it only the AdditionalColumns option
  // has an effect.
  s.stationLines = {meteoData("stations_addcol.txt") + " station file   AdditionalColumns=1 more text"};
  s.limits = {"-50", "-51", "60", "61"};
  // One scenario row has 14 values: two coordinates and twelve percentages. It is spread over two
  // lines, 8 values and 6, so the reader has to go on across the line break and stop before the
  // word at the end.
  s.scenario = "1 SzenUse\n3 SzenMeth\n1 SzenNum\n4500000 5600000 10 20 30 40 50 60\n70 80 90 100 110 120 rest";
  auto input = buildOk({s}, "temperature", {0, 1, 5, 2001}, {2, 1, 5, 2001});
  ASSERT_TRUE(input);
  EXPECT_EQ(input->stationFileNames[0], meteoData("stations_addcol.txt"));
  EXPECT_EQ(input->additionalColumns[0], 1);
  EXPECT_EQ(input->stationFiles[0]->stationCount, 2);
  // Squared from 10000 m, so with weight 2 this field must be compared with squared distances and
  // not with metres.
  EXPECT_EQ(input->maxDistance, 100000000.0f);
  EXPECT_EQ(input->lowerLimit, -50.0f);
  // Each limit is followed by its replacement value: below -50 the result becomes -51, above 60 it
  // becomes 61.
  EXPECT_EQ(input->belowLimitValue, -51.0f);
  EXPECT_EQ(input->upperLimit, 60.0f);
  EXPECT_EQ(input->aboveLimitValue, 61.0f);
  EXPECT_EQ(input->dataNodataInt, 9999);
  // Percent values become factors, the point's coordinates stay as they are.
  EXPECT_EQ(input->scenarioTable[1][1], 4500000.0f);
  EXPECT_FLOAT_EQ(input->scenarioTable[1][3], 1.1f);
  // A percentage p is stored as 1 + p / 100: the first, 10, gives 1.1 and the last, 120, gives
  // 2.2.
  EXPECT_FLOAT_EQ(input->scenarioTable[1][14], 2.2f);

  // The title shows the distance as read, in eight places.
  const std::string file = readFile(dir.file("temperature.sta"));
  EXPECT_NE(file.find("temperature interpolated with idw from " + meteoData("stations_addcol.txt") +
                      ", zones from zones.asc, weighting =  2.0,  maxentf =    10000, control file " +
                      dir.file("control.$$$") + ", additional columns: 1"),
            std::string::npos)
      << file;
}

TEST_F(MeteoSection, Statistics_LeaveTheModelsZoneTableUnchanged) {
  // Copied before the build, because the constructor receives a pointer to the table itself and
  // could change it as early as that.
  const std::vector<ZoneRecord> before = zoneTable;
  auto input = buildOk({Section{}}, "temperature");
  // Without a statistics object the comparison below would prove nothing.
  ASSERT_TRUE(input && input->statistics);
  runInputs({input.get()});
  // The flush and the release belong to the test, since statistics output may touch the zone
  // records as late as that.
  input->FlushBuffers();
  input->ReleaseMemory();
  ASSERT_EQ(zoneTable.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(zoneTable[i].count, before[i].count) << i;
    EXPECT_EQ(zoneTable[i].sum, before[i].sum) << i;
    EXPECT_EQ(zoneTable[i].weight, before[i].weight) << i;
    EXPECT_EQ(zoneTable[i].areaFraction, before[i].areaFraction) << i;
  }
  EXPECT_EQ(pool.indexOf("temperature"), 0) << "the release frees the pool entry";
}

TEST_F(MeteoSection, ScalingGrid_TakesAFreeEntryNotTheOneAfterTheResult) {
  // Entry 7, right after the result's entry 6, belongs to another owner.
  FloatMatrix other;
  addGrid(7, "other.asc", "other_grid", other, 3.0f);
  Section s;
  // Scaling method 5 is followed by twelve grid names, one for each month.
  s.scenario = "1 SzenUse\n5 SzenMeth\n";
  for (int m = 1; m <= 12; ++m) s.scenario += meteoData("scaling.asc") + " month\n";
  auto input = buildOk({s}, "temperature");
  ASSERT_TRUE(input);
  EXPECT_EQ(input->resultEntry, 6);
  // Entry 6 is the result and 7 is occupied, so the search has to go on to 8. Taking the result
  // entry plus one would overwrite the other owner's grid.
  EXPECT_EQ(input->scalingGridEntry, 8);
  EXPECT_EQ(pool[7].internalName, "other_grid");
  EXPECT_EQ(pool[7].grid, &other);
  EXPECT_EQ(pool.indexOf("scalinggrid_temperature"), 8);
  // The grid is already loaded when construction ends, before any time step.
  EXPECT_EQ(input->scalingGrid[2][1], 2.0f);
  input->ReleaseMemory();
  EXPECT_EQ(pool.indexOf("scalinggrid_temperature"), 0);
  // The release may free only the entries this input took itself.
  EXPECT_EQ(pool[7].internalName, "other_grid");
}

TEST_F(MeteoSection, ScalingGrid_WithNoFreeEntryFailsWith12) {
  // Every entry but the result's is taken.
  std::vector<FloatMatrix> fillers(kGridPoolLastUsable + 1);
  for (int i = 7; i <= kGridPoolLastUsable; ++i) {
    // One cell is enough, as these grids only occupy entries.
    fillers[static_cast<std::size_t>(i)] = FloatMatrix::allocate(out, 1, 1, "row\n");
    helper->RegisterGrid(i, "f", &fillers[static_cast<std::size_t>(i)], nullptr, 0, "f" + std::to_string(i), 0);
  }
  Section s;
  s.scenario = "1 SzenUse\n6 SzenMeth\n";
  for (int m = 1; m <= 12; ++m) s.scenario += meteoData("scaling.asc") + "\n";
  int err = 0;
  build(controlFile({s}), "temperature", err);
  EXPECT_EQ(err, kErrPoolFull) << out.str();
  // The last usable entry is 999, and it still belongs to its filler after the failed search.
  EXPECT_EQ(pool[kGridPoolLastUsable].internalName, "f999");
}

// One faulty section: change() edits a Section that is otherwise at its defaults, so the expected
// code and message come from that single edit. The message is searched as a part of the console
// output.
struct ErrorCase {
  const char* what;
  std::function<void(Section&)> change;
  int code;
  const char* message;
};

TEST_F(MeteoSection, Errors_StopConstructionWithTheirCodeAndMessage) {
  // Three names where twelve are needed, so reading fails at month 4, the number the message must
  // show.
  const std::string manyNames = [] {
    std::string t = "1 SzenUse\n5 SzenMeth\n";
    for (int m = 1; m <= 3; ++m) t += "month.asc\n";
    return t;
  }();
  const ErrorCase cases[] = {
      {"method 10", [](Section& s) { s.method = "10"; }, kErrInterpolationMethod,
       "error! interpolation method has to range from 1..9 (here: 10)\n"},
      {"method 0", [](Section& s) { s.method = "0"; }, kErrInterpolationMethod,
       "error! interpolation method has to range from 1..9 (here: 0)\n"},
      {"empty station line", [](Section& s) { s.stationLines = {"   "}; }, kErrStationFileName,
       "error reading station data file name nr. 0 for interpolation of temperature\n"},
      {"section ends early", [](Section& s) { s.cutAfter = "9999"; }, kErrControlFile,
       "error in control file, idw-weight in temperaturenot found!\n"},
      {"no statistics code", [](Section& s) { s.statistics = "stat.txt"; s.cutAfter = "stat.txt"; },
       kErrControlFile, "error in control file, name of the statistic result file in temperaturenot found!\n"},
      {"no section", [](Section& s) { s.name = "humidity"; }, kErrControlFile,
       "error in control file, [temperature](EOF)not found!\n"},
      {"ratio above 1", [](Section& s) { s.ratio = "1.2"; }, kErrAnisotropy,
       "ratio of anisotropy has to range from +1 to >0 liegen\n"},
      {"ratio 0", [](Section& s) { s.ratio = "0"; }, kErrAnisotropy,
       "ratio of anisotropy has to range from +1 to >0 liegen\n"},
      {"slope 100 degrees", [](Section& s) { s.slope = "100"; }, kErrAnisotropy,
       "anisotropy slope has to range from -90 to +90 degree \n"},
      {"station mesh with columns of two and one stations", [](Section& s) { s.method = "7"; }, kErrStationMesh,
       "Error converting the station coordinates into a grid:\nThe actual version of Tarnu-Zul accepts only "
       "station meshs\n"},
      {"missing station file", [](Section& s) { s.stationLines = {"absent.txt"}; }, kErrMeteoFileOpen,
       "\nerror opening absent.txt\n"},
      {"start date not in the file", [](Section& s) { s.stationLines = {meteoData("daily_precipitation_gap.txt")}; },
       kErrStartDateMissing, "dosnt contain date"},
      {"scenario value", [](Section& s) { s.scenario = "1\n2\n1\n1 2 3 x"; }, kErrScenarioTable,
       "\nerror! scenario-data row 1, column 4 in temperature: read error!"},
      {"scaling grid names", [&](Section& s) { s.scenario = manyNames; }, kErrControlFile,
       "error in the control file: scenariogrid for month 4 in temperature not found!\nThere have to be"},
      {"second station file differs", [](Section& s) {
         // Methods 6 and 8 read a second station file, whose stations must agree with the first in
         // count, altitude and coordinates. Here the count agrees and station 3 has moved.
         s.method = "6";
         s.stationLines = {meteoData("daily_precipitation.txt"), meteoData("daily_precipitation_moved.txt")};
       }, kErrStationFilesDiffer, "Altitude and/or coordinates of station 3 are different in\n"},
      {"second station file counts fewer", [](Section& s) {
         // Three stations against two. The extra column has to be declared, as otherwise the file
         // would not be counted as two stations.
         s.method = "8";
         s.stationLines = {meteoData("daily_precipitation.txt"), meteoData("stations_addcol.txt") + " AdditionalColumns=1"};
       }, kErrStationFilesDiffer, "contain a different number of stations \n(2 and 3, resp.)\n"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A failed construction can leave its result grid registered, so each case starts with a fresh
    // pool as well as an empty console.
    resetBasin();
    Section s;
    c.change(s);
    int err = 0;
    // The start is day 2 because the file with the gap has no row for it; on the default day 1
    // that case would find its date and pass.
    auto input = build(controlFile({s}), "temperature", err, {24, 2, 1, 2001});
    // The constructor throws, so build() hands back an empty pointer and the code arrives through
    // err.
    EXPECT_FALSE(input);
    EXPECT_EQ(err, c.code) << out.str();
    EXPECT_NE(out.str().find(c.message), std::string::npos) << out.str();
  }
}

TEST_F(MeteoSection, Errors_OfThePoolAndTheControlFile) {
  int err = 0;
  build(dir.file("absent.$$$"), "temperature", err);
  EXPECT_EQ(err, kErrOpen);
  EXPECT_NE(out.str().find("error opening " + dir.file("absent.$$$") + "\n"), std::string::npos);

  // Clears the first message so that the next search sees only the output of the second build.
  out.str("");
  // SetUp registers RelCellArea as entry 3. An empty entry makes the lookup by name fail, although
  // the matrix itself still exists in the fixture.
  pool[3] = GridPoolEntry{};  // no RelCellArea
  build(controlFile({Section{}}), "temperature", err);
  EXPECT_EQ(err, kErrNoRelCellArea);
  EXPECT_NE(out.str().find("\nTarnu-Zul no longer works without a RelCellArea-Grid.\n"), std::string::npos);
}

// Fixes the order of the steps: the result grid is registered first and the method number is
// checked afterwards. The entry therefore stays in the pool under the variable's name although no
// input object exists, and another build on the same pool would not find entry 6 free.
TEST_F(MeteoSection, Method10_FailsAfterTheResultGridWasRegistered) {
  Section s;
  s.method = "10";
  int err = 0;
  build(controlFile({s}), "temperature", err);
  EXPECT_EQ(err, kErrInterpolationMethod);
  EXPECT_EQ(pool[6].internalName, "temperature");
}

}  // namespace
}  // namespace tarnu::test
