// Surface routing: the passes of a step whose shares are fixed and which
// carries tracers. Every pass moves the discharges of the step's first
// velocities, so who sends what to whom is laid out once, and a row's pass
// runs over its cells that take part: a cell's move (from its senders'
// shares and concentrations at the start of the pass) and then its storage
// update and next share, written to the other of two copies, so that the
// neighbours still read the start of the pass. A row's pass needs only the
// rows next to it to have done the pass before, so each thread takes a band
// of rows through the passes in waves, without a barrier between passes and
// with its rows in cache from one pass to the next. A cell's steps are the kernels
// of cellClip, MoveCellFluxes, cellStorageUpdate and markLaterPass, in their
// order, so the results are the same bits; the grids take the values of the
// last pass at its end.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "control/tracer_ini.h"
#include "runoff/surfrout.h"
#include "runoff/surfrout_pass.h"
#include "runoff/surfrout_waves.h"

namespace tarnu {

namespace {

constexpr std::uint8_t kTakesSurfaceWater = 1;  // river or glacier cell
// The cell's outflow sum does not stand for its sent water even at a share of 1:
// a direction sends off the model area, or a discharge is not a number.
constexpr std::uint8_t kOutflowByDirection = 2;

}  // namespace

void surfaceroutingclass::layOutFixedSharePasses() {
  FixedSharePasses& f = fixed_;
  const auto T = static_cast<std::size_t>(tracerCount);
  const auto stride = static_cast<std::size_t>(ncols) + 2;
  const auto rows = static_cast<std::size_t>(nrows);
  const auto at = [stride](int r, int c) { return static_cast<std::size_t>(r) * stride + static_cast<std::size_t>(c); };
  f.rowStart.assign(rows + 2, 0);
  f.inflowsBeforeRow.assign(rows + 2, 0);
  f.cellAt.resize((rows + 2) * stride);
  f.inflowWays.resize((rows + 2) * stride);
  // What a pass leaves in a cell that takes no part: no water, nothing moved,
  // all it could send (nothing) sendable, the shares of a later pass counted stable.
  const bool laterPasses = passLengths_.size() > 1;
  const auto leaveDry = [&](int r, int c) {
    (*surfaceStorage)[r][c] = 0.0f;
    totalInput.grid[r][c] = 0.0f;
    (*qIn.grid)[r][c] = 0.0f;
    (*qOut.grid)[r][c] = 0.0f;
    outflowShare_[r][c] = 1.0f;
    for (std::size_t t = 1; t <= T; ++t) {
      tracerBlocks[t].concFluxGrid[r][c] = 0.0f;
      tracerBlocks[t].concStorGrid[r][c] = 0.0f;
    }
    if (laterPasses) markLaterPass(r, c, (*surfaceStorage)[r][c]);
  };
  // Who sends to each cell, which cells take part and each one's place in its
  // row, in one look at the neighbours; the rows' counts.
#pragma omp parallel for schedule(runtime) if (rowTeam())
  for (int r = 1; r <= nrows; ++r) {
    int cells = 0, inflows = 0;
    const ColumnRange range = validColumnRange[r];
    for (int c = std::max(range.first, 1); c <= range.last; ++c) {
      if (!isModelCell(r, c)) continue;
      std::uint8_t receiving = 0;
      const std::uint8_t ways = inflowWaysOf(r, c, receiving);
      const bool part = takesPartInPasses(r, c, ways);
      f.inflowWays[at(r, c)] = static_cast<std::uint16_t>(ways | receiving << 8);
      f.cellAt[at(r, c)] = part ? cells++ : -1;
      if (part) inflows += std::popcount(ways);
    }
    f.rowStart[static_cast<std::size_t>(r) + 1] = cells;
    f.inflowsBeforeRow[static_cast<std::size_t>(r) + 1] = inflows;
  }
  f.rowStart[1] = 0;
  for (std::size_t r = 1; r <= rows; ++r) {
    f.rowStart[r + 1] += f.rowStart[r];
    f.inflowsBeforeRow[r + 1] += f.inflowsBeforeRow[r];
  }
  const auto n = static_cast<std::size_t>(f.rowStart[rows + 1]);
  f.column.resize(n);
  f.inflowStart.resize(n + 1);
  f.outflowSum.resize(n);
  f.kind.resize(n);
  f.lostWays.resize(n);
  f.storage.resize(n);
  for (int b = 0; b < 2; ++b) {
    f.share[b].resize(n);
    f.conc[b].resize(n * T);
  }
  f.inflowStart[n] = f.inflowsBeforeRow[rows + 1];
  f.sender.resize(static_cast<std::size_t>(f.inflowStart[n]));
  f.discharge.resize(f.sender.size());
  // The cells, their own values and their senders in direction order; the others dry.
#pragma omp parallel for schedule(runtime) if (rowTeam())
  for (int r = 1; r <= nrows; ++r) {
    auto i = static_cast<std::size_t>(f.rowStart[static_cast<std::size_t>(r)]);
    auto e = static_cast<std::size_t>(f.inflowsBeforeRow[static_cast<std::size_t>(r)]);
    const ColumnRange range = validColumnRange[r];
    for (int c = std::max(range.first, 1); c <= range.last; ++c) {
      if (!isModelCell(r, c)) continue;
      if (f.cellAt[at(r, c)] < 0) {
        leaveDry(r, c);
        continue;
      }
      f.column[i] = c;
      f.inflowStart[i] = static_cast<int>(e);
      const unsigned ways = f.inflowWays[at(r, c)] & 0xffu, receiving = f.inflowWays[at(r, c)] >> 8;
      for (int k = 1; k <= 8; ++k) {
        if (((ways >> (k - 1)) & 1u) == 0) continue;
        const int rr = r + kDirectionRow[k], cc = c + kDirectionColumn[k];
        // A sender takes part: it sends this way.
        f.sender[e] = f.rowStart[static_cast<std::size_t>(rr)] + f.cellAt[at(rr, cc)];
        f.discharge[e] = fluxesStack.values[rr][cc][towardsCell(k)];
        ++e;
      }
      const float* F = fluxesStack.values[r][c];
      const double sum = sendableDischarge(F);
      std::uint8_t kind = 0, lost = 0;
      for (int k = 1; k <= 8; ++k) {
        if (!(F[k] <= 0.0f) && !(F[k] > 0.0f)) kind |= kOutflowByDirection;
        if (!(F[k] <= 0.0f) && ((receiving >> (k - 1)) & 1u) == 0)
          lost = static_cast<std::uint8_t>(lost | 1u << (k - 1));
      }
      if (lost != 0) kind |= kOutflowByDirection;
      if (takesSurfaceWater(r, c)) kind |= kTakesSurfaceWater;
      f.outflowSum[i] = sum;
      f.kind[i] = kind;
      f.lostWays[i] = lost;
      const float storage = (*surfaceStorage)[r][c];
      f.storage[i] = storage;
      f.share[0][i] = passOutflowShare(sum, passLengths_[0], storage, cellArea(r, c));  // the first pass's clip
      for (std::size_t t = 1; t <= T; ++t) f.conc[0][i * T + t - 1] = tracerBlocks[t].concStorGrid[r][c];
      ++i;
    }
  }
}

template <int kTracers>
void surfaceroutingclass::fixedSharePassRow(int r, double w, double nextLength, bool laterPass, int from, int to) {
  FixedSharePasses& f = fixed_;
  const auto T = static_cast<std::size_t>(kTracers > 0 ? kTracers : tracerCount);
  const float* shareAtStart = f.share[from].data();
  const float* concAtStart = f.conc[from].data();
  float* concAtEnd = f.conc[to].data();
  const bool last = nextLength <= 0.0;
  // The row's loss in a local, added to as the row's entry would be: the
  // entries of neighbouring rows share its cache line.
  double lostOfRow = lostByRow_[static_cast<std::size_t>(r)];
  float mass[kMaxTracers + 1];
  const auto end = static_cast<std::size_t>(f.rowStart[static_cast<std::size_t>(r) + 1]);
  for (auto i = static_cast<std::size_t>(f.rowStart[static_cast<std::size_t>(r)]); i < end; ++i) {
    const int c = f.column[i];
    const double area = cellArea(r, c);
    // The move (MoveCellFluxes).
    PassMove m;
    for (std::size_t t = 1; t <= T; ++t) mass[t] = 0.0f;
    const auto inflowEnd = static_cast<std::size_t>(f.inflowStart[i + 1]);
    for (auto e = static_cast<std::size_t>(f.inflowStart[i]); e < inflowEnd; ++e) {
      const auto s = static_cast<std::size_t>(f.sender[e]);
      const double q = inflowOf(f.discharge[e], shareAtStart[s]);
      if (!addInflow(m, q)) continue;
      for (std::size_t t = 1; t <= T; ++t) addTracerInflow(mass[t], q, concAtStart[s * T + t - 1]);
    }
    const float ownShare = shareAtStart[i];
    if (ownShare == 1.0f && (f.kind[i] & kOutflowByDirection) == 0) {
      // What addOutflow would add: each discharge > 0 times a share of 1, in the same order, none lost.
      m.sent = f.outflowSum[i];
    } else {
      const double share = ownShare;
      const float* F = fluxesStack.values[r][c];
      for (int k = 1; k <= 8; ++k) addOutflow(m, F[k], share, ((f.lostWays[i] >> (k - 1)) & 1u) != 0, w);
    }
    for (std::size_t t = 1; t <= T; ++t) mass[t] = tracerMassOverPass(mass[t], w);
    const float qi = overPass(m.in, w), qo = overPass(m.sent, w);
    lostOfRow += m.lost;
    // The storage update (cellStorageUpdate).
    const double inMm = depthOf(qi, area);
    double leaving = depthOf(qo, area);
    const float storageAtStart = f.storage[i];
    double s = storageAtStart;
    float* conc = concAtEnd + i * T;  // conc[t - 1] of tracer t
    for (std::size_t t = 1; t <= T; ++t)
      conc[t - 1] = tracerContentAfterPass(concAtStart[i * T + t - 1], s, mass[t], area, leaving);
    s = storageAfterPass(s, inMm, leaving);
    for (std::size_t t = 1; t <= T; ++t) conc[t - 1] = concentrationOf(conc[t - 1], s);
    if ((f.kind[i] & kTakesSurfaceWater) != 0) {
      handOverWater((*directflow)[r][c], s);
      for (std::size_t t = 1; t <= T; ++t) handOverTracer((*directflowConc[t])[r][c], conc[t - 1], s);
      s = 0.0;
    }  // else "directflow" and its concentrations stay at the 0 the step's new water left
    const float storage = static_cast<float>(s);
    f.storage[i] = storage;
    if (!last) {  // cellClip for the next pass
      f.share[to][i] = passOutflowShare(f.outflowSum[i], nextLength, storage, area);
      continue;
    }
    // The last pass: the grids take its values, and after a pass before it what
    // markLaterPass wrote there: the water surface at the start of this pass.
    (*surfaceStorage)[r][c] = storage;
    totalInput.grid[r][c] = depthInMetres(s);
    (*qIn.grid)[r][c] = static_cast<float>(inMm);
    (*qOut.grid)[r][c] = static_cast<float>(leaving);
    outflowShare_[r][c] = ownShare;
    for (std::size_t t = 1; t <= T; ++t) {
      tracerBlocks[t].concFluxGrid[r][c] = mass[t];
      tracerBlocks[t].concStorGrid[r][c] = conc[t - 1];
    }
    if (laterPass) markLaterPass(r, c, storageAtStart);
  }
  lostByRow_[static_cast<std::size_t>(r)] = lostOfRow;
}

void surfaceroutingclass::fixedSharePassOfRow(int r, int p) {
  const auto k = static_cast<std::size_t>(p);
  const double nextLength = k + 1 < passLengths_.size() ? passLengths_[k + 1] : 0.0;
  const int from = p % 2, to = (p + 1) % 2;
  // One tracer, the usual case, with its mass in a register.
  if (tracerCount == 1)
    fixedSharePassRow<1>(r, passLengths_[k], nextLength, p >= 1, from, to);
  else
    fixedSharePassRow<0>(r, passLengths_[k], nextLength, p >= 1, from, to);
}

int surfaceroutingclass::fixedSharePassBandStart(int b, int bands) const {
  const FixedSharePasses& f = fixed_;
  // The work before row r: a cell's is its own values and each of its inflows, a row's its loop.
  const auto before = [&](int r) {
    const auto cells = static_cast<std::size_t>(f.rowStart[static_cast<std::size_t>(r)]);
    return static_cast<std::int64_t>(cells) + f.inflowStart[cells] + (r - 1);
  };
  const std::int64_t total = before(nrows + 1);
  int lo = 1, hi = nrows + 1;  // the first row whose work before reaches b / bands of the total
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (before(mid) * bands >= total * b)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// Each thread takes a band of rows through all passes; a row waits only for
// the rows next to it, so there is no barrier between passes. Neighbouring
// bands sweep towards and away from each other in turn: the rows where two
// bands meet then come at the same time in both.
void surfaceroutingclass::fixedSharePasses() {
  const int passes = static_cast<int>(passLengths_.size());
  std::atomic<int>* done = fixed_.passesDone.get();
  for (int r = 0; r <= nrows + 1; ++r)
    done[r].store(r == 0 || r == nrows + 1 ? passes : 0, std::memory_order_relaxed);
#pragma omp parallel if (rowTeam())
  {
    const int bands = omp_get_num_threads(), b = omp_get_thread_num();
    sweepRowWaves(fixedSharePassBandStart(b, bands), fixedSharePassBandStart(b + 1, bands) - 1, b % 2 == 1, passes,
                  done, [&](int r, int p) { fixedSharePassOfRow(r, p); });
  }
  lastMovePasses += passes;
}

}  // namespace tarnu
