// The application's own trace of a real simulation (the tiny basin): the
// construction order and its wiring calls, then the end-of-run orders; a
// failing construction; the state file written anew at the end of a run.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app/modapuzr.h"
#include "framework/errors.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;

// Runs in the scratch folder: the control file names its grids relative to it.
using test::InFolder;

// The command line "tarnuvcz basin.cntrl".
struct CommandLine {
  char arg0[9] = "tarnuvcz";
  char arg1[12] = "basin.cntrl";
  // The pointers refer to this object's own arrays, so a copy would still point into the original,
  // and the object must outlive whoever reads argv. The closing nullptr follows the main()
  // convention and isn't counted: the tests pass 2 as the argument count.
  char* argv[3] = {arg0, arg1, nullptr};
};

// Compared as a whole vector, so an added, dropped or moved step fails the test. A wiring call can
// only come after both of its partners exist: evapotranspiration gets the solid snow storage grid
// only once snow_model has been constructed, although evapotranspiration itself is built earlier.
// Likewise aquiferTracerRead is passed on after groundwater_flow.InitTracers and before
// unsatzon_model.InitTracers.
const std::vector<std::string> kConstruction = {
    "new grid pool",
    "new statistics registry",
    "new defaultini",
    "defaultini.GetSettings",
    "new meteointerpol temperature",
    "new meteointerpol precipitation",
    "new tracer_ini_class",
    "new precicorrclass",
    "precicorrclass.SetMaxElevation(defaultini.GetMaxElevation)",
    "new expokorrklasse radiation_correction",
    "new verdunstungsmodellklasse evapotranspiration",
    "evapotranspiration.SetExposureCorrectionGrid(radiation_correction.GetExposureCorrectionGrid)",
    "new schneemodellklasse snow_model",
    "snow_model.SetExposureCorrectionGrid(radiation_correction.GetExposureCorrectionGrid)",
    "evapotranspiration.SetSolidSnowStorageGrid(snow_model.GetSolidSnowStorageGrid)",
    "new interzeptionsmodellklasse interception_model",
    "new siltingupclass SiltingUpModel",
    "new unsatzonmodellklasse unsatzon_model",
    "unsatzon_model.CalcDrainablePoreVolume",
    "evapotranspiration.ReadLakeParameters([lake_model])",
    "snow_model.ReadLakeParameters([lake_model])",
    "new surfaceroutingclass SurfaceRoutingModel",
    "new irrigationclass irrigation",
    "new gwflowclass groundwater_flow",
    "unsatzon_model.groundwaterActive = groundwater_flow.active",
    "irrigation.InitTracers",
    "snow_model.InitTracers",
    "interception_model.InitTracers",
    "SiltingUpModel.InitTracers",
    "groundwater_flow.InitTracers",
    "unsatzon_model.aquiferTracerRead = groundwater_flow.tracerConcentrationsRead",
    "unsatzon_model.InitTracers",
    "SurfaceRoutingModel.InitTracers",
    "new abflussmodellklasse routing_model",
    // Surface routing is off: routing takes the unsaturated zone's total runoff.
    "routing_model.SetQg(unsatzon_model.GetQg)",
    "routing_model.InitRouting",
    "routing_model.SetIrrigationDemand(irrigation.GetIrrigationDemand)",
    "groundwater_flow.SetRiverflowTable(unsatzon_model.GetRiverflowTable)",
    "routing_model.SetRiverflowTable(unsatzon_model.GetRiverflowTable)",
    "routing_model.ReadStorage(unsatzon_model.GetStorageFileName, unsatzon_model.readGridFlag)",
    "irrigation.SetRiverflowTable(unsatzon_model.GetRiverflowTable)",
    "irrigation.SetQg(unsatzon_model.GetQg)",
    "irrigation.LinkTracerStorage",
    "irrigation.SetMaxirrig(routing_model.GetMaxirrig, routing_model.GetMaxirrigFromReservoirs)",
    "irrigation.SetRoutingTargets(routing_model.GetRoutingTargets)",
    "irrigation.SetAbfrel(routing_model.GetAbfrel)",
    "groundwater_flow.SetQg(unsatzon_model.GetQg)",
    "snow_model.SetQg(unsatzon_model.GetQg)",
    "defaultini.LinkExternalData(statistics registry)",
};

// Four phases that must not mix: the flushes, the emptying of the statistics registry, the
// releases, then the deletions. Within the releases, a module's tracers go before the module
// itself, as with snow_model. The grid pool and the statistics registry, the first two objects
// constructed, are the last two deleted.
const std::vector<std::string> kEndOfRun = {
    "flush temperature", "flush precipitation", "flush evapotranspiration", "flush snow_model",
    "flush interception_model", "flush irrigation", "flush SiltingUpModel", "flush unsatzon_model",
    "flush SurfaceRoutingModel", "flush groundwater_flow", "flush routing_model",
    "statistics registry emptied",
    "release precipitation", "release temperature",
    "release tracers snow_model", "release tracers interception_model", "release tracers SiltingUpModel",
    "release tracers SurfaceRoutingModel", "release tracers irrigation", "release tracers groundwater_flow",
    "release routing_model", "release unsatzon_model", "release SiltingUpModel", "release SurfaceRoutingModel",
    "release interception_model", "release irrigation", "release snow_model", "release evapotranspiration",
    "release radiation_correction", "release precipitation_correction", "release groundwater_flow",
    "release tracer_ini_class", "release defaultini",
    "delete meteointerpol 2", "delete meteointerpol 1", "delete tracer_ini_class", "delete routing_model",
    "delete groundwater_flow", "delete irrigation", "delete SiltingUpModel", "delete SurfaceRoutingModel",
    "delete unsatzon_model", "delete interception_model", "delete snow_model", "delete evapotranspiration",
    "delete radiation_correction", "delete precipitation_correction", "delete defaultini",
    "delete grid pool", "delete statistics registry"};

TEST(ApplicationTrace, ConstructionWiringAndEndOfRunFollowTheirOrders) {
  test::ScratchDir dir("trace");
  fs::copy(test::dataPath("app/tiny_basin"), dir.path(), fs::copy_options::recursive);
  // Declared after dir and therefore destroyed before it. It must also stand before the
  // application, whose control file is given by bare name.
  InFolder here(dir.path());
  CommandLine line;
  std::ostringstream out;
  // The application goes on writing to trace and out after its constructor has returned, as the
  // checks on ClearMemory show, so both are declared before app and outlive it.
  std::vector<std::string> trace;
  ModellApplication app(out, 2, line.argv, 1, &trace);
  // Checked before run(), so the whole wiring has to be finished when the constructor returns.
  EXPECT_EQ(trace, kConstruction);
  EXPECT_EQ(app.initialized, 1);
  const std::string s = out.str();
  EXPECT_EQ(s.substr(s.size() - std::string("end of initialization reached...\n").size()),
            "end of initialization reached...\n");

  EXPECT_EQ(app.run(), 0);
  // Drops the construction entries and whatever run() may have added, so that the comparison below
  // sees only what ClearMemory records.
  trace.clear();
  // Empties the collected output as well; the prefix check below needs the end-of-run message at
  // position 0.
  out.str("");
  app.ClearMemory();
  EXPECT_EQ(trace, kEndOfRun);
  // rfind with start position 0 can match only at the very beginning, which makes this a prefix
  // test. The spelling has to agree with the program's message letter for letter.
  EXPECT_EQ(out.str().rfind("reached end of simulation sucessfully\nif () free memory ...", 0), 0u) << out.str();
  EXPECT_EQ(app.settings.zoneTable, nullptr);
  EXPECT_EQ(app.settings.landuseTable, nullptr);
}

TEST(ApplicationTrace, ErrorInConstructionStopsAtTheFailingComponent) {
  // The groundwater section is missing: its construction fails with 17.
  test::ScratchDir dir("trace_fail");
  fs::copy(test::dataPath("app/tiny_basin"), dir.path(), fs::copy_options::recursive);
  std::string control = test::readFile(dir.file("basin.cntrl"));
  const std::string section = "[groundwater_flow]";
  // Without this guard a changed basin file would hand npos to replace, which throws
  // std::out_of_range instead of giving a clear test failure.
  ASSERT_NE(control.find(section), std::string::npos);
  // Only the section header is renamed; the lines below it stay, so the failure comes from the
  // name not being found.
  control.replace(control.find(section), section.size(), "[groundwater]");
  test::writeFile(dir.file("basin.cntrl"), control);
  InFolder here(dir.path());
  CommandLine line;
  std::ostringstream out;
  std::vector<std::string> trace;
  // The application lives inside the lambda and its constructor throws, so its destructor never
  // runs. The trace and the output are declared outside and can still be examined afterwards.
  EXPECT_EQ(test::thrownCode([&] { ModellApplication app(out, 2, line.argv, 1, &trace); }), 17);
  ASSERT_FALSE(trace.empty());
  // The entry is recorded although the construction fails, so the last entry names the failing
  // component. It also proves that none of the later wiring steps was reached.
  EXPECT_EQ(trace.back(), "new gwflowclass groundwater_flow");
  const std::string s = out.str();
  const std::string tail = "exceptions in ModellApplication::init() caught!\n";
  // The sizes are unsigned: with output shorter than the tail, the subtraction below would wrap
  // around and substr would throw.
  ASSERT_GE(s.size(), tail.size());
  EXPECT_EQ(s.substr(s.size() - tail.size()), tail);
}

TEST(Program, FailingFirstControlFileEndsTheProcess_TheSecondIsNotRun) {
  test::ScratchDir dir("first_fails");
  fs::copy(test::dataPath("app/tiny_basin"), dir.path(), fs::copy_options::recursive);
  std::string control = test::readFile(dir.file("basin.cntrl"));
  const std::string section = "[interception_model]";
  control.replace(control.find(section), section.size(), "[interception]");
  // The altered text goes into a new file, so basin.cntrl stays intact and could run if the
  // program ever got to it.
  test::writeFile(dir.file("broken.cntrl"), control);
  const auto r = test::runProgram("broken.cntrl basin.cntrl", dir.path().string());
  EXPECT_EQ(r.exitCode, 17);
  const std::string tail =
      "exceptions in ModellApplication::init() caught!\nExecption 17 caught at top level!\n"
      "Program aborted with exit code 17\n";
  ASSERT_GE(r.output.size(), tail.size());
  EXPECT_EQ(r.output.substr(r.output.size() - tail.size()), tail) << r.output;
  // Neither the start of the second control file nor a completed initialization may show up in the
  // output, which rules out that the program carried on after the first failure.
  EXPECT_EQ(r.output.find("compiling symbols in control file basin.cntrl"), std::string::npos);
  EXPECT_EQ(r.output.find("end of initialization reached"), std::string::npos);
}

// The unsaturated zone's state-file block, appended at the end of the run as the module does.
class BlockWritingUnsat : public unsatzonmodellklasse {
public:
  // Sets by hand the two members this test depends on, whatever the base constructor made of the
  // control file: the module counts as active and its state file is the test's own.
  BlockWritingUnsat(const ModuleContext& c, const std::string& stateFile) : unsatzonmodellklasse(c, nullptr) {
    active = 1;
    storageFileName = stateFile;
  }
  void WriteStorage() override {
    // Append mode keeps existing content, so a fresh file depends on what ClearMemory does before
    // this call. Closing the file here puts the block on disk before the application adds its
    // closing lines.
    std::FILE* f = std::fopen(StateFileWritePath().c_str(), "a");
    std::fputs("[unsatzon_model]\nblock of this run\n", f);
    std::fclose(f);
  }
};

TEST(EndOfRun, StateFileIsWrittenAnewWhenOnlyTheUnsaturatedZoneWritesABlock) {
  test::ScratchDir dir("state_file");
  test::writeFile(dir.file("c.$$$"), "[unsatzon_model]\n0\n60\n[routing_model]\n0\n60\n");
  const std::string stateFile = dir.file("storage.ftz");
  struct Case {
    const char* what;
    bool unsatInitialised;
    // Full content of the state file after ClearMemory. In the first case the opening line and the
    // block have 59 + 17 + 18 = 94 characters, the figure in the state text line, so new wording
    // in WriteStorage needs a new expected text here.
    std::string expected;
  } cases[] = {
      {"a leftover of an earlier run is not kept", true,
       "[storage content file] complete only with its closing line\n[unsatzon_model]\nblock of this run\n"
       "[state text] 94 ad239c81d582639c\n[end of storage content file] state of 0 0 0 0 (year month day hour)\n"},
      {"a module that writes no block leaves the file alone", false, "[routing_model]\nleft over\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Written again for each case, because the first one replaces the file's content.
    test::writeFile(stateFile, "[routing_model]\nleft over\n");
    std::ostringstream out;
    // Built without a command line; the test itself puts in the only two modules it needs.
    ModellApplication app(out);
    int err = 0;
    ModuleContext c;
    c.err = &err;
    c.out = &out;
    c.controlFileCopyPath = dir.file("c.$$$");
    c.gridPool = app.gridPool.get();
    c.sectionName = "unsatzon_model";
    app.unsatZone = std::make_unique<BlockWritingUnsat>(c, stateFile);
    // The same context serves both modules, so the section name has to be switched before the
    // second construction.
    c.sectionName = "routing_model";
    app.routing = std::make_unique<abflussmodellklasse>(c, 0, nullptr);  // inactive: writes no block
    ASSERT_EQ(err, 0) << out.str();
    // The only difference between the two cases: with 1 the block is written and the file
    // replaced, with 0 the leftover text must survive unchanged.
    app.unsatZone->SetInitialized(k.unsatInitialised ? 1 : 0);
    app.ClearMemory();
    EXPECT_EQ(test::readFile(stateFile), k.expected);
  }
}

}  // namespace
}  // namespace tarnu
