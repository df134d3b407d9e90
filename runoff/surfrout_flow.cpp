// Per-cell geometry of overland flow.
#include "runoff/surfrout_flow.h"

#include <cmath>

namespace tarnu {

namespace {

// Stands for a neighbour that does not count. It lies far below real gradients, so it wins only
// where no neighbour counts; the slope returned is then -9999 with direction 1.
constexpr float kNoGradient = -9999.0f;
constexpr double kNoShare = 1e-4;       // shares below this are dropped [-]
constexpr double kSmallestDrop = 1e-5;  // [m]

bool isDiagonal(int k) { return k % 2 == 0; }
int clockwise(int k) { return k == 8 ? 1 : k + 1; }
int counterClockwise(int k) { return k == 1 ? 8 : k - 1; }

// A missing cardinal height in the central differences: mirrored through the cell, else the cell's own.
float cardinalHeight(const Neighbourhood& n, int k) {
  if (n.slopeCounts[k]) return n.h[k];
  const int opposite = k > 4 ? k - 4 : k + 4;
  return n.slopeCounts[opposite] ? 2.0f * n.h[0] - n.h[opposite] : n.h[0];
}

void normalise(FlowShares& s) {
  double z = 0.0;
  for (int k = 1; k <= 8; ++k) z += s.W[k];
  // Shares that are all 0 stay 0 instead of becoming 0/0.
  if (z > 0.0)
    for (int k = 1; k <= 8; ++k) s.W[k] /= z;
}

}  // namespace

FlowDescent steepestDescent(const Neighbourhood& n, float cellSize) {
  float g[9];
  g[0] = kNoGradient;
  for (int k = 1; k <= 8; ++k) {
    if (!n.slopeCounts[k]) {
      g[k] = kNoGradient;
      continue;
    }
    const float drop = n.h[0] - n.h[k];
    g[k] = isDiagonal(k) ? static_cast<float>(drop / (1.414 * cellSize)) : drop / cellSize;
  }
  FlowDescent out;
  int best = 1;
  // The strict comparison keeps the lowest direction among equal gradients.
  for (int k = 2; k <= 8; ++k)
    if (g[k] > g[best]) best = k;
  out.slope = g[best];
  out.mainDirection = best;
  out.aspect = (best - 1) * 45.0;
  int ties = 0;
  // A best direction of 2..8 matches itself here, so one match alone is no tie.
  for (int k = 2; k <= 8; ++k)
    if (g[k] == g[best]) ++ties;
  if (ties >= 2) {
    // t is the rise towards the east and o the rise towards the north; the aspect points down the
    // opposite way. With t = o > 0 the ground rises to the north-east: -45 + 180 + 90 = 225,
    // south-west.
    const double t = (cardinalHeight(n, 3) - cardinalHeight(n, 7)) / (2.0 * cellSize);
    const double o = (cardinalHeight(n, 1) - cardinalHeight(n, 5)) / (2.0 * cellSize);
    if (t != 0.0)
      out.aspect = std::atan(o / t) * (-57.29577951307855) + 180.0 + 90.0 * t / std::fabs(t);
    else
      out.aspect = o > 0.0 ? 180.0 : 0.0;
  }
  return out;
}

int sectorOfAspect(double aspect) {
  if (aspect >= 337.5 || aspect < 22.5) return 1;
  // The cast truncates: aspect 100 gives 77.5 / 45 = 1.7, so 1 + 2 = sector 3.
  return static_cast<int>((aspect - 22.5) / 45.0) + 2;
}

FlowShares sectorShares(double aspect, const Neighbourhood& n, bool singleDirection, bool curvatureNotPositive) {
  FlowShares s;
  s.type = kInteriorCell;
  const int sector = sectorOfAspect(aspect);
  double delta = aspect - 45.0 * (sector - 1);
  // Sector 1 spans north, so aspect 350 gives 350 - 360 = -10 and delta stays within 22.5 degrees
  // of the sector's centre.
  if (delta > 22.5) delta -= 360.0;
  const double r = kShareRadiansPerDegree;
  const double cd = std::cos(delta * r);
  double L = cd, K = 0.0, J = 0.0;
  if (delta > 0.0) {
    K = std::fabs(cd * std::cos((45.0 - delta) * r));
    J = std::fabs(cd * std::sin((45.0 - delta) * r));
  } else {
    K = std::fabs(cd * std::sin((45.0 + delta) * r));
    J = std::fabs(cd * std::cos((45.0 + delta) * r));
  }
  if (L < kNoShare) L = 0.0;
  if (K < kNoShare) K = 0.0;
  if (J < kNoShare) J = 0.0;
  if (singleDirection) K = J = 0.0;
  const double p = L + K + J;
  s.mainDirection = sector;
  if (p > 0.0) {
    s.W[sector] = L / p;
    // At delta 0, L = 1 and K = J = 0.707 give 0.414, 0.293 and 0.293. Without the side shares
    // only 0.414 is set, and normalise below raises it to 1.
    if (curvatureNotPositive) {
      s.W[counterClockwise(sector)] = K / p;
      s.W[clockwise(sector)] = J / p;
    }
  }
  for (int k = 1; k <= 8; ++k)
    if (s.W[k] > 0.0 && n.h[0] - n.h[k] < 0.0f) s.W[k] = 0.0;
  double z = 0.0;
  for (int k = 1; k <= 8; ++k) z += s.W[k];
  // The result then carries the type kEdgeCell, not kInteriorCell.
  if (z == 0.0) return dropShares(n, singleDirection);
  normalise(s);
  return s;
}

FlowShares dropShares(const Neighbourhood& n, bool singleDirection) {
  FlowShares s;
  s.type = kEdgeCell;
  for (int k = 1; k <= 8; ++k) {
    if (!n.sameZone[k]) continue;
    const double drop = n.h[0] - n.h[k];
    // Equal drops of 0.2 m to N and NE weigh 0.2 and 0.141, which normalise turns into 0.586 and
    // 0.414.
    if (drop > kSmallestDrop) s.W[k] = isDiagonal(k) ? drop / 1.4142135 : drop;
  }
  int best = 0;
  for (int k = 1; k <= 8; ++k)
    if (s.W[k] > 0.0 && (best == 0 || s.W[k] > s.W[best])) best = k;
  s.mainDirection = best;
  if (singleDirection) {
    // With no drop found best is 0, which matches no k, so the shares all stay 0.
    for (int k = 1; k <= 8; ++k) s.W[k] = k == best ? 1.0 : 0.0;
  } else {
    normalise(s);
  }
  return s;
}

FlowShares flowShares(int type, double slope, double aspect, const Neighbourhood& n, bool singleDirection,
                      bool curvatureNotPositive) {
  if (type == kRiverCell) {
    FlowShares s;
    s.type = kRiverCell;
    return s;
  }
  // A sink's negative slope also goes this way; sectorShares strikes out uphill shares and falls
  // back on dropShares if none is left.
  if (type == kInteriorCell && slope != 0.0) return sectorShares(aspect, n, singleDirection, curvatureNotPositive);
  return dropShares(n, singleDirection);
}

int stableShareCount(const double before[9], const double after[9]) {
  int count = 0;
  for (int k = 1; k <= 8; ++k)
    if (std::fabs(before[k] - after[k]) <= kStableShareChange) ++count;
  return count;
}

float planCurvature(const float z[10], float cellSize) {
  const float l2 = cellSize * cellSize;
  const float d = ((z[4] + z[6]) / 2.0f - z[5]) / l2;
  const float e = ((z[2] + z[8]) / 2.0f - z[5]) / l2;
  const float f = (z[3] + z[7] - z[1] - z[9]) / (4.0f * l2);
  const float g = (z[6] - z[4]) / (2.0f * cellSize);
  const float h = (z[2] - z[8]) / (2.0f * cellSize);
  // Without a gradient the division below would be 0/0.
  if (g == 0.0f && h == 0.0f) return 0.0f;
  // Positive where the ground rises to both sides of the flow line: falling east with g = -0.1, h
  // = 0 and e = 0.005 gives 2 * e = 0.01.
  return 2.0f * (d * h * h + e * g * g - f * g * h) / (g * g + h * h);
}

}  // namespace tarnu
