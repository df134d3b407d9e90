// The full example on cells that are not square: a copy of examples/ whose
// full_basin.cntrl lists a "CellSizeX" grid among its standard grids. The
// cells keep their north-south extent (the cell size); their widths vary from
// row to row, and with them "RelCellArea" (width / cell size) and the area
// every module weighs a cell by. The routing's sub-basin and catchment areas
// ("AE") become those of the cells, as a user of such a grid would give them.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tarnu::test {

enum class NonSquareCells {
  WidthRamp,   // widths from 0.8 cell sizes in the first (northern) row to 1.2 in the last
  Geographic,  // equal angles, as wide as the cell size at 47 deg N: narrower to the north by cos(latitude)
};

// Adds `lines` (file, internal name, fill code) to the standard grids of
// `control`, a control file's text, whatever their count.
inline void addStandardGrids(std::string& control, const std::vector<std::string>& lines) {
  const std::string section = "[standard_grids]\n";
  const std::size_t at = control.find(section);
  EXPECT_NE(at, std::string::npos);
  const std::size_t count = at + section.size(), end = control.find('\n', count);
  const int grids = std::stoi(control.substr(count, end - count));
  std::string text = std::to_string(grids + static_cast<int>(lines.size()));
  for (const std::string& line : lines) text += "\n" + line;
  control.replace(count, end - count, text);
}

// The six header lines of a text grid, as read from `in`.
struct AscHeader {
  std::string text;  // the lines as they stand
  int ncols = 0, nrows = 0;
  double cellSize = 0.0;
  std::string nodata;
};
inline AscHeader readAscHeader(std::istream& in) {
  AscHeader h;
  for (int k = 0; k < 6; ++k) {
    std::string key, value;
    in >> key >> value;
    h.text += key + " " + value + "\n";
    if (k == 0) h.ncols = std::stoi(value);
    if (k == 1) h.nrows = std::stoi(value);
    if (k == 4) h.cellSize = std::stod(value);
    if (k == 5) h.nodata = value;
  }
  return h;
}

// Width of the cells of row r (1..nrows) [m]; cellSize [m].
inline double nonSquareCellWidth(NonSquareCells kind, int r, int nrows, double cellSize) {
  if (kind == NonSquareCells::WidthRamp)
    return cellSize * (0.8 + 0.4 * static_cast<double>(r - 1) / static_cast<double>(nrows - 1));
  constexpr double kPi = 3.14159265358979323846, kEarthRadius = 6371000.0;  // [m]
  const double centre = 47.0 * kPi / 180.0;
  // Rows count from the north; each spans the cell size of meridian.
  const double latitude = centre + (0.5 * (nrows + 1) - r) * cellSize / kEarthRadius;
  return cellSize * std::cos(latitude) / std::cos(centre);
}

// The routing descriptions of `control` with "AE" of every sub-basin ("TG n")
// its area in `area` [km2] by code, and of every channel ("OL k", on the lines
// of the sub-basin it flows into) the area of sub-basin k and all that flows into it.
inline void setRoutingAreas(std::string& control, const std::map<int, double>& area) {
  const std::size_t from = control.find("[routing_model]");
  const std::size_t to = control.find("end of the routing descriptions", from);
  const auto km2 = [](double a) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", a);
    return std::string(text);
  };
  static const std::regex subbasin(R"(^TG (\d+) \(AE = [0-9.]+)"), channel(R"(OL (\d+) \(([^)]*)AE = [0-9.]+\))");
  std::map<int, double> catchment;  // [km2] at each sub-basin's outlet
  std::istringstream in(control.substr(from, to - from));
  std::ostringstream routing;
  std::string line;
  int current = 0;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, subbasin)) {
      current = std::stoi(m[1]);
      catchment[current] = area.at(current);
      line = m.prefix().str() + "TG " + m[1].str() + " (AE = " + km2(area.at(current)) + m.suffix().str();
    }
    std::string rewritten;
    auto rest = line.cbegin();
    for (std::sregex_iterator k(line.cbegin(), line.cend(), channel), end; k != end; ++k) {
      const int upstream = std::stoi((*k)[1]);
      catchment[current] += catchment.at(upstream);
      rewritten += std::string(rest, (*k)[0].first) + "OL " + (*k)[1].str() + " (" + (*k)[2].str() + "AE = " +
                   km2(catchment.at(upstream)) + ")";
      rest = (*k)[0].second;
    }
    routing << rewritten << std::string(rest, line.cend()) << "\n";
  }
  control.replace(from, to - from, routing.str());
}

// In the copy of examples/ at `folder`: writes grids/cell_size_x.asc (the
// widths where the zone grid has a sub-basin, its no-data elsewhere) and adds
// it to `control`, the text of its full_basin.cntrl, as "CellSizeX". Use it as
// the edit of a copied example before the run, e.g.
//   makeCellsNonSquare(control, dir.path().string(), NonSquareCells::WidthRamp);
inline void makeCellsNonSquare(std::string& control, const std::string& folder, NonSquareCells kind) {
  std::istringstream zones(readFile(folder + "/grids/zones_full.asc"));
  const AscHeader head = readAscHeader(zones);
  const int ncols = head.ncols, nrows = head.nrows;
  const double cellSize = head.cellSize;
  const std::string nodata = head.nodata;
  std::ostringstream out;
  out << head.text;
  std::map<int, double> area;  // [km2] by sub-basin code
  for (int r = 1; r <= nrows; ++r) {
    char width[32];
    std::snprintf(width, sizeof width, "%.6f", nonSquareCellWidth(kind, r, nrows, cellSize));
    for (int c = 1; c <= ncols; ++c) {
      std::string zone;
      zones >> zone;
      out << (c > 1 ? " " : "") << (zone == nodata ? nodata : std::string(width));
      if (zone != nodata) area[std::stoi(zone)] += std::stod(width) * cellSize / 1e6;
    }
    out << "\n";
  }
  writeFile(folder + "/grids/cell_size_x.asc", out.str());
  addStandardGrids(control, {"$grids//cell_size_x.asc         CellSizeX   1"});
  setRoutingAreas(control, area);
}

}  // namespace tarnu::test
