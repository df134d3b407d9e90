// Groundwater flow: the wells. Irrigation from groundwater (origin 1) pumps the
// top layer of its cell: the step takes it as a sink, at most what the layer
// holds above its bottom, and notes what the wells pumped beyond that.
#include <algorithm>

#include "control/irrigation_table.h"
#include "runoff/gwflow.h"
#include "runoff/gwflow_cell.h"
#include "runoff/gwflow_sweep.h"
#include "runoff/irrigate_cell.h"

namespace tarnu {

void gwflowclass::takeWellGrids() {
  if (irrigationTable_ == nullptr || irrigationTable_[0].code < 1) return;
  if (FindGrid("irrigation_amounts") <= 0 || FindGrid("irrigation_codes") <= 0) return;
  wellAmounts_ = RequiredPoolGrid("irrigation_amounts");
  wellCodes_ = RequiredPoolGrid("irrigation_codes");
  const std::size_t paddedSize = static_cast<std::size_t>(nrows + 2) * static_cast<std::size_t>(stride());
  wellDraw.assign(paddedSize, 0.0);
  wellsBeyondAquifer.assign(paddedSize, 0.0);
  pumpedSinceSolve_.assign(paddedSize, 0.0);
}

// From the start heads of the step, before the sweeps; each row block clears
// and fills its own rows (the padding stays 0).
void gwflowclass::drawWells() {
  if (wellAmounts_ == nullptr) return;
  const GwLayer& g = layers[1];
  forRows([&](int first, int end) {
    const auto rowsBegin = static_cast<std::ptrdiff_t>(padded(first, 0));
    const auto rowsEnd = static_cast<std::ptrdiff_t>(padded(end, 0));
    std::fill(wellDraw.begin() + rowsBegin, wellDraw.begin() + rowsEnd, 0.0);
    std::fill(wellsBeyondAquifer.begin() + rowsBegin, wellsBeyondAquifer.begin() + rowsEnd, 0.0);
    for (int r = first; r < end; ++r) {
      const ColumnRange range = validColumnRange[r];
      for (int c = std::max(range.first, 1); c <= range.last; ++c) {
        if (!isModelCell(r, c)) continue;
        const std::size_t i = static_cast<std::size_t>(padded(r, c));
        // The wells' irrigation of the soil steps since the last solve [m of water].
        const double pumped = pumpedSinceSolve_[i];
        if (!(pumped > 0.0)) continue;
        if ((*g.fixH)[r][c] != nodata) {
          wellsBeyondAquifer[i] = pumped;
          continue;
        }
        const double held =
            std::max(saturatedThickness(g.hs[i], g.top.grid[r][c], (*g.thickness)[r][c]), 0.0) * (*g.storage)[r][c];
        wellDraw[i] = drawnByWell(pumped, held);
        wellsBeyondAquifer[i] = pumped - wellDraw[i];
      }
    }
  });
}

}  // namespace tarnu
