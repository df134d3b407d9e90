// Runs of the program with a module time step that is no step: 0 minutes,
// less, a fraction or no number. Each stops at set-up with 17 naming the
// section and the value, active or not; none may hang or run on.
#include <gtest/gtest.h>

#include <string>

#include "app/example_copy.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

using test::ExampleCopy;

// Long enough for a set-up under the sanitizers; a run that hangs ends here.
constexpr int kSecondsAtMost = 120;

// The message names the preprocessed copy of the control file, which the modules read.
std::string stepFault(const std::string& control, const std::string& section, const std::string& shown) {
  const std::string copy = control.substr(0, control.rfind('.')) + ".$$$";
  return "\nerror in control file " + copy + ", [" + section + "]: time step = " + shown +
         ": it must be a whole number of minutes above 0, at most 527040 (366 days)\n";
}

void expectRefused(const ExampleCopy& ex, const std::string& control, const std::string& section,
                   const std::string& shown) {
  const test::RunResult r = test::runProgramWithin(kSecondsAtMost, control, ex.dir.path().string());
  ASSERT_NE(r.exitCode, test::kRunOutOfTime) << "the run hung:\n" << r.output;
  EXPECT_EQ(r.exitCode, 17) << r.output;
  EXPECT_NE(r.output.find(stepFault(control, section, shown)), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Program aborted with exit code 17\n"), std::string::npos) << r.output;
}

// The small basin corrects radiation (a step of 0 made its sub-step clock
// stand still: the run hung); every other module is off and reads only its
// head, which is refused all the same.
TEST(ModuleTimeStepRun, EveryModuleOfTheSmallBasinRefusesAStepThatIsNoWholeMinutesAbove0) {
  struct Case {
    const char* section;
    std::string step;   // as written in the control file
    std::string shown;  // as the message gives it
  };
  const Case cases[] = {
      {"radiation_correction", "0", "0"},        {"radiation_correction", "-1440", "-1440"},
      {"radiation_correction", "0.5", "0.5"},    {"radiation_correction", "90.25", "90.25"},
      {"radiation_correction", "nan", "nan"},    {"radiation_correction", "1e30", "1e+30"},
      {"radiation_correction", "527041", "527041"},
      {"evapotranspiration", "0", "0"},          {"snow_model", "0", "0"},
      {"interception_model", "0", "0"},          {"SiltingUpModel", "-60", "-60"},
      {"unsatzon_model", "0", "0"},              {"SurfaceRoutingModel", "0", "0"},
      {"irrigation", "0", "0"},                  {"groundwater_flow", "0", "0"},
      {"routing_model", "0", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + " " + c.step);
    ExampleCopy ex("step_tiny");
    const std::string head = "[" + std::string(c.section) + "]\n";
    if (std::string(c.section) == "radiation_correction")
      ex.edit("basin.cntrl", head + "1       active\n1440 ", head + "1       active\n" + c.step + " ");
    else
      ex.edit("basin.cntrl", head + "$off\n$step\n", head + "$off\n" + c.step + "\n");
    expectRefused(ex, "basin.cntrl", c.section, c.shown);
  }
}

// In the example with every module on, evapotranspiration, snow and the soils
// took a step of 0 (rates of 1440/0 per day) and ran.
TEST(ModuleTimeStepRun, ActiveModulesOfTheFullExampleRefuseAStepOf0BeforeTheirFirstStep) {
  for (const char* section : {"evapotranspiration", "snow_model", "unsatzon_model", "groundwater_flow"}) {
    SCOPED_TRACE(section);
    ExampleCopy ex("step_full", test::kExampleBasin);
    ex.edit("full_basin.cntrl", "31      end day", "1       end day");
    ex.edit("full_basin.cntrl", "24      end hour", "2       end hour");
    const std::string head = "[" + std::string(section) + "]\n1       active\n";
    ex.edit("full_basin.cntrl", head + "$hourly time step", head + "0 time step");
    expectRefused(ex, "full_basin.cntrl", section, "0");
  }
}

}  // namespace
}  // namespace tarnu
