// Inverse-distance interpolation on a large basin: 5000 x 5000 cells of 100 m
// with 2000 stations and a search radius of 20 km. Reports the time to build
// the station weight lists once, one step with the lists beside its
// memory-traffic floor (the bytes the step moves over the copy bandwidth
// measured at the same thread count), the list size and the peak memory of
// the process. Threads 1 and 8 (the build alone takes
// seconds, so each case runs once).
#include <benchmark/benchmark.h>

#include <omp.h>
#include <sys/resource.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <vector>

#include "generated_stations.h"
#include "memory_floor.h"
#include "meteo/station_weights.h"

namespace {

using namespace tarnu;

constexpr int kSide = 5000;
constexpr int kStations = 2000;
using bench::kNodata;

bench::GeneratedRaster& basin() {
  static bench::GeneratedRaster b(kSide, kStations);
  return b;
}

double peakMegabytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // ru_maxrss [KiB]
}

// Args: threads. One build, then steps with the lists.
void BM_LargeBasinListsBuildAndStep(benchmark::State& state) {
  bench::GeneratedRaster& b = basin();
  const int threads = static_cast<int>(state.range(0));
  omp_set_num_threads(threads);
  double floorSeconds = 0.0;
  double buildSeconds = 0.0;
  double stepSeconds = 0.0;
  double entries = 0.0;
  for (auto _ : state) {
    StationWeightTable t;
    const double t0 = omp_get_wtime();
    t.build(b.set(), bench::idwSettings(2.0f), 1.0, b.cx, b.cy, b.ranges.data(), kSide, kSide, INT64_MAX);
    const double t1 = omp_get_wtime();
    StationStepValues step;
    step.take(b.sv.data(), kStations, kNodata);
    t.interpolateGrid(step, b.ranges.data(), kSide, b.out);
    const double t2 = omp_get_wtime();
    floorSeconds = bench::floorSeconds(t.stepBytes(b.ranges.data(), kSide), threads);
    omp_set_num_threads(threads);
    benchmark::DoNotOptimize(b.out[kSide / 2][kSide / 2]);
    buildSeconds = t1 - t0;
    stepSeconds = t2 - t1;
    entries = static_cast<double>(t.entryCount());
    state.counters["list MB"] = static_cast<double>(t.byteCount()) / 1048576.0;
  }
  state.counters["build s"] = buildSeconds;
  state.counters["step s"] = stepSeconds;
  state.counters["floor s"] = floorSeconds;
  state.counters["step/floor"] = stepSeconds / floorSeconds;
  state.counters["entries/cell"] = entries / (static_cast<double>(kSide) * kSide);
  state.counters["peak MB"] = peakMegabytes();
}
BENCHMARK(BM_LargeBasinListsBuildAndStep)->Arg(1)->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
