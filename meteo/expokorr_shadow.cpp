// Cast shadows of the terrain (see expokorr_shadow.h).
#include "meteo/expokorr_shadow.h"

#include <omp.h>

#include <cmath>
#include <cstdint>

#include "framework/parallel_rows.h"

namespace tarnu {

namespace {

constexpr double kQuarter = 1.570796326795;
constexpr double kHalf = 3.14159265359;
constexpr double kThreeQuarters = 4.7123889803850005;
constexpr double kDiagonal = 0.707106781;

}  // namespace

ShadowRay shadowRayOf(double azimuth, double elevation, float cellSize, int nrows, int ncols) {
  ShadowRay ray;
  if (azimuth <= kQuarter) {
    ray.columnStep = 1;
    ray.rowStep = 1;
  } else if (azimuth <= kHalf) {
    ray.columnStep = 1;
    ray.rowStep = -1;
  } else if (azimuth > kThreeQuarters) {
    ray.columnStep = -1;
    ray.rowStep = 1;
  } else {
    ray.columnStep = -1;
    ray.rowStep = -1;
  }
  const double c = std::cos(azimuth);
  const double s = std::sin(azimuth);
  const double climb = std::tan(elevation);
  ray.rowsMajor = std::fabs(c) > kDiagonal;
  if (ray.rowsMajor) {
    ray.major = nrows;
    ray.minor = static_cast<int>(std::fabs(nrows * s / c));
    ray.rise = static_cast<float>(std::fabs(cellSize / c) * climb);
  } else {
    ray.major = ncols;
    ray.minor = static_cast<int>(std::fabs(ncols * c / s));
    ray.rise = static_cast<float>(std::fabs(cellSize / s) * climb);
  }
  return ray;
}

void ShadowScratch::reserveFor(int nrows, int ncols) {
  const std::size_t n = static_cast<std::size_t>(nrows > ncols ? nrows : ncols) + 2;
  rows.assign(n, 0);
  cols.assign(n, 0);
  blocked.assign((static_cast<std::size_t>(nrows) + 1) * (static_cast<std::size_t>(ncols) + 1), 0);
}

void castShadows(double azimuth, double elevation, float cellSize, const ShadowTerrain& t,
                 FloatMatrix& shadow, ShadowScratch& scratch) {
  const ShadowRay ray = shadowRayOf(azimuth, elevation, cellSize, t.nrows, t.ncols);
  const FloatMatrix& zones = *t.zones;
  const float nodata = t.nodata;

  if (elevation > kHighSunElevation) {
    // Each ray decides its own start cell only: rows in any order.
#pragma omp parallel for schedule(runtime) if (worthTeam(static_cast<std::int64_t>(t.nrows) * t.ncols))
    for (int r = 1; r <= t.nrows; ++r)
      for (int c = 1; c <= t.ncols; ++c) {
        if (zones[r][c] == nodata || shadow[r][c] >= 0.5f) continue;
        if (traceShadowRay(ray, t, r, c, [](int, int) {})) shadow[r][c] = 1.0f;
      }
    return;
  }

  // Low sun: a blocked ray shades every cell it passed, and a shaded cell
  // starts no ray of its own, so the start cells keep their order, farthest
  // from the sun first. Whether a cell's ray is blocked does not depend on
  // that order: every cell's ray is traced first, in parallel, and the pass
  // in order then follows only the blocked rays that start. Without a team
  // the pass in order traces the rays itself.
  const bool inAdvance = omp_get_max_threads() > 1 && worthTeam(static_cast<std::int64_t>(t.nrows) * t.ncols);
  const std::size_t width = static_cast<std::size_t>(t.ncols) + 1;
  if (inAdvance && scratch.blocked.size() < (static_cast<std::size_t>(t.nrows) + 1) * width)
    scratch.reserveFor(t.nrows, t.ncols);
  unsigned char* blocked = scratch.blocked.data();
  if (inAdvance) {
#pragma omp parallel for schedule(runtime)
    for (int r = 1; r <= t.nrows; ++r)
      for (int c = 1; c <= t.ncols; ++c)
        blocked[static_cast<std::size_t>(r) * width + static_cast<std::size_t>(c)] =
            zones[r][c] != nodata && traceShadowRay(ray, t, r, c, [](int, int) {}) ? 1 : 0;
  }

  const int rowFirst = ray.rowStep == 1 ? t.nrows : 1;
  const int rowLast = ray.rowStep == 1 ? 1 : t.nrows;
  const int rowDelta = ray.rowStep == 1 ? -1 : 1;
  const int colFirst = ray.columnStep == 1 ? 1 : t.ncols;
  const int colLast = ray.columnStep == 1 ? t.ncols : 1;
  const int colDelta = ray.columnStep == 1 ? 1 : -1;
  int* rows = scratch.rows.data();
  int* cols = scratch.cols.data();
  for (int r = rowFirst;; r += rowDelta) {
    for (int c = colFirst;; c += colDelta) {
      const bool starts =
          inAdvance ? blocked[static_cast<std::size_t>(r) * width + static_cast<std::size_t>(c)] != 0 : zones[r][c] != nodata;
      if (starts && shadow[r][c] < 0.5f) {
        int n = 0;
        const bool shaded = traceShadowRay(ray, t, r, c, [&](int rr, int cc) {
          rows[n] = rr;
          cols[n] = cc;
          ++n;
        });
        if (shaded)
          for (int k = 0; k < n - 1; ++k)
            shadow[rows[k]][cols[k]] = zones[rows[k]][cols[k]] > 0.0f ? 1.0f : nodata;
      }
      if (c == colLast) break;
    }
    if (r == rowLast) break;
  }
}

}  // namespace tarnu
