// Tracer set-up and release of the process-module base: per tracer a
// concentration statistic and two pool grids (storage and flux).
#include <new>
#include <ostream>
#include <string>

#include "control/tracer_info.h"  // header-only record, no link dependency on control/
#include "framework/errors.h"
#include "framework/gridpool.h"
#include "framework/teilmodellklasse.h"

namespace tarnu {

namespace {

// Precision 99: rows in "%.6g".
constexpr int kTracerStatisticsPrecision = kGeneralNumberFormat;

}  // namespace

// Returns the argument itself, not a copy. Some callers pass a temporary, which lives until the
// end of the full expression, so the result must be copied or used within that statement. A text
// of exactly limit characters still fits.
const std::string& fittingTracerText(const modelobject& m, const std::string& text, std::size_t limit,
                                     const char* what, int tracer) {
  if (text.size() <= limit) return text;
  m.console() << "\nthe " << what << " of tracer " << tracer << " in module " << m.objectName
              << " is longer than " << limit << " characters:\n"
              << text << "\n";
  throwCode(kErrTracerNameTooLong);
}

namespace {

// Storage grid of a fresh start: no-data outside the model area, else 0.
void clearToModelArea(FloatMatrix& grid, const FloatMatrix* zone, int nrows, int ncols, float nodata) {
  if (zone == nullptr || zone->empty()) return;
  for (int i = 1; i <= nrows; ++i)
    for (int j = 1; j <= ncols; ++j) grid[i][j] = (*zone)[i][j] == nodata ? nodata : 0.0f;
}

}  // namespace

void teilmodellklasse::initTracerBlockStatistics(int i, StatisticsRegistry* registry, int capacity) {
  const TracerInfo& t = tracers[i];
  TracerBlock& b = tracerBlocks[static_cast<std::size_t>(i)];
  // Uses this module's timeInterval, so the section head must have been read before.
  b.setDecayFactor(t.radioactive != 0 ? decayFactorForStep(t.halfTime, timeInterval) : 1.0);
  if (t.radioactive != 0) {
    b.decayed = matrix(1, nrows, 1, ncols);
    clearToModelArea(b.decayed, zoneGrid, nrows, ncols, nodata);
  }

  try {
    b.zoneAccumulators = zoneAccumulatorsFrom(zoneTable, zoneCount);
  } catch (const std::bad_alloc&) {
    ThrowAllocationError(kErrAllocation);
  }
  // The copy brings the zone table's weights along; cleared, they do not enter the tracer's
  // accumulation.
  for (ZoneRecord& r : b.zoneAccumulators) r.weight = 0.0;

  b.statisticsFileName = fittingTracerText(*this, tracerOutputFileName(t, objectName, t.statExt),
                                 kTracerFileNameLength, "statistics file name", i);
  int statErr = 0;
  // The statistic gets a raw pointer to the accumulators, so that vector must not grow or be
  // cleared while the statistic is in use; ReleaseTracers flushes and frees the statistic first.
  b.concentrationStatistics = std::make_unique<zonalstatistic>(
      statErr, console(), registry, capacity, relCellArea, nrows, ncols, b.zoneAccumulators.data(),
      zoneCount, t.statCode, kTracerStatisticsPrecision, b.statisticsFileName, outputListCount,
      outputListCodes);
  if (statErr != 0) throwCode(statErr);
  const std::string title = "tracer concentration for tracer " + std::to_string(i) + " (" + t.name + ") ";
  b.concentrationStatistics->WriteStatisticsHeader(
      fittingTracerText(*this, title, kTracerLabelLength, "statistics title", i), objectName, registry, capacity);
}

// Failures do not leave as exceptions: what is thrown below ends in the catch at the bottom and
// becomes a code in err. Blocks set up before the failure stay in tracerBlocks for ReleaseTracers
// to free. readGridFlag chooses between stored and fresh concentrations, so it must be set before
// the call.
void teilmodellklasse::InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                                   int capacity) {
  err = 0;
  try {
    tracerCount = count;
    if (count < 1) return;
    tracers = table;
    try {
      tracerBlocks.clear();
      // Tracers count from 1, so 3 tracers need 4 elements. The full size is taken here, before
      // any grid is registered, because later growth would move the blocks away from the addresses
      // the pool holds.
      tracerBlocks.resize(static_cast<std::size_t>(count) + 1);
    } catch (const std::bad_alloc&) {
      ThrowAllocationError(kErrAllocation);
    }
    for (int i = 1; i <= count; ++i) {
      const TracerInfo& t = tracers[i];
      TracerBlock& b = tracerBlocks[static_cast<std::size_t>(i)];

      initTracerBlockStatistics(i, registry, capacity);

      if (gridPool == nullptr || gridPool->firstFreeEntry() == 0) {
        console() << "kein freies Grid mehr, gridmaxanzahl hoeher als " << kGridPoolFullIndex << " setzen!\n";
        throwCode(kErrPoolFull);
      }
      // Tracer number and module name both go into the grid names, which keeps them apart in the
      // pool: tracer 2 of a module named m gives concstor_tracer_2_m and concflux_tracer_2_m.
      const std::string suffix = std::to_string(i) + "_" + objectName;
      const std::string storName =
          fittingTracerText(*this, "concstor_tracer_" + suffix, kTracerLabelLength, "storage grid name", i);
      const std::string fluxName =
          fittingTracerText(*this, "concflux_tracer_" + suffix, kTracerLabelLength, "flux grid name", i);
      b.gridFileName = fittingTracerText(*this, tracerOutputFileName(t, objectName, t.gridExt), kTracerFileNameLength,
                               "grid file name", i);

      if (readGridFlag == 1) {
        // A concentration of the run before: never negative, in every model cell.
        ReadDeclaredGrid(b.gridFileName, b.concStorGrid, 1, true, true, storName, Holds::values().atLeast(0.0),
                         "from the state");
      } else {
        b.concStorGrid = matrix(1, nrows, 1, ncols);
        clearToModelArea(b.concStorGrid, zoneGrid, nrows, ncols, nodata);
      }
      // Both grids take the first free entries, which follow those in use.
      b.concStorIndex = RegisterGridInNextFreeEntry(b.gridFileName, &b.concStorGrid, nullptr, 0, storName,
                                                    t.gridCode);
      b.concFluxGrid = matrix(1, nrows, 1, ncols);
      // The flux grid gets the storage grid's file name but code 0, where the storage grid takes
      // the tracer's gridCode.
      b.concFluxIndex = RegisterGridInNextFreeEntry(b.gridFileName, &b.concFluxGrid, nullptr, 0, fluxName, 0);
    }
  } catch (...) {
    err = currentExceptionCode(console());
  }
}

void teilmodellklasse::FlushTracerStatistics() {
  // The second bound matters after ReleaseTracers, which empties tracerBlocks but leaves
  // tracerCount; the null test covers blocks whose set-up was cut short.
  for (int k = 1; k <= tracerCount && static_cast<std::size_t>(k) < tracerBlocks.size(); ++k)
    if (tracerBlocks[static_cast<std::size_t>(k)].concentrationStatistics)
      tracerBlocks[static_cast<std::size_t>(k)].concentrationStatistics->WriteBufferedRows();
}

// Runs over the blocks present, not over tracerCount, and tests the grid indices and the statistic
// pointer, so a set-up that stopped halfway is released too. With tracerBlocks emptied at the end,
// a second call does nothing.
void teilmodellklasse::ReleaseTracers() {
  for (std::size_t i = 1; i < tracerBlocks.size(); ++i) {
    TracerBlock& b = tracerBlocks[i];
    FreeMatrix(b.concStorGrid);
    if (b.concStorIndex > 0) ReleaseGrid(b.concStorIndex);
    FreeMatrix(b.concFluxGrid);
    if (b.concFluxIndex > 0) ReleaseGrid(b.concFluxIndex);
    FreeMatrix(b.decayed);
    b.concStorIndex = 0;
    b.concFluxIndex = 0;
    b.gridFileName.clear();
    if (b.concentrationStatistics) {
      b.concentrationStatistics->FlushAndRelease();
      b.concentrationStatistics.reset();
    }
    b.statisticsFileName.clear();
    b.zoneAccumulators.clear();
    b.inputConcFluxGrid = nullptr;
  }
  tracerBlocks.clear();
}

}  // namespace tarnu
