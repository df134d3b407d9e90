// Time to read a table of 20 years of hourly observed discharges at 20 gauges
// (175200 rows) through the time-series reader, row by row across its block
// refills, at the budget of a statistics buffer and at a tenth of it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "framework/timeseries_reader.h"

namespace {

using namespace tarnu;

constexpr int kRows = 20 * 365 * 24;
constexpr int kColumns = 20;

const std::string& tablePath() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() / "tarnu_bench_timeseries.txt").string();
    std::FILE* f = std::fopen(p.c_str(), "w");
    std::fputs("YY\tMM\tDD\tHH\t\"1\"\ndischarge_submodel:routing_model\n--\t--\t--\t--\t1.0000000\n", f);
    for (int r = 0; r < kRows; ++r) {
      const int day = r / 24;
      std::fprintf(f, "%d\t%d\t%d\t%d", 2000 + day / 365, 1 + (day % 365) / 31 % 12, 1 + day % 28, r % 24);
      for (int c = 0; c < kColumns; ++c) std::fprintf(f, "\t%.3f", 1.0 + 0.001 * ((r + c) % 1000));
      std::fputc('\n', f);
    }
    std::fclose(f);
    return p;
  }();
  return path;
}

void BM_ReadWholeTable(benchmark::State& state) {
  const std::string& path = tablePath();
  for (auto _ : state) {
    TimeSeriesReader reader(path, 0, state.range(0));
    double sum = 0.0;
    while (reader.state != TimeSeriesPastEnd) {
      sum += reader.GetValue(kColumns - 1);
      reader.NextRow();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ReadWholeTable)->Arg(262143)->Arg(26214)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
