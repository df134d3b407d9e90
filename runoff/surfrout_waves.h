// Surface routing: a band of rows taken through a step's passes in waves. A
// row's stage q of the passes needs only the rows next to it to have done
// stage q - 1, so each thread takes its band through the stages without a
// barrier between them, a few stages deep, with those rows in cache from one
// stage to the next, and waits only on the row counters at the band's edges.
#pragma once

#include <algorithm>
#include <atomic>

#include "framework/progress_wait.h"

namespace tarnu {

// Stages a wave carries at once [-]: the rows of so many stay in cache, and
// the wave reads each row's values once for them all.
inline constexpr int kStagesPerWave = 8;

// Stages 0..stages-1 of rows first..last, down the band (upwards: up);
// doRow(r, q) does stage q of row r. done[r] counts the stages row r has done
// (rows first - 1 and last + 1 too: another band's, or set to stages where
// there is none).
template <class DoRow>
void sweepRowWaves(int first, int last, bool upwards, int stages, std::atomic<int>* done, DoRow&& doRow) {
  const int height = last - first + 1;
  for (int q0 = 0; height > 0 && q0 < stages; q0 += kStagesPerWave) {
    const int depth = std::min(kStagesPerWave, stages - q0);
    for (int s = 0; s < height + depth - 1; ++s) {
      // The wave's first stage at row s of the band, its second at the row behind, and so on.
      for (int j = std::max(0, s - height + 1); j <= std::min(depth - 1, s); ++j) {
        const int r = upwards ? last - (s - j) : first + (s - j);
        const int q = q0 + j;
        // Stage q reads what the rows next to it left of stage q - 1 and overwrites
        // what they read of stage q - 2: both wait for them to end stage q - 1.
        waitForProgress(done[r - 1], q);
        waitForProgress(done[r + 1], q);
        doRow(r, q);
        publishProgress(done[r], q + 1, r == first || r == last);
      }
    }
  }
}

}  // namespace tarnu
