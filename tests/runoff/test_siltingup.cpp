// Silting-up module: section, grids, one step against hand-computed values,
// the rain-pause memory, surface water, faults of the input, statistics,
// thread-count independence and the water balance over many steps.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "control/tracer_info.h"
#include "framework/errors.h"
#include "runoff/siltingup_fixture.h"
#include "support/thread_compare.h"

namespace tarnu {
namespace {

using test::SiltingUpBasin;
using test::SiltingUpSection;

// 20 April 2001 is day 110 of the year: ten days after the tillage on day 100.
constexpr std::int64_t kDay = 20, kMonth = 4, kYear = 2001;

class SiltingUp : public SiltingUpBasin {
protected:
  void SetUp() override {
    SiltingUpBasin::SetUp();
    // Sub-basin 2 (the last column) is never tilled.
    for (int r = 1; r <= nRows; ++r) grid("landuse1")[r][nCols] = 2.0f;
  }
  int entryOf(const std::string& name) { return pool.indexOf(name); }
};

TEST_F(SiltingUp, Construction_RegistersFiveGridsInConsecutiveEntries) {
  const int first = pool.firstFreeEntry();
  auto m = buildOk();
  const char* const names[] = {"SiltingUpDisposition", "RainPause", "KineticEnergy", "TimeSinceLastSoilTillage",
                               "DirectRunoffSiltingUp"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(entryOf(names[i]), first + i) << names[i];
  EXPECT_EQ(m->ParA[1], 2.0);
  EXPECT_EQ(grid("RainPause")[1][1], 0.0f);
  m->ReleaseMemory();
  for (const char* n : names) EXPECT_EQ(entryOf(n), 0) << n;
}

TEST_F(SiltingUp, HeavyHourlyRain_OnTenDayOldTillage_RunsOffBeyondTheCrustCapacity) {
  auto m = buildOk();
  fill("precipitation", 80.0f);  // [mm in the hour]
  m->RunTimeStep(0, kDay, kMonth, kYear);
  // e = 28.33 (capped), cover 0.01 of residue: EKIN = 28.33 * 80 * 0.99 = 2243.74 J/m2;
  // a(TSBB 10) = 0.0011680, ic = 4.3718: f = 60.628 * exp(-2.6206) + 4.3718 = 8.783 mm.
  EXPECT_FLOAT_EQ(grid("TimeSinceLastSoilTillage")[2][1], 10.0f);
  EXPECT_NEAR(grid("SiltingUpDisposition")[2][1], 0.0011680, 2e-7);
  EXPECT_NEAR(grid("KineticEnergy")[2][1], 2243.74, 1e-2);
  EXPECT_NEAR(grid("DirectRunoffSiltingUp")[2][1], 71.217, 5e-3);
  EXPECT_NEAR(grid("precipitation")[2][1], 8.783, 5e-3);
  EXPECT_EQ(grid("RainPause")[2][1], 0.0f);
  // Never tilled: no crust, the water passes on whole.
  EXPECT_EQ(grid("TimeSinceLastSoilTillage")[2][nCols], 0.0f);
  EXPECT_EQ(grid("SiltingUpDisposition")[2][nCols], 0.0f);
  EXPECT_EQ(grid("KineticEnergy")[2][nCols], 0.0f);
  EXPECT_EQ(grid("DirectRunoffSiltingUp")[2][nCols], 0.0f);
  EXPECT_EQ(grid("precipitation")[2][nCols], 80.0f);
}

TEST_F(SiltingUp, TillageAge_OnDays50_100_101) {
  auto m = buildOk();
  struct Case {
    std::int64_t day, month;
    float tsbb;
  };
  const Case cases[] = {{19, 2, 316.0f}, {10, 4, 0.3f}, {11, 4, 1.0f}};
  for (const Case& c : cases) {
    m->RunTimeStep(0, c.day, c.month, kYear);
    EXPECT_FLOAT_EQ(grid("TimeSinceLastSoilTillage")[1][1], c.tsbb) << c.day << "." << c.month;
  }
}

TEST_F(SiltingUp, DailySteps_EnergyKeepsThroughAShortPauseAndRestartsAfterParA) {
  SiltingUpSection s;
  s.minutes = "1440";
  s.parA = "2.0 2.0";
  auto m = buildOk(s);
  // 24 mm a day is 1 mm/h: e = 11.89, E = 11.89 * 1 * 0.99 * 24 = 282.506 J/m2.
  const double e = 282.5064;
  struct Case {
    float rain;    // [mm per day]
    float pause;   // [day]
    double ekin;   // [J/m2]
  };
  const Case days[] = {{24.0f, 0.0f, e},       {0.0f, 1.0f, e},   {24.0f, 0.0f, 2 * e},
                       {0.0f, 1.0f, 2 * e},    {0.0f, 2.0f, 0.0}, {24.0f, 0.0f, e}};
  std::int64_t day = 1;
  for (const Case& c : days) {
    fill("precipitation", c.rain);
    m->RunTimeStep(0, day, 5, kYear);
    EXPECT_FLOAT_EQ(grid("RainPause")[1][1], c.pause) << "day " << day;
    EXPECT_NEAR(grid("KineticEnergy")[1][1], c.ekin, 1e-2) << "day " << day;
    ++day;
  }
}

TEST_F(SiltingUp, IntensityOf005_CountsAsNoRain) {
  SiltingUpSection s;
  s.minutes = "1200";  // 1 mm in 20 hours is 0.05 mm/h exactly
  auto m = buildOk(s);
  fill("precipitation", 1.0f);
  m->RunTimeStep(0, kDay, kMonth, kYear);
  EXPECT_EQ(grid("KineticEnergy")[1][1], 0.0f);
  EXPECT_NEAR(grid("RainPause")[1][1], 1200.0 / 1440.0, 1e-6);
}

TEST_F(SiltingUp, SurfaceWater_ZeroedWithoutRoutingAndAbsorbedWithIt) {
  {
    auto m = buildOk();
    fill("SurfStorSiltingUp", 5.0f);
    m->RunTimeStep(0, kDay, kMonth, kYear);
    EXPECT_EQ(grid("precipitation")[1][1], 0.0f);
    EXPECT_EQ(grid("SurfStorSiltingUp")[1][1], 0.0f);
    m->ReleaseMemory();
  }
  add("SurfaceRoutingWeights", 0.0f);
  auto m = buildOk();
  fill("SurfStorSiltingUp", 5.0f);
  fill("precipitation", 1.0f);
  m->RunTimeStep(0, kDay, kMonth, kYear);
  for (int c : {1, nCols}) {  // tilled and untilled alike
    EXPECT_FLOAT_EQ(grid("precipitation")[1][c], 6.0f);
    EXPECT_FLOAT_EQ(grid("SurfStorSiltingUp")[1][c], 6.0f);
  }
}

TEST_F(SiltingUp, SoilWithoutSand_FormsNoCrust) {
  soils[1].sand = 0.0;
  soils[1].silt = 0.5;
  soils[1].clay = 0.5;
  auto m = buildOk();
  fill("precipitation", 80.0f);
  m->RunTimeStep(0, kDay, kMonth, kYear);
  EXPECT_EQ(grid("DirectRunoffSiltingUp")[1][1], 0.0f);
  EXPECT_EQ(grid("SiltingUpDisposition")[1][1], 0.0f);
  EXPECT_EQ(grid("precipitation")[1][1], 80.0f);
  EXPECT_TRUE(std::isfinite(grid("KineticEnergy")[1][1]));
}

TEST_F(SiltingUp, ParA_FromTheCodeLine) {
  struct Case {
    const char* codes;
    const char* parA;
    double first, second;
  };
  // A first code above the smallest gives its value to the smallest sub-basin too.
  const Case cases[] = {{"1 2", "0.5 4", 0.5, 4.0}, {"2", "3.5", 3.5, 3.5}, {"1 1 2", "0.5 4", 0.5, 4.0}};
  for (const Case& c : cases) {
    SiltingUpSection s;
    s.codes = c.codes;
    s.parA = c.parA;
    auto m = buildOk(s);
    EXPECT_EQ(m->ParA[1], c.first) << c.codes;
    EXPECT_EQ(m->ParA[2], c.second) << c.codes;
    m->ReleaseMemory();
  }
}

TEST_F(SiltingUp, BadSection_StopsWithItsCodeAndMessage) {
  struct Case {
    const char* codes;
    const char* parA;
    const char* readgrid;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"1 3", "1 1", "0", 10, "error! there is no code 3 (from "},
      {"0 2", "1 1", "0", 10, "error! there is no code 0 (from "},
      {"1 x", "1 1", "0", 10, "error reading code[1] for SiltingUpModel"},
      {"1 2", "0.5", "0", 10, "error reading ParA[2] for SiltingUpModel (minimum rainpause)"},
      {"1 2", "1 1", "", 17, "error in control file, read control parameter for storage grids for "},
  };
  for (const Case& c : cases) {
    SiltingUpSection s;
    s.codes = c.codes;
    s.parA = c.parA;
    s.readgrid = c.readgrid;
    out.str("");
    int err = 0;
    auto m = build(sectionText(s), err);
    EXPECT_EQ(err, c.code) << c.codes << " / " << c.parA;
    EXPECT_NE(out.str().find(c.message), std::string::npos) << out.str();
    if (c.code == 10) {
      EXPECT_NE(out.str().find("at least the first AND the last"), std::string::npos);
    }
    m->ReleaseMemory();
  }
}

TEST_F(SiltingUp, MissingSurfaceStorageGrid_Stops33) {
  helper->ReleaseGrid(pool.indexOf("SurfStorSiltingUp"));
  int err = 0;
  auto m = build(sectionText({}), err);
  EXPECT_EQ(err, 33);
  EXPECT_NE(out.str().find("SurfStorSiltingUp not found in memory"), std::string::npos) << out.str();
}

TEST_F(SiltingUp, DateBeyondDay366_Stops150) {
  auto m = buildOk();
  try {
    m->RunTimeStep(0, 40, 12, kYear);
    ADD_FAILURE() << "no error";
  } catch (const ModelError& e) {
    EXPECT_EQ(e.code(), 150);
  }
}

TEST_F(SiltingUp, InactiveModule_ReadsNothingAndDoesNothing) {
  SiltingUpSection s;
  s.active = "0";
  const int first = pool.firstFreeEntry();
  auto m = buildOk(s);
  fill("precipitation", 80.0f);
  m->RunTimeStep(0, kDay, kMonth, kYear);
  EXPECT_EQ(pool.firstFreeEntry(), first);
  EXPECT_EQ(grid("precipitation")[1][1], 80.0f);
}

TEST_F(SiltingUp, DirectRunoffStatistic_HoldsTheSubbasinMean) {
  SiltingUpSection s;
  s.runoffStat = "qdsu.sta 2001";
  auto m = buildOk(s);
  fill("precipitation", 80.0f);
  m->RunTimeStep(0, kDay, kMonth, kYear);
  m->FlushBuffers();
  const std::string text = test::readFile(file("qdsu.sta"));
  EXPECT_NE(text.find("Direct_Discharge_Silting_Up"), std::string::npos) << text;
  EXPECT_NE(text.find("\t71.2169\t0.0000\t35.6084"), std::string::npos) << text;  // 71.217 mm in sub-basin 1
  m->ReleaseMemory();
}

// Storms and dry spells over a larger basin with three kinds of cells.
class SiltingUpLarge : public SiltingUp {
protected:
  int rowCount() const override { return 30; }
  int columnCount() const override { return 40; }

  void SetUp() override {
    SiltingUp::SetUp();
    for (int r = 1; r <= nRows; ++r)
      for (int c = 1; c <= nCols; ++c) {
        grid("landuse1")[r][c] = (r + c) % 5 == 0 ? 2.0f : 1.0f;
        grid("vegetation_coverage_degree1")[r][c] = static_cast<float>((r * 7 + c) % 10) / 10.0f;
      }
  }
  // Rain of step t in cell (r, c) [mm in the hour].
  static float rainOf(int t, int r, int c) {
    const int phase = t % 48;
    if (phase >= 12) return 0.0f;  // 36 dry hours after every 12 of rain
    return static_cast<float>(((t * 13 + r * 7 + c * 3) % 17) * 5);
  }
  void setRain(int t) {
    FloatMatrix& p = grid("precipitation");
    for (int r = 1; r <= nRows; ++r)
      for (int c = 1; c <= nCols; ++c) p[r][c] = rainOf(t, r, c);
  }
  static std::int64_t dayOf(int t) { return 1 + t / 24; }
};

TEST_F(SiltingUpLarge, SameBitsAtOneAndFourThreads) {
  auto run = [&] {
    SiltingUpSection s;
    s.parA = "0.5 1.0";
    s.dispositionStat = "sdisp.sta 2001";
    s.runoffStat = "qdsu.sta 2001";
    auto m = buildOk(s);
    std::vector<float> all;
    for (int t = 0; t < 60; ++t) {
      setRain(t);
      m->RunTimeStep(t % 24, dayOf(t), 5, kYear);
      // The sub-basin means of the step, and the basin's.
      for (const ModuleStatistic* st : {&m->dispositionStatistic, &m->directRunoffStatistic})
        for (const double v : st->statistic->values) all.push_back(static_cast<float>(v));
    }
    test::appendCells(all, {&grid("precipitation"), &grid("SurfStorSiltingUp"), &grid("SiltingUpDisposition"),
                            &grid("RainPause"), &grid("KineticEnergy"), &grid("TimeSinceLastSoilTillage"),
                            &grid("DirectRunoffSiltingUp")},
                      nRows, nCols);
    m->ReleaseMemory();
    return all;
  };
  const std::vector<float> one = test::atThreads(1, run);
  const std::vector<float> four = test::atThreads(4, run);
  test::expectSameBits(one, four);
}

TEST_F(SiltingUpLarge, WaterBalanceOver500HourlySteps) {
  auto m = buildOk();
  const auto cells = static_cast<std::size_t>(nRows * nCols);
  std::vector<double> rain(cells, 0.0), infiltrating(cells, 0.0), runoff(cells, 0.0);
  double totalRunoff = 0.0;
  const FloatMatrix& input = grid("precipitation");
  const FloatMatrix& qdsu = grid("DirectRunoffSiltingUp");
  for (int t = 0; t < 500; ++t) {
    setRain(t);
    for (int r = 1; r <= nRows; ++r)
      for (int c = 1; c <= nCols; ++c) rain[static_cast<std::size_t>((r - 1) * nCols + c - 1)] += rainOf(t, r, c);
    m->RunTimeStep(t % 24, dayOf(t), 6, kYear);
    for (int r = 1; r <= nRows; ++r)
      for (int c = 1; c <= nCols; ++c) {
        const auto i = static_cast<std::size_t>((r - 1) * nCols + c - 1);
        infiltrating[i] += input[r][c];
        runoff[i] += qdsu[r][c];
        totalRunoff += qdsu[r][c];
      }
  }
  EXPECT_GT(totalRunoff, 1000.0);  // the storms do form crust runoff
  // Without surface routing the module stores no water between steps (d(storage) = 0):
  // rain = infiltrating part + direct runoff, per cell, to float rounding over 500 steps.
  for (std::size_t i = 0; i < cells; ++i) EXPECT_NEAR(rain[i], infiltrating[i] + runoff[i], 1e-2) << i;
}

}  // namespace
}  // namespace tarnu

namespace tarnu {
namespace {

// One tracer in the rain, at concentration 2, evaporating or not.
class SiltingUpTracer : public test::SiltingUpBasin {
protected:
  void SetUp() override {
    SiltingUpBasin::SetUp();
    add("concflux_tracer_1_interception_model", 2.0f);
    tracerTable.assign(2, TracerInfo{});
    tracerTable[1].name = "chl";
    tracerTable[1].path = dir.file("");
    tracerTable[1].statExt = "sta";
    tracerTable[1].gridExt = "grd";
    tracerTable[1].maxConc = 10.0;
  }
  // The module with the tracer after one hour of 80 mm of rain.
  std::unique_ptr<siltingupclass> afterHeavyRain() {
    auto m = buildOk();
    int err = 0;
    m->InitTracers(err, 1, tracerTable.data(), nullptr, 0);
    EXPECT_EQ(err, 0) << out.str();
    fill("precipitation", 80.0f);
    m->RunTimeStep(0, kDay, kMonth, kYear);
    return m;
  }
  std::vector<TracerInfo> tracerTable;
};

TEST_F(SiltingUpTracer, RunoffCarriesTracerMassOutOfTheStore) {
  for (int evaporating : {0, 1}) {
    tracerTable[1].evaporating = evaporating;
    auto m = afterHeavyRain();
    const TracerBlock& b = m->tracerBlocks[1];
    const double runoff = grid("DirectRunoffSiltingUp")[2][1];
    ASSERT_GT(runoff, 70.0);
    if (evaporating != 0) {
      // The store takes the rain's concentration, and so does the runoff.
      EXPECT_FLOAT_EQ(b.concStorGrid[2][1], 2.0f);
      EXPECT_FLOAT_EQ(b.concFluxGrid[2][1], 2.0f);
    } else {
      // 80 mm at 2: what leaves with the runoff is no longer in the store.
      EXPECT_NEAR(b.concStorGrid[2][1] + b.concFluxGrid[2][1] * runoff, 160.0, 1e-3);
      EXPECT_GT(b.concFluxGrid[2][1], 0.0f);
    }
    m->ReleaseTracers();
    m->ReleaseMemory();
  }
}

// A glacier cell's input is its snow cover's outflow, which the glaciers' storages
// take with its tracers: none of it reaches the surface store. Before, a load
// tracer's store on the glacier cells kept the load of every step with no water
// to carry it (1.19 of 125.5 of the input over four days of the full example
// without interception).
TEST_F(SiltingUpTracer, GlacierCell_KeepsNoneOfTheInputsTracer) {
  FloatMatrix& ice = add("ice_firn", kNodata);
  ice[2][1] = 1.0f;  // ice
  ice[2][2] = 2.0f;  // firn
  for (int evaporating : {0, 1}) {
    tracerTable[1].evaporating = evaporating;
    fill("SurfStorSiltingUp", 0.0f);
    auto m = afterHeavyRain();
    const TracerBlock& b = m->tracerBlocks[1];
    for (int c : {1, 2}) EXPECT_EQ(b.concStorGrid[2][c], 0.0f) << "glacier column " << c << ", evaporating " << evaporating;
    // An ordinary cell of the same rain keeps its tracer.
    EXPECT_GT(b.concStorGrid[1][1], 0.0f);
    m->ReleaseTracers();
    m->ReleaseMemory();
  }
}

// A radioactive load the store kept from the step before: where water passes on
// to the soil, the soil decays each part from its arrival, so here it decays for
// the wait, (1 - f) / ln(1 / f) of it left at f = 2^(-1/24) (a half-life of a day,
// hourly steps); where no water comes it stays, and decays the whole step.
TEST_F(SiltingUpTracer, AKeptRadioactiveLoad_DecaysForItsWaitWhereWaterPassesOnAndTheWholeStepWhereNone) {
  tracerTable[1].radioactive = 1;
  tracerTable[1].halfTime = 1.0;
  auto m = afterHeavyRain();
  TracerBlock& b = m->tracerBlocks[1];
  const double f = std::pow(2.0, -1.0 / 24.0), wait = (1.0 - f) / (std::log(2.0) / 24.0);
  ASSERT_NEAR(b.decayFactor, f, 1e-9);
  const double kept = b.concStorGrid[2][1];
  ASSERT_GT(kept, 0.0);
  fill("precipitation", 0.0f);
  m->RunTimeStep(1, kDay, kMonth, kYear);
  EXPECT_NEAR(b.concStorGrid[2][1], kept * f, 1e-4 * kept) << "no water: the whole step";
  EXPECT_NEAR(b.decayed[2][1], kept * (1.0 - f), 1e-4 * kept);
  const double held = b.concStorGrid[2][1];
  fill("precipitation", 1.0f);
  m->RunTimeStep(2, kDay, kMonth, kYear);
  EXPECT_NEAR(b.decayed[2][1], held * (1.0 - wait), 1e-4 * held * (1.0 - wait)) << "1 mm passes on: the wait";
  EXPECT_NEAR(b.concStorGrid[2][1], held * wait + 2.0, 1e-4 * held);
  m->ReleaseTracers();
  m->ReleaseMemory();
}

// The tracer in the surface store is state: the step writes it by the tracer's grid
// code, to the file that a run with readgrid 1 reads it from.
TEST_F(SiltingUpTracer, StoredTracer_IsWrittenByTheTracersGridCode) {
  tracerTable[1].gridCode = 1;  // every step
  auto m = afterHeavyRain();
  const TracerBlock& b = m->tracerBlocks[1];
  EXPECT_EQ(b.gridFileName, dir.file("chlSilti.grd"));
  FloatMatrix written;
  m->ReadGrid(b.gridFileName, written, 0, true, false);
  ASSERT_FALSE(written.empty()) << out.str();
  EXPECT_GT(b.concStorGrid[2][1], 0.0f);
  for (int r = 1; r <= nRows; ++r)
    for (int c = 1; c <= nCols; ++c) EXPECT_EQ(written[r][c], b.concStorGrid[r][c]) << r << " " << c;
  m->ReleaseTracers();
  m->ReleaseMemory();
}

// A tracer grid code of 3 writes the stored tracer at the run's end for a run
// that goes on from it. The soils take the surface water's load and surface
// routing adds its own after this module's step, so the file holds the store
// as the last step left it: the end of the run writes it again. Before, it
// held what the module's own step saw, and a continued run started with 39
// times the load the run before had left (0.852 for 0.0219 over the basin).
TEST_F(SiltingUpTracer, StoredTracerOfTheRunsLastStep_IsWrittenAsTheStepLeftIt) {
  struct Case {
    const char* what;
    std::int64_t hour, day, month, year;
    bool written;
  } cases[] = {{"the run's last step", 24, 31, 12, 2014, true}, {"a step before it", 23, 31, 12, 2014, false}};
  tracerTable[1].gridCode = 3;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto m = buildOk();
    int err = 0;
    m->InitTracers(err, 1, tracerTable.data(), nullptr, 0);
    ASSERT_EQ(err, 0) << out.str();
    fill("precipitation", 80.0f);
    const std::string file = m->tracerBlocks[1].gridFileName;
    std::filesystem::remove(file);
    m->RunTimeStep(k.hour, k.day, k.month, k.year);
    EXPECT_EQ(std::filesystem::exists(file), k.written);
    // The soils take the load of cell (2, 1) later in the step, surface routing adds some to (1, 1).
    FloatMatrix& store = m->tracerBlocks[1].concStorGrid;
    ASSERT_GT(store[2][1], 0.0f);
    store[2][1] = 0.0f;
    store[1][1] += 0.25f;
    std::vector<float> left;
    for (int r = 1; r <= nRows; ++r)
      for (int c = 1; c <= nCols; ++c) left.push_back(store[r][c]);
    m->ReleaseTracers();
    EXPECT_EQ(std::filesystem::exists(file), k.written);
    if (k.written) {
      FloatMatrix written;
      m->ReadGrid(file, written, 0, true, false);
      ASSERT_FALSE(written.empty()) << out.str();
      std::size_t i = 0;
      for (int r = 1; r <= nRows; ++r)
        for (int c = 1; c <= nCols; ++c) EXPECT_EQ(written[r][c], left[i++]) << r << " " << c;
    }
    m->ReleaseMemory();
  }
}

}  // namespace
}  // namespace tarnu

namespace tarnu {
namespace {

// The tracer's statistic is the runoff-weighted mean concentration of the
// direct runoff of each sub-basin (2 for an evaporating tracer, which leaves
// at the rain's concentration).
TEST_F(SiltingUpTracer, TracerStatistic_IsTheRunoffWeightedMeanOfEachSubbasin) {
  tracerTable[1].statCode = 2001;
  for (int evaporating : {0, 1}) {
    tracerTable[1].evaporating = evaporating;
    auto m = afterHeavyRain();
    const TracerBlock& b = m->tracerBlocks[1];
    const FloatMatrix& runoff = grid("DirectRunoffSiltingUp");
    const FloatMatrix& zones = grid("[zone_grid]");
    double load[3] = {0.0, 0.0, 0.0}, water[3] = {0.0, 0.0, 0.0};
    for (int r = 1; r <= nRows; ++r)
      for (int c = 1; c <= nCols; ++c) {
        const auto z = static_cast<std::size_t>(zones[r][c]);
        load[z] += static_cast<double>(b.concFluxGrid[r][c]) * runoff[r][c];
        water[z] += runoff[r][c];
      }
    ASSERT_GT(water[1], 0.0);
    ASSERT_GT(water[2], 0.0);
    for (std::size_t z = 1; z <= 2; ++z) {
      EXPECT_NEAR(b.concentrationStatistics->values[z], load[z] / water[z], 1e-6) << evaporating << " " << z;
      if (evaporating != 0) {
        EXPECT_NEAR(b.concentrationStatistics->values[z], 2.0, 1e-6);
      }
    }
    m->ReleaseTracers();
    m->ReleaseMemory();
  }
}

}  // namespace
}  // namespace tarnu
