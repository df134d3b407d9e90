// Unsaturated zone: the set-up after all modules exist (InitTracers): travel-time
// zones, the runoff tables, the coupling with groundwater and rivers, and the
// initial baseflow and Qg of every sub-basin.
#include <algorithm>
#include <cmath>
#include <ostream>

#include "framework/errors.h"
#include "soil/unsatzon.h"

namespace tarnu {

void unsatzonmodellklasse::InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                                       int capacity) {
  err = 0;
  if (!active) return;
  err = guardConstruction(console(), [&] {
    tracerCount = table != nullptr ? std::max(count, 0) : 0;
    tracers = table;
    InitFlowTravelTimes();
    if (tracerCount > 0) initSoilTracers(registry, capacity);
    if (groundwaterActive != 0) {
      initRiverCoupling();
      // The aquifer gives every cell its baseflow: a calibration would spend its runs on these two.
      console() << "note: with [groundwater_flow] active, the sub-basins' recession depth (kelsqlat) and maximum "
                   "baseflow (QB-Red.Faktor) of ["
                << objectName << "] change nothing: the aquifer gives the baseflow\n";
    }
    for (int r = 1; r <= nrows; ++r) {
      const ColumnRange range = validColumnRange[r];
      for (int c = std::max(range.first, 1); c <= range.last; ++c)
        if (zone_[r][c] > nodata) oldDeltaGW[r][c] = baseflow[r][c];
    }
    allocateRunoffTables();
    for (int j = 1; j <= zoneCount; ++j) zoneTable[j].count = zoneTable[j].sum = zoneTable[j].weight = 0.0;
    initialTracerConcentrations();
    initialRunoff();
    if (readGridFlag == 1) ReadStorage();
  });
}

void unsatzonmodellklasse::allocateRunoffTables() {
  const char* tooLong = "runoff table of the unsaturated zone too long\n";
  for (DischargeTable* t : {&Qg, &QBb, &QD, &QDd, &QI, &QIi})
    *t = DischargeTable::allocate(console(), tracerCount, zoneCount, tooLong);
}

void unsatzonmodellklasse::initialRunoff() {
  // Cell values in mm per step; "baseflow" and "_oldDELTAGW_" of the column are rates [m/s].
  const double D = static_cast<double>(timeInterval) * 60000.0;
  // Per sub-basin sums of the module's own: the zone table leaves with count, sum and weight 0.
  // Rows 1..T: the baseflow-weighted groundwater-layer concentration of each tracer.
  const std::size_t rows = static_cast<std::size_t>(zoneCount) + 1;
  std::vector<ZoneRecord> sums(rows * (static_cast<std::size_t>(tracerCount) + 1));
  for (int r = 1; r <= nrows; ++r) {
    const ColumnRange range = validColumnRange[r];
    for (int c = std::max(range.first, 1); c <= range.last; ++c) {
      if (!isModelCell(r, c)) continue;
      const int j = subbasinOfCell(r, c);
      if (j < 1) continue;
      const std::size_t uj = static_cast<std::size_t>(j);
      double b = 0.0;
      if (groundwaterActive == 0) {
        const float start = static_cast<float>(subbasins.maxBaseflow[uj]) *
                            std::exp(groundwaterDistance[r][c] * static_cast<float>(subbasins.baseflowRecession[uj]));
        const float rate = static_cast<float>(start / D);
        oldDeltaGW[r][c] = rate;
        baseflow[r][c] = static_cast<float>(rate * D);
        b = static_cast<double>(baseflow[r][c]);
      } else {
        // The groundwater module leaves a rate: the mean is taken in mm per step.
        b = static_cast<double>(baseflow[r][c]) * D;
      }
      const double w = static_cast<double>(cellWeight(r, c));
      sums[uj].sum += w * b;
      sums[uj].count += 1.0;
      sums[uj].weight += w;
      for (int t = 1; t <= tracerCount; ++t) {
        ZoneRecord& s = sums[static_cast<std::size_t>(t) * rows + uj];
        const double c_t = static_cast<double>(tracerBlocks[static_cast<std::size_t>(t)].concStorGrid[r][c]);
        s.sum += w * b * c_t;
        s.count += b;
        s.weight += w * b;
      }
    }
  }
  for (int t = 0; t <= tracerCount; ++t)
    for (int j = 1; j <= zoneCount; ++j) {
      const ZoneRecord& s = sums[static_cast<std::size_t>(t) * rows + static_cast<std::size_t>(j)];
      Qg[t][j] = s.weight > 0.0 ? static_cast<float>(s.sum / s.weight) : 0.0f;
    }
}

}  // namespace tarnu
