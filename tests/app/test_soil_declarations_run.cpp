// Runs of the program on the examples with grids and control values of the
// soils that no basin has: a no-data cell where every cell needs a depth, a
// travel time past any zone table, a river cell of nan or -5 m, a water
// content above 1, a negative storage constant. Each stops at set-up with a
// message naming the grid and its cell, or the section, the key and the value.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/soil_options_layout.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;

// A copy of examples/ whose `controlName` ends on 1 May at 3 h; the basin
// example with the soils' options on (switchSoilOptionsOn).
struct SoilExample {
  test::ScratchDir dir;
  std::string controlName;
  std::string control;
  SoilExample(const std::string& tag, const std::string& name) : dir(tag), controlName(name) {
    fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
    control = test::readFile(dir.file(controlName));
    test::replaceOnce(control, "24      end hour", "3       end hour");
    test::replaceOnce(control, "31      end day", "1       end day");
    if (controlName == "basin.cntrl") test::switchSoilOptionsOn(control, dir.path().string());
  }
  std::string grid(const std::string& name) const { return dir.file("grids/" + name); }
  test::RunResult run() {
    test::writeFile(dir.file(controlName), control);
    return test::runProgram(controlName, dir.path().string());
  }
};

std::string cellText(const std::pair<int, int>& cell) {
  return "at row " + std::to_string(cell.first) + ", column " + std::to_string(cell.second);
}

// The first model cell of the basin example, and the first river cell of the full one.
std::pair<int, int> firstModelCell() {
  return test::firstGridCell(test::dataPath("../../examples/grids/zones.asc"), [](double v) { return v != -9999.0; });
}
std::pair<int, int> firstRiverCell() {
  return test::firstGridCell(test::dataPath("../../examples/grids/river_depth.asc"), [](double v) { return v > 0.0; });
}

TEST(SoilDeclarationsRun, TheLayoutWithPondsDrainsClayAndTravelTimesRuns) {
  SoilExample ex("soil_layout_runs", "basin.cntrl");
  // No travel time in a cell: its water reaches the gauge in the step it forms.
  test::setGridCell(ex.grid("flow_times.asc"), firstModelCell().first, firstModelCell().second, "-9999");
  const test::RunResult r = ex.run();
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("reading grids/clay_depth.asc"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("kein Fliesszeitengrid"), std::string::npos) << r.output;  // the travel times are taken
}

TEST(SoilDeclarationsRun, GridCellsNoBasinHasStopAtSetUpNamingTheGridAndTheCell) {
  struct Case {
    const char* what;
    const char* control;
    const char* grid;      // pool name
    const char* file;      // in grids/
    const char* value;     // written into the cell
    bool riverCell;        // the first river cell, else the first model cell
    int code;
    const char* said;      // after "holds "
  };
  const Case cases[] = {
      // A pond, drains and clay need a number in every model cell: 0 says "none here".
      {"pond no-data", "basin.cntrl", "max_ponding_storage", "max_ponding_storage.asc", "-9999", false, 25,
       "no data (-9999)"},
      {"pond below 0", "basin.cntrl", "max_ponding_storage", "max_ponding_storage.asc", "-5", false, 10, "-5"},
      {"drain depth no-data", "basin.cntrl", "drainage_depth", "drainage_depth.asc", "-9999", false, 25,
       "no data (-9999)"},
      {"drain spacing nan", "basin.cntrl", "drainage_distance", "drainage_distance.asc", "nan", false, 10, "nan"},
      {"clay depth no-data", "basin.cntrl", "clay_depth", "clay_depth.asc", "-9999", false, 25, "no data (-9999)"},
      {"clay depth 1e30", "basin.cntrl", "clay_depth", "clay_depth.asc", "1e30", false, 10, "1e+30"},
      // Travel times past the zone tables, and none that is a time.
      {"travel time 1e30", "basin.cntrl", "flow_times", "flow_times.asc", "1e30", false, 10, "1e+30"},
      {"travel time 1e9 s", "basin.cntrl", "flow_times", "flow_times.asc", "1e9", false, 10, "1e+09"},
      {"travel time nan", "basin.cntrl", "flow_times", "flow_times.asc", "nan", false, 10, "nan"},
      {"travel time -5 s", "basin.cntrl", "flow_times", "flow_times.asc", "-5", false, 10, "-5"},
      // At a river cell of the full example, whose aquifer exchanges with the rivers.
      {"river depth nan", "full_basin.cntrl", "river_depth", "river_depth.asc", "nan", true, 10, "nan"},
      {"river depth -5", "full_basin.cntrl", "river_depth", "river_depth.asc", "-5", true, 10, "-5"},
      {"river width 1e30", "full_basin.cntrl", "river_width", "river_width.asc", "1e30", true, 10, "1e+30"},
      {"kolmation -5", "full_basin.cntrl", "kolmation", "kolmation.asc", "-5", true, 10, "-5"},
      {"river link 2.5", "full_basin.cntrl", "river_links", "river_links.asc", "2.5", true, 10, "2.5"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SoilExample ex(std::string("soil_grid_") + k.grid, k.control);
    const std::pair<int, int> cell = k.riverCell ? firstRiverCell() : firstModelCell();
    test::setGridCell(ex.grid(k.file), cell.first, cell.second, k.value);
    const test::RunResult r = ex.run();
    EXPECT_EQ(r.exitCode, k.code) << r.output;
    const std::string said = std::string(" holds ") + k.said + " " + cellText(cell) + " inside the model area";
    EXPECT_NE(r.output.find(std::string("the grid ") + k.grid + " ("), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(said), std::string::npos) << said << "\n" << r.output;
  }
}

TEST(SoilDeclarationsRun, ControlValuesNoBasinHasStopWith17NamingSectionKeyAndValue) {
  struct Case {
    const char* what;
    const char* from;
    const char* to;
    const char* said;
  };
  const Case cases[] = {
      // The one-line soil type 11 and the block soil type 12.
      {"water content above 1", "1 0.43 0.08 3.6 1.56 12", "1 1.43 0.08 3.6 1.56 12",
       "[soil_table], soil type 11: theta_sat = 1.43: it must be "},
      {"block water content below 0", "theta_res = 0.06 0.05;", "theta_res = 0.06 -0.05;",
       "[soil_table], soil type 12: theta_res = -0.05: it must be "},
      {"negative storage constant", "2.0   3.5   2.0   4.0   4.5   2.5     kelsqd [h]",
       "-2    3.5   2.0   4.0   4.5   2.5     kelsqd [h]", "[unsatzon_model], line \"kelsqd [h]\": kelsqd[1] = -2: it must be "},
      {"negative maximum baseflow", "0.10  0.10  0.10  0.12  0.12  0.12    maximum baseflow",
       "0.10  0.10  0.10  -0.1  0.12  0.12    maximum baseflow",
       "[unsatzon_model], line \"maximum baseflow [mm per time step]\": QB-Red.Faktor[4] = -0.1: it must be "},
      {"snowmelt share above 1", "0.1   0.1   0.1   0.1   0.1   0.1     snowmelt runoff share",
       "0.1   0.1   1.5   0.1   0.1   0.1     snowmelt runoff share",
       "[unsatzon_model], line \"snowmelt runoff share\": SnowRunoff_fraction[3] = 1.5: it "
       "must be "},
      {"pond flag 2", "1       pond: 2 cm on every cell", "2       pond: 2 cm on every cell",
       "[unsatzon_model]: pond parameter of = 2: it must be "},
      {"clay conductivity below 0", "1e-8    k_sat of clay [m/s]", "-1e-8   k_sat of clay [m/s]",
       "[unsatzon_model]: k_sat. for clay = -1e-08: it must be "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SoilExample ex("soil_value", "basin.cntrl");
    test::replaceOnce(ex.control, k.from, k.to);
    const test::RunResult r = ex.run();
    EXPECT_EQ(r.exitCode, 17) << r.output;
    EXPECT_NE(r.output.find("\nerror in control file "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(k.said), std::string::npos) << k.said << "\n" << r.output;
  }
}

}  // namespace
}  // namespace tarnu
