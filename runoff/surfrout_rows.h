// Surface routing: the row loops over the model cells that the velocity and the
// move passes share (in parallel over rows; a thrown code comes back after the loop).
#pragma once

#include <algorithm>

#include "framework/errors.h"
#include "runoff/surfrout.h"

namespace tarnu {

template <class Body>
void surfaceroutingclass::cellRows(Body&& body) {
  rowsOf([&](int r) { return ColumnRange{std::max(validColumnRange[r].first, 1), validColumnRange[r].last}; }, body);
}

template <class Columns, class Body>
void surfaceroutingclass::rowsOf(Columns&& columns, Body& body) {
  ParallelErrorTrap trap(console());
#pragma omp parallel for schedule(runtime) if (rowTeam())
  for (int r = 1; r <= nrows; ++r) {
    trap.run([&] {
      const ColumnRange range = columns(r);
      for (int c = range.first; c <= range.last; ++c)
        if (isModelCell(r, c)) body(r, c);
    });
  }
  trap.rethrowIfFailed();
}

}  // namespace tarnu
