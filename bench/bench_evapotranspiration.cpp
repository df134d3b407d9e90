// Seconds per hourly Penman-Monteith step of potential evapotranspiration on
// a generated basin of 1000 x 1000 cells of 100 m in four sub-basins, with one
// vegetation layer and with three, at 1, 2, 4 and 8 threads. Each benchmark
// runs the hours of May one after the other (744 steps; TARNU_BENCH_STEPS
// sets fewer), so dark, sunrise and sunlit steps all count.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_pool.h"
#include "bench/bench_steps.h"
#include "control/multilayer_landuse.h"
#include "framework/gridpool.h"
#include "surface/etpetr.h"

namespace {

using namespace tarnu;
namespace fs = std::filesystem;

// Builds synthetic basins in memory and times the potential evapotranspiration module on them,
// hour by hour. A Basin first fills named grids in its inherited pool, then writes a control file
// to the temporary folder, and last constructs the module from both. The benchmark picks a basin
// by layer count, sets the thread count and runs the steps. Basins live as long as the process, so
// runs at different thread counts reuse the same module, while the calendar starts again at hour 1
// of 1 May.
constexpr int kSide = 1000;
constexpr float kNodata = -9999.0f;

const char* const kSection =
    "1 method\n"
    "0.5 0.5 0.6 0.7 0.8 0.9 0.9 0.9 0.8 0.7 0.6 0.5\n"
    "0.22 0.22 0.22 0.29 0.29 0.28 0.26 0.25 0.23 0.22 0.22 0.22\n"
    "0.5 fk\n";

// The module is declared last and so destroyed first, before the multilayer table whose address it
// is given and before the inherited pool.
struct Basin : bench::BenchPool {
  fs::path dir = fs::temp_directory_path() / "tarnu_bench_evapotranspiration";
  std::vector<MultilayerLanduse> multilayer;
  int layers = 1;
  std::unique_ptr<verdunstungsmodellklasse> module;

  // Cells are numbered from 1 to kSide in both directions; value may return any type that converts
  // to float.
  template <class F>
  void fill(const std::string& name, F value) {
    FloatMatrix& g = add(name, 0.0f);
    for (int r = 1; r <= kSide; ++r)
      for (int c = 1; c <= kSide; ++c) g[r][c] = static_cast<float>(value(r, c));
  }

  explicit Basin(int layerCount) : BenchPool(kSide), layers(layerCount) {
    fs::create_directories(dir);
    setZones(4);
    // The quadrants give the zones 1 to 4 announced by setZones: row 501, column 500 gives 1 + 2 +
    // 0 = 3.
    fill("[zone_grid]", [](int r, int c) { return 1 + (r > kSide / 2 ? 2 : 0) + (c > kSide / 2 ? 1 : 0); });
    fill("[elevation_model]", [](int r, int c) { return 400.0 + 1500.0 * std::fabs(std::sin(r * 0.01) * std::cos(c * 0.013)); });
    fill("temperature", [](int r, int c) { return 8.0 + 4.0 * std::sin(r * 0.007 + c * 0.003); });
    fill("global_radiation", [](int r, int c) { return 250.0 + 150.0 * std::cos(r * 0.004 - c * 0.006); });
    fill("sunshine_duration", [](int r, int c) { return 0.5 + 0.4 * std::sin(r * 0.002 + c * 0.005); });
    fill("air_humidity", [](int r, int c) { return 0.65 + 0.2 * std::cos(r * 0.003 + c * 0.002); });
    fill("wind_speed", [](int, int c) { return 2.5 + 1.5 * std::sin(c * 0.004); });
    fill("albedo", [](int r, int c) { return 0.15 + 0.05 * ((r + c) % 3); });
    fill("SurfaceEvaporationResistance", [](int, int) { return 250.0; });
    // With one layer this block is skipped: the table stays empty and the module gets a null
    // pointer for it.
    if (layers > 1) {
      fill("landuse", [](int, int) { return 1.0; });
      multilayer.assign(2, MultilayerLanduse{});
      multilayer[0].code = 1;
      multilayer[1].code = 1;
      multilayer[1].layerCount = layers;
    }
    for (int k = 1; k <= layers; ++k) {
      const std::string n = std::to_string(k);
      // Lower layers are thinner: for k = 2 the factor is 0.5, so the leaf area index runs from
      // 0.5 to 2.5 and the coverage is 0.55.
      const double lower = 1.0 / k;
      // Layers below the first have gaps at one cell in seventeen, such as row 1, column 14 (3 +
      // 14 = 17); the first layer covers every cell.
      fill("landuse" + n, [&](int r, int c) { return (k > 1 && (r * 3 + c) % 17 == 0) ? kNodata : 1.0f; });
      fill("leaf_area_index" + n, [&](int r, int c) { return lower * (1.0 + 4.0 * (((r / 7) + (c / 5)) % 5) / 4.0); });
      fill("root_depth" + n, [](int, int) { return 0.5; });
      fill("vegetation_coverage_degree" + n, [&](int, int) { return 0.9 * lower + 0.1; });
      fill("SurfaceCanopyResistance" + n, [](int r, int) { return 50.0 + (r % 4) * 10.0; });
      fill("SurfaceIntercepResistance" + n, [](int, int) { return 0.0; });
      fill("RoughnessLength" + n, [&](int r, int c) { return 0.05 + lower * (((r + c) / 9) % 3); });
    }
    const fs::path control = dir / "control.$$$";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the module is constructed with its path.
    std::ofstream(control) << "[evapotranspiration]\n1 active\n60 minutes\n" << kSection
                           << (dir / "etp.grd").string() << "\n0\n" << (dir / "etp.sta").string() << " 0\n"
                           << (dir / "etr.grd").string() << "\n0\n" << (dir / "etr.sta").string() << " 0\n"
                           << (dir / "evp.grd").string() << "\n0\n" << (dir / "evp.sta").string() << " 0\n"
                           << (dir / "evr.grd").string() << "\n0\n" << (dir / "evr.sta").string() << " 0\n"
                           << (dir / "evs.grd").string() << "\n0\n" << (dir / "evs.sta").string() << " 0\n"
                           << (dir / "eip.grd").string() << "\n0\n" << (dir / "eip.sta").string() << " 0\n"
                           << (dir / "rgex.sta").string() << " 0\n"
                           << "0.23 0.44 0.33 0.0\n0.072 -0.808 1.749 -0.239\n0.70 0.05\n5000\n"
                              "6 7 8 9 10 10 10 10 9 8 7 6\n0.5 0.0\n";
    int err = 0;
    ModuleContext c = context(err, "evapotranspiration", control.string(), 100.0f, kNodata, ModelDate{24, 31, 5, 2014});
    c.latitude = 47.0f;
    c.longitude = 11.0f;
    c.referenceMeridian = 15.0f;
    c.multilayerTable = multilayer.empty() ? nullptr : multilayer.data();
    module = std::make_unique<verdunstungsmodellklasse>(c);
    if (err != 0) throw std::runtime_error("evapotranspiration not built: " + console.str());
  }
};

// The first call builds both basins, whichever is asked for; it comes before the timed loop, so
// the set-up is not measured.
Basin& basin(int layers) {
  static Basin one(1);
  static Basin three(3);
  return layers == 1 ? one : three;
}

// Args: vegetation layers (1 or 3), threads.
void BM_PenmanMonteithHourlyStep(benchmark::State& state) {
  Basin& b = basin(static_cast<int>(state.range(0)));
  omp_set_num_threads(static_cast<int>(state.range(1)));
  int step = 0;
  for (auto _ : state) {
    // Step 0 is hour 1 of day 1, step 24 is hour 1 of day 2 and step 743 is hour 24 of day 31;
    // further steps would begin the month again.
    const std::int64_t hour = step % 24 + 1;
    const std::int64_t day = (step / 24) % 31 + 1;
    b.module->ComputePotentialEvapotranspiration(hour, day, 5, 2014);
    benchmark::DoNotOptimize(b.module->potTranspiration[0][kSide / 2][kSide / 2]);
    ++step;
  }
  // The inverted rate is elapsed time divided by steps: 744 steps in 37.2 s show as 0.05 s.
  state.counters["s/step"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Wall-clock time is what shows the gain from more threads. The fixed iteration count makes every
// thread count run the same hours, which differ in cost.
BENCHMARK(BM_PenmanMonteithHourlyStep)
    ->ArgsProduct({{1, 3}, {1, 2, 4, 8}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(tarnu::bench::benchSteps());

}  // namespace

BENCHMARK_MAIN();
