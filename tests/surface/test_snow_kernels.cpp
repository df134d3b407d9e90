// Snow kernels by hand: the rain/snow split, the seasonal factors, the vapour
// pressure over ice, the melt of the four methods and refreezing.
#include <gtest/gtest.h>

#include "surface/snow_kernels.h"

namespace tarnu {
namespace {

TEST(SnowKernels, SnowShareAcrossTheTransitionZone) {
  struct Case {
    float t, tz;
    bool lake;
    float share;
  };
  const Case cases[] = {
      {-1.0f, 1.0f, false, 1.0f}, {0.0f, 1.0f, false, 0.5f},  {1.0f, 1.0f, false, 0.0f},
      {1.0001f, 1.0f, false, 0.0f}, {0.5f, 1.0f, false, 0.25f}, {0.0f, 0.0f, false, 1.0f},
      {0.0001f, 0.0f, false, 0.0f}, {-10.0f, 1.0f, true, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_FLOAT_EQ(snowShareOf(c.t, 0.0f, c.tz, c.lake), c.share);
  }
}

TEST(SnowKernels, SeasonalFactorsAndVapourPressureOverIce) {
  EXPECT_EQ(seasonalDayOf(21, 3, kMonthLengths), 80);
  EXPECT_EQ(seasonalDayOf(1, 1, kMonthLengths), 1);
  EXPECT_EQ(seasonalDayOf(31, 12, kMonthLengths), 365);
  EXPECT_FLOAT_EQ(seasonalFactor(80, 2.0f, 6.0f), 4.0f);
  EXPECT_NEAR(seasonalFactor(171, 2.0f, 6.0f), 6.0f, 1e-3);
  EXPECT_NEAR(seasonalFactor(354, 2.0f, 6.0f), 2.0f, 2e-3);
  EXPECT_FLOAT_EQ(SaturationVapourPressureIce(0.0f), 6.1078f);
  EXPECT_NEAR(SaturationVapourPressureIce(2.0f), 7.193f, 5e-4);
}

SnowMeltInput daily(int method, float t) {
  SnowMeltInput in;
  in.meltMethod = method;
  in.temperature = t;
  in.stepsPerDay = 1.0f;
  in.c0 = 3.0f;
  in.c1 = 1.0f;
  in.c2 = 0.5f;
  in.windSpeed = 2.0f;
  in.rmf = 4.0f;
  in.crfr = 0.5f;
  return in;
}

TEST(SnowKernels, PotentialMeltOfTheFourMethods) {
  struct Case {
    const char* what;
    int method;
    float t, precipitation, solid, vapour;
    double melt;
  };
  // Rain on snow at 2 degC, 10 mm: 1.2*2 + 2*2 + 2*(es_ice(2) - 6.11)/0.662 + 0.0125*10*2.
  const double rainOnSnow = 2.4 + 4.0 + 2.0 * (7.1927 - 6.11) / 0.662 + 0.25;
  const Case cases[] = {
      {"degree-day", 1, 5.0f, 0.0f, 100.0f, 0.0f, 15.0},
      {"degree-day without snow", 1, 5.0f, 0.0f, 0.0f, 0.0f, 0.0},
      {"degree-day at the threshold", 1, 0.0f, 0.0f, 100.0f, 0.0f, 0.0},
      {"with wind", 2, 5.0f, 0.0f, 100.0f, 0.0f, (0.5 * 2.0 + 1.0) * 5.0},
      {"rain on snow", 3, 2.0f, 10.0f, 100.0f, 0.0f, rainOnSnow},
      {"1 mm of rain: radiation index", 3, 2.0f, 1.0f, 100.0f, 0.0f, 8.0},
      {"3 mm of rain: energy balance", 3, 2.0f, 3.0f, 100.0f, 0.0f,
       2.4 + 4.0 + 2.0 * (7.1927 - 6.11) / 0.662 + 0.0125 * 3.0 * 2.0},
      {"measured vapour pressure", 4, 2.0f, 10.0f, 100.0f, 8.0f, 2.4 + 4.0 + 2.0 * (8.0 - 6.11) / 0.662 + 0.25},
      {"above 4 acts as 4", 7, 2.0f, 10.0f, 100.0f, 8.0f, 2.4 + 4.0 + 2.0 * (8.0 - 6.11) / 0.662 + 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SnowMeltInput in = daily(c.method, c.t);
    in.precipitation = c.precipitation;
    in.vapourPressure = c.vapour;
    EXPECT_NEAR(potentialSnowMelt(in, c.solid), c.melt, 2e-3);
  }
  EXPECT_NEAR(rainOnSnow, 9.92, 0.005);
  // The exposure raises or lowers the radiation index by half its deviation from 1.
  SnowMeltInput in = daily(3, 2.0f);
  in.exposureGiven = true;
  in.exposure = 1.5f;
  EXPECT_FLOAT_EQ(potentialSnowMelt(in, 10.0f), 2.0f * 1.25f * 4.0f);
}

TEST(SnowKernels, PartitionAddsTheFractionAndRefreezesFromMethodThree) {
  SnowMeltInput in = daily(3, -2.0f);
  in.precipitation = 4.0f;
  in.crfr = 0.0625f;  // R = |0.0625 * 4 * (-2)| = 0.5
  SnowStores s{10.0f, 0.2f};
  const SnowPartition p = PartitionAndMelt(in, 0.0f, 0.0f, false, 1.0f, s);
  EXPECT_FLOAT_EQ(p.snowShare, 1.0f);
  EXPECT_FLOAT_EQ(p.snowRate, 4.0f);
  EXPECT_FLOAT_EQ(p.rainRate, 0.0f);
  EXPECT_FLOAT_EQ(p.potentialMelt, 0.0f);
  EXPECT_FLOAT_EQ(s.solid, 14.2f);  // the 0.2 mm of water all refrozen
  EXPECT_FLOAT_EQ(s.liquid, 0.0f);

  // Enough water: R itself refreezes, for the fraction of the step.
  SnowStores w{10.0f, 3.0f};
  in.precipitation = 0.0f;
  PartitionAndMelt(in, 0.0f, 0.0f, false, 0.5f, w);
  EXPECT_FLOAT_EQ(w.liquid, 2.75f);
  EXPECT_FLOAT_EQ(w.solid, 10.25f);

  // Method 2 keeps its water.
  SnowMeltInput m2 = daily(2, -2.0f);
  SnowStores k{10.0f, 3.0f};
  PartitionAndMelt(m2, 0.0f, 0.0f, false, 1.0f, k);
  EXPECT_FLOAT_EQ(k.liquid, 3.0f);

  // A long step: night and day calls whose fractions sum to 1 add all of P,
  // rain in the liquid store, and melt for each part.
  SnowMeltInput warm = daily(1, 5.0f);
  warm.precipitation = 6.0f;
  SnowStores d{20.0f, 0.0f};
  const float night = PartitionAndMelt(warm, 0.0f, 1.0f, false, 0.4f, d).potentialMelt;
  const float day = PartitionAndMelt(warm, 0.0f, 1.0f, false, 0.6f, d).potentialMelt;
  EXPECT_FLOAT_EQ(d.liquid, 6.0f);
  EXPECT_FLOAT_EQ(d.solid, 20.0f);
  EXPECT_FLOAT_EQ(night + day, 15.0f);
}

// A glacier storage keeping e = 0.5 of its content a step (it holds e / (1 - e)
// = 1 times its outflow), at a step factor of 0.5: what it held decays by f
// where it stays and by the even-arrival share s = 0.5 / ln 2 where it leaves,
// the inflow it keeps by 1 - s; the outflow and the content share what is left.
TEST(SnowKernels, AGlacierStorageDecaysWhatItHoldsAndTheInflowItKeeps) {
  struct Case {
    const char* name;
    double cBefore, qBefore, qAfter, inflowMass, f;
    float concentration;
    double decayed;
  };
  const Case cases[] = {
      // held 6, inflow 4: lost 6 (1 - 0.25 - 0.5 s) + 4 (0.5) (1 - s).
      {"held and inflow", 3.0, 2.0, 3.0, 4.0, 0.5, 1.1844563f, 2.8932624},
      // nothing comes in: 6 (0.25 + 0.5 s) = 3.664 left, half of it leaving.
      {"held only", 3.0, 2.0, 1.0, 0.0, 0.5, 1.8320213f, 2.3359574},
      // an empty storage filling: the inflow it keeps decays from its arrival.
      {"inflow only", 0.0, 0.0, 2.0, 4.0, 0.5, 0.8606738f, 0.5573050},
      {"no decay", 3.0, 2.0, 3.0, 4.0, 1.0, 5.0f / 3.0f, 0.0},
      {"nothing left to give", 3.0, 0.0, 0.0, 0.0, 0.5, 0.0f, 0.0},
  };
  for (const Case& c : cases) {
    double decayed = -1.0;
    const float conc = linearStorageConcentration(c.cBefore, c.qBefore, c.qAfter, c.inflowMass, 0.5, c.f, decayed);
    EXPECT_NEAR(conc, c.concentration, 1e-6) << c.name;
    EXPECT_NEAR(decayed, c.decayed, 1e-6) << c.name;
    // Held + inflow = outflow + content (as much again) + decayed.
    if (c.qAfter > 0.0) {
      EXPECT_NEAR(c.cBefore * c.qBefore + c.inflowMass, 2.0 * c.qAfter * conc + decayed, 1e-6) << c.name;
    }
  }
  // Without decay the result is the plain storage's.
  double none = -1.0;
  EXPECT_EQ(linearStorageConcentration(3.0, 2.0, 3.0, 4.0, 0.5, 1.0, none),
            linearStorageConcentration(3.0, 2.0, 3.0, 4.0, 0.5));
  EXPECT_EQ(none, 0.0);
}

}  // namespace
}  // namespace tarnu
