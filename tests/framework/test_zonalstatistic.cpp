// Zonal statistics files: rows, aggregation, output list, buffer, registry.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/errors.h"
#include "framework/signals.h"
#include "framework/zonalstatistic.h"
#include "support/test_support.h"
#include "test_grid_fixture.h"

namespace tarnu {
namespace {

using test::readFile;
using test::ScratchDir;

struct Zone {
  int code;
  double areaFraction;
};

// A zone table as the ranking leaves it: counts and weights filled, so that
// a statistic that clears them shows.
std::vector<ZoneRecord> zoneTable(const std::vector<Zone>& zones) {
  // Zones are numbered from 1, so the table has one record more than there are zones. Record 0
  // belongs to no zone, and its fraction of 12.0 is looked for again in the zoneAccumulatorsFrom
  // test.
  std::vector<ZoneRecord> t(zones.size() + 1);
  t[0].areaFraction = 12.0;
  for (std::size_t k = 0; k < zones.size(); ++k) {
    // The initialiser is positional: the third entry is the code and the fourth the area fraction.
    // Reordering the fields of ZoneRecord would silently change every table in these tests.
    t[k + 1] = ZoneRecord{4.0, 4.0, static_cast<double>(zones[k].code), zones[k].areaFraction, 4.0};
  }
  return t;
}

// 1-based output list: entry 0 holds the count.
std::vector<int> outputList(const std::vector<int>& codes) {
  // The braces make a list with one element, the count, and not a vector of that length. Codes 3
  // and 7 become 2, 3, 7.
  std::vector<int> list{static_cast<int>(codes.size())};
  list.insert(list.end(), codes.begin(), codes.end());
  return list;
}

// The statistic writes to err and console by reference, so they are declared before it and are
// destroyed after it.
struct Statistic {
  int err = -1;
  std::ostringstream console;
  std::unique_ptr<zonalstatistic> s;
};

std::unique_ptr<Statistic> makeStatistic(std::vector<ZoneRecord>& table, int statcode, int precision,
                                         const std::string& file, const std::vector<int>& list = {},
                                         const FloatMatrix* area = nullptr) {
  // The holder lives on the heap because the statistic keeps using its console: returning the
  // pointer leaves the address of the stream unchanged. The zone table is used in place too and
  // has to outlive the statistic.
  auto st = std::make_unique<Statistic>();
  const int zones = static_cast<int>(table.size()) - 1;
  st->s = std::make_unique<zonalstatistic>(st->err, st->console, nullptr, 0, area, 2, 2, table.data(), zones,
                                           statcode, precision, file, list.empty() ? 0 : list[0],
                                           list.empty() ? nullptr : list.data());
  return st;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  // A line end at the end of the text yields no extra empty entry, so the size of the result is
  // the number of lines in the file.
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> result;
  // Only tabs separate fields, so padding blanks stay: a day is compared as " 1", not as "1".
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, '\t');) result.push_back(f);
  return result;
}

// One step: cells given as (zone index, value).
void step(zonalstatistic& s, std::int64_t hour, const std::vector<std::pair<int, double>>& cells) {
  // BeginStep, the cells and EndStep have to come in this order. The callers pass no area grid, so
  // the cell position (0, 0) has no effect and every cell weighs 1.
  s.BeginStep();
  for (const auto& [zone, value] : cells) s.AddCell(0, 0, zone, value);
  s.EndStep(2001, 1, 2, hour);
}

TEST(ZonalStatistic, Statcode1000_WritesNoFileAndLeavesTheTableAlone) {
  ScratchDir dir("zs_off");
  auto table = zoneTable({{3, 0.5}, {5, 0.5}});
  const auto before = table;
  StatisticsRegistry registry(3);
  // The last three digits of the code are the steps in one output interval, and the thousands
  // digit chooses the columns and the kind of aggregation. An interval of 0 switches the statistic
  // off.
  auto st = makeStatistic(table, 1000, 3, dir.file("off.txt"));
  EXPECT_EQ(st->err, 0);
  EXPECT_EQ(st->s->ready, 1);
  // Being switched off is no error: ready is 1, and every later call has to be harmless. The
  // header returns -1 because it takes no registry entry.
  EXPECT_EQ(st->s->WriteStatisticsHeader("t", "m", &registry, 3), -1);
  step(*st->s, 1, {{1, 5.0}});
  st->s->WriteBufferedRows();
  st->s->FlushAndRelease();
  EXPECT_FALSE(std::filesystem::exists(dir.file("off.txt")));
  EXPECT_TRUE(registry[0].isFree());
  EXPECT_EQ(table[1].sum, before[1].sum);
  EXPECT_EQ(st->console.str(), "");
}

TEST(ZonalStatistic, Statcode1001_WritesTheHeaderAndOneBasinMeanRowPerStep) {
  ScratchDir dir("zs_1001");
  auto table = zoneTable({{3, 0.25}, {5, 0.75}});
  auto st = makeStatistic(table, 1001, 3, dir.file("basin.txt"));
  ASSERT_EQ(st->err, 0);
  st->s->WriteStatisticsHeader("precipitation", "snow_model", nullptr, 0);
  // Sub-basin 1 has the mean 3 and sub-basin 2 the mean 10, so the basin row shows 0.75 + 7.5 =
  // 8.25. The row after it gets 1 * 0.25 from the first sub-basin alone.
  step(*st->s, 3, {{1, 2.0}, {1, 4.0}, {2, 10.0}});  // 3 * 0.25 + 10 * 0.75
  step(*st->s, 4, {{1, 1.0}});                       // an empty sub-basin counts 0
  st->s->FlushAndRelease();
  EXPECT_EQ(readFile(dir.file("basin.txt")),
            "YY\tMM\tDD\tHH\ttot_average\n"
            "precipitation_submodel:snow_model\n"
            "--\t--\t--\t--\t1.0000\n"
            "2001\t 1\t 2\t 3\t8.250\n"
            "2001\t 1\t 2\t 4\t0.250\n");
}

TEST(ZonalStatistic, EachMode_HeaderAndRowsShowItsColumns) {
  ScratchDir dir("zs_modes");
  // The total is 2 * 0.2 + 5 * 0.2 + 7 * 0.6 = 5.6 in each one-step mode. It includes code 5 even
  // where the output list leaves that column out.
  const std::vector<std::pair<int, double>> cells{{1, 1.0}, {1, 3.0}, {2, 5.0}, {3, 7.0}};  // means 2, 5, 7
  struct Case {
    int statcode;
    std::vector<int> list;
    const char* codes;      // line 1 between the date heads and "tot_average"
    const char* fractions;  // line 3 between the dashes and "1.0000"
    const char* row;        // the second step's row, after its date
  } cases[] = {
      {2001, {}, "\t\"3\"\t\"5\"\t\"7\"", "\t0.2000000\t0.2000000\t0.6000000", "\t2.00\t5.00\t7.00\t5.60"},
      {5001, {3, 7}, "\t\"3\"\t\"7\"", "\t0.2000000\t0.6000000", "\t2.00\t7.00\t5.60"},
      {6001, {3, 7}, "\t\"3\"\t\"7\"", "\t0.2000000\t0.6000000", "\t2.00\t7.00\t5.60"},
      {6002, {5}, "\t\"5\"", "\t0.2000000", "\t10.00\t11.20"},  // sums over two steps
      // Above 6: the basin total only, summed; the output list names no column.
      {7002, {3, 5}, "", "", "\t11.20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statcode);
    auto table = zoneTable({{3, 0.2}, {5, 0.2}, {7, 0.6}});
    const std::string file = dir.file(std::to_string(c.statcode) + ".txt");
    auto st = makeStatistic(table, c.statcode, 2, file, c.list.empty() ? std::vector<int>{} : outputList(c.list));
    ASSERT_EQ(st->err, 0);
    st->s->WriteStatisticsHeader("temperature", "snow_model", nullptr, 0);
    step(*st->s, 3, cells);
    step(*st->s, 4, cells);
    st->s->FlushAndRelease();
    const auto rows = lines(readFile(file));
    // One-step codes give two data rows and two-step codes only one, so the number of lines varies
    // and the last row is the one compared.
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows[0], std::string("YY\tMM\tDD\tHH") + c.codes + "\ttot_average");
    EXPECT_EQ(rows[1], "temperature_submodel:snow_model");
    EXPECT_EQ(rows[2], std::string("--\t--\t--\t--") + c.fractions + "\t1.0000");
    EXPECT_EQ(rows.back(), std::string("2001\t 1\t 2\t 4") + c.row);
  }
}

TEST(ZonalStatistic, AggregatingCode_WritesOneRowPerIntervalDatedWithItsLastStep) {
  ScratchDir dir("zs_2024");
  auto table = zoneTable({{3, 0.5}, {5, 0.5}});
  auto st = makeStatistic(table, 2024, 4, dir.file("daily.txt"));
  st->s->WriteStatisticsHeader("t", "m", nullptr, 0);
  // Odd steps one cell, even steps three: a pooled mean differs from the mean of step means.
  double expected[2] = {};
  double sum = 0.0, cells = 0.0;
  for (int s = 1; s <= 48; ++s) {
    // For the first day the odd steps add 144 from 12 cells and the even steps 3 * 156 = 468 from
    // 36 cells. The pooled mean is 612 / 48 = 12.75, while the mean of the step means would be
    // 12.5.
    const int n = s % 2 == 1 ? 1 : 3;
    st->s->BeginStep();
    for (int i = 0; i < n; ++i) st->s->AddCell(0, 0, 1, s);
    st->s->AddCell(0, 0, 2, 1.0);
    // Hours run from 1 to 24 here, so step 24 is still day 1 at hour 24 and step 25 is day 2 at
    // hour 1. Each output row must carry the date of the last step in its interval.
    st->s->EndStep(2001, 1, 1 + (s - 1) / 24, (s - 1) % 24 + 1);
    sum += n * s;
    cells += n;
    if (s % 24 == 0) {
      expected[s / 24 - 1] = sum / cells;
      sum = cells = 0.0;
    }
  }
  st->s->FlushAndRelease();
  const auto rows = lines(readFile(dir.file("daily.txt")));
  // Three header lines and one row for each of the two full days.
  ASSERT_EQ(rows.size(), 5u);
  for (int r = 0; r < 2; ++r) {
    const auto f = fields(rows[static_cast<std::size_t>(3 + r)]);
    ASSERT_EQ(f.size(), 7u);
    EXPECT_EQ(f[2], r == 0 ? " 1" : " 2");
    EXPECT_EQ(f[3], "24");
    EXPECT_NEAR(std::stod(f[4]), expected[r], 1e-4);
    EXPECT_EQ(f[5], "1.0000");
    // The second sub-basin is 1 at every step, so it adds 0.5 to the total: the first day gives
    // 0.5 * 12.75 + 0.5 = 6.875.
    EXPECT_NEAR(std::stod(f[6]), 0.5 * expected[r] + 0.5, 1e-4);
  }
}

TEST(ZonalStatistic, SumAndMeanModes_AggregateTheStepsAsDocumented) {
  ScratchDir dir("zs_sum");
  struct Case {
    int statcode;
    std::vector<double> step1, step2;
    double expected;
  } cases[] = {
      // Constant weights: the sum of the step means (3 + 7).
      {4002, {2.0, 4.0}, {6.0, 8.0}, 10.0},
      // The summed values over the last step's weight: (6 + 7) / 1.
      {4002, {2.0, 4.0}, {7.0}, 13.0},
      // Mean: all cells of the interval pooled: (6 + 7) / 3.
      {2002, {2.0, 4.0}, {7.0}, 13.0 / 3.0},
      // Basin-total modes aggregate alike.
      {3002, {2.0, 4.0}, {7.0}, 13.0},
      {1002, {2.0, 4.0}, {7.0}, 13.0 / 3.0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    // A single zone that covers the whole basin makes the total equal to the zone value. The last
    // field can therefore be compared in modes with and without sub-basin columns.
    auto table = zoneTable({{3, 1.0}});
    const std::string file = dir.file(std::to_string(n++) + ".txt");
    auto st = makeStatistic(table, c.statcode, 5, file);
    st->s->WriteStatisticsHeader("t", "m", nullptr, 0);
    for (const auto* values : {&c.step1, &c.step2}) {
      st->s->BeginStep();
      for (double v : *values) st->s->AddCell(0, 0, 1, v);
      st->s->EndStep(2001, 1, 1, 1);
    }
    st->s->FlushAndRelease();
    const auto rows = lines(readFile(file));
    // Both steps fall into one interval, so the three header lines are followed by a single row.
    ASSERT_EQ(rows.size(), 4u);
    const auto f = fields(rows[3]);
    EXPECT_NEAR(std::stod(f.back()), c.expected, 1e-5);
  }
}

TEST(ZonalStatistic, AreaGrid_WeightsCellsAndCountsNodataWeightsAsOne) {
  ScratchDir dir("zs_area");
  std::ostringstream sink;
  // Rows and columns of the grid count from 1. Only the two cells that are read inside the grid
  // need a weight.
  FloatMatrix area = FloatMatrix::allocate(sink, 2, 2, "");
  area[1][1] = 3.0f;
  area[1][2] = -9999.0f;
  auto table = zoneTable({{3, 1.0}});
  auto st = makeStatistic(table, 1001, 3, dir.file("a.txt"), {}, &area);
  st->s->WriteStatisticsHeader("t", "m", nullptr, 0);
  st->s->BeginStep();
  st->s->AddCell(1, 1, 1, 10.0);  // weight 3
  st->s->AddCell(1, 2, 1, 2.0);   // weight -9999: 1
  // A row beyond the two of the grid must not be looked up there, so the cell falls back to weight
  // 1.
  st->s->AddCell(5, 1, 1, 4.0);   // outside the grid: 1
  st->s->EndStep(2001, 1, 1, 1);
  st->s->FlushAndRelease();
  EXPECT_EQ(lines(readFile(dir.file("a.txt")))[3], "2001\t 1\t 1\t 1\t7.200");  // (30 + 2 + 4) / 5
}

TEST(ZonalStatistic, Precision99_UsesTheGeneralNumberFormat) {
  ScratchDir dir("zs_g");
  auto table = zoneTable({{3, 0.5}, {5, 0.5}});
  auto st = makeStatistic(table, 2001, kGeneralNumberFormat, dir.file("g.txt"));
  st->s->WriteStatisticsHeader("t", "m", nullptr, 0);
  // The general format keeps six significant digits and turns to an exponent for large numbers.
  // The total is half of each value, about 617283.67, and is printed as 617284.
  step(*st->s, 1, {{1, 1.0 / 3.0}, {2, 1234567.0}});
  st->s->FlushAndRelease();
  EXPECT_EQ(lines(readFile(dir.file("g.txt")))[3], "2001\t 1\t 2\t 1\t0.333333\t1.23457e+06\t617284");
}

TEST(ZonalStatistic, OutputList_MustNameExistingCodesInAscendingOrder) {
  struct Case {
    std::vector<Zone> zones;
    std::vector<int> list;
    const char* missing;  // nullptr: accepted
  } cases[] = {
      {{{3, 0.5}, {5, 0.5}}, {5, 3}, "(3)"},
      {{{3, 0.5}, {5, 0.5}}, {3, 5}, nullptr},
      {{{3, 0.2}, {5, 0.2}, {7, 0.6}}, {3, 7}, nullptr},
      {{{3, 0.2}, {5, 0.2}, {7, 0.6}}, {4}, "(4)"},
      {{{3, 0.2}, {5, 0.2}, {7, 0.6}}, {3, 3}, "(3)"},
      // Found after its predecessor or not at all: a list out of order would
      // otherwise be accepted and shift the row values against the header.
      {{{3, 0.2}, {5, 0.2}, {7, 0.6}}, {7, 5}, "(5)"},
  };
  int n = 0;
  // The search for a code goes on behind the one found before it. In the list 5, 3 the 5 is found
  // at the second zone, and nothing behind it matches 3. In 3, 3 the second 3 fails for the same
  // reason.
  for (const Case& c : cases) {
    SCOPED_TRACE(n++);
    auto table = zoneTable(c.zones);
    // The list is checked in the constructor, and the file is opened only when the header is
    // written, so the file name here never leads to a file.
    auto st = makeStatistic(table, 5001, 3, "unused.txt", outputList(c.list));
    if (c.missing == nullptr) {
      EXPECT_EQ(st->err, 0);
      EXPECT_EQ(st->s->ready, 1);
      EXPECT_EQ(st->console.str(), "");
    } else {
      // A bad list is reported through err and the console, not by an exception, so a caller has
      // to look at err before using the statistic.
      EXPECT_EQ(st->err, 1);
      EXPECT_EQ(st->s->ready, 0);
      EXPECT_EQ(st->console.str(),
                std::string("\n\n ------ error ------\n\n there is a code in the output list which no zone "
                            "exists for ") + c.missing + "\n");
      EXPECT_TRUE(st->s->isOff());
    }
  }
}

TEST(ZonalStatistic, FullBuffer_FlushesMidRunWithRowsInOrderNothingLostOrRepeated) {
  ScratchDir dir("zs_buf");
  std::vector<Zone> zones;
  for (int k = 1; k <= 10; ++k) zones.push_back({k, 0.1});
  auto table = zoneTable(zones);
  const std::string file = dir.file("buffer.txt");
  auto st = makeStatistic(table, 2001, 0, file);
  // The capacity is rounded down to whole rows: 3449 * 76 = 262124 bytes, which leaves 19 unused.
  // The flush message below names the same two numbers.
  ASSERT_EQ(st->s->bufferRowCapacity(), 3449);  // 262143 / 76
  st->s->WriteStatisticsHeader("t", "m", nullptr, 0);
  // Seven steps beyond a full buffer leave rows that only FlushAndRelease writes, so both ways to
  // the file are covered.
  const int steps = 3449 + 7;
  for (int s = 1; s <= steps; ++s) {
    st->s->BeginStep();
    // All ten zones get the step number as their value, so each column of a row, the total
    // included, must read as that step.
    for (int k = 1; k <= 10; ++k) st->s->AddCell(0, 0, k, s);
    st->s->EndStep(2001, 1, 1, s);
    // The buffer is written by the EndStep that fills it, not by the one after it, so it is empty
    // again right here.
    if (s == 3449) {
      EXPECT_EQ(st->s->bufferedRowCount(), 0);
      EXPECT_EQ(st->console.str(), "write " + file + "(262124 of 262143 buffer-bytes)\n");
      EXPECT_EQ(lines(readFile(file)).size(), 3u + 3449u);
    }
  }
  st->s->FlushAndRelease();
  const auto rows = lines(readFile(file));
  ASSERT_EQ(rows.size(), 3u + steps);
  for (int s = 1; s <= steps; ++s) {
    // The three header lines take the indexes 0 to 2, so step 1 stands at index 3. Four date
    // fields, ten zones and the total make 15 fields.
    const auto f = fields(rows[static_cast<std::size_t>(2 + s)]);
    ASSERT_EQ(f.size(), 15u);
    ASSERT_EQ(std::stoi(f[3]), s);
    ASSERT_EQ(std::stoi(f[4]), s);
    ASSERT_EQ(std::stoi(f[14]), s);
  }
  EXPECT_TRUE(st->s->isOff());
}

TEST(ZonalStatistic, Header_PublishesTheLatestRowInTheFirstFreeRegistryEntry) {
  ScratchDir dir("zs_reg");
  StatisticsRegistry registry(kStatisticsRegistryCapacity);
  auto table = zoneTable({{3, 0.25}, {5, 0.75}});
  auto off = makeStatistic(table, 1000, 3, dir.file("off.txt"));
  // A statistic that is switched off must not use up an entry. That is why the next one still gets
  // entry 0.
  EXPECT_EQ(off->s->WriteStatisticsHeader("off", "m", &registry, 2), -1);
  auto a = makeStatistic(table, 2001, 3, dir.file("a.txt"));
  auto b = makeStatistic(table, 1001, 3, dir.file("b.txt"));
  auto c = makeStatistic(table, 1001, 3, dir.file("c.txt"));
  // The return value is the index of the entry taken. The last argument limits the search to the
  // first two entries, so the third active statistic gets -1 although the registry has more room.
  EXPECT_EQ(a->s->WriteStatisticsHeader("rain fall", "snow_model", &registry, 2), 0);
  EXPECT_EQ(b->s->WriteStatisticsHeader("b", "m", &registry, 2), 1);
  EXPECT_EQ(c->s->WriteStatisticsHeader("c", "m", &registry, 2), -1);  // the two usable entries are taken
  EXPECT_TRUE(registry[2].isFree());

  // A reference to the entry is held, not a copy, so the step below shows through it.
  const StatisticsRegistryEntry& e = registry[0];
  EXPECT_EQ(e.columnBound, 3);
  EXPECT_EQ(*e.title, "rain fall_submodel:snow_model");
  EXPECT_EQ(e.codes[1], 3);
  EXPECT_EQ(e.codes[2], 5);
  // Columns count from 1, and the total follows the two sub-basins in column 3, marked by code 0
  // and fraction 1.
  EXPECT_EQ(e.codes[3], 0);
  EXPECT_DOUBLE_EQ(e.areaFractions[2], 0.75);
  EXPECT_DOUBLE_EQ(e.areaFractions[3], 1.0);
  // Nothing is flushed after this step: the entry has the new values as soon as EndStep is done.
  // The total is 0.25 * 2 + 0.75 * 6 = 5.
  step(*a->s, 1, {{1, 2.0}, {2, 6.0}});
  EXPECT_DOUBLE_EQ(e.values[1], 2.0);
  EXPECT_DOUBLE_EQ(e.values[3], 5.0);
  EXPECT_EQ(registry[1].columnBound, 2);  // basin total only
}

TEST(ZonalStatistic, SharedAccumulators_AreClearedAndMayBeOverwrittenBeforeEndStep) {
  ScratchDir dir("zs_shared");
  auto table = zoneTable({{3, 1.0}});
  auto st = makeStatistic(table, 1001, 1, dir.file("s.txt"));
  // The constructor has already cleared the count and weight that zoneTable set to 4, while the
  // code is kept.
  EXPECT_EQ(table[1].count, 0.0);
  EXPECT_EQ(table[1].weight, 0.0);
  EXPECT_EQ(table[1].code, 3.0);
  st->s->WriteStatisticsHeader("t", "m", nullptr, 0);
  st->s->BeginStep();
  st->s->AddCell(0, 0, 1, 5.0);
  // AddCell adds straight into the table of the caller, with no private copy between.
  EXPECT_EQ(table[1].sum, 5.0);
  table[1] = ZoneRecord{1.0, 42.0, 3.0, 1.0, 1.0};  // an owner replacing its record
  // The row is computed from what the table holds at this moment: the replaced record has the sum
  // 42 and weight 1, and the 5.0 added before is gone.
  st->s->EndStep(2001, 1, 1, 1);
  st->s->FlushAndRelease();
  EXPECT_EQ(lines(readFile(dir.file("s.txt")))[3], "2001\t 1\t 1\t 1\t42.0");
}

TEST(ZonalStatistic, OwnAccumulators_LeaveTheZoneTableUnchangedAndGiveTheSameRows) {
  ScratchDir dir("zs_own");
  auto model = zoneTable({{3, 0.25}, {5, 0.75}});
  const auto before = model;
  // The reference statistic gathers in its table and clears it, so it needs a copy. Otherwise it
  // would alter the model table that is compared below.
  auto shared = model;
  StatisticsRegistry registry(4);
  int err = -1;
  std::ostringstream console;
  const auto list = outputList({5});
  // Wrapping the pointer in OwnAccumulators chooses the constructor that takes codes and fractions
  // from the table but gathers elsewhere. Passing the bare pointer would gather in the model table
  // itself.
  zonalstatistic own(err, console, &registry, 4, nullptr, 2, 2, OwnAccumulators{model.data()}, 2, 5002, 3,
                     dir.file("own.txt"), list[0], list.data());
  ASSERT_EQ(err, 0);
  auto reference = makeStatistic(shared, 5002, 3, dir.file("shared.txt"), list);
  for (zonalstatistic* s : {&own, reference->s.get()}) {
    s->WriteStatisticsHeader("t", "", &registry, 4);
    // Four steps at two per interval give two rows. In the first, sub-basin 1 has the mean 1.5 and
    // sub-basin 2 (2 + 4 + 4 + 4) / 4 = 3.5, so the total is 0.375 + 2.625 = 3.
    for (int h = 1; h <= 4; ++h) step(*s, h, {{1, 1.0 * h}, {2, 2.0 * h}, {2, 4.0}});
    s->FlushAndRelease();
  }
  for (std::size_t k = 0; k < model.size(); ++k) {
    EXPECT_EQ(model[k].count, before[k].count);
    EXPECT_EQ(model[k].sum, before[k].sum);
    EXPECT_EQ(model[k].code, before[k].code);
    EXPECT_EQ(model[k].areaFraction, before[k].areaFraction);
    EXPECT_EQ(model[k].weight, before[k].weight);
  }
  EXPECT_EQ(readFile(dir.file("own.txt")), readFile(dir.file("shared.txt")));
  EXPECT_EQ(lines(readFile(dir.file("own.txt"))).size(), 5u);
}

TEST(ZonalStatistic, ZoneAccumulatorsFrom_CopiesCodeFractionAndWeightOnly) {
  const auto table = zoneTable({{3, 0.25}, {5, 0.75}});
  // The weight is copied, but count and sum start at 0. The result has three records for two zones
  // because record 0 is taken over as well.
  const auto acc = zoneAccumulatorsFrom(table.data(), 2);
  ASSERT_EQ(acc.size(), 3u);
  EXPECT_EQ(acc[0].areaFraction, 12.0);
  EXPECT_EQ(acc[2].code, 5.0);
  EXPECT_EQ(acc[2].areaFraction, 0.75);
  EXPECT_EQ(acc[2].weight, 4.0);
  EXPECT_EQ(acc[2].count, 0.0);
  EXPECT_EQ(acc[2].sum, 0.0);
}

void (*currentInterruptAction())(int) {
  struct sigaction sa {};
  // With a null new action sigaction only reports the current one, so the check does not disturb
  // what it looks at.
  sigaction(SIGINT, nullptr, &sa);
  return sa.sa_handler;
}

TEST(ZonalStatistic, Writers_LeaveCtrlCAsTheInterruptPolicyAsks) {
  ScratchDir dir("zs_sig");
  auto table = zoneTable({{3, 1.0}});
  auto st = makeStatistic(table, 1001, 3, dir.file("sig.txt"));
  // The handler is installed first so that finding the default action afterwards proves that the
  // header writer put it back.
  InstallInterruptHandler();
  st->s->WriteStatisticsHeader("t", "m", nullptr, 0);
  EXPECT_EQ(currentInterruptAction(), SIG_DFL);  // header writers restore the default action
  step(*st->s, 1, {{1, 1.0}});
  st->s->WriteBufferedRows();
  EXPECT_EQ(currentInterruptAction(), &OnInterrupt);  // buffered-row writers install the handler
  // Signal actions hold for the whole process, so the default is restored for the tests that run
  // after this one.
  RestoreDefaultInterruptHandler();
}

TEST(ZonalStatistic, UnopenableFile_FailsWithCode15AndItsMessage) {
  ScratchDir dir("zs_open");
  auto table = zoneTable({{3, 1.0}});
  // The parent folders do not exist, so the open fails. It does so in WriteStatisticsHeader, not
  // in the constructor, which is why only that call stands in the try block.
  const std::string file = dir.file("missing/folder/x.txt");
  auto st = makeStatistic(table, 1001, 3, file);
  try {
    st->s->WriteStatisticsHeader("t", "m", nullptr, 0);
    FAIL() << "no error";
  } catch (const ModelError& e) {
    EXPECT_EQ(e.code(), kErrStatisticsOpen);
  }
  EXPECT_EQ(st->console.str(), "error opening \n" + file + "\nreason: No such file or directory\n");
  RestoreDefaultInterruptHandler();
}

// A full disk while a statistics file is appended to: the failure stops the
// step at once with 16, and the file is set aside with the lines it held
// before that append, so that nothing short is left under its name.
TEST(ZonalStatistic, FullDiskDuringAnAppend_StopsAtOnceAndSetsTheFileAsideWithItsWholeLines) {
  ScratchDir dir("zs_full");
  auto table = zoneTable({{3, 0.25}, {5, 0.75}});
  const std::string file = dir.file("basin.txt");
  auto st = makeStatistic(table, 1001, 3, file);
  ASSERT_EQ(st->err, 0);
  st->s->WriteStatisticsHeader("precipitation", "snow_model", nullptr, 0);
  step(*st->s, 1, {{1, 2.0}});
  // This puts one row behind the three header lines and empties the buffer. The step count below
  // therefore starts from an empty buffer.
  st->s->WriteBufferedRows();  // as Ctrl-C option 3 does
  const std::string written = readFile(file);
  ASSERT_EQ(lines(written).size(), 4u);

  std::int64_t steps = 0;
  int code = 0;
  {
    // The limit leaves room for 10 more bytes, so the append can start but not finish. It is
    // confined to this block and no longer applies when the files are read back.
    test::FileSizeLimit full(static_cast<long long>(written.size()) + 10);
    // The buffer fills at its capacity: that step appends and fails.
    code = test::codeOf([&] {
      // The bound of two full buffers ends the loop should the failure never come. The check on
      // steps then reports it.
      while (steps < 2 * st->s->bufferRowCapacity()) {
        ++steps;
        step(*st->s, 2, {{2, 1.0}});
      }
    });
  }
  EXPECT_EQ(code, 16);
  EXPECT_EQ(steps, st->s->bufferRowCapacity());
  EXPECT_NE(st->console.str().find("write " + file + "\nwrite error " + file + " ! (16)\nFile too large\n"
                                   "the lines written before are kept in " + file + ".incomplete\n"),
            std::string::npos)
      << st->console.str();
  EXPECT_FALSE(std::filesystem::exists(file));
  // The file set aside must equal the text read before the append, without any of the bytes that
  // still fitted under the limit.
  EXPECT_EQ(readFile(file + ".incomplete"), written);

  // The end of the run writes nothing more, and nothing under the real name.
  step(*st->s, 3, {{1, 1.0}});
  // After the failure a further step and the final flush must neither create the file again nor
  // add to the one set aside.
  st->s->FlushAndRelease();
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(readFile(file + ".incomplete"), written);
}

TEST(ZonalStatistic, FullDiskDuringTheHeader_StopsWithSixteenAndLeavesNoFile) {
  ScratchDir dir("zs_fullhead");
  struct Case {
    std::string file;
    long long limit;  // -1: none
    std::string message;
  };
  // The device /dev/full accepts an open and fails on writing with no space left. In the second
  // case the limit of 20 bytes is shorter than the header, so part of a real file exists and has
  // to be removed.
  const Case cases[] = {
      {"/dev/full", -1, "write error /dev/full ! (16)\nNo space left on device\n"},
      {dir.file("basin.txt"), 20,
       "write error " + dir.file("basin.txt") + " ! (16)\nFile too large\nthe incomplete file " +
           dir.file("basin.txt") + " is removed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto table = zoneTable({{3, 0.25}, {5, 0.75}});
    auto st = makeStatistic(table, 2001, 3, c.file);
    ASSERT_EQ(st->err, 0);
    int code = 0;
    {
      // The limit is set only for the cases that ask for one, and it ends with this block, before
      // the checks on the files.
      std::unique_ptr<test::FileSizeLimit> full;
      if (c.limit >= 0) full = std::make_unique<test::FileSizeLimit>(c.limit);
      code = test::codeOf([&] { st->s->WriteStatisticsHeader("precipitation", "snow_model", nullptr, 0); });
    }
    EXPECT_EQ(code, 16);
    EXPECT_EQ(st->console.str(), c.message);
    if (c.limit >= 0) {
      EXPECT_FALSE(std::filesystem::exists(c.file));
      EXPECT_FALSE(std::filesystem::exists(c.file + ".incomplete"));
    }
  }
  // The clean-up after a failed header may remove an ordinary file only. The device has to be
  // there still.
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

}  // namespace
}  // namespace tarnu
