// Regression regions and region weights.
#include "control/region_weights.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "framework/errors.h"
#include "framework/gridpool.h"
#include "framework/modelobject.h"

namespace tarnu {

// Computes, for each cell of a model grid, how strongly its own region and up to two nearby ones
// count. SetupRegressionRegions drives the work: it finds the region grid, reads the transition
// distance, ranks the regions, creates as many grids as the region count calls for, has
// MakeRegionWeightGrids fill them and then writes them. The filling step calls blendRegions for
// each valid cell. RegionWeightGrids carries the state between these steps, so distance, ranking
// and grids must be set before filling. ReleaseRegionWeightGrids ends the cycle.
double effectiveTransitionDistance(double transitionDistance) {
  return transitionDistance <= 0.0 ? kMinTransitionDistance : transitionDistance;
}

namespace {

struct Cell {
  int row = 0;
  int col = 0;
};

double distanceBetween(int r1, int c1, int r2, int c2) {
  const double dr = r1 - r2;
  const double dc = c1 - c2;
  return std::sqrt(dr * dr + dc * dc);
}

// Weight of the own region from the distance [cells] to the nearest other one.
float ownWeight(float nearest, double D) {
  // Rises linearly from 0.5 at the border to 1 at distance D: with D = 4 and nearest = 1 it is 1 /
  // 8 + 0.5 = 0.625.
  const double w = static_cast<double>(nearest) / (2.0 * D) + 0.5;
  return static_cast<float>(std::clamp(w, 0.5, 1.0));
}

}  // namespace

// Scans the circle of radius D once, keeping the nearest cell of two other regions. With one
// neighbour the own weight is linear in the distance; with two, all three weights come from the
// formula at the end.
RegionBlend blendRegions(const FloatMatrix& regions, int nrows, int ncols, float nodata, int row, int col,
                         double D, int regionCount) {
  RegionBlend b;
  if (regionCount <= 1) return b;
  const float own = regions[row][col];
  // The weights hold the distances found so far until they are turned into weights.
  float w1 = static_cast<float>(D);
  // Starting at D makes a cell with no other region in reach come out with an own weight of
  // exactly 1.
  float w2 = w1;
  float w3 = w1;
  float r2 = 0.0f;
  float r3 = 0.0f;
  Cell near2;
  Cell near3;
  const int reach = static_cast<int>(std::floor(D));
  for (int rr = std::max(1, row - reach); rr <= std::min(nrows, row + reach); ++rr) {
    const double dr = row - rr;
    // Half the width of the circle in this row: D = 2.5 and dr = 2 give sqrt(2.25) = 1.5, so one
    // column to each side. As |dr| never exceeds D, the root stays real.
    const int h = static_cast<int>(std::floor(std::sqrt(D * D - dr * dr)));
    for (int cc = std::max(1, col - h); cc <= std::min(ncols, col + h); ++cc) {
      const float v = regions[rr][cc];
      // The negated comparison also skips NaN cells.
      if (v == own || !(v > nodata)) continue;
      // Distances are compared in whole cells, so a diagonal neighbour (1.41) counts as 1; on a
      // tie the cell scanned later is remembered.
      const float dist = static_cast<float>(std::trunc(distanceBetween(row, col, rr, cc)));
      // 0 can mark a free slot because region codes start at 1.
      if (r2 == 0.0f) r2 = v;
      if (v == r2) {
        if (w1 >= dist) {
          w1 = w2 = dist;
          near2 = {rr, cc};
        }
        continue;
      }
      if (r3 == 0.0f) r3 = v;
      if (v == r3) {
        if (w3 >= dist) {
          w3 = dist;
          near3 = {rr, cc};
        }
      } else if (w3 > w2) {  // a fourth region takes the place of the farther one
        if (w3 > dist) {
          r3 = v;
          w3 = dist;
          near3 = {rr, cc};
        }
      } else if (w2 > dist) {
        // w1 is left as it is here; this branch needs a third region, and then the weights are
        // recomputed from near2 and near3.
        r2 = v;
        w2 = dist;
        near2 = {rr, cc};
      }
    }
  }
  b.region2 = r2;
  b.weight1 = ownWeight(w1, D);
  if (regionCount == 2) {
    b.weight2 = 1.0f - b.weight1;
    return b;
  }
  b.region3 = r3;
  if (!(r3 > 0.0f)) {
    b.weight3 = 0.0f;
    b.weight2 = r2 > 0.0f ? 1.0f - b.weight1 : 0.0f;
    return b;
  }
  const double d2 = distanceBetween(row, col, near2.row, near2.col);
  const double d3 = distanceBetween(row, col, near3.row, near3.col);
  auto positive = [](double x) { return x > 0.0 ? x : 1.0; };
  // The remembered cells can lie exactly D away, which would make this 0; positive() then puts 1
  // in its place, so the division below holds.
  const double a = positive(D - std::min(d2, d3));
  const double bb = positive(d2 + D);
  const double e = positive(d3 + D);
  const double m = std::min({a, bb, e});
  // s is at most 0.45 / D and 1 / a at least 1 / D, so total stays above 0. Example: D = 4, d2 =
  // 1, d3 = 2 give a = 3, bb = 5, e = 6, s = 0.0886 and weights of about 0.56, 0.26 and 0.18.
  const double s = (0.9 - 0.5 * std::cos(m / D * 1.5707963)) / (2.0 * D);
  const double p1 = std::max(0.0, 1.0 / a - s);
  const double p2 = std::max(0.0, 1.0 / bb - s);
  const double p3 = std::max(0.0, 1.0 / e - s);
  const double total = p1 + p2 + p3;
  b.weight1 = static_cast<float>(p1 / total);
  b.weight2 = static_cast<float>(p2 / total);
  // Float rounding could push the sum past 1 and make weight3 negative.
  if (b.weight1 + b.weight2 > 1.0f) b.weight2 = 1.0f - b.weight1;
  b.weight3 = 1.0f - (b.weight1 + b.weight2);
  return b;
}

double ReadTransitionDistance(modelobject& m) {
  std::FILE* own = std::fopen(m.controlFilePath.c_str(), "r");
  if (own == nullptr) {
    const std::string reason = openFailureReason();
    m.console() << "error opening " << m.controlFilePath << "\n" << reason;
    throwCode(kErrControlCopyOpen);
  }
  std::FILE* const before = m.controlFile;
  m.controlFile = own;
  double distance = 0.0;
  try {
    m.SeekSection("[region_transition_distance]", true);
    // 0 or below stands for the shortest distance; NaN or an infinity for none.
    m.ReadValue(own, "%lf", &distance, "transition distance (if using a region grid) ", Bounds::any());
  } catch (...) {
    // Restoring the pointer before rethrowing keeps m from holding a closed file.
    std::fclose(own);
    m.controlFile = before;
    throw;
  }
  m.controlFile = before;
  if (std::fclose(own) != 0) {
    m.console() << "error closing " << m.controlFilePath << "\n";
    throwCode(kErrClose);
  }
  return distance;
}

// A fraction counts by its whole part, as the ranking reads it.
Holds regionCodes() { return Holds::values().atLeast(1.0).below(kMaxZoneCode + 1.0); }

Holds neighbourRegionCodes() { return Holds::values().wholeNumbers().atLeast(0.0).atMost(kMaxZoneCode); }

Holds regionWeights() { return Holds::values().within(Bounds::share()); }

void SetupRegressionRegions(modelobject& m, RegionWeightGrids& grids, int& standardGridCount) {
  grids.regions = nullptr;
  grids.regionsIndex = 0;
  grids.ranking = RegionRanking{};
  // A null grid is what tells the filling step to skip that output.
  for (DerivedGrid* g : {&grids.weights1, &grids.regions2, &grids.weights2, &grids.regions3, &grids.weights3})
    g->grid = nullptr;
  const int index = m.FindGrid("regression_regions", regionCodes());
  if (index == 0) return;
  grids.transitionDistance = ReadTransitionDistance(m);
  grids.regionsIndex = index;
  grids.regions = (*m.gridPool)[index].grid;
  const FloatMatrix* zones = (*m.gridPool)[1].grid;
  if (zones == nullptr || zones->empty()) zones = requireGridData(m, "[zone_grid]", zoneCodes());
  const std::string regionFile = (*m.gridPool)[index].fileName;
  grids.ranking = RankRegions(m.console(), *zones, *grids.regions, regionFile, m.objectName, m.ncols, m.nrows,
                              m.nodata);
  const int count = grids.ranking.regionCount;

  struct Planned {
    DerivedGrid* grid;
    const char* suffix;
    const char* name;
    // Smallest region count that needs the grid: one region gets only weights1, two add regions2
    // and weights2, three or more get all five.
    int fromCount;
  };
  const Planned planned[] = {{&grids.weights1, ".$w1", "regression_weights1", 1},
                             {&grids.regions2, ".$r2", "regression_regions2", 2},
                             {&grids.weights2, ".$w2", "regression_weights2", 2},
                             {&grids.regions3, ".$r3", "regression_regions3", 3},
                             {&grids.weights3, ".$w3", "regression_weights3", 3}};
  for (const Planned& p : planned)
    if (count >= p.fromCount)
      createDerivedGrid(m, *p.grid, regionFile, p.suffix, p.name, standardGridCount, kNoFreeGridMessage);
  MakeRegionWeightGrids(m, grids);
  for (const Planned& p : planned)
    if (count >= p.fromCount) writeGridOnce(m, p.grid->poolIndex);
}

void MakeRegionWeightGrids(modelobject& m, RegionWeightGrids& grids) {
  m.console() << "generating region weight grids\n";
  grids.transitionDistance = effectiveTransitionDistance(grids.transitionDistance);
  // From here on the distance is in cells: 500 with a cell size of 100 gives 5. The minimum
  // applied above keeps D from being 0, by which the weights divide.
  const double D = grids.transitionDistance / static_cast<double>(m.cellSize);
  const FloatMatrix& zones = *(*m.gridPool)[1].grid;
  FloatMatrix& R1 = *grids.regions;
  const int nrows = m.nrows;
  const int ncols = m.ncols;
  const float nodata = m.nodata;
  const int count = grids.ranking.regionCount;
  // The whole grid is masked before any blending, because blendRegions also looks at rows the main
  // loop has not reached yet. This changes the pool's region grid in place.
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c)
      if (!(zones[r][c] > nodata)) R1[r][c] = nodata;

  FloatMatrix* W1 = grids.weights1.grid;
  FloatMatrix* R2 = grids.regions2.grid;
  FloatMatrix* W2 = grids.weights2.grid;
  FloatMatrix* R3 = grids.regions3.grid;
  FloatMatrix* W3 = grids.weights3.grid;
  auto put = [](FloatMatrix* g, int r, int c, float v) {
    if (g != nullptr) (*g)[r][c] = v;
  };
  for (int r = 1; r <= nrows; ++r) {
    const ColumnRange range = m.validColumnRange != nullptr ? m.validColumnRange[r] : ColumnRange{1, ncols};
    for (int c = std::max(range.first, 1); c <= std::min(range.last, ncols); ++c) {
      if (!(zones[r][c] > nodata)) {
        R1[r][c] = nodata;
        for (FloatMatrix* g : {W1, R2, W2, R3, W3}) put(g, r, c, nodata);
        continue;
      }
      const RegionBlend b = blendRegions(R1, nrows, ncols, nodata, r, c, D, count);
      put(W1, r, c, b.weight1);
      put(R2, r, c, b.region2);
      put(W2, r, c, b.weight2);
      put(R3, r, c, b.region3);
      put(W3, r, c, b.weight3);
    }
    m.console() << ".";
  }
  m.console() << "\n";
}

void ReleaseRegionWeightGrids(modelobject& m, RegionWeightGrids& grids) {
  for (DerivedGrid* g : {&grids.weights1, &grids.regions2, &grids.weights2, &grids.regions3, &grids.weights3}) {
    // Only entries with a pool index were created; the others are just reset.
    if (g->poolIndex > 0) m.ReleaseGrid(g->poolIndex);
    *g = DerivedGrid{};
  }
  // The region grid itself is not released here, only the pointer to it is dropped.
  grids.regions = nullptr;
  grids.regionsIndex = 0;
  grids.ranking = RegionRanking{};
}

}  // namespace tarnu
