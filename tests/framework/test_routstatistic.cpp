// Discharge statistics: rows without a total, the header with area shares, two registry entries, efficiency tables.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/routstatistic.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

using test::readFile;
using test::ScratchDir;

// Three sub-basins with codes 3, 7 and 9 and the routing's area shares.
struct RoutingBasin {
  ScratchDir dir{"routstat"};
  std::string path = dir.file("Q.txt");
  ZoneRecord zones[4];
  float shares[4] = {1.0f, 0.2f, 0.3f, 0.5f};
  std::ostringstream out;
  RoutingBasin() {
    zones[1].code = 3;
    zones[2].code = 7;
    zones[3].code = 9;
  }
  std::unique_ptr<routstatistic> make(int statcode, int precision, std::vector<int> list = {}) {
    list.insert(list.begin(), static_cast<int>(list.size()));
    int err = -1;
    auto s = std::make_unique<routstatistic>(err, out, nullptr, 0, nullptr, 1, 1, zones, shares, 3, statcode,
                                             precision, path, static_cast<int>(list.size()) - 1, list.data());
    EXPECT_EQ(err, 0);
    return s;
  }
};

// One routing step: every sub-basin's routed discharge added as the routing adds it.
void routingStep(routstatistic& s, const std::vector<double>& q, std::int64_t day, std::int64_t hour) {
  s.BeginStep();
  for (std::size_t k = 1; k <= q.size(); ++k) {
    s.zoneRecords[k].count += 1.0;
    s.zoneRecords[k].weight += 1.0;
    s.zoneRecords[k].sum += q[k - 1];
  }
  s.EndStep(2001, 1, day, hour);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) result.push_back(l);
  return result;
}

TEST(routstatistic, RowsHoldEverySubbasinAndNoTotalUnderAreaShares) {
  RoutingBasin b;
  auto s = b.make(2001, 3);
  StatisticsRegistry registry;
  EXPECT_EQ(s->WriteStatisticsHeader("Q", "routing_model", &registry, 100), 1);
  routingStep(*s, {1.0, 2.0, 3.0}, 2, 0);
  routingStep(*s, {1.5, 2.5, 3.5}, 2, 1);
  // The registry shows the latest row of the simulated series; the observed entry follows it.
  EXPECT_EQ(registry[0].columnBound, 3);
  EXPECT_DOUBLE_EQ(registry[0].values[3], 3.5);
  EXPECT_EQ(*registry[0].title, "Q_submodel:routing_model");
  EXPECT_EQ(registry[1].columnBound, 3);
  EXPECT_EQ(*registry[1].title, "observed Runoff");
  EXPECT_EQ(registry[1].codes[2], 7);
  EXPECT_DOUBLE_EQ(registry[1].areaFractions[3], 0.5f);
  EXPECT_TRUE(registry[2].isFree());
  s->FlushAndRelease();
  EXPECT_EQ(readFile(b.path),
            "YY\tMM\tDD\tHH\t\"3\"\t\"7\"\t\"9\"\n"
            "Q_submodel:routing_model\n"
            "--\t--\t--\t--\t0.2000000\t0.3000000\t0.5000000\n"
            "2001\t 1\t 2\t 0\t1.000\t2.000\t3.000\n"
            "2001\t 1\t 2\t 1\t1.500\t2.500\t3.500\n");
}

TEST(routstatistic, ModesGiveTheirColumnsAndAggregation) {
  struct Case {
    const char* name;
    int statcode;
    std::vector<int> list;
    const char* expected;  // the file without its title line
  };
  const Case cases[] = {
      {"output list 7 and 9", 5001, {7, 9},
       "YY\tMM\tDD\tHH\t\"7\"\t\"9\"\n--\t--\t--\t--\t0.3000000\t0.5000000\n"
       "2001\t 1\t 2\t 0\t2.00\t3.00\n2001\t 1\t 2\t 1\t4.00\t5.00\n"},
      {"sum mode, total only: rows hold the date", 3001, {},
       "YY\tMM\tDD\tHH\n--\t--\t--\t--\n2001\t 1\t 2\t 0\n2001\t 1\t 2\t 1\n"},
      {"mean over two steps, dated by the second", 2002, {},
       "YY\tMM\tDD\tHH\t\"3\"\t\"7\"\t\"9\"\n--\t--\t--\t--\t0.2000000\t0.3000000\t0.5000000\n"
       "2001\t 1\t 2\t 1\t2.00\t3.00\t4.00\n"},
      {"sum over two steps", 4002, {},
       "YY\tMM\tDD\tHH\t\"3\"\t\"7\"\t\"9\"\n--\t--\t--\t--\t0.2000000\t0.3000000\t0.5000000\n"
       "2001\t 1\t 2\t 1\t4.00\t6.00\t8.00\n"},
  };
  for (const Case& k : cases) {
    RoutingBasin b;
    auto s = b.make(k.statcode, 2, k.list);
    s->WriteStatisticsHeader("Q", "routing_model", nullptr, 0);
    routingStep(*s, {1.0, 2.0, 3.0}, 2, 0);
    routingStep(*s, {3.0, 4.0, 5.0}, 2, 1);
    s->FlushAndRelease();
    std::vector<std::string> file = lines(readFile(b.path));
    ASSERT_GE(file.size(), 2u) << k.name;
    file.erase(file.begin() + 1);
    std::string rest;
    for (const std::string& l : file) rest += l + "\n";
    EXPECT_EQ(rest, k.expected) << k.name;
  }
}

TEST(routstatistic, ObservedEntryNeedsTheNextRegistryEntryFree) {
  RoutingBasin b;
  auto s = b.make(2001, 3);
  StatisticsRegistry registry;
  double taken = 0.0;
  registry[1].values = &taken;  // the entry after the first free one is in use
  EXPECT_EQ(s->WriteStatisticsHeader("Q", "routing_model", &registry, 100), 0);
  EXPECT_EQ(*registry[0].title, "Q_submodel:routing_model");
  EXPECT_EQ(registry[1].values, &taken);
  // The capacity passed bounds the observed entry too.
  RoutingBasin c;
  auto t = c.make(2001, 3);
  StatisticsRegistry other;
  EXPECT_EQ(t->WriteStatisticsHeader("Q", "routing_model", &other, 1), 0);
  EXPECT_FALSE(other[0].isFree());
  EXPECT_TRUE(other[1].isFree());
  // Switched off: no file, result 0.
  RoutingBasin d;
  auto off = d.make(1000, 3);
  EXPECT_EQ(off->WriteStatisticsHeader("Q", "routing_model", &other, 100), 0);
  EXPECT_FALSE(std::filesystem::exists(d.path));
}

TEST(EfficiencyKernels, HandComputedRecordsAndRecordsWithoutData) {
  struct Case {
    const char* name;
    EfficiencyRecord r;
    double rSquare;
    double coefficient;
  };
  // n = 3, sums of differences 3 and 5, observations 1, 2, 3: Vo = (14 - 36/3) / 2 = 1,
  // R = 1 - (5/2)/1 = -1.5, Ve = (5 - 9/3) / 2 = 1, C = 1 - 1/1 = 0.
  const Case cases[] = {
      {"hand-computed", {3, 3, 5, 3, 6, 14}, -1.5, 0.0},
      {"perfect fit", {3, 0, 0, 3, 6, 14}, 1.0, 1.0},
      {"constant offset: no spread of the differences", {3, 3, 3, 3, 6, 14}, -0.5, 1.0},
      {"two pairs", {2, 1, 1, 3, 6, 14}, kNoEfficiency, kNoEfficiency},
      {"two observations", {3, 3, 5, 2, 3, 5}, kNoEfficiency, kNoEfficiency},
      {"no data", {}, kNoEfficiency, kNoEfficiency},
      {"observations without spread", {3, 3, 5, 3, 6, 12}, kNoEfficiency, kNoEfficiency},
  };
  for (const Case& k : cases) {
    EXPECT_DOUBLE_EQ(efficiencyRSquare(k.r), k.rSquare) << k.name;
    EXPECT_DOUBLE_EQ(efficiencyCoefficientOfVariation(k.r), k.coefficient) << k.name;
  }
}

TEST(EfficiencyKernels, AConstantSeriesSummedStepByStepHasNoEfficiencyDespiteItsRoundingSpread) {
  // 1.7 read as a float and summed 30 times leaves Sum obs^2 - (Sum obs)^2 / n at
  // 1.4e-14 instead of 0, which gave an R-square of about -1e15.
  for (double simulated : {1.7f, 2.0f, 0.5f}) {
    EfficiencyRecord r;
    for (int k = 0; k < 30; ++k) addComparison(r, simulated + 0.01 * (k % 3), static_cast<double>(1.7f));
    EXPECT_EQ(observedVariance(r), 0.0) << simulated;
    EXPECT_EQ(efficiencyRSquare(r), kNoEfficiency) << simulated;
    EXPECT_EQ(efficiencyCoefficientOfVariation(r), kNoEfficiency) << simulated;
  }
  // A series with a spread of 1e-4 of its size keeps its efficiency.
  EfficiencyRecord r;
  for (int k = 0; k < 30; ++k) addComparison(r, 1.7, 1.7 * (1.0 + 1e-4 * (k % 2)));
  EXPECT_GT(observedVariance(r), 0.0);
  EXPECT_NE(efficiencyRSquare(r), kNoEfficiency);
}

// Observed discharge of step t [m3/s]: a flood wave on a base flow.
double observed(int t) { return 2.0 + 10.0 * std::exp(-0.02 * (t - 40) * (t - 40)); }

TEST(routstatistic, IdenticalSeriesGiveRSquareOneInExactlyTheShiftZeroRow) {
  RoutingBasin b;
  auto s = b.make(2001, 5);  // precision 5: four decimals
  s->WriteStatisticsHeader("Q", "routing_model", nullptr, 0);
  routingStep(*s, {1.0, 2.0, 3.0}, 2, 0);
  EfficiencyTable linear(3), logarithmic(3);
  const int steps = 100;
  for (int t = 0; t < steps; ++t) {
    for (int shift = -kEfficiencyMaxShift; shift <= kEfficiencyMaxShift; ++shift) {
      const int o = t + shift;
      if (o < 0 || o >= steps) continue;
      // Sub-basin 1 simulates exactly the observed series, sub-basin 2 twice it; 3 has no observations.
      const double sims[] = {observed(t), 2.0 * observed(t)};
      for (int j = 1; j <= 2; ++j) {
        addComparison(linear.at(shift, j), sims[j - 1], observed(o));
        addComparison(logarithmic.at(shift, j), std::log(sims[j - 1]), std::log(observed(o)));
      }
    }
  }
  s->WriteEfficiencyTables(linear, logarithmic);
  const std::vector<std::string> file = lines(readFile(b.path));
  // Header, one row, then five separators framing four blocks of 21 lines.
  ASSERT_EQ(file.size(), 4u + 5u + 4u * 21u);
  const char* labels[] = {"lin. R-square", "log. R-square", "coeff.var.lin", "coeff.var.log"};
  const char* upper[] = {"LIN. R-SQUARE", "LOG. R-SQUARE", "COEFF.VAR.LIN", "COEFF.VAR.LOG"};
  std::size_t at = 4;
  for (int block = 0; block < 4; ++block) {
    EXPECT_EQ(file[at++], "----------------------");
    for (int shift = -kEfficiencyMaxShift; shift <= kEfficiencyMaxShift; ++shift) {
      const std::string& l = file[at++];
      const std::string label = std::string(shift == 0 ? upper[block] : labels[block]) + "\t" + std::to_string(shift);
      ASSERT_EQ(l.substr(0, label.size() + 1), label + "\t") << l;
      std::istringstream values(l.substr(label.size() + 1));
      std::string v1, v2, v3;
      values >> v1 >> v2 >> v3;
      // Four decimals; a sub-basin without observations has no efficiency.
      EXPECT_EQ(v1.size() - v1.find('.'), 5u) << l;
      EXPECT_EQ(v3, "-9999.0000") << l;
      if (block == 0 || block == 1) {
        EXPECT_EQ(v1 == "1.0000", shift == 0) << l;
      }
      if (block == 0 && shift == 0) {
        EXPECT_NE(v2, "1.0000") << l;
      }
    }
  }
  EXPECT_EQ(file[at], "----------------------");
  // The shift-0 coefficient of the linear table stays in the zone records: 1 for the exact
  // simulation, and 1 for the doubled one less its extra spread.
  EXPECT_DOUBLE_EQ(s->zoneRecords[1].count, 1.0);
  EXPECT_DOUBLE_EQ(s->zoneRecords[1].sum, 1.0);
  EXPECT_DOUBLE_EQ(s->zoneRecords[2].sum, efficiencyCoefficientOfVariation(linear.at(0, 2)));
  EXPECT_DOUBLE_EQ(s->zoneRecords[3].sum, kNoEfficiency);
  s->FlushAndRelease();
}

TEST(routstatistic, EfficiencyBlocksOfAnOutputListAndOfTotalOnlyModes) {
  struct Case {
    int statcode;
    std::vector<int> list;
    std::string shiftZeroLine;
  };
  const Case cases[] = {
      {5001, {9, }, "LIN. R-SQUARE\t0\t-9999.00"},
      {5001, {3, 9}, "LIN. R-SQUARE\t0\t1.00\t-9999.00"},
      {1001, {}, "LIN. R-SQUARE\t0"},
  };
  for (const Case& k : cases) {
    RoutingBasin b;
    auto s = b.make(k.statcode, 3, k.list);
    s->WriteStatisticsHeader("Q", "routing_model", nullptr, 0);
    EfficiencyTable linear(3), logarithmic(3);
    // Steps of the flood wave, where the observations spread.
    for (int t = 30; t < 40; ++t) addComparison(linear.at(0, 1), observed(t), observed(t));
    s->WriteEfficiencyTables(linear, logarithmic);
    const std::string text = readFile(b.path);
    EXPECT_NE(text.find("\n" + k.shiftZeroLine + "\n"), std::string::npos) << k.statcode << "\n" << text;
  }
}

}  // namespace
}  // namespace tarnu
