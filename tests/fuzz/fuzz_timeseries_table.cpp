// Fuzz target of the time-series table reader (inflows, abstractions, observed discharges).
#include "framework/timeseries_reader.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnu;
  const std::string path = fuzz::writeInputFile("series.txt", fuzz::inputText(data, size));
  // A budget of a few rows, so that the block is refilled from the file while the rows are walked.
  constexpr std::int64_t kBudget = 256;
  fuzz::readOrRefuse([&] {
    TimeSeriesReader reader(fuzz::sink(), path, 0, kBudget);
    if (reader.state == TimeSeriesCannotOpen) return;
    // Each step reads at least one row of the file, so the walk ends within its size.
    for (std::size_t step = 0; step <= size && reader.state != TimeSeriesPastEnd; ++step) {
      int y = 0, m = 0, d = 0, h = 0;
      reader.GetRowDate(y, m, d, h);
      for (int c = -1; c <= static_cast<int>(reader.valueColumns); ++c) (void)reader.GetValue(c);
      reader.NextRow();
    }
    reader.MoveRow(-2);
    reader.SetRow(reader.bufferedRows);
  });
  return 0;
}
