// Groundwater tracers: the grids and statistics per layer, initial
// concentrations, conservation of the mass moved between cells and layers,
// and the decay of a radioactive tracer.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "control/tracer_info.h"
#include "runoff/gwflow_fixture.h"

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
  // Mass = concentration times the volume it refers to: at the start of a step the
  // confined store thickness · S · A; at its end that plus the step's net inflow,
  // which the balance grid gives as (h - hs) · S - balance.
  const auto mass = [&](bool withInflow) {
    double total = 0.0;
    for (int l = 1; l <= 2; ++l) {
      const FloatMatrix& x = l == 1 ? x1 : x2;
      const GwLayer& g = m->layers[static_cast<std::size_t>(l)];
      for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c) {
          const std::size_t i = static_cast<std::size_t>(r * 6 + c);
          double v = 10.0 * 0.2f * 1e4;  // [m3]
          if (withInflow) v += ((g.h[i] - g.hs[i]) * 0.2f - g.balance.grid[r][c] / 1000.0) * 1e4;
          total += x[r][c] * v;
        }
    }
    return total;
  };
  const double before = mass(false);
  m->RunTimeStep(2, 1, 1, 2000);
  const double after = mass(true);
  EXPECT_NEAR(after, before, 1e-6 * before);
  EXPECT_NE(x1[1][1], 50.0f);  // the tracer did move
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

}  // namespace
}  // namespace tarnu
