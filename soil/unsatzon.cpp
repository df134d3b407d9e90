// Unsaturated zone: construction order, getters, and the groundwater-table operations on the module's grids.
#include "soil/unsatzon.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

#include "control/soil_table.h"
#include "control/soil_type.h"
#include "framework/errors.h"
#include "framework/gridpool.h"
#include "framework/parallel_rows.h"
#include "soil/groundwater_table.h"

namespace tarnu {

// Construction runs inside guardConstruction and stops early for an inactive module: construct(),
// the column tables and the step work are then skipped. Methods that touch grids therefore test
// active, and some also constructed_, before they do anything.
unsatzonmodellklasse::unsatzonmodellklasse(const ModuleContext& ctx, const IrrigationType* irrigationTable,
                                           const UnsatSection* section)
    : teilmodellklasse(ctx),
      irrigationTable_(irrigationTable),
      statisticsRegistry_(ctx.statisticsRegistry),
      statisticsCapacity_(ctx.statisticsCapacity) {
  guardConstruction(*ctx.err, console(), [&] {
    AnnounceSection();
    // A section handed in by the caller is copied and the control file is not read for it; only a
    // null pointer leads to reading it here.
    section_ = section != nullptr ? *section : readUnsatSection(controlFilePath, optionsTaken);
    section_.reportStopIn(UnsatSection::Part::Head, console());
    active = section_.active;
    timeInterval = section_.timeInterval;
    CheckSectionHead(options());
    if (active == 0) return;
    construct();
    const int landuseCount = landuseTable != nullptr ? landuseTable[0].GetCode() : 0;
    // Row 0 of the soil and land-use tables carries the number of entries. Without a land-use
    // table the count passed is 0.
    columnTables = SoilColumnTables::build(soilTable, soilTable[0].code, landuseTable, landuseCount, maxLayers);
    prepareStepWork(omp_get_max_threads());
    // Set last, so it vouches that grids, column tables and step work all exist. ReleaseMemory
    // relies on it to decide whether there are results worth writing.
    constructed_ = true;
  });
}

// Writes what the run still holds, then lets go of it. Each output has to come before its data are
// released, and the base class is released last. An inactive module only closes its control file
// and releases the base part.
void unsatzonmodellklasse::ReleaseMemory() {
  if (active != 0) {
    const bool wasInitialised = initialized != 0 && constructed_;
    // The state-file block is written just before this (WriteStorage), after routing's block.
    glacierSubbasin.clear();
    // clear() alone keeps the capacity; shrink_to_fit asks for the memory itself to be given back.
    glacierSubbasin.shrink_to_fit();
    if (wasInitialised) {
      writeEndOfRunLines();
      writeBaseflowState();
    }
    ReleaseTracers();
    optionText.clear();
    if (controlRow > 0) {
      if (wasInitialised) flushControlPointBuffers();
      // Assigning an empty buffer drops the contents, so the flush above has to run first or the
      // remaining rows would be lost.
      for (ControlPointBuffer& b : controlPointBuffers) b = ControlPointBuffer{};
    }
    // Each statistic writes its remaining rows as it goes.
    for (UnsatStatistic k : {UnsatStatistic::INFEX, UnsatStatistic::QD, UnsatStatistic::QI, UnsatStatistic::QB,
                             UnsatStatistic::GWIN, UnsatStatistic::GWEX, UnsatStatistic::Qg, UnsatStatistic::SB_1,
                             UnsatStatistic::SB_2, UnsatStatistic::ROOT, UnsatStatistic::GWSTAND, UnsatStatistic::GWN,
                             UnsatStatistic::INFILT, UnsatStatistic::MACRO, UnsatStatistic::SUBSTEPS,
                             UnsatStatistic::QDRAIN, UnsatStatistic::POND}) {
      StatisticsFile& s = statistics_[static_cast<std::size_t>(k)];
      if (s.statistic) s.statistic->FlushAndRelease();
    }
  }
  if (controlFile != nullptr) {
    std::fclose(controlFile);
    // Reset to null so that a second call does not close the same handle twice.
    controlFile = nullptr;
  }
  modelobject::ReleaseMemory();
}

// The step's own output of "baseflow" comes before the groundwater module replaces it by the
// rate the next step drains with [m/s]. A grid written for the end of the run is the state a
// later run starts from (readgrid 1 or 3, which divides it by the step), so it is written again
// from the grid as the run left it, in the file's unit [mm per step].
void unsatzonmodellklasse::writeBaseflowState() {
  const GridLine& line = gridLines_[static_cast<std::size_t>(UnsatGridLine::DELTAGW)];
  // The last digit of the write code decides: 3, 13 or 23 pass, 31 does not. Without the
  // groundwater model nothing replaces the step's baseflow, so no second write is needed.
  if (groundwaterActive == 0 || line.writeCode % 10 != 3) return;
  // Minutes to seconds (60) times metres to millimetres (1000). With a 60-minute step the factor
  // is 3,600,000, so 1e-8 m/s becomes 0.036 mm per step.
  const float perStep = timeInterval * 60000.0f;  // the reader's divisor
  // The conversion goes into a separate grid, so baseflow itself stays in m/s.
  FloatMatrix state = zeroGrid();
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c)
      if (isModelCell(r, c)) state[r][c] = baseflow[r][c] * perStep;
  WriteGrid(line.fileName, state);
}

void unsatzonmodellklasse::flushControlPointBuffers() {
  // Without a control point there is nothing to write. FlushBuffers calls this without testing
  // controlRow itself, so the test belongs here.
  if (controlRow <= 0) return;
  for (int k = 0; k < kControlPointFileCount; ++k)
    WriteControlPointBuffer(controlPointBuffers[static_cast<std::size_t>(k)], controlPointFirstValue(k),
                            controlPointLastValue(k));
}

// Writes out buffered rows during the run but keeps the statistics objects alive, unlike
// ReleaseMemory, which flushes and releases them.
void unsatzonmodellklasse::FlushBuffers() {
  if (!active) return;
  flushControlPointBuffers();
  writeTracerControlPointBuffers(false);
  for (UnsatStatistic k : {UnsatStatistic::QD, UnsatStatistic::QI, UnsatStatistic::QB, UnsatStatistic::GWIN,
                           UnsatStatistic::GWEX, UnsatStatistic::Qg, UnsatStatistic::SB_1, UnsatStatistic::SB_2,
                           UnsatStatistic::ROOT, UnsatStatistic::GWSTAND, UnsatStatistic::GWN, UnsatStatistic::INFILT,
                           UnsatStatistic::MACRO, UnsatStatistic::SUBSTEPS, UnsatStatistic::INFEX,
                           UnsatStatistic::POND, UnsatStatistic::QDRAIN}) {
    StatisticsFile& s = statistics_[static_cast<std::size_t>(k)];
    if (s.statistic) s.statistic->WriteBufferedRows();
  }
  // Tracer blocks count from 1; starting there also makes the loop do nothing when the vector is
  // empty.
  for (std::size_t t = 1; t < tracerBlocks.size(); ++t)
    if (tracerBlocks[t].concentrationStatistics) tracerBlocks[t].concentrationStatistics->WriteBufferedRows();
}

// Ranks the zone grid's codes and publishes the result through plain members. The grid's file name
// is kept because soilOfCell names it in its error message.
void unsatzonmodellklasse::RankZones() {
  // Sub-basin codes; the ranking refuses codes it cannot take.
  const Holds codes = Holds::values();
  const int entry = RequireGrid("zonegrid_soilmodel", codes);
  const FloatMatrix* grid = requireGridData(*this, "zonegrid_soilmodel", codes);
  zoneGridFileName_ = (*gridPool)[entry].fileName;
  zones_ = rankSoilZones(console(), *grid, validColumnRange, relCellArea, ncols, nrows, nodata, cellSize,
                         zoneGridFileName_, objectName, controlFilePath);
  // The cell grid is moved out of zones_, so from here on zone_ is the one to read, not
  // zones_.cells.
  zone_ = std::move(zones_.cells);
  zones_.ranking.zoneTable[0].code = 1.0;
  // These two pointers look into vectors owned by zones_. Resizing or replacing those vectors
  // makes them dangle, so they must be fetched again after any such change, as a new ranking does
  // here.
  zoneTable = zones_.ranking.zoneTable.data();
  zoneCodeIndex = zones_.ranking.zoneCodeIndex.data();
  zoneCount = zones_.ranking.zoneCount;
  maxZoneCode = zones_.ranking.maxZoneCode;
}

namespace {
[[noreturn]] void tableMissing(std::ostream& out, const char* name) {
  out << name << " not initialized (may be, tracer module not linked? -> programmers error!)\n";
  throwCode(kErrUnsatTableMissing);
}
// Tests for an empty table before looking at row 0, since indexing an empty table is not valid.
// Both failures end in a throw, so a returned pointer always refers to a table with a row 0.
DischargeTable* checkedTable(std::ostream& out, DischargeTable& t, const char* name, const char* row0Name) {
  if (t.empty()) tableMissing(out, name);
  if (t[0] == nullptr) tableMissing(out, row0Name);
  return &t;
}
}  // namespace

// The four getters give null for an inactive module, which the caller has to expect, and throw
// when the module is active but the table was never set up.
DischargeTable* unsatzonmodellklasse::GetQg() { return active ? checkedTable(console(), Qg, "Qg", "Qg[0]") : nullptr; }
DischargeTable* unsatzonmodellklasse::GetQD() { return active ? checkedTable(console(), QD, "QD", "QD[0]") : nullptr; }
DischargeTable* unsatzonmodellklasse::GetQI() { return active ? checkedTable(console(), QI, "QI", "QI[0]") : nullptr; }
DischargeTable* unsatzonmodellklasse::GetQBb() {
  return active ? checkedTable(console(), QBb, "QBb", "QBb[0]") : nullptr;
}

// Without a grid of relative cell areas each cell counts in full, with weight 1.
float unsatzonmodellklasse::cellWeight(int row, int column) const {
  return relCellArea != nullptr ? (*relCellArea)[row][column] : 1.0f;
}

const SoilType& unsatzonmodellklasse::soilOfCell(int row, int column) const {
  const float v = (*soilTypes_)[row][column];
  const int count = soilTable[0].code;
  const int index = static_cast<int>(v);
  // Codes run from 1 to count and fractions are cut off. With 5 soils, 0.9 is refused, 5.9 gives
  // soil 5 and 6.0 is refused. Row 0 is thus never handed out as a soil.
  if (!(v >= 1.0f) || index > count) {
    // A cell of the soil model's zone grid outside the cells whose soil code was checked.
    console() << "in modul " << objectName << ":\nthe cell (row " << row << ", column " << column
              << ") of the zone grid " << zoneGridFileName_ << " has no soil type in soil_types (" << v << ")\n";
    throwCode(kErrSoilCodeMissing);
  }
  return soilTable[index];
}

// Fills maxPumping cell by cell with the pore volume that can drain between the groundwater layer
// and the soil's lowest layer, then lets the baseflow lower the limit of the well cells.
void unsatzonmodellklasse::CalcDrainablePoreVolume() {
  if (!active || !constructed_ || irrigationTable_ == nullptr) return;
  // An exception must not leave an OpenMP region. The trap catches it inside the row and rethrows
  // it after the loop, on the calling thread.
  ParallelErrorTrap trap(console());
  // Widened before multiplying: 50,000 by 50,000 cells is 2.5 billion, more than a 32-bit int
  // holds.
  const bool team = static_cast<std::int64_t>(nrows) * ncols >= kMinCellsForThreads;
#pragma omp parallel for schedule(runtime) if (team)
  for (int r = 1; r <= nrows; ++r)
    trap.run([&] {
      for (int c = 1; c <= ncols; ++c) {
        if (!isModelCell(r, c)) {
          maxPumping[r][c] = nodata;
          continue;
        }
        const SoilType& soil = soilOfCell(r, c);
        maxPumping[r][c] = static_cast<float>(
            drainablePoreVolume(soil, static_cast<int>(groundwaterLevel[r][c]), soil.layerCount));
      }
    });
  trap.rethrowIfFailed();
  // Has to follow the loop, because the cap may start from the maxPumping values just computed.
  capWellsByBaseflow();
}

// Limits pumping in well cells to what the sub-basin's baseflow can supply. It returns before
// looking for the grid when the groundwater model runs or no sub-basin has a well weight.
void unsatzonmodellklasse::capWellsByBaseflow() {
  // Before the first step no baseflow is known: the drainable pores alone cap it.
  if (groundwaterActive != 0 || wellWeight_.empty()) return;
  bool wells = false;
  for (double w : wellWeight_) wells = wells || w > 0.0;
  if (!wells) return;
  // Rows and columns count from 1, so a flat row needs ncols + 1 places and cell (r, c) sits at r
  // * across + c.
  const std::size_t across = static_cast<std::size_t>(ncols) + 1;
  if (wellCapGrid_ == nullptr) {
    wellCapGrid_ = optionalGrid("Max_Pumping", Holds::values().atLeast(0.0));  // [mm]
    if (wellCapGrid_ == nullptr) return;
    // A grid other than maxPumping is overwritten with the caps below, so its given values are
    // saved once. With 5 mm given and caps of 2 and then 8, the limit goes to 2 and back to 5;
    // without the copy it would stay at 2.
    if (wellCapGrid_ != &maxPumping) {
      wellCapGiven_.assign((static_cast<std::size_t>(nrows) + 1) * across, 0.0f);
      for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) wellCapGiven_[static_cast<std::size_t>(r) * across + static_cast<std::size_t>(c)] = (*wellCapGrid_)[r][c];
    }
  }
  FloatMatrix& limit = *wellCapGrid_;
  const bool given = !wellCapGiven_.empty();
  const bool team = static_cast<std::int64_t>(nrows) * ncols >= kMinCellsForThreads;
#pragma omp parallel for schedule(runtime) if (team)
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) {
      if (!isModelCell(r, c) || !isWellCell(r, c)) continue;
      const int j = subbasinOfCell(r, c);
      // Must come before the conversion to an unsigned index, where a negative number would turn
      // into a huge one.
      if (j < 1) continue;
      const std::size_t u = static_cast<std::size_t>(j);
      const double weight = baseflowWeight_[u];
      // Guards the division below; a sub-basin without baseflow weight leaves its wells' limit
      // unchanged.
      if (!(weight > 0.0)) continue;
      // The QB sums hold the baseflow less the wells: with them it is the baseflow the cells gave.
      const double gave = (baseflowSum_[u] + wellSum_[u]) / weight;
      const double cap = wellCapFromBaseflow(gave, wellsOwed_[u], weight, wellWeight_[u]);
      // The starting limit is never an already capped value: it is either the saved grid or
      // maxPumping, which CalcDrainablePoreVolume has just refilled.
      const float own = given ? wellCapGiven_[static_cast<std::size_t>(r) * across + static_cast<std::size_t>(c)] : maxPumping[r][c];
      // Float millimetres rounded down: the cap never exceeds what the baseflow gave.
      limit[r][c] = std::min(own, std::nextafter(static_cast<float>(cap), 0.0f));
    }
}

// Sets the groundwater of each model cell to an externally given table and records the resulting
// water balance. The first call also switches CalcGroundwaterTableChange to its external-table
// branch for good.
void unsatzonmodellklasse::ApplyExternalGroundwaterTable(int) {
  if (!active || !constructed_) return;
  if (externalTableApplied == 0) {
    gwStorageCoefficient_ = optionalGrid("gw_storage_coeff_1", Holds::values().within(Bounds::share()));
    externalTableApplied = 1;
  }
  const int L = maxLayers;
  ParallelErrorTrap trap(console());
  const bool team = static_cast<std::int64_t>(nrows) * ncols >= kMinCellsForThreads;
#pragma omp parallel if (team)
  {
    // Declared inside the parallel region but outside the loop: each thread owns one vector and
    // allocates it once, not per cell.
    std::vector<double> drained(static_cast<std::size_t>(L) + 1);  // per thread
#pragma omp for schedule(runtime)
    for (int r = 1; r <= nrows; ++r)
      trap.run([&] {
        for (int c = 1; c <= ncols; ++c) {
          if (!isModelCell(r, c)) {
            balance[r][c] = nodata;
            baseflow[r][c] = nodata;
            groundwaterDistance[r][c] = nodata;
            continue;
          }
          const float te = gwTableExtern[r][c];
          // A value at or below nodata means no table is given here. The balance is 0 and the cell
          // keeps its own groundwater level, distance and baseflow.
          if (te <= nodata) {
            balance[r][c] = 0.0f;
            continue;
          }
          const SoilType& soil = soilOfCell(r, c);
          // Refilled for each cell, since the soil can differ from one cell to the next.
          for (int l = 1; l <= L; ++l)
            drained[static_cast<std::size_t>(l)] = soil.GetWaterContentAtSuction(l, kDrainedSuction);
          const float* z = geodeticHeads[r][c];
          const SoilColumn col{L, z, soil.thickness.data(), soil.theta_sat.data()};
          // The distance is counted from the surface, negative downward: a surface at 100 m and a
          // distance of -2.5 give a table at 97.5 m. The last assignment of the loop body is the
          // inverse.
          const double tc = static_cast<double>(z[0]) + static_cast<double>(groundwaterDistance[r][c]);
          const ExternalTableResult res = applyExternalTable(col, drained.data(), theta[r][c],
                                                             static_cast<int>(groundwaterLevel[r][c]), tc,
                                                             static_cast<double>(te));
          // The table the calculation settled on replaces the given one, so level, distance and
          // gwTableExtern describe the same state.
          gwTableExtern[r][c] = static_cast<float>(res.table);
          balance[r][c] = static_cast<float>(res.balance);
          groundwaterLevel[r][c] = static_cast<float>(res.layer);
          baseflow[r][c] = 0.0f;
          groundwaterDistance[r][c] = static_cast<float>(res.table - static_cast<double>(z[0]));
        }
      });
  }
  trap.rethrowIfFailed();
}

// Gives the cell's groundwater recharge for a sub-step. Normally it takes the storage change from
// the table's movement and combines it with the boundary fluxes.
double unsatzonmodellklasse::CalcGroundwaterTableChange(int row, int column, int i, int e, double o, double a,
                                                        double dt, double subStepScale, const double* theta0,
                                                        const double* thetaNow, const double* filled,
                                                        const double* qDownCell, double reinfiltration,
                                                        double exfiltration) {
  // With an external table the recharge comes from the flux out of the layer above e. For e = 1
  // there is no such layer, so 0 is passed rather than the surface flux in element 0.
  if (externalTableApplied != 0) return externalTableRecharge(e, e >= 2 ? qDownCell[e - 1] : 0.0, subStepScale);
  const SoilType& soil = soilOfCell(row, column);
  const SoilColumn col{maxLayers, geodeticHeads[row][column], soil.thickness.data(), soil.theta_sat.data()};
  const double v = tableMovementStorage(col, theta0, thetaNow, filled, i, e, o, a, dt);
  const RechargeFluxes f{filled[0], static_cast<double>(baseflow[row][column]), exfiltration, reinfiltration};
  return tarnu::groundwaterRecharge(v, f, groundwaterActive != 0, subStepScale);
}

// Computes both directions of exchange between river and soil column: first water leaving to the
// river (sink), then river water entering (source). The second is limited by what the channel
// still carries.
void unsatzonmodellklasse::CalcRiverExchange(double dt, int row, int column, int g, double* source, double* sink,
                                             const double* theta0, const double* thetaBar,
                                             const float* hydraulicHead, double& reinfiltration,
                                             double& exfiltration) {
  const int L = maxLayers;
  // Cleared before any return, so a cell without exchange never shows the caller values left from
  // another cell.
  for (int l = 0; l <= L; ++l) source[l] = sink[l] = 0.0;
  reinfiltration = exfiltration = 0.0;
  if (surfaceWaterInteraction < 1 || riverDepth_ == nullptr || riverWidth_ == nullptr) return;
  const bool lakeCell = lakeCodes_ != nullptr && (*lakeCodes_)[row][column] != nodata;
  const double pond = pondingStorage ? static_cast<double>(pondingStorage[row][column]) : 0.0;
  if (!exchangesWithRiver(lakeModelActive, lakeCell, pond)) return;
  // Most cells hold no river: they exchange nothing, and need none of the contents below.
  if (!((*riverDepth_)[row][column] > 0.0f && (*riverWidth_)[row][column] > 0.0f)) return;

  const SoilType& soil = soilOfCell(row, column);
  const SoilColumn col{L, geodeticHeads[row][column], soil.thickness.data(), soil.theta_sat.data()};
  // Scratch of the calling thread, sized once: the per-cell body allocates nothing.
  thread_local std::vector<double> scratch;
  // After the first call with this length, resize changes nothing and old values remain; layers 1
  // to L are overwritten next and element 0 is not set.
  scratch.resize(static_cast<std::size_t>(L) + 1);
  double* thetaMean = scratch.data();
  // The exchange works with the mean of the two contents passed in: 0.30 and 0.26 give 0.28.
  for (int l = 1; l <= L; ++l) thetaMean[l] = (theta0[l] + thetaBar[l]) / 2.0;
  // soilOfCell checked the cell's soil index.
  const double* thetaDrained = columnTables.drained(static_cast<int>((*soilTypes_)[row][column]));
  const float colmation = colmation_ != nullptr ? (*colmation_)[row][column] : 0.0f;
  const RiverCell river{static_cast<double>((*riverDepth_)[row][column]),
                        static_cast<double>((*riverWidth_)[row][column]), static_cast<double>(colmation),
                        static_cast<double>(groundwaterDistance[row][column]), g, static_cast<double>(cellSize)};
  exfiltration = tarnu::riverExfiltration(col, river, thetaMean, thetaDrained, dt, sink);

  const float link = riverLinks_ != nullptr ? (*riverLinks_)[row][column] : 0.0f;
  // Setting 1 allows only the flow to the river computed above; river water enters from setting 2
  // on, and only where the cell is linked to a river.
  if (!(link > 0.0f) || surfaceWaterInteraction <= 1 || riverflowTable == nullptr) return;
  // A link that is no sub-basin takes no river water; the step stops on it after the rounds (199).
  const int j = riverLinkSubbasin(static_cast<int>(link));
  if (j < 1) return;
  // The record is only read here. Taking the water off the channel is left to the caller's side.
  RiverflowRecord& rec = riverflowTable[j];
  const double w = riverWaterDepth(rec.flowm3s, rec.speed, river.width);
  const int m = layerAtDepth(col, river.depth);
  double r = riverReinfiltrationPotential(col, river, w, static_cast<double>(hydraulicHead[m]));  // [m3/s]
  if (r <= 0.0) return;
  // The cell's share of what the channel carries over the step, less what its earlier
  // sub-steps took of it (both mean rates over the step): all of them together take no
  // more than the channel carries, whatever order the threads compute them in. This
  // sub-step may take the rest within its own length.
  const double share = static_cast<std::size_t>(j) < riverCellShare_.size() ? riverCellShare_[j] : 0.0;
  const double takenBefore =
      riverTaken_.empty()
          ? 0.0
          : riverTaken_[static_cast<std::size_t>(row) * static_cast<std::size_t>(ncols + 1) + static_cast<std::size_t>(column)];
  // The step's mean rate is turned into a rate over this sub-step. Flow 2.0, already infiltrated
  // 0.5 and share 0.4 allow 0.6 m3/s; less 0.1 taken before leaves 0.5. In a 60-minute step with
  // dt = 900 s that is 2.0 m3/s.
  r = std::min(r, ((rec.flowm3s - rec.riverInfiltration) * share - takenBefore) * (60.0 * timeInterval / dt));
  // Tested again because the limit can be 0 or negative once the cell's share is used up.
  if (r <= 0.0) return;
  // Over the cell's own area, as the channel books what it gave (addRiverInfiltration).
  const double cell = static_cast<double>(cellSize);
  // For a 100 m cell with weight 0.5 the area is 5000 m2, so 0.001 m3/s becomes 2e-7 m/s.
  const double area = cell * cell * static_cast<double>(cellWeight(row, column));
  // The potential rate is spread over the layers into source, and the returned value is what the
  // caller gets as reinfiltration.
  reinfiltration = placeReinfiltration(col, river, w, r / area, thetaMean, dt, source);
}

}  // namespace tarnu
