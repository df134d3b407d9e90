// Water and tracer balance of the example basins, run by the real application
// with the balance harness (support/balance_harness.h).
//
// The layouts: the example's own control file over its whole month, and over
// four wet days the example with snow, interception, silting-up, the
// unsaturated zone, surface routing and routing with a reservoir, an intern
// transfer, a constant inflow from outside and an abstraction out of the
// basin, and the full example, which adds glaciers, irrigation from wells and
// rivers, two aquifer layers with a fixed head and a tracer
// (TARNU_BALANCE_WHOLE_MONTH=1 runs these two over the month too), and the
// full example over its month in the layouts a user sets up. The matrix of
// layouts is test_balance_matrix.cpp, its continued rows
// test_balance_continued.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/basin_water_balance.h"
#include "app/continued_month.h"
#include "app/daily_aquifer_layout.h"
#include "app/dry_wells_layout.h"
#include "app/lake_layout.h"
#include "app/modapuzr.h"
#include "app/nonsquare_layout.h"
#include "app/soil_options_layout.h"
#include "app/text_grid.h"
#include "app/runoff_example_setup.h"
#include "routing/abstraction.h"
#include "runoff/gwflow_cell.h"
#include "support/balance_harness.h"
#include "support/test_support.h"

namespace tarnu {

// For the whole file, the cases added at its end too.
using namespace balance;

namespace {

namespace fs = std::filesystem;

// ---- The run ----

std::string routingSection(const std::string& control) {
  const std::size_t from = control.find("[routing_model]");
  const std::size_t to = control.find("end of the routing descriptions\n", from);
  std::string s = control.substr(from, to - from);
  test::replaceOnce(s, "TG 1 (AE = 20.57, AErel = 1.0)",
                    "TG 1 (AE = 20.57, AErel = 1.0) AL 1 (mode = intern 0 0.2 1000 mm)");
  test::replaceOnce(s, "L = 1100, AE = 20.57)",
                    "L = 1100, AE = 20.57)\n        ZL 1 (mode = intern , kh = 2, kv = 4, bm = 8, bf = 30, tm = 1.2, "
                    "mm = 30, mf = 20, I = 0.002, L = 5000, AE = 50)");
  test::replaceOnce(s, "L = 5500, AE = 166.50)",
                    "L = 5500, AE = 166.50)\n        ZL 2 (mode = constant 0.5 , kh = 2, kv = 4, bm = 8, bf = 30, "
                    "tm = 1.2, mm = 30, mf = 20, I = 0.002, L = 5000, AE = 50)");
  test::replaceOnce(s, "TG 3 (AE = 19.67, AErel = 1.0)",
                    "TG 3 (AE = 19.67, AErel = 1.0) SP 3 (file = out/reservoir_3.txt V0 = 200000 C0 = 0)");
  s += "        AL 2 (mode = extern out/abstraction_2.txt 0 0.1 1000 mm)\n";
  s += "end of the routing descriptions\n\n"
       "[abstraction_rule_reservoir_3]\n3 120 243 365\n0 0 0 0\n100000 1 0.5 1\n2000000 20 10 20\n\n";
  return s;
}

// Travel times of 0 to 3 hours across the columns: zones of up to three steps.
void writeTravelTimes(const test::ScratchDir& dir) {
  writeDerivedGrid(dir.file("grids/zones.asc"), dir.file("grids/times.asc"),
                   [](double, int c) { return std::to_string(3600 * (c % 4)); });
}

// The example as it stands (snow, interception, the soil, routing) over its
// whole run, with a reservoir, an intern transfer, an inflow and an abstraction
// added to its routing: wet and dry spells, snow on the ridges and its melt, the
// flood plains reached in the storms. The soil forms the runoff itself, through
// travel times of 0 to 3 hours across the columns.
TEST(BasinWaterBalance, ExampleOverItsWholeMonth_Closes) {
  const auto edit = [](std::string& control, const test::ScratchDir& dir) {
    writeTravelTimes(dir);
    test::replaceOnce(control, "[standard_grids]\n3\n", "[standard_grids]\n4\n$grids//times.asc     flow_times 1\n");
    test::replaceSection(control, "[routing_model]", routingSection(control));
  };
  const BalancedRun b = runBalanced("basin_balance_month", "basin.cntrl", edit, [](const App& app) {
    ASSERT_TRUE(app.unsatZone && app.routing && app.snow && app.interception);
    ASSERT_EQ(app.routing->reservoirCount, 1);
  });
  const Totals& t = b.t;
  const double rain = b.rain;
  EXPECT_EQ(t.steps, 31 * 24);
  EXPECT_GT(rain, 100.0);
  EXPECT_GT(t.fluxOf("real evapotranspiration"), 10.0);
  EXPECT_GT(t.fluxOf("outlet"), 10.0);
  EXPECT_GT(t.fluxOf("external abstractions"), 1.0);
  EXPECT_NEAR(t.fluxOf("external inflows"), 0.5 * 744 * 3600 / 269.06e6 * 1000.0, 1e-3);
  EXPECT_GT(t.changeOf("unsaturated-zone travel-time zones"), 0.0);  // the last hours' runoff
  EXPECT_GT(t.changeOf("unsaturated-zone linear storages"), 0.01);
  expectCloses(b);
}

// The example of the whole-month balance in daily steps: every module at 1440
// minutes, the routing in one sub-interval of the step. Its channels carry the
// water in an hour or two: the outlet follows the sub-basins' runoff by a
// fraction of a day, neither at once nor days later.
TEST(BasinWaterBalance, DailyExampleOverItsWholeMonth_ClosesAndDelaysInItsChannels) {
  const auto edit = [](std::string& control, const test::ScratchDir& dir) {
    writeDailyTables(dir);
    writeTravelTimes(dir);
    test::replaceOnce(control, "$set $hourly  = 60", "$set $hourly  = 1440");
    test::replaceOnce(control, "1       start hour", "24      start hour");
    test::replaceOnce(control, "[standard_grids]\n3\n", "[standard_grids]\n4\n$grids//times.asc     flow_times 1\n");
    test::replaceSection(control, "[routing_model]", routingSection(control));
    test::replaceOnce(control, "1 2000 20 4 ", "1 2000 20 1 ");
  };
  const BalancedRun b = runBalanced("basin_balance_daily", "basin.cntrl", edit, [](const App& app) {
    ASSERT_TRUE(app.unsatZone && app.routing && app.snow && app.interception);
    ASSERT_EQ(app.routing->timeInterval, 1440.0f);
    ASSERT_EQ(app.routing->timeSubIntervals, 1);
  });
  const Totals& t = b.t;
  EXPECT_EQ(t.steps, 31);
  EXPECT_GT(b.rain, 100.0);
  EXPECT_GT(t.fluxOf("outlet"), 10.0);
  EXPECT_GT(t.fluxOf("external abstractions"), 1.0);
  EXPECT_NEAR(t.fluxOf("external inflows"), 0.5 * 744 * 3600 / 269.06e6 * 1000.0, 1e-3);
  const double lag = t.centroidOf("outlet") - t.centroidOf("runoff handed to routing");  // [d]
  std::printf("  centroid of the outlet after that of the runoff handed to routing: %.4f d\n", lag);
  EXPECT_GT(lag, 0.005);
  EXPECT_LT(lag, 0.3);  // storages that held each step's water for days gave 0.64 d
  // Translations of an hour or two stay in the queues over the end of a day.
  EXPECT_GT(t.storeEnd[storeIndex("channel queues")], 0.01);
  expectCloses(b);
}

// The example with the runoff modules, rivers over a third of the cells and
// travel times of up to three hours, over the wet spell.
TEST(BasinWaterBalance, ExampleOverFourWetDays_Closes) {
  int steps = 0;
  const auto edit = [&steps](std::string& control, const test::ScratchDir& dir) {
    steps = wetSpellOrWholeMonth(control);
    test::switchOnRunoffModules(control);
    // Every third column of the basin is river (1 m deep and wide): water runs
    // over the cells between them, and some of it across sub-basin borders.
    writeDerivedGrid(dir.file("grids/zones.asc"), dir.file("grids/rivers.asc"),
                     [](double, int c) { return std::string(c % 3 == 0 ? "1" : "0"); });
    writeTravelTimes(dir);
    test::replaceOnce(control, "$grids//zones.asc     river_depth 1\n$grids//zones.asc     river_width 1\n",
                      "$grids//rivers.asc    river_depth 1\n$grids//rivers.asc    river_width 1\n");
    test::replaceOnce(control, "$grids//dem.asc       flow_times 1\n", "$grids//times.asc     flow_times 1\n");
    test::replaceSection(control, "[routing_model]", routingSection(control));
  };
  const BalancedRun b = runBalanced("basin_balance", "basin.cntrl", edit, [](const App& app) {
    ASSERT_TRUE(app.unsatZone && app.surfaceRouting && app.siltingUp && app.routing && app.snow && app.interception);
    ASSERT_EQ(app.routing->reservoirCount, 1);
    ASSERT_EQ(app.routing->abstractionCount, 2);
  });
  const Totals& t = b.t;
  const double rain = b.rain;
  EXPECT_EQ(t.steps, steps);
  // Every part carried water: rain, the outlet, the abstraction, the reservoir.
  EXPECT_GT(rain, 50.0);
  EXPECT_GT(t.fluxOf("outlet"), 10.0);
  EXPECT_GT(t.fluxOf("external abstractions"), 1.0);
  // 0.5 m3/s over every hour.
  EXPECT_NEAR(t.fluxOf("external inflows"), 0.5 * steps * 3600 / 269.06e6 * 1000.0, 1e-4 * steps / 96);
  EXPECT_GT(t.changeOf("reservoirs"), 0.5);
  // Water crosses sub-basin borders over the cells but never leaves the model area:
  // a cell sends only to model cells around it.
  EXPECT_EQ(t.fluxOf("surface water lost off the grid"), 0.0);
  if (steps == 4 * 24) {
    // At the end of the spell snow lies on the ridges and the storm's runoff is on its way.
    EXPECT_GT(t.changeOf("snow"), 10.0);
    EXPECT_GT(t.changeOf("surface-routing zones"), 0.01);
  }
  expectCloses(b);
}

// The full example: glaciers, irrigation from rivers and wells, two aquifer
// layers with a fixed head at the outlet, a reservoir and an abstraction.
TEST(BasinWaterBalance, FullExampleOverFourWetDays_Closes) {
  int steps = 0;
  const auto edit = [&steps](std::string& control, const test::ScratchDir&) {
    steps = wetSpellOrWholeMonth(control);
    // The sprinklers' event of 10 May moves into the four days, and the wells,
    // which keep the soil moist, have one of their own in them: the soil is wet.
    test::replaceOnce(control, "5 10 24", "5 7 24");
    test::replaceOnce(control, "2 wells 3 1 0 0", "2 wells 1 1 0 0 1  5 8 24");
  };
  const BalancedRun b = runBalanced("full_basin_balance", "full_basin.cntrl", edit, [](const App& app) {
    ASSERT_TRUE(app.unsatZone && app.surfaceRouting && app.siltingUp && app.routing && app.snow &&
                app.interception && app.irrigation && app.groundwater);
  });
  const Totals& t = b.t;
  const double rain = b.rain;
  EXPECT_EQ(t.steps, steps);
  EXPECT_GT(rain, 20.0);
  EXPECT_GT(t.fluxOf("ice and firn melt"), 0.0);
  EXPECT_GT(t.fluxOf("irrigation from rivers and reservoirs"), 0.0);
  // The wells pump the top layer of their cells, which holds what they ask: nothing comes from outside.
  EXPECT_GT(t.fluxOf("irrigation pumped from the aquifer"), 0.1);
  EXPECT_NEAR(t.fluxOf("irrigation pumped from wells"), 0.0, 1e-9);
  EXPECT_GT(std::fabs(t.changeOf("aquifer below the top layer")), 0.0);
  EXPECT_GT(std::fabs(t.fluxOf("out through the fixed heads")), 0.0);
  // The aquifer carries water from the slopes down to the valleys, whose soils
  // take it in; the slopes' soils cannot give all of it, and their top layer
  // lacks what they kept.
  EXPECT_LT(t.fluxOf("baseflow the soils gave the aquifer"), 0.0);
  EXPECT_LT(t.changeOf("top layer below the soils"), -1e-4 * rain);
  expectCloses(b);
}

// The full example with no station value of the precipitation on 7 May 1 h,
// its river sprinklers irrigating all of 6 May (TARNU_BALANCE_WHOLE_MONTH=1:
// over the month): the gap step keeps the rain the interpolation gave for
// 6 May 24 h, not that rain with the irrigation added to the grid after it.
// The books take the rain from the interpolation's own values, so that
// irrigation rained again would stand as a residual of the land surface.
TEST(BasinWaterBalance, FullExampleWithAStationGapAfterIrrigation_Closes) {
  int steps = 0;
  const auto edit = [&steps](std::string& control, const test::ScratchDir& dir) {
    steps = wetSpellOrWholeMonth(control);
    test::blankStationRow(dir.file("meteo/precipitation.txt"), "2014 5 7 1", "-9999");
    test::replaceOnce(control, "1 river_sprinklers 1 2 0 0 4  5 3 24", "1 river_sprinklers 1 2 0 0 5  5 3 24  5 6 24");
  };
  const BalancedRun b = runBalanced("full_basin_balance_station_gap", "full_basin.cntrl", edit, [](const App& app) {
    ASSERT_TRUE(app.irrigation && app.groundwater);
  });
  const Totals& t = b.t;
  ASSERT_EQ(t.steps, steps);
  // Steps from 1 May or 6 May, 1 h: the last of 6 May and the gap after it.
  const std::size_t gap = steps == 31 * 24 ? 6 * 24 : 24;
  const auto ofStep = [&](std::size_t s, const char* name) {
    return t.stepFlux[s][static_cast<std::size_t>(&t.fluxOf(name) - t.flux.data())];
  };
  EXPECT_GT(ofStep(gap - 1, "irrigation from rivers and reservoirs"), 0.0);
  EXPECT_GT(ofStep(gap - 1, "precipitation"), 0.0);
  EXPECT_EQ(ofStep(gap, "precipitation"), ofStep(gap - 1, "precipitation"));
  expectCloses(b);
}

// The full example without the aquifer and its wells (which would draw then
// on the soils' baseflow) over the first two wet days: the tracer's way over
// the glaciers, the soils, surface routing and routing closes. The rain on the
// glacier cells leaves with the runoff of their storages. The sprinklers'
// event of 10 May moves to 7 May: routing takes their river and reservoir
// water back at the concentrations irrigation gave it, a step after it
// offered them (at the step's own it left 1.6e-5 of the input here).
TEST(BasinWaterBalance, FullExampleWithoutTheAquiferOverTwoWetDays_TracerCloses) {
  const auto edit = [](std::string& control, const test::ScratchDir&) {
    test::replaceOnce(control, "1       start day", "6       start day");
    test::replaceOnce(control, "31      end day", "7       end day");
    test::replaceOnce(control, "5 10 24", "5 7 24");
    switchOffTheAquiferAndTheWells(control);
  };
  const BalancedRun b = runBalanced("full_basin_balance_no_aquifer", "full_basin.cntrl", edit, [](const App& app) {
    ASSERT_TRUE(app.snow && app.irrigation && app.unsatZone);
    ASSERT_FALSE(on(app.groundwater));
    ASSERT_TRUE(glacierGrid(app) != nullptr);
  });
  EXPECT_EQ(b.t.steps, 2 * 24);
  EXPECT_GT(b.t.fluxOf("irrigation from rivers and reservoirs"), 0.0);
  // The glaciers' storages hold tracer at the end.
  for (std::size_t i = 0; i < std::size(kTracerStores); ++i)
    if (std::string(kTracerStores[i].name) == "glacier storages") {
      EXPECT_GT(b.t.tracerEnd[1][i], 0.1);
    }
  expectCloses(b);
}

// The full example on 6 May with both kinds of tracer: the aquifer's rising
// table pushes water over the surface of the valley cells, which brings the
// saturated zone's tracer with it, none of the rain's (the concentration
// tracer made 0.13 to 0.18 of its input so).
TEST(BasinWaterBalance, FullExampleWithAnEvaporatingTracerOverAWetDay_TracerCloses) {
  const auto edit = [](std::string& control, const test::ScratchDir&) {
    test::replaceOnce(control, "1       start day", "6       start day");
    test::replaceOnce(control, "31      end day", "6       end day");
    addEvaporatingTracer(control);
  };
  const BalancedRun b = runBalanced("full_basin_balance_evaporating", "full_basin.cntrl", edit, [](const App& app) {
    ASSERT_TRUE(on(app.groundwater) && app.tracerCount == 2);
    ASSERT_EQ(app.tracers[2].evaporating, 1);
  });
  EXPECT_EQ(b.t.steps, 24);
  // Water evaporated and took the concentration tracer with it.
  for (std::size_t i = 0; i < std::size(kTracerFluxes); ++i)
    if (std::string(kTracerFluxes[i].name) == "left with the evaporated water") {
      EXPECT_EQ(b.t.tracerFlux[1][i], 0.0);
      EXPECT_GT(b.t.tracerFlux[2][i], 0.0);
    }
  expectCloses(b);
}

// The full example without the aquifer, its wells under soil-moisture control
// pumping their sub-basins' baseflow, both kinds of tracer, 6 and 7 May: the
// wells' water carries the baseflow's tracer, which the baseflow then lacks,
// and the concentration tracer leaves with the evaporated water. Priced at
// the top layer's concentration, the wells brought 0.477 of the rain marker
// from nowhere (1.3 % of its input).
TEST(BasinWaterBalance, FullExampleWithoutTheAquiferWithWellsOnTheBaseflow_TracersClose) {
  const auto edit = [](std::string& control, const test::ScratchDir&) {
    test::replaceOnce(control, "1       start day", "6       start day");
    test::replaceOnce(control, "31      end day", "7       end day");
    test::replaceOnce(control, "[groundwater_flow]\n1       active", "[groundwater_flow]\n0       active");
    addEvaporatingTracer(control);
  };
  const BalancedRun b = runBalanced("full_basin_balance_wells_on_baseflow", "full_basin.cntrl", edit,
                                    [](const App& app) {
                                      ASSERT_TRUE(app.irrigation && app.unsatZone && app.tracerCount == 2);
                                      ASSERT_FALSE(on(app.groundwater));
                                    });
  EXPECT_EQ(b.t.steps, 2 * 24);
  EXPECT_GT(b.t.fluxOf("irrigation pumped from wells"), 0.1);
  for (std::size_t i = 0; i < std::size(kTracerFluxes); ++i)
    if (std::string(kTracerFluxes[i].name) == "taken from the baseflow by the wells") {
      EXPECT_GT(b.t.tracerFlux[2][i], 0.0);
    }
  expectCloses(b);
}

// The full example without the aquifer on 4 and 5 May (TARNU_BALANCE_WHOLE_MONTH=1:
// over the month), with little rain and no well pumping. The deep layers of many
// columns drain and give their roots less in a step than a float tells apart: a
// column whose layers went on from float contents sent those fluxes away while
// its layers kept their water (the land lost 5e-7 mm a step, 2.6e-5 mm or
// 2.3e-6 of P on 4-5 May). Each layer goes on from what the column left it, so
// what leaves the column is what its layers lost.
TEST(BasinWaterBalance, FullExampleWithoutTheAquiferOverTwoDaysOfLittleRain_EveryLayerLosesWhatLeavesIt) {
  const bool month = std::getenv("TARNU_BALANCE_WHOLE_MONTH") != nullptr &&
                     std::string(std::getenv("TARNU_BALANCE_WHOLE_MONTH")) == "1";
  const auto edit = [month](std::string& control, const test::ScratchDir&) {
    if (!month) {
      test::replaceOnce(control, "1       start day", "4       start day");
      test::replaceOnce(control, "31      end day", "5       end day");
    }
    switchOffTheAquiferAndTheWells(control);
  };
  const BalancedRun b = runBalanced("full_basin_balance_no_aquifer_little_rain", "full_basin.cntrl", edit,
                                    [](const App& app) { ASSERT_FALSE(on(app.groundwater)); });
  EXPECT_EQ(b.t.steps, (month ? 31 : 2) * 24);
  EXPECT_GT(b.rain, 1.0);
  std::printf("land residual %.3g mm (%.3g of P), largest in a step %.3g mm (step %d)\n", b.r.land, b.r.land / b.rain,
              b.t.worstStep.land, b.t.worstLandStep);
  EXPECT_NEAR(b.r.land, 0.0, 1e-7 * b.rain);
  // A step booked from the float layers was 2e-6 mm off (1e-6 over the month); from the doubles 5e-8 (3e-7).
  EXPECT_NEAR(b.t.worstStep.land, 0.0, 5e-7);
  expectCloses(b);
}

// The full example going on from the state of 6 May (the soil's state grids,
// the wells' irrigation amounts among them, and the state file), its wells
// under soil-moisture control irrigating from the amounts they carried: the
// water the first run left in the stores is where the balance starts. Every
// tracer store starts where the first run (balanced too) left it. The surface
// water's did not: its state grid was written in silting-up's step, before the
// soils took that step's load and surface routing added its own, and the
// continued run started with 0.852 where the first run left 0.0219 (the
// month's second half, continued so, began with 5.10 and its first day's
// outlet carried 1.7 % more tracer than the whole month's).
TEST(BasinWaterBalance, FullExampleGoingOnFromAState_Closes_AndStartsEveryTracerStoreWhereTheRunBeforeLeftIt) {
  test::ScratchDir dir("full_basin_balance_continued");
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  const std::string control = test::readFile(dir.file("full_basin.cntrl"));
  std::string first = control;
  test::replaceOnce(first, "31      end day", dayField(6) + "end day");
  test::writeFile(dir.file("full_basin.cntrl"), first);
  const BalancedRun a = runBalancedIn(dir, "full_basin.cntrl", [](const App&) {});
  // Every module goes on from what the run before left, as a user sets it.
  std::string second = control;
  test::replaceOnce(second, "1       start day", dayField(7) + "start day");
  test::replaceOnce(second, "31      end day", dayField(8) + "end day");
  test::writeFile(dir.file("full_basin.cntrl"), test::readEveryState(second));
  const BalancedRun b = runBalancedIn(dir, "full_basin.cntrl", [](const App& app) {
    ASSERT_TRUE(app.unsatZone && app.irrigation && app.groundwater);
    ASSERT_EQ(app.unsatZone->readGridFlag, 1);
  });
  EXPECT_EQ(b.t.steps, 2 * 24);
  EXPECT_GT(b.t.fluxOf("irrigation pumped from the aquifer"), 0.1);
  expectCloses(b);
  // The state grids are floats and the state file carries every digit: each
  // store within 1e-6 of its own content and of what came in.
  for (std::size_t i = 0; i < std::size(kStores); ++i) {
    SCOPED_TRACE(kStores[i].name);
    const double left = a.t.storeEnd[i];
    EXPECT_NEAR(b.t.storeStart[i], left, 1e-6 * (std::fabs(left) + b.rain));
  }
  ASSERT_EQ(a.t.tracerEnd.size(), b.t.tracerStart.size());
  for (std::size_t k = 1; k < a.t.tracerEnd.size(); ++k)
    for (std::size_t i = 0; i < std::size(kTracerStores); ++i) {
      SCOPED_TRACE(kTracerStores[i].name);
      const double left = a.t.tracerEnd[k][i];
      EXPECT_NEAR(b.t.tracerStart[k][i], left, 1e-6 * (std::fabs(left) + b.tracers[k - 1].input));
    }
  for (std::size_t k = 0; k < b.tracers.size(); ++k) {
    SCOPED_TRACE(b.tracerNames[k]);
    EXPECT_GT(b.tracers[k].input, 0.0);
  }
}

// The full example with its river sprinklers under soil-moisture control,
// run on 10 May and continued on 11 May from that run's state, against both
// days in one run. Irrigation reads what routing offered in the step before
// (the river's water and the reservoir's volume): the continued day's first
// step finds it in the state file, so the sprinklers keep the amounts they
// had (before, it found none, the amounts fell to 0 and stayed there while
// the soil stayed above its low limit: 0.0703 mm in sub-basin 4 against 0.4466).
TEST(BasinWaterBalance, FullExampleWithRiverSprinklersGoingOnFromAState_IrrigatesAsTheWholeRun) {
  test::ScratchDir dir("full_basin_balance_sprinklers_continued");
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  std::string control = test::readFile(dir.file("full_basin.cntrl"));
  test::replaceOnce(control, "1 river_sprinklers 1 2 0 0 4  5 3 24  5 10 24  5 17 24  5 24 24",
                    "1 river_sprinklers 3 2 0.5 0.1");
  test::replaceOnce(control, "1       start day", dayField(10) + "start day");
  const auto runDays = [&](const std::string& text, int lastDay) {
    std::string c = text;
    test::replaceOnce(c, "31      end day", dayField(lastDay) + "end day");
    test::writeFile(dir.file("full_basin.cntrl"), c);
    return runBalancedIn(dir, "full_basin.cntrl", [](const App&) {});
  };
  const BalancedRun whole = runDays(control, 11);
  const BalancedRun first = runDays(control, 10);
  std::string second = test::readEveryState(control);
  test::replaceOnce(second, dayField(10) + "start day", dayField(11) + "start day");
  const BalancedRun continued = runDays(second, 11);
  EXPECT_EQ(continued.t.steps, 24);
  expectCloses(continued);

  const char* river = "irrigation from rivers and reservoirs";
  const double want = whole.t.fluxOf(river) - first.t.fluxOf(river);
  EXPECT_GT(want, 0.01);
  EXPECT_NEAR(continued.t.fluxOf(river), want, 1e-5 * want);
  for (std::size_t i = 0; i < std::size(kStores); ++i) {
    SCOPED_TRACE(kStores[i].name);
    EXPECT_NEAR(continued.t.storeStart[i], first.t.storeEnd[i], 1e-6 * (std::fabs(first.t.storeEnd[i]) + continued.rain));
  }
  // The outlet on 11 May (sub-basin 6); the rest of the state still rounds a little.
  ASSERT_EQ(whole.routed.size(), 2u);
  ASSERT_EQ(continued.routed.size(), 1u);
  const double outlet = whole.routed[1][5];
  EXPECT_NEAR(continued.routed[0][5], outlet, 1e-4 * outlet);
}

// The full example with its lake (nine cells of sub-basin 3) run over the
// morning of 7 May (rain on the lake) and continued in the afternoon from the
// run's state, with the lake's state from the grids off (the lake's cells
// levelled from the state file's volume) and on (from the ponding grid the run
// wrote): either way the lake and its tracer start where the run before left
// them, the cells and the reservoir's state alike.
TEST(BasinWaterBalance, FullExampleWithALakeGoingOnFromAState_StartsTheLakeWhereTheRunBeforeLeftIt) {
  for (const char* fromGrids : {"0", "1"}) {
    SCOPED_TRACE(std::string("lake state from grids ") + fromGrids);
    test::ScratchDir dir(std::string("full_basin_balance_lake_continued_") + fromGrids);
    fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
    std::string control = test::readFile(dir.file("full_basin.cntrl"));
    test::putLakeInSubbasin3(control, dir.path().string(), [](int) { return 1.0; });
    // The ponds are a state grid of the soils once there is a lake.
    test::replaceOnce(control, "$out//uz_pond.bin          pond\n0 ", "$out//uz_pond.bin          pond\n3 ");
    test::replaceOnce(control, "1       start day", dayField(7) + "start day");
    test::replaceOnce(control, "31      end day", dayField(7) + "end day");
    std::string first = control;
    test::replaceOnce(first, "24      end hour", "12      end hour");
    test::writeFile(dir.file("full_basin.cntrl"), first);
    const BalancedRun a = runBalancedIn(dir, "full_basin.cntrl", [](const App&) {});
    std::string second = test::readEveryState(control);
    test::replaceOnce(second, "1       start hour", "13      start hour");
    test::replaceOnce(second, "0       lake state from grids", std::string(fromGrids) + "       lake state from grids");
    test::writeFile(dir.file("full_basin.cntrl"), second);
    const BalancedRun b = runBalancedIn(dir, "full_basin.cntrl", [](const App& app) {
      ASSERT_TRUE(app.routing && app.routing->lakeModelActive != 0);
    });
    EXPECT_EQ(b.t.steps, 12);
    expectCloses(b);
    for (std::size_t i = 0; i < std::size(kStores); ++i) {
      SCOPED_TRACE(kStores[i].name);
      const double left = a.t.storeEnd[i];
      EXPECT_NEAR(b.t.storeStart[i], left, 1e-6 * (std::fabs(left) + a.rain));
    }
    for (std::size_t k = 1; k < a.t.tracerEnd.size(); ++k)
      for (std::size_t i = 0; i < std::size(kTracerStores); ++i) {
        SCOPED_TRACE(kTracerStores[i].name);
        const double left = a.t.tracerEnd[k][i];
        EXPECT_NEAR(b.t.tracerStart[k][i], left, 1e-6 * (std::fabs(left) + a.tracers[k - 1].input));
      }
  }
}

// ---- The full example over the month in layouts a user sets up ----
//
// Each copies the examples and makes the edits a user would make; each holds
// water within 1e-6 of the precipitation and every tracer within 1e-6 of its
// input (expectCloses) and prints its figures.

// The full example as it stands: glaciers, irrigation from rivers and wells,
// two aquifer layers, a reservoir, an abstraction and its rain tracer. Then
// the same month stopped after 15 May and continued from its state file and
// state grids as a user continues it (the dates and every module's read flag
// changed): the second half closes by itself, and its outlet is the whole
// month's on the same days within 1e-4 (daily means). One test for both, so
// that the month runs once.
TEST(BasinWaterBalance, FullExampleOverItsWholeMonth_Closes_AndContinuedFromItsMiddleFollowsIt) {
  const BalancedRun b = runBalanced("full_basin_balance_month", "full_basin.cntrl",
                                    [](std::string&, const test::ScratchDir&) {}, [](const App& app) {
                                      ASSERT_TRUE(app.groundwater && app.irrigation && app.snow);
                                      ASSERT_EQ(app.tracerCount, 1);
                                    });
  EXPECT_EQ(b.t.steps, 31 * 24);
  EXPECT_GT(b.rain, 100.0);
  expectCloses(b);
  // Snow, interception, silting-up, irrigation, the soils, surface routing, both
  // aquifer layers and routing each write a tracer table, a row a day.
  EXPECT_EQ(b.tracerTables, 9);
  EXPECT_EQ(b.fewestTracerRows, 31u);

  const BalancedRun half = runBalanced(
      "full_basin_balance_halves", "full_basin.cntrl",
      [](std::string& control, const test::ScratchDir& dir) { runToAndGoOn(control, dir, 15); },
      [](const App& app) { ASSERT_EQ(app.unsatZone->readGridFlag, 1); });
  EXPECT_EQ(half.t.steps, 16 * 24);
  // The layout is the month in two runs: its water holds to the month's
  // precipitation (the dry second half alone has an eighth of it).
  expectCloses(half, b.rain);
  // The tables hold a row a day (the example's statistics code 4024).
  ASSERT_EQ(b.routed.size(), 31u);
  ASSERT_EQ(half.routed.size(), 16u);
  // Per sub-basin column (1..7); the outlet, sub-basin 6, within 1e-4 each day.
  std::vector<double> worst(b.routed[0].size(), 0.0);
  for (std::size_t i = 0; i < half.routed.size(); ++i)
    for (std::size_t k = 0; k < half.routed[i].size() && k < b.routed[15 + i].size(); ++k) {
      const double w = b.routed[15 + i][k];
      worst[k] = std::max(worst[k], std::fabs(half.routed[i][k] - w) / std::max(std::fabs(w), 1e-3));
    }
  std::printf("  largest relative departure of the continued run's routed discharges, sub-basins 1..%zu:",
              worst.size());
  for (double v : worst) std::printf(" %.3g", v);
  std::printf("\n");
  ASSERT_GE(worst.size(), 6u);
  EXPECT_LT(worst[5], 1e-4);
}

// The aquifer solved once a day under the hourly soils: its baseflow handed
// over the day's soil steps, the wells' irrigation of the day drawn at its
// solve. From 22 May the day's draw takes cells of the lower layer across
// its top, where a step moves the water of both storages.
TEST(BasinWaterBalance, FullExampleWithADailyAquiferUnderHourlySoils_Closes) {
  const BalancedRun b = runBalanced("full_basin_balance_daily_aquifer", "full_basin.cntrl",
                                    [](std::string& control, const test::ScratchDir&) { test::useDailyAquifer(control); },
                                    [](const App& app) {
                                      ASSERT_TRUE(app.groundwater && app.unsatZone && app.irrigation);
                                      ASSERT_EQ(app.groundwater->timeInterval, 1440.0f);
                                      ASSERT_EQ(app.unsatZone->timeInterval, 60.0f);
                                    });
  EXPECT_EQ(b.t.steps, 31 * 24);
  EXPECT_GT(b.t.fluxOf("irrigation pumped from the aquifer"), 0.0);
  expectCloses(b);
}

// The daily aquifer over the four wet days of 6-9 May, in which the wells
// irrigate: a short row of the layout above.
TEST(BasinWaterBalance, FullExampleWithADailyAquiferOverFourWetDays_Closes) {
  const BalancedRun b = runBalanced("full_basin_balance_daily_aquifer_days", "full_basin.cntrl",
                                    [](std::string& control, const test::ScratchDir&) {
                                      wetSpellOrWholeMonth(control);
                                      test::useDailyAquifer(control);
                                      test::replaceOnce(control, "5 10 24", "5 7 24");
                                      test::replaceOnce(control, "2 wells 3 1 0 0", "2 wells 1 1 0 0 1  5 8 24");
                                    },
                                    [](const App& app) { ASSERT_TRUE(app.groundwater && app.irrigation); });
  EXPECT_GT(b.t.fluxOf("irrigation pumped from the aquifer"), 0.0);
  expectCloses(b);
}

// Every module of the full example at daily steps over the month, routing in
// one sub-interval.
TEST(BasinWaterBalance, DailyFullExampleOverItsWholeMonth_Closes) {
  const auto edit = [](std::string& control, const test::ScratchDir& dir) { useDailySteps(control, dir); };
  const BalancedRun b = runBalanced("full_basin_balance_daily", "full_basin.cntrl", edit, [](const App& app) {
    ASSERT_TRUE(app.groundwater && app.irrigation && app.routing);
    ASSERT_EQ(app.routing->timeInterval, 1440.0f);
    ASSERT_EQ(app.routing->timeSubIntervals, 1);
    ASSERT_EQ(app.groundwater->timeInterval, 1440.0f);
  });
  EXPECT_EQ(b.t.steps, 31);
  EXPECT_GT(b.rain, 100.0);
  expectCloses(b);
}

// The daily month's groundwater residual (+1.1e-4 mm, 4.2e-7 of P, a few
// 1e-6 mm of either sign in each step) is what the example's solve leaves
// unsettled: it stops once no head moves by more than 1e-4 m in a sweep. A
// solve let settle (2000 sweeps, 1e-8 m) leaves the aquifer's books closed
// within 1e-10 of P: no flux or store of the aquifer goes unbooked.
TEST(BasinWaterBalance, DailyFullExampleWithASettledAquifer_GroundwaterClosesWithinItsSolve) {
  const auto edit = [](std::string& control, const test::ScratchDir& dir) {
    useDailySteps(control, dir);
    test::replaceOnce(control, "100     maxiter: sweeps per layer and step", "2000    maxiter: sweeps per layer and step");
    test::replaceOnce(control, "0.0001  maxerror_allowed [m]", "1e-8    maxerror_allowed [m]");
  };
  const BalancedRun b = runBalanced("full_basin_balance_daily_settled", "full_basin.cntrl", edit,
                                    [](const App& app) { ASSERT_TRUE(app.groundwater && app.irrigation); });
  EXPECT_EQ(b.t.steps, 31);
  std::printf("groundwater residual %.3g mm (%.3g of P)\n", b.r.groundwater, b.r.groundwater / b.rain);
  EXPECT_GT(std::fabs(b.t.changeOf("top layer below the soils")), 1.0);
  EXPECT_NEAR(b.r.groundwater, 0.0, 1e-10 * b.rain);
  expectCloses(b);
}

// The soils and the aquifer book their exchange (recharge, capillary rise,
// baseflow into the soils, the top layer's deficit, the wells) the same way
// however far the solve let the heads settle: without the overland flow the
// daily month's land closes within 2e-7 mm at the example's 1e-4 m as at
// 1e-8 m. With it the land's residual is the overland flow's float rounding:
// each of its 144 passes a day rounds every wet cell's "SurfStorSiltingUp"
// (2.6e-6 mm a step, rms) and what the river cells add to "directflow"
// (4e-7), of either sign and shuffled by any change of the water (-1.3e-5 mm
// over the month at 1e-4 m, +1e-6 at 1e-8 m, +4e-6 without the aquifer).
TEST(BasinWaterBalance, DailyFullExampleWithoutOverlandFlow_LandClosesAsTheAquiferLeavesItsHeads) {
  const auto edit = [](std::string& control, const test::ScratchDir& dir) {
    useDailySteps(control, dir);
    test::replaceOnce(control, "[SurfaceRoutingModel]\n1       active", "[SurfaceRoutingModel]\n0       active");
  };
  const BalancedRun b = runBalanced("full_basin_balance_daily_no_overland_flow", "full_basin.cntrl", edit,
                                    [](const App& app) {
                                      ASSERT_TRUE(app.groundwater && app.irrigation);
                                      ASSERT_FALSE(on(app.surfaceRouting));
                                    });
  EXPECT_EQ(b.t.steps, 31);
  std::printf("land residual %.3g mm, largest in a step %.3g mm (step %d); groundwater %.3g mm\n", b.r.land,
              b.t.worstStep.land, b.t.worstLandStep, b.r.groundwater);
  // The exchange is tens of mm; the aquifer's own books are 1e-4 mm off at this solve.
  EXPECT_GT(std::fabs(b.t.fluxOf("baseflow the soils gave the aquifer")), 10.0);
  EXPECT_GT(std::fabs(b.r.groundwater), 1e-5);
  EXPECT_NEAR(b.r.land, 0.0, 1e-6);
  expectCloses(b);
}

// Cells 80 m wide in the north to 120 m in the south, 100 m high: the width a
// user gives as the grid "CellSizeX", from which the cells' areas follow, and
// the routing's areas those of the cells.
TEST(BasinWaterBalance, FullExampleOnNonSquareCells_Closes) {
  const auto edit = [](std::string& control, const test::ScratchDir& dir) {
    test::makeCellsNonSquare(control, dir.path().string(), test::NonSquareCells::WidthRamp);
  };
  const BalancedRun b = runBalanced("full_basin_balance_nonsquare", "full_basin.cntrl", edit, [](const App& app) {
    ASSERT_TRUE(app.groundwater && app.surfaceRouting);
    // The areas follow the widths.
    float least = 2.0f, most = 0.0f;
    const FloatMatrix& w = poolGrid(app, "RelCellArea");
    forEachCell(app, [&](int r, int c) { least = std::min(least, w[r][c]), most = std::max(most, w[r][c]); });
    ASSERT_LT(least, 0.85f);
    ASSERT_GT(most, 1.15f);
  });
  EXPECT_EQ(b.t.steps, 31 * 24);
  expectCloses(b);
}

// The reservoir of sub-basin 3 as the lake of nine of its cells, on square
// cells and on the width ramp (rows 152-154: 1.16 cell sizes wide), over the
// wet spell: the lake's water is the ponds of its cells, every mm of them
// water over the cell's own area.
TEST(BasinWaterBalance, FullExampleWithALake_OnSquareAndNonSquareCells_Closes) {
  const struct {
    const char* scratch;
    bool nonSquare;
  } rows[] = {{"full_basin_balance_lake", false}, {"full_basin_balance_lake_nonsquare", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scratch);
    int steps = 0;
    const auto edit = [&](std::string& control, const test::ScratchDir& dir) {
      steps = wetSpellOrWholeMonth(control);
      const int nrows = 170;
      if (row.nonSquare) test::makeCellsNonSquare(control, dir.path().string(), test::NonSquareCells::WidthRamp);
      test::putLakeInSubbasin3(control, dir.path().string(), [&](int r) {
        return row.nonSquare ? test::nonSquareCellWidth(test::NonSquareCells::WidthRamp, r, nrows, 100.0) / 100.0
                             : 1.0;
      });
    };
    const BalancedRun b = runBalanced(row.scratch, "full_basin.cntrl", edit, [](const App& app) {
      ASSERT_TRUE(app.routing && app.routing->lakeModelActive != 0);
      int lakes = 0;
      forEachReservoir(app, [&](const SP_class& sp) { lakes += sp.lakeCells.size() == 9 ? 1 : 0; });
      ASSERT_EQ(lakes, 1);
    });
    EXPECT_EQ(b.t.steps, steps);
    expectCloses(b);
  }
}

// The example's glacier grid given with a period (read again every day at
// 01 h, as a yearly extent is read every year), the same grid for every period.
TEST(BasinWaterBalance, FullExampleWithAPeriodicGlacierGrid_Closes) {
  const auto edit = [](std::string& control, const test::ScratchDir& dir) {
    for (int d = 1; d <= 31; ++d) {
      char name[64];
      std::snprintf(name, sizeof name, "grids/ice_firn.asc_201405%02d01", d);
      fs::copy_file(dir.file("grids/ice_firn.asc"), dir.file(name));
    }
    test::replaceOnce(control, "$grids//ice_firn.asc            ice_firn    1\n",
                      "$grids//ice_firn.asc            ice_firn    0  periodicity = 1 D 1\n");
  };
  const BalancedRun b = runBalanced("full_basin_balance_periodic_glacier", "full_basin.cntrl", edit,
                                    [](const App& app) { ASSERT_TRUE(app.snow && glacierGrid(app) != nullptr); });
  EXPECT_EQ(b.t.steps, 31 * 24);
  expectCloses(b);
}

// What decayed of a tracer over the run: what its stores booked, and what
// no store booked (the residual; 0 when every store books its decay).
double decayedOverTheRun(const BalancedRun& b, std::size_t k) {
  double booked = 0.0;
  for (std::size_t i = 0; i < std::size(kTracerFluxes); ++i)
    if (std::string(kTracerFluxes[i].name).rfind("decayed", 0) == 0) booked += b.t.tracerFlux[k + 1][i];
  return booked + b.tracers[k].residual;
}

// The full example with a radioactive tracer of half-life 10 d beside the
// rain marker over 6-9 May, in hourly steps and in daily steps of the same
// weather (the glaciers' storages, whose constants are in steps, holding
// their water as long): each store decays its mass for the time it held it, so that both
// runs lose the same share of what came to decay (within 1 %; when a store
// decayed all it held at a step's end by the step's factor, the daily run
// lost 0.1086 of it, the hourly 0.0990), and every store books what decayed
// in it: the tracer closes.
TEST(BasinWaterBalance, FullExampleWithARadioactiveTracer_DecaysAlikeInHourlyAndDailySteps_AndCloses) {
  const auto days = [](std::string& control) {
    test::replaceOnce(control, "1       start day", "6       start day");
    test::replaceOnce(control, "31      end day", "9       end day");
    addDecayingTracer(control);
  };
  const BalancedRun hourly = runBalanced(
      "full_basin_balance_decay_hourly", "full_basin.cntrl",
      [&](std::string& control, const test::ScratchDir&) { days(control); },
      [](const App& app) { ASSERT_EQ(app.tracerCount, 2); });
  const BalancedRun daily = runBalanced(
      "full_basin_balance_decay_daily", "full_basin.cntrl",
      [&](std::string& control, const test::ScratchDir& dir) {
        days(control);
        writeDailyTables(dir);
        test::replaceOnce(control, "$set $hourly  = 60", "$set $hourly  = 1440");
        test::replaceOnce(control, "1       start hour", "24      start hour");
        test::replaceOnce(control, "1 2000 20 4 ", "1 2000 20 1 ");
        // The glaciers' storage constants are in steps: the same hours in days.
        test::replaceOnce(control, "20.0    kice_els", "0.8333333 kice_els");
        test::replaceOnce(control, "50.0    kfirn_els", "2.0833333 kfirn_els");
        test::replaceOnce(control, "30.0    ksnow_els", "1.25    ksnow_els");
      },
      [](const App& app) {
        ASSERT_EQ(app.tracerCount, 2);
        ASSERT_EQ(app.unsatZone->timeInterval, 1440.0f);
        ASSERT_NEAR(app.snow->kice_els, 20.0f / 24.0f, 1e-6f);
      });
  ASSERT_EQ(hourly.t.steps, 4 * 24);
  ASSERT_EQ(daily.t.steps, 4);
  ASSERT_EQ(hourly.tracers.size(), 2u);
  ASSERT_EQ(daily.tracers.size(), 2u);
  // The daily sums of the stations' rain, corrected and interpolated a day at
  // a time, bring 3 % more: the runs compare what decayed of what came.
  const double inHourly = hourly.tracers[1].input, inDaily = daily.tracers[1].input;
  EXPECT_NEAR(inDaily, inHourly, 0.05 * inHourly);
  const double h = decayedOverTheRun(hourly, 1), d = decayedOverTheRun(daily, 1);
  std::printf("decayed over 6-9 May: hourly %.6g (%.4g of the input), daily %.6g (%.4g), daily / hourly %.4f\n", h,
              h / inHourly, d, d / inDaily, d / h);
  std::printf("decayed over what the stores' mass implies: hourly %.4f, daily %.4f\n", h / hourly.t.impliedDecay[2],
              d / daily.t.impliedDecay[2]);
  ASSERT_GT(h, 0.01 * inHourly);
  EXPECT_NEAR(d / inDaily, h / inHourly, 0.01 * h / inHourly);
  // The hourly run's routing starts with one concentration of -1.2e-7 in its
  // first step, as it did before the stores decayed by their time: its water
  // and every tracer's mass close all the same.
  expectBasinCloses(summaryOf(hourly));
  for (std::size_t k = 0; k < hourly.tracers.size(); ++k)
    EXPECT_NEAR(hourly.tracers[k].residual, 0.0, 1e-6 * hourly.tracers[k].input) << hourly.tracerNames[k];
  expectCloses(daily);
}

}  // namespace
}  // namespace tarnu

namespace tarnu {
namespace {

// The soil column in sub-steps of its own (at least a minute, shorter where
// the wet layers above the table drain faster) under the full example, whose
// rivers seep into the soils of their cells.
void useDynamicSubSteps(std::string& control) {
  test::replaceOnce(control, "2       method: finite differences over the fixed time step (one step an hour here)",
                    "3       method: finite differences over sub-steps of the column's own");
  test::replaceOnce(control, "$out//storage.ftz          state file\n",
                    "$out//storage.ftz          state file\n"
                    "60                         minimum sub-step [s]\n"
                    "$out//uz_substeps.sta 0    statistics SUBSTEPS: none\n"
                    "$out//uz_substeps.bin      sub-steps of every cell\n"
                    "0                          write code: not written\n");
}

void expectDynamicSubSteps(const App& app) {
  ASSERT_TRUE(app.unsatZone && app.groundwater && app.routing);
  ASSERT_EQ(app.unsatZone->method, 3);
  ASSERT_EQ(app.unsatZone->surfaceWaterInteraction, 2);
  ASSERT_EQ(app.tracerCount, 4);
}

// With the four tracer kinds: what the rivers give the soils is what the soils
// received over the step's sub-steps, and what the columns drain into the
// aquifer is what the aquifer gets, so that every side closes (the rivers paid
// each sub-step's seepage rate for the whole step: routing lost 0.043 mm of
// 6-9 May hourly, 0.99 mm daily, and the land and the aquifer booked the last
// sub-step's baseflow for the step: 0.043 and 1.9 mm off, opposite ways).
TEST(BasinWaterBalance, FullExampleWithDynamicSoilSubSteps_Closes) {
  const BalancedRun b = runBalanced("full_basin_balance_substeps_hourly", "full_basin.cntrl",
                                    [](std::string& control, const test::ScratchDir&) {
                                      wetSpellOrWholeMonth(control);
                                      useFourTracers(control);
                                      useDynamicSubSteps(control);
                                    },
                                    expectDynamicSubSteps);
  EXPECT_GT(b.t.fluxOf("river water seeping into the soils"), 0.0);
  expectCloses(b);
}

TEST(BasinWaterBalance, DailyFullExampleWithDynamicSoilSubSteps_Closes) {
  const BalancedRun b = runBalanced("full_basin_balance_substeps_daily", "full_basin.cntrl",
                                    [](std::string& control, const test::ScratchDir& dir) {
                                      wetSpellOrWholeMonth(control);
                                      useDailySteps(control, dir);
                                      useFourTracers(control);
                                      useDynamicSubSteps(control);
                                    },
                                    [](const App& app) {
                                      expectDynamicSubSteps(app);
                                      ASSERT_EQ(app.unsatZone->timeInterval, 1440.0f);
                                    });
  EXPECT_GT(b.t.fluxOf("river water seeping into the soils"), 0.0);
  expectCloses(b);
}

}  // namespace
}  // namespace tarnu

namespace tarnu {
namespace {

// The forests over meadow with the four tracer kinds over 6-9 May (the whole
// month with TARNU_BALANCE_WHOLE_MONTH=1): each layer of the canopy holds the
// tracer of the water it holds, lets an evaporating one go with its
// evaporation and decays a radioactive one. Before, the throughfall left the
// canopy at the rain's concentration with less water than the rain: every
// tracer lost 2.2e-2 of its input hourly, 2.1e-2 daily.
void expectForestsOverMeadowClose(bool daily) {
  const BalancedRun b = runBalanced(
      daily ? "full_basin_balance_canopy_daily" : "full_basin_balance_canopy_hourly", "full_basin.cntrl",
      [&](std::string& control, const test::ScratchDir& dir) {
        wetSpellOrWholeMonth(control);
        useFourTracers(control);
        standTheForestsOverMeadow(control);
        if (daily) useDailySteps(control, dir);
      },
      [&](const App& app) {
        ASSERT_TRUE(on(app.interception));
        ASSERT_EQ(app.interception->layerCount, 2);
        ASSERT_EQ(app.tracerCount, 4);
      });
  expectCloses(b);
  EXPECT_GT(b.t.fluxOf("real evapotranspiration"), 1.0);
  // Every tracer came with the rain and the canopy's layers hold some of it at the end.
  std::size_t held = 0;
  while (std::string(kTracerStores[held].name) != "interception") ++held;
  for (std::size_t k = 0; k < b.tracers.size(); ++k) {
    EXPECT_GT(b.tracers[k].input, 0.0) << b.tracerNames[k];
    EXPECT_GT(b.t.tracerEnd[k + 1][held], 0.0) << b.tracerNames[k];
  }
}

TEST(BasinWaterBalance, FullExampleWithForestsOverMeadowAndTheFourTracerKinds_Closes) {
  expectForestsOverMeadowClose(false);
}

TEST(BasinWaterBalance, DailyFullExampleWithForestsOverMeadowAndTheFourTracerKinds_Closes) {
  expectForestsOverMeadowClose(true);
}

}  // namespace
}  // namespace tarnu

namespace tarnu {
namespace {

// Sub-basins 2 and 3 joined at the head of one channel into 4, in place of
// their two channels: the channel's area is theirs together, each keeps its
// own river record.
void joinTributariesTwoAndThree(std::string& control) {
  test::replaceOnce(control,
                    "TG 4 (AE = 166.50, AErel = 1.0) OL 2 (kh = 1.0, kv = 4.0, bm = 6, bf = 30, tm = 1.0, mm = 30, "
                    "mf = 20, I = 0.02, L = 7000, AE = 74.09)\n"
                    "        OL 3 (kh = 0.5, kv = 2.0, bm = 3, bf = 15, tm = 0.6, mm = 25, mf = 15, I = 0.04, L = 2600, "
                    "AE = 19.67)\n",
                    "TG 4 (AE = 166.50, AErel = 1.0) SUMTRIB 2 & 3 (kh = 1.0, kv = 4.0, bm = 6, bf = 30, tm = 1.0, "
                    "mm = 30, mf = 20, I = 0.02, L = 7000, AE = 93.76)\n");
}

// The joined channel of 2 and 3 gives its sub-basins' soils and sprinklers
// what their columns lose: river seepage into the soils, calendar sprinklers
// on 7 and 8 May and soil-moisture sprinklers in both joined sub-basins (3 is
// served by its reservoir first), with the example's tracer; hourly and daily.
TEST(BasinWaterBalance, FullExampleWithJoinedTributariesIrrigatingFromTheirRiver_Closes) {
  for (const bool daily : {false, true}) {
    SCOPED_TRACE(daily ? "daily steps" : "hourly steps");
    const BalancedRun b = runBalanced(
        daily ? "full_basin_balance_joined_daily" : "full_basin_balance_joined", "full_basin.cntrl",
        [&](std::string& control, const test::ScratchDir& dir) {
          wetSpellOrWholeMonth(control);
          if (daily) useDailySteps(control, dir);
          joinTributariesTwoAndThree(control);
          test::replaceSection(control, "[irrigation_table]",
                               "[irrigation_table]\n3\n"
                               "1 river_sprinklers 1 2 0 0 6  5 3 24  5 7 24  5 8 24  5 10 24  5 17 24  5 24 24\n"
                               "2 wells 3 1 0 0\n"
                               "3 river_moisture 3 2 0.5 0.1\n\n");
          rewriteIrrigationCodes(dir, {2, 3}, {"1", "3"}, {"2"});
        },
        [&](const App& app) {
          ASSERT_EQ(app.tracerCount, 1);
          ASSERT_EQ(app.routing->timeInterval, daily ? 1440.0f : 60.0f);
          const routingclass& el = *app.routing->elements[5];
          ASSERT_EQ(el.tgCode, 4);
          ASSERT_EQ(el.nSUMTRIB, 1);
          ASSERT_TRUE(irrigates(app, 1, 2, false));  // sub-basin 2
          ASSERT_TRUE(irrigates(app, 3, 2, true));   // sub-basin 3, with its reservoir
        });
    EXPECT_GT(b.t.fluxOf("river water seeping into the soils"), 0.0);
    EXPECT_GT(b.t.fluxOf("irrigation from rivers and reservoirs"), 0.0);
    expectCloses(b);
  }
}

}  // namespace
}  // namespace tarnu

// ---- The glaciers' storages: decay, and continued ----
namespace tarnu {
namespace {

// Position of a named entry of one of the harness's tables.
template <class Entry>
std::size_t positionOf(std::span<const Entry> table, const char* name) {
  for (std::size_t i = 0; i < table.size(); ++i)
    if (std::string(table[i].name) == name) return i;
  throw std::runtime_error(std::string("no entry ") + name);
}

// The full example with a radioactive tracer of half-life 10 d beside the
// rain marker, hourly and daily over the wet spell (or the month): the
// glaciers' storages hold their cells' rain and snow for 20 to 50 steps, and
// a tracer decays in them for that time. What they book is what their mass
// implies (each step's mean mass times 1 - the step's factor: within 5 %, as
// the two ends of a daily step give the mean of storages filling from empty
// only roughly; 0.14 % hourly, 3.6 % daily over 6-9 May), and every tracer closes.
TEST(BasinWaterBalance, FullExampleWithARadioactiveTracer_DecaysInTheGlacierStorages_AndCloses) {
  const std::size_t booked = positionOf(kTracerFluxes, "decayed in the glacier storages");
  const std::size_t store = positionOf(kTracerStores, "glacier storages");
  for (const bool daily : {false, true}) {
    int steps = 0;
    const BalancedRun b = runBalanced(
        daily ? "full_basin_balance_glacier_decay_daily" : "full_basin_balance_glacier_decay_hourly",
        "full_basin.cntrl",
        [&](std::string& control, const test::ScratchDir& dir) {
          steps = wetSpellOrWholeMonth(control);
          addDecayingTracer(control);
          if (!daily) return;
          steps /= 24;
          writeDailyTables(dir);
          test::replaceOnce(control, "$set $hourly  = 60", "$set $hourly  = 1440");
          test::replaceOnce(control, "1       start hour", "24      start hour");
          test::replaceOnce(control, "1 2000 20 4 ", "1 2000 20 1 ");
        },
        [](const App& app) {
          ASSERT_TRUE(on(app.snow) && app.snow->hasGlaciers);
          ASSERT_EQ(app.tracerCount, 2);
          ASSERT_NE(app.tracers[2].radioactive, 0);
        });
    ASSERT_EQ(b.t.steps, steps);
    const double decayed = b.t.tracerFlux[2][booked], implied = b.t.impliedStoreDecay[2][store];
    std::printf("%s: decayed in the glacier storages %.6g, their mass implies %.6g (%.4f)\n",
                daily ? "daily" : "hourly", decayed, implied, decayed / implied);
    ASSERT_GT(implied, 1e-4 * b.tracers[1].input);
    EXPECT_NEAR(decayed, implied, 0.05 * implied) << (daily ? "daily" : "hourly");
    // The load tracer's storages decay nothing.
    EXPECT_EQ(b.t.tracerFlux[1][booked], 0.0);
    expectCloses(b);
  }
}


}  // namespace
}  // namespace tarnu
