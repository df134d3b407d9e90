// Seconds per hourly step of the unsaturated zone (the whole RunTimeStep: the
// parallel soil columns and the serial runoff formation around them) on a
// generated basin of 200 x 200 cells of 100 m in four sub-basins with
// travel-time zones 1 to 4, ten soil layers and grass, at 1 and 8 threads.
// The counters give the serial part (queues, gather, runoff tables,
// statistics, grid output) per step and its share of the step. Each benchmark
// runs 48 hours of storms and dry spells one after the other
// (TARNU_BENCH_STEPS sets another number).
#include <benchmark/benchmark.h>

#include <omp.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_steps.h"
#include "control/landuse_class.h"
#include "bench/bench_pool.h"
#include "framework/gridpool.h"
#include "soil/unsatzon.h"
#include "tests/soil/soil_column_fixture.h"

namespace {

using namespace tarnu;
namespace fs = std::filesystem;

constexpr int kSide = 200;
constexpr float kNodata = -9999.0f;

int unsatSteps() { return std::getenv("TARNU_BENCH_STEPS") != nullptr ? tarnu::bench::benchSteps() : 48; }

// The module with its parallel soil columns timed on their own.
class TimedUnsat : public unsatzonmodellklasse {
public:
  using unsatzonmodellklasse::unsatzonmodellklasse;
  double columnSeconds = 0.0;
  void ComputeSoilColumns(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) override {
    const auto start = std::chrono::steady_clock::now();
    unsatzonmodellklasse::ComputeSoilColumns(hour, day, month, year);
    columnSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

struct Basin : bench::BenchPool {
  fs::path dir = fs::temp_directory_path() / "tarnu_bench_unsat_runoff";
  std::vector<SoilType> soils;
  std::vector<LanduseClass> landuse;
  std::unique_ptr<TimedUnsat> module;
  FloatMatrix* rain = nullptr;
  FloatMatrix* demand = nullptr;
  FloatMatrix* demand0 = nullptr;
  FloatMatrix* evaporation = nullptr;
  std::vector<FloatMatrix*> sums;  // the grids the step adds to

  Basin() : BenchPool(kSide) {
    fs::create_directories(dir);
    FloatMatrix& zones = add("[zone_grid]", 1.0f);
    add("[elevation_model]", 800.0f);
    FloatMatrix& own = add("zonegrid_soilmodel", 1.0f);
    for (int r = 1; r <= kSide; ++r)
      for (int c = 1; c <= kSide; ++c)
        zones[r][c] = own[r][c] = static_cast<float>(1 + (r > kSide / 2 ? 2 : 0) + (c > kSide / 2 ? 1 : 0));
    // Travel times of up to four hours towards the eastern edge of each quadrant [s].
    FloatMatrix& times = add("flow_times", 3600.0f);
    for (int r = 1; r <= kSide; ++r)
      for (int c = 1; c <= kSide; ++c) times[r][c] = 3600.0f * static_cast<float>(1 + (c - 1) % (kSide / 2) / 25);
    add("landuse1", 1.0f);
    add("vegetation_coverage_degree1", 0.7f);
    add("root_depth1", 0.35f);
    demand0 = &add("pot_transpiration0", 0.0f);
    demand = &add("pot_transpiration1", 0.0f);
    sums = {&add("real_transpiration0", 0.0f), &add("real_transpiration1", 0.0f)};
    evaporation = &add("potential_evaporation", 0.0f);
    sums.push_back(&add("real_evaporation", 0.0f));
    rain = &add("precipitation", 0.0f);
    add("slope_angle", 6.0f);
    add("soil_types", 1.0f);

    test::LayerParams top{0.1, 1e-4, 0.43, 0.045, 3.6, 1.56};
    test::LayerParams below{0.2, 5e-6, 0.40, 0.07, 1.0, 1.5};
    soils = {SoilType{}, test::soilOfLayers({top, top, top, below, below, below, below, below, below, below})};
    soils[0].code = 1;
    soils[1].code = 1;
    LanduseClass grass(1);
    grass.RootDist = 1.0f;
    grass.HReduDry = 150.0f;
    grass.TReduWet = 0.95f;
    grass.LimitReduWet = 0.5f;
    landuse = {LanduseClass(1), grass};

    std::ofstream control(dir / "control.$$$");
    control << "[unsatzon_model]\n1\n60\n2\n0\n0\n0\n0\n1e-5\n2\n";
    for (const char* n : {"QDRAIN", "GWSTAND", "GWN", "SB_1", "SB_2", "ROOT", "INFEX", "POND", "QD", "QI", "QB", "Qg",
                          "GWIN", "GWEX", "MACRO", "INFILT"}) {
      const std::string name = n;
      const bool on = name == "QD" || name == "QI" || name == "QB" || name == "Qg" || name == "GWN";
      control << (dir / (name + ".sta")).string() << (on ? " 2001\n" : " 0\n");
    }
    for (int k = 0; k < 24; ++k) control << (dir / ("grid" + std::to_string(k) + ".bin")).string() << "\n0\n";
    control << "0 0\nqb\ntheta\nhh\nother\netr\ninterflow\n1 4\n2 2 2 2\n1 1 1 1\n0.1 0.1 0.1 0.1\n4 4 4 4\n"
               "0.05 0.05 0.05 0.05\n0.1 0.1 0.1 0.1\n0\nstorage.ftz\n";
    control.close();
    int err = 0;
    ModuleContext c = context(err, "unsatzon_model", (dir / "control.$$$").string(), 100.0f, kNodata,
                              ModelDate{24, 31, 5, 2014});
    c.soilTable = soils.data();
    c.landuseTable = landuse.data();
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    module = std::make_unique<TimedUnsat>(c, nullptr);
    if (err == 0) module->InitTracers(err, 0, nullptr, nullptr, 0);
    fs::current_path(before);
    if (err != 0) throw std::runtime_error("unsaturated zone not built: " + console.str());
  }

  // Storms of up to 12 mm/h for five hours in every day and a half, moving
  // across the basin; a diurnal demand of up to 0.4 mm/h.
  void weatherOf(int step) {
    const int hour = step % 24;
    const float d = static_cast<float>(0.4 * std::max(0.0, std::sin((hour - 6) * 3.14159265 / 12.0)));
    for (int r = 1; r <= kSide; ++r)
      for (int c = 1; c <= kSide; ++c) {
        const int phase = (step + c / 20) % 36;
        (*rain)[r][c] = phase < 5 ? static_cast<float>(2 + 2 * phase) : 0.0f;
        (*demand)[r][c] = (*demand0)[r][c] = d;
        (*evaporation)[r][c] = 0.3f * d;
      }
    for (FloatMatrix* g : sums) g->fill(0.0f);
  }
};

Basin& basin() {
  static Basin b;
  return b;
}

// Arg: threads.
void BM_UnsatRunTimeStep(benchmark::State& state) {
  Basin& b = basin();
  omp_set_num_threads(static_cast<int>(state.range(0)));
  const fs::path before = fs::current_path();
  fs::current_path(b.dir);
  int step = 0;
  double total = 0.0;
  b.module->columnSeconds = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    b.weatherOf(step);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    b.module->RunTimeStep(step % 24 + 1, (step / 24) % 31 + 1, 5, 2014);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(b.module->Qg[0][1]);
    ++step;
  }
  fs::current_path(before);
  const double n = static_cast<double>(state.iterations());
  const double serial = total - b.module->columnSeconds;
  state.counters["s/step"] = total / n;
  state.counters["serial s/step"] = serial / n;
  state.counters["serial share"] = total > 0.0 ? serial / total : 0.0;
}
BENCHMARK(BM_UnsatRunTimeStep)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(unsatSteps());

}  // namespace

BENCHMARK_MAIN();
