// The full basin (examples/full_basin.cntrl, every process module on) run from 1 May
// to 3 May in one go, and as two runs: the first stops at 05:00 on 2 May, the second
// goes on from what the first left (the state file, the state grids of snow,
// interception, silting-up, the soil, groundwater and the tracer, read with each
// module's read flag, and the surface storage and the albedo as variable grids). Every
// step of the second run, the river-irrigation day included, gives what the whole run
// gives for that step, to the precision of the files in between.
//
// What no file carries is kept out of the comparison by the set-up: the glacier's
// linear storages drain within the step, the travel-time zones and linear storages of
// the runoff are a single zone that drains within the step, the land-use parameters
// stay the same over the days (they follow the date a day late in a whole run), the river offers
// irrigation water on the restart's day only from the second step on, so that day has
// no irrigation event, the wells irrigate by a calendar (their soil-moisture control,
// whose amounts a state grid carries, has a test of its own below), and the second run
// starts at sunrise, where the night's cloudiness starts afresh in a whole run too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/continued_month.h"
#include "app/daily_aquifer_layout.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;

constexpr int kRestartHour = 6;  // 2 May, the first sunlit step

// Puts `value` in front of the description `key` on its line.
void setLineValue(std::string& control, const std::string& key, const std::string& value) {
  const std::size_t at = control.find(key);
  ASSERT_NE(at, std::string::npos) << key;
  const std::size_t begin = control.rfind('\n', at) + 1;
  control.replace(begin, at - begin, value + "   ");
}

// The travel times of every cell of the basin set to one second: a single zone.
void writeSingleZoneTravelTimes(const std::string& from, const std::string& to) {
  std::istringstream in(test::readFile(from));
  std::ostringstream out;
  std::string line;
  for (int i = 0; std::getline(in, line); ++i) {
    if (i < 6) {
      out << line << '\n';
      continue;
    }
    std::istringstream words(line);
    std::string w;
    bool first = true;
    while (words >> w) {
      out << (first ? "" : " ") << (w == "-9999" ? w : "1");
      first = false;
    }
    out << '\n';
  }
  test::writeFile(to, out.str());
}

// The control file of both ways of running, before the dates are set; the
// wells by a calendar, or by the example's soil-moisture control.
std::string restartableControl(const test::ScratchDir& dir, bool calendarWells = true) {
  std::string control = test::readFile(dir.file("full_basin.cntrl"));
  // Every statistic a row per step, so that both runs write the same rows.
  for (const auto& [daily, perStep] : {std::pair{" 4024", " 4001"}, std::pair{" 2024", " 2001"}}) {
    for (std::size_t at = control.find(daily); at != std::string::npos; at = control.find(daily, at))
      control.replace(at, std::string(daily).size(), perStep);
  }
  // Nothing the files do not hold: storages that drain within the step, one travel-time zone.
  for (const char* k : {"kice_els", "kfirn_els", "ksnow_els"}) setLineValue(control, k, "0.001");
  setLineValue(control, "kelsqd [h]", "0.001 0.001 0.001 0.001 0.001 0.001 0.001");
  setLineValue(control, "kelsqi [h]", "0.001 0.001 0.001 0.001 0.001 0.001 0.001");
  writeSingleZoneTravelTimes(dir.file("grids/flow_times.asc"), dir.file("grids/flow_times_single.asc"));
  test::replaceOnce(control, "$grids//flow_times.asc ", "$grids//flow_times_single.asc ");
  // Land-use parameters of the second fix point all year.
  control = std::regex_replace(control, std::regex(R"((Albedo|rsc|LAI|Z0|VCF|RootDepth) = (\S+) (\S+) \S+ \S+;)"),
                               "$1 = $3 $3 $3 $3;");
  // The wells irrigate 24 mm on 3 May instead of holding the soil moist.
  if (calendarWells) test::replaceOnce(control, "2 wells 3 1 0 0", "2 wells 1 1 0 0 1  5 3 24");
  return control;
}

struct Table {
  std::map<std::vector<double>, std::vector<double>> rows;  // date (year, month, day, hour) -> values
};

Table readTable(const std::string& path) {
  Table t;
  for (const std::vector<double>& row : test::statisticsRows(path))
    if (row.size() > 4) t.rows[{row.begin(), row.begin() + 4}] = {row.begin() + 4, row.end()};
  return t;
}

// The example copied into dir, with an empty out_full.
void copyExample(const test::ScratchDir& dir) {
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  fs::remove_all(dir.file("out_full"));
  fs::create_directory(dir.file("out_full"));
}

// Runs `control` from 1 May to the end of `lastDay` into out_whole, then as
// two runs that meet at the restart hour of `restartDay`, the second's
// results in out_full.
void runWholeAndContinued(const test::ScratchDir& dir, const std::string& control, int restartDay = 2,
                          int lastDay = 3) {
  const auto day = [](int d) { return std::to_string(d) + (d < 10 ? "       " : "      "); };
  std::string whole = control;
  test::replaceOnce(whole, "31      end day", day(lastDay) + "end day");
  test::writeFile(dir.file("full_basin.cntrl"), whole);
  const test::RunResult a = test::runProgram("full_basin.cntrl", dir.path().string());
  ASSERT_EQ(a.exitCode, 0) << a.output;
  fs::rename(dir.file("out_full"), dir.file("out_whole"));
  fs::create_directory(dir.file("out_full"));

  std::string first = control;
  test::replaceOnce(first, "31      end day", day(restartDay) + "end day");
  test::replaceOnce(first, "24      end hour", std::to_string(kRestartHour - 1) + "       end hour");
  test::writeFile(dir.file("full_basin.cntrl"), first);
  const test::RunResult b = test::runProgram("full_basin.cntrl", dir.path().string());
  ASSERT_EQ(b.exitCode, 0) << b.output;
  const std::string state = test::readFile(dir.file("out_full/storage.ftz"));
  // The header that says the file is closed by its last line, then the routing block.
  ASSERT_EQ(state.find("[storage content file] complete only with its closing line\n[routing_model]\n"), 0u);
  ASSERT_NE(state.find("[unsatzon_model]\n"), std::string::npos);

  // Every module reads its state: the state grids the example writes at its end and the state file.
  std::string second = test::readEveryState(control);
  test::replaceOnce(second, "1       start hour", std::to_string(kRestartHour) + "       start hour");
  test::replaceOnce(second, "1       start day", day(restartDay) + "start day");
  test::replaceOnce(second, "31      end day", day(lastDay) + "end day");
  test::writeFile(dir.file("full_basin.cntrl"), second);
  const test::RunResult c = test::runProgram("full_basin.cntrl", dir.path().string());
  ASSERT_EQ(c.exitCode, 0) << c.output;
}

// Every column of a table summed over the rows of the continued run's steps.
std::vector<double> sumsOverTheContinuedSteps(const Table& t, const Table& continued) {
  std::vector<double> sums;
  for (const auto& [date, unused] : continued.rows) {
    const auto it = t.rows.find(date);
    if (it == t.rows.end()) return {};
    sums.resize(it->second.size());
    for (std::size_t k = 0; k < sums.size(); ++k) sums[k] += it->second[k];
  }
  return sums;
}

TEST(StateFileFullBasinRun, EveryModuleContinuesFromItsState_TheStepsAfterTheRestartAreThoseOfTheWholeRun) {
  test::ScratchDir dir("state_file_full_basin");
  copyExample(dir);
  const std::string control = restartableControl(dir);
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  runWholeAndContinued(dir, control);
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  // 19 + 24 hourly steps after the restart.
  constexpr std::size_t kSteps = 24 - kRestartHour + 1 + 24;
  // The state grids are floats, and the soil columns' iterations carry the difference on: single steps of the head of the valley
  // agree to a few per cent, the sums over the steps to a few per mille.
  constexpr double kStepRelative = 3e-2, kStepAbsolute = 3e-3;  // [-], [mm or m3/s]
  constexpr double kSumRelative = 3e-3, kSumAbsolute = 1e-3;    // [-], [mm or m3/s]
  for (const char* name :
       {"qgko.sta", "qgsr.sta", "qdsr.sta", "uz_qg.sta", "uz_qd.sta", "uz_qi.sta", "uz_qb.sta", "uz_gwn.sta",
        "uz_sb2.sta", "uz_gwstand.sta", "uz_gwin.sta", "uz_gwex.sta", "uz_infex.sta", "qdsu.sta", "sdisp.sta",
        "snow_storage.sta", "snow_outflow.sta", "glacier_melt.sta", "irrigation_gw.sta", "irrigation_sw.sta",
        "throughfall.sta", "interception_evap.sta", "etp.sta", "etr.sta", "raiunsat.sta", "rairouti.sta"}) {
    SCOPED_TRACE(name);
    const Table continued = readTable(dir.file(std::string("out_full/") + name));
    const Table expected = readTable(dir.file(std::string("out_whole/") + name));
    ASSERT_EQ(continued.rows.size(), kSteps);
    std::vector<double> sumContinued, sumExpected;
    for (const auto& [date, got] : continued.rows) {
      const auto it = expected.rows.find(date);
      ASSERT_NE(it, expected.rows.end()) << "day " << date[2] << " hour " << date[3];
      const std::vector<double>& want = it->second;
      ASSERT_EQ(got.size(), want.size());
      sumContinued.resize(got.size());
      sumExpected.resize(got.size());
      for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_NEAR(got[k], want[k], kStepRelative * std::fabs(want[k]) + kStepAbsolute)
            << "day " << date[2] << " hour " << date[3] << " column " << k + 1;
        sumContinued[k] += got[k];
        sumExpected[k] += want[k];
      }
    }
    for (std::size_t k = 0; k < sumContinued.size(); ++k) {
      EXPECT_NEAR(sumContinued[k], sumExpected[k], kSumRelative * std::fabs(sumExpected[k]) + kSumAbsolute)
          << "sum of column " << k + 1;
    }
    if (std::string(name) == "irrigation_sw.sta" || std::string(name) == "irrigation_gw.sta" ||
        std::string(name) == "glacier_melt.sta") {
      EXPECT_GT(sumContinued.back(), 0.0);  // the restart carries real irrigation and melt
    }
  }
}

// The example's wells as they are: soil-moisture control, which keeps the
// amount of a step for the next while the root zone stays below its target,
// so that the amount of the run's first dry step holds on. The run going on
// from the state takes the amounts the first run ended with (a state grid),
// not 0, and irrigates, and drains at the outlet, what the whole run does.
TEST(StateFileFullBasinRun, SoilMoistureControlledWellsGoOnWithTheirAmounts_IrrigationAndOutletAreTheWholeRuns) {
  test::ScratchDir dir("state_file_full_basin_wells");
  copyExample(dir);
  const std::string control = restartableControl(dir, false);
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  ASSERT_NE(control.find("2 wells 3 1 0 0"), std::string::npos);
  runWholeAndContinued(dir, control);
  ASSERT_FALSE(testing::Test::HasFatalFailure());

  for (const char* name : {"irrigation_gw.sta", "qgko.sta"}) {
    SCOPED_TRACE(name);
    const Table continued = readTable(dir.file(std::string("out_full/") + name));
    const std::vector<double> got = sumsOverTheContinuedSteps(continued, continued);
    const std::vector<double> want =
        sumsOverTheContinuedSteps(readTable(dir.file(std::string("out_whole/") + name)), continued);
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(got.size(), want.size());
    EXPECT_GT(want.back(), 0.0);  // the wells irrigate, the outlet drains
    // The outlet is the last column; the meteorology's and the soils' fresh starts
    // leave a few 1e-5 over the steps.
    for (std::size_t k = 0; k < got.size(); ++k)
      EXPECT_NEAR(got[k], want[k], 1e-4 * std::fabs(want[k]) + 1e-6) << "column " << k + 1;
  }
}

// The example as it comes, split in its wet spell: 6 May, then 7 May going
// on from the state (every module's read flag at 1). The aquifer goes on from
// the heads, the top layer's deficit and the wells' draw of the state file,
// not from the float grids of the heads (an 800 m head to 6e-5 m), and the
// overland flow from the velocities its first pass starts its friction
// iterations and its sub-step from, so every sub-basin's routed discharge and
// overland flow of the first steps is the whole run's to the last digit of
// the table; from the heads grids alone the first step was off in that digit
// at the outlet, and from velocities at 0 the overland flow of sub-basin 2 by
// 5e-5 in the first hour. Some hours later the soils of sub-basins 4 and 5
// depart by a few 1e-6 in their recharge, which grows over the day: the
// comparison ends before (3 h).
// The control text with every statistic a row per step.
std::string everyStepInTheTables(std::string control) {
  for (const auto& [daily, perStep] : {std::pair{" 4024", " 4001"}, std::pair{" 2024", " 2001"}})
    for (std::size_t at = control.find(daily); at != std::string::npos; at = control.find(daily, at))
      control.replace(at, std::string(daily).size(), perStep);
  return control;
}

// `control` over May from `startDay` (hour 1) to hour `endHour` of `endDay`.
std::string periodOf(std::string control, int startDay, int endDay, int endHour) {
  const auto field = [](int v) { return std::to_string(v) + std::string(8 - std::to_string(v).size(), ' '); };
  test::replaceOnce(control, "1       start day", field(startDay) + "start day");
  test::replaceOnce(control, "31      end day", field(endDay) + "end day");
  test::replaceOnce(control, "24      end hour", field(endHour) + "end hour");
  return control;
}

// Runs `control` in dir, expecting a normal end; what the run printed.
std::string runToTheEnd(const test::ScratchDir& dir, const std::string& control) {
  test::writeFile(dir.file("full_basin.cntrl"), control);
  const test::RunResult r = test::runProgram("full_basin.cntrl", dir.path().string());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return r.output;
}

TEST(StateFileFullBasinRun, TheAquiferAndTheOverlandFlowGoOnWithEveryDigit_TheFirstStepsOfEverySubbasinAreTheWholeRuns) {
  test::ScratchDir dir("state_file_full_basin_aquifer");
  copyExample(dir);
  const std::string control = everyStepInTheTables(test::readFile(dir.file("full_basin.cntrl")));
  constexpr int kLastHour = 3;  // of 7 May
  // The period in the example's columns of 8.
  const auto period = [&](int startDay, int endDay, int endHour) {
    return periodOf(control, startDay, endDay, endHour);
  };
  const auto run = [&](const std::string& c) { return runToTheEnd(dir, c); };
  run(period(6, 7, kLastHour));
  fs::rename(dir.file("out_full"), dir.file("out_whole"));
  fs::create_directory(dir.file("out_full"));
  run(period(6, 6, 24));
  const std::string state = test::readFile(dir.file("out_full/storage.ftz"));
  EXPECT_NE(state.find(" out_full/storage.ftz.groundwater_flow.heads\n"), std::string::npos);
  ASSERT_NE(state.find(" out_full/storage.ftz.SurfaceRoutingModel.velocities\n"), std::string::npos);
  fs::copy(dir.file("out_full"), dir.file("out_6may"), fs::copy_options::recursive);
  const std::string continued = test::readEveryState(period(7, 7, kLastHour));
  EXPECT_EQ(run(continued).find("WARNING --> in modul SurfaceRoutingModel"), std::string::npos);
  ASSERT_FALSE(testing::Test::HasFatalFailure());

  for (const char* name : {"qgko.sta", "qdsr.sta"}) {
    SCOPED_TRACE(name);
    const Table got = readTable(dir.file(std::string("out_full/") + name));
    const Table whole = readTable(dir.file(std::string("out_whole/") + name));
    ASSERT_EQ(got.rows.size(), static_cast<std::size_t>(kLastHour));
    for (const auto& [date, values] : got.rows) {
      const auto it = whole.rows.find(date);
      ASSERT_NE(it, whole.rows.end()) << "hour " << date[3];
      ASSERT_GE(values.size(), 7u);
      for (std::size_t k = 0; k < 7; ++k)
        EXPECT_EQ(values[k], it->second[k]) << "hour " << date[3] << ", sub-basin " << k + 1;
    }
  }

  // The state of the release before: the velocities start at 0, with a warning.
  fs::remove_all(dir.file("out_full"));
  fs::copy(dir.file("out_6may"), dir.file("out_full"), fs::copy_options::recursive);
  // (The state file lists the array; without its line the state is one of a release before.)
  std::string older = state;
  const std::size_t listed = older.find(" out_full/storage.ftz.SurfaceRoutingModel.velocities\n");
  const std::size_t line = older.rfind('\n', listed) + 1;
  older.erase(line, older.find('\n', listed) + 1 - line);
  test::writeFile(dir.file("out_full/storage.ftz"), older);
  EXPECT_NE(run(continued).find("WARNING --> in modul SurfaceRoutingModel: the storage content file holds no "
                                "[SurfaceRoutingModel_velocities]: the overland flow's velocities start at 0\n"),
            std::string::npos);
  const Table got = readTable(dir.file("out_full/qdsr.sta"));
  const Table whole = readTable(dir.file("out_whole/qdsr.sta"));
  ASSERT_EQ(got.rows.count({2014, 5, 7, 1}), 1u);
  EXPECT_NE(got.rows.at({2014, 5, 7, 1}), whole.rows.at({2014, 5, 7, 1}));
}

// The heads of every layer of the state file's aquifer block, by row label.
// The heads of every layer that the state set's array keeps, by layer and
// row, of the model cells (the others hold no-data).
std::map<std::string, std::vector<double>> stateHeads(const std::string& stateFile) {
  std::map<std::string, std::vector<double>> heads;
  std::ifstream in(stateFile + ".groundwater_flow.heads", std::ios::binary);
  std::string head;
  if (!std::getline(in, head)) return heads;
  int rows = 0, columns = 0, layers = 0;
  if (std::sscanf(head.c_str(), "[state cells] groundwater_flow.heads rows %d columns %d per cell %d doubles", &rows,
                  &columns, &layers) != 3)
    return heads;
  std::vector<double> values(static_cast<std::size_t>(rows * columns * layers));
  in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(double)));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      for (int l = 0; l < layers; ++l) {
        const double v = values[static_cast<std::size_t>((r * columns + c) * layers + l)];
        if (v != -9999.0) heads["layer " + std::to_string(l + 1) + ", row " + std::to_string(r + 1)].push_back(v);
      }
  return heads;
}

// The full example with a daily aquifer under its hourly soils, and the wells
// irrigating on 1 May, ends at noon because its precipitation ends there (as
// a Ctrl-C would end it), inside the aquifer's step. The run that goes on
// from its state solves at hour 24 over the whole day, from what the soils
// gave and the wells pumped in the morning too: its heads are the whole day's
// run's. From a state without those sums (that of the release before) it
// solves over the afternoon alone, and says so.
TEST(StateFileFullBasinRun, ARunEndedInsideADailyAquiferStep_GoesOnWithTheSoilStepsSinceTheSolve_TheHeadsOfTheDayAreTheWholeRuns) {
  test::ScratchDir dir("state_file_full_basin_inside_step");
  copyExample(dir);
  std::string control = test::readFile(dir.file("full_basin.cntrl"));
  test::useDailyAquifer(control);
  test::replaceOnce(control, "2 wells 3 1 0 0", "2 wells 1 1 0 0 1  5 1 24");
  test::replaceOnce(control, "31      end day", "1       end day");
  const auto run = [&](const std::string& c) {
    test::writeFile(dir.file("full_basin.cntrl"), c);
    const test::RunResult r = test::runProgram("full_basin.cntrl", dir.path().string());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
  };
  run(control);
  const std::map<std::string, std::vector<double>> whole = stateHeads(dir.file("out_full/storage.ftz"));
  ASSERT_EQ(whole.size(), 2u * 152u);  // two layers of the 152 rows with model cells
  fs::rename(dir.file("out_full"), dir.file("out_whole"));
  fs::create_directory(dir.file("out_full"));

  // The precipitation of 1 May up to hour 12.
  std::istringstream rain(test::readFile(dir.file("meteo/precipitation.txt")));
  std::string cut, line;
  while (std::getline(rain, line) && line.rfind("2014 5 1 13 ", 0) != 0) cut += line + "\n";
  test::writeFile(dir.file("meteo/precipitation_to_noon.txt"), cut);
  std::string morning = control;
  test::replaceOnce(morning, "$meteo//precipitation.txt  station file", "$meteo//precipitation_to_noon.txt  station file");
  EXPECT_NE(run(morning).find("the run ends at this date"), std::string::npos);
  const std::string state = test::readFile(dir.file("out_full/storage.ftz"));
  const std::size_t block = state.find("\n[groundwater_flow_soil_steps]\n");
  ASSERT_NE(block, std::string::npos);
  EXPECT_NE(state.find("12 (soil steps since the last solve)", block), std::string::npos);
  EXPECT_NE(state.find("1 (what the wells pumped follows (1) or not (0))", block), std::string::npos);
  fs::copy(dir.file("out_full"), dir.file("out_noon"), fs::copy_options::recursive);

  std::string afternoon = test::readEveryState(control);
  test::replaceOnce(afternoon, "1       start hour", "13      start hour");
  // Within a millimetre: the soils' other fresh starts of noon (the
  // evapotranspiration of the first step) move the heads by less; over the
  // afternoon alone the solve left them up to 1.9 m off.
  const auto expectHeadsOfTheWholeDay = [&](double metres) {
    const std::map<std::string, std::vector<double>> got = stateHeads(dir.file("out_full/storage.ftz"));
    EXPECT_EQ(got.size(), whole.size());
    double worst = 0.0;
    for (const auto& [label, heads] : whole) {
      if (got.count(label) != 1 || got.at(label).size() != heads.size()) {
        ADD_FAILURE() << "no heads " << label;
        return HUGE_VAL;
      }
      for (std::size_t k = 0; k < heads.size(); ++k) worst = std::max(worst, std::fabs(got.at(label)[k] - heads[k]));
    }
    EXPECT_LT(worst, metres);
    return worst;
  };
  EXPECT_EQ(run(afternoon).find("holds no [groundwater_flow_soil_steps]"), std::string::npos);
  expectHeadsOfTheWholeDay(1e-3);

  // The state of the release before: the same start, with a warning.
  fs::remove_all(dir.file("out_full"));
  fs::copy(dir.file("out_noon"), dir.file("out_full"), fs::copy_options::recursive);
  std::string older = state;
  const std::size_t next = older.find("\n[", block + 1);
  older.erase(block, next - block);
  test::writeFile(dir.file("out_full/storage.ftz"), test::withoutStateChecksum(older));
  EXPECT_NE(run(afternoon).find("WARNING --> in modul groundwater_flow: the storage content file holds no "
                                "[groundwater_flow_soil_steps]: the run starts inside a time step of "
                                "groundwater_flow, whose first solve takes only the soil steps of this run\n"),
            std::string::npos);
  EXPECT_GT(expectHeadsOfTheWholeDay(HUGE_VAL), 0.1);
}

// The full example as it comes, split in its wet spell: 5 May, then 6 May 1-6 h
// going on from that run's state, against 5 May to 6 May 6 h in one run. Every
// grid of water the run leaves (the soil's layers and table, the surface water
// that silting-up and the overland flow share, the snow, interception and the
// aquifer's heads) has the whole run's bits, and so has every sub-basin's hourly
// discharge. Before the soil kept its root zone's summaries and its baseflow
// rate at full precision, the first step's soil-moisture irrigation was 1.3 %
// short and the surface water off in sub-basins 2, 4 and 5.
TEST(StateFileFullBasinRun, TheFullExampleContinuedInItsWetSpell_LeavesEveryWaterGridOfTheWholeRun) {
  test::ScratchDir dir("state_file_full_basin_wet_split");
  copyExample(dir);
  const std::string control = everyStepInTheTables(test::readFile(dir.file("full_basin.cntrl")));
  const auto period = [&](int startDay, int endDay, int endHour) {
    return periodOf(control, startDay, endDay, endHour);
  };
  const auto run = [&](const std::string& c) { return runToTheEnd(dir, c); };
  constexpr int kLastHour = 6;
  run(period(5, 6, kLastHour));
  fs::rename(dir.file("out_full"), dir.file("out_whole"));
  fs::create_directory(dir.file("out_full"));
  run(period(5, 5, 24));
  fs::copy(dir.file("out_full"), dir.file("out_5may"), fs::copy_options::recursive);
  const std::string continued = test::readEveryState(period(6, 6, kLastHour));
  const std::string said = run(continued);
  EXPECT_EQ(said.find("starts as in a first run"), std::string::npos) << said;
  ASSERT_FALSE(testing::Test::HasFatalFailure());

  const char* waterGrids[] = {"surface_storage.bin", "uz_theta.stack", "uz_hh.stack",  "uz_gwstand.bin",
                              "uz_gwtheta.bin",      "uz_gwlevel.bin", "uz_qb.bin",    "uz_irrig.bin",
                              "snow_storage.bin",    "interception_storage.bin",      "gw_head_1.bin",
                              "gw_head_2.bin",       "ekin.bin",       "pause.bin"};
  for (const char* name : waterGrids) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(test::readFile(dir.file(std::string("out_full/") + name)) ==
                test::readFile(dir.file(std::string("out_whole/") + name)));
  }
  const Table got = readTable(dir.file("out_full/qgko.sta"));
  const Table whole = readTable(dir.file("out_whole/qgko.sta"));
  ASSERT_EQ(got.rows.size(), static_cast<std::size_t>(kLastHour));
  for (const auto& [date, values] : got.rows) {
    ASSERT_EQ(whole.rows.count(date), 1u) << "hour " << date[3];
    EXPECT_EQ(values, whole.rows.at(date)) << "hour " << date[3];
  }

  // A state of the release before keeps none of the soil's: the run goes on, saying what starts anew.
  fs::remove_all(dir.file("out_full"));
  fs::copy(dir.file("out_5may"), dir.file("out_full"), fs::copy_options::recursive);
  const std::string state = test::readFile(dir.file("out_full/storage.ftz"));
  std::string older;
  std::istringstream lines(state);
  for (std::string line; std::getline(lines, line);)
    if (line.find("storage.ftz.unsatzon_model.") == std::string::npos) older += line + "\n";
  test::writeFile(dir.file("out_full/storage.ftz"), older);
  const std::string warned = run(continued);
  for (const char* name : {"unsatzon_model.theta_root_zone", "unsatzon_model.baseflow"})
    EXPECT_NE(warned.find(std::string("lists no out_full/storage.ftz.") + name), std::string::npos) << warned;
}

// The full example as it comes, 1 to 5 May, then 6 May 1 h going on from
// that run's state, against 1 May to 6 May 1 h in one run: every grid the
// run leaves has the whole run's bits, the tracer's too. The aquifer's top
// layer holds the concentrations of the soils' saturated zones; before the
// soils left them as the run before did, they put their own in their place at
// the start, from their float stores, and the aquifer's top-layer grid was one
// or two float steps off in some 4000 cells, the soils' tracer stack in
// 28000 of their layers (by up to 0.8 %).
TEST(StateFileFullBasinRun, TheFullExampleContinuedForOneStep_LeavesEveryGridOfTheWholeRunTracersToo) {
  test::ScratchDir dir("state_file_full_basin_one_step");
  copyExample(dir);
  const std::string control = test::readFile(dir.file("full_basin.cntrl"));
  const auto run = [&](const std::string& c) { return runToTheEnd(dir, c); };
  run(periodOf(control, 1, 6, 1));
  fs::rename(dir.file("out_full"), dir.file("out_whole"));
  fs::create_directory(dir.file("out_full"));
  run(periodOf(control, 1, 5, 24));
  run(test::readEveryState(periodOf(control, 6, 6, 1)));
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  int grids = 0;
  for (const auto& e : fs::directory_iterator(dir.file("out_whole"))) {
    const std::string name = e.path().filename().string();
    if (e.path().extension() != ".bin" && e.path().extension() != ".stack") continue;
    SCOPED_TRACE(name);
    ++grids;
    EXPECT_TRUE(test::readFile(e.path().string()) == test::readFile(dir.file("out_full/" + name)));
  }
  // Among them the tracer's of the aquifer's layers and of the soils.
  for (const char* name : {"rai1grou.bin", "rai2grou.bin", "raiunsat.bin"})
    EXPECT_TRUE(fs::exists(dir.file(std::string("out_whole/") + name))) << name;
  EXPECT_GT(grids, 3);
}

}  // namespace
}  // namespace tarnu
