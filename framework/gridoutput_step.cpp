// One step of the output schedule of a pool entry: period sums, minimum and
// maximum, vegetation-period sums, and the files its write code asks for.
#include <omp.h>

#include "framework/errors.h"
#include "framework/gridoutput.h"
#include "framework/gridpool.h"
#include "framework/modelobject.h"
#include "framework/parallel_rows.h"

namespace tarnu {

namespace {

// Visits every cell of the rows' column ranges with whether it is a model
// cell (zone value greater than no-data; every cell when no zone grid
// exists). Rows run in parallel: a visit touches its own cell only.
template <class Visit>
void forRangeCells(const modelobject& m, Visit&& visit) {
  const FloatMatrix* zone = m.gridPool != nullptr ? (*m.gridPool)[1].grid : nullptr;
  const std::int64_t cells = m.validColumnRange != nullptr ? cellCountOf(m.validColumnRange, m.nrows)
                                                           : static_cast<std::int64_t>(m.nrows) * m.ncols;
  const auto row = [&](int i) {
    const ColumnRange r = clampedColumnRange(m.validColumnRange, i, m.ncols);
    if (r.last <= 0) return;
    const float* z = zone != nullptr ? (*zone)[i] : nullptr;
    for (int j = r.first; j <= r.last; ++j) visit(i, j, z == nullptr || z[j] > m.nodata);
  };
  // Without a team the rows stay on the calling thread, out of a parallel region.
  if (omp_get_max_threads() > 1 && worthTeam(cells)) {
#pragma omp parallel for schedule(runtime)
    for (int i = 1; i <= m.nrows; ++i) row(i);
  } else {
    for (int i = 1; i <= m.nrows; ++i) row(i);
  }
}

void accumulateSums(const modelobject& m, GridPoolEntry& e, const FloatMatrix& g) {
  const double nodata = static_cast<double>(m.nodata);
  forRangeCells(m, [&](int i, int j, bool model) {
    double& s = e.sumGrid[i][j];
    s = model ? s + static_cast<double>(g[i][j]) : nodata;
  });
}

void trackExtremes(const modelobject& m, GridPoolEntry& e, const FloatMatrix& g) {
  if (e.minMaxStarted == 0) {
    forRangeCells(m, [&](int i, int j, bool model) {
      const float v = model ? g[i][j] : m.nodata;
      if (e.writeMin != 0) e.minGrid[i][j] = v;
      if (e.writeMax != 0) e.maxGrid[i][j] = v;
    });
    e.minMaxStarted = 1;
    return;
  }
  forRangeCells(m, [&](int i, int j, bool model) {
    if (!model) return;
    const float v = g[i][j];
    if (e.writeMin != 0 && v < e.minGrid[i][j]) e.minGrid[i][j] = v;
    if (e.writeMax != 0 && v > e.maxGrid[i][j]) e.maxGrid[i][j] = v;
  });
}

void vegetationStep(modelobject& m, GridPoolEntry& e, const FloatMatrix& g) {
  if (e.vegetationStartGrid == nullptr) {
    const std::string s = vegetationLayerSuffix(e.fileName);
    // The phenology's day counts: a number in every model cell, the duration divides a mean.
    e.vegetationStartGrid = requireGridData(m, "VegetationStart" + s, Holds::values());
    e.vegetationStopGrid = requireGridData(m, "VegetationStop" + s, Holds::values());
    e.vegetationDurationGrid = requireGridData(m, "VegetationDuration" + s, Holds::values().atLeast(0.0));
  }
  const FloatMatrix& start = *e.vegetationStartGrid;
  const FloatMatrix& stop = *e.vegetationStopGrid;
  forRangeCells(m, [&](int i, int j, bool model) {
    if (model && start[i][j] >= 0.0f && stop[i][j] <= 0.0f && g[i][j] != m.nodata)
      e.vegetationSumGrid[i][j] += static_cast<double>(g[i][j]);
  });
  if (e.vegetationWriteFlag == 1) {
    e.vegetationWriteFlag = 0;
    const bool mean = e.vegetationStatistic == 2;
    if (mean) {
      const FloatMatrix& duration = *e.vegetationDurationGrid;
      forRangeCells(m, [&](int i, int j, bool model) {
        if (model) e.vegetationSumGrid[i][j] /= static_cast<double>(duration[i][j]);
      });
    }
    m.WriteDoubleGrid(vegetationPeriodName(e.vegetationFileName, m.currentDate, mean), e.vegetationSumGrid);
  }
  if (e.vegetationResetFlag == 1) {
    e.vegetationResetFlag = 0;
    const double nodata = static_cast<double>(m.nodata);
    forRangeCells(m, [&](int i, int j, bool model) { e.vegetationSumGrid[i][j] = model ? 0.0 : nodata; });
  }
}

// Whether a grid of write code `mode` is written at this moment.
bool writeDue(int mode, const OutputMoment& at) {
  return mode == 1 || mode == 2 || (mode == 3 && at.runEnd) || ((mode == 4 || mode == 5) && at.dayEnd) ||
         (mode == 6 && at.monthEnd) || (mode == 7 && at.yearEnd);
}

// Whether the layered grid of the entry is written at this moment (the month
// and year codes write the 2-D grid only).
bool layeredWriteDue(const GridPoolEntry& e, const OutputMoment& at) {
  if (e.layeredGrid == nullptr || !*e.layeredGrid) return false;
  return e.writeMode <= 5 && writeDue(e.writeMode, at);
}

// subInterval 0: the step itself; k > 0: its sub-interval k. `layeredFollows`:
// the layered grid is written next under the plain name, which must never
// hold the 2-D grid in between (a write of the layers that fails would leave it).
void writeGridByMode(modelobject& m, GridPoolEntry& e, const OutputMoment& at, int subInterval, bool layeredFollows) {
  const int mode = e.writeMode;
  if (!writeDue(mode, at)) return;
  if (layeredFollows && (mode == 1 || mode == 3 || mode == 4)) return;
  const bool dated = mode == 2 || mode == 5 || mode == 6 || mode == 7;
  if (!dated) {
    m.WriteGrid(e.fileName, *e.grid);
  } else if (subInterval > 0) {
    m.WriteGrid(subIntervalGridName(e.fileName, m.currentDate, subInterval), *e.grid);
  } else {
    m.WriteGrid(datedGridName(e.fileName, m.currentDate), *e.grid);
  }
}

// The period file of the tens digit, when its period ends at this call.
void writePeriodStatistic(modelobject& m, GridPoolEntry& e, const OutputMoment& at) {
  const int p = e.periodStatistic;
  const bool mean = p >= 5 && p <= 8;
  const int period = mean ? p - 4 : p;  // 1 run, 2 year, 3 month, 4 day
  std::string name;
  if (period == 1 && at.runEnd) {
    name = runStatisticName(e.sumFileName, mean);
  } else if (period == 2 && at.yearEnd) {
    name = yearStatisticName(e.sumFileName, m.currentDate, mean);
  } else if (period == 3 && at.monthEnd) {
    name = monthStatisticName(e.sumFileName, m.currentDate, mean);
  } else if (period == 4 && at.dayEnd) {
    name = dayStatisticName(e.sumFileName, m.currentDate, mean);
  } else {
    return;
  }
  if (mean) {
    const double steps = e.stepCount;
    forRangeCells(m, [&](int i, int j, bool model) {
      if (model) e.sumGrid[i][j] /= steps;
    });
  }
  m.WriteDoubleGrid(name, e.sumGrid);
  e.stepCount = 0.0;
  forRangeCells(m, [&](int i, int j, bool model) {
    if (model) e.sumGrid[i][j] = 0.0;
  });
}

}  // namespace

void modelobject::OutputGrid(int index) {
  if (gridPool == nullptr || index < 1 || index > kGridPoolFullIndex) return;
  outputGridAt(index, outputMoment(currentDate, hourShift, monthLength, endTimeCode), 0, false);
}

void modelobject::OutputSubIntervalGrid(int index, int k) {
  if (gridPool == nullptr || index < 1 || index > kGridPoolFullIndex) return;
  outputGridAt(index, OutputMoment{}, k, false);
}

void modelobject::outputGridAt(int index, const OutputMoment& at, int subInterval, bool layeredFollows) {
  if (gridPool == nullptr || index < 1 || index > kGridPoolFullIndex) return;
  // What the last step writes is the state a later run starts from: it takes
  // its names together with the state file, at the end of the run.
  if (at.runEnd) gridPool->staged.hold();
  GridPoolEntry& e = (*gridPool)[index];
  const bool anything = e.writeMode != 0 || e.periodStatistic != 0 || e.writeMin != 0 || e.writeMax != 0 ||
                        e.vegetationStatistic != 0;
  if (!anything || e.grid == nullptr || e.grid->empty()) return;
  FloatMatrix& g = *e.grid;
  e.stepCount += 1.0;

  const bool statistics = e.periodStatistic > 0 || e.writeMin > 0 || e.writeMax > 0;
  const FloatMatrix3D* layered = e.layeredGrid;
  if (layered != nullptr && *layered && e.noLayerCopy == 0 && statistics) {
    forRangeCells(*this, [&](int i, int j, bool model) {
      const FloatMatrix3D::Plane& plane = (*layered)[i];
      if (model && plane.colHigh() >= 1) g[i][j] = plane[j][1];
    });
  }
  if (e.periodStatistic != 0) accumulateSums(*this, e, g);
  if (e.writeMin != 0 || e.writeMax != 0) trackExtremes(*this, e, g);
  if (e.vegetationStatistic != 0) vegetationStep(*this, e, g);

  writeGridByMode(*this, e, at, subInterval, layeredFollows);
  if (e.writeMin != 0 && at.runEnd) WriteGrid(extremeGridName(e.minFileName, false), e.minGrid);
  if (e.writeMax != 0 && at.runEnd) WriteGrid(extremeGridName(e.maxFileName, true), e.maxGrid);
  if (e.periodStatistic != 0) writePeriodStatistic(*this, e, at);
}

void modelobject::OutputLayeredGrid(int index) {
  if (gridPool == nullptr || index < 1 || index > kGridPoolFullIndex) return;
  GridPoolEntry& e = (*gridPool)[index];
  const OutputMoment at = outputMoment(currentDate, hourShift, monthLength, endTimeCode);
  const bool due = layeredWriteDue(e, at);
  outputGridAt(index, at, 0, due);
  if (!due) return;
  const int mode = e.writeMode;
  const bool dated = mode == 2 || mode == 5;
  WriteLayeredGrid(dated ? datedLayeredGridName(e.fileName, currentDate) : e.fileName, *e.layeredGrid,
                   e.layerCount);
}

}  // namespace tarnu
