// The full example with its rain marker, fed at sub-basin 3 with sub-basin 3's
// own routed discharge (routing's active flag 2): the fed channel carries the
// water it would have routed, so every sub-basin downstream carries the
// tracer it carries without the feed. The channel routed before the fed one
// (OL 2 into TG 4) brings far more of the marker than the reservoir of
// sub-basin 3 lets through, so lending the fed water its concentration shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;

// 5 to 7 May: a dry day on which the channels forget their start, then the
// rain of 6 and 7 May.
void shortenToRain(std::string& c) {
  test::replaceOnce(c, "1       start day", "5       start day");
  test::replaceOnce(c, "31      end day", "7       end day");
  // Every step in the tables: the routed discharge (m3/s) and the tracer.
  test::replaceOnce(c, "$out//qgko.sta 2024", "$out//qgko.sta 2001");
  test::replaceOnce(c, "statcode = 4024", "statcode = 4001");
}

// Rows of a routing table by their date (year, month, day, hour): the values
// of sub-basins 1..7.
using Rows = std::map<std::vector<int>, std::vector<double>>;
Rows datedRows(const std::string& path) {
  Rows rows;
  for (const auto& r : test::statisticsRows(path)) {
    if (r.size() < 11 || r[0] != 2014.0) continue;  // the dated rows only
    rows[{static_cast<int>(r[0]), static_cast<int>(r[1]), static_cast<int>(r[2]), static_cast<int>(r[3])}] =
        std::vector<double>(r.begin() + 4, r.begin() + 11);
  }
  return rows;
}

struct Tables {
  Rows water, tracer;
};

Tables runUnfed(const test::ScratchDir& dir) {
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  std::string c = test::readFile(dir.file("full_basin.cntrl"));
  shortenToRain(c);
  test::writeFile(dir.file("full_basin.cntrl"), c);
  const auto run = test::runProgram("full_basin.cntrl", dir.path().string());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  return {datedRows(dir.file("out_full/qgko.sta")), datedRows(dir.file("out_full/rairouti.sta"))};
}

// Fed at sub-basin 3 with the unfed run's routed discharge of sub-basin 3,
// as a table of observations holds it (the rows' five decimals of m3/s).
Tables runFed(const test::ScratchDir& dir, const Rows& unfedWater) {
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  std::string c = test::readFile(dir.file("full_basin.cntrl"));
  shortenToRain(c);
  test::replaceOnce(c, "[routing_model]\n1       active", "[routing_model]\n2       active");
  test::replaceOnce(c, "$meteo//observed_discharge.txt", "obs.txt");
  test::replaceOnce(c, "6 1                        sub-basin 6 in column 1", "3 1                        sub-basin 3");
  test::writeFile(dir.file("full_basin.cntrl"), c);
  std::ostringstream t;
  t << "observed discharge [m3/s]\nYY MM DD HH Q\n";
  for (const auto& [date, values] : unfedWater) {
    char row[96];
    std::snprintf(row, sizeof row, "%d %d %d %d %.5f\n", date[0], date[1], date[2], date[3], values[2]);
    t << row;
  }
  test::writeFile(dir.file("obs.txt"), t.str());
  const auto run = test::runProgram("full_basin.cntrl", dir.path().string());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  return {datedRows(dir.file("out_full/qgko.sta")), datedRows(dir.file("out_full/rairouti.sta"))};
}

// From 6 May on (the queues of the fed run start from the observation, those
// of the unfed one from the routed water, and need the dry day to agree) the
// fed run's water and tracer at sub-basins 4, 5 and the outlet 6 match the
// unfed run's within 5e-3 of the value: the feed's five decimals and the
// start leave up to 1e-3 in the water and 3e-3 in the tracer. Lent the
// concentration of the channel routed before it, the marker at sub-basin 4
// is some 10 % above.
TEST(FedChannelTracerRun, AChannelFedItsOwnRoutedDischargeCarriesTheUnfedTracer) {
  test::ScratchDir unfedDir("fed_tracer_unfed");
  const Tables unfed = runUnfed(unfedDir);
  ASSERT_EQ(unfed.water.size(), 72u);
  ASSERT_EQ(unfed.tracer.size(), 72u);
  test::ScratchDir fedDir("fed_tracer_fed");
  const Tables fed = runFed(fedDir, unfed.water);
  ASSERT_EQ(fed.water.size(), 72u);
  ASSERT_EQ(fed.tracer.size(), 72u);

  constexpr double kRelative = 5e-3;
  const std::vector<int> sixMay = {2014, 5, 6, 1};
  double loadUnfed = 0.0, loadFed = 0.0;  // at sub-basin 4 over 6 and 7 May [m3/s times concentration]
  for (const auto& [date, u] : unfed.tracer) {
    if (date < sixMay) continue;
    const std::vector<double>& f = fed.tracer.at(date);
    const std::vector<double>& wu = unfed.water.at(date);
    const std::vector<double>& wf = fed.water.at(date);
    for (int code : {4, 5, 6}) {
      const std::size_t i = static_cast<std::size_t>(code - 1);
      EXPECT_NEAR(wf[i], wu[i], kRelative * wu[i]) << "water, sub-basin " << code << ", 5 " << date[2] << " " << date[3];
      EXPECT_NEAR(f[i], u[i], kRelative * u[i]) << "tracer, sub-basin " << code << ", 5 " << date[2] << " " << date[3];
    }
    loadUnfed += wu[3] * u[3];
    loadFed += wf[3] * f[3];
  }
  EXPECT_GT(loadUnfed, 0.0);
  // Over the two days the step-to-step differences cancel: the same load within 1e-4.
  EXPECT_NEAR(loadFed, loadUnfed, 1e-4 * loadUnfed);
  // The sub-basins above the feed do not see it.
  for (const auto& [date, u] : unfed.tracer)
    for (int code : {1, 2, 3, 7})
      EXPECT_EQ(fed.tracer.at(date)[static_cast<std::size_t>(code - 1)], u[static_cast<std::size_t>(code - 1)]);
}

}  // namespace
}  // namespace tarnu
