// Soil hydraulic look-ups: time per look-up on random soils, layers and
// values, and one soil-column pass of a generated basin of 1000 x 1000
// cells with 12 layers (three look-ups per cell and layer, as the unsaturated
// zone calls them), at 1 and 8 threads.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "control/soil_table.h"
#include "framework/memory_handling.h"

namespace {

using namespace tarnu;

constexpr int kSoils = 8;
constexpr int kLayers = 12;
constexpr int kSide = 1000;

struct LookupFixture {
  std::vector<SoilType> table;
  std::ostringstream console;
  FloatMatrix soil = FloatMatrix::allocate(console, kSide, kSide, "soil");
  FloatMatrix theta = FloatMatrix::allocate(console, kSide, kSide, "theta");
  std::vector<double> rowSums = std::vector<double>(kSide + 1, 0.0);

  LookupFixture() : table(kSoils + 1) {
    for (int k = 1; k <= kSoils; ++k) {
      const double n = 1.1 + 0.2 * k;
      const std::string line = std::to_string(k) + " soil 25 35 0.00001 300 1 0.45 0.05 " + std::to_string(0.5 * k) +
                               " " + std::to_string(n) + " " + std::to_string(kLayers) + " 0.2 1000 0.9";
      ReadSoilTypeLine(table[static_cast<std::size_t>(k)], console, line, 2);
    }
    std::uint32_t seed = 7u;
    for (int r = 1; r <= kSide; ++r) {
      for (int c = 1; c <= kSide; ++c) {
        seed = seed * 1664525u + 1013904223u;
        soil[r][c] = static_cast<float>(1 + (seed >> 8) % kSoils);
        seed = seed * 1664525u + 1013904223u;
        theta[r][c] = 0.05f + 0.4f * static_cast<float>(seed >> 8) / 16777216.0f;
      }
    }
  }
};

LookupFixture& fixture() {
  static LookupFixture f;
  return f;
}

// Look-ups one after another: ns per look-up (three per item).
void BM_SoilLookups(benchmark::State& state) {
  LookupFixture& f = fixture();
  double sum = 0.0;
  int r = 1;
  for (auto _ : state) {
    for (int c = 1; c <= kSide; ++c) {
      const SoilType& s = f.table[static_cast<std::size_t>(f.soil[r][c])];
      const int layer = 1 + c % kLayers;
      const double th = f.theta[r][c];
      const double h = s.GetSuctionAtWaterContent(layer, th);
      sum += h + s.GetRelativeConductivity(layer, th) + s.GetWaterContentAtSuction(layer, h);
    }
    r = r % kSide + 1;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kSide * 3);
}
BENCHMARK(BM_SoilLookups);

// One pass over every cell and layer of the basin, rows in parallel; arg: threads.
void BM_SoilColumnPass(benchmark::State& state) {
  LookupFixture& f = fixture();
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int r = 1; r <= kSide; ++r) {
      double rowSum = 0.0;
      for (int c = 1; c <= kSide; ++c) {
        const SoilType& s = f.table[static_cast<std::size_t>(f.soil[r][c])];
        const double th = f.theta[r][c];
        for (int layer = 1; layer <= kLayers; ++layer) {
          const double h = s.GetSuctionAtWaterContent(layer, th);
          rowSum += h + s.GetRelativeConductivity(layer, th) + s.GetWaterContentAtSuction(layer, h);
        }
      }
      f.rowSums[static_cast<std::size_t>(r)] = rowSum;
    }
    benchmark::DoNotOptimize(f.rowSums.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kSide) * kSide * kLayers * 3);
}
BENCHMARK(BM_SoilColumnPass)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
