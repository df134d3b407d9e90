// The example basin with every process module switched on (examples/full_basin.cntrl)
// over its first four days: the run ends normally, every module writes its tables,
// and the routed discharge at the outlet is what the water left after evaporation
// can give.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;

constexpr int kDays = 4;
constexpr double kBasinArea = 269.06;  // [km2]

// The basin column (the last) of the daily rows of a statistics table, summed [mm].
double basinTotal(const std::string& path) {
  double sum = 0.0;
  for (const std::vector<double>& row : test::statisticsRows(path))
    if (row.size() > 4) sum += row.back();
  return sum;
}

TEST(FullBasinRun, EveryModuleRunsFourDays_TheOutletGivesWhatRainAndIrrigationLeft) {
  test::ScratchDir dir("full_basin");
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  std::string control = test::readFile(dir.file("full_basin.cntrl"));
  test::replaceOnce(control, "31      end day", std::to_string(kDays) + "       end day");
  test::writeFile(dir.file("full_basin.cntrl"), control);
  const test::RunResult r = test::runProgram("full_basin.cntrl", dir.path().string());
  ASSERT_EQ(r.exitCode, 0) << r.output;
  for (const char* module : {"file snowmod", "file interzep", "file siltingup", "file unsatzon", "file surfrout",
                             "file irrigate", "file gwflow", "file abfluss"})
    EXPECT_NE(r.output.find(module), std::string::npos) << module;

  // Every table has a row a day, and no value is undefined.
  for (const char* table : {"qgko.sta", "uz_qg.sta", "qgsr.sta", "glacier_melt.sta", "irrigation_gw.sta",
                            "irrigation_sw.sta", "uz_gwex.sta", "qdsu.sta", "snow_storage.sta", "etr.sta"}) {
    SCOPED_TRACE(table);
    const auto rows = test::statisticsRows(dir.file(std::string("out_full/") + table));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kDays));
    for (const auto& row : rows)
      for (double v : row) EXPECT_TRUE(std::isfinite(v));
  }
  EXPECT_GT(basinTotal(dir.file("out_full/glacier_melt.sta")), 0.0);
  EXPECT_GT(basinTotal(dir.file("out_full/irrigation_sw.sta")) + basinTotal(dir.file("out_full/irrigation_gw.sta")),
            0.0);

  // The outlet's daily means [m3/s] as mm over the basin, against the water of the four days.
  double outlet = 0.0;
  for (const std::vector<double>& row : test::statisticsRows(dir.file("out_full/qgko.sta"))) {
    ASSERT_GT(row.size(), 4u + 6u);
    EXPECT_GT(row[4 + 5], 0.0);  // sub-basin 6, the outlet
    outlet += row[4 + 5] * 86400.0 / (kBasinArea * 1000.0);
  }
  const double rain = basinTotal(dir.file("out_full/precipitation.sta"));
  const double evaporation = basinTotal(dir.file("out_full/etr.sta")) + basinTotal(dir.file("out_full/evap_real.sta")) +
                             basinTotal(dir.file("out_full/evap_snow.sta")) +
                             basinTotal(dir.file("out_full/interception_evap.sta"));
  RecordProperty("rain_mm", std::to_string(rain));
  RecordProperty("evaporation_mm", std::to_string(evaporation));
  RecordProperty("outlet_mm", std::to_string(outlet));
  EXPECT_GT(rain, 5.0);
  EXPECT_GT(evaporation, 0.0);
  // Besides the rain left after evaporation, the outlet can only drain what the soil,
  // the aquifer and the glacier held at the start: a few millimetres a day at most.
  EXPECT_GT(outlet, 0.0);
  EXPECT_LT(outlet, std::max(0.0, rain - evaporation) + 5.0 * kDays);
}

}  // namespace
}  // namespace tarnu
