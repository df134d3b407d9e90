// Evapotranspiration module: the real rates. Snow evaporation spends the
// potential rates on the solid snow store first; at the end of the step the
// real totals of each cell gather the soil model's rates, interception and
// snow evaporation. The passes over cells are independent per cell and run
// over rows in parallel; the statistics are added in row order.
#include <omp.h>

#include <algorithm>
#include <ostream>

#include "framework/gridpool.h"
#include "surface/etpetr.h"

namespace tarnu {

namespace {
// A relative soil moisture below this share lowers the real rate in proportion [-].
constexpr float kUnlimitedMoisture = 0.6f;
// A pond above this [mm] makes a lake cell open water for the simple soil model.
constexpr float kOpenWaterPond = 1.0f;
}  // namespace

bool verdunstungsmodellklasse::hasLanduse(int layer, int r, int c) const {
  const FloatMatrix* g = static_cast<std::size_t>(layer) < landuseGrids.size() ? landuseGrids[layer] : nullptr;
  // Without a land-use grid (the daily methods) the layer is the cell's vegetation.
  return g == nullptr || (*g)[r][c] > nodata;
}

void verdunstungsmodellklasse::findInterceptionGrid() {
  if (interceptionEvaporationFound) return;
  const int i = FindGrid("interception_evaporation0", Holds::values());
  if (i == 0) return;
  interceptionEvaporationGrid = (*gridPool)[i].grid;
  interceptionEvaporationFound = true;
}

void verdunstungsmodellklasse::ComputeSnowEvaporation(std::int64_t hour, std::int64_t day, std::int64_t month,
                                                      std::int64_t year) {
  if (active == 0 || solidSnowStorage == nullptr) return;
  currentDate = ModelDate{hour, day, month, year};
  if (progressLineDue(hour, day, hourShift, consoleInterval))
    console() << progressLine("snow_evaporation", hour, day, month, year);
  snowEvapStatistic.statistic->BeginStep();
  FloatMatrix& store = *solidSnowStorage;
  // Spends a potential rate p [mm] on the store s [mm]; returns what evaporated.
  auto spend = [](float& p, float& s) {
    if (p > s) {
      const float e = s;
      p -= s;
      s = 0.0f;
      return e;
    }
    const float e = p;
    s -= p;
    p = 0.0f;
    return e;
  };
#pragma omp parallel for schedule(static) if (rowTeam())
  for (int r = 1; r <= nrows; ++r) {
    const ColumnRange range = validColumnRange[r];
    for (int c = range.first; c >= 1 && c <= range.last; ++c) {
      if ((*zoneGrid)[r][c] == nodata) continue;
      float& evaporated = snowEvaporation[r][c];
      evaporated = 0.0f;
      float& s = store[r][c];
      if (!(s > 0.0f)) continue;
      for (int k = 1; k <= layerCount; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        if (hasLanduse(k, r, c))
          evaporated += spend(potTranspiration[kk][r][c], s);
        else
          realTranspiration[kk][r][c] = 0.0f;
      }
      evaporated += spend(potEvaporation[r][c], s);
    }
  }
  rowSums_.addStep(*snowEvapStatistic.statistic, snowEvaporation);
  snowEvapStatistic.statistic->EndStep(year, month, day, hour);
  OutputGrid(snowEvaporationEntry);
}

void verdunstungsmodellklasse::CollectRealEvapotranspiration(std::int64_t hour, std::int64_t day, std::int64_t month,
                                                             std::int64_t year) {
  if (active == 0) return;
  currentDate = ModelDate{hour, day, month, year};
  // The time loop prints the progress line of this part, active or not.
  findInterceptionGrid();
  for (ModuleStatistic& s : etrStatistics) s.statistic->BeginStep();
  realEvapStatistic.statistic->BeginStep();
#pragma omp parallel for schedule(static) if (rowTeam())
  for (int r = 1; r <= nrows; ++r) {
    const ColumnRange range = validColumnRange[r];
    for (int c = range.first; c >= 1 && c <= range.last; ++c) {
      if ((*zoneGrid)[r][c] == nodata) continue;
      // A layer without land use counts with 0.
      for (int k = 1; k <= layerCount; ++k)
        if (!hasLanduse(k, r, c)) realTranspiration[static_cast<std::size_t>(k)][r][c] = 0.0f;
      float& total = realTranspiration[0][r][c];
      if (interceptionEvaporationGrid != nullptr) total += (*interceptionEvaporationGrid)[r][c];
      total += snowEvaporation[r][c];
    }
  }
  finishRealStep(year, month, day, hour);
}

// The statistics of the real rates (layers 1..L, then the totals) and their grids.
void verdunstungsmodellklasse::finishRealStep(std::int64_t year, std::int64_t month, std::int64_t day,
                                              std::int64_t hour) {
  for (int k = 1; k <= layerCount; ++k)
    rowSums_.addStep(*etrStatistics[static_cast<std::size_t>(k)].statistic, realTranspiration[static_cast<std::size_t>(k)]);
  rowSums_.addStep(*etrStatistics[0].statistic, realTranspiration[0]);
  rowSums_.addStep(*realEvapStatistic.statistic, realEvaporation);
  for (int k = 0; k <= layerCount; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    etrStatistics[kk].statistic->EndStep(year, month, day, hour);
    OutputGrid(realTranspirationEntry[kk]);
  }
  realEvapStatistic.statistic->EndStep(year, month, day, hour);
  OutputGrid(realEvaporationEntry);
}

void verdunstungsmodellklasse::LinkSoilStorageGrids() {
  if (active == 0) return;
  // The relative moisture of the store [-], and the water it holds when full [mm].
  soilStorageGrid = RequiredPoolGrid("soil_storage", Holds::values().atLeast(0.0).atMost(1.0));
  availableSoilMoistureGrid = RequiredPoolGrid("available_soil_moisture", Holds::values().atLeast(0.0));
}

void verdunstungsmodellklasse::ComputeSoilLimitedEvapotranspiration(std::int64_t hour, std::int64_t day,
                                                                    std::int64_t month, std::int64_t year) {
  if (active == 0 || soilStorageGrid == nullptr || availableSoilMoistureGrid == nullptr) return;
  currentDate = ModelDate{hour, day, month, year};
  if (!omp_in_parallel() && progressLineDue(hour, day, hourShift, consoleInterval))
    console() << progressLine("real evapotranspir.", hour, day, month, year);
  findInterceptionGrid();
  for (ModuleStatistic& s : etrStatistics) s.statistic->BeginStep();
  realEvapStatistic.statistic->BeginStep();
  FloatMatrix& storage = *soilStorageGrid;
  const FloatMatrix& available = *availableSoilMoistureGrid;
  FloatMatrix* pond = const_cast<FloatMatrix*>(pondingGrid);
  const bool lakes = lakeModelActive == 1 && lakeCodesGrid != nullptr && pond != nullptr;
#pragma omp parallel for schedule(static) if (rowTeam())
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      if ((*zoneGrid)[r][c] == nodata) {
        for (FloatMatrix& g : realTranspiration) g[r][c] = nodata;
        continue;
      }
      const bool openWater = lakes && (*lakeCodesGrid)[r][c] != nodata && (*pond)[r][c] > kOpenWaterPond;
      const float m = available[r][c] > 0.0f ? storage[r][c] : 1.0f;
      // The real rate of a potential p [mm]: from the pond on open water, else limited by the soil moisture.
      auto realOf = [&](float& p) {
        if (openWater) {
          const float taken = std::min((*pond)[r][c], p);
          (*pond)[r][c] -= taken;
          p -= taken;
          return taken;
        }
        float taken = m < kUnlimitedMoisture ? p * m / kUnlimitedMoisture : p;
        if (available[r][c] > 0.0f) {
          storage[r][c] -= taken / available[r][c];
          if (storage[r][c] < 0.0f) {
            taken += storage[r][c] * available[r][c];
            storage[r][c] = 0.0f;
          }
        }
        return taken;
      };
      float& total = realTranspiration[0][r][c];
      total = 0.0f;
      for (int k = 1; k <= layerCount; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        if (!hasLanduse(k, r, c)) {
          realTranspiration[kk][r][c] = 0.0f;
          continue;
        }
        realTranspiration[kk][r][c] += realOf(potTranspiration[kk][r][c]);
        total += realTranspiration[kk][r][c];
      }
      // The soil evaporates once per cell, whatever the number of layers above it.
      float soil = openWater ? 0.0f : potEvaporation[r][c];
      realEvaporation[r][c] += realOf(soil);
      if (interceptionEvaporationGrid != nullptr) total += (*interceptionEvaporationGrid)[r][c];
      total += snowEvaporation[r][c] + realEvaporation[r][c];
    }
  }
  finishRealStep(year, month, day, hour);
}

}  // namespace tarnu
