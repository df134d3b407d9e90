// meteointerpol: the time step. The cell rule (kernel by method, scaling,
// limits, scenario), grids read per step, statistics, result output, and the
// kernel view of the inputs that the rule reads.
#include <omp.h>

#include <algorithm>
#include <iomanip>
#include <ostream>

#include "framework/errors.h"
#include "framework/gridpool.h"
#include "framework/parallel_rows.h"
#include "framework/signals.h"
#include "framework/teilmodellklasse.h"
#include "meteo/list_memory.h"
#include "meteo/meteoint.h"

namespace tarnu {

namespace {

const char* const kRuleOf77 =
    "-----------------------------------------------------------------------------";
const char* const kNoStationInRadius = "no station within the specified search radius!";

// Spline results at or below it are gaps [-]: the splines' no-data is -9999.
constexpr float kSplineGapBelow = -9998.99f;

// Zone codes the code index covers.
constexpr int kZoneCodeBound = 32767;

// Rows and columns count from 1, so a first of 0 marks an empty row just as last < first does: {3,
// 3} is one cell, {0, 0} and {5, 4} are none.
bool rowHasCells(const ColumnRange& r) { return r.first >= 1 && r.last >= r.first; }

// Writes neither zero padding nor a line end, for example "3.7.1999 6"; the callers add ". h"
// themselves.
void printDate(std::ostream& os, const ModelDate& d) {
  os << d.day << "." << d.month << "." << d.year << " " << d.hour;
}

}  // namespace

// The set points into the reader's vectors and owns nothing, so it is fetched anew for each use
// rather than stored across steps. An index without a file gives a default set, which lets callers
// ask for the second file under methods that have only one. Stations are numbered from 1.
StationSet meteointerpol::stationSet(int k) const {
  if (k < 0 || static_cast<std::size_t>(k) >= stationFiles.size()) return StationSet{};
  const StationFileReader& f = *stationFiles[static_cast<std::size_t>(k)];
  return StationSet{f.stationCount, f.stationValues.data(), f.stationX.data(), f.stationY.data()};
}

IdwSettings meteointerpol::idwSettings() const {
  return IdwSettings{dataNodata, idwWeight, idwWeightMode, maxDistance, anisotropyRatio};
}

// The values are matched by position: each limit is followed by the value that replaces results
// beyond it.
ResultLimits meteointerpol::resultLimits() const {
  return ResultLimits{scalingFactor, lowerLimit, belowLimitValue, upperLimit, aboveLimitValue};
}

// The pointers are null while no table or grid is loaded. Settings taken before the scaling grid
// is read would keep that null, so InterpolateTimeStep reads the grid before interpolateCells asks
// for them.
ScenarioSettings meteointerpol::scenarioSettings() {
  return ScenarioSettings{SzenUse, SzenMeth, SzenNum, scenarioTable ? &scenarioTable : nullptr,
                          scalingGrid ? &scalingGrid : nullptr};
}

// Takes the inputs as they stand at the call, so it has to run after they are read and again when
// they are replaced. The parameter vector is sized before takeRegressionRecords, whose loop is
// bounded by that size.
void meteointerpol::buildKernelTables() {
  regionLayers = RegionLayers{};
  for (std::size_t l = 1; l < regionGrids.size() && l <= 3; ++l) {
    regionLayers.regionGrids[l] = regionGrids[l];
    regionLayers.regionWeightGrids[l] = regionWeightGrids[l];
  }
  regionLayers.regionTable = regionTable;
  regionLayers.regionCodeIndex = regionCodeIndex;
  regionLayers.regionCount = regionCount;
  regionLayers.maxRegionCode = maxRegionCode;
  // Slot 0 stays unused because regions count from 1: 4 regions need 5 entries. The assignment
  // also resets every region, so one without a regression file holds default parameters and
  // nothing left from an earlier call.
  regressionParameters.assign(static_cast<std::size_t>(regionCount) + 1, RegressionParameters{});
  takeRegressionRecords();

  // interpolateCells compares this count with kMinCellsForThreads when it chooses its team.
  modelCellCount = cellCountOf(validColumnRange, nrows);
  if (statistics && zoneGrid != nullptr && zoneCodeIndex != nullptr)
    statisticsRows.prepare(*zoneGrid, nodata, validColumnRange, nrows, zoneCodeIndex, kZoneCodeBound);
  const std::int64_t cells = static_cast<std::int64_t>(nrows) * static_cast<std::int64_t>(ncols);
  // A negative limit means none was given, and the budget then follows from the grid size. A limit
  // of 0 is a real one and leaves no room for lists.
  buildStationLists(listMemoryLimit >= 0 ? listMemoryLimit : listMemoryBudget(cells));
}

// Prepares what depends on station positions alone: weights for methods 1 and 3, nearest stations
// for method 4, nothing for the others. It adds to listBytesHeld without clearing it, so existing
// tables must be released first, as rebuildStationLists does.
void meteointerpol::buildStationLists(std::int64_t budget) {
  const int m = interpolationMethod;
  if (stationFiles.empty() || cellCoordX == nullptr || coordX == nullptr) return;
  std::ostream& os = console();
  const std::int64_t cells = static_cast<std::int64_t>(nrows) * static_cast<std::int64_t>(ncols);
  // idwAt uses a weight table before it looks at the anisotropy, and these weights come from
  // unrotated stations. The table may therefore exist only for a ratio of 1 or more.
  if ((m == 1 || m == 3) && anisotropyRatio >= 1.0f) {
    // The weights depend on the coordinates only, so they are computed once
    // when they fit; else every step weighs the stations the index finds.
    const int stations = stationSet(0).count;
    // The difference between a table with one entry and one with none leaves the bytes of a single
    // entry, without the fixed part for cells and stations.
    const std::int64_t perEntry =
        StationWeightTable::bytesFor(0, 1, stations) - StationWeightTable::bytesFor(0, 0, stations);
    // The fixed part is paid first and the rest divided by the entry size. With a budget of 100, a
    // fixed part of 40 and 8 per entry, (100 - 40) / 8 allows 7 entries; a fixed part above the
    // budget allows 0, not a negative number.
    const std::int64_t entries =
        std::max<std::int64_t>(0, budget - StationWeightTable::bytesFor(cells, 0, stations)) / perEntry;
    SharedWeightTable lists = shareOrBuildWeightTable(objectName, stationSet(0), idwSettings(), 1.0, *cellCoordX,
                                                      *cellCoordY, validColumnRange, nrows, ncols, entries);
    weightTable = std::move(lists.table);
    // A non-empty builtBy names the variable whose table is shared here. Its bytes are not added
    // to listBytesHeld, so that memory is counted once, by its builder.
    if (weightTable && !lists.builtBy.empty()) {
      os << "station weight lists of " << objectName << ": those of " << lists.builtBy << ", "
         << weightTable->entryCount() << " entries, " << megabytesOf(weightTable->byteCount()) << " MB\n";
    } else if (weightTable) {
      listBytesHeld += weightTable->byteCount();
      os << "station weight lists of " << objectName << ": " << weightTable->entryCount() << " entries, "
         << megabytesOf(weightTable->byteCount()) << " MB\n";
    } else {
      // Without a table the index is built over the same stations. Its station count then matches
      // that of the first file, which is how interpolateCells recognises that the row-wise search
      // is available.
      const double reach = idwReach(idwSettings());
      idwIndex.build(stationSet(0), reach, reach);
      os << "station weight lists of " << objectName << " would take "
         << megabytesOf(StationWeightTable::bytesFor(cells, lists.neededEntries, stations))
         << " MB, more than the "
         << megabytesOf(budget) << " MB they may take: weights are computed every step over the stations "
         << "within the search radius\n";
    }
  }
  if (m == 4) {
    // The table is built on coordX and coordY, the same coordinates that interpolateCells passes
    // to the Thiessen kernel, so listed and searched cells refer to the same points. If the build
    // fails, the table stays out of the byte count and the kernel searches all stations.
    if (nearestTable.build(stationSet(0), *coordX, *coordY, validColumnRange, nrows, ncols, budget)) {
      listBytesHeld += nearestTable.byteCount();
      os << "nearest-station lists of " << objectName << ": " << NearestStationTable::kListLength
         << " stations per cell, " << megabytesOf(nearestTable.byteCount()) << " MB\n";
    } else {
      os << "nearest-station lists of " << objectName << " would take "
         << megabytesOf(NearestStationTable::bytesFor(cells, stationSet(0).count)) << " MB, more than the "
         << megabytesOf(budget) << " MB they may take: every step searches all stations\n";
    }
  }
  // Reports the sum after both branches; it is 0 when only the index or no list was built.
  holdListMemory(listBytesHeld);
}

// Replaces only the station tables. The regression parameters are left alone, so values set
// through SetRegressionParameters survive, which they would not in buildKernelTables.
void meteointerpol::rebuildStationLists(std::int64_t budget) {
  releaseKernelTables();
  buildStationLists(budget);
}

// The byte count is handed back before it is cleared, and clearing it makes a second call give
// back 0 instead of the same bytes again.
void meteointerpol::releaseKernelTables() {
  weightTable.reset();
  nearestTable = NearestStationTable{};
  idwIndex = StationIndex{};
  releaseListMemory(listBytesHeld);
  listBytesHeld = 0;
}

// File j belongs to region j, starting at 1; files beyond the region count and regions beyond the
// file count are passed over.
void meteointerpol::takeRegressionRecords() {
  for (std::size_t j = 1; j < regressionFiles.size() && j < regressionParameters.size(); ++j) {
    const RegressionFileParameters& f = regressionFiles[j]->parameters;
    RegressionParameters& p = regressionParameters[j];
    p.a[1] = f.a1;
    p.a[2] = f.a2;
    p.a[3] = f.a3;
    p.b[1] = f.b1;
    p.b[2] = f.b2;
    p.b[3] = f.b3;
    p.h1 = f.h1;
    p.h2 = f.h2;
    p.c0 = f.c0;
    p.cx = f.cx;
    p.cy = f.cy;
    // Must come after the copying, since it examines the values just stored in p.
    markNonFiniteRegressionParameters(p, dataNodata);
  }
}

// The caller supplies the scratch buffer; interpolateCells sizes its own for the station count
// plus one. This call uses the unrotated stations and no table, unlike idwAt.
float meteointerpol::InterpolateIdw(int k, double* buffer, double x, double y) {
  return interpolateIdw(stationSet(k), idwSettings(), buffer, x, y);
}

float meteointerpol::InterpolateThiessen(int k, double* buffer, double x, double y) {
  return interpolateThiessen(stationSet(k), dataNodata, buffer, x, y);
}

float meteointerpol::InterpolateRegression(int row, int col, double x, double y, double z) {
  return interpolateRegression(regionLayers, regressionParameters.data(), dataNodata, row, col, x, y, z);
}

float meteointerpol::ScenarioValue(int row, int col, double x, double y) {
  return scenarioValue(scenarioSettings(), row, col, x, y);
}

// Picks the cheapest valid source for one cell: the weight table, then rotated stations for a
// ratio below 1, then the plain kernel. Cell and station positions must be in the same system, so
// the cell is taken from cellCoordX and cellCoordY, not from coordX and coordY.
float meteointerpol::idwAt(int k, int row, int col, double* buffer) const {
  const double x = static_cast<double>((*cellCoordX)[row][col]);
  const double y = static_cast<double>((*cellCoordY)[row][col]);
  // The table was built from station set 0, so its weights must not be applied to the values of
  // another file.
  if (k == 0 && weightTable)
    return weightTable->interpolate(row, col, stationFiles[0]->stationValues.data(), dataNodata);
  if (anisotropyRatio < 1.0f) {
    const StationSet plain = stationSet(k);
    const StationSet rotated{plain.count, plain.values, rotatedStationX[static_cast<std::size_t>(k)],
                             rotatedStationY[static_cast<std::size_t>(k)]};
    return interpolateIdwAnisotropic(rotated, idwSettings(), buffer, x, y);
  }
  return interpolateIdw(stationSet(k), idwSettings(), buffer, x, y);
}

// Gathers the state the cell rule uses into one input, so that a free point can be computed
// outside the grid loop. It takes currentDate and the station values as loaded, and so answers for
// the current step only.
float meteointerpol::InterpolateAtPoint(double* buffer, float x, float y, float z) {
  PointInterpolationInput in;
  in.interpolationMethod = interpolationMethod;
  for (int k = 0; k < 2; ++k) {
    in.stations[k] = stationSet(k);
    // The plain set is the default, so the rotated set is usable even where no rotated coordinates
    // exist; only x and y are replaced below, while count and values stay shared.
    in.rotatedStations[k] = in.stations[k];
    if (static_cast<std::size_t>(k) < rotatedStationX.size() && rotatedStationX[static_cast<std::size_t>(k)]) {
      in.rotatedStations[k].x = rotatedStationX[static_cast<std::size_t>(k)];
      in.rotatedStations[k].y = rotatedStationY[static_cast<std::size_t>(k)];
    }
  }
  in.idw = idwSettings();
  // The member counts from 1 and the input from 0: tables 1 to 4 go to slots 0 to 3.
  for (std::size_t g = 1; g < lookupStations.size() && g <= 4; ++g) in.lookupStations[g - 1] = lookupStations[g].rows();
  in.anisotropySlope = anisotropySlope;
  in.idwFraction = idwFraction;
  in.layers = &regionLayers;
  in.regression = regressionParameters.data();
  in.coordX = coordX;
  in.coordY = coordY;
  in.elevationGrid = elevationGrid;
  in.ncols = ncols;
  in.nrows = nrows;
  in.xll = xll;
  in.yll = yll;
  in.cellSize = cellSize;
  in.limits = resultLimits();
  in.scenario = scenarioSettings();
  in.day = static_cast<int>(currentDate.day);
  in.month = static_cast<int>(currentDate.month);
  return interpolateAtPoint(in, buffer, x, y, z);
}

// An unknown region is answered with default parameters and method 0 instead of an access outside
// the vector.
void meteointerpol::GetRegressionParameters(int r, float& lower, float& upper, float intercepts[4],
                                            float slopes[4]) const {
  const bool known = r >= 1 && static_cast<std::size_t>(r) < regressionParameters.size();
  getRegressionParameters(known ? regressionParameters[static_cast<std::size_t>(r)] : RegressionParameters{},
                          known ? interpolationMethod : 0, dataNodata, lower, upper, intercepts, slopes);
}

void meteointerpol::SetRegressionParameters(int r, const float intercepts[4], const float slopes[4],
                                            float upper) {
  // Region 0 and regions beyond the vector are ignored silently. An accepted change lives only in
  // regressionParameters and is overwritten when buildKernelTables takes the file records again.
  if (r < 1 || static_cast<std::size_t>(r) >= regressionParameters.size()) return;
  setRegressionParameters(regressionParameters[static_cast<std::size_t>(r)], intercepts, slopes, upper);
}

// The order matters: the date is checked before anything changes, scenario inputs and grids are
// brought up to date next, then the cells are computed, and the statistics take the finished grid
// last.
void meteointerpol::InterpolateTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                        std::int64_t year) {
  const ModelDate step{hour, day, month, year};
  std::ostream& os = console();
  // currentDate belongs to the record this variable has loaded. Any difference from the model's
  // step ends in an error, since the values would otherwise be applied to the wrong hour.
  if (year != currentDate.year || month != currentDate.month || day != currentDate.day ||
      hour != currentDate.hour) {
    os << kRuleOf77 << "\nerror in date columns of " << objectName
       << "\n\nfirst Meteo data set (this is the set from which data is get:\n";
    printDate(os, step);
    os << ". h\n\nbut in " << objectName << ":\n";
    printDate(os, currentDate);
    os << ". h\n\n" << kRuleOf77 << "\n";
    throwCode(kErrInputDates);
  }
  // An interval below 1 counts as 1 (no division by zero).
  if (progressLineDue(hour, day, hourShift, consoleInterval)) {
    os << std::setw(20) << objectName << std::setw(0) << " " << day << "." << month << "." << year << " "
       << hour << ". h " << (SzenUse == 1 ? "using scenarios!" : "") << "\n";
  }
  if (SzenUse == 1) {
    if (SzenMeth == 5 || SzenMeth == 6) {
      // The scaling grid is monthly, so it is read again only when the month changes, not at every
      // step.
      if (month != scalingGridMonth) {
        // Maps the month into 1 to 12: 12 gives 11 % 12 + 1 = 12, and 13 gives 12 % 12 + 1 = 1.
        scalingGridMonth = static_cast<int>((month - 1) % 12 + 1);
        // The old grid and its pool entry go before the new grid is read and registered under the
        // same name. An entry of 0 means nothing has been registered yet.
        FreeMatrix(scalingGrid);
        if (scalingGridEntry > 0) ReleaseGrid(scalingGridEntry);
        // at() throws if no name was given for this month.
        const std::string& file = scalingGridNames.at(static_cast<std::size_t>(scalingGridMonth));
        ReadDeclaredGrid(file, scalingGrid, 1, true, true, "scalinggrid_" + objectName, scalingGridHolds(),
                         "read for " + std::to_string(day) + "." + std::to_string(month) + "." +
                             std::to_string(year) + " " + std::to_string(hour) + " h");
        RegisterGrid(scalingGridEntry, file, &scalingGrid, nullptr, 0, "scalinggrid_" + objectName, 0);
      }
    } else {
      ScenarioSettings s = scenarioSettings();
      updateScenarioDayValues(s, static_cast<int>(day), static_cast<int>(month));
    }
  }
  // Methods 7 to 9 have their raw values in resultGrid when interpolateCells starts, and it
  // overwrites them in place. Both calls must therefore come before it, and it must not run twice
  // on the same raw values.
  if (interpolationMethod == 7 || interpolationMethod == 8) splineStep();
  if (interpolationMethod == 9) readStepGrid();
  if (statistics) statistics->BeginStep();
  interpolateCells();
  addStepToStatistics();
}

// Without a grid list resultGrid is left as it is. The default interrupt handler is active only
// for the read, so the program's own must be installed again right after it.
void meteointerpol::readStepGrid() {
  if (!gridList) return;
  RestoreDefaultInterruptHandler();
  ReadGrid(gridList->gridFileName, resultGrid, 1, false, false);
  InstallInterruptHandler();
  // Read anew every step, the grid keeps to what the variable and its
  // readers declared, in their unit: the value read times the scaling factor.
  const GridPoolEntry& e = (*gridPool)[resultEntry];
  if (e.declared)
    checkGridCells(console(), objectName, gridList->gridFileName, resultGrid, *zoneGrid, nrows, ncols, nodata,
                   e.holds, "read for " + dateText(currentDate) + " h", scalingFactor);
}

// Each cell goes through the same chain: kernel value, else the value kept from an earlier step,
// else the missing marker; then scaling and limits, then the scenario. Rows are shared out among
// threads, and each row is written by one thread alone.
void meteointerpol::interpolateCells() {
  const int m = interpolationMethod;
  const float dn = dataNodata;
  const float marker = missingMarker(dn);
  const ResultLimits limits = resultLimits();
  const ScenarioSettings scenario = scenarioSettings();
  const bool scenarioOn = SzenUse == 1;
  const StationSet first = stationSet(0);
  const RegressionParameters* params = regressionParameters.data();
  const FloatMatrix& zones = *zoneGrid;

  // All valid stations report the same value (a dry step, say): no kernel is
  // needed. Not so for methods 6 and 8, whose second file (the elevation
  // gradient) still varies the result when the first file is uniform; in
  // method 3 the value only takes the place of the inverse distance, and the
  // regression is mixed in as on every other step.
  const bool stationMethod = m == 1 || m == 3 || m == 4 || m == 5 || m == 7;
  const bool allEqual = stationMethod && !stationFiles.empty() && stationFiles[0]->allValuesEqual != 0;
  float equalValue = marker;
  bool equalValid = false;
  if (allEqual) {
    // The first valid station stands for all. If every station is missing, equalValid stays false
    // and the cells count as having no value, except in method 3, where the regression may still
    // give one.
    for (int i = 1; i <= first.count; ++i) {
      if (isValidValue(first.values[i], dn)) {
        equalValue = static_cast<float>(first.values[i]);
        equalValid = true;
        break;
      }
    }
  }

  // The scratch must be prepared for this same number, because the threads index it by their own
  // number. One extra element per buffer allows for stations counting from 1.
  const int threads = threadsForTeam(modelCellCount >= kMinCellsForThreads);
  prepareThreadScratch(threads, static_cast<std::size_t>(first.count) + 1);
  // Inverse distance row by row: from the lists, else over the stations the
  // index finds near each group of cells (isotropic form only).
  const bool indexed = anisotropyRatio >= 1.0f && idwIndex.stationCount() == first.count;
  // If neither a table nor a matching index exists, as with an anisotropy ratio below 1, the cell
  // loop calls idwAt for each cell instead.
  const bool idwRows = (m == 1 || m == 3) && !allEqual && (weightTable || indexed);
  // Taken once before the parallel region, so the threads only read it.
  if (idwRows && weightTable) listStepValues.take(first.values, first.count, dn);
  const IdwSettings idw = idwSettings();
  const StationSet rotated[2] = {rotatedStationSet(0), rotatedStationSet(1)};
  // A spline gap holds the grid's no-data, or the splines' own where the
  // second pass found no value.
  auto splineHasValue = [&](float v) { return v != nodata && v > kSplineGapBelow; };

  const bool keepsEarlier = keepsEarlierValues();
  long cellsWithoutValue = 0;
  long cellsKeepingEarlier = 0;

  std::ostream& os = console();
  // An exception must not leave an OpenMP loop body. The trap catches it within its row, and
  // rethrowIfFailed raises it again after the threads have joined.
  ParallelErrorTrap trap(os);
#pragma omp parallel num_threads(threads)
  {
    const auto thread = static_cast<std::size_t>(omp_get_thread_num());
    double* buffer = threadScratch[thread].data();
    float* rowIdw = threadRowValues[thread].data();
    std::vector<std::int32_t>& candidates = threadCandidates[thread];
#pragma omp for schedule(runtime) reduction(+ : cellsWithoutValue, cellsKeepingEarlier)
    for (int r = 1; r <= nrows; ++r) {
      trap.run([&] {
        const ColumnRange range = validColumnRange[r];
        if (!rowHasCells(range)) return;
        float* cells = resultGrid[r];
        // A null pointer stands for a method that keeps no earlier values, so every use of own
        // below is guarded by it.
        float* own = keepsEarlier ? ownValues[r] : nullptr;
        if (idwRows && weightTable) {
          weightTable->interpolateRow(r, range.first, range.last, listStepValues, rowIdw);
        } else if (idwRows) {
          idwRowIndexed(idwIndex, first, idw, 1.0, (*cellCoordX)[r], (*cellCoordY)[r], range.first, range.last,
                        candidates, rowIdw);
        }
        for (int c = range.first; c <= range.last; ++c) {
          // No-data is written to both grids: cells outside the model then hold it in the result,
          // and the test for an earlier value fails for them.
          if (zones[r][c] == nodata) {
            cells[c] = nodata;
            if (own != nullptr) own[c] = nodata;
            continue;
          }
          // These coordinates serve the regression, nearest station and scenario; the inverse
          // distance and bilinear kernels take cellCoordX and cellCoordY instead.
          const double xp = static_cast<double>((*coordX)[r][c]);
          const double yp = static_cast<double>((*coordY)[r][c]);
          // A cell without a value of its own this step keeps the value of the
          // step before as it is (scaling it again would compound step by
          // step); only before the first step, when it has none, it takes the
          // missing marker through the limits, which may replace it.
          const bool noValue = (m == 2 && !regressionUsable(regionLayers, params, r, c, dn)) ||
                               (allEqual && !equalValid && m != 3);
          // No-data in ownValues marks a cell that has not had its first value yet, so ownValues
          // must hold it before the first step.
          const bool earlierValue = own != nullptr && own[c] != nodata;
          if (noValue && earlierValue) {
            ++cellsKeepingEarlier;
            cells[c] = own[c];
            continue;
          }
          float v = marker;
          if (noValue) {
            // nothing to compute: the marker goes through the limits below
          } else if (m == 2) {
            v = interpolateRegression(regionLayers, params, dn, r, c, xp, yp,
                                      static_cast<double>((*elevationGrid)[r][c]));
          } else if (allEqual && m != 3) {
            v = equalValue;
          } else if (m == 1 || m == 3) {
            // The sources are tried in order of cost: the common value, the row computed above,
            // then a single cell. In method 3 this is only one part of the mix.
            const float i = allEqual ? equalValue : idwRows ? rowIdw[c] : idwAt(0, r, c, buffer);
            v = i;
            if (m == 3) {
              // A region without usable regression passes the marker together with usable = false,
              // so the mix is told not to rely on reg.
              const bool usable = regressionUsable(regionLayers, params, r, c, dn);
              const float reg = usable ? interpolateRegression(regionLayers, params, dn, r, c, xp, yp,
                                                               static_cast<double>((*elevationGrid)[r][c]))
                                       : marker;
              v = mixIdwRegression(i, reg, usable, idwFraction, dn);
            }
            if (searchRadiusWarnings != 0 && !allEqual && !isValidValue(i, dn)) {
              // One whole line at a time, so that lines of several threads do not mix.
#pragma omp critical(meteoint_warning)
              os << (m == 1 ? "bei x=" : "x=") << (*cellCoordX)[r][c] << ", y=" << (*cellCoordY)[r][c]
                 << " " << kNoStationInRadius << "\n";
            }
          } else if (m == 4) {
            v = nearestTable.empty() ? interpolateThiessen(first, dn, buffer, xp, yp)
                                     : nearestTable.interpolate(r, c, first, dn, buffer, xp, yp);
          } else if (m == 5 || m == 6) {
            const CornerStations corners = cornersAt(r, c);
            const double xk = static_cast<double>((*cellCoordX)[r][c]);
            const double yk = static_cast<double>((*cellCoordY)[r][c]);
            v = interpolateBilinear(rotated[0], idw, corners, buffer, xk, yk);
            // The second file gives a gradient that is multiplied by the elevation: a base of 5, a
            // gradient of -0.0065 and 1000 of elevation give 5 - 6.5 = -1.5.
            if (m == 6)
              v = v + (*elevationGrid)[r][c] * interpolateBilinear(rotated[1], idw, corners, buffer, xk, yk);
          } else if (m == 7 || m == 8) {
            // cells[c] still holds the spline result here and is replaced at the end of the loop
            // body, so it must be read first.
            const float u = cells[c];
            const float w = m == 8 ? secondSplineGrid[r][c] : 0.0f;
            if (splineHasValue(u) && splineHasValue(w)) {
              v = m == 8 ? u + w * (*elevationGrid)[r][c] : u;
            } else {
              // A gap in either spline grid falls back to inverse distance from the first file. No
              // weight table is built for methods 7 and 8, so idwAt computes the weights directly.
              v = idwAt(0, r, c, buffer);
            }
          } else if (m == 9) {
            v = cells[c];
          }
          // Catches cells whose kernel ran but found nothing, such as one with no station in its
          // radius. A kept value skips the scaling below; without one, the marker goes on through
          // it.
          if (!isValidValue(v, dn)) {
            if (earlierValue) {
              ++cellsKeepingEarlier;
              cells[c] = own[c];
              continue;
            }
            ++cellsWithoutValue;
          }
          v = scaleAndLimit(v, limits);
          // The scenario comes after the limits, so its result is not limited again.
          if (scenarioOn) v = applyScenario(v, scenarioValue(scenario, r, c, xp, yp), SzenMeth);
          cells[c] = v;
          // The finished value is stored, so keeping it later needs no further work. With a factor
          // of 1.1, a value of 10 is stored as 11, and a following step without stations gives 11,
          // not 12.1.
          if (own != nullptr) own[c] = v;
        }
      });
    }
  }
  trap.rethrowIfFailed();
  // Said where a stretch of such steps begins; the state carries whether the
  // last step was one, so that a run going on from it says what the whole run says.
  if (cellsKeepingEarlier > 0 && !keptEarlierLastStep) {
    os << "\nwarning: " << objectName << ": " << cellsKeepingEarlier << " cells have no station value on ";
    printDate(os, currentDate);
    os << ". h; they keep the value of an earlier step until they have one of their own\n";
  }
  // Set after the test above, which needs the state of the previous step. With 0, 5, 7, 0 and 3
  // kept cells in five steps, the warning appears in the second and the fifth.
  keptEarlierLastStep = cellsKeepingEarlier > 0;
  if (cellsWithoutValue > 0 && !missingValuesNoted) {
    // The flag is not cleared here, so this warning is given once and not for each later step with
    // such cells.
    missingValuesNoted = true;
    os << "\nwarning: " << objectName << ": " << cellsWithoutValue << " cells have no station value on ";
    printDate(os, currentDate);
    os << ". h and no value of an earlier step to keep; they take the missing marker " << marker
       << " through the scaling and the limits\n";
  }
}

// Completes the step opened by BeginStep in InterpolateTimeStep and has to follow
// interpolateCells, since it sums up resultGrid.
void meteointerpol::addStepToStatistics() {
  if (!statistics) return;
  statisticsRows.addStep(*statistics, resultGrid);
  statistics->EndStep(currentDate.year, currentDate.month, currentDate.day, currentDate.hour);
}

// Must run before the parallel region, because resizing would move buffers that threads are using.
// Buffers only grow, so repeated steps of the same size allocate nothing.
void meteointerpol::prepareThreadScratch(int team, std::size_t stationScratch) {
  const auto threads = static_cast<std::size_t>(team);
  // Columns count from 1: 100 columns need 101 elements for index 100 to be valid.
  const std::size_t rowSize = static_cast<std::size_t>(std::max(ncols, 0)) + 1;
  if (threadScratch.size() < threads) threadScratch.resize(threads);
  if (threadRowValues.size() < threads) threadRowValues.resize(threads);
  if (threadCandidates.size() < threads) threadCandidates.resize(threads);
  for (std::size_t t = 0; t < threads; ++t) {
    if (threadScratch[t].size() < stationScratch) threadScratch[t].assign(stationScratch, 0.0);
    if (threadRowValues[t].size() < rowSize) threadRowValues[t].assign(rowSize, 0.0f);
    // Only capacity is reserved; the list stays empty until the row search fills it.
    if (threadCandidates[t].capacity() < stationScratch) threadCandidates[t].reserve(stationScratch);
  }
}

// Writes through the pool entry, so the output holds whatever other modules have added to that
// grid in place by then, unlike ownValues.
void meteointerpol::WriteResultGrid() { OutputGrid(resultEntry); }

}  // namespace tarnu
