// The full basin with silting-up off, where surface routing keeps the tracer
// of the water left on the surface for the soils' next step itself: run on
// 3 May in one go, and split after the afternoon's storm (1-16 h, then 17-24 h
// going on from the state, every module reading its own). The tracer waiting
// on the surface goes on in the state, so the soils' and the sub-basins'
// tracer of every continued hour is the whole run's.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/continued_month.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;

using Rows = std::map<std::vector<double>, std::vector<double>>;  // (year, month, day, hour) -> values

Rows rowsOf(const std::string& path) {
  Rows t;
  for (const std::vector<double>& row : test::statisticsRows(path))
    if (row.size() > 4) t[{row.begin(), row.begin() + 4}] = {row.begin() + 4, row.end()};
  return t;
}

TEST(StateSurfaceTracerRun, WithoutSiltingUpTheTracerLeftOnTheSurfaceGoesOnInTheState) {
  test::ScratchDir dir("state_surface_tracer");
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  std::string control = test::readFile(dir.file("full_basin.cntrl"));
  test::replaceOnce(control, "[SiltingUpModel]\n1       active", "[SiltingUpModel]\n0       active");
  // The tracer's statistics a row an hour.
  test::replaceOnce(control, "statcode = 4024", "statcode = 4001");
  test::replaceOnce(control, "1       start day", "7       start day");
  std::string whole = control;
  test::replaceOnce(whole, "31      end day", "8       end day");
  test::replaceOnce(whole, "24      end hour", "6       end hour");
  const auto run = [&](const std::string& text, const char* keep) {
    fs::remove_all(dir.file("out_full"));
    if (std::string(keep).empty())
      fs::create_directory(dir.file("out_full"));
    else
      fs::copy(dir.file(keep), dir.file("out_full"), fs::copy_options::recursive);
    test::writeFile(dir.file("full_basin.cntrl"), text);
    const test::RunResult r = test::runProgram("full_basin.cntrl", dir.path().string());
    ASSERT_EQ(r.exitCode, 0) << r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
  };
  run(whole, "");
  fs::rename(dir.file("out_full"), dir.file("out_whole"));
  std::string first = control;
  test::replaceOnce(first, "31      end day", "7       end day");
  run(first, "");
  fs::rename(dir.file("out_full"), dir.file("out_first"));
  std::string second = test::readEveryState(whole);
  test::replaceOnce(second, "7       start day", "8       start day");
  run(second, "out_first");
  ASSERT_FALSE(testing::Test::HasFatalFailure());

  // The soils' tracer (their store takes the surface's) and the runoff's at the outlet.
  for (const char* name : {"raiunsat.sta", "rairouti.sta"}) {
    SCOPED_TRACE(name);
    const Rows wholeRows = rowsOf(dir.file(std::string("out_whole/") + name));
    const Rows continued = rowsOf(dir.file(std::string("out_full/") + name));
    ASSERT_EQ(continued.size(), 6u);
    double largest = 0.0;
    for (const auto& [date, got] : continued) {
      const auto it = wholeRows.find(date);
      ASSERT_NE(it, wholeRows.end()) << "hour " << date[3];
      ASSERT_EQ(got.size(), it->second.size());
      // The sub-basins, not the basin's column: the aquifer and the state's digits leave a few 1e-5.
      for (std::size_t k = 0; k + 1 < got.size(); ++k) {
        const double want = it->second[k];
        largest = std::max(largest, std::fabs(want));
        EXPECT_NEAR(got[k], want, 1e-3 * std::fabs(want) + 1e-6) << "hour " << date[3] << " column " << k + 1;
      }
    }
    EXPECT_GT(largest, 0.1);  // the rain's tracer is there
  }
}

}  // namespace
}  // namespace tarnu
