// The example basin with the unsaturated zone switched on, over its first
// week: the module ranks its sub-basins, reads its parameter block, writes
// its statistics headers and the start-of-run lines, and runs every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;

void replaceOnce(std::string& text, const std::string& from, const std::string& to) {
  const std::size_t p = text.find(from);
  ASSERT_NE(p, std::string::npos) << from;
  text.replace(p, from.size(), to);
}

// "[unsatzon_model]" of the example: Richards-type column (method 2) without
// rivers, pond, drainage or clay, the table 2 m deep at the start, sixteen
// statistics (two of them written), the 24 grids (none written), no control
// point, and one parameter line per value for sub-basins 1..6.
std::string unsatSection() {
  std::string s = "[unsatzon_model]\n1 active\n60 time step [min]\n2 method\n0 rivers\n0 pond\n0 drainage\n"
                  "0 clay\n1e-8 k_sat of clay [m/s]\n2 ini_gw_level\n";
  const char* statistics[] = {"QDRAIN", "GWSTAND", "GWN", "SB_1", "SB_2", "ROOT", "INFEX", "POND",
                              "QD",     "QI",      "QB",  "Qg",   "GWIN", "GWEX", "MACRO", "INFILT"};
  for (const char* n : statistics) {
    const bool written = std::string(n) == "SB_2" || std::string(n) == "GWSTAND";
    s += std::string("out/uz_") + n + ".sta " + (written ? "4024" : "0") + "\n";
  }
  const char* grids[] = {"SB05", "SB1_", "WURZ", "Theta", "hh", "hgeo", "qunten", "GWSTAND",
                         "GWtheta", "GWN", "GWLEVEL", "QDRAIN", "Satt", "INFEX", "QD", "QI",
                         "DELTAGW", "GWIN", "GWEX", "POND", "Uprise", "PERCOL", "MACRO", "IRRIG"};
  for (const char* n : grids) s += std::string("out/uz_") + n + ".bin\n0\n";
  s += "0 0 control point: none\nout/cp_qb.txt\nout/cp_theta.txt\nout/cp_hh.txt\nout/cp_other.txt\n"
       "out/cp_etr.txt\nout/cp_interflow.txt\n";
  s += "1 6   first and last sub-basin code\n";
  s += "2 2 2 2 2 2\n1 1 1 1 1 1\n0.1 0.1 0.1 0.1 0.1 0.1\n4 4 4 4 4 4\n0.5 0.5 0.5 0.5 0.5 0.5\n"
       "0.1 0.1 0.1 0.1 0.1 0.1\n";
  s += "0 readgrid\nout/storage.ftz state file\n";
  return s;
}

TEST(UnsatExampleRun, TheModuleSetsUpAndRunsOnTheExample) {
  test::ScratchDir dir("unsat_example");
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  std::string control = test::readFile(dir.file("basin.cntrl"));
  replaceOnce(control, "[standard_grids]\n2\n", "[standard_grids]\n3\n$grids//zones.asc     zonegrid_soilmodel 1\n");
  replaceOnce(control, "[unsatzon_model]\n$off\n$hourly\n", unsatSection());
  replaceOnce(control, "31      end day", "7       end day");
  test::writeFile(dir.file("basin.cntrl"), control);

  const test::RunResult r = test::runProgram("basin.cntrl", dir.path().string());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("file unsatzon"), std::string::npos) << r.output;
  // The statistics that are switched on have their three header lines.
  for (const char* name : {"out/uz_SB_2.sta", "out/uz_GWSTAND.sta"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(dir.file(name)));
    const std::string table = test::readFile(dir.file(name));
    EXPECT_GE(std::count(table.begin(), table.end(), '\n'), 3) << table;
    EXPECT_NE(table.find("\"6\""), std::string::npos) << table;
  }
  EXPECT_FALSE(fs::exists(dir.file("out/uz_QD.sta")));
  const std::string log = test::readFile(dir.file("modell.log"));
  EXPECT_NE(log.find("mean soil water content for all cells at model-start:"), std::string::npos) << log;
}

}  // namespace
}  // namespace tarnu
