// Inflows of a routing element: constant and internal values, external tables read step by step, and their faults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "routing_elements.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

using test::RoutingBasin;

// An element at code 10 of a basin of 30 whose one channel is inflow z = 2
// (column 32) over 25 km2, routed in steps of 60 minutes.
struct InflowElement {
  RoutingBasin basin{30, 300.0f};
  // Built from a context that `basin` supplies, so `basin` has to be declared before it.
  routingclass element;
  DischargeTable routed;
  int tracers;

  // Static because the constructor calls it while the object is still being built; it needs
  // nothing but the basin. The context announces one inflow channel.
  static RoutingElementContext contextOf(RoutingBasin& b, int tracers) {
    RoutingElementContext c = b.context(10, 60.0f, tracers);
    c.nZL = 1;
    return c;
  }
  explicit InflowElement(int tracerCount) : element(contextOf(basin, tracerCount)), tracers(tracerCount) {
    // Row 0 takes the water and rows 1 on the tracers. The columns reach to 32, the 30 sub-basins
    // plus inflow code 2, which is the column the tests read.
    routed = FloatMatrix::allocate(basin.out, tracerCount, 32, "");
  }
  // SetInflow as the routing module calls it, with the model's start date, then the channel's table.
  void setInflow(int mode, const std::string& file, long startRow, float constant, int column,
                 const ModelDate& start) {
    // The inflow is channel 1 of the element and has code 2. A fault in its table throws here,
    // before the channel's table is built.
    element.SetInflow(1, 2, mode, file, startRow, constant, column, static_cast<int>(start.year),
                      static_cast<int>(start.month), static_cast<int>(start.day), static_cast<int>(start.hour));
    // Has to come before the first `read`: the inflow is turned into mm over this channel's area.
    element.BuildWQTable(1, 2, nullptr, 1, 0, test::inflowChannel(), test::kTestQmin, test::kTestQmax,
                         test::kTestIntervals);
  }
  void read(const ModelDate& d) {
    element.ReadInflows(routed, static_cast<int>(d.year), static_cast<int>(d.month), static_cast<int>(d.day),
                        static_cast<int>(d.hour));
  }
};

// Q [m3/s] over the inflow channel's 25 km2 for 60 minutes -> mm per step.
double inflowMillimetres(double Q) { return Q * 0.06 * 60.0 / 25.0; }

TEST(Inflows, ConstantAndInternalInflowsCarryNoConcentrations) {
  InflowElement constant(2);
  constant.setInflow(kInflowConstant, "", 0, 2.5f, 0, ModelDate{0, 1, 1, 2001});
  EXPECT_EQ(constant.element.zlCode[1], 2);
  EXPECT_EQ(constant.element.zlMode[1], kInflowConstant);
  // The set-up value stays in m3/s; the conversion to mm concerns the routed column.
  EXPECT_EQ(constant.element.inflowValue[0][1], 2.5f);
  EXPECT_EQ(constant.element.inflowValue[1][1], 0.0f);
  EXPECT_EQ(constant.element.inflowValue[2][1], 0.0f);
  // Reading the step leaves a constant inflow's column as set-up wrote it.
  constant.routed[0][32] = 0.6f;
  constant.read(ModelDate{0, 1, 1, 2001});
  EXPECT_EQ(constant.routed[0][32], 0.6f);

  InflowElement internal(1);
  internal.setInflow(kInflowIntern, "", 0, 7.0f, 0, ModelDate{0, 1, 1, 2001});
  EXPECT_EQ(internal.element.zlMode[1], kInflowIntern);
  // The constant of 7 handed over above must be ignored in this mode.
  EXPECT_EQ(internal.element.inflowValue[0][1], 0.0f);
  EXPECT_EQ(constant.basin.out.str() + internal.basin.out.str(), "");
}

// One hourly row per step from 1 January 2001 on, years written with three
// digits below 1000 (101 = 2001); Q in column 5, two tracers after it.
struct GeneratedTable {
  std::string text = "discharge of the diverted spring\nyy mm dd hh Q c1 c2\n";
  std::vector<ModelDate> dates;
  // The 8000 rows used below end on 30 November 2001, 7 h, so neither a leap day nor a change of
  // year has to be handled here. More than 8760 rows would run past December.
  explicit GeneratedTable(int rows) {
    static const int monthLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    ModelDate d{0, 1, 1, 2001};
    for (int r = 0; r < rows; ++r) {
      dates.push_back(d);
      // The three values repeat after 97, 13 and 7 rows. Together they recur after 97 * 13 * 7 =
      // 8827 rows, so within 8000 rows no two are alike and a row skipped or read twice at a
      // refill is noticed.
      text += std::to_string(d.year - 1900) + " " + std::to_string(d.month) + " " + std::to_string(d.day) + " " +
              std::to_string(d.hour) + " " + std::to_string(r % 97) + ".5 " + std::to_string(r % 13) + " " +
              std::to_string(r % 7) + ".25\n";
      if (++d.hour == 24) {
        d.hour = 0;
        if (++d.day > monthLength[d.month - 1]) {
          d.day = 1;
          ++d.month;
        }
      }
    }
  }
};

TEST(Inflows, AnExternalTableIsReadStepByStepAcrossRefillsUntilItEnds) {
  // 100000 bytes hold 3571 rows of three values: 8000 rows take three blocks.
  const int rows = 8000;
  GeneratedTable table(rows);
  test::ScratchDir dir("inflowsteps");
  const std::string file = dir.file("spring.txt");
  test::writeFile(file, table.text);
  InflowElement e(2);
  // From file line 1 on, the start date is row 100's (file line 102).
  e.setInflow(kInflowExtern, file, 1, 0.0f, 5, table.dates[99]);
  ASSERT_EQ(e.basin.err, 0);
  // Set-up already leaves the values of the start date's row here, before any step is read. The
  // tracers follow from the same row: 99 % 13 = 8 and 99 % 7 + 0.25 = 1.25.
  EXPECT_EQ(e.element.inflowValue[0][1], 2.5f);  // row 99: 99 % 97 + 0.5
  EXPECT_EQ(e.element.inflowValue[1][1], 8.0f);
  EXPECT_EQ(e.element.inflowValue[2][1], 1.25f);
  // Guards the purpose of the test: the 7901 rows from the start date on cannot fit in one block,
  // so the loop below must cross a refill.
  EXPECT_LT(e.element.zlReader[1].rowCapacity(), rows / 2);
  // Begins with the start date's row again, since the first step uses the row that set-up found.
  // The discharge arrives in mm, the tracer values unchanged.
  for (int r = 99; r < rows; ++r) {
    e.read(table.dates[static_cast<std::size_t>(r)]);
    ASSERT_NEAR(e.routed[0][32], inflowMillimetres(r % 97 + 0.5), 1e-6) << r;
    ASSERT_EQ(e.routed[1][32], static_cast<float>(r % 13)) << r;
    ASSERT_EQ(e.routed[2][32], static_cast<float>(r % 7) + 0.25f) << r;
  }
  EXPECT_EQ(e.basin.out.str(), "");
  // 30 November, 8 h is the hour after the last row, so the date is right and the end of the table
  // is the one fault left.
  EXPECT_EQ(test::thrownCode([&] { e.read(ModelDate{8, 30, 11, 2001}); }), 35);
}

TEST(Inflows, TableFaultsStopTheRunWithTheirCodeAndMessage) {
  const std::string shortTable = test::dataPath("routing/inflow_short.txt");
  const std::string gapTable = test::dataPath("routing/inflow_gap.txt");
  const std::string missing = test::dataPath("routing/no_such_inflow.txt");
  const std::string headerOnly = test::dataPath("routing/inflow_header_only.txt");
  struct Case {
    const char* what;
    std::string file;
    long startRow;
    // Counted from 1 with the four date columns included, so 5 is the first that can hold the
    // discharge; the tracers stand directly behind it.
    int column;
    ModelDate start;
    int steps;  // steps read after set-up, hourly from the start
    int code;
    // Compared in full. The message on a table that has ended names the inflow by its code 2,
    // those from set-up by its place 1.
    std::string message;
  } cases[] = {
      {"the table ends one row before the run", shortTable, 1, 5, {0, 1, 1, 2001}, 4, 35,
       "error reading from " + shortTable + " (or from its buffer) for inflow 2\nreached end of file!\n"},
      {"the table skips a step", gapTable, 1, 5, {0, 1, 1, 2001}, 3, 36,
       "error comparing dates in " + gapTable + ":\n     read: 2001.1.1, 3. h,\nshould be: 2001.1.1, 2. h.\n"},
      {"no such table", missing, 1, 5, {0, 1, 1, 2001}, 0, 37, "error opening " + missing + " for inflow 1\n"},
      {"the start row lies beyond the table", shortTable, 50, 5, {0, 1, 1, 2001}, 0, 38,
       "error searching in " + shortTable + " for row 50\nactual reached row: 5\n"},
      {"no row carries the start date", shortTable, 1, 5, {0, 1, 1, 2002}, 0, 38,
       "starting date 1.1.2002, 0. h in " + shortTable + " not found (search started at row 1)\n"},
      {"the start date stands above the start row", shortTable, 4, 5, {0, 1, 1, 2001}, 0, 38,
       "starting date 1.1.2001, 0. h in " + shortTable + " not found (search started at row 4)\n"},
      {"a table of header lines alone", headerOnly, 1, 5, {0, 1, 1, 2001}, 0, 38,
       "starting date 1.1.2001, 0. h in " + headerOnly + " not found (search started at row 1)\n"},
      {"the discharge in the hour column", shortTable, 1, 4, {0, 1, 1, 2001}, 0, 38,
       "the discharge column of inflow 1 in " + shortTable +
           " is column 4: columns 1 to 4 hold the date, the discharge stands in column 5 or after\n"},
      {"the discharge in column 0", shortTable, 1, 0, {0, 1, 1, 2001}, 0, 38,
       "the discharge column of inflow 1 in " + shortTable +
           " is column 0: columns 1 to 4 hold the date, the discharge stands in column 5 or after\n"},
      {"too few columns for the tracer", shortTable, 1, 6, {0, 1, 1, 2001}, 0, 38,
       " there is not the required number of columns in " + shortTable +
           " for reading ZL[1] and the follwoing 1 tracer values starting from column 6\n"},
  };
  for (const Case& c : cases) {
    // One tracer, so a table needs one column beyond the discharge: column 6 is refused in the
    // short table because column 7 would be needed too.
    InflowElement e(1);
    // Set-up and steps share one guard. Cases with 0 steps must fail in set-up; in the others an
    // error there would give another code or message than the expected one.
    const int code = test::thrownCode([&] {
      e.setInflow(kInflowExtern, c.file, c.startRow, 0.0f, c.column, c.start);
      // Adds to the hour without a carry, so a case has to stay within its start day.
      for (int s = 0; s < c.steps; ++s) e.read(ModelDate{c.start.hour + s, c.start.day, c.start.month, c.start.year});
    });
    EXPECT_EQ(code, c.code) << c.what;
    // Nothing else may be reported, neither by set-up nor by the steps that went well before the
    // fault.
    EXPECT_EQ(e.basin.out.str(), c.message) << c.what;
  }
}

TEST(Inflows, TheStartRowSkipsEarlierRowsOfTheStartDate) {
  // Line 4 of the short table is its second row (1 January 2001, 1 h).
  InflowElement e(1);
  e.setInflow(kInflowExtern, test::dataPath("routing/inflow_short.txt"), 4, 0.0f, 5, ModelDate{1, 1, 1, 2001});
  EXPECT_EQ(e.element.inflowValue[0][1], 3.5f);
  EXPECT_EQ(e.element.inflowValue[1][1], 11.0f);
  // The first step repeats the row found by set-up, 3.5 m3/s or 0.504 mm; the next one moves on to
  // 4.5 m3/s and its tracer value 12.
  e.read(ModelDate{1, 1, 1, 2001});
  EXPECT_NEAR(e.routed[0][32], inflowMillimetres(3.5), 1e-6);
  e.read(ModelDate{2, 1, 1, 2001});
  EXPECT_NEAR(e.routed[0][32], inflowMillimetres(4.5), 1e-6);
  EXPECT_EQ(e.routed[1][32], 12.0f);
}

}  // namespace
}  // namespace tarnu
