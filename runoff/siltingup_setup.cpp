// Silting-up module: the section with its sub-basin parameters, the grids it
// reads and creates, its statistics, tracers, flushing and release.
#include <cstdio>
#include <ostream>

#include "control/multilayer_landuse.h"
#include "framework/build_info.h"
#include "framework/errors.h"
#include "framework/gridpool.h"
#include "runoff/siltingup.h"
#include "runoff/grid_rules.h"
#include "runoff/layer_grids.h"

namespace tarnu {

namespace {

// Sets up the silting-up module and takes it down again. For an active module, construction
// fetches the input grids, reads the section with its ParA values, then makes two statistics and
// five pool grids, which need the names and codes just read. InitTracers later links each tracer
// to its incoming concentration grid and widens partials_, which the constructor sized for the
// statistics alone. FlushBuffers writes buffered rows, ReleaseTracers may write the tracer stores
// once more, and ReleaseMemory gives the five grids back to the pool.
const char* const kParameterHint =
    "\npossible error by using the same parameters\nfor groups of subbasins:\nat least the first AND the last "
    "subbasin code have\nto be specified with all their parameters like this:\n(if the smallest code is 1 and "
    "the largest code is 8)\n1\t8\n3\t3\n8\t8\n14\t14\n0.4\t0.4\n0.01\t0.01\n0.1\t0.1\n..\t..\nThen, to all "
    "subcatchments with zone-codes ranging from 1 to 7 the \nparameters of subbasin 1 will be assigned!\n";

}  // namespace

const OptionTable& siltingupclass::options() {
  static const OptionTable table = {activeSwitch("SiltingUpModel", "off: the soils take the whole input")};
  return table;
}

// An inactive module returns right after the head, so its input grid pointers stay null and no
// grid of its own is registered. InitTracers, ReleaseTracers, FlushBuffers and ReleaseMemory
// therefore test the active switch before they touch module data.
siltingupclass::siltingupclass(const ModuleContext& ctx)
    : teilmodellklasse(ctx), statisticsRegistry_(ctx.statisticsRegistry), statisticsCapacity_(ctx.statisticsCapacity) {
  guardConstruction(*ctx.err, console(), [&] {
    ReadSectionHead(options());
    if (active == 0) return;
    console() << buildLine("siltingup");
    // The elevation model is taken by its fixed pool index 2, not by name like the other inputs.
    elevation = (*gridPool)[2].grid;
    DeclareGrid(2, headsHold());  // the elevation model [m]
    layerCount = landuseLayerCountOf(multilayerTable);
    landuseGrids = requireLayerGrids(*this, "landuse", layerCount, tableCodeHolds());
    coverGrids = requireLayerGrids(*this, "vegetation_coverage_degree", layerCount, coverageHolds());
    soilTypes = RequiredPoolGrid("soil_types", tableCodeHolds());
    surfaceStorage = RequiredPoolGrid("SurfStorSiltingUp", surfaceWaterHolds());
    waterInput =
        (*gridPool)[RequireAnyOfThreeGrids("throughfall0", "snowcover_outflow", "precipitation", waterInputHolds())]
            .grid;
    // Glaciers are optional: without this grid glacierGrid stays null and onGlacier answers false
    // for every cell.
    const int glacier = FindGrid("ice_firn", Holds::nodataMeans("no glacier"));
    if (glacier > 0) glacierGrid = (*gridPool)[glacier].grid;
    // Has to come before the statistics and createGrids, which use the file names, write codes and
    // read flag it fills in.
    readSection();
    MakeStatistic(dispositionStatistic, statisticsRegistry_, statisticsCapacity_, 4, "Silting_up_disposition_",
                  objectName);
    MakeStatistic(directRunoffStatistic, statisticsRegistry_, statisticsCapacity_, 4, "Direct_Discharge_Silting_Up",
                  objectName);
    createGrids();
    if (zoneGrid != nullptr)
      rowSums_.prepare(*zoneGrid, nodata, validColumnRange, nrows, zoneCodeIndex, maxZoneCode);
    // Two slots per row entry, one for each statistic; InitTracers resizes this again once the
    // number of tracers is known.
    partials_.resize(rowSums_.entryCount() * 2);
  });
}

namespace {

constexpr std::string_view kSection = "[SiltingUpModel]";
using P = ValuePlace;

// Lines 1 and 2 are every section's head (the active switch, the time step).
constexpr ValueDeclaration kValues[] = {
    {kSection, "name of the statistics for silting disposition SDISP ", "the statistics code of the disposition", "-",
     Bounds::any().wholeNumbers(), false, P::at(3, 2), {}, kTakenStatisticsCode},
    {kSection, "name of the statistics for direct runoff from silting up model (QDSU) ",
     "the statistics code of the sealed surface's direct flow", "-", Bounds::any().wholeNumbers(), false, P::at(4, 2),
     {}, kTakenStatisticsCode},
    {kSection, "write codes", "the write codes of the module's five grids", "-", Bounds::any().wholeNumbers(), false,
     P::at(6).repeated(5, 2), {}, kTakenWriteCode},
    {kSection, "sub-basin codes", "the codes of the sub-basins of the ParA columns", "-", Bounds::any(), false,
     P::at(15, 1, P::kToLineEnd), {}, "checked against the zone grid's codes with the block's own messages"},
    // The shortest rain pause that restarts the rain energy [d].
    {kSection, "ParA", "the shortest rain pause that restarts the rain energy", "d", Bounds::nonNegative(), true,
     P::at(16, 1, P::kToLineEnd)},
    {kSection, "read control parameter for storage grids for ", "whether the stores start from grids", "-",
     Bounds::share(), true, P::at(17), "0: they start anew"},
};

// Finds a declaration by its key text, so a key reworded in kValues must be reworded in
// readSection or readParA as well.
const ValueDeclaration& declared(std::string_view key) { return valueOf(kValues, kSection, key); }

}  // namespace

const DeclarationTable& siltingupclass::declarations() {
  static const DeclarationTable table{"SiltingUpModel", kValues};
  return table;
}

// Reads from one handle strictly in file order: the two statistics, a name and write code for each
// of the five grids, the ParA block and last the flag for stored grids. A call moved or left out
// would shift every value after it.
void siltingupclass::readSection() {
  std::FILE* f = controlFile;
  ReadWordAndCode(f, dispositionStatistic.fileName, dispositionStatistic.statcode,
                  std::string(declared("name of the statistics for silting disposition SDISP ").key));
  ReadWordAndCode(f, directRunoffStatistic.fileName, directRunoffStatistic.statcode,
                  std::string(declared("name of the statistics for direct runoff from silting up model (QDSU) ").key));
  ReadWordValue(f, disposition.fileName, "name of the silting-up-disposition-grid, ");
  ReadValue(f, "%d", &disposition.writeCode, "Writegrid for silting-up-disposition-grid, ");
  ReadWordValue(f, rainPause.fileName, "name of the RAINPAUSE-grid, ");
  ReadValue(f, "%d", &rainPause.writeCode, "Writegrid for RAINPAUSE-grid, ");
  ReadWordValue(f, kineticEnergy.fileName, "name of the EKIN-grid, ");
  ReadValue(f, "%d", &kineticEnergy.writeCode, "Writegrid for EKIN-grid, ");
  ReadWordValue(f, tillageAge.fileName, "name of the TSBB-grid, ");
  ReadValue(f, "%d", &tillageAge.writeCode, "Writegrid for TSBB-grid, ");
  ReadWordValue(f, directRunoff.fileName, "name of the QDSU-grid, ");
  ReadValue(f, "%d", &directRunoff.writeCode, "Writegrid for QDSU-grid, ");
  readParA();
  ReadValue(f, "%d", &readGridFlag, declared("read control parameter for storage grids for "));
  // Cleared before the close, so the member no longer holds the handle even when fclose fails and
  // the error is thrown.
  controlFile = nullptr;
  if (std::fclose(f) != 0) {
    console() << "error closing control file \"" << controlFilePath << "\"\n";
    throwCode(kErrClose);
  }
}

// Prints the message with the hint on grouped sub-basins and leaves by throwing, so callers need
// no return after it.
void siltingupclass::parameterError(const std::string& what) {
  console() << "\n-----------------error------------\n" << what << kParameterHint;
  throwCode(kErrSiltingUpParameters);
}

// The code line names the sub-basins that get a value of their own; a row
// between two listed codes takes the value of the row above. The first value
// always belongs to the smallest sub-basin, whichever code is listed first.
void siltingupclass::readParA() {
  std::FILE* f = controlFile;
  const int n = zoneCount;
  const auto rows = static_cast<std::size_t>(n) + 1;
  subbasinCodes.assign(rows, 0);
  ParA.assign(rows, 0.0);
  if (n < 1) return;
  const int smallest = static_cast<int>(zoneTable[1].code);
  // Starting at the smallest code means that a list beginning with that code marks no rows on its
  // first pass.
  int previous = smallest;
  bool first = true;
  int c = 0;
  do {
    if (std::fscanf(f, "%d", &c) != 1)
      parameterError("error reading code[" + std::to_string(c) + "] for " + objectName);
    // The range test has to stand first, since c indexes zoneCodeIndex right after it; an index of
    // 0 means that no sub-basin has this code.
    if (c <= 0 || c > maxZoneCode || zoneCodeIndex[c] == 0)
      parameterError("error! there is no code " + std::to_string(c) + " (from " + controlFilePath +
                     ") for a subbasin in " + objectName);
    const int i = zoneCodeIndex[c];
    subbasinCodes[static_cast<std::size_t>(i)] = c;
    // The first code listed is not the smallest, so its value is moved to row 1 and the rows up to
    // and including its own are marked to copy it. With codes 1 to 5 and the line "3 5", the first
    // pass leaves 1, -1, -1 in rows 1 to 3; the second adds -1, 5. The first value then serves
    // rows 1 to 4, the second row 5.
    if (first && i > 1) {
      subbasinCodes[1] = smallest;
      for (int k = 2; k <= i; ++k) subbasinCodes[static_cast<std::size_t>(k)] = -1;
    } else {
      // Marks only the rows strictly between the previous code and this one, which expects the
      // codes in ascending order. The loop ends only when maxZoneCode itself is read; until then
      // it goes on taking numbers, across line ends too.
      for (int k = zoneCodeIndex[previous] + 1; k < i; ++k) subbasinCodes[static_cast<std::size_t>(k)] = -1;
    }
    first = false;
    previous = c;
  } while (c < maxZoneCode);
  readLinePiece(f, lineBuffer);
  for (int i = 1; i <= n; ++i) {
    const auto ii = static_cast<std::size_t>(i);
    // Only rows with a code of their own take a number from the file, so the value line needs one
    // entry per listed code, not one per sub-basin.
    if (subbasinCodes[ii] > 0) {
      if (std::fscanf(f, "%lf", &ParA[ii]) != 1)
        parameterError("error reading ParA[" + std::to_string(subbasinCodes[ii]) + "] for " + objectName +
                       " (minimum rainpause)");
      RequireValueIn("ParA[" + std::to_string(subbasinCodes[ii]) + "] (minimum rainpause)", ParA[ii],
                     declared("ParA").bounds);
    } else {
      // Works because rows are filled upwards: the row above already has its value, even if that
      // was copied too. Row 1 never gets here, as the code loop gives it a code.
      ParA[ii] = ParA[ii - 1];
    }
  }
  readLinePiece(f, lineBuffer);
}

// The stores of the run before: the rain pause [d], the rain energy [J/m2],
// the disposition [1/(J/m2)] and the days since tillage, each 0 or more.
void siltingupclass::makeGrid(ModuleGrid& g, const std::string& internalName, bool readFromFile) {
  // Stored grids must hold values of 0 or more. Without reading, the grid starts at 0 in the
  // model's cells.
  if (readFromFile) {
    ReadDeclaredGrid(g.fileName, g.grid, 0, true, true, internalName, Holds::values().atLeast(0), "from the state");
  } else {
    g.grid = FloatMatrix::allocate(console(), nrows, ncols, "row too long for silting-up\n");
    for (int r = 1; r <= nrows; ++r) {
      const ColumnRange range = validColumnRange[r];
      // The test c >= 1 skips a row whose range starts below column 1.
      for (int c = range.first; c >= 1 && c <= range.last; ++c)
        g.grid[r][c] = (*zoneGrid)[r][c] == nodata ? nodata : 0.0f;
    }
  }
  // The entry index is kept because ReleaseMemory frees only grids whose entry is above 0.
  g.entry = RegisterGridInNextFreeEntry(g.fileName, &g.grid, nullptr, 0, internalName, g.writeCode);
}

void siltingupclass::createGrids() {
  // Tested before the first grid is made, so a full pool stops the module with its own message and
  // nothing half built.
  if (gridPool->firstFreeEntry() == 0) {
    console() << "no free grid anymore, allowed number of grids is " << kGridPoolFullIndex << "!\n";
    throwCode(kErrPoolFull);
  }
  // Only the value 1 reads the stores; with 0 they start anew.
  const bool read = readGridFlag == 1;
  makeGrid(disposition, "SiltingUpDisposition", read);
  makeGrid(rainPause, "RainPause", read);
  makeGrid(kineticEnergy, "KineticEnergy", read);
  makeGrid(tillageAge, "TimeSinceLastSoilTillage", read);
  // Direct runoff belongs to a single step and is not carried over, so it is never read from a
  // file.
  makeGrid(directRunoff, "DirectRunoffSiltingUp", false);
}

void siltingupclass::InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                                 int capacity) {
  // Set before the active test, so that an inactive module reports success.
  err = 0;
  if (!active) return;
  teilmodellklasse::InitTracers(err, count, table, registry, capacity);
  if (err != 0) return;
  err = guardConstruction(console(), [&] {
    for (int k = 1; k <= tracerCount; ++k) {
      char name[4][64];
      const char* const upstream[4] = {"interception_model", "snow_model", "irrigation", "input"};
      // For tracer 2 the names run from concflux_tracer_2_interception_model to
      // concflux_tracer_2_input; one of the four has to be in the pool.
      for (int i = 0; i < 4; ++i) std::snprintf(name[i], sizeof name[i], "concflux_tracer_%1d_%s", k, upstream[i]);
      tracerBlocks[static_cast<std::size_t>(k)].inputConcFluxGrid =
          (*gridPool)[RequireAnyOfFourGrids(name[0], name[1], name[2], name[3], tracerHolds())].grid;
    }
    // Each row entry now needs the two statistics plus one slot per tracer: 100 entries and 3
    // tracers make 500.
    partials_.resize(rowSums_.entryCount() * (2 + static_cast<std::size_t>(tracerCount)));
  });
}

void siltingupclass::ReleaseTracers() {
  if (!active) return;
  // The soils take the surface water's load and surface routing adds its own
  // after this module's step: the store a later run starts from is the one
  // the last step left, not the one this module's output of it saw.
  for (int k = 1; steppedToRunEnd && k <= tracerCount && static_cast<std::size_t>(k) < tracerBlocks.size(); ++k) {
    TracerBlock& b = tracerBlocks[static_cast<std::size_t>(k)];
    // An index below 1 stands for no pool grid, so there is no store to write.
    if (b.concStorIndex < 1) continue;
    GridPoolEntry& e = (*gridPool)[b.concStorIndex];
    // Only write modes 1 and 3 write the store again, and only if the grid still has data.
    if ((e.writeMode == 1 || e.writeMode == 3) && e.grid != nullptr && !e.grid->empty()) WriteGrid(e.fileName, *e.grid);
  }
  // Comes after the loop, which still needs the tracer blocks and their pool entries.
  teilmodellklasse::ReleaseTracers();
}

void siltingupclass::FlushBuffers() {
  if (!active) return;
  dispositionStatistic.flush();
  directRunoffStatistic.flush();
  // The size test keeps the loop inside tracerBlocks if it holds fewer elements than tracerCount
  // asks for.
  for (int k = 1; k <= tracerCount && static_cast<std::size_t>(k) < tracerBlocks.size(); ++k)
    if (tracerBlocks[static_cast<std::size_t>(k)].concentrationStatistics)
      tracerBlocks[static_cast<std::size_t>(k)].concentrationStatistics->WriteBufferedRows();
}

void siltingupclass::ReleaseMemory() {
  if (active > 0) {
    ParA.clear();
    dispositionStatistic.release();
    directRunoffStatistic.release();
    for (ModuleGrid* g : {&disposition, &rainPause, &directRunoff, &kineticEnergy, &tillageAge}) {
      // Resetting the entry to 0 below makes a second call pass over the grid instead of releasing
      // its pool entry twice.
      if (g->entry > 0) {
        FreeMatrix(g->grid);
        ReleaseGrid(g->entry);
        g->entry = 0;
      }
    }
    // These vectors hold only pointers to grids of the pool; clearing them frees no grid.
    landuseGrids.clear();
    coverGrids.clear();
  }
  // Runs for an inactive module too, since the base class has its own things to release.
  modelobject::ReleaseMemory();
}

}  // namespace tarnu
