// Irrigation rules checked against hand-computed values: the amount of a
// step by method and origin, and the sub-basin shares, ratios and mixing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runoff/irrigate_cell.h"

namespace tarnu {
namespace {

using S = IrrigationSource;

TEST(IrrigationAmount, MethodTable) {
  struct Case {
    const char* what;
    int method;
    S source;
    double eventAmount;  // [mm/day]
    float previous, theta, sbLow, sbHigh, maxPumping;  // water contents [-]
    double dt;  // [min]
    float amount;
  };
  // Root depth 0.5 m throughout: a root zone 0.1 below its target holds 50 mm less.
  const Case cases[] = {
      {"event of 24 mm, hourly steps", 1, S::SurfaceWater, 24.0, 0.0f, 0.3f, 0.2f, 0.4f, 1000.0f, 60.0, 1.0f},
      {"event of 24 mm, daily step", 1, S::SurfaceWater, 24.0, 0.0f, 0.3f, 0.2f, 0.4f, 1000.0f, 1440.0, 24.0f},
      {"scheme events like a table", 2, S::SurfaceWater, 12.0, 7.0f, 0.3f, 0.2f, 0.4f, 1000.0f, 360.0, 3.0f},
      {"no event on the day", 1, S::SurfaceWater, 0.0, 5.0f, 0.3f, 0.2f, 0.4f, 1000.0f, 60.0, 0.0f},
      {"dry, starts: fills up to SBHIGH over the day", 3, S::SurfaceWater, 0.0, 0.0f, 0.1f, 0.2f, 0.4f, 1000.0f,
       1440.0, 150.0f},
      {"dry, starts hourly", 3, S::SurfaceWater, 0.0, 0.0f, 0.1f, 0.2f, 0.4f, 1000.0f, 60.0, 6.25f},
      {"dry, goes on with the amount", 3, S::SurfaceWater, 0.0, 4.0f, 0.1f, 0.2f, 0.4f, 1000.0f, 60.0, 4.0f},
      {"above SBLOW, sub-daily: goes on", 3, S::SurfaceWater, 0.0, 4.0f, 0.3f, 0.2f, 0.4f, 1000.0f, 60.0, 4.0f},
      {"above SBLOW, daily: stops", 3, S::SurfaceWater, 0.0, 4.0f, 0.3f, 0.2f, 0.4f, 1000.0f, 1440.0, 0.0f},
      {"target reached, sub-daily: stops", 3, S::SurfaceWater, 0.0, 4.0f, 0.4f, 0.2f, 0.4f, 1000.0f, 60.0, 0.0f},
      {"above SBLOW, not started: stays 0", 3, S::SurfaceWater, 0.0, 0.0f, 0.3f, 0.2f, 0.4f, 1000.0f, 60.0, 0.0f},
      {"method 4 keeps the grid's amount", 4, S::SurfaceWater, 24.0, 2.5f, 0.3f, 0.2f, 0.4f, 1000.0f, 60.0, 2.5f},
      {"groundwater capped by Max_Pumping", 1, S::Groundwater, 24.0, 0.0f, 0.3f, 0.2f, 0.4f, 10.0f, 1440.0, 10.0f},
      {"groundwater below the cap", 1, S::Groundwater, 24.0, 0.0f, 0.3f, 0.2f, 0.4f, 10.0f, 60.0, 1.0f},
      {"surface water is not capped", 1, S::SurfaceWater, 24.0, 0.0f, 0.3f, 0.2f, 0.4f, 10.0f, 1440.0, 24.0f},
      {"other origin irrigates uncapped", 1, S::Uncounted, 24.0, 0.0f, 0.3f, 0.2f, 0.4f, 10.0f, 1440.0, 24.0f},
      {"no type: nothing", 1, S::None, 24.0, 3.0f, 0.1f, 0.2f, 0.4f, 1000.0f, 60.0, 0.0f},
  };
  for (const Case& c : cases) {
    CellIrrigationInput in;
    in.method = c.method;
    in.source = c.source;
    in.eventAmount = c.eventAmount;
    in.previous = c.previous;
    in.rootZoneTheta = c.theta;
    in.sbLow = c.sbLow;
    in.sbHigh = c.sbHigh;
    in.rootDepth = 0.5f;
    in.maxPumping = c.maxPumping;
    in.dtMinutes = c.dt;
    EXPECT_NEAR(irrigationAmount(in), c.amount, 1e-4f) << c.what;
  }
}

TEST(IrrigationAmount, SourceOfTableRowsAndCodes) {
  std::vector<IrrigationType> table(5);
  table[0].code = 4;
  table[1].method = 1;
  table[1].origin = 1;
  table[2].method = 3;
  table[2].origin = 2;
  table[3].method = 0;
  table[3].origin = 2;
  table[4].method = 4;
  table[4].origin = 7;
  const S expected[] = {S::None, S::Groundwater, S::SurfaceWater, S::None, S::Uncounted, S::None};
  for (int i = 0; i <= 5; ++i) EXPECT_EQ(irrigationSourceOf(table.data(), i), expected[i]) << i;
  EXPECT_EQ(irrigationSourceOf(table.data(), -1), S::None);
  EXPECT_EQ(irrigationSourceOf(nullptr, 1), S::None);

  EXPECT_EQ(irrigationTypeOf(2.7f), 2);
  EXPECT_EQ(irrigationTypeOf(0.0f), 0);
  EXPECT_EQ(irrigationTypeOf(-9999.0f), -9999);
  EXPECT_EQ(irrigationTypeOf(std::numeric_limits<float>::quiet_NaN()), -1);
  EXPECT_EQ(irrigationTypeOf(3e9f), -1);
}

TEST(IrrigationAmount, TheFirstEventOfTheDayCounts) {
  IrrigationType t;
  t.eventCount = 3;
  t.eventMonth = {0, 5, 6, 6};
  t.eventDay = {0, 1, 2, 2};
  t.eventAmount = {0.0, 10.0, 20.0, 30.0};
  EXPECT_EQ(eventAmountOfDay(t, 6, 2), 20.0);
  EXPECT_EQ(eventAmountOfDay(t, 5, 1), 10.0);
  EXPECT_EQ(eventAmountOfDay(t, 1, 5), 0.0);  // the day of May 1 read the wrong way round
}

TEST(IrrigationSupply, SharesRatiosAndScaling) {
  ZoneRecord none;
  EXPECT_EQ(meanDemand(none), 0.0);  // a sub-basin without weight asks for nothing
  ZoneRecord r;
  r.sum = 3.0;
  r.weight = 2.0;
  EXPECT_EQ(meanDemand(r), 1.5);

  EXPECT_EQ(reservoirShare(2.0, 0.0), 0.0);
  EXPECT_EQ(reservoirShare(2.0, 5.0), 2.0);
  EXPECT_EQ(reservoirShare(2.0, 1.5), 1.5);

  EXPECT_EQ(riverWithdrawal(1.0, 2.0, 0.5), 1.0);
  EXPECT_EQ(riverWithdrawal(3.0, 2.0, 0.5), 1.5);
  EXPECT_EQ(riverWithdrawal(-1.0, 2.0, 0.5), 0.0);
  EXPECT_EQ(riverWithdrawal(3.0, 2.0, 2.0), 0.0);

  EXPECT_EQ(supplyRatio(0.0, 0.0, 0.0, 0.0f), 1.0f);   // no demand
  EXPECT_EQ(supplyRatio(4.0, 2.0, 0.5, 0.75f), 0.5f);  // 0.75 of the 1.5 beyond the reservoir
  EXPECT_EQ(supplyRatio(4.0, 2.0, 0.5, 3.0f), 1.0f);
  EXPECT_EQ(supplyRatio(4.0, 2.0, 2.0, 0.0f), 1.0f);   // the reservoir gives it all

  // Demand D [mm], reservoir share B [mm], river supply ratio rho [-] -> (B + rho (D - B)) / D.
  struct Case {
    double demand, share, ratio, factor;
  } cases[] = {
      {2.0, 0.0, 0.5, 0.5},    // river only: rho
      {2.0, 1.0, 0.5, 0.75},   // the reservoir gives 1, the river half of the other 1
      {2.0, 2.0, 0.25, 1.0},   // the reservoir covers it: whole, however short the river
      {1.0, 1.0, 1.0, 1.0},    // a reservoir of 3 mm for 1 mm asked (B = D): whole, not (D + 1) / (R + 1)
      {2.0, 0.0, 0.0, 0.0},    // neither gives anything
      {0.0, 0.0, 0.0, 1.0},    // nothing asked: nothing to scale
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(shortageFactor(c.demand, c.share, c.ratio), c.factor) << c.demand << " " << c.share << " " << c.ratio;
}

TEST(IrrigationSupply, TracerMixing) {
  EXPECT_DOUBLE_EQ(mixedConcentration(2.0, 3.0, 10.0, 1.0, true, 99.0), 4.0);  // (2*3 + 10*1) / 4
  EXPECT_DOUBLE_EQ(mixedConcentration(2.0, 0.0, 10.0, 1.0, true, 99.0), 10.0);
  EXPECT_EQ(mixedConcentration(2.0, 3.0, 10.0, 1.0, false, 99.0), 99.0);
  EXPECT_EQ(mixedConcentration(2.0, 3.0, 10.0, 0.0, true, 99.0), 2.0);
  EXPECT_EQ(mixedConcentration(2.0, 0.0, 10.0, 0.0, true, 99.0), 0.0);
  // Surface water: the reservoir's share at its concentration, the river's rest at the river's.
  EXPECT_DOUBLE_EQ(surfaceWaterConcentration(4.0, 1.0, 0.5, 2.0), 1.625);  // (1*0.5 + 3*2) / 4
  EXPECT_DOUBLE_EQ(surfaceWaterConcentration(4.0, 6.0, 0.5, 2.0), 0.5);    // the reservoir gives it all
  EXPECT_DOUBLE_EQ(surfaceWaterConcentration(4.0, 0.0, 0.5, 2.0), 2.0);
  EXPECT_DOUBLE_EQ(surfaceWaterConcentration(0.0, 1.0, 0.5, 2.0), 2.0);    // no demand
}

TEST(IrrigationSupply, WithdrawalFromARiverRecord) {
  // 1.8 mm over 100 km2 in an hour: 180000 m3 / 3600 s = 50 m3/s.
  RiverflowRecord r;
  r.flowm3s = 100.0;
  r.catchmentArea = 200.0;
  withdrawFromRiver(r, 1.8, 100.0, 60.0);
  EXPECT_NEAR(r.flowm3s, 50.0, 1e-9);
  EXPECT_NEAR(r.flow_mm[0], 50.0 / 200.0 * 60.0 * 0.06, 1e-12);  // 0.9 mm
  withdrawFromRiver(r, 1.8, 200.0, 60.0);  // 100 m3/s more than the river holds
  EXPECT_EQ(r.flowm3s, 0.0);
  EXPECT_EQ(r.flow_mm[0], 0.0);
}

}  // namespace
}  // namespace tarnu
