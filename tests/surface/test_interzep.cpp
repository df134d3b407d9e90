// The interception module on a small basin: the storage filling to its
// capacity and evaporating by either method, glacier cells, layers without
// vegetation, solutes through the storage, and the water balance of every
// cell and layer over a synthetic year.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "control/tracer_info.h"
#include "support/thread_compare.h"
#include "surface/interception_tracer.h"
#include "surface/interzep_fixture.h"

namespace tarnu {
namespace {

using test::InterceptionBasin;

TEST_F(InterceptionBasin, StorageFillsToItsCapacityAndEvaporatesByEitherMethod) {
  addLayerGrids(1);
  grid("pot_transpiration1").fill(0.5f);
  auto m = buildInterception(section("1"));
  m->RunTimeStep(12, 21, 6, 2014);
  // vcov 0.8, LAI 4, 0.2 per leaf area: capacity 0.8 of 1.6 caught, 0.4 + 0.8 fall through.
  EXPECT_FLOAT_EQ(m->throughfall[1].grid[2][2], 1.2f);
  EXPECT_FLOAT_EQ(m->evaporation[1].grid[2][2], 0.5f);
  EXPECT_FLOAT_EQ(m->storage[1].grid[2][2], 0.3f);
  EXPECT_FLOAT_EQ(grid("pot_transpiration1")[2][2], 0.0f);
  EXPECT_FLOAT_EQ(m->throughfall[0].grid[2][2], 1.2f);
  EXPECT_FLOAT_EQ(grid("pot_transpiration0")[2][2], 0.0f);  // layer 1's value
  m->ReleaseMemory();

  // Method 2 evaporates at the potential interception rate.
  grid("precipitation").fill(0.0f);
  grid("potential_InterceptionEvap1").fill(1.0f);
  grid("pot_transpiration1").fill(0.4f);
  auto m2 = buildInterception(section("2"));
  m2->storage[1].grid.fill(0.6f);
  m2->RunTimeStep(12, 21, 6, 2014);
  EXPECT_FLOAT_EQ(m2->evaporation[1].grid[2][2], 0.6f);
  EXPECT_FLOAT_EQ(m2->storage[1].grid[2][2], 0.0f);
  EXPECT_FLOAT_EQ(grid("pot_transpiration1")[2][2], 0.0f);
  m2->ReleaseMemory();

  // Another method keeps the storage full; without a class value the capacity is LAI * SIdicke.
  landuse[1].IntercepCap = -1.0f;
  grid("precipitation").fill(2.0f);
  grid("leaf_area_index1").fill(2.0f);
  auto m3 = buildInterception(section("3"));
  m3->RunTimeStep(12, 21, 6, 2014);
  m3->RunTimeStep(13, 21, 6, 2014);
  EXPECT_FLOAT_EQ(m3->storage[1].grid[2][2], 0.7f);
  EXPECT_FLOAT_EQ(m3->evaporation[1].grid[2][2], 0.0f);
  EXPECT_FLOAT_EQ(m3->throughfall[1].grid[2][2], 2.0f);
  m3->ReleaseMemory();
}

TEST_F(InterceptionBasin, GlacierCellsAndCellsWithoutLanduseLetTheInputThrough) {
  addLayerGrids(1);
  FloatMatrix& ice = add("ice_firn", kNodata);
  ice[1][1] = 1.0f;
  grid("landuse1")[1][2] = kNodata;
  auto m = buildInterception(section("1"));
  m->storage[1].grid[1][1] = 0.5f;
  m->RunTimeStep(12, 21, 6, 2014);
  EXPECT_FLOAT_EQ(m->throughfall[0].grid[1][1], 2.0f);
  EXPECT_FLOAT_EQ(m->storage[1].grid[1][1], 0.0f);
  EXPECT_FLOAT_EQ(m->storage[0].grid[1][1], 0.0f);
  EXPECT_FLOAT_EQ(m->throughfall[0].grid[1][2], 2.0f);
  EXPECT_FLOAT_EQ(m->storage[1].grid[1][2], 0.0f);
  m->ReleaseMemory();
}

TEST_F(InterceptionBasin, ALayerWithoutVegetationPassesItsInputToTheLayerBelow) {
  useMultilayerTable(2);
  addLayerGrids(2);
  grid("vegetation_coverage_degree2").fill(0.5f);
  grid("landuse1")[2][2] = kNodata;
  auto m = buildInterception(section("3"));
  m->RunTimeStep(12, 21, 6, 2014);
  // Layer 2 receives the whole 2 mm: 1 mm caught (capacity 0.8), 1.2 through.
  EXPECT_FLOAT_EQ(m->throughfall[1].grid[2][2], 2.0f);
  EXPECT_FLOAT_EQ(m->storage[2].grid[2][2], 0.8f);
  EXPECT_FLOAT_EQ(m->throughfall[0].grid[2][2], 1.2f);
  EXPECT_FLOAT_EQ(m->storage[0].grid[2][2], 0.8f);
  m->ReleaseMemory();
}

TEST_F(InterceptionBasin, EveryLayerKeepsItsWaterOverASyntheticYear) {
  addLayerGrids(1);
  auto m = buildInterception(section("1"));
  std::uint32_t seed = 3u;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / 16777216.0;
  };
  double worst = 0.0;
  for (int step = 0; step < 24 * 365; step += 6) {
    const float p = next() < 0.3 ? static_cast<float>(5.0 * next()) : 0.0f;
    grid("precipitation").fill(p);
    grid("pot_transpiration1").fill(static_cast<float>(0.3 * next()));
    const float before = m->storage[1].grid[2][2];
    m->RunTimeStep(step % 24 + 1, 10, 6, 2014);
    const double balance = m->storage[1].grid[2][2] - before + m->evaporation[1].grid[2][2] +
                           m->throughfall[1].grid[2][2] - p;
    worst = std::max(worst, std::fabs(balance));
  }
  EXPECT_LT(worst, 1e-5);
  m->ReleaseMemory();
}

// A tracer of the rain, written to the test's folder.
TracerInfo rainTracer(const char* name, const std::string& path) {
  TracerInfo t;
  t.name = name;
  t.maxConc = 1000.0;
  t.path = path;
  return t;
}

// A conservative load tracer: what enters leaves with the throughfall or stays in the storage.
TEST_F(InterceptionBasin, ALoadTracerClosesThroughTheStorage) {
  addLayerGrids(1);
  add("concflux_tracer_1_input", 3.0f);
  std::vector<TracerInfo> tracers{TracerInfo{}, rainTracer("chl", dir.file(""))};
  auto m = buildInterception(section("3"));
  int err = 0;
  m->InitTracers(err, 1, tracers.data(), nullptr, 0);
  ASSERT_EQ(err, 0) << out.str();
  double in = 0.0, outLoad = 0.0;
  for (int step = 1; step <= 5; ++step) {
    m->RunTimeStep(step, 21, 6, 2014);
    in += 3.0 * 2.0;
    outLoad += m->tracerBlocks[1].concFluxGrid[2][2] * m->throughfall[1].grid[2][2];
  }
  EXPECT_NEAR(in, outLoad + m->tracerBlocks[1].concStorGrid[2][2], 1e-4);
  m->ReleaseTracers();
  m->ReleaseMemory();
}

// A radioactive tracer that leaves with the evaporated water: what enters
// leaves with the throughfall and the evaporation, decays, or stays, in every
// step, the evaporation priced at the concentration the store is left with.
TEST_F(InterceptionBasin, ARadioactiveEvaporatingTracerClosesThroughTheStorageStepByStep) {
  addLayerGrids(1);
  add("concflux_tracer_1_input", 3.0f);
  std::vector<TracerInfo> tracers{TracerInfo{}, rainTracer("o18", dir.file(""))};
  tracers[1].evaporating = 1;
  tracers[1].radioactive = 1;
  tracers[1].halfTime = 1.0;
  auto m = buildInterception(section("1"));
  int err = 0;
  m->InitTracers(err, 1, tracers.data(), nullptr, 0);
  ASSERT_EQ(err, 0) << out.str();
  const TracerBlock& b = m->tracerBlocks[1];
  double evaporated = 0.0;
  for (int step = 1; step <= 5; ++step) {
    const double before = static_cast<double>(b.concStorGrid[2][2]) * m->storage[1].grid[2][2];
    grid("pot_transpiration1").fill(0.3f);
    m->RunTimeStep(step, 21, 6, 2014);
    const double e = m->evaporation[1].grid[2][2];
    evaporated += e;
    const double after = static_cast<double>(b.concStorGrid[2][2]) * m->storage[1].grid[2][2];
    const double leaving = b.concFluxGrid[2][2] * m->throughfall[1].grid[2][2] + b.concStorGrid[2][2] * e;
    EXPECT_NEAR(before + 3.0 * 2.0, after + leaving + b.decayed[2][2], 1e-5) << "step " << step;
    EXPECT_GT(b.decayed[2][2], 0.0f);
  }
  EXPECT_GT(evaporated, 0.5);
  m->ReleaseTracers();
  m->ReleaseMemory();
}

// Layer 0 counts every cell of a sub-basin, layer 1 only those off the
// glacier; a load tracer's storage counts every cell, the glacier's too.
TEST_F(InterceptionBasin, StatisticsOfEachLayerAndTracerCountTheirOwnCells) {
  addLayerGrids(1);
  grid("pot_transpiration1").fill(0.5f);
  add("concflux_tracer_1_input", 3.0f);
  FloatMatrix& ice = add("ice_firn", kNodata);
  ice[1][1] = 1.0f;  // sub-basin 1 (columns 1 and 2): 1 glacier cell, 5 others
  std::vector<TracerInfo> tracers(2);
  tracers[1].name = "chl";
  tracers[1].maxConc = 1000.0;
  tracers[1].statCode = 2001;
  tracers[1].path = dir.file("");
  auto m = buildInterception(section("1", 0.35f, 2001));
  int err = 0;
  m->InitTracers(err, 1, tracers.data(), nullptr, 0);
  ASSERT_EQ(err, 0) << out.str();
  m->RunTimeStep(12, 21, 6, 2014);
  // Off the glacier 1.2 mm fall through, 0.3 stay, 0.5 evaporate; the
  // glacier lets 2 mm through and holds nothing.
  struct Case {
    const char* what;
    const InterceptionOutput& output;
    double subbasin1, subbasin2;
  };
  const Case cases[] = {
      {"throughfall 0", m->throughfall[0], (2.0 + 5 * 1.2) / 6.0, 1.2},
      {"throughfall 1", m->throughfall[1], 1.2, 1.2},
      {"storage 0", m->storage[0], 5 * 0.3 / 6.0, 0.3},
      {"storage 1", m->storage[1], 0.3, 0.3},
      {"evaporation 0", m->evaporation[0], 5 * 0.5 / 6.0, 0.5},
      {"evaporation 1", m->evaporation[1], 0.5, 0.5},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.output.statistic->values[1], c.subbasin1, 1e-6) << c.what;
    EXPECT_NEAR(c.output.statistic->values[2], c.subbasin2, 1e-6) << c.what;
  }
  // 4.8 mg caught per cell, half of it spilled with the overflow: 2.4 held.
  const zonalstatistic& load = *m->tracerBlocks[1].concentrationStatistics;
  EXPECT_NEAR(load.values[1], 5 * 2.4 / 6.0, 1e-5);
  EXPECT_NEAR(load.values[2], 2.4, 1e-5);
  m->ReleaseTracers();
  m->ReleaseMemory();
}

// One tracer through one layer's storage, against values worked by hand.
TEST(InterceptionTracer, PassesThroughALayersStorageAsWorkedByHand) {
  // 2 mm on a cover of 0.8 with an empty storage of capacity 0.8: 0.4 through
  // the gaps, 1.6 caught, 0.8 spilled, 1.2 through in all, 0.8 kept.
  const InterceptionWater spill{.input = 2.0f, .cover = 0.8f, .through = 0.4f, .full = 1.6f, .overflow = 0.8f,
                                .throughfall = 1.2f, .kept = 0.8f};
  // 0.5 mm held, 2 mm on a cover of 0.5, capacity 1: 1 through, 1 caught, 0.5 spilled.
  const InterceptionWater mixing{.input = 2.0f, .cover = 0.5f, .held = 0.5f, .through = 1.0f, .full = 1.5f,
                                 .overflow = 0.5f, .throughfall = 1.5f, .kept = 1.0f};
  // 0.5 mm held, no input; 1 mm held and 1 mm caught whole, capacity 3.
  const InterceptionWater dry{.held = 0.5f, .full = 0.5f, .kept = 0.5f};
  const InterceptionWater catching{.input = 1.0f, .cover = 1.0f, .held = 1.0f, .full = 2.0f, .kept = 2.0f};
  const double half = 0.5;
  const double share = (1.0 - half) / std::log(2.0);  // what arrives evenly keeps 0.72135
  struct Case {
    const char* what;
    InterceptionWater water;
    InterceptionTracerKind kind;
    float store, flux;                  // at the start: the storage's, the input's concentration
    double wantStore, wantFlux, wantDecayed;
  };
  const Case cases[] = {
      // 4.8 caught, half of it spilled with the overflow: (1.2 + 2.4) / 1.2.
      {"load spilling", spill, {false, false, 1000.0, 1.0, 1.0}, 0.0f, 3.0f, 2.4, 3.0, 0.0},
      // The spilled load is capped at 1 per mm: 0.8 of the 2.4.
      {"load spilling at its cap", spill, {false, false, 1.0, 1.0, 1.0}, 0.0f, 3.0f, 4.0, 2.0 / 1.2, 0.0},
      // (1 * 0.5 + 3 * 1) / 1.5 held; the throughfall (2.333 * 0.5 + 3 * 1) / 1.5.
      {"concentration mixing", mixing, {true, false, 1000.0, 1.0, 1.0}, 1.0f, 3.0f, 3.5 / 1.5,
       (3.5 / 1.5 * 0.5 + 3.0) / 1.5, 0.0},
      // A held load of 2 decays by half; nothing falls through.
      {"held load decaying", dry, {false, true, 1000.0, half, share}, 2.0f, 5.0f, 1.0, 0.0, 1.0},
      // 2 held and 4 caught: mass 6, of which 2 decays by half and 4 by the even share.
      {"caught concentration decaying", catching, {true, true, 1000.0, half, share}, 2.0f, 4.0f,
       (2.0 * half + 4.0 * share) / 2.0, 4.0, 6.0 - (2.0 * half + 4.0 * share)},
  };
  for (const Case& c : cases) {
    float store = c.store, flux = c.flux;
    const float decayed = passInterceptionTracer(c.water, c.kind, store, flux);
    EXPECT_NEAR(store, c.wantStore, 1e-5) << c.what;
    EXPECT_NEAR(flux, c.wantFlux, 1e-5) << c.what;
    EXPECT_NEAR(decayed, c.wantDecayed, 1e-5) << c.what;
  }
}

// Two layers of class 1 (capacity 0.8 mm each): the top one covers 0.8, the
// lower 0.5; a load and an evaporating tracer enter with the rain. Each layer
// keeps the tracer of its own water, and what falls through carries the
// concentration of the layer it left. Before, the throughfall kept the rain's
// concentration while the layers held and evaporated part of its water.
TEST_F(InterceptionBasin, ALayeredCanopyCarriesEachTracerThroughEveryLayer) {
  useMultilayerTable(2);
  addLayerGrids(2);
  grid("vegetation_coverage_degree2").fill(0.5f);
  grid("pot_transpiration1").fill(0.5f);
  grid("pot_transpiration2").fill(0.2f);
  add("concflux_tracer_1_input", 3.0f);
  add("concflux_tracer_2_input", 3.0f);
  std::vector<TracerInfo> tracers{TracerInfo{}, rainTracer("chl", dir.file("")), rainTracer("o18", dir.file(""))};
  tracers[2].evaporating = 1;
  auto m = buildInterception(section("1"));
  int err = 0;
  m->InitTracers(err, 2, tracers.data(), nullptr, 0);
  ASSERT_EQ(err, 0) << out.str();
  const TracerBlock& load = m->tracerBlocks[1];
  const TracerBlock& conc = m->tracerBlocks[2];
  const auto layer = [&](int t, int k) { return m->layerTracer(t, k)[2][2]; };

  // Step 1, 2 mm at 3: the top layer spills 0.8 and keeps 2.4 of the 4.8 it
  // caught, evaporates 0.5 and keeps 0.3 mm; the lower one catches 0.6 of
  // its 1.2 at 3 (1.8), evaporates 0.2 and keeps 0.4 mm; 0.6 mm fall through at 3.
  m->RunTimeStep(12, 21, 6, 2014);
  EXPECT_FLOAT_EQ(m->throughfall[0].grid[2][2], 0.6f);
  EXPECT_FLOAT_EQ(m->storage[0].grid[2][2], 0.7f);
  EXPECT_FLOAT_EQ(m->evaporation[0].grid[2][2], 0.7f);
  EXPECT_NEAR(layer(1, 1), 2.4, 1e-5);
  EXPECT_NEAR(layer(1, 2), 1.8, 1e-5);
  EXPECT_NEAR(load.concStorGrid[2][2], 4.2, 1e-5);
  EXPECT_NEAR(load.concFluxGrid[2][2], 3.0, 1e-5);
  EXPECT_NEAR(layer(2, 1), 3.0, 1e-5);
  EXPECT_NEAR(layer(2, 2), 3.0, 1e-5);

  // Step 2, 1 mm at 1, nothing evaporates. Top: 0.3 mm held, 0.2 through,
  // 0.8 caught, 0.3 spilled. Its load 2.4 + 0.8 = 3.2, of which 0.3 / 1.1
  // spills: 2.3273 kept, (0.2 + 0.8727) / 0.5 = 2.1455 through. Its water at
  // (3 * 0.3 + 0.8) / 1.1 = 1.5455, the throughfall (1.5455 * 0.3 + 0.2) / 0.5
  // = 1.3273. Lower: 0.5 mm, half caught, none spilled: its load 1.8 +
  // 2.1455 * 0.25 = 2.3364, its water (3 * 0.4 + 1.3273 * 0.25) / 0.65 = 2.3566.
  grid("precipitation").fill(1.0f);
  grid("concflux_tracer_1_input").fill(1.0f);
  grid("concflux_tracer_2_input").fill(1.0f);
  grid("pot_transpiration1").fill(0.0f);
  grid("pot_transpiration2").fill(0.0f);
  m->RunTimeStep(13, 21, 6, 2014);
  EXPECT_FLOAT_EQ(m->throughfall[0].grid[2][2], 0.25f);
  EXPECT_NEAR(layer(1, 1), 2.4 + 0.8 - 0.3 / 1.1 * 3.2, 1e-5);
  EXPECT_NEAR(layer(1, 2), 1.8 + 0.25 * (0.2 + 0.3 / 1.1 * 3.2) / 0.5, 1e-5);
  EXPECT_NEAR(load.concFluxGrid[2][2], (0.2 + 0.3 / 1.1 * 3.2) / 0.5, 1e-5);
  const double top = (3.0 * 0.3 + 0.8) / 1.1, fallen = (top * 0.3 + 0.2) / 0.5;
  const double lower = (3.0 * 0.4 + fallen * 0.25) / 0.65;
  EXPECT_NEAR(layer(2, 1), top, 1e-5);
  EXPECT_NEAR(layer(2, 2), lower, 1e-5);
  EXPECT_NEAR(conc.concFluxGrid[2][2], fallen, 1e-5);
  EXPECT_NEAR(conc.concStorGrid[2][2], (top * 0.8 + lower * 0.65) / 1.45, 1e-5);
  // What came (7 of each) left with the throughfall, the evaporation (the
  // first step's 0.7 mm at 3) or stays.
  EXPECT_NEAR(1.8 + 0.25 * load.concFluxGrid[2][2] + load.concStorGrid[2][2], 7.0, 1e-5);
  EXPECT_NEAR(1.8 + 2.1 + 0.25 * conc.concFluxGrid[2][2] + 1.45 * conc.concStorGrid[2][2], 7.0, 1e-5);
  m->ReleaseTracers();
  m->ReleaseMemory();
}

// A layered canopy continued from the grids it wrote (the layers' storages and
// their tracers) goes on bit for bit as the run itself, a radioactive tracer
// of each kind among them.
TEST_F(InterceptionBasin, ALayeredCanopyContinuedFromItsWrittenGridsGoesOnAsTheRunItself) {
  useMultilayerTable(2);
  addLayerGrids(2);
  grid("vegetation_coverage_degree2").fill(0.5f);
  add("concflux_tracer_1_input", 3.0f);
  add("concflux_tracer_2_input", 2.0f);
  std::vector<TracerInfo> tracers{TracerInfo{}, rainTracer("chl", dir.file("")), rainTracer("o18", dir.file(""))};
  for (int t = 1; t <= 2; ++t) {
    tracers[static_cast<std::size_t>(t)].radioactive = 1;
    tracers[static_cast<std::size_t>(t)].halfTime = 2.0;
    tracers[static_cast<std::size_t>(t)].gridExt = "bin";
    tracers[static_cast<std::size_t>(t)].gridCode = 1;  // every step
  }
  tracers[2].evaporating = 1;
  std::string text = section("1");
  test::replaceOnce(text, "si.grd\n0\n", "si.grd\n1\n");  // the storages every step
  const auto build = [&](const std::string& readFlag) {
    std::string t = text;
    test::replaceOnce(t, "\n0 read\n", "\n" + readFlag + " read\n");
    auto m = buildInterception(t);
    int err = 0;
    m->InitTracers(err, 2, tracers.data(), nullptr, 0);
    EXPECT_EQ(err, 0) << out.str();
    return m;
  };
  const auto weather = [&](int hour) {
    grid("precipitation").fill(hour % 2 == 0 ? 1.5f : 0.4f);
    grid("pot_transpiration1").fill(0.1f * static_cast<float>(hour % 3));
    grid("pot_transpiration2").fill(0.05f);
  };
  test::InFolder here(dir.path());
  auto whole = build("0");
  weather(12);
  whole->RunTimeStep(12, 21, 6, 2014);
  auto continued = build("1");
  for (int hour = 13; hour <= 15; ++hour) {
    weather(hour);
    whole->RunTimeStep(hour, 21, 6, 2014);
    weather(hour);
    continued->RunTimeStep(hour, 21, 6, 2014);
  }
  std::vector<float> a, b;
  for (interzeptionsmodellklasse* m : {whole.get(), continued.get()}) {
    std::vector<float>& all = m == whole.get() ? a : b;
    for (int k = 0; k <= 2; ++k)
      test::appendCells(all, {&m->storage[static_cast<std::size_t>(k)].grid,
                              &m->throughfall[static_cast<std::size_t>(k)].grid}, nRows, nCols);
    for (int t = 1; t <= 2; ++t) {
      const TracerBlock& blk = m->tracerBlocks[static_cast<std::size_t>(t)];
      test::appendCells(all, {&blk.concStorGrid, &blk.concFluxGrid, &blk.decayed}, nRows, nCols);
      for (int k = 1; k <= 2; ++k)
        test::appendCells(all, {&m->layerTracer(t, k)}, nRows, nCols);
    }
  }
  EXPECT_GT(whole->layerTracer(1, 2)[2][2], 0.1f);
  test::expectSameBits(a, b);
  for (auto* m : {whole.get(), continued.get()}) {
    m->ReleaseTracers();
    m->ReleaseMemory();
  }
}

// A larger basin whose cells all differ, for the comparison across thread counts.
class InterceptionThreads : public InterceptionBasin {
protected:
  int rowCount() const override { return 37; }
  int columnCount() const override { return 29; }
};

TEST_F(InterceptionThreads, GridsAndStatisticsAreBitForBitTheSameAtOneAndEightThreads) {
  for (const int layers : {1, 2}) {
    if (layers == 2) useMultilayerTable(2);
    addLayerGrids(layers);
    if (!has("concflux_tracer_1_input")) add("concflux_tracer_1_input", 3.0f);
    if (!has("ice_firn")) add("ice_firn", kNodata);
    for (int r = 1; r <= nRows; ++r)
      for (int c = 1; c <= nCols; ++c) {
        grid("ice_firn")[r][c] = (r * 7 + c) % 23 == 0 ? 1.0f : kNodata;
        grid("vegetation_coverage_degree1")[r][c] = static_cast<float>((r + 3 * c) % 10) * 0.1f;
        grid("leaf_area_index1")[r][c] = static_cast<float>((2 * r + c) % 6) + 0.5f;
        if ((r + c) % 17 == 0) grid("landuse1")[r][c] = kNodata;
      }
    std::vector<TracerInfo> tracers(3);
    for (int t = 1; t <= 2; ++t) {
      tracers[static_cast<std::size_t>(t)].maxConc = 1000.0;
      tracers[static_cast<std::size_t>(t)].statCode = 2001;
      tracers[static_cast<std::size_t>(t)].path = dir.file("");
    }
    tracers[1].name = "chl";
    tracers[2].name = "o18";
    tracers[2].evaporating = 1;
    if (!has("concflux_tracer_2_input")) add("concflux_tracer_2_input", -8.0f);
    auto run = [&]() {
      auto m = buildInterception(section("2", 0.35f, 2001));
      int err = 0;
      m->InitTracers(err, 2, tracers.data(), nullptr, 0);
      EXPECT_EQ(err, 0) << out.str();
      std::vector<float> all;
      for (int h = 1; h <= 12; ++h) {
        for (int r = 1; r <= nRows; ++r)
          for (int c = 1; c <= nCols; ++c) {
            grid("precipitation")[r][c] = static_cast<float>((r * c + h) % 7) * 0.37f;
            for (int k = 0; k <= layers; ++k) {
              grid("pot_transpiration" + std::to_string(k))[r][c] = static_cast<float>((r + c * h) % 5) * 0.07f;
              grid("potential_InterceptionEvap" + std::to_string(k))[r][c] =
                  static_cast<float>((r * h + c) % 3) * 0.11f;
            }
          }
        m->RunTimeStep(h, 21, 6, 2014);
        for (int k = 0; k <= layers; ++k) {
          const auto kk = static_cast<std::size_t>(k);
          test::appendCells(all, {&m->throughfall[kk].grid, &m->storage[kk].grid, &m->evaporation[kk].grid},
                            nRows, nCols);
          for (const InterceptionOutput* o : {&m->throughfall[kk], &m->storage[kk], &m->evaporation[kk]})
            for (const double v : o->statistic->values) all.push_back(static_cast<float>(v));
        }
        for (int t = 1; t <= 2; ++t) {
          const TracerBlock& b = m->tracerBlocks[static_cast<std::size_t>(t)];
          test::appendCells(all, {&b.concStorGrid, &b.concFluxGrid}, nRows, nCols);
          for (int k = 1; k < layers + 1 && layers > 1; ++k)
            test::appendCells(all, {&m->layerTracer(t, k)}, nRows, nCols);
          for (const double v : b.concentrationStatistics->values) all.push_back(static_cast<float>(v));
        }
      }
      m->ReleaseTracers();
      m->ReleaseMemory();
      return all;
    };
    test::expectSameBits(test::atThreads(1, run), test::atThreads(8, run));
  }
}

}  // namespace
}  // namespace tarnu
