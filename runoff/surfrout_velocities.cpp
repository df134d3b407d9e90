// Surface routing: the row loop of a velocity pass. Each cell's type, slope
// and aspect, its outflow shares, and its velocities and discharges towards its
// neighbours (the kernels in surfrout_flow and surfrout_velocity), and the
// shortest time the water of the first pass needs to cross a cell.
#include <algorithm>
#include <cmath>

#include "control/landuse_class.h"
#include "runoff/surfrout.h"
#include "runoff/surfrout_pass.h"
#include "runoff/surfrout_rows.h"

namespace tarnu {

namespace {

constexpr float kNoCrossing = 1e36f;        // [s]
constexpr double kMovingShare = 1e-4;       // [-]
constexpr double kMovingVelocity = 1e-5;    // [m/s]

}  // namespace

float surfaceroutingclass::heightAround(int r, int c, int k) const {
  const bool withDepth = flowpathMethod == 3 || flowpathMethod == 4;
  if (k == 0) return (*dem)[r][c] + (withDepth ? totalInput.grid[r][c] : 0.0f);
  const int rr = r + kDirectionRow[k], cc = c + kDirectionColumn[k];
  if (rr < 1 || rr > nrows || cc < 1 || cc > ncols) return 0.0f;  // as neighbourhoodOf leaves it
  const float zk = (*zoneGrid)[rr][cc];
  return (*dem)[rr][cc] + (withDepth && zk > 0.0f ? totalInput.grid[rr][cc] : 0.0f);
}

Neighbourhood surfaceroutingclass::neighbourhoodOf(int r, int c) const {
  Neighbourhood n;
  const float zone = (*zoneGrid)[r][c];
  n.h[0] = heightAround(r, c, 0);
  for (int k = 1; k <= 8; ++k) {
    const int rr = r + kDirectionRow[k], cc = c + kDirectionColumn[k];
    if (rr < 1 || rr > nrows || cc < 1 || cc > ncols) continue;
    const float zk = (*zoneGrid)[rr][cc];
    n.h[k] = heightAround(r, c, k);
    n.slopeCounts[k] = zk > 0.0f;
    n.sameZone[k] = zk == zone;
  }
  return n;
}

void surfaceroutingclass::CalcSlopeAspect(int r, int c, double& slope, double& aspect, int& type, int) {
  LazyNeighbourhood n(*this, r, c);
  slopeAspectOf(r, c, slope, aspect, type, n);
}

void surfaceroutingclass::slopeAspectOf(int r, int c, double& slope, double& aspect, int& type,
                                        LazyNeighbourhood& around) {
  slope = 0.0;
  aspect = 0.0;
  if (isRiverCell(r, c)) {
    type = kRiverCell;
    return;
  }
  const Neighbourhood& n = around.get();
  bool allAround = r >= 2 && r < nrows && c >= 2 && c < ncols;
  for (int k = 1; k <= 8 && allAround; ++k) allAround = n.slopeCounts[k];
  type = allAround ? kInteriorCell : kEdgeCell;
  const FlowDescent sa = steepestDescent(n, cellSize);
  slope = sa.slope;
  aspect = sa.aspect;
}

void surfaceroutingclass::CalcFlowWeights(int r, int c, int& type, int pass, double slope, double aspect) {
  LazyNeighbourhood n(*this, r, c);
  flowWeightsOf(r, c, type, pass, slope, aspect, n);
}

void surfaceroutingclass::flowWeightsOf(int r, int c, int& type, int pass, double slope, double aspect,
                                        LazyNeighbourhood& around) {
  if (type == kRiverCell) return;
  float* w = weightsStack.values[r][c];
  double before[9];
  for (int k = 1; k <= 8; ++k) before[k] = w[k];
  const bool single = flowpathMethod == 2 || flowpathMethod == 4;
  const FlowShares s = flowShares(type, slope, aspect, around.get(), single, (*planCurvature.grid)[r][c] <= 0.0f);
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
  LazyNeighbourhood n(*this, r, c);
  velocitiesOf(r, c, pass, n);
}

void surfaceroutingclass::velocitiesOf(int r, int c, int pass, LazyNeighbourhood& around) {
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
    const float h0 = around.height(0);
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
      const double si = static_cast<double>(h0 - around.height(i)) / cellSize;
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
  const float* w = weightsStack.values[r][c];
  const float* v = velocityStack.values[r][c];
  float d = kNoCrossing;
  for (int k = 1; k <= 8; ++k) {
    const float vk = v[k];
    if (w[k] > kMovingShare && vk > kMovingVelocity) d = std::min(d, cellSize / vk);
  }
  return d;
}

void surfaceroutingclass::velocityRows(int pass, double clipLength) {
  if (pass == 0) std::fill(crossingByRow_.begin(), crossingByRow_.end(), kNoCrossing);
  terrainSharesKnown_ = terrainSharesKnown_ && pass == 0 && !sharesFollowTheWater();
  cellRows([&](int r, int c) {
    velocityCell(r, c, pass);
    // The row's minimum is written only when it falls: its cache line is
    // shared with the rows of other threads.
    float& crossing = crossingByRow_[static_cast<std::size_t>(r)];
    if (pass == 0) {
      const float d = cellCrossingTime(r, c);
      if (d < crossing) crossing = d;
    }
    if (clipLength > 0.0) cellClip(r, c, clipLength);
  });
  // Without the water surface the shares, main directions and cell types come
  // from the terrain, the zones and the rivers alone, which no step changes:
  // the next steps' first passes find them in the stacks as this one left them.
  if (pass == 0 && !sharesFollowTheWater()) terrainSharesKnown_ = true;
}

void surfaceroutingclass::velocityCell(int r, int c, int pass) {
  LazyNeighbourhood around(*this, r, c);
  if (terrainSharesKnown_) {
    // What the shares' pass would write again besides them: the water surface
    // and, in the first pass, no shares counted stable. River cells keep theirs.
    if (!isRiverCell(r, c)) {
      velocityStack.values[r][c][9] = waterSurface((*dem)[r][c], (*surfaceStorage)[r][c]);
      weightsStack.values[r][c][0] = 0.0f;
    }
  } else {
    double slope = 0.0, aspect = 0.0;
    int type = kEdgeCell;
    slopeAspectOf(r, c, slope, aspect, type, around);
    flowWeightsOf(r, c, type, pass, slope, aspect, around);
  }
  velocitiesOf(r, c, pass, around);
}

// The shortest crossing time of the first pass, from the minima of its rows.
float surfaceroutingclass::firstPassCrossingTime() const {
  float d = kNoCrossing;
  for (int r = 1; r <= nrows; ++r) d = std::min(d, crossingByRow_[static_cast<std::size_t>(r)]);
  return d;
}

}  // namespace tarnu
