// Runs of the program on the small basin with soil tables that pass and that fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace tarnu {
namespace {

// The basin of tests/data/control in a scratch folder, its [soil_table]
// section (up to the next blank line) holding `body`; the run's result.
test::RunResult runWithSoilTable(const std::string& body) {
  test::ScratchDir dir("soilrun");
  std::filesystem::copy(test::dataPath("control/grids"), dir.file("grids"));
  std::string text = test::readFile(test::dataPath("control/basin.ctl"));
  const std::string header = "[soil_table]\n";
  const std::size_t from = text.find(header) + header.size();
  // An empty body keeps the fixture's own table. Otherwise the cut runs from the first character
  // after the header through the first newline of the "\n\n" pair, hence the + 1: with "a\nb\n\n"
  // after the header, "a\nb\n" goes and one newline stays as the blank line. A body must therefore
  // end in its own newline.
  if (!body.empty()) text.replace(from, text.find("\n\n", from) + 1 - from, body);
  test::writeFile(dir.file("basin.ctl"), text);
  return test::runProgram("basin.ctl", dir.path().string());
}

TEST(SoilRun, FixtureTableReplacesTheCodesOfTheSoilGridByRecordIndices) {
  const test::RunResult r = runWithSoilTable("");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // The new number is the record's position in the table, counted from 1, so codes 5 and 6 become
  // 1 and 2.
  EXPECT_NE(r.output.find("1.: checking soil type codes\n2.:replacing soil type codes grids/soil.asc\n"
                          "5 replaced by 1 ...\n6 replaced by 2 ...\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("StageSoil"), std::string::npos) << r.output;
}

TEST(SoilRun, FaultyTablesEndTheRunWithTheirCode) {
  // A valid record that the cases build on; its "12 0.2" is the layer count and the layer
  // thickness in metres, which the second and fourth cases vary.
  const std::string loam = "5 loam 25 35 0.00001 300 1 0.43 0.08 3.6 1.56 12 0.2 1000 0.9\n";
  // Each table starts with its record count, which has to match the records that follow so that
  // only the intended fault is met.
  const test::FaultCase cases[] = {
      {"the grid's code 6 is not in the table", "1\n" + loam, 32,
       "soil type 6 in grid grids/soil.asc (soil_types)\nis not present in the control file \n"},
      {"10 and 12 layers", "2\n" + loam + "6 sand 25 35 0.00001 300 1 0.43 0.08 3.6 1.56 10 0.2 1000 0.9\n", 30,
       "(here: soil type 6: 10 layers, but soil type 5: 12 layers)\n"},
      {"grain sizes summing to 1.0002", "2\n" + loam +
       "6 sand { method = MultipleHorizons; layers = 12; ksat = 1e-5; theta_sat = 0.4; theta_res = 0.05;\n"
       " alpha = 2.0; Par_n = 1.6; thickness = 0.1; GrainSizeDist = 0.5 0.3 0.2 0.0002 0 0 0; }\n",
       29, "must be 1.0\n soil type: 6\n"},
      {"a thin one-line layer", "1\n5 loam 25 35 0.00001 300 1 0.43 0.08 3.6 1.56 12 0.08 1000 0.9\n", 30,
       "thickness of single layers (here 0.08 m)\n"},
  };
  for (const test::FaultCase& c : cases) {
    const test::RunResult r = runWithSoilTable(c.input);
    EXPECT_EQ(r.exitCode, c.code) << c.what << "\n" << r.output;
    // Two of the cases end with code 30, so only the message tells the layer count fault from the
    // thickness fault.
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << "\n" << r.output;
    EXPECT_NE(r.output.find("Program aborted with exit code " + std::to_string(c.code) + "\n"), std::string::npos)
        << c.what << "\n" << r.output;
  }
}

}  // namespace
}  // namespace tarnu
