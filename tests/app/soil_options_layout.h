// The basin example with the soils' options on, as a user switches them on:
// ponds ("max_ponding_storage" [m]), tile drains ("drainage_depth",
// "drainage_distance" [m]) and a clay layer ("clay_depth" [m]), each a grid
// among the standard grids and a flag of "[unsatzon_model]", and the
// travel times to the gauge ("flow_times" [s]) that the example's grids hold.
// The grids hold a number in every model cell (the zone grid's cells) and
// no-data elsewhere, and are read with fill code 0, so that a cell edited
// into them stays as written.
#pragma once

#include <functional>
#include <string>

#include "app/nonsquare_layout.h"
#include "app/text_grid.h"
#include "support/test_support.h"

namespace tarnu::test {

// The grid files the layout writes into the copy's grids/ folder.
inline constexpr const char* kPondGrid = "grids/max_ponding_storage.asc";
inline constexpr const char* kDrainDepthGrid = "grids/drainage_depth.asc";
inline constexpr const char* kDrainDistanceGrid = "grids/drainage_distance.asc";
inline constexpr const char* kClayGrid = "grids/clay_depth.asc";

// Writes `path` with the zone grid's header, `value` in its model cells and its no-data elsewhere.
inline void writeZoneShapedGrid(const std::string& folder, const std::string& path, const std::string& value) {
  TextGrid g = readTextGrid(folder + "/grids/zones.asc");
  const std::string nodata = "-9999";
  for (auto& row : g.rows)
    for (auto& v : row) v = v == nodata ? nodata : value;
  writeTextGrid(folder + "/" + path, g);
}

// In the copy of examples/ at `folder`: writes the four grids (ponds of 2 cm,
// drains 0.8 m deep every 20 m, clay from 1.2 m down) and edits `control`,
// the text of its basin.cntrl, to read them with the three options on and
// the example's travel times.
inline void switchSoilOptionsOn(std::string& control, const std::string& folder) {
  writeZoneShapedGrid(folder, kPondGrid, "0.02");
  writeZoneShapedGrid(folder, kDrainDepthGrid, "0.8");
  writeZoneShapedGrid(folder, kDrainDistanceGrid, "20");
  writeZoneShapedGrid(folder, kClayGrid, "1.2");
  addStandardGrids(control, {"$grids//max_ponding_storage.asc max_ponding_storage 0",
                              "$grids//drainage_depth.asc drainage_depth 0",
                              "$grids//drainage_distance.asc drainage_distance 0",
                              "$grids//clay_depth.asc clay_depth 0", "$grids//flow_times.asc flow_times 0"});
  replaceOnce(control, "0       pond: none", "1       pond: 2 cm on every cell");
  replaceOnce(control, "0       drainage: none", "1       drainage: tile drains");
  replaceOnce(control, "0       clay layer: none", "1       clay layer");
  replaceOnce(control, "1e-8    k_sat of clay [m/s] (not used)", "1e-8    k_sat of clay [m/s]");
}

// The value of a text grid at `row`, `column` (1-based) set to `value`.
inline void setGridCell(const std::string& path, int row, int column, const std::string& value) {
  TextGrid g = readTextGrid(path);
  g.rows.at(static_cast<std::size_t>(row) - 1).at(static_cast<std::size_t>(column) - 1) = value;
  writeTextGrid(path, g);
}

// The first cell, row by row, of the text grid at `path` whose value `pick` accepts (row, column 1-based).
inline std::pair<int, int> firstGridCell(const std::string& path, const std::function<bool(double)>& pick) {
  const TextGrid g = readTextGrid(path);
  for (std::size_t r = 0; r < g.rows.size(); ++r)
    for (std::size_t c = 0; c < g.rows[r].size(); ++c)
      if (pick(std::stod(g.rows[r][c]))) return {static_cast<int>(r) + 1, static_cast<int>(c) + 1};
  return {0, 0};
}

}  // namespace tarnu::test
