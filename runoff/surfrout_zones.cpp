// Surface routing: the travel-time zones of the sub-basins. They move on by a
// step, gather the water of their cells (a glacier cell's goes to its
// sub-basin's runoff), and the first zone leaves through a linear storage as
// the sub-basin's runoff.
#include <algorithm>
#include <cmath>

#include "control/tracer_decay.h"
#include "control/tracer_info.h"
#include "runoff/surfrout.h"

namespace tarnu {

void surfaceroutingclass::advanceZones() {
  for (FlowTimeZones* a : {&zoneFZT_QD, &zoneFZT_QI})
    for (auto& tracer : *a)
      for (std::size_t j = 1; j < tracer.size(); ++j) {
        std::vector<FlowTimeZone>& zones = tracer[j];
        const auto top = static_cast<std::size_t>(std::max(1, static_cast<int>(maxzeit[j])));
        for (std::size_t z = 2; z <= top; ++z) {
          zones[z - 1].n = zones[z].n;
          zones[z - 1].sx = zones[z].sx;
          zones[z - 1].RelCellSum = zones[z].RelCellSum;
        }
        zones[top].n = zones[top].sx = zones[top].RelCellSum = 0.0;
      }
}

// A radioactive tracer's water in the zones decays for the time they hold it.
// With `carried` (the zones moved on, the step's cells not in yet) zone 1's
// content, let go evenly in the step, decays by the even-arrival share and
// the content of the zones behind by f over it; after the cells came in those
// zones decay by the share, which makes f for what they held and the share
// for the step's water. Zone 1's new water decays in the linear storage.
void surfaceroutingclass::decayZoneContents(bool carried) {
  if (tracerCount < 1) return;
  const auto rows = static_cast<std::size_t>(zoneCount) + 1;
  if (carried) {
    zoneDecayed_.resize(static_cast<std::size_t>(tracerCount) + 1);
    runoffDecayed.resize(static_cast<std::size_t>(tracerCount) + 1);
  }
  for (int t = 1; t <= tracerCount; ++t) {
    const auto tt = static_cast<std::size_t>(t);
    const double f = tracerBlocks[tt].decayFactor;
    if (!(f < 1.0)) continue;
    if (carried) {
      zoneDecayed_[tt].assign(rows, 0.0);
      runoffDecayed[tt].assign(rows, 0.0);
    }
    for (FlowTimeZones* a : {&zoneFZT_QD, &zoneFZT_QI})
      for (std::size_t j = 1; j < rows && j < (*a)[tt].size(); ++j)
        zoneDecayed_[tt][j] += decayQueueStep((*a)[tt][j], f, carried);
  }
}

void surfaceroutingclass::gatherZones() {
  const auto n = static_cast<std::size_t>(zoneCount) + 1;
  glacierSurfaceWater_.assign(n, 0.0);
  subbasinWeight_.assign(n, 0.0);
  glacierSurfaceMass_.resize(static_cast<std::size_t>(tracerCount) + 1);
  for (std::vector<double>& m : glacierSurfaceMass_) m.assign(n, 0.0);
  if (!gatheredCells_.built())
    gatheredCells_.build(zoneCount, nrows, validColumnRange,
                         [&](int r, int c) { return isModelCell(r, c) ? subbasinOf(r, c) : -1; });
  // Every sum belongs to one sub-basin: the sub-basins in parallel, each one's cells in row order.
  gatheredCells_.forEachSubbasin(console(), [&](int subbasin, SubbasinRuns::Runs runs) {
    const auto j = static_cast<std::size_t>(subbasin);
    // Sums in locals until the sub-basin's last cell: the neighbouring entries are other threads'.
    double weight = subbasinWeight_[j];
    double glacierWater = glacierSurfaceWater_[j];
    for (const CellRun& run : runs) {
      const int r = run.row;
      for (int c = run.first; c <= run.last; ++c) {
        auto zoneIndex = static_cast<std::size_t>(surfaceTravelTimeZone((*flowTimes)[r][c]));
        zoneIndex = std::min(zoneIndex, zoneFZT_QD[0][j].size() - 1);
        const double wc = cellWeight(r, c);
        weight += wc;
        // A glacier cell's direct flow is the surface water it took; its soil gave none.
        const bool glacier = isGlacierCell(r, c);
        const bool river = !glacier && isRiverCell(r, c);
        const double df = (*directflow)[r][c];
        const double inf = (*interflow)[r][c];
        if (glacier) glacierWater += wc * df;
        for (int t = 1; t <= tracerCount; ++t) {
          const auto tt = static_cast<std::size_t>(t);
          TracerBlock& b = tracerBlocks[tt];
          // The silting-up store keeps a load tracer's load, the passes left a concentration;
          // the load joins what the store kept of water that did not reach the soil.
          float& store = (*siltingUpConc[tt])[r][c];
          if (tracers[t].evaporating == 0)
            store = static_cast<float>(store + static_cast<double>(b.concStorGrid[r][c]) * (*surfaceStorage)[r][c]);
          else
            store = b.concStorGrid[r][c];
          b.concStorGrid[r][c] = 0.0f;
          float& cqd = (*directflowConc[tt])[r][c];
          if (glacier) glacierSurfaceMass_[tt][j] += wc * cqd;
          if (river || glacier) cqd = df > 0.0 ? static_cast<float>(cqd / df) : 0.0f;
        }
        FlowTimeZone& d = zoneFZT_QD[0][j][zoneIndex];
        if (river) d.sx += wc * df;
        d.n += 1.0;
        d.RelCellSum += wc;
        FlowTimeZone& i = zoneFZT_QI[0][j][zoneIndex];
        i.sx += wc * inf;
        i.n += 1.0;
        i.RelCellSum += wc;
        for (int t = 1; t <= tracerCount; ++t) {
          const auto tt = static_cast<std::size_t>(t);
          const bool evaporating = tracers[t].evaporating != 0;
          FlowTimeZone& dt = zoneFZT_QD[tt][j][zoneIndex];
          // A river cell's direct flow is a concentration by now, of either kind of tracer: its mass is that times the water.
          const double cqd = (*directflowConc[tt])[r][c];
          if (river) dt.sx += wc * cqd * df;
          dt.n += df;
          dt.RelCellSum += wc * df;
          FlowTimeZone& it = zoneFZT_QI[tt][j][zoneIndex];
          const double cqi = (*interflowConc[tt])[r][c];
          it.sx += wc * cqi * (evaporating ? inf : 1.0);
          it.n += inf;
          it.RelCellSum += wc * inf;
        }
      }
    }
    subbasinWeight_[j] = weight;
    glacierSurfaceWater_[j] = glacierWater;
  });
}

// Zone 1 leaves the sub-basin in this step, through a single linear storage.
void surfaceroutingclass::formRunoff() {
  const auto linearStore = [&](DischargeTable& q, DischargeTable& stored, const FlowTimeZones& zones,
                               const double* constants, std::size_t j) {
    for (int t = 0; t <= tracerCount; ++t) {
      const FlowTimeZone& z1 = zones[static_cast<std::size_t>(t)][j][1];
      q[t][j] = z1.RelCellSum > 0.0 ? static_cast<float>(z1.sx / z1.RelCellSum) : 0.0f;
    }
    const float k = constants != nullptr ? static_cast<float>(constants[j]) : 0.0f;
    const float a = k > 0.0f ? std::exp(-timeInterval / k) : 0.0f;
    const float b = 1.0f - a;
    const float before = stored[0][j];
    stored[0][j] = b * q[0][j] + a * before;
    for (int t = 1; t <= tracerCount; ++t) {
      const auto tt = static_cast<std::size_t>(t);
      const double f = tracerBlocks[tt].decayFactor;
      if (f < 1.0 && tt < runoffDecayed.size() && j < runoffDecayed[tt].size()) {
        // A radioactive tracer decays over the time the storage holds it.
        const double kept = static_cast<double>(a) * before * stored[t][j];  // (1 - a) times the content
        const double arriving = static_cast<double>(q[0][j]) * q[t][j];
        const double lost = a > 0.0f ? linearStorageDecayed(kept / b, arriving, a, f) : 0.0;
        runoffDecayed[tt][j] += lost;
        stored[t][j] = stored[0][j] > 0.0f ? static_cast<float>((b * arriving + kept - b * lost) / stored[0][j]) : 0.0f;
        continue;
      }
      stored[t][j] = stored[0][j] > 0.0f ? (b * q[0][j] * q[t][j] + a * before * stored[t][j]) / stored[0][j] : 0.0f;
    }
  };
  DischargeTable& qd = externalQD != nullptr ? *externalQD : QD;

  DischargeTable& qi = externalQI != nullptr ? *externalQI : QI;
  for (int jj = 1; jj <= zoneCount; ++jj) {
    const auto j = static_cast<std::size_t>(jj);
    // The zones' loss as mm over the sub-basin, as the zones' water is counted.
    const double cells = zoneFZT_QD[0][j][1].RelCellSum;
    for (std::size_t t = 1; t < runoffDecayed.size(); ++t)
      if (j < runoffDecayed[t].size()) runoffDecayed[t][j] = cells > 0.0 ? zoneDecayed_[t][j] / cells : 0.0;
    linearStore(qd, QDd, zoneFZT_QD, kelsqd, j);
    QDSR.statistic->AddCell(0, 0, jj, QDd[0][j]);
    linearStore(qi, QIi, zoneFZT_QI, kelsqi, j);
    QISR.statistic->AddCell(0, 0, jj, QIi[0][j]);
    const float base = QBb != nullptr ? (*QBb)[0][j] : 0.0f;
    Qg[0][j] = takesGlacierRunoff(j) ? glacierRunoff(j) : QDd[0][j] + QIi[0][j] + base;
    QBSR.statistic->AddCell(0, 0, jj, base);
    QGSR.statistic->AddCell(0, 0, jj, Qg[0][j]);
  }
}

}  // namespace tarnu
