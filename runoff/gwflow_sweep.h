// The groundwater sweep's update of a run of cells of the sweep order, shared
// by the lexicographic sweep, the tiles of the pipeline and the balance grid,
// and the team the step's parallel work runs on.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "runoff/gwflow.h"
#include "runoff/gwflow_cell.h"

namespace tarnu::gwsweep {

enum class Relaxation { None, Fixed, Adaptive };

// Weight of a cell's change in the convergence test: 1, or for a confined cell
// this share [-].
constexpr double kConfinedChangeShare = 1.0 / 50.0;

// Numerator of cell k's equation with the current heads h [m], s the row stride
// of the padded heads: the new head is it times invDenominator. -> [m3/s]
inline double numerator(const GwSweepPlan& p, std::size_t k, const double* h, std::ptrdiff_t s) {
  const std::ptrdiff_t i = p.index[k];
  return p.rhs[k] + p.cN[k] * h[i - s] + p.cE[k] * h[i + 1] + p.cS[k] * h[i + s] + p.cW[k] * h[i - 1];
}

// Updates plan entries [begin, end) in order, in place; with the adaptive factor
// the sum of the cells' factors, in their order, goes to *factorSum. Returns the
// largest weighted change [m] (a maximum: the same whatever runs the entries are
// split into).
template <Relaxation mode>
double sweepEntries(const GwSweepPlan& p, int begin, int end, double* h, double* hp, double* factorSum,
                    std::ptrdiff_t s, double sor) {
  double largest = 0.0, factors = 0.0;
  for (int k = begin; k < end; ++k) {
    const std::size_t kk = static_cast<std::size_t>(k);
    const std::ptrdiff_t i = p.index[kk];
    if (p.fixed[kk] != 0) {
      h[i] = p.rhs[kk];
      continue;
    }
    const double h0 = h[i];
    const double hNew = numerator(p, kk, h, s) * p.invDenominator[kk];
    largest = std::max(largest, std::fabs(hNew - h0) * (p.confined[kk] != 0 ? kConfinedChangeShare : 1.0));
    if constexpr (mode == Relaxation::Adaptive) {
      const double w = adaptiveRelaxation(hNew, h0, hp[i]);
      h[i] = h0 + w * (hNew - h0);
      hp[i] = h0;
      factors += w;
    } else if constexpr (mode == Relaxation::Fixed) {
      h[i] = h0 + sor * (hNew - h0);
    } else {
      h[i] = hNew;
    }
  }
  if constexpr (mode == Relaxation::Adaptive) *factorSum = factors;
  return largest;
}

// Runs work with a team of its own, whose threads take the tasks work makes;
// called where a team already runs, work runs on the calling thread.
template <class Work>
void inTeam(bool wanted, Work&& work) {
  if (!wanted || omp_in_parallel() != 0) {
    work();
    return;
  }
#pragma omp parallel
#pragma omp single
  work();
}

// Calls each(i) for i = 0..count-1 and rows(first, end) for blocks of the rows
// 1..nrows, all as tasks of the team when `parallel`; each block writes only its
// own rows, and each(i) must not write what the blocks or another each touch.
template <class Each, class Rows>
void forRowBlocksBeside(bool parallel, int nrows, int count, Each&& each, Rows&& rows) {
  constexpr int kRowsPerBlock = 16;
  inTeam(parallel, [&] {
    if (!parallel || omp_get_num_threads() < 2) {
      for (int i = 0; i < count; ++i) each(i);
      rows(1, nrows + 1);
      return;
    }
    for (int i = 0; i < count; ++i) {
#pragma omp task default(shared) firstprivate(i)
      each(i);
    }
    const int blocks = (nrows + kRowsPerBlock - 1) / kRowsPerBlock;
#pragma omp taskloop default(shared) grainsize(1)
    for (int b = 0; b < blocks; ++b) rows(1 + b * kRowsPerBlock, std::min(1 + (b + 1) * kRowsPerBlock, nrows + 1));
#pragma omp taskwait
  });
}

// Calls rows(first, end) for blocks of the rows 1..nrows, as tasks of the team
// when `parallel`; each block writes only its own rows.
template <class Rows>
void forRowBlocks(bool parallel, int nrows, Rows&& rows) {
  forRowBlocksBeside(parallel, nrows, 0, [](int) {}, rows);
}

}  // namespace tarnu::gwsweep

namespace tarnu {

template <class Rows>
void gwflowclass::forRows(Rows&& rows) {
  gwsweep::forRowBlocks(rowsInParallel(), nrows, rows);
}

}  // namespace tarnu
