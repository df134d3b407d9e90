// Kernels of potential evapotranspiration against values computed by hand:
// psychrometry, resistances, Penman-Monteith per layer, the sunshine threshold,
// the day/night temperature split, and the Hamon, Wendling and Haude methods.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "surface/evaporation_kernels.h"

namespace tarnu {
namespace {

// Relative tolerance of single-precision results against the hand values.
void expectClose(double got, double want, const char* what) {
  EXPECT_NEAR(got, want, 2e-5 * std::fabs(want) + 1e-6) << what;
}

TEST(EvaporationKernels, Psychrometry_ByHand) {
  struct Case {
    float t;           // [degC]
    double es, slope;  // [hPa], [hPa/K]
  } cases[] = {
      {20.0f, 23.38023, 1.446186},  // 2.338 kPa and 0.145 kPa/K in the usual tables
      {0.0f, 6.1078, 0.4444757},
  };
  for (const Case& c : cases) {
    expectClose(SaturationVapourPressure(c.t), c.es, "es");
    expectClose(saturationVapourPressureSlope(c.t), c.slope, "slope");
  }
  expectClose(psychrometricConstant(1013.0, 20.0), 0.6671689, "gamma");
  // At sea level the pressure is the standard one whatever the temperature.
  for (double t : {-10.0, 0.0, 30.0}) EXPECT_DOUBLE_EQ(airPressureAtElevation(0.0, t), 1013.0) << t;
  expectClose(airPressureAtElevation(500.0, 20.0), 955.6389, "p at 500 m");
}

TEST(EvaporationKernels, AerodynamicResistance_LogProfileUpToTwoMetresRoughness) {
  struct Case {
    double z0, u, want;  // [m], [m/s], [s/m]
  } cases[] = {
      {0.1, 2.0, 63.70222},   // 4.72 ln(200)^2 / 2.08
      {2.0, 2.0, 12.03123},   // still the log profile: 4.72 ln(10)^2 / 2.08
      {2.01, 2.0, 12.01923},  // 25 / 2.08
      {3.0, 0.0, 25.0},
  };
  for (const Case& c : cases) expectClose(aerodynamicResistance(c.z0, c.u), c.want, "ra");
}

TEST(EvaporationKernels, SurfaceResistance_DayNightAndBareSurface) {
  struct Case {
    double rsc, lai, vcov;
    bool day;
    double want;  // [s/m]
  } cases[] = {
      {50, 4, 1, true, 57.44485},  // 50 / (1 - 0.6^4)
      {50, 4, 1, false, 625.0},    // 1 / 0.0016
      {50, 0, 1, true, 2500.0},  {50, 0, 1, false, 2500.0},
      {100, 0, 1, true, 2500.0}, {100, 0, 1, false, 2500.0},
      {50, 4, 0, true, 2500.0},    // leaves but no cover
      {0, 4, 1, true, 0.0},      {0, 0, 1, false, 0.0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(surfaceResistance(c.rsc, c.lai, c.vcov, c.day), c.want, 1e-3)
        << c.rsc << " " << c.lai << " " << c.vcov << " " << c.day;
}

TEST(EvaporationKernels, AerodynamicTermAndOpenWater_OneDayAtTenHectopascalDeficit) {
  const double aero = aerodynamicTerm(1440.0, 1.0, 10.0, 20.0, 100.0);
  expectClose(aero, 6.391979, "aerodynamic term");
  // Open water: no radiation absorbed by a canopy and no surface resistance.
  const double ratio = saturationVapourPressureSlope(20.0) / psychrometricConstant(1013.0, 20.0);
  expectClose(penmanMonteith(0.0, aero, ratio, 0.0, 100.0), 2.017896, "open water");
}

// A cell at sea level, 2 m/s wind, 12 hPa vapour pressure, 3000 Wh/m2 absorbed
// short-wave, half the possible sunshine; one layer of LAI 4, full cover.
struct Fixture {
  PenmanMonteithSettings settings;
  PenmanMonteithCell cell;
  PenmanMonteithLayerValues top;
  Fixture() {
    settings.timeInterval = 1440.0;
    settings.diffuseShare = 0.2;
    settings.vapourPressureGiven = true;
    cell.vapourPressure = 12.0f;
    cell.windSpeed = 2.0f;
    cell.soilResistance = 100.0f;
    cell.netShortwave = 3000.0;
    cell.sunshine = 0.5;
    top.vegetationCover = 1.0f;
    top.leafAreaIndex = 4.0f;
    top.canopyResistance = 50.0f;
    top.interceptionResistance = 10.0f;
    top.roughnessLength = 0.1f;
  }
};

void expectResult(const PenmanMonteithResult& r, double transpiration, double interception, double soil,
                  const char* what) {
  SCOPED_TRACE(what);
  expectClose(r.transpiration, transpiration, "transpiration");
  expectClose(r.interceptionEvaporation, interception, "interception");
  expectClose(r.soilEvaporation, soil, "soil");
}

TEST(PenmanMonteithLayer, SunlitAndDarkPartWithGlobalRadiation) {
  Fixture f;
  PenmanMonteithCarry carry;
  // Half a day of sunshine at 20 degC.
  expectResult(PenmanMonteithLayer(f.settings, f.cell, f.top, {true, 20.0, 0.5}, carry), 2.500097, 3.060175,
               1.611364, "sunlit");
  expectClose(carry.aerodynamicResistance, 63.70222, "ra kept");
  expectClose(carry.dayRadiationLeft, 0.8876954, "radiation left");
  // The dark half at 10 degC only loses long-wave radiation: nothing is
  // passed down and the rates may fall below zero.
  expectResult(PenmanMonteithLayer(f.settings, f.cell, f.top, {false, 10.0, 0.5}, carry), -0.05810484,
               -0.2916796, 0.03795519, "dark");
  EXPECT_EQ(carry.nightRadiationLeft, 0.0f);
  expectClose(carry.dayRadiationLeft, 0.8876954, "the sunlit part's left alone");
}

// The net radiation grid holds the balance of the whole step: a quarter of it
// in the sunlit quarter, three quarters in the dark rest, so that the two
// parts together count it once (2000 Wh/m2 over the day: 500 and 1500).
TEST(PenmanMonteithLayer, NetRadiationGiven_EachPartTakesItsShareOfTheStepsValue) {
  Fixture f;
  f.settings.netRadiationGiven = true;
  f.cell.netRadiation = 2000.0f;
  PenmanMonteithCarry carry;
  expectResult(PenmanMonteithLayer(f.settings, f.cell, f.top, {true, 20.0, 0.25}, carry), 0.9746193, 1.192956,
               0.7037086, "sunlit quarter");
  expectResult(PenmanMonteithLayer(f.settings, f.cell, f.top, {false, 20.0, 0.75}, carry), 0.9167479, 3.578868,
               2.111126, "dark three quarters");
  // 500 / (694.67 - 0.6589 * 20) mm, e^(-1.2) of it passed below the canopy; three times as much at night.
  expectClose(carry.dayRadiationLeft, 0.2209815, "day left");
  expectClose(carry.nightRadiationLeft, 0.6629444, "night left, three times the day's");
}

TEST(PenmanMonteithLayer, TwoLayers_TheLowerTakesTheRadiationPassedDownAndAHigherResistance) {
  Fixture f;
  f.cell.elevation = 500.0f;  // no pressure grid: from the elevation
  f.cell.extinction = 0.5;
  f.cell.laiScale = 20.0;
  f.top.lowest = false;
  PenmanMonteithLayerValues lower;
  lower.layer = 2;
  lower.vegetationCover = 0.8f;
  lower.leafAreaIndex = 2.0f;
  lower.canopyResistance = 80.0f;
  lower.interceptionResistance = 20.0f;
  lower.roughnessLength = 50.0f;  // not read below the top layer
  lower.laiAbove = 4.0f;
  PenmanMonteithCarry carry;
  expectResult(PenmanMonteithLayer(f.settings, f.cell, f.top, {true, 20.0, 0.5}, carry), 2.753909, 3.347612, 0.0,
               "top: no soil evaporation");
  expectClose(carry.dayRadiationLeft, 0.3988672, "left by the top");
  // ra = 63.702 + 20 * 4.
  expectResult(PenmanMonteithLayer(f.settings, f.cell, lower, {true, 20.0, 0.5}, carry), 0.6972412, 0.8712637,
               0.7471965, "lower");
  expectClose(carry.dayRadiationLeft, 0.1971615, "left by the lower");
  expectClose(carry.aerodynamicResistance, 63.70222, "the top's ra kept");
}

TEST(PenmanMonteithLayer, OpenWater_OnlyTheAerodynamicTermOverDeltaByGammaPlusOne) {
  Fixture f;
  f.cell.windSpeed = 0.0f;
  f.top.openWater = true;
  f.top.openWaterRoughness = 3.0f;  // smooth surface: ra = 25
  PenmanMonteithCarry carry;
  // Dark part over a whole day: the canopy values are ignored, rs = 0.
  expectResult(PenmanMonteithLayer(f.settings, f.cell, f.top, {false, 20.0, 1.0}, carry), 9.185647, 0.0, 0.0,
               "open water");
  // Not the lowest layer: the lake is under the canopy, which evaporates as usual.
  f.top.lowest = false;
  carry = {};
  const PenmanMonteithResult canopy = PenmanMonteithLayer(f.settings, f.cell, f.top, {false, 20.0, 1.0}, carry);
  EXPECT_NE(canopy.interceptionEvaporation, 0.0f);
  EXPECT_EQ(canopy.soilEvaporation, 0.0f);
}

TEST(EvaporationKernels, SolveQuadratic_TwoOneAndNoRoots) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float p, q;
    int roots;
    float x1, x2;
  } cases[] = {
      {-4.878f, 1.127f, 2, 0.243158f, 4.634842f},
      {2.0f, 1.0f, 1, -1.0f, -1.0f},
      {0.0f, 1.0f, 0, 0.0f, 0.0f},
      {nan, 1.0f, 0, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    float x1 = 99.0f;
    float x2 = 99.0f;
    EXPECT_EQ(SolveQuadratic(c.p, c.q, x1, x2), c.roots) << c.p << " " << c.q;
    EXPECT_NEAR(x1, c.x1, 1e-4) << c.p << " " << c.q;
    EXPECT_NEAR(x2, c.x2, 1e-4) << c.p << " " << c.q;
  }
}

TEST(EvaporationKernels, SsdThreshold_ByTheDegreeOfThePolynomial) {
  using S = SsdThresholdStatus;
  struct Case {
    std::array<float, 4> cs;
    S status;
    float value;
  } cases[] = {
      {{0.072f, -0.808f, 1.749f, -0.239f}, S::Found, 0.243103f},  // the other turning point, 4.636, is out
      {{0.0f, 0.75f, -1.5f, 1.0f}, S::Found, 0.5f},                // a double turning point
      {{-0.04f, 0.0f, 1.0f, 0.0f}, S::Found, 0.2f},                // quadratic: +-0.2, the larger
      {{2.0f, -3.0f, 1.0f, 0.0f}, S::Found, 1.0f},                 // roots 1 and 2: the smaller
      {{1.0f, 0.0f, 1.0f, 0.0f}, S::NoRootInRange, 0.0f},          // no real root
      {{-0.2f, 1.0f, 0.0f, 0.0f}, S::Found, 0.2f},                 // line
      {{0.1f, 0.5f, 0.0f, 0.0f}, S::NoRootInRange, 0.0f},          // line through -0.2
      {{0.3f, 0.0f, 0.0f, 0.0f}, S::NoRelation, 0.0f},
  };
  for (const Case& c : cases) {
    const SsdThreshold got = ssdThresholdOf(c.cs);
    EXPECT_EQ(got.status, c.status) << c.cs[0] << " " << c.cs[1] << " " << c.cs[2] << " " << c.cs[3];
    EXPECT_NEAR(got.value, c.value, 2e-6) << c.cs[0] << " " << c.cs[1] << " " << c.cs[2] << " " << c.cs[3];
  }
}

TEST(EvaporationKernels, DayNightTemperatureShift) {
  struct Case {
    float h, amplitude, elevation, dayShare, seasonal;
    float rise, drop;  // [K]
  } cases[] = {
      {1.0f, 10.0f, 0.0f, 0.5f, 0.0f, 5.0f, 5.0f},
      {0.0f, 10.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f},  // no sunshine: both the mean
      {1.0f, 10.0f, 0.0f, 0.5f, 0.1f, 6.0f, 4.0f},
      {1.0f, 10.0f, 1000.0f, 0.5f, 0.0f, 1.839397f, 1.839397f},  // one height scale up
      {0.5f, 8.0f, 0.0f, 0.75f, 0.0f, 3.0f, 1.0f},
  };
  for (const Case& c : cases) {
    const DayNightShift s = dayNightTemperatureShift(c.h, c.amplitude, c.elevation, 1000.0f, c.dayShare, c.seasonal);
    EXPECT_NEAR(s.dayRise, c.rise, 1e-5) << c.h << " " << c.elevation << " " << c.dayShare;
    EXPECT_NEAR(s.nightDrop, c.drop, 1e-5) << c.h << " " << c.elevation << " " << c.dayShare;
  }
}

TEST(EvaporationKernels, MonthlyValuesOfTheDay_RunFromMidMonthToMidMonth) {
  // March (31 days) between February 1.0 / 8 K, March 1.3 / 10 K and April 1.6 / 12 K.
  MonthlyValues pec{};
  MonthlyValues amplitude{};
  pec[2] = 1.0f;
  pec[3] = 1.3f;
  pec[4] = 1.6f;
  amplitude[2] = 8.0f;
  amplitude[3] = 10.0f;
  amplitude[4] = 12.0f;
  struct Case {
    int day;
    float factor, amplitude;
  } cases[] = {
      {1, 1.0f + 15.0f / 30.0f * 0.3f, 9.081967f},
      {15, 1.0f + 29.0f / 30.0f * 0.3f, 10.0f},
      {16, 1.3f, 10.0f},
      {31, 1.3f + 15.0f / 30.0f * 0.3f, 11.0f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(hamonDayFactor(pec, c.day, 3, 31), c.factor, 1e-6) << c.day;
    EXPECT_NEAR(dailyTemperatureAmplitude(amplitude, c.day, 3, 31), c.amplitude, 1e-5) << c.day;
  }
}

TEST(EvaporationKernels, DailyMethods_ByHand) {
  struct Case {
    const char* what;
    float got, want;  // [mm/d]
  } cases[] = {
      {"Hamon T 20, Fd 0.5, P 1", hamonEvapotranspiration(1.0f, 0.5f, 20.0f), 2.851955f},
      {"Wendling RG 5000, albedo 0.2, fk 1, T 20", wendlingEvapotranspiration(5000.0f, 0.2f, 1.0f, 20.0f),
       3.354126f},
      {"Haude fh 0.22, RH 0.5, T 20", haudeEvapotranspiration(0.22f, haudeSaturationVapourPressure(20.0f), 0.5f),
       2.565016f},
      {"Haude capped (21.16)", haudeEvapotranspiration(0.5f, haudeSaturationVapourPressure(30.0f), 1.0f), 7.0f},
      {"Haude es over ice at -5", haudeSaturationVapourPressure(-5.0f), 4.015054f},
      {"dryness above saturation", drynessFromVapourPressure(25.0f, 23.31833f), 0.0f},
      {"dryness at half saturation", drynessFromVapourPressure(11.659164f, 23.31833f), 0.5f},
      {"dryness of a negative vapour pressure", drynessFromVapourPressure(-1.0f, 23.31833f), 1.0f},
  };
  for (const Case& c : cases) expectClose(c.got, c.want, c.what);
}

}  // namespace
}  // namespace tarnu
