// The flow-travel-time zones of the unsaturated zone's sub-basins.
#include <gtest/gtest.h>

#include <string>

#include "soil/unsat_fixture.h"

namespace tarnu {
namespace {

using test::kNoData;
using test::UnsatBasin;
using test::UnsatOptions;

// Two sub-basins: code 1 in the first two columns, code 2 in the third.
const char* const kTwoCodes = "1 2";
// One column per sub-basin; the rows are kelsqd, kelsqi, drainage density, recession, maximum
// baseflow and snowmelt fraction.
const char* const kTwoColumns = "2 2\n1 1\n0.1 0.1\n4 4\n0.5 0.5\n0.1 0.1\n";

// Builds the module but leaves InitFlowTravelTimes to run(), so that a test can look at the code
// and messages of that call alone.
struct TravelTimes {
  // Travel times [s] of the cells (row 1, row 2); an hourly step makes zone ceil(t / 3600).
  explicit TravelTimes(const std::vector<std::vector<float>>& seconds) : b({{1, 1, 2}, {1, 1, 2}}) {
    // An empty list means that no flow_times grid is registered at all, which is a different case
    // from a grid full of nodata.
    if (!seconds.empty()) {
      FloatMatrix& g = b.add("flow_times", kNoData);
      for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c) g[r][c] = seconds[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
      // Not owned here: the basin keeps the grid. InitFlowTravelTimes overwrites the seconds in it
      // with zone numbers, which the tests read through this pointer.
      grid = &g;
    }
    UnsatOptions o;
    m = b.build(test::unsatSection(o, kTwoCodes, kTwoColumns));
    EXPECT_EQ(b.err, 0) << b.out.str();
  }
  int run() {
    test::InFolder here(b.dir.path());
    // Drops what the constructor printed, so the messages searched for afterwards come from the
    // travel-time set-up.
    b.out.str("");
    return test::thrownCode([&] { m->InitFlowTravelTimes(); });
  }
  std::string log() const { return test::readFile(b.dir.file("modell.log")); }

  // Has to precede m, which is built on pointers into the basin and must be destroyed first.
  UnsatBasin b;
  FloatMatrix* grid = nullptr;
  std::unique_ptr<unsatzonmodellklasse> m;
};

TEST(UnsatTravelTimes, ZonesSharesAndCumulativeWeightsFromTheGrid) {
  TravelTimes t({{3600.0f, 3601.0f, 100.0f}, {7200.0f, 10000.0f, 3600.0f}});
  ASSERT_EQ(t.run(), 0) << t.b.out.str();
  const unsatzonmodellklasse& m = *t.m;
  // The grid now holds zone numbers.
  const float zones[2][3] = {{1, 2, 1}, {2, 3, 1}};
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 3; ++c) EXPECT_EQ((*t.grid)[r][c], zones[r - 1][c - 1]) << r << "," << c;
  // Indexed by sub-basin from 1, so two sub-basins need three entries.
  ASSERT_EQ(m.maxzeit.size(), 3u);
  // The slowest cell decides: 10000 s / 3600 s = 2.8, rounded up to zone 3.
  EXPECT_EQ(m.maxzeit[1], 3.0f);
  EXPECT_EQ(m.maxzeit[2], 1.0f);
  // Direct flow and interflow get the same zones and weights from the one grid.
  for (const FlowTimeZones* a : {&m.zoneFZT_QD, &m.zoneFZT_QI}) {
    const std::vector<FlowTimeZone>& one = (*a)[0][1];
    ASSERT_EQ(one.size(), 4u);
    // Zones 1, 2 and 3 hold 1, 2 and 1 of the four cells. Entry 0 is there only to let the index
    // equal the zone number, and its share stays 0.
    const double rel[] = {0.0, 0.25, 0.5, 0.25};
    const double cumulative[] = {0.0, 4.0, 3.0, 1.0};  // cells with that travel time or more
    for (std::size_t l = 0; l < 4; ++l) {
      EXPECT_DOUBLE_EQ(one[l].rel, rel[l]) << l;
      EXPECT_DOUBLE_EQ(one[l].RelCellSum, cumulative[l]) << l;
      EXPECT_DOUBLE_EQ(one[l].zonenwert, static_cast<double>(l)) << l;
      EXPECT_DOUBLE_EQ(one[l].n, 0.0) << l;
    }
    EXPECT_DOUBLE_EQ((*a)[0][2][1].rel, 1.0);
  }
  EXPECT_NE(t.b.out.str().find("looking for longest flow travel time\n..\n"), std::string::npos) << t.b.out.str();
  // The log lists the shares from zone 1 on, with three decimals, and leaves out entry 0.
  EXPECT_NE(t.log().find("Fliesszeitverteilung:\nTG\t   1\t(  3\tZonen):\t0.250\t0.500\t0.250\n"
                         "TG\t   2\t(  1\tZonen):\t1.000\n"),
            std::string::npos)
      << t.log();
}

// A cell at the gauge (travel time 0) arrives within the step like the cells of
// zone 1: a sub-basin made of such cells alone has one zone instead of stopping.
TEST(UnsatTravelTimes, TravelTimeZeroCountsInTheFirstZone) {
  // The expected zones cover the whole grid, while rel1 checks the shares of sub-basin 1 only;
  // sub-basin 2 has a single zone in each case.
  struct Case {
    const char* name;
    std::vector<std::vector<float>> seconds;
    float zones[2][3];
    float maxzeit1, maxzeit2;
    std::vector<double> rel1;  // shares of sub-basin 1's zones 0..maxzeit
  };
  // Rounding up alone would put 0 s in zone 0. In the second case sub-basin 1 has 0, 3600, 0 and
  // 7000 s, giving zones 1, 1, 1 and 2 and so shares of 0.75 and 0.25.
  const Case cases[] = {
      {"sub-basin 2 all at 0 s", {{3600.0f, 7200.0f, 0.0f}, {100.0f, 7200.0f, 0.0f}}, {{1, 2, 1}, {1, 2, 1}}, 2.0f,
       1.0f, {0.0, 0.5, 0.5}},
      {"0 s beside an hour in sub-basin 1", {{0.0f, 3600.0f, 50.0f}, {0.0f, 7000.0f, 0.0f}}, {{1, 1, 1}, {1, 2, 1}},
       2.0f, 1.0f, {0.0, 0.75, 0.25}},
  };
  for (const Case& k : cases) {
    TravelTimes t(k.seconds);
    ASSERT_EQ(t.run(), 0) << k.name << ": " << t.b.out.str();
    for (int r = 1; r <= 2; ++r)
      for (int c = 1; c <= 3; ++c) EXPECT_EQ((*t.grid)[r][c], k.zones[r - 1][c - 1]) << k.name << " " << r << "," << c;
    EXPECT_EQ(t.m->maxzeit[1], k.maxzeit1) << k.name;
    EXPECT_EQ(t.m->maxzeit[2], k.maxzeit2) << k.name;
    const std::vector<FlowTimeZone>& one = t.m->zoneFZT_QD[0][1];
    // Stops the test on a wrong zone count, since the loop below indexes rel1 by the module's
    // size.
    ASSERT_EQ(one.size(), k.rel1.size()) << k.name;
    for (std::size_t l = 0; l < one.size(); ++l) EXPECT_DOUBLE_EQ(one[l].rel, k.rel1[l]) << k.name << " zone " << l;
    EXPECT_DOUBLE_EQ(t.m->zoneFZT_QD[0][2][1].rel, 1.0) << k.name;
    // RelCellSum counts cells, here the two of sub-basin 2, whereas rel is a fraction of them.
    EXPECT_DOUBLE_EQ(t.m->zoneFZT_QI[0][2][1].RelCellSum, 2.0) << k.name;
  }
}

TEST(UnsatTravelTimes, WithoutTheGridEveryCellIsInZoneOne) {
  TravelTimes t({});
  // A missing grid is no error: the set-up returns normally and only notes in the log that no
  // distribution is computed.
  ASSERT_EQ(t.run(), 0) << t.b.out.str();
  for (const FlowTimeZones* a : {&t.m->zoneFZT_QD, &t.m->zoneFZT_QI})
    for (std::size_t j = 1; j <= 2; ++j) {
      EXPECT_EQ(t.m->maxzeit[j], 1.0f);
      EXPECT_DOUBLE_EQ((*a)[0][j][1].rel, 1.0);
    }
  EXPECT_NE(t.log().find("Fliesszeitverteilung wird nicht berechnet (kein FZT-Grid eingelesen)\n"), std::string::npos);
}

TEST(UnsatTravelTimes, BadGrids_AllCellsNodataOrAnEmptyFirstZone) {
  struct Case {
    const char* name;
    std::vector<std::vector<float>> seconds;
    int code;
    const char* message;
  };
  // In the second case 3601, 7200 and 7000 s fall in zone 2 and 9000 s in zone 3, so zone 1 of
  // sub-basin 1 stays empty. The other sub-basin is valid in both cases, which ties the message to
  // the one named.
  const Case cases[] = {
      {"sub-basin 2 without travel times", {{3600.0f, 3600.0f, kNoData}, {3600.0f, 3600.0f, kNoData}}, 6,
       "all cells in flow_times.asc, subbasin 2 are NODATA!\n"},
      {"sub-basin 1 starts in zone 2", {{3601.0f, 7200.0f, 60.0f}, {7000.0f, 9000.0f, 60.0f}}, 61,
       "Error in flow-travel-time grid: the first time zone of subbasin 1 has no cells!\n"},
  };
  for (const Case& k : cases) {
    TravelTimes t(k.seconds);
    EXPECT_EQ(t.run(), k.code) << k.name;
    EXPECT_NE(t.b.out.str().find(k.message), std::string::npos) << k.name << ": " << t.b.out.str();
  }
}

}  // namespace
}  // namespace tarnu
