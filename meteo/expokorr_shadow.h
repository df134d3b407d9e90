// Cast shadows of the terrain for one sun position: the ray geometry towards
// the sun on the raster and the search over every cell of the model area.
#pragma once

#include <vector>

#include "framework/memory_handling.h"

namespace tarnu {

// Above this sun elevation [rad] each cell's ray only shades the cell itself
// (independent rays, traced in parallel); at or below it a blocked ray shades
// every cell it passed, in a fixed order of start cells.
inline constexpr double kHighSunElevation = 0.3;

// A ray towards the sun. One step moves one cell along the major axis and,
// when the accumulator runs out, one cell along the minor axis; a step moves
// the column by +columnStep and the row by -rowStep (rows run north to south).
struct ShadowRay {
  int columnStep = 1;
  int rowStep = 1;
  bool rowsMajor = true;
  int major = 1;
  int minor = 0;
  float rise = 0.0f;  // [m] the ray climbs per step
};

// azimuth [rad, clockwise from north], elevation [rad], cellSize [m] -> the ray.
ShadowRay shadowRayOf(double azimuth, double elevation, float cellSize, int nrows, int ncols);

struct ShadowTerrain {
  const FloatMatrix* elevation = nullptr;  // [m]
  const FloatMatrix* zones = nullptr;
  float nodata = 0.0f;
  float maxElevation = 0.0f;  // [m] a ray above it cannot be blocked
  int nrows = 0;
  int ncols = 0;
};

// Cells one blocked low-sun ray passed, and whether the ray of each cell is
// blocked (row-major, ncols + 1 to a row); sized once for the raster.
struct ShadowScratch {
  std::vector<int> rows;
  std::vector<int> cols;
  std::vector<unsigned char> blocked;
  void reserveFor(int nrows, int ncols);
};

// Traces the ray from (row, col); record(r, c) sees the start cell and every
// cell the ray enters, the blocking one last. True when the start is shaded.
template <class Record>
bool traceShadowRay(const ShadowRay& ray, const ShadowTerrain& t, int row, int col, Record&& record) {
  const FloatMatrix& z = *t.elevation;
  float h = z[row][col];
  const int lastRow = ray.rowStep == 1 ? 1 : t.nrows;
  const int lastCol = ray.columnStep == 1 ? t.ncols : 1;
  int accumulator = ray.major / 2;
  int r = row;
  int c = col;
  record(r, c);
  while (r != lastRow && c != lastCol && h < t.maxElevation) {
    h += ray.rise;
    accumulator -= ray.minor;
    const bool minorStep = accumulator <= 0;
    if (minorStep) accumulator += ray.major;
    if (ray.rowsMajor) {
      r -= ray.rowStep;
      if (minorStep) c += ray.columnStep;
    } else {
      c += ray.columnStep;
      if (minorStep) r -= ray.rowStep;
    }
    record(r, c);
    if (z[r][c] > h) return true;
  }
  return false;
}

// shadow := 1 for the cells of the model area the terrain shades from a sun
// at (azimuth, elevation) [rad]; the caller has set the grid to 0 there.
void castShadows(double azimuth, double elevation, float cellSize, const ShadowTerrain& t,
                 FloatMatrix& shadow, ShadowScratch& scratch);

}  // namespace tarnu
