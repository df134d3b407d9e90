// Kernels of the exposure correction by hand: incidence from the precomputed
// slope trigonometry, the capped contribution, the corrected temperature, the
// sub-intervals of a step, and the cast shadows of a wall.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

#include "framework/solar.h"
#include "meteo/expokorr_cell.h"
#include "meteo/expokorr_shadow.h"
#include "support/thread_compare.h"

namespace tarnu {
namespace {

constexpr double kPi = 3.141592653;

TEST(ExposureKernels, IncidenceFromSlopeTrig_EqualsTheIncidenceCosineOfTheSolarKernels) {
  struct Case {
    float slope, aspect;       // [deg]
    double azimuth, zenith;    // [rad]
  } cases[] = {{0, 0, 2.0, 0.6}, {30, 180, kPi, 0.5}, {45, 90, 1.2, 1.1}, {80, 0, kPi, 0.46}, {10, 270, 4.0, 1.4}};
  for (const Case& c : cases) {
    const float got = incidenceOnSlope(slopeTrigOf(c.slope, c.aspect, kPi), sunDirectionOf(c.azimuth, c.zenith));
    const double want = incidenceCosine(c.aspect * kPi / 180.0, c.slope * kPi / 180.0, c.azimuth, c.zenith);
    EXPECT_NEAR(got, want, 2e-7) << c.slope << " " << c.aspect;
  }
}

TEST(ExposureKernels, ContributionIsCappedAtFiveTimesTheHorizontalAndZeroBehindTheSlope) {
  struct Case {
    float incidence, cosZenith, direct;
    bool overcast;
    float want;
  } cases[] = {
      {0.8f, 0.5f, 100.0f, false, 80.0f},   // plain
      {0.9f, 0.1f, 100.0f, false, 50.0f},   // low sun: capped at 5 * 0.1
      {-0.2f, 0.5f, 100.0f, false, 0.0f},   // sun behind the slope
      {0.0f, 0.5f, 100.0f, false, 0.0f},
      {0.8f, 0.5f, 100.0f, true, 50.0f},    // overcast: the horizontal incidence
      {-0.2f, 0.5f, 100.0f, true, 0.0f},    // overcast does not light a slope facing away
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(slopeContribution(c.incidence, c.cosZenith, c.direct, c.overcast), c.want)
        << c.incidence << " " << c.cosZenith << " " << c.overcast;
}

TEST(ExposureKernels, ClearSkyDirectRadiation_ByHandAndNothingForASunAtTheHorizon) {
  // One hour, all day, sun at the zenith: 1367 * 0.86^0.9.
  EXPECT_NEAR(clearSkyDirectRadiation(1.0f, 1.0f, kPi / 2, 1.0), 1367.0 * std::pow(0.86, 0.9), 1e-3);
  // Half an hour of daylight at 30 deg elevation (cos z = 0.5): air mass 2.
  EXPECT_NEAR(clearSkyDirectRadiation(1.0f, 0.5f, kPi / 6, 0.5), 0.5 * 1367.0 * std::pow(0.86, 1.8), 1e-3);
  EXPECT_EQ(clearSkyDirectRadiation(1.0f, 1.0f, 0.017, std::cos(kPi / 2 - 0.017)), 0.0f);
}

TEST(ExposureKernels, CorrectedTemperature_WarmsSunnySlopesAndBoundsTheCooling) {
  struct Case {
    float t0, factor, sunshine, spread, horizontal, want;
  } cases[] = {
      {10.0f, 1.0f, 0.8f, 2.0f, 100.0f, 10.0f},                          // horizontal: unchanged
      {10.0f, std::exp(1.0f), 0.5f, 2.0f, 100.0f, 11.0f},                // ln f = 1
      {10.0f, 0.1f, 0.8f, 2.0f, 100.0f, 10.0f - 2.0f * 1.6094f * 0.8f},  // below 0.2: the bound
      {10.0f, 0.2f, 1.0f, 2.0f, 100.0f, 10.0f - 2.0f * 1.6094f},         // at 0.2 too
      {10.0f, 0.0f, 1.0f, 2.0f, 0.0f, 10.0f},                            // night: no sun, no change
  };
  for (const Case& c : cases)
    EXPECT_NEAR(exposureCorrectedTemperature(c.t0, c.factor, c.sunshine, c.spread, c.horizontal), c.want, 1e-4)
        << c.factor << " " << c.horizontal;
}

std::vector<float> centres(const SubIntervalFrame& f) {
  std::vector<float> t;
  forEachSubInterval(f, [&](int k, float centre) {
    EXPECT_EQ(k, static_cast<int>(t.size()));
    t.push_back(centre);
  });
  return t;
}

TEST(ExposureKernels, SubIntervals_SplitTheStepEndingAtTheHourIntoEqualParts) {
  struct Case {
    float hour, shift, timeShift, minutes;
    int splittings;
    std::vector<float> want;
    float length;
  } cases[] = {
      {24, 0, 0, 1440, 4, {3, 9, 15, 21}, 6},
      {24, 0, 0, 1440, 1, {12}, 24},
      {12, 0, 0, 60, 1, {11.5f}, 1},
      {12, 0, 0, 60, 2, {11.25f, 11.75f}, 0.5f},
      {0, 24, 1, 1440, 2, {7, 19}, 12},  // data stamped at the start of the day, local time one hour on
  };
  for (const Case& c : cases) {
    const SubIntervalFrame f = subIntervalFrame(c.hour, c.shift, c.timeShift, c.minutes, c.splittings);
    const std::vector<float> got = centres(f);
    ASSERT_EQ(got.size(), c.want.size()) << c.minutes << " " << c.splittings;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-5);
    EXPECT_FLOAT_EQ(f.length, c.length);
  }
}

// A north-south wall of 1000 m on flat ground of 100 m cells.
struct WallTerrain {
  static constexpr int kRows = 4;
  std::ostringstream console;
  FloatMatrix elevation, zones, shadow;
  ShadowTerrain terrain;
  ShadowScratch scratch;

  WallTerrain(int cols, int wallColumn) {
    elevation = FloatMatrix::allocate(console, kRows, cols, "row\n");
    zones = FloatMatrix::allocate(console, kRows, cols, "row\n");
    shadow = FloatMatrix::allocate(console, kRows, cols, "row\n");
    zones.fill(1.0f);
    for (int r = 1; r <= kRows; ++r) elevation[r][wallColumn] = 1000.0f;
    terrain = ShadowTerrain{&elevation, &zones, -9999.0f, 1000.0f, kRows, cols};
    scratch.reserveFor(kRows, cols);
  }
};

TEST(CastShadows, WallShadesExactlyTheCellsItsRaysGive) {
  const double east = kPi / 2, west = 3 * kPi / 2;
  struct Case {
    const char* what;
    double azimuth, elevation;
    int cols, wall, firstShaded, lastShaded;
  } cases[] = {
      // High sun, 45 deg: the ray climbs 100 m a cell, so the 9 cells before the wall are shaded.
      {"east, 45 deg", east, kPi / 4, 30, 25, 16, 24},
      {"west, 45 deg", west, kPi / 4, 30, 5, 6, 14},
      // Low sun, 0.2 rad: 20.27 m a cell, 49 cells; the farthest blocked ray marks them all.
      {"east, 0.2 rad", east, 0.2, 80, 70, 21, 69},
  };
  for (const Case& c : cases) {
    WallTerrain w(c.cols, c.wall);
    castShadows(c.azimuth, c.elevation, 100.0f, w.terrain, w.shadow, w.scratch);
    const ShadowRay ray = shadowRayOf(c.azimuth, c.elevation, 100.0f, WallTerrain::kRows, c.cols);
    EXPECT_FALSE(ray.rowsMajor) << c.what;
    EXPECT_EQ(ray.minor, 0) << c.what;
    // The border row towards the sun ends every ray at once, so it is never shaded.
    const int borderRow = ray.rowStep == 1 ? 1 : WallTerrain::kRows;
    for (int r = 1; r <= WallTerrain::kRows; ++r)
      for (int col = 1; col <= c.cols; ++col) {
        const bool want = r != borderRow && col >= c.firstShaded && col <= c.lastShaded;
        EXPECT_EQ(w.shadow[r][col], want ? 1.0f : 0.0f) << c.what << " row " << r << " col " << col;
      }
  }
}

TEST(CastShadows, RayGeometryTakesTheAxisNearerTheSunAndItsQuadrant) {
  struct Case {
    double azimuth;
    int columnStep, rowStep;
    bool rowsMajor;
  } cases[] = {{0.3, 1, 1, true}, {1.2, 1, 1, false}, {2.8, 1, -1, true}, {3.5, -1, -1, true},
               {4.5, -1, -1, false}, {5.0, -1, 1, false}, {6.0, -1, 1, true}};
  for (const Case& c : cases) {
    const ShadowRay ray = shadowRayOf(c.azimuth, 0.5, 100.0f, 40, 60);
    EXPECT_EQ(ray.columnStep, c.columnStep) << c.azimuth;
    EXPECT_EQ(ray.rowStep, c.rowStep) << c.azimuth;
    EXPECT_EQ(ray.rowsMajor, c.rowsMajor) << c.azimuth;
    const double cs = std::cos(c.azimuth), sn = std::sin(c.azimuth);
    const double along = c.rowsMajor ? std::fabs(100.0 / cs) : std::fabs(100.0 / sn);
    EXPECT_NEAR(ray.rise, along * std::tan(0.5), 1e-3) << c.azimuth;
    EXPECT_EQ(ray.minor, c.rowsMajor ? static_cast<int>(std::fabs(40 * sn / cs))
                                     : static_cast<int>(std::fabs(60 * cs / sn)));
  }
}

// The low sun's shadows cell by cell, farthest from the sun first: each
// cell not yet shaded traces its ray, and a blocked ray shades what it passed.
void lowSunCellByCell(const ShadowRay& ray, const ShadowTerrain& t, FloatMatrix& shadow) {
  const FloatMatrix& zones = *t.zones;
  std::vector<int> rows(static_cast<std::size_t>(t.nrows + t.ncols) + 2), cols(rows.size());
  const int r0 = ray.rowStep == 1 ? t.nrows : 1, dr = ray.rowStep == 1 ? -1 : 1;
  const int c0 = ray.columnStep == 1 ? 1 : t.ncols, dc = ray.columnStep == 1 ? 1 : -1;
  for (int i = 0; i < t.nrows; ++i)
    for (int j = 0; j < t.ncols; ++j) {
      const int r = r0 + i * dr, c = c0 + j * dc;
      if (zones[r][c] == t.nodata || shadow[r][c] >= 0.5f) continue;
      std::size_t n = 0;
      const bool shaded = traceShadowRay(ray, t, r, c, [&](int rr, int cc) {
        rows[n] = rr;
        cols[n] = cc;
        ++n;
      });
      if (shaded)
        for (std::size_t k = 0; k + 1 < n; ++k)
          shadow[rows[k]][cols[k]] = zones[rows[k]][cols[k]] > 0.0f ? 1.0f : t.nodata;
    }
}

TEST(CastShadows, LowSunShadesAsCellByCellInEveryQuadrantAtAnyThreadCount) {
  // Rough ground, cells of sub-basin 0 and cells outside the area among the others.
  std::ostringstream console;
  const int nr = 37, nc = 41;
  FloatMatrix elevation = FloatMatrix::allocate(console, nr, nc, "row\n");
  FloatMatrix zones = FloatMatrix::allocate(console, nr, nc, "row\n");
  FloatMatrix shadow = FloatMatrix::allocate(console, nr, nc, "row\n");
  FloatMatrix want = FloatMatrix::allocate(console, nr, nc, "row\n");
  for (int r = 1; r <= nr; ++r)
    for (int c = 1; c <= nc; ++c) {
      elevation[r][c] = static_cast<float>((r * 37 + c * 91 + r * c * 13) % 600);
      zones[r][c] = (r * 5 + c) % 19 == 0 ? -9999.0f : (r + c * 3) % 23 == 0 ? 0.0f : 1.0f;
    }
  const ShadowTerrain terrain{&elevation, &zones, -9999.0f, 600.0f, nr, nc};
  ShadowScratch scratch;
  scratch.reserveFor(nr, nc);
  const test::TeamsOnSmallGrids teams;
  for (const double azimuth : {0.3, 1.2, 2.8, 3.5, 4.5, 5.0, 6.0}) {
    const double elevationAngle = 0.12;
    want.fill(0.0f);
    lowSunCellByCell(shadowRayOf(azimuth, elevationAngle, 100.0f, nr, nc), terrain, want);
    int shaded = 0;
    for (int r = 1; r <= nr; ++r)
      for (int c = 1; c <= nc; ++c) shaded += want[r][c] == 1.0f ? 1 : 0;
    EXPECT_GT(shaded, 50) << azimuth;
    for (const int threads : {1, 3, 8}) {
      shadow.fill(0.0f);
      const int before = omp_get_max_threads();
      omp_set_num_threads(threads);
      castShadows(azimuth, elevationAngle, 100.0f, terrain, shadow, scratch);
      omp_set_num_threads(before);
      int differing = 0;
      for (int r = 1; r <= nr; ++r)
        for (int c = 1; c <= nc; ++c) differing += std::memcmp(&shadow[r][c], &want[r][c], sizeof(float)) != 0;
      EXPECT_EQ(differing, 0) << "azimuth " << azimuth << ", " << threads << " threads";
    }
  }
}

TEST(CastShadows, HighSunGivesTheSameShadowsAtAnyThreadCount) {
  // A ridge of random-looking heights: the parallel rays must not depend on their order.
  WallTerrain w(50, 25);
  for (int r = 1; r <= WallTerrain::kRows; ++r)
    for (int c = 1; c <= 50; ++c) w.elevation[r][c] = static_cast<float>((r * 37 + c * 91) % 400);
  w.terrain.maxElevation = 400.0f;
  const test::TeamsOnSmallGrids teams;
  std::vector<float> first;
  for (int threads : {1, 4}) {
    w.shadow.fill(0.0f);
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    castShadows(2.1, 0.5, 100.0f, w.terrain, w.shadow, w.scratch);
    omp_set_num_threads(before);
    std::vector<float> got;
    for (int r = 1; r <= WallTerrain::kRows; ++r)
      for (int c = 1; c <= 50; ++c) got.push_back(w.shadow[r][c]);
    if (first.empty()) {
      first = got;
      EXPECT_GT(std::count(got.begin(), got.end(), 1.0f), 10) << "the ridge casts shadows";
    } else {
      EXPECT_EQ(got, first);
    }
  }
}

}  // namespace
}  // namespace tarnu
