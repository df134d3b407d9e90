// ModellApplication: construction of one simulation and the wiring of its components.
#include "app/modapuzr.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "framework/build_info.h"
#include "framework/control_value_error.h"
#include "framework/errors.h"
#include "framework/quiet_read.h"

namespace tarnu {

namespace {

// Builds one simulation from one control file and connects its components. The work is done in
// construct: it locks the run, has the settings object read the control file, creates the inputs
// and modules, and then hands grids, tables and flags from one to another. Modules share the grid
// pool, the statistics registry and the settings, which reach most of them through moduleContext,
// and they report failure in an err variable that checkError turns into an exception. The order of
// creation matters, because many steps take pointers from objects built earlier.
void exitAtOnce(int code) {
  // std::_Exit runs no destructors and is not bound to flush anything, so std::cout and the C
  // streams are emptied by hand first.
  std::cout.flush();
  std::fflush(nullptr);
  std::_Exit(code);
}

// One line on what the settings object handed over, so a run shows the
// period and inputs it works with.
void reportSettings(std::ostream& os, const ModelSettings& s) {
  const auto date = [&os](const ModelDate& d) { os << d.day << "." << d.month << "." << d.year << " " << d.hour << " h"; };
  os << "settings taken over from " << s.controlFileCopyPath << ": model period ";
  date(s.startDate);
  os << " to ";
  date(s.endDate);
  os << ", " << s.meteoCount << " meteorological variables, " << s.outputListCount
     << " sub-basins in the output list, " << s.standardGridCount << " standard grids\n";
}

// Routing's active flag as its module's head reads it; a fault is its module's to report.
bool routingIsActive(const std::string& controlFileCopy) {
  // The starting 0 stands if reading ends before a value is stored, so routing then counts as
  // inactive.
  int active = 0;
  readQuietly([&](std::ostream& console) {
    modelobject reader(console, controlFileCopy);
    reader.objectName = "routing_model";
    reader.OpenControlFile();
    reader.SeekSection("[routing_model]", true);
    reader.ReadValue(reader.controlFile, "%d", &active, "flow control parameter for ");
  });
  return active != 0;
}

// The state file a run reads and writes its state set with, from the
// control file alone: the soil model's, else routing's of its default name.
// An active soil model whose section was not read to its name has none: its
// set-up stops the run with the fault.
std::string stateFileNamedIn(const UnsatSection& soil, const std::string& controlFileCopy) {
  // Asked first, so an active soil model settles the name alone, even when that name is empty, and
  // routing's flag is not read.
  if (soil.active != 0) return soil.stateFileName();
  if (!soil.readPast(UnsatSection::Part::Head)) return std::string();
  // Reached with the soil model off and its head read: a routing flag of 1 gives "storage.ftz", a
  // flag of 0 gives an empty name, on which the caller puts no state set in order.
  return routingIsActive(controlFileCopy) ? std::string("storage.ftz") : std::string();
}

}  // namespace

// Leaves every component pointer null and reads no control file, so the caller has to put in the
// components it wants to drive. The pool and the registry exist from the start because components
// are built on them.
ModellApplication::ModellApplication(std::ostream& os) : exitProcess(exitAtOnce), menuInput(&std::cin) {
  out = &os;
  objectName = "ModellApplication";
  gridPool = std::make_unique<GridPool>();
  statisticsRegistry = std::make_unique<StatisticsRegistry>(kStatisticsRegistryCapacity);
  initialized = 1;
}

ModellApplication::ModellApplication(std::ostream& os, int argc, char** argv, int index,
                                     std::vector<std::string>* trace)
    : exitProcess(exitAtOnce), menuInput(&std::cin), trace_(trace) {
  out = &os;
  objectName = "ModellApplication";
  try {
    // When this throws, the class destructor does not run, but the members built so far are still
    // destroyed, which frees the finished components.
    construct(argc, argv, index);
  } catch (...) {
    // The exception can be examined only while it is being handled, so its code is taken here,
    // before the message. Throwing the code again keeps the caller from getting a half-built
    // application.
    const int code = currentExceptionCode(os);
    os << "exceptions in ModellApplication::init() caught!\n";
    os.flush();
    throwCode(code);
  }
}

// Members go in the reverse order of their declaration: the run lock, then the folder locks, then
// whatever components are left from routing back to the settings object, and the registry and the
// pool after them. Pointers that modules hold to those two therefore stay valid to the end.
ModellApplication::~ModellApplication() = default;

// Without a trace this does nothing, so construct can call it at each step of a normal run.
void ModellApplication::note(const std::string& step) {
  if (trace_ != nullptr) trace_->push_back(step);
}

// Has to follow directly on each constructor or call that was given err, because construct sets
// the variable to 0 once and the next step would use an object that failed.
void ModellApplication::checkError(int err) const {
  if (err != 0) throwCode(err);
}

// Gathers what a process module needs into one value. It holds the address of the caller's err and
// raw pointers to this application's data, so it must not outlive either of them.
ModuleContext ModellApplication::moduleContext(int& err, const char* sectionName, bool unsatZones) {
  ModuleContext c;
  c.err = &err;
  c.out = out;
  c.statisticsRegistry = statisticsRegistry.get();
  c.statisticsCapacity = kStatisticsRegistryCapacity;
  c.sectionName = sectionName;
  c.latitude = settings.latitude;
  c.longitude = settings.longitude;
  c.referenceMeridian = settings.referenceMeridian;
  c.min_to_int_end = settings.min_to_int_end;
  c.xll = settings.xll;
  c.yll = settings.yll;
  c.cellSize = settings.cellSize;
  c.nodata = settings.nodata;
  c.controlFileCopyPath = settings.controlFileCopyPath;
  c.consoleInterval = settings.consoleInterval;
  c.dischargeOutputUnit = settings.dischargeOutputUnit;
  c.outputListCount = settings.outputListCount;
  // A null pointer stands for an empty output list. Otherwise the modules see the vector's own
  // storage, so the list must not be resized while they use it.
  c.outputListCodes = settings.outputListCodes.empty() ? nullptr : settings.outputListCodes.data();
  c.gridPool = gridPool.get();
  c.optionsTaken = &optionsTaken;
  // The index, the table, the count and the highest code belong together and are therefore
  // switched as a set. Irrigation, groundwater and routing ask for the soil model's zones and are
  // built after it; the other modules get those of the settings.
  if (unsatZones && unsatZone) {
    c.zoneCodeIndex = unsatZone->zoneCodeIndex;
    c.zoneTable = unsatZone->zoneTable;
    c.zoneCount = unsatZone->zoneCount;
    c.maxZoneCode = unsatZone->maxZoneCode;
  } else {
    c.zoneCodeIndex = settings.zoneCodeIndex;
    c.zoneTable = settings.zoneTable;
    c.zoneCount = settings.zoneCount;
    c.maxZoneCode = settings.maxZoneCode;
  }
  c.validColumnRange = settings.validColumnRange;
  c.ncols = settings.ncols;
  c.nrows = settings.nrows;
  c.endDate = settings.endDate;
  c.timeShift = settings.timeShift;
  c.landuseTable = settings.landuseTable;
  c.soilTable = settings.soilTable;
  c.multilayerTable = settings.multilayerTable;
  return c;
}

void ModellApplication::refuseGlaciersWithoutSnow() const {
  if (snow->active != 0) return;
  // Entry 0 means that the pool has no grid of this name, in which case there are no glacier cells
  // to check.
  const int entry = gridPool->indexOf("ice_firn");
  if (entry == 0 || (*gridPool)[entry].grid == nullptr) return;
  const FloatMatrix& glacier = *(*gridPool)[entry].grid;
  const FloatMatrix& zones = *(*gridPool)[1].grid;
  // Rows count from 1, and each row is scanned over its valid columns only. A cell counts when
  // both grids hold data and the glacier value is above zero: 0.2 stops the run, 0 does not.
  for (int r = 1; r <= settings.nrows; ++r)
    for (int c = settings.validColumnRange[r].first; c <= settings.validColumnRange[r].last; ++c)
      if (zones[r][c] != settings.nodata && glacier[r][c] != settings.nodata && glacier[r][c] > 0.0f)
        refuseControlAt(console(), settings.controlFileCopyPath + ", [snow_model]",
                        "active = 0 while the grid \"ice_firn\" marks glacier cells: their precipitation would "
                        "reach no store (switch the snow model on, or leave the glacier grid out)");
}

// Runs in fixed stages: locks, settings, meteorological inputs, modules, tracers, wiring, and last
// the claims on result files. Each stage uses what the stages before it have left in the members.
void ModellApplication::construct(int argc, char** argv, int index) {
  std::ostream& os = console();
  os << buildLine("modapuzr");
  // tarnuMain passes index 0 when no control file was given; argc is then below 2 and the run ends
  // here, before argv[0] could be taken for a control file.
  if (argc < 2) {
    os << "\nusage: tarnuvcz <1.cntrl-file> [<2.cntrl-file> ... [n.cntrl-file]]\n";
    throwCode(kErrUsage);
  }
  controlFilePath = argv[index];
  // Before anything is written: a second run of this control file stops here.
  folderLocks = std::make_unique<OutputFolderLocks>(controlFilePath);
  runLock = std::make_unique<RunLock>(os, runLockPathFor(controlFilePath), controlFilePath + " is being run already",
                                      folderLocks->holder());
  // Every file is claimed before it is first written: a second run writing into
  // the same folders stops there. modell.log, the land-use parameter grids and
  // the channel tables lie in the working folder, so it is claimed first.
  setOutputFolderClaims(folderLocks.get());
  // Comes before the pool and the settings object are created, so a refused claim ends the run
  // before any grid is read.
  folderLocks->claim("modell.log", os);

  try {
    gridPool = std::make_unique<GridPool>();
    note("new grid pool");
  } catch (const std::bad_alloc&) {
    os << "kein Speicher mehr fuer memory-grids (1) \n";
    throwCode(kErrAllocation);
  }
  statisticsRegistry = std::make_unique<StatisticsRegistry>(kStatisticsRegistryCapacity);
  note("new statistics registry");

  int err = 0;
  note("new defaultini");
  defaults = std::make_unique<defaultini>(err, os, controlFilePath, 2, gridPool.get());
  checkError(err);
  defaults->optionsTaken = &optionsTaken;
  // Reading is split in two so that the state set can be put in order between the first step and
  // the rest. Should the first step already set done, the loop further down runs no more steps.
  bool done = false;
  defaults->ReadControlFileStep(done);  // the symbols: the preprocessed copy is written
  // A state set that a stopped run left half in place is whole again before
  // the first grid is read: the variable grids and the modules read state grids.
  // The soil section is read here, once: it names the state file.
  soilSection = readUnsatSection(defaults->controlFilePath, &optionsTaken);
  // The path comes from the settings object after its first step, so the names are looked up in
  // the preprocessed copy. An empty result means that there is no state set to put in order.
  stateSetInOrder = stateFileNamedIn(soilSection, defaults->controlFilePath);
  if (!stateSetInOrder.empty()) putStateSetInOrder(os, stateSetInOrder, gridPool->filesRead());
  // The modules' per-cell state goes with the same state file.
  gridPool->stateCells.setStateFile(stateSetInOrder);
  while (!done) defaults->ReadControlFileStep(done);
  note("defaultini.GetSettings");
  // The settings carry pointers to tables of the settings object, so that object has to stay alive
  // as long as modules use them.
  defaults->GetSettings(settings);
  defaults->SetInitialized(1);
  reportSettings(os, settings);
  meteoCount = settings.meteoCount;

  // The meteorological inputs, each with a free pool entry for its result grid.
  meteo.clear();
  // One slot more than there are inputs, because they count from 1: three inputs give four slots,
  // and slot 0 stays null.
  meteo.resize(static_cast<std::size_t>(meteoCount) + 1);
  for (int i = 1; i <= meteoCount; ++i) {
    // Searched anew in each round, which relies on the input before having occupied its entry. A
    // result of 0 means that the pool is full.
    const int entry = gridPool->firstFreeEntry();
    if (entry == 0) {
      os << "no more if () free grids in memeory, (max. " << 1000 << ")!\n";
      throwCode(kErrPoolFull);
    }
    const std::string& name = settings.meteoNames[static_cast<std::size_t>(i)];
    note("new meteointerpol " + name);
    const ModelSettings& s = settings;
    int* codes = settings.outputListCodes.empty() ? nullptr : settings.outputListCodes.data();
    meteo[static_cast<std::size_t>(i)] = std::make_unique<meteointerpol>(
        err, os, statisticsRegistry.get(), kStatisticsRegistryCapacity, name, s.min_to_int_end, s.xll, s.yll,
        s.cellSize, s.nodata, s.controlFileCopyPath, s.consoleInterval, s.outputListCount, codes,
        gridPool.get(), entry, s.zoneCodeIndex, s.zoneTable, s.validColumnRange, s.zoneCount, s.maxZoneCode,
        s.regionTable, s.regionCount, s.maxRegionCode, s.regionCodeIndex, s.ncols, s.nrows,
        s.startDate.hour, s.startDate.day, s.startDate.month, s.startDate.year, s.endDate.hour,
        s.endDate.day, s.endDate.month, s.endDate.year, s.landuseTable, s.multilayerTable);
    checkError(err);
    meteointerpol& input = *meteo[static_cast<std::size_t>(i)];
    input.SetSearchRadiusWarning(settings.interpolationWarnings);
    // The float divisor keeps the fraction: 60 minutes give 1 hour, 30 give 0.5.
    input.SetHourShift(settings.min_to_int_end / 60.0f);
    // Must follow the general warning setting, which it overrides for each input whose name
    // contains this text.
    if (name.find("irrigation_amounts") != std::string::npos) input.SetSearchRadiusWarning(0);
    input.SetInitialized(1);
  }

  note("new tracer_ini_class");
  tracerSettings = std::make_unique<tracer_ini_class>(err, os, settings.controlFileCopyPath, 0, &optionsTaken);
  checkError(err);
  tracerCount = tracerSettings->GetTracerCount();
  tracers = tracerSettings->GetTracers();
  tracerSettings->SetInitialized(1);

  note("new precicorrclass");
  // Receives the list of inputs itself, so it is created after the loop above has filled it.
  precipitationCorrection = std::make_unique<precicorrclass>(err, os, meteo, settings.meteoNames,
                                                             settings.controlFileCopyPath, meteoCount,
                                                             settings.regionCount, settings.landuseTable,
                                                             settings.multilayerTable);
  checkError(err);
  note("precicorrclass.SetMaxElevation(defaultini.GetMaxElevation)");
  precipitationCorrection->SetMaxElevation(defaults->GetMaxElevation());
  precipitationCorrection->SetInitialized(1);

  note("new expokorrklasse radiation_correction");
  radiationCorrection = std::make_unique<expokorrklasse>(moduleContext(err, "radiation_correction", false));
  checkError(err);
  radiationCorrection->SetInitialized(1);

  note("new verdunstungsmodellklasse evapotranspiration");
  evapotranspiration =
      std::make_unique<verdunstungsmodellklasse>(moduleContext(err, "evapotranspiration", false));
  checkError(err);
  note("evapotranspiration.SetExposureCorrectionGrid(radiation_correction.GetExposureCorrectionGrid)");
  // The same exposure grid goes to evapotranspiration and to snow, which is why the radiation
  // correction is built before both.
  evapotranspiration->SetExposureCorrectionGrid(radiationCorrection->GetExposureCorrectionGrid());

  note("new schneemodellklasse snow_model");
  snow = std::make_unique<schneemodellklasse>(moduleContext(err, "snow_model", false));
  checkError(err);
  // Placed right after the snow model is built, the first point at which its active flag can be
  // asked.
  refuseGlaciersWithoutSnow();
  note("snow_model.SetExposureCorrectionGrid(radiation_correction.GetExposureCorrectionGrid)");
  snow->SetExposureCorrectionGrid(radiationCorrection->GetExposureCorrectionGrid());
  note("evapotranspiration.SetSolidSnowStorageGrid(snow_model.GetSolidSnowStorageGrid)");
  // Evapotranspiration is built before the snow model but needs its grid, so it is marked
  // initialised only after this link.
  evapotranspiration->SetSolidSnowStorageGrid(snow->GetSolidSnowStorageGrid());
  evapotranspiration->SetInitialized(1);

  note("new interzeptionsmodellklasse interception_model");
  interception = std::make_unique<interzeptionsmodellklasse>(moduleContext(err, "interception_model", false));
  checkError(err);

  note("new siltingupclass SiltingUpModel");
  siltingUp = std::make_unique<siltingupclass>(moduleContext(err, "SiltingUpModel", false));
  checkError(err);

  note("new unsatzonmodellklasse unsatzon_model");
  // Takes the soil section that was read earlier to find the state file, so both work from one
  // reading.
  unsatZone = std::make_unique<unsatzonmodellklasse>(moduleContext(err, "unsatzon_model", false),
                                                     settings.irrigationTable, &soilSection);
  checkError(err);
  note("unsatzon_model.CalcDrainablePoreVolume");
  unsatZone->CalcDrainablePoreVolume();
  note("evapotranspiration.ReadLakeParameters([lake_model])");
  evapotranspiration->ReadLakeParameters("[lake_model]");
  note("snow_model.ReadLakeParameters([lake_model])");
  snow->ReadLakeParameters("[lake_model]");

  note("new surfaceroutingclass SurfaceRoutingModel");
  surfaceRouting = std::make_unique<surfaceroutingclass>(moduleContext(err, "SurfaceRoutingModel", false));
  checkError(err);

  note("new irrigationclass irrigation");
  irrigation = std::make_unique<irrigationclass>(moduleContext(err, "irrigation", true), settings.irrigationTable);
  checkError(err);

  note("new gwflowclass groundwater_flow");
  groundwater = std::make_unique<gwflowclass>(moduleContext(err, "groundwater_flow", true), settings.irrigationTable);
  checkError(err);
  note("unsatzon_model.groundwaterActive = groundwater_flow.active");
  // The soil model is built before groundwater and learns only now whether that is active. Any
  // nonzero value is passed on as 1, and this is done before the two are coupled.
  unsatZone->groundwaterActive = groundwater->active != 0 ? 1 : 0;
  groundwater->CoupleToSoilSteps(*unsatZone, settings.startDate);

  StatisticsRegistry* reg = statisticsRegistry.get();
  const int cap = kStatisticsRegistryCapacity;
  // The tracer set-up, each module marked initialised where its wiring is complete.
  struct TracerStep {
    teilmodellklasse* module;
    bool markInitialised;
  };
  // Irrigation, snow and groundwater are not marked here because they still receive links further
  // down. Groundwater stands before the soil model, which needs a flag from it.
  const TracerStep tracerSteps[] = {{irrigation.get(), false}, {snow.get(), false},
                                    {interception.get(), true}, {siltingUp.get(), true},
                                    {groundwater.get(), false}, {unsatZone.get(), true},
                                    {surfaceRouting.get(), true}};
  for (const TracerStep& t : tracerSteps) {
    note(t.module->objectName + ".InitTracers");
    t.module->InitTracers(err, tracerCount, tracers, reg, cap);
    checkError(err);
    if (t.markInitialised) t.module->SetInitialized(1);
    // Hands over whether groundwater read concentrations, in time for the soil model's own
    // InitTracers in the next round.
    if (t.module == groundwater.get()) {
      note("unsatzon_model.aquiferTracerRead = groundwater_flow.tracerConcentrationsRead");
      unsatZone->aquiferTracerRead = groundwater->tracerConcentrationsRead();
    }
  }
  // The soils' saturated zones hold the aquifer's top layer's tracer (its water is theirs).
  if (unsatZone->active != 0 && unsatZone->groundwaterActive != 0)
    for (int t = 1; t <= tracerCount; ++t)
      unsatZone->SetAquiferTracerHandOver(t, groundwater->HandTopLayerTracerToSoils(t));

  {
    note("new abflussmodellklasse routing_model");
    ModuleContext c = moduleContext(err, "routing_model", true);
    // Changes this local copy alone: routing finds the run's start date in the field, while
    // settings.endDate keeps its value.
    c.endDate = settings.startDate;
    routing = std::make_unique<abflussmodellklasse>(c, tracerCount, tracers);
    checkError(err);
  }

  // Decides where routing takes its Qg from. With surface routing on, the soil model's flows go to
  // surface routing, whose Qg goes on to routing; with it off, routing takes the soil model's Qg
  // directly.
  if (surfaceRouting->active >= 1) {
    note("SurfaceRoutingModel.SetQBb(unsatzon_model.GetQBb)");
    surfaceRouting->SetQBb(unsatZone->GetQBb());
    note("SurfaceRoutingModel.SetKelsqd(unsatzon_model.GetKelsqd)");
    surfaceRouting->SetKelsqd(unsatZone->GetKelsqd());
    note("SurfaceRoutingModel.SetKelsqi(unsatzon_model.GetKelsqi)");
    surfaceRouting->SetKelsqi(unsatZone->GetKelsqi());
    note("SurfaceRoutingModel.SetGlacierRunoff(unsatzon_model.GetQg)");
    // Passes the address of glacierSubbasin, not its value, so the soil model must outlive the use
    // of this pointer.
    surfaceRouting->SetGlacierRunoff(unsatZone->GetQg(), &unsatZone->glacierSubbasin, unsatZone->GetIceFirn());
    note("unsatzon_model.SetSurfaceRoutingCoupling(1)");
    unsatZone->SetSurfaceRoutingCoupling(1);
    note("routing_model.SetQg(SurfaceRoutingModel.GetQg)");
    routing->SetQg(surfaceRouting->GetQg());
  } else {
    note("routing_model.SetQg(unsatzon_model.GetQg)");
    routing->SetQg(unsatZone->GetQg());
  }
  note("routing_model.InitRouting");
  // Comes after both branches above, so Qg is set whichever source was chosen.
  routing->InitRouting();
  note("routing_model.SetIrrigationDemand(irrigation.GetIrrigationDemand)");
  routing->SetIrrigationDemand(irrigation->GetIrrigationDemand());
  note("groundwater_flow.SetRiverflowTable(unsatzon_model.GetRiverflowTable)");
  // Groundwater, routing and irrigation are all given the soil model's riverflow table.
  groundwater->SetRiverflowTable(unsatZone->GetRiverflowTable());
  note("routing_model.SetRiverflowTable(unsatzon_model.GetRiverflowTable)");
  routing->SetRiverflowTable(unsatZone->GetRiverflowTable());
  note("routing_model.ReadStorage(unsatzon_model.GetStorageFileName, unsatzon_model.readGridFlag)");
  // The file name and the read flag are the soil model's, so routing reads its storage under the
  // same setting as the soil.
  routing->ReadStorage(unsatZone->GetStorageFileName(), unsatZone->readGridFlag);
  // Checked before the module blocks are read back, so a state that does not fit its grids is met
  // before those modules take over values from it.
  checkStateGrids();
  readModuleStateBlocks();
  routing->SetInitialized(1);
  // Applies only to a run that goes on from a saved state; a fresh start skips it.
  if (continuesFromState()) {
    note("defaultini.ContinueLanduseParameters(start date)");
    defaults->ContinueLanduseParameters(settings.startDate);
  }

  note("irrigation.SetRiverflowTable(unsatzon_model.GetRiverflowTable)");
  irrigation->SetRiverflowTable(unsatZone->GetRiverflowTable());
  note("irrigation.SetQg(unsatzon_model.GetQg)");
  irrigation->SetQg(unsatZone->GetQg());
  note("irrigation.LinkTracerStorage");
  irrigation->LinkTracerStorage();
  note("irrigation.SetMaxirrig(routing_model.GetMaxirrig, routing_model.GetMaxirrigFromReservoirs)");
  // The limits come from routing, so irrigation is wired after routing has been set up and has
  // read its storage.
  irrigation->SetMaxirrig(routing->GetMaxirrig(), routing->GetMaxirrigFromReservoirs());
  note("irrigation.SetRoutingTargets(routing_model.GetRoutingTargets)");
  irrigation->SetRoutingTargets(routing->GetRoutingTargets());
  note("irrigation.SetAbfrel(routing_model.GetAbfrel)");
  irrigation->SetAbfrel(routing->GetAbfrel());
  irrigation->SetInitialized(1);

  note("groundwater_flow.SetQg(unsatzon_model.GetQg)");
  // Groundwater, like irrigation and snow, gets the soil model's Qg even when surface routing
  // supplies routing with its own.
  groundwater->SetQg(unsatZone->GetQg());
  groundwater->SetInitialized(1);
  note("snow_model.SetQg(unsatzon_model.GetQg)");
  snow->SetQg(unsatZone->GetQg());
  snow->SetInitialized(1);

  note("defaultini.LinkExternalData(statistics registry)");
  // Done after all modules are built and have had the registry in hand, so their entries can be
  // found.
  defaults->LinkExternalData(reg, cap);
  // Every object has found its grids by now.
  defaults->KeepOnlyLanduseParametersRead();
  claimResultFolders();
  // The grids of the run's end take their names with the state file (finishStateFile).
  gridPool->staged.expectCommit(stateFileOfRun());
  os << "end of initialization reached...\n";
  initialized = 1;
}

// The statistics have claimed their folders as they opened their files; the
// grids and the state file are first written in the time loop, and a second
// run that would write them stops before its first step.
void ModellApplication::claimResultFolders() {
  std::ostream& os = console();
  // Walks the usable entries from 1; an entry without an internal name is skipped as unused.
  for (int i = 1; i <= kGridPoolLastUsable; ++i) {
    const GridPoolEntry& e = (*gridPool)[i];
    if (e.internalName.empty()) continue;
    // Pairs each output switch with a pointer to its file name. An entry with writeMode 1 and the
    // other four switches 0 has just fileName claimed, and an empty name is passed over even when
    // its switch is on.
    const std::pair<bool, const std::string*> written[] = {
        {e.writeMode != 0, &e.fileName},   {e.periodStatistic != 0, &e.sumFileName},
        {e.writeMin != 0, &e.minFileName}, {e.writeMax != 0, &e.maxFileName},
        {e.vegetationStatistic != 0, &e.vegetationFileName}};
    for (const auto& [due, name] : written)
      if (due && !name->empty()) folderLocks->claim(*name, os);
  }
  // Without a soil model the name is empty and no claim is made for it here.
  const std::string state = unsatZone ? unsatZone->GetStorageFileName() : std::string();
  if (!state.empty()) folderLocks->claim(state, os);
}

// Collects the addresses that the signal handlers write to. They point into this object and its
// modules, so the call belongs after construction, and the targets must be withdrawn before the
// modules are deleted, as tarnuMain does when its loop body ends.
const SignalTargets& ModellApplication::GetSignalTargets() {
  // Starts from empty targets, so no address from an earlier call survives for a module that has
  // gone since.
  signalTargets_ = SignalTargets{};
  signalTargets_.ctrlCState = &ctrlCState;
  if (unsatZone) signalTargets_.unsatFpeFlag = &unsatZone->fpeFlag;
  // The position in this array is the position in fpeFlags, so both must keep the same order and
  // length. A missing module leaves a null pointer in its place instead of moving the others up.
  teilmodellklasse* flagged[8] = {radiationCorrection.get(), evapotranspiration.get(), snow.get(),
                                  interception.get(),        unsatZone.get(),          irrigation.get(),
                                  groundwater.get(),         routing.get()};
  for (int i = 0; i < 8; ++i)
    signalTargets_.fpeFlags[static_cast<std::size_t>(i)] = flagged[i] ? &flagged[i]->fpeFlag : nullptr;
  return signalTargets_;
}

}  // namespace tarnu
