// Snow module: the step. The cells run in parallel over rows, each thread
// writing only its rows; statistics, glacier storages and outputs follow on
// the calling thread, their sums per row added in row order.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <ostream>

#include "control/landuse_class.h"
#include "control/tracer_decay.h"
#include "control/tracer_info.h"
#include "framework/errors.h"
#include "framework/gridpool.h"
#include "surface/snowmod.h"

namespace tarnu {

namespace {

constexpr float kSnowCoverThreshold = 5.0f;  // [mm] more water than this in the cover is snow cover
constexpr float kFreshSnow = 1.0f;           // [mm] more precipitation than this renews the snow

// What the cover cannot hold leaves it. Returns the outflow O [mm]; melt [mm]
// is the part of the step's melt w > 0 in it (Mo), 0 without melt.
float releaseBeyondCapacity(float solidStore, float& liquidStore, float cwh, float w, float& meltOnly) {
  // Truncated to whole millimetres, as the stores have always been held.
  const auto capacity = static_cast<float>(static_cast<int>(solidStore * cwh));
  meltOnly = 0.0f;
  if (liquidStore <= capacity) return 0.0f;
  const float o = liquidStore - capacity;
  if (w > 0.0f) meltOnly = o;
  liquidStore = capacity;
  return o;
}

}  // namespace

float schneemodellklasse::SeasonalMeltFactor(std::int64_t day, std::int64_t month) const {
  return seasonalFactor(seasonalDayOf(static_cast<int>(day), static_cast<int>(month), monthLength), RMFMIN, RMFMAX);
}

float schneemodellklasse::SeasonalSnowFactor(std::int64_t day, std::int64_t month) const {
  return seasonalFactor(seasonalDayOf(static_cast<int>(day), static_cast<int>(month), monthLength), Asnow_min,
                        Asnow_max);
}

float schneemodellklasse::SeasonalIceFactor(std::int64_t day, std::int64_t month) const {
  return seasonalFactor(seasonalDayOf(static_cast<int>(day), static_cast<int>(month), monthLength), Aice_min,
                        Aice_max);
}

void schneemodellklasse::RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) {
  if (!active) return;
  teilmodellklasse::RunTimeStep(hour, day, month, year);
  RMF = SeasonalMeltFactor(day, month);
  Asnow = SeasonalSnowFactor(day, month);
  Aice = SeasonalIceFactor(day, month);
  CalcDaylightFraction();

  // The store's statistic waits for snow evaporation (OutputStoreGrids).
  for (ModuleStatistic* s : {&outflowStatistic, &meltOnlyStatistic, &daysStatistic, &ageStatistic, &snowStatistic,
                           &rainStatistic, &albedoStatistic})
    s->statistic->BeginStep();
  if (hasGlaciers)
    for (ModuleStatistic* s : {&firnStatistic, &iceStatistic, &glacierTotalStatistic}) s->statistic->BeginStep();
  for (int k = 1; k <= tracerCount; ++k) tracerBlocks[static_cast<std::size_t>(k)].concentrationStatistics->BeginStep();

  // The land-use albedo is wanted at the same day for every cell.
  const int julianDay = (landuseTable != nullptr && landuseTable[0].code >= 1)
                            ? landuseTable[1].DayOfYear(static_cast<int>(day), static_cast<int>(month),
                                                        static_cast<int>(year))
                            : 0;
  // A failed land-use look-up must not end the process from inside the region.
  ParallelErrorTrap trap(console());
#pragma omp parallel for schedule(runtime) if (rowTeam())
  for (int r = 1; r <= nrows; ++r) {
    trap.run([&] {
      const ColumnRange range = validColumnRange[r];
      for (int c = range.first; c >= 1 && c <= range.last; ++c) computeCell(r, c, julianDay);
    });
  }
  trap.rethrowIfFailed();

  statisticsPass();
  for (ModuleStatistic* s : {&outflowStatistic, &meltOnlyStatistic, &daysStatistic, &ageStatistic, &snowStatistic,
                           &rainStatistic, &albedoStatistic})
    s->statistic->EndStep(year, month, day, hour);
  if (hasGlaciers) {
    glacierStorages();
    for (ModuleStatistic* s : {&firnStatistic, &iceStatistic, &glacierTotalStatistic})
      s->statistic->EndStep(year, month, day, hour);
  }
  // The two stores that snow evaporation lowers are written by OutputStoreGrids.
  for (SnowGrid* g : {&liquid, &daysSnow, &snowAge, &snowRate, &rainRate, &outflow, &meltOnly}) OutputGrid(g->entry);
  if (hasGlaciers) {
    OutputGrid(meltFirn.entry);
    OutputGrid(meltIce.entry);
  }
  for (int k = 1; k <= tracerCount; ++k) {
    TracerBlock& b = tracerBlocks[static_cast<std::size_t>(k)];
    b.concentrationStatistics->EndStep(year, month, day, hour);
    OutputGrid(b.concStorIndex);
  }
}

void schneemodellklasse::OutputStoreGrids() {
  if (!active) return;
  // Snow evaporation has lowered the solid store since the step: the total
  // follows it, and both are written as the next step will find them.
#pragma omp parallel for schedule(runtime) if (rowTeam())
  for (int r = 1; r <= nrows; ++r) {
    const ColumnRange range = validColumnRange[r];
    for (int c = range.first; c >= 1 && c <= range.last; ++c)
      if ((*zoneGrid)[r][c] != nodata) total.grid[r][c] = solid.grid[r][c] + liquid.grid[r][c];
  }
  // The store's table holds it after every flux of the step has left it.
  storageStatistic.statistic->BeginStep();
  rowSums_.addStep(*storageStatistic.statistic, total.grid);
  storageStatistic.statistic->EndStep(currentDate.year, currentDate.month, currentDate.day, currentDate.hour);
  OutputGrid(total.entry);
  OutputGrid(solid.entry);
}

void schneemodellklasse::computeCell(int r, int c, int julianDay) {
  if ((*zoneGrid)[r][c] == nodata) return;
  // Only ice and firn are glacier; any other code (0 as GIS exports write
  // outside the glaciers) is snow on the ground, so that its water goes on.
  const float g = hasGlaciers ? (*glacierGrid)[r][c] : nodata;
  if (isGlacierCode(g))
    glacierCell(r, c, g);
  else
    ordinaryCell(r, c);
  bookkeeping(r, c, julianDay);
  total.grid[r][c] = solid.grid[r][c] + liquid.grid[r][c];
}

void schneemodellklasse::glacierCell(int r, int c, float g) {
  const float t = (*temperatureGrid)[r][c];
  const float p = (*precipitationGrid)[r][c];
  float& s = solid.grid[r][c];
  float& w = liquid.grid[r][c];
  // The cover on a glacier keeps the tracers of its rain and snow as any cover does.
  tracersIn(r, c, p, s + w);
  const float share = snowShareOf(t, T0R, transzone, false);
  snowRate.grid[r][c] = share * p;
  rainRate.grid[r][c] = (1.0f - share) * p;
  s += share * p;
  w += (1.0f - share) * p;
  float o = 0.0f, mo = 0.0f, mf = 0.0f, mi = 0.0f;
  float firnFromCover = 0.0f;  // of mf, the outflow of the cover [mm]
  if (t > T0) {
    const float rg = globalRadiationGrid != nullptr ? (*globalRadiationGrid)[r][c] : 0.0f;
    const float excess = t - T0;
    if (s > 0.0f) {
      const float m = glacierMethod == 1 ? excess * DDFsnow / stepsPerDay : (MF / stepsPerDay + Asnow * rg) * excess;
      const float melt = std::min(s, m);
      w += melt;
      s -= melt;
      o = releaseBeyondCapacity(s, w, CWH, melt, mo);
      if (g == 2.0f) {
        // On firn the cover drains into the glacier.
        mf = o;
        firnFromCover = o;
        o = 0.0f;
        mo = 0.0f;
      }
    } else if (g == 1.0f) {
      mi = glacierMethod == 1 ? excess * DDFice / stepsPerDay : (MF / stepsPerDay + Aice * rg) * excess;
    } else if (g == 2.0f) {
      mf = glacierMethod == 1 ? excess * DDFfirn / stepsPerDay : (MF / stepsPerDay + Asnow * rg) * excess;
    }
  }
  if (s <= 0.0f && w > 0.0f) {
    // Without snow nothing holds the water: it leaves in this step whatever
    // the temperature, as outflow (into the sub-basin's snow storage), so that
    // "melt_from_firn" of bare firn stays the melt alone.
    o += w;
    w = 0.0f;
  }
  outflow.grid[r][c] = o;
  meltOnly.grid[r][c] = mo;
  meltFirn.grid[r][c] = mf;
  meltIce.grid[r][c] = mi;
  // Bare melt is ice and firn, which carry none: the tracers leave with the cover's water only.
  if (tracerCount > 0) {
    tracersOut(r, c, s, w, o + firnFromCover);
    firnFromCover_[r][c] = firnFromCover;
  }
}

void schneemodellklasse::ordinaryCell(int r, int c) {
  const float t = (*temperatureGrid)[r][c];
  const float p = (*precipitationGrid)[r][c];
  float& s = solid.grid[r][c];
  float& w = liquid.grid[r][c];
  tracersIn(r, c, p, s + w);
  SnowMeltInput in;
  in.meltMethod = meltMethod;
  in.t0 = T0;
  in.stepsPerDay = stepsPerDay;
  in.precipitation = p;
  if (windSpeedGrid != nullptr) in.windSpeed = (*windSpeedGrid)[r][c];
  if (vapourPressureGrid != nullptr) in.vapourPressure = (*vapourPressureGrid)[r][c];
  in.exposureGiven = exposureCorrection != nullptr;
  if (in.exposureGiven) in.exposure = (*exposureCorrection)[r][c];
  in.c0 = C0;
  in.c1 = C1;
  in.c2 = C2;
  in.rmf = RMF;
  in.crfr = CRFR;
  const bool lake = lakeModelActive != 0 && lakeCodesGrid != nullptr && pondingGrid != nullptr &&
                    (*lakeCodesGrid)[r][c] > 0.0f && (*pondingGrid)[r][c] > 0.0f;
  SnowStores stores{s, w};
  float potentialMelt = 0.0f;
  float share = 0.0f;
  if (timeInterval > kSnowDayNightStep) {
    in.temperature = (*nightTemperatureGrid)[r][c];
    potentialMelt = PartitionAndMelt(in, T0R, transzone, lake, nightFraction, stores).potentialMelt;
    in.temperature = t;
    const SnowPartition day = PartitionAndMelt(in, T0R, transzone, lake, dayFraction, stores);
    potentialMelt += day.potentialMelt;
    share = day.snowShare;
  } else {
    in.temperature = t;
    const SnowPartition step = PartitionAndMelt(in, T0R, transzone, lake, 1.0f, stores);
    potentialMelt = step.potentialMelt;
    share = step.snowShare;
  }
  s = stores.solid;
  w = stores.liquid;
  const float melt = std::min(s, potentialMelt);
  w += melt;
  s -= melt;
  float mo = 0.0f;
  const float o = releaseBeyondCapacity(s, w, CWH, melt, mo);
  outflow.grid[r][c] = o;
  meltOnly.grid[r][c] = mo;
  snowRate.grid[r][c] = share * p;
  rainRate.grid[r][c] = (1.0f - share) * p;
  tracersOut(r, c, s, w, o);
}

void schneemodellklasse::tracersIn(int r, int c, float p, float held) {
  for (int k = 1; k <= tracerCount; ++k) {
    TracerBlock& b = tracerBlocks[static_cast<std::size_t>(k)];
    const TracerInfo& info = tracers[k];
    float& stored = b.concStorGrid[r][c];
    // The cover's mass at the start of the step, until tracersOut decays it.
    if (info.radioactive != 0) b.decayed[r][c] = info.evaporating != 0 ? stored * held : stored;
    if (p > 0.0f) {
      const float in = (*b.inputConcFluxGrid)[r][c];
      if (info.evaporating != 0)
        stored = static_cast<float>(CalcWeightedMean(stored, in, held, p));
      else
        stored += p * in;
    }
  }
}

void schneemodellklasse::tracersOut(int r, int c, float s, float w, float leavingWater) {
  const auto wholeMillimetres = static_cast<float>(static_cast<int>(w + leavingWater + s));
  for (int k = 1; k <= tracerCount; ++k) {
    TracerBlock& b = tracerBlocks[static_cast<std::size_t>(k)];
    const TracerInfo& info = tracers[k];
    float& stored = b.concStorGrid[r][c];
    if (info.evaporating != 0) {
      b.concFluxGrid[r][c] = stored;
      if (info.radioactive != 0) decayCover(b, r, c, stored, s + w);
      continue;
    }
    const auto most = static_cast<float>(leavingWater * info.maxConc);
    float leaving = wholeMillimetres > 0.0f ? std::min(most, stored * leavingWater / wholeMillimetres) : std::min(most, 0.0f);
    // No more can leave than the cover holds; a cover that is gone keeps
    // nothing: what it held leaves with its last outflow.
    leaving = std::min(leaving, std::max(stored, 0.0f));
    if (s + w <= 0.0f && leavingWater > 0.0f) leaving = std::max(stored, 0.0f);
    stored -= leaving;
    b.concFluxGrid[r][c] = leavingWater > 0.0f ? leaving / leavingWater : 0.0f;
    if (info.radioactive != 0) decayCover(b, r, c, stored, 1.0f);
  }
}

// The cover's mass decays for the time it held it: what lay there at the
// start (kept in b.decayed by tracersIn) the whole step, the step's snow and
// rain less its outflow about half of it; the outflow leaves as it came.
// stored: a load, or with water > 1 a concentration of that water [mm].
void schneemodellklasse::decayCover(TracerBlock& b, int r, int c, float& stored, float water) {
  const double undecayed = static_cast<double>(stored) * water;
  const double left = decayedOverStep(b.decayed[r][c], undecayed, b.decayFactor, b.arrivalShare);
  b.decayed[r][c] = static_cast<float>(undecayed - left);
  stored = water > 0.0f ? static_cast<float>(left / water) : 0.0f;
}

void schneemodellklasse::bookkeeping(int r, int c, int julianDay) {
  const float t = (*temperatureGrid)[r][c];
  const float p = (*precipitationGrid)[r][c];
  const float water = solid.grid[r][c] + liquid.grid[r][c];
  const bool covered = water > kSnowCoverThreshold;
  daysSnow.grid[r][c] = covered ? 1.0f / stepsPerDay : 0.0f;
  float& age = snowAge.grid[r][c];
  if (t <= T0R + transzone && p > kFreshSnow && covered)
    age = 0.0f;
  else
    age += 1.0f / stepsPerDay;
  float& albedo = (*albedoGrid)[r][c];
  if (covered) {
    const double rate = t > 0.0f ? 0.05 : 0.12;
    albedo = ALBsnow_min + (ALBsnow_max - ALBsnow_min) * static_cast<float>(std::exp(-rate * age));
    return;
  }
  if (landuseTable == nullptr) return;
  const int index = static_cast<int>((*landuseGrids[1])[r][c]);
  if (index < 1 || index > landuseTable[0].code) return;
  const float z = elevationGrid != nullptr ? (*elevationGrid)[r][c] : 0.0f;
  albedo = landuseTable[index].GetAlbedoAtDay(console(), julianDay, 1, r, c, z);
}

void schneemodellklasse::statisticsPass() {
  rowSums_.addStep(*outflowStatistic.statistic, outflow.grid);
  rowSums_.addStep(*meltOnlyStatistic.statistic, meltOnly.grid);
  rowSums_.addStep(*daysStatistic.statistic, daysSnow.grid);
  rowSums_.addStep(*ageStatistic.statistic, snowAge.grid);
  rowSums_.addStep(*snowStatistic.statistic, snowRate.grid);
  rowSums_.addStep(*rainStatistic.statistic, rainRate.grid);
  rowSums_.addStep(*albedoStatistic.statistic, *albedoGrid);
  if (hasGlaciers) {
    glacierRowSums_.addStep(*firnStatistic.statistic, meltFirn.grid);
    glacierRowSums_.addStep(*iceStatistic.statistic, meltIce.grid);
  }
  if (tracerCount < 1) return;
  // Tracers of the ordinary cells: the concentration of evaporating tracers
  // weighted by the water held, the amount of the others. Each sub-basin's
  // cells are added in row-major order, on one thread.
  if (!tracerCells_.built())
    tracerCells_.build(zoneCount, nrows, validColumnRange, [&](int r, int c) {
      const float zone = (*zoneGrid)[r][c];
      if (zone == nodata || (hasGlaciers && isGlacierCode((*glacierGrid)[r][c]))) return -1;
      const int code = static_cast<int>(zone);
      return code < 0 || code > maxZoneCode ? -1 : static_cast<int>(zoneCodeIndex[code]);
    });
  tracerCells_.forEachSubbasin(console(), [&](int zi, SubbasinRuns::Runs runs) {
    for (int k = 1; k <= tracerCount; ++k) {
      TracerBlock& b = tracerBlocks[static_cast<std::size_t>(k)];
      ZoneRecord& rec = b.zoneAccumulators[static_cast<std::size_t>(zi)];
      const bool evaporating = tracers[k].evaporating != 0;
      double sum = rec.sum, count = rec.count, weight = rec.weight;
      for (const CellRun& run : runs)
        for (int c = run.first; c <= run.last; ++c) {
          const int r = run.row;
          const double a = relCellArea != nullptr ? (*relCellArea)[r][c] : 1.0;
          const double conc = b.concStorGrid[r][c];
          if (evaporating) {
            const double held = solid.grid[r][c] + liquid.grid[r][c];
            sum += conc * a * held;
            count += held;
            weight += held * a;
          } else {
            sum += conc * a;
            count += 1.0;
            weight += a;
          }
        }
      rec.sum = sum;
      rec.count = count;
      rec.weight = weight;
    }
  });
}

void schneemodellklasse::glacierStorages() {
  // The inflows are the step's area-weighted means kept here, whatever the
  // statistics files are set to write.
  const auto n = static_cast<std::size_t>(zoneCount) + 1;
  auto meanOf = [&](ZonalRowSums& sums, const FloatMatrix& grid, std::vector<float>& inflow) {
    inflowWeight_.assign(n, 0.0);
    inflowSum_.assign(n, 0.0);
    sums.sumStep(grid, relCellArea, [&](std::int32_t zone, double, double weight, double sum) {
      inflowWeight_[static_cast<std::size_t>(zone)] += weight;
      inflowSum_[static_cast<std::size_t>(zone)] += sum;
    });
    for (std::size_t k = 1; k < n; ++k)
      inflow[k] = inflowWeight_[k] > 0.0 ? static_cast<float>(inflowSum_[k] / inflowWeight_[k]) : 0.0f;
  };
  meanOf(glacierRowSums_, meltIce.grid, glacierInflowIce);
  meanOf(glacierRowSums_, meltFirn.grid, glacierInflowFirn);
  meanOf(rowSums_, outflow.grid, glacierInflowSnow);
  const double eIce = std::exp(-1.0 / static_cast<double>(kice_els));
  const double eFirn = std::exp(-1.0 / static_cast<double>(kfirn_els));
  const double eSnow = std::exp(-1.0 / static_cast<double>(ksnow_els));
  for (int t = 1; t <= tracerCount; ++t) glacierTracerInflows(t);
  for (std::size_t k = 1; k < n; ++k) {
    if (glacierSubbasin[k] == 0) continue;
    const float iceBefore = Qice_els[k], firnBefore = Qfirn_els[k], snowBefore = Qsnow_els[k];
    Qice_els[k] = static_cast<float>(Qice_els[k] * eIce + (1.0 - eIce) * glacierInflowIce[k]);
    Qfirn_els[k] = static_cast<float>(Qfirn_els[k] * eFirn + (1.0 - eFirn) * glacierInflowFirn[k]);
    Qsnow_els[k] = static_cast<float>(Qsnow_els[k] * eSnow + (1.0 - eSnow) * glacierInflowSnow[k]);
    const float q = Qice_els[k] + Qfirn_els[k] + Qsnow_els[k];
    glacierTotalStatistic.statistic->AddPartial(static_cast<int>(k), 1.0, 1.0, q);
    if (Qg != nullptr) (*Qg)[0][static_cast<std::int64_t>(k)] = q;
    if (tracerCount > 0) glacierTracerStorages(k, iceBefore, firnBefore, snowBefore);
  }
}

// The same cells and weights as the water's inflows, so that each storage
// takes the tracer of the water it takes.
void schneemodellklasse::glacierTracerInflows(int t) {
  const FloatMatrix& conc = tracerBlocks[static_cast<std::size_t>(t)].concFluxGrid;
  const auto weightOf = [&](int r, int c) {
    const float a = relCellArea != nullptr ? (*relCellArea)[r][c] : 1.0f;
    return a > kNoAreaWeight ? static_cast<double>(a) : 1.0;
  };
  const auto meanInto = [&](std::vector<double>& mass) {
    std::fill(inflowWeight_.begin(), inflowWeight_.end(), 0.0);
    std::fill(mass.begin(), mass.end(), 0.0);
    return [&](std::int32_t zone, double, double weight, double sum) {
      inflowWeight_[static_cast<std::size_t>(zone)] += weight;
      mass[static_cast<std::size_t>(zone)] += sum;
    };
  };
  const auto divide = [&](std::vector<double>& mass) {
    for (std::size_t k = 1; k < mass.size(); ++k) mass[k] = inflowWeight_[k] > 0.0 ? mass[k] / inflowWeight_[k] : 0.0;
  };
  // Per sub-basin, the area-weighted mean of the tracer's mass in `water`.
  const auto massMean = [&](ZonalRowSums& sums, const FloatMatrix& water, std::vector<double>& mass) {
    sums.sumCells(
        [&](int r, int c, ZonalRowSums::Partial& p) {
          const double w = weightOf(r, c);
          p.weight += w;
          p.sum += w * static_cast<double>(conc[r][c]) * water[r][c];
        },
        meanInto(mass));
    divide(mass);
  };
  massMean(glacierRowSums_, firnFromCover_, firnMassIn_[static_cast<std::size_t>(t)]);
  massMean(rowSums_, outflow.grid, snowMassIn_[static_cast<std::size_t>(t)]);
}

// Ice melt brings no tracer; firn takes its covers' outflow, the snow storage
// every cover's. A radioactive tracer decays in each storage for the time it
// holds it. Row t of Qg is the tracer of the three outflows together.
void schneemodellklasse::glacierTracerStorages(std::size_t k, float iceBefore, float firnBefore, float snowBefore) {
  const double eIce = std::exp(-1.0 / static_cast<double>(kice_els));
  const double eFirn = std::exp(-1.0 / static_cast<double>(kfirn_els));
  const double eSnow = std::exp(-1.0 / static_cast<double>(ksnow_els));
  const float q = Qice_els[k] + Qfirn_els[k] + Qsnow_els[k];
  for (int t = 1; t <= tracerCount; ++t) {
    const auto u = static_cast<std::size_t>(t);
    float& ice = iceTracer[u][k];
    float& firn = firnTracer[u][k];
    float& snow = snowTracer[u][k];
    const double f = tracerBlocks[u].decayFactor;
    double iceLost = 0.0, firnLost = 0.0, snowLost = 0.0;
    ice = linearStorageConcentration(ice, iceBefore, Qice_els[k], 0.0, eIce, f, iceLost);
    firn = linearStorageConcentration(firn, firnBefore, Qfirn_els[k], firnMassIn_[u][k], eFirn, f, firnLost);
    snow = linearStorageConcentration(snow, snowBefore, Qsnow_els[k], snowMassIn_[u][k], eSnow, f, snowLost);
    glacierDecayed[u][k] = iceLost + firnLost + snowLost;
    if (Qg == nullptr) continue;
    const double mass = static_cast<double>(Qice_els[k]) * ice + static_cast<double>(Qfirn_els[k]) * firn +
                        static_cast<double>(Qsnow_els[k]) * snow;
    (*Qg)[u][static_cast<std::int64_t>(k)] = q > 0.0f ? static_cast<float>(mass / q) : 0.0f;
  }
}

}  // namespace tarnu
