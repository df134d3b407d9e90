// The example basin with the unsaturated zone, silting-up and surface routing
// switched on (app/runoff_example_setup.h) over its first three days.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

#include "app/runoff_example_setup.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;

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
  test::switchOnRunoffModules(control);
  test::replaceOnce(control, "31      end day", "3       end day");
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
