// The example basin compared with, and fed from, observed discharges over its
// first two days: the program as a user runs it, hourly rows in m3/s.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;

constexpr int kSteps = 48;  // 1 May 2014, 1 h, to 2 May, 24 h

// The example over two days with its routed discharge in m3/s every step,
// routing flag `flag` and the observed table "obs.txt" in column 1 for `code`.
std::string exampleControl(const test::ScratchDir& dir, int flag, int code) {
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  std::string c = test::readFile(dir.file("basin.cntrl"));
  test::replaceOnce(c, "31      end day", "2       end day");
  test::replaceOnce(c, "0       discharge output unit", "1       discharge output unit");
  test::replaceOnce(c, "[routing_model]\n1       active", "[routing_model]\n" + std::to_string(flag) + "       active");
  test::replaceOnce(c, "$out//qgko.sta 4024", "$out//qgko.sta 2001");
  test::replaceOnce(c, "$meteo//observed_discharge.txt", "obs.txt");
  test::replaceOnce(c, "6 1                        sub-basin 6", std::to_string(code) + " 1                        sub-basin");
  return c;
}

// Hourly rows of the run's steps k = 0..last, stamped at the end of their hour.
void writeObserved(const test::ScratchDir& dir, int last, const std::function<double(int)>& q, int hourShift = 0) {
  std::ostringstream t;
  t << "observed discharge [m3/s]\nYY MM DD HH Q\n";
  for (int k = 0; k <= last; ++k) {
    const int end = k + 1 + hourShift;  // hours since 1 May, 0 h
    int day = 1 + end / 24;
    int hour = end % 24;
    if (hourShift == 0 && hour == 0) {
      --day;
      hour = 24;
    }
    char row[96];
    std::snprintf(row, sizeof row, "2014 5 %d %d %.5f\n", day, hour, q(k));
    t << row;
  }
  test::writeFile(dir.file("obs.txt"), t.str());
}

// A value as the table holds it, with five decimals.
double formatFive(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.5f", v);
  return std::stod(text);
}

// Column of sub-basin code (1..6) in every row of qgko.sta [m3/s].
std::vector<double> routed(const test::ScratchDir& dir, int code) {
  std::vector<double> v;
  // The dated rows: four date columns and six sub-basins (the efficiency lines parse to less).
  for (const auto& row : test::statisticsRows(dir.file("out/qgko.sta")))
    if (row.size() == 10) v.push_back(row[static_cast<std::size_t>(3 + code)]);
  return v;
}

double efficiency(const test::ScratchDir& dir, const std::string& label, int code) {
  std::istringstream file(test::readFile(dir.file("out/qgko.sta")));
  std::string line;
  while (std::getline(file, line)) {
    if (line.compare(0, label.size() + 1, label + "\t") != 0) continue;
    std::istringstream values(line.substr(label.size() + 1));
    double v = 0.0;
    for (int k = 0; k <= code; ++k) values >> v;  // the shift, then the sub-basins
    return v;
  }
  ADD_FAILURE() << "no line " << label;
  return 0.0;
}

// Active flag 2: the channel OL 1 from sub-basin 1 into TG 2 carries the
// observed m3/s. Two runs fed 1 and 3 m3/s: from the second day on (the
// channel's storages, kh 0.5 h and kv 2 h, forget the start) the channel
// holds the same water at every step in both, so what TG 2 gives off more is
// what it was fed more: 2 m3/s a step, to the rows' five decimals.
TEST(ObservedDischargeRun, WithActiveFlag2TheChannelCarriesTheObservedCubicMetresPerSecond) {
  std::vector<double> q2[2];
  const double fed[2] = {1.0, 3.0};  // [m3/s]
  for (int r = 0; r < 2; ++r) {
    test::ScratchDir dir("observed_feed");
    test::writeFile(dir.file("basin.cntrl"), exampleControl(dir, 2, 1));
    writeObserved(dir, kSteps - 1, [&](int) { return fed[r]; });
    const auto run = test::runProgram("basin.cntrl", dir.path().string());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    q2[r] = routed(dir, 2);
    ASSERT_EQ(q2[r].size(), static_cast<std::size_t>(kSteps));
  }
  double extraOut = 0.0;
  double extraFed = 0.0;
  for (int k = 24; k < kSteps; ++k) {
    EXPECT_NEAR(q2[1][k] - q2[0][k], fed[1] - fed[0], 3e-5) << "step " << k;
    extraOut += (q2[1][k] - q2[0][k]) * 3600.0;
    extraFed += (fed[1] - fed[0]) * 3600.0;
  }
  EXPECT_NEAR(extraOut, extraFed, 1e-5 * extraFed);  // [m3] over the second day
}

// A table that ends on the run's last step: every step is compared (none is
// dropped, nothing is said to be missing), and the tables give the
// Nash-Sutcliffe efficiency of the pairs, of ln Q, and without the bias.
TEST(ObservedDischargeRun, ATableEndingOnTheLastStepGivesTheEfficienciesOfAllItsPairs) {
  test::ScratchDir dir("observed_end");
  test::writeFile(dir.file("basin.cntrl"), exampleControl(dir, 1, 6));
  // Far off at the last step, so that dropping it shows.
  const auto obs = [](int k) { return 6.0 + 0.8 * std::sin(0.2 * k) + (k == kSteps - 1 ? 4.0 : 0.0); };
  writeObserved(dir, kSteps - 1, obs);
  const auto run = test::runProgram("basin.cntrl", dir.path().string());
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output.find("end of discharge file"), std::string::npos) << run.output;
  const std::vector<double> sim = routed(dir, 6);
  ASSERT_EQ(sim.size(), static_cast<std::size_t>(kSteps));
  struct Sums {
    double n = 0, o = 0, oo = 0, d = 0, dd = 0;
  };
  Sums lin, log;
  const auto add = [](Sums& s, double sv, double ov) {
    s.n += 1;
    s.o += ov;
    s.oo += ov * ov;
    s.d += sv - ov;
    s.dd += (sv - ov) * (sv - ov);
  };
  for (int k = 0; k < kSteps; ++k) {
    const double o = formatFive(obs(k));
    add(lin, sim[k], o);
    add(log, std::log(sim[k]), std::log(o));
  }
  const auto nse = [](const Sums& s) { return 1.0 - s.dd / (s.oo - s.o * s.o / s.n); };
  const auto unbiased = [](const Sums& s) { return 1.0 - (s.dd - s.d * s.d / s.n) / (s.oo - s.o * s.o / s.n); };
  // Four decimals in the file, and the simulation's five in the rows.
  EXPECT_NEAR(efficiency(dir, "LIN. R-SQUARE\t0", 6), nse(lin), 2e-4);
  EXPECT_NEAR(efficiency(dir, "LOG. R-SQUARE\t0", 6), nse(log), 2e-4);
  EXPECT_NEAR(efficiency(dir, "COEFF.VAR.LIN\t0", 6), unbiased(lin), 2e-4);
  EXPECT_NEAR(efficiency(dir, "COEFF.VAR.LOG\t0", 6), unbiased(log), 2e-4);
}

// Rows stamped at the start of their hour (0..23) would compare every step
// with the next hour's observation: the set-up refuses them.
TEST(ObservedDischargeRun, ATableStampedAtTheStartOfItsHoursStopsTheSetUpWith52) {
  test::ScratchDir dir("observed_hour0");
  test::writeFile(dir.file("basin.cntrl"), exampleControl(dir, 1, 6));
  writeObserved(dir, kSteps - 1, [](int) { return 6.0; }, -1);
  const auto run = test::runProgram("basin.cntrl", dir.path().string());
  EXPECT_EQ(run.exitCode, 52) << run.output;
  EXPECT_NE(run.output.find("row 1 of the data in obs.txt (line 3: 2014 5 1 0) is stamped hour 0"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("end of initialization reached"), std::string::npos);
}

}  // namespace
}  // namespace tarnu
