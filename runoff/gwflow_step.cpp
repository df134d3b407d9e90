// Groundwater flow: the step. Leakage and start heads, transmissivities, the
// coefficients of the sweeps per layer, fixed for the step, Darcy flows,
// baseflow, the balance grid and the outputs. The step runs in its own OpenMP
// section beside the real-evapotranspiration totals; its sweeps and its row
// passes take the team's other threads as tasks.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <ostream>

#include "control/tracer_info.h"
#include "framework/dates.h"
#include "framework/errors.h"
#include "framework/gridpool.h"
#include "runoff/gwflow.h"
#include "runoff/gwflow_cell.h"
#include "runoff/gwflow_coupling.h"
#include "runoff/gwflow_sweep.h"

namespace tarnu {

void gwflowclass::RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) {
  if (!active) return;
  const bool inParallel = omp_in_parallel() != 0;
  if (inParallel)
    currentDate = ModelDate{hour, day, month, year};
  else
    teilmodellklasse::RunTimeStep(hour, day, month, year);
  takeSoilStep();
  solvedInLastPass_ = solvesNow();
  // The tracer books are those of this pass: a pass that does not solve moves
  // no tracer, and a reader per soil step would take the last solve's again.
  for (int t = 1; t <= tracerCount; ++t) gwTracers[static_cast<std::size_t>(t)].booked = GwTracerBooking{};
  if (!solvedInLastPass_) {
    handBaseflowToSoils();
    // A run that ends inside a step (Ctrl-C, data that end) leaves the heads
    // of the last solve for the run that goes on from its state.
    if (TimeCode(currentDate) >= endTimeCode) outputStateGrids();
    return;
  }
  if (soilStepsPerStep_ > 1) {
    solveSeconds_ = passesSinceSolve_ * soilStepSeconds();
    for (int t = 1; t <= tracerCount; ++t)
      if (tracers[t].radioactive != 0)
        gwTracers[static_cast<std::size_t>(t)].decayFactor =
            decayFactorForStep(tracers[t].halfTime, solveSeconds_ / 60.0);
  }
  for (int t = 1; t <= tracerCount; ++t)
    for (int l = 1; l <= layerCount; ++l)
      gwTracers[static_cast<std::size_t>(t)].layers[static_cast<std::size_t>(l)].statistic->BeginStep();
  const bool progress = !inParallel && progressLineDue(hour, day, hourShift, consoleInterval);
  // The whole solve on one team: its row passes and sweeps are the team's
  // tasks, so no pass waits for every thread to join a team of its own (on a
  // machine other runs share, the slowest one to wake sets each pass's end).
  layOutSweepTiles();
  ParallelErrorTrap trap(console());
  gwsweep::inTeam(rowsInParallel(), [&] { trap.run([&] { solveStep(progress); }); });
  trap.rethrowIfFailed();
  sayUnsettledHeads();
  if (controlRow > 0) recordControlPoint();
  outputLayers();
}

void gwflowclass::solveStep(bool progress) {
  if (layerCount > 1) computeLeakage();
  startHeads();
  drawWells();
  passesSinceSolve_ = 0;
  handedPasses_ = soilStepsPerStep_;
  for (std::vector<double>* v : {&givenSinceSolve_, &pumpedSinceSolve_}) std::fill(v->begin(), v->end(), 0.0);
  for (std::vector<double>& v : wellTracerSinceSolve_) std::fill(v.begin(), v.end(), 0.0);
  CalcTransmissivities();
  // Each layer's balance and tracers right after its solve: they read only its own
  // heads and plan, the step-start leakage and the layers above, so one plan serves all.
  for (int l = 1; l <= layerCount; ++l) {
    solveLayer(l, progress);
    computeBalance(l);
    if (tracerCount > 0) transportTracers(l);
  }
  // A periodic cap read again since the last solve is the one given now.
  if (!wellCapGiven_.empty() && (*gridPool)[wellCapEntry_].readWhen != wellCapReadWhen_) takeGivenWellCap();
  // The flows, baseflow, the wells' cap and price and the heads' grids read and
  // write each cell alone: one pass over the rows, each row's grids touched once.
  forRows([&](int first, int end) {
    darcyFlowRows(first, end);
    baseflowRows(first, end);
    capWellPumpingRows(first, end);
    priceWellWaterRows(first, end);
    headGridRows(first, end);
  });
}

void gwflowclass::computeLeakage() {
  for (int l = 1; l < layerCount; ++l) {
    GwLayer& g = layers[static_cast<std::size_t>(l)];
    const GwLayer& below = layers[static_cast<std::size_t>(l) + 1];
    forRows([&](int first, int end) {
      for (int r = first; r < end; ++r)
        for (int c = 1; c <= ncols; ++c) {
          if (!isModelCell(r, c)) {
            g.leakage.grid[r][c] = 0.0f;
            continue;
          }
          const std::size_t i = static_cast<std::size_t>(padded(r, c));
          g.leakage.grid[r][c] = static_cast<float>(leakageRate((*g.kolmation)[r][c], below.h[i], g.h[i]));
        }
    });
  }
}

void gwflowclass::startHeads() {
  const double eps = maxerror_allowed;
  for (int l = 1; l <= layerCount; ++l) {
    GwLayer& g = layers[static_cast<std::size_t>(l)];
    const auto cell = [&](int r, int c) {
      const std::size_t i = static_cast<std::size_t>(padded(r, c));
      const double before = g.hs[i];
      if (l == 1) {
        float level = (*dem)[r][c] + (*gwDistance)[r][c];
        double head = level;
        if (usePond == 1) head += static_cast<double>((*ponding)[r][c]) / 1000.0;
        head -= deficitDrop(r, c, i);
        g.h[i] = g.hs[i] = g.hp[i] = head;
      } else {
        g.hs[i] = g.h[i];
        g.hp[i] = g.h[i];
      }
      const double moved = g.hs[i] - before;
      g.startTrend[i] = static_cast<std::int8_t>(moved > eps ? 1 : moved < -eps ? -1 : 0);
      // Before the first sweep, so that a free cell swept before it sees the boundary.
      const float fix = (*g.fixH)[r][c];
      if (fix != nodata) g.h[i] = g.hp[i] = fix;
    };
    forRows([&](int first, int end) {
      for (int r = first; r < end; ++r) {
        clearRowBookings(r);
        for (int c = 1; c <= ncols; ++c)
          if (isModelCell(r, c)) {
            cell(r, c);
            if (tracerCount > 0) tracersAtStepStart(l, r, c);
          }
      }
    });
    addRowBookings();
  }
}

double gwflowclass::deficitDrop(int r, int c, std::size_t i) {
  // A fixed head is the boundary's, whatever the soil did.
  if ((*layers[1].fixH)[r][c] != nodata) return 0.0;
  // Asked over the soil steps since the last solve [m of water].
  const double asked = askedBaseflow_[i] * stepSeconds();
  double& deficit = topDeficit[i];
  if (soilGivesBaseflow_) deficit += baseflowKept(asked, givenSinceSolve_[i]);
  const float s = (*layers[1].storage)[r][c];
  return deficit > 0.0 && s > 0.0f ? deficit / s : 0.0;
}

void gwflowclass::CalcTransmissivities() {
  for (int l = 1; l <= layerCount; ++l) {
    GwLayer& g = layers[static_cast<std::size_t>(l)];
    const auto product = [&](int r, int c, const FloatMatrix& k) {
      const double head = g.h[static_cast<std::size_t>(padded(r, c))];
      const float top = g.top.grid[r][c], thick = (*g.thickness)[r][c];
      if (head >= top) return static_cast<double>(thick * k[r][c]);
      return saturatedThickness(head, top, thick) * k[r][c];
    };
    forRows([&](int first, int end) {
      for (int r = first; r < end; ++r) {
        // The eastern neighbour's product in x is the next cell's own.
        double eastProduct = 0.0;
        bool eastFormed = false;
        for (int c = 1; c <= ncols; ++c) {
          if (!isModelCell(r, c)) {
            g.tx.grid[r][c] = 0.0f;
            g.ty.grid[r][c] = 0.0f;
            eastFormed = false;
            continue;
          }
          const double a = eastFormed ? eastProduct : product(r, c, *g.kx);
          const bool east = c < ncols && isModelCell(r, c + 1);
          const double b = east ? product(r, c + 1, *g.kx) : 0.0;
          eastProduct = b;
          eastFormed = east;
          g.tx.grid[r][c] = static_cast<float>(
              interfaceTransmissivity(a, b, (*g.kx)[r][c], east ? (*g.kx)[r][c + 1] : 0.0f));
          const double ay = product(r, c, *g.ky);
          const bool south = r < nrows && isModelCell(r + 1, c);
          const double by = south ? product(r + 1, c, *g.ky) : 0.0;
          g.ty.grid[r][c] = static_cast<float>(
              interfaceTransmissivity(ay, by, (*g.ky)[r][c], south ? (*g.ky)[r + 1][c] : 0.0f));
        }
      }
    });
  }
}

double gwflowclass::eastFaceConductance(int l, int r, int c) const {
  const float t = layers[static_cast<std::size_t>(l)].tx.grid[r][c];
  // 0 also where column c + 1 is off the grid or outside the model: its extents are not read.
  if (t == 0.0f) return 0.0;
  return faceConductance(t, cellDy(r, c), cellDy(r, c + 1), cellDx(r, c), cellDx(r, c + 1));
}

double gwflowclass::southFaceConductance(int l, int r, int c) const {
  const float t = layers[static_cast<std::size_t>(l)].ty.grid[r][c];
  if (t == 0.0f) return 0.0;
  return faceConductance(t, cellDx(r, c), cellDx(r + 1, c), cellDy(r, c), cellDy(r + 1, c));
}

void gwflowclass::buildSweepPlan(int l) {
  GwLayer& g = layers[static_cast<std::size_t>(l)];
  GwSweepPlan& p = plan_;
  planLayer_ = l;
  const GwLayer& first = layers[1];
  const FloatMatrix* leakAbove = l > 1 ? &layers[static_cast<std::size_t>(l) - 1].leakage.grid : nullptr;
  const bool hasLeakBelow = l < layerCount;
  const double dt = stepSeconds();
  const std::ptrdiff_t s = stride();
  layOutSweepTiles();
  const std::size_t across = static_cast<std::size_t>(tiles_.columns) + 1;
  // With the implicit time weight a face's weight is its conductance: a cell
  // takes those of its western and northern faces from the weights its
  // neighbours planned before it on this thread, not forming them again.
  const bool weightIsConductance = alpha == 1.0;
  // Entry k of the plan for model cell (r, c); every model cell has one, in the
  // order the sweep meets them. Every model cell, fixed or free, gives the
  // weights of its eastern and southern faces; `inexact` counts those that are
  // no float's value. northPlanned: row r - 1 was planned before on this thread.
  const auto plan = [&](std::size_t k, int r, int c, int& inexact, bool northPlanned) {
    const std::ptrdiff_t i = padded(r, c);
    const std::size_t ui = static_cast<std::size_t>(i);
    p.index[k] = static_cast<std::int32_t>(i);
    GwCellTerms t;
    t.cS = southFaceConductance(l, r, c);
    t.cE = eastFaceConductance(l, r, c);
    p.faceE[ui] = alpha * t.cE;
    p.faceS[ui] = alpha * t.cS;
    p.faceE32[ui] = static_cast<float>(p.faceE[ui]);
    p.faceS32[ui] = static_cast<float>(p.faceS[ui]);
    inexact += static_cast<double>(p.faceE32[ui]) != p.faceE[ui] || static_cast<double>(p.faceS32[ui]) != p.faceS[ui]
                   ? 1
                   : 0;
    const float fixH = (*g.fixH)[r][c];
    if (fixH != nodata) {
      p.kind[k] = GwSweepPlan::kFixed;
      p.rhs[k] = fixH;
      return;
    }
    t.area = cellDx(r, c) * cellDy(r, c);
    // 0 also where the neighbour is outside the model: its weights stay 0.
    t.cN = r == 1 ? 0.0 : weightIsConductance && northPlanned ? p.faceS[ui - static_cast<std::size_t>(s)]
                                                             : southFaceConductance(l, r - 1, c);
    t.cW = c == 1 ? 0.0 : weightIsConductance ? p.faceE[ui - 1] : eastFaceConductance(l, r, c - 1);
    const double* hs = g.hs.data();
    t.hsN = hs[i - s];
    t.hsS = hs[i + s];
    t.hsE = hs[i + 1];
    t.hsW = hs[i - 1];
    t.hs = hs[i];
    const bool confined = t.hs >= g.top.grid[r][c];
    t.storage = confined ? (*g.storage)[r][c] : (*first.storage)[r][c];
    const float q = (*g.fixQ)[r][c];
    t.source = (q > nodata ? q : 0.0) + (hasLeakBelow ? g.leakage.grid[r][c] : 0.0) -
               (leakAbove != nullptr ? (*leakAbove)[r][c] : 0.0);
    if (l == 1 && !wellDraw.empty()) t.source -= wellDraw[static_cast<std::size_t>(i)] / dt;
    t.theta = alpha;
    t.dt = dt;
    const GwCellCoefficients co = cellCoefficients(t);
    // No storage and no coupling: the cell keeps its head, as a fixed one (it has no equation).
    if (!co.solvable) {
      p.kind[k] = GwSweepPlan::kFixed;
      p.rhs[k] = g.h[static_cast<std::size_t>(i)];
      return;
    }
    p.kind[k] = confined ? GwSweepPlan::kConfined : 0;
    p.rhs[k] = co.rhs;
    p.invDenominator[k] = co.invDenominator;
    p.storage[k] = t.storage;
  };
  // Row by row, the cells of each tile column in turn: the lexicographic order,
  // with each row's entries per tile column marked.
  std::vector<int>& inexactInRow = tiles_.countInRow;
  forRows([&](int firstRow, int endRow) {
    for (int r = firstRow; r < endRow; ++r) {
      int n = tiles_.planRowStart[static_cast<std::size_t>(r)];
      int inexact = 0;
      std::int32_t* bounds = &p.tileBegin[static_cast<std::size_t>(r) * across];
      for (int j = 0; j < tiles_.columns; ++j) {
        bounds[j] = n;
        const int cEnd = tiles_.columnStart[static_cast<std::size_t>(j) + 1];
        for (int c = tiles_.columnStart[static_cast<std::size_t>(j)]; c < cEnd; ++c)
          if (isModelCell(r, c)) plan(static_cast<std::size_t>(n++), r, c, inexact, r > firstRow);
      }
      bounds[tiles_.columns] = n;
      inexactInRow[static_cast<std::size_t>(r)] = inexact;
    }
  });
  p.count = tiles_.planRowStart[static_cast<std::size_t>(nrows) + 1];
  p.curveCells.clear();
  p.curveCellsOfRow.resize(static_cast<std::size_t>(nrows) + 1);
  p.faces32 = true;
  for (int r = 1; r <= nrows; ++r) p.faces32 = p.faces32 && inexactInRow[static_cast<std::size_t>(r)] == 0;
}

int gwflowclass::CountOscillations(int l) {
  const GwLayer& g = layers[static_cast<std::size_t>(l)];
  const double eps = maxerror_allowed;
  const auto turned = [&](std::size_t i) {
    const int before = g.startTrend[i];
    const double now = g.h[i] - g.hs[i];
    return (before > 0 && now < -eps) || (before < 0 && now > eps);
  };
  layOutSweepTiles();
  GwSweepTiles& t = tiles_;
  // Each row's count, sum and largest turn in the order of its cells, then the rows in order.
  forRows([&](int first, int end) {
    for (int r = first; r < end; ++r) {
      int n = 0;
      double sum = 0.0, largest = 0.0;
      for (int c = 1; c <= ncols; ++c) {
        const std::size_t i = static_cast<std::size_t>(padded(r, c));
        if (!isModelCell(r, c) || !turned(i)) continue;
        const double now = std::fabs(g.h[i] - g.hs[i]);
        ++n;
        sum += now;
        largest = std::max(largest, now);
      }
      t.countInRow[static_cast<std::size_t>(r)] = n;
      t.sumInRow[static_cast<std::size_t>(r)] = sum;
      t.largestInRow[static_cast<std::size_t>(r)] = largest;
    }
  });
  int n = 0;
  oscillationSum = 0.0;
  oscillationMax = 0.0;
  for (int r = 1; r <= nrows; ++r) {
    n += t.countInRow[static_cast<std::size_t>(r)];
    oscillationSum += t.sumInRow[static_cast<std::size_t>(r)];
    oscillationMax = std::max(oscillationMax, t.largestInRow[static_cast<std::size_t>(r)]);
  }
  return n;
}

void gwflowclass::CalcDarcyFlows() {
  forRows([&](int first, int end) { darcyFlowRows(first, end); });
}

void gwflowclass::darcyFlowRows(int first, int end) {
  for (int l = 1; l <= layerCount; ++l) {
    GwLayer& g = layers[static_cast<std::size_t>(l)];
    for (int r = first; r < end; ++r)
      for (int c = 1; c <= ncols; ++c) {
        const bool here = isModelCell(r, c);
        const std::size_t i = static_cast<std::size_t>(padded(r, c));
        // Over the distance of the two cells' centres.
        if (c < ncols)
          g.qx.grid[r][c] = here && isModelCell(r, c + 1)
                                ? static_cast<float>((*g.kx)[r][c] * (g.h[i] - g.h[i + 1]) /
                                                     (0.5 * (cellDx(r, c) + cellDx(r, c + 1))))
                                : nodata;
        else
          g.qx.grid[r][c] = here ? 0.0f : nodata;
        if (r < nrows)
          g.qy.grid[r][c] =
              here && isModelCell(r + 1, c)
                  ? static_cast<float>((*g.ky)[r][c] * (g.h[i] - g.h[i + static_cast<std::size_t>(stride())]) /
                                       (0.5 * (cellDy(r, c) + cellDy(r + 1, c))))
                  : nodata;
        else
          g.qy.grid[r][c] = here ? 0.0f : nodata;
      }
  }
}

void gwflowclass::baseflowRows(int first, int end) {
  const GwLayer& g = layers[1];
  // Handed evenly over the soil steps to the next solve.
  const double dt = soilStepsPerStep_ == 1 ? stepSeconds() : handedPasses_ * soilStepSeconds();
  for (int r = first; r < end; ++r) {
    const ColumnRange range = validColumnRange[r];
    for (int c = std::max(range.first, 1); c <= range.last; ++c) {
      if (!isModelCell(r, c)) continue;
      const std::size_t i = static_cast<std::size_t>(padded(r, c));
      double lost = (g.hs[i] - g.h[i]) * (*g.storage)[r][c];  // [m of water]
      // Water flowing in fills the deficit first; only the rest reaches the soil.
      double& deficit = topDeficit[i];
      if (lost < 0.0 && deficit > 0.0) {
        const double filled = std::min(deficit, -lost);
        deficit -= filled;
        lost += filled;
      }
      const float rate = static_cast<float>(lost / dt);
      (*baseflow)[r][c] = rate;
      askedBaseflow_[i] = rate;
    }
  }
}

// The residual of every free cell's equation with the heads the sweeps left:
// its storage gain less what flows in, by the terms the solver used [mm]; about
// 0 where the sweeps converged. A fixed head, or a cell the solver leaves alone,
// has no equation and holds 0.
void gwflowclass::computeBalance(int l) {
  const double dt = stepSeconds();
  const std::ptrdiff_t s = stride();
  GwLayer& g = layers[static_cast<std::size_t>(l)];
  const GwSweepPlan& p = plan_;
  forRows([&](int first, int end) {
    for (int r = first; r < end; ++r) {
      const ColumnRange range = validColumnRange[r];
      for (int c = std::max(range.first, 1); c <= range.last; ++c)
        if (isModelCell(r, c)) g.balance.grid[r][c] = 0.0f;
    }
    // The plan's entries of these rows.
    const int kEnd = tiles_.planRowStart[static_cast<std::size_t>(end)];
    for (int k = tiles_.planRowStart[static_cast<std::size_t>(first)]; k < kEnd; ++k) {
      const std::size_t kk = static_cast<std::size_t>(k);
      if (p.isFixed(kk)) continue;
      const std::ptrdiff_t i = p.index[kk];
      const int r = static_cast<int>(i / s), c = static_cast<int>(i % s);
      const double h = g.h[static_cast<std::size_t>(i)];
      double missed = 0.0;
      if (p.isCurve(kk)) {
        const GwSweepPlan::CurveCell& cc = p.curveCells[static_cast<std::size_t>(p.invDenominator[kk])];
        const double gained = cellWater(h, cc.top, cc.top - cc.bottom, cc.confined, cc.free) -
                              cellWater(cc.hs, cc.top, cc.top - cc.bottom, cc.confined, cc.free);
        missed = gwsweep::numerator(p, kk, i, g.h.data(), s) - cc.coupling * h - cc.a * gained;
      } else {
        missed = gwsweep::numerator(p, kk, i, g.h.data(), s) - h / p.invDenominator[kk];
      }
      g.balance.grid[r][c] = static_cast<float>(-missed * dt / (cellDx(r, c) * cellDy(r, c)) * 1000.0);
    }
  });
}

void gwflowclass::headGridRows(int first, int end) {
  for (int l = 1; l <= layerCount; ++l) {
    GwLayer& g = layers[static_cast<std::size_t>(l)];
    for (int r = first; r < end; ++r) {
      const ColumnRange range = validColumnRange[r];
      for (int c = std::max(range.first, 1); c <= range.last; ++c)
        g.head.grid[r][c] = isModelCell(r, c) ? static_cast<float>(g.h[static_cast<std::size_t>(padded(r, c))]) : nodata;
    }
  }
}

void gwflowclass::outputStateGrids() {
  for (int l = 1; l <= layerCount; ++l) {
    GwLayer& g = layers[static_cast<std::size_t>(l)];
    OutputGrid(g.head.entry);
    for (int t = 1; t <= tracerCount; ++t)
      OutputGrid(gwTracers[static_cast<std::size_t>(t)].layers[static_cast<std::size_t>(l)].concentration.entry);
  }
}

void gwflowclass::outputLayers() {
  for (int l = 1; l <= layerCount; ++l) {
    GwLayer& g = layers[static_cast<std::size_t>(l)];
    for (const ModuleGrid* m : {&g.head, &g.qx, &g.qy, &g.balance}) OutputGrid(m->entry);
    for (int t = 1; t <= tracerCount; ++t) {
      GwTracerLayer& tl = gwTracers[static_cast<std::size_t>(t)].layers[static_cast<std::size_t>(l)];
      OutputGrid(tl.concentration.entry);
      tl.statistic->EndStep(currentDate.year, currentDate.month, currentDate.day, currentDate.hour);
    }
  }
}

}  // namespace tarnu
