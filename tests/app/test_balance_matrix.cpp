// The balance matrix: the full example in the layouts a user sets up, each
// row in hourly and in daily steps, with and without the aquifer where the
// layout allows it, with the four tracer kinds, and the check that every
// option value the modules declare is run by a row. Each row copies the
// examples and makes the edits a user would make; each holds water within
// 1e-6 of the precipitation and every tracer within 1e-6 of its input
// (expectCloses) and prints its figures. The hourly rows run over the wet
// spell (TARNU_BALANCE_WHOLE_MONTH=1: over the month), the daily ones over
// 6-9 May. After its balance each variant runs its case of the continued
// matrix on the wet day, with the balance's run as the case's whole run
// (test_balance_matrix_continued.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/balance_matrix_rows.h"
#include "app/basin_water_balance.h"
#include "app/lake_layout.h"
#include "app/option_list.h"
#include "app/soil_options_layout.h"
#include "app/text_grid.h"
#include "support/balance_harness.h"
#include "support/test_support.h"

namespace tarnu {
namespace balance::matrix {

namespace fs = std::filesystem;

// The value of the first line after `header` in `control` becomes `value`.
void setFirstValue(std::string& control, const std::string& header, const std::string& value) {
  const std::size_t at = control.find(header + "\n");
  ASSERT_NE(at, std::string::npos) << header;
  const std::size_t line = at + header.size() + 1;
  const std::size_t end = control.find_first_of(" \t", line);
  control.replace(line, end - line, value);
}

// The row's days: 6-9 May daily, the wet spell (or the month) hourly, or its own days from 6 May.
void setPeriod(const OptionRow& row, const Variant& v, std::string& control) {
  if (v.daily) {
    test::replaceOnce(control, "1       start day", "6       start day");
    test::replaceOnce(control, "31      end day", "9       end day");
  } else if (row.hourlyDays == 4) {
    wetSpellOrWholeMonth(control);
  } else {
    test::replaceOnce(control, "1       start day", "6       start day");
    test::replaceOnce(control, "31      end day", dayField(5 + row.hourlyDays) + "end day");
  }
}

void layOut(const OptionRow& row, const Variant& v, std::string& control, const test::ScratchDir& dir, bool period) {
  if (v.daily) useDailySteps(control, dir);
  if (period) setPeriod(row, v, control);
  useFourTracers(control);
  if (row.layout) row.layout(control, dir, v);
  applyEdits(control, row.edits);
  setFirstValue(control, "[groundwater_flow]", v.aquifer ? "1" : "0");
}

// ---- The layouts ----

// A zone-shaped grid of one value in the scratch folder, listed as a standard grid of the pool name `name`.
void addConstantGrid(std::string& control, const test::ScratchDir& dir, const std::string& name,
                     const std::string& value) {
  test::writeZoneShapedGrid(dir.path().string(), "grids/" + name + ".asc", value);
  test::addStandardGrids(control, {"$grids//" + name + ".asc " + name + " 1"});
}

// The soil options and every irrigation type of origin 1 (wells on the aquifer,
// on the baseflow without it) and origin 2 (rivers, and the reservoir of
// sub-basin 3, which keeps all it gets until it is full: a one-row rule
// table); a reservoir at sub-basin 5 releasing by its volume alone (one
// column), from which a rule table takes water out of the basin. Every river
// demand stays within what the rivers carry.
const OptionRow kSoilIrrigationRow{
    "matrix_soil_irrigation",
    [](std::string& control, const test::ScratchDir& dir, const Variant&) {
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

// The routing's options: the reservoir of sub-basin 3 as a lake that keeps
// all it gets until it is full (a one-row table; with lakes on, every
// reservoir is a lake), the glacier's channel fed from observations, an
// inflow from a table with the four tracers' concentrations, and the
// abstractions: from a table at the head of sub-basin 1, asking more than
// that small river has at times; intern from sub-basin 2 into 5, and by a
// rule table from 4 into 6 up to a target; and the example's own out of the
// basin at the outlet.
const OptionRow kRoutingRow{
    "matrix_routing",
    [](std::string& control, const test::ScratchDir& dir, const Variant& v) {
      test::putLakeInSubbasin3(control, dir.path().string(), [](int) { return 1.0; });
      // The lake's rule table gives way to one row: nothing until it is full, at
      // the volume up to which the layout's lake released nothing.
      std::vector<std::vector<std::string>> rules = lakeRuleTable(control);
      setLakeRuleTable(control, "1 120 243 365\n" + rules[2][0] + " 0 0 0");
      const double perStep = v.daily ? 24.0 : 1.0;  // a day's table holds the day's mean [m3/s]
      writeSpellTable(dir.file("observed_7.txt"), "observed discharge [m3/s]\nYY MM DD HH Q\n", v.daily,
                      [](int d, int h) { return std::to_string(0.2 + 0.02 * ((d * 24 + h) % 13)); });
      writeSpellTable(dir.file("inflow_1.txt"), "inflow [m3/s] and concentrations\nYY MM DD HH Q c1 c2 c3 c4\n",
                      v.daily, [](int, int h) { return std::to_string(0.5 + 0.05 * h) + " 2 3 4 5"; });
      writeSpellTable(dir.file("abstraction_in_1.txt"), "abstraction [m3/s]\nYY MM DD HH Q\n", v.daily,
                      [perStep](int d, int h) { return std::to_string((d + h) % 3 == 0 ? 8.0 / perStep : 0.4); });
    },
    {{"2 wells 3 1 0 0", "2 wells 1 1 0 0 0"},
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

// Rivers asked for more than they hold: sprinklers of 5000 mm a day on 7 May
// in sub-basin 4 and soil-moisture sprinklers in sub-basins 4 and 5, neither
// served by a reservoir; the colmation of every river cell a thousand times
// the example's, so that the soils' seepage is bounded by the river record of
// the step before, not the step's flow; and an abstraction at the glacier's
// outlet that takes all its small river carries. Two wet days hourly.
const OptionRow kRiversShortRow{
    "matrix_rivers_short",
    [](std::string& control, const test::ScratchDir& dir, const Variant&) {
      test::replaceSection(control, "[irrigation_table]",
                           "[irrigation_table]\n3\n"
                           "1 river_flood 1 2 0 0 1  5 7 5000\n"
                           "2 wells 1 1 0 0 1  5 8 24\n"
                           "3 river_moisture 3 2 0.5 0.1\n\n");
      rewriteIrrigationCodes(dir, {4, 5}, {"1", "3", "3"}, {"2"});
      writeDerivedGrid(dir.file("grids/kolmation.asc"), dir.file("grids/kolmation_1000.asc"),
                       [](double v, int) { return std::to_string(v * 1000.0); });
    },
    {{"$grids//kolmation.asc           kolmation 1", "$grids//kolmation_1000.asc      kolmation 1"},
     {"TG 7 (AE = 8.32, AErel = 1.0)",
      "TG 7 (AE = 8.32, AErel = 1.0) AL 7 (mode = extern $out//abstraction_7.txt 0 1 1000 mm)"}},
    kEveryVariant,
    2};

// The lower aquifer layer drawn across its top: in a block of 7 x 7 cells
// around the example's fixed-head cell it is 1e-3 m/s permeable and its fixed
// head lies 4 m below its top, so the heads of the cells around, which start
// at the soils' tables above that top, fall across it; a block of the upper
// valley gets a fixed inflow into the lower layer; the aquifer drains into the
// rivers but takes nothing back from them. Snow melts by the temperature
// index alone, the surface flows over the terrain and the water's depth to
// its steepest neighbour. A layout of the aquifer: with it only. In daily
// steps the heads fall further in a step than the example's 100 sweeps to
// 1e-4 m settle: stopped there, the solve lost 9.3e-6 of P (1.2e-3 mm in the
// first day); the row lets it settle (2000 sweeps, 1e-8 m), as a user would.
const OptionRow kCrossingRow{
    "matrix_crossing",
    [](std::string& control, const test::ScratchDir& dir, const Variant& variant) {
      if (variant.daily) {
        test::replaceOnce(control, "100     maxiter: sweeps per layer and step", "2000    maxiter: sweeps per layer and step");
        test::replaceOnce(control, "0.0001  maxerror_allowed [m]", "1e-8    maxerror_allowed [m]");
      }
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
      const std::pair<int, int> first =
          test::firstGridCell(dir.file("grids/zones_full.asc"), [](double v) { return v == 2.0; });
      for (int r = first.first; r < first.first + 5 && r <= static_cast<int>(zones.rows.size()); ++r)
        for (std::size_t c = 0; c < zones.rows[static_cast<std::size_t>(r - 1)].size(); ++c)
          if (zones.rows[static_cast<std::size_t>(r - 1)][c] == "2")
            inflow.rows[static_cast<std::size_t>(r - 1)][c] = "2e-8";
      test::writeTextGrid(dir.file("grids/gw_inflow_2.asc"), inflow);
    },
    {{"2       surface water interaction: the aquifer drains into the rivers, the rivers seep back",
      "1       surface water interaction: the aquifer drains into the rivers"},
     {"$grids//gw_fixed_head.asc       gw_boundary_fix_h_2 1", "$grids//gw_fixed_head_2.asc     gw_boundary_fix_h_2 1"},
     {"$grids//gw_no_flux.asc          gw_boundary_fix_q_2 1", "$grids//gw_inflow_2.asc         gw_boundary_fix_q_2 1"},
     {"3       melt method", "1       melt method"},
     {"[SurfaceRoutingModel]\n1       active\n$hourly time step [min]\n1       method",
      "[SurfaceRoutingModel]\n1       active\n$hourly time step [min]\n3       method"}},
    kWithTheAquifer};

// No interception; the wells under soil-moisture control (on their
// sub-basins' baseflow without the aquifer); the reservoir of sub-basin 3 is
// a lake releasing by its volume alone (a one-column table); a constant
// inflow; snow melting by the temperature index alone, the surface flowing
// over the terrain and the water's depth to its steepest neighbour, the
// aquifer draining into the rivers and taking nothing back.
const OptionRow kLakeRow{
    "matrix_lake",
    [](std::string& control, const test::ScratchDir& dir, const Variant&) {
      test::putLakeInSubbasin3(control, dir.path().string(), [](int) { return 1.0; });
      // The layout's table by its first column alone.
      std::string column;
      for (const std::vector<std::string>& line : lakeRuleTable(control))
        column += (column.empty() ? line[0] : "\n" + line[0] + " " + line[1]);
      setLakeRuleTable(control, column);
    },
    {{"[interception_model]\n1       active", "[interception_model]\n0       active"},
     {"2 wells 3 1 0 0", "2 wells 3 1 0.5 0.1"},
     {"3       melt method", "1       melt method"},
     {"[SurfaceRoutingModel]\n1       active\n$hourly time step [min]\n1       method",
      "[SurfaceRoutingModel]\n1       active\n$hourly time step [min]\n3       method"},
     {"2       surface water interaction: the aquifer drains into the rivers, the rivers seep back",
      "1       surface water interaction: the aquifer drains into the rivers"},
     {"TG 6 (AE = 269.06, AErel = 1.0) OL 5",
      "TG 6 (AE = 269.06, AErel = 1.0) ZL 1 (mode = constant 0.5 , kh = 2, kv = 4, bm = 8, "
      "bf = 30, tm = 1.2, mm = 30, mf = 20, I = 0.002, L = 5000, AE = 50)\n        OL 5"}}};

// The lake of sub-basin 3 set up by its second method: the elevation model
// holds its surface on its cells, which the set-up lowers to their bottoms
// and levels (no slope, no drains, no irrigation); otherwise the example.
const OptionRow kLakeLoweredRow{
    "matrix_lake_lowered",
    [](std::string& control, const test::ScratchDir& dir, const Variant&) {
      const double surface = test::putLakeInSubbasin3(control, dir.path().string(), [](int) { return 1.0; });
      test::lowerLakeCellsAtTheStart(control, dir.path().string(), surface);
    },
    {}};

// Silting-up without surface routing: silting-up's surface grid then holds
// the step's whole input, which the soils take in the same step, so that
// neither water nor tracer stays there (the books of the concentration
// tracers counted that input at its concentration: -4.1e-3 of their input
// created hourly, -0.166 daily).
const OptionRow kNoSurfaceRoutingRow{
    "matrix_no_surface_routing",
    {},
    {{"[SurfaceRoutingModel]\n1       active", "[SurfaceRoutingModel]\n0       active"}}};

// The four tracers at `soilini` in the soils' unsaturated layers and `gwini` below the table and in the aquifer.
void startTracersIn(std::string& control, const std::string& soilini, const std::string& gwini) {
  for (std::size_t at; (at = control.find("soilini = 0 gwini = 0")) != std::string::npos;)
    control.replace(at, 21, "soilini = " + soilini + " gwini = " + gwini);
}

// Snow by the temperature index with wind, interception evaporating up to
// the potential interception evaporation, the surface flowing to every
// downhill neighbour on flat ground, no exchange of the aquifer with the
// rivers, no irrigation at all, and tracers that the soils hold from the
// start. Two wet days hourly.
const OptionRow kMethodsRow{
    "matrix_methods",
    [](std::string& control, const test::ScratchDir&, const Variant&) { startTracersIn(control, "2", "0"); },
    {{"3       melt method", "2       melt method"},
     {"1       method: evaporation up to the potential transpiration",
      "2       method: evaporation up to the potential interception evaporation"},
     {"[SurfaceRoutingModel]\n1       active\n$hourly time step [min]\n1       method",
      "[SurfaceRoutingModel]\n1       active\n$hourly time step [min]\n2       method"},
     {"2       surface water interaction: the aquifer drains into the rivers, the rivers seep back",
      "0       surface water interaction: none"},
     {"[irrigation]\n1       active", "[irrigation]\n0       active"}},
    kEveryVariant,
    2};

// Snow by the radiation index with the measured vapour pressure (a grid of
// 6 hPa), interception that keeps what it holds, the surface flowing over
// the terrain and the water's depth to every downhill neighbour, silting-up
// off. Two wet days hourly.
const OptionRow kVapourRow{
    "matrix_vapour",
    [](std::string& control, const test::ScratchDir& dir, const Variant&) {
      addConstantGrid(control, dir, "vapor_pressure", "6");
    },
    {{"3       melt method", "4       melt method"},
     {"1       method: evaporation up to the potential transpiration", "0       method: no evaporation"},
     {"[SurfaceRoutingModel]\n1       active\n$hourly time step [min]\n1       method",
      "[SurfaceRoutingModel]\n1       active\n$hourly time step [min]\n4       method"},
     {"[SiltingUpModel]\n1       active", "[SiltingUpModel]\n0       active"}},
    kEveryVariant,
    2};

// The glaciers' melt corrected by the global radiation. Two wet days hourly.
// With the example's factors the glaciers melt 33 times the rain of the two
// days (1193 mm over the basin against 35.7 mm hourly), so the water is held
// to both: the books keep the melt to 1e-7 (1.0e-4 mm), 2.9e-6 of the rain.
const OptionRow kGlacierRadiationRow{"matrix_glacier_radiation",
                                     {},
                                     {{"[ice_firn]\n1       method", "[ice_firn]\n2       method"}},
                                     kEveryVariant,
                                     2,
                                     false,
                                     false,
                                     "",
                                     nullptr,
                                     false,
                                     true};

// The tracers in the aquifer (and below the soils' tables) from the start:
// the aquifer then holds 1500 times the tracer the rain brings over two
// days, and its float grids keep each cell's mass to 6e-8, so the books hold
// a tracer to its input and its stores' start: in hourly steps the tracers
// gain 2.1e-5 to 4.5e-5 of their input with the aquifer (2.2e-8 of their
// stores), 1.0e-6 to 1.5e-6 without it.
const OptionRow kAquiferTracerStartRow{
    "matrix_aquifer_tracer_start",
    [](std::string& control, const test::ScratchDir&, const Variant&) { startTracersIn(control, "0", "3"); },
    {},
    kEveryVariant,
    2,
    false,
    false,
    "",
    nullptr,
    true};

// No snow model: all precipitation falls as rain; the glacier grid left out,
// as the program asks (with it, the glacier cells' 3.3 % of the rain reached
// no store). Two wet days hourly.
const OptionRow kNoSnowRow{"matrix_no_snow",
                           [](std::string& control, const test::ScratchDir&, const Variant&) {
                             test::replaceOnce(control, "$grids//ice_firn.asc            ice_firn    1\n", "");
                             const std::size_t at = control.find("[standard_grids]\n") + 17;
                             const std::size_t end = control.find('\n', at);
                             control.replace(at, end - at, std::to_string(std::stoi(control.substr(at, end - at)) - 1));
                           },
                           {{"[snow_model]\n1       active", "[snow_model]\n0       active"}},
                           kEveryVariant,
                           2};

// Potential evapotranspiration by Hamon, Wendling and Haude (daily steps
// only; Haude from a 14 h temperature of 12 degC and vapour pressure of
// 8 hPa, grids of the row).
OptionRow evapotranspirationRow(const char* scratch, const char* method) {
  return OptionRow{scratch,
                   [method](std::string& control, const test::ScratchDir& dir, const Variant&) {
                     if (std::string(method) != "4") return;
                     addConstantGrid(control, dir, "temperature_14", "12");
                     addConstantGrid(control, dir, "vapor_pressure_14", "8");
                   },
                   {{"1       method: 1 Penman-Monteith", std::string(method) + "       method: 1 Penman-Monteith"}},
                   kDailyOnly};
}
const OptionRow kHamonRow = evapotranspirationRow("matrix_hamon", "2");
const OptionRow kWendlingRow = evapotranspirationRow("matrix_wendling", "3");
const OptionRow kHaudeRow = evapotranspirationRow("matrix_haude", "4");

// The soils' dynamic sub-step (at least 60 s). Two wet days hourly.
const OptionRow kDynamicSubStepRow{
    "matrix_dynamic_substep",
    {},
    {{"2       method: finite differences over the fixed time step (one step an hour here)",
      "3       method: finite differences with a dynamic sub-step"},
     {"$out//storage.ftz          state file\n",
      "$out//storage.ftz          state file\n60 minimum sub-step [s]\n$out//substeps.sta 0\n$out//substeps.bin\n0\n"}},
    kEveryVariant,
    2};

// The forests over meadow in a canopy of two layers. Two wet days hourly.
const OptionRow kLayeredCanopyRow{
    "matrix_layered_canopy",
    [](std::string& control, const test::ScratchDir&, const Variant&) { standTheForestsOverMeadow(control); },
    {},
    kEveryVariant,
    2};

// Sub-basins 2 and 3 joined in one channel into sub-basin 4. Two wet days hourly.
const OptionRow kJoinedTributariesRow{
    "matrix_joined_tributaries",
    {},
    {{"TG 4 (AE = 166.50, AErel = 1.0) OL 2 (kh = 1.0, kv = 4.0, bm = 6, bf = 30, tm = 1.0, mm = 30, mf = 20, "
      "I = 0.02, L = 7000, AE = 74.09)\n        OL 3 (kh = 0.5, kv = 2.0, bm = 3, bf = 15, tm = 0.6, mm = 25, "
      "mf = 15, I = 0.04, L = 2600, AE = 19.67)",
      "TG 4 (AE = 166.50, AErel = 1.0) SUMTRIB 2 & 3 (kh = 1.0, kv = 4.0, bm = 6, bf = 30, tm = 1.0, mm = 30, "
      "mf = 20, I = 0.02, L = 7000, AE = 93.76)"}},
    kEveryVariant,
    2};

const std::vector<const OptionRow*> kRows = {
    &kSoilIrrigationRow, &kRoutingRow, &kRiversShortRow, &kCrossingRow, &kLakeRow, &kLakeLoweredRow,
    &kNoSurfaceRoutingRow, &kMethodsRow,        &kGlacierRadiationRow, &kAquiferTracerStartRow, &kVapourRow,  &kNoSnowRow,      &kHamonRow,    &kWendlingRow, &kHaudeRow,
    &kDynamicSubStepRow, &kLayeredCanopyRow, &kJoinedTributariesRow};

}  // namespace balance::matrix

namespace {

using namespace balance;
using namespace balance::matrix;
namespace fs = std::filesystem;

// ---- Running the rows ----

std::string scratchOf(const OptionRow& row, const Variant& v) { return std::string(row.scratch) + "_" + v.name(); }

// Water and every tracer held, or what is not held printed with its reason.
void expectRowCloses(const OptionRow& row, const Variant& v, const BalancedRun& b) {
  const double rain = b.t.fluxOf("precipitation");
  std::printf("matrix row %s: water %.3g of P (land %.3g, aquifer %.3g, routing %.3g)", row.scratch,
              (b.r.land + b.r.groundwater + b.r.routing) / rain, b.r.land / rain, b.r.groundwater / rain,
              b.r.routing / rain);
  for (std::size_t k = 0; k < b.tracers.size(); ++k)
    std::printf("; %s %.3g of its input", b.tracerNames[k].c_str(), b.tracers[k].residual / b.tracers[k].input);
  std::printf("\n");
  if (row.tracersHeldToTheirStores) {
    expectCloses(b, 0.0, b.tracerNames);
    for (std::size_t k = 0; k < b.tracers.size(); ++k) {
      double held = 0.0;
      for (const double s : b.t.tracerStart[k + 1]) held += std::fabs(s);
      std::printf("  %s: residual %.3g of its input and its stores' start (%.6g)\n", b.tracerNames[k].c_str(),
                  b.tracers[k].residual / (b.tracers[k].input + held), held);
      EXPECT_NEAR(b.tracers[k].residual, 0.0, 1e-6 * (b.tracers[k].input + held)) << b.tracerNames[k];
    }
    return;
  }
  if (row.waterHeldToTheMelt) {
    const double melt = b.t.fluxOf("ice and firn melt");
    std::printf("  water %.3g of P and the glaciers' melt (%.6g mm, P %.6g mm)\n",
                (b.r.land + b.r.groundwater + b.r.routing) / (rain + melt), melt, rain);
    expectCloses(b, rain + melt);
    return;
  }
  const bool excused = row.notHeldIn == nullptr || row.notHeldIn(v);
  if (excused && (row.waterNotHeld || row.tracersNotHeld)) std::printf("  not held yet: %s\n", row.notHeldBecause);
  if (!excused || !row.waterNotHeld) {
    expectCloses(b, 0.0, excused && row.tracersNotHeld ? b.tracerNames : std::vector<std::string>{});
    return;
  }
  if (row.tracersNotHeld) return;
  for (std::size_t k = 0; k < b.tracers.size(); ++k)
    EXPECT_NEAR(b.tracers[k].residual, 0.0, 1e-6 * b.tracers[k].input) << b.tracerNames[k];
}

// Runs every variant of the row with the balance; `after` sees each run.
// Then the variant's continued wet day, with the run as its whole run.
void runOptionRow(const OptionRow& row, const std::function<void(const Variant&, const BalancedRun&)>& after = {}) {
  for (const Variant& v : row.variants) {
    SCOPED_TRACE(scratchOf(row, v));
    const std::string scratch = scratchOf(row, v);
    WholeRun whole;
    const BalancedRun b = runBalanced(
        scratch.c_str(), "full_basin.cntrl",
        [&](std::string& control, const test::ScratchDir& dir) {
          layOut(row, v, control, dir);
          applyEdits(control, continuedEdits());
          whole.control = control;
        },
        [&](const App& app) {
          ASSERT_EQ(on(app.groundwater), v.aquifer);
          ASSERT_EQ(app.unsatZone->timeInterval, v.daily ? 1440.0f : 60.0f);
          ASSERT_EQ(app.tracerCount, 4);
        });
    std::printf("  (%s)\n", v.name().c_str());
    expectRowCloses(row, v, b);
    if (after) after(v, b);
    whole.steps = b.t.routed;
    expectWetDayContinued(row, v, whole);
  }
}

// ---- The rows ----

TEST(BasinWaterBalance, MatrixSoilOptionsAndEveryIrrigationTypeOverFourWetDays_Closes) {
  runOptionRow(kSoilIrrigationRow, [](const Variant& v, const BalancedRun& b) {
    EXPECT_GT(b.t.fluxOf("irrigation from rivers and reservoirs"), 0.0);
    EXPECT_GT(b.t.fluxOf(v.aquifer ? "irrigation pumped from the aquifer" : "irrigation pumped from wells"), 0.0);
  });
}

TEST(BasinWaterBalance, MatrixRoutingOptionsOverFourWetDays_Closes) {
  runOptionRow(kRoutingRow, [](const Variant&, const BalancedRun& b) {
    EXPECT_GT(b.t.fluxOf("external abstractions"), 0.0);
    EXPECT_NE(b.t.fluxOf("fed to channels from observations"), 0.0);
    EXPECT_GT(b.t.fluxOf("external inflows"), 0.0);
  });
}

TEST(BasinWaterBalance, MatrixRiversAskedForMoreThanTheyHoldOverTwoWetDays_Closes) {
  runOptionRow(kRiversShortRow, [](const Variant& v, const BalancedRun& b) {
    if (v.aquifer) {
      EXPECT_GT(b.t.fluxOf("river water seeping into the soils"), 0.0);
    }
  });
}

TEST(BasinWaterBalance, MatrixLowerLayerCrossingItsTopOverFourWetDays_Closes) {
  runOptionRow(kCrossingRow,
               [](const Variant&, const BalancedRun& b) { EXPECT_GT(b.t.fluxOf("fixed aquifer inflows"), 0.0); });
}

TEST(BasinWaterBalance, MatrixLakeByItsVolumeWithoutInterception_Closes) {
  runOptionRow(kLakeRow, [](const Variant& v, const BalancedRun& b) {
    if (!v.aquifer) {
      EXPECT_GT(b.t.fluxOf("irrigation pumped from wells"), 0.0);
    }
  });
}

TEST(BasinWaterBalance, MatrixLakeLoweredToItsBottomAtTheStart_Closes) {
  runOptionRow(kLakeLoweredRow,
               [](const Variant&, const BalancedRun& b) { EXPECT_GT(b.t.fluxOf("lake water from routing"), 0.0); });
}

TEST(BasinWaterBalance, MatrixSiltingUpWithoutSurfaceRoutingHourlyAndDaily_Closes) {
  runOptionRow(kNoSurfaceRoutingRow,
               [](const Variant&, const BalancedRun& b) { EXPECT_GT(b.t.fluxOf("precipitation"), 10.0); });
}

TEST(BasinWaterBalance, MatrixMeltWithWindAndTracersInTheSoils_Closes) { runOptionRow(kMethodsRow); }

TEST(BasinWaterBalance, MatrixGlacierMeltByRadiation_Closes) { runOptionRow(kGlacierRadiationRow); }

TEST(BasinWaterBalance, MatrixTracersInTheAquiferFromTheStart_HoldsWater) { runOptionRow(kAquiferTracerStartRow); }

TEST(BasinWaterBalance, MatrixMeltWithTheMeasuredVapourPressure_Closes) { runOptionRow(kVapourRow); }

TEST(BasinWaterBalance, MatrixWithoutSnow_Closes) { runOptionRow(kNoSnowRow); }

TEST(BasinWaterBalance, MatrixEvapotranspirationByHamonWendlingAndHaude_Closes) {
  for (const OptionRow* row : {&kHamonRow, &kWendlingRow, &kHaudeRow}) runOptionRow(*row);
}

TEST(BasinWaterBalance, MatrixDynamicSubStep_Closes) { runOptionRow(kDynamicSubStepRow); }

TEST(BasinWaterBalance, MatrixLayeredCanopy_Closes) { runOptionRow(kLayeredCanopyRow); }

TEST(BasinWaterBalance, MatrixJoinedTributaries_Closes) { runOptionRow(kJoinedTributariesRow); }

// The example's sprinklers under soil-moisture control on 6 May, hours 1 to
// 12: in hour 2 sub-basin 4's river carries less than they take, and owes the
// rest (1113 m3); it gives that back from the flow of hours 3 and 4 and no
// more. The rivers owe nothing from hour 4 on, and routing's books hold in
// every step.
TEST(BasinWaterBalance, MatrixSprinklersWhoseRiverRunsDry_RepayWhatTheRiverOwedAndNoMore) {
  const MatrixRow row{
      "matrix_river_runs_dry", {"soil-moisture irrigation from a river", "a load tracer"}, {}, nullptr,
      {{"1 river_sprinklers 1 2 0 0 4  5 3 24  5 10 24  5 17 24  5 24 24", "1 river_sprinklers 3 2 0.5 0.1"},
       {"1       start day", "6       start day"},
       {"31      end day", "6       end day"},
       {"24      end hour", "12      end hour"}}};
  const BalancedRun b = runMatrixRow(row);
  ASSERT_EQ(b.t.steps, 12);
  const std::size_t owed = storeIndex("water the rivers still owe");
  // The store is the debt with its sign: water the routing lacks [mm over the basin].
  EXPECT_LT(b.t.stepStores[1][owed], -1e-3) << "the river ran dry in hour 2";
  for (std::size_t s = 3; s < b.t.stepStores.size(); ++s) EXPECT_EQ(b.t.stepStores[s][owed], 0.0) << "hour " << s + 1;
  EXPECT_NEAR(b.t.worstStep.routing, 0.0, 1e-6 * b.rain) << "in step " << b.t.worstRoutingStep;
}

// ---- Every declared option value run by a row ----

// What the built application of each row's variant takes, at set-up only.
struct Taken {
  std::map<OptionsTaken::Entry, std::set<std::string>> variants;  // value -> the row variants that take it
  std::map<std::string, std::set<std::string>> situations;        // kMatrixOptions name -> row variants
};

Taken takenByTheRows() {
  Taken t;
  for (const OptionRow* row : kRows)
    for (const Variant& v : row->variants) {
      const std::string name = scratchOf(*row, v);
      test::ScratchDir dir(name + "_setup");
      fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
      std::string control = test::readFile(dir.file("full_basin.cntrl"));
      layOut(*row, v, control, dir);
      test::writeFile(dir.file("full_basin.cntrl"), control);
      test::InFolder here(dir.path());
      std::ostringstream out;
      std::unique_ptr<App> app;
      try {
        app = build("full_basin.cntrl", out);
      } catch (const std::exception& e) {
        ADD_FAILURE() << name << " does not set up: " << e.what();
        continue;
      }
      for (const OptionsTaken::Entry& e : app->optionsTaken.entries()) t.variants[e].insert(v.name() + " " + row->scratch);
      for (const MatrixOption& o : kMatrixOptions)
        if (o.on(*app)) t.situations[o.name].insert(name);
      app->ClearMemory();
    }
  return t;
}

// Declared values no row runs yet, and why: each is a layout still to build.
const std::set<std::pair<std::string, std::string>> kNotRunYet = {};

// Whether a value runs in one kind of step only (`hourly`: the hourly kind), by its nature.
bool runsWithoutSteps(const OptionDeclaration& d, const OptionValue& v, bool hourly) {
  if (d.module == "unsatzon_model" && d.key == "time step") return true;
  // Hamon, Wendling and Haude are refused below daily steps.
  if (d.module == "evapotranspiration" && d.key == "method") return hourly && v.value != "1";
  return false;
}

// Every value an option declares, unless it can move no water and no tracer,
// is taken by a row, in hourly and daily steps, with and without the aquifer;
// and every layout the rows name is set up by one.
TEST(BasinWaterBalance, MatrixSwitchesEveryOptionOn) {
  const Taken taken = takenByTheRows();
  for (const OptionDeclaration& d : everyOption())
    for (const OptionValue& v : d.values) {
      const std::string what = d.module + " " + d.section + " " + d.key + " = " + v.value + " (" + v.meaning + ")";
      if (!v.movesNothing.empty()) {
        std::printf("not run: %s: %s\n", what.c_str(), v.movesNothing.c_str());
        continue;
      }
      const auto found = taken.variants.find({d.module, d.key, v.value});
      if (found == taken.variants.end() && kNotRunYet.count({d.key, v.value}) != 0) {
        std::printf("not run yet: %s\n", what.c_str());
        continue;
      }
      if (found == taken.variants.end()) {
        ADD_FAILURE() << "no row of the matrix runs " << what;
        continue;
      }
      bool hourly = false, daily = false, withAquifer = false, without = false;
      for (const std::string& r : found->second) {
        const bool isDaily = r.rfind("daily", 0) == 0;
        (isDaily ? daily : hourly) = true;
        (r.find("_no_aquifer ") != std::string::npos ? without : withAquifer) = true;
      }
      std::printf("%s:", what.c_str());
      for (const std::string& r : found->second) std::printf(" [%s]", r.c_str());
      std::printf("\n");
      if (!runsWithoutSteps(d, v, true)) {
        EXPECT_TRUE(hourly) << "no hourly row runs " << what;
      }
      if (!runsWithoutSteps(d, v, false)) {
        EXPECT_TRUE(daily) << "no daily row runs " << what;
      }
      if (d.module != "groundwater_flow") {
        EXPECT_TRUE(withAquifer) << "no row with the aquifer runs " << what;
        EXPECT_TRUE(without) << "no row without the aquifer runs " << what;
      }
    }
  for (const MatrixOption& o : kMatrixOptions)
    EXPECT_EQ(taken.situations.count(o.name), 1u) << "no row of the matrix sets up: " << o.name;
}

}  // namespace
}  // namespace tarnu
