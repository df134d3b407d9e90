// Runs of the full example whose irrigation table holds a row no irrigation can
// have: an origin that no statistic counts, a method that irrigates nothing,
// soil-moisture control whose suctions stand the other way round. Each stops
// before the first step, naming the row and the value.
#include <gtest/gtest.h>

#include <string>

#include "app/example_copy.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

using test::ExampleCopy;
using test::kExampleBasin;

// The full example cut to the first two hours of 1 May.
void cutToTwoHours(const ExampleCopy& e) {
  e.edit("full_basin.cntrl", "24      end hour", "2       end hour");
  e.edit("full_basin.cntrl", "31      end day", "1       end day");
}

TEST(IrrigationTableRowsRun, TheExampleCutToTwoHoursRuns) {
  const ExampleCopy e("irrigation_rows_sound", kExampleBasin);
  cutToTwoHours(e);
  const test::RunResult r = e.run("full_basin.cntrl");
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST(IrrigationTableRowsRun, RowsNoIrrigationCanHaveStopWithSeventeenNamingRowAndValue) {
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    const char* problem;
  };
  const Case cases[] = {
      {"sprinklers of origin 3", "1 river_sprinklers 1 2 0 0 4 ", "1 river_sprinklers 1 3 0 0 4 ",
       "[irrigation_table], row 1 (river_sprinklers): origin = 3: it must be 1 (groundwater) or 2 (rivers)\n"},
      {"wells of method 4", "2 wells 3 1 0 0", "2 wells 4 1 0 0",
       "[irrigation_table], row 2 (wells): method = 4: it must be 1 (date table), 2 (schemes) or 3 "
       "(soil-moisture control)\n"},
      {"wells with the suctions the other way round", "2 wells 3 1 0 0", "2 wells 3 1 0.1 0.5",
       "[irrigation_table], row 2 (wells): psi_dry = 0.1: it must be psi_wet = 0.5 or more (irrigation starts at "
       "the suction psi_dry and fills the soil up to psi_wet)\n"},
  };
  for (const Case& k : cases) {
    const ExampleCopy e("irrigation_rows_refused", kExampleBasin);
    cutToTwoHours(e);
    e.edit("full_basin.cntrl", k.from, k.to);
    const test::RunResult r = e.run("full_basin.cntrl");
    EXPECT_EQ(r.exitCode, 17) << k.name << "\n" << r.output;
    const std::size_t at = r.output.find("\nerror in control file ");
    ASSERT_NE(at, std::string::npos) << k.name << "\n" << r.output;
    // The message names the copy of the control file the program reads.
    const std::size_t comma = r.output.find(", ", at);
    ASSERT_NE(comma, std::string::npos) << k.name;
    EXPECT_NE(r.output.substr(at, comma - at).find("full_basin"), std::string::npos) << k.name << "\n" << r.output;
    EXPECT_EQ(r.output.substr(comma + 2, std::string(k.problem).size()), k.problem) << k.name << "\n" << r.output;
  }
}

}  // namespace
}  // namespace tarnu
