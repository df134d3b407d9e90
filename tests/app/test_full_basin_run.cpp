// The example basin with every process module switched on (examples/full_basin.cntrl)
// over its first ten days: the run ends normally, every module writes its tables,
// and the routed discharge at the outlet over the first four days is what the
// water left after evaporation can give. The same days with a daily aquifer
// under the hourly soils (daily_aquifer_layout.h): the set-up takes the step,
// the run ends normally, and the outlet follows the one of the hourly aquifer.
#include <gtest/gtest.h>

#include <algorithm>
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

// Ten days hold the first days' drainage and a week after it; the month's
// water balance of the daily aquifer is the balance matrix's.
constexpr int kDays = 10;
// The days whose water the outlet is held to.
constexpr std::size_t kWaterDays = 4;
constexpr double kBasinArea = 269.06;  // [km2]

// The basin column (the last) of the first `days` daily rows of a statistics table, summed [mm].
double basinTotal(const std::string& path, std::size_t days) {
  double sum = 0.0;
  const auto rows = test::statisticsRows(path);
  for (std::size_t d = 0; d < std::min(days, rows.size()); ++d)
    if (rows[d].size() > 4) sum += rows[d].back();
  return sum;
}

// Copies the examples into `dir`, lets `edit` change the full example's control
// file, shortened to kDays, and runs it.
test::RunResult runFullExample(const test::ScratchDir& dir, void (*edit)(std::string&)) {
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  std::string control = test::readFile(dir.file("full_basin.cntrl"));
  test::replaceOnce(control, "31      end day", std::to_string(kDays) + "      end day");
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

// Discharges [m3/s] of whole days as mm over the basin.
double millimetres(const std::vector<double>& days) {
  double mm = 0.0;
  for (double q : days) mm += q * 86400.0 / (kBasinArea * 1000.0);
  return mm;
}

// Every table has a row a day, and no value is undefined.
void expectEveryDayDefined(const test::ScratchDir& dir, const std::vector<const char*>& tables) {
  for (const char* table : tables) {
    SCOPED_TRACE(table);
    const auto rows = test::statisticsRows(dir.file(std::string("out_full/") + table));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kDays));
    for (const auto& row : rows)
      for (double v : row) EXPECT_TRUE(std::isfinite(v));
  }
}

// The daily aquifer: the set-up refused this layout with 10 before the
// aquifer could step over several soil steps; now every table has its days of
// defined values and the heads reach the end. The outlet differs from the
// hourly aquifer's where the coarser exchange shows: on the first days, when
// the example's initial heads drain and the daily aquifer hands the first
// day's water only over the second (-66 % on 1 May, -51 %, -14 %), then by
// -4 % to +4 % a day (-0.7 % over the whole month).
TEST(FullBasinRun, EveryModuleRunsTenDays_TheOutletGivesWhatRainAndIrrigationLeft_ADailyAquiferFollowsIt) {
  test::ScratchDir dir("full_basin");
  const test::RunResult r = runFullExample(dir, [](std::string&) {});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  for (const char* module : {"file snowmod", "file interzep", "file siltingup", "file unsatzon", "file surfrout",
                             "file irrigate", "file gwflow", "file abfluss"})
    EXPECT_NE(r.output.find(module), std::string::npos) << module;
  expectEveryDayDefined(dir, {"qgko.sta", "uz_qg.sta", "qgsr.sta", "glacier_melt.sta", "irrigation_gw.sta",
                              "irrigation_sw.sta", "uz_gwex.sta", "qdsu.sta", "snow_storage.sta", "etr.sta"});
  const auto total = [&](const char* table) { return basinTotal(dir.file(std::string("out_full/") + table), kWaterDays); };
  EXPECT_GT(total("glacier_melt.sta"), 0.0);
  EXPECT_GT(total("irrigation_sw.sta") + total("irrigation_gw.sta"), 0.0);

  // The outlet's daily means [m3/s] as mm over the basin, against the water of the first four days.
  const std::vector<double> hourly = outletDays(dir);
  ASSERT_EQ(hourly.size(), static_cast<std::size_t>(kDays));
  for (double q : hourly) EXPECT_GT(q, 0.0);
  const double outlet = millimetres({hourly.begin(), hourly.begin() + kWaterDays});
  const double rain = total("precipitation.sta");
  const double evaporation =
      total("etr.sta") + total("evap_real.sta") + total("evap_snow.sta") + total("interception_evap.sta");
  RecordProperty("rain_mm", std::to_string(rain));
  RecordProperty("evaporation_mm", std::to_string(evaporation));
  RecordProperty("outlet_mm", std::to_string(outlet));
  EXPECT_GT(rain, 5.0);
  EXPECT_GT(evaporation, 0.0);
  // Besides the rain left after evaporation, the outlet can only drain what the soil,
  // the aquifer and the glacier held at the start: a few millimetres a day at most.
  EXPECT_GT(outlet, 0.0);
  EXPECT_LT(outlet, std::max(0.0, rain - evaporation) + 5.0 * kWaterDays);

  test::ScratchDir dailyDir("daily_aquifer_days");
  const test::RunResult daily = runFullExample(dailyDir, [](std::string& control) { test::useDailyAquifer(control); });
  ASSERT_EQ(daily.exitCode, 0) << daily.output;
  expectEveryDayDefined(dailyDir, {"qgko.sta", "uz_qg.sta", "uz_qb.sta", "uz_gwex.sta", "uz_gwstand.sta",
                                   "irrigation_gw.sta"});
  EXPECT_TRUE(fs::exists(dailyDir.file("out_full/gw_head_1.bin")));
  const std::vector<double> d = outletDays(dailyDir);
  ASSERT_EQ(d.size(), hourly.size());
  for (std::size_t i = 3; i < hourly.size(); ++i) EXPECT_NEAR(d[i], hourly[i], 0.05 * hourly[i]) << "day " << i + 1;
  RecordProperty("outlet_hourly_aquifer_mm", std::to_string(millimetres(hourly)));
  RecordProperty("outlet_daily_aquifer_mm", std::to_string(millimetres(d)));
  std::printf("outlet over ten days: hourly aquifer %.4f mm, daily aquifer %.4f mm\n", millimetres(hourly),
              millimetres(d));
}

}  // namespace
}  // namespace tarnu
