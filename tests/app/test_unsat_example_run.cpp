// The example basin, whose unsaturated zone is switched on, over its first
// two days with the total runoff written every hour: the module ranks its
// sub-basins, reads its parameter block, writes its statistics and the
// start-of-run lines, and forms the runoff of its sub-basins every step.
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

using test::replaceOnce;

TEST(UnsatExampleRun, TheModuleSetsUpAndRunsOnTheExample) {
  test::ScratchDir dir("unsat_example");
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  std::string control = test::readFile(dir.file("basin.cntrl"));
  replaceOnce(control, "$out//uz_qg.sta 4024", "$out//uz_qg.sta 2001");
  replaceOnce(control, "31      end day", "2       end day");
  test::writeFile(dir.file("basin.cntrl"), control);

  const test::RunResult r = test::runProgram("basin.cntrl", dir.path().string());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("file unsatzon"), std::string::npos) << r.output;
  // The statistics that are switched on have their three header lines and a row a day.
  for (const char* name : {"out/uz_sb2.sta", "out/uz_gwstand.sta"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(dir.file(name)));
    const std::string table = test::readFile(dir.file(name));
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 3 + 2) << table;
    EXPECT_NE(table.find("\"6\""), std::string::npos) << table;
  }
  EXPECT_FALSE(fs::exists(dir.file("out/uz_sb1.sta")));

  // Total runoff of every hourly step from 1 May, 1 h, to 2 May, 24 h: the six
  // sub-basins and the basin, never negative, the basin among its sub-basins.
  const auto rows = test::statisticsRows(dir.file("out/uz_qg.sta"));
  ASSERT_EQ(rows.size(), 2u * 24u);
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
