// Radiation kernels of potential evapotranspiration against values computed
// by hand: the sun path, transmissivity, RGmax, sunshine and relative
// radiation, the exposure correction, the cap, and the night's cloudiness.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "surface/evaporation_radiation.h"

namespace tarnu {
namespace {

void expectClose(double got, double want, const char* what) {
  EXPECT_NEAR(got, want, 2e-5 * std::fabs(want) + 1e-6) << what;
}

// S = 0.072 - 0.808 h + 1.749 h^2 - 0.239 h^3; its lower turning point.
constexpr RadiationCubic kSsd{0.072f, -0.808f, 1.749f, -0.239f};
constexpr float kSsdThreshold = 0.2431f;
// RG/RGmax = 0.25 + 0.5 S.
constexpr RadiationCubic kAngstrom{0.25f, 0.5f, 0.0f, 0.0f};

TEST(EvaporationRadiation, SunPath_CutsTheSunlitPartIntoSubIntervals) {
  struct Case {
    float hour, hourShift, timeInterval, fd, offset;
    int count;
    float length, first;  // [h], [h clock]
  } cases[] = {
      // Hourly step 5..6 h, sunrise at 5.5: ceil(0.5 - 0.001) = 1 of 0.5 h, centre 6 - 1 + 0.5 + 0.25.
      {6.0f, 0.0f, 60.0f, 0.5f, 0.5f, 1, 0.5f, 5.75f},
      // Daily step ending at 24 h, sunrise 6 h, 12 h of sun: 12 of 1 h, centre 0 + 24 - 24 + 6 + 0.5.
      {0.0f, 24.0f, 1440.0f, 0.5f, 6.0f, 12, 1.0f, 6.5f},
      // 12.48 h of sun: ceil(12.479) = 13 of 0.96 h, centre 6 + 0.48.
      {0.0f, 24.0f, 1440.0f, 0.52f, 6.0f, 13, 0.96f, 6.48f},
      // 12.0005 h is still 12 sub-intervals: the 0.001 h slack.
      {0.0f, 24.0f, 1440.0f, 12.0005f / 24.0f, 6.0f, 12, 12.0005f / 12.0f, 6.0f + 12.0005f / 24.0f},
      // 90 min all daylight, from the step's own start: ceil(1.499) = 2 of 0.75 h, 12 - 1.5 + 0.375.
      {12.0f, 0.0f, 90.0f, 1.0f, 0.0f, 2, 0.75f, 10.875f},
      // No daylight: no sub-interval.
      {12.0f, 0.0f, 60.0f, 0.0f, 0.0f, 0, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    const SunPath p = sunPathOfStep(c.hour, c.hourShift, c.timeInterval, c.fd, c.offset);
    EXPECT_EQ(p.count, c.count) << c.timeInterval << " " << c.fd;
    expectClose(p.length, c.length, "length");
    expectClose(p.firstCentre, c.first, "first centre");
  }
  const SunPath p = sunPathOfStep(0.0f, 24.0f, 1440.0f, 0.5f, 6.0f);
  expectClose(sunPathCentre(p, 12), 17.5, "last centre");  // 6.5 + 11 * 1
}

TEST(EvaporationRadiation, SunPathCapacity_HoldsEveryStepOfThatLength) {
  struct Case {
    float timeInterval;  // [min]
    int capacity;
  } cases[] = {{60.0f, 1}, {90.0f, 2}, {1440.0f, 24}, {2880.0f, 48}, {10.0f, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(sunPathCapacity(c.timeInterval), c.capacity) << c.timeInterval;
    // No daylight fraction can ask for more.
    EXPECT_LE(sunPathOfStep(0.0f, 0.0f, c.timeInterval, 1.0f, 0.0f).count, c.capacity) << c.timeInterval;
  }
}

TEST(EvaporationRadiation, ZenithCosineAndTransmissivity_ByHand) {
  expectClose(zenithCosine(30.0 * 3.141592653 / 180.0), 0.5, "30 deg");  // cos(60 deg)
  expectClose(zenithCosine(3.141592653 / 2.0), 1.0, "zenith");
  struct Case {
    float mean, amplitude;
    int day, month;
    double want;  // [-]
  } cases[] = {
      // (5 * 30.5 + 10 + 11) = 173.5 d: cos(173.5 * 2 pi / 365) = -0.988023.
      {0.7f, 0.05f, 11, 6, 0.7 - 0.05 * 0.988023},
      // (0 + 10 + 1) = 11 d: cos(11 * 2 pi / 365) = 0.982126.
      {0.7f, 0.05f, 1, 1, 0.7 + 0.05 * 0.982126},
      {0.6f, 0.0f, 20, 9, 0.6},
  };
  for (const Case& c : cases) expectClose(dayTransmissivity(c.mean, c.amplitude, c.day, c.month), c.want, "tau");
}

TEST(EvaporationRadiation, MaximumGlobalRadiation_ByHand) {
  struct Case {
    std::vector<float> cosZ;
    float length, tau;
    double want;  // [Wh/m2]
  } cases[] = {
      // Sun at the zenith for an hour: 1367 * 0.7^(970/1013) = 971.498.
      {{1.0f}, 1.0f, 0.7f, 971.4979},
      // 1367 (0.5 * 0.75^(0.95755/0.5) + 0.8 * 0.75^(0.95755/0.8) + 0.5 * 0.75^(0.95755/0.5))
      // = 393.974 + 775.023 + 393.974.
      {{0.5f, 0.8f, 0.5f}, 1.0f, 0.75f, 1562.9712},
      // The middle of two is the second (index n/2 + 1): 0.01 is too low, nothing at all ...
      {{0.5f, 0.01f}, 0.5f, 0.75f, 0.0},
      // ... 0.017 itself too ...
      {{0.5f, 0.017f, 0.5f}, 1.0f, 0.75f, 0.0},
      // ... but a low first one counts, with 0.75^95.8 ~ 1e-12 of it: 0.5 * 393.974.
      {{0.01f, 0.5f}, 0.5f, 0.75f, 196.9871},
      // A sun below the horizon adds nothing: -0.01 * 1367 * 0.75^(-95.8) would be -1.3e13. The
      // daylight split near the poles, or far from the reference meridian, can give such a path.
      {{-0.01f, 0.5f, 0.5f}, 1.0f, 0.75f, 787.9486},
      {{}, 1.0f, 0.75f, 0.0},
  };
  for (const Case& c : cases) expectClose(maximumGlobalRadiation(c.cosZ, c.length, c.tau), c.want, "RGmax");
}

TEST(EvaporationRadiation, SunshineAndRelativeRadiation_ByHand) {
  struct Case {
    float h;
    double s;  // [-]
  } fromRadiation[] = {
      {0.2f, 0.0},        // below the threshold
      {kSsdThreshold, 0.0},  // at it
      {0.25f, 0.0},       // 0.072 - 0.202 + 0.109313 - 0.003734 = -0.0244, clipped
      {0.5f, 0.075375},   // 0.072 - 0.404 + 0.43725 - 0.029875
      {1.0f, 0.774},      // 0.072 - 0.808 + 1.749 - 0.239
      {1.5f, 1.0},        // 1.988625, clipped
  };
  for (const Case& c : fromRadiation)
    expectClose(sunshineFromRelativeRadiation(kSsd, kSsdThreshold, c.h), c.s, "S from h");
  expectClose(relativeRadiationFromSunshine(kAngstrom, 0.6f), 0.55, "h: 0.25 + 0.3");
  // 0.2 + 0.6 * 0.5 - 0.1 * 0.25 + 0.05 * 0.125
  expectClose(relativeRadiationFromSunshine({0.2f, 0.6f, -0.1f, 0.05f}, 0.5f), 0.48125, "h cubic");
}

// The step of the cases below: an hour of full daylight, cap 1260 Wh/m2.
RadiationStep litStep(bool radiationGiven, bool sunshineGiven, float rgMax) {
  RadiationStep s;
  s.radiationGiven = radiationGiven;
  s.sunshineGiven = sunshineGiven;
  s.radiationCoefficients = kAngstrom;
  s.ssdCoefficients = kSsd;
  s.ssdThreshold = kSsdThreshold;
  s.rgMax = rgMax;
  s.cap = radiationCap(60.0f, 1.0f);
  return s;
}

RadiationCellInput cellOf(float radiation, float sunshine, bool exposureGiven, float exposure) {
  RadiationCellInput c;
  c.radiation = radiation;
  c.sunshine = sunshine;
  c.exposureGiven = exposureGiven;
  c.exposure = exposure;
  c.albedo = 0.2f;
  return c;
}

TEST(EvaporationRadiation, CellRadiation_FromWhicheverInputIsGiven) {
  struct Case {
    const char* what;
    bool radiationGiven, sunshineGiven;
    float rgMax, radiation, sunshine;
    bool exposureGiven;
    float exposure;
    double rg, s, h;  // aspect-corrected radiation [Wh/m2], S [-], h [-]
    bool rewrites;
  } cases[] = {
      // h = 250 / 500 = 0.5, S = 0.075375 from the cubic; RG used as read.
      {"radiation", true, false, 500.0f, 250.0f, 0.0f, false, 1.0f, 250.0, 0.075375, 0.5, false},
      // 250 * (0.75 * 0.075375 * 0.5 + 1) = 257.06641, written back.
      {"radiation, exposure", true, false, 500.0f, 250.0f, 0.0f, true, 1.5f, 257.06641, 0.075375, 0.5, true},
      // h = 0.25 + 0.5 * 0.6 = 0.55: 500 * 0.55.
      {"sunshine", false, true, 500.0f, 0.0f, 0.6f, false, 1.0f, 275.0, 0.6, 0.55, false},
      // 500 * (0.25 + 1.5 * 0.6 * 0.5) = 350; no radiation grid to write.
      {"sunshine, exposure", false, true, 500.0f, 0.0f, 0.6f, true, 1.5f, 350.0, 0.6, 0.55, false},
      // Both given: no RGmax, h from S, RG as read.
      {"both", true, true, 0.0f, 300.0f, 0.6f, false, 1.0f, 300.0, 0.6, 0.55, false},
      // 300 * (0.75 * 0.6 * 0.5 + 1) = 367.5.
      {"both, exposure", true, true, 0.0f, 300.0f, 0.6f, true, 1.5f, 367.5, 0.6, 0.55, true},
      // Sun too low for an RGmax: h = S = 0, the radiation read stays.
      {"radiation, low sun", true, false, 0.0f, 20.0f, 0.0f, false, 1.0f, 20.0, 0.0, 0.0, false},
      // Only sunshine and no RGmax: nothing, whatever S.
      {"sunshine, low sun", false, true, 0.0f, 0.0f, 0.9f, false, 1.0f, 0.0, 0.9, 0.7, false},
  };
  for (const Case& c : cases) {
    const CellRadiation r = cellRadiation(litStep(c.radiationGiven, c.sunshineGiven, c.rgMax),
                                          cellOf(c.radiation, c.sunshine, c.exposureGiven, c.exposure));
    expectClose(r.aspectCorrected, c.rg, c.what);
    expectClose(r.netShortwave, 0.8 * c.rg, c.what);
    expectClose(r.sunshine, c.s, c.what);
    expectClose(r.ssdTemp, c.s, c.what);
    expectClose(r.relativeRadiation, c.h, c.what);
    EXPECT_EQ(r.rewritesRadiation, c.rewrites) << c.what;
    if (c.rewrites) expectClose(r.radiationValue, c.rg, c.what);
  }
}

TEST(EvaporationRadiation, CellRadiation_CapLeavesTheRadiationGridUncapped) {
  expectClose(radiationCap(60.0f, 0.5f), 630.0, "60 * 1260 / 60 * 0.5");
  expectClose(radiationCap(1440.0f, 0.5f), 15120.0, "1440 * 1260 / 60 * 0.5");
  RadiationStep step = litStep(true, true, 0.0f);
  step.cap = radiationCap(60.0f, 0.5f);
  // S = 1: 1000 * (0.75 * 1 * 0.2 + 1) = 1150 goes to the grid, 630 to the cell.
  const CellRadiation r = cellRadiation(step, cellOf(1000.0f, 1.0f, true, 1.2f));
  expectClose(r.aspectCorrected, 630.0, "capped");
  expectClose(r.netShortwave, 504.0, "630 * 0.8");
  EXPECT_TRUE(r.rewritesRadiation);
  expectClose(r.radiationValue, 1150.0, "grid keeps the uncapped value");
  // Without an exposure grid the radiation grid is not touched at all.
  const CellRadiation plain = cellRadiation(step, cellOf(1000.0f, 1.0f, false, 1.0f));
  expectClose(plain.aspectCorrected, 630.0, "capped");
  EXPECT_FALSE(plain.rewritesRadiation);
}

// Two zones through an hourly morning, day and evening: zone 1 weighted by
// cell area, zone 2 by 1 a cell. Record 0 is no zone and stays as it is.
TEST(EvaporationRadiation, DayRecords_NightCloudinessIsTheMeanOfTheSunlitSteps) {
  std::array<DayRadiationRecord, 3> records{DayRadiationRecord{}, kInitialDayRadiationRecord,
                                            kInitialDayRadiationRecord};
  RadiationStep night = litStep(false, true, 0.0f);
  night.nightStep = true;
  const auto nightSunshine = [&](int zone) {
    RadiationCellInput cell = cellOf(0.0f, 0.0f, false, 1.0f);
    cell.dayMean = records[zone].dayMean;
    const CellRadiation r = cellRadiation(night, cell);
    EXPECT_EQ(r.aspectCorrected, 0.0f);
    EXPECT_EQ(r.netShortwave, 0.0f);
    EXPECT_EQ(r.relativeRadiation, 0.0f);
    EXPECT_EQ(r.ssdTemp, night.noData);
    return r.sunshine;
  };
  // Before any sunlit period has closed the night takes 0.5.
  advanceDayRecords(records, 60.0f, 0.0f);
  expectClose(nightSunshine(1), 0.5, "initial");
  addToDayRecord(records[1], night.noData, 4.0f);  // dark steps add no-data, dropped at sunrise

  advanceDayRecords(records, 60.0f, 0.6f);  // sunrise: the period opens, sums start at 0
  EXPECT_EQ(records[1].dayFlag, 1.0);
  EXPECT_EQ(records[1].weightSum, 0.0);
  addToDayRecord(records[1], 0.2f, 1.0f);
  addToDayRecord(records[1], 0.6f, 3.0f);
  addToDayRecord(records[2], 0.5f, 1.0f);
  advanceDayRecords(records, 60.0f, 1.0f);  // still open: nothing reset
  addToDayRecord(records[1], 0.8f, 1.0f);
  addToDayRecord(records[2], 0.3f, 1.0f);
  advanceDayRecords(records, 60.0f, 0.05f);  // at 0.05 the period closes
  EXPECT_EQ(records[1].dayFlag, 0.0);
  EXPECT_EQ(records[1].cellCount, 3.0);
  // (1 * 0.2 + 3 * 0.6 + 1 * 0.8) / 5 = 0.56; (0.5 + 0.3) / 2 = 0.4.
  expectClose(nightSunshine(1), 0.56, "zone 1");
  expectClose(nightSunshine(2), 0.4, "zone 2");
  EXPECT_EQ(records[0].weightSum, 0.0);
  EXPECT_EQ(records[0].dayFlag, 0.0);
  // Closing again changes nothing: the dark steps' no-data never reaches the mean.
  addToDayRecord(records[1], night.noData, 1.0f);
  advanceDayRecords(records, 60.0f, 0.0f);
  expectClose(records[1].dayMean, 0.56, "zone 1 stays");
}

TEST(EvaporationRadiation, DayRecords_ZoneOneDecidesAndLongStepsKeepNone) {
  std::array<DayRadiationRecord, 3> records{DayRadiationRecord{}, kInitialDayRadiationRecord,
                                            kInitialDayRadiationRecord};
  records[2].dayFlag = 1.0;  // zone 2 out of step with zone 1
  advanceDayRecords(records, 60.0f, 0.0f);  // zone 1 is not open: nothing closes
  EXPECT_EQ(records[2].dayFlag, 1.0);
  advanceDayRecords(records, 60.0f, 0.5f);  // zone 1 opens: zone 2 is reset as well
  EXPECT_EQ(records[2].dayFlag, 1.0);
  EXPECT_EQ(records[2].weightedSum, 0.0);
  EXPECT_EQ(records[2].dayMean, 0.0);

  for (float timeInterval : {720.0f, 1440.0f}) {
    std::array<DayRadiationRecord, 2> daily{DayRadiationRecord{}, kInitialDayRadiationRecord};
    advanceDayRecords(daily, timeInterval, 0.5f);
    advanceDayRecords(daily, timeInterval, 0.0f);
    EXPECT_EQ(daily[1].dayFlag, 0.0) << timeInterval;
    EXPECT_EQ(daily[1].dayMean, 0.5) << timeInterval;
  }
}

}  // namespace
}  // namespace tarnu
