// Seconds per hourly surface-routing step on a generated basin of 500 x 500
// cells of 25 m in 20 sub-basins (TARNU_BENCH_SIDE sets another side, a
// multiple of 20: 1000 gives the cells of the whole model's benchmark, more
// than the processor's cache holds), at 1 and 8 threads, during a storm that
// puts 60 mm of direct flow on every cell each hour of a steep, smooth
// surface, so that the water crosses a cell within a minute and a step takes
// about 70 passes; reports the passes of a step, of them those that computed
// velocities and the moves of water they came to, the cell-passes per second
// and a checksum of the sub-basins' discharge over the steps, which must not
// depend on the thread count. 12 steps (TARNU_BENCH_STEPS sets another number).
// Without tracers or with one, whose every pass moves what it carries.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "control/landuse_class.h"
#include "control/tracer_info.h"
#include "bench/bench_pool.h"
#include "framework/gridpool.h"
#include "runoff/surfrout.h"

namespace {

using namespace tarnu;
namespace fs = std::filesystem;

int side() {
  const char* s = std::getenv("TARNU_BENCH_SIDE");
  const int n = s != nullptr ? std::atoi(s) : 500;
  return n >= 20 && n % 20 == 0 ? n : 500;
}

const int kSide = side();
const int kBlockRows = kSide / 4, kBlockColumns = kSide / 5;  // 4 x 5 sub-basins
constexpr float kCellSize = 25.0f;  // [m]
constexpr float kNodata = -9999.0f;
// A sealed, smooth surface: friction independent of depth and velocity.
constexpr float kSmoothStrickler = 90.0f;  // [m^(1/3)/s]
// Fall of the valley floor per row and rise of its sides per column [m].
constexpr float kFallPerRow = 6.0f, kRisePerColumn = 14.0f;
constexpr float kStormDirectFlow = 60.0f;  // [mm per hour] that the soil could not take

int stepsToRun() {
  const char* s = std::getenv("TARNU_BENCH_STEPS");
  const int n = s != nullptr ? std::atoi(s) : 12;
  return n > 0 ? n : 12;
}

struct Basin : bench::BenchPool {
  fs::path dir = fs::temp_directory_path() / "tarnu_bench_surface_routing";
  std::vector<double> kelsq = std::vector<double>(21, 180.0);
  std::vector<LanduseClass> landuse = std::vector<LanduseClass>(2);
  std::vector<TracerInfo> tracers = std::vector<TracerInfo>(2);
  std::unique_ptr<surfaceroutingclass> module;
  FloatMatrix baseflow;
  FloatMatrix* directflow = nullptr;
  FloatMatrix* directflowConc = nullptr;

  // The storm's direct flow, and its tracer in a pattern over the cells [mg/l].
  void rain() {
    directflow->fill(kStormDirectFlow);
    for (int r = 1; r <= kSide; ++r)
      for (int c = 1; c <= kSide; ++c) (*directflowConc)[r][c] = static_cast<float>((r + 3 * c) % 7);
  }

  explicit Basin(int tracerCount) : BenchPool(kSide) {
    fs::create_directories(dir);
    setZones(20);
    landuse[0].code = 1;  // number of classes
    landuse[1].code = 1;
    landuse[1].SR_cultivation = kOtherCultivation;
    landuse[1].SR_K_ST = kSmoothStrickler;
    FloatMatrix& zones = add("[zone_grid]", 1.0f);
    FloatMatrix& dem = add("[elevation_model]", 0.0f);
    add("landuse1", 1.0f);
    add("vegetation_coverage_degree1", 0.5f);
    add("soil_types", 1.0f);
    add("SurfStorSiltingUp", 0.0f);
    directflow = &add("directflow", 0.0f);
    add("interflow", 0.1f);
    FloatMatrix& depth = add("river_depth", 0.0f);
    FloatMatrix& width = add("river_width", 0.0f);
    add("river_links", 0.0f);
    FloatMatrix& times = add("flow_times", 1.0f);
    directflowConc = &add("_CONC_QD_1_", 0.0f);
    add("_CONC_QI_1_", 0.5f);
    // Each sub-basin a valley falling south towards the river in its middle column.
    for (int r = 1; r <= kSide; ++r)
      for (int c = 1; c <= kSide; ++c) {
        const int br = (r - 1) / kBlockRows, bc = (c - 1) / kBlockColumns;
        zones[r][c] = static_cast<float>(1 + br * 5 + bc);
        const int middle = bc * kBlockColumns + kBlockColumns / 2;
        const int across = std::abs(c - middle);
        dem[r][c] = 4000.0f - kFallPerRow * static_cast<float>(r) + kRisePerColumn * static_cast<float>(across);
        if (across == 0) depth[r][c] = width[r][c] = 1.0f;
        times[r][c] = static_cast<float>(1 + across / 20 + ((r - 1) % kBlockRows) / 40);
      }
    auto f = [&](const char* n) { return (dir / n).string(); };
    std::ofstream control(dir / "control.$$$");
    control << "[SurfaceRoutingModel]\n1\n60\n1\n";
    for (const char* n : {"qdsr", "qisr", "qbsr", "qgsr"}) control << f(n) << ".sta 2001\n";
    control << f("velocity.stk") << "\n0\n" << f("fluxes.stk") << "\n0\n"
            << "0.001\n20\n0.0001\n20\n10\n600\n0.01\n1.0\n0\n";
    control.close();
    int err = 0;
    ModuleContext c = context(err, "SurfaceRoutingModel", (dir / "control.$$$").string(), kCellSize, kNodata,
                              ModelDate{24, 31, 5, 2014});
    c.landuseTable = landuse.data();
    module = std::make_unique<surfaceroutingclass>(c);
    if (err != 0) throw std::runtime_error("surface routing not built: " + console.str());
    tracers[1].name = "chl";
    tracers[1].path = (dir / "").string();
    tracers[1].statExt = "sta";
    tracers[1].gridExt = "grd";
    tracers[1].maxConc = 10.0;
    module->InitTracers(err, tracerCount, tracerCount > 0 ? tracers.data() : nullptr, nullptr, 0);
    if (err != 0) throw std::runtime_error("surface routing zones: " + console.str());
    baseflow = FloatMatrix::allocate(console, tracerCount, 20, "baseflow");  // water and each tracer
    baseflow.fill(0.05f);
    module->SetQBb(&baseflow);
    module->SetKelsqd(kelsq.data());
    module->SetKelsqi(kelsq.data());
  }
};

// Args: threads, tracers (0 or 1). Each run starts from a fresh basin, so that
// the checksums of the runs can be compared.
void BM_SurfaceRoutingHourlyStorm(benchmark::State& state) {
  const auto basin = std::make_unique<Basin>(static_cast<int>(state.range(1)));
  Basin& b = *basin;
  omp_set_num_threads(static_cast<int>(state.range(0)));
  int step = 0;
  double passes = 0.0, velocityPasses = 0.0, moves = 0.0;
  double checksum = 0.0;  // sum of every sub-basin's discharge (and concentration) over the steps
  for (auto _ : state) {
    state.PauseTiming();
    b.rain();
    state.ResumeTiming();
    b.module->RunTimeStep(step % 24 + 1, 10 + step / 24, 5, 2014);
    benchmark::DoNotOptimize(b.module->Qg[0][20]);
    state.PauseTiming();
    for (std::size_t j = 1; j <= 20; ++j)
      for (int t = 0; t <= state.range(1); ++t) checksum += b.module->Qg[t][j];
    state.ResumeTiming();
    passes += b.module->lastPassCount;
    velocityPasses += b.module->lastVelocityPasses;
    moves += b.module->lastMovePasses;
    ++step;
  }
  const double cells = static_cast<double>(kSide) * kSide;
  state.counters["s/step"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  const double steps = static_cast<double>(state.iterations());
  state.counters["passes/step"] = passes / steps;
  state.counters["velocity-passes/step"] = velocityPasses / steps;
  state.counters["moves/step"] = moves / steps;
  state.counters["cell-passes/s"] = benchmark::Counter(passes * cells, benchmark::Counter::kIsRate);
  state.counters["Qg-sum"] = checksum;
  char label[48];
  std::snprintf(label, sizeof label, "Qg-sum %.17g", checksum);  // all digits, to compare the runs
  state.SetLabel(label);
}
BENCHMARK(BM_SurfaceRoutingHourlyStorm)->Args({1, 0})->Args({8, 0})->Args({1, 1})->Args({8, 1})->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(stepsToRun());

}  // namespace

BENCHMARK_MAIN();
