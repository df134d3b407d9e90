// The time step of the meteorological input: the cell rule with scaling,
// limits and scenario, the all-stations-equal shortcut, cells without a
// value, the weight lists against the direct kernel, statistics and output.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdint>
#include <cstring>
#include <filesystem>

#include "test_meteoint_fixture.h"

namespace tarnu {
namespace {

using test::MeteoBasin;
using test::Section;

std::uint32_t bitsOf(float v) {
  std::uint32_t b = 0;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

class MeteoStep : public MeteoBasin {
protected:
  Section section(const std::string& file, const std::string& method = "1") {
    Section s;
    s.method = method;
    s.stationLines = {file};
    s.limits = {"-1e9", "-1e9", "1e9", "1e9"};
    return s;
  }

  std::vector<std::uint32_t> gridBits(const meteointerpol& m) const {
    std::vector<std::uint32_t> bits;
    for (int i = 1; i <= kRows; ++i)
      for (int j = 1; j <= kCols; ++j) bits.push_back(bitsOf(m.resultGrid[i][j]));
    return bits;
  }

  static void step(meteointerpol& m) {
    ModelDate d;
    m.GetCurrentDate(d);
    m.InterpolateTimeStep(d.hour, d.day, d.month, d.year);
  }
};

TEST_F(MeteoStep, PostProcessing_ScalingLimitsAndScenarioInTheirOrder) {
  struct Case {
    const char* what;
    const char* value;  // of every station (nearest station, method 4)
    const char* scaling;
    std::vector<std::string> limits;
    const char* scenario;
    float expected;
  };
  const std::vector<std::string> limits = {"0", "-1", "10", "99"};
  const std::string point = "1 SzenNum\n4500000 5600000 2 2 2 2 2 2 2 2 2 2 2 2";
  const std::string add = "1 SzenUse\n1 SzenMeth\n" + point;
  const std::string multiply = "1 SzenUse\n2 SzenMeth\n" + point;
  const Case cases[] = {
      {"scaled", "3", "2", {"-1e9", "-1e9", "1e9", "1e9"}, "0", 6.0f},
      {"below the lower limit", "-0.5", "1", limits, "0", -1.0f},
      {"on the lower limit stays", "0", "1", limits, "0", 0.0f},
      {"above the upper limit", "12", "1", limits, "0", 99.0f},
      {"on the upper limit stays", "10", "1", limits, "0", 10.0f},
      {"limits test the scaled value", "6", "2", limits, "0", 99.0f},
      {"lower limit tested first", "5", "1", {"6", "-1", "4", "99"}, "0", -1.0f},
      {"additive scenario after the limits", "10", "1", limits, add.c_str(), 12.0f},
      {"multiplicative scenario after the limits", "12", "1", {"0", "-1", "10", "10"}, multiply.c_str(), 20.0f},
  };
  for (const Case& c : cases) {
    resetBasin();
    Section s = section(stationFile("t.txt", {std::string("2001 1 1 24 ") + c.value + " " + c.value + " " + c.value}), "4");
    s.scaling = c.scaling;
    s.limits = c.limits;
    s.scenario = c.scenario;
    auto m = buildOk({s}, "temperature");
    ASSERT_TRUE(m) << c.what;
    step(*m);
    for (int i = 1; i <= kRows; ++i)
      for (int j = 1; j <= kCols; ++j) EXPECT_FLOAT_EQ(m->resultGrid[i][j], c.expected) << c.what << " " << i << "," << j;
  }
}

TEST_F(MeteoStep, Scenario_DayValueOfTheStepAndNearestPointWithTiesToTheLater) {
  // Monthly values: February 2, March 3, April 4, else 1. Cell (1, 1) lies on
  // the first point; cell (1, 2) as far from both, and the later one (values
  // times 10) wins there.
  Section s = section(stationFile("t.txt", {"2001 3 15 24 1 1 1", "2001 3 16 24 1 1 1"}), "4");
  s.scenario =
      "1 SzenUse\n2 SzenMeth\n2 SzenNum\n"
      "4500500 5601500 1 2 3 4 1 1 1 1 1 1 1 1\n"
      "4502500 5601500 10 20 30 40 10 10 10 10 10 10 10 10";
  auto m = buildOk({s}, "temperature", {24, 15, 3, 2001}, {24, 16, 3, 2001});
  ASSERT_TRUE(m);
  step(*m);
  const float day15 = 27.0f / 28.0f * 3.0f + 1.0f / 28.0f * 2.0f;
  EXPECT_FLOAT_EQ(m->resultGrid[1][2], 10.0f * day15) << "tie: the later point";
  EXPECT_FLOAT_EQ(m->resultGrid[1][1], day15) << "on the first point";
  m->ReadNextRecord();
  step(*m);
  const float day16 = 1.0f / 31.0f * 4.0f + 30.0f / 31.0f * 3.0f;
  EXPECT_FLOAT_EQ(m->resultGrid[1][1], day16);
  EXPECT_NE(out.str().find("temperature 15.3.2001 24. h using scenarios!\n"), std::string::npos);
}

TEST_F(MeteoStep, AllStationsEqual_ShortcutGivesTheGridOfTheFullComputation) {
  // The first step with the flag cleared takes the kernels; the second, equal row the shortcut.
  auto m = buildOk({section(stationFile("t.txt", {"2001 1 1 24 0 0 0", "2001 1 2 24 0 0 0"}))}, "temperature");
  ASSERT_TRUE(m);
  ASSERT_EQ(m->stationFiles[0]->allValuesEqual, 1);
  m->stationFiles[0]->allValuesEqual = 0;
  step(*m);
  const auto full = gridBits(*m);
  for (int i = 1; i <= kRows; ++i)
    for (int j = 1; j <= kCols; ++j) m->resultGrid[i][j] = 123.0f;
  m->ReadNextRecord();
  ASSERT_EQ(m->stationFiles[0]->allValuesEqual, 1);
  step(*m);
  EXPECT_EQ(gridBits(*m), full);
  EXPECT_EQ(m->resultGrid[1][1], 0.0f);
}

TEST_F(MeteoStep, CellWithoutValue_KeepsTheValueOfTheStepBeforeWithoutCompoundingIt) {
  // Scaling 2: a cell that took its kept value through the scaling again would double every step.
  struct Case {
    const char* method;
    const char* gapRow;
  };
  const Case cases[] = {
      {"4", "2001 1 2 24 -10000 -10000 -10000"},  // every station missing
      {"1", "2001 1 2 24 -10000 -10000 -10000"},  // inverse distance without a station
      {"1", "2001 1 2 24 9999 9999 9999"},        // the no-data value itself is a gap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("method ") + c.method + ", " + c.gapRow);
    resetBasin();
    Section s = section(stationFile("t.txt", {"2001 1 1 24 3 3 3", c.gapRow, c.gapRow}), c.method);
    s.scaling = "2";
    auto m = buildOk({s}, "temperature");
    ASSERT_TRUE(m);
    step(*m);
    EXPECT_FLOAT_EQ(m->resultGrid[1][1], 6.0f);
    for (int k = 0; k < 2; ++k) {
      m->ReadNextRecord();
      step(*m);
      EXPECT_EQ(m->resultGrid[1][1], 6.0f) << "step " << k + 2;
    }
  }
}

// Before the first step there is nothing to keep: the marker is taken through
// the limits (here none replace it), and said once, so that a run starting in
// a gap is seen; from the next step the cells keep it.
TEST_F(MeteoStep, CellWithoutValueAtTheFirstStep_TakesTheMarkerAndIsSaidOnce) {
  auto m = buildOk({section(stationFile("t.txt", {"2001 1 1 24 -10000 -10000 -10000",
                                                   "2001 1 2 24 -10000 -10000 -10000"}), "4")},
                   "temperature");
  ASSERT_TRUE(m);
  out.str("");
  step(*m);
  EXPECT_EQ(m->resultGrid[1][1], missingMarker(9999.0f));
  m->ReadNextRecord();
  step(*m);
  const std::string said = out.str();
  const std::size_t first = said.find("cells have no station value on 1.1.2001 24. h and no value of an earlier step");
  EXPECT_NE(first, std::string::npos) << said;
  EXPECT_EQ(said.find("no value of an earlier step", said.find('\n', first)), std::string::npos) << said;
  // The next step keeps what the first gave them, and says so.
  EXPECT_NE(said.find("cells have no station value on 2.1.2001 24. h; they keep the value of an earlier step", first),
            std::string::npos)
      << said;
}

TEST_F(MeteoStep, ZoneNodataCellsTakeTheGridNodata) {
  zones[1][2] = kNodata;
  auto m = buildOk({section(stationFile("t.txt", {"2001 1 1 24 1 2 3"}), "4")}, "temperature");
  ASSERT_TRUE(m);
  step(*m);
  EXPECT_EQ(m->resultGrid[1][2], kNodata);
  EXPECT_NE(m->resultGrid[1][1], kNodata);
}

TEST_F(MeteoStep, WeightLists_EqualTheDirectKernelBitForBitAtOneAndFourThreads) {
  Section s = section(stationFile("t.txt", {"2001 1 1 24 1.5 -10000 7.25", "2001 1 2 24 2.5 3.75 -4.5"}));
  s.idwWeight = "1.5";
  auto m = buildOk({s}, "temperature");
  ASSERT_TRUE(m);
  ASSERT_TRUE(m->weightTable);
  const int before = omp_get_max_threads();
  for (int record = 0; record < 2; ++record) {
    std::vector<std::uint32_t> byThreads[2];
    const int threads[2] = {1, 4};
    for (int t = 0; t < 2; ++t) {
      omp_set_num_threads(threads[t]);
      step(*m);
      byThreads[t] = gridBits(*m);
    }
    EXPECT_EQ(byThreads[0], byThreads[1]) << "record " << record;
    std::vector<double> buffer(4, 0.0);
    std::vector<std::uint32_t> direct;
    for (int i = 1; i <= kRows; ++i)
      for (int j = 1; j <= kCols; ++j)
        direct.push_back(bitsOf(m->InterpolateIdw(0, buffer.data(), coordX[i][j], coordY[i][j])));
    EXPECT_EQ(byThreads[0], direct) << "record " << record;
    m->ReadNextRecord();
  }
  omp_set_num_threads(before);
}

TEST_F(MeteoStep, WeightLists_OneTableServesInputsOfTheSameStationsAndExponent) {
  // The three files share the station coordinates; wind speed weighs with
  // another exponent, so only temperature and air humidity can share.
  Section t = section(stationFile("t.txt", {"2001 1 1 24 1.5 -10000 7.25"}));
  Section h = section(stationFile("h.txt", {"2001 1 1 24 80 65.5 -10000"}));
  Section w = section(stationFile("w.txt", {"2001 1 1 24 2 3 4.5"}));
  t.idwWeight = h.idwWeight = "1.5";
  h.name = "air_humidity";
  w.name = "wind_speed";
  const std::vector<Section> sections = {t, h, w};
  auto temperature = buildOk(sections, "temperature");
  auto humidity = buildOk(sections, "air_humidity");
  auto wind = buildOk(sections, "wind_speed");
  ASSERT_TRUE(temperature && humidity && wind);
  ASSERT_TRUE(temperature->weightTable && humidity->weightTable && wind->weightTable);
  EXPECT_EQ(humidity->weightTable.get(), temperature->weightTable.get());
  EXPECT_NE(wind->weightTable.get(), temperature->weightTable.get());
  EXPECT_NE(out.str().find("station weight lists of air_humidity: those of temperature, "), std::string::npos)
      << out.str();
  EXPECT_EQ(out.str().find("station weight lists of wind_speed: those of"), std::string::npos) << out.str();
  // Each input's own values through the lists, the builder gone or not: the
  // direct kernel's bits.
  const auto direct = [&](meteointerpol& m) {
    std::vector<double> buffer(4, 0.0);
    std::vector<std::uint32_t> bits;
    for (int i = 1; i <= kRows; ++i)
      for (int j = 1; j <= kCols; ++j)
        bits.push_back(bitsOf(m.InterpolateIdw(0, buffer.data(), coordX[i][j], coordY[i][j])));
    return bits;
  };
  for (meteointerpol* m : {temperature.get(), humidity.get(), wind.get()}) {
    step(*m);
    EXPECT_EQ(gridBits(*m), direct(*m)) << m->objectName;
  }
  temperature.reset();
  step(*humidity);
  EXPECT_EQ(gridBits(*humidity), direct(*humidity)) << "after the input that built the lists is gone";
  // Once no input holds them, the next input builds its own.
  humidity.reset();
  out.str("");
  auto again = buildOk(sections, "temperature");
  ASSERT_TRUE(again && again->weightTable);
  EXPECT_EQ(out.str().find("those of"), std::string::npos) << out.str();
}

TEST_F(MeteoStep, ListsBeyondTheirBudget_SayWhichKernelServesAndGiveTheSameGrid) {
  struct Case {
    const char* method;
    const char* builtLine;     // beginning of the line with lists
    const char* fallbackLine;  // the line without
  } cases[] = {{"1", "station weight lists of temperature: ", "weights are computed every step over the stations"},
               {"4", "nearest-station lists of temperature: ", "every step searches all stations"}};
  for (const Case& c : cases) {
    Section s = section(stationFile("t.txt", {"2001 1 1 24 1.5 -10000 7.25"}), c.method);
    s.idwWeight = "1.5";
    auto m = buildOk({s}, "temperature");
    ASSERT_TRUE(m);
    EXPECT_NE(out.str().find(c.builtLine), std::string::npos) << out.str();
    step(*m);
    const auto listed = gridBits(*m);
    m->rebuildStationLists(0);
    EXPECT_FALSE(m->weightTable);
    EXPECT_TRUE(m->nearestTable.empty());
    EXPECT_NE(out.str().find(c.fallbackLine), std::string::npos) << out.str();
    step(*m);
    EXPECT_EQ(gridBits(*m), listed) << "method " << c.method;
    out.str("");
  }
}

TEST_F(MeteoStep, Method3_MixesIdwWithTheRegressionOnlyWhereBothHaveValues) {
  Section s = section(stationFile("t.txt", {"2001 1 1 24 2 2 2"}), "3");
  const std::string regression = dir.file("r.txt");
  writeFile(regression,
            "jr mo dd hh a1 b1 h1 a2 b2 h2 a3 b3 c0 cx cy\n"
            "2001 1 1 24 1.5 -0.006 800 2.5 -0.004 1500 3 -0.002 -10000 0 0\n");
  s.regressionFiles = {regression};
  auto m = buildOk({s}, "temperature");
  ASSERT_TRUE(m);
  // Equal stations: their value stands for the inverse distance, and the
  // regression is mixed in all the same.
  ASSERT_EQ(m->stationFiles[0]->allValuesEqual, 1);
  std::vector<double> buffer(4, 0.0);
  const float idw = m->InterpolateIdw(0, buffer.data(), coordX[1][1], coordY[1][1]);
  ASSERT_FLOAT_EQ(idw, 2.0f);
  const float reg = m->InterpolateRegression(1, 1, coordX[1][1], coordY[1][1], elevation[1][1]);
  step(*m);
  ASSERT_FLOAT_EQ(reg, 1.5f - 0.006f * 550.0f);
  EXPECT_EQ(m->resultGrid[1][1], mixIdwRegression(2.0f, reg, true, 0.5f, 9999.0f));
  // The kernels give the same mix where the stations differ (the flag cleared).
  m->stationFiles[0]->allValuesEqual = 0;
  step(*m);
  EXPECT_FLOAT_EQ(m->resultGrid[1][1], mixIdwRegression(idw, reg, true, 0.5f, 9999.0f));
  // Without a valid intercept the cell keeps the inverse-distance value, not a blend with the marker.
  m->regressionParameters[1].a[1] = -20000.0f;
  step(*m);
  EXPECT_FLOAT_EQ(m->resultGrid[1][1], idw);
}

TEST_F(MeteoStep, ConsoleIntervalBelowOne_PrintsEveryStepWithoutDividingByZero) {
  auto m = buildOk({section(stationFile("t.txt", {"2001 1 1 24 1 2 3"}), "4")}, "temperature");
  ASSERT_TRUE(m);
  m->SetConsoleInterval(0);
  step(*m);
  EXPECT_NE(out.str().find("         temperature 1.1.2001 24. h \n"), std::string::npos) << out.str();
}

TEST_F(MeteoStep, StatisticsAndResultGridAreWrittenByTheirCodes) {
  Section s = section(stationFile("t.txt", {"2001 1 1 24 1 1 1", "2001 1 2 24 4 4 4"}), "4");
  s.resultGrid = dir.file("t.asc");
  s.writeCode = "1";
  auto m = buildOk({s}, "temperature", {24, 1, 1, 2001}, {24, 2, 1, 2001});
  ASSERT_TRUE(m);
  step(*m);
  m->WriteResultGrid();
  m->ReadNextRecord();
  step(*m);
  m->WriteResultGrid();
  m->FlushBuffers();
  ASSERT_TRUE(std::filesystem::exists(dir.file("t.asc"))) << out.str();
  FloatMatrix back;
  m->ReadGrid(dir.file("t.asc"), back, 1, true, false);
  EXPECT_FLOAT_EQ(back[2][3], 4.0f);
  const std::string stats = test::readFile(dir.file("temperature.sta"));
  EXPECT_NE(stats.find("2001"), std::string::npos) << stats;
  EXPECT_NE(stats.find("4.000"), std::string::npos) << stats;
  EXPECT_NE(stats.find("1.000"), std::string::npos) << stats;
}

}  // namespace
}  // namespace tarnu
