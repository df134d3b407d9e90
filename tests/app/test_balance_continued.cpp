// The balance matrix's continued rows: the full example split where going on
// from a state is hard, each row's second day continued from the first day's
// state against both days in one run.
#include <gtest/gtest.h>

#include <string>

#include "app/dry_wells_layout.h"
#include "app/lake_layout.h"
#include "support/balance_harness.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

using namespace balance;

// ---- Continued rows: the full example split where going on is hard ----
//
// Each row runs a layout over two days as a whole, and as a user continues it:
// the first day, then the second from that run's state (the dates and every
// module's read flag changed). Every sub-basin's routed discharge and every
// tracer's routed concentration of the second day are the whole run's.

// In the wet spell, 6 May going on from 5 May: silting-up off, so that the
// overland flow keeps the surface's tracer store itself; the river sprinklers
// under soil-moisture control, which read what routing offered in the step
// before; the four tracer kinds.
TEST(BasinWaterBalance, ContinuedRowWetSpellWithoutSiltingUpWithRiverSprinklersAndEveryTracerKind_IsTheWholeRun) {
  const ContinuedRow row{
      "continued_wet_sprinklers", 6,
      [](std::string& control, const test::ScratchDir&) { useFourTracers(control); },
      {{"[SiltingUpModel]\n1       active", "[SiltingUpModel]\n0       active"},
       {"1 river_sprinklers 1 2 0 0 4  5 3 24  5 10 24  5 17 24  5 24 24", "1 river_sprinklers 3 2 0.5 0.1"}},
      [](const App& app) {
        ASSERT_FALSE(on(app.siltingUp));
        ASSERT_TRUE(on(app.surfaceRouting));
        ASSERT_TRUE(irrigates(app, 3, 2, false));
        for (const bool evaporating : {false, true})
          for (const bool radioactive : {false, true}) ASSERT_TRUE(hasTracer(app, evaporating, radioactive));
      },
      "irrigation_sw.sta", 4};
  expectContinuedRowIsTheWholeRun(row);
}

// The full example as it comes, 6 May going on from 5 May in the wet spell:
// silting-up and the overland flow share the surface water, the wells under
// soil-moisture control, the aquifer under the soils. Every hour's discharge of
// every sub-basin is the whole run's to the bit (before the soil kept its root
// zone's summaries and its baseflow rate whole: 8.2e-5 off in one hour at
// sub-basin 2, its tracer 2.8e-5), and so is every hour's tracer.
TEST(BasinWaterBalance, ContinuedRowTheFullExampleAsItComesInItsWetSpell_IsTheWholeRunInEveryStep) {
  ContinuedRow row{"continued_wet_example", 6, nullptr, {},
                   [](const App& app) {
                     ASSERT_TRUE(on(app.siltingUp) && on(app.surfaceRouting) && on(app.groundwater));
                     ASSERT_TRUE(irrigates(app, 3, 1, false));
                   }};
  row.everyStep = 0.0;
  expectContinuedRowIsTheWholeRun(row);
}

// In the wet spell, 6 May going on from 5 May: the glaciers melting by
// degree-days corrected by radiation, with the aquifer under them and the four
// tracer kinds, the example otherwise as it comes. Every step of the continued
// day is the whole run's, the glaciers' storages and their tracers going on
// whole (before the soil kept its baseflow rate whole, sub-basin 2's tracers
// departed by 1.3e-4 in an hour, the glacier's own staying exact).
TEST(BasinWaterBalance, ContinuedRowWetSpellWithRadiationMeltOfTheGlaciersAndEveryTracerKind_IsTheWholeRunInEveryStep) {
  ContinuedRow row{"continued_wet_glaciers", 6, [](std::string& control, const test::ScratchDir&) { useFourTracers(control); },
                   {{"[ice_firn]\n1       method", "[ice_firn]\n2       method"}},
                   [](const App& app) {
                     ASSERT_TRUE(on(app.snow) && app.snow->hasGlaciers);
                     ASSERT_EQ(app.snow->glacierMethod, 2);
                     ASSERT_TRUE(on(app.groundwater) && on(app.siltingUp) && on(app.irrigation));
                     for (const bool evaporating : {false, true})
                       for (const bool radioactive : {false, true}) ASSERT_TRUE(hasTracer(app, evaporating, radioactive));
                   }};
  row.everyStep = 0.0;
  expectContinuedRowIsTheWholeRun(row);
}

// In the dry spell, 16 May going on from 15 May: the wells under the
// example's soil-moisture control on a nearly dry top layer, whose cap is
// formed anew from what the layer holds; the example's reservoir.
TEST(BasinWaterBalance, ContinuedRowDrySpellWithWellsOnANearlyDryLayerAndAReservoir_IsTheWholeRun) {
  const ContinuedRow row{
      "continued_dry_wells", 16,
      [](std::string&, const test::ScratchDir& d) { test::dryTheWellsAquifer(d); },
      {},
      [](const App& app) {
        ASSERT_TRUE(on(app.groundwater));
        ASSERT_TRUE(irrigates(app, 3, 1, false));
        ASSERT_GT(app.routing->reservoirCount, 0);
        ASSERT_EQ(app.routing->lakeModelActive, 0);
      },
      "irrigation_gw.sta", 5};
  expectContinuedRowIsTheWholeRun(row);
}

// In the wet spell, 6 May going on from 5 May: the lake of sub-basin 3 (its
// state from the grids off, as in the example), levelled to the volume and
// tracers of the routing state; the four tracer kinds.
TEST(BasinWaterBalance, ContinuedRowWetSpellWithALakeAndEveryTracerKind_IsTheWholeRun) {
  const ContinuedRow row{
      "continued_wet_lake", 6,
      [](std::string& control, const test::ScratchDir& d) {
        test::putLakeInSubbasin3(control, d.path().string(), [](int) { return 1.0; });
        useFourTracers(control);
      },
      // The ponds are a state grid of the soils once there is a lake.
      {{"$out//uz_pond.bin          pond\n0 ", "$out//uz_pond.bin          pond\n3 "}},
      [](const App& app) { ASSERT_TRUE(app.routing->lakeModelActive != 0); }};
  expectContinuedRowIsTheWholeRun(row);
}

// In the dry spell, 16 May going on from 15 May, without the aquifer or the
// wells: the deep layers drain by less in a step than a float tells apart, and
// the column goes on from the layers' contents the state set keeps whole. Every
// step of every sub-basin is the whole run's to the bit (going on from the
// float stack, the columns' baseflow departs from the first step).
TEST(BasinWaterBalance, ContinuedRowDrySpellWithoutTheAquiferTheLayersGoOnWhole_IsTheWholeRunInEveryStep) {
  ContinuedRow row{"continued_dry_no_aquifer", 16,
                   [](std::string& control, const test::ScratchDir&) { switchOffTheAquiferAndTheWells(control); },
                   {},
                   [](const App& app) {
                     ASSERT_FALSE(on(app.groundwater));
                     ASSERT_TRUE(app.unsatZone && app.unsatZone->readGridFlag == 1);
                   }};
  row.everyStep = 0.0;
  expectContinuedRowIsTheWholeRun(row);
}

}  // namespace
}  // namespace tarnu
