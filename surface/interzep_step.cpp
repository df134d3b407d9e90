// Interception module: the step. The cells run in parallel over rows, each
// thread writing only its rows; the statistics follow, each a pass over the
// rows whose per-row sums are added in row order.
#include <omp.h>

#include <algorithm>

#include "control/landuse_class.h"
#include "control/tracer_info.h"
#include "surface/interception_tracer.h"
#include "surface/interzep.h"

namespace tarnu {

void interzeptionsmodellklasse::RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                            std::int64_t year) {
  if (!active) return;
  teilmodellklasse::RunTimeStep(hour, day, month, year);
  for (std::size_t k = 0; k < evaporation.size(); ++k)
    for (InterceptionOutput* o : {&evaporation[k], &storage[k], &throughfall[k]}) o->statistic->BeginStep();
  for (int t = 1; t <= tracerCount; ++t) tracerBlocks[static_cast<std::size_t>(t)].concentrationStatistics->BeginStep();
#pragma omp parallel for schedule(runtime) if (rowTeam())
  for (int r = 1; r <= nrows; ++r) {
    const ColumnRange range = validColumnRange[r];
    for (int c = range.first; c >= 1 && c <= range.last; ++c) cellStep(r, c);
  }
  statisticsPass();
  for (std::size_t k = 0; k < evaporation.size(); ++k) {
    for (InterceptionOutput* o : {&evaporation[k], &storage[k], &throughfall[k]})
      o->statistic->EndStep(year, month, day, hour);
    for (InterceptionOutput* o : {&throughfall[k], &evaporation[k], &storage[k]}) OutputGrid(o->entry);
  }
  for (int t = 1; t <= tracerCount; ++t) {
    TracerBlock& b = tracerBlocks[static_cast<std::size_t>(t)];
    b.concentrationStatistics->EndStep(year, month, day, hour);
    OutputGrid(b.concStorIndex);
    if (layerCount > 1)
      for (const LayerTracerStore& l : layerTracers[static_cast<std::size_t>(t)])
        if (l.entry > 0) OutputGrid(l.entry);
  }
}

float interzeptionsmodellklasse::capacityOf(int layer, int r, int c) const {
  const auto k = static_cast<std::size_t>(layer);
  const float lai = (*leafAreaGrids[k])[r][c];
  const int index = static_cast<int>((*landuseGrids[k])[r][c]);
  const float perLeaf = (landuseTable != nullptr && index >= 1 && index <= landuseTable[0].code)
                            ? landuseTable[index].GetIntercepCap()
                            : -1.0f;
  return perLeaf < 0.0f ? lai * SIdicke : perLeaf * lai;
}

// Evaporates the storage of a layer at its potential rate; returns what the
// potential transpiration gave for it [mm].
float interzeptionsmodellklasse::evaporate(int layer, int r, int c, float& stored) {
  const auto k = static_cast<std::size_t>(layer);
  float& e = evaporation[k].grid[r][c];
  float& t = (*potTranspirationGrids[k])[r][c];
  if (method == 1) {
    e = std::min(stored, t);
    t -= e;
    stored -= e;
    return e;
  }
  if (method == 2) {
    e = std::min(stored, (*potInterceptionGrids[k])[r][c]);
    const float taken = std::min(e, t);
    t -= taken;
    stored -= e;
    return taken;
  }
  return 0.0f;
}

void interzeptionsmodellklasse::cellStep(int r, int c) {
  const float zone = (*zoneGrid)[r][c];
  if (zone == nodata) {
    for (std::size_t k = 0; k < evaporation.size(); ++k) {
      evaporation[k].grid[r][c] = nodata;
      throughfall[k].grid[r][c] = nodata;
    }
    return;
  }
  const float p = (*inputGrid)[r][c];
  if (onGlacier(r, c)) {
    for (std::size_t k = 0; k < evaporation.size(); ++k) {
      evaporation[k].grid[r][c] = 0.0f;
      storage[k].grid[r][c] = 0.0f;
    }
    throughfall[0].grid[r][c] = p;
  } else if (layerCount > 1) {
    layeredCell(r, c, p);
  } else {
    singleCell(r, c, p);
  }
}

// One pass over the rows gathers every statistic that is on: layer 0 counts
// every cell of the model area, the layers below it the cells off the
// glaciers; the tracers count every cell by the whole storage's tracer. Each
// statistic's per-row sums are added in row order.
void interzeptionsmodellklasse::statisticsPass() {
  gathered_.clear();
  for (std::size_t k = 0; k < evaporation.size(); ++k)
    for (InterceptionOutput* o : {&evaporation[k], &storage[k], &throughfall[k]})
      if (!o->statistic->isOff()) gathered_.push_back(GatheredStatistic{o->statistic.get(), &o->grid, k >= 1});
  gatheredTracers_.clear();
  for (int t = 1; t <= tracerCount; ++t)
    if (!tracerBlocks[static_cast<std::size_t>(t)].concentrationStatistics->isOff()) gatheredTracers_.push_back(t);
  const std::size_t width = gathered_.size() + gatheredTracers_.size();
  if (width == 0) return;
  const std::size_t entries = rowSums_.entryCount();
  if (partials_.size() < entries * width) partials_.resize(entries * width);
  std::fill(partials_.begin(), partials_.begin() + static_cast<std::ptrdiff_t>(entries * width), ZonalRowSums::Partial{});

  const FloatMatrix& stored = storage[0].grid;  // 0 on a glacier
  rowSums_.visitCells([&](int r, int c, std::size_t entry) {
    ZonalRowSums::Partial* part = partials_.data() + entry * width;
    const bool glacier = onGlacier(r, c);
    for (std::size_t k = 0; k < gathered_.size(); ++k) {
      const GatheredStatistic& g = gathered_[k];
      if (g.offGlacierOnly && glacier) continue;
      const double w = g.statistic->cellWeight(r, c);
      part[k].count += 1.0;
      part[k].weight += w;
      part[k].sum += w * static_cast<double>((*g.values)[r][c]);
    }
    const double w = relCellArea != nullptr ? (*relCellArea)[r][c] : 1.0;
    const double held = stored[r][c];
    for (std::size_t i = 0; i < gatheredTracers_.size(); ++i) {
      const int t = gatheredTracers_[i];
      ZonalRowSums::Partial& p = part[gathered_.size() + i];
      const double cs = tracerBlocks[static_cast<std::size_t>(t)].concStorGrid[r][c];
      if (tracers[t].evaporating != 0) {
        p.count += held;
        p.sum += cs * w * held;
        p.weight += w * held;
      } else {
        p.count += 1.0;
        p.sum += cs * w;
        p.weight += w;
      }
    }
  });

  for (std::size_t entry = 0; entry < entries; ++entry) {
    const std::int32_t zone = rowSums_.entryZone(entry);
    const ZonalRowSums::Partial* part = partials_.data() + entry * width;
    for (std::size_t k = 0; k < gathered_.size(); ++k)
      gathered_[k].statistic->AddPartial(zone, part[k].count, part[k].weight, part[k].sum);
    for (std::size_t i = 0; i < gatheredTracers_.size(); ++i) {
      const ZonalRowSums::Partial& p = part[gathered_.size() + i];
      ZoneRecord& rec = tracerBlocks[static_cast<std::size_t>(gatheredTracers_[i])].zoneAccumulators[static_cast<std::size_t>(zone)];
      rec.count += p.count;
      rec.weight += p.weight;
      rec.sum += p.sum;
    }
  }
}

FloatMatrix& interzeptionsmodellklasse::tracerStore(int tracer, int layer) {
  if (layerCount == 1) return tracerBlocks[static_cast<std::size_t>(tracer)].concStorGrid;
  return layerTracers[static_cast<std::size_t>(tracer)][static_cast<std::size_t>(layer)].grid;
}

const FloatMatrix& interzeptionsmodellklasse::layerTracer(int tracer, int layer) const {
  return layerTracers[static_cast<std::size_t>(tracer)][static_cast<std::size_t>(layer)].grid;
}

// The input's concentrations become the running ones the layers pass down,
// and no decay is booked yet.
void interzeptionsmodellklasse::enterTracers(int r, int c) {
  for (int t = 1; t <= tracerCount; ++t) {
    TracerBlock& b = tracerBlocks[static_cast<std::size_t>(t)];
    b.concFluxGrid[r][c] = (*b.inputConcFluxGrid)[r][c];
    if (tracers[t].radioactive != 0) b.decayed[r][c] = 0.0f;
  }
}

// One vegetated layer over the step: its input fills the storage, the rest
// and the overflow fall through, the tracers follow, the storage evaporates.
// Returns what the potential transpiration gave for the evaporation [mm].
float interzeptionsmodellklasse::passLayer(int layer, int r, int c, float input) {
  const auto k = static_cast<std::size_t>(layer);
  float& tf = throughfall[k].grid[r][c];
  float& s = storage[k].grid[r][c];
  InterceptionWater w;
  w.input = input;
  w.cover = (*coverGrids[k])[r][c];
  w.held = s;
  tf = (1.0f - w.cover) * input;
  w.through = tf;
  s += w.cover * input;
  w.full = s;
  const float capacity = capacityOf(layer, r, c);
  if (s > capacity) {
    w.overflow = s - capacity;
    tf += w.overflow;
    s = capacity;
  }
  w.throughfall = tf;
  w.kept = s;
  for (int t = 1; t <= tracerCount; ++t) {
    TracerBlock& b = tracerBlocks[static_cast<std::size_t>(t)];
    const TracerInfo& info = tracers[t];
    const InterceptionTracerKind kind{info.evaporating != 0, info.radioactive != 0, info.maxConc, b.decayFactor,
                                      b.arrivalShare};
    const float decayed = passInterceptionTracer(w, kind, tracerStore(t, layer)[r][c], b.concFluxGrid[r][c]);
    if (kind.radioactive) b.decayed[r][c] += decayed;
  }
  return evaporate(layer, r, c, s);
}

// The whole storage's tracer from its layers': the loads summed, a
// concentration the layers' mass over their water.
void interzeptionsmodellklasse::sumLayerTracers(int r, int c) {
  const float water = storage[0].grid[r][c];
  for (int t = 1; t <= tracerCount; ++t) {
    const bool conc = tracers[t].evaporating != 0;
    double mass = 0.0;
    for (int k = 1; k <= layerCount; ++k) {
      const double store = tracerStore(t, k)[r][c];
      mass += conc ? store * storage[static_cast<std::size_t>(k)].grid[r][c] : store;
    }
    tracerBlocks[static_cast<std::size_t>(t)].concStorGrid[r][c] =
        static_cast<float>(conc ? (water > 0.0f ? mass / water : 0.0) : mass);
  }
}

void interzeptionsmodellklasse::layeredCell(int r, int c, float p) {
  float& e0 = evaporation[0].grid[r][c];
  float& tf0 = throughfall[0].grid[r][c];
  float& s0 = storage[0].grid[r][c];
  e0 = 0.0f;
  tf0 = 0.0f;
  s0 = 0.0f;
  enterTracers(r, c);
  for (int k = 1; k <= layerCount; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    const float input = k == 1 ? p : throughfall[kk - 1].grid[r][c];
    float& tf = throughfall[kk].grid[r][c];
    float& s = storage[kk].grid[r][c];
    float& e = evaporation[kk].grid[r][c];
    if ((*landuseGrids[kk])[r][c] > nodata) {
      (*potTranspirationGrids[0])[r][c] -= passLayer(k, r, c, input);
    } else {
      // A layer without vegetation lets its input through to the layer
      // below, its solutes at their concentrations; it holds nothing.
      tf = input;
      s = 0.0f;
      e = 0.0f;
      for (int t = 1; t <= tracerCount; ++t) tracerStore(t, k)[r][c] = 0.0f;
    }
    e0 += e;
    tf0 = tf;
    s0 += s;
  }
  sumLayerTracers(r, c);
}

void interzeptionsmodellklasse::singleCell(int r, int c, float p) {
  float& tf = throughfall[1].grid[r][c];
  float& e = evaporation[1].grid[r][c];
  enterTracers(r, c);
  if (!((*landuseGrids[1])[r][c] > nodata)) {
    // No land use, no vegetation: the input passes on, solutes with it.
    tf = p;
    e = 0.0f;
  } else {
    passLayer(1, r, c, p);
  }
  evaporation[0].grid[r][c] = e;
  (*potTranspirationGrids[0])[r][c] = (*potTranspirationGrids[1])[r][c];
  storage[0].grid[r][c] = storage[1].grid[r][c];
  throughfall[0].grid[r][c] = tf;
}

}  // namespace tarnu
