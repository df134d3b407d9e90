// Silting-up module: the step. Cells run in parallel over rows, each writing
// only its own cells; the statistics follow, their per-row sums added in row order.
#include <omp.h>

#include <algorithm>

#include "control/landuse_class.h"
#include "control/soil_type.h"
#include "control/tracer_decay.h"
#include "control/tracer_info.h"
#include "framework/errors.h"
#include "framework/gridoutput.h"
#include "framework/gridpool.h"
#include "runoff/siltingup.h"
#include "runoff/siltingup_cell.h"

namespace tarnu {

void siltingupclass::RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) {
  if (!active) return;
  teilmodellklasse::RunTimeStep(hour, day, month, year);
  if (firstStep) {
    surfaceRoutingActive = FindGrid("SurfaceRoutingWeights") > 0;
    firstStep = false;
  }
  dispositionStatistic.statistic->BeginStep();
  directRunoffStatistic.statistic->BeginStep();
  for (int k = 1; k <= tracerCount; ++k) tracerBlocks[static_cast<std::size_t>(k)].concentrationStatistics->BeginStep();

  const int d = static_cast<int>(day), m = static_cast<int>(month), y = static_cast<int>(year);
  // A failed land-use look-up must not end the process from inside the region.
  ParallelErrorTrap trap(console());
#pragma omp parallel for schedule(runtime) if (rowTeam())
  for (int r = 1; r <= nrows; ++r) {
    trap.run([&] {
      const ColumnRange range = validColumnRange[r];
      for (int c = range.first; c >= 1 && c <= range.last; ++c)
        if ((*zoneGrid)[r][c] != nodata) cellStep(r, c, d, m, y);
    });
  }
  trap.rethrowIfFailed();

  statisticsPass();
  dispositionStatistic.statistic->EndStep(year, month, day, hour);
  directRunoffStatistic.statistic->EndStep(year, month, day, hour);
  for (ModuleGrid* g : {&disposition, &rainPause, &kineticEnergy, &tillageAge, &directRunoff}) OutputGrid(g->entry);
  for (int k = 1; k <= tracerCount; ++k) {
    TracerBlock& b = tracerBlocks[static_cast<std::size_t>(k)];
    b.concentrationStatistics->EndStep(year, month, day, hour);
    OutputGrid(b.concFluxIndex);
    // The tracer held in the surface storage is state: a run with readgrid 1 reads it back
    // (the last step's is written again at the end, as the step left it).
    OutputGrid(b.concStorIndex);
  }
  steppedToRunEnd = outputMoment(currentDate, hourShift, monthLength, endTimeCode).runEnd;
}

void siltingupclass::cellStep(int r, int c, int day, int month, int year) {
  const int zi = zoneCodeIndex[static_cast<int>((*zoneGrid)[r][c])];
  const double dt = timeInterval;  // [min]
  float& input = (*waterInput)[r][c];
  float& surface = (*surfaceStorage)[r][c];
  if (!surfaceRoutingActive) surface = 0.0f;
  double J = input;
  double S = surface;
  // A glacier cell's input is its snow cover's outflow, which the glaciers'
  // storages took with its tracers; no soil takes a load left here.
  tracersIn(r, c, onGlacier(r, c) ? 0.0 : J, S);

  const int landuseCount = landuseTable != nullptr ? landuseTable[0].code : 0;
  const int soilCount = soilTable != nullptr ? soilTable[0].code : 0;
  const int u1 = static_cast<int>((*landuseGrids[1])[r][c]);
  const int uL = static_cast<int>((*landuseGrids[static_cast<std::size_t>(layerCount)])[r][c]);
  const int s = static_cast<int>((*soilTypes)[r][c]);
  const bool known = u1 >= 1 && u1 <= landuseCount && uL >= 1 && uL <= landuseCount && s >= 1 && s <= soilCount;

  // A land use with no tillage day is never tilled: no crust forms.
  int count = 0;
  const int* days = nullptr;
  if (known) landuseTable[u1].GetSoilTillageDays(count, days);
  const bool tilled = known && days != nullptr && days[0] >= kNoTillageBelow && count >= 1;

  const double intensity = J / (dt / 60.0);  // [mm/h]
  float& pause = rainPause.grid[r][c];
  pause = intensity > kNoRainIntensity ? 0.0f : static_cast<float>(pause + dt / 1440.0);

  float& tsbb = tillageAge.grid[r][c];
  float& a = disposition.grid[r][c];
  float& ekin = kineticEnergy.grid[r][c];
  double runoff = 0.0;
  J += S;
  S = J;
  if (!tilled) {
    tsbb = 0.0f;
    a = 0.0f;
    ekin = 0.0f;
  } else {
    const float elevationOfCell = (*elevation)[r][c];
    double cover = (*coverGrids[static_cast<std::size_t>(layerCount)])[r][c] +
                   landuseTable[u1].GetResidueCoverAtDate(console(), day, month, year, 1, elevationOfCell, r, c);
    cover = std::min(cover, 1.0);
    const SoilType& soil = soilTable[s];
    const GrainSizes g{{soil.sand, soil.silt, soil.clay, soil.stones1, soil.stones2, soil.stones3, soil.stones4}};
    const double dg = meanGrainDiameter(g);
    const int doy = landuseTable[uL].DayOfYear(day, month, year);
    tsbb = daysSinceTillage(doy, count, days);
    const double energy = stepRainEnergy(rainEnergyPerMm(intensity), intensity, cover, dt);
    ekin = static_cast<float>(accumulatedRainEnergy(ekin, energy, ParA[static_cast<std::size_t>(zi)], pause));
    // Without sand the crust's capacity has no finite value: the soil forms no crust.
    if (soil.sand > 0.0) {
      a = static_cast<float>(siltingDisposition(dg, soil.sand, tsbb));
      const double capacity = crustCapacityOfStep(crustFinalCapacity(dg, soil.sand), a, ekin, dt);
      runoff = J - std::min(J, capacity);
    } else {
      a = 0.0f;
    }
  }
  J -= runoff;
  input = static_cast<float>(J);
  surface = static_cast<float>(S);
  directRunoff.grid[r][c] = static_cast<float>(runoff);
  if (runoff > 0.0) tracersOut(r, c, runoff, S);
}

// Mixes the step's input into the tracer store of the cell.
void siltingupclass::tracersIn(int r, int c, double water, double surface) {
  for (int k = 1; k <= tracerCount; ++k) {
    TracerBlock& b = tracerBlocks[static_cast<std::size_t>(k)];
    float& stored = b.concStorGrid[r][c];
    // The step's input passes on to the soil in this step, which decays it
    // for its time at the surface: only what the store kept from before decays here.
    // With water to carry it, the kept mass goes on to the soil over the step,
    // which decays each part from its arrival: here it decays for the wait, about
    // half the step; without water it stays the whole step.
    if (tracers[k].radioactive != 0) {
      const float before = stored;
      const double factor = water + surface > 0.0 ? b.arrivalShare : b.decayFactor;
      stored = static_cast<float>(stored * factor);
      b.decayed[r][c] = static_cast<float>((static_cast<double>(before) - stored) *
                                           (tracers[k].evaporating != 0 ? surface : 1.0));
    }
    if (water > 0.0) {
      const double in = (*b.inputConcFluxGrid)[r][c];
      if (tracers[k].evaporating != 0)
        stored = static_cast<float>(CalcWeightedMean(stored, in, surface, water));
      else
        stored = static_cast<float>(stored + water * in);
    }
  }
}

// Concentration of the direct runoff; a non-evaporating tracer's mass leaves the store with it.
void siltingupclass::tracersOut(int r, int c, double runoff, double surface) {
  for (int k = 1; k <= tracerCount; ++k) {
    TracerBlock& b = tracerBlocks[static_cast<std::size_t>(k)];
    float& stored = b.concStorGrid[r][c];
    float& outflow = b.concFluxGrid[r][c];
    if (tracers[k].evaporating != 0) {
      outflow = stored;
    } else {
      const double leaving = siltingRunoffLoad(stored, runoff, surface, tracers[k].maxConc);
      stored = static_cast<float>(stored - leaving);
      outflow = static_cast<float>(leaving / runoff);
    }
  }
}

// One pass over the rows gathers both statistics and every tracer's, their
// per-row sums added in row order; a tracer's concentration is weighted by
// the direct runoff that carries it.
void siltingupclass::statisticsPass() {
  const std::size_t width = 2 + static_cast<std::size_t>(tracerCount);
  const std::size_t entries = rowSums_.entryCount();
  if (partials_.size() < entries * width) partials_.resize(entries * width);
  std::fill(partials_.begin(), partials_.begin() + static_cast<std::ptrdiff_t>(entries * width), ZonalRowSums::Partial{});
  zonalstatistic* statistics[2] = {dispositionStatistic.statistic.get(), directRunoffStatistic.statistic.get()};
  const FloatMatrix* grids[2] = {&disposition.grid, &directRunoff.grid};
  rowSums_.visitCells([&](int r, int c, std::size_t entry) {
    ZonalRowSums::Partial* part = partials_.data() + entry * width;
    for (int k = 0; k < 2; ++k) {
      const double w = statistics[k]->cellWeight(r, c);
      part[k].count += 1.0;
      part[k].weight += w;
      part[k].sum += w * static_cast<double>((*grids[k])[r][c]);
    }
    const double runoff = directRunoff.grid[r][c];
    const double area = relCellArea != nullptr ? static_cast<double>((*relCellArea)[r][c]) : 1.0;
    for (int t = 1; t <= tracerCount; ++t) {
      ZonalRowSums::Partial& p = part[1 + static_cast<std::size_t>(t)];
      p.sum += tracerBlocks[static_cast<std::size_t>(t)].concFluxGrid[r][c] * area * runoff;
      p.count += runoff;
      p.weight += runoff * area;
    }
  });
  for (std::size_t entry = 0; entry < entries; ++entry) {
    const std::int32_t zone = rowSums_.entryZone(entry);
    const ZonalRowSums::Partial* part = partials_.data() + entry * width;
    for (int k = 0; k < 2; ++k) statistics[k]->AddPartial(zone, part[k].count, part[k].weight, part[k].sum);
    for (int t = 1; t <= tracerCount; ++t) {
      const ZonalRowSums::Partial& p = part[1 + static_cast<std::size_t>(t)];
      ZoneRecord& rec = tracerBlocks[static_cast<std::size_t>(t)].zoneAccumulators[static_cast<std::size_t>(zone)];
      rec.sum += p.sum;
      rec.count += p.count;
      rec.weight += p.weight;
    }
  }
}

}  // namespace tarnu
