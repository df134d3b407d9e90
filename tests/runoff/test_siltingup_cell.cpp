// Silting-up kernels against hand-computed values.
#include <gtest/gtest.h>

#include <cmath>

#include "runoff/siltingup_cell.h"

namespace tarnu {
namespace {

TEST(SiltingUpCell, DefaultGrainSizes_GiveDiameterCapacityAndDisposition) {
  const GrainSizes g;
  const double dg = meanGrainDiameter(g);
  EXPECT_NEAR(dg, 10.4028, 1e-4);
  EXPECT_NEAR(crustFinalCapacity(dg, 0.3333), 4.3718, 1e-4);            // [mm/h]
  EXPECT_NEAR(siltingDisposition(dg, 0.3333, 10.0), 0.0011680, 2e-7);  // [1/(J/m2)]
}

TEST(SiltingUpCell, CapacityOfAnHourFallsWithEnergy) {
  const double ic = 4.3718;  // [mm/h]
  const float a = 0.0011680f;
  struct Case {
    float ekin;       // [J/m2]
    double capacity;  // [mm per hour]
  };
  const Case cases[] = {{0.0f, 65.0}, {100.0f, 58.32}, {1000.0f, 23.23}, {5000.0f, 4.55}};
  for (const Case& c : cases)
    EXPECT_NEAR(crustCapacityOfStep(ic, a, c.ekin, 60.0), c.capacity, 6e-3) << c.ekin;
  // No energy: a fresh surface, whatever the soil and the step.
  EXPECT_DOUBLE_EQ(crustCapacityOfStep(1.0, 0.5f, 0.0f, 1440.0), 65.0 * 24.0);
}

TEST(SiltingUpCell, RainEnergyPerMm_ByIntensity) {
  struct Case {
    double intensity;  // [mm/h]
    double e;          // [J/(m2*mm)]
  };
  const Case cases[] = {{0.0, 0.0},     {0.05, 0.0},   {1.0, 11.89},  {10.0, 20.62},
                        {76.2, 28.33},  {200.0, 28.33}};
  for (const Case& c : cases) EXPECT_NEAR(rainEnergyPerMm(c.intensity), c.e, 5e-3) << c.intensity;
  // A day of 24 mm is 1 mm/h.
  EXPECT_NEAR(rainEnergyPerMm(24.0 / (1440.0 / 60.0)), 11.89, 1e-9);
}

TEST(SiltingUpCell, StepRainEnergy_CoverShieldsTheSoil) {
  EXPECT_NEAR(stepRainEnergy(20.0, 10.0, 0.0, 60.0), 200.0, 1e-12);
  EXPECT_NEAR(stepRainEnergy(20.0, 10.0, 0.25, 30.0), 75.0, 1e-12);
  EXPECT_DOUBLE_EQ(stepRainEnergy(20.0, 10.0, 1.0, 60.0), 0.0);
}

TEST(SiltingUpCell, DaysSinceTillage_OneTillageOnDay100) {
  const int days[] = {100 - 366, 100};
  struct Case {
    int doy;
    float tsbb;  // [day]
  };
  const Case cases[] = {{1, 267.0f}, {50, 316.0f}, {99, 365.0f}, {100, 0.3f}, {101, 1.0f}, {366, 266.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(daysSinceTillage(c.doy, 1, days), c.tsbb) << c.doy;
}

TEST(SiltingUpCell, DaysSinceTillage_SeveralTillages) {
  const int days[] = {250 - 366, 90, 150, 250};
  struct Case {
    int doy;
    float tsbb;
  };
  const Case cases[] = {{10, 126.0f}, {90, 0.3f}, {120, 30.0f}, {150, 0.3f}, {249, 99.0f}, {300, 50.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(daysSinceTillage(c.doy, 3, days), c.tsbb) << c.doy;
}

TEST(SiltingUpCell, AccumulatedRainEnergy_RestartsAfterAPauseOfParA) {
  EXPECT_DOUBLE_EQ(accumulatedRainEnergy(100.0, 30.0, 2.0, 0.0), 130.0);
  EXPECT_DOUBLE_EQ(accumulatedRainEnergy(100.0, 0.0, 2.0, 1.0), 100.0);  // one dry day of two
  EXPECT_DOUBLE_EQ(accumulatedRainEnergy(100.0, 0.0, 2.0, 2.0), 0.0);    // the pause is long enough
  EXPECT_DOUBLE_EQ(accumulatedRainEnergy(100.0, 30.0, 0.0, 0.0), 30.0);  // ParA 0: every step restarts
}

// The runoff takes its share of the surface water's load, no more: 10 units
// on 8 mm of which 2 mm run off leave 2.5 with the runoff and 7.5 for the soil.
TEST(SiltingUpCell, RunoffLoad_IsTheRunoffsShareOfTheStore) {
  struct Case {
    double stored, runoff, surface, maxConc, leaving;
  };
  const Case cases[] = {
      {10.0, 2.0, 8.0, 100.0, 2.5},  // a quarter of the water, a quarter of the load
      {10.0, 8.0, 8.0, 100.0, 10.0},  // all water runs off: all the load goes
      {10.0, 2.0, 8.0, 0.1, 0.8},     // capped at maxConc times the surface water
      {10.0, 0.0, 8.0, 100.0, 0.0},   // no runoff, nothing leaves
      {0.0, 2.0, 8.0, 100.0, 0.0},
      {10.0, 2.0, 0.0, 100.0, 0.0},   // no water to hold a concentration
  };
  for (const Case& k : cases)
    EXPECT_DOUBLE_EQ(siltingRunoffLoad(k.stored, k.runoff, k.surface, k.maxConc), k.leaving)
        << k.stored << " on " << k.surface << " mm, " << k.runoff << " mm off";
}

}  // namespace
}  // namespace tarnu
