// Reservoirs and lakes: the SP entry, the balance over many steps, the
// balance file, and the lake's level-volume table and cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "framework/errors.h"
#include "routing/reservoir.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

using test::InFolder;
using test::ScratchDir;
using test::thrownCode;

TEST(LakeKernels, LevelStepsOfTheTable) {
  struct Case {
    double depth;  // [m]
    int nTop, nMid, nLow;
  } cases[] = {
      {5.5, 400, 75, 0},    // 1 cm to 4 m below the top, then 2 cm
      {4.0, 400, 0, 0},
      {20.0, 400, 500, 120},  // 4 m, 10 m, then 6 m in 5 cm
      {0.5, 50, 0, 0},
      {0.015, 2, 0, 0},  // a lake of 1.5 cm still gets a pair of levels
      {0.0, 2, 0, 0},
  };
  for (const Case& c : cases) {
    const LakeLevelSteps s = lakeLevelSteps(c.depth);
    EXPECT_EQ(s.nTop, c.nTop) << c.depth;
    EXPECT_EQ(s.nMid, c.nMid) << c.depth;
    EXPECT_EQ(s.nLow, c.nLow) << c.depth;
  }
  const std::vector<double> levels = lakeLevels(100.0, lakeLevelSteps(5.5));
  ASSERT_EQ(levels.size(), 475u);
  EXPECT_DOUBLE_EQ(levels[0], 100.0);
  EXPECT_NEAR(levels[399], 96.01, 1e-9);
  EXPECT_NEAR(levels[400], 96.0, 1e-9);
  EXPECT_NEAR(levels[474], 96.0 - 74 * 0.02, 1e-9);
}

TEST(LakeKernels, DescendingInterpolationAndItsInverse) {
  const std::vector<double> level = {10.0, 9.0, 8.0, 6.0};
  const std::vector<double> volume = {100.0, 60.0, 30.0, 0.0};
  EXPECT_DOUBLE_EQ(interpolateDescending(45.0, volume, level), 8.5);
  EXPECT_DOUBLE_EQ(interpolateDescending(80.0, volume, level), 9.5);
  EXPECT_DOUBLE_EQ(interpolateDescending(140.0, volume, level), 11.0) << "extrapolated above the top";
  EXPECT_DOUBLE_EQ(interpolateDescending(-15.0, volume, level), 5.0) << "extrapolated below the bottom";
  for (double L = 6.0; L <= 10.0; L += 0.25)
    EXPECT_NEAR(interpolateDescending(interpolateDescending(L, level, volume), volume, level), L, 1e-12) << L;
  EXPECT_DOUBLE_EQ(weightedMean(2.0, 4.0, 1.0, -3.0), 3.5);
  EXPECT_DOUBLE_EQ(weightedMean(2.0, 4.0, 0.0, 0.0), 0.0);
}

// A reservoir that is not a lake, with its rule section.
struct ReservoirFixture {
  ScratchDir dir{"reservoir"};
  std::ostringstream out;
  std::vector<TracerInfo> tracers;
  std::vector<std::int32_t> zoneCodeIndex{0, 1};
  DischargeTable routed;
  SP_class sp;

  explicit ReservoirFixture(const std::string& entry, const std::string& rules, int T = 0) : tracers(T + 1) {
    for (int t = 1; t <= T; ++t) tracers[static_cast<std::size_t>(t)].name = "tr" + std::to_string(t);
    routed = FloatMatrix::allocate(out, T, 1, "");
    ReservoirContext c;
    c.out = &out;
    c.tracers = tracers.data();
    c.tracerCount = T;
    c.tgCode = 1;
    c.zoneCodeIndex = zoneCodeIndex.data();
    c.subbasinCount = 1;
    c.maxZoneCode = 1;
    sp.Setup(c, LakeGridLinks{});
    InFolder here(dir.path());
    sp.ParseDescription(nullptr, 2, entry);
    sp.WriteHeader();
    test::writeFile("rules.txt", "[abstraction_rule_reservoir_2]\n" + rules);
    std::FILE* f = std::fopen("rules.txt", "r");
    sp.ReadRuleTable(f);
    std::fclose(f);
  }
  std::string file(const std::string& name) const { return test::readFile(dir.file(name)); }
};

TEST(Reservoir, TheEntryGivesFileVolumeAndConcentrations) {
  ReservoirFixture r(" (file = bal.txt V0 = 2.5e4 C0 = 3 4)", "1\n1 0\n", 3);
  EXPECT_EQ(r.sp.spCode, 2);
  EXPECT_EQ(r.sp.balanceFile, "bal.txt");
  EXPECT_EQ(r.sp.reservoirState, (std::vector<double>{2.5e4, 3.0, 4.0, 0.0})) << "a short C0 list leaves 0";
  EXPECT_DOUBLE_EQ(r.sp.capacity, 1.0);
}

TEST(Reservoir, BalanceOverManyStepsWithOutflowsCutToTheVolume) {
  // Releases rise steeply with the volume, so that near-empty steps ask for more than is stored.
  ReservoirFixture r(" (file = bal.txt V0 = 5000 C0 = 0)", "3\n0 0\n1000 5\n50000 40\n");
  const double dt = 60.0;  // [min]
  double sumIn = 0.0, sumOut = 0.0, sumI = 0.0, sumB = 0.0;  // [m3]
  bool cut = false;
  for (int k = 0; k < 100; ++k) {
    // Storms and dry spells [m3/s]; the irrigation and abstraction of a step [m3].
    const float inflow[1] = {static_cast<float>(k % 17 < 4 ? 12.0 + k % 5 : 0.2 * (k % 3))};
    // Never more than is stored, as the element's available water ensures.
    const double I = k % 7 == 0 ? std::min(150.0, r.sp.volume()) : 0.0;
    const double B = k % 11 == 0 ? std::min(400.0, r.sp.volume() - I) : 0.0;
    r.sp.ReservoirStep(r.routed, inflow, 2001, 1, 1 + k / 24, k % 24, dt, I, B);
    ASSERT_GE(r.sp.volume(), 0.0) << k;
    sumIn += inflow[0] * 60.0 * dt;
    sumOut += r.sp.outflow * 60.0 * dt;
    sumI += I;
    sumB += B;
    if (r.sp.volume() == 0.0 && r.sp.outflow > 0.0) cut = true;
  }
  EXPECT_TRUE(cut) << "some step released all that was stored";
  // V_end = V0 + inflow - outflow - irrigation - abstraction [m3].
  EXPECT_NEAR(r.sp.volume(), 5000.0 + sumIn - sumOut - sumI - sumB, 1e-6 * (5000.0 + sumIn));
}

// A rule that asks for more than is stored releases all of it and leaves 0,
// never the -1e-10 m3 that V - (V / s) * s can be in double: the state file
// refuses a negative volume, so such a run could not be continued.
TEST(Reservoir, AReleaseCutToTheVolumeLeavesItEmptyNotBelow) {
  std::uint32_t seed = 12345;  // a fixed sequence of volumes [m3]
  int below = 0;
  for (int k = 0; k < 200; ++k) {
    seed = seed * 1664525u + 1013904223u;
    char v0[40];
    std::snprintf(v0, sizeof v0, "%.17g", 1.0 + (seed >> 4) * 1.37e-3);
    ReservoirFixture r(std::string(" (file = bal.txt V0 = ") + v0 + " C0 = 0)", "2\n0 1000\n1e12 1000\n");
    const float inflow[1] = {0.0f};
    r.sp.ReservoirStep(r.routed, inflow, 2001, 1, 1, 1, 60.0 + (k % 7) * 0.37, 0.0, 0.0);
    EXPECT_GT(r.sp.outflow, 0.0);
    if (r.sp.volume() < 0.0) ++below;
  }
  EXPECT_EQ(below, 0);
}

// What it held decays the whole step, the inflow for about half of it:
// 2^(-1/24) and (1 - 2^(-1/24)) / (ln 2 / 24) = 0.98570.
TEST(Reservoir, ATracerDecaysForTheTimeItIsHeldAndMixesWithTheInflow) {
  // Half-life of one day: an hour leaves 2^(-1/24).
  EXPECT_NEAR(reservoirDecayFactor(1.0, 60.0), std::pow(2.0, -1.0 / 24.0), 1e-9);
  EXPECT_EQ(reservoirDecayFactor(0.0, 60.0), 0.0);
  ReservoirFixture r(" (file = bal.txt V0 = 3600 C0 = 10)", "2\n0 0\n1e9 0\n", 1);
  r.tracers[1].radioactive = 1;
  r.tracers[1].halfTime = 1.0;
  r.routed[1][1] = 2.0f;
  const float inflow[2] = {1.0f, 0.0f};
  r.sp.ReservoirStep(r.routed, inflow, 2001, 1, 1, 0, 60.0, 0.0, 0.0);
  const double held = std::pow(2.0, -1.0 / 24.0), arriving = (1.0 - held) / (std::log(2.0) / 24.0);
  EXPECT_NEAR(arriving, 0.98570, 1e-5);
  EXPECT_NEAR(r.sp.reservoirState[1], (10.0 * held * 3600.0 + 2.0 * arriving * 3600.0) / 7200.0, 1e-9);
  EXPECT_NEAR(r.sp.tracerDecayed[1], 10.0 * 3600.0 * (1.0 - held) + 2.0 * 3600.0 * (1.0 - arriving), 1e-6);
  EXPECT_DOUBLE_EQ(r.sp.volume(), 7200.0);
}

TEST(Reservoir, TheInitialRoutingNeitherFillsNorDrains) {
  ReservoirFixture r(" (file = bal.txt V0 = 500 C0 = 0)", "2\n0 0\n1000 10\n");
  const float inflow[1] = {3.0f};
  r.sp.ReservoirStep(r.routed, inflow, 0, 0, 0, 0, 60.0, 0.0, 0.0);
  EXPECT_DOUBLE_EQ(r.sp.volume(), 500.0);
  // 0.5 * 10 m3/s asked, 500 m3 over 3600 s stored.
  EXPECT_DOUBLE_EQ(r.sp.outflow, 500.0 / 3600.0);
}

TEST(Reservoir, BalanceFileHeaderAndRowsAtAFullBufferOnFlushAndAtRelease) {
  ReservoirFixture r(" (file = bal.txt V0 = 7200 C0 = 1.5)", "2\n0 0\n1e9 1e5\n", 1);
  const std::string columns =
      "YY\tMM\tDD\tHH\tW[m]\tA[m2]\tV[m3]\tQin[m3]\tQin[mm]\tQin[m3s]\tQout[m3]\tQout[mm]\tQout[m3s]\tIrrig[m3]\t"
      "Irrig[mm]\tIrrig[m3s]\tQGW[m3]\tQGW[mm]\tQGW[m3s]\tETR[m3]\tETR[mm]\tETR[m3s]\tPREC[m3]\tPREC[mm]\t"
      "PREC[m3s]\tdV[m3]\tdV[mm]\tdV[m3s]\tAbstr[m3]\tAbstr[mm]\tAbstr[m3s]\tErr[m3]\tErr[mm]\tErr[m3s]\ttr1";
  const std::string header = columns + "\nreservoir_2\n" + columns + "\n";
  EXPECT_EQ(r.file("bal.txt"), header);

  InFolder here(r.dir.path());
  const float inflow[2] = {2.0f, 0.0f};
  r.sp.ReservoirStep(r.routed, inflow, 2001, 3, 4, 5, 60.0, 36.0, 72.0);
  // V = 7200 - 108 = 7092, mixed with 7200 m3 of concentration 0, then 7200 in,
  // 14292 * 1e5 / 1e9 m3/s out.
  const double V = 14292.0 - 14292.0 * 1e-4 * 3600.0;
  r.sp.AppendOutputRow(2001, 3, 4, 5);
  std::ostringstream row;
  row << "2001\t 3\t 4\t 5";
  char buf[64];
  const double c = 1.5 * 7092.0 / (7092.0 + 7200.0);
  for (double v : {0.0, 0.0, V, 7200.0, 0.0, 2.0, 14292.0 * 1e-4 * 3600.0, 0.0, 14292.0 * 1e-4, 36.0, 0.0, 0.01,
                   0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 72.0, 0.0, 0.02, 0.0, 0.0, 0.0, c}) {
    std::snprintf(buf, sizeof buf, "\t%lg", v);
    row << buf;
  }
  row << "\n";
  EXPECT_EQ(r.file("bal.txt"), header) << "rows wait in the buffer";
  r.sp.WriteBufferedRows(0);
  EXPECT_EQ(r.file("bal.txt"), header) << "flag 0 writes nothing";
  r.sp.WriteBufferedRows(1);
  EXPECT_EQ(r.file("bal.txt"), header + row.str());
  EXPECT_NE(r.out.str().find("flushing to disk: bal.txt (262143 buffersize)\n"), std::string::npos);

  // 262143 / ((1 + 35) * 8) = 910 rows fill the buffer; the 911th writes them.
  for (int k = 0; k < 910; ++k) r.sp.AppendOutputRow(2001, 3, 4, 6);
  EXPECT_EQ(r.file("bal.txt"), header + row.str());
  r.sp.AppendOutputRow(2001, 3, 4, 7);
  const std::string full = r.file("bal.txt");
  EXPECT_EQ(std::count(full.begin(), full.end(), '\n'), 3 + 1 + 910);
  r.sp.WriteBufferedRows(1);
  const std::string all = r.file("bal.txt");
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 3 + 1 + 911);
}

TEST(Reservoir, FilesThatCannotBeOpened) {
  ReservoirFixture r(" (file = bal.txt V0 = 1 C0 = 0)", "1\n1 0\n");
  r.sp.balanceFile = r.dir.file("missing/bal.txt");
  EXPECT_EQ(thrownCode([&] { r.sp.WriteHeader(); }), kErrReservoirFile);
  EXPECT_NE(r.out.str().find("error opening " + r.sp.balanceFile + " for reservoir 2\n"), std::string::npos);
  BufferedRows rows(r.dir.file("missing/bal.txt"), 1, 1);
  const double v[1] = {1.0};
  rows.append(2001, 1, 1, 0, v, r.out);
  EXPECT_EQ(thrownCode([&] { rows.write(r.out); }), kErrRowFileAppend);
  EXPECT_NE(r.out.str().find("error opening reservoir file " + r.dir.file("missing/bal.txt") + "\n"),
            std::string::npos);
}

// A lake of code 7 over five cells of 12.5 m below sea level (surface at
// -0.5 m a.s.l.), in sub-basin 1 of two; row 3 is land of sub-basin 2.
struct LakeFixture {
  ScratchDir dir{"lake"};
  std::ostringstream out;
  GridPool pool;
  FloatMatrix codes, ponding, maxPond, zones, dem, transpiration, input;
  FloatMatrix relCellArea;  // "RelCellArea" when allocated, else every cell is 12.5 m square
  std::vector<ColumnRange> ranges;
  std::vector<std::int32_t> zoneCodeIndex{0, 1, 2};
  std::vector<TracerInfo> tracers{TracerInfo{}};
  // The soil's tracer storages (pool entries 8, 9), layers 0..2: layer 0 is the surface store.
  FloatMatrix3D stores[2];
  SP_class sp;

  LakeFixture() {
    const float demValues[4][4] = {{0, 0, 0, 0}, {0, -2.0f, -1.0f, -2.0f}, {0, -3.0f, -1.5f, -2.5f}, {0, 9, 9, 9}};
    for (FloatMatrix* g : {&codes, &ponding, &maxPond, &zones, &dem, &transpiration, &input})
      *g = FloatMatrix::allocate(out, 3, 3, "");
    for (int r = 1; r <= 3; ++r)
      for (int c = 1; c <= 3; ++c) {
        dem[r][c] = demValues[r][c];
        const bool lake = r <= 2;
        codes[r][c] = lake ? 7.0f : 0.0f;
        maxPond[r][c] = lake ? (-0.5f - demValues[r][c]) * 1000.0f : 0.0f;
        zones[r][c] = lake ? 1.0f : 2.0f;
      }
    ranges.assign(4, ColumnRange{1, 3});
    const char* names[] = {"lake_codes", "ponding_storage", "max_ponding_storage", "zonegrid_soilmodel",
                           "[elevation_model]", "real_transpiration1", "throughfall0"};
    FloatMatrix* grids[] = {&codes, &ponding, &maxPond, &zones, &dem, &transpiration, &input};
    for (int i = 0; i < 7; ++i) {
      pool[i + 1].internalName = names[i];
      pool[i + 1].grid = grids[i];
    }
  }

  // Tracer 1 a load (the soil keeps concentration * mm), tracer 2 a concentration.
  void addTracers() {
    tracers.assign(3, TracerInfo{});
    tracers[2].evaporating = 1;
    for (int k = 0; k < 2; ++k) {
      stores[k] = FloatMatrix3D::allocate(out, 3, 3, 2);
      pool[8 + k].internalName = "concstor_tracer_" + std::to_string(k + 1) + "_unsatzon_model";
      pool[8 + k].layeredGrid = &stores[k];
    }
  }
  float& store(int k, int r, int c) { return stores[k - 1][r][c][0]; }
  // Tracer mass of the lake's cells [concentration * m3]: a load over the
  // cell's area, a concentration over its water.
  double massInCells(int k) {
    double m = 0.0;
    for (int r = 1; r <= 2; ++r)
      for (int c = 1; c <= 3; ++c)
        m += store(k, r, c) * (k == 1 ? 1.0 : ponding[r][c]) / 1000.0 * 156.25;
    return m;
  }

  void setUp(int code = 7) {
    ReservoirContext c;
    c.out = &out;
    c.tracers = tracers.data();
    c.tracerCount = static_cast<int>(tracers.size()) - 1;
    c.tgCode = 1;
    c.gridPool = &pool;
    c.cellSize = 12.5;
    c.relCellArea = relCellArea.empty() ? nullptr : &relCellArea;
    c.nodata = -9999.0;
    c.zoneCodeIndex = zoneCodeIndex.data();
    c.validColumnRange = ranges.data();
    c.subbasinCount = 2;
    c.maxZoneCode = 2;
    c.ncols = 3;
    c.nrows = 3;
    c.lakeFlag = 1;
    LakeGridLinks g;
    g.lakeCodes = 1;
    g.pondingStorage = 2;
    g.maxPondingStorage = 3;
    g.zoneGridSoilModel = 4;
    g.elevationModel = 5;
    g.realTranspiration = 6;
    g.waterInput = 7;
    g.tracerStorage.assign(tracers.size(), 0);
    for (std::size_t k = 1; k < tracers.size(); ++k) g.tracerStorage[k] = 7 + static_cast<int>(k);
    sp.Setup(c, g);
    sp.ParseDescription(nullptr, code, " (file = lake.txt V0 = 937.5 C0 = 0)");
  }

  int init() {
    InFolder here(dir.path());
    return thrownCode([&] { sp.InitLake(); });
  }

  // A rule table that releases nothing at any volume.
  void releaseNothing() {
    InFolder here(dir.path());
    test::writeFile("r.txt", "[abstraction_rule_reservoir_7]\n2\n0 0\n1e6 0\n");
    std::FILE* f = std::fopen("r.txt", "r");
    sp.ReadRuleTable(f);
    std::fclose(f);
  }
};

TEST(Lake, LevelVolumeTableOfCellsOf12Point5MetresBelowSeaLevel) {
  LakeFixture lake;
  lake.setUp();
  ASSERT_EQ(lake.init(), 0) << lake.out.str();
  // The table starts at the lake's real top and reaches its bottom 2.5 m below in 1 cm steps.
  ASSERT_GE(lake.sp.lakeLevel.size(), 249u);
  ASSERT_LE(lake.sp.lakeLevel.size(), 250u);
  EXPECT_DOUBLE_EQ(lake.sp.lakeLevel[0], -0.5);
  // Depths below -0.5: 1.5 + 0.5 + 1.5 + 2.5 + 1.0 + 2.0 = 9 m over cells of 156.25 m2.
  EXPECT_NEAR(lake.sp.VolumeFromWaterLevel(-0.5), 9.0 * 156.25, 1e-6);
  // Below -1.0 m the cell at -1.0 m is dry: 1 + 1 + 2 + 0.5 + 1.5 = 6 m.
  EXPECT_NEAR(lake.sp.VolumeFromWaterLevel(-1.0), 937.5, 1e-6);
  for (std::size_t i = 0; i + 1 < lake.sp.lakeLevel.size(); i += 7) {
    const double L = lake.sp.lakeLevel[i] - 0.004;
    EXPECT_NEAR(lake.sp.WaterLevelFromVolume(lake.sp.VolumeFromWaterLevel(L)), L, 1e-9) << L;
  }
  const std::string table = test::readFile(lake.dir.file("W_V_Table_07.dat"));
  const std::string head = "waterlevel-volume-table lake 7\nLevel[m a.s.l.]\tVolume[m^3]\n-0.5\t1406.25\n-0.51\t";
  EXPECT_EQ(table.substr(0, head.size()), head);

  // The level of 937.5 m3 is -1.0 m: 1 m of water on the cells at -2 m, none on the one at -1 m.
  lake.sp.DistributeLakeLevel(937.5);
  EXPECT_NEAR(lake.ponding[1][1], 1000.0f, 1e-3);
  EXPECT_NEAR(lake.ponding[1][2], 0.0f, 1e-2);
  EXPECT_NEAR(lake.ponding[2][1], 2000.0f, 1e-3);
  EXPECT_EQ(lake.ponding[3][1], 0.0f) << "land is not touched";
  std::vector<double> S(1);
  EXPECT_NEAR(lake.sp.CollectLakeStorage(S), 937.5, 1e-2);
  lake.sp.InitVolumeFromLake();
  EXPECT_NEAR(lake.sp.volume(), 937.5, 1e-2);
}

TEST(Lake, AStepCollectsTheCellsLevelsThemAndKeepsTheBalance) {
  LakeFixture lake;
  lake.setUp();
  ASSERT_EQ(lake.init(), 0) << lake.out.str();
  lake.releaseNothing();
  // At -0.75 m every cell is wet: 1.25 + 0.25 + 1.25 + 2.25 + 0.75 + 1.75 = 7.5 m of water.
  const double V = 7.5 * 156.25;
  lake.sp.reservoirState[0] = V;
  lake.sp.DistributeLakeLevel(V);
  // The soil model puts 100 mm more on the deep cell (15.625 m3); 10 mm of rain fall on every cell.
  lake.ponding[2][1] += 100.0f;
  for (int c = 1; c <= 3; ++c) lake.input[1][c] = lake.input[2][c] = 10.0f;
  DischargeTable routed = FloatMatrix::allocate(lake.out, 0, 2, "");
  const float inflow[1] = {0.01f};  // 36 m3 in the hour
  lake.sp.ReservoirStep(routed, inflow, 2001, 6, 1, 0, 60.0, 0.0, 0.0);
  EXPECT_NEAR(lake.sp.volume(), V + 15.625 + 0.01f * 3600.0, 1e-3);
  EXPECT_NEAR(lake.sp.A, 6 * 156.25, 1e-9);
  // Rain booked on six wet cells: 6 * 156.25 m2 * 0.01 m; the change not explained by it is the error.
  EXPECT_NEAR(lake.sp.PREC.m3, 9.375, 1e-6);
  EXPECT_NEAR(lake.sp.dV.m3, 9.375, 1e-6);
  EXPECT_NEAR(lake.sp.Err.m3, 15.625 - 9.375, 1e-3);
  EXPECT_NEAR(lake.sp.PREC.mm, 10.0, 1e-6);
  std::vector<double> S(1);
  EXPECT_NEAR(lake.sp.CollectLakeStorage(S), lake.sp.volume(), 1e-2) << "the cells hold the new volume";
}

// The lake of the fixture on cells that are not square: row 1 is 0.8 of the
// cell size wide (125 m2 a cell), row 2 1.2 (187.5 m2). Every mm of a cell is
// water over its own area, in the level table, in what the step collects and
// books, and in what it puts back.
TEST(Lake, OnCellsThatAreNotSquare_EveryCellsDepthIsWaterOverItsOwnArea) {
  LakeFixture lake;
  lake.relCellArea = FloatMatrix::allocate(lake.out, 3, 3, "");
  for (int c = 1; c <= 3; ++c) {
    lake.relCellArea[1][c] = 0.8f;
    lake.relCellArea[2][c] = 1.2f;
    lake.relCellArea[3][c] = 1.0f;
  }
  const auto area = [](int r) { return r == 1 ? 125.0 : 187.5; };  // [m2]
  // What the cells hold [m3], as every other module weighs them.
  const auto waterInCells = [&] {
    double m3 = 0.0;
    for (int r = 1; r <= 2; ++r)
      for (int c = 1; c <= 3; ++c) m3 += lake.ponding[r][c] / 1000.0 * area(r);
    return m3;
  };
  lake.setUp();
  ASSERT_EQ(lake.init(), 0) << lake.out.str();
  lake.releaseNothing();
  // Below -0.5 m: 1.5 + 0.5 + 1.5 m on row 1, 2.5 + 1.0 + 2.0 m on row 2.
  // (The areas hold the single-precision 0.8 and 1.2: 1e-3 m3 of tolerance.)
  EXPECT_NEAR(lake.sp.VolumeFromWaterLevel(-0.5), 3.5 * 125.0 + 5.5 * 187.5, 1e-3);
  // Below -1.0 m: 1 + 0 + 1 m on row 1, 2 + 0.5 + 1.5 m on row 2.
  EXPECT_NEAR(lake.sp.VolumeFromWaterLevel(-1.0), 1000.0, 1e-3);

  // At -0.75 m: 1.25 + 0.25 + 1.25 m on row 1, 2.25 + 0.75 + 1.75 m on row 2.
  const double V = 2.75 * 125.0 + 4.75 * 187.5;  // 1234.375 m3
  lake.sp.reservoirState[0] = V;
  lake.sp.DistributeLakeLevel(V);
  EXPECT_NEAR(waterInCells(), V, 1e-3);
  EXPECT_NEAR(lake.ponding[1][1], 1250.0f, 1e-2);
  // The soil model puts 100 mm more on a cell of row 2 (18.75 m3); 10 mm of rain fall on every cell.
  lake.ponding[2][1] += 100.0f;
  for (int c = 1; c <= 3; ++c) lake.input[1][c] = lake.input[2][c] = 10.0f;
  DischargeTable routed = FloatMatrix::allocate(lake.out, 0, 2, "");
  const float inflow[1] = {0.01f};  // 36 m3 in the hour
  lake.sp.ReservoirStep(routed, inflow, 2001, 6, 1, 0, 60.0, 0.0, 0.0);
  const double after = V + 18.75 + 0.01f * 3600.0;  // 1289.125 m3
  EXPECT_NEAR(lake.sp.volume(), after, 1e-3);
  EXPECT_NEAR(waterInCells(), after, 1e-3) << "the cells hold the lake's water";
  EXPECT_NEAR(lake.sp.A, 3 * 125.0 + 3 * 187.5, 1e-3);
  EXPECT_NEAR(lake.sp.PREC.m3, 0.01 * (3 * 125.0 + 3 * 187.5), 1e-5);
  EXPECT_NEAR(lake.sp.Err.m3, 18.75 - 9.375, 1e-3);
}

// The lake's tracer lies with its water in the surface stores of its cells,
// where the soils keep a pond's tracer: for a load tracer its amount
// [concentration * mm], for the other its concentration. The lake collects it
// with the water, mixes it with its inflow's and gives every wet cell its share.
TEST(Lake, CarriesTheTracerOfItsCellsAndOfItsInflowInTheSurfaceStores) {
  LakeFixture lake;
  lake.addTracers();
  lake.setUp();
  ASSERT_EQ(lake.init(), 0) << lake.out.str();
  lake.releaseNothing();
  // At -0.75 m every cell is wet: 7.5 m of water on cells of 156.25 m2.
  const double V = 7.5 * 156.25;  // 1171.875 m3
  lake.sp.reservoirState = {V, 2.0, 3.0};
  lake.sp.DistributeLakeLevel(V);
  EXPECT_NEAR(lake.store(1, 1, 1), 2.0 * 1250.0, 1e-2) << "the load on 1250 mm at 2";
  EXPECT_NEAR(lake.store(1, 1, 2), 2.0 * 250.0, 1e-2);
  EXPECT_NEAR(lake.store(2, 2, 3), 3.0, 1e-6);
  EXPECT_EQ(lake.stores[0][1][1][1], 0.0f) << "the soil's first layer is not the lake's";
  // The soil model puts 100 mm of water at concentration 10 on the deep cell (2, 1).
  lake.ponding[2][1] += 100.0f;
  lake.store(1, 2, 1) += 1000.0f;
  lake.store(2, 2, 1) = (3.0f * 2250.0f + 10.0f * 100.0f) / 2350.0f;
  // 36 m3 flow in at concentrations 5 and 4.
  DischargeTable routed = FloatMatrix::allocate(lake.out, 2, 2, "");
  routed[1][1] = 5.0f;
  routed[2][1] = 4.0f;
  const float inflow[3] = {0.01f, 0.0f, 0.0f};
  lake.sp.ReservoirStep(routed, inflow, 2001, 6, 1, 0, 60.0, 0.0, 0.0);
  // Collected: 1187.5 m3 holding the load 0.15625 * (2 * 7500 + 1000) = 2500 and
  // 3 * 5.25 m * 156.25 + 7.75 * 156.25 = 3671.875 of the other; then 36 m3 at 5 and 4.
  const double after = 1223.5;  // [m3]
  EXPECT_NEAR(lake.sp.volume(), after, 1e-3);
  EXPECT_NEAR(lake.sp.lakeState[1], 2500.0 / 1187.5, 1e-6);
  EXPECT_NEAR(lake.sp.lakeState[2], 3671.875 / 1187.5, 1e-6);
  EXPECT_NEAR(lake.sp.reservoirState[1], 2680.0 / after, 1e-6);
  EXPECT_NEAR(lake.sp.reservoirState[2], 3815.875 / after, 1e-6);
  EXPECT_NEAR(lake.massInCells(1), 2680.0, 1e-3);
  EXPECT_NEAR(lake.massInCells(2), 3815.875, 1e-3);
  EXPECT_NEAR(lake.sp.lakeTracerFromRouting[1], 180.0, 1e-3);
  EXPECT_NEAR(lake.sp.lakeTracerFromRouting[2], 144.0, 1e-3);
  // The level -0.694933 m: 1305.067 mm on cell (1, 1), at 2680 / 1223.5.
  EXPECT_NEAR(lake.ponding[1][1], 1305.067f, 1e-2);
  EXPECT_NEAR(lake.store(1, 1, 1), 2858.667, 1e-2);
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 3; ++c) EXPECT_NEAR(lake.store(2, r, c), 3815.875 / after, 1e-5) << r << " " << c;
}

// A lake's water is its cells' surface water, which decayed in the soil's step
// as the cells held it: the lake decays only what flowed in during the step,
// for about half of it, (1 - 2^(-1/24)) / (ln 2 / 24) = 0.98570 at a half-life of a day.
TEST(Lake, DecaysOnlyTheInflowOfTheStep_ItsCellsWaterHavingDecayedInTheSoil) {
  LakeFixture lake;
  lake.addTracers();
  lake.tracers[1].radioactive = 1;
  lake.tracers[1].halfTime = 1.0;
  lake.setUp();
  ASSERT_EQ(lake.init(), 0) << lake.out.str();
  lake.releaseNothing();
  const double V = 7.5 * 156.25;
  lake.sp.reservoirState = {V, 2.0, 0.0};
  lake.sp.DistributeLakeLevel(V);
  const double held = lake.massInCells(1);  // 2 * 1171.875
  DischargeTable routed = FloatMatrix::allocate(lake.out, 2, 2, "");
  routed[1][1] = 5.0f;
  const float inflow[3] = {0.01f, 0.0f, 0.0f};  // 36 m3 at 5: 180
  lake.sp.ReservoirStep(routed, inflow, 2001, 6, 1, 0, 60.0, 0.0, 0.0);
  const double arriving = (1.0 - std::pow(2.0, -1.0 / 24.0)) / (std::log(2.0) / 24.0);
  EXPECT_NEAR(lake.massInCells(1), held + 180.0 * arriving, 1e-3);
  EXPECT_NEAR(lake.sp.tracerDecayed[1], 180.0 * (1.0 - arriving), 1e-6);
  EXPECT_NEAR(lake.sp.lakeTracerFromRouting[1], 180.0 * arriving, 1e-3);
}

// A lake without water keeps a load left on its floor (the soil leaves one
// where a maximum concentration held it back) until water comes to carry it.
TEST(Lake, ALoadOnTheFloorOfAnEmptyLakeGoesWithItsNextWater) {
  LakeFixture lake;
  lake.addTracers();
  lake.setUp();
  ASSERT_EQ(lake.init(), 0) << lake.out.str();
  lake.releaseNothing();
  lake.sp.reservoirState = {0.0, 0.0, 0.0};
  lake.sp.DistributeLakeLevel(0.0);
  lake.store(1, 1, 1) = 50.0f;  // [concentration * mm] over 156.25 m2: 7.8125
  DischargeTable routed = FloatMatrix::allocate(lake.out, 2, 2, "");
  routed[1][1] = 5.0f;
  const float dry[3] = {0.0f, 0.0f, 0.0f};
  lake.sp.ReservoirStep(routed, dry, 2001, 6, 1, 0, 60.0, 0.0, 0.0);
  EXPECT_NEAR(lake.massInCells(1), 7.8125, 1e-5);
  EXPECT_NEAR(lake.sp.lakeTracerFromRouting[1], 0.0, 1e-5);
  const float inflow[3] = {0.01f, 0.0f, 0.0f};  // 36 m3 at 5
  lake.sp.ReservoirStep(routed, inflow, 2001, 6, 1, 1, 60.0, 0.0, 0.0);
  EXPECT_NEAR(lake.sp.reservoirState[1], (7.8125 + 180.0) / 36.0, 1e-4);
  EXPECT_NEAR(lake.massInCells(1), 187.8125, 1e-3);
  EXPECT_NEAR(lake.sp.lakeTracerFromRouting[1], 180.0, 1e-3);
  EXPECT_EQ(lake.store(1, 1, 1), 0.0f) << "the cell stays dry: its load went with the water";
}

TEST(Lake, FaultyLakesAreRefused) {
  struct Case {
    const char* what;
    void (*change)(LakeFixture&);
    int code;
    const char* message;
  } cases[] = {
      {"DEM + maximum ponding differ", [](LakeFixture& l) { l.maxPond[2][2] += 20.0f; }, kErrLakeAltitude,
       "Value at row 2, col 2 is -1.5\nbut first value of dhm for this lake was -0.5\n"},
      {"a lake cell in another sub-basin", [](LakeFixture& l) { l.zones[2][3] = 2.0f; }, kErrLakeSubbasin,
       " Lake 7 must be located completely within subbasin 1.\n"},
  };
  for (const Case& c : cases) {
    LakeFixture lake;
    c.change(lake);
    lake.setUp();
    EXPECT_EQ(lake.init(), c.code) << c.what << lake.out.str();
    EXPECT_NE(lake.out.str().find(c.message), std::string::npos) << c.what << ": " << lake.out.str();
  }
  LakeFixture blocked;
  std::filesystem::create_directory(blocked.dir.path() / "W_V_Table_07.dat");
  blocked.setUp();
  EXPECT_EQ(blocked.init(), kErrLakeTable);
  EXPECT_NE(blocked.out.str().find("error opening W_V_Table_07.dat for writing the waterlevel-volume-relation to disk.\n"),
            std::string::npos);
  LakeFixture empty;
  empty.setUp(8);
  EXPECT_EQ(empty.init(), kErrLakeSubbasin);
  EXPECT_NE(empty.out.str().find("no cell of the grid lake_codes holds lake 8\n"), std::string::npos);
}

}  // namespace
}  // namespace tarnu
