// The example basin run on 1 May, then continued on 2 May from the state it
// left (the state file and the soil's state grids, readgrid 1): the second
// day gives what the whole month's run gives for that day, to the precision
// of the files in between. With main channels that empty in every step, the
// state file of two days is read by the run that goes on from it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;

// The values of the row of `table` dated `day` May 2014, 24 h, in the
// expected results of the whole month.
std::vector<double> expectedRow(const std::string& table, int day) {
  std::istringstream in(test::readFile(test::dataPath("app/example_expected.txt")));
  const std::string prefix = "row out/" + table + " 2014 5 " + std::to_string(day) + " 24 ";
  std::string line;
  std::vector<double> values;
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) {
      std::istringstream row(line.substr(prefix.size()));
      double v = 0.0;
      while (row >> v) values.push_back(v);
    }
  return values;
}

std::vector<double> lastRow(const std::string& path) {
  const auto rows = test::statisticsRows(path);
  if (rows.empty()) return {};
  return std::vector<double>(rows.back().begin() + 4, rows.back().end());
}

// The example's control file, copied into dir with the example; it writes the
// soil's state grids at the end of the run itself.
std::string continuableControl(const test::ScratchDir& dir) {
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  return test::readFile(dir.file("basin.cntrl"));
}

// Runs the control file over May firstDay..lastDay, from the state of the
// last run when fromState.
test::RunResult runDays(const test::ScratchDir& dir, std::string control, int firstDay, int lastDay, bool fromState) {
  const auto day = [](int d) { return std::to_string(d) + (d < 10 ? "       " : "      "); };
  test::replaceOnce(control, "1       start day", day(firstDay) + "start day");
  test::replaceOnce(control, "31      end day", day(lastDay) + "end day");
  if (fromState)
    test::replaceOnce(control, "0                          readgrid: the initial state is computed",
                      "1                          readgrid: from the state of the last run");
  test::writeFile(dir.file("basin.cntrl"), control);
  return test::runProgram("basin.cntrl", dir.path().string());
}

// The example as it comes, only its dates and readgrid changed: it writes the
// state grids the next run reads. A run that starts one step after the state
// says nothing about the date; one that skips days says so with both dates,
// and goes on (a calibration starts from one state again and again). A state
// grid the run before did not write is named, with what that run must do.
TEST(StateFileExampleRun, TheShippedExampleContinues_AStartThatSkipsDaysIsReported_AMissingStateGridIsNamed) {
  test::ScratchDir dir("state_file_example_shipped");
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  const std::string control = test::readFile(dir.file("basin.cntrl"));
  const test::RunResult day1 = runDays(dir, control, 1, 1, false);
  ASSERT_EQ(day1.exitCode, 0) << day1.output;
  const char* warning = "warning: the state file out/storage.ftz holds the state of ";

  const test::RunResult day2 = runDays(dir, control, 2, 2, true);
  ASSERT_EQ(day2.exitCode, 0) << day2.output;
  EXPECT_EQ(day2.output.find(warning), std::string::npos) << day2.output;

  const test::RunResult day9 = runDays(dir, control, 9, 9, true);
  ASSERT_EQ(day9.exitCode, 0) << day9.output;
  const std::string said = std::string(warning) + "2.5.2014 24 h and this run starts on 9.5.2014 1 h, not one step "
                                                  "(60 min) after it: the run skips 144 h";
  EXPECT_NE(day9.output.find(said), std::string::npos) << day9.output;
  EXPECT_NE(test::readFile(dir.file("modell.log")).find(said), std::string::npos);

  fs::remove(dir.file("out/uz_hgeo.stack"));
  const test::RunResult day10 = runDays(dir, control, 10, 10, true);
  EXPECT_EQ(day10.exitCode, 26);
  EXPECT_NE(day10.output.find("error opening the state grid out/uz_hgeo.stack (\"geodetic_heads\") of unsatzon_model: "
                              "with readgrid 1 the run starts from the state grids that the run before wrote at its "
                              "end, and that run must write this one (write code 3 on its line)"),
            std::string::npos)
      << day10.output;
  EXPECT_EQ(day10.output.find(warning), std::string::npos) << day10.output;
}

TEST(StateFileExampleRun, TheSecondDayContinuesFromTheFirstDaysState) {
  test::ScratchDir dir("state_file_example");
  const std::string control = continuableControl(dir);
  const test::RunResult day1 = runDays(dir, control, 1, 1, false);
  ASSERT_EQ(day1.exitCode, 0) << day1.output;
  const std::string state = test::readFile(dir.file("out/storage.ftz"));
  // The header that says the file is closed by its last line, then the routing block.
  ASSERT_EQ(state.find("[storage content file] complete only with its closing line\n[routing_model]\n"), 0u);
  ASSERT_NE(state.find("[unsatzon_model]\n"), std::string::npos);

  const test::RunResult day2 = runDays(dir, control, 2, 2, true);
  ASSERT_EQ(day2.exitCode, 0) << day2.output;

  for (const char* table : {"qgko.sta", "uz_qg.sta", "uz_sb2.sta"}) {
    SCOPED_TRACE(table);
    const std::vector<double> expected = expectedRow(table, 2);
    const std::vector<double> got = lastRow(dir.file(std::string("out/") + table));
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(got.size(), expected.size());
    // The state file keeps six digits: a day later the sums agree to about that.
    for (std::size_t k = 0; k < got.size(); ++k)
      EXPECT_NEAR(got[k], expected[k], 1e-4 * std::fabs(expected[k]) + 1e-6) << "column " << k + 1;
  }
}

// kh 0 on every channel (0.01 h): each main channel empties in every step, so
// that the rounding of its outflow meets a store holding next to nothing
// (rounded to the nearest float, a few stores of the tributaries end a day
// below 0). After two days the state file holds no store below 0, and the run
// of the third goes on from it.
TEST(StateFileExampleRun, MainChannelsThatEmptyEveryStepLeaveAStateFileTheNextRunReads) {
  test::ScratchDir dir("state_file_example_kh0");
  const std::string control = std::regex_replace(continuableControl(dir), std::regex(R"(kh = [0-9.]+)"), "kh = 0");
  ASSERT_EQ(control.find("kh = 0.5"), std::string::npos);
  const test::RunResult first = runDays(dir, control, 1, 2, false);
  ASSERT_EQ(first.exitCode, 0) << first.output;

  std::istringstream state(test::readFile(dir.file("out/storage.ftz")));
  std::string line;
  int storeLines = 0;
  while (std::getline(state, line)) {
    if (line.find("storages[subchannel") == std::string::npos && line.find("in the storages") == std::string::npos)
      continue;
    ++storeLines;
    std::istringstream values(line.substr(0, line.find(" (")));
    for (double v = 0.0; values >> v;) EXPECT_GE(v, 0.0) << line;
  }
  EXPECT_GT(storeLines, 10);

  const test::RunResult next = runDays(dir, control, 3, 3, true);
  ASSERT_EQ(next.exitCode, 0) << next.output;
  EXPECT_NE(test::readFile(dir.file("out/storage.ftz")).find("state of 2014 5 3 24 (year month day hour)"),
            std::string::npos);
}

// The example from 12 May on as two runs: to 13 May 05:00, then on from its
// state (the soil's, the snow's, the interception's and the albedo, which
// the example writes at its end, each read with its module's flag) to 14 May.
// The second run starts at sunrise, where the night's cloudiness of the
// evapotranspiration starts afresh in a whole run too, so nothing but the
// land-use parameters of its first hours could differ: a whole run takes
// them from the end of 12 May until the end of 13 May, and so must the
// continued one. The outlet's daily sums of the two runs are those of the
// whole run from 12 to 14 May.
TEST(StateFileExampleRun, ARunGoingOnAtSunriseTakesTheLandUseParametersOfTheDayBefore_TheOutletIsTheWholeRuns) {
  test::ScratchDir dir("state_file_example_landuse");
  std::string control = continuableControl(dir);
  // A row a step, so that the two runs' rows add up to the whole run's days.
  test::replaceOnce(control, "$out//qgko.sta 4024", "$out//qgko.sta 4001");
  test::replaceOnce(control, "1       start day", "12      start day");
  const auto run = [&](const std::string& text) {
    test::writeFile(dir.file("basin.cntrl"), text);
    const test::RunResult r = test::runProgram("basin.cntrl", dir.path().string());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return test::statisticsRows(dir.file("out/qgko.sta"));
  };

  std::string whole = control;
  test::replaceOnce(whole, "31      end day", "14      end day");
  const auto wholeRows = run(whole);

  std::string first = control;
  test::replaceOnce(first, "24      end hour", "5       end hour");
  test::replaceOnce(first, "31      end day", "13      end day");
  const auto firstRows = run(first);

  std::string second = control;
  test::replaceOnce(second, "1       start hour", "6       start hour");
  test::replaceOnce(second, "12      start day", "13      start day");
  test::replaceOnce(second, "31      end day", "14      end day");
  test::replaceOnce(second, "0                          readgrid: the initial state is computed", "1 readgrid");
  test::replaceOnce(second, "0                          read flag: the stores start empty", "1 read flag");
  test::replaceOnce(second, "0                          read flag: the storages start empty", "1 read flag");
  test::replaceOnce(second, "0       read flag: created with its default", "1       read flag");
  const auto secondRows = run(second);
  ASSERT_FALSE(testing::Test::HasFailure());

  // The outlet (sub-basin 6) of `day` summed over the rows' steps of that day.
  const auto outletOfDay = [](const std::vector<const std::vector<std::vector<double>>*>& tables, int day) {
    double sum = 0.0;
    int steps = 0;
    for (const auto* rows : tables)
      for (const std::vector<double>& row : *rows)
        if (row.size() == 10 && row[2] == day) {
          sum += row[9];
          ++steps;
        }
    EXPECT_EQ(steps, 24) << "day " << day;
    return sum;
  };
  for (int day : {13, 14}) {
    SCOPED_TRACE(day);
    const double want = outletOfDay({&wholeRows}, day);
    EXPECT_GT(want, 0.0);
    // Per-step rows of seven digits and a state file of six: a few 1e-6.
    EXPECT_NEAR(outletOfDay({&firstRows, &secondRows}, day), want, 1e-5 * want);
  }
}

// The night's cloudiness of each sub-basin is in the state file's block
// "[evapotranspiration]". A state file of the release before, without it,
// is read as before: the records start as in a first run, and nothing is
// said. A block holding what no run leaves (a day flag of 0.5) is refused.
TEST(StateFileExampleRun, TheNightsCloudinessIsInTheStateFile_AFileWithoutItReads_AWrongFlagIsRefused) {
  test::ScratchDir dir("state_file_example_cloudiness");
  const std::string control = continuableControl(dir);
  ASSERT_EQ(runDays(dir, control, 1, 1, false).exitCode, 0);
  const std::string state = test::readFile(dir.file("out/storage.ftz"));
  const std::size_t block = state.find("\n[evapotranspiration]\n6 (number of subbasins)\n");
  ASSERT_NE(block, std::string::npos) << state;
  const std::size_t end = state.find("\n[", block + 1);
  ASSERT_NE(end, std::string::npos);
  const std::string rows = state.substr(block, end - block);
  EXPECT_NE(rows.find("of the sunshine of subbasin 6)"), std::string::npos) << rows;

  // Each run of the second day starts from the first day's state set, its state file changed.
  fs::copy(dir.file("out"), dir.file("out_day1"), fs::copy_options::recursive);
  const auto startFrom = [&](const std::string& stateFile) {
    fs::remove_all(dir.file("out"));
    fs::copy(dir.file("out_day1"), dir.file("out"), fs::copy_options::recursive);
    test::writeFile(dir.file("out/storage.ftz"), stateFile);
  };
  startFrom(test::withoutStateChecksum(state.substr(0, block) + state.substr(end)));
  const test::RunResult without = runDays(dir, control, 2, 2, true);
  ASSERT_EQ(without.exitCode, 0) << without.output;
  EXPECT_NE(without.output.find("WARNING --> in modul evapotranspiration: the storage content file holds no "
                                "[evapotranspiration]: the sunshine of the day so far starts as at a first start\n"),
            std::string::npos)
      << without.output;
  for (const char* word : {"error in storage", "warning: the state"})
    EXPECT_EQ(without.output.find(word), std::string::npos) << word;

  // The first record's flag (its fourth value) made 0.5.
  std::string wrong = state;
  const std::size_t row = wrong.find('\n', block + 25) + 1;
  std::size_t at = row;
  for (int k = 0; k < 3; ++k) at = wrong.find(' ', at) + 1;
  wrong.replace(at, wrong.find(' ', at) - at, "0.5");
  startFrom(test::withoutStateChecksum(wrong));
  const test::RunResult refused = runDays(dir, control, 2, 2, true);
  EXPECT_EQ(refused.exitCode, 71) << refused.output;
  EXPECT_NE(refused.output.find("day record of subbasin 1 in [evapotranspiration]: dayFlag"), std::string::npos)
      << refused.output;
}

}  // namespace
}  // namespace tarnu
