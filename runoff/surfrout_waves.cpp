// Surface routing: the passes of a step whose shares follow the water surface
// (methods 3 and 4). Every pass takes each cell's shares, velocities and clip
// anew (after the first, whose velocities gave the sub-step), moves the water
// and updates the storages. A row's stage needs only the rows next to it to
// have done the stage before (velocities read the neighbours' depths of the
// pass before, moves their discharges and clips of this one, updates wait for
// the neighbours' moves to have read the concentrations), so each thread takes
// a band of rows through the stages in waves, without a barrier between them.
// Each cell runs the kernels of the row loops in their order: the same bits.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "framework/errors.h"
#include "runoff/surfrout.h"
#include "runoff/surfrout_waves.h"

namespace tarnu {

namespace {

enum WaterFollowingStage : int { kVelocityStage = 0, kMoveStage = 1, kUpdateStage = 2 };

}  // namespace

int surfaceroutingclass::rowBandStart(int b, int bands) const {
  // The work before row r: its columns and a row's loop for each row.
  const auto width = [&](int r) {
    const ColumnRange range = validColumnRange[r];
    return static_cast<std::int64_t>(std::max(0, range.last - std::max(range.first, 1) + 1)) + 1;
  };
  std::int64_t total = 0;
  for (int r = 1; r <= nrows; ++r) total += width(r);
  std::int64_t before = 0;
  int r = 1;
  for (; r <= nrows && before * bands < total * b; ++r) before += width(r);
  return r;
}

void surfaceroutingclass::waterFollowingStage(int r, int p, int stage) {
  const double length = passLengths_[static_cast<std::size_t>(p)];
  const ColumnRange range = validColumnRange[r];
  for (int c = std::max(range.first, 1); c <= range.last; ++c) {
    if (!isModelCell(r, c)) continue;
    if (stage == kVelocityStage) {
      // The first pass's velocities are those the sub-step came from.
      if (p >= 1) velocityCell(r, c, p);
      cellClip(r, c, length);
    } else if (stage == kMoveStage) {
      MoveCellFluxes(r, c, p, length);
      // Without tracers no neighbour reads what the update changes.
      if (tracerCount == 0) cellStorageUpdate(r, c);
    } else {
      cellStorageUpdate(r, c);
    }
  }
}

void surfaceroutingclass::waterFollowingPasses() {
  const int passes = static_cast<int>(passLengths_.size());
  const int stagesPerPass = tracerCount > 0 ? 3 : 2;
  const int stages = passes * stagesPerPass;
  std::atomic<int>* done = fixed_.passesDone.get();
  for (int r = 0; r <= nrows + 1; ++r)
    done[r].store(r == 0 || r == nrows + 1 ? stages : 0, std::memory_order_relaxed);
  // A failed row still counts its stages done, so that no thread waits for it.
  ParallelErrorTrap trap(console());
#pragma omp parallel if (rowTeam())
  {
    const int bands = omp_get_num_threads(), b = omp_get_thread_num();
    sweepRowWaves(rowBandStart(b, bands), rowBandStart(b + 1, bands) - 1, b % 2 == 1, stages, done,
                  [&](int r, int q) { trap.run([&] { waterFollowingStage(r, q / stagesPerPass, q % stagesPerPass); }); });
  }
  trap.rethrowIfFailed();
  lastVelocityPasses += passes - 1;
  lastMovePasses += passes;
}

}  // namespace tarnu
