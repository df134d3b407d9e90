// Groundwater tracers: the grids and statistics per layer, initial
// concentrations, conservation of the mass moved between cells and layers,
// and the decay of a radioactive tracer.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "control/tracer_info.h"
#include "runoff/gwflow_fixture.h"
#include "runoff/irrigate_fixture.h"

namespace tarnu {
namespace {

using test::AquiferLayer;
using test::GroundwaterBasin;
using test::GroundwaterSection;

class GroundwaterTracers : public GroundwaterBasin {
protected:
  void SetUp() override {
    table.assign(2, TracerInfo{});
    table[1].name = "chl";
    table[1].path = dir.file("");
    table[1].statExt = "sta";
    table[1].gridExt = "grd";
    table[1].gwIni = 2.0;
  }
  std::unique_ptr<gwflowclass> buildWithTracer(const GroundwaterSection& s) {
    auto m = buildOk(s);
    int err = 0;
    m->InitTracers(err, 1, table.data(), nullptr, 0);
    EXPECT_EQ(err, 0) << out.str();
    return m;
  }
  std::vector<TracerInfo> table;
};

TEST_F(GroundwaterTracers, GridsPerLayer_InitialConcentrationFromThicknessAndStorage) {
  setUpAquifer(3, 3, 2);
  auto m = buildWithTracer(GroundwaterSection{.layers = 2});
  const int stor = pool.indexOf("concstor_tracer_1_layer_2_groundwater_flow");
  ASSERT_GT(stor, 0);
  EXPECT_EQ(pool[stor].fileName, dir.file("chl2grou.grd"));
  EXPECT_GT(pool.indexOf("concflux_tracer_1_groundwater_flow"), stor);
  // gwIni * thickness * storage * 1000 = 2 * 10 * 0.2 * 1000.
  EXPECT_FLOAT_EQ(grid("concstor_tracer_1_layer_1_groundwater_flow")[2][2], 4000.0f);
  m->ReleaseTracers();
  EXPECT_EQ(pool.indexOf("concstor_tracer_1_layer_1_groundwater_flow"), 0);
  m->ReleaseMemory();
}

TEST_F(GroundwaterTracers, MassMovedBetweenCellsAndLayersIsKept) {
  // A confined box of two layers with a head gradient in both and leakage between them.
  AquiferLayer layer;
  layer.kolmation = 1e-7f;
  setUpAquifer(3, 4, 2, 0.0f, layer);
  FloatMatrix& d = grid("groundwater_distance");
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 4; ++c) d[r][c] = 0.4f * static_cast<float>(c) + 0.2f * static_cast<float>(r);
  table[1].evaporating = 1;  // concentrations start at gwIni
  auto m = buildWithTracer(GroundwaterSection{.maxiter = "10000", .maxError = "1e-10", .layers = 2});
  FloatMatrix& x1 = grid("concstor_tracer_1_layer_1_groundwater_flow");
  FloatMatrix& x2 = grid("concstor_tracer_1_layer_2_groundwater_flow");
  x1[1][1] = 50.0f;
  x2[3][4] = 20.0f;
  m->RunTimeStep(1, 1, 1, 2000);  // the first step sets the heads up, the second moves water and tracer
  // Mass = concentration times the water it refers to, which the module carries
  // with the solver's flows; the top layer's start heads at the soils' tables
  // take or give water with the layer's concentration, which it books.
  const auto mass = [&] {
    double total = 0.0;
    for (int l = 1; l <= 2; ++l) {
      const FloatMatrix& x = l == 1 ? x1 : x2;
      const GwLayer& g = m->layers[static_cast<std::size_t>(l)];
      for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c) total += x[r][c] * g.tracerWater[static_cast<std::size_t>(r * 6 + c)];
    }
    return total;
  };
  const double before = mass();
  m->RunTimeStep(2, 1, 1, 2000);
  const double after = mass();
  EXPECT_NEAR(after, before + m->gwTracers[1].booked.soil, 1e-6 * before);
  EXPECT_NE(x1[1][1], 50.0f);  // the tracer did move
  m->ReleaseTracers();
  m->ReleaseMemory();
}

// Three layers whose heads fall with depth: the tracer of the top layer leaks
// down through the middle layer, which gives to the bottom one what it takes
// from above; the mass of the three layers is kept.
TEST_F(GroundwaterTracers, ThreeLayersLeakingDown_TheMiddleLayerPassesOnWhatItTakes) {
  AquiferLayer layer;
  layer.kolmation = 1e-5f;
  setUpAquifer(3, 3, 3, 0.0f, layer);
  table[1].evaporating = 1;
  table[1].gwIni = 0.0;
  auto m = buildWithTracer(GroundwaterSection{.maxiter = "10000", .maxError = "1e-10", .layers = 3});
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 3; ++c) {
      headRef(*m, 2, r, c) -= 0.5;
      headRef(*m, 3, r, c) -= 1.0;
    }
  grid("concstor_tracer_1_layer_1_groundwater_flow").fill(0.0f);
  grid("concstor_tracer_1_layer_1_groundwater_flow")[2][2] = 30.0f;
  const auto mass = [&] {
    double total = 0.0;
    for (int l = 1; l <= 3; ++l) {
      const FloatMatrix& x = grid("concstor_tracer_1_layer_" + std::to_string(l) + "_groundwater_flow");
      const GwLayer& g = m->layers[static_cast<std::size_t>(l)];
      for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 3; ++c) total += x[r][c] * g.tracerWater[static_cast<std::size_t>(r * 5 + c)];
    }
    return total;
  };
  // A layer takes from the one below at that one's concentration of the step before: two steps.
  for (int step = 1; step <= 2; ++step) {
    const double before = mass();
    m->RunTimeStep(step, 1, 1, 2000);
    const GwTracerBooking& b = m->gwTracers[1].booked;
    EXPECT_NEAR(mass(), before + b.soil + b.boundary - b.decayed - b.dried, 1e-9 * before) << step;
  }
  EXPECT_GT(grid("concstor_tracer_1_layer_2_groundwater_flow")[2][2], 0.0f);  // it came down
  EXPECT_GT(grid("concstor_tracer_1_layer_3_groundwater_flow")[2][2], 0.0f);  // and on
  m->ReleaseTracers();
  m->ReleaseMemory();
}

// Over steps with every way a tracer can enter or leave the free cells: a
// fixed head, a fixed inflow and a fixed outflow, leakage between the layers,
// the top layer's start heads following the soils' tables as they rise and
// fall, and decay. Mass at the end = mass at the start + what came in - what
// went out, step by step; the water the concentrations refer to moves as the
// solver's storage does.
TEST_F(GroundwaterTracers, TracerBalance_MassInEqualsOutPlusStoredEveryStep) {
  AquiferLayer layer;
  layer.kolmation = 1e-6f;
  setUpAquifer(3, 4, 2, -1.0f, layer);
  grid("gw_storage_coeff_2").fill(1e-3f);
  tiltedTables(-1.0f, 0.4f, 0.2f);
  FloatMatrix& d = grid("groundwater_distance");
  grid("gw_boundary_fix_h_2")[3][4] = 296.0f;
  grid("gw_boundary_fix_q_2")[1][1] = 3e-6f;
  grid("gw_boundary_fix_q_1")[2][3] = -2e-6f;
  table[1].evaporating = 1;
  table[1].radioactive = 1;
  table[1].halfTime = 2.0;  // [d]
  auto m = buildWithTracer(GroundwaterSection{.maxiter = "10000", .maxError = "1e-10", .layers = 2});
  FloatMatrix& x1 = grid("concstor_tracer_1_layer_1_groundwater_flow");
  FloatMatrix& x2 = grid("concstor_tracer_1_layer_2_groundwater_flow");
  x1[1][2] = 40.0f;
  x2[2][2] = 15.0f;
  x2[3][4] = 8.0f;  // the fixed head's water
  // Calls f(layer, its concentrations, r, c, padded index) for every free cell.
  const auto forEachFreeCell = [&](auto&& f) {
    for (int l = 1; l <= 2; ++l) {
      const GwLayer& g = m->layers[static_cast<std::size_t>(l)];
      for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c)
          if ((*g.fixH)[r][c] == kNodata) f(l, g, l == 1 ? x1 : x2, r, c, static_cast<std::size_t>(r * 6 + c));
    }
  };
  const auto freeMass = [&] {
    double total = 0.0;
    forEachFreeCell([&](int, const GwLayer& g, const FloatMatrix& x, int r, int c, std::size_t i) {
      total += x[r][c] * g.tracerWater[i];
    });
    return total;
  };
  double soil = 0.0, boundary = 0.0, decayed = 0.0, dried = 0.0;
  for (int step = 1; step <= 6; ++step) {
    SCOPED_TRACE(step);
    // The soils' tables rise and fall between the steps.
    for (int r = 1; r <= 3; ++r)
      for (int c = 1; c <= 4; ++c) d[r][c] += (step % 2 == 0 ? 0.15f : -0.1f) * static_cast<float>(r);
    const double before = freeMass();
    m->RunTimeStep(step, 1, 1, 2000);
    const GwTracerBooking& b = m->gwTracers[1].booked;
    const double after = freeMass();
    EXPECT_NEAR(after, before + b.soil + b.boundary - b.decayed - b.dried, 1e-6 * before);
    soil += std::fabs(b.soil);
    boundary += std::fabs(b.boundary);
    decayed += b.decayed;
    dried += b.dried;
    // The carried water moved as the solver's storage, from the start heads on [m3].
    double carried = 0.0, stored = 0.0;
    forEachFreeCell([&](int l, const GwLayer& g, const FloatMatrix&, int r, int c, std::size_t i) {
      carried += g.tracerWater[i] - m->cellWaterVolume(l, r, c, g.hs[i]);
      stored += storageThatApplies(*m, l, r, c) * (g.h[i] - g.hs[i]) * 1e4;
    });
    EXPECT_NEAR(carried, stored, 1e-6 * 1e4);
  }
  // Every way was taken.
  EXPECT_GT(soil, 0.0);
  EXPECT_GT(boundary, 0.0);
  EXPECT_GT(decayed, 0.0);
  EXPECT_EQ(dried, 0.0);  // no cell ran dry
  m->ReleaseTracers();
  m->ReleaseMemory();
}

TEST_F(GroundwaterTracers, RadioactiveTracerDecaysByItsFactorPerStep) {
  setUpAquifer(3, 3, 1);
  onlyCellInModel(2, 2);
  table[1].radioactive = 1;
  table[1].halfTime = 1.0 / 24.0;  // one hour [d]
  table[1].evaporating = 1;
  auto m = buildWithTracer(GroundwaterSection{});
  m->RunTimeStep(1, 1, 1, 2000);
  // Half-life of one step: half is left; the still cell keeps its volume.
  EXPECT_NEAR(grid("concstor_tracer_1_layer_1_groundwater_flow")[2][2], 1.0, 1e-4);
  m->ReleaseTracers();
  m->ReleaseMemory();
}

// A row of cells whose tables fall steeply from the west, then gently; wells
// in the middle draw all their top layer held, while the water from the west
// flows in (without tracer) and the cells give on to the east. What the wells
// and the eastward flow take beyond what a cell held came in during the step:
// no concentration goes below 0 or above the highest there was, and the mass
// in the cells changes by what the wells took.
TEST_F(GroundwaterTracers, WellsDrawingAllTheirCellsHeld_NoConcentrationBelowZero_MassKept) {
  struct Case {
    const char* name;
    int columns;
    std::vector<float> tables;  // per column [m below the surface]
    std::vector<int> wells;     // columns
  } cases[] = {
      {"one well", 3, {0.0f, -2.0f, -2.5f}, {2}},
      {"two wells in a row", 4, {0.0f, -2.0f, -2.5f, -3.0f}, {2, 3}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    grids.clear();  // each case its own aquifer: grids of the case before would lack its columns
    pool = GridPool{};
    setUpAquifer(1, k.columns, 1);
    add("irrigation_amounts", 0.0f);
    add("irrigation_codes", 0.0f);
    for (int c = 1; c <= k.columns; ++c) grid("groundwater_distance")[1][c] = k.tables[static_cast<std::size_t>(c) - 1];
    for (int c : k.wells) {
      grid("irrigation_codes")[1][c] = 1.0f;
      grid("irrigation_amounts")[1][c] = 5000.0f;  // [mm], beyond the 1.6 m or 1.5 m of water the cell holds
    }
    std::vector<IrrigationType> irrigation(1, IrrigationType{});
    irrigation[0].code = 1;
    irrigation.push_back(test::irrigationType(1, 1));
    table[1].evaporating = 1;
    int err = 0;
    ModuleContext context = this->context(sectionText(GroundwaterSection{.alpha = "0"}), "groundwater_flow", err);
    auto m = std::make_unique<gwflowclass>(context, irrigation.data());
    ASSERT_EQ(err, 0) << out.str();
    m->InitTracers(err, 1, table.data(), nullptr, 0);
    ASSERT_EQ(err, 0) << out.str();
    FloatMatrix& x = grid("concstor_tracer_1_layer_1_groundwater_flow");
    for (int c = 1; c <= k.columns; ++c) x[1][c] = 0.0f;
    for (int c : k.wells) x[1][c] = 10.0f;
    // The wells' water carries the tracer at the price of the last solve, here that concentration.
    FloatMatrix& price = grid("concflux_tracer_1_wells");
    for (int c = 1; c <= k.columns; ++c) price[1][c] = x[1][c];
    const GwLayer& g = m->layers[1];
    const auto mass = [&] {
      double total = 0.0;
      for (int c = 1; c <= k.columns; ++c) total += x[1][c] * g.tracerWater[static_cast<std::size_t>(k.columns + 2 + c)];
      return total;
    };
    const double before = mass();
    m->RunTimeStep(1, 1, 1, 2000);
    for (int c : k.wells) {
      const std::size_t i = static_cast<std::size_t>(k.columns + 2 + c);
      EXPECT_NEAR(m->wellDraw[i], 0.2 * (10.0 + k.tables[static_cast<std::size_t>(c) - 1]), 1e-6);  // all it held [m]
      ASSERT_GT(g.tracerWater[i], 0.0);  // water is left: its concentration is formed
    }
    for (int c = 1; c <= k.columns; ++c) {
      EXPECT_GE(x[1][c], 0.0f) << c;
      EXPECT_LE(x[1][c], 10.0f) << c;
    }
    const GwTracerBooking& b = m->gwTracers[1].booked;
    EXPECT_LT(b.wells, 0.0);  // the wells took tracer
    // Their water beyond what the cell held carried tracer the cell did not have: that much is short.
    EXPECT_GT(b.wellsShort, 0.0);
    EXPECT_NEAR(mass(), before + b.soil + b.boundary + b.wells - b.dried + b.wellsShort, 1e-9 * before);
    m->ReleaseTracers();
    m->ReleaseMemory();
  }
}

}  // namespace
}  // namespace tarnu
