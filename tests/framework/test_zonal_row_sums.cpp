// A zonal statistic's step gathered per row in parallel: the same records at
// any thread count, and the cells AddCell would have added.
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <vector>

#include "framework/zonal_row_sums.h"

namespace tarnu {
namespace {

constexpr int kRows = 150;
constexpr int kCols = 160;
constexpr float kNodata = -9999.0f;
constexpr int kZones = 5;

// Comparing bit patterns is stricter than comparing doubles, since it also tells 0.0 from -0.0.
// The copy through memcpy is the defined way to read the bits of a double.
std::uint64_t bitsOf(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

struct Basin {
  // The console has to stay above the matrices: members are initialised in the order of
  // declaration, and each allocate call below already uses it.
  std::ostringstream console;
  FloatMatrix zones = FloatMatrix::allocate(console, kRows, kCols, "zones");
  FloatMatrix area = FloatMatrix::allocate(console, kRows, kCols, "area");
  FloatMatrix values = FloatMatrix::allocate(console, kRows, kCols, "values");
  std::vector<ColumnRange> ranges = std::vector<ColumnRange>(kRows + 1);
  // The table is indexed by the zone code itself and gives the record number: 10 to 50 lead to 1
  // to 5, and each other code to 0.
  std::vector<std::int32_t> codeIndex = std::vector<std::int32_t>(32768, 0);
  std::vector<ZoneRecord> table = std::vector<ZoneRecord>(kZones + 1);

  Basin() {
    for (int k = 1; k <= kZones; ++k) {
      codeIndex[static_cast<std::size_t>(10 * k)] = k;
      table[static_cast<std::size_t>(k)].code = 10.0 * k;
      table[static_cast<std::size_t>(k)].areaFraction = 1.0 / kZones;
    }
    for (int r = 1; r <= kRows; ++r) {
      // Every 23rd row has the empty range 0 to -1. The others begin and end unevenly: row 10
      // covers columns 3 to 159.
      ranges[r] = r % 23 == 0 ? ColumnRange{0, -1} : ColumnRange{1 + r % 4, kCols - r % 9};
      for (int c = 1; c <= kCols; ++c) {
        // Zones interleaved within rows, a few cells outside the model area
        // and a code no zone holds (counted in record 0).
        const int code = (r * 7 + c / 13) % 11 == 0 ? 77 : 10 * (1 + (r / 30 + c / 40 + (c % 3 == 0)) % kZones);
        zones[r][c] = (r + c) % 31 == 0 ? kNodata : static_cast<float>(code);
        // Cells whose r * c is divisible by 5 have no usable area, the others weigh from 0.30 to
        // 0.79.
        area[r][c] = (r * c) % 5 == 0 ? -9999.0f : 0.3f + 0.01f * static_cast<float>((r + 3 * c) % 50);
        // Values run from -20 to about 79.6 in tenths, which binary cannot hold exactly. Sums
        // therefore depend on the order of adding, and that makes the bit comparisons meaningful.
        values[r][c] = 0.1f * static_cast<float>((r * 131 + c * 17) % 997) - 20.0f;
      }
    }
  }
};

// The two thread counts are compared bit by bit, but the cell-by-cell sweep only within a
// tolerance, because it adds the same numbers in another order.
TEST(ZonalRowSums, RecordsAreTheSameAtOneAndEightThreadsAndHoldWhatAddCellWouldAdd) {
  Basin b;
  std::vector<std::uint64_t> byThreads[2];
  const int threads[2] = {1, 8};
  const int before = omp_get_max_threads();
  std::vector<ZoneRecord> records;
  for (int t = 0; t < 2; ++t) {
    omp_set_num_threads(threads[t]);
    int err = -1;
    zonalstatistic s(err, b.console, nullptr, 0, &b.area, kRows, kCols, b.table.data(), kZones, 2001, 3, "unused", 0,
                     nullptr);
    ASSERT_EQ(err, 0);
    ZonalRowSums rows;
    rows.prepare(b.zones, kNodata, b.ranges.data(), kRows, b.codeIndex.data(), 32767);
    s.BeginStep();
    rows.addStep(s, b.values);
    for (int k = 0; k <= kZones; ++k) {
      for (double v : {b.table[k].count, b.table[k].weight, b.table[k].sum}) byThreads[t].push_back(bitsOf(v));
    }
    // Both statistics gather in b.table, so the records are copied out. The copy of the last pass,
    // at 8 threads, is the one compared below.
    records = b.table;
  }
  omp_set_num_threads(before);
  EXPECT_EQ(byThreads[0], byThreads[1]);

  // Cell by cell in one sum per zone: the same counts, the sums within rounding.
  int err = -1;
  std::vector<ZoneRecord> table = b.table;
  zonalstatistic s(err, b.console, nullptr, 0, &b.area, kRows, kCols, table.data(), kZones, 2001, 3, "unused", 0,
                   nullptr);
  s.BeginStep();
  for (int r = 1; r <= kRows; ++r)
    for (int c = b.ranges[r].first; c <= b.ranges[r].last && b.ranges[r].first >= 1; ++c) {
      // This test has to come before the lookup: a nodata value of -9999 is no valid index into
      // codeIndex.
      if (b.zones[r][c] == kNodata) continue;
      s.AddCell(r, c, b.codeIndex[static_cast<std::size_t>(b.zones[r][c])], static_cast<double>(b.values[r][c]));
    }
  for (int k = 0; k <= kZones; ++k) {
    EXPECT_EQ(records[k].count, table[k].count) << "zone " << k;
    EXPECT_NEAR(records[k].weight, table[k].weight, 1e-9 * table[k].weight) << "zone " << k;
    // A sum may lie near zero because values have both signs, hence the added 1.0, which keeps the
    // tolerance from shrinking to nothing.
    EXPECT_NEAR(records[k].sum, table[k].sum, 1e-9 * (1.0 + std::abs(table[k].sum))) << "zone " << k;
    EXPECT_GT(table[k].count, 0.0) << "every record gathers cells, the unranked code in record 0";
  }
}

// Each row's cells summed per zone in column order, the row sums then added
// in row order: the bits the statistic must hold, with and without an area
// grid, and with codes above the highest ranked one left out.
TEST(ZonalRowSums, RecordsHoldTheRowSumsAddedInRowOrder) {
  struct Case {
    bool areaGrid;
    int maxCode;  // 60: the cells of code 77 count nowhere
  };
  for (const Case& k : {Case{true, 32767}, Case{false, 32767}, Case{true, 60}, Case{false, 60}}) {
    SCOPED_TRACE(::testing::Message() << "area grid " << k.areaGrid << ", highest code " << k.maxCode);
    Basin b;
    const FloatMatrix* area = k.areaGrid ? &b.area : nullptr;
    int err = -1;
    zonalstatistic s(err, b.console, nullptr, 0, area, kRows, kCols, b.table.data(), kZones, 2001, 3, "unused", 0,
                     nullptr);
    ASSERT_EQ(err, 0);
    ZonalRowSums rows;
    rows.prepare(b.zones, kNodata, b.ranges.data(), kRows, b.codeIndex.data(), k.maxCode);
    s.BeginStep();
    rows.addStep(s, b.values);

    // The expected records are built in two stages, first one set of sums per row, then those
    // added row by row. Adding all cells straight into one sum could round differently and miss
    // the expected bits.
    std::vector<ZoneRecord> expected(kZones + 1);
    for (int r = 1; r <= kRows; ++r) {
      std::vector<ZoneRecord> row(kZones + 1);
      for (int c = b.ranges[r].first; c <= b.ranges[r].last && b.ranges[r].first >= 1; ++c) {
        const float z = b.zones[r][c];
        // With a highest code of 60 the codes 10 to 50 pass and 77 is dropped before the lookup,
        // so it does not reach record 0 either.
        if (z == kNodata || static_cast<int>(z) > k.maxCode) continue;
        // Without an area grid, or where the area is not above kNoAreaWeight, a cell counts with
        // weight 1.
        const double w = k.areaGrid && b.area[r][c] > kNoAreaWeight ? static_cast<double>(b.area[r][c]) : 1.0;
        addCellTo(row[static_cast<std::size_t>(b.codeIndex[static_cast<std::size_t>(z)])], w,
                  static_cast<double>(b.values[r][c]));
      }
      for (int z = 0; z <= kZones; ++z) {
        expected[z].count += row[z].count;
        expected[z].weight += row[z].weight;
        expected[z].sum += row[z].sum;
      }
    }
    for (int z = 0; z <= kZones; ++z) {
      EXPECT_EQ(bitsOf(b.table[z].count), bitsOf(expected[z].count)) << "zone " << z;
      EXPECT_EQ(bitsOf(b.table[z].weight), bitsOf(expected[z].weight)) << "zone " << z;
      EXPECT_EQ(bitsOf(b.table[z].sum), bitsOf(expected[z].sum)) << "zone " << z;
    }
    EXPECT_EQ(expected[0].count > 0.0, k.maxCode > 77) << "the unranked code counts in record 0 only when ranked";
  }
}

}  // namespace
}  // namespace tarnu
