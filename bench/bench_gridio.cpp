// Time to write and read a binary grid of 2000 x 2000 cells (and a text grid
// of the same size), with a zone grid, column ranges and cell-area weights
// as a model run has them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "framework/gridpool.h"
#include "framework/modelobject.h"

namespace {

using namespace tarnu;

// Times whole-grid writes and reads through one modelobject whose zones, column ranges and area
// weights describe a round basin inside a square grid. The benchmarks share a single BenchModel,
// built at the first call of model(), and keep their files in its temporary folder. The read
// benchmarks write their input file and allocate their target before the timed loop, so the loop
// holds just the ReadGrid call.
constexpr int kSide = 2000;

// obj and pool keep plain pointers to members of this struct, including the buffer of ranges, so
// an instance must stay where it was built and ranges must not be resized afterwards.
struct BenchModel {
  std::ostringstream console;
  GridPool pool;
  modelobject obj{console, "bench.$$$"};
  FloatMatrix zone;
  FloatMatrix area;
  FloatMatrix grid;
  std::vector<ColumnRange> ranges;
  std::string folder;

  BenchModel() {
    obj.objectName = "bench";
    obj.ncols = kSide;
    obj.nrows = kSide;
    obj.cellSize = 100.0f;
    obj.nodata = -9999.0f;
    obj.gridPool = &pool;
    zone = obj.matrix(1, kSide, 1, kSide);
    area = obj.matrix(1, kSide, 1, kSide);
    grid = obj.matrix(1, kSide, 1, kSide);
    ranges.assign(kSide + 1, ColumnRange{});
    for (int i = 1; i <= kSide; ++i) {
      // A round basin: each row's range is a chord of the circle.
      const double y = (i - 0.5 - kSide / 2.0) / (kSide / 2.0);
      // The cast cuts off the fraction of the half chord. Row 1 has y = -0.9995 and half = 31,
      // which gives columns 970 to 1031; row 1000 has half = 999, which gives columns 2 to 1999.
      const int half = static_cast<int>((kSide / 2.0) * std::sqrt(std::max(0.0, 1.0 - y * y)));
      ranges[static_cast<std::size_t>(i)] = half > 0 ? ColumnRange{kSide / 2 - half + 1, kSide / 2 + half}
                                                     : ColumnRange{0, -1};
      for (int j = 1; j <= kSide; ++j) {
        const ColumnRange r = ranges[static_cast<std::size_t>(i)];
        // The test of r.last rejects the marker {0, -1} of a row without valid cells.
        const bool inside = r.last > 0 && j >= r.first && j <= r.last;
        zone[i][j] = inside ? 1.0f : -9999.0f;
        area[i][j] = inside ? 1.0f : -9999.0f;
        grid[i][j] = static_cast<float>(i + j) * 0.01f;
      }
    }
    obj.validColumnRange = ranges.data();
    obj.relCellArea = &area;
    pool[1].grid = &zone;
    pool[1].internalName = "[zone_grid]";
    folder = (std::filesystem::temp_directory_path() / "tarnu_bench_gridio").string();
    std::filesystem::create_directories(folder);
  }
  ~BenchModel() { std::filesystem::remove_all(folder); }
};

BenchModel& model() {
  static BenchModel m;
  return m;
}

void BM_WriteBinaryGrid(benchmark::State& state) {
  BenchModel& m = model();
  const std::string path = m.folder + "/w.bin";
  for (auto _ : state) m.obj.WriteGrid(path, m.grid);
  // Counts the cell values at 4 bytes each, 16,000,000 bytes per pass.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_WriteBinaryGrid)->Unit(benchmark::kMillisecond);

// Reads a written copy of the grid into an allocated target, fillMode as given.
void readBinaryGrid(benchmark::State& state, const char* name, int fillMode) {
  BenchModel& m = model();
  const std::string path = m.folder + "/" + name;
  m.obj.WriteGrid(path, m.grid);
  FloatMatrix target = m.obj.matrix(1, kSide, 1, kSide);
  // The working directory belongs to the whole process, so it is put back after the loop for the
  // benchmarks that follow.
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(m.folder);  // hole filling appends to modell.log there
  for (auto _ : state) m.obj.ReadGrid(path, target, fillMode, false, false);
  std::filesystem::current_path(here);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide * 4);
}

void BM_ReadBinaryGrid(benchmark::State& state) { readBinaryGrid(state, "r.bin", 0); }
BENCHMARK(BM_ReadBinaryGrid)->Unit(benchmark::kMillisecond);

void BM_ReadBinaryGridWithHoleFilling(benchmark::State& state) { readBinaryGrid(state, "h.bin", 1); }
BENCHMARK(BM_ReadBinaryGridWithHoleFilling)->Unit(benchmark::kMillisecond);

void BM_ReadTextGrid(benchmark::State& state) {
  BenchModel& m = model();
  const std::string path = m.folder + "/t.asc";
  {
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fprintf(f, "ncols %d\nnrows %d\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n", kSide, kSide);
    for (int i = 1; i <= kSide; ++i) {
      // The values run from 0.02 to 40, so the six significant digits of %g keep both decimals.
      for (int j = 1; j <= kSide; ++j) std::fprintf(f, "%g ", static_cast<double>(m.grid[i][j]));
      std::fputc('\n', f);
    }
    // Closing flushes the buffered text, which must be on disk before the first ReadGrid.
    std::fclose(f);
  }
  FloatMatrix target = m.obj.matrix(1, kSide, 1, kSide);
  for (auto _ : state) m.obj.ReadGrid(path, target, 0, false, false);
}
BENCHMARK(BM_ReadTextGrid)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
