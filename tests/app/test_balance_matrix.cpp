// The balance matrix: the full example in the layouts a user sets up, each
// row over the wet spell (TARNU_BALANCE_WHOLE_MONTH=1: over the month), and
// the check that every option that moves water or tracer is switched on by a
// row. Each row copies the examples and makes the edits a user would make;
// each holds water within 1e-6 of the precipitation and every tracer within
// 1e-6 of its input (expectCloses) and prints its figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/basin_water_balance.h"
#include "app/lake_layout.h"
#include "app/soil_options_layout.h"
#include "app/text_grid.h"
#include "support/balance_harness.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

using namespace balance;


// ---- Every option that moves water or tracer, switched on by a row ----
//
// The options of the control file that move water or tracer, each with how the
// built application shows it on. Every option is switched on by at least one
// row of the matrix below (the rows name theirs, and each row checks that its
// options are on before it runs); an option added here without a row shows up
// as unlisted.

// Whether the cells of irrigation type `method`, `origin` lie in a sub-basin
// whose routing element holds a reservoir or lake (`reservoir`) or in one

// The options each row of the matrix switches on, by the row's scratch folder.
struct MatrixRowOptions {
  const char* row;
  std::vector<std::string> options;
};

const MatrixRowOptions kMatrixRows[] = {
    {"matrix_soil_irrigation",
     {"ponds", "drainage", "clay layer", "macropores", "calendar irrigation from wells",
       "scheme irrigation from wells", "soil-moisture irrigation from wells", "calendar irrigation from a river",
       "scheme irrigation from a river", "calendar irrigation from a reservoir", "scheme irrigation from a reservoir",
       "soil-moisture irrigation from a reservoir", "a reservoir with a one-row rule table",
       "a reservoir with a one-column rule table", "extern abstraction by a rule table",
       "river seepage into the soils", "extern abstraction", "a load tracer", "a concentration (evaporating) tracer",
       "a radioactive load tracer", "a radioactive concentration tracer"}},
    {"matrix_routing",
     {"a lake with a one-row rule table", "a channel fed from observations",
       "abstraction from a table", "an abstraction on a small river", "intern abstraction by a rule table",
       "extern abstraction", "intern abstraction", "inflow from a table",
       "a load tracer",
       "a concentration (evaporating) tracer", "a radioactive load tracer", "a radioactive concentration tracer"}},
    {"matrix_rivers_short",
     {"soil-moisture irrigation from a river", "a river irrigation demand above the river's flow",
       "river seepage above the river's flow", "an abstraction on a small river", "extern abstraction",
       "a load tracer"}},
    {"matrix_crossing",
     {"two aquifer layers whose heads cross the lower top", "fixed aquifer inflows",
       "exfiltration into the rivers only", "soil-moisture irrigation from wells", "a load tracer"}},
    {"matrix_daily",
     {"daily steps", "no interception", "wells on the baseflow, without the aquifer",
      "soil-moisture irrigation from wells",
       "a lake with a one-column rule table", "constant inflow", "a load tracer", "a concentration (evaporating) tracer",
       "a radioactive load tracer", "a radioactive concentration tracer"}},
    {"matrix_no_surface_routing",
     {"silting-up without surface routing", "a load tracer", "a concentration (evaporating) tracer",
      "a radioactive load tracer", "a radioactive concentration tracer"}},
    {"matrix_no_surface_routing_daily",
     {"silting-up without surface routing", "daily steps", "a load tracer", "a concentration (evaporating) tracer",
      "a radioactive load tracer", "a radioactive concentration tracer"}},
};

const std::vector<std::string>& matrixRowOptions(const std::string& row) {
  for (const MatrixRowOptions& r : kMatrixRows)
    if (row == r.row) return r.options;
  throw std::runtime_error("no matrix row " + row);
}

// The soil options and every irrigation type of origin 1 (wells on the aquifer)
// and origin 2 (rivers, and the reservoir of sub-basin 3, which keeps all it
// gets until it is full: a one-row rule table), over the wet spell with the
// four tracers; a reservoir at sub-basin 5 releasing by its volume alone (one
// column), from which a rule table takes water out of the basin. Every river
// demand stays within what the rivers carry.
TEST(BasinWaterBalance, MatrixSoilOptionsAndEveryIrrigationTypeOverFourWetDays_Closes) {
  const MatrixRow row{
      "matrix_soil_irrigation",
      matrixRowOptions("matrix_soil_irrigation"),
      {},
      [](std::string& control, const test::ScratchDir& dir) {
        wetSpellOrWholeMonth(control);
        useFourTracers(control);
        switchSoilOptionsOnInFullExample(control, dir);
        test::replaceSection(control, "[irrigation_table]",
                             "[irrigation_table]\n6\n"
                             "1 river_calendar 1 2 0 0 2  5 7 24  5 8 24\n"
                             "2 river_scheme 2 2 0 0 starting from 05 06 with 10 mm to 05 09 with 20 mm every 1 day\n"
                             "3 river_moisture 3 2 0.5 0.1\n"
                             "4 well_calendar 1 1 0 0 2  5 7 24  5 8 24\n"
                             "5 well_scheme 2 1 0 0 starting from 05 06 with 10 mm 3 times every 1 days\n"
                             "6 well_moisture 3 1 0.5 0.1\n\n");
        rewriteIrrigationCodes(dir, {3, 4}, {"1", "2", "1"}, {"4", "5", "6"});
        // In sub-basin 3, whose reservoir serves it, the soil-moisture type too.
        test::TextGrid codes = test::readTextGrid(dir.file("grids/irrigation_codes.asc"));
        const test::TextGrid zones = test::readTextGrid(dir.file("grids/zones_full.asc"));
        for (std::size_t r = 0; r < codes.rows.size(); ++r)
          for (std::size_t c = 0; c < codes.rows[r].size(); ++c)
            if (zones.rows[r][c] == "3" && codes.rows[r][c] != "0" && r % 2 == 0) codes.rows[r][c] = "3";
        test::writeTextGrid(dir.file("grids/irrigation_codes.asc"), codes);
      },
      {{"3 120 243 365\n0 0 0 0\n100000 1 0.5 1\n2000000 20 10 20\n",
        "1 120 243 365\n400000 0 0 0\n\n[abstraction_rule_reservoir_5]\n3\n0 0\n200000 2\n"
        "3000000 40\n\n[abstraction_rule_abstraction_5]\n2\n0 0.2\n1000 0.2\ntargets: none\n"},
       // A reservoir at sub-basin 5 releasing by its volume alone, and taken from by a rule table.
       {"TG 5 (AE = 251.46, AErel = 1.0)",
        "TG 5 (AE = 251.46, AErel = 1.0) SP 5 (file = $out//reservoir_5.txt V0 = 300000 C0 = 0 0 0 0)"
        " AL 5 (mode = extern_with_rule $out//abstraction_5.txt)"}}};
  const BalancedRun b = runMatrixRow(row);
  EXPECT_GT(b.t.fluxOf("irrigation from rivers and reservoirs"), 0.0);
  EXPECT_GT(b.t.fluxOf("irrigation pumped from the aquifer"), 0.0);
}

// The routing's options over the wet spell without the aquifer: the reservoir of
// sub-basin 3 as a lake that keeps all it gets until it is full (a one-row
// table; with lakes on, every reservoir is a lake), the glacier's channel fed
// from observations, an inflow from a table with the four tracers'
// concentrations, and the abstractions: from a table at the head of
// sub-basin 1, asking more than that small river has at times; intern from
// sub-basin 2 into 5, and by a rule table from 4 into 6 up to a target; and
// the example's own out of the basin at the outlet.
TEST(BasinWaterBalance, MatrixRoutingOptionsOverFourWetDays_Closes) {
  const MatrixRow row{
      "matrix_routing",
      matrixRowOptions("matrix_routing"),
      {},
      [](std::string& control, const test::ScratchDir& dir) {
        wetSpellOrWholeMonth(control);
        useFourTracers(control);
        test::putLakeInSubbasin3(control, dir.path().string(), [](int) { return 1.0; });
        // The lake's rule table gives way to one row: nothing until it is full, at
        // the volume up to which the layout's lake released nothing.
        std::vector<std::vector<std::string>> rules = lakeRuleTable(control);
        setLakeRuleTable(control, "1 120 243 365\n" + rules[2][0] + " 0 0 0");
        writeSpellTable(dir.file("observed_7.txt"), "observed discharge [m3/s]\nYY MM DD HH Q\n", false,
                        [](int d, int h) { return std::to_string(0.2 + 0.02 * ((d * 24 + h) % 13)); });
        writeSpellTable(dir.file("inflow_1.txt"), "inflow [m3/s] and concentrations\nYY MM DD HH Q c1 c2 c3 c4\n",
                        false, [](int, int h) { return std::to_string(0.5 + 0.05 * h) + " 2 3 4 5"; });
        writeSpellTable(dir.file("abstraction_in_1.txt"), "abstraction [m3/s]\nYY MM DD HH Q\n", false,
                        [](int, int h) { return std::to_string(h % 3 == 0 ? 8.0 : 0.4); });
      },
      {{"[groundwater_flow]\n1       active", "[groundwater_flow]\n0       active"},
       {"2 wells 3 1 0 0", "2 wells 1 1 0 0 0"},
       {"[routing_model]\n1       active", "[routing_model]\n2       active"},
       {"$meteo//observed_discharge.txt", "observed_7.txt"},
       {"6 1                        sub-basin 6 in column 1", "7 1"},
       {"TG 1 (AE = 20.57, AErel = 1.0)",
        "TG 1 (AE = 20.57, AErel = 1.0) AL 8 (mode = from_file input_file = abstraction_in_1.txt "
        "column = 0 output_file = $out//abstraction_1.txt)"},
       {"L = 2600, AE = 19.67)",
        "L = 2600, AE = 19.67)\n        ZL 1 (mode = extern inflow_1.txt 1 5 , kh = 2, kv = 4, "
        "bm = 8, bf = 30, tm = 1.2, mm = 30, mf = 20, I = 0.002, L = 3000, AE = 50)\n"
        "        AL 2 (mode = intern_with_rule)"},
       {"TG 2 (AE = 74.09, AErel = 1.0)", "TG 2 (AE = 74.09, AErel = 1.0) AL 3 (mode = intern 0 0.2 1000 mm)"},
       {"TG 5 (AE = 251.46, AErel = 1.0)",
        "TG 5 (AE = 251.46, AErel = 1.0)\n"
        "        ZL 3 (mode = intern , kh = 2, kv = 4, bm = 8, bf = 30, tm = 1.2, mm = 30, mf = 20, "
        "I = 0.002, L = 3000, AE = 50)"},
       {"        AL 2 (mode = extern $out//abstraction_6.txt 0 0.1 1000 mm)",
        "        AL 6 (mode = extern $out//abstraction_6.txt 0 0.1 1000 mm)\n"
        "        ZL 2 (mode = intern , kh = 2, kv = 4, bm = 8, bf = 30, tm = 1.2, mm = 30, mf = 20, "
        "I = 0.002, L = 4000, AE = 50)"},
       {"[lake_model]", "[abstraction_rule_abstraction_2]\n2 365\n0 0\n20 2\nTargetCap = 30\n\n[lake_model]"}}};
  const BalancedRun b = runMatrixRow(row);
  EXPECT_GT(b.t.fluxOf("external abstractions"), 0.0);
  EXPECT_NE(b.t.fluxOf("fed to channels from observations"), 0.0);
  EXPECT_GT(b.t.fluxOf("external inflows"), 0.0);
}

// Rivers asked for more than they hold: sprinklers of 5000 mm a day on 7 May
// in sub-basin 4 and soil-moisture sprinklers in sub-basins 4 and 5, neither
// served by a reservoir; the colmation of every river cell a thousand times
// the example's, so that the soils' seepage is bounded by the river record of
// the step before, not the step's flow; and an abstraction at the glacier's
// outlet that takes all its small river carries. Two wet days.
TEST(BasinWaterBalance, MatrixRiversAskedForMoreThanTheyHoldOverTwoWetDays_Closes) {
  const MatrixRow row{
      "matrix_rivers_short",
      matrixRowOptions("matrix_rivers_short"),
      {},
      [](std::string& control, const test::ScratchDir& dir) {
        test::replaceSection(control, "[irrigation_table]",
                             "[irrigation_table]\n3\n"
                             "1 river_flood 1 2 0 0 1  5 7 5000\n"
                             "2 wells 1 1 0 0 1  5 8 24\n"
                             "3 river_moisture 3 2 0.5 0.1\n\n");
        rewriteIrrigationCodes(dir, {4, 5}, {"1", "3", "3"}, {"2"});
        writeDerivedGrid(dir.file("grids/kolmation.asc"), dir.file("grids/kolmation_1000.asc"),
                         [](double v, int) { return std::to_string(v * 1000.0); });
      },
      {{"1       start day", "6       start day"},
       {"31      end day", "7       end day"},
       {"$grids//kolmation.asc           kolmation 1", "$grids//kolmation_1000.asc      kolmation 1"},
       {"TG 7 (AE = 8.32, AErel = 1.0)",
        "TG 7 (AE = 8.32, AErel = 1.0) AL 7 (mode = extern $out//abstraction_7.txt 0 1 1000 mm)"}}};
  const BalancedRun b = runMatrixRow(row);
  EXPECT_GT(b.t.fluxOf("river water seeping into the soils"), 0.0);
}

// The lower aquifer layer drawn across its top: in a block of 7 x 7 cells
// around the example's fixed-head cell it is 1e-3 m/s permeable and its fixed
// head lies 4 m below its top, so the heads of the cells around, which start
// at the soils' tables above that top, fall across it; a block of the upper
// valley gets a fixed inflow into the lower layer; the aquifer drains into the
// rivers but takes nothing back from them. Four wet days.
TEST(BasinWaterBalance, MatrixLowerLayerCrossingItsTopOverFourWetDays_Closes) {
  const MatrixRow row{
      "matrix_crossing",
      matrixRowOptions("matrix_crossing"),
      {},
      [](std::string& control, const test::ScratchDir& dir) {
        wetSpellOrWholeMonth(control);
        constexpr int kRow = 89, kColumn = 227, kReach = 3;  // the example's fixed-head cell (1-based)
        test::TextGrid k = test::readTextGrid(dir.file("grids/gw_k_2.asc"));
        test::TextGrid fixed = test::readTextGrid(dir.file("grids/gw_fixed_head.asc"));
        const test::TextGrid dem = test::readTextGrid(dir.file("grids/dem.asc"));
        const test::TextGrid upper = test::readTextGrid(dir.file("grids/aquifer_thickness_1.asc"));
        for (int r = kRow - kReach; r <= kRow + kReach; ++r)
          for (int c = kColumn - kReach; c <= kColumn + kReach; ++c) {
            std::string& v = k.rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
            if (v != "-9999") v = "1e-3";
          }
        const std::size_t fr = kRow - 1, fc = kColumn - 1;
        const double top = std::stod(dem.rows[fr][fc]) - std::stod(upper.rows[fr][fc]);
        fixed.rows[fr][fc] = std::to_string(top - 4.0);
        test::writeTextGrid(dir.file("grids/gw_k_2.asc"), k);
        test::writeTextGrid(dir.file("grids/gw_fixed_head_2.asc"), fixed);
        // 2e-8 m/s (1.7 mm a day) into the lower layer of a block of sub-basin 2.
        const test::TextGrid zones = test::readTextGrid(dir.file("grids/zones_full.asc"));
        test::TextGrid inflow = test::readTextGrid(dir.file("grids/gw_no_flux.asc"));
        const std::pair<int, int> first = test::firstGridCell(dir.file("grids/zones_full.asc"),
                                                              [](double v) { return v == 2.0; });
        for (int r = first.first; r < first.first + 5 && r <= static_cast<int>(zones.rows.size()); ++r)
          for (std::size_t c = 0; c < zones.rows[static_cast<std::size_t>(r - 1)].size(); ++c)
            if (zones.rows[static_cast<std::size_t>(r - 1)][c] == "2")
              inflow.rows[static_cast<std::size_t>(r - 1)][c] = "2e-8";
        test::writeTextGrid(dir.file("grids/gw_inflow_2.asc"), inflow);
      },
      {{"2       surface water interaction: the aquifer drains into the rivers, the rivers seep back",
        "1       surface water interaction: the aquifer drains into the rivers"},
       {"$grids//gw_fixed_head.asc       gw_boundary_fix_h_2 1", "$grids//gw_fixed_head_2.asc     gw_boundary_fix_h_2 1"},
       {"$grids//gw_no_flux.asc          gw_boundary_fix_q_2 1", "$grids//gw_inflow_2.asc         gw_boundary_fix_q_2 1"}}};
  const BalancedRun b = runMatrixRow(row);
  EXPECT_GT(b.t.fluxOf("fixed aquifer inflows"), 0.0);
}

// Every module but interception at daily steps over 6 to 9 May without the aquifer: the wells
// under soil-moisture control draw on their sub-basins' baseflow, and the
// reservoir of sub-basin 3 is a lake releasing by its volume alone (a
// one-column table), with the four tracers.
TEST(BasinWaterBalance, MatrixDailyStepsWithWellsOnTheBaseflowAndALake_Closes) {
  const MatrixRow row{
      "matrix_daily",
      matrixRowOptions("matrix_daily"),
      {},
      [](std::string& control, const test::ScratchDir& dir) {
        useDailySteps(control, dir);
        useFourTracers(control);
        test::putLakeInSubbasin3(control, dir.path().string(), [](int) { return 1.0; });
        // The layout's table by its first column alone.
        std::string column;
        for (const std::vector<std::string>& line : lakeRuleTable(control))
          column += (column.empty() ? line[0] : "\n" + line[0] + " " + line[1]);
        setLakeRuleTable(control, column);
      },
      {{"1       start day", "6       start day"},
       {"31      end day", "9       end day"},
       {"[groundwater_flow]\n1       active", "[groundwater_flow]\n0       active"},
       {"[interception_model]\n1       active", "[interception_model]\n0       active"},
       {"2 wells 3 1 0 0", "2 wells 3 1 0.5 0.1"},
       {"TG 6 (AE = 269.06, AErel = 1.0) OL 5",
        "TG 6 (AE = 269.06, AErel = 1.0) ZL 1 (mode = constant 0.5 , kh = 2, kv = 4, bm = 8, "
        "bf = 30, tm = 1.2, mm = 30, mf = 20, I = 0.002, L = 5000, AE = 50)\n        OL 5"}}};
  const BalancedRun b = runMatrixRow(row);
  EXPECT_EQ(b.t.steps, 4);
  EXPECT_GT(b.t.fluxOf("irrigation pumped from wells"), 0.0);
}

// Silting-up without surface routing over 6 to 9 May, hourly and daily, with
// the four tracers: silting-up's surface grid then holds the step's whole
// input, which the soils take in the same step, so that neither water nor
// tracer stays there (the books of the concentration tracers counted that
// input at its concentration: -4.1e-3 of their input created hourly, -0.166
// daily).
TEST(BasinWaterBalance, MatrixSiltingUpWithoutSurfaceRoutingHourlyAndDaily_Closes) {
  const TextEdit noSurfaceRouting{"[SurfaceRoutingModel]\n1       active", "[SurfaceRoutingModel]\n0       active"};
  const MatrixRow rows[] = {
      {"matrix_no_surface_routing", matrixRowOptions("matrix_no_surface_routing"), {},
       [](std::string& control, const test::ScratchDir&) {
         wetSpellOrWholeMonth(control);
         useFourTracers(control);
       },
       {noSurfaceRouting}},
      {"matrix_no_surface_routing_daily", matrixRowOptions("matrix_no_surface_routing_daily"), {},
       [](std::string& control, const test::ScratchDir& dir) {
         useDailySteps(control, dir);
         useFourTracers(control);
       },
       {noSurfaceRouting, {"1       start day", "6       start day"}, {"31      end day", "9       end day"}}},
  };
  for (const MatrixRow& row : rows) {
    SCOPED_TRACE(row.scratch);
    const BalancedRun b = runMatrixRow(row);
    EXPECT_GT(b.t.fluxOf("precipitation"), 10.0);
  }
}

// Every option of kMatrixOptions is switched on by a row; a new option shows up here.
TEST(BasinWaterBalance, MatrixSwitchesEveryOptionOn) {
  for (const MatrixOption& o : kMatrixOptions) {
    bool listed = false;
    for (const MatrixRowOptions& r : kMatrixRows)
      listed = listed || std::find(r.options.begin(), r.options.end(), o.name) != r.options.end();
    EXPECT_TRUE(listed) << "no row of the matrix switches on: " << o.name;
  }
  // and every option a row names is one of them.
  for (const MatrixRowOptions& r : kMatrixRows)
    for (const std::string& name : r.options) EXPECT_NO_THROW(matrixOption(name)) << r.row;
}

}  // namespace
}  // namespace tarnu
