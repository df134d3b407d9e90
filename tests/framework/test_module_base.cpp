// Section head, progress lines and helpers of the process-module base.
#include <gtest/gtest.h>

#include <algorithm>

#include <sstream>

#include "framework/errors.h"
#include "framework/gridpool.h"
#include "framework/teilmodellklasse.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

// Checks what the process modules inherit from their base: reading the head of a control-file
// section, deciding when a progress line is due, and some arithmetic and error-report helpers. The
// derived Module makes ReadSectionHead callable from the tests. A Fixture writes the control file
// and fills a ModuleContext, from which the Module is built; changes to the context therefore come
// before that construction. ReadSectionHead runs ahead of RunTimeStep, since the active switch it
// reads decides whether a step prints.
class Module : public teilmodellklasse {
public:
  using teilmodellklasse::teilmodellklasse;
  using teilmodellklasse::ReadSectionHead;
};

// Owns everything the context points to (error code, output stream, grid pool), so it has to
// outlive the Module built from it. minToIntEnd is in minutes; consoleInterval is in hours.
struct Fixture {
  explicit Fixture(const std::string& control, float minToIntEnd = 0.0f, int consoleInterval = 1) {
    test::writeFile(dir.file("c.$$$"), control);
    ctx.err = &err;
    ctx.out = &out;
    ctx.sectionName = "snow_model";
    ctx.controlFileCopyPath = dir.file("c.$$$");
    ctx.min_to_int_end = minToIntEnd;
    ctx.consoleInterval = consoleInterval;
    ctx.gridPool = &pool;
  }
  // Declares the active switch alone; the time step is read by ReadSectionHead itself as the
  // second value. A return of 0 means that nothing was thrown.
  int headCode(Module& m) {
    try {
      m.ReadSectionHead({activeSwitch("snow_model")});
    } catch (const ModelError& e) {
      return e.code();
    }
    return 0;
  }
  test::ScratchDir dir{"module"};
  std::ostringstream out;
  GridPool pool;
  int err = 0;
  ModuleContext ctx;
};

TEST(ModuleHead, InactiveModuleClosesTheControlFile) {
  // min_to_int_end equals the step of 1440 minutes, which is the largest value accepted: the step
  // must not be shorter.
  Fixture f("[snow_model]\n0 active\n1440 step\n", 1440.0f);
  Module m(f.ctx);
  EXPECT_EQ(f.headCode(m), 0);
  EXPECT_EQ(m.active, 0);
  EXPECT_EQ(m.GetTimeInterval(), 1440);
  EXPECT_FLOAT_EQ(m.stepsPerDay, 1.0f);
  // The shift is min_to_int_end in hours: 1440 / 60 = 24.
  EXPECT_FLOAT_EQ(m.GetHourShift(), 24.0f);
  // An inactive module has nothing more to read, so the head closes the file and leaves a null
  // handle.
  EXPECT_EQ(m.controlFile, nullptr);
  EXPECT_EQ(f.out.str(), "initializing module snow_model\n");
}

TEST(ModuleHead, ActiveModuleKeepsTheFileOpenAfterTheTwoValues) {
  Fixture f("[snow_model]\n1 active\n60 step\n7 first own value\n");
  Module m(f.ctx);
  ASSERT_EQ(f.headCode(m), 0);
  ASSERT_NE(m.controlFile, nullptr);
  int own = 0;
  // The head stops right after the time step, so a module can go on with its own values without
  // seeking again.
  m.ReadValue(m.controlFile, "%d", &own, "own ");
  EXPECT_EQ(own, 7);
  // 1440 minutes of a day / 60 = 24 steps.
  EXPECT_FLOAT_EQ(m.stepsPerDay, 24.0f);
}

TEST(ModuleHead, StepShorterThanMinToIntEndIsCode63AlsoWhenInactive) {
  // The step is checked whatever the switch says, so a wrong setting also stops a run in which the
  // module is off.
  for (int active : {0, 1}) {
    Fixture f("[snow_model]\n" + std::to_string(active) + "\n60\n", 1440.0f);
    Module m(f.ctx);
    EXPECT_EQ(f.headCode(m), 63);
    EXPECT_EQ(f.out.str(),
              "initializing module snow_model\n"
              "\n-------- error --------\n\nthe time step 60 minutes as given in the section for the module "
              "snow_model \nis shorter than the parameter min_to_int_end with 1440 minutes\nfrom the "
              "[program_output]-section which gives the shift from \nthe hour entry of meteo-data to the time "
              "step end\nthis parameter (the 4-th in the section [program_output])\nshould be set to 0 if the "
              "hour markes the end of the time step\ne.g. like in \"1984 01 01 24\" for daily time steps -> "
              "parameter set to 0\nand it should set to the variable $time, if the hour marks the time step "
              "start\ne.g. like in \"1984 01 01 00\" for daily time steps -> parameter set to 1440 or $time\n"
              "\n-------- error --------\n");
  }
}

TEST(ModuleHead, MissingSectionOrValueIsCode17) {
  {
    Fixture f("[other]\n1\n60\n");
    Module m(f.ctx);
    EXPECT_EQ(f.headCode(m), 17);
    EXPECT_NE(f.out.str().find("error in control file, [snow_model](EOF)not found!\n"), std::string::npos);
  }
  {
    // The section ends after the switch. The message names the time interval, which shows that the
    // first value was read.
    Fixture f("[snow_model]\n1\n");
    Module m(f.ctx);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(f.headCode(m), 17);
    ::testing::internal::GetCapturedStdout();
    EXPECT_NE(f.out.str().find("error in control file, time interval for snow_modelnot found!\n"),
              std::string::npos);
  }
  {
    Fixture f("");
    // The path is changed before the Module is built. A file that cannot be opened has its own
    // code, 28, apart from 17 for missing content.
    f.ctx.controlFileCopyPath = f.dir.file("absent.$$$");
    Module m(f.ctx);
    EXPECT_EQ(f.headCode(m), 28);
    EXPECT_NE(f.out.str().find("error opening " + f.dir.file("absent.$$$") + "\n"), std::string::npos);
  }
}

TEST(ProgressLine, DueByHourAndShift) {
  struct Case {
    int interval;
    float shift;
    std::int64_t hour;
    std::int64_t day;
    bool due;
  };
  // The shift is added to the hour before the interval is applied: with interval 24 and shift 1,
  // hour 23 gives 24 and is due, while hour 0 gives 1 and is not. Interval 7 is due at hour 14 on
  // day 3, since 14 is a multiple, and also at hour 24 on day 1.
  const Case cases[] = {
      {24, 0.0f, 0, 5, true},  {24, 0.0f, 24, 5, true}, {24, 0.0f, 23, 5, false}, {24, 0.0f, 12, 5, false},
      {24, 1.0f, 23, 5, true}, {24, 1.0f, 0, 5, false}, {1, 0.0f, 7, 5, true},    {6, 0.0f, 18, 5, true},
      {0, 0.0f, 5, 5, true},   {-3, 0.0f, 5, 5, true},  // an interval below 1 counts as 1
      {24, 0.0f, 24, 1, true},  {6, 0.0f, 13, 1, false},  // an interval a day can meet keeps its hours
      // Intervals no hour of a day meets: the end of the first day of a month.
      {48, 0.0f, 24, 1, true},  {48, 0.0f, 24, 2, false}, {48, 0.0f, 23, 1, false}, {720, 1.0f, 23, 1, true},
      {720, 0.0f, 0, 1, true},  {720, 0.0f, 12, 1, false}, {7, 0.0f, 24, 1, true},  {7, 0.0f, 14, 3, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(progressLineDue(c.hour, c.day, c.shift, c.interval), c.due)
        << c.interval << " " << c.shift << " " << c.hour << " " << c.day;
  // The arguments run hour, day, month, year, while the line shows the date first.
  EXPECT_EQ(progressLine("snow_model", 7, 3, 4, 2009), "          snow_model 3.4.2009 7. h (time of meteo data)\n");
}

TEST(ModuleBase, StepPrintsOnlyWhenActiveAndDue) {
  Fixture f("[snow_model]\n1\n60\n", 60.0f, 24);
  Module m(f.ctx);
  ASSERT_EQ(f.headCode(m), 0);
  // Drops the line printed by ReadSectionHead, so that what remains comes from the steps.
  f.out.str("");
  for (std::int64_t h = 1; h <= 24; ++h) m.RunTimeStep(h, 1, 1, 2000);
  // min_to_int_end of 60 minutes shifts by one hour, so of the stamps 1 to 24 the one that reaches
  // 24 is 23.
  EXPECT_EQ(f.out.str(), "          snow_model 1.1.2000 23. h (time of meteo data)\n");
  // The date follows the last step, although that step printed nothing.
  EXPECT_EQ(m.currentDate, (ModelDate{24, 1, 1, 2000}));
}

// Daily steps stamped at hour 24 over January and February: an interval
// of a day prints every day; one of 30 days, which no hour of a day meets,
// a line a month.
TEST(ModuleBase, DailyStepsPrintEveryDayOrOnceAMonth) {
  // Interval 24 gives 31 + 28 = 59 lines. Hour 24 is no multiple of 720 or 48, so these fall back
  // to the first day of a month, twice here.
  const struct {
    int interval;
    std::size_t lines;
  } cases[] = {{24, 59}, {720, 2}, {48, 2}};
  for (const auto& c : cases) {
    Fixture f("[snow_model]\n1\n1440\n", 0.0f, c.interval);
    Module m(f.ctx);
    ASSERT_EQ(f.headCode(m), 0);
    f.out.str("");
    for (std::int64_t month = 1; month <= 2; ++month)
      for (std::int64_t day = 1; day <= (month == 1 ? 31 : 28); ++day) m.RunTimeStep(24, day, month, 2001);
    const std::string printed = f.out.str();
    EXPECT_EQ(static_cast<std::size_t>(std::count(printed.begin(), printed.end(), '\n')), c.lines) << c.interval;
    if (c.lines == 2) {
      EXPECT_EQ(printed, "          snow_model 1.1.2001 24. h (time of meteo data)\n"
                         "          snow_model 1.2.2001 24. h (time of meteo data)\n");
    }
  }
}

TEST(ModuleBase, ArithmeticHelpersAndFloatingPointReport) {
  Fixture f("[snow_model]\n0\n60\n");
  Module m(f.ctx);
  // Weights that add up to 0 give 0 instead of a division by zero.
  EXPECT_EQ(m.CalcWeightedMean(2, 4, 0, 0), 0.0);
  // (2 * 1 + 4 * 3) / (1 + 3) = 3.5.
  EXPECT_DOUBLE_EQ(m.CalcWeightedMean(2, 4, 1, 3), 3.5);
  EXPECT_EQ(m.CalcScaledRatio(2, 3, 3), 0.0);
  EXPECT_DOUBLE_EQ(m.CalcScaledRatio(2, 3, 1), 3.0);
  EXPECT_DOUBLE_EQ(m.CalcProduct(2, 3), 6.0);

  m.ReportFloatingPointError(1, 2, 3, 4, 0.5, 1, 2, 3, 4);
  EXPECT_EQ(f.out.str(), "");
  // With the flag at 0 the call above stayed silent. At 1 the report prints its arguments and
  // moves the flag to 2; the last call, with zeros throughout, finds 2 and brings it back to 0.
  m.fpeFlag = 1;
  m.ReportFloatingPointError(1, 2, 3, 4, 0.5, 1, 2, 3, 4);
  EXPECT_EQ(f.out.str(), "fpe in i1: 1, i2: 2, i3: 3, i4: 4\na1: 0.5 a2: 1 a3: 2 a4: 3 a5: 4 \n");
  EXPECT_EQ(m.fpeFlag.load(), 2);
  m.ReportFloatingPointError(0, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(m.fpeFlag.load(), 0);
}

}  // namespace
}  // namespace tarnu
