// The examples with routing networks and tables that set-up must refuse: a
// sub-basin routed to two outlets, a rule table whose first line is no list of
// whole rising days, and water level-discharge tables of millions of rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace tarnu {
namespace {

TEST(RoutingSetUpFaults, TheExamplesStopBeforeTheirFirstStepWithTheCodeAndTheWord) {
  struct Case {
    const char* what;
    const char* control;
    std::string from, to;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {"sub-basin 1 also under TG 4", "basin.cntrl", "TG 4 (AE = 166.50, AErel = 1.0) OL 2",
       "TG 4 (AE = 166.50, AErel = 1.0) OL 1 (kh = 0.5, kv = 2.0, bm = 3, bf = 15, tm = 0.6, mm = 25, mf = 15, "
       "I = 0.04, L = 1100, AE = 20.57) OL 2",
       41,
       "subbasin 1 is listed as a tributary of routing description 2 (TG 2) and of routing description 4 (TG 4): "
       "its water would reach the outlet twice; list it once.\n"},
      {"reservoir 3's days falling", "full_basin.cntrl", "[abstraction_rule_reservoir_3]\n3 120 243 365\n",
       "[abstraction_rule_reservoir_3]\n3 243 120 365\n", 17,
       "rule table [abstraction_rule_reservoir_3], line 1: day \"120\" of column 2 does not come after day \"243\" "
       "of column 1: the days must rise\n"},
      {"reservoir 3 with 2.5 rows", "full_basin.cntrl", "[abstraction_rule_reservoir_3]\n3 120 243 365\n",
       "[abstraction_rule_reservoir_3]\n2.5 120 243 365\n", 17,
       "rule table [abstraction_rule_reservoir_3], line 1: the number of rows \"2.5\" is not a whole number\n"},
      {"ten million intervals per table", "basin.cntrl", "1 2000 20 4 ", "1 2000 1e7 4 ", 17,
       "\nerror in control file basin.$$$, [routing_model]: intervals of the w-q tables = 1e+07: it must be a number "
       "from 1 to 10000\n"},
  };
  // Tables of ten million rows need gigabytes: within these limits such a
  // run fails at once instead of taking minutes.
  test::RunLimits limits;
  limits.addressSpaceBytes = 2LL << 30;
  limits.fileSizeBytes = 256LL << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir("routing_set_up");
    std::filesystem::copy(test::dataPath("../../examples"), dir.path(), std::filesystem::copy_options::recursive);
    std::string control = test::readFile(dir.file(c.control));
    test::replaceOnce(control, c.from, c.to);
    test::writeFile(dir.file(c.control), control);
    const test::RunResult r = test::runProgramLimited(c.control, dir.path().string(), limits);
    EXPECT_EQ(r.exitCode, c.code) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("end of initialization reached"), std::string::npos) << r.output;
  }
}

}  // namespace
}  // namespace tarnu
