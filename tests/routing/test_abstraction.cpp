// Abstractions: the AL entry in its five modes, the amount of a step, the
// input table of from_file and the abstraction file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "framework/errors.h"
#include "routing/abstraction.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

using test::InFolder;
using test::ScratchDir;
using test::thrownCode;

// The share is taken of the flow above the minimum and then cut twice: to the maximum, and to what
// is left above the minimum. The last check needs the second cut: the share of 12 mm is 5 mm, but
// 2 mm may go. A share of the remaining 4 mm would give 1 instead.
TEST(Abstraction, ShareAboveTheMinimumUpToTheMaximum) {
  struct Case {
    double q, expected;  // [mm per step]
  } cases[] = {{12.0, 5.0}, {3.0, 0.5}, {1.5, 0.0}, {30.0, 10.0}, {2.0, 0.0}};
  // Flow and remaining water are equal here, so the maximum is the one cut that can act: 12 mm
  // give (12 - 2) * 0.5 = 5, 30 mm give 14, cut to 10, and 2 mm or less give nothing.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ruleShareAbstraction(c.q, c.q, 2.0, 0.5, 10.0), c.expected) << c.q;
  // What earlier abstractions took is no longer there: 12 mm with 8 taken leaves 4, of which 2 stay.
  EXPECT_DOUBLE_EQ(ruleShareAbstraction(12.0, 4.0, 2.0, 0.5, 10.0), 2.0);
}

// An abstraction at an element of 40 km2 with outlet factor 0.8 (50 km2 at the outlet), hourly steps.
struct AbstractionFixture {
  ScratchDir dir{"abstr"};
  std::ostringstream out;
  std::vector<TracerInfo> tracers;
  DischargeTable routed;
  // Declared after `out` and `tracers`, which it gets in Setup, so that they outlive it: it still
  // reports to `out` when rows are flushed later.
  AL_class al;

  // Tracers count from 1, so the vector has T + 1 entries and entry 0 stays unnamed. The names
  // become column heads of the output file.
  explicit AbstractionFixture(int T = 0) : tracers(T + 1) {
    for (int t = 1; t <= T; ++t) tracers[static_cast<std::size_t>(t)].name = "tr" + std::to_string(t);
    routed = FloatMatrix::allocate(out, T, 3, "");
    al.Setup(out, tracers.data(), T, 10, 40.0f, 0.8f, 60.0f);
  }
  // Reads the entry as abstraction 4 of a run that starts on 1 January 2001, 0 h. An error comes
  // back as its code, 0 meaning none, so that a test can still look at `out` afterwards.
  int parse(const std::string& text) {
    // The entries name their files without a full path, so the scratch folder has to be the
    // current one while these are opened or created.
    InFolder here(dir.path());
    return thrownCode([&] { al.ParseDescription(nullptr, 4, text, 2001, 1, 1, 0); });
  }
  // A step of 1 January 2001 at `hour`; month 0 marks the initial routing.
  float amount(float q, double& taken, int month = 1, int hour = 0) {
    InFolder here(dir.path());
    // `taken` works both ways: it brings what was taken earlier in the step and comes back raised
    // by this amount, so a test sets it to 0 before a fresh step.
    return al.AbstractionAmount(routed, taken, q, 2001, month, 1, hour);
  }
  std::string file(const std::string& name) const { return test::readFile(dir.file(name)); }
};

TEST(Abstraction, UnitsOfMinimumAndMaximum) {
  // 1 m3/s over 50 km2 in an hour is 0.072 mm.
  struct Case {
    const char* unit;
    float min, max;  // [mm per step]
  } cases[] = {{"m3/s", 0.072f, 0.72f}, {"m^3/s", 0.072f, 0.72f}, {"m3s)", 0.072f, 0.72f},
               {"mm", 1.0f, 10.0f},     {"l/s", 1.0f, 10.0f},     {"m3", 1.0f, 10.0f}};
  // Three spellings of cubic metres per second are converted. Anything else, even "l/s" or a bare
  // "m3", passes without an error and counts as mm per step.
  for (const Case& c : cases) {
    AbstractionFixture f;
    // The numbers stand in the order minimum, share, maximum. The second equals sign, behind the
    // mode, must not disturb their reading.
    ASSERT_EQ(f.parse(std::string(" (mode = intern = 1 0.5 10 ") + c.unit + ")"), 0) << c.unit << f.out.str();
    EXPECT_EQ(f.al.mode, kAbstractionIntern);
    EXPECT_NEAR(f.al.alMin, c.min, 1e-6) << c.unit;
    EXPECT_NEAR(f.al.alMax, c.max, 1e-6) << c.unit;
    EXPECT_FLOAT_EQ(f.al.alFraction, 0.5f) << "the share is never converted";
  }
}

TEST(Abstraction, LimitsInCubicMetresFollowTheAreaTheElementCheckGives) {
  AbstractionFixture f;
  ASSERT_EQ(f.parse(" (mode = extern a.txt 1 0.5 10 m3/s)"), 0);
  EXPECT_NEAR(f.al.alMin, 0.072f, 1e-6);
  // The zone grid gives the outlet 100 km2 instead of 50.
  f.al.SetElementArea(100.0f, 1.0f);
  // SetElementArea comes after the entry was parsed, so limits already converted must follow it: 1
  // m3/s is 3600 m3 in the hour, which over 100 km2 is 0.036 mm.
  EXPECT_NEAR(f.al.alMin, 0.036f, 1e-6);
  EXPECT_NEAR(f.al.alMax, 0.36f, 1e-6);
  AbstractionFixture mm;
  ASSERT_EQ(mm.parse(" (mode = intern 1 0.5 10 mm)"), 0);
  mm.al.SetElementArea(100.0f, 1.0f);
  EXPECT_FLOAT_EQ(mm.al.alMin, 1.0f) << "limits in mm per step stay";
}

TEST(Abstraction, ExternFileHeaderAndRows) {
  AbstractionFixture f(2);
  ASSERT_EQ(f.parse(" (mode = extern out_4.txt 2 0.5 10 mm)"), 0) << f.out.str();
  EXPECT_EQ(f.al.mode, kAbstractionExtern);
  EXPECT_EQ(f.al.outputFile, "out_4.txt");
  const std::string header =
      "abstraction_4\nYY\tMM\tDD\tHH\tm^3/s\ttr1\ttr2\nYY\tMM\tDD\tHH\t----------\t----------\t----------\n";
  // The header is on disk as soon as the entry is parsed, before there is a row.
  EXPECT_EQ(f.file("out_4.txt"), header);
  InFolder here(f.dir.path());
  const float row[3] = {1.25f, 0.5f, 3.0f};
  f.al.AppendOutputRow(2001, 12, 31, 23, row);
  // A row goes to the buffer first, so the file is unchanged until the flush below.
  EXPECT_EQ(f.file("out_4.txt"), header);
  f.al.WriteBufferedRows(1);
  EXPECT_EQ(f.file("out_4.txt"), header + "2001\t12\t31\t23\t1.25\t0.5\t3\n");
  EXPECT_NE(f.out.str().find("flushing to disk: out_4.txt (262143 buffersize)\n"), std::string::npos);
  // 262143 / (3 * 4 + 32) = 5957 rows fill the buffer; the next one writes them.
  for (int k = 0; k < 5957; ++k) f.al.AppendOutputRow(2001, 1, 1, 0, row);
  // The 5957 rows just fill the buffer and none is on disk yet; the file still ends with the row
  // flushed by hand.
  EXPECT_EQ(f.file("out_4.txt"), header + "2001\t12\t31\t23\t1.25\t0.5\t3\n");
  f.al.AppendOutputRow(2001, 1, 1, 1, row);
  const std::string all = f.file("out_4.txt");
  // Three header lines, the row flushed by hand and the full buffer. The row that set off the
  // writing is not among them: it waits in the emptied buffer.
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 3 + 1 + 5957);
}

TEST(Abstraction, InternModesWriteNoFile) {
  AbstractionFixture f;
  ASSERT_EQ(f.parse(" (mode = intern_with_rule)"), 0);
  EXPECT_EQ(f.al.mode, kAbstractionInternWithRule);
  EXPECT_FALSE(f.al.writesFile());
  EXPECT_TRUE(std::filesystem::is_empty(f.dir.path()));
}

// The row of 2000 lies before the start date and must be skipped; its 9s would show if it were
// used. Value columns count from 0 behind the four date columns, so column 1 is q2, which starts
// negative.
const char* const kInputTable =
    "YY MM DD HH q1 q2\n"
    "2000 12 31 23 9 9\n"
    "2001 1 1 0 1.0 -0.5\n"
    "2001 1 1 1 2.0 0.25\n"
    "2001 1 1 2 100.0 1.0\n";

TEST(Abstraction, FromFileTakesTheTableCappedByWhatIsLeftAndAdvancesInRegularSteps) {
  AbstractionFixture f;
  test::writeFile(f.dir.file("in.txt"), kInputTable);
  ASSERT_EQ(f.parse(" (mode = from_file column = 0 output_file = o.txt input_file = in.txt)"), 0) << f.out.str();
  double taken = 0.0;
  // 1 m3/s over 50 km2 is 0.072 mm per hour; the initial routing (month 0) does not move the table.
  EXPECT_NEAR(f.amount(5.0f, taken, 0), 0.072f, 1e-6);
  EXPECT_NEAR(f.amount(5.0f, taken, 0), 0.072f, 1e-6);
  taken = 0.0;
  // The first regular step still uses the row of the start date, which the initial routing used as
  // well; the table moves on from the second regular step.
  EXPECT_NEAR(f.amount(5.0f, taken, 1, 0), 0.072f, 1e-6);
  taken = 0.0;
  EXPECT_NEAR(f.amount(5.0f, taken, 1, 1), 0.144f, 1e-6);
  // 100 m3/s is 7.2 mm: cut to the 5 mm there are, less 1 mm taken before.
  taken = 1.0;
  EXPECT_NEAR(f.amount(5.0f, taken, 1, 2), 4.0f, 1e-6);
  EXPECT_NEAR(taken, 5.0, 1e-6);

  AbstractionFixture negative;
  test::writeFile(negative.dir.file("in.txt"), kInputTable);
  // The keys stand in another order than above, which must make no difference.
  ASSERT_EQ(negative.parse(" (mode = from_file input_file = in.txt column = 1 output_file = o.txt)"), 0);
  taken = 0.0;
  EXPECT_NEAR(negative.amount(5.0f, taken), -0.036f, 1e-6) << "a negative value in the file stays as it is";
}

TEST(Abstraction, FaultyEntries) {
  const test::FaultCase cases[] = {
      {"an unknown mode", " (mode = pumping 1 2 3 mm)", kErrAbstractionEntry,
       "the modus \"pumping\" is not supported for abstraction 4\n"},
      {"from_file without output_file", " (mode = from_file input_file = in.txt column = 0)", kErrAbstractionEntry,
       "abstraction 4 (from_file): no \"output_file=\" found\n"},
      {"from_file without column", " (mode = from_file input_file = in.txt output_file = o.txt)",
       kErrAbstractionEntry, "no \"column=\" found\n"},
      {"a column outside the table", " (mode = from_file input_file = in.txt column = 2 output_file = o.txt)",
       kErrAbstractionInput, "abstraction 4: column 2 is not in in.txt, which holds 2 value column(s)"},
      {"an input table that cannot be opened",
       " (mode = from_file input_file = none.txt column = 0 output_file = o.txt)", kErrAbstractionFile,
       "error opening none.txt for abstraction 4\n"},
      {"an output file that cannot be created", " (mode = extern_with_rule no/such/o.txt)", kErrAbstractionFile,
       "error opening no/such/o.txt for abstraction 4\n"},
  };
  // in.txt exists in every case, so a failure comes from the entry itself or from the file it
  // names. Some messages are fragments, hence the search in the output instead of a full
  // comparison.
  for (const test::FaultCase& c : cases) {
    AbstractionFixture f;
    test::writeFile(f.dir.file("in.txt"), kInputTable);
    EXPECT_EQ(f.parse(c.input), c.code) << c.what;
    EXPECT_NE(f.out.str().find(c.message), std::string::npos) << c.what << ": " << f.out.str();
  }
}

// In regular steps each row must carry the step's date, and a table that has
// ended stops the run instead of repeating its last row.
TEST(Abstraction, FromFileRowsOfAnotherDateOrBeyondTheTableStopTheRun) {
  const struct {
    const char* what;
    std::vector<int> hours;  // of the steps, 1 January 2001
    int code;
    const char* message;
  } cases[] = {
      {"a step without its row", {0, 2}, kErrAbstractionInputDate,
       "error comparing dates in in.txt for abstraction 4:\n     read: 2001.1.1, 1. h,\n"
       "should be: 2001.1.1, 2. h.\n"},
      {"a step after the last row", {0, 1, 2, 3}, kErrAbstractionInputEnded,
       "error reading from in.txt for abstraction 4: the table ends on 1.1.2001, 2. h, before the step of "
       "1.1.2001, 3. h\n"},
  };
  for (const auto& c : cases) {
    AbstractionFixture f;
    test::writeFile(f.dir.file("in.txt"), kInputTable);
    ASSERT_EQ(f.parse(" (mode = from_file input_file = in.txt column = 0 output_file = o.txt)"), 0) << f.out.str();
    double taken = 0.0;
    const int code = thrownCode([&] {
      // The flow of 500 mm is far above the table's values, so the cap plays no part. With hours 0
      // and 2 the second step meets the row of 1 h; with 0 to 3 the fourth finds no row left.
      for (int hour : c.hours) f.amount(500.0f, taken, 1, hour);
    });
    EXPECT_EQ(code, c.code) << c.what;
    // The full comparison also shows that the steps before the fault reported nothing.
    EXPECT_EQ(f.out.str(), c.message) << c.what;
  }
}

// The table begins a day after the run. Parsing must fail instead of starting with the first later
// row.
TEST(Abstraction, AStartDateMissingFromTheInputTable) {
  AbstractionFixture f;
  test::writeFile(f.dir.file("in.txt"), "YY MM DD HH q\n2001 1 2 0 1.0\n2001 1 2 1 1.0\n");
  EXPECT_EQ(f.parse(" (mode = from_file input_file = in.txt column = 0 output_file = o.txt)"), kErrAbstractionInput);
  EXPECT_NE(f.out.str().find("starting date 1.1.2001, 0. h in in.txt not found.\n"), std::string::npos) << f.out.str();
}

}  // namespace
}  // namespace tarnu
