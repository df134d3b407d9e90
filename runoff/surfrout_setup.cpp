// Surface routing: the section, the grids it takes and creates, the plan
// curvature, its statistics, tracers, travel-time zones, runoff tables,
// flushing and release.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <utility>

#include "control/multilayer_landuse.h"
#include "control/tracer_info.h"
#include "framework/build_info.h"
#include "framework/cfile.h"
#include "framework/control_value_error.h"
#include "framework/errors.h"
#include "framework/gridpool.h"
#include "runoff/grid_rules.h"
#include "runoff/surfrout.h"
#include "runoff/surfrout_flow.h"
#include "runoff/layer_grids.h"

namespace tarnu {

namespace {

// Brings surface routing into a state in which it can run, and takes it apart again. Construction
// reads the control section before it makes grids and statistics, because the file names and codes
// found there go into them, and it borrows other grids from the shared pool. InitTracers follows
// once the tracers are known and adds concentration grids, travel-time zones and discharge tables.
// The pool is given addresses of members of this object, so a grid has to leave the pool before
// its matrix is freed. With the module switched off, construction stops after the section head and
// later calls do no routing work.
constexpr float kInitialCriticalShear = 0.9f;  // [N/m2]

// An answer of 0 from firstFreeEntry() means that the pool is full. Callers ask before they
// allocate, so a pool that is already full ends the setup before large matrices are made for it.
void noFreeGrid(std::ostream& out) {
  out << "no free grid anymore, allowed number of grids is " << kGridPoolFullIndex << "!\n";
  throwCode(kErrPoolFull);
}

}  // namespace

// Cuts off the fraction and lifts everything below 1 to zone 1: 3.9 gives 3, while 0.4, 0 and
// negative values give 1. Zone numbers therefore start at 1 and can index the zone vectors
// directly. The upper limit that takeGrids sets on flow_times keeps the cast within the range of
// an int.
int surfaceTravelTimeZone(float flowTimesValue) { return std::max(1, static_cast<int>(flowTimesValue)); }

// The order of the steps counts: readSection delivers the stack names and write codes that
// createGrids registers, and the statistics codes that must be there before MakeStatistic runs.
// SetInitialized comes last, so an error thrown on the way leaves the object unmarked.
surfaceroutingclass::surfaceroutingclass(const ModuleContext& ctx)
    : teilmodellklasse(ctx), statisticsRegistry_(ctx.statisticsRegistry), statisticsCapacity_(ctx.statisticsCapacity) {
  guardConstruction(*ctx.err, console(), [&] {
    ReadSectionHead(options());
    if (active == 0) return;
    console() << buildLine("surfrout");
    // The elevation model is taken by its fixed place in the pool, entry 2, and not looked up by
    // name as the other grids are. CalcPlanCurvature reads it through this pointer, so it must be
    // set before createGrids.
    dem = (*gridPool)[2].grid;
    DeclareGrid(2, headsHold());  // the elevation model [m]
    const int layers = landuseLayerCountOf(multilayerTable);
    landuseGrids = requireLayerGrids(*this, "landuse", layers, tableCodeHolds());
    coverGrids = requireLayerGrids(*this, "vegetation_coverage_degree", layers, coverageHolds());
    soilTypes = RequiredPoolGrid("soil_types", tableCodeHolds());
    surfaceStorage = RequiredPoolGrid("SurfStorSiltingUp", surfaceWaterHolds());
    readSection();
    createGrids();
    MakeStatistic(QDSR, statisticsRegistry_, statisticsCapacity_, 5, "Direct_Discharge_Surface_Routing", objectName);
    MakeStatistic(QISR, statisticsRegistry_, statisticsCapacity_, 5, "Interflow_Surface_Routing", objectName);
    MakeStatistic(QBSR, statisticsRegistry_, statisticsCapacity_, 5, "Baseflow_Surface_Routing", objectName);
    MakeStatistic(QGSR, statisticsRegistry_, statisticsCapacity_, 6, "Total_Runoff_Surface_Routing", objectName);
    takeGrids();
    SetInitialized(1);
  });
}

namespace {

// Hooked into the option table as the method's own refusal. The list of allowed values in the
// message is plain text, so it has to be changed together with the choices in options().
[[noreturn]] void refuseFlowpathMethod(const modelobject& reader, const std::string& value) {
  refuseControlValue(reader.console(), reader.controlFilePath, "[" + reader.objectName + "]",
                     "method for flowpath-calculation", value, "1, 2, 3 or 4");
}

}  // namespace

// The table is built at the first call and then shared by all objects of the class. The
// constructor hands it to the reader of the section head, and readSection picks the flow path
// method out of it.
const OptionTable& surfaceroutingclass::options() {
  static const OptionTable table = {
      activeSwitch("SurfaceRoutingModel", "off: the soils' runoff goes straight to routing"),
      {"SurfaceRoutingModel", "[SurfaceRoutingModel]", "method for flowpath-calculation",
       {{"1", "the steepest neighbour of the terrain"},
        {"2", "the steepest neighbour, or all downhill ones on flat ground"},
        {"3", "as 1 over the terrain and the water's depth"},
        {"4", "as 2 over the terrain and the water's depth"}},
       OptionDeclaration::Refusal::Own, refuseFlowpathMethod},
  };
  return table;
}

namespace {

// The places in the table below are positions within this section. Places 8 and 10 do not appear,
// because the names of the two stacks stand there and readSection reads those as plain words
// without a declaration. A line added to the section shifts the places of all that follow.
constexpr std::string_view kSection = "[SurfaceRoutingModel]";
using P = ValuePlace;

// Lines 1 and 2 are every section's head (the active switch, the time step).
constexpr ValueDeclaration kValues[] = {
    {kSection, "method for flowpath-calculation ", "the method of the flow paths", "-", Bounds::any(), false, P::at(3),
     {}, kOptionOfTheTable},
    {kSection, "name of the statistics for direct runoff from surface routing (QDSR) ", "the statistics code of QDSR",
     "-", Bounds::any().wholeNumbers(), false, P::at(4, 2), {}, kTakenStatisticsCode},
    {kSection, "name of the statistics for interflow from surface routing (QISR) ", "the statistics code of QISR", "-",
     Bounds::any().wholeNumbers(), false, P::at(5, 2), {}, kTakenStatisticsCode},
    {kSection, "name of the statistics for baseflow from surface routing (QBSR) ", "the statistics code of QBSR", "-",
     Bounds::any().wholeNumbers(), false, P::at(6, 2), {}, kTakenStatisticsCode},
    {kSection, "name of the statistics for total runoff from surface routing (QGSR) ", "the statistics code of QGSR",
     "-", Bounds::any().wholeNumbers(), false, P::at(7, 2), {}, kTakenStatisticsCode},
    {kSection, "Writegrid for surface-routing-velocity-stack, ", "the write code of the velocity stack", "-",
     Bounds::any().wholeNumbers(), false, P::at(9), {}, kTakenWriteCode},
    {kSection, "Writegrid for surface-routing-fluxes-stack, ", "the write code of the fluxes stack", "-",
     Bounds::any().wholeNumbers(), false, P::at(11), {}, kTakenWriteCode},
    {kSection, "maximum iteration error for A_NL [m] in ", "the iteration error of the flow cross-section", "m",
     Bounds::positive(), true, P::at(12)},
    {kSection, "maximum iteration steps for A_NL in ", "the iteration steps of the flow cross-section", "-",
     Bounds::any().atLeast(1), true, P::at(13)},
    {kSection, "maximum iteration error [m/s] for velocity in ", "the iteration error of the velocity", "m/s",
     Bounds::positive(), true, P::at(14)},
    {kSection, "maximum iteration steps for velocity in ", "the iteration steps of the velocity", "-",
     Bounds::any().atLeast(1), true, P::at(15)},
    {kSection, "minimum sub time step [s] in ", "the shortest sub-step", "s", Bounds::positive(), true, P::at(16)},
    // And at least the shortest sub-step, which the reader adds.
    {kSection, "maximum sub time step [s] in ", "the longest sub-step", "s", Bounds::positive(), true, P::at(17)},
    {kSection, "minimum flow depth to take into account the roughness of the crops [m] in ",
     "the depth from which the crops' roughness counts", "m", Bounds::nonNegative(), true, P::at(18)},
    // Up to 1 the flow is not concentrated into rills.
    {kSection, "Concentration factor [1/1] in ", "the concentration of the flow into rills", "-", Bounds::positive(),
     true, P::at(19)},
    {kSection, "read control parameter for storage grids for ", "whether the storages start from grids", "-",
     Bounds::share(), true, P::at(20), "0: they start empty"},
};

// Finds a declaration by its key. Callers pass the key as it is spelled in kValues, including the
// blank at its end.
const ValueDeclaration& declared(std::string_view key) { return valueOf(kValues, kSection, key); }

}  // namespace

const DeclarationTable& surfaceroutingclass::declarations() {
  static const DeclarationTable table{"SurfaceRoutingModel", kValues};
  return table;
}

// Reads the section from its third place onwards, straight through the open file. The calls must
// keep the order of the places in kValues, since a swapped or dropped call would hand the
// following lines to the wrong members.
void surfaceroutingclass::readSection() {
  std::FILE* f = controlFile;
  ReadOption(f, optionOf(options(), "method for flowpath-calculation"), &flowpathMethod,
             std::string(declared("method for flowpath-calculation ").key));
  // Each of these lines holds two items, a word kept as the file name and a number kept as the
  // statistics code. The pairs stand in file order, places 4 to 7.
  for (auto [statistic, key] :
       {std::pair{&QDSR, "name of the statistics for direct runoff from surface routing (QDSR) "},
        {&QISR, "name of the statistics for interflow from surface routing (QISR) "},
        {&QBSR, "name of the statistics for baseflow from surface routing (QBSR) "},
        {&QGSR, "name of the statistics for total runoff from surface routing (QGSR) "}})
    ReadWordAndCode(f, statistic->fileName, statistic->statcode, std::string(declared(key).key));
  ReadWordValue(f, velocityStackFile, "name of the surface-routing-velocity-stack, ");
  ReadValue(f, "%d", &velocityWriteCode, declared("Writegrid for surface-routing-velocity-stack, "));
  ReadWordValue(f, fluxesStackFile, "name of the surface-routing-fluxes-stack, ");
  ReadValue(f, "%d", &fluxesWriteCode, declared("Writegrid for surface-routing-fluxes-stack, "));
  ReadValue(f, "%lf", &velocity.maxErrorANL, declared("maximum iteration error for A_NL [m] in "));
  ReadValue(f, "%d", &velocity.maxStepsANL, declared("maximum iteration steps for A_NL in "));
  ReadValue(f, "%lf", &velocity.maxErrorVelocity, declared("maximum iteration error [m/s] for velocity in "));
  ReadValue(f, "%d", &velocity.maxStepsVelocity, declared("maximum iteration steps for velocity in "));
  ReadValue(f, "%lf", &minSubStep, declared("minimum sub time step [s] in "));
  // The fixed bounds only ask for a value above 0, so the shortest sub-step is added as a lower
  // limit at run time. It must have been read already: with a shortest sub-step of 10 s, a longest
  // of 5 s is refused and 10 s is accepted.
  const ValueDeclaration& longest = declared("maximum sub time step [s] in ");
  ReadValue(f, "%lf", &maxSubStep, std::string(longest.key), longest.bounds.both(Bounds::any().atLeast(minSubStep)));
  ReadValue(f, "%lf", &velocity.minCropFlowDepth,
            declared("minimum flow depth to take into account the roughness of the crops [m] in "));
  ReadValue(f, "%lf", &velocity.concentrationFactor, declared("Concentration factor [1/1] in "));
  ReadValue(f, "%d", &readGridFlag, declared("read control parameter for storage grids for "));
  // The member is cleared before the close, so it does not keep a handle that is no longer valid.
  // This matters on failure too, because fclose gives up the stream even when it reports an error
  // and throwCode then leaves the method.
  controlFile = nullptr;
  if (std::fclose(f) != 0) {
    console() << "error closing control file \"" << controlFilePath << "\"\n";
    throwCode(kErrClose);
  }
}

// Makes one stack, a matrix of kStackValues values per cell plus a plain matrix, and registers
// both under one pool entry. Outside the model the first nodataValues values of a cell are set to
// nodata. Values of model cells are not set here. The allocation takes the highest index, hence
// kStackValues - 1, while nodataValues is a count.
void surfaceroutingclass::makeStack(RoutingStack& s, const std::string& fileName, const std::string& internalName,
                                    int writeCode, int nodataValues) {
  s.values = FloatMatrix3D::allocate(console(), nrows, ncols, kStackValues - 1);
  s.plain = FloatMatrix::allocate(console(), nrows, ncols, "row too long for surface routing\n");
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c)
      if (!isModelCell(r, c))
        for (int k = 0; k < nodataValues; ++k) s.values[r][c][k] = nodata;
  // The pool receives the addresses of the two matrices, so the stack must stay where it is until
  // ReleaseMemory has released the entry.
  s.entry = RegisterGridInNextFreeEntry(fileName, &s.plain, &s.values, kStackValues - 1, internalName, writeCode);
}

// Uses a grid another module has already registered under this name, or makes one. For a found
// grid, value and nodataOutside have no effect and owned stays false. For a new one, owned becomes
// true, which later decides whether the curvature is calculated and whether ReleaseMemory takes
// the grid out of the pool.
void surfaceroutingclass::shareGrid(SharedGrid& g, const std::string& internalName, const Holds& holds, float value,
                                    bool nodataOutside) {
  const int found = FindGrid(internalName, holds);
  if (found > 0) {
    g.grid = (*gridPool)[found].grid;
    return;
  }
  g.own = FloatMatrix::allocate(console(), nrows, ncols, "row too long for surface routing\n");
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) g.own[r][c] = nodataOutside && !isModelCell(r, c) ? nodata : value;
  g.grid = &g.own;
  g.owned = true;
  g.entry = RegisterGridInNextFreeEntry("", &g.own, nullptr, 0, internalName, 0);
}

void surfaceroutingclass::createGrids() {
  if (gridPool->firstFreeEntry() == 0) noFreeGrid(console());
  makeStack(velocityStack, velocityStackFile, "SurfaceRoutingVelocity", velocityWriteCode, kStackValues);
  makeStack(fluxesStack, fluxesStackFile, "SurfaceRoutingFluxes", fluxesWriteCode, kStackValues);
  makeStack(weightsStack, "", "SurfaceRoutingWeights", 0, 8);
  totalInput.grid = FloatMatrix::allocate(console(), nrows, ncols, "row too long for surface routing\n");
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) totalInput.grid[r][c] = isModelCell(r, c) ? 0.0f : nodata;
  totalInput.entry = RegisterGridInNextFreeEntry("", &totalInput.grid, nullptr, 0, "SurfaceRoutingTotalInput", 0);
  // Curvature [1/m] of either sign; the discharges [m3/s] and the shear stress [N/m2] 0 or more.
  shareGrid(planCurvature, "Plancurvature", Holds::values(), 0.0f, false);
  // A curvature found in the pool is kept as it is. For an own grid the start value of 0 does not
  // survive, because the calculation writes every cell, those outside the model included.
  if (planCurvature.owned) CalcPlanCurvature();
  shareGrid(qIn, "SurfaceRoutingQIn", Holds::values().atLeast(0), 0.0f, true);
  shareGrid(qOut, "SurfaceRoutingQOut", Holds::values().atLeast(0), 0.0f, true);
  // If no other module offers this grid, model cells start at 0.9 N/m2 and the cells outside the
  // model hold nodata.
  shareGrid(criticalShear, "CriticalShearStress", Holds::values().atLeast(0), kInitialCriticalShear, true);
  // These three are work grids of this object alone. They are not registered in the pool, so
  // ReleaseMemory frees them without releasing an entry.
  for (FloatMatrix* m : {&residueCover_, &stemDiameter_, &outflowShare_})
    *m = FloatMatrix::allocate(console(), nrows, ncols, "row too long for surface routing\n");
  // Rows count from 1, so the two row vectors need nrows + 1 places and leave index 0 spare. The
  // pass counters get one more, so that the index after the last row exists as well: 3 rows give
  // counters 0 to 4.
  lostByRow_.assign(static_cast<std::size_t>(nrows) + 1, 0.0);
  crossingByRow_.assign(static_cast<std::size_t>(nrows) + 1, 0.0f);
  fixed_.passesDone = std::make_unique<std::atomic<int>[]>(static_cast<std::size_t>(nrows) + 2);
}

// The unsaturated zone makes the water this module moves; without it the
// module has nothing to route and says so before the standard message.
void surfaceroutingclass::takeGrids() {
  // Both names are collected before anything is printed, so a run that lacks both grids gets one
  // message naming them together. This block only explains; refusing the missing grid is left to
  // the RequiredPoolGrid calls below.
  std::string missing;
  for (const char* name : {"directflow", "interflow"})
    if (FindGrid(name) == 0) missing += std::string(" \"") + name + "\"";
  if (!missing.empty())
    console() << "\nsurface routing needs the grids of the unsaturated zone (switch on [unsatzon_model]); missing:"
              << missing << "\n";
  directflow = RequiredPoolGrid("directflow", Holds::values());
  interflow = RequiredPoolGrid("interflow", Holds::values());
  // A cell is a river where width and depth are above 0; no data there is no
  // river. The depth [m] and width [m] stay below any river's.
  riverDepth = RequiredPoolGrid("river_depth", Holds::nodataMeans("no river").atLeast(0).atMost(1000.0));
  riverWidth = RequiredPoolGrid("river_width", Holds::nodataMeans("no river").atLeast(0).atMost(1e5));
  riverLinks = RequiredPoolGrid("river_links", Holds::nodataMeans("no river").atLeast(0).wholeNumbers());
  // Travel times [s] to the gauge, which the unsaturated zone turns into zone
  // numbers: at most 10^7 s (116 days), as every zone up to the longest is kept.
  flowTimesEntry = RequireGrid(
      "flow_times", Holds::nodataMeans("no travel time given: arrives in the first step").atLeast(0).atMost(1e7));
  // The entry number is kept beside the pointer because InitFlowTravelTimes needs the grid's file
  // name for its error message.
  flowTimes = (*gridPool)[flowTimesEntry].grid;
}

// Replaces the cell by the mean of those of its eight neighbours that lie inside the grid and hold
// data. With 0.2 and 0.4 as the only two such neighbours it becomes 0.3. Without any, the cell
// keeps its old value, so nodata can remain.
void surfaceroutingclass::FillNodataCell(int r, int c, FloatMatrix& grid) {
  double sum = 0.0;
  int n = 0;
  for (int k = 1; k <= 8; ++k) {
    const int rr = r + kDirectionRow[k], cc = c + kDirectionColumn[k];
    if (rr < 1 || rr > nrows || cc < 1 || cc > ncols || grid[rr][cc] == nodata) continue;
    sum += grid[rr][cc];
    ++n;
  }
  if (n > 0) grid[r][c] = static_cast<float>(sum / n);
}

// Works in two passes. The first calculates the curvature where the full 3 by 3 window of
// elevations is there and writes nodata elsewhere. The second fills the gaps that have an
// elevation from their neighbours. A grid with fewer than three rows or columns has no inner cell
// and stays nodata throughout.
void surfaceroutingclass::CalcPlanCurvature() {
  FloatMatrix& curvature = *planCurvature.grid;
  const FloatMatrix& z = *dem;
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) {
      // On the border the window would reach outside the matrix, so these cells wait for the
      // second pass.
      if (r == 1 || r == nrows || c == 1 || c == ncols) {
        curvature[r][c] = nodata;
        continue;
      }
      // z1 NW, z2 N, z3 NE, z4 W, z5 the cell, z6 E, z7 SW, z8 S, z9 SE.
      float window[10];
      bool complete = true;
      int i = 1;
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
          window[i] = z[r + dr][c + dc];
          complete = complete && window[i] != nodata;
          ++i;
        }
      // The namespace is spelled out because the member planCurvature, a grid, hides the free
      // function of the same name inside this class.
      curvature[r][c] = complete ? tarnu::planCurvature(window, cellSize) : nodata;
    }
  // The filling works in place, so a filled cell counts as a neighbour for the cells after it. If
  // cell (2,2) is the only neighbour of corner (1,1) with a value, the corner copies it, and (1,2)
  // then averages over both. Another scan order would give other values along the border.
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c)
      if (z[r][c] != nodata && curvature[r][c] == nodata) FillNodataCell(r, c, curvature);
}

// The base class goes first, as the steps below size their vectors by tracerCount. Errors thrown
// in those steps come back to the caller as a code in err. Zones and tables are made even without
// tracers, because their index 0 is used in any case.
void surfaceroutingclass::InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                                      int capacity) {
  err = 0;
  if (!active) return;
  teilmodellklasse::InitTracers(err, count, table, registry, capacity);
  if (err != 0) return;
  err = guardConstruction(console(), [&] {
    InitFlowTravelTimes();
    if (tracerCount > 0) createTracerGrids();
    createTables();
  });
}

void surfaceroutingclass::createTracerGrids() {
  const auto n = static_cast<std::size_t>(tracerCount) + 1;
  directflowConc.assign(n, nullptr);
  interflowConc.assign(n, nullptr);
  siltingUpConc.assign(n, nullptr);
  ownSiltingUpConc.clear();
  // The vector gets its final size before the loop, because the loop hands the addresses of its
  // elements to the pool and to siltingUpConc. Growing it later could move the elements and leave
  // those pointers dangling.
  ownSiltingUpConc.resize(n);
  if (gridPool->firstFreeEntry() == 0) noFreeGrid(console());
  // Holds only if every tracer's store was found in the pool; a single one made here turns it to
  // false. Without tracers this method is not called and the flag is not touched.
  allSiltingUpTracerGridsFound = true;
  for (int t = 1; t <= tracerCount; ++t) {
    const auto tt = static_cast<std::size_t>(t);
    directflowConc[tt] = RequiredPoolGrid(formatText("_CONC_QD_%i_", t), tracerHolds());
    interflowConc[tt] = RequiredPoolGrid(formatText("_CONC_QI_%i_", t), tracerHolds());
    const std::string name = formatText("concstor_tracer_%d_%s", t, "SiltingUpModel");
    const int found = FindGrid(name, tracerHolds());
    if (found > 0) {
      siltingUpConc[tt] = (*gridPool)[found].grid;
      continue;
    }
    allSiltingUpTracerGridsFound = false;
    ModuleGrid& g = ownSiltingUpConc[tt];
    // The store stands in for silting-up's and keeps its file name: its
    // tracer waits there for the soils' next step, so a run going on from the
    // state reads it back (and so does one that turns silting-up on).
    g.fileName = fittingTracerText(*this, tracerOutputFileName(tracers[t], "SiltingUpModel", tracers[t].gridExt),
                                   kTracerFileNameLength, "grid file name", t);
    g.writeCode = tracers[t].gridCode;
    if (readGridFlag == 1 && std::filesystem::exists(g.fileName)) {
      ReadDeclaredGrid(g.fileName, g.grid, 1, true, true, name, tracerHolds(), "from the state");
    } else {
      // A state written before the store had a file of its own gives none: the store starts empty, as it did then.
      if (readGridFlag == 1)
        console() << "warning: " << g.fileName << " (the tracer " << t
                  << " waiting on the surface for the soils) is not there: it starts at 0\n";
      g.grid = FloatMatrix::allocate(console(), nrows, ncols, "row too long for surface routing\n");
      for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) g.grid[r][c] = isModelCell(r, c) ? 0.0f : nodata;
    }
    // The store is registered under the same name that was searched for above, so a later search
    // of the pool by that name can find it.
    g.entry = RegisterGridInNextFreeEntry(g.fileName, &g.grid, nullptr, 0, name, g.writeCode);
    siltingUpConc[tt] = &g.grid;
  }
}

// The sizes are highest indices: the first runs over the tracers from 0 and the second over the
// subbasins up to zoneCount. GetQg relies on row 0 being there even when there are no tracers.
void surfaceroutingclass::createTables() {
  for (DischargeTable* t : {&Qg, &QD, &QI, &QDd, &QIi})
    *t = FloatMatrix::allocate(console(), tracerCount, zoneCount, "row too long for surface routing tables\n");
}

// Finds the longest zone of each subbasin, sizes the zone vectors by it, adds up the cell weights
// per zone and turns them into shares of the subbasin. The weights are gathered under tracer index
// 0 alone, and the shares are then copied to all tracers. The distribution is also appended to the
// log.
void surfaceroutingclass::InitFlowTravelTimes() {
  console() << "looking for longest flow travel time\n";
  const auto N = static_cast<std::size_t>(zoneCount);
  maxzeit.assign(N + 1, 0.0f);
  const auto eachCell = [&](auto&& body) {
    for (int r = 1; r <= nrows; ++r) {
      const ColumnRange range = validColumnRange[r];
      for (int c = std::max(range.first, 1); c <= range.last; ++c)
        if (isModelCell(r, c)) body(r, c, static_cast<std::size_t>(subbasinOf(r, c)));
    }
  };
  eachCell([&](int r, int c, std::size_t j) {
    // The zone number is stored as a float without loss: floats hold whole numbers exactly up to
    // 16777216, and the travel times are limited to 10000000. A subbasin without model cells keeps
    // 0 here, which is caught further down.
    maxzeit[j] = std::max(maxzeit[j], static_cast<float>(surfaceTravelTimeZone((*flowTimes)[r][c])));
  });
  // The indices are tracer, subbasin and zone. A longest zone of 5 gives six elements, 0 to 5,
  // with zone 0 spare. A subbasin without cells still gets zone 1, so accesses to the first zone
  // stay within the vector.
  const auto allocate = [&](FlowTimeZones& a) {
    a.assign(static_cast<std::size_t>(tracerCount) + 1, {});
    for (auto& tracer : a) {
      tracer.assign(N + 1, {});
      for (std::size_t j = 1; j <= N; ++j)
        tracer[j].assign(static_cast<std::size_t>(std::max(1, static_cast<int>(maxzeit[j]))) + 1, FlowTimeZone{});
    }
  };
  allocate(zoneFZT_QD);
  allocate(zoneFZT_QI);
  for (int r = 1; r <= nrows; ++r) {
    const ColumnRange range = validColumnRange[r];
    for (int c = std::max(range.first, 1); c <= range.last; ++c) {
      if (!isModelCell(r, c)) continue;
      const auto j = static_cast<std::size_t>(subbasinOf(r, c));
      const auto z = static_cast<std::size_t>(surfaceTravelTimeZone((*flowTimes)[r][c]));
      const double w = cellWeight(r, c);
      for (FlowTimeZones* a : {&zoneFZT_QD, &zoneFZT_QI}) {
        FlowTimeZone& zone = (*a)[0][j][std::min(z, (*a)[0][j].size() - 1)];
        zone.n += w;
        zone.RelCellSum += w;
      }
    }
    console() << ".";
  }
  console() << "\n";

  // The log is a convenience: if it cannot be opened, a warning is printed and the calculation
  // goes on, with logText writing nothing.
  std::FILE* log = std::fopen("modell.log", "a");
  if (log == nullptr) console() << "warning: error opening log-file modell.log\n";
  const auto logText = [&](const std::string& text) {
    if (log != nullptr) std::fputs(text.c_str(), log);
  };
  // Closes the log before throwing, since the plain file handle would otherwise stay open when the
  // exception leaves the method.
  const auto fail = [&](int code) {
    if (log != nullptr) std::fclose(log);
    throwCode(code);
  };
  logText("Fliesszeitverteilung:\n");
  const std::string gridFile = (*gridPool)[flowTimesEntry].fileName;
  for (std::size_t j = 1; j <= N; ++j) {
    const int code = static_cast<int>(zoneTable[j].code);
    const int zones = static_cast<int>(maxzeit[j]);
    logText(formatText("TG\t%4d\t(%3d\tZonen):", code, zones));
    float g = 0.0f;
    for (int z = 1; z <= zones; ++z) g += static_cast<float>(zoneFZT_QD[0][j][static_cast<std::size_t>(z)].n);
    // Catches a subbasin without model cells, whose longest zone is still 0, and one whose weights
    // add up to 0. It also keeps the division by g below from dividing by zero.
    if (zones <= 0 || g == 0.0f) {
      console() << "all cells in " << gridFile << ", subbasin " << code << " are NODATA!\n";
      fail(kErrSurfaceZonesMissing);
    }
    for (int z = 1; z <= zones; ++z) {
      const auto zz = static_cast<std::size_t>(z);
      // Weights of 2, 1 and 1 in zones 1 to 3 give g = 4 and shares of 0.5, 0.25 and 0.25.
      const double rel = zoneFZT_QD[0][j][zz].n / g;
      for (FlowTimeZones* a : {&zoneFZT_QD, &zoneFZT_QI})
        for (auto& tracer : *a) {
          tracer[j][zz].rel = rel;
          tracer[j][zz].zonenwert = z;
        }
      logText(formatText("\t%5.3f", rel));
    }
    logText("\n");
    // Zone 1 must hold some weight. A subbasin whose shortest travel time is 2.5 has its first
    // cells in zone 2 and is refused here.
    if (zoneFZT_QD[0][j][1].rel <= 0.0) {
      console() << "Error in flow-travel-time grid: the first time zone of subbasin " << j << " has no cells!\n";
      fail(kErrSurfaceFirstZoneEmpty);
    }
    for (FlowTimeZones* a : {&zoneFZT_QD, &zoneFZT_QI}) {
      std::vector<FlowTimeZone>& w = (*a)[0][j];
      for (int z = 1; z <= zones; ++z) w[static_cast<std::size_t>(z)].n = 0.0;
      // Zone z starts with the weight of every cell whose travel time is z or more.
      for (int z = zones - 1; z >= 1; --z) {
        w[static_cast<std::size_t>(z)].n += w[static_cast<std::size_t>(z) + 1].n;
        // Going from the last zone down, each step adds a sum that is already complete: RelCellSum
        // values of 2, 1 and 1 become 4, 2 and 1.
        w[static_cast<std::size_t>(z)].RelCellSum += w[static_cast<std::size_t>(z) + 1].RelCellSum;
      }
    }
  }
  if (log != nullptr) std::fclose(log);
}

// Gives null when the module is off, so callers have to test for it. A call before createTables
// has run ends in an error. The result points at the member itself, which ReleaseTracers resets,
// so it must not be used for reading discharges after that.
DischargeTable* surfaceroutingclass::GetQg() {
  if (!active) return nullptr;
  if (Qg.empty()) {
    console() << "Qg (surface routing) not initialized (may be, tracer module not linked? -> programmers error!)\n";
    throwCode(kErrSurfaceQgMissing);
  }
  if (Qg[0] == nullptr) {
    console() << "Qg[0] (surface routing) not initialized (may be, tracer module not linked? -> programmers error!)\n";
    throwCode(kErrSurfaceQgMissing);
  }
  return &Qg;
}

void surfaceroutingclass::FlushBuffers() {
  if (!active) return;
  for (ModuleStatistic* s : {&QDSR, &QISR, &QBSR, &QGSR}) s->flush();
  // Tracers count from 1. The size is tested as well, so the loop also holds when there are fewer
  // blocks than tracerCount suggests, and a block without concentration statistics is passed over.
  for (int k = 1; k <= tracerCount && static_cast<std::size_t>(k) < tracerBlocks.size(); ++k)
    if (tracerBlocks[static_cast<std::size_t>(k)].concentrationStatistics)
      tracerBlocks[static_cast<std::size_t>(k)].concentrationStatistics->WriteBufferedRows();
}

// Clearing the concentration lists drops pointers and leaves the grids of other modules alone,
// while the discharge tables belong to this object and are given up here.
void surfaceroutingclass::ReleaseTracers() {
  if (!active) return;
  directflowConc.clear();
  interflowConc.clear();
  siltingUpConc.clear();
  for (DischargeTable* t : {&Qg, &QD, &QI, &QDd, &QIi}) t->reset();
  teilmodellklasse::ReleaseTracers();
}

void surfaceroutingclass::ReleaseMemory() {
  if (active > 0) {
    for (ModuleStatistic* s : {&QDSR, &QISR, &QBSR, &QGSR}) s->release();
    maxzeit.clear();
    zoneFZT_QD.clear();
    zoneFZT_QI.clear();
    for (RoutingStack* s : {&velocityStack, &fluxesStack, &weightsStack}) {
      // The entry is released before the matrices are freed, so the pool does not point at freed
      // memory in between. Setting it to 0 afterwards makes a second call skip the release.
      if (s->entry > 0) ReleaseGrid(s->entry);
      s->entry = 0;
      s->values.reset();
      FreeMatrix(s->plain);
    }
    if (totalInput.entry > 0) ReleaseGrid(totalInput.entry);
    totalInput.entry = 0;
    FreeMatrix(totalInput.grid);
    for (SharedGrid* g : {&planCurvature, &qIn, &qOut, &criticalShear}) {
      // Only grids made by shareGrid leave the pool here. One found there belongs to another
      // module, so just the pointer to it is dropped.
      if (g->owned && g->entry > 0) ReleaseGrid(g->entry);
      g->entry = 0;
      g->owned = false;
      g->grid = nullptr;
      FreeMatrix(g->own);
    }
    landuseGrids.clear();
    coverGrids.clear();
    for (FloatMatrix* m : {&residueCover_, &stemDiameter_, &outflowShare_}) FreeMatrix(*m);
    fixed_ = FixedSharePasses{};
  }
  // Stands outside the test because an object that is switched off has been constructed too and
  // needs the release of its base.
  modelobject::ReleaseMemory();
}

}  // namespace tarnu
