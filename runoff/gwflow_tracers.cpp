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
#include "runoff/gwflow_cell.h"
#include "runoff/gwflow_sweep.h"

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
    initTracerWater();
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

double gwflowclass::cellWaterVolume(int l, int r, int c, double h) const {
  const GwLayer& g = layers[static_cast<std::size_t>(l)];
  return cellWater(h, g.top.grid[r][c], (*g.thickness)[r][c], (*g.storage)[r][c], (*layers[1].storage)[r][c]) *
         cellDx(r, c) * cellDy(r, c);
}

// The concentrations refer to the water the initial heads hold.
void gwflowclass::initTracerWater() {
  const std::size_t size = layers[1].h.size();
  for (int l = 1; l <= layerCount; ++l) {
    GwLayer& g = layers[static_cast<std::size_t>(l)];
    g.tracerWater.assign(size, 0.0);
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c)
        if (isModelCell(r, c)) {
          const std::size_t i = static_cast<std::size_t>(padded(r, c));
          g.tracerWater[i] = cellWaterVolume(l, r, c, g.h[i]);
        }
  }
  for (std::size_t t = 1; t < gwTracers.size(); ++t) {
    gwTracers[t].massFromBelow.assign(size, 0.0);
    gwTracers[t].bookedInRow.assign(static_cast<std::size_t>(nrows) + 1, GwTracerBooking{});
  }
}

void gwflowclass::clearRowBookings(int r) {
  for (int t = 1; t <= tracerCount; ++t)
    gwTracers[static_cast<std::size_t>(t)].bookedInRow[static_cast<std::size_t>(r)] = GwTracerBooking{};
}

void gwflowclass::addRowBookings() {
  for (int t = 1; t <= tracerCount; ++t) {
    GwTracer& tracer = gwTracers[static_cast<std::size_t>(t)];
    for (int r = 1; r <= nrows; ++r) {
      const GwTracerBooking& row = tracer.bookedInRow[static_cast<std::size_t>(r)];
      tracer.booked.soil += row.soil;
      tracer.booked.boundary += row.boundary;
      tracer.booked.decayed += row.decayed;
      tracer.booked.dried += row.dried;
    }
  }
}

// Decay, and for the top layer the water its start head takes from the soil's
// table: it leaves or comes with the layer's concentration. A fixed head is
// outside the balance: its concentration is the boundary's.
void gwflowclass::tracersAtStepStart(int l, int r, int c) {
  GwLayer& g = layers[static_cast<std::size_t>(l)];
  const std::size_t i = static_cast<std::size_t>(padded(r, c));
  const bool fixed = (*g.fixH)[r][c] != nodata;
  const double water = l == 1 ? cellWaterVolume(1, r, c, g.hs[i]) : g.tracerWater[i];
  for (int t = 1; t <= tracerCount; ++t) {
    GwTracer& tracer = gwTracers[static_cast<std::size_t>(t)];
    float& x = tracer.layers[static_cast<std::size_t>(l)].concentration.grid[r][c];
    const double before = x;
    if (tracers[t].radioactive != 0) x = static_cast<float>(x * tracer.decayFactor);
    if (fixed) continue;
    GwTracerBooking& booked = tracer.bookedInRow[static_cast<std::size_t>(r)];
    booked.decayed += (before - x) * g.tracerWater[i];
    booked.soil += x * (water - g.tracerWater[i]);
  }
  g.tracerWater[i] = water;
}

// The tracers of layer l move with the volumes of the solver's own terms: each
// face's volume is formed once and taken by both cells with opposite signs,
// and the leakage mass between two layers is formed by the upper one and taken
// out of the lower one, so no mass is made or lost between free cells. The
// concentration of a water that moves is the one of the cell it leaves. A
// cell's new concentrations depend only on the old ones, so the rows run in
// parallel; the statistics add them afterwards in the order of the cells.
void gwflowclass::transportTracers(int l) {
  GwLayer& g = layers[static_cast<std::size_t>(l)];
  const GwLayer* above = l > 1 ? &layers[static_cast<std::size_t>(l) - 1] : nullptr;
  const GwLayer* below = l < layerCount ? &layers[static_cast<std::size_t>(l) + 1] : nullptr;
  const double dt = stepSeconds();
  const std::ptrdiff_t s = stride();
  const double* h = g.h.data();
  const double* hs = g.hs.data();
  // Into cell (r, c) from its eastern and from its southern neighbour [m3].
  const auto fromEast = [&](int r, int c, std::ptrdiff_t i) {
    return faceInflow(eastFaceConductance(l, r, c), alpha, h[i + 1], h[i], hs[i + 1], hs[i], dt);
  };
  const auto fromSouth = [&](int r, int c, std::ptrdiff_t i) {
    return faceInflow(southFaceConductance(l, r, c), alpha, h[i + s], h[i], hs[i + s], hs[i], dt);
  };
  const auto isFixed = [&](const GwLayer& layer, int r, int c) { return (*layer.fixH)[r][c] != nodata; };
  const auto cell = [&](int r, int c) {
    const std::ptrdiff_t i = padded(r, c);
    const std::size_t ui = static_cast<std::size_t>(i);
    if (isFixed(g, r, c)) {
      for (int t = 1; t <= tracerCount; ++t) {
        GwTracer& tracer = gwTracers[static_cast<std::size_t>(t)];
        tracer.work.grid[r][c] = tracer.layers[static_cast<std::size_t>(l)].concentration.grid[r][c];
      }
      g.tracerWater[ui] = cellWaterVolume(l, r, c, h[i]);
      return;
    }
    const double area = cellDx(r, c) * cellDy(r, c);
    // North, east, south, west: volume into the cell [m3], the neighbour, and whether it is a fixed head.
    struct Face {
      double volume;
      int r, c;
      bool boundary;
    } faces[4] = {{r > 1 ? -fromSouth(r - 1, c, i - s) : 0.0, r - 1, c, false},
                  {fromEast(r, c, i), r, c + 1, false},
                  {fromSouth(r, c, i), r + 1, c, false},
                  {c > 1 ? -fromEast(r, c - 1, i - 1) : 0.0, r, c - 1, false}};
    double water = g.tracerWater[ui];
    for (Face& f : faces) {
      if (f.volume == 0.0) continue;
      f.boundary = isFixed(g, f.r, f.c);
      water += f.volume;
    }
    const double up = above != nullptr ? -static_cast<double>(above->leakage.grid[r][c]) * area * dt : 0.0;
    const double down = below != nullptr ? static_cast<double>(g.leakage.grid[r][c]) * area * dt : 0.0;
    const float q = (*g.fixQ)[r][c];
    const double fixedFlow = q > nodata ? static_cast<double>(q) * area * dt : 0.0;
    // The wells take their water from the top layer at the cell's concentration.
    const double pumped = l == 1 && !wellDraw.empty() ? wellDraw[ui] * area : 0.0;
    water += up + down + fixedFlow - pumped;
    for (int t = 1; t <= tracerCount; ++t) {
      GwTracer& tracer = gwTracers[static_cast<std::size_t>(t)];
      GwTracerBooking& booked = tracer.bookedInRow[static_cast<std::size_t>(r)];
      const FloatMatrix& X = tracer.layers[static_cast<std::size_t>(l)].concentration.grid;
      const double x = X[r][c];
      double moved[4] = {};
      for (int k = 0; k < 4; ++k) {
        const Face& f = faces[k];
        if (f.volume == 0.0) continue;
        moved[k] = (f.volume > 0.0 ? static_cast<double>(X[f.r][f.c]) : x) * f.volume;
        if (f.boundary) booked.boundary += moved[k];
      }
      double mUp = 0.0;
      if (above != nullptr) {
        if (isFixed(*above, r, c)) {
          const FloatMatrix& xa = tracer.layers[static_cast<std::size_t>(l) - 1].concentration.grid;
          mUp = (up > 0.0 ? static_cast<double>(xa[r][c]) : x) * up;
          booked.boundary += mUp;
        } else {
          mUp = -tracer.massFromBelow[ui];
        }
      }
      double mDown = 0.0;
      if (below != nullptr) {
        const FloatMatrix& xb = tracer.layers[static_cast<std::size_t>(l) + 1].concentration.grid;
        mDown = (down > 0.0 ? static_cast<double>(xb[r][c]) : x) * down;
        if (isFixed(*below, r, c)) booked.boundary += mDown;
        tracer.massFromBelow[ui] = mDown;
      }
      // A fixed inflow brings water without tracer; a fixed outflow takes the cell's.
      const double mFixed = fixedFlow < 0.0 ? x * fixedFlow : 0.0;
      const double mWells = -x * pumped;
      booked.boundary += mFixed + mWells;
      const double mass =
          x * g.tracerWater[ui] + moved[0] + moved[1] + moved[2] + moved[3] + mUp + mDown + mFixed + mWells;
      double conc = 0.0;
      if (water > 0.0)
        conc = mass / water;
      else
        booked.dried += mass;
      tracer.work.grid[r][c] = static_cast<float>(conc);
      // Only a raised flag has anything to report; one thread at a time reports it.
      if (fpeFlag.load(std::memory_order_relaxed) != 0) {
#pragma omp critical(gwflow_fpe_report)
        ReportFloatingPointError(r, c, t, l, moved[0], moved[1], moved[2], moved[3], mUp);
      }
    }
    g.tracerWater[ui] = water;
  };
  forRows([&](int first, int end) {
    for (int r = first; r < end; ++r) {
      clearRowBookings(r);
      const ColumnRange range = validColumnRange[r];
      for (int c = std::max(range.first, 1); c <= range.last; ++c)
        if (isModelCell(r, c)) cell(r, c);
    }
  });
  addRowBookings();
  takeNewConcentrations(l);
}

// The new concentrations of layer l replace the old ones; beside that copy each
// tracer's statistic adds the free cells in their order (the new concentration
// as float, the water it refers to), one pass per tracer.
void gwflowclass::takeNewConcentrations(int l) {
  const GwLayer& g = layers[static_cast<std::size_t>(l)];
  const auto addToStatistic = [&](int task) {
    GwTracer& tracer = gwTracers[static_cast<std::size_t>(task) + 1];
    zonalstatistic& statistic = *tracer.layers[static_cast<std::size_t>(l)].statistic;
    if (statistic.isOff()) return;
    for (int r = 1; r <= nrows; ++r) {
      const ColumnRange range = validColumnRange[r];
      for (int c = std::max(range.first, 1); c <= range.last; ++c) {
        if (!isModelCell(r, c) || (*g.fixH)[r][c] != nodata) continue;
        const double a = relCellArea != nullptr ? static_cast<double>((*relCellArea)[r][c]) : 1.0;
        const int zone = zoneCodeIndex[static_cast<int>((*zoneGrid)[r][c])];
        const double water = g.tracerWater[static_cast<std::size_t>(padded(r, c))];
        statistic.AddPartial(zone, water * a, a, static_cast<double>(tracer.work.grid[r][c]) * a);
      }
    }
  };
  gwsweep::forRowBlocksBeside(rowsInParallel(), nrows, tracerCount, addToStatistic, [&](int first, int end) {
    for (int t = 1; t <= tracerCount; ++t) {
      GwTracer& tracer = gwTracers[static_cast<std::size_t>(t)];
      FloatMatrix& X = tracer.layers[static_cast<std::size_t>(l)].concentration.grid;
      for (int r = first; r < end; ++r) {
        const ColumnRange range = validColumnRange[r];
        for (int c = std::max(range.first, 1); c <= range.last; ++c)
          if (isModelCell(r, c)) X[r][c] = tracer.work.grid[r][c];
      }
    }
  });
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
