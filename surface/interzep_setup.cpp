// Interception module: the section, the grids it reads and registers, its
// statistics, tracers, flushing and release.
#include <cstdio>
#include <ostream>

#include "control/multilayer_landuse.h"
#include "control/tracer_info.h"
#include "framework/build_info.h"
#include "framework/errors.h"
#include "framework/gridpool.h"
#include "surface/etpetr.h"
#include "surface/interzep.h"
#include "surface/surface_inputs.h"

namespace tarnu {

// Sets the module up and takes it down; the step itself lives in interzep_step.cpp. The
// constructor reads the section head, counts the layers, reads the other lines, fetches input
// grids from the pool, registers the outputs and sizes the statistics buffers, and each stage uses
// what the one before has set. InitTracers comes afterwards, since it needs the layer count and
// the restart flag. FlushBuffers writes what is buffered, and ReleaseTracers and ReleaseMemory
// give grids and pool entries back. An inactive module stops after the head, so its vectors stay
// empty and the later calls test the active switch first.
interzeptionsmodellklasse::interzeptionsmodellklasse(const ModuleContext& ctx)
    : teilmodellklasse(ctx), statisticsRegistry_(ctx.statisticsRegistry), statisticsCapacity_(ctx.statisticsCapacity) {
  guardConstruction(*ctx.err, console(), [&] {
    ReadSectionHead(options());
    if (active == 0) return;
    console() << buildLine("interzep");
    // Needed before readSection, which notes the layer option and sizes the output vectors by this
    // count.
    layerCount = landuseLayerCountOf(multilayerTable);
    std::string throughfallName, evaporationName, storageName;
    readSection(throughfallName, evaporationName, storageName);
    // Vectors are indexed by layer number, with slot 0 for the canopy as a whole: 3 layers give 4
    // slots. Land use, leaf area and cover have no whole-canopy grid, so their slot 0 stays null
    // and must not be dereferenced.
    const auto n = static_cast<std::size_t>(layerCount) + 1;
    landuseGrids.assign(n, nullptr);
    leafAreaGrids.assign(n, nullptr);
    coverGrids.assign(n, nullptr);
    potTranspirationGrids.assign(n, nullptr);
    potInterceptionGrids.assign(n, nullptr);
    namespace in = surface_inputs;
    for (int k = 1; k <= layerCount; ++k) {
      const auto kk = static_cast<std::size_t>(k);
      landuseGrids[kk] = RequiredPoolGrid(layerGridName("landuse", k), in::landuseIndex(k));
      leafAreaGrids[kk] =
          RequiredPoolGrid(layerGridName("leaf_area_index", k), in::vegetationLayer(k, Holds::values().atLeast(0.0)));
      coverGrids[kk] = RequiredPoolGrid(layerGridName("vegetation_coverage_degree", k),
                                        in::vegetationLayer(k, Holds::values().atLeast(0.0).atMost(1.0)));
    }
    // The rates evapotranspiration gives every model cell [mm per step].
    for (int k = 0; k <= layerCount; ++k) {
      const auto kk = static_cast<std::size_t>(k);
      // Starts at layer 0, unlike the loop above, because the step also writes the whole canopy's
      // remaining potential transpiration.
      potTranspirationGrids[kk] = RequiredPoolGrid(layerGridName("pot_transpiration", k), Holds::values());
      potInterceptionGrids[kk] = RequiredPoolGrid(layerGridName("potential_InterceptionEvap", k), Holds::values());
      RequiredPoolGrid(layerGridName("real_transpiration", k), Holds::values());
    }
    // The call yields a pool index, and the grid behind it is kept. The step takes it as the water
    // reaching the top layer, or passing straight through on a glacier.
    inputGrid = (*gridPool)[RequireAnyOfThreeGrids("snowcover_outflow", "precipitation", "ungueltiger_Name",
                                                   in::precipitation())]
                    .grid;
    RequiredPoolGrid("[elevation_model]", in::elevation());
    registerOutputs();
    // The glacier grid is optional: without a positive index the pointer is left as it was and the
    // run goes on.
    const int glacier = FindGrid("ice_firn", in::glacierCodes());
    if (glacier > 0) glacierGrid = (*gridPool)[glacier].grid;
    if (zoneGrid != nullptr)
      rowSums_.prepare(*zoneGrid, nodata, validColumnRange, nrows, zoneCodeIndex, maxZoneCode);
    // Must follow both readSection and the preparation of rowSums_, because the buffer size is the
    // product of the output count and the row-sum entries.
    reserveStatistics();
  });
}

const OptionTable& interzeptionsmodellklasse::options() {
  using R = OptionDeclaration::Refusal;
  // Built at the first call and shared by later ones. readSection looks entries up by the texts
  // "method" and "vegetation layers", so a rename here has to be made there too.
  static const OptionTable table = {
      activeSwitch("interception_model", "off: the precipitation reaches the soils"),
      {"interception_model", "[interception_model]", "method",
       {{"0", "the storage does not evaporate (so does any value but 1 and 2)"},
        {"1", "the storage evaporates up to the potential transpiration"},
        {"2", "the storage evaporates up to the potential interception evaporation"}},
       R::Taken, nullptr, "0"},
      // Not a line of the section: the layers of the multilayer land use, one without it.
      {"interception_model", "[multilayer_landuse]", "vegetation layers",
       {{"1", "one layer"}, {"several", "layered canopies of a multilayer land use"}}, R::Own},
  };
  return table;
}

namespace {

constexpr std::string_view kSection = "[interception_model]";
using P = ValuePlace;

// Lines 1 and 2 are every section's head (the active switch, the time step).
constexpr ValueDeclaration kValues[] = {
    {kSection, " method for ", "the method", "-", Bounds::any(), false, P::at(3), {},
     kOptionOfTheTable},
    {kSection, "Writegrid Abfluss fuer ", "the write code of the throughfall grid", "-", Bounds::any().wholeNumbers(),
     false, P::at(5), {}, kTakenWriteCode},
    {kSection, "Name des Qstatfiles fuer ", "the statistics code of the throughfall", "-",
     Bounds::any().wholeNumbers(), false, P::at(6, 2), {}, kTakenStatisticsCode},
    {kSection, "Writegrid EI fuer ", "the write code of the interception evaporation grid", "-",
     Bounds::any().wholeNumbers(), false, P::at(8), {}, kTakenWriteCode},
    {kSection, "Name des EIstatfiles fuer ", "the statistics code of the interception evaporation", "-",
     Bounds::any().wholeNumbers(), false, P::at(9, 2), {}, kTakenStatisticsCode},
    {kSection, "Writegrid SI fuer ", "the write code of the interception storage grid", "-",
     Bounds::any().wholeNumbers(), false, P::at(11), {}, kTakenWriteCode},
    {kSection, "Name des SIstatfiles fuer ", "the statistics code of the interception storage", "-",
     Bounds::any().wholeNumbers(), false, P::at(12, 2), {}, kTakenStatisticsCode},
    {kSection, "SIdicke fuer ", "the capacity per unit of leaf area", "mm", Bounds::nonNegative(), true, P::at(13),
     {}, {}},
    {kSection, "Einleseparameter fuer Speichergrids fuer ", "whether the storages start from grids", "-",
     Bounds::any().atLeast(0).atMost(1), true, P::at(14), "0: they start empty"},
};

// Keys have to match kValues letter for letter, trailing blank included. They come from string
// literals, which is why readSection may pass key.data() on as a null-terminated text.
const ValueDeclaration& declared(std::string_view key) { return valueOf(kValues, kSection, key); }

}  // namespace

const DeclarationTable& interzeptionsmodellklasse::declarations() {
  static const DeclarationTable table{"interception_model", kValues};
  return table;
}

void interzeptionsmodellklasse::readSection(std::string& throughfallName, std::string& evaporationName,
                                            std::string& storageName) {
  std::FILE* f = controlFile;
  auto statisticsLine = [&](std::string& file, int& code, const char* description) {
    ReadWordAndCode(f, file, code, description);
  };
  std::string throughfallStat, evaporationStat, storageStat;
  ReadOption(f, optionOf(options(), "method"), &method, std::string(declared(" method for ").key));
  NoteOption(optionOf(options(), "vegetation layers"), layerCount > 1 ? "several" : "1");
  ReadWordValue(f, throughfallName, "Name des Abflussgrids fuer ");
  ReadValue(f, "%d", &throughfallCode, declared("Writegrid Abfluss fuer "));
  statisticsLine(throughfallStat, throughfallStatcode, declared("Name des Qstatfiles fuer ").key.data());
  ReadWordValue(f, evaporationName, "Name des EIgrids fuer ");
  ReadValue(f, "%d", &evaporationCode, declared("Writegrid EI fuer "));
  statisticsLine(evaporationStat, evaporationStatcode, declared("Name des EIstatfiles fuer ").key.data());
  ReadWordValue(f, storageName, "Name des SIgrids fuer ");
  ReadValue(f, "%d", &storageCode, declared("Writegrid SI fuer "));
  statisticsLine(storageStat, storageStatcode, declared("Name des SIstatfiles fuer ").key.data());
  ReadValue(f, "%f", &SIdicke, declared("SIdicke fuer "));
  ReadValue(f, "%d", &readGridFlag, declared("Einleseparameter fuer Speichergrids fuer "));
  // Cleared before closing, so the member does not keep a dead stream even when fclose fails and
  // the code below throws; after fclose the stream may not be used in either case.
  controlFile = nullptr;
  if (std::fclose(f) != 0) {
    console() << "Steuerdatei " << controlFilePath << " laesst sich nicht schliessen\n";
    throwCode(kErrClose);
  }
  const auto n = static_cast<std::size_t>(layerCount) + 1;
  // The sizes are final from here on: registerOutputs later hands out addresses of grids inside
  // these vectors, and a resize could move them.
  storage.resize(n);
  evaporation.resize(n);
  throughfall.resize(n);
  for (int k = 0; k <= layerCount; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    // Each output has two names: gridFileName for the grid, which is also the file a storage is
    // restored from, and fileName for its statistics.
    throughfall[kk].gridFileName = layerOutputName(throughfallName, k);
    throughfall[kk].fileName = layerOutputName(throughfallStat, k);
    evaporation[kk].gridFileName = layerOutputName(evaporationName, k);
    evaporation[kk].fileName = layerOutputName(evaporationStat, k);
    storage[kk].gridFileName = layerOutputName(storageName, k);
    storage[kk].fileName = layerOutputName(storageStat, k);
  }
}

// Fills a store either from the grid file of an earlier run or with zeros. fillMode matters just
// for reading. The zero start needs zoneGrid, nrows and ncols to be set already.
void interzeptionsmodellklasse::startStore(FloatMatrix& grid, const std::string& path, int fillMode,
                                           const std::string& name, bool fromState) {
  if (fromState) {
    ReadDeclaredGrid(path, grid, fillMode, true, true, name, Holds::values().atLeast(0.0), "from the state");
    return;
  }
  grid = FloatMatrix::allocate(console(), nrows, ncols, "row too long for interception\n");
  // Cells outside the model area get nodata here. The step writes nodata to evaporation and
  // throughfall in such cells but leaves the storage alone, so a storage started empty has its
  // nodata from this loop.
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) grid[r][c] = (*zoneGrid)[r][c] == nodata ? nodata : 0.0f;
}

// Allocates or reads the grid first, then registers it, then makes the statistic, so the pool
// entry refers to a filled grid.
void interzeptionsmodellklasse::makeOutput(InterceptionOutput& o, const std::string& internalName, int writeCode,
                                           int statcode, const std::string& title, bool readFromFile) {
  // A storage of a run before [mm]: water in every model cell, none below 0.
  startStore(o.grid, o.gridFileName, 0, internalName, readFromFile);
  // The entry number is kept because the step writes the grid through it and ReleaseMemory hands
  // it back.
  o.entry = RegisterGridInNextFreeEntry(o.gridFileName, &o.grid, nullptr, 0, internalName, writeCode);
  o.statcode = statcode;
  MakeStatistic(o, statisticsRegistry_, statisticsCapacity_, 5, title, objectName);
}

// Registers three grids for each slot, layer 0 included: 2 layers take 3 * 3 = 9 pool entries.
void interzeptionsmodellklasse::registerOutputs() {
  // An index of 0 means that no entry is free; used entries count from 1, which is also why entry
  // > 0 serves as the test for a registered grid.
  if (gridPool->firstFreeEntry() == 0) {
    console() << "kein freies Grid mehr, gridmaxanzahl hoeher als " << kGridPoolFullIndex << " setzen!\n";
    throwCode(kErrPoolFull);
  }
  for (int k = 0; k <= layerCount; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    const std::string layer = std::to_string(k) + "_";
    // Each grid takes a free entry of its own, so no neighbour's entry is overwritten.
    makeOutput(storage[kk], layerGridName("interception_storage", k), storageCode, storageStatcode,
               "interception_storage_in_mm_layer_" + layer, readGridFlag == 1);
    // Does not start from a file, being a result of the step and no state. The zeros matter all
    // the same: with a method other than 1 and 2 the step does not write the evaporation of a
    // vegetated cell, so the starting 0 is what gets reported.
    makeOutput(evaporation[kk], layerGridName("interception_evaporation", k), evaporationCode, evaporationStatcode,
               "interception_evaporation_in_mm_layer_" + layer, false);
    makeOutput(throughfall[kk], layerGridName("throughfall", k), throughfallCode, throughfallStatcode,
               "throughfall_in_mm_layer_" + layer, false);
  }
}

// The base class goes first and its error ends the call, as the loop below relies on the tracer
// count and blocks. An inactive module reports 0 and skips the base class, just as ReleaseTracers
// does.
void interzeptionsmodellklasse::InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                                            int capacity) {
  err = 0;
  if (!active) return;
  teilmodellklasse::InitTracers(err, count, table, registry, capacity);
  if (err != 0) return;
  err = guardConstruction(console(), [&] {
    for (int k = 1; k <= tracerCount; ++k) {
      // The longest name, with irrigation, has 16 + 1 + 1 + 10 = 28 characters for a one-digit
      // tracer, well within 64.
      char snow[64], irrigation[64], input[64];
      std::snprintf(snow, sizeof snow, "concflux_tracer_%1d_%s", k, "snow_model");
      std::snprintf(irrigation, sizeof irrigation, "concflux_tracer_%1d_%s", k, "irrigation");
      std::snprintf(input, sizeof input, "concflux_tracer_%1d_%s", k, "input");
      tracerBlocks[static_cast<std::size_t>(k)].inputConcFluxGrid =
          (*gridPool)[RequireAnyOfThreeGrids(snow, irrigation, input, surface_inputs::concentration())].grid;
    }
    registerLayerTracers();
    // Called a second time because the constructor sized the buffers without the tracers; each
    // tracer adds one partial sum per row-sum entry.
    reserveStatistics();
  });
}

// With more than one layer every layer keeps each tracer's store, written and
// read back as the tracer's storage grid is, under the layer's name.
void interzeptionsmodellklasse::registerLayerTracers() {
  layerTracers.clear();
  // With one layer the tracer block's own storage grid serves as the layer's store, as tracerStore
  // in the step shows, so nothing is registered.
  if (layerCount <= 1 || tracerCount < 1) return;
  layerTracers.resize(static_cast<std::size_t>(tracerCount) + 1);
  for (int t = 1; t <= tracerCount; ++t) {
    const TracerBlock& b = tracerBlocks[static_cast<std::size_t>(t)];
    const std::string& storName = (*gridPool)[b.concStorIndex].internalName;
    std::vector<LayerTracerStore>& layers = layerTracers[static_cast<std::size_t>(t)];
    // Sized before the loop hands out grid addresses, for the same reason as the output vectors.
    // Slot 0 stays unused so that layer numbers index directly.
    layers.resize(static_cast<std::size_t>(layerCount) + 1);
    for (int k = 1; k <= layerCount; ++k) {
      LayerTracerStore& l = layers[static_cast<std::size_t>(k)];
      const std::string name =
          fittingTracerText(*this, layerGridName(storName, k), kTracerLabelLength, "storage grid name", t);
      l.gridFileName =
          fittingTracerText(*this, layerOutputName(b.gridFileName, k), kTracerFileNameLength, "grid file name", t);
      // A layer's tracer of the run before: never negative, in every model cell.
      startStore(l.grid, l.gridFileName, 1, name, readGridFlag == 1);
      l.entry = RegisterGridInNextFreeEntry(l.gridFileName, &l.grid, nullptr, 0, name, tracers[t].gridCode);
    }
  }
}

void interzeptionsmodellklasse::releaseLayerTracers() {
  for (std::vector<LayerTracerStore>& layers : layerTracers)
    for (LayerTracerStore& l : layers) {
      FreeMatrix(l.grid);
      // Slot 0 was never registered, hence the test.
      if (l.entry > 0) ReleaseGrid(l.entry);
      l.entry = 0;
    }
  layerTracers.clear();
}

// Makes room for the largest step: three outputs per slot plus one per tracer. With 2 layers and 2
// tracers that is 3 * 3 + 2 = 11 partial sums per row-sum entry. statisticsPass then fills these
// vectors without allocating.
void interzeptionsmodellklasse::reserveStatistics() {
  const std::size_t outputs = 3 * evaporation.size();
  // A negative count would turn into a huge number when cast to an unsigned type.
  const auto tracerSlots = static_cast<std::size_t>(tracerCount > 0 ? tracerCount : 0);
  gathered_.reserve(outputs);
  gatheredTracers_.reserve(tracerSlots);
  partials_.resize(rowSums_.entryCount() * (outputs + tracerSlots));
}

void interzeptionsmodellklasse::ReleaseTracers() {
  if (!active) return;
  // Layer stores go before the base class releases the tracers, the reverse of the order in
  // InitTracers.
  releaseLayerTracers();
  teilmodellklasse::ReleaseTracers();
}

void interzeptionsmodellklasse::FlushBuffers() {
  if (!active) return;
  for (std::size_t k = 0; k < evaporation.size(); ++k)
    for (InterceptionOutput* o : {&evaporation[k], &storage[k], &throughfall[k]})
      o->flush();
  // Bounded by the vector as well as the count, and null statistics are passed over, so a flush
  // also works while the tracers are not fully set up.
  for (int k = 1; k <= tracerCount && static_cast<std::size_t>(k) < tracerBlocks.size(); ++k)
    if (tracerBlocks[static_cast<std::size_t>(k)].concentrationStatistics)
      tracerBlocks[static_cast<std::size_t>(k)].concentrationStatistics->WriteBufferedRows();
}

void interzeptionsmodellklasse::ReleaseMemory() {
  if (active) {
    for (std::size_t k = 0; k < evaporation.size(); ++k)
      for (InterceptionOutput* o : {&throughfall[k], &evaporation[k], &storage[k]}) {
        o->release();
        if (o->entry > 0) {
          FreeMatrix(o->grid);
          ReleaseGrid(o->entry);
          // With the entry back at 0, a second call frees neither the grid nor the pool entry
          // again.
          o->entry = 0;
        }
      }
  }
  // Runs for an inactive module too, unlike the release of the outputs above.
  modelobject::ReleaseMemory();
}

}  // namespace tarnu
