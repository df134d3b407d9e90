// The example basin of examples/ runs end to end and gives the results kept in
// tests/data/app/example_expected.txt: the header statistics of every result
// grid and every row of every statistics table.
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

// Every result grid and table in `outFolder` (below the run folder) against
// the expected values; grids or tables that the expected file does not know
// count as differences too. The state file is checked on its own.
void expectResults(const fs::path& run, const std::string& outFolder, const Expected& e) {
  SCOPED_TRACE(outFolder);
  std::set<std::string> found;
  for (const auto& entry : fs::directory_iterator(run / outFolder)) {
    const std::string name = entry.path().filename().string();
    if (name[0] != '.' && entry.path().extension() != ".ftz") found.insert("out/" + name);
  }
  std::set<std::string> expectedFiles;
  for (const auto& [file, figures] : e.grids) expectedFiles.insert(file);
  for (const auto& [file, rows] : e.rows) expectedFiles.insert(file);
  EXPECT_EQ(found, expectedFiles) << "refresh with tools/refresh-example-expected.sh when intended";

  const auto path = [&](const std::string& file) { return run / outFolder / fs::path(file).filename(); };
  for (const auto& [file, expected] : e.grids) {
    const std::vector<double> figures = gridFigures(path(file));
    ASSERT_EQ(figures.size(), expected.size()) << file;
    const char* names[] = {"count", "minimum", "maximum", "sum", "mean", "stddev"};
    for (std::size_t i = 0; i < figures.size(); ++i)
      EXPECT_NEAR(figures[i], expected[i], kGridRelativeTolerance * std::max(1.0, std::fabs(expected[i])))
          << file << " " << names[i];
  }
  for (const auto& [file, expected] : e.rows) {
    const auto rows = test::statisticsRows(path(file).string());
    ASSERT_EQ(rows.size(), expected.size()) << file;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      ASSERT_EQ(rows[r].size(), expected[r].size()) << file << " row " << r + 1;
      for (std::size_t c = 0; c < rows[r].size(); ++c)
        EXPECT_NEAR(rows[r][c], expected[r][c], kTableTolerance) << file << " row " << r + 1 << " column " << c + 1;
    }
  }
}

// A copy of the example with a second control file beside it that writes to out2/.
void prepareExample(const test::ScratchDir& dir) {
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  std::string control = test::readFile(dir.file("basin.cntrl"));
  const std::string out = "$set $out     = out/";
  ASSERT_NE(control.find(out), std::string::npos);
  control.replace(control.find(out), out.size(), "$set $out     = out2/");
  test::writeFile(dir.file("basin2.cntrl"), control);
  fs::create_directory(dir.path() / "out2");
}

TEST(ExampleBasin, RunsToTheEndWithTheExpectedGridsAndTables_ASecondControlFileGivesTheSame) {
  const Expected e = readExpected();
  ASSERT_GE(e.grids.size(), 8u);
  ASSERT_GE(e.rows.size(), 6u);

  test::ScratchDir dir("example_basin");
  prepareExample(dir);
  const auto r = test::runProgram("basin.cntrl basin2.cntrl", dir.path().string());
  ASSERT_EQ(r.exitCode, 0) << r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);

  // Both simulations end normally, the second after the first has been torn down.
  const std::string end = "reached end of simulation sucessfully\n";
  const std::size_t first = r.output.find(end);
  ASSERT_NE(first, std::string::npos);
  const std::size_t second = r.output.find(end, first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_NE(r.output.find("compiling symbols in control file basin2.cntrl", first), std::string::npos);
  const std::string closing = "o.k.\n\ndeleting modules...exitcode 0\no.k.\n\nthe end.\n";
  ASSERT_GE(r.output.size(), closing.size());
  EXPECT_EQ(r.output.substr(r.output.size() - closing.size()), closing);
  // One progress line a day, on the dates of the data, through the end date.
  EXPECT_NE(r.output.find("radiation_correction 1.5.2014 24. h (time of meteo data)\n"), std::string::npos);
  EXPECT_NE(r.output.find("radiation_correction 31.5.2014 24. h (time of meteo data)\n"), std::string::npos);
  EXPECT_EQ(r.output.find("1.6.2014"), std::string::npos);

  expectResults(dir.path(), "out", e);
  expectResults(dir.path(), "out2", e);
  // Each run leaves its state file: the header, the routing block, then the unsaturated zone's.
  const std::string header = "[storage content file] complete only with its closing line\n";
  for (const char* folder : {"out", "out2"}) {
    const std::string state = test::readFile((dir.path() / folder / "storage.ftz").string());
    const std::size_t routing = state.find("[routing_model]\n");
    EXPECT_EQ(state.rfind(header, 0), 0u) << folder;
    EXPECT_EQ(routing, header.size()) << folder;
    EXPECT_NE(state.find("[unsatzon_model]\n", routing == std::string::npos ? 0 : routing), std::string::npos)
        << folder;
  }
}

}  // namespace
}  // namespace tarnu
