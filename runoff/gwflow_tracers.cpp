// Groundwater flow: tracer set-up and release, and the transport of the
// tracers with the step's flow volumes (mixed in each cell, upstream
// concentration on each face).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <type_traits>

#include "control/tracer_info.h"
#include "framework/cfile.h"
#include "framework/errors.h"
#include "framework/gridpool.h"
#include "runoff/grid_rules.h"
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
    createWellTracers();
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
    const std::string poolName = formatText("concstor_tracer_%d_layer_%d_%s", t, l, objectName.c_str());
    if (readGridFlag == 1) {
      ReadDeclaredGrid(g.fileName, g.grid, 1, true, true, poolName, tracerHolds(), "from the state");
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
    g.entry = RegisterGridInNextFreeEntry(g.fileName, &g.grid, nullptr, 0, poolName, g.writeCode);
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
  tracerScratch.beyond.assign(size, GwTracerScratch::Within);
  if (!tracerScratch.waiting.allocate(size)) ThrowAllocationError(kErrAllocation);
  tracerScratch.cells.reserve(size);
  tracerScratch.ready.reserve(size);
  for (std::size_t t = 1; t < gwTracers.size(); ++t) {
    gwTracers[t].massFromBelow.assign(size, 0.0);
    if (!gwTracers[t].outflowConc.allocate(size)) ThrowAllocationError(kErrAllocation);
    gwTracers[t].bookedInRow.assign(static_cast<std::size_t>(nrows) + 1, GwTracerBooking{});
    gwTracers[t].toSoils.assign(size, 0.0);
  }
}

AquiferTracerHandOver gwflowclass::HandTopLayerTracerToSoils(int t) {
  if (!active || t < 1 || t >= static_cast<int>(gwTracers.size())) return {};
  soilsHoldTopLayerTracer_ = true;
  return AquiferTracerHandOver{gwTracers[static_cast<std::size_t>(t)].toSoils.data(), stride()};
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
      tracer.booked.wells += row.wells;
      tracer.booked.decayed += row.decayed;
      tracer.booked.dried += row.dried;
      tracer.booked.wellsShort += row.wellsShort;
    }
  }
}

// Decay, and for the top layer the water its start head takes from the soil's
// table: it leaves or comes with the layer's concentration. A fixed head is
// outside the balance: its concentration is the boundary's. A top layer whose
// tracer the soils hold decays with them.
void gwflowclass::tracersAtStepStart(int l, int r, int c) {
  GwLayer& g = layers[static_cast<std::size_t>(l)];
  const std::size_t i = static_cast<std::size_t>(padded(r, c));
  const bool fixed = (*g.fixH)[r][c] != nodata;
  const double water = l == 1 ? cellWaterVolume(1, r, c, g.hs[i]) : g.tracerWater[i];
  if (l == 1 && soilsHoldTopLayerTracer_) {
    g.tracerWater[i] = water;
    return;
  }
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
// water that moves carries the concentration of the cell it leaves, unless
// that cell's outflows (a well drawing all it held, with its neighbours and
// the layer below) take more than the cell held at the start: then the part
// beyond came in during the step, and they carry the mix of what it held and
// what came in, so that no cell gives more tracer than it has. Those cells are
// priced first, on one thread, each after the cells that feed it; then every
// cell's new concentrations depend only on the prices and the old ones, so the
// rows run in parallel; the statistics add them afterwards in cell order.
void gwflowclass::transportTracers(int l) {
  GwLayer& g = layers[static_cast<std::size_t>(l)];
  const GwLayer* above = l > 1 ? &layers[static_cast<std::size_t>(l) - 1] : nullptr;
  const GwLayer* below = l < layerCount ? &layers[static_cast<std::size_t>(l) + 1] : nullptr;
  GwTracerScratch& scratch = tracerScratch;
  std::vector<std::uint8_t>& beyond = scratch.beyond;
  const double dt = stepSeconds();
  const std::ptrdiff_t s = stride();
  const double* h = g.h.data();
  const double* hs = g.hs.data();
  // Into each model cell from its eastern and from its southern neighbour over
  // the step [m3], padded, formed once per face (every pass below reads each
  // face from both its cells). The balance has read the plan's face weights,
  // so their arrays hold the volumes; 0 where no model cell forms one.
  double* const fromEast = plan_.faceE.data();
  double* const fromSouth = plan_.faceS.data();
  planLayer_ = 0;
  // With the implicit time weight the plan's weight of a face is its
  // conductance, to the bit: each cell turns its own two into volumes.
  const bool weightIsConductance = alpha == 1.0;
  forRows([&](int first, int end) {
    for (int r = first; r < end; ++r)
      for (int c = 1; c <= ncols; ++c) {
        if (!isModelCell(r, c)) continue;
        const std::ptrdiff_t i = padded(r, c);
        const double cE = weightIsConductance ? fromEast[i] : eastFaceConductance(l, r, c);
        const double cS = weightIsConductance ? fromSouth[i] : southFaceConductance(l, r, c);
        fromEast[i] = faceInflow(cE, alpha, h[i + 1], h[i], hs[i + 1], hs[i], dt);
        fromSouth[i] = faceInflow(cS, alpha, h[i + s], h[i], hs[i + s], hs[i], dt);
      }
  });
  const auto isFixed = [&](const GwLayer& layer, int r, int c) { return (*layer.fixH)[r][c] != nodata; };
  // The water terms of a free cell over the step [m3].
  struct Face {
    double volume;  // into the cell
    int r, c;
    std::ptrdiff_t i;
    bool boundary;  // the neighbour is a fixed head
  };
  struct Terms {
    Face faces[4];                // north, east, south, west
    double up = 0.0, down = 0.0;  // from the layer above, from the layer below
    double fixedFlow = 0.0, pumped = 0.0;
    bool aboveFixed = false, belowFixed = false;
    double held = 0.0;     // at the start
    double priced = 0.0;   // up to the free cell above, priced when its layer was balanced
    double freeOut = 0.0;  // every other outflow
    double in = 0.0;       // every inflow
    double water = 0.0;    // at the end
    bool beyondHeld() const { return priced + freeOut > held; }
  };
  // The terms of a free cell; without `all` only what beyondHeld() and the
  // faces' volumes need (the search for cells to price asks nothing else).
  const auto termsOf = [&](int r, int c, auto all) {
    constexpr bool full = decltype(all)::value;
    const std::ptrdiff_t i = padded(r, c);
    const double area = cellDx(r, c) * cellDy(r, c);
    Terms k{{{r > 1 ? -fromSouth[i - s] : 0.0, r - 1, c, i - s, false},
             {fromEast[i], r, c + 1, i + 1, false},
             {fromSouth[i], r + 1, c, i + s, false},
             {c > 1 ? -fromEast[i - 1] : 0.0, r, c - 1, i - 1, false}}};
    k.held = g.tracerWater[static_cast<std::size_t>(i)];
    k.water = k.held;
    const auto add = [&](double volume) {
      if (!(volume > 0.0))
        k.freeOut += std::fabs(volume);
      else if constexpr (full)
        k.in += volume;
    };
    for (Face& f : k.faces) {
      if (f.volume == 0.0) continue;
      if constexpr (full) {
        f.boundary = isFixed(g, f.r, f.c);
        k.water += f.volume;
      }
      add(f.volume);
    }
    if (above != nullptr) {
      k.up = -static_cast<double>(above->leakage.grid[r][c]) * area * dt;
      k.aboveFixed = isFixed(*above, r, c);
      if (k.up < 0.0 && !k.aboveFixed)
        k.priced = -k.up;
      else
        add(k.up);
    }
    if (below != nullptr) {
      k.down = static_cast<double>(g.leakage.grid[r][c]) * area * dt;
      if constexpr (full) k.belowFixed = isFixed(*below, r, c);
      add(k.down);
    }
    const float q = (*g.fixQ)[r][c];
    k.fixedFlow = q > nodata ? static_cast<double>(q) * area * dt : 0.0;
    add(k.fixedFlow);
    // The wells take their water from the top layer.
    k.pumped = l == 1 && !wellDraw.empty() ? wellDraw[static_cast<std::size_t>(i)] * area : 0.0;
    k.freeOut += k.pumped;
    if constexpr (full) k.water += k.up + k.down + k.fixedFlow - k.pumped;
    return k;
  };
  constexpr std::true_type kAllTerms{};
  constexpr std::false_type kOutflowTerms{};
  // Concentration of the water that leaves a free cell; own: its concentration.
  const auto outflowOf = [&](const GwTracer& tracer, std::ptrdiff_t i, double own) {
    return beyond[static_cast<std::size_t>(i)] != GwTracerScratch::Within
               ? tracer.outflowConc[static_cast<std::size_t>(i)]
               : own;
  };
  // Mass that the inflows of cell (r, c) bring [c m3]: from a neighbour at the
  // concentration it gives (none from one not priced yet, which sets unpriced),
  // from the cell above as that booked it, from the cell below at its
  // concentration, at most the mass that one held (its outflows beyond what it
  // held take the mix when it is balanced).
  const auto inflowMass = [&](const Terms& k, const GwTracer& tracer, const FloatMatrix& X, int r, int c,
                              bool& unpriced) {
    double mass = 0.0;
    for (const Face& f : k.faces) {
      if (!(f.volume > 0.0)) continue;
      if (f.boundary) {
        mass += static_cast<double>(X[f.r][f.c]) * f.volume;
      } else if (beyond[static_cast<std::size_t>(f.i)] == GwTracerScratch::Unpriced) {
        unpriced = true;
      } else {
        mass += outflowOf(tracer, f.i, X[f.r][f.c]) * f.volume;
      }
    }
    const std::size_t ui = static_cast<std::size_t>(padded(r, c));
    if (k.up > 0.0)
      mass += k.aboveFixed
                  ? static_cast<double>(tracer.layers[static_cast<std::size_t>(l) - 1].concentration.grid[r][c]) * k.up
                  : -tracer.massFromBelow[ui];
    if (k.down > 0.0) {
      const double xb = tracer.layers[static_cast<std::size_t>(l) + 1].concentration.grid[r][c];
      mass += xb * (k.belowFixed ? k.down : std::min(k.down, std::max(below->tracerWater[ui], 0.0)));
    }
    return mass;
  };

  // Which free cells give beyond what they held, and each row's count of them
  // (the search below skips the rows without).
  layOutSweepTiles();
  std::vector<int>& unpricedInRow = tiles_.countInRow;
  forRows([&](int first, int end) {
    for (int r = first; r < end; ++r) {
      int unpriced = 0;
      const ColumnRange range = validColumnRange[r];
      for (int c = std::max(range.first, 1); c <= range.last; ++c) {
        if (!isModelCell(r, c)) continue;
        std::uint8_t& b = beyond[static_cast<std::size_t>(padded(r, c))];
        b = !isFixed(g, r, c) && termsOf(r, c, kOutflowTerms).beyondHeld() ? GwTracerScratch::Unpriced
                                                                           : GwTracerScratch::Within;
        unpriced += b == GwTracerScratch::Unpriced ? 1 : 0;
      }
      unpricedInRow[static_cast<std::size_t>(r)] = unpriced;
    }
  });
  // The cells that give beyond what they held, priced each once every such cell
  // feeding it is (water flows to lower heads, so such chains end); a ring that
  // rounding might close is broken in row order, its first cell taking nothing
  // from the ring's others (it keeps that tracer: no cell goes below 0).
  scratch.cells.clear();
  scratch.ready.clear();
  for (int r = 1; r <= nrows; ++r) {
    if (unpricedInRow[static_cast<std::size_t>(r)] == 0) continue;
    const ColumnRange range = validColumnRange[r];
    for (int c = std::max(range.first, 1); c <= range.last; ++c) {
      const std::ptrdiff_t i = padded(r, c);
      if (!isModelCell(r, c) || beyond[static_cast<std::size_t>(i)] != GwTracerScratch::Unpriced) continue;
      const Terms k = termsOf(r, c, kOutflowTerms);
      std::int32_t senders = 0;
      for (const Face& f : k.faces)
        if (f.volume > 0.0 && beyond[static_cast<std::size_t>(f.i)] == GwTracerScratch::Unpriced) ++senders;
      scratch.waiting[static_cast<std::size_t>(i)] = senders;
      scratch.cells.push_back(static_cast<std::int32_t>(i));
      if (senders == 0) scratch.ready.push_back(static_cast<std::int32_t>(i));
    }
  }
  const auto price = [&](std::ptrdiff_t i) {
    const int r = static_cast<int>(i / s), c = static_cast<int>(i % s);
    const std::size_t ui = static_cast<std::size_t>(i);
    const Terms k = termsOf(r, c, kAllTerms);
    bool unpriced = false;
    for (int t = 1; t <= tracerCount; ++t) {
      GwTracer& tracer = gwTracers[static_cast<std::size_t>(t)];
      const FloatMatrix& X = tracer.layers[static_cast<std::size_t>(l)].concentration.grid;
      const double pricedMass = k.priced > 0.0 ? tracer.massFromBelow[ui] : 0.0;
      tracer.outflowConc[ui] = outflowConcentration(X[r][c], k.held, pricedMass, k.priced,
                                                    inflowMass(k, tracer, X, r, c, unpriced), k.in, k.freeOut);
    }
    beyond[ui] = unpriced ? GwTracerScratch::PricedWithoutSome : GwTracerScratch::Priced;
    for (const Face& f : k.faces) {
      const std::size_t to = static_cast<std::size_t>(f.i);
      if (f.volume < 0.0 && beyond[to] == GwTracerScratch::Unpriced && --scratch.waiting[to] == 0)
        scratch.ready.push_back(static_cast<std::int32_t>(f.i));
    }
  };
  std::size_t next = 0;
  const auto priceReady = [&] {
    while (next < scratch.ready.size()) price(scratch.ready[next++]);
  };
  priceReady();
  for (const std::int32_t i : scratch.cells)
    if (beyond[static_cast<std::size_t>(i)] == GwTracerScratch::Unpriced) {
      price(i);
      priceReady();
    }

  // The soils hold the top layer's tracer: its cells hand them what they gained.
  const bool toSoils = l == 1 && soilsHoldTopLayerTracer_;
  const auto cell = [&](int r, int c) {
    const std::ptrdiff_t i = padded(r, c);
    const std::size_t ui = static_cast<std::size_t>(i);
    if (isFixed(g, r, c)) {
      for (int t = 1; t <= tracerCount; ++t) {
        GwTracer& tracer = gwTracers[static_cast<std::size_t>(t)];
        const double x = tracer.layers[static_cast<std::size_t>(l)].concentration.grid[r][c];
        tracer.work.grid[r][c] = static_cast<float>(x);
        if (!toSoils) continue;
        // The water the head drop takes from the soil above (its baseflow) leaves
        // through the boundary at the soil's concentration; water the boundary gives comes at it too.
        const double lost = (hs[i] - h[i]) * (*g.storage)[r][c];  // [m of water]
        tracer.toSoils[ui] -= x * lost;
        tracer.bookedInRow[static_cast<std::size_t>(r)].boundary -= x * lost * cellDx(r, c) * cellDy(r, c);
      }
      g.tracerWater[ui] = cellWaterVolume(l, r, c, h[i]);
      return;
    }
    const Terms k = termsOf(r, c, kAllTerms);
    const std::uint8_t priced = beyond[ui];
    for (int t = 1; t <= tracerCount; ++t) {
      GwTracer& tracer = gwTracers[static_cast<std::size_t>(t)];
      GwTracerBooking& booked = tracer.bookedInRow[static_cast<std::size_t>(r)];
      const FloatMatrix& X = tracer.layers[static_cast<std::size_t>(l)].concentration.grid;
      const double x = X[r][c];
      const double given = outflowOf(tracer, i, x);
      double moved[4] = {};
      for (int n = 0; n < 4; ++n) {
        const Face& f = k.faces[n];
        if (f.volume == 0.0) continue;
        moved[n] = (f.volume > 0.0 ? (f.boundary ? static_cast<double>(X[f.r][f.c]) : outflowOf(tracer, f.i, X[f.r][f.c]))
                                   : given) *
                   f.volume;
        if (f.boundary) booked.boundary += moved[n];
      }
      double mUp = 0.0;
      if (above != nullptr) {
        if (k.aboveFixed) {
          const FloatMatrix& xa = tracer.layers[static_cast<std::size_t>(l) - 1].concentration.grid;
          mUp = (k.up > 0.0 ? static_cast<double>(xa[r][c]) : given) * k.up;
          booked.boundary += mUp;
        } else {
          mUp = -tracer.massFromBelow[ui];
        }
      }
      double mDown = 0.0;
      if (below != nullptr) {
        const FloatMatrix& xb = tracer.layers[static_cast<std::size_t>(l) + 1].concentration.grid;
        const double fromBelow = k.belowFixed ? k.down : std::min(k.down, std::max(below->tracerWater[ui], 0.0));
        mDown = k.down > 0.0 ? static_cast<double>(xb[r][c]) * fromBelow : given * k.down;
        if (k.belowFixed) booked.boundary += mDown;
        tracer.massFromBelow[ui] = mDown;
      }
      // A fixed inflow brings water without tracer; a fixed outflow takes the cell's, the wells what irrigation gave.
      const double mFixed = k.fixedFlow < 0.0 ? given * k.fixedFlow : 0.0;
      const double mWells = l == 1 ? -wellTracerOf(t, ui, given * k.pumped) : 0.0;
      const double spared = given * k.pumped + mWells;
      booked.boundary += mFixed;
      booked.wells += mWells;
      const double mass = x * k.held + moved[0] + moved[1] + moved[2] + moved[3] + mUp + mDown + mFixed + mWells;
      double conc = 0.0;
      if (toSoils) {
        // Every mass that crossed the cell's border, per unit area; the concentration stays the soil's.
        tracer.toSoils[ui] += (moved[0] + moved[1] + moved[2] + moved[3] + mDown + mFixed + mWells) /
                              (cellDx(r, c) * cellDy(r, c));
        conc = x;
      } else if (!(k.water > 0.0)) {
        booked.dried += mass;
      } else if (priced == GwTracerScratch::Within) {
        // What it kept at its own concentration and what came in: no difference
        // of near volumes, so a cell drained nearly empty keeps a sound value.
        double inMass = 0.0;
        for (int n = 0; n < 4; ++n)
          if (k.faces[n].volume > 0.0) inMass += moved[n];
        if (k.up > 0.0) inMass += mUp;
        if (k.down > 0.0) inMass += mDown;
        conc = withWellsOwnTracer(keptAndInflowConcentration(x, k.held - k.priced - k.freeOut, inMass, k.in), spared,
                                  k.water, booked.wellsShort);
      } else if (priced == GwTracerScratch::Priced) {
        conc = withWellsOwnTracer(given, spared, k.water, booked.wellsShort);  // the mix it gives is the mix it keeps
      } else {
        conc = std::max(mass, 0.0) / k.water;
      }
      tracer.work.grid[r][c] = static_cast<float>(conc);
      // Only a raised flag has anything to report; one thread at a time reports it.
      if (fpeFlag.load(std::memory_order_relaxed) != 0) {
#pragma omp critical(gwflow_fpe_report)
        ReportFloatingPointError(r, c, t, l, moved[0], moved[1], moved[2], moved[3], mUp);
      }
    }
    g.tracerWater[ui] = k.water;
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
// tracer's statistic adds the free cells (the new concentration as float, the
// water it refers to), one task per tracer and sub-basin, each sub-basin's
// cells in their order.
void gwflowclass::takeNewConcentrations(int l) {
  const GwLayer& g = layers[static_cast<std::size_t>(l)];
  if (!zoneRuns_.built()) zoneRuns_.build(*zoneGrid, nodata, validColumnRange, nrows, zoneCodeIndex);
  const std::vector<std::int32_t>& zones = zoneRuns_.zones();
  const int zoneTasks = static_cast<int>(zones.size());
  const auto addToStatistic = [&](int task) {
    GwTracer& tracer = gwTracers[static_cast<std::size_t>(task / zoneTasks) + 1];
    zonalstatistic& statistic = *tracer.layers[static_cast<std::size_t>(l)].statistic;
    if (statistic.isOff()) return;
    const std::int32_t zone = zones[static_cast<std::size_t>(task % zoneTasks)];
    zoneRuns_.forEachCell(zone, [&](int r, int c) {
      if ((*g.fixH)[r][c] != nodata) return;
      const double a = relCellArea != nullptr ? static_cast<double>((*relCellArea)[r][c]) : 1.0;
      const double water = g.tracerWater[static_cast<std::size_t>(padded(r, c))];
      statistic.AddPartial(zone, water * a, a, static_cast<double>(tracer.work.grid[r][c]) * a);
    });
  };
  const int tasks = tracerCount * zoneTasks;
  gwsweep::forRowBlocksBeside(rowsInParallel(), nrows, tasks, addToStatistic, [&](int first, int end) {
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
  for (ModuleGrid& g : wellTracer) {
    if (g.entry > 0) ReleaseGrid(g.entry);
    g.entry = 0;
    FreeMatrix(g.grid);
  }
  wellTracer.clear();
  wellTracerTaken.clear();
  wellTracerSinceSolve_.clear();
  gwTracers.clear();
  tracerCount = 0;
}

}  // namespace tarnu
