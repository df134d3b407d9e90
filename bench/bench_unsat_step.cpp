// Seconds per hourly soil-column step of the unsaturated zone on a generated
// basin of 200 x 200 cells in four sub-basins: ten layers of 0.1-0.4 m (2 m),
// three van Genuchten soils (sand, loam, clay profiles), one vegetation layer;
// storms of 2-20 mm/h between dry spells and a diurnal potential rate of
// 0-0.5 mm/h. Method 2, and method 3 with a 60 s minimum sub-step, at 1, 2, 4
// and 8 threads; each run starts from the same state and runs the hours of 30
// days one after the other (720 steps; TARNU_BENCH_STEPS sets fewer). The
// counters: seconds per step, cell-substeps per second and core, the mean
// flux rounds and LimitFlux passes per cell-substep, and a checksum of the
// state grids that must be the same at every thread count. A last run builds
// 1000 x 1000 cells, takes a few steps and reports the peak memory. The
// tracer runs compare 0 and 3 tracers (a load tracer, a concentration tracer
// and a decaying load tracer) at one thread: the added cost per cell-substep.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_steps.h"
#include "control/landuse_class.h"
#include "control/tracer_info.h"
#include "framework/gridpool.h"
#include "soil/unsatzon.h"
#include "tests/soil/soil_column_fixture.h"

namespace {

using namespace tarnu;
namespace fs = std::filesystem;

constexpr float kNodata = -9999.0f;
constexpr double kPi = 3.14159265358979;

// Ten layers of 2 m in all [m]; per profile the layers' ksat [m/s], theta_s, theta_r, alpha [1/m], n.
const double kThickness[10] = {0.1, 0.1, 0.1, 0.15, 0.15, 0.2, 0.2, 0.3, 0.3, 0.4};
SoilType profile(int code, double ksat, double thetaS, double thetaR, double alpha, double n) {
  std::vector<test::LayerParams> layers;
  for (int l = 0; l < 10; ++l) {
    const double deeper = 1.0 - 0.06 * l;  // denser with depth
    layers.push_back({kThickness[l], ksat * deeper * deeper, thetaS * deeper, thetaR, alpha, n});
  }
  SoilType s = test::soilOfLayers(layers);
  s.code = code;
  return s;
}

// The module with the counters of its threads' work.
class CountedUnsat : public unsatzonmodellklasse {
public:
  using unsatzonmodellklasse::unsatzonmodellklasse;
  void counts(std::int64_t& subSteps, std::int64_t& rounds, std::int64_t& passes) const {
    subSteps = rounds = passes = 0;
    for (const auto& w : stepWork_) {
      subSteps += w->subSteps;
      rounds += w->rounds;
      passes += w->limitFluxPasses;
    }
  }
};

struct Basin {
  Basin(int cells, int method, int tracerCount = 0) : side(cells) {
    dir = fs::temp_directory_path() / ("tarnu_bench_unsat_" + std::to_string(side) + "_" + std::to_string(method));
    fs::create_directories(dir);
    columns.assign(static_cast<std::size_t>(side) + 1, ColumnRange{1, side});
    columns[0] = ColumnRange{0, 0};
    soils = {SoilType{}, profile(1, 8e-5, 0.43, 0.045, 14.5, 2.68), profile(2, 3e-6, 0.43, 0.078, 3.6, 1.56),
             profile(3, 5e-7, 0.38, 0.068, 0.8, 1.09)};
    soils[0].code = 3;
    LanduseClass grass(1);
    grass.RootDist = 1.0f;
    grass.HReduDry = 150.0f;
    grass.TReduWet = 0.95f;
    grass.LimitReduWet = 0.5f;
    landuse = {LanduseClass(1), grass};

    FloatMatrix& zones = add("zones", 1.0f, 1);
    add("[elevation_model]", 500.0f, 2);
    add("zonegrid_soilmodel", zones);
    for (int r = 1; r <= side; ++r)
      for (int c = 1; c <= side; ++c)
        zones[r][c] = static_cast<float>(1 + (r > side / 2 ? 2 : 0) + (c > side / 2 ? 1 : 0));
    FloatMatrix& soil = add("soil_types", 1.0f);
    for (int r = 1; r <= side; ++r)
      for (int c = 1; c <= side; ++c) soil[r][c] = static_cast<float>(1 + (r / 17 + c / 23) % 3);
    add("landuse1", 1.0f);
    add("root_depth1", 0.6f);
    add("vegetation_coverage_degree1", 0.8f);
    add("slope_angle", 5.0f);
    for (const char* n : {"real_transpiration0", "real_transpiration1", "real_evaporation"}) add(n, 0.0f);
    rain = &add("precipitation", 0.0f);
    transpiration0 = &add("pot_transpiration0", 0.0f);
    transpiration1 = &add("pot_transpiration1", 0.0f);
    evaporation = &add("potential_evaporation", 0.0f);

    std::ofstream control(dir / "control.$$$");
    control << "[unsatzon_model]\n1\n60\n" << method << "\n0\n0\n0\n0\n1e-5\n2\n";
    for (int k = 0; k < 16; ++k) control << "none" << k << ".sta 0\n";
    for (int k = 0; k < 24; ++k) control << "grid" << k << ".bin\n0\n";
    control << "0 0\nqb.txt\ntheta.txt\nhh.txt\nother.txt\netr.txt\ninterflow.txt\n1 2 3 4\n2 2 2 2\n1 1 1 1\n"
            << "0.1 0.1 0.1 0.1\n4 4 4 4\n0.05 0.05 0.05 0.05\n0.1 0.1 0.1 0.1\n0\nstorage.ftz\n";
    if (method == 3) control << "60\nsub.sta 0\nsubsteps.bin\n0\n";
    control << "[SurfaceRoutingModel]\n0\n60\n";
    control.close();

    const fs::path before = fs::current_path();
    fs::current_path(dir);
    int err = 0;
    ModuleContext c;
    c.err = &err;
    c.out = &console;
    c.sectionName = "unsatzon_model";
    c.controlFileCopyPath = (dir / "control.$$$").string();
    c.cellSize = 100.0f;
    c.nodata = kNodata;
    c.gridPool = &pool;
    c.validColumnRange = columns.data();
    c.ncols = side;
    c.nrows = side;
    c.soilTable = soils.data();
    c.landuseTable = landuse.data();
    c.endDate = ModelDate{24, 30, 6, 2014};
    module = std::make_unique<CountedUnsat>(c, nullptr);
    if (err == 0 && tracerCount > 0) {
      tracers.resize(static_cast<std::size_t>(tracerCount) + 1);
      for (int t = 1; t <= tracerCount; ++t) {
        TracerInfo& info = tracers[static_cast<std::size_t>(t)];
        info.name = "tr" + std::to_string(t);
        info.evaporating = t == 2 ? 1 : 0;
        info.radioactive = t == 3 ? 1 : 0;
        info.halfTime = t == 3 ? 12.3 : -9999.0;
        info.soilIni = 1.0;
        info.gwIni = 2.0;
        info.statExt = "sta";
        info.gridExt = "grd";
        add("concflux_tracer_" + std::to_string(t) + "_interception_model", 0.5f * static_cast<float>(t));
      }
      module->InitTracers(err, tracerCount, tracers.data(), nullptr, 0);
    }
    fs::current_path(before);
    if (err != 0) throw std::runtime_error("unsaturated zone not built: " + console.str());
  }

  FloatMatrix& add(const std::string& name, float value, int entry = 0) {
    grids.push_back(std::make_unique<FloatMatrix>(FloatMatrix::allocate(console, side, side, name.c_str())));
    grids.back()->fill(value);
    add(name, *grids.back(), entry);
    return *grids.back();
  }
  void add(const std::string& name, FloatMatrix& g, int entry = 0) {
    GridPoolEntry& e = pool[entry > 0 ? entry : pool.firstFreeEntry()];
    e.internalName = name;
    e.fileName = name + ".asc";
    e.grid = &g;
    e.registered = true;
  }

  // Hour `step` of the run: a storm front crossing the basin every few days, its
  // intensity 2-20 mm/h, dry between; the potential rates follow the sun.
  void weatherOf(int step) {
    const int hour = step % 24;
    const float demand = static_cast<float>(0.5 * std::max(0.0, std::sin((hour - 6) * kPi / 12.0)));  // [mm/h]
    for (int r = 1; r <= side; ++r)
      for (int c = 1; c <= side; ++c) {
        const int phase = (step + (r + c) * 40 / side) % 60;  // 60-hour cycle, shifted across the basin
        (*rain)[r][c] = phase < 8 ? static_cast<float>(2.0 + 18.0 * std::sin((phase + 0.5) * kPi / 8.0)) : 0.0f;
        (*transpiration0)[r][c] = (*transpiration1)[r][c] = demand;
        (*evaporation)[r][c] = 0.3f * demand;
      }
  }

  // FNV-1a over the bits of the state and result grids.
  std::uint64_t checksum() const {
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&](float v) {
      std::uint32_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      h = (h ^ bits) * 1099511628211ull;
    };
    const unsatzonmodellklasse& m = *module;
    for (int r = 1; r <= side; ++r)
      for (int c = 1; c <= side; ++c) {
        for (int l = 0; l <= m.maxLayers; ++l) {
          mix(m.theta[r][c][l]);
          mix(m.qDown[r][c][l]);
        }
        for (const FloatMatrix* g : {&m.baseflow, &m.directflow, &m.interflow, &m.groundwaterDistance,
                                     &m.totalInfiltration, &m.groundwaterRecharge})
          mix((*g)[r][c]);
      }
    return h;
  }

  int side;
  fs::path dir;
  std::ostringstream console;
  GridPool pool;
  std::vector<ColumnRange> columns;
  std::vector<SoilType> soils;
  std::vector<LanduseClass> landuse;
  std::vector<TracerInfo> tracers;
  std::vector<std::unique_ptr<FloatMatrix>> grids;
  FloatMatrix *rain = nullptr, *transpiration0 = nullptr, *transpiration1 = nullptr, *evaporation = nullptr;
  std::unique_ptr<CountedUnsat> module;
};

// Checksum of each method at one thread, for the runs at more threads.
std::map<int, std::uint64_t>& firstChecksums() {
  static std::map<int, std::uint64_t> sums;
  return sums;
}

// The timed hours of a run, one after the other from the first, the weather set outside the timing.
void runHours(benchmark::State& state, Basin& b) {
  int step = 0;
  for (auto _ : state) {
    state.PauseTiming();
    b.weatherOf(step);
    state.ResumeTiming();
    b.module->ComputeSoilColumns(step % 24 + 1, step / 24 + 1, 6, 2014);
    ++step;
  }
}

// Args: method, threads.
void BM_UnsatStep200(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  omp_set_num_threads(threads);
  Basin b(200, method);
  runHours(state, b);
  std::int64_t subSteps = 0, rounds = 0, passes = 0;
  b.module->counts(subSteps, rounds, passes);
  const std::uint64_t sum = b.checksum();
  auto& first = firstChecksums();
  if (threads == 1) first[method] = sum;
  const auto it = first.find(method);
  state.SetLabel(it == first.end() ? "no 1-thread run" : it->second == sum ? "same as 1 thread" : "DIFFERS from 1 thread");
  const double n = static_cast<double>(subSteps);
  state.counters["s/step"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["substeps/s/core"] = benchmark::Counter(n / threads, benchmark::Counter::kIsRate);
  state.counters["substeps/cell"] = n / (200.0 * 200.0 * static_cast<double>(state.iterations()));
  state.counters["rounds"] = static_cast<double>(rounds) / n;
  state.counters["LimitFlux/substep"] = static_cast<double>(passes) / n;
  state.counters["checksum%1e6"] = static_cast<double>(sum % 1000000u);
}
BENCHMARK(BM_UnsatStep200)
    ->ArgsProduct({{2, 3}, {1, 2, 4, 8}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(tarnu::bench::benchSteps() < 720 ? tarnu::bench::benchSteps() : 720);

// Args: method, tracers; one thread. The cost of a cell-substep with and without tracers.
void BM_UnsatStepTracers(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  const int tracerCount = static_cast<int>(state.range(1));
  omp_set_num_threads(1);
  Basin b(200, method, tracerCount);
  runHours(state, b);
  std::int64_t subSteps = 0, rounds = 0, passes = 0;
  b.module->counts(subSteps, rounds, passes);
  state.counters["substeps/cell"] = static_cast<double>(subSteps) / (200.0 * 200.0 * static_cast<double>(state.iterations()));
  state.counters["s/cell-substep"] = benchmark::Counter(static_cast<double>(subSteps),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UnsatStepTracers)
    ->ArgsProduct({{2, 3}, {0, 3}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(tarnu::bench::benchSteps() < 96 ? tarnu::bench::benchSteps() : 96);

double peakMegabytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // ru_maxrss [KiB]
}

// 1000 x 1000 cells, method 2, 8 threads: a few steps of a storm, then the peak memory of the process.
void BM_UnsatStep1000PeakMemory(benchmark::State& state) {
  omp_set_num_threads(8);
  Basin b(1000, 2);
  int step = 6;  // hours into a storm
  for (auto _ : state) {
    state.PauseTiming();
    b.weatherOf(step);
    state.ResumeTiming();
    b.module->ComputeSoilColumns(step % 24 + 1, 1, 6, 2014);
    ++step;
  }
  state.counters["s/step"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["peak MB"] = peakMegabytes();
}
BENCHMARK(BM_UnsatStep1000PeakMemory)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
