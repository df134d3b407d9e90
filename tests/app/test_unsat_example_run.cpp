// The example basin with the unsaturated zone switched on, over its first
// week: the module ranks its sub-basins, reads its parameter block, writes
// its statistics headers and the start-of-run lines, runs every step and
// writes the total runoff of its sub-basins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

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
// statistics (SB_2 and GWSTAND as daily sums, Qg one row per step), the 24
// grids (none written), no control point, and one parameter line per value
// for sub-basins 1..6.
std::string unsatSection() {
  std::string s = "[unsatzon_model]\n1 active\n60 time step [min]\n2 method\n0 rivers\n0 pond\n0 drainage\n"
                  "0 clay\n1e-8 k_sat of clay [m/s]\n2 ini_gw_level\n";
  const char* statistics[] = {"QDRAIN", "GWSTAND", "GWN", "SB_1", "SB_2", "ROOT", "INFEX", "POND",
                              "QD",     "QI",      "QB",  "Qg",   "GWIN", "GWEX", "MACRO", "INFILT"};
  for (const char* n : statistics) {
    const std::string name = n;
    const char* code = name == "SB_2" || name == "GWSTAND" ? "4024" : name == "Qg" ? "2001" : "0";
    s += "out/uz_" + name + ".sta " + code + "\n";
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

  // Total runoff of every hourly step from 1 May, 1 h, to 7 May, 24 h: the six
  // sub-basins and the basin, never negative, the basin among its sub-basins.
  const auto rows = test::statisticsRows(dir.file("out/uz_Qg.sta"));
  ASSERT_EQ(rows.size(), 7u * 24u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i + 1));
    const std::vector<double>& row = rows[i];
    ASSERT_EQ(row.size(), 4u + 6u + 1u);
    EXPECT_EQ(row[0], 2014.0);
    EXPECT_EQ(row[1], 5.0);
    EXPECT_EQ(row[2], static_cast<double>(1 + i / 24));
    EXPECT_EQ(row[3], static_cast<double>(1 + i % 24));
    for (std::size_t c = 4; c < row.size(); ++c) {
      EXPECT_TRUE(std::isfinite(row[c])) << c;
      EXPECT_GE(row[c], 0.0) << c;
    }
    const auto subbasins = std::minmax_element(row.begin() + 4, row.begin() + 10);
    EXPECT_GE(row[10], *subbasins.first - 1e-6);
    EXPECT_LE(row[10], *subbasins.second + 1e-6);
  }
  // Baseflow alone keeps every sub-basin running.
  for (std::size_t c = 4; c < 10; ++c) EXPECT_GT(rows.back()[c], 0.0) << c;
  const std::string log = test::readFile(dir.file("modell.log"));
  EXPECT_NE(log.find("mean soil water content for all cells at model-start:"), std::string::npos) << log;
}

}  // namespace
}  // namespace tarnu
