// The full example run in one go, and as two runs of which the second goes on
// from what the first left (its state file and state grids, every module's
// read flag at 1), as a user continues a forecast or splits a calibration:
// every table row a step of the second run writes is the whole run's row of
// that step, every digit of it, the rain tracer's too (the wells of the lower
// valley pump without the aquifer their sub-basin's baseflow, at the
// concentration it had in the step before: before that price and the load the
// baseflow owed them were kept, the tracer's tables of the first hour departed
// in the third digit in sub-basins 5 and 6). What the runs meet is what a step
// takes from the step before: a step of the station data with no value at
// all, where every cell keeps the grid of the step before; and a lake whose
// cells were lowered to its bottom at the start and have run dry since.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "app/continued_month.h"
#include "app/lake_layout.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;

std::string dayField(int day) {
  const std::string d = std::to_string(day);
  return d + std::string(8 - d.size(), ' ');
}

// The control text from `firstDay` 1 h to `lastDay` 24 h, every statistic a row per step.
std::string period(std::string control, int firstDay, int lastDay) {
  test::replaceOnce(control, "statcode = 4024", "statcode = 4001");
  const std::regex daily(R"(\.sta +[1-5]0(24)\b)");
  for (std::smatch m; std::regex_search(control, m, daily);)
    control.replace(static_cast<std::size_t>(m.position(1)), 2, "01");
  test::replaceOnce(control, "1       start day", dayField(firstDay) + "start day");
  test::replaceOnce(control, "31      end day", dayField(lastDay) + "end day");
  return control;
}

// The rows of a table after its three header lines, by their date (the first four words).
std::map<std::string, std::string> rowsByDate(const std::string& path) {
  std::map<std::string, std::string> rows;
  std::istringstream in(test::readFile(path));
  std::string line;
  for (int i = 0; std::getline(in, line); ++i) {
    if (i < 3) continue;
    std::istringstream words(line);
    std::string date, w;
    for (int k = 0; k < 4 && words >> w; ++k) date += w + " ";
    rows[date] = line;
  }
  return rows;
}

struct Runs {
  test::RunResult whole, first, continued;
};

// `control` over the days firstDay..lastDay into out_whole, then as a run to
// the end of splitDay - 1 and one going on from its state from splitDay 1 h,
// whose results stay in out_full.
Runs runWholeAndContinued(const test::ScratchDir& dir, const std::string& control, int firstDay, int splitDay,
                          int lastDay) {
  Runs runs;
  fs::remove_all(dir.file("out_full"));
  fs::create_directory(dir.file("out_full"));
  test::writeFile(dir.file("full_basin.cntrl"), period(control, firstDay, lastDay));
  runs.whole = test::runProgram("full_basin.cntrl", dir.path().string());
  fs::rename(dir.file("out_full"), dir.file("out_whole"));
  fs::create_directory(dir.file("out_full"));
  test::writeFile(dir.file("full_basin.cntrl"), period(control, firstDay, splitDay - 1));
  runs.first = test::runProgram("full_basin.cntrl", dir.path().string());
  test::writeFile(dir.file("full_basin.cntrl"), test::readEveryState(period(control, splitDay, lastDay)));
  runs.continued = test::runProgram("full_basin.cntrl", dir.path().string());
  return runs;
}

// Every table the continued run wrote (but those whose name begins with
// `leftOut`, when given) has a row for each of its `steps` steps, and each row
// is the whole run's row of that date, digit for digit.
void expectTablesOfTheWholeRun(const test::ScratchDir& dir, std::size_t steps, const std::string& leftOut = "") {
  int tables = 0;
  for (const auto& entry : fs::directory_iterator(dir.file("out_full"))) {
    if (entry.path().extension() != ".sta") continue;
    const std::string name = entry.path().filename().string();
    if (!leftOut.empty() && name.rfind(leftOut, 0) == 0) continue;
    SCOPED_TRACE(name);
    const std::map<std::string, std::string> continued = rowsByDate(entry.path().string());
    const std::map<std::string, std::string> whole = rowsByDate(dir.file("out_whole/" + name));
    ASSERT_EQ(continued.size(), steps);
    for (const auto& [date, row] : continued) {
      const auto it = whole.find(date);
      ASSERT_NE(it, whole.end()) << date;
      EXPECT_EQ(row, it->second) << date;
    }
    ++tables;
  }
  EXPECT_GT(tables, 20);
}

// The aquifer and silting-up off: what they carry over a restart is not yet
// kept whole, and would hide in the tables what the case shows.
void withoutAquiferAndSiltingUp(std::string& control) {
  test::replaceOnce(control, "[groundwater_flow]\n1       active", "[groundwater_flow]\n0       active");
  test::replaceOnce(control, "[SiltingUpModel]\n1       active", "[SiltingUpModel]\n0       active");
}

// The full example copied into `dir`, the aquifer and silting-up off and
// `edit` applied to its control text (and to the copy's files), run whole
// over firstDay..lastDay and continued from splitDay: each run ends with
// exit 0, and every table the continued run writes is the whole run's over
// its `steps` steps.
void expectTheExampleContinuedAsTheWholeRun(const test::ScratchDir& dir, const std::function<void(std::string&)>& edit,
                                            int firstDay, int splitDay, int lastDay, std::size_t steps) {
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  std::string control = test::readFile(dir.file("full_basin.cntrl"));
  withoutAquiferAndSiltingUp(control);
  edit(control);
  const Runs runs = runWholeAndContinued(dir, control, firstDay, splitDay, lastDay);
  ASSERT_EQ(runs.whole.exitCode, 0) << runs.whole.output;
  ASSERT_EQ(runs.first.exitCode, 0) << runs.first.output;
  ASSERT_EQ(runs.continued.exitCode, 0) << runs.continued.output;
  expectTablesOfTheWholeRun(dir, steps);
}

// 7 May 1 h without any station value of any variable (nor the temperature's
// regression): every variable keeps the grid of 6 May 24 h for that hour. The
// run going on from 6 May takes that grid from the state, where before it had
// none and took the missing marker: 4 % less rain on the day. Both runs say
// for each variable that its cells keep an earlier step's value, in the same words.
TEST(StateContinuedRun, AStepWithoutAnyStationValue_KeepsTheGridOfTheStepBeforeAsTheWholeRunDoes) {
  test::ScratchDir dir("state_continued_gap");
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  const char* variables[] = {"temperature", "precipitation", "air_humidity",
                             "wind_speed",  "global_radiation", "sunshine_duration"};
  for (const char* v : variables) test::blankStationRow(dir.file(std::string("meteo/") + v + ".txt"), "2014 5 7 1", "-9999");
  // The temperature's regression has no value either (its first intercept below the no-data).
  {
    const std::string path = dir.file("meteo/temperature_regression.txt");
    std::string text = test::readFile(path);
    test::replaceOnce(text, "\n2014 5 7 1 7.1656 ", "\n2014 5 7 1 -10000 ");
    test::writeFile(path, text);
  }
  std::string control = test::readFile(dir.file("full_basin.cntrl"));
  withoutAquiferAndSiltingUp(control);
  const Runs runs = runWholeAndContinued(dir, control, 6, 7, 7);
  ASSERT_EQ(runs.whole.exitCode, 0) << runs.whole.output;
  ASSERT_EQ(runs.first.exitCode, 0) << runs.first.output;
  ASSERT_EQ(runs.continued.exitCode, 0) << runs.continued.output;
  EXPECT_EQ(runs.continued.output.find("take the missing marker"), std::string::npos) << runs.continued.output;
  for (const char* v : variables) {
    SCOPED_TRACE(v);
    const std::regex said(std::string("warning: ") + v +
                          ": [0-9]+ cells have no station value on 7\\.5\\.2014 1\\. h; they keep the value of an "
                          "earlier step until they have one of their own\n");
    std::smatch inWhole, inContinued;
    const bool wholeSaid = std::regex_search(runs.whole.output, inWhole, said);
    const bool continuedSaid = std::regex_search(runs.continued.output, inContinued, said);
    EXPECT_TRUE(wholeSaid);
    EXPECT_TRUE(continuedSaid);
    if (wholeSaid && continuedSaid) {
      EXPECT_EQ(inWhole.str(), inContinued.str());
    }
  }
  expectTablesOfTheWholeRun(dir, 24);
}

// 7 May 1 h without any station value of the precipitation, and the river
// sprinklers irrigating all 6 May: the step keeps the rain the interpolation
// gave for 6 May 24 h in every cell, not that rain with the irrigation the
// sprinklers added to the grid afterwards, in the whole run and in the run
// going on from 6 May alike. Before, the meteorology kept the pool's grid as
// irrigation had left it: the sprinklers' cells got 6 May's last hour of
// irrigation (1 mm) again as rain.
TEST(StateContinuedRun, AStepWithoutStationValueAfterIrrigation_KeepsTheInterpolatedRainNotTheIrrigationAddedToIt) {
  test::ScratchDir dir("state_continued_gap_irrigated");
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  test::blankStationRow(dir.file("meteo/precipitation.txt"), "2014 5 7 1", "-9999");
  std::string control = test::readFile(dir.file("full_basin.cntrl"));
  test::replaceOnce(control, "1 river_sprinklers 1 2 0 0 4  5 3 24", "1 river_sprinklers 1 2 0 0 5  5 3 24  5 6 24");
  const Runs runs = runWholeAndContinued(dir, control, 6, 7, 7);
  ASSERT_EQ(runs.whole.exitCode, 0) << runs.whole.output;
  ASSERT_EQ(runs.first.exitCode, 0) << runs.first.output;
  ASSERT_EQ(runs.continued.exitCode, 0) << runs.continued.output;
  // A row's values after its date.
  const auto values = [](const std::map<std::string, std::string>& rows, const std::string& date) {
    std::vector<double> v;
    const auto it = rows.find(date);
    if (it == rows.end()) return v;
    std::istringstream words(it->second);
    std::string w;
    for (int k = 0; words >> w; ++k)
      if (k >= 4) v.push_back(std::stod(w));
    return v;
  };
  // The sprinklers of sub-basins 3 and 4 irrigate in the last hour of 6 May.
  const std::vector<double> irrigated = values(rowsByDate(dir.file("out_whole/irrigation_sw.sta")), "2014 5 6 24 ");
  ASSERT_GE(irrigated.size(), 4u);
  EXPECT_GT(irrigated[2] + irrigated[3], 0.0);
  // The rain the interpolation gave for 6 May 24 h (its statistic is taken before irrigation adds to the grid).
  const std::vector<double> rain = values(rowsByDate(dir.file("out_whole/precipitation.sta")), "2014 5 6 24 ");
  ASSERT_FALSE(rain.empty());
  for (const char* out : {"out_whole", "out_full"}) {
    SCOPED_TRACE(out);
    EXPECT_EQ(values(rowsByDate(dir.file(std::string(out) + "/precipitation.sta")), "2014 5 7 1 "), rain);
  }
  expectTablesOfTheWholeRun(dir, 24);
}

// The radiation correction worked out every fifth hour and held in the hours
// between, from 6 May 1 h: the run going on at 7 May 1 h (the 25th hour, the
// fourth of a hold) goes on with the factor the whole run holds, where before
// it worked out a new one at once.
TEST(StateContinuedRun, ARadiationCorrectionHeldOverSeveralSteps_GoesOnWithTheWholeRunsFactor) {
  const test::ScratchDir dir("state_continued_exposure");
  expectTheExampleContinuedAsTheWholeRun(
      dir,
      [](std::string& control) {
        test::replaceOnce(control, "1       steps per correction: every hour", "5       steps per correction");
      },
      6, 7, 7, 24);
}

// The tests' lake of sub-basin 3 set up by its second method (its cells
// lowered to the lake's bottom, level, no slope), drained from 16 May by an
// abstraction of 3 m3/s at its outlet until its cells run dry, and continued
// on 19 May: the run going on lowers every lake cell as the whole run did at
// its start, dry ones too, where before it left those holding 1 mm or less as
// they were, and stopped at the lake's set-up (213: the cells of a lake must
// all lie at one level). Every sub-basin's discharge, every step, is the whole run's.
TEST(StateContinuedRun, ALakeLoweredAtTheStartWhoseCellsRunDry_GoesOnAsTheWholeRunDoes) {
  const test::ScratchDir dir("state_continued_lake");
  expectTheExampleContinuedAsTheWholeRun(
      dir,
      [&dir](std::string& control) {
        const double surface = test::putLakeInSubbasin3(control, dir.path().string(), [](int) { return 1.0; });
        test::lowerLakeCellsAtTheStart(control, dir.path().string(), surface);
        // The ponds are a state grid of the soils once there is a lake.
        test::replaceOnce(control, "$out//uz_pond.bin          pond\n0 ", "$out//uz_pond.bin          pond\n3 ");
        test::replaceOnce(control, "SP 3 (file = $out//reservoir_3.txt",
                          "AL 9 (mode = extern_with_rule $out//abstraction_3.txt) SP 3 (file = $out//reservoir_3.txt");
        test::replaceOnce(control, "[lake_model]",
                          "[abstraction_rule_abstraction_9]\n2 365\n0 3\n100000 3\n\n[lake_model]");
      },
      16, 19, 20, 48);
}

}  // namespace
}  // namespace tarnu
