// Seconds per hourly snow step (melt method 3) on a generated basin of
// 1000 x 1000 cells in four sub-basins, without and with a glacier grid, at
// 1 and 8 threads. Each benchmark runs the hours of a month one after the
// other (744 steps; TARNU_BENCH_STEPS sets fewer): snow falls in the cold
// hours and melts in the warm ones.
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
#include "framework/gridpool.h"
#include "surface/snowmod.h"

namespace {

using namespace tarnu;
namespace fs = std::filesystem;

constexpr int kSide = 1000;
constexpr float kNodata = -9999.0f;

struct Basin : bench::BenchPool {
  fs::path dir;
  std::unique_ptr<schneemodellklasse> module;
  DischargeTable qg;
  FloatMatrix* temperature = nullptr;
  FloatMatrix* precipitation = nullptr;

  // The two variants write into separate directories, so neither overwrites the control file of
  // the other.
  explicit Basin(bool glaciers) : BenchPool(kSide), dir(fs::temp_directory_path() / (glaciers ? "tarnu_bench_snow_g" : "tarnu_bench_snow")) {
    fs::create_directories(dir);
    setZones(4);
    FloatMatrix& zones = add("[zone_grid]", 1.0f);
    // Halves of the rows and columns give the zone: cell (500, 501) gets 1 + 0 + 1 = 2 and cell
    // (501, 501) gets 1 + 2 + 1 = 4.
    for (int r = 1; r <= kSide; ++r)
      for (int c = 1; c <= kSide; ++c) zones[r][c] = static_cast<float>(1 + (r > kSide / 2 ? 2 : 0) + (c > kSide / 2 ? 1 : 0));
    add("[elevation_model]", 1500.0f);
    temperature = &add("temperature", 0.0f);
    precipitation = &add("precipitation", 0.0f);
    add("wind_speed", 3.0f);
    add("albedo", 0.2f);
    add("landuse1", 1.0f);
    if (glaciers) {
      // Cells outside the first 250 rows and columns stay nodata, so the glacier lies wholly in
      // zone 1. Inside, cell (1, 1) gets 1 and cell (1, 2) gets 2.
      FloatMatrix& g = add("ice_firn", kNodata);
      for (int r = 1; r <= kSide / 4; ++r)
        for (int c = 1; c <= kSide / 4; ++c) g[r][c] = (r + c) % 3 == 0 ? 2.0f : 1.0f;
    }
    auto f = [&](const char* n) { return (dir / n).string(); };
    std::ofstream control(dir / "control.$$$");
    control << "[snow_model]\n1\n60\n3\n1.0\n0.5\n0.0\n0.1\n0.5\n2.5\n1.5\n0.4\n0.002\n1.5\n3.5\n0.45\n0.9\n";
    for (const char* n : {"rain", "snow", "days", "age"}) control << f(n) << ".grd\n0\n" << f(n) << ".sta 0\n";
    control << f("albedo.sta") << " 0\n" << f("out.grd") << "\n0\n" << f("out.sta") << " 2001\n" << f("melt.grd")
            << "\n0\n" << f("melt.sta") << " 0\n" << f("ssnow.grd") << "\n0\n" << f("sliq.grd") << "\n0\n"
            << f("sto.sta") << " 0\n" << f("ssto.grd") << "\n0\n0\n";
    if (glaciers)
      control << "[ice_firn]\n1\n7\n5\n4\n2\n1\n3\n1\n3\n10\n20\n5\n0\n0\n0\n" << f("firn.grd") << "\n0\n"
              << f("firn.sta") << " 2001\n" << f("ice.grd") << "\n0\n" << f("ice.sta") << " 2001\n"
              << f("glac.sta") << " 2001\n";
    // Closing flushes the text to disk before the module is given the path below.
    control.close();
    int err = 0;
    ModuleContext c = context(err, "snow_model", (dir / "control.$$$").string(), 100.0f, kNodata,
                              ModelDate{24, 31, 3, 2014});
    c.latitude = 47.0f;
    c.longitude = 11.0f;
    c.referenceMeridian = 15.0f;
    module = std::make_unique<schneemodellklasse>(c);
    if (err != 0) throw std::runtime_error("snow not built: " + console.str());
    // The table is a member because the module is handed its address; it has to live as long as
    // the module does.
    qg = FloatMatrix::allocate(console, 0, 4, "qg");
    module->SetQg(&qg);
  }

  // Cold nights with snowfall, warm afternoons with melt.
  void weatherOf(int step) {
    // The sine is zero at hour 9 and peaks at hour 15: row 0 would get 1 degree at hour 9, 7 at
    // hour 15 and -5 at hour 3. The row term then cools the grid by up to 2 degrees at row 1000.
    const double hour = step % 24;
    const float t = static_cast<float>(1.0 + 6.0 * std::sin((hour - 9.0) * 3.14159265 / 12.0));
    // Every fourth day is wet for all its 24 hours: steps 0 to 23 get 0.8, steps 24 to 95 none,
    // step 96 starts the next wet day.
    const float p = (step / 24) % 4 == 0 ? 0.8f : 0.0f;
    for (int r = 1; r <= kSide; ++r)
      for (int c = 1; c <= kSide; ++c) {
        (*temperature)[r][c] = t - 0.002f * static_cast<float>(r);
        (*precipitation)[r][c] = p;
      }
  }
};

// The first call builds both basins, whichever is asked for, and later runs reuse them.
Basin& basin(bool glaciers) {
  static Basin plain(false);
  static Basin withGlaciers(true);
  return glaciers ? withGlaciers : plain;
}

// Args: glacier grid (0 or 1), threads.
void BM_SnowHourlyStep(benchmark::State& state) {
  Basin& b = basin(state.range(0) != 0);
  omp_set_num_threads(static_cast<int>(state.range(1)));
  int step = 0;
  for (auto _ : state) {
    // Filling two grids of a million cells is kept out of the measured time.
    state.PauseTiming();
    b.weatherOf(step);
    state.ResumeTiming();
    // Hours run from 1 to 24 and days from 1 to 31: step 0 is hour 1 of day 1, step 743 hour 24 of
    // day 31.
    b.module->RunTimeStep(step % 24 + 1, (step / 24) % 31 + 1, 3, 2014);
    benchmark::DoNotOptimize(b.module->solid.grid[kSide / 2][kSide / 2]);
    ++step;
  }
  // The inverted rate is elapsed time over iterations: 744 steps in 37.2 s show as 0.05.
  state.counters["s/step"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Wall time is used because the work is spread over several threads. The fixed iteration count
// makes each of the four runs cover the same hours.
BENCHMARK(BM_SnowHourlyStep)->ArgsProduct({{0, 1}, {1, 8}})->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(tarnu::bench::benchSteps());

}  // namespace

BENCHMARK_MAIN();
