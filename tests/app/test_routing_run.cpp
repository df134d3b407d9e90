// The program with discharge routing switched on: before the unsaturated zone
// gives it runoff, and on the example with routing networks it must refuse.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace tarnu {
namespace {

using test::ScratchDir;

// Ends with its line break, so that erasing and inserting it moves one complete line and leaves
// the neighbouring descriptions intact.
const char* const kExampleTG2 =
    "TG 2 (AE = 74.09, AErel = 1.0) OL 1 (kh = 0.5, kv = 2.0, bm = 3, bf = 15, tm = 0.6, mm = 25, mf = 15, I = 0.04, "
    "L = 1100, AE = 20.57)\n";
const char* const kExampleTG1 = "TG 1 (AE = 20.57, AErel = 1.0)\n";
// Only the beginning of a line: it marks where to insert and is never replaced.
const char* const kExampleTG5 = "TG 5 (AE = 251.46";

// Starts from a control file with routing off and swaps in an active section, so routing runs
// while the unsaturated zone stays off. The reported count of 0 routings shows that the section
// was read before the run stopped for want of discharges.
TEST(RoutingRun, ASwitchedOnRoutingWithoutRunoffStopsWith43AfterReadingItsSection) {
  ScratchDir dir("routing_on");
  std::filesystem::copy(test::dataPath("control/grids"), dir.file("grids"));
  std::string control = test::readFile(test::dataPath("app/inactive.cntrl"));
  // The section name is part of the search text because "$off" by itself could match another
  // module's switch.
  const std::string off = "[routing_model]\n$off\n$step\n";
  const std::size_t at = control.find(off);
  ASSERT_NE(at, std::string::npos);
  control.replace(at, off.size(),
                  "[routing_model]\n1\n$step\n1 2000 20 2   tables\nqstat.txt 2001\nobserved.txt\n0 column pairs\n"
                  "0 offset\nno routing descriptions: the unsaturated zone is off and ranks no sub-basin\n");
  test::writeFile(dir.file("routing_on.cntrl"), control);
  const auto r = test::runProgram("routing_on.cntrl", dir.path().string());
  EXPECT_EQ(r.exitCode, 43) << r.output;
  EXPECT_NE(r.output.find("number inbetween areas (routings)    : 0\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("No valid discharges for discharge routing!\n"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("cannot compute it"), std::string::npos);
}

// The example's network with one description moved (TG 2 after TG 4, which
// receives it) or with the outlet TG 6 routed back into the source TG 1.
TEST(RoutingRun, TheExampleWithAMisorderedOrCyclicNetworkStopsWith41BeforeItsFirstStep) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, as the lambdas capture nothing. An assertion failing
    // inside one leaves only the lambda; the run then follows with the control text unchanged.
    void (*edit)(std::string& control);
    std::string message;
  };
  const Case cases[] = {
      {"TG 2 listed after TG 4",
       [](std::string& control) {
         const std::size_t at = control.find(kExampleTG2);
         ASSERT_NE(at, std::string::npos);
         control.erase(at, std::string(kExampleTG2).size());
         // The insertion point is searched after the erase, which has shifted all later text. The
         // order becomes TG 1, 3, 4, 2, 5, 6, hence description 4 for TG 2 and description 3 for
         // TG 4 in the message.
         control.insert(control.find(kExampleTG5), kExampleTG2);
       },
       "routing description 4 (TG 2) drains into routing description 3 (TG 4), which is listed before it:\n"
       "TG 4 would receive the unrouted runoff of TG 2; list upstream descriptions first.\n"},
      {"TG 6 routed into TG 1",
       [](std::string& control) {
         const std::size_t at = control.find(kExampleTG1);
         ASSERT_NE(at, std::string::npos);
         // The list order stays as it was; only a channel from TG 6 into TG 1 is added. As TG 1
         // already reaches TG 6, no reordering could help, so the message must speak of a cycle
         // and not advise listing upstream descriptions first.
         control.replace(at, std::string(kExampleTG1).size(),
                         "TG 1 (AE = 20.57, AErel = 1.0) OL 6 (kh = 0.5, kv = 2.0, bm = 3, bf = 15, tm = 0.6, mm = 25, "
                         "mf = 15, I = 0.04, L = 1100, AE = 251.46)\n");
       },
       "routing description 6 (TG 6) drains into routing description 1 (TG 1), which is listed before it:\n"
       "TG 1 also drains into TG 6: the network has a cycle, which cannot be routed.\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir("routing_order");
    std::filesystem::copy(test::dataPath("../../examples"), dir.path(), std::filesystem::copy_options::recursive);
    std::string control = test::readFile(dir.file("basin.cntrl"));
    c.edit(control);
    test::writeFile(dir.file("basin.cntrl"), control);
    const auto r = test::runProgram("basin.cntrl", dir.path().string());
    // Both faults share code 41, so only the message tells a wrong order from a cycle.
    EXPECT_EQ(r.exitCode, 41) << c.what << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << "\n" << r.output;
    // A normal run prints this line when its set-up is done; its absence places the stop before
    // the first step.
    EXPECT_EQ(r.output.find("end of initialization reached"), std::string::npos) << c.what;
  }
}

}  // namespace
}  // namespace tarnu
