// Irrigation coupled with the routing module: the demand record lowers the
// routed water of the irrigating sub-basin, and routing's offer of the step
// before limits what irrigation gives.
#include <gtest/gtest.h>

#include <cmath>

#include "routing/routing_module_fixture.h"
#include "runoff/irrigate_fixture.h"

namespace tarnu {
namespace {

using test::irrigationType;
using test::kReservoirRules;
using test::kRiverValues;
using test::RoutingModuleBasin;
using test::RoutingSection;

// Sub-basin 1 flows into 2, the outlet, whose element routes 100 km2.
RoutingSection network() {
  RoutingSection s;
  s.descriptions = "TG 2 (AE = 100, AErel = 1) OL 1 " + kRiverValues + "\n";
  return s;
}

class IrrigationWithRouting : public test::IrrigationBasin {
protected:
  void SetUp() override {
    IrrigationBasin::SetUp();
    setTypes({irrigationType(1, 2, {{1, 1, 24.0}})});
    for (int r = 1; r <= nRows; ++r) grid("irrigation_codes")[r][nCols] = 1.0f;  // sub-basin 2 asks 1 mm
    for (int i = 1; i <= 2; ++i) routing.Qg[0][i] = 2.0f;
  }
  RoutingModuleBasin routing{{0.5, 0.5}, kTotalArea};
};

TEST_F(IrrigationWithRouting, OneSubbasinsDemand_LowersItsOutletVolumeByDemandTimesArea) {
  maxirrig[0][2] = 5.0f;  // what routing offered the step before
  auto irrigation = buildOk();
  step(*irrigation);
  const double D = 1.0;  // [mm] over sub-basin 2
  ASSERT_DOUBLE_EQ(irrigation->demand[2].sum / irrigation->demand[2].weight, D);

  auto dry = routing.ready(network());
  auto irrigated = routing.ready(network());
  irrigated->SetIrrigationDemand(irrigation->GetIrrigationDemand());
  routing.step(*dry, 0);
  routing.step(*irrigated, 0);
  // Outlet values are mm over the element's 100 km2: the volume taken is D over the 50 km2 of sub-basin 2.
  const double elementArea = 100.0;  // [km2]
  const double taken = (dry->routedTable[0][2] - irrigated->routedTable[0][2]) * elementArea;
  EXPECT_NEAR(taken, D * 0.5 * kTotalArea, 1e-4);
  // Upstream sub-basin 1 asks nothing and keeps its water.
  EXPECT_EQ(dry->routedTable[0][1], irrigated->routedTable[0][1]);
}

TEST_F(IrrigationWithRouting, CoupledSteps_IrrigateWhatRoutingOfferedTheStepBefore) {
  auto flow = routing.ready(network());
  int err = 0;
  auto irrigation = build(sectionText({}), err);
  ASSERT_EQ(err, 0) << out.str();
  flow->SetIrrigationDemand(irrigation->GetIrrigationDemand());
  irrigation->SetMaxirrig(flow->GetMaxirrig(), flow->GetMaxirrigFromReservoirs());
  irrigation->SetRoutingTargets(flow->GetRoutingTargets());
  irrigation->SetAbfrel(flow->GetAbfrel());
  float amounts[3] = {};
  for (int h = 0; h < 3; ++h) {
    fill("precipitation", 0.0f);
    step(*irrigation, h);
    amounts[h] = grid("irrigation_amounts")[1][nCols];
    routing.step(*flow, h);
    for (int i = 1; i <= 2; ++i) {
      EXPECT_TRUE(std::isfinite(flow->routedTable[0][i])) << h << " " << i;
      EXPECT_TRUE(std::isfinite((*flow->GetMaxirrig())[0][i])) << h << " " << i;
    }
  }
  EXPECT_EQ(amounts[0], 0.0f);  // routing has offered nothing yet: the demand is scaled to 0
  EXPECT_FLOAT_EQ(amounts[1], 1.0f);
  EXPECT_FLOAT_EQ(amounts[2], 1.0f);
  EXPECT_FLOAT_EQ(grid("precipitation")[2][nCols], 1.0f);
}

TEST_F(IrrigationWithRouting, AReservoirThatHoldsTheDemand_GivesItAllAndTheRiverNothing) {
  RoutingSection s;
  s.descriptions = "TG 2 (AE = 100, AErel = 1) OL 1 " + kRiverValues + " SP 1 (file = res_1.txt V0 = 300000 C0 = 0)\n";
  s.after = "end of the routing descriptions\n" + kReservoirRules;
  auto flow = routing.ready(s);
  ASSERT_TRUE(flow);
  int err = 0;
  auto irrigation = build(sectionText({}), err);
  ASSERT_EQ(err, 0) << out.str();
  flow->SetIrrigationDemand(irrigation->GetIrrigationDemand());
  DischargeTable& fromReservoir = *flow->GetMaxirrigFromReservoirs();
  irrigation->SetMaxirrig(flow->GetMaxirrig(), &fromReservoir);
  irrigation->SetRoutingTargets(flow->GetRoutingTargets());
  irrigation->SetAbfrel(flow->GetAbfrel());
  step(*irrigation, 0);
  routing.step(*flow, 0);
  // The reservoir's volume as mm over the 50 km2 of sub-basin 2, the area of its demand: at most 6 mm.
  const float offered = fromReservoir[0][2];
  ASSERT_GT(offered, 1.0f);
  ASSERT_LE(offered, 6.0f);

  step(*irrigation, 1);
  EXPECT_FLOAT_EQ(grid("irrigation_amounts")[1][nCols], 1.0f);
  EXPECT_FLOAT_EQ(fromReservoir[0][2], 1.0f);  // the share B = D of this step
  routing.step(*flow, 1);
  // What the three cells of sub-basin 2 receive, 1 mm over its 50 km2, leaves
  // the reservoir (not 1 mm over the element's 100 km2); the river is asked nothing.
  EXPECT_NEAR(flow->element(1).reservoirs[1]->Irrig.m3, 1.0 * 50.0 * 1000.0, 1.0);
  EXPECT_EQ(irrigation->demand[2].sum, 0.0);
}

}  // namespace
}  // namespace tarnu
