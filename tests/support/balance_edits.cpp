// The balance layouts' edits of the examples' control files, and the grids and
// tables they write beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/continued_month.h"
#include "app/nonsquare_layout.h"
#include "app/soil_options_layout.h"
#include "app/text_grid.h"
#include "support/balance_harness.h"

namespace tarnu {

// The examples run May. The balances with the costly runoff modules keep to
// the wet spell of 6 to 9 May, unless TARNU_BALANCE_WHOLE_MONTH=1 asks for
// the whole month (some minutes each). Returns the steps the run will make.
int wetSpellOrWholeMonth(std::string& control) {
  const char* whole = std::getenv("TARNU_BALANCE_WHOLE_MONTH");
  if (whole != nullptr && std::string(whole) == "1") return 31 * 24;
  test::replaceOnce(control, "1       start day", "6       start day");
  test::replaceOnce(control, "31      end day", "9       end day");
  return 4 * 24;
}

void standTheForestsOverMeadow(std::string& control) {
  test::replaceOnce(control, "\n[landuse_table]\n",
                    "\n[multilayer_landuse]\n"
                    "6       multilayer land uses: the forests over meadow, the others alone\n"
                    "1 settlement { Landuse_Layers = 1, -9999; }\n"
                    "2 meadow { Landuse_Layers = 2, -9999; }\n"
                    "3 deciduous_forest { Landuse_Layers = 3, 2; }\n"
                    "4 coniferous_forest { Landuse_Layers = 4, 2; }\n"
                    "5 alpine_pasture { Landuse_Layers = 5, -9999; }\n"
                    "6 rock { Landuse_Layers = 6, -9999; }\n\n"
                    "[landuse_table]\n");
}

namespace balance {

namespace fs = std::filesystem;

void applyEdits(std::string& control, const std::vector<TextEdit>& edits) {
  for (const TextEdit& e : edits) test::replaceOnce(control, e.from, e.to);
}

// Rewrites the example's hourly station and regression tables as daily ones,
// stamped at the end of each day: sums for precipitation and global radiation,
// means for the other variables and for the regression parameters.
void writeDailyTables(const test::ScratchDir& dir) {
  for (const auto& entry : fs::directory_iterator(dir.file("meteo"))) {
    const std::string name = entry.path().filename().string();
    const bool sums = name == "precipitation.txt" || name == "global_radiation.txt";
    std::istringstream in(test::readFile(entry.path().string()));
    std::ostringstream out;
    std::string line, day;
    std::vector<double> total;
    int hours = 0;
    const auto flush = [&] {
      if (hours == 0) return;
      out << day << " 24";
      for (double v : total) out << " " << (sums ? v : v / hours);
      out << "\n";
      total.clear();
      hours = 0;
    };
    while (std::getline(in, line)) {
      std::istringstream row(line);
      int y = 0, m = 0, d = 0, h = 0;
      if (!(row >> y >> m >> d >> h)) {  // a header line
        out << line << "\n";
        continue;
      }
      const std::string date = std::to_string(y) + " " + std::to_string(m) + " " + std::to_string(d);
      if (date != day) flush();
      day = date;
      std::vector<double> values;
      for (double v = 0.0; row >> v;) values.push_back(v);
      if (total.empty()) total.assign(values.size(), 0.0);
      for (std::size_t i = 0; i < values.size(); ++i) total[i] += values[i];
      ++hours;
    }
    flush();
    test::writeFile(entry.path().string(), out.str());
  }
}

// Every module of the full example at daily steps, routing in one
// sub-interval, the stations' tables made daily as for the daily basin example.
void useDailySteps(std::string& control, const test::ScratchDir& dir) {
  writeDailyTables(dir);
  test::replaceOnce(control, "$set $hourly  = 60", "$set $hourly  = 1440");
  test::replaceOnce(control, "1       start hour", "24      start hour");
  test::replaceOnce(control, "1 2000 20 4 ", "1 2000 20 1 ");
}

// A day of May as the example's control file writes it, in its column of 8.
std::string dayField(int day) {
  const std::string d = std::to_string(day);
  return d + std::string(8 - d.size(), ' ');
}

// Runs the full example with the program up to the end of `lastDay`, then
// sets `control` to go on from the next day with the soil's state grids and
// the state file the run left.
void runToAndGoOn(std::string& control, const test::ScratchDir& dir, int lastDay) {
  std::string first = control;
  test::replaceOnce(first, "31      end day", dayField(lastDay) + "end day");
  test::writeFile(dir.file("full_basin.cntrl"), first);
  const test::RunResult a = test::runProgram("full_basin.cntrl", dir.path().string());
  ASSERT_EQ(a.exitCode, 0) << a.output;
  test::replaceOnce(control, "1       start day", dayField(lastDay + 1) + "start day");
  // Every module goes on from what the run before left, as a user sets it.
  control = test::readEveryState(control);
}

// The full example's control text without the aquifer, and its wells without
// an event (without the aquifer they would draw on the soils' baseflow).
void switchOffTheAquiferAndTheWells(std::string& control) {
  test::replaceOnce(control, "[groundwater_flow]\n1       active", "[groundwater_flow]\n0       active");
  test::replaceOnce(control, "2 wells 3 1 0 0", "2 wells 1 1 0 0 0");
}

// A tracer kept as a concentration (evaporating) beside the example's rain
// marker, from the same rain.
void addEvaporatingTracer(std::string& control) {
  test::replaceOnce(control, "[standard_grids]\n25\n", "[standard_grids]\n26\n");
  test::replaceOnce(control, "$grids//tracer_rain.asc         concflux_tracer_1_input 1\n",
                    "$grids//tracer_rain.asc         concflux_tracer_1_input 1\n"
                    "$grids//tracer_rain.asc         concflux_tracer_2_input 1\n");
  const std::size_t from = control.find("[substance_transport]\n1 ");
  ASSERT_NE(from, std::string::npos);
  control.replace(from, std::string("[substance_transport]\n1").size(), "[substance_transport]\n2");
  const std::size_t line = control.find("rain_marker ", from);
  const std::size_t end = control.find('\n', line);
  control.insert(end + 1,
                 "evap_marker non_radioactive evaporating min_conc = 0 max_conc = 1000 mg/l soilini = 0 gwini = 0 "
                 "statcode = 4024 gridcode = 3 path = $out// statext = sta gridext = bin\n");
}

// A radioactive tracer of half-life 10 d in the rain beside the rain marker.
void addDecayingTracer(std::string& control) {
  test::replaceOnce(control, "[standard_grids]\n25\n", "[standard_grids]\n26\n");
  test::replaceOnce(control, "$grids//tracer_rain.asc         concflux_tracer_1_input 1\n",
                    "$grids//tracer_rain.asc         concflux_tracer_1_input 1\n"
                    "$grids//tracer_rain.asc         concflux_tracer_2_input 1\n");
  test::replaceOnce(control, "[substance_transport]\n1 ", "[substance_transport]\n2 ");
  const std::string marker = "rain_marker non_radioactive non_evaporating";
  const std::size_t at = control.find(marker);
  const std::size_t end = control.find('\n', at);
  std::string line = control.substr(at, end - at);
  test::replaceOnce(line, marker, "decay_marker radioactive half_time = 10 d non_evaporating");
  test::replaceOnce(line, "gridcode = 3", "gridcode = 0");
  control.insert(end + 1, line + "\n");
}

// The tracers of the matrix rows, side by side with the same input grid: a
// load, a concentration (evaporating), and each of them radioactive with a
// half-life of 10 days.
void useFourTracers(std::string& control) {
  const char* tail = " min_conc = 0 max_conc = 1000 mg/l soilini = 0 gwini = 0 statcode = 4024 gridcode = 3 path = "
                     "$out// statext = sta gridext = bin\n";
  std::string section = "[substance_transport]\n4       tracers: a load, a concentration, and each decaying\n";
  section += std::string("rain_load non_radioactive non_evaporating") + tail;
  section += std::string("evap_conc non_radioactive evaporating") + tail;
  section += std::string("half_load radioactive half_time = 10 d non_evaporating") + tail;
  section += std::string("life_conc radioactive half_time = 10 d evaporating") + tail;
  test::replaceSection(control, "[substance_transport]", section + "\n");
  test::addStandardGrids(control, {"$grids//tracer_rain.asc         concflux_tracer_2_input 1",
                                   "$grids//tracer_rain.asc         concflux_tracer_3_input 1",
                                   "$grids//tracer_rain.asc         concflux_tracer_4_input 1"});
}

// The soil options of the unsaturated zone on the full example: ponds of 2 cm
// in both the soils and the aquifer, tile drains, a clay layer, and
// macropores in the soil of two horizons.
void switchSoilOptionsOnInFullExample(std::string& control, const test::ScratchDir& dir) {
  const std::string folder = dir.path().string();
  test::writeZoneShapedGrid(folder, test::kPondGrid, "0.02");
  test::writeZoneShapedGrid(folder, test::kDrainDepthGrid, "0.8");
  test::writeZoneShapedGrid(folder, test::kDrainDistanceGrid, "20");
  test::writeZoneShapedGrid(folder, test::kClayGrid, "1.2");
  test::addStandardGrids(control, {"$grids//max_ponding_storage.asc max_ponding_storage 0",
                                   "$grids//drainage_depth.asc drainage_depth 0",
                                   "$grids//drainage_distance.asc drainage_distance 0",
                                   "$grids//clay_depth.asc clay_depth 0"});
  test::replaceOnce(control, "0       pond: none", "1       pond: 2 cm on every cell");
  test::replaceOnce(control, "0       drainage: none", "1       drainage: tile drains");
  test::replaceOnce(control, "0       clay layer: none", "1       clay layer");
  test::replaceOnce(control, "1e-8    k_sat of clay [m/s] (not used)", "1e-8    k_sat of clay [m/s]");
  test::replaceOnce(control, "0       pond flag: no ponds", "1       pond flag: ponds");
  // Macropores take what rains above 0.5 mm/h, up to 20 mm/h, down to 0.5 m.
  test::replaceOnce(control, "12 brown_earth { method = MultipleHorizons;",
                    "12 brown_earth { method = MultipleHorizons; PMacroThresh = 0.5; MacroCapacity = 20; "
                    "MacroDepth = 0.5;");
}

// Rewrites the irrigation grid of the full example: in the sub-basins listed
// with a river type, every fifth cell (by row and column) irrigates by the
// type the row picks of `riverTypes` (the example's sprinklers of sub-basin 4
// keep theirs too); the example's wells of sub-basins 5 and 6 take, by row,
// one of `wellTypes`.
void rewriteIrrigationCodes(const test::ScratchDir& dir, const std::vector<int>& riverSubbasins,
                            const std::vector<std::string>& riverTypes, const std::vector<std::string>& wellTypes) {
  const test::TextGrid zones = test::readTextGrid(dir.file("grids/zones_full.asc"));
  test::TextGrid codes = test::readTextGrid(dir.file("grids/irrigation_codes.asc"));
  for (std::size_t r = 0; r < codes.rows.size(); ++r)
    for (std::size_t c = 0; c < codes.rows[r].size(); ++c) {
      std::string& v = codes.rows[r][c];
      const std::string& z = zones.rows[r][c];
      if (z == "-9999") continue;
      const bool listed = std::find(riverSubbasins.begin(), riverSubbasins.end(), std::stoi(z)) != riverSubbasins.end();
      if (v == "2") {
        v = wellTypes[r % wellTypes.size()];
      } else if (listed && (v == "1" || (r + c) % 5 == 0)) {
        v = riverTypes[r % riverTypes.size()];
      } else {
        v = "0";
      }
    }
  test::writeTextGrid(dir.file("grids/irrigation_codes.asc"), codes);
}

// The lines of the rule table of the lake of putLakeInSubbasin3, as words.
std::vector<std::vector<std::string>> lakeRuleTable(const std::string& control) {
  const std::size_t at = control.find("[abstraction_rule_reservoir_3]\n");
  const std::size_t rows = control.find('\n', at) + 1;
  std::istringstream in(control.substr(rows, control.find("\n\n", rows) - rows));
  std::vector<std::vector<std::string>> lines;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    lines.emplace_back();
    for (std::string w; words >> w;) lines.back().push_back(w);
  }
  return lines;
}

void setLakeRuleTable(std::string& control, const std::string& table) {
  const std::size_t at = control.find("[abstraction_rule_reservoir_3]\n");
  const std::size_t rows = control.find('\n', at) + 1;
  control.replace(rows, control.find("\n\n", rows) - rows, table);
}

// A table of May, a row an hour (or a day at hour 24 with `daily`), of the
// values f(day, hour) after the date: the rows run over the wet spell or, with
// TARNU_BALANCE_WHOLE_MONTH=1, over the month.
void writeSpellTable(const std::string& path, const std::string& header, bool daily,
                     const std::function<std::string(int, int)>& f) {
  std::ostringstream t;
  t << header;
  for (int d = 1; d <= 31; ++d)
    for (int h = daily ? 24 : 1; h <= 24; ++h) t << "2014 5 " << d << " " << h << " " << f(d, h) << "\n";
  test::writeFile(path, t.str());
}

}  // namespace balance
}  // namespace tarnu
