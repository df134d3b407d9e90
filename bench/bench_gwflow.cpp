// Seconds per hourly groundwater step on a generated aquifer of 500 x 500
// cells of 50 m in two layers, maxiter 100 and a tolerance of 1e-4 m; reports
// the sweeps per step (both layers) and the cell updates per second. The top
// layer follows a water table that falls 2 mm an hour in the valley floor, so
// every step has work to do. 24 steps (TARNU_BENCH_STEPS sets another number).
// The sweeps take the faster of one thread and the pipeline of row bands unless
// TARNU_GW_SWEEPS forces one ("one", "pipeline"); TARNU_GW_TILES="rows columns"
// sets the bands' tile sizes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_pool.h"
#include "framework/gridpool.h"
#include "runoff/gwflow.h"

namespace {

using namespace tarnu;
namespace fs = std::filesystem;

constexpr int kSide = 500;
constexpr float kCellSize = 50.0f;  // [m]
constexpr float kNodata = -9999.0f;
constexpr float kTableFallPerStep = 0.002f;  // [m] in the valley floor

int stepsToRun() {
  const char* s = std::getenv("TARNU_BENCH_STEPS");
  const int n = s != nullptr ? std::atoi(s) : 24;
  return n > 0 ? n : 24;
}

struct Aquifer : bench::BenchPool {
  fs::path dir = fs::temp_directory_path() / "tarnu_bench_gwflow";
  std::unique_ptr<gwflowclass> module;
  FloatMatrix* distance = nullptr;

  Aquifer() : BenchPool(kSide) {
    fs::create_directories(dir);
    setZones(1);
    add("[zone_grid]", 1.0f);
    FloatMatrix& dem = add("[elevation_model]", 0.0f);
    add("groundwater_recharge", 0.0f);
    distance = &add("groundwater_distance", 0.0f);
    add("soil_types", 1.0f);
    add("baseflow", 0.0f);
    // A valley along the middle column, falling to the south; the table lies
    // 1 m below the floor and up to 6 m below the ridges.
    for (int r = 1; r <= kSide; ++r)
      for (int c = 1; c <= kSide; ++c) {
        const float across = std::fabs(static_cast<float>(c - kSide / 2)) / (kSide / 2);
        dem[r][c] = 400.0f - 0.05f * static_cast<float>(r) + 30.0f * across;
        (*distance)[r][c] = -1.0f - 5.0f * across;
      }
    const float thickness[] = {0, 20.0f, 30.0f}, k[] = {0, 1e-4f, 3e-5f}, storage[] = {0, 0.15f, 1e-4f};
    for (int l = 1; l <= 2; ++l) {
      const std::string n = std::to_string(l);
      add("aquifer_thickness_" + n, thickness[l]);
      add("gw_k_x_" + n, k[l]);
      add("gw_k_y_" + n, k[l]);
      add("gw_storage_coeff_" + n, storage[l]);
      FloatMatrix& fixH = add("gw_boundary_fix_h_" + n, kNodata);
      add("gw_boundary_fix_q_" + n, kNodata);
      // The deep layer drains out of the southern edge at a fixed head.
      if (l == 2)
        for (int c = 1; c <= kSide; ++c) fixH[kSide][c] = dem[kSide][c] - 25.0f;
    }
    add("gw_kolmation_1", 1e-8f);
    const auto f = [&](const std::string& n) { return (dir / n).string(); };
    std::ofstream control(dir / "control.$$$");
    control << "[groundwater_flow]\n1\n60\n1 method\n100 maxiter\n1e-4 maxerror\n1.0 alpha\n1.0 sor\n0 gridread\n"
               "2 layers\n0 0 control point\n" << f("cp.txt") << "\n0 ponds\n";
    for (int l = 1; l <= 2; ++l)
      for (const char* g : {"heads", "qx", "qy", "balance"}) control << f(g + std::to_string(l)) << "\n0\n";
    control.close();
    int err = 0;
    const ModuleContext c = context(err, "groundwater_flow", (dir / "control.$$$").string(), kCellSize, kNodata,
                                    ModelDate{24, 31, 5, 2014});
    module = std::make_unique<gwflowclass>(c, nullptr);
    if (err != 0) throw std::runtime_error("groundwater not built: " + console.str());
    // Tile sizes of the bands [cells].
    if (const char* t = std::getenv("TARNU_GW_TILES")) {
      std::istringstream sizes(t);
      sizes >> module->sweepTileRows >> module->sweepTileColumns;
    }
    if (const char* w = std::getenv("TARNU_GW_SWEEPS")) {
      if (std::string(w) == "one") module->sweepThreads = gwflowclass::SweepThreads::One;
      if (std::string(w) == "pipeline") module->sweepThreads = gwflowclass::SweepThreads::Pipeline;
    }
  }
};

void BM_GroundwaterHourly(benchmark::State& state) {
  const auto aquifer = std::make_unique<Aquifer>();
  Aquifer& a = *aquifer;
  int step = 0;
  double sweeps = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int r = 1; r <= kSide; ++r)
      for (int c = kSide / 2 - 10; c <= kSide / 2 + 10; ++c) (*a.distance)[r][c] -= kTableFallPerStep;
    state.ResumeTiming();
    a.module->RunTimeStep(step % 24 + 1, 10 + step / 24, 5, 2014);
    sweeps += a.module->layers[1].iterations + a.module->layers[2].iterations;
    ++step;
  }
  const double cells = static_cast<double>(kSide) * kSide;
  state.counters["s/step"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["sweeps/step"] = sweeps / static_cast<double>(state.iterations());
  state.counters["updates/s"] = benchmark::Counter(sweeps * cells, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GroundwaterHourly)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(stepsToRun());

}  // namespace

BENCHMARK_MAIN();
