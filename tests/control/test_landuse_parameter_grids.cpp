// The land-use parameter grids: made per layer at the start, updated at the
// end of each day, with the daily and 7-day temperature means of the dynamic
// phenology.
#include <gtest/gtest.h>

#include <omp.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/defltuzr.h"
#include "framework/gridpool.h"
#include "settings_reader.h"

namespace tarnu {
namespace {

using test::ControlSections;
using test::SettingsReader;

// Fix points at days 1, 121, 244, 366 without altitude shift; the
// roughness of the winter fix points lies below the limit of the start.
const char* const kMaize =
    "3 maize { method = VariableDayCount; RootDist = 1.0; TReduWet = 0.9; LimitReduWet = 0.2; HReduDry = 3.45;\n"
    "  JulDays = 1 121 244 366; Albedo = 0.15 0.2 0.2 0.15; rsc = 80 60 60 80; LAI = 0.5 3 4 0.5;\n"
    "  Z0 = 0.005 0.1 0.2 0.005; VCF = 0.1 0.8 0.9 0.1; RootDepth = 0.1 0.5 0.8 0.1; AltDep = 0 0 0 0;\n"
    "}\n";
const char* const kGrass =
    "1 grass 0.25 80 80 75 70 65 60 60 60 65 70 75 80 110 140 250 300 "
    "1 2 4 1.5 0.02 0.03 0.1 0.04 0.6 0.7 0.9 0.7 0.2 0.3 0.4 0.3 1.2 2.5\n";
const char* const kBeech =
    "4 beech { method = DynamicPhenology_1;\n"
    "  RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45;\n"
    "  JulDays = 1 -110 300 366;\n"
    "  F* = 155; DP1_t1_dorm = 60; DP1_T_Bf = 5.0; JDReset_TStart = 300; maxStartJDforDP1 = 160;\n"
    "  Albedo = 0.2 0.2 0.2 0.2; rsc = 90 50 50 90; LAI = 0.5 5 5 0.5; Z0 = 1 1 1 1;\n"
    "  VCF = 0.9 0.9 0.9 0.9; RootDepth = 1.2 1.2 1.2 1.2; AltDep = 0 0 0 0;\n"
    "}\n";

std::string grid(const std::string& rows) {
  return "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 100\nNODATA_value -9999\n" + rows;
}

// Settings read to the end with this land-use table, an optional multilayer
// table and a land-use grid of one code in every cell; "albedo" is created.
struct ParameterRun {
  ParameterRun(const std::string& table, const std::string& multilayer, int code,
               const std::string& extraStandardGrid = "") {
    ControlSections c;
    c.body("[landuse_table]") = table;
    if (!multilayer.empty()) c.body("[multilayer_landuse]") = multilayer;
    c.body("[standard_grids]") = extraStandardGrid.empty()
                                     ? "1\n@/grids/lu.asc   landuse   0\n"
                                     : "2\n@/grids/lu.asc   landuse   0\n" + extraStandardGrid;
    c.body("[variable_grids]") = "1\n@/grids/albedo.asc albedo 0 0.2\n0\n0\n";
    reader = std::make_unique<SettingsReader>(c.text());
    const std::string v = std::to_string(code) + " ";
    test::writeFile(reader->dir.file("grids/lu.asc"), grid(v + v + v + v + "\n" + v + v + v + v + "\n" + v + v + v + v + "\n"));
    // Grids written at the start land in the scratch folder.
    std::filesystem::current_path(reader->dir.path());
  }
  ~ParameterRun() { std::filesystem::current_path(start); }
  int run() { return reader->run(); }
  std::string console() const { return reader->console.str(); }
  defaultini& ini() { return *reader->ini; }
  bool has(const std::string& name) const { return reader->pool.indexOf(name) > 0; }
  // The value of a pool grid, found without a look-up by name: the test's own
  // reading does not count as a module reading the grid.
  float at(const std::string& name, int row, int col) const {
    for (int i = 1; i <= kGridPoolLastUsable; ++i)
      if (reader->pool[i].grid != nullptr && reader->pool[i].internalName == name)
        return (*reader->pool[i].grid)[row][col];
    ADD_FAILURE() << "no grid " << name;
    return 0.0f;
  }
  // A grid "temperature" of one value in every cell, as the interpolation leaves it.
  void setTemperature(float t) {
    if (!temperature) {
      temperature = ini().matrix(1, 3, 1, 4);
      ini().RegisterGridInNextFreeEntry("temperature", &temperature, nullptr, 0, "temperature", 0);
    }
    for (int r = 1; r <= 3; ++r)
      for (int c = 1; c <= 4; ++c) temperature[r][c] = t;
  }
  std::filesystem::path start = std::filesystem::current_path();
  std::unique_ptr<SettingsReader> reader;
  FloatMatrix temperature;
};

TEST(LanduseParameterGrids, TwoLayersGetTheirOwnGridsAndAlbedoFollowsLayerOne) {
  ParameterRun r(std::string("2\n") + kMaize + kGrass, "1\n10 maize_over_grass { Landuse_Layers = 3, 1; }\n", 10);
  ASSERT_EQ(r.run(), 0) << r.console();
  for (const char* name : {"root_depth1", "root_depth2", "vegetation_coverage_degree2", "leaf_area_index2",
                           "SurfaceCanopyResistance2", "SurfaceIntercepResistance2", "RoughnessLength2",
                           "VegetationStart2", "VegetationStop2", "VegetationDuration2", "SurfaceEvaporationResistance"})
    EXPECT_TRUE(r.has(name)) << name;
  EXPECT_FALSE(r.has("SurfaceEvaporationResistance2"));
  // Without a dynamic-phenology class there are no phenology grids.
  for (const char* name : {"TemperatureAVG", "StartDayOfLeaveFall", "TemperatureMOVAVG7", "SumOfForcingUnits1",
                           "Pheno_start1", "SumOfChillingUnits1", "FStar_ForcingThreshold1", "MultipleStartTimes1"})
    EXPECT_FALSE(r.has(name)) << name;
  // 1 January: the maize of layer 1 at its first fix point; 0.005 roughness held at 0.01.
  EXPECT_FLOAT_EQ(r.at("root_depth1", 2, 1), 0.1f);
  EXPECT_FLOAT_EQ(r.at("albedo", 2, 1), 0.15f);
  EXPECT_FLOAT_EQ(r.at("RoughnessLength1", 2, 1), 0.01f);
  EXPECT_FLOAT_EQ(r.at("root_depth1", 1, 1), -9999.0f);
  // The grass of layer 2 is a one-line class: its root depth is its own value.
  EXPECT_NE(r.at("root_depth2", 2, 1), r.at("root_depth1", 2, 1));

  // End of 1 March (day 60): on the line from day 1 to day 121.
  r.ini().UpdateLanduseParameters(24, 1, 3, 1995, 1440);
  EXPECT_NEAR(r.at("root_depth1", 2, 2), 0.1 + 0.4 * 59.0 / 120.0, 1e-6);
  EXPECT_NEAR(r.at("leaf_area_index1", 2, 2), 0.5 + 2.5 * 59.0 / 120.0, 1e-5);
  EXPECT_NE(r.console().find("   actual parameters 1.3.1995 24. h (time of meteo data)\n"), std::string::npos) << r.console();
  // End of 1 January 1996: the roughness of 0.005 stays in the daily update.
  r.ini().UpdateLanduseParameters(24, 1, 1, 1996, 1440);
  EXPECT_FLOAT_EQ(r.at("RoughnessLength1", 2, 2), 0.005f);
}

// Once the model is set up, the daily update evaluates only the grids that
// someone looked up by name (or that are written); the others keep their
// first values, and the console names them.
TEST(LanduseParameterGrids, OnlyParametersLookedUpAfterTheStartAreEvaluatedEachDay) {
  ParameterRun r(std::string("2\n") + kMaize + kGrass, "1\n10 maize_over_grass { Landuse_Layers = 3, 1; }\n", 10);
  ASSERT_EQ(r.run(), 0) << r.console();
  const float firstLeafArea = r.at("leaf_area_index1", 2, 2);
  const float firstAlbedo = r.at("albedo", 2, 2);
  // Readers of the root depth of layer 1 and the cover of layer 2, as a module finds them.
  ASSERT_GT(r.ini().RequireGrid("root_depth1", Holds::values()), 0);
  ASSERT_GT(r.ini().FindGrid("vegetation_coverage_degree2"), 0);
  r.ini().KeepOnlyLanduseParametersRead();
  r.ini().UpdateLanduseParameters(24, 1, 3, 1995, 1440);
  EXPECT_NEAR(r.at("root_depth1", 2, 2), 0.1 + 0.4 * 59.0 / 120.0, 1e-6);
  EXPECT_FLOAT_EQ(r.at("leaf_area_index1", 2, 2), firstLeafArea);
  EXPECT_FLOAT_EQ(r.at("albedo", 2, 2), firstAlbedo);
  EXPECT_NE(r.at("vegetation_coverage_degree2", 2, 2), -9999.0f);
  const std::string c = r.console();
  const std::size_t line = c.find("land-use parameters that no module reads keep their first values:");
  ASSERT_NE(line, std::string::npos) << c;
  const std::string named = c.substr(line, c.find('\n', line) - line);
  for (const char* name : {"albedo", "SurfaceEvaporationResistance", "leaf_area_index1", "RoughnessLength2",
                           "root_depth2", "vegetation_coverage_degree1"})
    EXPECT_NE(named.find(std::string(" ") + name), std::string::npos) << name << " in " << named;
  for (const char* name : {" root_depth1", " vegetation_coverage_degree2"})
    EXPECT_EQ(named.find(std::string(name) + " "), std::string::npos) << name << " in " << named;
}

// Every grid read: the daily values are those of an update that evaluates all.
TEST(LanduseParameterGrids, ParametersAllReadGiveTheSameDailyValues) {
  const char* const names[] = {"albedo", "SurfaceEvaporationResistance", "root_depth1", "leaf_area_index1",
                               "vegetation_coverage_degree1", "SurfaceCanopyResistance1",
                               "SurfaceIntercepResistance1", "RoughnessLength1"};
  std::vector<float> values[2];
  for (int k = 0; k < 2; ++k) {
    ParameterRun r(std::string("1\n") + kMaize, "", 3);
    ASSERT_EQ(r.run(), 0) << r.console();
    if (k == 1) {
      for (const char* name : names) ASSERT_GT(r.ini().FindGrid(name), 0) << name;
      r.ini().KeepOnlyLanduseParametersRead();
    }
    r.ini().UpdateLanduseParameters(24, 20, 4, 1995, 1440);
    for (const char* name : names) values[k].push_back(r.at(name, 2, 3));
    EXPECT_EQ(r.console().find("keep their first values"), std::string::npos) << r.console();
  }
  EXPECT_EQ(values[0], values[1]);
}

// A basin large enough for the rows to be shared among threads: the first
// and the daily values are the same bits at one and at four threads.
TEST(LanduseParameterGrids, LargeBasinGivesTheSameGridsAtOneAndFourThreads) {
  constexpr int kSide = 130;  // 16900 cells, enough for a team
  const auto square = [&](const std::function<std::string(int, int)>& value) {
    std::string text = "ncols " + std::to_string(kSide) + "\nnrows " + std::to_string(kSide) +
                       "\nxllcorner 1000\nyllcorner 2000\ncellsize 100\nNODATA_value -9999\n";
    for (int r = 0; r < kSide; ++r) {
      for (int c = 0; c < kSide; ++c) text += value(r, c) + " ";
      text += "\n";
    }
    return text;
  };
  const char* const names[] = {"albedo", "SurfaceEvaporationResistance", "root_depth1", "leaf_area_index1",
                               "vegetation_coverage_degree1", "SurfaceCanopyResistance1",
                               "SurfaceIntercepResistance1", "RoughnessLength1", "VegetationStart1",
                               "VegetationStop1"};
  std::vector<float> grids[2];
  const int before = omp_get_max_threads();
  const int threads[2] = {1, 4};
  for (int k = 0; k < 2; ++k) {
    omp_set_num_threads(threads[k]);
    ParameterRun r(std::string("2\n") + kMaize + kGrass, "", 1);
    const auto file = [&](const char* name) { return r.reader->dir.file(std::string("grids/") + name); };
    test::writeFile(file("zones.asc"), square([](int row, int c) { return row == 0 && c < 3 ? "-9999" : "3"; }));
    test::writeFile(file("dem.asc"),
                    square([](int row, int c) { return std::to_string(300 + 7 * row + 3 * c); }));
    test::writeFile(file("lu.asc"), square([](int row, int c) { return (row + c) % 3 == 0 ? "1" : "3"; }));
    ASSERT_EQ(r.run(), 0) << r.console();
    for (int day = 1; day <= 3; ++day) {
      r.ini().UpdateLanduseParameters(24, 10 * day, 4, 1995, 1440);
      for (const char* name : names)
        for (int row = 1; row <= kSide; ++row)
          for (int c = 1; c <= kSide; ++c) grids[k].push_back(r.at(name, row, c));
    }
  }
  omp_set_num_threads(before);
  ASSERT_EQ(grids[0].size(), grids[1].size());
  EXPECT_TRUE(std::memcmp(grids[0].data(), grids[1].data(), grids[0].size() * sizeof(float)) == 0);
}

TEST(LanduseParameterGrids, HourlyStepsUpdateAtTheEndOfTheDayWithTheDaysMeanTemperature) {
  ParameterRun r(std::string("2\n") + kMaize + kBeech, "", 3);
  ASSERT_EQ(r.run(), 0) << r.console();
  ASSERT_TRUE(r.has("TemperatureAVG"));
  ASSERT_TRUE(r.has("Pheno_start1"));
  EXPECT_FALSE(r.has("MultipleStartTimes1"));
  defaultini& ini = r.ini();
  // 1 May (day 121), hours 1..24 at temperatures 1..24.
  for (int hour = 1; hour <= 23; ++hour) {
    r.setTemperature(static_cast<float>(hour));
    ini.UpdateLanduseParameters(hour, 1, 5, 1995, 60);
    if (hour == 12) {
      EXPECT_NEAR(r.at("TemperatureAVG", 2, 2), 78.0 / 24.0, 1e-5);
    }
  }
  EXPECT_FLOAT_EQ(r.at("root_depth1", 2, 2), 0.1f) << "no update before the end of the day";
  r.setTemperature(24.0f);
  ini.UpdateLanduseParameters(24, 1, 5, 1995, 60);
  EXPECT_FLOAT_EQ(r.at("root_depth1", 2, 2), 0.5f);
  EXPECT_FLOAT_EQ(r.at("TemperatureMOVAVG7", 2, 2), 12.5f);  // 300 / 24
  EXPECT_FLOAT_EQ(r.at("TemperatureAVG", 2, 2), 0.0f);
  EXPECT_FLOAT_EQ(r.at("TemperatureMOVAVG7", 1, 1), -9999.0f);
}

TEST(LanduseParameterGrids, SevenDayMeanOverTheFirstDaysOfARun) {
  ParameterRun r(std::string("2\n") + kMaize + kBeech, "", 3);
  ASSERT_EQ(r.run(), 0) << r.console();
  // Daily steps: the day's mean is the step's temperature, 10, 20, ... 90.
  const float expected[] = {10, 15, 20, 25, 30, 35, 40, 50, 60};
  for (int day = 1; day <= 9; ++day) {
    r.setTemperature(10.0f * static_cast<float>(day));
    r.ini().UpdateLanduseParameters(24, day, 4, 1995, 1440);
    EXPECT_FLOAT_EQ(r.at("TemperatureMOVAVG7", 2, 3), expected[day - 1]) << day;
  }
}

// Classes of the three methods that start their phenology on forcing, with a
// leaf area of 0.5 before the start and 5 after it; fix point 3 lies 150
// days after the start.
const char* const kFirstSeasonBeech =
    "4 beech { method = DynamicPhenology_1;\n"
    "  RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45;\n"
    "  JulDays = 1 -110 150 366;\n"
    "  F* = 155; DP1_t1_dorm = 60; DP1_T_Bf = 5.0; JDReset_TStart = 300; maxStartJDforDP1 = 160;\n"
    "  Albedo = 0.2 0.2 0.2 0.2; rsc = 90 50 50 90; LAI = 0.5 5 5 0.5; Z0 = 1 1 1 1;\n"
    "  VCF = 0.9 0.9 0.9 0.9; RootDepth = 1.2 1.2 1.2 1.2; AltDep = 0 0 0 0;\n"
    "}\n";
const char* const kFirstSeasonOak =
    "5 oak { method = DynamicPhenology_2;\n"
    "  RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45;\n"
    "  JulDays = 1 -100 150 366;\n"
    "  F* = 140; DP1_t1_dorm = 50; DP1_T_Bf = 4.5; JDReset_TStart = 300; maxStartJDforDP1 = 150;\n"
    "  DP2_t0_dorm = 300; DP2_t1_dorm = 30; DP2_T_Bf = 5; DP2_T_Bc = 8; DP2_Par_a = 1.5; DP2_Par_b = 0.2;\n"
    "  Albedo = 0.2 0.2 0.2 0.2; rsc = 90 50 50 90; LAI = 0.5 5 5 0.5; Z0 = 1 1 1 1;\n"
    "  VCF = 0.9 0.9 0.9 0.9; RootDepth = 1.2 1.2 1.2 1.2; AltDep = 0 0 0 0;\n"
    "}\n";
const char* const kFirstSeasonSpruce =
    "7 spruce { method = DynamicPhenology_4;\n"
    "  RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45;\n"
    "  JulDays = 1 -100 150 366;\n"
    "  F* = 160; DP1_t1_dorm = 60; DP1_T_Bf = 5; JDReset_TStart = 300; maxStartJDforDP1 = 170;\n"
    "  DP4_t0_dorm = 290; DP4_t1_dorm = 20; DP4_T0 = 2; DP4_T1 = 6; DP4_Par_a = 1.1; DP4_Par_b = 0.3;\n"
    "  DP4_T_xylstop = 7.5; DP4_t_xs1 = 250; DP4_SPSLF = 3;\n"
    "  Albedo = 0.1 0.1 0.1 0.1; rsc = 70 70 70 70; LAI = 0.5 5 5 0.5; Z0 = 1.5 1.5 1.5 1.5;\n"
    "  VCF = 0.95 0.95 0.95 0.95; RootDepth = 1 1 1 1; AltDep = 0 0 0 0;\n"
    "}\n";

// A run from 1 January given no phenology state grids: January at 0 degC,
// then 20 degC from 1 February. Until the forcing from the dormancy end
// passes F*, the leaf area stays at its winter value; then the phenology
// starts. 20 degC bring 28.4 / (1 + exp(-0.185 * (20 - b - 18.4))) sigmoid
// units a day: 9.875 for b = 5 (155 and 160 passed on the 16th and 17th
// day), 10.480 for b = 4.5 (140 passed on the 14th day).
TEST(LanduseParameterGrids, AFirstSeasonWithoutPhenologyGridsStartsUnstartedAndStartsOnItsForcing) {
  struct Case {
    const char* table;
    int code;
    int startDay;  // [Julian day]
  } cases[] = {
      {kFirstSeasonBeech, 4, 60 + 15},
      {kFirstSeasonOak, 5, 50 + 13},
      {kFirstSeasonSpruce, 7, 60 + 16},
  };
  const int monthDays[] = {31, 28, 31, 30, 31};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.code);
    ParameterRun r(std::string("1\n") + k.table, "", k.code);
    ASSERT_EQ(r.run(), 0) << r.console();
    EXPECT_LT(r.at("Pheno_start1", 2, 2), 0.0f) << "not started at the start of the run";
    EXPECT_FLOAT_EQ(r.at("leaf_area_index1", 2, 2), 0.5f);
    int julian = 0;
    for (int month = 1; month <= 5; ++month) {
      for (int day = 1; day <= monthDays[month - 1]; ++day) {
        ++julian;
        r.setTemperature(month == 1 ? 0.0f : 20.0f);
        try {
          r.ini().UpdateLanduseParameters(24, day, month, 1995, 1440);
        } catch (const ModelError& e) {
          FAIL() << "code " << e.code() << " on day " << julian << ": " << r.console();
        }
        if (julian < k.startDay) {
          ASSERT_LT(r.at("Pheno_start1", 2, 2), 0.0f) << "day " << julian;
          ASSERT_FLOAT_EQ(r.at("leaf_area_index1", 2, 2), 0.5f) << "day " << julian;
        }
      }
      if (month == 1) {
        EXPECT_FLOAT_EQ(r.at("SumOfForcingUnits1", 2, 2), 0.0f);
      }
    }
    EXPECT_FLOAT_EQ(r.at("Pheno_start1", 2, 2), static_cast<float>(k.startDay));
    EXPECT_GT(r.at("SumOfForcingUnits1", 2, 2), 0.0f);
    EXPECT_GT(r.at("leaf_area_index1", 2, 2), 0.5f) << "after the start the leaves come out";
  }
}

TEST(LanduseParameterGrids, DynamicPhenologyWithoutATemperatureGridStopsWith33) {
  ParameterRun r(std::string("2\n") + kMaize + kBeech, "", 3);
  ASSERT_EQ(r.run(), 0) << r.console();
  try {
    r.ini().UpdateLanduseParameters(24, 1, 5, 1995, 1440);
    ADD_FAILURE() << "no error";
  } catch (const ModelError& e) {
    EXPECT_EQ(e.code(), kErrGridMissing);
  }
  EXPECT_NE(r.console().find("could not find grid with label \"temperature\". \nThis grid must be present"),
            std::string::npos);
}

TEST(LanduseParameterGrids, AWindowGridReadWithoutLayersStopsWithAMessage) {
  ParameterRun r(std::string("2\n") + kMaize + kBeech, "", 3, "@/grids/dem.asc   TemperatureMOVAVG7   0\n");
  EXPECT_EQ(r.run(), kErrLayersMissing);
  EXPECT_NE(r.console().find("grid \"TemperatureMOVAVG7\" was found in memory with 0 values per cell, but 8 are needed"),
            std::string::npos)
      << r.console();
}

TEST(LanduseParameterGrids, WithoutAnAlbedoGridTheStartStopsWith12) {
  ControlSections c;
  c.body("[landuse_table]") = std::string("1\n") + kMaize;
  c.body("[standard_grids]") = "1\n@/grids/lu.asc   landuse   0\n";
  SettingsReader reader(c.text());
  test::writeFile(reader.dir.file("grids/lu.asc"), grid("3 3 3 3\n3 3 3 3\n3 3 3 3\n"));
  EXPECT_EQ(reader.run(), kErrPoolFull);
  EXPECT_NE(reader.console.str().find("Albedo Grid not found for use within Landuse-Table.\n"), std::string::npos);
}

// The daily line follows the console interval as the modules' lines do: a
// month's interval over daily steps gives the line on the 1st of a month only.
TEST(LanduseParameterGrids, TheDailyLineFollowsTheConsoleInterval) {
  ParameterRun r(std::string("1\n") + kMaize, "", 3);
  ASSERT_EQ(r.run(), 0) << r.console();
  r.ini().settings.consoleInterval = 720;  // as [output_interval] gives it
  for (int month = 5; month <= 6; ++month)
    for (int day = 1; day <= 30; ++day) r.ini().UpdateLanduseParameters(24, day, month, 1995, 1440);
  const std::string out = r.console();
  std::size_t lines = 0;
  for (std::size_t at = out.find("actual parameters"); at != std::string::npos;
       at = out.find("actual parameters", at + 1))
    ++lines;
  EXPECT_EQ(lines, 2u) << out;
  EXPECT_NE(out.find("actual parameters 1.5.1995 24. h (time of meteo data)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("actual parameters 1.6.1995 24. h (time of meteo data)\n"), std::string::npos) << out;
}

TEST(LanduseParameterGrids, DataWhoseHoursNeverEndADayWarnOnce) {
  ParameterRun r(std::string("1\n") + kMaize, "", 3);
  ASSERT_EQ(r.run(), 0) << r.console();
  for (int day = 1; day <= 3; ++day)
    for (int hour = 0; hour <= 23; ++hour) r.ini().UpdateLanduseParameters(hour, day, 5, 1995, 60);
  const std::string out = r.console();
  const std::string warning = "WARNING: the land-use parameters were not updated on 1.5.1995";
  ASSERT_NE(out.find(warning), std::string::npos) << out;
  EXPECT_EQ(out.find("WARNING: the land-use parameters", out.find(warning) + 1), std::string::npos);
  EXPECT_EQ(out.find("actual parameters"), std::string::npos);
}

TEST(LanduseParameterGrids, VegetationDurationCountsStepsOfTheVegetationPeriod) {
  ParameterRun r(std::string("1\n") + kMaize, "", 3);
  ASSERT_EQ(r.run(), 0) << r.console();
  // No start or stop fix point: start 0 and stop 0, so every step counts.
  for (int step = 1; step <= 3; ++step) r.ini().UpdateLanduseParameters(24, step, 5, 1995, 1440);
  EXPECT_FLOAT_EQ(r.at("VegetationStop1", 2, 2), 0.0f);
  EXPECT_FLOAT_EQ(r.at("VegetationDuration1", 2, 2), 3.0f);
  EXPECT_FLOAT_EQ(r.at("VegetationDuration1", 1, 1), -9999.0f);
}

}  // namespace
}  // namespace tarnu

namespace tarnu {
namespace {

const char* const kWheat =
    "6 wheat { method = DynamicPhenology_3;\n"
    "  RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45;\n"
    "  JulDays = 1 100 200 366;\n"
    "  DP1_t1_dorm = 40; DP1_T_Bf = 3; JDReset_TStart = 280; maxStartJDforDP1 = 140;\n"
    "  ForcingThreshold = 0 150 900 2000;\n"
    "  Albedo = 0.2 0.2 0.2 0.2; rsc = 90 50 50 90; LAI = 0.5 5 5 0.5; Z0 = 0.1 0.1 0.1 0.1;\n"
    "  VCF = 0.9 0.9 0.9 0.9; RootDepth = 0.6 0.6 0.6 0.6; AltDep = 0 0 0 0;\n"
    "}\n";

TEST(LanduseParameterGrids, StartTimesFollowTheForcingOfTheDailyStepAndAreWrittenAtStartAndEnd) {
  ParameterRun r(std::string("1\n") + kWheat, "", 6);
  ASSERT_EQ(r.run(), 0) << r.console();
  ASSERT_TRUE(r.has("MultipleStartTimes1"));
  const LanduseGridSet& q = r.ini().landuseGrids.startTimes;
  ASSERT_EQ(q.valuesPerCell, 5);
  // 1 January: the first fix point is passed, the forcing fix points lie ahead.
  const std::vector<float> first(q.cellArray(1, 2, 2), q.cellArray(1, 2, 2) + 5);
  EXPECT_EQ(first, (std::vector<float>{0, 1, -1, -1, -1}));
  EXPECT_TRUE(std::filesystem::exists(r.reader->dir.file("MultipleStartTimes1_Start")));
  // 10 degree units a day from day 2 on (the sum restarts on day 1): 150 are reached on day 16.
  r.setTemperature(13.0f);
  for (int day = 1; day <= 20; ++day) r.ini().UpdateLanduseParameters(24, day, 1, 1995, 1440);
  EXPECT_FLOAT_EQ(q.cellArray(1, 2, 2)[2], 16.0f);
  EXPECT_FLOAT_EQ(q.cellArray(1, 2, 2)[0], 150.0f);
  EXPECT_FLOAT_EQ(r.at("SumOfForcingUnits1", 2, 2), 190.0f);
  // Between the thresholds 150 and 900 the leaf area moves with the forcing sum.
  EXPECT_NEAR(r.at("leaf_area_index1", 2, 2), 5.0 + 0.0 * 40.0 / 750.0, 1e-5);
  r.ini().ReleaseMemory();
  EXPECT_TRUE(std::filesystem::exists(r.reader->dir.file("MultipleStartTimes1_End")));
}

}  // namespace
}  // namespace tarnu
