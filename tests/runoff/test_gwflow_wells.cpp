// Groundwater flow with wells: irrigation from groundwater pumps the top layer
// of its cell, at most what the layer holds (it lacks the rest), and the aquifer
// loses what it gave; at a fixed head the boundary gives it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runoff/gwflow_cell.h"
#include "runoff/gwflow_fixture.h"
#include "runoff/irrigate_fixture.h"
#include "support/tracer_table.h"

namespace tarnu {
namespace {

using test::GroundwaterBasin;
using test::GroundwaterSection;
using test::irrigationType;

constexpr double kArea = 1e4;  // [m2] of a 100 m cell
constexpr float kStorage = 0.2f;

TEST(GroundwaterWellKernel, DrawsWhatIsPumpedAtMostWhatTheLayerHolds) {
  struct Case {
    double pumped, held, drawn;  // [m of water]
  } cases[] = {
      {0.005, 2.0, 0.005},    // plenty of water
      {0.005, 0.002, 0.002},  // the layer nearly dry: what it holds
      {0.005, 0.0, 0.0},      // dry
      {0.005, -0.3, 0.0},     // below its bottom: nothing
      {0.0, 2.0, 0.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(drawnByWell(c.pumped, c.held), c.drawn) << c.pumped << " " << c.held;
}

// A 3 x 3 aquifer of one layer, 10 m thick, its heads at the surface (300 m)
// unless a test lowers them; type 1 pumps groundwater, type 2 takes surface
// water; the soils' pumping limit is 500 mm.
class GroundwaterWells : public GroundwaterBasin {
protected:
  void SetUp() override {
    setUpAquifer(3, 3, 1);
    add("irrigation_amounts", 0.0f);
    add("irrigation_codes", 0.0f);
    add("Max_Pumping", kSoilsLimit);
    table.assign(1, IrrigationType{});
    table[0].code = 2;
    table.push_back(irrigationType(1, 1));
    table.push_back(irrigationType(1, 2));
  }
  std::unique_ptr<gwflowclass> buildWithWells(const GroundwaterSection& s = {}) {
    int err = 0;
    ModuleContext c = context(sectionText(s), "groundwater_flow", err);
    auto m = std::make_unique<gwflowclass>(c, table.data());
    EXPECT_EQ(err, 0) << out.str();
    return m;
  }
  void well(int r, int c, int type, float mm) {
    grid("irrigation_codes")[r][c] = static_cast<float>(type);
    grid("irrigation_amounts")[r][c] = mm;
  }
  static std::size_t at(const gwflowclass& m, int r, int c) { return static_cast<std::size_t>(r * (m.ncols + 2) + c); }
  // Water the layer gained over the step [m3], its start heads hs against the heads now.
  static double storageChange(const gwflowclass& m) {
    double v = 0.0;
    for (int r = 1; r <= m.nrows; ++r)
      for (int c = 1; c <= m.ncols; ++c)
        if ((*m.zoneGrid)[r][c] != m.nodata)
          v += kStorage * (head(m, 1, r, c) - m.layers[1].hs[at(m, r, c)]) * kArea;
    return v;
  }
  static constexpr float kSoilsLimit = 500.0f;  // [mm]
  std::vector<IrrigationType> table;
};

// One isolated cell per case: what the well pumps, how far the head lies below
// the surface, whether it is a fixed head. The soil is asked for what the layer
// gave, the layer lacks the rest, the boundary gives a fixed head's well its
// water: together what the well pumped, step by step. Irrigation's limit for
// the next step is what the layer holds then, less what it lacks.
TEST_F(GroundwaterWells, IsolatedCell_TheLayerItsDeficitOrTheBoundaryGiveWhatTheWellPumps) {
  struct Case {
    const char* name;
    int type;
    float mm, distance;
    bool fixedHead;
    double drawn[2], lacking[2], fromBoundary;  // per step [m of water]
    float limitAtStart, limit[2];               // irrigation's limit [mm]
  } cases[] = {
      {"plenty", 1, 5.0f, 0.0f, false, {0.005, 0.005}, {0, 0}, 0, kSoilsLimit, {kSoilsLimit, kSoilsLimit}},
      // One metre above the layer's bottom: 200 mm of water, 195 after the step
      // (the table of the soil stays where it is here).
      {"a metre of water", 1, 5.0f, -9.0f, false, {0.005, 0.005}, {0, 0}, 0, 200.0f, {195.0f, 195.0f}},
      // Half a metre above the layer's bottom: 0.1 m of water for the 0.15 m pumped;
      // the next step starts 0.25 m lower and holds 0.05 m.
      {"nearly dry", 1, 150.0f, -9.5f, false, {0.1, 0.05}, {0.05, 0.1}, 0, 100.0f, {0.0f, 0.0f}},
      {"dry", 1, 5.0f, -10.5f, false, {0, 0}, {0.005, 0.005}, 0, 0.0f, {0.0f, 0.0f}},
      {"fixed head", 1, 5.0f, 0.0f, true, {0, 0}, {0, 0}, 0.005, kSoilsLimit, {kSoilsLimit, kSoilsLimit}},
      {"surface water", 2, 5.0f, 0.0f, false, {0, 0}, {0, 0}, 0, kSoilsLimit, {kSoilsLimit, kSoilsLimit}},
      {"nothing pumped", 1, 0.0f, 0.0f, false, {0, 0}, {0, 0}, 0, kSoilsLimit, {kSoilsLimit, kSoilsLimit}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    onlyCellInModel(2, 2);
    fill("groundwater_distance", k.distance);
    fill("gw_boundary_fix_h_1", k.fixedHead ? 300.0f : kNodata);
    fill("irrigation_codes", 0.0f);
    fill("irrigation_amounts", 0.0f);
    fill("Max_Pumping", kSoilsLimit);
    well(2, 2, k.type, k.mm);
    auto m = buildWithWells();
    const std::size_t i = at(*m, 2, 2);
    EXPECT_NEAR(grid("Max_Pumping")[2][2], k.limitAtStart, 1e-3);
    for (int step = 1; step <= 2; ++step) {
      SCOPED_TRACE(step);
      const double deficitBefore = m->topDeficit[i];
      fill("Max_Pumping", kSoilsLimit);  // the soils' limit after their step
      m->RunTimeStep(step, 1, 1, 2000);
      const double asked = grid("baseflow")[2][2] * 3600.0;  // of the soil in the next step
      const double lacking = m->topDeficit[i] - deficitBefore;
      EXPECT_NEAR(m->wellDraw[i], k.drawn[step - 1], 1e-7);
      EXPECT_NEAR(lacking, k.lacking[step - 1], 1e-7);
      EXPECT_NEAR(m->wellsFromBoundary[i], k.fromBoundary, 1e-9);
      if (!k.fixedHead) {
        EXPECT_NEAR(m->layers[1].hs[i] - head(*m, 1, 2, 2), k.drawn[step - 1] / kStorage, 1e-6);
        EXPECT_NEAR(asked + lacking, k.type == 1 ? k.mm / 1000.0 : 0.0, 1e-7);
      } else {
        EXPECT_DOUBLE_EQ(head(*m, 1, 2, 2), 300.0);
      }
      EXPECT_NEAR(grid("Max_Pumping")[2][2], k.limit[step - 1], 1e-3);
      EXPECT_NEAR(grid("gw_balance1")[2][2], 0.0, 1e-3);  // [mm]
    }
    m->ReleaseMemory();
    fill("[zone_grid]", 1.0f);
  }
}

// A cap read from its file ("Max_Pumping" of the grid list), which no one
// fills again: a well that ran its layer low is held to what the layer holds,
// and once the layer has refilled it may pump the cap given again, not the
// lowest cap it ever had. A periodic grid read again gives the new cap.
TEST_F(GroundwaterWells, ACapReadFromItsFileComesBackWhenTheLayerRefills) {
  onlyCellInModel(2, 2);
  fill("groundwater_distance", -9.5f);  // half a metre above the bottom: 100 mm of water
  well(2, 2, 1, 150.0f);
  GridPoolEntry& cap = pool[pool.indexOf("Max_Pumping")];
  cap.fromGridList = true;
  auto m = buildWithWells();
  const float& limit = grid("Max_Pumping")[2][2];
  EXPECT_NEAR(limit, 100.0f, 1e-3);
  m->RunTimeStep(1, 1, 1, 2000);
  EXPECT_EQ(limit, 0.0f);  // drawn dry, 50 mm short
  // The soil's table back at the surface and no pumping: 9.75 m of the layer
  // hold water (the 50 mm short lower it by 0.25 m), far more than the cap.
  fill("groundwater_distance", 0.0f);
  grid("irrigation_amounts")[2][2] = 0.0f;
  m->RunTimeStep(2, 1, 1, 2000);
  EXPECT_EQ(limit, kSoilsLimit);
  grid("Max_Pumping")[2][2] = 300.0f;
  cap.readWhen = "read again for 1.1.2000 3 h";
  m->RunTimeStep(3, 1, 1, 2000);
  EXPECT_EQ(limit, 300.0f);
  m->RunTimeStep(4, 1, 1, 2000);
  EXPECT_EQ(limit, 300.0f);
  m->ReleaseMemory();
}

// The wells' water carries the tracer at the price the last solve left
// ("concflux_tracer_1_wells", which irrigation gives the soils), whatever the
// soils made of the layer's concentration since: at the solve the aquifer
// takes back just that mass, from the top layer alone, and the price follows
// the new concentration. Two layers, leaking into each other.
TEST_F(GroundwaterWells, TheAquiferTakesTheTracerItsWellsWaterCarried) {
  grids.clear();
  pool = GridPool{};
  test::AquiferLayer layer;
  layer.kolmation = 1e-7f;
  setUpAquifer(3, 3, 2, 0.0f, layer);
  add("irrigation_amounts", 0.0f);
  add("irrigation_codes", 0.0f);
  add("Max_Pumping", kSoilsLimit);
  well(2, 2, 1, 5.0f);
  auto m = buildWithWells(GroundwaterSection{.layers = 2});
  std::vector<TracerInfo> tracers = test::oneTracer(dir, "chl");
  tracers[1].evaporating = 1;
  tracers[1].gwIni = 2.0;
  int err = 0;
  m->InitTracers(err, 1, tracers.data(), nullptr, 0);
  ASSERT_EQ(err, 0) << out.str();
  FloatMatrix& price = grid("concflux_tracer_1_wells");
  FloatMatrix& x = grid("concstor_tracer_1_layer_1_groundwater_flow");
  const FloatMatrix& x2 = grid("concstor_tracer_1_layer_2_groundwater_flow");
  EXPECT_FLOAT_EQ(price[2][2], 2.0f);
  x[2][2] = 10.0f;  // as the soils' mix may leave it before the solve
  const auto mass = [&] {
    double total = 0.0;
    for (int r = 1; r <= 3; ++r)
      for (int c = 1; c <= 3; ++c)
        total += x[r][c] * m->layers[1].tracerWater[at(*m, r, c)] + x2[r][c] * m->layers[2].tracerWater[at(*m, r, c)];
    return total;
  };
  const double before = mass();
  m->RunTimeStep(1, 1, 1, 2000);
  const GwTracerBooking& b = m->gwTracers[1].booked;
  EXPECT_NEAR(b.wells, -0.005 * 2.0 * kArea, 1e-9);  // 5 mm at 2, not at 10, and once
  EXPECT_DOUBLE_EQ(b.wellsShort, 0.0);
  EXPECT_NEAR(mass(), before + b.soil + b.boundary + b.wells - b.dried, 1e-7 * before);  // concentrations in float
  EXPECT_GT(x[2][2], 10.0f);  // it kept more than it gave
  EXPECT_FLOAT_EQ(price[2][2], x[2][2]);
  m->ReleaseTracers();
  EXPECT_EQ(pool.indexOf("concflux_tracer_1_wells"), 0);
  m->ReleaseMemory();
}

// Two wells in a closed box: the water spreads from them, and the whole layer
// loses just what they gave, step by step.
TEST_F(GroundwaterWells, ClosedBox_TheLayerLosesWhatTheWellsGive) {
  FloatMatrix& d = grid("groundwater_distance");
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 3; ++c) d[r][c] = -1.0f - 0.2f * static_cast<float>(c);  // unconfined, sloping
  well(1, 1, 1, 3.0f);
  well(3, 2, 1, 8.0f);
  well(2, 3, 2, 4.0f);  // from the river: not the aquifer's
  GroundwaterSection s;
  s.maxiter = "100000";
  s.maxError = "1e-12";
  auto m = buildWithWells(s);
  for (int step = 1; step <= 3; ++step) {
    m->RunTimeStep(step, 1, 1, 2000);
    EXPECT_NEAR(m->wellDraw[at(*m, 1, 1)], 0.003, 1e-9);
    EXPECT_NEAR(m->wellDraw[at(*m, 3, 2)], 0.008, 1e-9);
    EXPECT_EQ(m->wellDraw[at(*m, 2, 3)], 0.0);
    EXPECT_NEAR(storageChange(*m), -(0.003 + 0.008) * kArea, 1e-6 * 0.011 * kArea) << step;
    double asked = 0.0;
    for (int r = 1; r <= 3; ++r)
      for (int c = 1; c <= 3; ++c) asked += grid("baseflow")[r][c] * 3600.0 * kArea;
    EXPECT_NEAR(asked, (0.003 + 0.008) * kArea, 1e-4) << step;  // the soils are asked for it
  }
  m->ReleaseMemory();
}

// Without an irrigation table no well pumps, and the heads are those of the module without wells.
TEST_F(GroundwaterWells, NoIrrigationTable_NoWells) {
  well(2, 2, 1, 5.0f);
  auto m = buildOk();
  m->RunTimeStep(1, 1, 1, 2000);
  EXPECT_TRUE(m->wellDraw.empty());
  EXPECT_DOUBLE_EQ(head(*m, 1, 2, 2), 300.0);
  m->ReleaseMemory();
}

}  // namespace
}  // namespace tarnu
