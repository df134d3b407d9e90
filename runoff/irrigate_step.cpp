// Irrigation module: the step. The cell passes run over rows in parallel,
// each writing only its own cells; the per-sub-basin sums are gathered per
// row and added in row order, so they do not depend on the thread count.
// The sub-basin passes between them (reservoirs, river, supply) are short
// and run on the calling thread.
#include <omp.h>

#include <algorithm>
#include <numeric>

#include "control/irrigation_table.h"
#include "control/tracer_info.h"
#include "routing/routing_tables.h"
#include "runoff/irrigate.h"

namespace tarnu {

void irrigationclass::RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) {
  if (!active) return;
  teilmodellklasse::RunTimeStep(hour, day, month, year);
  for (int k = 1; k <= tracerCount; ++k) tracerBlocks[static_cast<std::size_t>(k)].concentrationStatistics->BeginStep();
  groundwaterStatistic.statistic->BeginStep();
  surfaceWaterStatistic.statistic->BeginStep();

  for (int i = 1; i <= typeCount_; ++i) {
    const IrrigationType& t = irrigationTable_[i];
    eventAmountToday_[static_cast<std::size_t>(i)] =
        t.method == 1 || t.method == 2 ? eventAmountOfDay(t, month, day) : 0.0;
  }
  amountsOfStep();
  sumDemand();
  if (maxirrig != nullptr && maxirrigFromReservoirs != nullptr) {
    shareAndWithdraw();
    if (supplyRatios()) {
      scaleShortage();
      sumDemand();
      // A reservoir releases no more than its cells still get: the rest of its
      // share would leave the river without reaching any cell.
      for (int k = 1; k <= zoneCount; ++k) {
        const auto i = static_cast<std::size_t>(k);
        reservoirShare_[i] = static_cast<float>(std::min<double>(reservoirShare_[i], meanDemand(demand[i])));
      }
    }
    for (int k = 1; k <= zoneCount; ++k) (*maxirrigFromReservoirs)[0][k] = reservoirShare_[static_cast<std::size_t>(k)];
  }
  for (int t = 1; t <= tracerCount; ++t) mixTracer(t);
  addToPrecipitation();
  feedStatistics(year, month, day, hour);
}

IrrigationSource irrigationclass::sourceOfCell(int r, int c) const {
  const int type = irrigationTypeOf((*codes)[r][c]);
  return type >= 1 && type <= typeCount_ ? sourceOfType_[static_cast<std::size_t>(type)] : IrrigationSource::None;
}

double irrigationclass::cellWeight(int r, int c) const {
  if (relCellArea == nullptr) return 1.0;
  const float a = (*relCellArea)[r][c];
  return a > kNoAreaWeight ? static_cast<double>(a) : 1.0;
}

void irrigationclass::amountsOfStep() {
  const FloatMatrix& zones = *zoneGrid;
  const double dt = timeInterval;
#pragma omp parallel for schedule(runtime) if (team_)
  for (int r = 1; r <= nrows; ++r) {
    const ColumnRange range = validColumnRange[r];
    for (int c = range.first; c >= 1 && c <= range.last; ++c) {
      float& amount = (*amounts)[r][c];
      if (!(zones[r][c] > nodata)) {
        amount = nodata;
        continue;
      }
      const int type = irrigationTypeOf((*codes)[r][c]);
      CellIrrigationInput in;
      in.source = sourceOfCell(r, c);
      if (in.source != IrrigationSource::None) {
        in.method = irrigationTable_[type].method;
        in.eventAmount = eventAmountToday_[static_cast<std::size_t>(type)];
        in.rootZoneTheta = (*rootZoneTheta)[r][c];
        in.sbLow = (*sbLow)[r][c];
        in.sbHigh = (*sbHigh)[r][c];
        in.rootDepth = (*rootDepth)[r][c];
        in.maxPumping = (*maxPumping)[r][c];
      }
      in.previous = amount;
      in.dtMinutes = dt;
      amount = irrigationAmount(in);
    }
  }
}

// Every counted cell adds 1 to the count and its weight to the weight; the
// sum takes the amounts times weight of the cells of `source` only. With
// toPrecipitation the same pass adds each cell's amount to its precipitation.
void irrigationclass::sumAmounts(IrrigationSource source, const ZonalRowSums::PartialSink& add, bool toPrecipitation) {
  const FloatMatrix& zones = *zoneGrid;
  rowSums_.sumCells(
      [&](int r, int c, ZonalRowSums::Partial& p) {
        const float a = (*amounts)[r][c];
        if (toPrecipitation) {
          const int type = irrigationTypeOf((*codes)[r][c]);
          if (zones[r][c] > 0.0f && type >= 0 && type <= typeCount_) (*precipitation)[r][c] += a;
        }
        const IrrigationSource s = sourceOfCell(r, c);
        if (s == IrrigationSource::Uncounted) return;
        const double w = cellWeight(r, c);
        p.count += 1.0;
        p.weight += w;
        if (s == source) p.sum += w * static_cast<double>(a);
      },
      add);
}

// The demand record of the step, which routing reads and the supply pass uses.
void irrigationclass::sumDemand() {
  for (ZoneRecord& rec : demand) rec.count = rec.sum = rec.weight = 0.0;
  sumAmounts(
      IrrigationSource::SurfaceWater,
      [&](std::int32_t zone, double count, double weight, double sum) {
        ZoneRecord& rec = demand[static_cast<std::size_t>(zone)];
        rec.count += count;
        rec.weight += weight;
        rec.sum += sum;
      },
      false);
}

void irrigationclass::orderUpstreamFirst() {
  const std::vector<int>& target = routingTargets->targetSubbasin;
  std::vector<int> hops(static_cast<std::size_t>(zoneCount) + 1, 0);
  for (int k = 1; k <= zoneCount; ++k) {
    int n = 0;
    // At most zoneCount hops: a network routed in a circle ends there.
    for (int d = k; n < zoneCount && static_cast<std::size_t>(d) < target.size() && target[static_cast<std::size_t>(d)] > 0;
         d = target[static_cast<std::size_t>(d)])
      ++n;
    hops[static_cast<std::size_t>(k)] = n;
  }
  chargeOrder_.resize(static_cast<std::size_t>(zoneCount));
  std::iota(chargeOrder_.begin(), chargeOrder_.end(), 1);
  std::stable_sort(chargeOrder_.begin(), chargeOrder_.end(), [&](int a, int b) {
    return hops[static_cast<std::size_t>(a)] > hops[static_cast<std::size_t>(b)];
  });
}

// Reservoir share of every sub-basin, then the river withdrawal of every
// sub-basin whose demand goes beyond it: its own river and every sub-basin
// below it lose the water taken.
void irrigationclass::shareAndWithdraw() {
  DischargeTable& river = *maxirrig;
  const double dt = timeInterval;
  const double totalArea = demand[0].areaFraction;  // [km2]
  for (int k = 1; k <= zoneCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    meanDemand_[i] = meanDemand(demand[i]);
    reservoirWater_[i] = (*maxirrigFromReservoirs)[0][k];
    reservoirShare_[i] = static_cast<float>(reservoirShare(meanDemand_[i], reservoirWater_[i]));
  }
  if (routingTargets == nullptr) return;
  const std::vector<int>& target = routingTargets->targetSubbasin;
  const auto hasRiver = [&](int k) { return riverflowTable != nullptr && riverflowTable[k].routingElement > 0; };
  for (const int t : chargeOrder_) {
    const auto i = static_cast<std::size_t>(t);
    if (meanDemand_[i] - reservoirShare_[i] <= 0.0) continue;
    const double taken = riverWithdrawal(river[0][t], meanDemand_[i], reservoirShare_[i]);
    if (taken <= 0.0) continue;
    const double fraction = demand[i].areaFraction;
    const double area = totalArea * fraction;  // [km2]
    if (hasRiver(t)) withdrawFromRiver(riverflowTable[t], taken, area, dt);
    int hopsLeft = zoneCount;
    for (int d = target[i]; d > 0 && hopsLeft > 0; d = target[static_cast<std::size_t>(d)], --hopsLeft) {
      const double left = river[0][d] - taken * fraction / demand[static_cast<std::size_t>(d)].areaFraction;
      river[0][d] = static_cast<float>(std::max(0.0, left));
      if (hasRiver(d)) withdrawFromRiver(riverflowTable[d], taken, area, dt);
    }
  }
}

// Row 0 of maxirrig becomes the supply ratio; true when some sub-basin is short of water.
bool irrigationclass::supplyRatios() {
  DischargeTable& river = *maxirrig;
  bool shortage = false;
  for (int k = 1; k <= zoneCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    const float ratio = supplyRatio(demand[i].sum, meanDemand_[i], reservoirShare_[i], river[0][k]);
    river[0][k] = ratio;
    if (ratio < 1.0f || meanDemand_[i] > reservoirWater_[i]) shortage = true;
  }
  return shortage;
}

// Only surface-water cells are scaled: the ratios describe the river's and
// the reservoirs' supply, groundwater stays capped by the pumping limit. Each
// sub-basin gets what its own reservoir and river give, so only the short ones lose.
void irrigationclass::scaleShortage() {
  const FloatMatrix& zones = *zoneGrid;
  const DischargeTable& ratio = *maxirrig;
#pragma omp parallel for schedule(runtime) if (team_)
  for (int r = 1; r <= nrows; ++r) {
    const ColumnRange range = validColumnRange[r];
    for (int c = range.first; c >= 1 && c <= range.last; ++c) {
      const float zone = zones[r][c];
      if (!(zone > 0.0f) || static_cast<int>(zone) > maxZoneCode) continue;
      if (sourceOfCell(r, c) != IrrigationSource::SurfaceWater) continue;
      const int k = zoneCodeIndex[static_cast<int>(zone)];
      const auto i = static_cast<std::size_t>(k);
      float& a = (*amounts)[r][c];
      a = static_cast<float>(a * shortageFactor(meanDemand_[i], reservoirShare_[i], ratio[0][k]));
    }
  }
}

// Concentration of tracer t in the water the cell passes on, and its flow-weighted statistic.
void irrigationclass::mixTracer(int t) {
  TracerBlock& b = tracerBlocks[static_cast<std::size_t>(t)];
  const FloatMatrix& in = *b.inputConcFluxGrid;
  const FloatMatrix* wells = static_cast<std::size_t>(t) < wellConcentration.size()
                                 ? wellConcentration[static_cast<std::size_t>(t)]
                                 : nullptr;
  const FloatMatrix& zones = *zoneGrid;
  // The reservoir takes its share back at its own concentration, the river the rest at its own.
  if (maxirrig != nullptr && maxirrigFromReservoirs != nullptr)
    for (int k = 1; k <= zoneCount; ++k)
      surfacePrice_[static_cast<std::size_t>(k)] =
          surfaceWaterConcentration(meanDemand(demand[static_cast<std::size_t>(k)]), (*maxirrigFromReservoirs)[0][k],
                                    (*maxirrigFromReservoirs)[t][k], (*maxirrig)[t][k]);
  rowSums_.sumCells(
      [&](int r, int c, ZonalRowSums::Partial& p) {
        const float zone = zones[r][c];
        const int type = irrigationTypeOf((*codes)[r][c]);
        if (!(zone > 0.0f) || type < 0 || type > typeCount_) return;
        const IrrigationSource s = sourceOfCell(r, c);
        const double a = (*amounts)[r][c];
        const double P = (*precipitation)[r][c];
        double source = 0.0;
        bool known = false;
        if (s == IrrigationSource::Groundwater && wells != nullptr) {
          source = (*wells)[r][c];
          known = true;
        } else if (s == IrrigationSource::SurfaceWater && maxirrig != nullptr && maxirrigFromReservoirs != nullptr) {
          source = surfacePrice_[static_cast<std::size_t>(zoneCodeIndex[static_cast<int>(zone)])];
          known = true;
        }
        float& leaving = b.concFluxGrid[r][c];
        leaving = static_cast<float>(mixedConcentration(in[r][c], P, source, a, known, leaving));
        const double water = P + a;
        const double w = cellWeight(r, c);
        p.count += water;
        p.weight += water * w;
        p.sum += static_cast<double>(leaving) * water * w;
      },
      [&](std::int32_t zone, double count, double weight, double sum) {
        ZoneRecord& rec = b.zoneAccumulators[static_cast<std::size_t>(zone)];
        rec.count += count;
        rec.weight += weight;
        rec.sum += sum;
      });
}

// The final amounts reach the precipitation, and the groundwater statistic takes them in the same pass.
void irrigationclass::addToPrecipitation() {
  zonalstatistic& ground = *groundwaterStatistic.statistic;
  sumAmounts(
      IrrigationSource::Groundwater,
      [&](std::int32_t zone, double count, double weight, double sum) { ground.AddPartial(zone, count, weight, sum); },
      true);
}

// The surface-water statistic takes the demand record as it stands before
// routing rewrites it.
void irrigationclass::feedStatistics(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour) {
  zonalstatistic& surface = *surfaceWaterStatistic.statistic;
  for (int k = 0; k <= zoneCount; ++k) {
    const ZoneRecord& rec = demand[static_cast<std::size_t>(k)];
    surface.AddPartial(k, rec.count, rec.weight, rec.sum);
  }
  groundwaterStatistic.statistic->EndStep(year, month, day, hour);
  surface.EndStep(year, month, day, hour);
  for (int k = 1; k <= tracerCount; ++k) {
    TracerBlock& b = tracerBlocks[static_cast<std::size_t>(k)];
    b.concentrationStatistics->EndStep(year, month, day, hour);
    OutputGrid(b.concFluxIndex);
  }
}

}  // namespace tarnu
