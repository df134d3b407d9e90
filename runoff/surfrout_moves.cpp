// Surface routing: the passes that move the water, and which passes a step
// runs. A pass is a row loop that moves the water and updates the storages
// (two with tracers); each cell writes only its own values and reads its
// neighbours' values that the loop does not write; the water lost per row is
// added in row order. With fixed shares and tracers the passes run over a
// layout of the step (surfrout_passes.cpp), with shares that follow the water
// surface in waves over bands of rows (surfrout_waves.cpp).
#include <algorithm>

#include "runoff/surfrout.h"
#include "runoff/surfrout_pass.h"
#include "runoff/surfrout_rows.h"

namespace tarnu {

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
  // Adding nothing changes no bit of the sum; the writes would take its
  // cache line from the threads of the neighbouring rows at every cell.
  if (m.lost != 0.0) lostByRow_[static_cast<std::size_t>(r)] += m.lost;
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

std::uint8_t surfaceroutingclass::inflowWaysOf(int r, int c, std::uint8_t& receiving) const {
  std::uint8_t ways = 0;
  receiving = 0;
  // Away from the grid's edge every neighbour lies in the grid: its zone alone decides.
  const bool inside = r > 1 && r < nrows && c > 1 && c < ncols;
  const FloatMatrix& zones = *zoneGrid;
  const float outside = nodata;
  for (int k = 1; k <= 8; ++k) {
    const int rr = r + kDirectionRow[k], cc = c + kDirectionColumn[k];
    if (inside ? zones[rr][cc] == outside : !receives(rr, cc)) continue;
    receiving = static_cast<std::uint8_t>(receiving | 1u << (k - 1));
    if (!(fluxesStack.values[rr][cc][towardsCell(k)] <= 0.0f)) ways = static_cast<std::uint8_t>(ways | 1u << (k - 1));
  }
  return ways;
}

// A cell that holds no water, sends none and has no neighbour sending its way
// keeps 0 in everything a pass writes once one pass has run over it. (A
// discharge or storage that is not a number takes part, as it would in a sum.)
bool surfaceroutingclass::takesPartInPasses(int r, int c, std::uint8_t inflowWays) const {
  if (inflowWays != 0 || !((*surfaceStorage)[r][c] == 0.0f)) return true;
  for (int k = 1; k <= 8; ++k)
    if (!(fluxesStack.values[r][c][k] <= 0.0f)) return true;
  return false;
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
// every move.
void surfaceroutingclass::moveRows(int pass, double w) {
  if (tracerCount == 0) {
    cellRows([&](int r, int c) {
      MoveCellFluxes(r, c, pass, w);
      cellStorageUpdate(r, c);
    });
  } else {
    cellRows([&](int r, int c) { MoveCellFluxes(r, c, pass, w); });
    cellRows([&](int r, int c) { cellStorageUpdate(r, c); });
  }
  ++lastMovePasses;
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
    passLengths_.clear();
    for (; length > 0.0; ++pass) {
      passLengths_.push_back(length);
      length = next(length);
      routed += passLengths_.back();
    }
    if (pass >= 1) waterFollowingPasses();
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
      moveRows(0, allButLast);
    }
    if (pass >= 1) {
      clipRows(last, pass >= 2);
      moveRows(pass - 1, last);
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

}  // namespace tarnu
