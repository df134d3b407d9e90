// Runs of the program on the full example with glacier grids that break the
// rule of glacier sub-basins (every cell of a sub-basin with ice or firn is
// ice or firn), at set-up and when a periodic glacier grid is read again, and
// with periodic glacier grids that keep it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/periodic_glacier_layout.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;
using test::GlacierCell;
using test::kNoGlacier;

using Cell = std::pair<int, int>;  // row, column

// The first `n` cells of sub-basin `zone` of the full example, row by row.
std::set<Cell> firstCellsOf(int zone, int n) {
  const test::ExampleTextGrid zones = test::readExampleTextGrid(test::dataPath("../../examples/grids/zones_full.asc"));
  std::set<Cell> cells;
  for (int r = 1; r <= zones.nrows && static_cast<int>(cells.size()) < n; ++r)
    for (int c = 1; c <= zones.ncols && static_cast<int>(cells.size()) < n; ++c)
      if (static_cast<int>(zones.at(r, c)) == zone) cells.insert({r, c});
  return cells;
}

// "row r, column c" of a cell.
std::string at(const Cell& k) { return "row " + std::to_string(k.first) + ", column " + std::to_string(k.second); }

// The full example in a scratch folder, its run cut to 1 May 1 h .. 2 May 1 h:
// the glacier grid is read at set-up, and a periodic one again at both days' first step.
struct FullExample {
  test::ScratchDir dir;
  std::string control;
  explicit FullExample(const std::string& tag) : dir(tag) {
    fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
    control = test::readFile(dir.file("full_basin.cntrl"));
    test::replaceOnce(control, "24      end hour", "1       end hour");
    test::replaceOnce(control, "31      end day", "2       end day");
  }
  test::RunResult run() {
    test::writeFile(dir.file("full_basin.cntrl"), control);
    return test::runProgram("full_basin.cntrl", dir.path().string());
  }
};

// 324 of the glacier's 832 cells without ice, and ice on 383 of the 4520 cells of sub-basin 2.
const std::set<Cell>& bareGlacierCells() {
  static const std::set<Cell> cells = firstCellsOf(test::kExampleGlacierZone, 324);
  return cells;
}
const std::set<Cell>& icedValleyCells() {
  static const std::set<Cell> cells = firstCellsOf(2, 383);
  return cells;
}

bool in(const std::set<Cell>& cells, const GlacierCell& k) { return cells.count({k.row, k.column}) > 0; }

// A spoilt glacier grid: the code of each cell, and a text the message must hold.
struct Spoil {
  const char* what;
  test::GlacierCodeRule code;
  std::string said;
};

// The two sub-basins that mix glacier and other cells, with the line naming
// each in a glacier grid `read` (its file, and when read again its date).
std::vector<Spoil> mixedSubbasins(const std::string& read) {
  Cell firstIceLeft{0, 0};  // the first glacier cell after the bare ones, row by row
  for (const Cell& k : firstCellsOf(test::kExampleGlacierZone, 325))
    if (bareGlacierCells().count(k) == 0) firstIceLeft = k;
  return {
      {"part of the glacier bare", [](const GlacierCell& k) { return in(bareGlacierCells(), k) ? kNoGlacier : k.code; },
       "\nsub-basin 7 holds 508 cells of ice or firn (one in " + at(firstIceLeft) + ") and 324 other cells (one in " +
           at(*bareGlacierCells().begin()) + ") in " + read + "\n"},
      {"ice on part of an ordinary sub-basin", [](const GlacierCell& k) { return in(icedValleyCells(), k) ? 1 : k.code; },
       "\nsub-basin 2 holds 383 cells of ice or firn (one in " + at(*icedValleyCells().begin()) +
           ") and 4137 other cells (one in " + at(*firstCellsOf(2, 384).rbegin()) + ") in " + read + "\n"},
  };
}

const char* const kMixedFirstLine = "error in subbasin codes with respect to the codes in the ice_firn_grid:\n";

std::string lastLines(const std::string& output) {
  return output.substr(output.size() > 3000 ? output.size() - 3000 : 0);
}

// A sub-basin that mixes glacier and other cells stops the set-up with 59 and
// a message that names it, its counts of glacier and other cells and one cell
// of each; a glacier grid hole-filled (fill code 1, its no-data the model's)
// gets glacier codes in its gaps, and stops with 25 where a gap is too far
// from any glacier.
TEST(GlacierGridRun, GlacierGridsThatBreakTheRuleAtSetUp_StopWithTheirSubbasinOrHole) {
  struct Case {
    Spoil spoil;
    int nodata;  // of the file
    int code;
  };
  std::vector<Case> cases;
  for (const Spoil& s : mixedSubbasins("grids/ice_firn.asc")) cases.push_back({s, -99999, 59});
  cases.push_back({{"hole-filled with the model's no-data", [](const GlacierCell& k) { return k.code; },
                    "In grids/ice_firn.asc is a too big hole at x/y = "},
                   -9999, 25});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.spoil.what);
    FullExample ex("glacier_setup_fault");
    test::writeFile(ex.dir.file("grids/ice_firn.asc"), test::glacierGridText(ex.dir, k.spoil.code, 1, k.nodata));
    const test::RunResult r = ex.run();
    EXPECT_EQ(r.exitCode, k.code) << r.output;
    EXPECT_NE(r.output.find(k.spoil.said), std::string::npos) << r.output;
    if (k.code == 59) {
      EXPECT_NE(r.output.find(kMixedFirstLine), std::string::npos);
    }
    EXPECT_EQ(r.output.find("end of initialization reached"), std::string::npos);
  }
}

// Read again at the first step of 2 May (the run starts at 20 h the day
// before), a grid that breaks the rule stops the run with 59, naming the
// file, the date, the sub-basin and a cell; read as before, the run went on
// with the glacier flags of the set-up: glacier stores fed by bare cells, or
// ice on an ordinary sub-basin whose soils take no water on those cells
// (water created or lost).
TEST(GlacierGridRun, APeriodicGlacierGridThatBreaksTheRule_StopsWhenItIsRead) {
  const std::string second = "grids/ice_firn.asc_2014050201, read for 2.5.2014 1 h";
  const Cell firstGlacier = *firstCellsOf(test::kExampleGlacierZone, 1).begin();
  std::vector<Spoil> cases = mixedSubbasins(second);
  cases.push_back({"the glacier gone", [](const GlacierCell&) { return kNoGlacier; },
                   "error in the glacier grid " + second +
                       ": sub-basin 7 was a glacier sub-basin at the start of the run and holds no ice or firn now "
                       "on any of its 832 cells (one in " + at(firstGlacier) + ")"});
  cases.push_back({"a new glacier sub-basin", [](const GlacierCell& k) { return k.zone == 6 ? 1 : k.code; },
                   "error in the glacier grid " + second + ": sub-basin 6 holds ice or firn now on all its 1760 "
                       "cells (one in " + at(*firstCellsOf(6, 1).begin()) +
                       ") and was no glacier sub-basin at the start of the run"});
  cases.push_back({"a code that is neither ice nor firn",
                   [firstGlacier](const GlacierCell& k) { return Cell{k.row, k.column} == firstGlacier ? 3 : k.code; },
                   "error in the glacier grid " + second + ": the cell in " + at(firstGlacier) +
                       " holds 3; its codes are 1 (ice), 2 (firn), and 0 or no-data (no glacier)\n"});
  for (const Spoil& k : cases) {
    SCOPED_TRACE(k.what);
    FullExample ex("glacier_periodic_fault");
    // The last hours of day 1 as the example, from day 2 on spoilt.
    test::replaceOnce(ex.control, "1       start hour", "20      start hour");
    const test::GlacierCodeRule code = k.code;
    test::makeGlacierGridPeriodic(ex.control, ex.dir,
                                  [code](const GlacierCell& c) { return c.day >= 2 ? code(c) : c.code; });
    // The grid of the run's first step, then read again at the first step of each day.
    fs::copy_file(ex.dir.file("grids/ice_firn.asc_2014050101"), ex.dir.file("grids/ice_firn.asc_2014050120"));
    const test::RunResult r = ex.run();
    EXPECT_EQ(r.exitCode, 59) << lastLines(r.output);
    EXPECT_NE(r.output.find(k.said), std::string::npos) << lastLines(r.output);
    // It stopped at the first step of 2 May, after the steps of the day before had run.
    EXPECT_NE(r.output.find("reading grids/ice_firn.asc_2014050201"), std::string::npos);
    EXPECT_NE(r.output.find("end of initialization reached"), std::string::npos);
  }
}

// Grids read again that keep the rule run through: ice and firn trading places,
// and 0 written outside the glacier, which is no glacier as at set-up: the
// results are those of the grid with no-data there, bit for bit.
TEST(GlacierGridRun, APeriodicGlacierGridThatKeepsTheRule_RunsThrough) {
  const auto results = [](const test::GlacierCodeRule& rule) {
    FullExample ex("glacier_periodic_valid");
    test::makeGlacierGridPeriodic(ex.control, ex.dir, rule);
    const test::RunResult r = ex.run();
    EXPECT_EQ(r.exitCode, 0) << lastLines(r.output);
    EXPECT_NE(r.output.find("reading grids/ice_firn.asc_2014050201"), std::string::npos);
    std::string tables;
    for (const char* t : {"qgko.sta", "uz_qg.sta", "glacier_melt.sta", "snow_storage.sta", "etr.sta"})
      tables += test::readFile(ex.dir.file(std::string("out_full/") + t));
    return tables;
  };
  const std::string traded = results(test::tradeIceAndFirnOnOddDays);
  const std::string asTheExample = results([](const GlacierCell& k) { return k.code; });
  const std::string withZeros = results([](const GlacierCell& k) { return k.code == kNoGlacier ? 0 : k.code; });
  EXPECT_TRUE(traded != asTheExample);  // the grid read at the first step took effect
  EXPECT_TRUE(withZeros == asTheExample);
}

}  // namespace
}  // namespace tarnu
