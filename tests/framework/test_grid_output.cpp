// The grid output schedule: write codes driven through dated steps, the
// derived file names and the contents of period, extreme and vegetation grids.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <set>

#include "framework/errors.h"
#include "framework/gridoutput.h"
#include "support/thread_compare.h"
#include "test_grid_fixture.h"

namespace tarnu::test {
namespace {

namespace fs = std::filesystem;

// Row 1 has a bay at column 2 (inside its range, outside the model area).
const std::vector<std::string> kBasin = {"1.1", "111"};

// One run for the schedule tests: the step dates in time order, because drive takes the last one
// as the end of the run, and the hours to shift a stamp so that it marks the end of its step.
struct Schedule {
  std::vector<ModelDate> dates;
  float hourShift;
};

// Hourly data stamped at the end of the hour: 31 January and 1 February 2009.
Schedule hourly() {
  // Shift 0, since the stamps already mark step ends: hour 24 closes a day. The 48 steps pass two
  // day ends and one month end, but no year end.
  Schedule s{{}, 0.0f};
  // The list order is the time order: 31 belongs to January (steps 1 to 24), 1 to February (steps
  // 25 to 48).
  for (std::int64_t day : {31, 1})
    for (std::int64_t h = 1; h <= 24; ++h) s.dates.push_back(ModelDate{h, day, day == 31 ? 1 : 2, 2009});
  return s;
}

// Daily data stamped at hour 0 with the step ending 1440 minutes later: 30 December 2008 to 2 January 2009.
Schedule daily() {
  // The shift of 24 turns hour 0 into the end of the same day, so the second step, 31 December,
  // ends the day, the month and the year together.
  return Schedule{{{0, 30, 12, 2008}, {0, 31, 12, 2008}, {0, 1, 1, 2009}, {0, 2, 1, 2009}}, 24.0f};
}

// Linear in the step and different for each cell of the small basin, so that expected sums can be
// worked out by hand and a swapped row or column shows. Step 3 at (2,1) gives 3 + 200 + 10 = 213.
float stepValue(int step, int i, int j) { return static_cast<float>(step + 100 * i + 10 * j); }

// Runs the entry through the schedule; step k (1-based) gives the grid stepValue(k, ...).
void drive(GridModel& m, int index, FloatMatrix& g, const Schedule& s) {
  // The end of the run is set from the last date before the first output call, so the files of the
  // whole run (t.sum, t.min and the like) fall due at the last step.
  const ModelDate& last = s.dates.back();
  m.obj.hourShift = s.hourShift;
  m.obj.SetEndDate(last.year, last.month, last.day, last.hour);
  for (std::size_t k = 0; k < s.dates.size(); ++k) {
    // Every cell is refilled, the bay included, so a bay that ends up as no-data in a file was
    // masked by the output and not by this input.
    for (int i = 1; i <= m.obj.nrows; ++i)
      for (int j = 1; j <= m.obj.ncols; ++j) g[i][j] = stepValue(static_cast<int>(k) + 1, i, j);
    // OutputGrid gets only the pool index and takes the date from the model object, so the date
    // has to be set before the call.
    m.obj.currentDate = s.dates[k];
    m.obj.OutputGrid(index);
  }
}

// Bare file names in a set: the order in which the directory is listed does not matter, and a
// comparison fails on a surplus file as well as on a missing one.
std::set<std::string> filesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// The model registers its vegetation-period grids; the schedule looks them up on first use.
struct VegetationGrids {
  // Registration takes the addresses of these members, so the object has to stay alive and in
  // place as long as the model puts out grids.
  FloatMatrix start, stop, duration;
  explicit VegetationGrids(GridModel& m, const std::string& suffix = "1") {
    // A start of -1 marks a cell whose period has not begun; columns 1 and 2 start at 0 and take
    // part in the sums.
    start = m.gridOf([](int, int j) { return j == 3 ? -1.0f : 0.0f; });  // column 3 not yet started
    // -1 everywhere: no cell has ended its period, so summing goes on through all steps.
    stop = m.gridOf([](int, int) { return -1.0f; });
    // The divisor of the period mean, deliberately different from the three steps summed in the
    // vegetation test, so that dividing by the step count would be noticed.
    duration = m.gridOf([](int, int) { return 4.0f; });
    // The lookup goes by this internal name plus suffix. The suffix must equal the layer number in
    // the output grid's file name, or "1" where that name has no layer part.
    m.obj.RegisterGridInNextFreeEntry("vs", &start, nullptr, 0, "VegetationStart" + suffix, 0);
    m.obj.RegisterGridInNextFreeEntry("ve", &stop, nullptr, 0, "VegetationStop" + suffix, 0);
    m.obj.RegisterGridInNextFreeEntry("vd", &duration, nullptr, 0, "VegetationDuration" + suffix, 0);
  }
};

// A write code is read digit by digit, and each digit asks for its own kind of output: 15 is 5 (a
// dated grid every day) plus 10 (the sum of the run). The set lists everything expected in the
// folder, so an empty set means that nothing may be written.
struct CodeCase {
  int code;
  bool isDaily;
  std::set<std::string> files;
};

// The two schedules differ in the ends they reach. Code 20 (year sum) writes nothing hourly, as no
// year ends there, but gives t_0800.sum daily. Code 30 hourly gives only t_0901.sum, since
// February is still open when the run stops.
TEST(GridOutput, OutputGrid_WriteCodesGiveTheScheduledFiles) {
  const CodeCase cases[] = {
      {1, false, {"t.bin"}},
      {3, false, {"t.bin"}},
      {4, false, {"t.bin"}},
      {5, false, {"t_20090131.024", "t_20090201.024"}},
      {6, false, {"t_20090131.024"}},
      {7, false, {}},
      {8, false, {}},
      {10, false, {"t.sum"}},
      {50, false, {"t.mit"}},
      {20, false, {}},
      {30, false, {"t_0901.sum"}},
      {70, false, {"t_0901.mit"}},
      {40, false, {"t_0901.31s", "t_0902.01s"}},
      {80, false, {"t_0901.31m", "t_0902.01m"}},
      {90, false, {}},
      {100, false, {"t.min"}},
      {200, false, {"t.max"}},
      {300, false, {"t.min", "t.max"}},
      {400, false, {}},
      {11, false, {"t.bin", "t.sum"}},
      {15, false, {"t_20090131.024", "t_20090201.024", "t.sum"}},
      {1000, false, {}},  // the vegetation sum is written only when the land-use update asks for it
      {2, true, {"t_20081230.000", "t_20081231.000", "t_20090101.000", "t_20090102.000"}},
      {6, true, {"t_20081231.000"}},
      {7, true, {"t_20081231.000"}},
      {20, true, {"t_0800.sum"}},
      {60, true, {"t_0800.mit"}},
      {30, true, {"t_0812.sum"}},
      {40, true, {"t_0812.30s", "t_0812.31s", "t_0901.01s", "t_0901.02s"}},
      {4321, true, {"t.bin", "t_0800.sum", "t.min", "t.max"}},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + (c.isDaily ? " daily" : " hourly"));
    // A new folder for each case, so that files of an earlier code cannot be counted for a later
    // one.
    ScratchDir dir("gridcodes");
    WorkingDir here(dir.path());
    // The grids go to a subfolder, which keeps modell.log, written to the working directory, out
    // of the file list.
    fs::create_directory("out");
    GridModel m(kBasin);
    // Needed by the codes with a thousands digit: without these grids the output stops with code
    // 33.
    VegetationGrids vegetation(m);
    FloatMatrix g = m.obj.matrix(1, 2, 1, 3);
    const int index = m.obj.RegisterGridInNextFreeEntry("out/t.bin", &g, nullptr, 0, "t", c.code);
    drive(m, index, g, c.isDaily ? daily() : hourly());
    EXPECT_EQ(filesIn("out"), c.files);
  }
}

// Cells of a written file, [i][j] of the 2 x 3 model.
float cellOf(const std::vector<float>& file, int i, int j) { return file[12 + static_cast<std::size_t>((i - 1) * 3 + j - 1)]; }

// "m" (month sum, minimum and maximum) and "d" (daily means) of a model,
// driven through hourly(): step k (1-based) gives them month(k, i, j) and day(k, i, j).
struct SumsAndMeans {
  // The reference must stay the first member: members are initialised in order of declaration, and
  // g and h are allocated through it.
  GridModel& m;
  FloatMatrix g, h;
  int months = 0, days = 0;
  explicit SumsAndMeans(GridModel& model)
      : m(model), g(m.obj.matrix(1, m.obj.nrows, 1, m.obj.ncols)), h(m.obj.matrix(1, m.obj.nrows, 1, m.obj.ncols)) {
    // 330 combines 30, the month sum, with 300, minimum and maximum; the 80 below asks for daily
    // means.
    months = m.obj.RegisterGridInNextFreeEntry("m.bin", &g, nullptr, 0, "m", 330);
    days = m.obj.RegisterGridInNextFreeEntry("d.bin", &h, nullptr, 0, "d", 80);
  }
  template <class Month, class Day>
  void drive(Month month, Day day) {
    const Schedule s = hourly();
    m.obj.hourShift = s.hourShift;
    // Must agree with the last date of hourly(), otherwise m.min and m.max would not fall due at
    // step 48.
    m.obj.SetEndDate(2009, 2, 1, 24);
    for (std::size_t k = 0; k < s.dates.size(); ++k) {
      const int step = static_cast<int>(k) + 1;
      for (int i = 1; i <= m.obj.nrows; ++i)
        for (int j = 1; j <= m.obj.ncols; ++j) {
          // Both grids are filled before either is put out, and one date serves both calls, so the
          // two entries see the same step.
          g[i][j] = month(step, i, j);
          h[i][j] = day(step, i, j);
        }
      m.obj.currentDate = s.dates[k];
      m.obj.OutputGrid(months);
      m.obj.OutputGrid(days);
    }
  }
};

// With base = 100 i + 10 j, steps 1 to 24 add up to 300 + 24 base, which is 2940 at (1,1). Steps
// 25 to 48 average 36.5 + base, or 146.5 there. The extremes come from steps 1 and 48, because the
// values rise with each step.
TEST(GridOutput, OutputGrid_SumsMeansAndExtremesHoldTheStepValues) {
  ScratchDir dir("gridsums");
  WorkingDir here(dir.path());
  GridModel m(kBasin);
  SumsAndMeans grids(m);
  grids.drive(stepValue, stepValue);
  const int days = grids.days;
  const std::vector<float> sum = readFloats("m_0901.sum");     // steps 1..24
  const std::vector<float> mean = readFloats("d_0902.01m");   // steps 25..48
  const std::vector<float> lo = readFloats("m.min");
  const std::vector<float> hi = readFloats("m.max");
  for (int i = 1; i <= 2; ++i) {
    for (int j = 1; j <= 3; ++j) {
      SCOPED_TRACE(std::to_string(i) + "/" + std::to_string(j));
      const bool model = m.inModel(i, j);
      const float base = static_cast<float>(100 * i + 10 * j);
      EXPECT_EQ(cellOf(sum, i, j), model ? 300.0f + 24.0f * base : kNodata);
      EXPECT_EQ(cellOf(mean, i, j), model ? 36.5f + base : kNodata);
      EXPECT_EQ(cellOf(lo, i, j), model ? 1.0f + base : kNodata);
      EXPECT_EQ(cellOf(hi, i, j), model ? 48.0f + base : kNodata);
    }
  }
  EXPECT_EQ(sum[6], 5.0f);  // five model cells counted in the header
  // The last step closed a day, so the count behind the mean is back at zero and the next day
  // would start afresh.
  EXPECT_EQ(m.pool[days].stepCount, 0.0);
}

// The period sums, means and extremes of a basin with bays, kept over rows
// in parallel: the files are byte for byte those of one thread.
TEST(GridOutput, OutputGrid_PeriodFilesAreTheSameAtOneAndFourThreads) {
  // Gaps are scattered over the rows, both at the edge and inside the valid range: the first row
  // has them at columns 1 and 12.
  std::vector<std::string> rows;
  for (int i = 0; i < 23; ++i) {
    std::string row;
    for (int j = 0; j < 17; ++j) row += (i * 5 + j * 3) % 11 == 0 ? '.' : '1';
    rows.push_back(row);
  }
  // Each run builds its own model and folder, so the only thing that differs between the two
  // results is the thread count.
  auto run = [&](const char* folder) {
    ScratchDir dir(folder);
    WorkingDir here(dir.path());
    GridModel m(rows);
    // Fractions that a float has to round, unlike the whole numbers of stepValue: a different
    // order of additions could then show in the last bits.
    auto wave = [](int step, int i, int j) { return static_cast<float>(std::sin(0.37 * i + 0.23 * j + 0.7 * step) * 3.1); };
    SumsAndMeans grids(m);
    grids.drive(wave, [&](int step, int i, int j) { return 0.1f * wave(step, i, j) + static_cast<float>(step); });
    std::string all;
    for (const char* f : {"m_0901.sum", "d_0901.31m", "d_0902.01m", "m.min", "m.max"}) {
      const std::string bytes = readFile(f);
      // The cells alone take 23 * 17 * 4 = 1564 bytes and the header comes on top. This keeps two
      // empty results from passing as equal.
      EXPECT_GT(bytes.size(), 23u * 17u * sizeof(float)) << f;
      all += bytes;
    }
    return all;
  };
  const std::string one = atThreads(1, [&] { return run("gridsums1"); });
  const std::string four = atThreads(4, [&] { return run("gridsums4"); });
  EXPECT_EQ(one, four);
}

TEST(GridOutput, OutputGrid_VegetationPeriodSumAndMean) {
  struct Case {
    int code;
    const char* file;
    float scale;  // sum of steps 1..3, divided by the duration 4 for the mean
  };
  // Layer 2 in the file name calls for the grids registered with suffix "2". The year 2009 appears
  // as 0009 in the derived name.
  for (const Case& c : {Case{1000, "out/t_Layer_2_0009_vegper.sum", 1.0f}, Case{2000, "out/t_Layer_2_0009_vegper.mit", 0.25f}}) {
    SCOPED_TRACE(c.code);
    ScratchDir dir("gridveg");
    WorkingDir here(dir.path());
    fs::create_directory("out");
    GridModel m(kBasin);
    VegetationGrids vegetation(m, "2");
    FloatMatrix g = m.obj.matrix(1, 2, 1, 3);
    const int index = m.obj.RegisterGridInNextFreeEntry("out/t_Layer_2.bin", &g, nullptr, 0, "t", c.code);
    // Far behind the three June steps, so the end of the run plays no part here.
    m.obj.SetEndDate(2010, 1, 1, 0);
    for (int k = 1; k <= 3; ++k) {
      g.fill(static_cast<float>(k));
      g[2][1] = kNodata;  // a no-data value adds nothing
      m.obj.currentDate = ModelDate{12, k, 6, 2009};
      // Raised before the third call, so that step still counts: 1 + 2 + 3 = 6 for the sum and 6 /
      // 4 = 1.5 for the mean. OutputGrid clears the flag itself.
      if (k == 3) m.pool[index].vegetationWriteFlag = 1;
      m.obj.OutputGrid(index);
    }
    EXPECT_EQ(m.pool[index].vegetationWriteFlag, 0);
    const std::vector<float> f = readFloats(c.file);
    EXPECT_EQ(cellOf(f, 1, 1), 6.0f * c.scale);
    EXPECT_EQ(cellOf(f, 2, 2), 6.0f * c.scale);
    EXPECT_EQ(cellOf(f, 2, 1), 0.0f);  // only no-data values met
    EXPECT_EQ(cellOf(f, 2, 3), 0.0f);  // period not started
    // The reset is a request of its own, served by the next output call. The grid still holds 3 at
    // (1,1), yet the sum ends at 0, so that call adds nothing after clearing.
    m.pool[index].vegetationResetFlag = 1;
    m.obj.OutputGrid(index);
    EXPECT_EQ(m.pool[index].vegetationResetFlag, 0);
    EXPECT_EQ(m.pool[index].vegetationSumGrid[1][1], 0.0);
    EXPECT_EQ(m.pool[index].vegetationSumGrid[1][2], -9999.0);  // the bay
  }
}

// Registering the entry succeeds; the missing grid is noticed only at the first output, when layer
// 3 is looked up and only suffix "1" exists.
TEST(GridOutput, OutputGrid_MissingVegetationGridStopsWith33) {
  GridModel m(kBasin);
  VegetationGrids vegetation(m, "1");
  FloatMatrix g = m.obj.matrix(1, 2, 1, 3);
  const int index = m.obj.RegisterGridInNextFreeEntry("t_Layer_3.bin", &g, nullptr, 0, "t", 1000);
  EXPECT_EQ(codeOf([&] { m.obj.OutputGrid(index); }), 33);
  EXPECT_NE(m.console.str().find("VegetationStart3 not found in memory"), std::string::npos);
}

TEST(GridOutput, OutputLayeredGrid_CopiesLayerOneAndWritesDatedLayeredFiles) {
  ScratchDir dir("gridlayers");
  WorkingDir here(dir.path());
  fs::create_directory("out");
  GridModel m(kBasin);
  FloatMatrix g = m.obj.matrix(1, 2, 1, 3);
  FloatMatrix3D layers = m.obj.Matrix3D(0, 2, 0, 3, 2);
  // The value tells layer and column apart: layer 1, column 3 holds 13. It is the same in both
  // rows.
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 3; ++j)
      for (int k = 0; k <= 2; ++k) layers[i][j][k] = static_cast<float>(10 * k + j);
  const int index = m.obj.RegisterGridInNextFreeEntry("out/temperature.bin", &g, &layers, 2, "temp", 15);
  // The end equals the only step's date, so the sum of the run is written in the same call as the
  // dated files.
  m.obj.SetEndDate(2009, 1, 31, 24);
  m.obj.currentDate = ModelDate{24, 31, 1, 2009};
  m.obj.OutputLayeredGrid(index);
  EXPECT_EQ(filesIn("out"), (std::set<std::string>{"temperature_20090131.024", "temp0131.024", "temperature.sum"}));
  EXPECT_EQ(g[2][3], 13.0f);  // layer 1 of a model cell
  EXPECT_EQ(g[1][2], 0.0f);   // the bay keeps its own value
  const std::vector<float> f = readFloats("out/temp0131.024");
  EXPECT_EQ(f[11], 2.0f);
  // Within a row the three columns of layer 0 come before those of layer 1, hence the 3. The bay
  // shows its layer value here and is not masked.
  EXPECT_EQ(f[12 + 3 + 1], 12.0f);  // row 1, column 2, layer 1

  m.pool[index].noLayerCopy = 1;
  // A value no layer holds, so a copy made despite the flag would turn the 5 into 13.
  g.fill(5.0f);
  m.obj.OutputLayeredGrid(index);
  EXPECT_EQ(g[2][3], 5.0f);
}

// A day ends once hour plus shift reaches 24: 12 + 12.5 does, 23 + 0 does not. Month and year ends
// also need the day end, as 30 April at hour 0 shows.
TEST(GridOutput, OutputMoment_EndsOfDayMonthYearAndRun) {
  struct Case {
    ModelDate date;
    float hourShift;
    int february;
    bool day, month, year;
  };
  const Case cases[] = {
      {{24, 15, 3, 2009}, 0.0f, 28, true, false, false},  {{23, 31, 12, 2009}, 0.0f, 28, false, false, false},
      {{24, 31, 12, 2009}, 0.0f, 28, true, true, true},    {{0, 31, 12, 2009}, 24.0f, 28, true, true, true},
      {{12, 31, 12, 2009}, 12.5f, 28, true, true, true},   {{24, 28, 2, 2008}, 0.0f, 28, true, true, false},
      {{24, 28, 2, 2008}, 0.0f, 29, true, false, false},   {{24, 29, 2, 2008}, 0.0f, 29, true, true, false},
      {{0, 30, 4, 2009}, 0.0f, 28, false, false, false},
  };
  for (const Case& c : cases) {
    MonthTable months = kMonthLengths;
    // The length of February comes from this table and not from the year: 28 February 2008 ends
    // the month with 28 and does not with 29.
    months[2] = c.february;
    const OutputMoment at = outputMoment(c.date, c.hourShift, months, TimeCode(2100, 1, 1, 0));
    SCOPED_TRACE(std::to_string(c.date.day) + "." + std::to_string(c.date.month) + " " + std::to_string(c.date.hour));
    EXPECT_EQ(at.dayEnd, c.day);
    EXPECT_EQ(at.monthEnd, c.month);
    EXPECT_EQ(at.yearEnd, c.year);
    EXPECT_FALSE(at.runEnd);
  }
  // Hour 24 of 31 December and hour 0 of 1 January are the same moment for the end of the run.
  EXPECT_TRUE(outputMoment({24, 31, 12, 2008}, 0.0f, kMonthLengths, TimeCode(2009, 1, 1, 0)).runEnd);
  EXPECT_FALSE(outputMoment({23, 31, 12, 2008}, 0.0f, kMonthLengths, TimeCode(2009, 1, 1, 0)).runEnd);
}

// The name is cut at the first dot after the last separator of either kind, so t.v2.bin becomes t
// while the dot in out.v2/ stays. Year files carry month 00, as in 0900.
TEST(GridOutput, DerivedNames_FolderKeptWithEitherSeparator) {
  const ModelDate d{24, 15, 3, 2009};
  struct Case {
    std::string name;
    std::function<std::string(const std::string&)> derive;
    std::string expected;
  };
  const auto dated = [&](const std::string& n) { return datedGridName(n, d); };
  const Case cases[] = {
      {"out\\temp.bin", dated, "out\\temp_20090315.024"},
      {"out\\temp.bin", [](const std::string& n) { return runStatisticName(n, false); }, "out\\temp.sum"},
      {"out\\temp.bin", [&](const std::string& n) { return yearStatisticName(n, d, true); }, "out\\temp_0900.mit"},
      {"out\\temp.bin", [&](const std::string& n) { return monthStatisticName(n, d, false); }, "out\\temp_0903.sum"},
      {"out\\temp.bin", [&](const std::string& n) { return dayStatisticName(n, d, false); }, "out\\temp_0903.15s"},
      {"out\\temp.bin", [&](const std::string& n) { return dayStatisticName(n, d, true); }, "out\\temp_0903.15m"},
      {"out\\temp.bin", [](const std::string& n) { return extremeGridName(n, false); }, "out\\temp.min"},
      {"out\\temp.bin", [](const std::string& n) { return extremeGridName(n, true); }, "out\\temp.max"},
      {"out\\temp.bin", [&](const std::string& n) { return vegetationPeriodName(n, d, false); }, "out\\temp_0009_vegper.sum"},
      {"out\\temp.bin", [&](const std::string& n) { return subIntervalGridName(n, d, 3); }, "out\\temp_20090315.024_3"},
      {"out/temp", [&](const std::string& n) { return subIntervalGridName(n, d, 12); }, "out/temp_20090315.024_12"},
      {"out\\temp", dated, "out\\temp_20090315.024"},
      {"./out/t.bin", dated, "./out/t_20090315.024"},
      {"./out/t.bin", [](const std::string& n) { return runStatisticName(n, true); }, "./out/t.mit"},
      {"out.v2/t.bin", dated, "out.v2/t_20090315.024"},
      {"out.v2/t.bin", [&](const std::string& n) { return dayStatisticName(n, d, false); }, "out.v2/t_0903.15s"},
      {"a/b\\c.d.e", dated, "a/b\\c_20090315.024"},
      {"t.v2.bin", dated, "t_20090315.024"},
      {"out/temperature.bin", [&](const std::string& n) { return datedLayeredGridName(n, d); }, "out/temp0315.024"},
      {"out/tmp", [&](const std::string& n) { return datedLayeredGridName(n, d); }, "out/tmp0315.024"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.derive(c.name), c.expected) << c.name;

  // This number picks the vegetation grids of a layer; it ends before the extension, and a name
  // without a layer part counts as layer 1.
  EXPECT_EQ(vegetationLayerSuffix("out/etp_Layer_2.grd"), "2");
  EXPECT_EQ(vegetationLayerSuffix("etp_Layer_12"), "12");
  EXPECT_EQ(vegetationLayerSuffix("out.v2/etp.grd"), "1");
}

}  // namespace
}  // namespace tarnu::test
