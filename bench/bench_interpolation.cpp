// Seconds per step of inverse-distance interpolation on a generated grid of
// 1000 x 1000 cells of 100 m with 150 and 400 stations: the direct kernel
// (every station for every cell) against the precomputed weight lists, at
// 1 and 8 threads; and the time to build the lists once.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "meteo/station_weights.h"

namespace {

using namespace tarnu;

constexpr int kSide = 1000;
constexpr float kCell = 100.0f;           // [m]
constexpr float kNodata = 9999.0f;
constexpr float kSearchRadius = 20000.0f;  // [m]

struct BenchGrid {
  std::ostringstream console;
  FloatMatrix cx = FloatMatrix::allocate(console, kSide, kSide, "x");
  FloatMatrix cy = FloatMatrix::allocate(console, kSide, kSide, "y");
  FloatMatrix out = FloatMatrix::allocate(console, kSide, kSide, "out");
  std::vector<ColumnRange> ranges = std::vector<ColumnRange>(kSide + 1, ColumnRange{1, kSide});
  std::vector<double> sx{0.0}, sy{0.0}, sv{0.0};

  explicit BenchGrid(int stations) {
    for (int r = 1; r <= kSide; ++r) {
      for (int c = 1; c <= kSide; ++c) {
        cx[r][c] = static_cast<float>(c - 1) * kCell;
        cy[r][c] = static_cast<float>(kSide - r) * kCell;
      }
    }
    std::uint32_t seed = 2024u;
    auto next = [&seed]() {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<double>(seed >> 8) / 16777216.0;
    };
    for (int i = 1; i <= stations; ++i) {
      sx.push_back(next() * kSide * kCell);
      sy.push_back(next() * kSide * kCell);
      sv.push_back(next() < 0.1 ? -kNodata - 1.0 : next() * 20.0);  // a tenth missing
    }
  }
  StationSet set() const { return StationSet{static_cast<int>(sx.size()) - 1, sv.data(), sx.data(), sy.data()}; }
};

BenchGrid& grid(int stations) {
  static std::map<int, std::unique_ptr<BenchGrid>> grids;
  auto& g = grids[stations];
  if (!g) g = std::make_unique<BenchGrid>(stations);
  return *g;
}

IdwSettings settings(float weight) {
  IdwSettings s;
  s.dataNodata = kNodata;
  s.idwWeight = weight;
  s.idwWeightMode = idwWeightModeOf(weight);
  s.maxDistance = storedSearchRadius(kSearchRadius, weight);
  return s;
}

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
BENCHMARK(BM_IdwStepDirect)->ArgsProduct({{150, 400}, {1, 8}})->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_IdwStepWeightLists(benchmark::State& state) {
  const int stations = static_cast<int>(state.range(0));
  BenchGrid& g = grid(stations);
  const StationWeightTable& t = table(stations);
  omp_set_num_threads(static_cast<int>(state.range(1)));
  for (auto _ : state) {
    t.interpolateGrid(g.sv.data(), kNodata, g.ranges.data(), kSide, g.out);
    benchmark::DoNotOptimize(g.out[kSide / 2][kSide / 2]);
  }
  state.counters["entries/cell"] = static_cast<double>(t.entryCount()) / (kSide * kSide);
  secondsPerStep(state);
}
BENCHMARK(BM_IdwStepWeightLists)->ArgsProduct({{150, 400}, {1, 8}})->UseRealTime()->Unit(benchmark::kMillisecond);

// Args: stations; 8 threads, power form (exponent 1.5), built once per run.
void BM_BuildWeightLists(benchmark::State& state) {
  BenchGrid& g = grid(static_cast<int>(state.range(0)));
  omp_set_num_threads(8);
  for (auto _ : state) {
    StationWeightTable t;
    t.build(g.set(), settings(1.5f), 1.0, g.cx, g.cy, g.ranges.data(), kSide, kSide, INT64_MAX);
    benchmark::DoNotOptimize(t.entryCount());
  }
}
BENCHMARK(BM_BuildWeightLists)->Arg(150)->Arg(400)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
