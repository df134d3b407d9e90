// The full example's wells on a nearly dry aquifer: their top layer 1.1 m
// thick (8 and 15 m in the example), so that below the soils' tables it holds
// little, at some cells less than the wells pump, while the soils still hold
// water below their tables. (At 1 m the solver alone, without any well
// pumping, leaves 1.4e-4 mm in four days.) The example's one fixed-head cell
// irrigates from a well too.
#pragma once

#include <gtest/gtest.h>

#include "app/text_grid.h"
#include "support/test_support.h"

namespace tarnu::test {

// The example's one fixed-head cell (row 89, column 227, counted from 1), its
// head 2 m below the surface.
inline constexpr int kFixedHeadRow = 89, kFixedHeadColumn = 227;

// Rewrites the irrigation codes and the top layer's thickness in the copy `dir`.
inline void dryTheWellsAquifer(const ScratchDir& dir) {
  TextGrid codes = readTextGrid(dir.file("grids/irrigation_codes.asc"));
  TextGrid thickness = readTextGrid(dir.file("grids/aquifer_thickness_1.asc"));
  int wells = 0;
  for (std::size_t r = 0; r < codes.rows.size(); ++r)
    for (std::size_t c = 0; c < codes.rows[r].size(); ++c)
      if (codes.rows[r][c] == "2") {
        thickness.rows[r][c] = "1.1";
        ++wells;
      }
  ASSERT_GT(wells, 1000);
  ASSERT_EQ(codes.rows[kFixedHeadRow - 1][kFixedHeadColumn - 1], "0");
  codes.rows[kFixedHeadRow - 1][kFixedHeadColumn - 1] = "2";
  writeTextGrid(dir.file("grids/irrigation_codes.asc"), codes);
  writeTextGrid(dir.file("grids/aquifer_thickness_1.asc"), thickness);
}

}  // namespace tarnu::test
