// Wells of the full example on a nearly dry aquifer and on the fixed head, run
// by the real application with the basin water balance: the water the wells
// give the cells comes from the aquifer's top layer (as far as it holds it, the
// rest from its deficit) and, at the fixed head, from the boundary; none from
// nowhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "app/basin_water_balance.h"
#include "app/dry_wells_layout.h"
#include "app/modapuzr.h"
#include "app/text_grid.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

// The wells pump 24 mm a day on 7 and 8 May (1 mm an hour), as far as the
// soils' drainable pores allow.
TEST(WellBalance, FullExampleWellsOnANearlyDryAquiferAndTheFixedHead_Close) {
  int steps = 0;
  const auto edit = [&steps](std::string& control, const test::ScratchDir& dir) {
    steps = wetSpellOrWholeMonth(control);
    test::replaceOnce(control, "2 wells 3 1 0 0", "2 wells 1 1 0 0 2  5 7 24  5 8 24");
    test::dryTheWellsAquifer(dir);
  };
  const BasinBalance b = runBasinBalance("well_balance", "full_basin.cntrl", edit, [](const ModellApplication& app) {
    ASSERT_TRUE(app.irrigation && app.groundwater && app.unsatZone);
  });
  EXPECT_EQ(b.steps, steps);
  const double pumped = b.flux("irrigation pumped from the aquifer");
  std::printf("  wells pumped %.6f mm over the basin\n", pumped);
  EXPECT_GT(pumped, 0.01);
  expectBasinCloses(b);
}

// Without the aquifer the wells draw on their sub-basins' baseflow. With a well
// on every cell, pumping up to 10 mm an hour on 6 and 7 May (as far as the
// soils' drainable pores allow), they ask more than the baseflow gives: what
// they pumped beyond it the baseflow of the next steps pays, and their next
// steps' pumping is held to what it gave; none from nowhere.
TEST(WellBalance, FullExampleWellsWithoutTheAquiferDrawingMoreThanTheBaseflow_Close) {
  const auto edit = [](std::string& control, const test::ScratchDir& dir) {
    test::replaceOnce(control, "1       start day", "6       start day");
    test::replaceOnce(control, "31      end day", "7       end day");
    test::replaceOnce(control, "[groundwater_flow]\n1       active", "[groundwater_flow]\n0       active");
    test::replaceOnce(control, "2 wells 3 1 0 0", "2 wells 1 1 0 0 2  5 6 240  5 7 240");
    test::TextGrid codes = test::readTextGrid(dir.file("grids/irrigation_codes.asc"));
    for (std::vector<std::string>& row : codes.rows)
      for (std::string& v : row)
        if (v != "-9999") v = "2";
    test::writeTextGrid(dir.file("grids/irrigation_codes.asc"), codes);
  };
  const BasinBalance b = runBasinBalance("well_balance_no_aquifer", "full_basin.cntrl", edit,
                                         [](const ModellApplication& app) {
                                           ASSERT_TRUE(app.irrigation && app.unsatZone);
                                           ASSERT_FALSE(app.groundwater && app.groundwater->active > 0);
                                         });
  EXPECT_EQ(b.steps, 2 * 24);
  const double pumped = b.flux("irrigation pumped from wells");
  std::printf("  wells pumped %.6f mm over the basin\n", pumped);
  EXPECT_GT(pumped, 1.0);
  expectBasinCloses(b);
}

}  // namespace
}  // namespace tarnu
