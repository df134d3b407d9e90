// The full example (examples/full_basin.cntrl, May 2014) with a periodic
// glacier grid: "ice_firn" read again at the first step of every day from
// a grid of that day, as a yearly glacier extent is read in a run over years.
//
// Use, on a copy of examples/ in `dir`, before the control file is written:
//   std::string control = test::readFile(dir.file("full_basin.cntrl"));
//   test::makeGlacierGridPeriodic(control, dir);   // the valid layout
//   test::writeFile(dir.file("full_basin.cntrl"), control);
// A run with daily steps (stamped at hour 24) passes hour 24. Another rule
// gives other grids: the tests of the glacier check spoil one day with it.
#pragma once

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tarnu::test {

// The code of a cell without glacier in the grids written here (the model's no-data value).
inline constexpr int kNoGlacier = -9999;
// The example's glacier sub-basin, and the line of its glacier grid in the control file.
inline constexpr int kExampleGlacierZone = 7;
inline constexpr const char* kExampleGlacierLine = "$grids//ice_firn.asc            ice_firn    1";

// A text grid of the example: its header lines and its values, row 1 (north) first.
struct ExampleTextGrid {
  std::vector<std::string> header;  // the six lines
  int nrows = 0, ncols = 0;
  std::vector<double> values;
  double at(int r, int c) const { return values[static_cast<std::size_t>((r - 1) * ncols + c - 1)]; }
};

inline ExampleTextGrid readExampleTextGrid(const std::string& path) {
  std::istringstream in(readFile(path));
  ExampleTextGrid g;
  for (int i = 0; i < 6; ++i) {
    std::string line;
    std::getline(in, line);
    g.header.push_back(line);
    std::istringstream words(line);
    std::string key;
    double v = 0.0;
    words >> key >> v;
    if (i == 0) g.ncols = static_cast<int>(v);
    if (i == 1) g.nrows = static_cast<int>(v);
  }
  g.values.reserve(static_cast<std::size_t>(g.nrows) * static_cast<std::size_t>(g.ncols));
  for (double v = 0.0; in >> v;) g.values.push_back(v);
  return g;
}

// A cell as a rule sees it: the day of May 2014 of the grid, its row and
// column, its sub-basin in the full example (kNoGlacier outside the basin)
// and its code in the example's glacier grid (1 ice, 2 firn, kNoGlacier).
struct GlacierCell {
  int day, row, column, zone, code;
};
// The cell's code in that day's grid.
using GlacierCodeRule = std::function<int(const GlacierCell&)>;

// The valid layout: the glacier keeps ice or firn on every cell of its
// sub-basin, and on odd days ice and firn trade places (a firn line that
// moves), so that every cell's melt changes from the set-up's grid at the
// first step and from one day to the next after it.
inline int tradeIceAndFirnOnOddDays(const GlacierCell& k) {
  if (k.day % 2 == 0 || (k.code != 1 && k.code != 2)) return k.code;
  return 3 - k.code;
}

// The example's glacier grid as text with each cell's code from `rule` for
// `day`, no glacier written as `nodata` (the example's file has -99999).
inline std::string glacierGridText(const ScratchDir& dir, const GlacierCodeRule& rule, int day,
                                   int nodata = kNoGlacier) {
  const ExampleTextGrid zones = readExampleTextGrid(dir.file("grids/zones_full.asc"));
  const ExampleTextGrid ice = readExampleTextGrid(dir.file("grids/ice_firn.asc"));
  std::ostringstream out;
  for (int i = 0; i < 5; ++i) out << ice.header[static_cast<std::size_t>(i)] << "\n";
  out << "NODATA_value " << nodata << "\n";
  for (int r = 1; r <= ice.nrows; ++r) {
    for (int c = 1; c <= ice.ncols; ++c) {
      const double z = zones.at(r, c), g = ice.at(r, c);
      const GlacierCell k{day, r, c, z > kNoGlacier ? static_cast<int>(z) : kNoGlacier,
                          g == 1.0 || g == 2.0 ? static_cast<int>(g) : kNoGlacier};
      const int v = rule(k);
      out << (c > 1 ? " " : "") << (v == kNoGlacier ? nodata : v);
    }
    out << "\n";
  }
  return out.str();
}

// Gives the control file's glacier grid fill code 0 and "periodicity = 1 D 1",
// and writes its grids "grids/ice_firn.asc_201405DDHH" for every day of May
// 2014 at `hour` (1 for the example's hourly steps), each cell's code from `rule`.
inline void makeGlacierGridPeriodic(std::string& control, const ScratchDir& dir,
                                    const GlacierCodeRule& rule = tradeIceAndFirnOnOddDays, int hour = 1) {
  replaceOnce(control, kExampleGlacierLine, "$grids//ice_firn.asc            ice_firn    0    periodicity = 1 D 1");
  for (int day = 1; day <= 31; ++day) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_2014%02d%02d%02d", 5, day, hour);
    writeFile(dir.file(std::string("grids/ice_firn.asc") + suffix), glacierGridText(dir, rule, day));
  }
}

}  // namespace tarnu::test
