// The potential-evapotranspiration step on a small basin, against values
// worked out here from the formulas of the method in double precision: one
// layer in sunlit, dark and sunrise steps, net radiation given, two layers
// passing radiation down, an open-water cell, the day/night temperature
// split, the exposure correction with its cap, the night's cloudiness, the
// daily methods, and the same grids at any thread count.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <algorithm>
#include <cstring>

#include "support/thread_compare.h"
#include "surface/etpetr_fixture.h"

namespace tarnu {
namespace {

using test::EvaporationBasin;
using test::EvaporationSection;

// ---- reference of one layer, written from the formulas ----

struct RefInputs {
  double interval = 60.0;  // [min]
  double c0 = 0.23;
  double t = 20.0, share = 1.0;
  bool day = true;
  double sunshine = 0.8;
  double netShortwave = 0.0;  // [Wh/m2]
  bool netGiven = false;
  double netRadiation = 0.0;  // [Wh/m2]
  double humidity = 0.6, z = 0.0, u = 2.0, rss = 250.0;
  double extinction = 0.3, laiScale = 10.0;
};
struct RefLayer {
  bool top = true, lowest = true, openWater = false;
  double vcov = 1.0, lai = 4.0, rsc = 50.0, rsi = 0.0, z0 = 0.1, laiAbove = 0.0;
};
struct RefCarry {
  double ra = 0.0;
  float left = 0.0f;  // of this part
};
struct RefResult {
  double tr = 0.0, ie = 0.0, soil = 0.0;
};

RefResult referenceLayer(const RefInputs& in, RefLayer l, RefCarry& carry) {
  if (l.openWater) {
    l.vcov = 0.0;
    l.lai = 0.0;
    l.rsc = 0.0;
  }
  const double t = in.t;
  const double p = 1013.0 * std::exp(-in.z / (7991.0 + 29.33 * t));
  const float es = static_cast<float>(6.1078 * std::exp(17.269 * t / (t + 237.3)));
  const float e = static_cast<float>(in.humidity) * es;
  const double deficit = std::max(static_cast<double>(es) - e, 0.0);
  double radiation = carry.left;
  if (l.top) {
    const double lv = 694.67 - 0.6589 * t;
    if (in.netGiven) {
      radiation = in.netRadiation * in.share / lv;
    } else {
      const double rnl = (0.48 - 0.065 * std::sqrt(static_cast<double>(e))) * (in.c0 + (1.0 - in.c0) * in.sunshine) *
                         5.67e-8 * (in.interval / 60.0) * in.share * std::pow(t + 273.15, 4.0);
      radiation = in.day ? (in.netShortwave - rnl) * 0.9 / lv : -rnl / lv;
    }
  }
  const float absorbed = static_cast<float>(l.vcov * radiation * (1.0 - std::exp(-in.extinction * l.lai)));
  carry.left = static_cast<float>(std::max(radiation - absorbed, 0.0));
  const double delta = 25029.0 * std::exp(17.26 * t / (t + 237.3)) / std::pow(t + 237.3, 2.0);
  const double gamma = 1.6158 * p / (2500.8 - 2.372 * t);
  const double g = delta / gamma;
  double ra;
  if (l.top) {
    ra = l.z0 > 2.0 ? 25.0 / (1.0 + 0.54 * in.u) : 4.72 * std::pow(std::log(20.0 / l.z0), 2.0) / (1.0 + 0.54 * in.u);
    carry.ra = ra;
  } else {
    ra = carry.ra + in.laiScale * l.laiAbove;
  }
  double rs;
  const bool dayForm = in.day || l.openWater;
  if (l.rsc <= 0.0) rs = 0.0;
  else if (l.lai <= 0.0 || l.vcov <= 0.0) rs = 2500.0;
  else rs = dayForm ? l.rsc / (1.0 - std::pow(0.6, l.lai * l.vcov)) : 1.0 / (0.0004 * l.lai * l.vcov);
  const double a = in.interval * in.share * 60.0 * 0.216876 * deficit / (t + 273.15) / ra;
  RefResult r;
  r.tr = (absorbed * g + a) / (g + 1.0 + rs / ra);
  if (l.openWater) return r;
  r.ie = (absorbed * g + a) / (g + 1.0 + l.rsi / ra);
  if (l.lowest) r.soil = (carry.left * g + a) / (g + 1.0 + in.rss / ra);
  return r;
}

// Both parts of a one-layer cell, as the step combines them.
RefResult referenceCell(RefInputs in, const RefLayer& l, double fd, double fn, double tNight) {
  RefResult sum;
  RefCarry dayCarry, nightCarry;
  if (fn >= 0.01) {
    RefInputs n = in;
    n.day = false;
    n.t = tNight;
    n.share = fn;
    const RefResult r = referenceLayer(n, l, nightCarry);
    sum.tr += r.tr;
    sum.ie += r.ie;
    sum.soil += r.soil;
  }
  if (fd >= 0.01) {
    in.day = true;
    in.share = fd;
    const RefResult r = referenceLayer(in, l, dayCarry);
    sum.tr += r.tr;
    sum.ie += r.ie;
    sum.soil += r.soil;
  }
  return sum;
}

void expectRelative(double actual, double expected, const char* what) {
  const double scale = std::max(std::fabs(expected), 1e-6);
  EXPECT_LE(std::fabs(actual - expected) / scale, 1e-5) << what << ": " << actual << " vs " << expected;
}

class EvaporationStep : public EvaporationBasin {
protected:
  void SetUp() override {
    EvaporationBasin::SetUp();
    add("sunshine_duration", 0.8f);
  }
  // The fixture's cell values as reference inputs for a step of `m`.
  RefInputs inputsFor(const verdunstungsmodellklasse& m, int r, int c) {
    RefInputs in;
    in.sunshine = grid("sunshine_duration")[r][c];
    const double rg = std::min(static_cast<double>(grid("global_radiation")[r][c]), 1260.0 * m.dayFraction);
    in.netShortwave = static_cast<float>(rg) * (1.0f - grid("albedo")[r][c]);
    if (m.isNightStep != 0) {
      in.netShortwave = 0.0;
      in.sunshine = m.dayRecords[1].dayMean;
    }
    return in;
  }
};

TEST_F(EvaporationStep, OneLayerSunlitDarkAndSunriseStepsMatchTheFormulas) {
  struct Case {
    const char* what;
    std::int64_t hour, day, month;
    bool sunlit, dark;
  };
  const Case cases[] = {
      {"noon, all daylight", 12, 21, 6, true, false},
      {"one in the morning, all dark", 1, 21, 6, false, true},
      {"the step of sunrise", 5, 1, 5, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto m = buildOk(EvaporationSection{});
    m->ComputePotentialEvapotranspiration(k.hour, k.day, k.month, 2014);
    EXPECT_EQ(m->dayFraction >= 0.01f, k.sunlit) << m->dayFraction;
    EXPECT_EQ(m->nightFraction >= 0.01f, k.dark) << m->nightFraction;
    const RefInputs in = inputsFor(*m, 2, 2);
    const RefResult ref = referenceCell(in, RefLayer{}, m->dayFraction, m->nightFraction, 20.0);
    expectRelative(m->potTranspiration[1][2][2], std::max(ref.tr, 0.0), "pot_transpiration1");
    expectRelative(m->potInterception[1][2][2], std::max(ref.ie, 0.0), "potential_InterceptionEvap1");
    expectRelative(m->potEvaporation[2][2], ref.soil, "potential_evaporation");
    expectRelative(m->potTranspiration[0][2][2], std::max(ref.tr, 0.0) + ref.soil, "pot_transpiration0");
    expectRelative(m->potInterception[0][2][2], std::max(ref.ie, 0.0), "potential_InterceptionEvap0");
    EXPECT_EQ(m->realTranspiration[1][2][2], 0.0f);
    if (k.sunlit && !k.dark) {
      EXPECT_FLOAT_EQ(m->ssdTemp[2][2], 0.8f);
      EXPECT_FLOAT_EQ(m->correctedRadiation[2][2], 300.0f);
    }
    m->ReleaseMemory();
  }
}

TEST_F(EvaporationStep, NetRadiationGivenIsSharedBetweenTheParts) {
  add("net_radiation", 150.0f);
  auto m = buildOk(EvaporationSection{});
  EXPECT_EQ(m->netRadiationGiven, 1);
  m->ComputePotentialEvapotranspiration(5, 1, 5, 2014);
  ASSERT_GE(m->dayFraction, 0.01f);
  ASSERT_GE(m->nightFraction, 0.01f);
  RefInputs in = inputsFor(*m, 1, 1);
  in.netGiven = true;
  in.netRadiation = 150.0;
  const RefResult ref = referenceCell(in, RefLayer{}, m->dayFraction, m->nightFraction, 20.0);
  expectRelative(m->potTranspiration[1][1][1], std::max(ref.tr, 0.0), "pot_transpiration1");
  expectRelative(m->potEvaporation[1][1], ref.soil, "potential_evaporation");
}

// The daily example of the FAO-56 guide: Brussels (50.8 N, 100 m), 6 July,
// Rn 13.28 MJ/m2 = 3688.9 Wh/m2, T 16.9 degC, e 14.09 hPa, u2 2.078 m/s, on a
// grass class of the guide's reference grass (LAI 2.88, full cover, rsc 70
// s/m, z0 0.123 * 0.12 m, soil rss 250 s/m), no temperature amplitude.
// Worked by hand:
//   es 19.253 hPa, D 5.163 hPa, p 1001.1 hPa, delta/gamma 1.8562, Lv 683.53
//   Wh/m2 per mm, so Rn = 5.3968 mm; ra = 4.72 ln(20 / 0.01476)^2 / 2.1221 = 115.67 s/m;
//   daylight 16.1 h: Fd 0.6712, Fn 0.3288.
//   Sunlit: R = Fd Rn = 3.622 mm, absorbed R (1 - e^-0.864) = 2.096, left 1.527;
//     A = 1440 Fd 60 * 0.216876 D / 290.05 / ra = 1.935 mm; rs = 70 / (1 - 0.6^2.88)
//     = 90.9 s/m: transpiration 1.600 mm, soil evaporation 0.951 mm.
//   Dark: R = Fn Rn = 1.774 mm, absorbed 1.027, left 0.748; A = 0.948 mm;
//     rs = 1 / (0.0004 * 2.88) = 868.1 s/m: transpiration 0.275 mm, soil 0.466 mm.
//   Sum 3.291 mm; the guide's own reference evapotranspiration of the day is 3.9 mm.
// Both parts taking the whole Rn gave 5.03 mm.
TEST_F(EvaporationBasin, NetRadiationGiven_TheDailyGuideExampleCountsItOnce) {
  latitude = 50.8f;
  grid("[elevation_model]").fill(100.0f);
  grid("temperature").fill(16.9f);
  add("temperature_night", 16.9f);
  add("vapor_pressure", 14.09f);
  grid("wind_speed").fill(2.078f);
  add("net_radiation", 13.28e6f / 3600.0f);
  grid("leaf_area_index1").fill(2.88f);
  grid("vegetation_coverage_degree1").fill(1.0f);
  grid("SurfaceCanopyResistance1").fill(70.0f);
  grid("RoughnessLength1").fill(0.123f * 0.12f);
  EvaporationSection s;
  s.minutes = "1440";
  s.amplitudes = "0 0 0 0 0 0 0 0 0 0 0 0";
  auto m = buildOk(s);
  m->ComputePotentialEvapotranspiration(24, 6, 7, 2014);
  const double total = m->potTranspiration[0][2][2];
  EXPECT_NEAR(m->dayFraction, 0.6712, 1e-3);
  EXPECT_NEAR(m->potTranspiration[1][2][2], 1.600 + 0.275, 0.01 * 1.875);
  EXPECT_NEAR(m->potEvaporation[2][2], 0.951 + 0.466, 0.01 * 1.417);
  EXPECT_NEAR(total, 3.291, 0.01 * 3.291);
  EXPECT_NEAR(total, 3.9, 0.2 * 3.9);
  m->ReleaseMemory();
}

TEST_F(EvaporationStep, TwoLayersPassTheRadiationAndResistanceDown) {
  useMultilayerTable(2, 0.5, 20.0);
  grid("leaf_area_index2").fill(2.0f);
  grid("vegetation_coverage_degree2").fill(0.8f);
  grid("SurfaceCanopyResistance2").fill(80.0f);
  grid("SurfaceIntercepResistance2").fill(30.0f);
  grid("RoughnessLength2").fill(0.05f);
  auto m = buildOk(EvaporationSection{});
  ASSERT_EQ(m->layerCount, 2);
  m->ComputePotentialEvapotranspiration(12, 21, 6, 2014);
  RefInputs in = inputsFor(*m, 2, 1);
  in.extinction = 0.5;
  in.laiScale = 20.0;
  in.share = m->dayFraction;
  RefCarry carry;
  RefLayer top;
  top.lowest = false;
  const RefResult r1 = referenceLayer(in, top, carry);
  RefLayer low;
  low.top = false;
  low.vcov = 0.8;
  low.lai = 2.0;
  low.rsc = 80.0;
  low.rsi = 30.0;
  low.z0 = 0.05;
  low.laiAbove = 4.0;
  const RefResult r2 = referenceLayer(in, low, carry);
  EXPECT_EQ(r1.soil, 0.0);
  expectRelative(m->potTranspiration[1][2][1], std::max(r1.tr, 0.0), "layer 1");
  expectRelative(m->potTranspiration[2][2][1], std::max(r2.tr, 0.0), "layer 2");
  expectRelative(m->potInterception[2][2][1], std::max(r2.ie, 0.0), "layer 2 interception");
  expectRelative(m->potEvaporation[2][1], r2.soil, "soil under layer 2");
  expectRelative(m->potTranspiration[0][2][1], std::max(r1.tr, 0.0) + std::max(r2.tr, 0.0) + r2.soil, "total");
}

// The soil evaporates once, from the lowest layer that has both a land use
// and a leaf area index, also where the grids of a layer disagree.
TEST_F(EvaporationStep, SoilEvaporatesOnceWhereTheLayerGridsDisagree) {
  useMultilayerTable(3);
  // Cell (1,1): layer 3 has a land use but no leaf area index; (1,2): layer 2
  // is missing between layers 1 and 3; (1,3): as the grids agree.
  grid("leaf_area_index3")[1][1] = kNodata;
  grid("landuse2")[1][2] = kNodata;
  grid("leaf_area_index2")[1][2] = kNodata;
  auto m = buildOk(EvaporationSection{});
  m->ComputePotentialEvapotranspiration(12, 21, 6, 2014);
  RefInputs in = inputsFor(*m, 1, 3);
  in.share = m->dayFraction;
  RefCarry carry;
  RefLayer l1;
  l1.lowest = false;
  referenceLayer(in, l1, carry);
  RefLayer l2 = l1;
  l2.top = false;
  l2.laiAbove = 4.0;
  referenceLayer(in, l2, carry);
  RefLayer l3 = l2;
  l3.lowest = true;
  l3.laiAbove = 8.0;
  const RefResult r3 = referenceLayer(in, l3, carry);
  expectRelative(m->potEvaporation[1][3], r3.soil, "grids agree: the third layer");
  // (1,2): the soil under layer 3, whose air lies under layer 1 only.
  RefCarry gap;
  referenceLayer(in, l1, gap);
  RefLayer g3 = l3;
  g3.laiAbove = 4.0;
  const RefResult rg = referenceLayer(in, g3, gap);
  expectRelative(m->potEvaporation[1][2], rg.soil, "layer 2 missing");
  EXPECT_EQ(m->potTranspiration[2][1][2], 0.0f);
  // (1,1): layer 2 is the lowest with a leaf area index.
  RefCarry c11;
  referenceLayer(in, l1, c11);
  RefLayer low2 = l2;
  low2.lowest = true;
  const RefResult r11 = referenceLayer(in, low2, c11);
  expectRelative(m->potEvaporation[1][1], r11.soil, "layer 3 without leaf area index");
}

TEST_F(EvaporationStep, ANoDataRoughnessInsideTheModelAreaIsReportedOnceWithItsCell) {
  grid("RoughnessLength1")[3][2] = kNodata;
  auto m = buildOk(EvaporationSection{});
  for (std::int64_t h = 11; h <= 13; ++h) m->ComputePotentialEvapotranspiration(h, 21, 6, 2014);
  const std::string said = out.str();
  const std::string warning = "WARNING --> evapotranspiration: a potential rate is not a finite number at row 3, column 2";
  ASSERT_NE(said.find(warning), std::string::npos) << said;
  EXPECT_EQ(said.find(warning), said.rfind(warning));
  EXPECT_NE(said.find("RoughnessLength"), std::string::npos);
  EXPECT_TRUE(std::isfinite(m->potTranspiration[0][2][2]));
}

TEST_F(EvaporationStep, OpenWaterHasNoCanopyAndItsOwnAlbedoAndRoughness) {
  FloatMatrix& lakes = add("lake_codes", 0.0f);
  lakes[2][2] = 3.0f;
  FloatMatrix& pond = add("ponding_storage", 0.0f);
  pond[2][2] = 5.0f;
  int err = 0;
  auto m = build(EvaporationSection{}, err, "[lake_model]\n1 on\n1 method\n0.08 albedo\n0.001 z0\n");
  ASSERT_EQ(err, 0) << out.str();
  m->ReadLakeParameters("[lake_model]");
  m->ComputePotentialEvapotranspiration(12, 21, 6, 2014);
  RefInputs in = inputsFor(*m, 2, 2);
  in.netShortwave = 300.0f * (1.0f - 0.08f);
  RefLayer water;
  water.openWater = true;
  water.z0 = 0.001;
  const RefResult ref = referenceCell(in, water, m->dayFraction, m->nightFraction, 20.0);
  expectRelative(m->potTranspiration[1][2][2], ref.tr, "open water");
  EXPECT_EQ(m->potInterception[1][2][2], 0.0f);
  EXPECT_EQ(m->potEvaporation[2][2], 0.0f);
  // A land cell beside it keeps its canopy.
  const RefResult land = referenceCell(inputsFor(*m, 2, 1), RefLayer{}, m->dayFraction, m->nightFraction, 20.0);
  expectRelative(m->potTranspiration[1][2][1], std::max(land.tr, 0.0), "land");
}

TEST_F(EvaporationStep, DailyStepSplitsTheTemperatureIntoDayAndNight) {
  add("temperature_night", 20.0f);
  grid("sunshine_duration").fill(1.0f);  // relative radiation 1
  EvaporationSection s;
  s.minutes = "1440";
  s.amplitudes = "10 10 10 10 10 10 10 10 10 10 10 10";
  auto m = buildOk(s);
  m->ComputePotentialEvapotranspiration(24, 21, 6, 2014);
  EXPECT_FLOAT_EQ(grid("temperature")[2][2], 25.0f);
  EXPECT_FLOAT_EQ(grid("temperature_night")[2][2], 15.0f);
  // The split fades with height: at 5000 m by a factor e.
  grid("temperature").fill(20.0f);
  grid("temperature_night").fill(20.0f);
  grid("[elevation_model]").fill(5000.0f);
  m->ComputePotentialEvapotranspiration(24, 21, 6, 2014);
  EXPECT_NEAR(grid("temperature")[2][2], 20.0 + 5.0 / std::exp(1.0), 1e-4);
}

TEST_F(EvaporationStep, ExposureCorrectionRewritesTheRadiationUncappedAndCapsTheCellValue) {
  FloatMatrix factor = FloatMatrix::allocate(out, nRows, nCols, "row\n");
  factor.fill(1.0f);
  factor[1][1] = 1.5f;
  grid("global_radiation")[1][1] = 1200.0f;
  auto m = buildOk(EvaporationSection{});
  m->SetExposureCorrectionGrid(&factor);
  m->ComputePotentialEvapotranspiration(12, 21, 6, 2014);
  const float corrected = 1200.0f * ((1.0f - 0.23f) * 0.8f * 0.5f + 1.0f);
  EXPECT_FLOAT_EQ(grid("global_radiation")[1][1], corrected);
  EXPECT_FLOAT_EQ(m->correctedRadiation[1][1], 1260.0f * m->dayFraction);
  EXPECT_FLOAT_EQ(grid("global_radiation")[2][2], 300.0f);
  EXPECT_FLOAT_EQ(m->correctedRadiation[2][2], 300.0f);
}

TEST_F(EvaporationStep, TheNightTakesItsCloudinessFromTheSunlitHoursOfItsZone) {
  for (int r = 1; r <= nRows; ++r) grid("sunshine_duration")[r][nCols] = 0.4f;
  auto m = buildOk(EvaporationSection{});
  for (std::int64_t h = 1; h <= 23; ++h) m->ComputePotentialEvapotranspiration(h, 21, 6, 2014);
  ASSERT_EQ(m->isNightStep, 1);
  EXPECT_NEAR(m->dayRecords[1].dayMean, 0.8, 1e-6);
  EXPECT_NEAR(m->dayRecords[2].dayMean, 0.4, 1e-6);
  EXPECT_EQ(m->ssdTemp[1][1], kNodata);
  // The dark step's long-wave loss uses that cloudiness.
  RefInputs in;
  in.sunshine = 0.4;
  const RefResult ref = referenceCell(in, RefLayer{}, m->dayFraction, m->nightFraction, 20.0);
  expectRelative(m->potInterception[1][1][nCols], std::max(ref.ie, 0.0), "zone 2 at night");
}

TEST_F(EvaporationStep, DailyMethodsFillLayersZeroAndOneAlike) {
  struct Case {
    const char* method;
    double expected;  // [mm/d] by hand
  };
  // Hamon on 16 June: factor p[6] = 0.6; Wendling with RG 5000, albedo 0.2,
  // fk 1; Haude with fh[6] = 0.26, humidity 0.5.
  const double es = 6.1078 * std::exp(17.269 * 20.0 / 257.3);
  const double esHaude = 6.11 * std::exp(17.62 * 20.0 / 263.12);
  const Case cases[] = {{"2", -1.0}, {"3", 0.0}, {"4", std::min(0.26 * esHaude * 0.5, 7.0)}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.method);
    pool = GridPool{};
    grids.clear();
    SetUp();
    add("temperature_14", 20.0f);
    add("air_humidity_14", 0.5f);
    grid("global_radiation").fill(5000.0f);
    EvaporationSection s;
    s.method = k.method;
    s.minutes = "1440";
    s.fk = "1.0 fk";
    auto m = buildOk(s);
    m->ComputePotentialEvapotranspiration(24, 16, 6, 2014);
    double expected = k.expected;
    if (expected < 0.0) expected = 0.6 * 0.1651 * 2.0 * m->dayFraction * 216.7 * es / 293.3;
    if (std::string(k.method) == "3") {
      // The day's radiation is capped by its daylight.
      EXPECT_FLOAT_EQ(m->correctedRadiation[2][2], std::min(5000.0f, 1260.0f * 24.0f * m->dayFraction));
      expected = (m->correctedRadiation[2][2] * 0.36 * 0.9 + 93.0) * 42.0 / (143.0 * 150.0);
    }
    expectRelative(m->potTranspiration[0][2][2], expected, "pot_transpiration0");
    EXPECT_EQ(m->potTranspiration[1][2][2], m->potTranspiration[0][2][2]);
    EXPECT_EQ(m->potInterception[0][2][2], m->potTranspiration[0][2][2]);
    EXPECT_EQ(m->potInterception[1][2][2], m->potTranspiration[0][2][2]);
    EXPECT_EQ(m->potEvaporation[2][2], 0.0f);
    m->ReleaseMemory();
  }
}

TEST_F(EvaporationStep, ZoneNodataCellsHoldNodataAndTheStatisticsSkipThem) {
  grid("[zone_grid]")[3][1] = kNodata;
  EvaporationSection s;
  s.etpStat = "etp.sta 2001";
  auto m = buildOk(s);
  m->ComputePotentialEvapotranspiration(12, 21, 6, 2014);
  EXPECT_EQ(m->potTranspiration[0][3][1], kNodata);
  EXPECT_EQ(m->potInterception[1][3][1], kNodata);
  m->FlushBuffers();
  m->ReleaseMemory();
  const std::string table = test::readFile(dir.file("etp.sta"));
  // Sub-basin 1 now has five cells of one value, sub-basin 2 three.
  const RefResult ref = referenceCell(inputsFor(*m, 2, 2), RefLayer{}, 1.0, 0.0, 20.0);
  char expected[64];
  std::snprintf(expected, sizeof expected, "\t%.5f", std::max(ref.tr, 0.0) + ref.soil);
  EXPECT_NE(table.find(expected), std::string::npos) << table << expected;
}

// A larger basin whose cells all differ, for the comparison across thread counts.
class EvaporationThreads : public EvaporationStep {
protected:
  int rowCount() const override { return 37; }
  int columnCount() const override { return 41; }
};

TEST_F(EvaporationThreads, GridsAreBitForBitTheSameAtOneAndEightThreads) {
  useMultilayerTable(2);
  for (int r = 1; r <= nRows; ++r)
    for (int c = 1; c <= nCols; ++c) {
      const auto fr = static_cast<float>(r), fc = static_cast<float>(c);
      grid("temperature")[r][c] = 5.0f + 0.37f * fr - 0.21f * fc;
      grid("leaf_area_index1")[r][c] = 0.5f + 0.1f * static_cast<float>((r * 7 + c * 3) % 40);
      grid("wind_speed")[r][c] = 0.5f + 0.05f * static_cast<float>((r + c) % 60);
      grid("sunshine_duration")[r][c] = 0.025f * static_cast<float>((r * c) % 41);
      if ((r + 2 * c) % 11 == 0) grid("landuse2")[r][c] = kNodata;
      if ((r * c) % 29 == 0) grid("[zone_grid]")[r][c] = kNodata;
    }
  auto run = [&]() {
    auto m = buildOk(EvaporationSection{});
    std::vector<float> all;
    for (std::int64_t h = 3; h <= 7; ++h) {
      m->ComputePotentialEvapotranspiration(h, 21, 6, 2014);
      test::appendCells(all, {&m->potTranspiration[0], &m->potTranspiration[1], &m->potTranspiration[2],
                              &m->potInterception[0], &m->potInterception[2], &m->potEvaporation,
                              &m->correctedRadiation, &m->ssdTemp},
                        nRows, nCols);
    }
    m->ReleaseMemory();
    return all;
  };
  test::expectSameBits(test::atThreads(1, run), test::atThreads(8, run));
}

}  // namespace
}  // namespace tarnu

namespace tarnu {
namespace {

using test::EvaporationBasin;
using test::EvaporationSection;

// Snow evaporation spends the potential rates on the solid store first.
TEST_F(EvaporationBasin, SnowEvaporationSpendsThePotentialRatesOnTheSnowFirst) {
  struct Case {
    float store, transpiration, soil;
    float snow, transpirationLeft, soilLeft, storeLeft;
  };
  const Case cases[] = {{3.0f, 2.0f, 4.0f, 3.0f, 0.0f, 3.0f, 0.0f}, {10.0f, 2.0f, 1.0f, 3.0f, 0.0f, 0.0f, 7.0f},
                        {0.0f, 2.0f, 1.0f, 0.0f, 2.0f, 1.0f, 0.0f}};
  EvaporationSection s;
  s.snowEvapStat = "evs.sta 2001";
  auto m = buildOk(s);
  FloatMatrix store = FloatMatrix::allocate(out, nRows, nCols, "row\n");
  m->SetSolidSnowStorageGrid(&store);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.store);
    store.fill(k.store);
    m->potTranspiration[1].fill(k.transpiration);
    m->potEvaporation.fill(k.soil);
    m->ComputeSnowEvaporation(12, 21, 6, 2014);
    EXPECT_FLOAT_EQ(m->snowEvaporation[2][2], k.snow);
    EXPECT_FLOAT_EQ(m->potTranspiration[1][2][2], k.transpirationLeft);
    EXPECT_FLOAT_EQ(m->potEvaporation[2][2], k.soilLeft);
    EXPECT_FLOAT_EQ(store[2][2], k.storeLeft);
  }
  m->FlushBuffers();
  // Without a snow store nothing happens and no row is written.
  m->SetSolidSnowStorageGrid(nullptr);
  m->solidSnowStorage = nullptr;
  m->ComputeSnowEvaporation(13, 21, 6, 2014);
  m->ReleaseMemory();
  const std::string table = test::readFile(dir.file("evs.sta"));
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 3 + 3) << table;
}

// The total real evapotranspiration gathers the soil's rates, interception and
// snow evaporation, interception from the first step its grid exists.
TEST_F(EvaporationBasin, RealTotalsTakeInterceptionFromTheFirstStepItsGridExists) {
  auto m = buildOk(EvaporationSection{});
  m->ComputePotentialEvapotranspiration(12, 21, 6, 2014);
  m->realTranspiration[0].fill(1.0f);  // what the soil booked
  m->snowEvaporation.fill(0.25f);
  m->CollectRealEvapotranspiration(12, 21, 6, 2014);
  EXPECT_FLOAT_EQ(m->realTranspiration[0][2][2], 1.25f);
  FloatMatrix& interception = add("interception_evaporation0", 0.5f);
  (void)interception;
  m->realTranspiration[0].fill(1.0f);
  m->CollectRealEvapotranspiration(13, 21, 6, 2014);
  EXPECT_FLOAT_EQ(m->realTranspiration[0][2][2], 1.75f);
  EXPECT_TRUE(m->interceptionEvaporationFound);
}

// The simple soil model's rates: unlimited above a relative moisture of 0.6, in proportion below it.
TEST_F(EvaporationBasin, SoilLimitedRatesFollowTheRelativeMoisture) {
  FloatMatrix& storage = add("soil_storage", 0.3f);
  add("available_soil_moisture", 100.0f);
  storage[1][1] = 0.9f;
  auto m = buildOk(EvaporationSection{});
  m->LinkSoilStorageGrids();
  m->potTranspiration[1].fill(2.0f);
  m->potEvaporation.fill(1.0f);
  m->realEvaporation.fill(0.0f);
  m->realTranspiration[1].fill(0.0f);
  m->ComputeSoilLimitedEvapotranspiration(12, 21, 6, 2014);
  EXPECT_FLOAT_EQ(m->realTranspiration[1][1][1], 2.0f);
  EXPECT_FLOAT_EQ(m->realEvaporation[1][1], 1.0f);
  EXPECT_NEAR(storage[1][1], 0.9 - 0.03, 1e-6);
  EXPECT_FLOAT_EQ(m->realTranspiration[1][2][2], 1.0f);  // 2 * 0.3 / 0.6
  EXPECT_FLOAT_EQ(m->realEvaporation[2][2], 0.5f);
  EXPECT_FLOAT_EQ(m->realTranspiration[0][2][2], 1.5f);
}

}  // namespace
}  // namespace tarnu
