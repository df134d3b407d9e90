// Surface routing: the step. The water of every cell moves in passes of one
// sub-step: a row loop of velocities and of what each cell can send, then a
// row loop that moves the water and updates the storages (two with tracers);
// each cell writes only its own values and reads its neighbours' values that
// the loop does not write; sums follow per row, added in row order. Where the
// shares cannot change within a step, the velocities are computed once, and
// with tracers the passes run over a layout of the step (surfrout_passes.cpp).
#include <omp.h>

#include <algorithm>
#include <cmath>

#include "control/landuse_class.h"
#include "control/tracer_info.h"
#include "framework/errors.h"
#include "runoff/surfrout.h"
#include "runoff/surfrout_pass.h"

namespace tarnu {

namespace {

constexpr float kNoCrossing = 1e36f;        // [s]
constexpr double kMovingShare = 1e-4;       // [-]
constexpr double kMovingVelocity = 1e-5;    // [m/s]

}  // namespace

Neighbourhood surfaceroutingclass::neighbourhoodOf(int r, int c) const {
  Neighbourhood n;
  const bool withDepth = flowpathMethod == 3 || flowpathMethod == 4;
  const float zone = (*zoneGrid)[r][c];
  n.h[0] = (*dem)[r][c] + (withDepth ? totalInput.grid[r][c] : 0.0f);
  for (int k = 1; k <= 8; ++k) {
    const int rr = r + kDirectionRow[k], cc = c + kDirectionColumn[k];
    if (rr < 1 || rr > nrows || cc < 1 || cc > ncols) continue;
    const float zk = (*zoneGrid)[rr][cc];
    n.h[k] = (*dem)[rr][cc] + (withDepth && zk > 0.0f ? totalInput.grid[rr][cc] : 0.0f);
    n.slopeCounts[k] = zk > 0.0f;
    n.sameZone[k] = zk == zone;
  }
  return n;
}

void surfaceroutingclass::CalcSlopeAspect(int r, int c, double& slope, double& aspect, int& type, int) {
  slope = 0.0;
  aspect = 0.0;
  if (isRiverCell(r, c)) {
    type = kRiverCell;
    return;
  }
  const Neighbourhood n = neighbourhoodOf(r, c);
  bool allAround = r >= 2 && r < nrows && c >= 2 && c < ncols;
  for (int k = 1; k <= 8 && allAround; ++k) allAround = n.slopeCounts[k];
  type = allAround ? kInteriorCell : kEdgeCell;
  const FlowDescent sa = steepestDescent(n, cellSize);
  slope = sa.slope;
  aspect = sa.aspect;
}

void surfaceroutingclass::CalcFlowWeights(int r, int c, int& type, int pass, double slope, double aspect) {
  if (type == kRiverCell) return;
  float* w = weightsStack.values[r][c];
  double before[9];
  for (int k = 1; k <= 8; ++k) before[k] = w[k];
  const bool single = flowpathMethod == 2 || flowpathMethod == 4;
  const FlowShares s = flowShares(type, slope, aspect, neighbourhoodOf(r, c), single, (*planCurvature.grid)[r][c] <= 0.0f);
  type = s.type;
  for (int k = 1; k <= 8; ++k) w[k] = static_cast<float>(s.W[k]);
  double after[9];
  for (int k = 1; k <= 8; ++k) after[k] = w[k];
  float* v = velocityStack.values[r][c];
  v[0] = static_cast<float>(s.mainDirection);
  v[9] = waterSurface((*dem)[r][c], (*surfaceStorage)[r][c]);
  w[0] = pass >= 1 ? static_cast<float>(stableShareCount(before, after)) : 0.0f;
}

FrictionCell surfaceroutingclass::frictionCellOf(int r, int c) const {
  FrictionCell f;
  const int u = static_cast<int>((*landuseGrids.back())[r][c]);
  if (landuseTable == nullptr || u < 1 || u > landuseTable[0].code) return f;  // no land use: a plain surface
  const LanduseClass& l = landuseTable[u];
  f.landuse.cultivation = l.GetSR_cultivation();
  f.landuse.K = l.GetSR_K_ST();
  float a = 0, b = 0, e = 0;
  l.GetSR_rough_coeff1(a, b, e);
  f.landuse.coeff1[0] = a, f.landuse.coeff1[1] = b, f.landuse.coeff1[2] = e;
  l.GetSR_rough_coeff2(a, b, e);
  f.landuse.coeff2[0] = a, f.landuse.coeff2[1] = b, f.landuse.coeff2[2] = e;
  f.landuse.ax = l.GetSR_CropDistX();
  f.landuse.ay = l.GetSR_CropDistY();
  f.landuse.cwr = l.GetSR_C_WR();
  f.cover = residueCover_[r][c];
  f.stemDiameter = stemDiameter_[r][c];
  return f;
}

double surfaceroutingclass::CalcFriction(int r, int c, int, int cultivation, double v, double R, double cover,
                                         double s) {
  FrictionCell f = frictionCellOf(r, c);
  f.landuse.cultivation = cultivation;
  f.cover = cover;
  f.rootSlope = s;
  return stricklerValue(f, v, R, velocity);
}

void surfaceroutingclass::CalcVelocities(int r, int c, int pass) {
  const float* w = weightsStack.values[r][c];
  float* v = velocityStack.values[r][c];
  float* F = fluxesStack.values[r][c];
  const int main = static_cast<int>(v[0]);
  if (!(totalInput.grid[r][c] > 0.0f) && !(w[0] == 8.0f && pass >= 1)) {
    // No water: nothing flows, and neither friction nor slopes are needed.
    for (int i = 0; i <= 8; ++i) F[i] = 0.0f;
    for (int i = 1; i <= 8; ++i) v[i] = 0.0f;
  } else if (!(w[0] == 8.0f && pass >= 1)) {
    FrictionCell cell = frictionCellOf(r, c);
    const Neighbourhood n = neighbourhoodOf(r, c);
    const double d0 = totalInput.grid[r][c];
    const double stepSeconds = timeInterval * 60.0;
    const double area = cellArea(r, c);
    double flux[9] = {};
    double total = 0.0;
    double k = 0.0;
    for (int i = 1; i <= 8; ++i) {
      if (!(w[i] > 0.0f && d0 > 0.0)) {
        v[i] = 0.0f;
        continue;
      }
      const double demand = area * w[i] * d0 / stepSeconds;
      const double si = static_cast<double>(n.h[0] - n.h[i]) / cellSize;
      cell.rootSlope = si > 0.0 ? std::sqrt(si) : 0.0;
      const DirectionFlow f = directionFlow(cell, v[i], demand, d0, cellSize, (*criticalShear.grid)[r][c], velocity, k);
      v[i] = static_cast<float>(f.v);
      flux[i] = f.F;
      total += f.F;
    }
    limitToVolume(flux, total, d0, area, stepSeconds);
    F[0] = static_cast<float>(total);
    for (int i = 1; i <= 8; ++i) F[i] = static_cast<float>(flux[i]);
  }
  if (main >= 1 && main <= 8) F[0] = F[main];
}

float surfaceroutingclass::cellCrossingTime(int r, int c) const {
  float d = kNoCrossing;
  for (int k = 1; k <= 8; ++k) {
    const float vk = velocityStack.values[r][c][k];
    if (weightsStack.values[r][c][k] > kMovingShare && vk > kMovingVelocity) d = std::min(d, cellSize / vk);
  }
  return d;
}

float surfaceroutingclass::CalcStableSubStep() {
  float d = kNoCrossing;
  for (int r = 1; r <= nrows; ++r) {
    const ColumnRange range = validColumnRange[r];
    for (int c = std::max(range.first, 1); c <= range.last; ++c)
      if (isModelCell(r, c)) d = std::min(d, cellCrossingTime(r, c));
  }
  return d;
}

bool surfaceroutingclass::receives(int r, int c) const {
  return r >= 1 && r <= nrows && c >= 1 && c <= ncols && isModelCell(r, c);
}

void surfaceroutingclass::MoveCellFluxes(int r, int c, int, double w) {
  PassMove m;
  for (int t = 1; t <= tracerCount; ++t) tracerBlocks[static_cast<std::size_t>(t)].concFluxGrid[r][c] = 0.0f;
  // Every model cell around takes what is sent its way, from its own sub-basin or
  // the next: water that crosses a sub-basin border runs on in the other one.
  for (int k = 1; k <= 8; ++k) {
    const int rr = r + kDirectionRow[k], cc = c + kDirectionColumn[k];
    if (!receives(rr, cc)) continue;
    // What the neighbour sends this way, cut to what its storage holds.
    const double q = inflowOf(fluxesStack.values[rr][cc][towardsCell(k)], outflowShare_[rr][cc]);
    if (!addInflow(m, q)) continue;
    for (int t = 1; t <= tracerCount; ++t) {
      TracerBlock& b = tracerBlocks[static_cast<std::size_t>(t)];
      addTracerInflow(b.concFluxGrid[r][c], q, b.concStorGrid[rr][cc]);
    }
  }
  const double share = outflowShare_[r][c];
  for (int k = 1; k <= 8; ++k)
    addOutflow(m, fluxesStack.values[r][c][k], share, !receives(r + kDirectionRow[k], c + kDirectionColumn[k]), w);
  for (int t = 1; t <= tracerCount; ++t) {
    TracerBlock& b = tracerBlocks[static_cast<std::size_t>(t)];
    b.concFluxGrid[r][c] = tracerMassOverPass(b.concFluxGrid[r][c], w);
  }
  (*qIn.grid)[r][c] = overPass(m.in, w);
  (*qOut.grid)[r][c] = overPass(m.sent, w);
  lostByRow_[static_cast<std::size_t>(r)] += m.lost;
}

void surfaceroutingclass::cellStorageUpdate(int r, int c) {
  const double area = cellArea(r, c);
  float& qi = (*qIn.grid)[r][c];
  float& qo = (*qOut.grid)[r][c];
  const double in = depthOf(qi, area);
  double leaving = depthOf(qo, area);
  float& S = (*surfaceStorage)[r][c];
  double s = S;
  for (int t = 1; t <= tracerCount; ++t) {
    TracerBlock& b = tracerBlocks[static_cast<std::size_t>(t)];
    b.concStorGrid[r][c] = tracerContentAfterPass(b.concStorGrid[r][c], s, b.concFluxGrid[r][c], area, leaving);
  }
  s = storageAfterPass(s, in, leaving);
  for (int t = 1; t <= tracerCount; ++t) {
    TracerBlock& b = tracerBlocks[static_cast<std::size_t>(t)];
    b.concStorGrid[r][c] = concentrationOf(b.concStorGrid[r][c], s);
  }
  qi = static_cast<float>(in);
  qo = static_cast<float>(leaving);
  if (takesSurfaceWater(r, c)) {
    handOverWater((*directflow)[r][c], s);
    for (int t = 1; t <= tracerCount; ++t)
      handOverTracer((*directflowConc[static_cast<std::size_t>(t)])[r][c],
                     tracerBlocks[static_cast<std::size_t>(t)].concStorGrid[r][c], s);
    s = 0.0;
  } else {
    (*directflow)[r][c] = 0.0f;
    for (int t = 1; t <= tracerCount; ++t) (*directflowConc[static_cast<std::size_t>(t)])[r][c] = 0.0f;
  }
  S = static_cast<float>(s);
  totalInput.grid[r][c] = depthInMetres(s);
}

// A cell that holds no water, sends none and has no neighbour sending its way
// keeps 0 in everything a pass writes once one pass has run over it. (A
// discharge or storage that is not a number takes part, as it would in a sum.)
bool surfaceroutingclass::takesPartInPasses(int r, int c) const {
  if (!((*surfaceStorage)[r][c] == 0.0f)) return true;
  for (int k = 1; k <= 8; ++k) {
    if (!(fluxesStack.values[r][c][k] <= 0.0f)) return true;
    const int rr = r + kDirectionRow[k], cc = c + kDirectionColumn[k];
    if (receives(rr, cc) && !(fluxesStack.values[rr][cc][towardsCell(k)] <= 0.0f)) return true;
  }
  return false;
}

template <class Body>
void surfaceroutingclass::cellRows(Body&& body) {
  rowsOf([&](int r) { return ColumnRange{std::max(validColumnRange[r].first, 1), validColumnRange[r].last}; }, body);
}

template <class Columns, class Body>
void surfaceroutingclass::rowsOf(Columns&& columns, Body& body) {
  ParallelErrorTrap trap(console());
#pragma omp parallel for schedule(runtime) if (rowTeam())
  for (int r = 1; r <= nrows; ++r) {
    trap.run([&] {
      const ColumnRange range = columns(r);
      for (int c = range.first; c <= range.last; ++c)
        if (isModelCell(r, c)) body(r, c);
    });
  }
  trap.rethrowIfFailed();
}

void surfaceroutingclass::velocityRows(int pass, double clipLength) {
  if (pass == 0) std::fill(crossingByRow_.begin(), crossingByRow_.end(), kNoCrossing);
  cellRows([&](int r, int c) {
    double slope = 0.0, aspect = 0.0;
    int type = kEdgeCell;
    CalcSlopeAspect(r, c, slope, aspect, type, pass);
    CalcFlowWeights(r, c, type, pass, slope, aspect);
    CalcVelocities(r, c, pass);
    float& crossing = crossingByRow_[static_cast<std::size_t>(r)];
    if (pass == 0) crossing = std::min(crossing, cellCrossingTime(r, c));
    if (clipLength > 0.0) cellClip(r, c, clipLength);
  });
}

// The shortest crossing time of the first pass, from the minima of its rows.
float surfaceroutingclass::firstPassCrossingTime() const {
  float d = kNoCrossing;
  for (int r = 1; r <= nrows; ++r) d = std::min(d, crossingByRow_[static_cast<std::size_t>(r)]);
  return d;
}

// The share of its discharges a cell can send in a pass of w seconds without
// sending more water than it holds.
void surfaceroutingclass::cellClip(int r, int c, double w) {
  outflowShare_[r][c] =
      passOutflowShare(sendableDischarge(fluxesStack.values[r][c]), w, (*surfaceStorage)[r][c], cellArea(r, c));
}

// With shares fixed for the step, what a later pass over the velocities would
// leave in a cell besides its unchanged shares, velocities and discharges: the
// water surface at the start of the pass, of the storage [mm] then, and all
// eight shares counted stable.
void surfaceroutingclass::markLaterPass(int r, int c, float storage) {
  if (isRiverCell(r, c)) return;
  velocityStack.values[r][c][9] = waterSurface((*dem)[r][c], storage);
  weightsStack.values[r][c][0] = 8.0f;
}

void surfaceroutingclass::clipRows(double w, bool laterPass) {
  cellRows([&](int r, int c) {
    if (laterPass) markLaterPass(r, c, (*surfaceStorage)[r][c]);
    cellClip(r, c, w);
  });
}

// Moves and storage updates of a pass of w seconds. Without tracers a cell's
// move and update go together. A tracer moves with the concentration its
// senders held at the start of the pass, so with tracers the updates wait for
// every move; they then also take what each cell can send in a next pass of
// nextLength seconds (> 0), which only the cell's own values decide, and with
// fixedShares mark that pass.
void surfaceroutingclass::moveRows(int pass, double w, double nextLength, bool fixedShares) {
  if (tracerCount == 0) {
    cellRows([&](int r, int c) {
      MoveCellFluxes(r, c, pass, w);
      cellStorageUpdate(r, c);
    });
  } else {
    cellRows([&](int r, int c) { MoveCellFluxes(r, c, pass, w); });
    cellRows([&](int r, int c) {
      cellStorageUpdate(r, c);
      if (nextLength <= 0.0) return;
      if (fixedShares) markLaterPass(r, c, (*surfaceStorage)[r][c]);
      cellClip(r, c, nextLength);
    });
  }
  ++lastMovePasses;
}

void surfaceroutingclass::MovePass(int pass, double w) {
  clipRows(w, false);
  moveRows(pass, w, 0.0, false);
}

bool surfaceroutingclass::sharesFollowTheWater() const { return flowpathMethod == 3 || flowpathMethod == 4; }

// The passes of a step after the velocities of its first pass and the sub-step w.
// Where the shares follow the water surface, every pass takes new shares and
// velocities. Elsewhere the shares cannot change within the step, so every pass
// keeps the first pass's velocities and discharges and only moves water: without
// tracers the moves add up to one move over all but the last pass and the last
// pass (the same water to rounding), with tracers each pass mixes what it brings.
void surfaceroutingclass::routePasses(double stepSeconds, double w) {
  double routed = 0.0;
  int pass = 0;
  const auto next = [&](double length) { return passLength(stepSeconds, routed + length, w, minSubStep); };
  double length = passLength(stepSeconds, routed, w, minSubStep);
  if (sharesFollowTheWater()) {
    for (; length > 0.0; ++pass) {
      if (pass == 0) {
        clipRows(length, false);
      } else {
        velocityRows(pass, length);
        ++lastVelocityPasses;
      }
      moveRows(pass, length, 0.0, false);
      routed += length;
      length = passLength(stepSeconds, routed, w, minSubStep);
    }
  } else if (tracerCount == 0) {
    double allButLast = 0.0, last = 0.0;
    for (; length > 0.0; ++pass) {
      allButLast += last;
      last = length;
      routed += length;
      length = passLength(stepSeconds, routed, w, minSubStep);
    }
    if (pass >= 2) {
      clipRows(allButLast, false);
      moveRows(0, allButLast, 0.0, true);
    }
    if (pass >= 1) {
      clipRows(last, pass >= 2);
      moveRows(pass - 1, last, 0.0, true);
    }
  } else {
    passLengths_.clear();
    for (; length > 0.0; ++pass) {
      passLengths_.push_back(length);
      length = next(length);
      routed += passLengths_.back();
    }
    if (pass >= 1) {
      layOutFixedSharePasses();
      fixedSharePasses();
    }
  }
  lastPassCount = pass;
}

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

// The step's direct flow becomes the surface water of every cell; residue
// cover and stem diameter are taken once for the step.
void surfaceroutingclass::takeNewWater() {
  const int layers = static_cast<int>(landuseGrids.size()) - 1;
  cellRows([&](int r, int c) {
    const float df = (*directflow)[r][c];
    totalInput.grid[r][c] = df / 1000.0f;
    (*surfaceStorage)[r][c] = df;
    for (int t = 1; t <= tracerCount; ++t) {
      const auto tt = static_cast<std::size_t>(t);
      TracerBlock& b = tracerBlocks[tt];
      float conc = (*directflowConc[tt])[r][c];
      if (!allSiltingUpTracerGridsFound && tracers[t].radioactive != 0) conc = static_cast<float>(conc * b.decayFactor);
      b.concStorGrid[r][c] = conc;
      (*siltingUpConc[tt])[r][c] = 0.0f;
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
      const float z = (*dem)[r][c];
      residueCover_[r][c] = l.GetResidueCoverAtDate(console(), stepDay_, stepMonth_, stepYear_, layers, z, r, c);
      if (l.GetSR_cultivation() == kNonconserving)
        stemDiameter_[r][c] = l.GetStemDiameterAtDate(console(), stepDay_, stepMonth_, stepYear_, layers, z, r, c);
    }
  });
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
          (*siltingUpConc[tt])[r][c] = b.concStorGrid[r][c];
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
          const double cqd = (*directflowConc[tt])[r][c];
          if (river) dt.sx += wc * cqd * (evaporating ? df : 1.0);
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
    for (int t = 1; t <= tracerCount; ++t)
      stored[t][j] = stored[0][j] > 0.0f ? (b * q[0][j] * q[t][j] + a * before * stored[t][j]) / stored[0][j] : 0.0f;
  };
  DischargeTable& qd = externalQD != nullptr ? *externalQD : QD;

  DischargeTable& qi = externalQI != nullptr ? *externalQI : QI;
  for (int jj = 1; jj <= zoneCount; ++jj) {
    const auto j = static_cast<std::size_t>(jj);
    linearStore(qd, QDd, zoneFZT_QD, kelsqd, j);
    QDSR.statistic->AddCell(0, 0, jj, QDd[0][j]);
    linearStore(qi, QIi, zoneFZT_QI, kelsqi, j);
    QISR.statistic->AddCell(0, 0, jj, QIi[0][j]);
    const float base = QBb != nullptr ? (*QBb)[0][j] : 0.0f;
    Qg[0][j] = takesGlacierRunoff(j) ? static_cast<float>((*glacierQg)[0][j] + glacierSurfaceRunoff(j))
                                     : QDd[0][j] + QIi[0][j] + base;
    QBSR.statistic->AddCell(0, 0, jj, base);
    QGSR.statistic->AddCell(0, 0, jj, Qg[0][j]);
  }
}

// Each tracer's concentration in the sub-basins' total runoff, its statistic
// and its grids.
void surfaceroutingclass::formTracerRunoff(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) {
  for (int t = 1; t <= tracerCount; ++t) {
    TracerBlock& b = tracerBlocks[static_cast<std::size_t>(t)];
    for (int jj = 1; jj <= zoneCount; ++jj) {
      const auto j = static_cast<std::size_t>(jj);
      const double base = QBb != nullptr ? (*QBb)[0][j] : 0.0;
      const double baseConc = QBb != nullptr ? (*QBb)[t][j] : 0.0;
      const double inter = QIi[0][j], direct = QDd[0][j];
      const double sum = base + inter + direct;
      if (takesGlacierRunoff(j)) {
        const double stores = (*glacierQg)[0][j], surface = glacierSurfaceRunoff(j);
        const double mass = subbasinWeight_[j] > 0.0 ? glacierSurfaceMass_[static_cast<std::size_t>(t)][j] / subbasinWeight_[j] : 0.0;
        Qg[t][j] = stores + surface > 0.0 ? static_cast<float>((stores * (*glacierQg)[t][j] + mass) / (stores + surface))
                                          : (*glacierQg)[t][j];
      } else
        Qg[t][j] = sum > 0.0 ? static_cast<float>((base * baseConc + inter * QIi[t][j] + direct * QDd[t][j]) / sum)
                             : 0.0f;
      ZoneRecord& rec = b.zoneAccumulators[j];
      rec.count = 1.0;
      rec.weight = 1.0;
      rec.sum = Qg[t][j];
    }
    b.concentrationStatistics->EndStep(year, month, day, hour);
    const ModuleGrid& own = ownSiltingUpConc[static_cast<std::size_t>(t)];
    if (own.entry > 0) OutputGrid(own.entry);
    // Written by its write code like every module's tracer store, so that a
    // run with readgrid 1, which reads it, finds it.
    OutputGrid(b.concStorIndex);
  }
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
