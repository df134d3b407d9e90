// The time loop driven with recording components: call order, Ctrl-C menu, errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <sstream>

#include "app/entry.h"
#include "app/modapuzr.h"
#include "framework/errors.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

using Steps = std::int64_t;

// Collects the calls of fake components in one log, so that tests can drive the real time loop and
// compare exactly what it called and in which order. The fakes hold a reference to the fixture's
// single Recorder and append a short label per call. The fixture's build puts these fakes into an
// application, a test may then set a menu answer, a pending Ctrl-C or a failing day, and run fills
// the log. A test that runs more than once must clear the log itself, because build leaves it as
// it is.
struct Recorder {
  std::mutex m;
  std::vector<std::string> calls;
  void add(const std::string& s) {
    // The loop runs groundwater and real evapotranspiration in parallel sections, so two fakes can
    // append at the same moment; without the lock the vector could be corrupted.
    std::lock_guard<std::mutex> lock(m);
    calls.push_back(s);
  }
};

// Extra constructor arguments are passed with an empty first one: ", , nullptr" makes __VA_ARGS__
// ", nullptr", so the base call becomes Base(c , nullptr), while modules without extras get plain
// Base(c). SetEndDate records and then still calls modelobject::SetEndDate, because the menu tests
// read the resulting endDate back from the module.
#define RECORDING_MODULE(Name, Base, Label, ...)                                          \
  class Name : public Base {                                                              \
  public:                                                                                 \
    Name(const ModuleContext& c, Recorder& r) : Base(c __VA_ARGS__), rec(r) {}            \
    void RunTimeStep(Steps, Steps, Steps, Steps) override { rec.add(Label); }             \
    void FlushBuffers() override { rec.add(std::string("flush:") + Label); }              \
    void SetEndDate(Steps y, Steps mo, Steps d, Steps h) override {                       \
      rec.add(std::string("end:") + Label);                                               \
      modelobject::SetEndDate(y, mo, d, h);                                               \
    }                                                                                     \
    Recorder& rec;                                                                        \
  };

RECORDING_MODULE(FakeRadiation, expokorrklasse, "radiation")
RECORDING_MODULE(FakeSnow, schneemodellklasse, "snow")
RECORDING_MODULE(FakeInterception, interzeptionsmodellklasse, "interception")
RECORDING_MODULE(FakeSilting, siltingupclass, "silting")
RECORDING_MODULE(FakeSurface, surfaceroutingclass, "surface")
RECORDING_MODULE(FakeIrrigation, irrigationclass, "irrigation", , nullptr)
RECORDING_MODULE(FakeRouting, abflussmodellklasse, "routing", , 0, nullptr)

class FakeUnsat : public unsatzonmodellklasse {
public:
  FakeUnsat(const ModuleContext& c, Recorder& r) : unsatzonmodellklasse(c, nullptr), rec(r) {}
  void RunTimeStep(Steps, Steps, Steps, Steps) override { rec.add("unsat"); }
  // Needs a label of its own, which the macro cannot give. SetEndDate is not overridden in this
  // class, so an "end:unsat" entry can never show up in the log.
  void CalcDrainablePoreVolume() override { rec.add("drainable"); }
  void FlushBuffers() override { rec.add("flush:unsat"); }
  Recorder& rec;
};

class FakeGroundwater : public gwflowclass {
public:
  FakeGroundwater(const ModuleContext& c, Recorder& r) : gwflowclass(c, nullptr), rec(r) {}
  void RunTimeStep(Steps, Steps day, Steps, Steps) override {
    rec.add("groundwater");
    // The label is recorded before the throw, so the failing day still leaves a "groundwater"
    // entry, while whatever the loop would do after the parallel sections is missing for that day.
    if (day == failOnDay) throwCode(77);
  }
  void FlushBuffers() override { rec.add("flush:groundwater"); }
  Recorder& rec;
  // No date used in these tests has day -1, so the module fails only when a test sets a day. The
  // value is compared with the day of the month, not with a step count.
  Steps failOnDay = -1;
};

class FakeEvapotranspiration : public verdunstungsmodellklasse {
public:
  FakeEvapotranspiration(const ModuleContext& c, Recorder& r) : verdunstungsmodellklasse(c), rec(r) {}
  void ComputePotentialEvapotranspiration(Steps, Steps, Steps, Steps) override { rec.add("pet"); }
  void ComputeSnowEvaporation(Steps, Steps, Steps, Steps) override { rec.add("snowevap"); }
  void CollectRealEvapotranspiration(Steps, Steps, Steps, Steps) override { rec.add("realet"); }
  void FlushBuffers() override { rec.add("flush:evapotranspiration"); }
  Recorder& rec;
};

class FakeSettings : public defaultini {
public:
  FakeSettings(int& e, std::ostream& os, Recorder& r) : defaultini(e, os, "x", 2, nullptr), rec(r) {}
  void UpdateLanduseParameters(Steps, Steps, Steps, Steps, int minutes) override {
    // The step length becomes part of the label, so comparing the log also checks it: a daily step
    // must arrive as "landuse:1440", 24 times 60 minutes.
    rec.add("landuse:" + std::to_string(minutes));
  }
  int UpdatePeriodicGrids(Steps, Steps, Steps, Steps) override {
    rec.add("periodic");
    return 0;
  }
  void WriteVariableGrids(Steps, Steps, Steps, Steps) override { rec.add("variable"); }
  Recorder& rec;
};

class FakePrecipitationCorrection : public precicorrclass {
public:
  FakePrecipitationCorrection(std::ostream& os, Recorder& r) : precicorrclass(os, "x"), rec(r) {}
  void CorrectPrecipitation() override { rec.add("precicorr"); }
  Recorder& rec;
};

// A meteorological input over a list of daily records.
class FakeMeteo : public meteointerpol {
public:
  FakeMeteo(std::ostream& os, const std::string& name, int records, Recorder& r)
      : meteointerpol(os, "x", name), count(records), rec(r) {}
  // ModelDate is filled as hour, day, month, year. Index 0 gives 1.1.2000 at 24 h and index 2
  // gives 3.1.2000; the day is not carried into the next month, so a test should stay within 31
  // records.
  void GetCurrentDate(ModelDate& d) const override { d = ModelDate{24, index + 1, 1, 2000}; }
  void InterpolateTimeStep(Steps, Steps, Steps, Steps) override { rec.add("interp:" + objectName); }
  void WriteResultGrid() override { rec.add("write:" + objectName); }
  void ReadNextRecord() override {
    rec.add("next:" + objectName);
    ++index;
  }
  // Data end either when the records are used up or when the index has passed the record that was
  // current at SetEndToCurrentDate. The second comparison is strict so that the current step can
  // still finish: with lastIndex 0 the input goes on at index 0 and ends at index 1, even if ten
  // records exist.
  bool IsEndOfData() const override { return index >= count || index > lastIndex; }
  void SetEndToCurrentDate() override {
    rec.add("endtocurrent:" + objectName);
    lastIndex = index;
  }
  void FlushBuffers() override { rec.add("flush:" + objectName); }
  int index = 0;
  int count;
  // Larger than any index reached here, so only the record count limits the input until
  // SetEndToCurrentDate lowers it.
  int lastIndex = 1 << 30;
  Recorder& rec;
};

class TimeLoopTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string control;
    for (const char* s : {"radiation_correction", "evapotranspiration", "snow_model", "interception_model",
                          "SiltingUpModel", "unsatzon_model", "SurfaceRoutingModel", "irrigation",
                          "groundwater_flow", "routing_model"})
      control += std::string("[") + s + "]\n0\n60\n";
    // Every section name that build passes to context must occur in this file, spelled the same
    // way. A new fake module therefore needs its section added to the list above.
    test::writeFile(dir.file("c.$$$"), control);
  }

  ModuleContext context(const char* section) {
    ModuleContext c;
    c.err = &err;
    c.out = &out;
    c.sectionName = section;
    c.controlFileCopyPath = dir.file("c.$$$");
    c.consoleInterval = 1;
    // Takes the pool from the application, so app must already exist; build creates it before the
    // first call. All modules also share the fixture's err, which build checks once at the end.
    c.gridPool = app->gridPool.get();
    return c;
  }

  // An application with every component replaced by a recording fake.
  void build(int records, int meteoCount = 2) {
    app = std::make_unique<ModellApplication>(out);
    // Tests fill menu only after build has returned, so the answers reach the application through
    // this same stream object.
    app->SetMenuInput(menu);
    int e = 0;
    app->defaults = std::make_unique<FakeSettings>(e, out, rec);
    app->precipitationCorrection = std::make_unique<FakePrecipitationCorrection>(out, rec);
    app->meteoCount = meteoCount;
    // Inputs are numbered from 1. Two inputs need three slots, and slot 0 stays a null pointer.
    app->meteo.resize(static_cast<std::size_t>(meteoCount) + 1);
    for (int i = 1; i <= meteoCount; ++i)
      app->meteo[static_cast<std::size_t>(i)] =
          std::make_unique<FakeMeteo>(out, i == 1 ? "temperature" : "precipitation", records, rec);
    app->radiationCorrection = std::make_unique<FakeRadiation>(context("radiation_correction"), rec);
    app->evapotranspiration = std::make_unique<FakeEvapotranspiration>(context("evapotranspiration"), rec);
    app->snow = std::make_unique<FakeSnow>(context("snow_model"), rec);
    app->interception = std::make_unique<FakeInterception>(context("interception_model"), rec);
    app->siltingUp = std::make_unique<FakeSilting>(context("SiltingUpModel"), rec);
    app->unsatZone = std::make_unique<FakeUnsat>(context("unsatzon_model"), rec);
    app->surfaceRouting = std::make_unique<FakeSurface>(context("SurfaceRoutingModel"), rec);
    app->irrigation = std::make_unique<FakeIrrigation>(context("irrigation"), rec);
    auto gw = std::make_unique<FakeGroundwater>(context("groundwater_flow"), rec);
    // Ownership moves to the application in the next line; this raw pointer is kept so that a test
    // can set failOnDay. It is valid only while that module lives, and a further build replaces
    // it.
    groundwater = gw.get();
    app->groundwater = std::move(gw);
    app->routing = std::make_unique<FakeRouting>(context("routing_model"), rec);
    // A failed ASSERT leaves only build, not the calling test: the test is marked as failed but
    // goes on running.
    ASSERT_EQ(err, 0) << out.str();
    // Drops whatever the constructors printed, so that a test can compare the output of run from
    // its first character.
    out.str("");
  }

  // Works on a copy and leaves the log unchanged. Looking at neighbours is enough, because each of
  // the two sections records a single entry: "groundwater", "realet" becomes "realet",
  // "groundwater", the order used in kOneStep.
  std::vector<std::string> calls() {
    std::vector<std::string> c = rec.calls;
    // The two parallel sections run in either order: put them in a fixed one.
    for (std::size_t i = 0; i + 1 < c.size(); ++i)
      if (c[i] == "groundwater" && c[i + 1] == "realet") std::swap(c[i], c[i + 1]);
    return c;
  }

  test::ScratchDir dir{"loop"};
  std::ostringstream out;
  std::istringstream menu;
  Recorder rec;
  int err = 0;
  // Declared after out, menu, rec and err, and therefore destroyed before them. The components
  // refer to these members, so the order of declaration must be kept.
  std::unique_ptr<ModellApplication> app;
  FakeGroundwater* groundwater = nullptr;
};

// The log of one complete daily step with two inputs, after calls has ordered the parallel pair.
// Precipitation is corrected before it is interpolated, and the inputs move to their next record
// only after all modules have run.
const std::vector<std::string> kOneStep = {
    "precicorr", "interp:temperature", "interp:precipitation", "landuse:1440", "write:temperature",
    "write:precipitation", "periodic", "radiation", "pet", "irrigation", "snow", "snowevap",
    "interception", "silting", "unsat", "drainable", "surface", "realet", "groundwater", "routing",
    "variable", "next:temperature", "next:precipitation"};

TEST_F(TimeLoopTest, EveryStepCallsTheComponentsInOrderUntilTheDataEnd) {
  build(3);
  EXPECT_EQ(app->run(), 0);
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), kOneStep.begin(), kOneStep.end());
  // Comparing whole vectors also proves that no fourth step begins: three records must give
  // exactly 3 times 23 entries.
  EXPECT_EQ(calls(), expected);
  // The progress lines of the two parallel sections are printed for inactive modules too.
  EXPECT_NE(out.str().find(" real evapotranspir. 1.1.2000 24. h (time of meteo data)\n"), std::string::npos);
  EXPECT_NE(out.str().find("    groundwater_flow 3.1.2000 24. h (time of meteo data)\n"), std::string::npos);
}

TEST_F(TimeLoopTest, WithoutMeteorologicalInputOnePassIsDatedMinus9999) {
  // With no inputs there is no end of data to wait for and no date to read. The record count has
  // no effect here, since no FakeMeteo is created.
  build(0, 0);
  EXPECT_EQ(app->run(), 0);
  EXPECT_EQ(app->currentDate, (ModelDate{-9999, -9999, -9999, -9999}));
  EXPECT_EQ(std::count(rec.calls.begin(), rec.calls.end(), "routing"), 1);
}

TEST_F(TimeLoopTest, ErrorInAParallelSectionLeavesRunAsItsCode) {
  build(5);
  groundwater->failOnDay = 2;
  try {
    app->run();
    // Reached only if run returns normally; without it the test would pass when the error is
    // swallowed.
    ADD_FAILURE() << "no error";
  } catch (const ModelError& e) {
    EXPECT_EQ(e.code(), 77);
  }
  EXPECT_NE(out.str().find("Exception in Modellapplication::run() caught!\n"), std::string::npos);
  // Day 1 completes and records routing once. Day 2 fails in the groundwater section, so a second
  // entry would mean that the loop went on after the error.
  EXPECT_EQ(std::count(rec.calls.begin(), rec.calls.end(), "routing"), 1);  // step 2 stopped before routing
}

TEST_F(TimeLoopTest, ErrorInAParallelSectionReachesTheTopLevelAsExitCode) {
  std::ostringstream top;
  // Building happens inside tarnuMain, through the factory. The application still prints to the
  // fixture's out, while top receives the messages of the top level. The explicit move is needed
  // because app is a member, not a local variable, and a unique_ptr cannot be copied; afterwards
  // app is null.
  const ApplicationFactory make = [&](std::ostream&, int, char**, int) {
    build(5);
    groundwater->failOnDay = 1;
    return std::move(app);
  };
  char arg0[] = "tarnuvcz";
  char arg1[] = "fake.cntrl";
  char* argv[] = {arg0, arg1, nullptr};
  EXPECT_EQ(tarnuMain(2, argv, top, make), 77);
  const std::string s = top.str();
  // Compares the tail of the output, so nothing may be printed after these two lines. The text is
  // matched letter for letter, spelling included.
  EXPECT_EQ(s.substr(s.size() - std::string("Execption 77 caught at top level!\nProgram aborted with exit code 77\n").size()),
            "Execption 77 caught at top level!\nProgram aborted with exit code 77\n");
  // A normal end reports "exitcode" as one word; the abort message writes "exit code" and so does
  // not match.
  EXPECT_EQ(s.find("exitcode"), std::string::npos);
}

const char* const kMenu =
    "\n\nCtrl-C: cancel the model? \n0 = no (continue)\n1 = cancel with next interval (writing all grids and "
    "buffers)\n2 = cancel now without saving buffers!\n3 = flush buffers and go on\n\nchoose one of the above "
    "options: ";

TEST_F(TimeLoopTest, MenuAnswerOneEndsAfterTheCurrentStepWithResult99) {
  build(10);
  menu.str(" 1\n");
  // Stands in for a key press before the run starts, so the menu appears ahead of the first step
  // and its output comes first.
  app->ctrlCState = kCtrlCPressed;
  EXPECT_EQ(app->run(), kCtrlCEndRun);
  EXPECT_EQ(out.str().substr(0, std::string(kMenu).size()), kMenu);
  const std::vector<std::string> c = calls();
  // Inputs are ended first, then the modules. Evapotranspiration, unsat and groundwater are absent
  // because their fakes do not record SetEndDate, so this list says nothing about whether they are
  // called.
  const std::vector<std::string> head = {"endtocurrent:temperature", "endtocurrent:precipitation",
                                         "end:radiation", "end:snow", "end:interception", "end:silting",
                                         "end:irrigation", "end:surface", "end:routing"};
  ASSERT_GE(c.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(c.begin(), c.begin() + static_cast<long>(head.size())), head);
  // After the menu exactly one step follows, although ten records exist: the end was set at index
  // 0, and reading the next record moves the index past it.
  EXPECT_EQ(std::vector<std::string>(c.begin() + static_cast<long>(head.size()), c.end()), kOneStep);
  EXPECT_EQ(app->radiationCorrection->endDate, (ModelDate{24, 1, 1, 2000}));
  // The two types take their parts in opposite order: ModelDate is hour, day, month, year, and
  // TimeCode is year, month, day, hour.
  EXPECT_EQ(app->defaults->endTimeCode, TimeCode(2000, 1, 1, 24));
}

TEST_F(TimeLoopTest, MenuAnswerThreeFlushesAndTheMenuComesAgainOnALaterPress) {
  build(3);
  menu.str("3 0");
  app->ctrlCState = kCtrlCPressed;
  EXPECT_EQ(app->run(), 0);
  const std::vector<std::string> flushes = {
      "flush:temperature", "flush:precipitation", "flush:evapotranspiration", "flush:snow",
      "flush:interception", "flush:silting", "flush:irrigation", "flush:unsat", "flush:surface",
      "flush:groundwater", "flush:routing"};
  const std::vector<std::string> c = calls();
  // The flushes precede the first step, and the three routing entries checked next show that
  // flushing does not shorten the run.
  EXPECT_EQ(std::vector<std::string>(c.begin(), c.begin() + static_cast<long>(flushes.size())), flushes);
  EXPECT_EQ(std::count(c.begin(), c.end(), "routing"), 3);
  EXPECT_EQ(app->ctrlCState.load(), kCtrlCNone);
}

TEST_F(TimeLoopTest, OtherAnswersContinue) {
  // Covers the documented 0, a number that is not on the menu and text that is no number. An
  // unreadable answer continues the run, unlike the end of input, which ends it.
  for (const char* answer : {"0", "7", "x"}) {
    SCOPED_TRACE(answer);
    rec.calls.clear();
    build(2);
    // Reading the previous answer can leave the stream in its end-of-file or failed state, and str
    // alone does not reset that; the next answer would then not be read.
    menu.clear();
    menu.str(answer);
    app->ctrlCState = kCtrlCPressed;
    EXPECT_EQ(app->run(), 0);
    EXPECT_EQ(std::count(rec.calls.begin(), rec.calls.end(), "routing"), 2);
    EXPECT_EQ(std::count_if(rec.calls.begin(), rec.calls.end(),
                            [](const std::string& s) { return s.rfind("flush:", 0) == 0 || s.rfind("end", 0) == 0; }),
              0);
  }
}

// No answer can come (a batch job's input at its end): the run ends as with
// answer 1, after the current step, and says so.
TEST_F(TimeLoopTest, EndOfInputEndsTheRunAsAnswerOne) {
  build(10);
  // Only white space: skipping it runs into the end of the stream, so there is no answer at all
  // rather than a wrong one.
  menu.str("  \n");
  app->ctrlCState = kCtrlCPressed;
  EXPECT_EQ(app->run(), kCtrlCEndRun);
  EXPECT_NE(out.str().find(std::string(kMenu) + "\nend of input: no answer can come; the run ends as with 1, after "
                                                "this step, with all grids, buffers and the state written\n"),
            std::string::npos)
      << out.str();
  EXPECT_EQ(std::count(rec.calls.begin(), rec.calls.end(), "routing"), 1);
  EXPECT_EQ(app->radiationCorrection->endDate, (ModelDate{24, 1, 1, 2000}));
}

TEST_F(TimeLoopTest, MenuAnswerTwoEndsTheProcessAt98) {
  // The statement runs in a child process, because this answer ends the whole process instead of
  // returning from run. What it does to menu and ctrlCState does not reach the parent.
  build(3);
  EXPECT_EXIT(
      {
        menu.str("2");
        app->ctrlCState = kCtrlCPressed;
        app->run();
      },
      ::testing::ExitedWithCode(kExitCancelNow), "");
}

// Settings that couple with exchange unit `mode` and record when the loop
// waits, accumulates and writes, with the date and the ended units it passes.
class CoupledSettings : public FakeSettings {
public:
  CoupledSettings(int& e, std::ostream& os, Recorder& r, char unit, std::string where)
      : FakeSettings(e, os, r), mode(unit), folder(std::move(where)) {}
  bool IsCoupled() const override { return true; }
  char GetExchangeMode() const override { return mode; }
  std::string GetWaitSemaphoreName() const override { return folder + "/sync.txt"; }
  long GetWaitInterval() const override { return 1; }
  bool HasExternalGWTable() const override { return false; }
  std::string GetInformSemaphoreName() const override { return folder + "/inform.txt"; }
  std::string GetSemaphoreContent() const override { return "ready"; }
  // The date arrives here as year, month, day, but in WriteExternalData as day, month, year; both
  // are passed to date in its own order so that the entries can be compared.
  void ReadExternalGrids(Steps year, Steps month, Steps day, Steps) override {
    exchanges.push_back("read " + date(day, month, year));
  }
  void AccumulateExternalData() override { exchanges.push_back("add"); }
  void WriteExternalData(Steps day, Steps month, Steps year, bool dayEnded, bool monthEnded,
                         bool yearEnded) override {
    // The flags become three fixed places: "DM-" means that the day and the month have ended but
    // the year has not.
    exchanges.push_back("write " + date(day, month, year) + (dayEnded ? " D" : " -") + (monthEnded ? "M" : "-") +
                        (yearEnded ? "Y" : "-"));
  }
  static std::string date(Steps d, Steps m, Steps y) {
    return std::to_string(d) + "." + std::to_string(m) + "." + std::to_string(y);
  }
  char mode;
  std::string folder;
  std::vector<std::string> exchanges;
};

// A meteorological input over a list of dates.
class DatedMeteo : public FakeMeteo {
public:
  DatedMeteo(std::ostream& os, std::vector<ModelDate> d, Recorder& r)
      : FakeMeteo(os, "temperature", static_cast<int>(d.size()), r), dates(std::move(d)) {}
  void GetCurrentDate(ModelDate& d) const override {
    // After the last record has been read the index equals count, and the loop may still ask for
    // the date. With three dates, index 3 is held at element 2 instead of reading past the end.
    d = dates[static_cast<std::size_t>(std::min(index, count - 1))];
  }
  std::vector<ModelDate> dates;
};

// Each unit is told apart by the whole date: 1 February is another day than
// 1 January, 1 January 2001 another month than 1 January 2000.
TEST_F(TimeLoopTest, CouplingUnitsEndWhenTheWholeDateLeavesThem) {
  std::vector<ModelDate> january;  // daily, 1 January to 2 February 2000
  for (int d = 1; d <= 31; ++d) january.push_back(ModelDate{24, d, 1, 2000});
  january.push_back(ModelDate{24, 1, 2, 2000});
  january.push_back(ModelDate{24, 2, 2, 2000});
  // The 31 January steps give one read and 30 additions, one fewer than the steps. The write
  // carries the first date of the unit, 1.1.2000, not 31 January. The last write reports "DMY"
  // because the end of the data ends all units.
  std::vector<std::string> januaryExchanges = {"read 1.1.2000"};
  januaryExchanges.insert(januaryExchanges.end(), 30, "add");
  januaryExchanges.insert(januaryExchanges.end(), {"write 1.1.2000 DM-", "read 1.2.2000", "add",
                                                   "write 1.2.2000 DMY"});
  const struct {
    char mode;
    std::vector<ModelDate> dates;
    std::vector<std::string> exchanges;
  } cases[] = {
      {'M', january, januaryExchanges},
      // Monthly records on the first of each month, exchanged daily.
      {'D',
       {{24, 1, 1, 2000}, {24, 1, 2, 2000}, {24, 1, 3, 2000}},
       {"read 1.1.2000", "write 1.1.2000 DM-", "read 1.2.2000", "write 1.2.2000 DM-", "read 1.3.2000",
        "write 1.3.2000 DMY"}},
      // Yearly records on 1 January, exchanged monthly.
      {'M',
       {{24, 1, 1, 2000}, {24, 1, 1, 2001}, {24, 1, 1, 2002}},
       {"read 1.1.2000", "write 1.1.2000 DMY", "read 1.1.2001", "write 1.1.2001 DMY", "read 1.1.2002",
        "write 1.1.2002 DMY"}},
  };
  // No other program runs here to create the file named by GetWaitSemaphoreName, so it must exist
  // before the loop waits for it.
  test::writeFile(dir.file("sync.txt"), "go");
  const test::InFolder inScratch(dir.path());
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(1, k.mode) + " over " + std::to_string(k.dates.size()) + " records");
    build(1, 1);
    auto settings = std::make_unique<CoupledSettings>(err, out, rec, k.mode, dir.path().string());
    // Taken before the settings move into the application, which owns them from then on. The
    // reference is valid until app.reset, so the exchanges must be compared before that.
    CoupledSettings& coupled = *settings;
    app->defaults = std::move(settings);
    // Replaces the input that build made, so the number of steps comes from the list of dates and
    // not from the record count given to build.
    app->meteo[1] = std::make_unique<DatedMeteo>(out, k.dates, rec);
    EXPECT_EQ(app->run(), 0) << out.str();
    EXPECT_EQ(coupled.exchanges, k.exchanges);
    app.reset();
  }
}

TEST_F(TimeLoopTest, EndOfRunFlushesReleasesAndEmptiesEverything) {
  build(1);
  app->run();
  // Removes the entries of the run itself, so that only the calls made by ClearMemory are
  // compared.
  rec.calls.clear();
  out.str("");
  app->ClearMemory();
  EXPECT_EQ(out.str(), "reached end of simulation sucessfully\nif () free memory ...o.k.\n\ndeleting modules...");
  const std::vector<std::string> flushes = {
      "flush:temperature", "flush:precipitation", "flush:evapotranspiration", "flush:snow",
      "flush:interception", "flush:irrigation", "flush:silting", "flush:unsat", "flush:surface",
      "flush:groundwater", "flush:routing"};
  // Irrigation is flushed before silting here, whereas menu answer 3 flushes silting first; the
  // two expected lists cannot be merged into one.
  EXPECT_EQ(rec.calls, flushes);
  EXPECT_EQ(app->meteoCount, 0);
  EXPECT_FALSE(app->routing);
  EXPECT_FALSE(app->defaults);
}

}  // namespace
}  // namespace tarnu
