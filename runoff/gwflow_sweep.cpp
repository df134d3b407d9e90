// Groundwater flow: the sweeps of a layer until they converge, on one thread in
// lexicographic order or on the team's threads as a pipeline of row bands that
// keeps every cell's update order, so both give the same heads to the bit.
#include "framework/dates.h"
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <ostream>

#include "runoff/gwflow.h"
#include "runoff/gwflow_sweep.h"

namespace tarnu {

namespace {

using gwsweep::Relaxation;
using Counter = std::atomic<std::uint32_t>;

// Pause spins before a waiting thread sleeps until the counter moves [-]: a
// band that catches up with the band above waits about a small tile.
constexpr int kSpinsBeforeSleep = 500;

// Whether counter value v has reached target, the counters wrapping round.
inline bool reached(std::uint32_t v, std::uint32_t target) { return static_cast<std::int32_t>(v - target) >= 0; }

// Waits until x reaches target: spinning a little, then asleep until x changes.
void waitFor(const Counter& x, std::uint32_t target) {
  for (int spins = 0; spins < kSpinsBeforeSleep; ++spins) {
    if (reached(x.load(std::memory_order_acquire), target)) return;
#if defined(__x86_64__)
    __builtin_ia32_pause();  // eases the spin for the sibling thread of the core
#endif
  }
  for (std::uint32_t v = x.load(std::memory_order_acquire); !reached(v, target); v = x.load(std::memory_order_acquire))
    x.wait(v, std::memory_order_acquire);
}

void publish(Counter& x, std::uint32_t v) {
  x.store(v, std::memory_order_release);
  x.notify_all();
}

struct SweepArrays {
  double* h;
  double* hp;
  double* factorSum;  // per row and tile column, as the plan's tileBegin
  std::ptrdiff_t stride;
  double sor;
};

// Row r, tile column j: the entries of its columns, in order. -> largest weighted change [m]
template <Relaxation mode>
double sweepTileRow(const GwSweepPlan& p, const GwSweepTiles& t, int r, int j, const SweepArrays& a) {
  const std::size_t uj = static_cast<std::size_t>(j);
  const std::size_t k = static_cast<std::size_t>(r) * (static_cast<std::size_t>(t.columns) + 1) + uj;
  const int firstColumn = t.columnStart[uj];
  return gwsweep::sweepEntries<mode>(p, p.tileBegin[k], p.tileBegin[k + 1], r * a.stride + firstColumn,
                                     t.columnStart[uj + 1] - firstColumn, a.h, a.hp, a.factorSum + k, a.stride,
                                     a.sor);
}

// Band b, tile column j: its rows in order. -> largest weighted change [m]
template <Relaxation mode>
double sweepTile(const GwSweepPlan& p, const GwSweepTiles& t, int b, int j, const SweepArrays& a) {
  double largest = 0.0;
  for (int r = t.rowStart[static_cast<std::size_t>(b)]; r < t.rowStart[static_cast<std::size_t>(b) + 1]; ++r)
    largest = std::max(largest, sweepTileRow<mode>(p, t, r, j, a));
  return largest;
}

// Lets sweeps up to `sweeps` start; the count only grows.
void allowSweeps(Counter& decided, std::uint32_t sweeps) {
  std::uint32_t v = decided.load(std::memory_order_relaxed);
  while (!reached(v, sweeps))
    if (decided.compare_exchange_weak(v, sweeps, std::memory_order_release, std::memory_order_relaxed)) {
      decided.notify_all();
      return;
    }
}

// Band b in sweep k, once the band's sweep k-1 is done: its tile columns left
// to right, each once the band above has swept it in this sweep (so its heads
// are this sweep's and it has read this band's heads of the last) and the band
// below has swept it in the sweep before (so it has read this band's heads of
// that sweep). As soon as the band has a change above the tolerance and
// another sweep is allowed, sweep k+1 may start: the test after sweep k could
// only let it. -> largest weighted change [m]
template <Relaxation mode>
double sweepBand(const GwSweepPlan& p, GwSweepTiles& t, std::int64_t k, int b, const SweepArrays& a,
                 bool mayGoOn, double tolerance) {
  const std::size_t ub = static_cast<std::size_t>(b);
  const Counter* above = b > 0 ? &t.progress[ub - 1].value : nullptr;
  const Counter* below = k > 0 && b + 1 < t.rows ? &t.progress[ub + 1].value : nullptr;
  Counter& mine = t.progress[ub].value;
  const std::uint32_t columns = static_cast<std::uint32_t>(t.columns);
  // Tile columns of every band in the sweeps before.
  const std::uint32_t before = static_cast<std::uint32_t>(k) * columns;
  // One task at a time sweeps a band: this one once the band's last sweep is done.
  if (k > 0) waitFor(mine, before);
  bool told = !mayGoOn;
  double largest = 0.0;
  for (int j = 0; j < t.columns; ++j) {
    const std::uint32_t swept = before + static_cast<std::uint32_t>(j) + 1;
    if (above != nullptr) waitFor(*above, swept);
    if (below != nullptr) waitFor(*below, swept - columns);
    largest = std::max(largest, sweepTile<mode>(p, t, b, j, a));
    if (!told && largest > tolerance) {
      allowSweeps(t.shared->decided.value, static_cast<std::uint32_t>(k) + 1);
      told = true;
    }
    // Read by the test after this sweep, once the last band has swept it.
    if (j + 1 == t.columns) t.largest[ub] = largest;
    publish(mine, swept);
  }
  return largest;
}

// The sweeps of one layer on the current team, as tasks that take the bands of
// sweep after sweep in order: a band waits only for bands taken before it, by
// tasks that run, so the pipeline goes on however many of the tasks start.
// Sweep k+1 starts as soon as a band of sweep k has told that it goes on, so
// the pipeline does not drain between sweeps; otherwise the task that sweeps
// the last band of sweep k (which every band has then swept) applies the
// convergence test, and no band of a sweep after the last has started.
template <Relaxation mode>
void pipelinedSweeps(const GwSweepPlan& p, GwSweepTiles& t, const SweepArrays& a, int maxSweeps,
                     double tolerance) {
  const int bands = t.rows;
  for (int b = 0; b < bands; ++b) t.progress[static_cast<std::size_t>(b)].value.store(0, std::memory_order_relaxed);
  GwSweepTiles::Shared& sh = *t.shared;
  sh.nextTicket.store(0, std::memory_order_relaxed);
  sh.decided.value.store(0, std::memory_order_relaxed);
  sh.over.store(0, std::memory_order_relaxed);
  const int workers = std::min(omp_get_num_threads(), bands);
  for (int w = 0; w < workers; ++w) {
#pragma omp task default(shared)
    for (;;) {
      const std::int64_t ticket = sh.nextTicket.fetch_add(1, std::memory_order_relaxed);
      const std::int64_t k = ticket / bands;
      const int b = static_cast<int>(ticket % bands);
      // Sweep k runs once sweep k-1 has told or tested that it goes on.
      if (k > 0) waitFor(sh.decided.value, static_cast<std::uint32_t>(k));
      if (sh.over.load(std::memory_order_acquire) != 0) break;
      const bool mayGoOn = k + 1 < maxSweeps;
      sweepBand<mode>(p, t, k, b, a, mayGoOn, tolerance);
      if (b + 1 != bands) continue;
      const std::uint32_t sweeps = static_cast<std::uint32_t>(k) + 1;
      if (reached(sh.decided.value.load(std::memory_order_acquire), sweeps)) continue;
      // No band told to go on: the sweeps end here.
      double largest = 0.0;
      for (double m : t.largest) largest = std::max(largest, m);
      sh.sweeps = static_cast<int>(sweeps);
      sh.lastError = largest;
      sh.over.store(1, std::memory_order_release);
      publish(sh.decided.value, sweeps);
    }
  }
#pragma omp taskwait
}

template <Relaxation mode>
void sweepUntilConverged(const GwSweepPlan& p, GwSweepTiles& t, bool pipelined, const SweepArrays& a,
                         int maxSweeps, double tolerance, int& sweeps, double& lastError) {
  if (pipelined) {
    pipelinedSweeps<mode>(p, t, a, maxSweeps, tolerance);
    sweeps = t.shared->sweeps;
    lastError = t.shared->lastError;
    return;
  }
  // Row by row, each row's tile columns in turn: the lexicographic order, with
  // the factors summed per tile as in the pipeline.
  sweeps = 0;
  do {
    ++sweeps;
    lastError = 0.0;
    for (int r = t.rowStart.front(); r < t.rowStart.back(); ++r)
      for (int j = 0; j < t.columns; ++j) lastError = std::max(lastError, sweepTileRow<mode>(p, t, r, j, a));
  } while (sweeps < maxSweeps && lastError > tolerance);
}

}  // namespace

// Bands and tile columns of about the asked sizes over the whole raster; laid
// out again only when the sizes change.
void gwflowclass::layOutSweepTiles() {
  GwSweepTiles& t = tiles_;
  const int tileRows = std::max(sweepTileRows, 1), tileColumns = std::max(sweepTileColumns, 1);
  if (t.tileRows == tileRows && t.tileColumns == tileColumns) return;
  t.tileRows = tileRows;
  t.tileColumns = tileColumns;
  t.rows = (nrows + tileRows - 1) / tileRows;
  t.columns = (ncols + tileColumns - 1) / tileColumns;
  t.rowStart.assign(static_cast<std::size_t>(t.rows) + 1, nrows + 1);
  t.columnStart.assign(static_cast<std::size_t>(t.columns) + 1, ncols + 1);
  for (int i = 0; i < t.rows; ++i) t.rowStart[static_cast<std::size_t>(i)] = 1 + i * tileRows;
  for (int j = 0; j < t.columns; ++j) t.columnStart[static_cast<std::size_t>(j)] = 1 + j * tileColumns;
  t.planRowStart.assign(static_cast<std::size_t>(nrows) + 2, 0);
  for (int r = 1; r <= nrows; ++r) {
    int cells = 0;
    for (int c = 1; c <= ncols; ++c) cells += isModelCell(r, c) ? 1 : 0;
    t.planRowStart[static_cast<std::size_t>(r) + 1] = t.planRowStart[static_cast<std::size_t>(r)] + cells;
  }
  t.largest.assign(static_cast<std::size_t>(t.rows), 0.0);
  t.countInRow.assign(static_cast<std::size_t>(nrows) + 1, 0);
  t.sumInRow.assign(static_cast<std::size_t>(nrows) + 1, 0.0);
  t.largestInRow.assign(static_cast<std::size_t>(nrows) + 1, 0.0);
  t.progress = std::make_unique<GwSweepTiles::Counter[]>(static_cast<std::size_t>(t.rows));
  t.shared = std::make_unique<GwSweepTiles::Shared>();
  const std::size_t bounds = (static_cast<std::size_t>(nrows) + 1) * (static_cast<std::size_t>(t.columns) + 1);
  plan_.tileBegin.assign(bounds, 0);
  plan_.factorSum.assign(bounds, 0.0);
  planLayer_ = 0;
}

// With more than one band and more than one thread to run them.
bool gwflowclass::pipelineUsable() const {
  if (tiles_.rows < 2) return false;
  return (omp_in_parallel() != 0 ? omp_get_num_threads() : omp_get_max_threads()) > 1;
}

// Solves between two trials of the way that timed the slower [-]: the fewest,
// and the most after trials that found it slower again.
constexpr int kFewestSolvesBetweenTrials = 16, kMostSolvesBetweenTrials = 256;

bool gwflowclass::choosePipeline(int l) {
  timeOneSweep_ = false;
  if (!pipelineUsable() || sweepThreads == SweepThreads::One) return usePipeline_ = false;
  if (sweepThreads == SweepThreads::Pipeline) return usePipeline_ = true;
  SweepTiming& timing = sweepTimings_[static_cast<std::size_t>(l)];
  const double one = timing.secondsPerUpdate[0], pipeline = timing.secondsPerUpdate[1];
  // One thread is timed on the first sweep of a solve only: the pipeline takes the rest.
  if (one == 0.0) {
    timeOneSweep_ = true;
    return usePipeline_ = false;
  }
  if (pipeline == 0.0) return usePipeline_ = true;
  const bool faster = pipeline < one;
  if (++timing.solvesSinceTrial < timing.solvesBetweenTrials) return usePipeline_ = faster;
  timing.solvesSinceTrial = 0;
  timing.trial = true;
  timeOneSweep_ = faster;
  return usePipeline_ = !faster;
}

// The cost of the way just taken for layer l, half the latest solve and half the
// ones before; a trial that finds it slower again waits twice as long for the next.
void gwflowclass::noteSweepTime(int l, double seconds, int sweeps, int cells) {
  if (sweeps < 1 || cells < 1) return;
  SweepTiming& timing = sweepTimings_[static_cast<std::size_t>(l)];
  double* cost = timing.secondsPerUpdate;
  double& taken = cost[usePipeline_ ? 1 : 0];
  const double now = seconds / (static_cast<double>(sweeps) * cells);
  taken = taken == 0.0 ? now : 0.5 * (taken + now);
  if (!timing.trial) return;
  timing.trial = false;
  const bool slower = usePipeline_ ? cost[1] >= cost[0] : cost[0] > cost[1];
  timing.solvesBetweenTrials =
      slower ? std::min(2 * timing.solvesBetweenTrials, kMostSolvesBetweenTrials) : kFewestSolvesBetweenTrials;
}

void gwflowclass::sweepLayer(int l, int maxSweeps, double tolerance) {
  GwLayer& g = layers[static_cast<std::size_t>(l)];
  GwSweepPlan& p = plan_;
  const bool pipelined = choosePipeline(l);
  // A timing of one thread while the pipeline is the faster (or not yet timed)
  // costs one sweep on one thread, not a whole solve.
  const bool timing = timeOneSweep_ && maxSweeps > 1;
  const SweepArrays a{g.h.data(), g.hp.data(), p.factorSum.data(), stride(), sorParameter};
  const auto sweeps = [&](bool inPipeline, int most) {
    const double start = omp_get_wtime();
    gwsweep::inTeam(inPipeline, [&] {
      // In the team, so that the tasks see its size.
      const bool inTasks = inPipeline && omp_get_num_threads() > 1;
      if (adaptiveSor == 1)
        sweepUntilConverged<Relaxation::Adaptive>(p, tiles_, inTasks, a, most, tolerance, g.iterations,
                                                  g.lastError);
      else if (sorParameter != 1.0)
        sweepUntilConverged<Relaxation::Fixed>(p, tiles_, inTasks, a, most, tolerance, g.iterations, g.lastError);
      else
        sweepUntilConverged<Relaxation::None>(p, tiles_, inTasks, a, most, tolerance, g.iterations, g.lastError);
    });
    noteSweepTime(l, omp_get_wtime() - start, g.iterations, p.count);
  };
  sweeps(pipelined, timing ? 1 : maxSweeps);
  if (!timing || g.lastError <= tolerance) return;
  usePipeline_ = true;
  sweeps(true, maxSweeps - 1);
  ++g.iterations;
}

double gwflowclass::IterateLayer(int l) {
  // The plan holds the layer solved last; another one is planned again, the same as at its solve.
  if (planLayer_ != l) buildSweepPlan(l);
  sweepLayer(l, 1, 0.0);
  return layers[static_cast<std::size_t>(l)].lastError;
}

// The factors of the latest sweep, for the progress line: the sums of the tiles
// of each row in order, then the rows in order.
void gwflowclass::sumRelaxationFactors(int l) {
  GwLayer& g = layers[static_cast<std::size_t>(l)];
  const GwSweepPlan& p = plan_;
  g.sorSum = 0.0;
  g.sorCount = 0;
  if (adaptiveSor != 1) return;
  layOutSweepTiles();
  GwSweepTiles& t = tiles_;
  const std::size_t across = static_cast<std::size_t>(t.columns) + 1;
  forRows([&](int first, int end) {
    for (int r = first; r < end; ++r) {
      double sum = 0.0;
      for (std::size_t j = 0; j + 1 < across; ++j) sum += p.factorSum[static_cast<std::size_t>(r) * across + j];
      int n = 0;
      const int kEnd = t.planRowStart[static_cast<std::size_t>(r) + 1];
      for (int k = t.planRowStart[static_cast<std::size_t>(r)]; k < kEnd; ++k)
        n += p.isFixed(static_cast<std::size_t>(k)) ? 0 : 1;
      t.sumInRow[static_cast<std::size_t>(r)] = sum;
      t.countInRow[static_cast<std::size_t>(r)] = n;
    }
  });
  for (int r = 1; r <= nrows; ++r) {
    g.sorSum += t.sumInRow[static_cast<std::size_t>(r)];
    g.sorCount += t.countInRow[static_cast<std::size_t>(r)];
  }
}

// A cell whose head crosses a kink of its storage curve in a step (its layer's
// top, rising or falling, or a lower layer's bottom) gains or loses the water of
// each part between its two heads at that part's own coefficient, while the plan
// holds the one of its start head. Such a cell is solved on its curve in every
// sweep from the solve that first finds it crossing on. (The mean coefficient
// over its change instead depends on the change, which moves with the
// neighbours' heads: cells drained across their top together swapped between
// the two parts from one solve to the next and ended on the confined one, far
// off the water of the curve.) The top layer has one coefficient and no dry
// part: what it gives below its bottom the soils pay as baseflow.
constexpr int kStorageReplans = 50;

bool gwflowclass::replanCrossedCells(int l) {
  const GwLayer& g = layers[static_cast<std::size_t>(l)];
  const FloatMatrix& topStorage = *layers[1].storage;
  GwSweepPlan& p = plan_;
  const std::ptrdiff_t s = stride();
  const double dt = stepSeconds();
  const bool dryPart = l > 1;
  forRows([&](int first, int end) {
    for (int r = first; r < end; ++r) {
      int replanned = 0;
      const int kEnd = tiles_.planRowStart[static_cast<std::size_t>(r) + 1];
      for (int k = tiles_.planRowStart[static_cast<std::size_t>(r)]; k < kEnd; ++k) {
        const std::size_t kk = static_cast<std::size_t>(k);
        if (p.isFixed(kk) || p.isCurve(kk)) continue;
        const std::ptrdiff_t i = p.index[kk];
        const int c = static_cast<int>(i % s);
        const float confinedStorage = (*g.storage)[r][c], freeStorage = topStorage[r][c];
        if (confinedStorage == freeStorage && !dryPart) continue;
        const double hs = g.hs[static_cast<std::size_t>(i)], h = g.h[static_cast<std::size_t>(i)];
        GwStorageCurve curve;
        curve.top = g.top.grid[r][c];
        curve.bottom = dryPart ? curve.top - (*g.thickness)[r][c] : -std::numeric_limits<double>::infinity();
        curve.free = freeStorage;
        curve.confined = confinedStorage;
        // The cell's equation with its neighbours' heads as they are, solved
        // for the water of the curve: theta C h + a (W(h) - W(hs)) = q.
        const double a = cellDx(r, c) * cellDy(r, c) / dt;
        const double coupling = 1.0 / p.invDenominator[kk] - p.storage[kk] * a;
        const double q = coupling * h + a * p.storage[kk] * (h - hs);
        // Across the top between equal coefficients the curve is straight.
        GwStorageLine line;
        if (!storageLineOfSolution(curve, coupling, a, q, hs, line)) continue;
        if (!line.dry && !(line.crossed && confinedStorage != freeStorage)) continue;
        GwSweepPlan::CurveCell cc{curve.bottom, curve.top, curve.free, curve.confined, coupling, a, hs, k};
        p.rhs[kk] -= a * p.storage[kk] * hs;
        p.kind[kk] |= GwSweepPlan::kCurve;
        p.curveCellsOfRow[static_cast<std::size_t>(r)].push_back(cc);
        ++replanned;
      }
      tiles_.countInRow[static_cast<std::size_t>(r)] = replanned;
    }
  });
  // The cells found, row by row, each given its slot.
  for (int r = 1; r <= nrows; ++r) {
    std::vector<GwSweepPlan::CurveCell>& found = p.curveCellsOfRow[static_cast<std::size_t>(r)];
    for (const GwSweepPlan::CurveCell& cc : found) {
      p.invDenominator[static_cast<std::size_t>(cc.entry)] = static_cast<double>(p.curveCells.size());
      p.curveCells.push_back(cc);
    }
    found.clear();
  }
  for (int r = 1; r <= nrows; ++r)
    if (tiles_.countInRow[static_cast<std::size_t>(r)] > 0) return true;
  return false;
}

// Heads stopped at maxiter before they settled leave the flows out of step with
// the heads' change, so the aquifer's water is off by what they lacked: said once.
void gwflowclass::sayUnsettledHeads() {
  if (unsettledSaid_) return;
  for (int l = 1; l <= layerCount; ++l) {
    const GwLayer& g = layers[static_cast<std::size_t>(l)];
    if (g.iterations < maxiter || !(g.lastError > maxerror_allowed)) continue;
    console() << "WARNING --> in modul " << objectName << ": the heads of layer " << l << " did not settle in "
              << maxiter << " sweeps on " << dateText(currentDate) << " (last change " << g.lastError
              << " m, maxerror " << maxerror_allowed
              << " m): the aquifer's water is off by the change they lacked; more sweeps (maxiter) settle them\n";
    unsettledSaid_ = true;
    return;
  }
}

void gwflowclass::solveLayer(int l, bool progress) {
  GwLayer& g = layers[static_cast<std::size_t>(l)];
  buildSweepPlan(l);
  if (progress) console() << "GWlevel " << l << ", Steps ";
  sweepLayer(l, maxiter, maxerror_allowed);
  for (int pass = 0; pass < kStorageReplans && replanCrossedCells(l); ++pass) sweepLayer(l, maxiter, maxerror_allowed);
  sumRelaxationFactors(l);
  const int osc = CountOscillations(l);
  if (progress) {
    const double factor = adaptiveSor == 1 ? (g.sorCount > 0 ? g.sorSum / g.sorCount : 1.0) : sorParameter;
    console() << g.iterations << " err " << g.lastError << ", SOR " << factor << ", osc. at " << osc
              << " points (av: " << (osc > 0 ? oscillationSum / osc : 0.0) << ", max " << oscillationMax << ")\n";
  }
}

}  // namespace tarnu
