// Groundwater flow: tracer set-up and release, and the transport of the
// tracers with the step's flow volumes (mixed in each cell, upstream
// concentration on each face).
#include <algorithm>
#include <cstdio>
#include <ostream>

#include "control/tracer_info.h"
#include "framework/cfile.h"
#include "framework/errors.h"
#include "framework/gridpool.h"
#include "runoff/gwflow.h"

namespace tarnu {

namespace {

constexpr int kTracerStatisticsPrecision = 99;

}  // namespace

void gwflowclass::InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                              int capacity) {
  err = 0;
  if (!active) return;
  err = guardConstruction(console(), [&] {
    tracerCount = count;
    tracers = table;
    gwTracers.clear();
    if (count < 1) return;
    gwTracers.resize(static_cast<std::size_t>(count) + 1);
    for (int t = 1; t <= count; ++t) createTracer(t, registry, capacity);
  });
}

void gwflowclass::createTracer(int t, StatisticsRegistry* registry, int capacity) {
  const TracerInfo& info = tracers[t];
  GwTracer& tracer = gwTracers[static_cast<std::size_t>(t)];
  tracer.decayFactor = info.radioactive != 0 ? decayFactorForStep(info.halfTime, timeInterval) : 1.0;
  tracer.layers.resize(static_cast<std::size_t>(layerCount) + 1);
  const std::string name3 = info.name.substr(0, 3), module4 = objectName.substr(0, 4);
  for (int l = 1; l <= layerCount; ++l) {
    GwTracerLayer& tl = tracer.layers[static_cast<std::size_t>(l)];
    tl.zoneAccumulators = zoneAccumulatorsFrom(zoneTable, zoneCount);
    for (ZoneRecord& z : tl.zoneAccumulators) z.count = z.sum = z.weight = 0.0;
    tl.statisticsFileName = info.path + name3 + module4 + std::to_string(l) + "." + info.statExt;
    int statErr = 0;
    tl.statistic = std::make_unique<zonalstatistic>(statErr, console(), registry, capacity, relCellArea, nrows, ncols,
                                                    tl.zoneAccumulators.data(), zoneCount, info.statCode,
                                                    kTracerStatisticsPrecision, tl.statisticsFileName,
                                                    outputListCount, outputListCodes);
    if (statErr != 0) throwCode(statErr);
    tl.statistic->WriteStatisticsHeader(formatText("tracer concentration for tracer %d in layer %d (%s) ", t, l,
                                                   info.name.c_str()),
                                        objectName, registry, capacity);
    if (gridPool->firstFreeEntry() == 0) {
      console() << "kein freies Grid mehr, gridmaxanzahl hoeher als " << 1000 << " setzen!\n";
      throwCode(kErrPoolFull);
    }
    ModuleGrid& g = tl.concentration;
    g.fileName = info.path + name3 + std::to_string(l) + module4 + "." + info.gridExt;
    if (readGridFlag == 1) {
      ReadGrid(g.fileName, g.grid, 1, true, true);
    } else {
      const GwLayer& layer = layers[static_cast<std::size_t>(l)];
      g.grid = FloatMatrix::allocate(console(), nrows, ncols, "row too long for groundwater tracers\n");
      for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) {
          if (!isModelCell(r, c))
            g.grid[r][c] = nodata;
          else if (info.evaporating != 0)
            g.grid[r][c] = static_cast<float>(info.gwIni);
          else
            g.grid[r][c] =
                static_cast<float>(info.gwIni * (*layer.thickness)[r][c] * (*layer.storage)[r][c] * 1000.0);
        }
    }
    g.writeCode = info.gridCode;
    g.entry = RegisterGridInNextFreeEntry(g.fileName, &g.grid, nullptr, 0,
                                          formatText("concstor_tracer_%d_layer_%d_%s", t, l, objectName.c_str()),
                                          g.writeCode);
  }
  tracer.work.grid = FloatMatrix::allocate(console(), nrows, ncols, "row too long for groundwater tracers\n");
  const std::string workName = formatText("concflux_tracer_%d_%s", t, objectName.c_str());
  tracer.work.entry = RegisterGridInNextFreeEntry(workName, &tracer.work.grid, nullptr, 0, workName, 0);
}

// volumes: Vold, north, east, south, west, up, down and V [m3] of the cell.
void gwflowclass::transportTracers(int l, int r, int c, const double volumes[8]) {
  const GwLayer& g = layers[static_cast<std::size_t>(l)];
  const FloatMatrix* leakAbove = l > 1 ? &layers[static_cast<std::size_t>(l) - 1].leakage.grid : nullptr;
  const double a = relCellArea != nullptr ? static_cast<double>((*relCellArea)[r][c]) : 1.0;
  const int zone = zoneCodeIndex[static_cast<int>((*zoneGrid)[r][c])];
  for (int t = 1; t <= tracerCount; ++t) {
    GwTracer& tracer = gwTracers[static_cast<std::size_t>(t)];
    const FloatMatrix& X = tracer.layers[static_cast<std::size_t>(l)].concentration.grid;
    const double x = X[r][c];
    const auto upstream = [&](double volume, bool fromNeighbour, int rr, int cc) {
      if (volume == 0.0) return 0.0;
      return (fromNeighbour ? static_cast<double>(X[rr][cc]) : x) * volume;
    };
    const double mOld = volumes[0] * x;
    const double mN = r > 1 ? upstream(volumes[1], g.qy.grid[r - 1][c] > 0.0f, r - 1, c) : 0.0;
    const double mE = c < ncols ? upstream(volumes[2], !(g.qx.grid[r][c] > 0.0f), r, c + 1) : 0.0;
    const double mS = r < nrows ? upstream(volumes[3], !(g.qy.grid[r][c] > 0.0f), r + 1, c) : 0.0;
    const double mW = c > 1 ? upstream(volumes[4], g.qx.grid[r][c - 1] > 0.0f, r, c - 1) : 0.0;
    double mUp = 0.0, mDown = 0.0;
    if (leakAbove != nullptr) {
      const FloatMatrix& above = tracer.layers[static_cast<std::size_t>(l) - 1].concentration.grid;
      mUp = ((*leakAbove)[r][c] < 0.0f ? static_cast<double>(above[r][c]) : x) * volumes[5];
    }
    if (l < layerCount) {
      const FloatMatrix& below = tracer.layers[static_cast<std::size_t>(l) + 1].concentration.grid;
      mDown = (g.leakage.grid[r][c] < 0.0f ? x : static_cast<double>(below[r][c])) * volumes[6];
    }
    const double V = volumes[7];
    const double conc = V > 0.0 ? (mOld + mN + mE + mS + mW + mUp + mDown) / V : 0.0;
    tracer.work.grid[r][c] = static_cast<float>(conc);
    tracer.layers[static_cast<std::size_t>(l)].statistic->AddPartial(zone, V * a, a, static_cast<float>(conc) * a);
    ReportFloatingPointError(r, c, t, l, mN, mE, mS, mW, mUp);
  }
}

void gwflowclass::takeNewConcentrations(int l) {
  for (int t = 1; t <= tracerCount; ++t) {
    GwTracer& tracer = gwTracers[static_cast<std::size_t>(t)];
    FloatMatrix& X = tracer.layers[static_cast<std::size_t>(l)].concentration.grid;
    for (int r = 1; r <= nrows; ++r) {
      const ColumnRange range = validColumnRange[r];
      for (int c = std::max(range.first, 1); c <= range.last; ++c)
        if (isModelCell(r, c)) X[r][c] = tracer.work.grid[r][c];
    }
  }
}

void gwflowclass::ReleaseTracers() {
  if (!active) return;
  for (std::size_t t = 1; t < gwTracers.size(); ++t) {
    GwTracer& tracer = gwTracers[t];
    for (std::size_t l = 1; l < tracer.layers.size(); ++l) {
      GwTracerLayer& tl = tracer.layers[l];
      if (tl.concentration.entry > 0) ReleaseGrid(tl.concentration.entry);
      tl.concentration.entry = 0;
      FreeMatrix(tl.concentration.grid);
      if (tl.statistic) tl.statistic->FlushAndRelease();
      tl.statistic.reset();
      tl.zoneAccumulators.clear();
    }
    if (tracer.work.entry > 0) ReleaseGrid(tracer.work.entry);
    tracer.work.entry = 0;
    FreeMatrix(tracer.work.grid);
  }
  gwTracers.clear();
  tracerCount = 0;
}

}  // namespace tarnu
