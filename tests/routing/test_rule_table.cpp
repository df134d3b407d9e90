// Rule tables of reservoirs and abstractions: reading their sections, the
// column of a date and the interpolation in volume or discharge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "framework/errors.h"
#include "routing/rule_table.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

using test::ScratchDir;
using test::thrownCode;

// The table of `section` in a control file that holds `text`.
struct RuleFile {
  // Declared before the file handle, so the folder exists before the file is opened in it; the
  // destructor body closes the handle before this member is destroyed.
  ScratchDir dir{"rules"};
  // Collects the messages of the reader. It belongs to the fixture and not to the call, so a test
  // can still look at it after a read has thrown.
  std::ostringstream out;
  std::FILE* f = nullptr;

  // Writes the text out first and then opens it for reading, so the reader works on a real file.
  // If the open fails the handle stays null, which is why the destructor checks it before closing.
  explicit RuleFile(const std::string& text) {
    test::writeFile(dir.file("c.txt"), text);
    f = std::fopen(dir.file("c.txt").c_str(), "r");
  }
  ~RuleFile() {
    if (f != nullptr) std::fclose(f);
  }
  // All calls share the one handle, so a test can read several sections of a file in turn, as the
  // test with targets does.
  RuleTable read(const std::string& section, bool targets) { return readRuleTable(f, section, targets, out); }
};

// Volumes 1000, 2000, 4000 m3; four seasons with rising releases.
const std::string kReservoirSection =
    "[routing_model]\n1\n"
    "[abstraction_rule_reservoir_2]\n"
    "3 90 180 270 365\n"
    "1000 0 0 0 0\n"
    "2000 1 2 3 4\n"
    "4000 3 6 9 12\n"
    "[next]\n";

// 1 March is 31 + 28 + 1 = 60: February counts 28 days, and as no year is passed in, 31 December
// is day 365.
TEST(RuleTable, DayOfYearHasNoLeapDay) {
  EXPECT_EQ(dayOfYear(1, 1), 1);
  EXPECT_EQ(dayOfYear(3, 1), 60);
  EXPECT_EQ(dayOfYear(12, 31), 365);
}

TEST(RuleTable, ReservoirRulesByDateAndVolume) {
  RuleFile file(kReservoirSection);
  // The first line of the section holds the row count and then one day per column, so "3 90 180
  // 270 365" gives three rows and four columns. Columns count from 1, and each holds up to and
  // including its day.
  const RuleTable t = file.read("[abstraction_rule_reservoir_2]", false);
  ASSERT_EQ(t.rows, 3);
  ASSERT_EQ(t.columns, 4);
  // The volume 3000 lies halfway between the keys 2000 and 4000, so the first three cases expect
  // the mean of two rows: (1 + 3) / 2 = 2 in column 1, (2 + 6) / 2 = 4 in column 2 and (4 + 12) /
  // 2 = 8 in column 4. The last case stays under the capacity, 3600 + 360 = 3960, and interpolates
  // to 5.2.
  struct Case {
    const char* what;
    int day;
    double V, inflow;  // [m3], [m3/s]
    double expected;   // [m3/s]
  } cases[] = {
      {"day 90 uses column 1", 90, 3000.0, 0.0, 2.0},
      {"day 91 uses column 2", 91, 3000.0, 0.0, 4.0},
      {"day 365 uses the last column", 365, 3000.0, 0.0, 8.0},
      {"at the first key nothing is released", 200, 1000.0, 0.0, 0.0},
      {"below the first key nothing is released", 200, 10.0, 0.0, 0.0},
      {"linear between the first two keys", 200, 1500.0, 0.0, 1.5},
      {"at the capacity the last row", 100, 4000.0, 0.0, 6.0},
      // 0.1 m3/s over one hour is 360 m3: 3700 + 360 > 4000.
      {"overfill passes the inflow on", 100, 3700.0, 0.1, 0.1},
      {"just below overfill follows the table", 100, 3600.0, 0.1, 2.0 + 1600.0 * 4.0 / 2000.0},
  };
  // The last argument is the step in minutes. It turns the inflow into a volume for the overflow
  // check: 0.1 m3/s * 60 * 60 s = 360 m3.
  for (const Case& c : cases)
    EXPECT_NEAR(reservoirRuleOutflow(t, t.columnFor(c.day), c.V, c.inflow, 60.0), c.expected, 1e-5) << c.what;
}

TEST(RuleTable, OneRowReleasesNothingUnlessTheReservoirOverflows) {
  // The count stands alone on the first line, without any day. The table still gets one column,
  // which then serves every date asked for, here day 300.
  RuleFile file("[abstraction_rule_reservoir_1]\n1\n5000 7\n");
  const RuleTable t = file.read("[abstraction_rule_reservoir_1]", false);
  ASSERT_EQ(t.columns, 1);
  EXPECT_EQ(t.day[1], 1);
  EXPECT_EQ(t.columnFor(300), 1);
  EXPECT_DOUBLE_EQ(reservoirRuleOutflow(t, 1, 4999.0, 0.0, 60.0), 0.0);
  // An inflow of 0.5 m3/s brings 1800 m3 in the hour, and 4999 + 1800 is above the only key 5000.
  // The result is the inflow itself, not the 7 of the row.
  EXPECT_DOUBLE_EQ(reservoirRuleOutflow(t, 1, 4999.0, 0.5, 60.0), 0.5);
}

TEST(RuleTable, AbstractionRulesWithTargets) {
  RuleFile file(
      "[abstraction_rule_abstraction_4]\n"
      "2 180 365\n"
      "10 0 0\n"
      "20 5 2\n"
      "TargetCap = 8 1\n"
      "[abstraction_rule_abstraction_5]\n"
      "2 180 365\n"
      "10 0 0\n"
      "20 5 2\n"
      "no targets here\n");
  const RuleTable t = file.read("[abstraction_rule_abstraction_4]", true);
  const RuleTable none = file.read("[abstraction_rule_abstraction_5]", true);
  // Entry 0 is a filler, so that the caps share the 1-based column numbers. A column without a
  // target holds -1, as the second table shows when the line after its rows is no TargetCap line.
  EXPECT_EQ(t.targetCap, (std::vector<float>{-1.0f, 8.0f, 1.0f}));
  EXPECT_EQ(none.targetCap, (std::vector<float>{-1.0f, -1.0f, -1.0f}));
  // For a connected receiver the result is the smaller of the rule value and the room left under
  // the target, and not below 0. In column 1 the target is 8: with 6 already flowing the room is
  // 2, less than the rule's 5; with 1 flowing the room is 7, so the whole 5 passes. In column 2
  // the target 1 is below the 3 flowing, which gives 0.
  struct Case {
    const char* what;
    const RuleTable* table;
    int column;
    double x;
    bool connected;
    double receiving;  // [m3/s]
    double expected;   // [m3/s]
  } cases[] = {
      {"interpolated, extern", &t, 1, 15.0, false, 0.0, 2.5},
      {"above the last key the last row, no extrapolation", &t, 1, 40.0, false, 0.0, 5.0},
      {"at or below the first key nothing", &t, 1, 10.0, false, 0.0, 0.0},
      {"fills the receiver up to its target", &t, 1, 20.0, true, 6.0, 2.0},
      {"a receiver above its target gets nothing", &t, 2, 20.0, true, 3.0, 0.0},
      {"below the target the whole rule value", &t, 1, 20.0, true, 1.0, 5.0},
      {"without a TargetCap line nothing", &none, 1, 20.0, true, 0.0, 0.0},
      {"extern_with_rule ignores the targets", &none, 1, 20.0, false, 0.0, 5.0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(abstractionRuleValue(*c.table, c.column, c.x, c.connected, c.receiving), c.expected, 1e-6) << c.what;
}

TEST(RuleTable, LineReadingEdgeCases) {
  // The expected vectors start with an unused 0, because rows count from 1. In the last case the
  // count line is also the last line of the file, so it is taken again as a row: key 2e9, and
  // value 0 because no second number follows.
  struct Case {
    const char* what;
    std::string text;
    std::vector<float> keys;
    std::vector<float> lastColumn;
  } cases[] = {
      {"the last number ends with the file", "[s]\n2 100 365\n1 1 2\n5 3 4", {0, 1, 5}, {0, 2, 4}},
      {"rows missing at the end repeat the last line", "[s]\n3\n1 1\n5 3\n", {0, 1, 5, 5}, {0, 1, 3, 3}},
      {"numbers missing on a row are 0", "[s]\n2 100 365\n1 1\r\n5\t3 4 \r\n", {0, 1, 5}, {0, 0, 4}},
      {"equal keys give slope 0", "[s]\n2\n5 1\n5 2\n", {0, 5, 5}, {0, 1, 2}},
      {"a count far beyond the file keeps one repeated row", "[s]\n2000000000 100 365\n1 1 2\n5 3 4\n",
       {0, 1, 5, 5}, {0, 2, 4, 4}},
      {"a file ending before the first row repeats the first line", "[s]\n2000000000", {0, 2e9f, 2e9f},
       {0, 0, 0}},
  };
  for (const Case& c : cases) {
    RuleFile file(c.text);
    const RuleTable t = file.read("[s]", false);
    // Comparing whole vectors also checks their length, and so that a count of 2000000000 does not
    // lead to a table of that size.
    EXPECT_EQ(t.key, c.keys) << c.what;
    // Values are stored by column first and row second, so this picks the last column over all
    // rows. That is where numbers missing on a row show up as 0.
    EXPECT_EQ(t.value[static_cast<std::size_t>(t.columns)], c.lastColumn) << c.what;
    for (int r = 1; r <= t.rows; ++r) {
      const std::size_t i = static_cast<std::size_t>(r);
      // A slope belongs to the stretch from its row to the next one. The last row has no next one,
      // and equal keys would mean a division by zero, so both must hold 0. The test for the last
      // row comes first because the key after it does not exist.
      if (r == t.rows || t.key[i] == t.key[i + 1]) {
        EXPECT_EQ(t.slope[1][i], 0.0f) << c.what << " row " << r;
      }
    }
  }
}

// Rows missing at the end of the file repeat the last line; keeping only one
// repeated row must evaluate as the table written out in full.
TEST(RuleTable, ShortFileEvaluatesAsTheTableWrittenInFull) {
  // The second case has no row at all: its line "4 9" is both the head (four rows, one column) and
  // the row repeated, with key 4 and value 9.
  struct Case {
    const char* what;
    std::string shortText;
    std::string fullText;
  } cases[] = {
      {"rows repeat the last row", "[s]\n6\n1 1\n5 3\n", "[s]\n6\n1 1\n5 3\n5 3\n5 3\n5 3\n5 3\n"},
      {"rows repeat the first line", "[s]\n4 9", "[s]\n4 9\n4 9\n4 9\n4 9\n4 9\n"},
  };
  for (const Case& c : cases) {
    RuleFile shortFile(c.shortText);
    RuleFile fullFile(c.fullText);
    const RuleTable s = shortFile.read("[s]", false);
    const RuleTable f = fullFile.read("[s]", false);
    // The points lie below, on, between and above the keys of both tables. Over the hour an inflow
    // of 1 adds 3600 m3, past either last key, while -10 takes 36000 m3 away, so both the overflow
    // and the table branch are compared.
    for (const double x : {0.0, 1.0, 2.0, 4.0, 5.0, 6.0, 100.0}) {
      EXPECT_EQ(abstractionRuleValue(s, 1, x, false, 0.0), abstractionRuleValue(f, 1, x, false, 0.0))
          << c.what << ", x " << x;
      // A negative inflow keeps a volume above the last key off the overflow branch.
      for (const double inflow : {-10.0, 0.0, 1.0})
        EXPECT_EQ(reservoirRuleOutflow(s, 1, x, inflow, 60.0), reservoirRuleOutflow(f, 1, x, inflow, 60.0))
            << c.what << ", V " << x << ", inflow " << inflow;
    }
  }
}

// Reading the table "[s]" of `text` stops with `code` and a message holding `message`.
void expectRefused(const char* what, const std::string& text, int code, const std::string& message,
                   bool targets = false) {
  // The code and the message are checked separately, and the message only as a part of the output,
  // so a case may give just the piece that matters to it.
  RuleFile file(text);
  EXPECT_EQ(thrownCode([&] { file.read("[s]", targets); }), code) << what;
  EXPECT_NE(file.out.str().find(message), std::string::npos) << what << ": " << file.out.str();
}

TEST(RuleTable, FaultySectionsAreRefused) {
  const test::FaultCase cases[] = {
      {"missing section", "[other]\n1\n", kErrRuleSectionMissing, "section [s] not found in control file\n"},
      {"a word that is no number ends the reading", "[s]\n2 100 365\n1000 1 2 litres\n2000 3 4\n",
       kErrControlFile, "rule table [s], line 2: \"litres\" is not a number\n"},
      {"a word on the first line", "[s]\nrows 2\n", kErrControlFile, "line 1: \"rows\" is not a number"},
      {"no rows", "[s]\n0 365\n", kErrControlFile, "the number of rows \"0\" must be at least 1"},
      {"a row count beyond int", "[s]\n1000000000000 365\n1 2\n", kErrControlFile,
       "rule table [s], line 1: the number of rows \"1000000000000\" is more than a table can hold (2147483647)\n"},
      {"a negative row count beyond int", "[s]\n-1000000000000\n1 2\n", kErrControlFile,
       "the number of rows \"-1000000000000\" must be at least 1"},
      {"a key below the one before", "[s]\n3 365\n0 0\n2000000 20\n100000 1\n", kErrControlFile,
       "rule table [s], line 4: the key 100000 of row 3 is below the key 2e+06 of row 2: the keys must ascend\n"},
      {"a day beyond int", "[s]\n1 90 1000000000000\n1 2 3\n", kErrControlFile,
       "rule table [s], line 1: day \"1000000000000\" of column 2 is no day of the year (1..366)\n"},
  };
  for (const test::FaultCase& c : cases) expectRefused(c.what, c.input, c.code, c.message);
}

// A target no river carries: below 0 the abstraction would never feed its
// receiver, beyond every river (or infinite) it would have no cap.
TEST(RuleTable, TargetCapsNoRiverCarriesAreRefused) {
  const std::string table = "[s]\n2 180 365\n10 0 0\n20 5 2\n";
  const test::FaultCase cases[] = {
      {"a negative target", table + "TargetCap = 8 -5\n", kErrControlFile,
       "rule table [s], line 4: the target cap -5 of column 2: it must be a number from 0 to 1e+06 [m3/s]\n"},
      {"a target of 1e30", table + "TargetCap = 1e30 1\n", kErrControlFile,
       "line 4: the target cap 1e+30 of column 1: it must be"},
      {"a target beyond a double", table + "TargetCap = 1e999 1\n", kErrControlFile,
       "line 4: the target cap inf of column 1: it must be"},
  };
  // The final true makes the reader look for the TargetCap line, which these cases depend on.
  for (const test::FaultCase& c : cases) expectRefused(c.what, c.input, c.code, c.message, true);
  // The edges of the range are targets a river can have.
  RuleFile edges(table + "TargetCap = 0 1e6\n");
  // Both ends belong to the range: 0 is a real target, unlike the -1 that stands for none.
  EXPECT_EQ(edges.read("[s]", true).targetCap, (std::vector<float>{-1.0f, 0.0f, 1.0e6f}));
}

// The first line is read word by word as numbers: a count or day cut at its
// first non-digit read "1.3e2" as day 1 and "1e12" as one row.
TEST(RuleTable, FirstLineWordsAreNumbersAndWholeOnesAreTaken) {
  struct Case {
    const char* what;
    std::string line;
    int rows;
    std::vector<int> day;
  } cases[] = {
      {"a day in exponent form", "3 1.3e2 243 365", 3, {0, 130, 243, 365}},
      {"a row count in exponent form", "1e2 90 180", 100, {0, 90, 180}},
      {"a whole day with a point", "2 90.0 3.65e2", 2, {0, 90, 365}},
  };
  for (const Case& c : cases) {
    RuleTableHead head;
    std::string fault;
    // Parses the line alone, without a file. A failure ends the test here, since the checks below
    // would compare a head that was not filled.
    ASSERT_TRUE(readRuleTableHead(c.line, head, fault)) << c.what << ": " << fault;
    EXPECT_EQ(head.rows, c.rows) << c.what;
    EXPECT_EQ(head.day, c.day) << c.what;
    // The reservoir's table takes the same head (its rows follow on the next lines).
    RuleFile file("[s]\n" + c.line + "\n1 1 1 1\n2 2 2 2\n");
    // Only the first case has as many days as the rows have values. The other two have two days,
    // so the third value on each row is surplus and must not stop the reading.
    const RuleTable t = file.read("[s]", false);
    EXPECT_EQ(t.day, c.day) << c.what << ": " << file.out.str();
    // Rows beyond the two written end the table at the first one repeated.
    EXPECT_EQ(t.rows, std::min(c.rows, 3)) << c.what;
  }
}

TEST(RuleTable, FirstLineCountsAndDaysThatAreNoWholeRisingDaysAreRefused) {
  // Days must rise strictly, so a repeated day is refused like a falling one; otherwise a column
  // would cover no date. A single day is held to the same range of 1 to 366.
  const test::FaultCase cases[] = {
      {"a row count with a fraction", "2.5 90 365", kErrControlFile,
       "the number of rows \"2.5\" is not a whole number"},
      {"a row count in exponent form beyond int", "1e12 365", kErrControlFile,
       "the number of rows \"1e12\" is more than a table can hold (2147483647)"},
      {"a day with a fraction", "3 120.5 365", kErrControlFile, "day \"120.5\" of column 1 is not a whole number"},
      {"day 400", "3 90 400", kErrControlFile, "day \"400\" of column 2 is no day of the year (1..366)"},
      {"day -5", "3 -5 365", kErrControlFile, "day \"-5\" of column 1 is no day of the year (1..366)"},
      {"day 0", "3 0 365", kErrControlFile, "day \"0\" of column 1 is no day of the year (1..366)"},
      {"a lone day that is no day", "3 400", kErrControlFile, "day \"400\" of column 1 is no day of the year (1..366)"},
      {"falling days", "3 243 120 365", kErrControlFile,
       "day \"120\" of column 2 does not come after day \"243\" of column 1: the days must rise"},
      {"a day repeated", "3 120 120 365", kErrControlFile,
       "day \"120\" of column 2 does not come after day \"120\" of column 1: the days must rise"},
  };
  for (const test::FaultCase& c : cases) {
    RuleTableHead head;
    std::string fault;
    // The head parser reports a fault by returning false and filling the text; it does not throw.
    EXPECT_FALSE(readRuleTableHead(c.input, head, fault)) << c.what;
    EXPECT_NE(fault.find(c.message), std::string::npos) << c.what << ": " << fault;
    // The same line then goes through the whole reader, which must stop with the code and put the
    // section and line in front of the same text. The rows added here are valid, so the refusal
    // can come only from the first line.
    expectRefused(c.what, "[s]\n" + c.input + "\n1 1 1 1\n2 2 2 2\n3 3 3 3\n", c.code,
                  "rule table [s], line 1: " + c.message + "\n");
  }
}

}  // namespace
}  // namespace tarnu
