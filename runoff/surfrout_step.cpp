// Surface routing: the step. The new water of every cell moves in passes of
// one sub-step: a row loop of velocities and of what each cell can send
// (surfrout_velocities.cpp), then the passes that move it (surfrout_moves.cpp;
// with fixed shares and tracers surfrout_passes.cpp, with shares that follow
// the water surface surfrout_waves.cpp); the travel-time zones
// then gather it and form the runoff (surfrout_zones.cpp, surfrout_tracers.cpp).
#include <algorithm>
#include <cmath>
#include <limits>

#include "control/landuse_class.h"
#include "control/tracer_decay.h"
#include "control/tracer_info.h"
#include "framework/errors.h"
#include "runoff/surfrout.h"
#include "runoff/surfrout_rows.h"

namespace tarnu {

bool surfaceroutingclass::elevationRange(float& low, float& high) const {
  float lo = std::numeric_limits<float>::infinity(), hi = -lo;
  bool finite = true;
#pragma omp parallel for schedule(runtime) reduction(min : lo) reduction(max : hi) reduction(&& : finite) if (rowTeam())
  for (int r = 1; r <= nrows; ++r) {
    const ColumnRange range = validColumnRange[r];
    for (int c = std::max(range.first, 1); c <= range.last; ++c) {
      if (!isModelCell(r, c)) continue;
      const float z = (*dem)[r][c];
      finite = finite && std::isfinite(z);
      lo = std::min(lo, z);
      hi = std::max(hi, z);
    }
  }
  low = lo;
  high = hi;
  return finite && lo <= hi;
}

// A class whose look-ups give all its cells one value is looked up once, here
// on the main thread; a date that fails there fails in every cell's look-up
// as well, so such a class is left to the cells, which then stop the step as
// they always did.
void surfaceroutingclass::classValuesOfStep(int layers) {
  if (landuseTable == nullptr) return;
  const int classes = landuseTable[0].code;
  if (classValues_.size() != static_cast<std::size_t>(classes) + 1)
    classValues_.assign(static_cast<std::size_t>(classes) + 1, ClassDateValues{});
  if (!elevations_.known) {
    elevations_.finite = elevationRange(elevations_.low, elevations_.high);
    elevations_.known = true;
  }
  const float low = elevations_.low, high = elevations_.high;
  for (int u = 1; u <= classes; ++u) {
    ClassDateValues& k = classValues_[static_cast<std::size_t>(u)];
    k = ClassDateValues{};
    if (!elevations_.finite) continue;
    const LanduseClass& l = landuseTable[u];
    try {
      if (l.SameValueAtAltitudes(l.SR_ResidCovrg, low, high)) {
        k.cover = l.GetResidueCoverAtDate(console(), stepDay_, stepMonth_, stepYear_, layers, low, 0, 0);
        k.coverAlike = true;
      }
      if (l.GetSR_cultivation() == kNonconserving && l.SameValueAtAltitudes(l.SR_StemDiameter, low, high)) {
        k.stem = l.GetStemDiameterAtDate(console(), stepDay_, stepMonth_, stepYear_, layers, low, 0, 0);
        k.stemAlike = true;
      }
    } catch (const ModelError&) {
      k = ClassDateValues{};
    }
  }
}

// The step's direct flow becomes the surface water of every cell; residue
// cover and stem diameter are taken once for the step.
void surfaceroutingclass::takeNewWater() {
  const int layers = static_cast<int>(landuseGrids.size()) - 1;
  classValuesOfStep(layers);
  cellRows([&](int r, int c) {
    const float df = (*directflow)[r][c];
    totalInput.grid[r][c] = df / 1000.0f;
    (*surfaceStorage)[r][c] = df;
    for (int t = 1; t <= tracerCount; ++t) {
      const auto tt = static_cast<std::size_t>(t);
      TracerBlock& b = tracerBlocks[tt];
      float conc = (*directflowConc[tt])[r][c];
      // A load tracer's direct flow holds its load: the passes carry concentrations.
      if (tracers[t].evaporating == 0) conc = df > 0.0f ? conc / df : 0.0f;
      // The new water runs over the cells through the step, which it leaves
      // or ends on the surface: about half a step's decay, as water arriving evenly.
      if (!allSiltingUpTracerGridsFound && tracers[t].radioactive != 0) {
        const float before = conc;
        conc = static_cast<float>(conc * b.arrivalShare);
        b.decayed[r][c] = (before - conc) * df;
      }
      b.concStorGrid[r][c] = conc;
      // A load tracer's store keeps the load the soil has not taken yet.
      if (tracers[t].evaporating != 0) (*siltingUpConc[tt])[r][c] = 0.0f;
      (*directflowConc[tt])[r][c] = 0.0f;
    }
    (*directflow)[r][c] = 0.0f;
    // With fixed shares only the first pass, on the new water, asks for the friction.
    if (df <= 0.0f && !sharesFollowTheWater()) return;
    const int u = static_cast<int>((*landuseGrids.back())[r][c]);
    residueCover_[r][c] = 0.0f;
    stemDiameter_[r][c] = 0.0f;
    if (landuseTable != nullptr && u >= 1 && u <= landuseTable[0].code) {
      const LanduseClass& l = landuseTable[u];
      const ClassDateValues& k = classValues_[static_cast<std::size_t>(u)];
      const float z = (*dem)[r][c];
      residueCover_[r][c] = k.coverAlike ? k.cover
                                         : l.GetResidueCoverAtDate(console(), stepDay_, stepMonth_, stepYear_, layers,
                                                                   z, r, c);
      if (l.GetSR_cultivation() == kNonconserving)
        stemDiameter_[r][c] = k.stemAlike ? k.stem
                                          : l.GetStemDiameterAtDate(console(), stepDay_, stepMonth_, stepYear_,
                                                                    layers, z, r, c);
    }
  });
}

void surfaceroutingclass::RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) {
  if (!active) return;
  teilmodellklasse::RunTimeStep(hour, day, month, year);
  stepDay_ = static_cast<int>(day);
  stepMonth_ = static_cast<int>(month);
  stepYear_ = static_cast<int>(year);
  for (ModuleStatistic* s : {&QDSR, &QISR, &QBSR, &QGSR}) s->statistic->BeginStep();
  for (int t = 1; t <= tracerCount; ++t) tracerBlocks[static_cast<std::size_t>(t)].concentrationStatistics->BeginStep();
  advanceZones();
  decayZoneContents(true);
  takeNewWater();

  const double stepSeconds = timeInterval * 60.0;
  std::fill(lostByRow_.begin(), lostByRow_.end(), 0.0);
  lastPassCount = lastVelocityPasses = lastMovePasses = 0;
  double w = 0.0;
  if (0.0 < stepSeconds - 0.5 * minSubStep) {
    velocityRows(0, 0.0);
    lastVelocityPasses = 1;
    w = subStepLength(stepSeconds, firstPassCrossingTime(), minSubStep, maxSubStep);
    routePasses(stepSeconds, w);
  }
  lastSubStep = w;
  lostWater = 0.0;
  for (int r = 1; r <= nrows; ++r) lostWater += lostByRow_[static_cast<std::size_t>(r)];

  gatherZones();
  decayZoneContents(false);
  formRunoff();
  QDSR.statistic->EndStep(year, month, day, hour);
  QISR.statistic->EndStep(year, month, day, hour);
  QGSR.statistic->EndStep(year, month, day, hour);
  QBSR.statistic->EndStep(year, month, day, hour);
  formTracerRunoff(hour, day, month, year);
  OutputLayeredGrid(velocityStack.entry);
  OutputLayeredGrid(fluxesStack.entry);
}

}  // namespace tarnu
