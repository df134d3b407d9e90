// Seconds per time step of a whole meteorological input (cell rule with
// scaling, limits, statistics) on a generated basin of 1000 x 1000 cells of
// 100 m: temperature from 150 and precipitation from 400 stations, inverse
// distance with the weight lists, at 1, 2, 4 and 8 threads. A few steps suffice per
// measurement: a month of 744 hourly steps costs 744 times one step.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/gridpool.h"
#include "framework/statistics_registry.h"
#include "meteo/meteoint.h"

namespace {

using namespace tarnu;
namespace fs = std::filesystem;

// Times one interpolation step of two meteorological inputs that are set up from files, as a model
// run would do it. Basin fills the grids, registers them in the pool, writes the station tables
// and a control file with one section per variable, and then constructs the two meteointerpol
// objects from them. It is built once, before the first timed loop, and the same two objects serve
// the cases of every thread count.
constexpr int kSide = 1000;
constexpr float kCell = 100.0f;  // [m]
constexpr float kNodata = -9999.0f;

// A linear congruential generator that relies on unsigned wrap-around modulo 2^32. The low bits of
// such a generator repeat after short periods, so the lowest eight are dropped. Seed 7 becomes
// 1025555898 and returns 4006077, which makes the first temperature station's altitude 300 + 77 =
// 377.
std::uint32_t nextRandom(std::uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return seed >> 8;
}

// Station table of n stations over the basin with `rows` daily records.
void writeStations(const fs::path& file, int n, int rows, bool precipitation, std::uint32_t seed) {
  // One pass fills four lines side by side, so that the n-th column of each belongs to the same
  // station. The seed is a copy, so equal arguments give an equal table.
  std::ostringstream alt, x, y, names;
  for (int i = 1; i <= n; ++i) {
    alt << " " << 300 + nextRandom(seed) % 2000;
    x << " " << static_cast<double>(nextRandom(seed) % 100000);
    y << " " << static_cast<double>(nextRandom(seed) % 100000);
    names << " s" << i;
  }
  std::ofstream f(file);
  f << "generated stations\nYY MM DD HH" << alt.str() << "\nYY MM DD HH" << x.str() << "\nYY MM DD HH"
    << y.str() << "\nYY MM DD HH" << names.str() << "\n";
  for (int d = 1; d <= rows; ++d) {
    f << "2001 1 " << d << " 24";
    for (int i = 1; i <= n; ++i) {
      // About a third of the precipitation values are dry; the others take a second draw and lie
      // between 0.0 and 29.9. Temperatures lie between -20.0 and 19.9.
      const double v = precipitation ? (nextRandom(seed) % 3 == 0 ? 0.0 : (nextRandom(seed) % 300) / 10.0)
                                     : static_cast<double>(nextRandom(seed) % 400) / 10.0 - 20.0;
      f << " " << v;
    }
    f << "\n";
  }
}

// The result and statistics files carry the section name, which keeps the two inputs from writing
// to the same files. The limits of -1000 and 1000 lie far outside the generated values.
std::string section(const std::string& name, const fs::path& stations, const fs::path& dir) {
  std::ostringstream s;
  s << "[" << name << "]\n1 method\n" << stations.string() << "\nnone regression\n"
    << (dir / (name + ".asc")).string() << " result\n0 write code\n1.0 scaling\n"
    << (dir / (name + ".sta")).string() << " 1001 statistics\n9999 nodata\n2 weight\n0.5 fraction\n"
    << "20000 radius\n0 slope\n1 ratio\n-1000 lower\n-1000 below\n1000 upper\n1000 above\n0 SzenUse\n";
  return s.str();
}

// The inputs receive raw pointers to the pool, the registry and the tables. They are declared last
// and so are destroyed first, while what they point to still exists.
struct Basin {
  std::ostringstream console;
  fs::path dir = fs::temp_directory_path() / "tarnu_bench_meteo_step";
  GridPool pool;
  StatisticsRegistry registry;
  std::unique_ptr<modelobject> helper;
  FloatMatrix zones, elevation, area, coordX, coordY;
  std::vector<std::int32_t> zoneIndex = std::vector<std::int32_t>(32768, 0);
  std::vector<ZoneRecord> zoneTable = std::vector<ZoneRecord>(3);
  std::vector<ColumnRange> columns = std::vector<ColumnRange>(kSide + 1, ColumnRange{1, kSide});
  std::vector<int> outputCodes = {0};
  std::unique_ptr<meteointerpol> inputs[2];

  // The pool gets the address of g, so g has to be a member that lives as long as the pool is
  // used, not a local matrix.
  void add(int entry, const std::string& name, FloatMatrix& g) {
    g = FloatMatrix::allocate(console, kSide, kSide, name.c_str());
    helper->RegisterGrid(entry, name, &g, nullptr, 0, name, 0);
  }

  Basin() {
    fs::create_directories(dir);
    helper = std::make_unique<modelobject>(console, "x");
    helper->gridPool = &pool;
    add(1, "[zone_grid]", zones);
    add(2, "[elevation_model]", elevation);
    add(3, "RelCellArea", area);
    add(4, "CoordX", coordX);
    add(5, "CoordY", coordY);
    for (int r = 1; r <= kSide; ++r)
      for (int c = 1; c <= kSide; ++c) {
        zones[r][c] = c <= kSide / 2 ? 1.0f : 2.0f;
        elevation[r][c] = 400.0f + static_cast<float>(r + c);
        area[r][c] = 1.0f;
        coordX[r][c] = static_cast<float>(c - 1) * kCell;
        // Row 1 is the northern edge: its y is 99900 m, and that of row 1000 is 0.
        coordY[r][c] = static_cast<float>(kSide - r) * kCell;
      }
    zoneIndex[1] = 1;
    zoneIndex[2] = 2;
    const double half = kSide * kSide / 2.0;
    // Entry 0 holds the area of the whole basin here, 10000 km², whereas entries 1 and 2 describe
    // one half of the grid each.
    zoneTable[0].areaFraction = kSide * kSide * kCell * kCell / 1e6;
    zoneTable[1] = ZoneRecord{half, half, 1.0, 0.5, half};
    zoneTable[2] = ZoneRecord{half, half, 2.0, 0.5, half};
    writeStations(dir / "temperature.txt", 150, 4, false, 7u);
    writeStations(dir / "precipitation.txt", 400, 4, true, 11u);
    const fs::path control = dir / "control.$$$";
    // The temporary stream is closed at the end of this statement, so the control file is complete
    // before the constructors below read it.
    std::ofstream(control) << section("temperature", dir / "temperature.txt", dir)
                           << section("precipitation", dir / "precipitation.txt", dir);
    const char* names[2] = {"temperature", "precipitation"};
    for (int k = 0; k < 2; ++k) {
      int err = 0;
      inputs[k] = std::make_unique<meteointerpol>(
          err, console, &registry, kStatisticsRegistryCapacity, names[k], 0.0f, 0.0f, 0.0f, kCell, kNodata,
          control.string(), 24, 0, outputCodes.data(), &pool, pool.firstFreeEntry(), zoneIndex.data(),
          zoneTable.data(), columns.data(), 2, 2, nullptr, 0, 0, nullptr, kSide, kSide, 24, 1, 1, 2001, 24, 4,
          1, 2001, nullptr, nullptr);
    }
  }
};

Basin& basin() {
  static Basin b;
  return b;
}

// Args: variable (0 temperature, 1 precipitation), threads.
void BM_MeteoStep(benchmark::State& state) {
  meteointerpol& m = *basin().inputs[state.range(0)];
  // The setting outlasts a benchmark case, so each case sets its own count before the loop.
  omp_set_num_threads(static_cast<int>(state.range(1)));
  ModelDate d;
  m.GetCurrentDate(d);
  for (auto _ : state) {
    m.InterpolateTimeStep(d.hour, d.day, d.month, d.year);
    benchmark::DoNotOptimize(m.resultGrid[kSide / 2][kSide / 2]);
  }
  // The inverted rate is time over iterations: 4 steps in 2 s show as 0.5 s/step.
  state.counters["s/step"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // An input without a weight table reports 0 entries per cell.
  const double entries = m.weightTable ? static_cast<double>(m.weightTable->entryCount()) : 0.0;
  state.counters["entries/cell"] = entries / (kSide * kSide);
}
BENCHMARK(BM_MeteoStep)
    ->ArgsProduct({{0, 1}, {1, 2, 4, 8}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
