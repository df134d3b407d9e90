// Groundwater sweeps on several threads: the pipeline of row bands gives the
// heads, flows, balances, baseflow and tracer concentrations of the
// lexicographic sweep on one thread, to the bit, at every thread count and
// inside the application's OpenMP sections.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "control/tracer_info.h"
#include "runoff/gwflow_fixture.h"
#include "runoff/irrigate_fixture.h"
#include "support/thread_compare.h"

namespace tarnu {
namespace {

using test::AquiferLayer;
using test::GroundwaterBasin;
using test::GroundwaterSection;

// An irregular aquifer of two layers, 37 x 29 cells (no multiple of the tile
// sizes): a cut corner and a hole outside the model, conductivities that vary
// from cell to cell, leakage, a fixed-head edge in the lower layer and one in
// the upper, a fixed inflow and outflow, a cell without storage or neighbours,
// wells of groundwater irrigation (two drawing all their cells hold) and a
// decaying tracer with a patchy start.
// The tables fall and rise from step to step, so every step sweeps many times.
class GroundwaterThreads : public GroundwaterBasin {
protected:
  static constexpr int kRows = 37, kCols = 29, kSteps = 4;

  using Sweeps = gwflowclass::SweepThreads;
  struct Run {
    Sweeps sweeps;
    int threads;
    bool inSections;  // the step inside "omp parallel sections", beside an idle section, as the application runs it
  };

  void buildAquifer() {
    grids.clear();
    pool = GridPool{};
    AquiferLayer layer;
    layer.kolmation = 2e-7f;
    layer.thickness = 15.0f;
    setUpAquifer(kRows, kCols, 2, -1.0f, layer);
    FloatMatrix& zone = grid("[zone_grid]");
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        const bool corner = r + c < 9;
        const bool hole = r >= 15 && r <= 18 && c >= 10 && c <= 12;
        // A ring of no-data round cell (3, 27), which has no storage either: the sweeps leave its head alone.
        const bool ring = std::abs(r - 3) + std::abs(c - 27) == 1;
        if (corner || hole || ring) zone[r][c] = kNodata;
        const float wave = std::sin(0.37f * static_cast<float>(r)) * std::cos(0.23f * static_cast<float>(c));
        grid("gw_k_x_1")[r][c] = 1e-4f * (1.2f + wave);
        grid("gw_k_y_1")[r][c] = 8e-5f * (1.1f - 0.5f * wave);
        grid("gw_k_x_2")[r][c] = 3e-5f * (1.0f + 0.4f * wave);
        grid("gw_k_y_2")[r][c] = 3e-5f;
      }
    grid("gw_storage_coeff_2").fill(2e-3f);
    grid("gw_storage_coeff_1")[3][27] = grid("gw_storage_coeff_2")[3][27] = 0.0f;
    tiltedTables(-0.5f, 0.05f, 0.08f);
    for (int c = 1; c <= kCols; ++c) grid("gw_boundary_fix_h_2")[kRows][c] = 280.0f;
    grid("gw_boundary_fix_h_1")[20][25] = 296.0f;
    grid("gw_boundary_fix_q_1")[12][20] = -3e-6f;
    grid("gw_boundary_fix_q_2")[30][5] = 4e-6f;
    add("irrigation_amounts", 0.0f);
    add("irrigation_codes", 0.0f);
    irrigation.assign(1, IrrigationType{});
    irrigation[0].code = 1;
    irrigation.push_back(test::irrigationType(1, 1));
    for (const auto& [r, c] : {std::pair{6, 14}, std::pair{25, 8}, std::pair{33, 27}}) {
      grid("irrigation_codes")[r][c] = 1.0f;
      grid("irrigation_amounts")[r][c] = 4.0f;  // [mm per step]
    }
    // Two wells side by side that draw all their cells hold: their outflows carry a mix, one fed by the other.
    for (const auto& [r, c] : {std::pair{10, 5}, std::pair{10, 6}}) {
      grid("irrigation_codes")[r][c] = 1.0f;
      grid("irrigation_amounts")[r][c] = 50000.0f;
    }
    tracer.assign(2, TracerInfo{});
    tracer[1].name = "nit";
    tracer[1].path = dir.file("");
    tracer[1].statExt = "sta";
    tracer[1].gridExt = "grd";
    tracer[1].gwIni = 3.0;
    tracer[1].evaporating = 1;
    tracer[1].radioactive = 1;
    tracer[1].halfTime = 5.0;  // [d]
    tracer[1].statCode = 2001;  // a row per step and sub-basin: the step's sums stay in the accumulators
  }

  // Every figure of the step that the sweeps feed, after kSteps steps.
  std::vector<double> runSteps(const char* sor, const Run& run, const char* maxiter = "400") {
    buildAquifer();
    GroundwaterSection s{.maxiter = maxiter, .maxError = "1e-7", .sor = sor, .layers = 2};
    int err = 0;
    ModuleContext ctx = context(sectionText(s), "groundwater_flow", err);
    gwflowclass m(ctx, irrigation.data());
    EXPECT_EQ(err, 0) << out.str();
    m.InitTracers(err, 1, tracer.data(), nullptr, 0);
    EXPECT_EQ(err, 0) << out.str();
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c)
        grid("concstor_tracer_1_layer_1_groundwater_flow")[r][c] = (r * 7 + c * 3) % 11 == 0 ? 40.0f : 3.0f;
    // Bands of 5 rows and tile columns of 4: 8 bands, 8 tile columns, the last of each narrower.
    m.sweepTileRows = 5;
    m.sweepTileColumns = 4;
    m.sweepThreads = run.sweeps;
    std::vector<double> all;
    test::atThreads(run.threads, [&] {
      for (int step = 1; step <= kSteps; ++step) {
        FloatMatrix& d = grid("groundwater_distance");
        for (int r = 1; r <= kRows; ++r)
          for (int c = 1; c <= kCols; ++c) d[r][c] += (step % 2 == 0 ? 0.3f : -0.2f) * (c < kCols / 2 ? 1.0f : 0.5f);
        if (run.inSections) {
#pragma omp parallel sections
          {
#pragma omp section
            { m.RunTimeStep(step, 1, 1, 2000); }
#pragma omp section
            {}
          }
        } else {
          m.RunTimeStep(step, 1, 1, 2000);
        }
        for (int l = 1; l <= 2; ++l) {
          const GwLayer& g = m.layers[static_cast<std::size_t>(l)];
          all.insert(all.end(), g.h.begin(), g.h.end());
          all.insert(all.end(), g.tracerWater.begin(), g.tracerWater.end());
          all.push_back(g.iterations);
          all.push_back(g.lastError);
          all.push_back(g.sorSum);
          all.push_back(g.sorCount);
          const int turned = m.CountOscillations(l);
          oscillations += turned;
          all.insert(all.end(), {static_cast<double>(turned), m.oscillationSum, m.oscillationMax});
          const FloatMatrix& conc = m.gwTracers[1].layers[static_cast<std::size_t>(l)].concentration.grid;
          for (const FloatMatrix* f : {&g.qx.grid, &g.qy.grid, &g.balance.grid, &conc})
            for (int r = 1; r <= kRows; ++r)
              for (int c = 1; c <= kCols; ++c) all.push_back((*f)[r][c]);
        }
        for (int r = 1; r <= kRows; ++r)
          for (int c = 1; c <= kCols; ++c) all.push_back(grid("baseflow")[r][c]);
        // The tracer statistics add their cells in order, the bookings their rows in order.
        for (int l = 1; l <= 2; ++l)
          for (const ZoneRecord& z : m.gwTracers[1].layers[static_cast<std::size_t>(l)].zoneAccumulators)
            all.insert(all.end(), {z.count, z.sum, z.weight});
        EXPECT_GT(m.gwTracers[1].layers[1].zoneAccumulators[1].weight, 0.0);  // the statistic counts
        const GwTracerBooking& b = m.gwTracers[1].booked;
        all.insert(all.end(), {b.soil, b.boundary, b.wells, b.wellsShort, b.decayed, b.dried});
      }
      return 0;
    });
    lastSweeps = m.layers[1].iterations + m.layers[2].iterations;
    m.ReleaseTracers();
    m.ReleaseMemory();
    return all;
  }

  // Every run gives the figures of the lexicographic sweep on one thread; -> that run's sweeps of its last step.
  template <std::size_t N>
  int expectSameBitsAsOneThread(const char* sor, const Run (&runs)[N], const char* maxiter = "400") {
    SCOPED_TRACE(sor);
    oscillations = 0;
    const std::vector<double> serial = runSteps(sor, Run{Sweeps::One, 1, false}, maxiter);
    const int serialSweeps = lastSweeps;
    EXPECT_GT(oscillations, 0);  // heads that turned back, counted and summed in row blocks
    for (const Run& run : runs) {
      SCOPED_TRACE(::testing::Message() << run.threads << " threads" << (run.inSections ? " in sections" : ""));
      const std::vector<double> parallel = runSteps(sor, run, maxiter);
      EXPECT_EQ(parallel.size(), serial.size());
      if (parallel.size() == serial.size()) {
        EXPECT_EQ(std::memcmp(parallel.data(), serial.data(), serial.size() * sizeof(double)), 0);
      }
    }
    return serialSweeps;
  }

  std::vector<IrrigationType> irrigation;
  std::vector<TracerInfo> tracer;
  int lastSweeps = 0;
  int oscillations = 0;  // cells whose heads turned back, over the steps of the runs since it was reset
};

TEST_F(GroundwaterThreads, PipelinedSweeps_SameBitsAsTheLexicographicSweepAtEveryThreadCount) {
  // Automatic changes between the two ways from solve to solve (first one thread, then the pipeline).
  const Run runs[] = {{Sweeps::Pipeline, 1, false}, {Sweeps::Pipeline, 2, false}, {Sweeps::Pipeline, 4, false},
                      {Sweeps::Pipeline, 8, false}, {Sweeps::Pipeline, 3, true},  {Sweeps::Pipeline, 8, true},
                      {Sweeps::Automatic, 8, false}, {Sweeps::Automatic, 4, true}};
  for (const char* sor : {"0", "1.0", "1.4"})  // adaptive, plain Gauss-Seidel, over-relaxed
    EXPECT_GT(expectSameBitsAsOneThread(sor, runs), 10);  // the sweeps had work to do
}

// Sweeps that end at maxiter with changes still above the tolerance: the
// bands that run ahead into the next sweep must not start one after the last.
TEST_F(GroundwaterThreads, PipelinedSweeps_EndingAtMaxiter_SameBitsAsTheLexicographicSweep) {
  const Run runs[] = {{Sweeps::Pipeline, 2, false}, {Sweeps::Pipeline, 8, false}, {Sweeps::Pipeline, 4, true}};
  for (const char* sor : {"0", "1.0"}) EXPECT_EQ(expectSameBitsAsOneThread(sor, runs, "3"), 6);  // both layers at maxiter
}

// A floating-point error signalled before the step is reported once, though
// the tracer rows run on several threads.
TEST_F(GroundwaterThreads, FloatingPointError_ReportedOnceFromTheParallelTracerRows) {
  buildAquifer();
  int err = 0;
  ModuleContext ctx = context(sectionText(GroundwaterSection{.layers = 2}), "groundwater_flow", err);
  gwflowclass m(ctx, irrigation.data());
  m.InitTracers(err, 1, tracer.data(), nullptr, 0);
  ASSERT_EQ(err, 0) << out.str();
  m.sweepTileRows = 5;
  m.sweepThreads = gwflowclass::SweepThreads::Pipeline;
  m.fpeFlag = 1;
  test::atThreads(4, [&] {
    m.RunTimeStep(1, 1, 1, 2000);
    return 0;
  });
  const std::string text = out.str();
  std::size_t reports = 0;
  for (std::size_t at = text.find("fpe in"); at != std::string::npos; at = text.find("fpe in", at + 1)) ++reports;
  EXPECT_EQ(reports, 1u) << text;
  EXPECT_EQ(m.fpeFlag.load(), 0);  // the next cell's call cleared it, as on one thread
  m.ReleaseTracers();
  m.ReleaseMemory();
}

// A direct call of one sweep runs it as the step would, with the same result.
TEST_F(GroundwaterThreads, IterateLayer_OneSweepTheSameOnOneAndOnFourThreads) {
  const auto sweepOnce = [&](bool pipeline, int threads) {
    buildAquifer();
    int err = 0;
    ModuleContext ctx = context(sectionText(GroundwaterSection{.maxiter = "1", .layers = 2}), "groundwater_flow", err);
    gwflowclass m(ctx, irrigation.data());
    m.sweepTileRows = 5;
    m.sweepTileColumns = 4;
    m.sweepThreads = pipeline ? gwflowclass::SweepThreads::Pipeline : gwflowclass::SweepThreads::One;
    m.RunTimeStep(1, 1, 1, 2000);  // the plan of the step
    const double largest = test::atThreads(threads, [&] { return m.IterateLayer(2); });
    std::vector<double> all(m.layers[2].h);
    all.push_back(largest);
    m.ReleaseMemory();
    return all;
  };
  const std::vector<double> serial = sweepOnce(false, 1), parallel = sweepOnce(true, 4);
  ASSERT_EQ(parallel.size(), serial.size());
  EXPECT_GT(serial.back(), 0.0);
  EXPECT_EQ(std::memcmp(parallel.data(), serial.data(), serial.size() * sizeof(double)), 0);
}

// The layers share one sweep plan: a sweep of the top layer after the step
// (whose plan last held the lower layer) plans it again, and gives the heads
// of a step that swept it once more.
TEST_F(GroundwaterThreads, IterateLayer_AfterTheStep_SweepsWithTheLayersOwnPlan) {
  const auto topHeads = [&](const char* maxiter, bool sweepAgain) {
    buildAquifer();
    int err = 0;
    GroundwaterSection s{.maxiter = maxiter, .maxError = "0", .sor = "0", .layers = 2};
    ModuleContext ctx = context(sectionText(s), "groundwater_flow", err);
    gwflowclass m(ctx, irrigation.data());
    m.sweepThreads = gwflowclass::SweepThreads::One;
    m.RunTimeStep(1, 1, 1, 2000);
    if (sweepAgain) m.IterateLayer(1);
    std::vector<double> h(m.layers[1].h);
    m.ReleaseMemory();
    return h;
  };
  const std::vector<double> twice = topHeads("2", false), onceAndAgain = topHeads("1", true);
  ASSERT_EQ(onceAndAgain.size(), twice.size());
  EXPECT_NE(topHeads("1", false), twice);  // the second sweep moved them
  EXPECT_EQ(std::memcmp(onceAndAgain.data(), twice.data(), twice.size() * sizeof(double)), 0);
}

}  // namespace
}  // namespace tarnu
