// The example basin with the unsaturated zone, silting-up and surface routing
// switched on over its first three days: the meadows are tilled on day 120, every
// cell is a river cell of its sub-basin (the river grids are the zone grid),
// and the travel times are the elevations in minutes (zone 1 everywhere).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;
using test::replaceOnce;

std::string unsatSection() {
  std::string s = "[unsatzon_model]\n1 active\n60 time step [min]\n2 method\n0 rivers\n0 pond\n0 drainage\n"
                  "0 clay\n1e-8 k_sat of clay [m/s]\n2 ini_gw_level\n";
  for (int i = 0; i < 16; ++i) s += "out/uz_" + std::to_string(i) + ".sta 0\n";
  for (int i = 0; i < 24; ++i) s += "out/uz_" + std::to_string(i) + ".bin\n0\n";
  s += "0 0 control point: none\nout/cp_qb.txt\nout/cp_theta.txt\nout/cp_hh.txt\nout/cp_other.txt\n"
       "out/cp_etr.txt\nout/cp_interflow.txt\n";
  s += "1 6   first and last sub-basin code\n";
  s += "2 2 2 2 2 2\n1 1 1 1 1 1\n0.1 0.1 0.1 0.1 0.1 0.1\n4 4 4 4 4 4\n0.5 0.5 0.5 0.5 0.5 0.5\n"
       "0.1 0.1 0.1 0.1 0.1 0.1\n";
  s += "0 readgrid\nout/storage.ftz state file\n";
  return s;
}

const char* const kSiltingUp =
    "[SiltingUpModel]\n1 active\n60 time step [min]\nout/sdisp.sta 2001\nout/qdsu.sta 2024\nout/sdisp.bin\n0\n"
    "out/pause.bin\n0\nout/ekin.bin\n0\nout/tsbb.bin\n0\nout/qdsu.bin\n0\n1 6   codes\n1.0 1.0   ParA [d]\n0 readgrid\n";

const char* const kSurfaceRouting =
    "[SurfaceRoutingModel]\n1 active\n60 time step [min]\n1 method\nout/qdsr.sta 2024\nout/qisr.sta 0\n"
    "out/qbsr.sta 0\nout/qgsr.sta 2024\nout/velocity.stk\n0\nout/fluxes.stk\n0\n0.001\n20\n0.0001\n20\n10\n600\n"
    "0.01\n1.0\n0 readgrid\n";

// Values of the last data row of a statistics file.
std::vector<double> lastRowOf(const std::string& table) {
  std::istringstream in(table);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  std::istringstream row(last);
  std::vector<double> v;
  double x = 0.0;
  while (row >> x) v.push_back(x);
  return v;
}

TEST(RunoffExampleRun, SiltingUpSurfaceRoutingAndRoutingRunThreeDaysOnTheExample) {
  test::ScratchDir dir("runoff_example");
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  std::string control = test::readFile(dir.file("basin.cntrl"));
  replaceOnce(control, "[standard_grids]\n3\n",
              "[standard_grids]\n8\n"
              "$grids//zones.asc     river_depth 1\n$grids//zones.asc     river_width 1\n"
              "$grids//zones.asc     river_links 1\n$grids//dem.asc       flow_times 1\n"
              "$grids//zones.asc     SurfStorSiltingUp 1\n");
  replaceOnce(control, "2 meadow { method = VariableDayCount;", "2 meadow { method = VariableDayCount; SoilTillage = 120;");
  test::replaceSection(control, "[unsatzon_model]", unsatSection());
  replaceOnce(control, "[SiltingUpModel]\n$off\n$hourly\n", kSiltingUp);
  replaceOnce(control, "[SurfaceRoutingModel]\n$off\n$hourly\n", kSurfaceRouting);
  replaceOnce(control, "31      end day", "3       end day");
  test::writeFile(dir.file("basin.cntrl"), control);

  const test::RunResult r = test::runProgram("basin.cntrl", dir.path().string());
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("file siltingup"), std::string::npos);
  EXPECT_NE(r.output.find("file surfrout"), std::string::npos);
  for (const char* name : {"out/qdsu.sta", "out/qgsr.sta", "out/qdsr.sta", "out/sdisp.sta"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(dir.file(name)));
    const std::string table = test::readFile(dir.file(name));
    EXPECT_NE(table.find("_submodel:"), std::string::npos) << table;
    const std::vector<double> last = lastRowOf(table);
    ASSERT_GE(last.size(), 5u) << table;
    for (double v : last) EXPECT_TRUE(std::isfinite(v)) << table;
  }
  // Daily totals of the basin's runoff [mm per day]: positive, and no more than three days could give.
  const std::vector<double> qg = lastRowOf(test::readFile(dir.file("out/qgsr.sta")));
  const double basin = qg.back();
  EXPECT_GT(basin, 0.0);
  EXPECT_LT(basin, 200.0);
  // Routing takes the surface routing's runoff: the outlet's daily discharge [mm] stays
  // positive and within what the basin's runoff could give.
  const std::vector<double> routed = lastRowOf(test::readFile(dir.file("out/qgko.sta")));
  ASSERT_EQ(routed.size(), 4u + 6u);
  EXPECT_GT(routed.back(), 0.0);
  EXPECT_LT(routed.back(), 200.0);
  const std::string log = test::readFile(dir.file("modell.log"));
  EXPECT_NE(log.find("Fliesszeitverteilung:"), std::string::npos);
}

}  // namespace
}  // namespace tarnu
