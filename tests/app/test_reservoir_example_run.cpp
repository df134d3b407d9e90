// The example basin over its first day with the unsaturated zone and a
// routing network that holds a reservoir, an internal transfer from
// sub-basin 1 to sub-basin 2 and an abstraction at the outlet.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;

const char* const kOutletAbstraction = "   AL 2 (mode = extern out/abstraction_2.txt 0 0.1 1000 mm)\n";

// Runs the example in a fresh folder with the sections of tests/data/routing;
// without the outlet's abstraction when `abstraction` is false.
struct ExampleRun {
  test::ScratchDir dir{"reservoir_example"};
  test::RunResult result;

  explicit ExampleRun(bool abstraction) {
    fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
    std::string control = test::readFile(dir.file("basin.cntrl"));
    std::string routing = test::readFile(test::dataPath("routing/example_routing_section.txt"));
    if (!abstraction) replace(routing, kOutletAbstraction, "");
    test::replaceSection(control, "[unsatzon_model]", test::readFile(test::dataPath("routing/example_unsat_section.txt")));
    test::replaceSection(control, "[routing_model]", routing);
    replace(control, "31      end day", "1       end day");
    replace(control, "0       discharge output unit", "1       discharge output unit");
    test::writeFile(dir.file("basin.cntrl"), control);
    result = test::runProgram("basin.cntrl", dir.path().string());
  }

  static void replace(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t p = text.find(from);
    ASSERT_NE(p, std::string::npos) << from;
    text.replace(p, from.size(), to);
  }

  std::string file(const std::string& name) const { return test::readFile(dir.file(name)); }

  // Column `column` (0-based after the date) of every data row of a table
  // with `headerLines` lines before its rows.
  std::vector<double> column(const std::string& name, int headerLines, int column) const {
    std::istringstream in(file(name));
    std::string line;
    for (int k = 0; k < headerLines; ++k) std::getline(in, line);
    std::vector<double> values;
    while (std::getline(in, line)) {
      std::istringstream row(line);
      double v = 0.0;
      for (int k = 0; k < 4 + column; ++k) row >> v;
      if (row >> v) values.push_back(v);
    }
    return values;
  }
};

TEST(ReservoirExampleRun, BalanceAndAbstractionFilesAndTheOutletLowerByTheAbstraction) {
  const ExampleRun with(true);
  ASSERT_EQ(with.result.exitCode, 0) << with.result.output;
  EXPECT_NE(with.result.output.find("number of abstractions         (AL)  : 2\n"), std::string::npos);
  EXPECT_NE(with.result.output.find("number reservoirs              (SP)  : 1\n"), std::string::npos);

  const std::string balance = with.file("out/reservoir_3.txt");
  EXPECT_EQ(std::count(balance.begin(), balance.end(), '\n'), 3 + 24) << balance;
  EXPECT_NE(balance.find("\nreservoir_3\n"), std::string::npos);
  const std::vector<double> volume = with.column("out/reservoir_3.txt", 3, 2);
  const std::vector<double> in = with.column("out/reservoir_3.txt", 3, 3);
  const std::vector<double> out = with.column("out/reservoir_3.txt", 3, 6);
  ASSERT_EQ(volume.size(), 24u);
  double V = 200000.0;  // [m3]
  for (std::size_t k = 0; k < volume.size(); ++k) V += in[k] - out[k];
  EXPECT_NEAR(volume.back(), V, 1e-4 * V) << "V_end = V0 + inflow - outflow";

  const std::vector<double> abstracted = with.column("out/abstraction_2.txt", 3, 0);  // [m3/s]
  ASSERT_EQ(abstracted.size(), 24u);
  EXPECT_GT(abstracted.front(), 0.0);

  // The end of the run leaves the state file: routing's block with the
  // reservoir, then the unsaturated zone's block, once each.
  const std::string state = with.file("out/storage.ftz");
  EXPECT_EQ(state.rfind("[storage content file] complete only with its closing line\n[routing_model]\n", 0), 0u)
      << state.substr(0, 200);
  const std::size_t unsat = state.find("\n[unsatzon_model]\n6 (number of subasins)\n");
  ASSERT_NE(unsat, std::string::npos);
  EXPECT_LT(state.find(" (reservoir 1)\n"), unsat);
  EXPECT_EQ(state.find("[unsatzon_model]", unsat + 2), std::string::npos);

  const ExampleRun without(false);
  ASSERT_EQ(without.result.exitCode, 0) << without.result.output;
  EXPECT_FALSE(fs::exists(without.dir.file("out/abstraction_2.txt")));
  // The outlet (sub-basin 6, the sixth column) in m3/s, step by step.
  const std::vector<double> outletWith = with.column("out/qstat.txt", 3, 5);
  const std::vector<double> outletWithout = without.column("out/qstat.txt", 3, 5);
  ASSERT_EQ(outletWith.size(), 24u);
  ASSERT_EQ(outletWithout.size(), 24u);
  for (std::size_t k = 0; k < 24; ++k) {
    EXPECT_GT(outletWith[k], 0.0) << k;
    EXPECT_NEAR(outletWithout[k] - outletWith[k], abstracted[k], 1e-4 + 1e-5 * outletWithout[k]) << k;
  }
}

}  // namespace
}  // namespace tarnu
