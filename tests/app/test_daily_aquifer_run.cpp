// The full example with a daily aquifer under its hourly soils
// (daily_aquifer_layout.h), run by the program as a user runs it: the set-up
// takes the step, the run ends normally, and the outlet follows the one of the
// hourly aquifer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/daily_aquifer_layout.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;

constexpr double kBasinArea = 269.06;  // [km2]

// Copies the examples into `dir`, lets `edit` change the full example's control
// file and runs it.
test::RunResult runFullExample(const test::ScratchDir& dir, void (*edit)(std::string&)) {
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  std::string control = test::readFile(dir.file("full_basin.cntrl"));
  // Ten days hold the first days' drainage and a week after it; the month's
  // water balance of this layout is the balance matrix's.
  test::replaceOnce(control, "31      end day", "10      end day");
  edit(control);
  test::writeFile(dir.file("full_basin.cntrl"), control);
  return test::runProgram("full_basin.cntrl", dir.path().string());
}

// The outlet's (sub-basin 6) daily mean discharges [m3/s] of qgko.sta.
std::vector<double> outletDays(const test::ScratchDir& dir) {
  std::vector<double> days;
  for (const std::vector<double>& row : test::statisticsRows(dir.file("out_full/qgko.sta"))) {
    EXPECT_GT(row.size(), 4u + 6u);
    if (row.size() > 4 + 5) days.push_back(row[4 + 5]);
  }
  return days;
}

double millimetres(const std::vector<double>& days) {
  double mm = 0.0;
  for (double q : days) mm += q * 86400.0 / (kBasinArea * 1000.0);
  return mm;
}

// Over ten days: the set-up refused this layout with 10 before the aquifer
// could step over several soil steps; now every table has its days of defined
// values and the heads reach the end. The outlet differs from the hourly
// aquifer's where the coarser exchange shows: on the first days, when the
// example's initial heads drain and the daily aquifer hands the first day's
// water only over the second (-66 % on 1 May, -51 %, -14 %), then by -4 % to
// +4 % a day (-0.7 % over the whole month).
TEST(DailyAquiferRun, FullExampleOverTenDays_RunsToItsEnd_TheOutletFollowsTheHourlyAquifers) {
  test::ScratchDir dailyDir("daily_aquifer_days");
  const test::RunResult daily = runFullExample(dailyDir, [](std::string& control) { test::useDailyAquifer(control); });
  ASSERT_EQ(daily.exitCode, 0) << daily.output;
  for (const char* table : {"qgko.sta", "uz_qg.sta", "uz_qb.sta", "uz_gwex.sta", "uz_gwstand.sta",
                            "irrigation_gw.sta"}) {
    SCOPED_TRACE(table);
    const auto rows = test::statisticsRows(dailyDir.file(std::string("out_full/") + table));
    ASSERT_EQ(rows.size(), 10u);
    for (const auto& row : rows)
      for (double v : row) EXPECT_TRUE(std::isfinite(v));
  }
  EXPECT_TRUE(fs::exists(dailyDir.file("out_full/gw_head_1.bin")));

  test::ScratchDir hourlyDir("hourly_aquifer_days");
  const test::RunResult hourly = runFullExample(hourlyDir, [](std::string&) {});
  ASSERT_EQ(hourly.exitCode, 0) << hourly.output;
  const std::vector<double> h = outletDays(hourlyDir), d = outletDays(dailyDir);
  ASSERT_EQ(h.size(), 10u);
  ASSERT_EQ(d.size(), 10u);
  for (std::size_t i = 3; i < h.size(); ++i) EXPECT_NEAR(d[i], h[i], 0.05 * h[i]) << "day " << i + 1;
  RecordProperty("outlet_hourly_aquifer_mm", std::to_string(millimetres(h)));
  RecordProperty("outlet_daily_aquifer_mm", std::to_string(millimetres(d)));
  std::printf("outlet over ten days: hourly aquifer %.4f mm, daily aquifer %.4f mm\n", millimetres(h),
              millimetres(d));
}

}  // namespace
}  // namespace tarnu
