// The example basin of examples/ runs end to end and gives the results kept in
// tests/data/app/example_expected.txt: the header statistics of every result
// grid and every row of every statistics table; so does the month continued
// from the state of its middle.
//
// Tolerance: a table value may differ from the expected one by 0.0015 (one
// unit of its third decimal and the rounding of the print); a grid figure by
// 1e-4 of its size (at least 1e-4), which float sums over 26,906 cells keep
// across compilers and sanitizer builds.
//
// After a change that alters the example's results on purpose, write the
// expected values anew with `bash tools/refresh-example-expected.sh` and
// commit the file with the change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "app/continued_month.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;

constexpr double kTableTolerance = 0.0015;
constexpr double kGridRelativeTolerance = 1e-4;

struct Expected {
  std::map<std::string, std::vector<double>> grids;  // file -> count, min, max, sum, mean, stddev
  std::map<std::string, std::vector<std::vector<double>>> rows;  // file -> rows (date and values)
};

Expected readExpected() {
  Expected e;
  std::istringstream in(test::readFile(test::dataPath("app/example_expected.txt")));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string kind, file;
    words >> kind >> file;
    std::vector<double> values;
    for (double v = 0.0; words >> v;) values.push_back(v);
    if (kind == "grid") e.grids[file] = values;
    if (kind == "row") e.rows[file].push_back(values);
  }
  return e;
}

// Header values 7 to 12 of a binary grid: count, minimum, maximum, sum, mean, stddev.
std::vector<double> gridFigures(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  float header[12] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  if (!in) return {};
  return std::vector<double>(header + 6, header + 12);
}

const char* const kFigureNames[] = {"count", "minimum", "maximum", "sum", "mean", "stddev"};

// The result grids and tables in `folder` are those the expected file names;
// grids or tables it does not know count as differences too. The state file
// and its per-cell arrays are checked on their own.
void expectFileSet(const fs::path& folder, const Expected& e) {
  std::set<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // The state file and the per-cell arrays of its set ("<state file>.<name>").
    const bool state = entry.path().extension() == ".ftz" || name.find(".ftz.") != std::string::npos;
    if (name[0] != '.' && !state) found.insert("out/" + name);
  }
  std::set<std::string> expectedFiles;
  for (const auto& [file, figures] : e.grids) expectedFiles.insert(file);
  for (const auto& [file, rows] : e.rows) expectedFiles.insert(file);
  EXPECT_EQ(found, expectedFiles) << "refresh with tools/refresh-example-expected.sh when intended";
}

fs::path inFolder(const fs::path& folder, const std::string& expectedFile) {
  return folder / fs::path(expectedFile).filename();
}

void expectFigure(double got, double want, const std::string& file, std::size_t figure) {
  EXPECT_NEAR(got, want, kGridRelativeTolerance * std::max(1.0, std::fabs(want)))
      << file << " " << kFigureNames[figure];
}

// Rows first .. first + count - 1 (from 0) of every expected table against the
// table of the same name in `folder`, which holds those rows only.
void expectRows(const fs::path& folder, const Expected& e, std::size_t first, std::size_t count) {
  for (const auto& [file, all] : e.rows) {
    const auto rows = test::statisticsRows(inFolder(folder, file).string());
    ASSERT_EQ(rows.size(), count) << file;
    for (std::size_t r = 0; r < count; ++r) {
      const std::vector<double>& expected = all.at(first + r);
      ASSERT_EQ(rows[r].size(), expected.size()) << file << " row " << first + r + 1;
      for (std::size_t c = 0; c < rows[r].size(); ++c)
        EXPECT_NEAR(rows[r][c], expected[c], kTableTolerance)
            << file << " row " << first + r + 1 << " column " << c + 1;
    }
  }
}

// Every grid and table of a run of the whole month in `folder`.
void expectWholeMonth(const fs::path& folder, const Expected& e) {
  SCOPED_TRACE(folder.string());
  expectFileSet(folder, e);
  for (const auto& [file, expected] : e.grids) {
    const std::vector<double> figures = gridFigures(inFolder(folder, file));
    ASSERT_EQ(figures.size(), expected.size()) << file;
    for (std::size_t i = 0; i < figures.size(); ++i) expectFigure(figures[i], expected[i], file, i);
  }
  expectRows(folder, e, 0, e.rows.begin()->second.size());
}

// The month as two runs, 1 to 15 May (its grids' figures `firstHalf`) and 16
// to 31 May in `secondFolder`: the sums of the runs add up to the month's,
// their means weigh by their days, and the last step's grids are the month's.
void expectMonthOfTwoHalves(const std::map<std::string, std::vector<double>>& firstHalf,
                            const fs::path& secondFolder, const Expected& e) {
  SCOPED_TRACE(secondFolder.string());
  constexpr double kFirstDays = 15.0, kMonthDays = 31.0;
  constexpr std::size_t kCount = 0, kSum = 3, kMean = 4;
  for (const auto& [file, expected] : e.grids) {
    const std::vector<double> second = gridFigures(inFolder(secondFolder, file));
    ASSERT_EQ(second.size(), expected.size()) << file;
    const std::string kind = fs::path(file).extension().string();
    if (kind != ".sum" && kind != ".mit") {
      for (std::size_t i = 0; i < second.size(); ++i) expectFigure(second[i], expected[i], file, i);
      continue;
    }
    const std::vector<double>& first = firstHalf.at(file);
    ASSERT_EQ(first.size(), expected.size()) << file;
    const double wFirst = kind == ".sum" ? 1.0 : kFirstDays / kMonthDays;
    const double wSecond = kind == ".sum" ? 1.0 : (kMonthDays - kFirstDays) / kMonthDays;
    expectFigure(first[kCount], expected[kCount], file, kCount);
    expectFigure(second[kCount], expected[kCount], file, kCount);
    for (std::size_t i : {kSum, kMean}) expectFigure(wFirst * first[i] + wSecond * second[i], expected[i], file, i);
  }
}

// A run leaves its state file: the header, the routing block, then the unsaturated zone's.
void expectStateFile(const fs::path& folder) {
  SCOPED_TRACE(folder.string());
  const std::string header = "[storage content file] complete only with its closing line\n";
  const std::string state = test::readFile((folder / "storage.ftz").string());
  const std::size_t routing = state.find("[routing_model]\n");
  EXPECT_EQ(state.rfind(header, 0), 0u);
  EXPECT_EQ(routing, header.size());
  EXPECT_NE(state.find("[unsatzon_model]\n", routing == std::string::npos ? 0 : routing), std::string::npos);
}

// The example's `control` writing into `out`, over May firstDay..lastDay.
std::string withDays(std::string control, const std::string& out, int firstDay, int lastDay) {
  const auto day = [](int d) { return std::to_string(d) + (d < 10 ? "       " : "      "); };
  test::replaceOnce(control, "$set $out     = out/", "$set $out     = " + out + "/");
  test::replaceOnce(control, "1       start day", day(firstDay) + "start day");
  test::replaceOnce(control, "31      end day", day(lastDay) + "end day");
  return control;
}

std::string tail(const std::string& output) { return output.substr(output.size() > 3000 ? output.size() - 3000 : 0); }

// One process runs two control files: basin2.cntrl, the first half of the
// month into out2/, then the example as it comes, whose month, run after the
// first has been torn down, gives every expected grid and table; the first
// half gives the month's rows of its days. A second process goes on from the
// state that the first half left, as a user continues a run: the state file
// and the state grids of every module that the example writes at its end,
// read with every module's read flag, carry the stores, the night's
// cloudiness and the albedo over, so that each day drains at the outlet what
// it drains in the whole month, the tables hold the month's rows, the sums of
// both halves make the month's, and the run ends in the month's last state.
TEST(ExampleBasin, RunsTheExpectedMonthAfterAnotherControlFile_TheMonthContinuedFromItsMiddleIsTheWholeMonth) {
  const Expected e = readExpected();
  ASSERT_GE(e.grids.size(), 8u);
  ASSERT_GE(e.rows.size(), 6u);
  for (const auto& [file, rows] : e.rows) ASSERT_EQ(rows.size(), 31u) << file;

  test::ScratchDir dir("example_basin");
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  const std::string control = test::readFile(dir.file("basin.cntrl"));
  test::writeFile(dir.file("basin2.cntrl"), withDays(control, "out2", 1, 15));
  fs::create_directory(dir.path() / "out2");
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  const auto r = test::runProgram("basin2.cntrl basin.cntrl", dir.path().string());
  ASSERT_EQ(r.exitCode, 0) << tail(r.output);

  // Both simulations end normally, the second after the first has been torn down.
  const std::string end = "reached end of simulation sucessfully\n";
  const std::size_t first = r.output.find(end);
  ASSERT_NE(first, std::string::npos);
  const std::size_t second = r.output.find(end, first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_NE(r.output.find("compiling symbols in control file basin.cntrl", first), std::string::npos);
  const std::string closing = "o.k.\n\ndeleting modules...exitcode 0\no.k.\n\nthe end.\n";
  ASSERT_GE(r.output.size(), closing.size());
  EXPECT_EQ(r.output.substr(r.output.size() - closing.size()), closing);
  // One progress line a day, on the dates of the data, through each run's end date.
  const auto progress = [](int day) {
    return "radiation_correction " + std::to_string(day) + ".5.2014 24. h (time of meteo data)\n";
  };
  EXPECT_LT(r.output.find(progress(15)), first);
  EXPECT_GT(r.output.find(progress(16)), first) << "the first run ends on 15 May";
  EXPECT_NE(r.output.find(progress(1), first), std::string::npos);
  EXPECT_LT(r.output.find(progress(31), first), second);
  EXPECT_EQ(r.output.find("1.6.2014"), std::string::npos);

  expectWholeMonth(dir.path() / "out", e);
  expectStateFile(dir.path() / "out");
  {
    SCOPED_TRACE("out2, 1 to 15 May");
    expectFileSet(dir.path() / "out2", e);
    expectRows(dir.path() / "out2", e, 0, 15);
    expectStateFile(dir.path() / "out2");
  }
  std::map<std::string, std::vector<double>> firstHalf;
  for (const auto& [file, expected] : e.grids) firstHalf[file] = gridFigures(inFolder(dir.path() / "out2", file));

  test::writeFile(dir.file("basin2.cntrl"), test::readEveryState(withDays(control, "out2", 16, 31)));
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  const auto c = test::runProgram("basin2.cntrl", dir.path().string());
  ASSERT_EQ(c.exitCode, 0) << tail(c.output);
  test::expectContinuedIsWhole({test::outletByDay(dir.file("out/qgko.sta")), test::outletByDay(dir.file("out2/qgko.sta"))},
                               1e-4);
  SCOPED_TRACE("out2, 16 to 31 May from the state of 15 May");
  expectRows(dir.path() / "out2", e, 15, 16);
  expectMonthOfTwoHalves(firstHalf, dir.path() / "out2", e);
}

}  // namespace
}  // namespace tarnu
