// The buffered time-series table reader: blocks and refills, headers, ends and faulty rows.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "framework/errors.h"
#include "framework/timeseries_reader.h"
#include "framework/zonalstatistic.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

using test::ScratchDir;
using test::thrownCode;
using test::writeFile;

// Value c of row r of a generated table.
float generatedValue(int r, int c) { return static_cast<float>(r * 10 + c) + 0.5f; }

// Row r (1-based) of a generated table: dated hour r - 1 from 1 January 2001
// on, days of 24 hours; value c is r * 10 + c.
std::string generatedRows(int rows, int columns) {
  std::string text;
  // Row numbers start at 1 while hours start at 0, so both fields come from r - 1. Row 24 is day 1
  // hour 23, and row 25 gives 24 % 24 = 0 and 1 + 24 / 24 = 2, that is day 2 hour 0.
  for (int r = 1; r <= rows; ++r) {
    const int hour = (r - 1) % 24;
    const int day = 1 + (r - 1) / 24;
    text += "2001 1 " + std::to_string(day) + " " + std::to_string(hour);
    // The text must stay in step with generatedValue: row 32, column 3 is written as "323.5".
    // Halves are exact in a float, so a difference in a test comes from reading, not from
    // rounding.
    for (int c = 0; c < columns; ++c) text += " " + std::to_string(r * 10 + c) + ".5";
    text += "\n";
  }
  return text;
}

// Each row is numbered by the rows served so far, and its date and values are recomputed from that
// number. A row lost, repeated or swapped at a refill therefore shows at once.
TEST(TimeSeriesReader, BlocksOfThirtyOneRowsServeEveryRowInOrderThenReportTheEnd) {
  // 1000 bytes with 4 value columns hold 1000 / 32 = 31 rows.
  const int totals[] = {100, 62, 31, 1};
  // With 31 rows a block, 100 rows make three full blocks and one of 7, 62 rows end exactly on a
  // block border, 31 fill one block and 1 leaves it nearly empty.
  for (int total : totals) {
    ScratchDir dir("tsreader");
    const std::string path = dir.file("q.txt");
    writeFile(path, generatedRows(total, 4));
    std::ostringstream out;
    TimeSeriesReader reader(out, path, 0, 1000);
    ASSERT_EQ(reader.valueColumns, 4);
    EXPECT_EQ(reader.rowCapacity(), 31);
    int served = 0;
    // The bound on served ends the loop even if the end is never reported. In that case served
    // reaches total + 1 and the comparison after the loop fails instead of the test hanging.
    while (reader.state != TimeSeriesPastEnd && served <= total) {
      ++served;
      int y = 0, m = 0, d = 0, h = 0;
      reader.GetRowDate(y, m, d, h);
      EXPECT_EQ(y, 2001);
      EXPECT_EQ(m, 1);
      EXPECT_EQ(d, 1 + (served - 1) / 24) << "row " << served << " of " << total;
      EXPECT_EQ(h, (served - 1) % 24) << "row " << served << " of " << total;
      for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(reader.GetValue(c), generatedValue(served, c));
      // Capacity stays, however short the block.
      EXPECT_EQ(reader.rowCapacity(), 31);
      EXPECT_LE(reader.bufferedRows, 31);
      reader.NextRow();
    }
    EXPECT_EQ(served, total);
    // Past the end the current row stays the last one.
    int y = 0, m = 0, d = 0, h = 0;
    reader.GetRowDate(y, m, d, h);
    EXPECT_EQ(h, (total - 1) % 24);
    EXPECT_FLOAT_EQ(reader.GetValue(0), generatedValue(total, 0));
    // A further NextRow at the end must change nothing, so a caller may ask once too often.
    reader.NextRow();
    EXPECT_EQ(reader.state, TimeSeriesPastEnd);
  }
}

TEST(TimeSeriesReader, StatesFollowTheBlocks) {
  ScratchDir dir("tsreader");
  const std::string path = dir.file("q.txt");
  writeFile(path, generatedRows(40, 4));
  TimeSeriesReader reader(path, 0, 1000);
  EXPECT_EQ(reader.state, TimeSeriesMoreInFile);
  EXPECT_EQ(reader.bufferedRows, 31);
  // The first 30 calls move from row 0 to row 30 inside the first block. The 31st finds no
  // buffered row left and loads the next block, which is why currentRow is 0 again afterwards.
  for (int i = 0; i < 31; ++i) reader.NextRow();
  // The second block holds the last 9 rows and reaches the end of the data.
  EXPECT_EQ(reader.state, TimeSeriesLastBlock);
  EXPECT_EQ(reader.bufferedRows, 9);
  EXPECT_EQ(reader.currentRow, 0);
  // Buffered row 0 is now table row 32, so column 3 holds 32 * 10 + 3 + 0.5 = 323.5.
  EXPECT_FLOAT_EQ(reader.GetValue(3), 323.5f);
}

TEST(TimeSeriesReader, StatisticsFileOfTheModelIsReadFromItsFirstRow) {
  ScratchDir dir("tsreader");
  const std::string path = dir.file("stat.txt");
  ZoneRecord zones[3];
  zones[1].code = 3;
  zones[1].areaFraction = 0.25;
  zones[2].code = 7;
  zones[2].areaFraction = 0.75;
  std::ostringstream out;
  int err = -1;
  // The reader is tested here on a file that zonalstatistic itself writes, so a change to the
  // header or row layout on either side breaks this test.
  zonalstatistic stat(err, out, nullptr, 0, nullptr, 1, 1, zones, 2, 2001, 3, path, 0, nullptr);
  ASSERT_EQ(err, 0);
  stat.WriteStatisticsHeader("discharge", "routing", nullptr, 0);
  for (int step = 1; step <= 5; ++step) {
    stat.BeginStep();
    stat.AddCell(1, 1, 1, step);
    stat.AddCell(1, 1, 2, 2.0 * step);
    stat.EndStep(2003, 6, step, 12);
  }
  // The rows are buffered until this call, so it has to come before the reader opens the file.
  stat.FlushAndRelease();

  TimeSeriesReader reader;
  EXPECT_EQ(reader.state, TimeSeriesNotOpened);
  // Three header lines: the same result as a file that cannot be opened, so callers read the state.
  EXPECT_EQ(reader.OpenTable(path, 0, 100000), 3);
  EXPECT_EQ(reader.state, TimeSeriesLastBlock);
  EXPECT_EQ(reader.valueColumns, 3);  // two sub-basins and the basin total
  EXPECT_EQ(reader.bufferedRows, 5);
  // SetRow counts from 0, so 4 is the fifth step, dated 5 June 2003.
  reader.SetRow(4);
  int y = 0, m = 0, d = 0, h = 0;
  reader.GetRowDate(y, m, d, h);
  EXPECT_EQ(y, 2003);
  EXPECT_EQ(m, 6);
  EXPECT_EQ(d, 5);
  EXPECT_EQ(h, 12);
  EXPECT_FLOAT_EQ(reader.GetValue(0), 5.0f);
  EXPECT_FLOAT_EQ(reader.GetValue(1), 10.0f);
  // The basin total weights the sub-basin means by their area fractions: 0.25 * 5 + 0.75 * 10 =
  // 8.75.
  EXPECT_FLOAT_EQ(reader.GetValue(2), 8.75f);
  // A reader that is open already is not opened again.
  reader.OpenTable(dir.file("other.txt"), 0, 100);
  EXPECT_EQ(reader.fileName, path);
}

// The result of OpenTable is the number of header lines, while faulty or empty data is reported by
// a thrown code and leaves the reader in TimeSeriesNotOpened.
TEST(TimeSeriesReader, OpeningGivesHeaderCountsStatesAndCodes) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
    int code;             // thrown, or 0
    int result;
    int state;
  };
  const Case cases[] = {
      {"data from the first line", "2001 1 1 0 4.0\n", 0, 0, TimeSeriesLastBlock},
      {"two header lines", "inflow\n--\n2001 1 1 0 4.0\n", 0, 2, TimeSeriesLastBlock},
      {"missing file", nullptr, 0, 3, TimeSeriesCannotOpen},
      {"header lines only", "YY\tMM\tDD\tHH\t\"3\"\ntitle\n", kErrTimeSeriesNoData, 0, TimeSeriesNotOpened},
      {"empty file", "", kErrTimeSeriesNoData, 0, TimeSeriesNotOpened},
      {"first row without its date", "2001 1 x 0 4.0\n", kErrTimeSeriesRow, 0, TimeSeriesNotOpened},
      {"first row with a broken value", "2001 1 1 0 4.0 5x\n", kErrTimeSeriesRow, 0, TimeSeriesNotOpened},
      {"first row without a line end", "2001 1 1 0 4.0", 0, 0, TimeSeriesLastBlock},
  };
  for (const Case& k : cases) {
    ScratchDir dir("tsreader");
    const std::string path = dir.file("q.txt");
    // A null content writes nothing, which differs from the empty string: the first gives a
    // missing file, the second an existing file without data.
    if (k.content != nullptr) writeFile(path, k.content);
    std::ostringstream out;
    TimeSeriesReader reader;
    // When OpenTable throws, result is not assigned, so it is compared only in the cases that
    // expect no code.
    int result = -1;
    EXPECT_EQ(thrownCode([&] { result = reader.OpenTable(path, 0, 1000); }), k.code) << k.name;
    if (k.code == 0) {
      EXPECT_EQ(result, k.result) << k.name;
      EXPECT_EQ(reader.state, k.state) << k.name;
    }
  }
}

TEST(TimeSeriesReader, FaultyRowStopsWithTwoHundredOneNamingFileAndLine) {
  struct Case {
    const char* name;
    std::string content;
    int line;
    const char* why;
  };
  const std::string head = "observed discharge\n";
  // 40 good rows fill a first block of 31 rows; line 42 is read by the refill.
  const std::string good = head + generatedRows(40, 4);
  const Case cases[] = {
      {"short row in the first block", head + "2001 1 1 0 1 2 3 4\n2001 1 1 1 1 2 3\n", 3,
       "3 values after the date, but the first data row has 4"},
      {"long row in the first block", head + "2001 1 1 0 1 2 3 4\n2001 1 1 1 1 2 3 4 5\n", 3,
       "5 values after the date, but the first data row has 4"},
      {"short row after a refill", good + "2001 1 3 0 1 2\n", 42,
       "2 values after the date, but the first data row has 4"},
      {"text in a value", head + "2001 1 1 0 1 2 3 4\n2001 1 1 1 1 x 3 4\n", 3,
       "1 values after the date, but the first data row has 4"},
      {"month 13", head + "2001 13 1 0 1 2 3 4\n", 2, "month 13 is outside 1..12"},
      {"31 April", head + "2001 4 31 0 1 2 3 4\n", 2, "day 31 is outside 1..30 of month 4"},
      {"hour 25", head + "2001 4 3 25 1 2 3 4\n", 2, "hour 25 is outside 0..24"},
      {"year beyond the time code", head + "999999999999999999 1 1 0 1 2 3 4\n", 2,
       "year 999999999999999999 is outside 1..9999"},
      {"unreadable date", head + "2001 1 1 0 1 2 3 4\n2001 1 1.5 0 1 2 3 4\n", 3,
       "the four date columns cannot be read"},
  };
  for (const Case& k : cases) {
    ScratchDir dir("tsreader");
    const std::string path = dir.file("q.txt");
    writeFile(path, k.content);
    std::ostringstream out;
    // Construction and reading both belong inside the lambda: a fault in the first block may come
    // up while the table is opened, one in a later block only when NextRow refills.
    const int code = thrownCode([&] {
      TimeSeriesReader reader(out, path, 0, 1000);
      while (reader.state != TimeSeriesPastEnd) reader.NextRow();
    });
    EXPECT_EQ(code, kErrTimeSeriesRow) << k.name;
    const std::string expected = "\nerror in time-series table " + path + ", line " + std::to_string(k.line) +
                                 ": " + k.why + "\n";
    EXPECT_EQ(out.str(), expected) << k.name;
  }
}

TEST(TimeSeriesReader, BudgetBelowOneRowIsRefused) {
  ScratchDir dir("tsreader");
  const std::string path = dir.file("q.txt");
  writeFile(path, generatedRows(3, 4));
  std::ostringstream out;
  // The budget is one byte short of a row, the closest value that must still be refused.
  EXPECT_EQ(thrownCode([&] { TimeSeriesReader reader(out, path, 0, 31); }), kErrTimeSeriesBudget);
  EXPECT_EQ(out.str(), "\nerror in time-series table " + path +
                           ": a budget of 31 bytes holds no row of 4 values (32 bytes a row)\n");
  // 32 bytes hold exactly one row: every row is served, one block each.
  TimeSeriesReader one(out, path, 0, 32);
  int served = 0;
  // Each NextRow here is a refill, so bufferedRows must be 1 at every row. The limit of 10 ends
  // the loop if the end is never reached.
  while (one.state != TimeSeriesPastEnd && served < 10) {
    EXPECT_EQ(one.bufferedRows, 1);
    EXPECT_FLOAT_EQ(one.GetValue(0), generatedValue(served + 1, 0));
    ++served;
    one.NextRow();
  }
  EXPECT_EQ(served, 3);
}

TEST(TimeSeriesReader, DataEndAtTheEfficiencyTablesAndPassOverBlankLinesAndCarriageReturns) {
  ScratchDir dir("tsreader");
  const std::string path = dir.file("q.txt");
  writeFile(path,
            "YY\tMM\tDD\tHH\t\"1\"\r\ntitle\r\n--\t--\t--\t--\t0.5\r\n"
            "2001\t1\t1\t0\t1.5\r\n\r\n2001\t1\t1\t1\t2.5\r\n"
            "----------------------\nlin. R-square\t-10\t0.5\n");
  // Dashes have two meanings here: before the first data row they belong to the header, after it
  // they end the data. The efficiency lines below them must not be taken for faulty rows.
  TimeSeriesReader reader(path, 0, 20);  // one row a block
  EXPECT_EQ(reader.valueColumns, 1);
  EXPECT_FLOAT_EQ(reader.GetValue(0), 1.5f);
  EXPECT_EQ(reader.state, TimeSeriesMoreInFile);
  reader.NextRow();
  EXPECT_FLOAT_EQ(reader.GetValue(0), 2.5f);
  // The blank line between the two rows is not counted as a row, and the refill has already met
  // the dashes, so this block is known to be the last.
  EXPECT_EQ(reader.state, TimeSeriesLastBlock);
  reader.NextRow();
  EXPECT_EQ(reader.state, TimeSeriesPastEnd);
}

TEST(TimeSeriesReader, RowPositionsAndColumnsOutsideTheTable) {
  ScratchDir dir("tsreader");
  const std::string path = dir.file("q.txt");
  writeFile(path, generatedRows(5, 2));
  TimeSeriesReader reader(path, 0, 1000);
  ASSERT_EQ(reader.bufferedRows, 5);
  struct Case {
    bool set;  // SetRow, else MoveRow
    std::int64_t argument;
    std::int64_t expected;
  };
  // The cases run on one reader, each starting where the previous one ended. With 5 rows the valid
  // positions are -1 to 5. SetRow(-2) leaves the position at 5, so a bad target is ignored rather
  // than moved to the nearest mark. MoveRow then goes 0, 2, 5, stays at 5, goes to -1, stays
  // there, and returns to 0.
  const Case cases[] = {
      {true, 3, 3}, {true, -1, -1}, {true, 5, 5},  {true, 6, 5},   {true, -2, 5},
      {true, 0, 0}, {false, 2, 2},  {false, 3, 5}, {false, 1, 5},  {false, -6, -1},
      {false, -1, -1}, {false, 1, 0},
  };
  for (const Case& k : cases) {
    if (k.set)
      reader.SetRow(k.argument);
    else
      reader.MoveRow(k.argument);
    EXPECT_EQ(reader.currentRow, k.expected) << (k.set ? "SetRow " : "MoveRow ") << k.argument;
  }
  reader.SetRow(1);
  // Buffered row 1 is generated row 2, so column 1 holds 2 * 10 + 1 + 0.5 = 21.5.
  EXPECT_FLOAT_EQ(reader.GetValue(1), 21.5f);
  EXPECT_FLOAT_EQ(reader.GetValue(2), kTimeSeriesNoValue);   // GetValue(valueColumns)
  EXPECT_FLOAT_EQ(reader.GetValue(-1), kTimeSeriesNoValue);
  // The marks before the first and after the last row hold no values.
  reader.SetRow(-1);
  EXPECT_FLOAT_EQ(reader.GetValue(0), kTimeSeriesNoValue);
  reader.SetRow(5);
  EXPECT_FLOAT_EQ(reader.GetValue(0), kTimeSeriesNoValue);
}

}  // namespace
}  // namespace tarnu
