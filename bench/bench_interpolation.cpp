// Seconds per step of inverse-distance interpolation on a generated grid of
// 1000 x 1000 cells of 100 m with 150 and 400 stations, search radius 20 km:
// the direct kernel (every station for every cell), the kernel over the
// stations the index finds, and the precomputed weight lists; the time to
// build the lists once; the nearest-station kernel against its lists (400
// stations); and a plain copy loop as the memory bandwidth beside them. A
// step with the lists also prints its memory-traffic floor (bytes moved over
// the copy bandwidth measured at its thread count) and its best step as a
// multiple of it.
// Threads 1, 2, 4 and 8.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "meteo/nearest_stations.h"
#include "meteo/station_index.h"
#include "generated_stations.h"
#include "memory_floor.h"
#include "meteo/station_weights.h"

namespace {

using namespace tarnu;

constexpr int kSide = 1000;
using bench::kNodata;

// 1000 x 1000 cells; one basin per station count.
struct BenchGrid : bench::GeneratedRaster {
  explicit BenchGrid(int stations) : GeneratedRaster(kSide, stations) {}
};

BenchGrid& grid(int stations) {
  static std::map<int, std::unique_ptr<BenchGrid>> grids;
  auto& g = grids[stations];
  if (!g) g = std::make_unique<BenchGrid>(stations);
  return *g;
}

IdwSettings settings(float weight) { return bench::idwSettings(weight); }

const StationWeightTable& table(int stations) {
  static std::map<int, std::unique_ptr<StationWeightTable>> tables;
  auto& t = tables[stations];
  if (!t) {
    t = std::make_unique<StationWeightTable>();
    BenchGrid& g = grid(stations);
    t->build(g.set(), settings(2.0f), 1.0, g.cx, g.cy, g.ranges.data(), kSide, kSide, INT64_MAX);
  }
  return *t;
}

void secondsPerStep(benchmark::State& state) {
  state.counters["s/step"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Args: stations, threads.
void BM_IdwStepDirect(benchmark::State& state) {
  BenchGrid& g = grid(static_cast<int>(state.range(0)));
  omp_set_num_threads(static_cast<int>(state.range(1)));
  const IdwSettings s = settings(2.0f);
  const StationSet st = g.set();
  for (auto _ : state) {
#pragma omp parallel
    {
      std::vector<double> buffer(static_cast<std::size_t>(st.count) + 1);  // one per thread
#pragma omp for schedule(runtime)
      for (int r = 1; r <= kSide; ++r) {
        for (int c = 1; c <= kSide; ++c) g.out[r][c] = interpolateIdw(st, s, buffer.data(), g.cx[r][c], g.cy[r][c]);
      }
    }
    benchmark::DoNotOptimize(g.out[kSide / 2][kSide / 2]);
  }
  secondsPerStep(state);
}
BENCHMARK(BM_IdwStepDirect)->ArgsProduct({{150}, {1, 8}})->UseRealTime()->Unit(benchmark::kMillisecond);

// Beside the time, the floor: the bytes of the lists and the result over the
// copy bandwidth at the same thread count, and the step's multiple of it.
void BM_IdwStepWeightLists(benchmark::State& state) {
  const int stations = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  BenchGrid& g = grid(stations);
  const StationWeightTable& t = table(stations);
  const double floor = bench::floorSeconds(t.stepBytes(g.ranges.data(), kSide), threads);
  omp_set_num_threads(threads);
  StationStepValues step;
  double best = 1e30;
  for (auto _ : state) {
    const double t0 = omp_get_wtime();
    step.take(g.sv.data(), stations, kNodata);
    t.interpolateGrid(step, g.ranges.data(), kSide, g.out);
    best = std::min(best, omp_get_wtime() - t0);
    benchmark::DoNotOptimize(g.out[kSide / 2][kSide / 2]);
  }
  state.counters["entries/cell"] = static_cast<double>(t.entryCount()) / (kSide * kSide);
  state.counters["MB/step"] = static_cast<double>(t.stepBytes(g.ranges.data(), kSide)) / 1e6;
  state.counters["floor ms"] = floor * 1e3;
  state.counters["best ms"] = best * 1e3;
  state.counters["best/floor"] = best / floor;
  secondsPerStep(state);
}
BENCHMARK(BM_IdwStepWeightLists)->ArgsProduct({{150, 400}, {1, 2, 4, 8}})->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_IdwStepIndexed(benchmark::State& state) {
  BenchGrid& g = grid(static_cast<int>(state.range(0)));
  omp_set_num_threads(static_cast<int>(state.range(1)));
  const IdwSettings s = settings(2.0f);
  const StationSet st = g.set();
  StationIndex index;
  index.build(st, idwReach(s), idwReach(s));
  for (auto _ : state) {
#pragma omp parallel
    {
      std::vector<std::int32_t> cand;
#pragma omp for schedule(runtime)
      for (int r = 1; r <= kSide; ++r) idwRowIndexed(index, st, s, 1.0, g.cx[r], g.cy[r], 1, kSide, cand, g.out[r]);
    }
    benchmark::DoNotOptimize(g.out[kSide / 2][kSide / 2]);
  }
  secondsPerStep(state);
}
BENCHMARK(BM_IdwStepIndexed)->ArgsProduct({{150, 400}, {1, 8}})->UseRealTime()->Unit(benchmark::kMillisecond);

// Args: stations, threads, exponent times 10 (15: power form, 20: squared
// distances without power), built once per iteration.
void BM_BuildWeightLists(benchmark::State& state) {
  BenchGrid& g = grid(static_cast<int>(state.range(0)));
  omp_set_num_threads(static_cast<int>(state.range(1)));
  const IdwSettings s = settings(static_cast<float>(state.range(2)) / 10.0f);
  for (auto _ : state) {
    StationWeightTable t;
    t.build(g.set(), s, 1.0, g.cx, g.cy, g.ranges.data(), kSide, kSide, INT64_MAX);
    benchmark::DoNotOptimize(t.entryCount());
  }
}
BENCHMARK(BM_BuildWeightLists)->ArgsProduct({{150, 400}, {1, 2, 4, 8}, {15, 20}})->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// Args: threads. The nearest-station kernel over all 400 stations per cell.
void BM_ThiessenStepDirect(benchmark::State& state) {
  BenchGrid& g = grid(400);
  omp_set_num_threads(static_cast<int>(state.range(0)));
  const StationSet st = g.set();
  for (auto _ : state) {
#pragma omp parallel
    {
      std::vector<double> buffer(static_cast<std::size_t>(st.count) + 1);
#pragma omp for schedule(runtime)
      for (int r = 1; r <= kSide; ++r)
        for (int c = 1; c <= kSide; ++c) g.out[r][c] = interpolateThiessen(st, kNodata, buffer.data(), g.cx[r][c], g.cy[r][c]);
    }
    benchmark::DoNotOptimize(g.out[kSide / 2][kSide / 2]);
  }
  secondsPerStep(state);
}
BENCHMARK(BM_ThiessenStepDirect)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

const NearestStationTable& nearest() {
  static std::unique_ptr<NearestStationTable> t;
  if (!t) {
    t = std::make_unique<NearestStationTable>();
    BenchGrid& g = grid(400);
    t->build(g.set(), g.cx, g.cy, g.ranges.data(), kSide, kSide, INT64_MAX);
  }
  return *t;
}

void BM_ThiessenStepLists(benchmark::State& state) {
  BenchGrid& g = grid(400);
  const NearestStationTable& t = nearest();
  omp_set_num_threads(static_cast<int>(state.range(0)));
  const StationSet st = g.set();
  for (auto _ : state) {
#pragma omp parallel
    {
      std::vector<double> buffer(static_cast<std::size_t>(st.count) + 1);
#pragma omp for schedule(static)
      for (int r = 1; r <= kSide; ++r)
        for (int c = 1; c <= kSide; ++c) g.out[r][c] = t.interpolate(r, c, st, kNodata, buffer.data(), g.cx[r][c], g.cy[r][c]);
    }
    benchmark::DoNotOptimize(g.out[kSide / 2][kSide / 2]);
  }
  secondsPerStep(state);
}
BENCHMARK(BM_ThiessenStepLists)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BuildNearestLists(benchmark::State& state) {
  BenchGrid& g = grid(400);
  omp_set_num_threads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    NearestStationTable t;
    t.build(g.set(), g.cx, g.cy, g.ranges.data(), kSide, kSide, INT64_MAX);
    benchmark::DoNotOptimize(t.byteCount());
  }
}
BENCHMARK(BM_BuildNearestLists)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// Args: threads. Copies 256 MB; bytes/s counts what is read and written.
void BM_MemoryCopy(benchmark::State& state) {
  constexpr std::size_t kDoubles = std::size_t{32} << 20;
  static std::vector<double> from(kDoubles, 1.0), to(kDoubles, 0.0);
  omp_set_num_threads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
#pragma omp parallel for schedule(static)
    for (std::size_t k = 0; k < kDoubles; ++k) to[k] = from[k];
    benchmark::DoNotOptimize(to[kDoubles / 2]);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * kDoubles * sizeof(double)));
}
BENCHMARK(BM_MemoryCopy)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
