// The program with discharge routing switched on, before the unsaturated zone gives it runoff.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace tarnu {
namespace {

using test::ScratchDir;

TEST(RoutingRun, ASwitchedOnRoutingWithoutRunoffStopsWith43AfterReadingItsSection) {
  ScratchDir dir("routing_on");
  std::filesystem::copy(test::dataPath("control/grids"), dir.file("grids"));
  std::string control = test::readFile(test::dataPath("app/inactive.cntrl"));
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

}  // namespace
}  // namespace tarnu
