// The full example with a lake: its reservoir of sub-basin 3 becomes the lake
// of a block of nine cells of that sub-basin (rows 152-154, columns 141-143),
// as a user sets one up: a grid "lake_codes" (3 on the lake, no-data
// elsewhere), a grid "max_ponding_storage" [m] that brings every lake cell to
// one surface 1 m above its highest bottom, ponds switched on in the soils and the
// aquifer, "[lake_model]" switched on. The lake starts 0.5 m below that
// surface and releases nothing while it is shallower, so that it keeps every
// cell wet: its level then follows its volume on a straight line.
#pragma once

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "app/nonsquare_layout.h"
#include "app/text_grid.h"
#include "support/test_support.h"

namespace tarnu::test {

// Row and column ranges of the lake (1-based, inclusive).
inline constexpr int kLakeFirstRow = 152, kLakeLastRow = 154, kLakeFirstColumn = 141, kLakeLastColumn = 143;
// The lake's surface above its highest bottom [m].
inline constexpr double kLakeSurfaceAboveHighestBottom = 1.0;

inline bool inTheLake(int r, int c) {  // 1-based
  return r >= kLakeFirstRow && r <= kLakeLastRow && c >= kLakeFirstColumn && c <= kLakeLastColumn;
}

// In the copy of examples/ at `folder`: writes the two grids and edits
// `control`, the text of its full_basin.cntrl. `relCellArea(r)` is the area of
// the cells of row r over the cell size squared (1 on square cells), which
// the lake's starting volume [m3] takes. Returns the lake's surface [m a.s.l.].
template <class RowArea>
double putLakeInSubbasin3(std::string& control, const std::string& folder, RowArea relCellArea) {
  std::istringstream dem(readFile(folder + "/grids/dem.asc"));
  const AscHeader head = readAscHeader(dem);
  const int ncols = head.ncols, nrows = head.nrows;
  const double cellSize = head.cellSize;
  // The two grids take the elevation model's header; "no lake" is its no-data.
  const std::string& header = head.text;
  std::vector<std::vector<double>> z(static_cast<std::size_t>(nrows) + 1,
                                     std::vector<double>(static_cast<std::size_t>(ncols) + 1));
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) dem >> z[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
  double highest = -1e30;
  for (int r = kLakeFirstRow; r <= kLakeLastRow; ++r)
    for (int c = kLakeFirstColumn; c <= kLakeLastColumn; ++c)
      highest = std::max(highest, z[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
  const double surface = highest + kLakeSurfaceAboveHighestBottom, start = surface - 0.5;  // [m a.s.l.]
  std::ostringstream codes, ponds;
  codes << header;
  ponds << header;
  double v0 = 0.0, full = 0.0;  // [m3] at the start and at the highest bottom
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      const double bottom = z[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      char pond[32];
      std::snprintf(pond, sizeof pond, "%.4f", inTheLake(r, c) ? surface - bottom : 0.0);  // [m]
      codes << (c > 1 ? " " : "") << (inTheLake(r, c) ? std::string("3") : head.nodata);
      ponds << (c > 1 ? " " : "") << pond;
      if (inTheLake(r, c)) {
        const double area = cellSize * cellSize * relCellArea(r);
        v0 += area * (start - bottom);
        full += area * (highest + 0.2 - bottom);
      }
    }
    codes << "\n";
    ponds << "\n";
  }
  writeFile(folder + "/grids/lake_codes.asc", codes.str());
  writeFile(folder + "/grids/max_ponding.asc", ponds.str());

  addStandardGrids(control, {"$grids//lake_codes.asc          lake_codes  0",
                              "$grids//max_ponding.asc         max_ponding_storage 0"});
  replaceOnce(control, "0       pond: none", "1       pond: the lake's cells");
  replaceOnce(control, "0       pond flag: no ponds", "1       pond flag: the lake's cells");
  replaceOnce(control, "[lake_model]\n0       no lakes", "[lake_model]\n1       lakes");
  char volume[64];
  std::snprintf(volume, sizeof volume, "V0 = %.3f", v0);
  replaceOnce(control, "V0 = 200000", volume);
  // Nothing released until 20 cm above the highest bottom, then as before.
  char rules[256];
  std::snprintf(rules, sizeof rules, "4 120 243 365\n0 0 0 0\n%.0f 0 0 0\n%.0f 1 0.5 1\n2000000 20 10 20\n",
                full, full + 100000.0);
  replaceOnce(control, "3 120 243 365\n0 0 0 0\n100000 1 0.5 1\n2000000 20 10 20\n", rules);
  return surface;
}

// The lake of putLakeInSubbasin3, whose `surface` it returned, set up by its
// second method, as a user of that method gives it: the elevation model holds
// the lake's surface on its cells, and the set-up lowers each to its bottom
// by its pond's depth (and levels its slope).
inline void lowerLakeCellsAtTheStart(std::string& control, const std::string& folder, double surface) {
  const std::string path = folder + "/grids/dem.asc";
  TextGrid dem = readTextGrid(path);
  for (int r = kLakeFirstRow; r <= kLakeLastRow; ++r)
    for (int c = kLakeFirstColumn; c <= kLakeLastColumn; ++c)
      dem.rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)] = std::to_string(surface);
  writeTextGrid(path, dem);
  replaceOnce(control, "1       initialisation method: grids unchanged",
              "2       initialisation method: the lake's cells lowered to its bottom");
}

}  // namespace tarnu::test
