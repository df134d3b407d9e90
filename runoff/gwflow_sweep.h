// The groundwater sweep's update of a run of cells of the sweep order, shared
// by the lexicographic sweep, the tiles of the pipeline and the balance grid,
// and the team the step's parallel work runs on.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "runoff/gwflow.h"
#include "runoff/gwflow_cell.h"

namespace tarnu::gwsweep {

enum class Relaxation { None, Fixed, Adaptive };

// Weight of a cell's change in the convergence test: 1, or for a confined cell
// this share [-].
constexpr double kConfinedChangeShare = 1.0 / 50.0;

// The face weights of the plan as Face: double, or float where the plan holds them exactly so.
template <class Face>
const Face* eastFaces(const GwSweepPlan& p) {
  if constexpr (sizeof(Face) == sizeof(float)) return p.faceE32.data();
  else return p.faceE.data();
}
template <class Face>
const Face* southFaces(const GwSweepPlan& p) {
  if constexpr (sizeof(Face) == sizeof(float)) return p.faceS32.data();
  else return p.faceS.data();
}

// Numerator of the equation of the cell at padded index i, rhs its constant
// part [m3/s], e and south the plan's face weights, with the current heads h
// [m], s the row stride of the padded heads: the new head is it times
// invDenominator. The same bits with either type of the weights. -> [m3/s]
template <class Face>
inline double numeratorAt(double rhs, const Face* e, const Face* south, std::ptrdiff_t i, const double* h,
                          std::ptrdiff_t s) {
  return rhs + static_cast<double>(south[i - s]) * h[i - s] + static_cast<double>(e[i]) * h[i + 1] +
         static_cast<double>(south[i]) * h[i + s] + static_cast<double>(e[i - 1]) * h[i - 1];
}

// The same for plan entry k.
template <class Face = double>
double numerator(const GwSweepPlan& p, std::size_t k, std::ptrdiff_t i, const double* h, std::ptrdiff_t s) {
  return numeratorAt(p.rhs[k], eastFaces<Face>(p), southFaces<Face>(p), i, h, s);
}

// Updates plan entries [begin, end) in order, in place; with the adaptive factor
// the sum of the cells' factors, in their order, goes to *factorSum. Where the
// entries are the cells of one run of columns (dense), entry begin + n has the
// padded index first + n and the plan's index is not read. Returns the largest
// weighted change [m] (a maximum: the same whatever runs the entries are split
// into).
template <Relaxation mode, bool dense, class Face>
double sweepRun(const GwSweepPlan& p, int begin, int end, std::ptrdiff_t first, double* h, double* hp,
                double* factorSum, std::ptrdiff_t s, double sor) {
  // The plan's arrays in locals: the stores to the heads leave them be.
  const std::int32_t* index = p.index.data();
  const std::uint8_t* kinds = p.kind.data();
  const double* rhs = p.rhs.data();
  const double* invDenominator = p.invDenominator.data();
  const Face* e = eastFaces<Face>(p);
  const Face* south = southFaces<Face>(p);
  double largest = 0.0, factors = 0.0;
  for (int k = begin; k < end; ++k) {
    const std::size_t kk = static_cast<std::size_t>(k);
    const std::ptrdiff_t i = dense ? first + (k - begin) : index[kk];
    const std::uint8_t kind = kinds[kk];
    if ((kind & GwSweepPlan::kFixed) != 0) {
      h[i] = rhs[kk];
      continue;
    }
    const double h0 = h[i];
    const double weight = (kind & GwSweepPlan::kConfined) != 0 ? kConfinedChangeShare : 1.0;
    if ((kind & GwSweepPlan::kCurve) != 0) {
      // Solved on its curve, unrelaxed: the curve's kinks leave no factor safe.
      const GwSweepPlan::CurveCell& cc = p.curveCells[static_cast<std::size_t>(invDenominator[kk])];
      const GwStorageCurve curve{cc.bottom, cc.top, cc.free, cc.confined};
      const double hNew = headOnCurve(curve, cc.coupling, cc.a, numeratorAt(rhs[kk], e, south, i, h, s), cc.hs);
      largest = std::max(largest, std::fabs(hNew - h0) * weight);
      h[i] = hNew;
      if constexpr (mode == Relaxation::Adaptive) {
        hp[i] = h0;
        factors += 1.0;
      }
      continue;
    }
    const double hNew = numeratorAt(rhs[kk], e, south, i, h, s) * invDenominator[kk];
    largest = std::max(largest, std::fabs(hNew - h0) * weight);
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

// The entries [begin, end) of one row's tile column, whose columns start at
// padded index first and number `columns`.
template <Relaxation mode>
double sweepEntries(const GwSweepPlan& p, int begin, int end, std::ptrdiff_t first, int columns, double* h,
                    double* hp, double* factorSum, std::ptrdiff_t s, double sor) {
  const bool dense = end - begin == columns;
  if (p.faces32)
    return dense ? sweepRun<mode, true, float>(p, begin, end, first, h, hp, factorSum, s, sor)
                 : sweepRun<mode, false, float>(p, begin, end, first, h, hp, factorSum, s, sor);
  return dense ? sweepRun<mode, true, double>(p, begin, end, first, h, hp, factorSum, s, sor)
               : sweepRun<mode, false, double>(p, begin, end, first, h, hp, factorSum, s, sor);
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
  // About this many blocks per thread, of at most 16 rows: the threads then
  // finish within a small share of a pass of each other, and the tasks are
  // few beside the rows' work.
  constexpr int kBlocksPerThread = 12, kMostRowsPerBlock = 16;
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
    const int perBlock = std::clamp(nrows / (kBlocksPerThread * omp_get_num_threads()), 1, kMostRowsPerBlock);
    const int blocks = (nrows + perBlock - 1) / perBlock;
#pragma omp taskloop default(shared) grainsize(1)
    for (int b = 0; b < blocks; ++b) rows(1 + b * perBlock, std::min(1 + (b + 1) * perBlock, nrows + 1));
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
