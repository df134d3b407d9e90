// Land-use parameter grids of defaultini (reading stage 14): one set per
// land-use layer, their first values at the first date of the model period,
// and the state grids of the dynamic phenology.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "control/defltuzr.h"
#include "control/derived_grids.h"
#include "control/landuse_parameter_grids.h"
#include "framework/errors.h"
#include "framework/gridpool.h"
#include "framework/parallel_rows.h"
#include "framework/solar.h"

namespace tarnu {

namespace {

// Appends the layer number to the base name without a separator, so ("root_depth", 2) gives
// "root_depth2". These names are the keys under which the grids are registered and looked up in
// the pool, so a changed spelling breaks the reuse of given grids. The buffer holds 63 characters;
// snprintf cuts off a longer name.
std::string layerName(const char* base, int layer) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%d", base, layer);
  return name;
}

// Decides which classes need the state grids for forcing, chilling, start and threshold. One class
// with such a method is enough for the grids to be made for all layers.
bool usesDynamicPhenology(int method) {
  return method == kLanduseDynamicPhenology1 || method == kLanduseDynamicPhenology2 ||
         method == kLanduseDynamicPhenology3 || method == kLanduseDynamicPhenology4;
}

// A subset of the methods of usesDynamicPhenology(), so whenever start times exist the phenology
// state grids exist too.
bool usesStartTimes(int method) {
  return method == kLanduseDynamicPhenology3 || method == kLanduseDynamicPhenology4;
}

// Fix point k shifted by the cell's altitude [Julian day].
float altitudeShiftedDay(const LanduseClass& c, int k, float altitude) {
  // The day and its shift are added before the result is narrowed to float, and the sum is not
  // rounded, so the day may have a fraction.
  return static_cast<float>(c.GetJulDay(k) + altitudeShiftDays(c.GetAltDep(k), altitude));
}

}  // namespace

// Called before a matrix is allocated, so that a full pool ends the reading before a grid exists
// that no entry refers to. An index of 0 from firstFreeEntry() means that no entry is free.
void defaultini::requireFreeEntry() {
  if (gridPool == nullptr || gridPool->firstFreeEntry() == 0) {
    console() << kNoFreeGridMessage << kGridPoolFullIndex << ")\n";
    throwCode(kErrPoolFull);
  }
}

// Gives the grid for a name, either one already in the pool or a new one. With alwaysNew the pool
// is not searched. The caller gets a plain pointer: a found grid still belongs to whoever made it,
// a new one belongs to landuseGrids.owned until the grids are released.
FloatMatrix* defaultini::landuseGrid(const std::string& name, bool alwaysNew, const Holds& holds) {
  LanduseParameterGrids& g = landuseGrids;
  if (!alwaysNew) {
    const int found = FindGrid(name, holds);
    // A grid found here enters neither owned nor madeEntries, so releaseLanduseParameterGrids()
    // leaves it in the pool.
    if (found > 0) return (*gridPool)[found].grid;
  }
  requireFreeEntry();
  // The matrix sits behind a unique_ptr, so its address stays valid in the pool and in the layer
  // tables when the vector grows and moves its elements.
  g.owned.push_back(std::make_unique<FloatMatrix>(matrix(1, nrows, 1, ncols)));
  FloatMatrix* grid = g.owned.back().get();
  // The entry index is kept because the release frees entries by number, not by name.
  g.madeEntries.push_back(RegisterGridInNextFreeEntry(name, grid, nullptr, 0, name, 0));
  DeclareGrid(g.madeEntries.back(), holds);
  ++standardGridCount;
  return grid;
}

// Layered counterpart of landuseGrid(): "values" is the number of values per cell, with indices 0
// to values - 1. "made" tells the caller whether the contents still have to be filled in; a found
// grid keeps its values. "entry" gives the pool index in both cases.
FloatMatrix3D* defaultini::layeredLanduseGrid(const std::string& name, int values, int writeCode, bool& made,
                                              int& entry) {
  LanduseParameterGrids& g = landuseGrids;
  // A window or start times given from a run before: numbers in every model cell.
  entry = FindGrid(name, Holds::values());
  made = false;
  if (entry > 0) {
    // With 13 values needed, an entry whose layerCount is 12 is large enough, while 11 means 12
    // values and is refused. A larger grid is accepted.
    GridPoolEntry& e = (*gridPool)[entry];
    // A plain grid of that name cannot hold the values of every cell.
    // Pool entries count their layers from 0: layerCount is the highest one.
    if (e.layeredGrid == nullptr || e.layerCount + 1 < values) {
      console() << "grid \"" << name << "\" was found in memory with "
                << (e.layeredGrid == nullptr ? 0 : e.layerCount + 1)
                << " values per cell, but " << values << " are needed: read it as a layered grid or leave it out "
                << "of the control file\n";
      throwCode(kErrLayersMissing);
    }
    return e.layeredGrid;
  }
  requireFreeEntry();
  // Two matrices share one entry: the layered one for the values of each cell and a plain one of
  // the same name. The weekly temperature uses the plain one for its mean. Both must be owned
  // here, as the pool gets bare pointers.
  g.ownedLayered.push_back(std::make_unique<FloatMatrix3D>(Matrix3D(0, nrows, 0, ncols, values - 1)));
  g.owned.push_back(std::make_unique<FloatMatrix>(matrix(1, nrows, 1, ncols)));
  FloatMatrix3D* layered = g.ownedLayered.back().get();
  entry = RegisterGridInNextFreeEntry(name, g.owned.back().get(), layered, values - 1, name, writeCode);
  g.madeEntries.push_back(entry);
  ++standardGridCount;
  made = true;
  return layered;
}

// Fills a newly made start-time grid. Slots 1 to maxFixPointCount hold the day of each fix point,
// -1 where a forcing point has yet to be reached, or nodata where the class has no such point.
// Slot 0 holds the forcing threshold of the last forcing point already passed, or 0 if there is
// none.
void defaultini::firstStartTimes(FloatMatrix3D& q) {
  const LanduseParameterGrids& g = landuseGrids;
  const FloatMatrix& zones = *(*gridPool)[1].grid;
  const FloatMatrix& elevation = *(*gridPool)[2].grid;
  const FloatMatrix& landuse = *landuseLayerGrids[1];
  const int firstDay =
      dayOfYear(static_cast<int>(settings.startDate.day), static_cast<int>(settings.startDate.month), monthLength);
  for (int r = 1; r <= nrows; ++r) {
    for (int col = 1; col <= ncols; ++col) {
      float* cell = q[r][col];
      const int index = static_cast<int>(landuse[r][col]);
      // The index is checked against the table before it is used, so a code below 1 or beyond the
      // last record gives nodata days instead of a read outside landuseTable.
      if (zones[r][col] == nodata || static_cast<float>(index) == nodata || index < 1 ||
          static_cast<std::size_t>(index) >= landuseTable.size()) {
        for (int k = 1; k <= g.maxFixPointCount; ++k) cell[k] = nodata;
        continue;
      }
      const LanduseClass& c = landuseTable[static_cast<std::size_t>(index)];
      const float h = elevation[r][col];
      cell[0] = 0.0f;
      for (int k = 1; k <= g.maxFixPointCount; ++k) {
        // Classes may have fewer fix points than the largest class, for which the arrays are
        // sized; the surplus slots are marked as unused.
        if (k > c.fixPointCount) {
          cell[k] = nodata;
          continue;
        }
        const float shifted = altitudeShiftedDay(c, k, h);
        // A negative threshold marks a fix point that goes by its date even in a class of method
        // kLanduseDynamicPhenology3; a threshold of 0 already counts as a forcing point.
        const bool forcingPoint = c.method == kLanduseDynamicPhenology3 && c.GetForcingThreshold(k) >= 0.0f;
        // The comparison uses the table's day without the altitude shift, so a point counts as
        // passed or not alike in all cells of a class.
        const bool passed = c.GetJulDay(k) <= firstDay;
        // Example for kLanduseDynamicPhenology3 with firstDay 100: a point on day 90 with
        // threshold 50 is passed, so its shifted day is stored and slot 0 becomes 50. A point on
        // day 120 with threshold 80 is still open and gets -1. With a threshold of -1 the same
        // point would get its shifted day.
        cell[k] = !forcingPoint || passed ? shifted : -1.0f;
        if (passed && c.method == kLanduseDynamicPhenology3 && c.GetForcingThreshold(k) > 0.0f)
          cell[0] = c.GetForcingThreshold(k);
      }
    }
  }
}

// Makes and fills the grids for L layers. The order matters: the table is scanned first because it
// decides which grids are needed and how large they are, then come the grids shared by all layers,
// then layer by layer the grids, their first values and their output. The look-up counts are taken
// last. The zone, elevation and land-use layer grids must already be in place.
void defaultini::MakeLanduseParameterGrids(int L) {
  LanduseParameterGrids& g = landuseGrids;
  console() << "1\n";
  g.layerCount = L;
  // Layers count from 1, so the tables have L + 1 slots and slot 0 stays null.
  const auto perLayer = [L] { return std::vector<FloatMatrix*>(static_cast<std::size_t>(L) + 1, nullptr); };
  for (auto* table : {&g.rootDepth, &g.vegetationCover, &g.leafAreaIndex, &g.canopyResistance,
                      &g.interceptionResistance, &g.roughnessLength, &g.vegetationStart, &g.vegetationStop,
                      &g.vegetationDuration})
    *table = perLayer();

  g.maxFixPointCount = 0;
  g.hasDynamicPhenology = g.hasStartTimes = false;
  // Record 0 is the head of the table, not a class, so the scan starts at 1.
  for (std::size_t k = 1; k < landuseTable.size(); ++k) {
    const LanduseClass& c = landuseTable[k];
    g.maxFixPointCount = std::max(g.maxFixPointCount, c.fixPointCount);
    g.hasDynamicPhenology = g.hasDynamicPhenology || usesDynamicPhenology(c.method);
    g.hasStartTimes = g.hasStartTimes || usesStartTimes(c.method);
  }
  // Runs before the layer loop, because there stopForcingOfChilledClasses() may set forcingActive
  // of a class to 0, and that decision has to stand.
  const ModelDate& first = settings.startDate;
  for (std::size_t k = 1; k < landuseTable.size(); ++k)
    landuseTable[k].ActivateForcing(static_cast<int>(first.day), static_cast<int>(first.month),
                                    static_cast<int>(first.year));
  // The layer slots must exist before the loop below stores grids in them. Without dynamic
  // phenology the sets stay empty and must not be indexed.
  if (g.hasDynamicPhenology) {
    for (LanduseGridSet* set : {&g.forcingSum, &g.phenologyStart, &g.chillingSum, &g.forcingThreshold})
      set->layers = perLayer();
    g.phenologyStateMade.assign(static_cast<std::size_t>(L) + 1, PhenologyStateMade{});
  }
  if (g.hasStartTimes) {
    g.startTimes.cellArrays.assign(static_cast<std::size_t>(L) + 1, nullptr);
    // One more than the highest number of fix points, for slot 0 with the threshold: 12 fix points
    // give 13 values per cell.
    g.startTimes.valuesPerCell = g.maxFixPointCount + 1;
  }

  // The albedo grid is borrowed from the pool and not made here, so its absence ends the reading
  // and its entry is not released with the others.
  const int albedoEntry = FindGrid("albedo", Holds::values().within(Bounds::share()));
  if (albedoEntry == 0) {
    console() << "Albedo Grid not found for use within Landuse-Table.\n This grid must be read in as standard or "
                 "variable grid (there, it can be created automatically)";
    throwCode(kErrPoolFull);
  }
  g.albedo = (*gridPool)[albedoEntry].grid;
  requireFreeEntry();

  // The parameters the table gives each day, and the phenology's states a
  // run before may give: a number in every model cell, within its quantity.
  const Holds resistance = Holds::values().atLeast(0.0);  // [s/m]
  const Holds dayCount = Holds::values();                  // Julian days, sums of units
  g.soilEvaporationResistance = landuseGrid("SurfaceEvaporationResistance", true, resistance);
  if (g.hasDynamicPhenology) {
    g.dailyMeanTemperature = landuseGrid("TemperatureAVG", false, meteorologicalGridHolds("temperature"));
    g.leafFallStart = landuseGrid("StartDayOfLeaveFall", false, dayCount);
    // Looked up after landuseGrid() has found or made the grid, so the entry exists. Its write
    // mode is passed on to a newly made window, which is then written like the daily mean.
    const int averageEntry = FindGrid("TemperatureAVG");
    bool made = false;
    g.weeklyTemperatureWindow = layeredLanduseGrid("TemperatureMOVAVG7", kWeeklyWindowValues,
                                                   (*gridPool)[averageEntry].writeMode, made, g.weeklyMeanEntry);
    g.weeklyMeanTemperature = (*gridPool)[g.weeklyMeanEntry].grid;
    // The mean is kept here; the window must not be copied over it.
    (*gridPool)[g.weeklyMeanEntry].noLayerCopy = 1;
    // A given window is history from an earlier run and is left alone. A new one starts at 0 in
    // the model area, in the window and the mean alike, and at nodata outside.
    if (made) {
      const FloatMatrix& zones = *(*gridPool)[1].grid;
      for (int r = 1; r <= nrows; ++r)
        for (int col = 1; col <= ncols; ++col) {
          const float v = zones[r][col] == nodata ? nodata : 0.0f;
          (*g.weeklyMeanTemperature)[r][col] = v;
          for (int k = 0; k < kWeeklyWindowValues; ++k) (*g.weeklyTemperatureWindow)[r][col][k] = v;
        }
    }
  }

  // Within a layer the grids must all exist before firstLanduseValues() writes to them, and the
  // values must be computed before WriteGrid() puts them out.
  for (int S = 1; S <= L; ++S) {
    const std::size_t s = static_cast<std::size_t>(S);
    // The table parameters are always made anew, as their values follow from the table and the
    // start date. The vegetation days and phenology states below are taken from the pool if
    // present, since they may carry history.
    g.rootDepth[s] = landuseGrid(layerName("root_depth", S), true, Holds::values().atLeast(0.0));  // [m]
    g.vegetationCover[s] =
        landuseGrid(layerName("vegetation_coverage_degree", S), true, Holds::values().within(Bounds::share()));
    g.leafAreaIndex[s] = landuseGrid(layerName("leaf_area_index", S), true, Holds::values().atLeast(0.0));
    g.canopyResistance[s] = landuseGrid(layerName("SurfaceCanopyResistance", S), true, resistance);
    g.interceptionResistance[s] = landuseGrid(layerName("SurfaceIntercepResistance", S), true, resistance);
    // [m], the logarithm of the wind profile divides by it
    g.roughnessLength[s] = landuseGrid(layerName("RoughnessLength", S), true, Holds::values().above(0.0));
    // A start day above 0 in a given grid survives firstLanduseValuesOfRow(), whereas stop and
    // duration are reset there.
    g.vegetationStart[s] = landuseGrid(layerName("VegetationStart", S), false, dayCount);
    g.vegetationStop[s] = landuseGrid(layerName("VegetationStop", S), false, dayCount);
    g.vegetationDuration[s] = landuseGrid(layerName("VegetationDuration", S), false, dayCount.atLeast(0.0));
    if (g.hasDynamicPhenology) {
      PhenologyStateMade& made = g.phenologyStateMade[s];
      const auto stateGrid = [&](const char* base, bool& madeHere) {
        const std::string name = layerName(base, S);
        // The search has to precede landuseGrid(): afterwards the name is in the pool in either
        // case, and a given state could no longer be told from a new one. The flags decide whether
        // firstLanduseValuesOfRow() trusts the cell values.
        madeHere = FindGrid(name) == 0;
        return landuseGrid(name, false, dayCount);
      };
      g.forcingSum.layers[s] = stateGrid("SumOfForcingUnits", made.forcingSum);
      g.phenologyStart.layers[s] = stateGrid("Pheno_start", made.phenologyStart);
      g.chillingSum.layers[s] = stateGrid("SumOfChillingUnits", made.chillingSum);
      g.forcingThreshold.layers[s] = stateGrid("FStar_ForcingThreshold", made.forcingThreshold);
    }
    if (g.hasStartTimes) {
      bool made = false;
      int entry = 0;
      // Written once more at the end of the run (write code 3).
      FloatMatrix3D* q = layeredLanduseGrid(layerName("MultipleStartTimes", S), g.startTimes.valuesPerCell, 3, made,
                                            entry);
      g.startTimes.cellArrays[s] = q;
      // The first layer's entry is remembered because the release writes the final start times of
      // that layer.
      if (S == 1) g.startTimesEntry = entry;
      if (made) firstStartTimes(*q);
    }
    // The classes get pointers to the sets, not to single layers, so linking them once is enough:
    // later layers appear in the same sets. It has to happen before the first evaluation below.
    // The pointers lead into landuseGrids and are taken back by releaseLanduseParameterGrids().
    if (S == 1) {
      for (std::size_t k = 1; k < landuseTable.size(); ++k) {
        LanduseClass& c = landuseTable[k];
        if (!usesDynamicPhenology(c.method)) continue;
        c.SetPhenologyStartGrids(&g.phenologyStart);
        c.SetForcingThresholdGrids(&g.forcingThreshold);
        c.SetForcingSumGrids(&g.forcingSum);
        c.SetStartTimesGrids(g.hasStartTimes ? &g.startTimes : nullptr, g.maxFixPointCount);
      }
    }
    firstLanduseValues(S);
    WriteGrid(layerName("root_depth", S), *g.rootDepth[s]);
    WriteGrid(layerName("vegetation_coverage_degree", S), *g.vegetationCover[s]);
    WriteGrid(layerName("leaf_area_index", S), *g.leafAreaIndex[s]);
    WriteGrid(layerName("SurfaceCanopyResistance", S), *g.canopyResistance[s]);
    WriteGrid(layerName("SurfaceIntercepResistance", S), *g.interceptionResistance[s]);
    if (g.hasStartTimes) {
      const int entry = FindGrid(layerName("MultipleStartTimes", S));
      // The last argument is the highest layer index, counted from 0, not the number of values.
      WriteLayeredGrid((*gridPool)[entry].fileName + "_Start", *g.startTimes.cellArrays[s],
                       g.startTimes.valuesPerCell - 1);
    }
    if (S == 1) WriteGrid("SurfaceEvaporationResistance", *g.soilEvaporationResistance);
    WriteGrid(layerName("RoughnessLength", S), *g.roughnessLength[s]);
  }
  // Until KeepOnlyLanduseParametersRead() narrows the masks, all parameters count as evaluated.
  g.evaluated.assign(static_cast<std::size_t>(L) + 1, kEveryLanduseParameter);
  // Taken after the last look-up by name in this method, so that a higher count later on shows a
  // look-up made elsewhere. A FindGrid() added below this point would make its grid appear to be
  // read.
  g.lookupsWhenMade.resize(kGridPoolEntries);
  for (int i = 0; i < kGridPoolEntries; ++i) g.lookupsWhenMade[static_cast<std::size_t>(i)] = gridPool->lookupCount(i);
}

// Finds out which parameters are needed by comparing the pool's look-up counts with those taken
// when the grids were made. It therefore has to run after the modules have fetched their grids; a
// grid fetched later would be taken as unread. Without grids or counts it does nothing.
void defaultini::KeepOnlyLanduseParametersRead() {
  LanduseParameterGrids& g = landuseGrids;
  if (g.layerCount < 1 || gridPool == nullptr || g.lookupsWhenMade.empty()) return;
  // The pool entry holding a grid, found by its address: a look-up by name would count.
  const auto read = [&](const FloatMatrix* grid) {
    for (int i = 1; i <= kGridPoolLastUsable; ++i) {
      const GridPoolEntry& e = (*gridPool)[i];
      if (e.grid != grid) continue;
      // Output and statistics need current values as well, so a grid with one of these settings
      // counts as read even if it was not looked up.
      const bool written = e.writeMode != 0 || e.periodStatistic != 0 || e.writeMin != 0 || e.writeMax != 0 ||
                           e.vegetationStatistic != 0;
      // If the count was 2 when the grids were made, 3 now means read; still 2 without output
      // means unread.
      return written || gridPool->lookupCount(i) > g.lookupsWhenMade[static_cast<std::size_t>(i)];
    }
    return true;  // not in the pool: kept as it is
  };
  std::string left;
  for (int S = 1; S <= g.layerCount; ++S) {
    const std::size_t s = static_cast<std::size_t>(S);
    struct Parameter {
      unsigned bit;
      const FloatMatrix* grid;
    };
    // Albedo and soil evaporation resistance exist once and go with layer 1; the null pointers
    // keep their bits out of the masks of the other layers.
    const Parameter parameters[] = {
        {kLanduseAlbedo, S == 1 ? g.albedo : nullptr},
        {kLanduseSoilEvaporationResistance, S == 1 ? g.soilEvaporationResistance : nullptr},
        {kLanduseRootDepth, g.rootDepth[s]},
        {kLanduseLeafAreaIndex, g.leafAreaIndex[s]},
        {kLanduseVegetationCover, g.vegetationCover[s]},
        {kLanduseCanopyResistance, g.canopyResistance[s]},
        {kLanduseInterceptionResistance, g.interceptionResistance[s]},
        {kLanduseRoughnessLength, g.roughnessLength[s]},
    };
    unsigned evaluated = 0;
    for (const Parameter& p : parameters) {
      if (p.grid == nullptr) continue;
      if (read(p.grid)) {
        evaluated |= p.bit;
        continue;
      }
      // The internal name is gathered for the message alone; the missing bit in the mask is what
      // marks the parameter as unread.
      for (int i = 1; i <= kGridPoolLastUsable; ++i)
        if ((*gridPool)[i].grid == p.grid) left += " " + (*gridPool)[i].internalName;
    }
    g.evaluated[s] = evaluated;
  }
  if (!left.empty())
    console() << "land-use parameters that no module reads keep their first values:" << left << "\n";
}

// Undoes MakeLanduseParameterGrids(). The final start times are written first, while their pool
// entry and matrix still exist; then the entries are released, the classes unlinked and the
// matrices freed.
void defaultini::releaseLanduseParameterGrids() {
  LanduseParameterGrids& g = landuseGrids;
  // The start times as the run leaves them, beside those of its start.
  if (g.startTimesEntry > 0 && g.startTimes.cellArrays.size() > 1 && g.startTimes.cellArrays[1] != nullptr)
    WriteLayeredGrid((*gridPool)[g.startTimesEntry].fileName + "_End", *g.startTimes.cellArrays[1],
                     g.startTimes.valuesPerCell - 1);
  for (int entry : g.madeEntries) ReleaseGrid(entry);
  // The records in landuseTable outlive the grids, so their pointers must be cleared before the
  // sets are reset.
  for (std::size_t k = 1; k < landuseTable.size(); ++k) {
    LanduseClass& c = landuseTable[k];
    c.SetPhenologyStartGrids(nullptr);
    c.SetForcingThresholdGrids(nullptr);
    c.SetForcingSumGrids(nullptr);
    c.SetStartTimesGrids(nullptr, 0);
  }
  // Assigning an empty object destroys the owned matrices. The look-up counts are emptied too, so
  // KeepOnlyLanduseParametersRead() returns at once afterwards.
  g = LanduseParameterGrids{};
}

}  // namespace tarnu

namespace tarnu {

// Computes the first values of layer S: what changes the class records is done serially, then the
// rows are evaluated, in parallel if the grid has at least kMinCellsForThreads cells. Layer S must
// have its grids and, with dynamic phenology, the classes must be linked to the state sets.
void defaultini::firstLanduseValues(int S) {
  LanduseParameterGrids& g = landuseGrids;
  const std::size_t s = static_cast<std::size_t>(S);
  const FloatMatrix& zones = *(*gridPool)[1].grid;
  const FloatMatrix& elevation = *(*gridPool)[2].grid;
  const FloatMatrix& landuse = *landuseLayerGrids[s];
  const ModelDate& first = settings.startDate;
  const int day = static_cast<int>(first.day), month = static_cast<int>(first.month),
            year = static_cast<int>(first.year);
  std::ostream& messages = console();
  // The land-use calendar is the same for every class: one day of year for all cells.
  const int J = landuseTable[0].DayOfYear(day, month, year);
  if (g.hasDynamicPhenology) stopForcingOfChilledClasses(S);
  // Rows in parallel: each cell writes only its own values, and the
  // evaluations read the records without writing them.
  const bool team = static_cast<std::int64_t>(nrows) * ncols >= kMinCellsForThreads;
  // An exception may not leave an OpenMP parallel region, so the trap holds a failure of a row
  // inside the loop, and it is raised again after all threads have finished.
  ParallelErrorTrap trap(messages);
#pragma omp parallel for schedule(static) if (team)
  for (int r = 1; r <= nrows; ++r) {
    trap.run([&] { firstLanduseValuesOfRow(S, r, J, day, month, year, zones, elevation, landuse); });
  }
  trap.rethrowIfFailed();
}

// The switch belongs to the class record, not to the cell: a single cell with a given chilling sum
// turns forcing off for all cells of its class.
void defaultini::stopForcingOfChilledClasses(int S) {
  // A chilling sum given for a cell switches its class's forcing off; done
  // before the rows so that no two rows write a record at once.
  LanduseParameterGrids& g = landuseGrids;
  const FloatMatrix& zones = *(*gridPool)[1].grid;
  const FloatMatrix& landuse = *landuseLayerGrids[static_cast<std::size_t>(S)];
  const PhenologyStateMade& made = g.phenologyStateMade[static_cast<std::size_t>(S)];
  // A chilling grid made in this run holds no history, so it must not switch anything off.
  if (made.chillingSum) return;
  for (int r = 1; r <= nrows; ++r)
    for (int col = 1; col <= ncols; ++col) {
      const int index = static_cast<int>(landuse[r][col]);
      if (!(zones[r][col] > nodata) || !(static_cast<float>(index) > nodata)) continue;
      LanduseClass& c = landuseTable[static_cast<std::size_t>(index)];
      const bool startShifted = c.method == kLanduseDynamicPhenology1 || c.method == kLanduseDynamicPhenology2 ||
                                c.method == kLanduseDynamicPhenology4;
      // Written as "not below 0", so a given sum of exactly 0 also counts as history, while -1
      // leaves the forcing as it is.
      if (startShifted && !(g.chillingSum.value(S, r, col) < 0.0f)) c.forcingActive = 0;
    }
}

// Fills one row of layer S. The phenology states of a cell are settled before its parameters are
// evaluated, because the class reaches those states through the sets linked to it. Only elements
// of row r are written, which lets rows run side by side.
void defaultini::firstLanduseValuesOfRow(int S, int r, int J, int day, int month, int year, const FloatMatrix& zones,
                                         const FloatMatrix& elevation, const FloatMatrix& landuse) {
  LanduseParameterGrids& g = landuseGrids;
  const std::size_t s = static_cast<std::size_t>(S);
  std::ostream& messages = console();
  for (int col = 1; col <= ncols; ++col) {
    const bool inArea = zones[r][col] > nodata;
    const int index = static_cast<int>(landuse[r][col]);
    if (!inArea || !(static_cast<float>(index) > nodata)) {
      for (FloatMatrix* grid : {g.rootDepth[s], g.leafAreaIndex[s], g.vegetationCover[s], g.canopyResistance[s],
                                g.interceptionResistance[s], g.roughnessLength[s], g.vegetationStart[s],
                                g.vegetationStop[s], g.vegetationDuration[s]})
        (*grid)[r][col] = nodata;
      if (S == 1) (*g.soilEvaporationResistance)[r][col] = nodata;
      if (g.hasDynamicPhenology)
        for (LanduseGridSet* set : {&g.forcingSum, &g.phenologyStart, &g.chillingSum, &g.forcingThreshold})
          set->value(S, r, col) = nodata;
      // Albedo is borrowed, so cells outside the model area keep what the grid already holds; a
      // cell inside without a land use gets nodata.
      if (inArea && S == 1) (*g.albedo)[r][col] = nodata;
      continue;
    }
    const LanduseClass& c = landuseTable[static_cast<std::size_t>(index)];
    const float h = elevation[r][col];
    if (c.method == kLanduseDynamicPhenology1 || c.method == kLanduseDynamicPhenology2 ||
        c.method == kLanduseDynamicPhenology4) {
      float& F = g.forcingSum.value(S, r, col);
      float& P = g.phenologyStart.value(S, r, col);
      float& H = g.chillingSum.value(S, r, col);
      float& Fc = g.forcingThreshold.value(S, r, col);
      // A negative value, or a grid the run was not given, is no history:
      // not started (unless the start is forced), no forcing or chilling
      // counted yet, so the class runs on forcing alone with its own
      // critical forcing. A made grid's 0 would read as a start on day 0.
      const PhenologyStateMade& made = g.phenologyStateMade[s];
      // A given sum of 35 is kept and -1 becomes 0; in a grid made here the content is ignored
      // whatever it is.
      if (F < 0.0f || made.forcingSum) F = 0.0f;
      if (P < 0.0f || made.phenologyStart) P = static_cast<float>(c.forcedStartDay);
      // A chilling sum of 0 or more has switched the class's forcing off before the rows.
      if (H < 0.0f || made.chillingSum) H = 0.0f;
      if (Fc < 0.0f || made.forcingThreshold) Fc = c.FStar;
    }
    // References into the grids: the limits applied at the end change the stored values
    // themselves, and these are what MakeLanduseParameterGrids() writes out.
    float& rootDepth = (*g.rootDepth[s])[r][col];
    float& cover = (*g.vegetationCover[s])[r][col];
    float& lai = (*g.leafAreaIndex[s])[r][col];
    float& canopy = (*g.canopyResistance[s])[r][col];
    float& intercept = (*g.interceptionResistance[s])[r][col];
    float& roughness = (*g.roughnessLength[s])[r][col];
    rootDepth = c.GetRootDepthAtDay(messages, J, S, r, col, h);
    lai = c.GetLeafAreaIndexAtDay(messages, J, S, r, col, h);
    cover = c.GetVegetationCoverAtDay(messages, J, S, r, col, h);
    canopy = c.GetCanopyResistanceAtDate(messages, day, month, year, S, h, r, col);
    intercept = c.GetInterceptionResistanceAtDate(messages, day, month, year, S, h, r, col);
    roughness = c.GetRoughnessLengthAtDay(messages, J, S, r, col, h);
    float& start = (*g.vegetationStart[s])[r][col];
    // A given start of day 95 is kept; 0 or -1 means not known, and the class supplies the day.
    if (start <= 0.0f) start = c.GetVegetationPeriodDay(messages, J, S, r, col, h);
    (*g.vegetationDuration[s])[r][col] = 0.0f;
    (*g.vegetationStop[s])[r][col] = -1.0f;
    // There is one soil surface per cell, so both values come from the land use of the first layer
    // and are not overwritten by the layers after it.
    if (S == 1) {
      float& evaporation = (*g.soilEvaporationResistance)[r][col];
      evaporation = c.GetSoilEvaporationResistanceAtDate(messages, day, month, year, 1, h, r, col);
      (*g.albedo)[r][col] = c.GetAlbedoAtDay(messages, J, 1, r, col, h);
      evaporation = std::max(evaporation, 0.0f);
    }
    // Results outside the usable range are moved to its edge: a cover of 1.2 becomes 1, a leaf
    // area index of -0.3 becomes 0. Root depth and roughness stop at 0.01 instead of 0, which
    // keeps the roughness usable as a divisor.
    rootDepth = std::max(rootDepth, 0.01f);
    cover = std::clamp(cover, 0.0f, 1.0f);
    lai = std::max(lai, 0.0f);
    canopy = std::max(canopy, 0.0f);
    intercept = std::max(intercept, 0.0f);
    roughness = std::max(roughness, 0.01f);
  }
}

}  // namespace tarnu
