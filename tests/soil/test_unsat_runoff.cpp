// Runoff formation of the unsaturated zone per sub-basin: the travel-time
// queues, the linear storages, baseflow and total runoff with their
// statistics, the step's progress line and grid output, and the water of a
// small basin over a year.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/errors.h"
#include "framework/gridpool.h"
#include "soil/unsat_fixture.h"
#include "support/thread_compare.h"

namespace tarnu {
namespace {

using test::kNoData;
using test::UnsatBasin;
using test::UnsatOptions;

// The module with its soil columns replaced by given cell results, so that
// the runoff formation is seen on its own; it records its grid output.
class RunoffModule : public unsatzonmodellklasse {
public:
  using unsatzonmodellklasse::unsatzonmodellklasse;

  // Writes the step's cell results (directflow, interflow, baseflow, ...) in
  // place of the soil columns; left empty, the soil columns run.
  std::function<void(RunoffModule&, int step)> cells;
  int steps = 0;
  void ComputeSoilColumns(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) override {
    if (cells)
      cells(*this, steps);
    else
      unsatzonmodellklasse::ComputeSoilColumns(hour, day, month, year);
    ++steps;
  }

  std::vector<std::string> written;  // internal names in output order; layered ones with a leading '*'
  void OutputGrid(int index) override {
    if (!inLayered_) written.push_back((*gridPool)[index].internalName);
    unsatzonmodellklasse::OutputGrid(index);
  }
  void OutputLayeredGrid(int index) override {
    written.push_back("*" + (*gridPool)[index].internalName);
    inLayered_ = true;
    unsatzonmodellklasse::OutputLayeredGrid(index);
    inLayered_ = false;
  }

  const zonalstatistic& statistic(UnsatStatistic s) const {
    return *statistics_[static_cast<std::size_t>(s)].statistic;
  }

private:
  bool inLayered_ = false;
};

// A basin with the module set up as the application does (InitTracers), stepped hour by hour.
struct Runoff {
  Runoff(const std::vector<std::vector<float>>& zones, const std::string& codes, const std::string& values,
         const UnsatOptions& o = UnsatOptions{}, const std::function<void(UnsatBasin&)>& grids = {},
         const IrrigationType* irrigation = nullptr)
      : b(zones) {
    b.soils[1].maxratio = 1000.0;
    if (grids) grids(b);
    m = b.build<RunoffModule>(test::unsatSection(o, codes, values), irrigation);
    EXPECT_EQ(b.err, 0) << b.out.str();
  }
  void init() {
    test::InFolder here(b.dir.path());
    int err = -1;
    m->InitTracers(err, 0, nullptr, nullptr, 0);
    ASSERT_EQ(err, 0) << b.out.str();
  }
  // Step n of the run: hour 1..24 of 1 May 1995 and the days after it.
  void step() {
    test::InFolder here(b.dir.path());
    m->RunTimeStep(1 + n % 24, 1 + n / 24, 5, 1995);
    ++n;
  }
  void flush() {
    test::InFolder here(b.dir.path());
    m->FlushBuffers();
  }
  UnsatBasin b;
  std::unique_ptr<RunoffModule> m;
  int n = 0;
};

// A grid of the basin filled row by row from `values` (cells beyond it nodata).
void fillRows(FloatMatrix& g, const std::vector<std::vector<float>>& values) {
  for (std::size_t r = 0; r < values.size(); ++r)
    for (std::size_t c = 0; c < values[r].size(); ++c)
      g[static_cast<int>(r) + 1][static_cast<int>(c) + 1] = values[r][c];
}

// Sub-basin values: kelsqd and kelsqi [h], drainage density, recession, maximum baseflow [mm per step],
// snowmelt fraction.
std::string values(const std::string& kelsqd, const std::string& kelsqi, int subbasins,
                   const char* maxBaseflow = "0") {
  std::string s = kelsqd + "\n" + kelsqi + "\n";
  for (const char* v : {"0.1", "4", maxBaseflow, "0.1"}) {
    for (int j = 0; j < subbasins; ++j) s += std::string(v) + (j + 1 < subbasins ? " " : "\n");
  }
  return s;
}

// Sub-basin 1: travel-time zones 1, 2, 3 and 3 with cell weights 0.1 to 0.4;
// sub-basin 2: one cell of weight 0.5 in zone 1. Storages of 0.0005 h pass their input on.
const std::vector<std::vector<float>> kQueueZones = {{1, 1, 1, 1, 2}};
const float kQueueWeights[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
void queueGrids(UnsatBasin& b, bool flowTimes) {
  if (flowTimes) fillRows(b.add("flow_times", kNoData), {{3600, 7200, 10800, 10800, 3600}});  // [s]
  fillRows(b.add("RelCellArea", kNoData), {{kQueueWeights[0], kQueueWeights[1], kQueueWeights[2], kQueueWeights[3],
                                            kQueueWeights[4]}});
}

TEST(UnsatRunoff, Queues_ZoneThreeArrivesTwoStepsLater_AllZonesTogetherGiveTheInput) {
  struct Case {
    const char* name;
    std::vector<int> wetColumns;   // cells with 10 mm of direct flow and 4 mm of interflow in the first step
    std::vector<double> direct1;   // QD of sub-basin 1 in steps 1..5 [mm]
    std::vector<double> direct2;   // QD of sub-basin 2
  };
  const Case cases[] = {
      {"zone 3 only: weight 0.7 of 1.0, two steps later", {3, 4}, {0, 0, 7, 0, 0}, {0, 0, 0, 0, 0}},
      {"every cell: each zone in its step", {1, 2, 3, 4, 5}, {1, 2, 7, 0, 0}, {10, 0, 0, 0, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Runoff t(kQueueZones, "1 2", values("0.0005 0.0005", "0.0005 0.0005", 2), UnsatOptions{},
             [](UnsatBasin& b) { queueGrids(b, true); });
    t.init();
    t.m->cells = [&](RunoffModule& m, int step) {
      for (int c = 1; c <= 5; ++c) m.directflow[1][c] = m.interflow[1][c] = m.baseflow[1][c] = 0.0f;
      if (step > 0) return;
      for (int c : k.wetColumns) {
        m.directflow[1][c] = 10.0f;
        m.interflow[1][c] = 4.0f;
      }
    };
    double sum1 = 0.0, sumInter1 = 0.0, wet = 0.0;
    for (int c : k.wetColumns) wet += c <= 4 ? kQueueWeights[c - 1] : 0.0f;
    for (int s = 0; s < 5; ++s) {
      t.step();
      EXPECT_NEAR(t.m->QD[0][1], k.direct1[static_cast<std::size_t>(s)], 1e-5) << "step " << s + 1;
      EXPECT_NEAR(t.m->QD[0][2], k.direct2[static_cast<std::size_t>(s)], 1e-5) << "step " << s + 1;
      EXPECT_NEAR(t.m->QI[0][1], 0.4 * k.direct1[static_cast<std::size_t>(s)], 1e-5) << "step " << s + 1;
      // The storages of 0.0005 h keep nothing.
      EXPECT_NEAR(t.m->QDd[0][1], t.m->QD[0][1], 1e-6);
      sum1 += t.m->QD[0][1];
      sumInter1 += t.m->QI[0][1];
    }
    EXPECT_NEAR(sum1 / (10.0 * wet), 1.0, 1e-6);
    EXPECT_NEAR(sumInter1 / (4.0 * wet), 1.0, 1e-6);
  }
}

// A travel time of 0 makes zone 0, which no step empties; a cell without one is in no
// zone at all: both leave in the step they are formed, with their cells' weight.
TEST(UnsatRunoff, Queues_ATravelTimeOfZeroOrNoneLeavesInItsStep) {
  Runoff t({{1, 1, 1}}, "1 1", values("0.0005", "0.0005", 1), UnsatOptions{},
           [](UnsatBasin& b) { fillRows(b.add("flow_times", kNoData), {{3600, 0, kNoData}}); });
  t.init();
  t.m->cells = [](RunoffModule& m, int step) {
    for (int c = 1; c <= 3; ++c) {
      m.directflow[1][c] = step == 0 ? static_cast<float>(3 * c) : 0.0f;
      m.interflow[1][c] = m.baseflow[1][c] = 0.0f;
    }
  };
  t.step();
  EXPECT_NEAR(t.m->QD[0][1], (3.0 + 6.0 + 9.0) / 3.0, 1e-6);
  t.step();
  EXPECT_EQ(t.m->QD[0][1], 0.0f);
}

// Sub-basins 1..3 of one cell each: 1 gets 10 mm every step, 2 once, 3 a varying
// input through a storage of 0.0005 h (below 0.001 h: 0.06 min).
TEST(UnsatRunoff, LinearStorages_StepResponseImpulseAndPassThrough) {
  Runoff t({{1, 2, 3}}, "1 2 3", values("1 1 0.0005", "1 1 0.0005", 3));
  t.init();
  const auto input3 = [](int step) { return static_cast<float>(3 + step % 5); };
  t.m->cells = [&](RunoffModule& m, int step) {
    m.directflow[1][1] = m.interflow[1][1] = 10.0f;
    m.directflow[1][2] = m.interflow[1][2] = step == 0 ? 10.0f : 0.0f;
    m.directflow[1][3] = m.interflow[1][3] = input3(step);
    for (int c = 1; c <= 3; ++c) m.baseflow[1][c] = 0.0f;
  };
  double impulse = 0.0, impulseInter = 0.0;
  for (int s = 0; s < 40; ++s) {
    t.step();
    // kelsqd 60 min on 60-minute steps: a = exp(-1), the step response 10 (1 - e^-n).
    const double response = 10.0 * (1.0 - std::exp(-(s + 1.0)));
    EXPECT_NEAR(t.m->QDd[0][1], response, 2e-5) << "step " << s + 1;
    EXPECT_NEAR(t.m->QIi[0][1], response, 2e-5) << "step " << s + 1;
    impulse += t.m->QDd[0][2];
    impulseInter += t.m->QIi[0][2];
    EXPECT_NEAR(t.m->QDd[0][3], input3(s), 1e-6) << "step " << s + 1;
    EXPECT_NEAR(t.m->QIi[0][3], input3(s), 1e-6) << "step " << s + 1;
  }
  EXPECT_NEAR(t.m->QDd[0][1], 10.0, 1e-5);
  EXPECT_NEAR(impulse / 10.0, 1.0, 1e-6);
  EXPECT_NEAR(impulseInter / 10.0, 1.0, 1e-6);
  // After one step of the step response.
  Runoff one({{1}}, "1 1", values("1", "1", 1));
  one.init();
  one.m->cells = [](RunoffModule& m, int) {
    m.directflow[1][1] = 10.0f;
    m.interflow[1][1] = m.baseflow[1][1] = 0.0f;
  };
  one.step();
  EXPECT_NEAR(one.m->QDd[0][1], 6.3212, 1e-4);
}

// Without travel times every cell is in zone 1; with surface routing every cell is,
// and the storages (kelsqd 2 h, kelsqi 1 h here) are bypassed.
TEST(UnsatRunoff, ZoneOne_WithoutTravelTimesTheAreaWeightedMean_SurfaceRoutingAlsoBypassesTheStorages) {
  struct Case {
    const char* name;
    bool flowTimes;
    int surfaceRouting;
  };
  const Case cases[] = {{"no flow_times grid", false, 0}, {"surface routing active", true, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Runoff t(kQueueZones, "1 2", values("2 2", "1 1", 2), UnsatOptions{},
             [&](UnsatBasin& b) { queueGrids(b, k.flowTimes); });
    t.init();
    t.m->SetSurfaceRoutingCoupling(k.surfaceRouting);
    const auto direct = [](int c, int step) { return static_cast<float>(c + 2 * step); };
    t.m->cells = [&](RunoffModule& m, int step) {
      for (int c = 1; c <= 5; ++c) {
        m.directflow[1][c] = direct(c, step);
        m.interflow[1][c] = 0.5f * direct(c, step);
        m.baseflow[1][c] = 0.0f;
      }
    };
    double lastQDd = 0.0;
    for (int s = 0; s < 4; ++s) {
      t.step();
      double sum = 0.0;
      for (int c = 1; c <= 4; ++c) sum += kQueueWeights[c - 1] * direct(c, s);
      const double mean = sum / 1.0;  // the weights of sub-basin 1 add up to 1
      EXPECT_NEAR(t.m->QD[0][1], mean, 1e-5) << "step " << s + 1;
      EXPECT_NEAR(t.m->QI[0][1], 0.5 * mean, 1e-5) << "step " << s + 1;
      EXPECT_NEAR(t.m->QD[0][2], direct(5, s), 1e-5) << "step " << s + 1;
      if (k.surfaceRouting != 0) {
        EXPECT_EQ(t.m->QDd[0][1], t.m->QD[0][1]);
        EXPECT_EQ(t.m->QIi[0][1], t.m->QI[0][1]);
      } else {
        const double a = std::exp(-60.0 / 120.0);
        EXPECT_NEAR(t.m->QDd[0][1], (1.0 - a) * mean + a * lastQDd, 1e-5) << "step " << s + 1;
      }
      lastQDd = t.m->QDd[0][1];
    }
  }
}

// QBb from the module's own sums, whatever the QB statistic does: off (1000), one
// row per step (2001), daily rows of means or sums on hourly steps (2024, 4024).
TEST(UnsatRunoff, Baseflow_AreaWeightedMeanOfTheStepForEveryStatcode_NegativeGivesZeroInTableAndFile) {
  for (const char* statcode : {"1000", "2001", "2024", "4024"}) {
    SCOPED_TRACE(statcode);
    UnsatOptions o;
    o.statistics["QB"] = std::string("qb.sta ") + statcode;
    Runoff t({{1, 1, 2}}, "1 2", values("1 1", "1 1", 2), o,
             [](UnsatBasin& b) { fillRows(b.add("RelCellArea", kNoData), {{0.2f, 0.6f, 0.2f}}); });
    t.init();
    const auto b1 = [](int s) { return static_cast<float>(1 + s % 7); };
    const auto b2 = [](int s) { return static_cast<float>(3 - 0.25 * (s % 5)); };
    t.m->cells = [&](RunoffModule& m, int s) {
      for (int c = 1; c <= 3; ++c) m.directflow[1][c] = m.interflow[1][c] = 0.0f;
      m.baseflow[1][1] = b1(s);
      m.baseflow[1][2] = b2(s);
      m.baseflow[1][3] = -2.0f;  // water entering from below: no baseflow to the river
    };
    for (int s = 0; s < 30; ++s) {
      t.step();
      EXPECT_NEAR(t.m->QBb[0][1], (0.2 * b1(s) + 0.6 * b2(s)) / 0.8, 1e-6) << "step " << s + 1;
      EXPECT_EQ(t.m->QBb[0][2], 0.0f) << "step " << s + 1;
      EXPECT_FLOAT_EQ(t.m->Qg[0][1], t.m->QDd[0][1] + t.m->QIi[0][1] + t.m->QBb[0][1]);
    }
    t.flush();
    if (std::string(statcode) == "2001") {
      const auto rows = test::statisticsRows(t.b.dir.file("qb.sta"));
      ASSERT_EQ(rows.size(), 30u);
      for (std::size_t s = 0; s < rows.size(); ++s) {
        ASSERT_EQ(rows[s].size(), 7u);  // date, two sub-basins, the basin
        EXPECT_NEAR(rows[s][4], (0.2 * b1(static_cast<int>(s)) + 0.6 * b2(static_cast<int>(s))) / 0.8, 2e-6);
        EXPECT_EQ(rows[s][5], 0.0);
      }
    }
  }
}

// Baseflow less "irrigation_amounts" (both mm per step) in cells irrigated from
// groundwater (origin 1): the pumped water leaves the sub-basin's baseflow; other cells
// and other origins keep theirs.
TEST(UnsatRunoff, Baseflow_LessGroundwaterIrrigationWhereTheTypeTakesGroundwater) {
  std::vector<IrrigationType> irrigation(3);
  irrigation[0].code = 2;
  irrigation[1].origin = 1;
  irrigation[2].origin = 2;
  Runoff t({{1, 1, 1}}, "1 1", values("1", "1", 1), UnsatOptions{},
           [](UnsatBasin& b) { fillRows(b.add("irrigation_codes", kNoData), {{1, 2, kNoData}}); },
           irrigation.data());
  t.init();
  t.m->cells = [](RunoffModule& m, int) {
    for (int c = 1; c <= 3; ++c) {
      m.directflow[1][c] = m.interflow[1][c] = 0.0f;
      m.baseflow[1][c] = 1.0f;
      m.irrigationAmounts[1][c] = 0.5f;  // [mm per step]
    }
  };
  t.step();
  EXPECT_NEAR(t.m->QBb[0][1], (0.5 + 1.0 + 1.0) / 3.0, 1e-6);
}

// Sub-basin 1 of two plain cells, sub-basin 2 with a glacier cell.
TEST(UnsatRunoff, TotalRunoff_SumOfTheThreeExceptGlacierSubbasins_StatisticsRowsHoldTheTables) {
  UnsatOptions o;
  for (const char* s : {"QD", "QI", "QB", "Qg", "GWSTAND"}) o.statistics[s] = std::string(s) + ".sta 2001";
  Runoff t({{1, 1, 2, 2}}, "1 2", values("1 1", "1 1", 2), o,
           [](UnsatBasin& b) { b.add("ice_firn", kNoData)[1][4] = 1.0f; });
  t.init();
  t.m->cells = [](RunoffModule& m, int s) {
    for (int c = 1; c <= 4; ++c) {
      m.directflow[1][c] = static_cast<float>(2 + s);  // the glacier cell's is not taken
      m.interflow[1][c] = 1.0f;
      m.baseflow[1][c] = 0.5f;
    }
  };
  for (int s = 0; s < 3; ++s) {
    t.m->Qg[0][2] = 7.5f + static_cast<float>(s);  // as the snow module writes it before the step
    t.step();
    EXPECT_FLOAT_EQ(t.m->Qg[0][1], t.m->QDd[0][1] + t.m->QIi[0][1] + t.m->QBb[0][1]);
    EXPECT_EQ(t.m->Qg[0][2], 7.5f + static_cast<float>(s));
    // The glacier cell counts with its weight but brings no water.
    EXPECT_NEAR(t.m->QD[0][2], (2.0 + s) / 2.0, 1e-6);
    EXPECT_NEAR(t.m->QI[0][2], 0.5, 1e-6);
  }
  struct Row {
    UnsatStatistic statistic;
    const DischargeTable* table;
  };
  const Row rows[] = {{UnsatStatistic::QD, &t.m->QDd},
                      {UnsatStatistic::QI, &t.m->QIi},
                      {UnsatStatistic::QB, &t.m->QBb},
                      {UnsatStatistic::Qg, &t.m->Qg}};
  for (const Row& r : rows) {
    const zonalstatistic& s = t.m->statistic(r.statistic);
    ASSERT_EQ(s.bufferedRowCount(), 3);
    for (int j = 1; j <= 2; ++j) EXPECT_FLOAT_EQ(s.bufferedValue(2, j), (*r.table)[0][j]) << s.fileName << " " << j;
    EXPECT_FLOAT_EQ(s.bufferedValue(2, 3), 0.5f * ((*r.table)[0][1] + (*r.table)[0][2])) << s.fileName;
  }
  // The glacier cell enters the groundwater statistic at -1 m.
  const zonalstatistic& gw = t.m->statistic(UnsatStatistic::GWSTAND);
  EXPECT_NEAR(gw.bufferedValue(2, 2), (t.m->groundwaterDistance[1][3] - 1.0) / 2.0, 1e-6);
}

// Three sub-basins whose cells take turns along the rows, with gaps, values of
// very different size and signs, so that any other order of additions changes
// the sums: every sum of the step holds the bits of adding the sub-basin's
// cells in row-major order, at one thread and at four.
TEST(UnsatRunoff, GatheredSumsAddEachSubbasinsCellsInRowOrderAtAnyThreadCount) {
  const float X = kNoData;
  const std::vector<std::vector<float>> zones = {
      {1, 1, 2, 3, 3, 1}, {2, X, 1, 1, 3, 2}, {3, 2, 2, X, 1, 1}, {1, 3, 2, 1, 2, 3}};
  const int rows = 4, cols = 6;
  const auto value = [](int r, int c, double scale) {
    return static_cast<float>(scale * ((r * 7 + c * 3) % 5 - 2) * ((r + c) % 3 == 0 ? 1e7 : 0.37));
  };
  const auto weight = [](int r, int c) { return 0.1f + 0.07f * static_cast<float>((r * cols + c) % 9); };
  struct Sums {
    std::vector<double> direct, inter, recharge, baseflow;
  };
  const auto run = [&] {
    UnsatOptions o;
    o.statistics["GWN"] = "gwn.sta 2001";
    Runoff t(zones, "1 3", values("1 1 1", "1 1 1", 3), o, [&](UnsatBasin& b) {
      FloatMatrix& area = b.add("RelCellArea", kNoData);
      for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) area[r][c] = weight(r, c);
    });
    t.init();
    t.m->cells = [&](RunoffModule& m, int) {
      for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) {
          m.directflow[r][c] = value(r, c, 1.0);
          m.interflow[r][c] = value(r + 1, c, 0.5);
          m.groundwaterRecharge[r][c] = value(r, c + 2, 2.0);
          m.baseflow[r][c] = value(r + 2, c, 1.0);
        }
    };
    t.step();
    Sums s;
    const zonalstatistic& gwn = t.m->statistic(UnsatStatistic::GWN);
    for (int j = 1; j <= 3; ++j) {
      s.direct.push_back(t.m->zoneFZT_QD[0][static_cast<std::size_t>(j)][1].sx);
      s.inter.push_back(t.m->zoneFZT_QI[0][static_cast<std::size_t>(j)][1].sx);
      s.recharge.push_back(gwn.zoneRecords[j].sum);
      s.baseflow.push_back(t.m->QBb[0][j]);
    }
    return s;
  };
  Sums expected;
  for (int j = 1; j <= 3; ++j) {
    double direct = 0.0, inter = 0.0, recharge = 0.0, base = 0.0, baseWeight = 0.0;
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= cols; ++c) {
        if (zones[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)] != static_cast<float>(j)) continue;
        const double w = weight(r, c);
        direct += w * value(r, c, 1.0);
        inter += w * value(r + 1, c, 0.5);
        recharge += w * value(r, c + 2, 2.0);
        base += w * value(r + 2, c, 1.0);
        baseWeight += w;
      }
    expected.direct.push_back(direct);
    expected.inter.push_back(inter);
    expected.recharge.push_back(recharge);
    const double mean = base / baseWeight;
    expected.baseflow.push_back(mean > 0.0 ? static_cast<float>(mean) : 0.0f);
  }
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const Sums got = test::atThreads(threads, run);
    for (std::size_t j = 0; j < 3; ++j) {
      EXPECT_EQ(got.direct[j], expected.direct[j]) << "sub-basin " << j + 1;
      EXPECT_EQ(got.inter[j], expected.inter[j]) << "sub-basin " << j + 1;
      EXPECT_EQ(got.recharge[j], expected.recharge[j]) << "sub-basin " << j + 1;
      EXPECT_EQ(got.baseflow[j], expected.baseflow[j]) << "sub-basin " << j + 1;
    }
  }
}

TEST(UnsatRunoff, ProgressLineCarriesTheOptionText_WithoutRunoffTablesTheStepStopsWith57) {
  Runoff t(kQueueZones, "1 2", values("1 1", "1 1", 2), UnsatOptions{}, [](UnsatBasin& b) { queueGrids(b, true); });
  t.m->cells = [](RunoffModule&, int) {};
  // Before InitTracers the runoff tables do not exist.
  t.b.out.str("");
  EXPECT_EQ(test::thrownCode([&] { t.step(); }), kErrUnsatTableMissing);
  EXPECT_NE(t.b.out.str().find("Qg[1] not initialized (may be, tracer module not linked? -> programmers error!)\n"),
            std::string::npos)
      << t.b.out.str();
  t.init();
  t.b.out.str("");
  t.n = 4;
  t.step();
  EXPECT_EQ(t.b.out.str(), "      unsatzon_model 1.5.1995 5. h (time of meteo data)+ft,\n");
}

// Every optional grid switched on (irrigation, method 3, groundwater, pond,
// drainage) and every grid line with write code 1: written each step, in this order.
TEST(UnsatRunoff, GridOutput_EveryGridInItsOrderAndWritten) {
  UnsatOptions o;
  o.method = 3;
  o.pond = 1;
  o.drainage = 1;
  for (const char* label : test::kGridLabels) o.grids[label] = std::string(label) + ".bin\n1";
  o.tail = "300 minimum step\nsub.sta 0\nSUBSTEPS.bin\n1\n";
  std::vector<IrrigationType> irrigation(2);
  irrigation[0].code = 1;
  Runoff t({{1, 1}}, "1 1", values("1", "1", 1), o,
           [](UnsatBasin& b) {
             b.add("irrigation_codes", 1.0f);
             b.add("max_ponding_storage", 0.01f);
             b.add("drainage_depth", 0.8f);
             b.add("drainage_distance", 10.0f);
             b.add("aquifer_thickness_1", 10.0f);
             b.add("gw_storage_coeff_1", 0.1f);
           },
           irrigation.data());
  t.m->groundwaterActive = 1;
  t.init();
  t.m->cells = [](RunoffModule&, int) {};
  t.m->written.clear();
  t.step();
  const std::vector<std::string> expected = {
      "SB_1_grid",          "SB_2_grid",          "ROOTgrid",
      "*theta",             "*hydraulic_heads",   "*geodetic_heads",
      "*q_down",            "groundwater_distance", "Theta_in_GWLEVEL",
      "groundwater_recharge", "macropore_infiltration", "irrigation_amounts",
      "number_of_substeps", "Capillar_Uprise",    "Percolation",
      "groundwater_level",  "infiltration_excess", "infiltration_saturation",
      "directflow",         "interflow",          "baseflow",
      "_river_infiltration_", "_river_exfiltration_", "ponding_storage",
      "drainage_flow"};
  EXPECT_EQ(t.m->written, expected);
  for (const char* label : test::kGridLabels)
    EXPECT_TRUE(std::filesystem::exists(t.b.dir.file(std::string(label) + ".bin"))) << label;
  EXPECT_TRUE(std::filesystem::exists(t.b.dir.file("SUBSTEPS.bin")));
}

using test::columnWater;
using test::waterOnItsWay;

// A year of hourly steps on four cells of grass (sub-basin 1 in travel-time
// zones 1 to 3, sub-basin 2 in zone 1), no snow, lakes or groundwater: rain =
// change of soil water + transpiration and soil evaporation + runoff + change
// of the water in the queues and storages, every step and over the year.
TEST(UnsatRunoff, BasinWaterBalanceOverAYear) {
  Runoff t({{1, 1}, {1, 2}}, "1 2", values("2 3", "1 4", 2, "0.04"), UnsatOptions{}, [](UnsatBasin& b) {
    fillRows(b.add("flow_times", kNoData), {{3600, 7200}, {10800, 3600}});  // [s]
    b.soils[1].PMacroThresh = 5.0 / 3600000.0;  // 5 mm/h
    b.soils[1].MacroCapacity = 10.0 / 3600000.0;
    b.soils[1].MacroDepth = 0.5;
    b.soils[1].CapacityRedu = 0.8;
    for (int l = 1; l <= 10; ++l) b.soils[1].ksat[static_cast<std::size_t>(l)] = l <= 3 ? 1e-4 : 5e-6;
  });
  t.init();
  const std::vector<LanduseClass> classes = test::grassland();
  test::useLanduse(*t.m, classes);
  UnsatBasin& b = t.b;
  const auto grid = [&](const char* name) -> FloatMatrix& { return *b.pool[b.pool.indexOf(name)].grid; };
  grid("landuse1").fill(1.0f);
  grid("vegetation_coverage_degree1").fill(0.7f);
  grid("slope_angle").fill(8.0f);
  FloatMatrix& rain = grid("precipitation");
  FloatMatrix& pot = grid("pot_transpiration1");
  FloatMatrix& pot0 = grid("pot_transpiration0");
  FloatMatrix& evap = grid("potential_evaporation");
  FloatMatrix& real0 = grid("real_transpiration0");
  const SoilType& soil = b.soils[1];
  const double share[] = {0.0, t.m->zoneTable[1].areaFraction, t.m->zoneTable[2].areaFraction};

  const auto soilWater = [&] {
    double w = 0.0;
    for (int r = 1; r <= 2; ++r)
      for (int c = 1; c <= 2; ++c) w += columnWater(*t.m, soil, r, c) / 4.0;
    return w;
  };
  double rainTotal = 0.0, soilStart = soilWater(), etTotal = 0.0, runoffTotal = 0.0, directTotal = 0.0,
         baseTotal = 0.0;
  double onItsWay = 0.0;
  for (int s = 0; s < 8760; ++s) {
    const int day = s / 24;
    const int hour = s % 24;
    const double season = 0.5 - 0.5 * std::cos(2.0 * 3.14159265 * day / 365.0);  // 0 in winter, 1 in summer
    const double demand = 0.5 * season * std::max(0.0, std::sin((hour - 6) * 3.14159265 / 12.0));  // [mm/h]
    double rainMean = 0.0;
    for (int r = 1; r <= 2; ++r)
      for (int c = 1; c <= 2; ++c) {
        // Storms of 0.5 to 10 mm/h for six hours in every four days, shifted per cell.
        const int phase = (s + 11 * (2 * r + c)) % 96;
        rain[r][c] = phase < 6 ? static_cast<float>(0.5 + 1.5 * phase * (0.3 + season)) : 0.0f;
        pot[r][c] = pot0[r][c] = static_cast<float>(demand);
        evap[r][c] = static_cast<float>(0.3 * demand);
        rainMean += rain[r][c] / 4.0;
      }
    real0.fill(0.0f);
    grid("real_transpiration1").fill(0.0f);
    grid("real_evaporation").fill(0.0f);
    const double soilBefore = soilWater();
    const double wayBefore = onItsWay;
    t.step();
    double et = 0.0;
    for (int r = 1; r <= 2; ++r)
      for (int c = 1; c <= 2; ++c) {
        et += real0[r][c] / 4.0;
        directTotal += t.m->directflow[r][c] / 4.0;
        baseTotal += t.m->baseflow[r][c] / 4.0;
      }
    double runoff = 0.0;
    for (int j = 1; j <= 2; ++j) runoff += share[j] * t.m->Qg[0][j];
    onItsWay = waterOnItsWay(*t.m);
    const double change = soilWater() - soilBefore;
    ASSERT_NEAR(rainMean, change + et + runoff + (onItsWay - wayBefore), 1e-3) << "step " << s;
    rainTotal += rainMean;
    etTotal += et;
    runoffTotal += runoff;
  }
  const double soilChange = soilWater() - soilStart;
  EXPECT_NEAR(rainTotal, soilChange + etTotal + runoffTotal + onItsWay, 1e-3 * rainTotal);
  // Every path has carried water.
  EXPECT_GT(etTotal, 50.0);
  EXPECT_GT(directTotal, 10.0);
  EXPECT_GT(baseTotal, 10.0);
  EXPECT_GT(onItsWay, 0.0);
  RecordProperty("rain_mm", std::to_string(rainTotal));
  RecordProperty("runoff_mm", std::to_string(runoffTotal));
  RecordProperty("evapotranspiration_mm", std::to_string(etTotal));
}

}  // namespace
}  // namespace tarnu
