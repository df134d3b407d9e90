// Overland-flow velocity and friction kernels against hand-computed values.
#include <gtest/gtest.h>

#include <cmath>

#include "runoff/surfrout_velocity.h"

namespace tarnu {
namespace {

TEST(SurfaceFriction, ByCultivation) {
  SurfaceLanduse u;
  u.K = 10.0;
  u.coeff1[0] = 10.0, u.coeff1[1] = 0.5, u.coeff1[2] = 0.2;
  u.coeff2[0] = 2.0, u.coeff2[1] = 1.0, u.coeff2[2] = 0.5;
  // Re = 4e6 * 0.1 * 0.001 = 400: f = 10 * 25^0.5 / 400^0.2 = 50 / 3.31445 = 15.0855.
  EXPECT_NEAR(frictionConserving(0.1, 0.001, 0.25, u), 1.0 / 15.0855, 1e-5);
  // Re = 40000: f = 2 * 25 / 200 = 0.25.
  EXPECT_NEAR(frictionConserving(1.0, 0.01, 0.25, u), 4.0, 1e-12);

  const VelocitySettings s{1e-4, 50, 1e-4, 20, 0.01, 1.0};
  // Stems of 5 mm at 0.1 m/s in 2 cm of water, slope 0.01: Re_d 500, Cd 1.0807, the
  // slope cut to v^2 / Cd / 25, wake length 0.4023 m, backwater ratio 0.3444,
  // f_crop = 0.12082: k = sqrt(78.5272 / ((78.5272 / (100 R^0.3333) + 0.12082) R^0.3333)) = 9.7975.
  EXPECT_NEAR(frictionNonconserving(0.1, 0.02, 0.1, 0.005, u, s), 9.7975, 1e-3);
  // No stem drag: thin stems, shallow flow; the soil's own value.
  EXPECT_NEAR(frictionNonconserving(0.1, 0.02, 0.1, 0.0005, u, s), 10.0, 1e-9);
  EXPECT_NEAR(frictionNonconserving(0.1, 0.005, 0.1, 0.005, u, s), 10.0, 1e-9);

  FrictionCell other;
  other.landuse = u;
  other.landuse.cultivation = kOtherCultivation;
  EXPECT_EQ(stricklerValue(other, 0.3, 0.01, s), 10.0);
}

TEST(SurfaceFriction, GuardsKeepTheValueFinite) {
  SurfaceLanduse u;
  u.K = 12.0;
  u.coeff1[0] = 10.0, u.coeff1[1] = 0.5, u.coeff1[2] = 0.2;
  const VelocitySettings s;
  struct Case {
    int cultivation;
    double v, R, cover;
  };
  // Residue cover 0 (f = 0), no velocity (Re = 0), stems at velocity 0, no depth.
  const Case cases[] = {{kConserving, 0.1, 0.01, 0.0}, {kConserving, 0.0, 0.01, 0.3},
                        {kNonconserving, 0.0, 0.02, 0.3}, {kNonconserving, 0.1, 0.0, 0.3}};
  for (const Case& c : cases) {
    FrictionCell cell;
    cell.landuse = u;
    cell.landuse.cultivation = c.cultivation;
    cell.cover = c.cover;
    cell.stemDiameter = 0.005;
    cell.rootSlope = 0.1;
    EXPECT_EQ(stricklerValue(cell, c.v, c.R, s), 12.0) << c.cultivation << " " << c.v << " " << c.R;
  }
}

TEST(SurfaceVelocity, ConstantFriction_MeetsTheClosedForm) {
  FrictionCell cell;
  cell.landuse.cultivation = kOtherCultivation;
  cell.landuse.K = 10.0;
  cell.rootSlope = std::sqrt(0.01);
  VelocitySettings s;
  s.maxErrorVelocity = 1e-7;
  s.maxStepsVelocity = 500;
  const double cellSize = 25.0, I = 0.01;  // [m], [m3/s]
  double k = 0.0;
  const DirectionFlow f = directionFlow(cell, 0.0, I, 1.0, cellSize, 1e9, s, k);
  const double closed = std::pow(10.0 * 0.1, 1.0 / 1.66667) * std::pow(I / cellSize, 0.66667 / 1.66667);
  EXPECT_NEAR(closed, 0.043734, 1e-6);  // 1^0.6 * 0.0004^0.4
  EXPECT_NEAR(f.v, closed, s.maxErrorVelocity * 10);
  EXPECT_NEAR(f.R, I / closed / cellSize, 1e-5);
  EXPECT_DOUBLE_EQ(f.F, cellSize * f.v * f.R);
  EXPECT_EQ(f.c, 1.0);
}

TEST(SurfaceVelocity, NoSlopeOrNoIterationGivesNoFlow) {
  FrictionCell cell;
  cell.landuse.K = 10.0;
  VelocitySettings s;
  double k = 0.0;
  cell.rootSlope = 0.0;
  const DirectionFlow flat = directionFlow(cell, 0.2, 0.01, 0.05, 25.0, 0.9, s, k);
  EXPECT_EQ(flat.v, 0.0);
  EXPECT_EQ(flat.F, 0.0);
  cell.rootSlope = 0.1;
  s.maxStepsVelocity = 0;
  const DirectionFlow none = directionFlow(cell, 0.2, 0.01, 0.05, 25.0, 0.9, s, k);
  EXPECT_EQ(none.v, 0.0);
  EXPECT_EQ(none.F, 0.0);
}

TEST(SurfaceVelocity, RillsAndDepthLimit) {
  FrictionCell cell;
  cell.landuse.K = 10.0;
  cell.rootSlope = 0.1;
  VelocitySettings s;
  s.maxErrorVelocity = 1e-8;
  s.maxStepsVelocity = 500;
  s.concentrationFactor = 3.0;
  double k = 0.0;
  // Shear stress 0 is always reached: the flow runs in rills three times as deep.
  const DirectionFlow rill = directionFlow(cell, 0.0, 0.01, 1.0, 25.0, 0.0, s, k);
  EXPECT_EQ(rill.c, 3.0);
  const double closed = std::pow(1.0, 1.0 / 1.66667) * std::pow(3.0 * 0.01 / 25.0, 0.66667 / 1.66667);
  EXPECT_NEAR(rill.v, closed, 1e-6);
  EXPECT_NEAR(rill.F, 25.0 * rill.v * rill.R / 3.0, 1e-12);
  // Water only 1 mm deep: the depth is capped at d0 and v = K d0^0.66667 s.
  s.concentrationFactor = 1.0;
  const DirectionFlow shallow = directionFlow(cell, 0.0, 0.01, 0.001, 25.0, 1e9, s, k);
  EXPECT_NEAR(shallow.R, 0.001, 1e-15);
  EXPECT_NEAR(shallow.v, 10.0 * std::pow(0.001, 0.66667) * 0.1, 1e-9);
}

TEST(SurfaceVelocity, VolumeLimitScalesEveryOutflowAlike) {
  double F[9] = {0, 1.0, 0, 1.0, 0, 0, 0, 0, 0};
  // The cell holds 100 m2 * 0.01 m = 1 m3; at 2 m3/s over 100 s it could lose 200 m3.
  limitToVolume(F, 2.0, 0.01, 100.0, 100.0);
  EXPECT_DOUBLE_EQ(F[1], 0.005);
  EXPECT_DOUBLE_EQ(F[3], 0.005);
  double G[9] = {0, 0.001, 0, 0, 0, 0, 0, 0, 0};
  limitToVolume(G, 0.001, 0.01, 100.0, 100.0);
  EXPECT_DOUBLE_EQ(G[1], 0.001);
}

}  // namespace
}  // namespace tarnu

namespace tarnu {
namespace {

struct PassPlan {
  int passes = 0;
  double routed = 0.0;  // [s]
};

PassPlan planOf(double step, double D, double minSub, double maxSub) {
  PassPlan p;
  const double w = subStepLength(step, D, minSub, maxSub);
  for (double len = passLength(step, 0.0, w, minSub); len > 0.0; len = passLength(step, p.routed, w, minSub)) {
    ++p.passes;
    p.routed += len;
  }
  return p;
}

TEST(SurfaceSubSteps, FourCasesOfAnHourlyStep) {
  struct Case {
    double D, minSub, maxSub;
    double w;
    int passes;
  };
  const Case cases[] = {
      {100.0, 10.0, 600.0, 3600.0 / 37.0, 37},  // 3600 / (36 + 1) = 97.3 s
      {1e36, 10.0, 600.0, 600.0, 6},            // nothing moves: the longest sub-step
      {100.0, 1000.0, 1200.0, 1000.0, 4},       // minSubStep above A; the last pass 600 s
      {1e36, 10.0, 700.0, 700.0, 6},            // five of 700 s and one of 100 s
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(subStepLength(3600.0, c.D, c.minSub, c.maxSub), c.w, 1e-9) << c.D << " " << c.minSub;
    const PassPlan p = planOf(3600.0, c.D, c.minSub, c.maxSub);
    EXPECT_EQ(p.passes, c.passes) << c.D << " " << c.maxSub;
    EXPECT_NEAR(p.routed, 3600.0, 1e-6) << c.D << " " << c.maxSub;  // never past the step
  }
  // A step no longer than half the shortest sub-step gets no pass.
  EXPECT_EQ(planOf(4.0, 100.0, 10.0, 600.0).passes, 0);
}

}  // namespace
}  // namespace tarnu
