// Hydraulic tables of a soil layer and their three look-ups.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "control/soil_type.h"

namespace tarnu {
namespace {

// One layer (plus layer 0) with these van Genuchten–Mualem parameters, tables built.
SoilType layerOf(double thetaS, double thetaR, double alpha, double n, double m, double tau) {
  // The arrays are sized by allocateLayers() before they are filled, and the tables are built last
  // because they are computed from the parameters. Layer 0 gets the same values as layer 1, so
  // both must answer alike.
  SoilType s;
  s.layerCount = 1;
  s.allocateLayers(1);
  for (std::size_t l = 0; l <= 1; ++l) {
    s.theta_sat[l] = thetaS;
    s.theta_res[l] = thetaR;
    s.alpha[l] = alpha;
    s.Par_n[l] = n;
    s.Par_m[l] = m;
    s.Par_tau[l] = tau;
  }
  s.BuildRetentionTables(0);
  s.BuildRetentionTables(1);
  return s;
}

// The reference layer: alpha 1, n 2, m 0.5, tau 0.5, theta_sat 0.4, theta_res 0.05.
SoilType referenceLayer() { return layerOf(0.4, 0.05, 1.0, 2.0, 0.5, 0.5); }

// The member order is the order of the brace lists below. m is a value of its own and is not
// derived from n, which lets a test pass pairs that do not fit together.
struct Parameters {
  double thetaS, thetaR, alpha, n, m, tau;
};
// A loam, a sand, a clay and the reference layer [alpha in 1/m].
const Parameters kSoils[] = {{0.43, 0.078, 3.6, 1.56, 1 - 1 / 1.56, 0.5},
                             {0.43, 0.045, 14.5, 2.68, 1 - 1 / 2.68, 0.5},
                             {0.38, 0.068, 0.8, 1.09, 1 - 1 / 1.09, 0.5},
                             {0.4, 0.05, 1.0, 2.0, 0.5, 0.5}};

// 0.8 and 1.2 are neighbouring table suctions, so the values there are the closed form: 0.05 +
// 0.35 * 0.78086881 = 0.32330408. Suction 1.0 lies halfway between them and is interpolated. The
// closed form would give 0.29748737 there, so these numbers pin the table look-up and not the
// formula.
TEST(SoilHydraulics, ReferenceValuesOfTheTwoParameterLayer) {
  const SoilType s = referenceLayer();
  EXPECT_NEAR(s.GetWaterContentAtSuction(1, 0.8), 0.32330408, 1e-8);
  EXPECT_NEAR(s.GetWaterContentAtSuction(1, 1.2), 0.27406454, 1e-8);
  EXPECT_NEAR(s.GetWaterContentAtSuction(1, 1.0), 0.29868431, 1e-8);  // the mean of the two
  EXPECT_NEAR(s.GetRelativeConductivity(1, 0.32330408), 0.12446798, 1e-7);
  EXPECT_NEAR(s.GetRelativeConductivity(1, 0.27406454), 0.04298329, 1e-7);
  EXPECT_NEAR(s.GetSuctionAtWaterContent(1, 0.29868431), 1.0, 1e-6);
  EXPECT_NEAR(s.GetRelativeConductivity(1, 0.29868431), 0.08372563, 1e-7);
  // Layer 0 carries the same tables.
  EXPECT_DOUBLE_EQ(s.GetWaterContentAtSuction(0, 1.0), s.GetWaterContentAtSuction(1, 1.0));
}

TEST(SoilHydraulics, TablePointsAreTheClosedFormsAtTheFixedSuctions) {
  for (const Parameters& p : kSoils) {
    const SoilType s = layerOf(p.thetaS, p.thetaR, p.alpha, p.n, p.m, p.tau);
    const SoilLayerTables& t = s.layerTables[1];
    // Point 30 is left out because it does not follow the closed form. The table ends at exactly
    // theta_res and conductivity 0: for the clay the formula would still give about 0.27 at
    // suction 150, while the table holds 0.068.
    for (int i = 1; i < kSoilTablePoints; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      const double h = t.suctionTable[k];
      const double se = 1.0 / std::pow(1.0 + std::pow(p.alpha * h, p.n), p.m);
      const double theta = p.thetaR + (p.thetaS - p.thetaR) * se;
      // The square root stands for Se to the power tau and holds because the four soils in kSoils
      // have tau 0.5. A soil with another tau would need std::pow here.
      const double kr = std::sqrt(se) * std::pow(1.0 - std::pow(1.0 - std::pow(se, 1.0 / p.m), p.m), 2.0);
      EXPECT_NEAR(t.thetaForSuction[k], theta, 1e-14) << p.n << " at " << h;
      EXPECT_NEAR(t.thetaForConductivity[k], theta, 1e-14) << p.n << " at " << h;
      // Near saturation 1 - Se^(1/m) cancels: both forms agree to about 1e-12.
      EXPECT_NEAR(t.relConductivity[k], kr, 1e-11) << p.n << " at " << h;
      // A table suction gives its table value exactly, with no interpolation error.
      if (i >= 3) {
        EXPECT_NEAR(s.GetWaterContentAtSuction(1, h), theta, 1e-14) << p.n << " at " << h;
      }
    }
    // Slot 0 lies before the first table point and repeats theta_sat.
    EXPECT_EQ(t.thetaForSuction[0], p.thetaS);
    EXPECT_EQ(t.thetaForSuction[30], p.thetaR);
    EXPECT_EQ(t.thetaForConductivity[30], p.thetaR);
    EXPECT_EQ(t.relConductivity[30], 0.0);
    EXPECT_EQ(t.suctionTable[30], 150.0);
  }
}

TEST(SoilHydraulics, TablesFallFromSaturationAndConductivityIsOneThere) {
  for (const Parameters& p : kSoils) {
    const SoilType s = layerOf(p.thetaS, p.thetaR, p.alpha, p.n, p.m, p.tau);
    const SoilLayerTables& t = s.layerTables[1];
    EXPECT_EQ(t.thetaForSuction[1], p.thetaS);
    EXPECT_EQ(t.relConductivity[1], 1.0);
    // Water content and conductivity may stay level from one point to the next, but suction must
    // rise strictly, since the look-up by suction divides by the width of an interval.
    for (std::size_t i = 2; i <= kSoilTablePoints; ++i) {
      EXPECT_LE(t.thetaForSuction[i], t.thetaForSuction[i - 1]) << i;
      EXPECT_LE(t.relConductivity[i], t.relConductivity[i - 1]) << i;
      EXPECT_GT(t.suctionTable[i], t.suctionTable[i - 1]) << i;
    }
    EXPECT_EQ(retentionTableFault(t), "");
    EXPECT_EQ(s.GetRelativeConductivity(1, p.thetaS), 1.0);
    EXPECT_EQ(s.GetSuctionAtWaterContent(1, p.thetaS), 0.0);
  }
}

// Input beyond a table is clamped to its end value. Comparisons with NaN are false, so NaN matches
// no interval and ends at the wet end: theta_sat, suction 0 or conductivity 1.
TEST(SoilHydraulics, LookUpsAtAndBeyondTheEndsOfTheTables) {
  const SoilType s = referenceLayer();
  const SoilLayerTables& t = s.layerTables[1];
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    double value;
    double expected;
  };
  // An interval narrower than 0.001 returns the water content of its wet end. Suction 0.0007
  // therefore gives point 2 unchanged, while 0.0015 lies midway between 0.001 and 0.002 and gives
  // the mean of points 3 and 4. The limit itself, a width of 0.001, is already interpolated.
  const Case suctions[] = {
      {"suction 0", 0.0, 0.4},
      {"negative suction", -3.0, 0.4},
      {"suction 150", 150.0, 0.05},
      {"suction above 150", 1e6, 0.05},
      {"suction 0.0007: the narrow interval is not interpolated", 0.0007, t.thetaForSuction[2]},
      {"suction 0.0003", 0.0003, t.thetaForSuction[1]},
      {"suction 0.0015: the interval 0.001 wide is interpolated", 0.0015,
       0.5 * (t.thetaForSuction[3] + t.thetaForSuction[4])},
      {"suction NaN", nan, 0.4},
  };
  for (const Case& c : suctions) EXPECT_DOUBLE_EQ(s.GetWaterContentAtSuction(1, c.value), c.expected) << c.what;

  const Case toSuction[] = {{"theta_sat", 0.4, 0.0},       {"above theta_sat", 0.45, 0.0}, {"NaN", nan, 0.0},
                            {"theta_res", 0.05, 150.0},    {"below theta_res", 0.0, 150.0}};
  for (const Case& c : toSuction) EXPECT_DOUBLE_EQ(s.GetSuctionAtWaterContent(1, c.value), c.expected) << c.what;

  const Case toConductivity[] = {{"theta_sat", 0.4, 1.0},     {"above theta_sat", 0.45, 1.0}, {"NaN", nan, 1.0},
                                 {"theta_res", 0.05, 0.0},    {"below theta_res", -1.0, 0.0}};
  for (const Case& c : toConductivity)
    EXPECT_DOUBLE_EQ(s.GetRelativeConductivity(1, c.value), c.expected) << c.what;
}

TEST(SoilHydraulics, RoundTripsReturnWithinTheTableResolution) {
  for (const Parameters& p : kSoils) {
    const SoilType s = layerOf(p.thetaS, p.thetaR, p.alpha, p.n, p.m, p.tau);
    const SoilLayerTables& t = s.layerTables[1];
    // Table suctions: suction -> water content -> the same suction.
    for (std::size_t i = 1; i <= kSoilTablePoints; ++i) {
      const double h = t.suctionTable[i];
      if (i >= 2 && t.thetaForSuction[i] == t.thetaForSuction[i - 1]) continue;  // a flat piece has no inverse
      // The tolerance is nearly absolute close to suction 0 and relative for large ones: about
      // 1e-9 at the wet end and 1.5e-7 at 150.
      EXPECT_NEAR(s.GetSuctionAtWaterContent(1, s.GetWaterContentAtSuction(1, h)), h, 1e-9 * (1.0 + h))
          << p.n << " at " << h;
    }
    // Water contents between the table points: water content -> suction -> water content.
    for (int j = 1; j < 1000; ++j) {
      const double theta = p.thetaR + (p.thetaS - p.thetaR) * j / 1000.0;
      const double back = s.GetWaterContentAtSuction(1, s.GetSuctionAtWaterContent(1, theta));
      // Suctions below 0.001 fall in intervals that are not interpolated: there
      // the result is the interval's upper water content.
      if (theta > t.thetaForSuction[3]) {
        // The result may miss theta by no more than the water content lost over the first two
        // intervals, because it snaps to a table point there.
        EXPECT_GE(back, theta - (t.thetaForSuction[1] - t.thetaForSuction[3])) << p.n << " at " << theta;
        EXPECT_LE(back, t.thetaForSuction[1]) << p.n << " at " << theta;
      } else {
        // Both directions interpolate linearly between the same two points here, so one undoes the
        // other up to rounding.
        EXPECT_NEAR(back, theta, 1e-12) << p.n << " at " << theta;
      }
    }
  }
}

// The interval search of the look-ups as a plain scan from the wet end.
double scanAtWaterContent(const std::array<double, kSoilTableSize>& t, const std::array<double, kSoilTableSize>& v,
                          double theta, double below, double above) {
  // Water content falls as the index rises, so the dry end is tested first; theta equal to the
  // last point already counts as beyond the table.
  if (theta <= t[30]) return below;
  // An interval is open at its dry end and closed at its wet end. On a flat piece both ends are
  // equal, no theta fits between them, and the division below cannot meet a zero width.
  for (std::size_t i = 2; i <= 30; ++i)
    if (t[i] < theta && theta <= t[i - 1]) {
      // f is the share of the wetter point. In the reference layer theta 0.29868431 lies midway
      // between 0.32330408 and 0.27406454, so f = 0.5 and the suction is 0.5 * 0.8 + 0.5 * 1.2 =
      // 1.0.
      const double f = (theta - t[i]) / (t[i - 1] - t[i]);
      return f * v[i - 1] + (1.0 - f) * v[i];
    }
  // Reached by water contents above the first point and by NaN.
  return above;
}

double scanAtSuction(const SoilLayerTables& tab, double s) {
  const auto& S = tab.suctionTable;
  const auto& T = tab.thetaForSuction;
  if (s >= S[30]) return T[30];
  // Here the intervals are closed at the wet end and open at the dry end, so a table suction
  // starts its own interval and returns its own point with d = 0.
  for (std::size_t i = 2; i <= 30; ++i)
    if (S[i - 1] <= s && s < S[i]) {
      if (S[i] - S[i - 1] < 0.001) return T[i - 1];
      const double d = (s - S[i - 1]) / (S[i] - S[i - 1]);
      return d * T[i] + (1.0 - d) * T[i - 1];
    }
  return T[1];
}

TEST(SoilHydraulics, SearchesFindTheIntervalOfTheScanAlsoOnFlatPieces) {
  // A clay so fine that its water content stays at theta_sat over the first
  // suctions, and one so coarse that it reaches theta_res long before 150.
  const SoilType flat[] = {layerOf(0.45, 0.1, 1e-6, 1.2, 1 - 1 / 1.2, 0.5), layerOf(0.4, 0.02, 1e3, 8.0, 0.875, 0.5),
                           referenceLayer()};
  for (const SoilType& s : flat) {
    const SoilLayerTables& t = s.layerTables[1];
    std::vector<double> probes;
    // The probes are each table value, the two doubles right beside it and the midpoint to the
    // point before. They catch a search that picks the neighbouring interval because of a wrong <
    // or <=.
    for (std::size_t i = 0; i <= 30; ++i) {
      probes.push_back(t.thetaForSuction[i]);
      probes.push_back(std::nextafter(t.thetaForSuction[i], 1.0));
      probes.push_back(std::nextafter(t.thetaForSuction[i], 0.0));
      if (i >= 1) probes.push_back(0.5 * (t.thetaForSuction[i] + t.thetaForSuction[i - 1]));
    }
    // 0 stands for no known interval. The variable lives across the probes of one soil, so its
    // later calls start from whatever the look-up before left in it.
    int previous = 0;
    for (double theta : probes) {
      // The comparison is exact, so the look-ups must also evaluate the interpolation in a way
      // that rounds like the scan; a rearranged formula could fail here.
      EXPECT_EQ(s.GetSuctionAtWaterContent(1, theta),
                scanAtWaterContent(t.thetaForSuction, t.suctionTable, theta, 150.0, 0.0))
          << theta;
      EXPECT_EQ(s.GetRelativeConductivity(1, theta),
                scanAtWaterContent(t.thetaForConductivity, t.relConductivity, theta, 0.0, 1.0))
          << theta;
      // Walked to from every interval and from none, and from the look-up before.
      const double searched = s.GetSuctionAtWaterContent(1, theta);
      const double conductivity = s.GetRelativeConductivity(1, theta);
      for (int hint = 0; hint <= kSoilTablePoints; ++hint) {
        // Intervals are numbered by their drier point, 2 to 30, so 1 names none.
        if (hint == 1) continue;
        int h = hint;
        EXPECT_EQ(s.GetSuctionAtWaterContentFrom(1, theta, h), searched) << theta << " from " << hint;
        // The hint is set back because the call above may have moved it to the interval it found.
        h = hint;
        EXPECT_EQ(s.GetRelativeConductivityFrom(1, theta, h), conductivity) << theta << " from " << hint;
      }
      EXPECT_EQ(s.GetSuctionAtWaterContentFrom(1, theta, previous), searched) << theta << " after the one before";
    }
    for (std::size_t i = 1; i <= 30; ++i) {
      // The outermost probes fall just below the first suction and just above the last one, so the
      // clamping at both ends is compared too.
      for (double h : {t.suctionTable[i], std::nextafter(t.suctionTable[i], 1e9),
                       std::nextafter(t.suctionTable[i], -1e9), 0.5 * (t.suctionTable[i] + t.suctionTable[i - 1])})
        EXPECT_EQ(s.GetWaterContentAtSuction(1, h), scanAtSuction(t, h)) << h;
    }
  }
}

TEST(SoilHydraulics, TablesThatCannotServeTheLookUpsAreNamed) {
  struct Case {
    const char* what;
    Parameters p;
  };
  // Swapped water contents make the table rise. A negative base with exponent 1.5 makes std::pow
  // return NaN. With m = -1 and n = 0.5 the saturation becomes 1 + sqrt(h), which grows with
  // suction.
  const Case cases[] = {
      {"theta_sat below theta_res", {0.05, 0.4, 1.0, 2.0, 0.5, 0.5}},
      {"negative alpha with a fractional n", {0.4, 0.05, -1.0, 1.5, 1.0 / 3.0, 0.5}},
      {"negative m", {0.4, 0.05, 1.0, 0.5, -1.0, 0.5}},
  };
  // layerOf() builds tables from these parameters without stopping; the fault shows when the
  // finished table is checked.
  for (const Case& c : cases) {
    const SoilType s = layerOf(c.p.thetaS, c.p.thetaR, c.p.alpha, c.p.n, c.p.m, c.p.tau);
    EXPECT_NE(retentionTableFault(s.layerTables[1]), "") << c.what;
  }
}

TEST(SoilHydraulicKernels, HandValues) {
  // (1 / (0.8^2 + 1))^0.5 = 0.780868809...
  EXPECT_NEAR(vanGenuchtenSaturation(1.0, 2.0, 0.5, 0.8), 0.7808688094430304, 1e-15);
  // At suction 0 the formula reduces to 1 to the power m, so saturation is exactly 1 and no
  // tolerance is needed.
  EXPECT_EQ(vanGenuchtenSaturation(3.6, 1.56, 1 - 1 / 1.56, 0.0), 1.0);
  EXPECT_EQ(mualemRelativeConductivity(1.0, 0.5, 0.5), 1.0);
  // Se 0.5, m 0.5, tau 0.5: 0.5^0.5 * (1 - (1 - 0.25)^0.5)^2 = 0.012692...
  EXPECT_NEAR(mualemRelativeConductivity(0.5, 0.5, 0.5), 0.01269199568486913, 1e-14);
}

}  // namespace
}  // namespace tarnu
