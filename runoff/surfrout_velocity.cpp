// Per-cell velocity and friction of overland flow.
#include "runoff/surfrout_velocity.h"

#include <algorithm>
#include <cmath>

namespace tarnu {

namespace {

bool positiveFinite(double x) { return x > 0.0 && std::isfinite(x); }

// Drag coefficient of a stem at its Reynolds number [-].
double stemDrag(double reynolds, double cwr) {
  // At 800 the power law gives about 1.0, so it meets the constant of the next range almost
  // without a jump.
  if (reynolds < 800.0) return 3.07 * std::pow(reynolds, -0.168);
  if (reynolds < 8000.0) return 1.0;
  if (reynolds < 10000.0) return 1.2;
  return cwr;
}

// Fixed-point iteration of v = k(M, R) R^0.66667 s with R from the demand at
// the mean M of the last two velocities. Returns the last velocity; R and k
// are those of the last iteration. No velocity, no depth: the flow stands.
double iterateVelocity(const FrictionCell& cell, double vStart, double I, double cellSize, double c,
                       const VelocitySettings& s, double& R, double& k) {
  // Both start equal, so the first mean is vStart itself; later means of two velocities damp the
  // swings of the iteration.
  double before = vStart, v = vStart;
  for (int n = 0; n < s.maxStepsVelocity; ++n) {
    const double m = (v + before) / 2.0;
    double next = 0.0;
    if (m > 0.0) {
      R = I / m / cellSize * c;
      k = stricklerValue(cell, m, R, s);
      next = k * std::pow(R, kDepthExponent) * cell.rootSlope;
    } else {
      R = 0.0;
    }
    const double change = std::fabs(next - v);
    before = v;
    v = next;
    if (change <= s.maxErrorVelocity) break;
  }
  return v;
}

// Shear stress of the flow [N/m2] at depth R [m], root of the slope rootSlope
// [-] and Strickler values k of the flow and K of the soil [m^(1/3)/s].
double rillShear(double R, double rootSlope, double k, double K) {
  return R * kWaterUnitWeight * rootSlope * rootSlope * std::pow(k / K, 1.5);
}

}  // namespace

double frictionConserving(double v, double R, double cover, const SurfaceLanduse& u) {
  const double re = v * R * kSheetReynoldsFactor;
  const double* abc = re >= 20000.0 ? u.coeff2 : u.coeff1;
  const double f = abc[0] * std::pow(100.0 * cover, abc[1]) / std::pow(re, abc[2]);
  // Zero cover or standing water can make f zero or infinite; the land use's K then stands in, so
  // no such value reaches the velocity.
  return positiveFinite(f) && positiveFinite(1.0 / f) ? 1.0 / f : u.K;
}

double frictionNonconserving(double v, double R, double rootSlope, double stemDiameter, const SurfaceLanduse& u,
                             const VelocitySettings& s) {
  const double D = stemDiameter;
  if (!(R > 0.0)) return u.K;
  double fCrop = 0.0;
  if (D >= 0.001 && R >= s.minCropFlowDepth && v > 0.0) {
    const double cd = stemDrag(v * D * kStemReynoldsFactor, u.cwr);
    double slope = rootSlope;
    // Caps cd * slope / v² at 0.04, which is 1/25: with v = 0.1 and cd = 1 the slope becomes at
    // most 0.0004.
    if (cd * slope / (v * v) > 0.04) slope = v * v / cd / 25.0;
    double a = 50.0 * D;
    if (a > s.maxErrorANL && s.maxStepsANL > 0) {
      // Starting from 0 rather than from a makes the first change the whole new value, so the loop
      // does not stop early by lying close to the 50 D guess.
      double previous = 0.0;
      for (int n = 0; n < s.maxStepsANL; ++n) {
        const double next = 128.9 * cd * D * std::pow(1.0 + kGravity * a * slope / (0.5 * v * v), -2.14);
        const double change = std::fabs(next - previous);
        previous = next;
        a = next;
        if (change <= s.maxErrorANL) break;
      }
    }
    const double w = std::pow(a / u.ax, -0.48);
    const double b = std::pow(0.24 * std::pow(a, 0.59) * std::pow(cd * D, 0.41) / u.ay, 1.1);
    // At least five diameters keep ay - D positive and e at or below 5/4.
    const double ay = std::max(u.ay, 5.0 * D);
    const double e = ay / (ay - D);
    double fr = v / std::sqrt(kGravity * R);
    if (e * e * e * fr > 0.666) fr = 2.0 / (3.0 * e * e * e);
    // The lower bound matters because fCrop divides by fr squared.
    fr = std::max(0.05, fr);
    double g = 0.6;
    for (int n = 0; n < s.maxStepsANL; ++n) {
      const double next = 2.0 * fr * (g - e) / (g * g - 1.0);
      const double change = std::fabs(next - g);
      g = next;
      if (change <= 1e-4) break;
    }
    fCrop = 4.0 * R * D / (u.ax * ay) * (2.0 * (1.0 - g) / (fr * fr) + 1.31 * cd * (1.15 * w + 0.5 * b));
    if (!std::isfinite(fCrop)) fCrop = 0.0;
  }
  // Without crop drag the formula below gives K itself.
  if (fCrop == 0.0) return u.K;
  const double r3 = std::pow(R, kThirdExponent);
  // The resistances of soil and crop add up before the sum is turned back into a Strickler value,
  // so a positive fCrop gives a value below K.
  const double k2 = kEightGravity / ((kEightGravity / (u.K * u.K * r3) + fCrop) * r3);
  const double k = k2 > 0.0 ? std::sqrt(k2) : 0.001;
  return std::isfinite(k) ? k : u.K;
}

double stricklerValue(const FrictionCell& cell, double v, double R, const VelocitySettings& s) {
  switch (cell.landuse.cultivation) {
    case kConserving:
      return frictionConserving(v, R, cell.cover, cell.landuse);
    case kNonconserving:
      return frictionNonconserving(v, R, cell.rootSlope, cell.stemDiameter, cell.landuse, s);
    default:
      return cell.landuse.K;
  }
}

// Solves for velocity and depth on the whole width, again on a narrowed width if the shear reaches
// the critical value, then caps the depth at the water present. k is the caller's and carries the
// last friction value out.
DirectionFlow directionFlow(const FrictionCell& cell, double vStart, double I, double d0, double cellSize,
                            double criticalShear, const VelocitySettings& s, double& k) {
  DirectionFlow out;
  // A start at 0 would stay there, as iterateVelocity takes a zero mean for standing water.
  const double start = vStart > 0.0 ? vStart : kStartVelocity;
  double R = 0.0;
  double v = iterateVelocity(cell, start, I, cellSize, 1.0, s, R, k);
  double c = 1.0;
  // The shear stress matters only where rills may concentrate the flow.
  if (s.concentrationFactor > 1.0 && rillShear(R, cell.rootSlope, k, cell.landuse.K) >= criticalShear) {
    c = s.concentrationFactor;
    v = iterateVelocity(cell, v, I, cellSize, c, s, R, k);
  }
  // R / c is the depth spread over the whole cell and cannot exceed d0. With d0 = 0.01 m and c =
  // 2, R is held at 0.02 m, and from here velocity and friction alone are iterated.
  if (R / c > d0) {
    R = d0 * c;
    const double rp = std::pow(R, kDepthExponent);
    k = stricklerValue(cell, v, R, s);
    double current = k * rp * cell.rootSlope;
    for (int n = 1;; ++n) {
      const double next = stricklerValue(cell, current, R, s) * rp * cell.rootSlope;
      const double change = std::fabs(next - current);
      current = next;
      // The evaluation before the loop counts as the first step, so a limit of 10 allows nine more
      // here; at least one is made whatever the limit.
      if (change <= s.maxErrorVelocity || n + 1 >= s.maxStepsVelocity) break;
    }
    v = current;
  }
  if (R < kShallowestFlow || !std::isfinite(v) || !std::isfinite(R)) {
    R = 0.0;
    v = 0.0;
  }
  out.v = v;
  out.R = R;
  out.c = c;
  // The flow fills the cell width divided by c: 10 m, 0.2 m/s, R = 0.02 m and c = 2 give 0.02
  // m3/s.
  out.F = cellSize * v * R / c;
  return out;
}

void limitToVolume(double F[9], double F0, double d0, double area, double stepSeconds) {
  if (!(F0 > 0.0)) return;
  // Ratio of the water available per second to the demand: 100 m2 with 0.01 m over 100 s supply
  // 0.01 m3/s, so a total of 0.04 scales every direction by 0.25 and keeps their proportions.
  const double e = area * d0 / stepSeconds / F0;
  if (e >= 1.0) return;
  for (int k = 1; k <= 8; ++k)
    if (F[k] > 0.0) F[k] *= e;
}

}  // namespace tarnu

namespace tarnu {

double subStepLength(double stepSeconds, double D, double minSub, double maxSub) {
  // One more than the whole number of crossing times keeps a below D: 3600 s with D = 500 s gives
  // 8 parts of 450 s. A very large D leaves the step whole.
  const double a = stepSeconds / (std::trunc(stepSeconds / D) + 1.0);
  // minSub wins even over maxSub, so the result need not divide the step evenly; passLength
  // shortens the last pass.
  return minSub > a ? minSub : std::min(maxSub, a);
}

double passLength(double stepSeconds, double elapsed, double subStep, double minSub) {
  // A remainder of up to half of minSub gets no pass of its own, and 0 tells the caller that the
  // step is done: with minSub = 10 s, a 3600 s step ends at 3595 s.
  if (!(elapsed < stepSeconds - 0.5 * minSub)) return 0.0;
  return std::min(subStep, stepSeconds - elapsed);
}

}  // namespace tarnu
