// The snow store's table holds the store after every flux of the step has
// left it, snow evaporation included: a balance built from the tables then
// closes on a snow day.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/example_copy.h"
#include "app/text_grid.h"

namespace tarnu {
namespace {

using test::ExampleCopy;
using test::kExampleBasin;

// The basin example on 6-7 May with every drop as snow and no melt, so that
// the cover grows and the evaporation takes from it; the store's table every step.
TEST(SnowStoreTable, TheLastStepsTableRowIsTheStoreTheStepLeaves) {
  ExampleCopy ex("snow_table", kExampleBasin);
  ex.edit("basin.cntrl", "1       start day", "6       start day");
  ex.edit("basin.cntrl", "31      end day", "7       end day");
  ex.edit("basin.cntrl", "0.5     T0R: threshold", "30.0    T0R: threshold");
  ex.edit("basin.cntrl", "0.0     T0: threshold of melt", "30.0    T0: threshold of melt");
  ex.edit("basin.cntrl", "$out//snow_storage.sta 2024", "$out//snow_storage.sta 2001");
  const test::RunResult r = ex.run();
  ASSERT_EQ(r.exitCode, 0) << r.output;

  // The store the run leaves (solid and liquid, written at its end), averaged
  // over each sub-basin's cells (all of one size) and over the basin.
  const std::string bytes = test::readFile(ex.file("out/snow_storage.bin"));
  float header[12];
  ASSERT_GE(bytes.size(), sizeof header);
  std::memcpy(header, bytes.data(), sizeof header);
  const int ncols = static_cast<int>(header[0]);
  const int nrows = static_cast<int>(header[1]);
  ASSERT_EQ(bytes.size(), sizeof header + 4u * static_cast<std::size_t>(ncols * nrows));
  const test::TextGrid zones = test::readTextGrid(ex.file("grids/zones.asc"));
  std::map<int, std::pair<double, int>> bySubbasin;
  double sum = 0.0;
  int cells = 0;
  for (int i = 0; i < nrows; ++i)
    for (int j = 0; j < ncols; ++j) {
      const std::string& z = zones.rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
      if (z == "-9999") continue;
      float v = 0.0f;
      std::memcpy(&v, bytes.data() + sizeof header + 4u * static_cast<std::size_t>(i * ncols + j), sizeof v);
      auto& [s, n] = bySubbasin[std::stoi(z)];
      s += v;
      ++n;
      sum += v;
      ++cells;
    }
  ASSERT_GT(sum / cells, 10.0);  // a cover of tens of mm, which the evaporation lowers every step

  const std::vector<std::vector<double>> rows = test::statisticsRows(ex.file("out/snow_storage.sta"));
  ASSERT_FALSE(rows.empty());
  const std::vector<double>& last = rows.back();
  ASSERT_EQ(last.size(), 4 + bySubbasin.size() + 1);
  EXPECT_EQ(last[2], 7.0);
  EXPECT_EQ(last[3], 24.0);
  std::size_t column = 4;
  for (const auto& [code, s] : bySubbasin) EXPECT_NEAR(last[column++], s.first / s.second, 6e-4) << "sub-basin " << code;
  EXPECT_NEAR(last.back(), sum / cells, 6e-4);  // the table's three decimals
}

}  // namespace
}  // namespace tarnu
