// The interception module on a small basin: the storage filling to its
// capacity and evaporating by either method, glacier cells, layers without
// vegetation, solutes through the storage, and the water balance of every
// cell and layer over a synthetic year.
#include <cmath>
#include <sstream>
#include <vector>

#include "control/tracer_info.h"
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

// A conservative load tracer: what enters leaves with the throughfall or stays in the storage.
TEST_F(InterceptionBasin, ALoadTracerClosesThroughTheStorage) {
  addLayerGrids(1);
  add("concflux_tracer_1_input", 3.0f);
  std::vector<TracerInfo> tracers(2);
  tracers[1].name = "chl";
  tracers[1].maxConc = 1000.0;
  tracers[1].path = dir.file("");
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

}  // namespace
}  // namespace tarnu
