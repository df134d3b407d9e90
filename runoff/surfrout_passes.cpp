// Surface routing: the passes of a step whose shares are fixed and which
// carries tracers. Every pass moves the discharges of the step's first
// velocities, so who sends what to whom is laid out once, and each pass runs
// one row loop over the cells that take part: a cell's move (from its senders'
// shares and concentrations at the start of the pass) and then its storage
// update and next share, written to the other of two copies, so that the
// neighbours still read the start of the pass. A cell's steps are the kernels
// of cellClip, MoveCellFluxes, cellStorageUpdate and markLaterPass, in their
// order, so the results are the same bits; the grids take the values of the
// last pass at its end.
#include <algorithm>
#include <cstddef>

#include "control/tracer_ini.h"
#include "runoff/surfrout.h"
#include "runoff/surfrout_pass.h"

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
  f.rowStart.assign(rows + 2, 0);
  f.cellAt.resize((rows + 2) * stride);
  std::vector<int>& inflowsOfRow = f.sender;  // the counts per row, before the senders
  inflowsOfRow.assign(rows + 2, 0);
  const auto eachCell = [&](int r, auto&& body) {
    const ColumnRange range = validColumnRange[r];
    for (int c = std::max(range.first, 1); c <= range.last; ++c)
      if (isModelCell(r, c) && takesPartInPasses(r, c)) body(c);
  };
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
  const auto eachInflow = [&](int r, int c, auto&& body) {
    for (int k = 1; k <= 8; ++k) {
      const int rr = r + kDirectionRow[k], cc = c + kDirectionColumn[k];
      if (receives(rr, cc) && !(fluxesStack.values[rr][cc][towardsCell(k)] <= 0.0f)) body(rr, cc, k);
    }
  };
#pragma omp parallel for schedule(runtime) if (rowTeam())
  for (int r = 1; r <= nrows; ++r) {
    int cells = 0, inflows = 0;
    eachCell(r, [&](int c) {
      ++cells;
      eachInflow(r, c, [&](int, int, int) { ++inflows; });
    });
    f.rowStart[static_cast<std::size_t>(r) + 1] = cells;
    inflowsOfRow[static_cast<std::size_t>(r) + 1] = inflows;
  }
  f.rowStart[1] = 0;
  for (std::size_t r = 1; r <= rows; ++r) {
    f.rowStart[r + 1] += f.rowStart[r];
    inflowsOfRow[r + 1] += inflowsOfRow[r];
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
  f.inflowStart[n] = inflowsOfRow[rows + 1];
  // The cells, their own values and where their inflows start; the others dry.
#pragma omp parallel for schedule(runtime) if (rowTeam())
  for (int r = 1; r <= nrows; ++r) {
    auto i = static_cast<std::size_t>(f.rowStart[static_cast<std::size_t>(r)]);
    int e = inflowsOfRow[static_cast<std::size_t>(r)];
    const ColumnRange range = validColumnRange[r];
    for (int c = std::max(range.first, 1); c <= range.last; ++c) {
      if (!isModelCell(r, c)) continue;
      if (!takesPartInPasses(r, c)) {
        leaveDry(r, c);
        continue;
      }
      f.cellAt[static_cast<std::size_t>(r) * stride + static_cast<std::size_t>(c)] = static_cast<int>(i);
      f.column[i] = c;
      f.inflowStart[i] = e;
      eachInflow(r, c, [&](int, int, int) { ++e; });
      const float* F = fluxesStack.values[r][c];
      const double sum = sendableDischarge(F);
      std::uint8_t kind = 0, lost = 0;
      for (int k = 1; k <= 8; ++k) {
        if (!(F[k] <= 0.0f) && !(F[k] > 0.0f)) kind |= kOutflowByDirection;
        if (!(F[k] <= 0.0f) && !receives(r + kDirectionRow[k], c + kDirectionColumn[k]))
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
  f.sender.resize(static_cast<std::size_t>(f.inflowStart[n]));
  f.discharge.resize(f.sender.size());
  // The senders of every cell in direction order, once every cell has its place.
#pragma omp parallel for schedule(runtime) if (rowTeam())
  for (int r = 1; r <= nrows; ++r) {
    auto i = static_cast<std::size_t>(f.rowStart[static_cast<std::size_t>(r)]);
    eachCell(r, [&](int c) {
      auto e = static_cast<std::size_t>(f.inflowStart[i]);
      eachInflow(r, c, [&](int rr, int cc, int k) {
        f.sender[e] = f.cellAt[static_cast<std::size_t>(rr) * stride + static_cast<std::size_t>(cc)];
        f.discharge[e] = fluxesStack.values[rr][cc][towardsCell(k)];
        ++e;
      });
      ++i;
    });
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
  double& lostOfRow = lostByRow_[static_cast<std::size_t>(r)];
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
}

void surfaceroutingclass::fixedSharePasses() {
  const std::size_t passes = passLengths_.size();
#pragma omp parallel if (rowTeam())
  for (std::size_t p = 0; p < passes; ++p) {
    const double nextLength = p + 1 < passes ? passLengths_[p + 1] : 0.0;
    const int from = static_cast<int>(p % 2), to = static_cast<int>((p + 1) % 2);
    // One tracer, the usual case, with its mass in a register.
#pragma omp for schedule(runtime)
    for (int r = 1; r <= nrows; ++r) {
      if (tracerCount == 1)
        fixedSharePassRow<1>(r, passLengths_[p], nextLength, p >= 1, from, to);
      else
        fixedSharePassRow<0>(r, passLengths_[p], nextLength, p >= 1, from, to);
    }
  }
  lastMovePasses += static_cast<int>(passes);
}

}  // namespace tarnu
