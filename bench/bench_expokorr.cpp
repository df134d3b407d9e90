// Seconds per corrected step of the radiation correction on a generated
// mountainous elevation model of 1000 x 1000 cells of 100 m (valleys and
// ridges from 300 to about 3300 m): a high noon sun (parallel rays), a low
// morning sun (rays marked in order) and a daily step in four sub-intervals,
// all with cast shadows and the temperature correction, at 1, 2, 4, 8 threads.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "control/derived_grids.h"
#include "framework/gridpool.h"
#include "meteo/expokorr.h"

namespace {

using namespace tarnu;
namespace fs = std::filesystem;

// Times the radiation correction on a generated terrain whose grids are held in one Mountains
// object. Its constructor registers the grids in a pool, fills elevation before deriving slope and
// aspect from it, and then builds an hourly and a daily module that share those grids. The
// benchmark selects a module and an hour by its first argument, repeats that one step of 21 June,
// and afterwards reads sun elevation and shadow share from the module. These extra counters show
// which situation was measured.
constexpr int kSide = 1000;
constexpr float kCell = 100.0f;  // [m]
constexpr float kNodata = -9999.0f;

// Elevation [m] of a cell: long ridges crossed by shorter ones and a rise to the south-east.
float mountainElevation(int r, int c) {
  // At row 0, column 0 both x and y are 0, which leaves 300 + 500 = 800 m; the rise adds 0.6 m per
  // row and per column.
  const double x = c * 0.013, y = r * 0.011;
  const double ridges = 900.0 * std::fabs(std::sin(x + 0.6 * std::sin(y * 0.7))) +
                        500.0 * std::fabs(std::cos(0.7 * y + 0.3 * x)) + 250.0 * std::sin(2.3 * x) * std::cos(1.9 * y);
  return static_cast<float>(300.0 + 1.2 * (r + c) * 0.5 + ridges);
}

// The modules are declared last and so destroyed first, before the pool, column ranges and console
// whose addresses they are given.
struct Mountains {
  std::ostringstream console;
  fs::path dir = fs::temp_directory_path() / "tarnu_bench_expokorr";
  GridPool pool;
  std::unique_ptr<modelobject> helper;
  FloatMatrix zones, elevation, aspect, slope, temperature, sunshine;
  // Each row's range spans columns 1 to kSide, so no cell is left out; the extra entry lets rows
  // be indexed from 1.
  std::vector<ColumnRange> columns = std::vector<ColumnRange>(kSide + 1, ColumnRange{1, kSide});
  std::unique_ptr<expokorrklasse> hourly, daily;

  // The pool is given the address of the member matrix, so a Mountains object must stay where it
  // was built.
  void add(int entry, const std::string& name, FloatMatrix& g) {
    g = FloatMatrix::allocate(console, kSide + 1, kSide + 1, name.c_str());
    helper->RegisterGrid(entry, name, &g, nullptr, 0, name, 0);
  }

  std::unique_ptr<expokorrklasse> module(const char* minutes, const char* splittings) {
    // The minutes are part of the name, so the hourly and the daily module each have their own
    // control file.
    const fs::path control = dir / (std::string("control_") + minutes + ".$$$");
    std::ofstream(control) << "[radiation_correction]\n1 active\n" << minutes << " minutes\n2 method\n"
                           << (dir / "tkorr").string() << "\n0\n2.0 spread\n" << (dir / "exkorr").string()
                           << "\n0\n" << (dir / "shadow").string() << "\n0\n1 steps\n" << splittings << "\n";
    int err = 0;
    ModuleContext c;
    c.err = &err;
    c.out = &console;
    c.sectionName = "radiation_correction";
    c.latitude = 47.0f;
    c.longitude = 11.0f;
    c.referenceMeridian = 15.0f;
    c.cellSize = kCell;
    c.nodata = kNodata;
    c.controlFileCopyPath = control.string();
    c.consoleInterval = 24;
    c.gridPool = &pool;
    c.validColumnRange = columns.data();
    c.ncols = kSide;
    c.nrows = kSide;
    c.endDate = ModelDate{24, 31, 12, 2001};
    auto m = std::make_unique<expokorrklasse>(c);
    if (err != 0) throw std::runtime_error("radiation correction not built: " + console.str());
    return m;
  }

  Mountains() {
    fs::create_directories(dir);
    helper = std::make_unique<modelobject>(console, "x");
    helper->gridPool = &pool;
    add(1, "[zone_grid]", zones);
    add(2, "[elevation_model]", elevation);
    add(3, "slope_aspect", aspect);
    add(4, "slope_angle", slope);
    add(5, "temperature", temperature);
    add(6, "sunshine_duration", sunshine);
    // Elevation also covers a border of one cell, because the slopes at row 1 and row 1000 read
    // rows 0 and 1001, and likewise for columns.
    for (int r = 0; r <= kSide + 1; ++r)
      for (int c = 0; c <= kSide + 1; ++c) elevation[r][c] = mountainElevation(r, c);
    for (int r = 1; r <= kSide; ++r)
      for (int c = 1; c <= kSide; ++c) {
        zones[r][c] = 1.0f;
        const SlopeAspect sa = slopeAndAspect(elevation[r - 1][c], elevation[r + 1][c], elevation[r][c - 1],
                                              elevation[r][c + 1], kCell);
        slope[r][c] = sa.slope;
        aspect[r][c] = sa.aspect;
        temperature[r][c] = 5.0f;
        sunshine[r][c] = 0.7f;
      }
    // Built last, when all six grids are registered and filled; the second argument is the number
    // of sub-intervals.
    hourly = module("60", "1");
    daily = module("1440", "4");
  }
};

// One terrain serves all runs; it is built at the first call, outside the timed loop.
Mountains& mountains() {
  static Mountains m;
  return m;
}

// Args: case (0 noon sun, 1 morning sun, 2 daily step in four parts), threads.
void BM_RadiationCorrectionStep(benchmark::State& state) {
  Mountains& m = mountains();
  const int which = static_cast<int>(state.range(0));
  // Both sun positions use the hourly module and differ only in the hour passed to it, 13 or 6.
  expokorrklasse& module = which == 2 ? *m.daily : *m.hourly;
  const std::int64_t hour = which == 0 ? 13 : which == 1 ? 6 : 24;
  omp_set_num_threads(static_cast<int>(state.range(1)));
  for (auto _ : state) {
    module.RunTimeStep(hour, 21, 6, 2001);
    benchmark::DoNotOptimize(module.radiationCorrectionGrid[kSide / 2][kSide / 2]);
  }
  double shaded = 0.0;
  // Counted after timing, from the shadow grid the last step left. Only cells holding exactly 1
  // count, so 250000 of them give a share of 0.25.
  for (int r = 1; r <= kSide; ++r)
    for (int c = 1; c <= kSide; ++c) shaded += module.shadowGrid[r][c] == 1.0f ? 1.0 : 0.0;
  state.counters["s/step"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["sunElev[rad]"] = module.sunElevation;
  state.counters["shaded[-]"] = shaded / (kSide * kSide);
}
// Three cases at four thread counts make twelve runs. Three iterations suffice for a fixed count
// here, as every iteration repeats the same date and hour.
BENCHMARK(BM_RadiationCorrectionStep)
    ->ArgsProduct({{0, 1, 2}, {1, 2, 4, 8}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
