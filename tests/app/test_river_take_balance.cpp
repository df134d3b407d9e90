// Rivers that give sprinklers, soils and abstractions more than they carry,
// run by the real application with the basin water balance: what the river
// cannot give in a step it owes from the flow of the steps after, so that no
// water comes from nowhere and no flow below the take turns negative.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/basin_water_balance.h"
#include "app/modapuzr.h"
#include "app/text_grid.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

const char kCalendarSprinklers[] = "1 river_sprinklers 1 2 0 0 4  5 3 24  5 10 24  5 17 24  5 24 24";

// 6 May from 1 h to `lastHour`.
void runSixthOfMay(std::string& control, int lastHour) {
  test::replaceOnce(control, "1       start day", "6       start day");
  test::replaceOnce(control, "31      end day", "6       end day");
  test::replaceOnce(control, "24      end hour", std::to_string(lastHour) + "      end hour");
}

void expectRoutingOnTheLand(const ModellApplication& app) {
  ASSERT_TRUE(app.irrigation && app.routing && app.unsatZone);
  ASSERT_GT(app.irrigation->active, 0);
}

}  // namespace

namespace {

// Runs the full example as `edit` sets it, for `steps` hourly steps; the
// rivers gave `flux` (more than `least` mm over the basin), and the basin closes.
void expectClosesGiving(const char* scratch, const std::function<void(std::string&, const test::ScratchDir&)>& edit,
                        int steps, const char* flux, double least) {
  const BasinBalance b = runBasinBalance(scratch, "full_basin.cntrl", edit, expectRoutingOnTheLand);
  EXPECT_EQ(b.steps, steps);
  EXPECT_GT(b.flux(flux), least);
  expectBasinCloses(b);
}

}  // namespace

// Soil-moisture control from the rivers on 6 May: the sprinklers start in the
// first hours, when sub-basin 4's flow falls below what the step before offered.
TEST(RiverTakeBalance, SoilMoistureSprinklersOnAFallingRiver_TakeNoWaterTheRiverLacks) {
  expectClosesGiving(
      "river_take_soil_moisture",
      [](std::string& control, const test::ScratchDir&) {
        runSixthOfMay(control, 3);
        test::replaceOnce(control, kCalendarSprinklers, "1 river_sprinklers 3 2 0.5 0.1");
      },
      3, "irrigation from rivers and reservoirs", 0.01);
}

// A demand far above every river's flow (5000 mm a day): the sprinklers get
// what the rivers carry, and the rivers below give nothing negative.
TEST(RiverTakeBalance, SprinklersAskingFarMoreThanTheRiversCarry_GetOnlyTheirFlow) {
  expectClosesGiving(
      "river_take_flood_demand",
      [](std::string& control, const test::ScratchDir&) {
        runSixthOfMay(control, 6);
        test::replaceOnce(control, kCalendarSprinklers, "1 river_sprinklers 1 2 0 0 1  5 6 5000");
      },
      6, "irrigation from rivers and reservoirs", 0.1);
}

// River cells whose beds let a thousand times more through: the soils ask
// more of the rivers than they carry.
TEST(RiverTakeBalance, RiverSeepageAThousandTimesTheExamples_TakesNoWaterTheRiverLacks) {
  expectClosesGiving(
      "river_take_seepage",
      [](std::string& control, const test::ScratchDir& dir) {
        runSixthOfMay(control, 6);
        test::TextGrid g = test::readTextGrid(dir.file("grids/kolmation.asc"));
        int cells = 0;
        for (auto& row : g.rows)
          for (std::string& v : row)
            if (v != "-9999") {
              v = std::to_string(std::stod(v) * 1000.0);
              ++cells;
            }
        ASSERT_GT(cells, 100);
        test::writeTextGrid(dir.file("grids/kolmation.asc"), g);
      },
      6, "river water seeping into the soils", 0.01);
}

}  // namespace tarnu
