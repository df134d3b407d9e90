// Unsaturated zone: the time step around the soil columns. The travel-time
// queues move on, the cells' direct flow, interflow and baseflow are gathered
// per sub-basin, the linear storages turn them into QDd and QIi, Qg is their
// sum with QBb, and the statistics and grids of the step are written.
//
// The queue sums carry over from step to step, so their order of summation
// is part of the model state and must not depend on the thread count: the
// cells are gathered sub-basin by sub-basin (every sum belongs to one), the
// sub-basins in parallel, each sub-basin's cells in row order.
#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>

#include "control/irrigation_table.h"
#include "framework/errors.h"
#include "framework/gridpool.h"
#include "soil/groundwater_table.h"
#include "soil/unsatzon.h"

namespace tarnu {

namespace {

std::size_t at(UnsatStatistic s) { return static_cast<std::size_t>(s); }

// The order in which the statistics end their step (and so fill their buffers).
constexpr UnsatStatistic kEndOrder[] = {
    UnsatStatistic::GWSTAND, UnsatStatistic::GWN, UnsatStatistic::INFILT, UnsatStatistic::MACRO,
    UnsatStatistic::SUBSTEPS, UnsatStatistic::SB_1, UnsatStatistic::SB_2, UnsatStatistic::ROOT,
    UnsatStatistic::INFEX, UnsatStatistic::QD, UnsatStatistic::QI, UnsatStatistic::QB,
    UnsatStatistic::GWIN, UnsatStatistic::GWEX, UnsatStatistic::Qg, UnsatStatistic::QDRAIN,
    UnsatStatistic::POND};

// Weight of a cell as the zonal statistics give it: its area share, or 1
// where there is no area grid or the grid holds no share.
double statisticsWeight(const FloatMatrix* area, int row, int column) {
  if (area != nullptr) {
    const float a = (*area)[row][column];
    if (a > kNoAreaWeight) return static_cast<double>(a);
  }
  return 1.0;
}

// Water leaving the first zone of a queue [mm per step over the sub-basin]:
// the weighted water that reached it over the weight of all cells it stands for.
double zoneOutflow(const FlowTimeZone& first) {
  return first.RelCellSum > 0.0 ? first.sx / first.RelCellSum : 0.0;
}

// Share of the last outflow a single linear storage keeps over one step:
// dt and k [min] -> exp(-dt / k) [-].
double recessionFactor(double dtMinutes, double kMinutes) { return std::exp(-dtMinutes / kMinutes); }

// Outflow of a single linear storage over one step [mm per step] from the
// step's inflow and the last outflow [mm per step], with the factor a [-].
double linearStorageOutflow(double inflow, double lastOutflow, double a) {
  return (1.0 - a) * inflow + a * lastOutflow;
}

}  // namespace

void unsatzonmodellklasse::RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                       std::int64_t year) {
  if (!active) return;
  currentDate = ModelDate{hour, day, month, year};
  if (progressLineDue(hour, day, hourShift, consoleInterval)) {
    std::string line = progressLine(objectName, hour, day, month, year);
    line.insert(line.size() - 1, optionText);  // the options stand before the line end
    console() << line;
    console().flush();
  }
  requireRunoffTables();
  prepareRunoffStep();
  advanceFlowQueues();
  decayFlowQueues(true);
  for (StatisticsFile& s : statistics_)
    if (s.statistic) s.statistic->BeginStep();
  beginTracerStatistics();
  ComputeSoilColumns(hour, day, month, year);
  gatherCells();
  decayFlowQueues(false);
  formRunoff();
  recordControlLayers();
  writeFullControlPointBuffers();
  for (UnsatStatistic k : kEndOrder)
    if (statistics_[at(k)].statistic) statistics_[at(k)].statistic->EndStep(year, month, day, hour);
  outputStepGrids();
  outputTracerGrids();
  reportTracerRunoff();
  endTracerStatistics();
}

void unsatzonmodellklasse::requireRunoffTables() const {
  const auto missing = [&](const DischargeTable& t) { return t.empty() || t[0] == nullptr; };
  const auto stop = [&](const char* name) {
    console() << name << "[1] not initialized (may be, tracer module not linked? -> programmers error!)\n";
    throwCode(kErrUnsatTableMissing);
  };
  if (missing(Qg)) stop("Qg");
  const std::pair<const DischargeTable*, const char*> others[] = {{&QD, "QD"},   {&QDd, "QDd"}, {&QI, "QI"},
                                                                  {&QIi, "QIi"}, {&QBb, "QBb"}};
  for (const auto& [table, name] : others)
    if (missing(*table)) stop(name);
  const auto queueMissing = [&](const FlowTimeZones& q) {
    return q.empty() || q[0].size() != static_cast<std::size_t>(zoneCount) + 1;
  };
  if (queueMissing(zoneFZT_QD)) stop("zoneFZT_QD");
  if (queueMissing(zoneFZT_QI)) stop("zoneFZT_QI");
}

void unsatzonmodellklasse::prepareRunoffStep() {
  if (runoffStepPrepared_) return;
  // Surface routing registers its store of the surface water's load after this module's set-up.
  findSurfaceLoads();
  const std::size_t rows = static_cast<std::size_t>(zoneCount) + 1;
  baseflowSum_.assign(rows, 0.0);
  baseflowWeight_.assign(rows, 0.0);
  wellSum_.assign(rows, 0.0);
  wellWeight_.assign(rows, 0.0);
  // The debt may come from the state.
  if (wellsOwed_.size() != rows) wellsOwed_.assign(rows, 0.0);
  // The module's own pool entries, found by their grids: other modules may
  // register grids under the same internal names.
  const auto entryOf = [&](const FloatMatrix& g) {
    if (g.empty()) return 0;
    for (int i = 1; i <= kGridPoolLastUsable; ++i)
      if ((*gridPool)[i].grid == &g) return i;
    return 0;
  };
  // The grid output of the step, in its order; true marks the layered entries.
  const std::pair<const FloatMatrix*, bool> order[] = {
      {&sb1, false}, {&sb2, false}, {&rootGrid, false},
      {&thetaTop, true}, {&hydraulicHeadsTop, true}, {&geodeticHeadsTop, true}, {&qDownTop, true},
      {&groundwaterDistance, false}, {&thetaInGwLevel, false}, {&groundwaterRecharge, false},
      {&macroporeInfiltration, false}, {&irrigationAmounts, false}, {&substeps, false},
      {&capillarUprise, false}, {&percolation, false}, {&groundwaterLevel, false},
      {&infiltrationExcess, false}, {&infiltrationSaturation, false},
      {&directflow, false}, {&interflow, false}, {&baseflow, false},
      {&riverInfiltration, false}, {&riverExfiltration, false},
      {&pondingStorage, false}, {&drainageFlow, false}};
  // A grid the configuration did not create (irrigation, method 3, rivers, pond, drainage) has no entry.
  stepOutputs_.clear();
  for (const auto& [grid, layered] : order) {
    const int entry = entryOf(*grid);
    if (entry > 0) stepOutputs_.emplace_back(entry, layered);
  }
  runoffStepPrepared_ = true;
}

void unsatzonmodellklasse::advanceFlowQueues() {
  for (FlowTimeZones* queues : {&zoneFZT_QD, &zoneFZT_QI})
    for (auto& tracer : *queues)
      for (std::size_t j = 1; j < tracer.size(); ++j) {
        std::vector<FlowTimeZone>& q = tracer[j];
        if (q.size() < 2) continue;
        const std::size_t last = q.size() - 1;  // maxzeit of the sub-basin
        for (std::size_t z = 2; z <= last; ++z) {
          q[z - 1].n = q[z].n;
          q[z - 1].sx = q[z].sx;
          q[z - 1].RelCellSum = q[z].RelCellSum;
        }
        q[last].n = q[last].sx = q[last].RelCellSum = 0.0;
      }
}

bool unsatzonmodellklasse::isWellCell(int row, int column) const {
  if (groundwaterActive != 0 || irrigationAmounts.empty() || irrigationCodes_ == nullptr || irrigationTable_ == nullptr)
    return false;
  const float code = (*irrigationCodes_)[row][column];
  const int type = static_cast<int>(code);
  return code != nodata && type >= 1 && type <= irrigationTable_[0].code && irrigationTable_[type].origin == 1;
}

double unsatzonmodellklasse::wellPumping(int row, int column) const {
  return isWellCell(row, column) ? static_cast<double>(irrigationAmounts[row][column]) : 0.0;
}

double unsatzonmodellklasse::cellBaseflow(int row, int column, bool glacier) const {
  if (groundwaterActive != 0)
    return glacier || riverExfiltration.empty() ? 0.0 : static_cast<double>(riverExfiltration[row][column]);
  return static_cast<double>(baseflow[row][column]) - wellPumping(row, column);  // both in mm per step
}

void unsatzonmodellklasse::gatherCells() {
  std::fill(baseflowSum_.begin(), baseflowSum_.end(), 0.0);
  std::fill(baseflowWeight_.begin(), baseflowWeight_.end(), 0.0);
  std::fill(wellSum_.begin(), wellSum_.end(), 0.0);
  std::fill(wellWeight_.begin(), wellWeight_.end(), 0.0);

  // The statistics fed cell by cell, with the value a glacier cell gives where it has one of its own.
  struct CellStatistic {
    zonalstatistic* statistic;
    const FloatMatrix* grid;
    bool ownGlacierValue;
    float glacierValue;
    // Weighted by the module's cell areas as the runoff is (every statistic of
    // the module is made with them): the cell's weight is looked up once for all.
    bool cellAreaWeight;
  };
  std::array<CellStatistic, static_cast<std::size_t>(UnsatStatistic::Count)> fed{};
  std::size_t fedCount = 0;
  const auto feed = [&](UnsatStatistic k, const FloatMatrix& grid, bool own = false, float glacierValue = 0.0f) {
    zonalstatistic* s = statistics_[at(k)].statistic.get();
    if (s != nullptr && !s->isOff() && !grid.empty())
      fed[fedCount++] = {s, &grid, own, glacierValue,
                         s->areaGrid == relCellArea && s->areaThreshold == kNoAreaWeight && s->nrows == nrows &&
                             s->ncols == ncols};
  };
  feed(UnsatStatistic::GWSTAND, groundwaterDistance, true, -1.0f);
  feed(UnsatStatistic::GWN, groundwaterRecharge);
  feed(UnsatStatistic::MACRO, macroporeInfiltration);
  if (method == 3) feed(UnsatStatistic::SUBSTEPS, substeps);
  feed(UnsatStatistic::INFILT, totalInfiltration);
  feed(UnsatStatistic::SB_1, sb1, true, 1.0f);
  feed(UnsatStatistic::SB_2, sb2, true, 1.0f);
  feed(UnsatStatistic::ROOT, rootGrid);
  feed(UnsatStatistic::INFEX, infiltrationExcess);
  if (groundwaterActive != 0) {
    feed(UnsatStatistic::GWIN, riverInfiltration);
    feed(UnsatStatistic::GWEX, riverExfiltration);
  }
  if (pond_use == 1) feed(UnsatStatistic::POND, pondingStorage);
  if (drainageFlag == 1) feed(UnsatStatistic::QDRAIN, drainageFlow);

  const bool zoneOne = flowTimes_ == nullptr || surfaceRoutingCoupling != 0;
  std::vector<FlowTimeZone>* directQueues = zoneFZT_QD[0].data();
  std::vector<FlowTimeZone>* interQueues = zoneFZT_QI[0].data();
  if (zoneOne && flowTimes_ != nullptr) {
    // Every cell enters zone 1 although the grid made several zones: zone 1
    // stands for this step's cells alone, not for the weight of the cells the
    // zones behind it were set up for (the mean would be too low for maxzeit - 1 steps).
    for (int j = 1; j <= zoneCount; ++j)
      for (std::vector<FlowTimeZone>* q : {&directQueues[j], &interQueues[j]}) {
        (*q)[1].n = 0.0;
        (*q)[1].RelCellSum = 0.0;
      }
  }
  const int nodataCode = static_cast<int>(nodata);
  if (!gatheredCells_.built())
    gatheredCells_.build(zoneCount, nrows, validColumnRange, [&](int r, int c) {
      if (zone_[r][c] == nodata) return -1;
      const int j = subbasinOfCell(r, c);
      return j >= 1 ? j : -1;
    });
  gatheredCells_.forEachSubbasin(console(), [&](int j, SubbasinRuns::Runs runs) {
    const auto u = static_cast<std::size_t>(j);
    // The sub-basin's sums stay in locals until its last cell, each taking its cells in row order.
    std::array<ZoneRecord, static_cast<std::size_t>(UnsatStatistic::Count)> sums{};
    for (std::size_t k = 0; k < fedCount; ++k) sums[k] = fed[k].statistic->zoneRecords[j];
    double baseflowSum = baseflowSum_[u];
    double baseflowWeight = baseflowWeight_[u];
    double wellSum = wellSum_[u], wellWeight = wellWeight_[u];
    for (const CellRun& run : runs) {
      const int r = run.row;
      for (int c = run.first; c <= run.last; ++c) {
        const float zone = zone_[r][c];
        // A travel time of 0, or none, leaves in this step: zone 0 is never emptied.
        std::size_t z = 1;
        if (!zoneOne) {
          const float t = (*flowTimes_)[r][c];
          if (t >= 1.0f) z = static_cast<std::size_t>(t);
        }
        const bool glacier =
            iceFirn_ != nullptr && zone > nodata && static_cast<int>((*iceFirn_)[r][c]) != nodataCode;
        const double w = static_cast<double>(cellWeight(r, c));
        FlowTimeZone& d = directQueues[j][z];
        FlowTimeZone& i = interQueues[j][z];
        d.n += 1.0;
        d.RelCellSum += w;
        i.n += 1.0;
        i.RelCellSum += w;
        if (!glacier) {
          d.sx += w * static_cast<double>(directflow[r][c]);
          i.sx += w * static_cast<double>(interflow[r][c]);
        }
        if (tracerCount > 0) {
          gatherTracerCells(r, c, j, z, w, glacier);
          if (wellsPumpBaseflow()) gatherWellTracer(r, c, j, w);
        }
        const double qw = statisticsWeight(relCellArea, r, c);
        const bool inGrid = r >= 1 && r <= nrows && c >= 1 && c <= ncols;
        for (std::size_t k = 0; k < fedCount; ++k) {
          const CellStatistic& s = fed[k];
          const float v = glacier && s.ownGlacierValue ? s.glacierValue : (*s.grid)[r][c];
          addCellTo(sums[k], s.cellAreaWeight && inGrid ? qw : s.statistic->cellWeight(r, c), static_cast<double>(v));
        }
        baseflowSum += qw * cellBaseflow(r, c, glacier);
        baseflowWeight += qw;
        if (isWellCell(r, c)) {
          wellSum += qw * wellPumping(r, c);
          wellWeight += qw;
        }
      }
    }
    for (std::size_t k = 0; k < fedCount; ++k) fed[k].statistic->zoneRecords[j] = sums[k];
    baseflowSum_[u] = baseflowSum;
    baseflowWeight_[u] = baseflowWeight;
    wellSum_[u] = wellSum;
    wellWeight_[u] = wellWeight;
  });
}

void unsatzonmodellklasse::formRunoff() {
  const double dt = static_cast<double>(timeInterval);
  // With surface routing the storages are that module's: QDd and QIi are QD and QI.
  const bool bypass = surfaceRoutingCoupling != 0;
  // The step's value of sub-basin j becomes the whole record the statistic writes.
  const auto report = [&](UnsatStatistic k, int j, float value) {
    zonalstatistic* s = statistics_[at(k)].statistic.get();
    if (s == nullptr || s->isOff()) return;
    ZoneRecord& record = s->zoneRecords[j];
    record.count = 1.0;
    record.weight = 1.0;
    record.sum = static_cast<double>(value);
  };
  const auto route = [&](const FlowTimeZones& queues, DischargeTable& inflow, DischargeTable& outflow,
                         const double* k, int j) {
    inflow[0][j] = static_cast<float>(zoneOutflow(queues[0][static_cast<std::size_t>(j)][1]));
    const double a = bypass ? 0.0 : recessionFactor(dt, k[j]);
    outflow[0][j] = static_cast<float>(
        linearStorageOutflow(static_cast<double>(inflow[0][j]), static_cast<double>(outflow[0][j]), a));
  };
  for (int j = 1; j <= zoneCount; ++j) {
    const std::size_t u = static_cast<std::size_t>(j);
    const double oldDirect = static_cast<double>(QDd[0][j]);
    const double oldInter = static_cast<double>(QIi[0][j]);
    route(zoneFZT_QD, QD, QDd, kelsqd, j);
    report(UnsatStatistic::QD, j, QDd[0][j]);
    // The module's own sums: the QB statistic may be off or aggregate several steps.
    const double meanBaseflow = baseflowWeight_[u] > 0.0 ? baseflowSum_[u] / baseflowWeight_[u] : 0.0;
    QBb[0][j] = static_cast<float>(baseflowLeftByWells(meanBaseflow, wellWeight_[u] > 0.0, wellsOwed_[u]));
    report(UnsatStatistic::QB, j, QBb[0][j]);
    route(zoneFZT_QI, QI, QIi, kelsqi, j);
    report(UnsatStatistic::QI, j, QIi[0][j]);
    // Glacier sub-basins keep the total runoff the snow module wrote.
    const bool glacierSubbasinJ = u < glacierSubbasin.size() && glacierSubbasin[u] != 0;
    if (!glacierSubbasinJ) Qg[0][j] = QDd[0][j] + QIi[0][j] + QBb[0][j];
    report(UnsatStatistic::Qg, j, Qg[0][j]);
    if (tracerCount > 0) formTracerRunoff(j, oldDirect, oldInter);
  }
}

void unsatzonmodellklasse::outputStepGrids() {
  for (const auto& [entry, layered] : stepOutputs_) {
    if (layered)
      OutputLayeredGrid(entry);
    else
      OutputGrid(entry);
  }
}

}  // namespace tarnu
