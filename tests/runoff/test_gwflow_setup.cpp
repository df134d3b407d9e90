// Groundwater flow set-up: the section with its optional pond-flag line, the
// control cell, the grids it needs and registers, the lake check and the
// control-point file with its buffered records.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <sstream>
#include <vector>

#include "framework/errors.h"
#include "framework/gridpool.h"
#include "framework/state_file.h"
#include "framework/grid_values.h"
#include "runoff/gwflow_fixture.h"
#include "support/state_cells_records.h"

namespace tarnu {
namespace {

using test::GroundwaterBasin;
using test::GroundwaterSection;

// gtest makes a new fixture object for each TEST_F, so pool, grids, output text and lake lines
// start fresh per test. Tests that loop over cases share one object and have to reset these
// themselves.
class GroundwaterSetup : public GroundwaterBasin {};

// Adds one per newline character, so a last line without its newline is not counted, and a
// control-point file holding just its header gives 1.
int lineCount(const std::string& text) {
  int n = 0;
  for (char ch : text) n += ch == '\n';
  return n;
}

// Checks positions relative to the first free entry, not absolute ones, so grids the basin puts in
// the pool beforehand do not matter. It then checks that ReleaseMemory takes the module's grids
// out again and gives the entries back.
TEST_F(GroundwaterSetup, RegistersElevenGridsPerLayerInOrder_InitialHeadsAndLayerTops) {
  setUpAquifer(3, 3, 2, -1.5f);
  // Takes the corner cell out of the model area before the module is built; the heads and flows
  // must then start as no-data there instead of as numbers.
  grid("[zone_grid]")[1][1] = kNodata;
  // Has to be read before the build: it is both the place of the first registered grid and the
  // value firstFreeEntry must return to after the release.
  const int first = pool.firstFreeEntry();
  auto m = buildOk(GroundwaterSection{.layers = 2});
  // The heads of both layers first, then ten grids per layer.
  EXPECT_EQ(pool.indexOf("gw_head_1"), first);
  EXPECT_EQ(pool.indexOf("gw_head_2"), first + 1);
  const char* const names[] = {"gw_head_old_",  "gw_head_old_old_", "gw_transmissivity_x_", "gw_transmissivity_y_",
                               "gw_flow_x_",    "gw_flow_y_",       "gw_balance",           "gw_leakage_",
                               "aquifer_upper_limit"};
  // Nine names fill ten entries. Offset 2 is left out because it belongs to the second
  // registration of gw_head_old_old_, which a lookup by name does not return.
  const int offsets[] = {0, 1, 3, 4, 5, 6, 7, 8, 9};
  // With the two heads at first and first + 1, layer 2's aquifer_upper_limit comes at first + 2 +
  // 10 + 9 = first + 21, the last of 22 entries.
  for (int l = 1; l <= 2; ++l)
    for (int k = 0; k < 9; ++k)
      EXPECT_EQ(pool.indexOf(names[k] + std::to_string(l)), first + 2 + 10 * (l - 1) + offsets[k]) << names[k] << l;
  // The lookup above found this name at first + 3, the earlier of its two entries; the second one
  // has to be read by its number.
  EXPECT_EQ(pool[first + 4].internalName, "gw_head_old_old_1");  // registered twice
  EXPECT_EQ(pool[pool.indexOf("gw_flow_x_1")].fileName, file("qx1.bin"));
  // The surface at 300 m plus the -1.5 m given to setUpAquifer; both layers start from the same
  // head.
  EXPECT_EQ(grid("gw_head_1")[2][2], 298.5f);
  EXPECT_EQ(grid("gw_head_2")[2][2], 298.5f);
  EXPECT_EQ(grid("gw_head_1")[1][1], kNodata);
  EXPECT_EQ(grid("gw_flow_x_1")[1][1], kNodata);
  EXPECT_EQ(grid("aquifer_upper_limit1")[2][2], 300.0f);
  EXPECT_EQ(grid("aquifer_upper_limit2")[2][2], 290.0f);  // 10 m below
  EXPECT_FALSE(std::filesystem::exists(file("gw_cp.txt")));  // no control point
  m->ReleaseMemory();
  // 0 is what indexOf gives for a name the pool does not hold, so entry 0 must not be taken for a
  // grid that was found.
  EXPECT_EQ(pool.indexOf("gw_head_1"), 0);
  EXPECT_EQ(pool.indexOf("aquifer_upper_limit2"), 0);
  EXPECT_EQ(pool.firstFreeEntry(), first);
}

// usePondFlag keeps what the line says, while usePond also needs the ponding_storage grid: the
// line "1" without the grid leaves flag 1 and use 0.
TEST_F(GroundwaterSetup, PondFlagLine_Variants) {
  struct Case {
    std::string line;
    bool pondGrid;
    int flag, use;
    std::string message;
  } cases[] = {
      {"", false, 0, 0, "no POND-Grid will be used because Use-Pond-Flag is not present\n"},
      {"0 no ponds", false, 0, 0, "Use-Pond-Flag is 0; --> no PONDs will be used in GW-Model\n"},
      {"1", false, 1, 0, "Use-Pond-Flag is 1\n POND-Grid was not found --> no PONDs will be used in GW-Model\n"},
      {"1 ponds", true, 1, 1, "Use-Pond-Flag is 1\n POND-Grid was found --> PONDs will be used in GW-Model\n"},
  };
  // Every case starts from an empty pool and empty output. Otherwise a message printed by an
  // earlier case could satisfy the text search of a later one.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    grids.clear();
    pool = GridPool{};
    out.str("");
    setUpAquifer(3, 3, 1);
    if (k.pondGrid) add("ponding_storage", 20.0f);
    auto m = buildOk(GroundwaterSection{.pondLine = k.line});
    EXPECT_EQ(m->usePondFlag, k.flag);
    EXPECT_EQ(m->usePond, k.use);
    EXPECT_NE(out.str().find("in modul groundwater_flow: " + k.message), std::string::npos) << out.str();
    // Shows that the reader stayed in step with the section: whether the optional line is there or
    // not, the heads file name is still taken from its own line.
    EXPECT_EQ(pool[pool.indexOf("gw_head_1")].fileName, file("heads1.bin"));
    m->ReleaseMemory();
  }
}

// The pond line is optional and comes before the heads file, so the reader must tell a flag from a
// name. A leading 1 alone does not make "1heads.bin" a flag: the flag stays 0 and the name stays
// whole.
TEST_F(GroundwaterSetup, HeadsFileBeginningWithOne_IsReadAsTheName) {
  setUpAquifer(3, 3, 1);
  auto m = buildOk(GroundwaterSection{.headsFile1 = "1heads.bin"});
  EXPECT_EQ(m->usePondFlag, 0);
  EXPECT_EQ(pool[pool.indexOf("gw_head_1")].fileName, "1heads.bin");
  m->ReleaseMemory();
}

// The pond is in millimetres and the head in metres: 40 mm on a table at the surface gives 300 +
// 0.04 = 300.04 m. At cell (1, 1) the table lies 0.5 m down, so the head is 299.5 m and the pond
// adds nothing.
TEST_F(GroundwaterSetup, PondsRaiseTheInitialHeadOnlyWhereTheTableIsAtTheSurface) {
  setUpAquifer(3, 3, 1);
  add("ponding_storage", 40.0f);
  grid("groundwater_distance")[1][1] = -0.5f;
  auto m = buildOk(GroundwaterSection{.pondLine = "1"});
  EXPECT_FLOAT_EQ(grid("gw_head_1")[2][2], 300.04f);
  EXPECT_FLOAT_EQ(grid("gw_head_1")[1][1], 299.5f);
  m->ReleaseMemory();
}

// Each row spoils one thing in a set-up that otherwise works and expects the error code with a
// part of the message. Control "0 0" asks for no control point, so those rows get past the cell
// check and fail later; "0 2" is refused for its column, not its row.
TEST_F(GroundwaterSetup, BadInput_MessageAndCode) {
  struct Case {
    const char* what;
    std::string control;
    int layers;
    std::string hidden;  // a pool grid taken out under another name
    std::string lake;
    bool lakeGrid, pondGrid;
    std::string pondLine;
    int code;
    std::string message;
    std::string controlPointFile = "";
  } cases[] = {
      {"row above the grid", "4 1", 1, "", "0", false, false, "", 8,
       "row index (4) for output-cell must be between 1 and 3 \n"},
      {"negative row", "-1 1", 1, "", "0", false, false, "", 8,
       "row index (-1) for output-cell must be between 1 and 3 \n"},
      {"column outside", "2 4", 1, "", "0", false, false, "", 9,
       "column index (4) for output-cell must be between 1 and 3 \nall other cells in this row are nodata!\n"},
      {"row 0 with a column", "0 2", 1, "", "0", false, false, "", 9, "column index (2)"},
      {"second layer grid missing", "0 0", 2, "gw_k_x_2", "0", false, false, "", 33, "gw_k_x_2"},
      {"lakes without pond flag", "0 0", 1, "", "1\n1", true, false, "", 212, "pond_use must be set in groundwater_flow\n"},
      {"lakes without pond grid", "0 0", 1, "", "1\n1", true, false, "1", 28,
       "\nLAKE-grid was found, but no POND-Grid. For using lakes,"},
      {"lake method", "0 0", 1, "", "1\n3", true, true, "1", 211,
       "Allowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\n"},
      {"control-point file in a missing folder", "2 2", 1, "", "0", false, false, "", 61,
       "error opening file for gw-fluxes (single point) \n-> check disk space or user rights\n",
       "no_such_folder/cp.txt"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    grids.clear();
    pool = GridPool{};
    out.str("");
    setUpAquifer(3, 3, k.layers);
    // Renaming makes the lookup by name fail while the entry keeps its place, so the numbers of
    // the other grids do not shift.
    if (!k.hidden.empty()) pool[pool.indexOf(k.hidden)].internalName = "hidden";
    if (k.lakeGrid) add("lake_codes", 1.0f);
    if (k.pondGrid) add("ponding_storage", 0.0f);
    lakeLines = k.lake;
    int err = 0;
    auto m = build(GroundwaterSection{.layers = k.layers, .control = k.control, .pondLine = k.pondLine,
                                           .controlPointFile = k.controlPointFile.empty() ? "" : file(k.controlPointFile)},
                    err);
    EXPECT_EQ(err, k.code) << out.str();
    EXPECT_NE(out.str().find(k.message), std::string::npos) << out.str();
  }
}

// One no-data cell inside the model area of a parameter grid would enter the
// heads as a number (a leakage of -9999 sends the lower layer's heads off by
// orders of magnitude within a few steps): the module's declarations refuse a
// grid read from its file by name, cell and value. Outside the model area
// no-data is what the grid should hold.
TEST_F(GroundwaterSetup, ParameterGridWithNodataOrAValueNoAquiferHas_IsRefusedByNameCellAndValue) {
  // Used twice: here with the no-data cell inside the model area, where each grid must be refused,
  // and at the end of the test with it outside, where they must pass.
  const char* const grids2[] = {"aquifer_thickness_2", "gw_k_x_1", "gw_k_y_2", "gw_storage_coeff_1",
                                "gw_kolmation_1"};
  // As the grid list leaves a grid it read from its file.
  const auto readAtSetUp = [&](const std::string& name) {
    // Call this after setUpAquifer, which puts the grid in the pool, and before the build, which
    // checks it. The message quotes both fields: the file name in brackets and "at set-up" after
    // the cell.
    GridPoolEntry& e = pool[pool.indexOf(name)];
    e.readFrom = name + ".asc";
    e.readWhen = "at set-up";
  };
  // One grid is spoilt per pass in a fresh basin, so the name in the message can come from no
  // other bad cell.
  for (const char* name : grids2) {
    SCOPED_TRACE(name);
    grids.clear();
    pool = GridPool{};
    out.str("");
    setUpAquifer(3, 3, 2);
    // Row and column count from 1, so [2][3] is the "row 2, column 3" of the message.
    grid(name)[2][3] = kNodata;
    readAtSetUp(name);
    int err = 0;
    auto m = build(GroundwaterSection{.layers = 2}, err);
    EXPECT_EQ(err, kErrNodataCell);
    EXPECT_NE(out.str().find(std::string("the grid ") + name + " (" + name +
                             ".asc) holds no data (-9999) at row 2, column 3 inside the model area, at set-up"),
              std::string::npos)
        << out.str();
  }

  // Values no aquifer has: each moved heads by up to 0.23 m and ran to exit 0;
  // a fixed head or inflow of nan or 1e30 likewise.
  struct Bad {
    const char* name;
    float value;
    // The text expected after "must be". It may stop early, as for gw_boundary_fix_h_2, because
    // the test searches for a part of the output.
    const char* rule;
  };
  // Comparisons with nan are false, so a check that asks whether a value is below the minimum or
  // above the maximum would let it pass; it needs rows of its own.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Bad bad[] = {
      {"gw_k_x_1", nan, "a number from 0 to 10"},
      {"gw_k_y_2", -1e-4f, "a number from 0 to 10"},
      {"gw_k_x_2", 1e30f, "a number from 0 to 10"},
      {"aquifer_thickness_1", 0.0f, "a number above 0 and at most 10000"},
      {"aquifer_thickness_2", -3.0f, "a number above 0 and at most 10000"},
      {"aquifer_thickness_2", 1e30f, "a number above 0 and at most 10000"},
      {"gw_storage_coeff_1", -0.1f, "a number from 0 to 1"},
      {"gw_storage_coeff_2", 1.5f, "a number from 0 to 1"},
      {"gw_kolmation_1", -1e-6f, "a number from 0 to 1"},
      {"gw_boundary_fix_h_1", nan, "a number from -10000 to 100000, or no data (no fixed head: the head is computed)"},
      {"gw_boundary_fix_h_2", 1e30f, "a number from -10000 to 100000, or no data"},
      {"gw_boundary_fix_q_1", -5.0f, "a number from -1 to 1, or no data (no fixed inflow)"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(std::string(b.name) + " " + std::to_string(b.value));
    grids.clear();
    pool = GridPool{};
    out.str("");
    setUpAquifer(3, 3, 2);
    grid(b.name)[2][3] = b.value;
    readAtSetUp(b.name);
    int err = 0;
    auto m = build(GroundwaterSection{.layers = 2}, err);
    EXPECT_EQ(err, kErrGridValue);
    // The search stops before the value, so the way nan or 1e30 is printed is left open.
    EXPECT_NE(out.str().find(std::string("the grid ") + b.name + " (" + b.name + ".asc) holds "),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find(std::string(" at row 2, column 3 inside the model area, at set-up: a value of ") +
                             b.name + " must be " + b.rule),
              std::string::npos)
        << out.str();
  }
  // The edges themselves are values an aquifer has.
  grids.clear();
  pool = GridPool{};
  setUpAquifer(3, 3, 2);
  // The limits 0 and 1 are allowed for these coefficients, unlike a thickness of 0, which the
  // table above has refused.
  grid("gw_k_x_1")[2][3] = 0.0f;
  grid("gw_storage_coeff_1")[2][3] = 1.0f;
  grid("gw_kolmation_1")[2][3] = 0.0f;
  grid("gw_boundary_fix_h_1")[2][3] = -5.0f;  // an elevation below sea level
  for (const char* name : {"gw_k_x_1", "gw_storage_coeff_1", "gw_kolmation_1", "gw_boundary_fix_h_1"})
    readAtSetUp(name);
  buildOk(GroundwaterSection{.layers = 2})->ReleaseMemory();

  // The counterpart of the first loop: all five grids hold no-data at once, in a cell the zone
  // grid takes out of the model area, and the set-up must succeed. They are still marked as read
  // from file, so that the check applies to them.
  grids.clear();
  pool = GridPool{};
  setUpAquifer(3, 3, 2);
  grid("[zone_grid]")[1][1] = kNodata;
  for (const char* name : grids2) {
    grid(name)[1][1] = kNodata;
    readAtSetUp(name);
  }
  auto m = buildOk(GroundwaterSection{.layers = 2});
  m->ReleaseMemory();
}

TEST_F(GroundwaterSetup, SectionEndingBeforeTheLayerLines_StopsWithSeventeen) {
  setUpAquifer(3, 3, 1);
  int err = 0;
  std::string text = sectionText(GroundwaterSection{});
  // Cuts the text just before the line with the x-flow file. The module must stop with a message
  // naming the entry it was looking for when the text ended.
  text = text.substr(0, text.find(file("qx1.bin")));
  ModuleContext c = context(text, "groundwater_flow", err);
  gwflowclass m(c, nullptr);
  EXPECT_EQ(err, 17) << out.str();
  EXPECT_NE(out.str().find("name of grid with x-transmissivities in "), std::string::npos) << out.str();
}

// The values rise by one along the rows from 295, so each cell tells its place: (1, 2) is 296, (2,
// 3) is 300 and (3, 1) is 301. The pool grid, the module's own heads and the old heads must all
// start from the file.
TEST_F(GroundwaterSetup, GridReadFlag_InitialHeadsFromTheHeadsFile) {
  setUpAquifer(3, 3, 1);
  test::writeFile(file("heads1.asc"), "ncols 3\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n"
                                      "295 296 297\n298 299 300\n301 302 303\n");
  auto m = buildOk(GroundwaterSection{.gridRead = "1", .headsFile1 = file("heads1.asc")});
  EXPECT_EQ(grid("gw_head_1")[2][3], 300.0f);
  EXPECT_EQ(head(*m, 1, 3, 1), 301.0);
  EXPECT_EQ(grid("gw_head_old_1")[1][2], 296.0f);
  EXPECT_EQ(pool[pool.indexOf("gw_head_1")].fileName, file("heads1.asc"));
  m->ReleaseMemory();
}

// The heads block of the state file carries what the float grid of the heads
// rounds away and the top layer's deficit: a run reading its heads grid takes
// them where the grid holds them rounded; a heads grid of another state (here
// one metre higher) is the heads to start from, and so is a heads grid
// without a block.
TEST_F(GroundwaterSetup, GridReadFlag_TheStateGivesEveryDigitOfTheHeadsTheGridHolds) {
  setUpAquifer(3, 3, 1);
  const std::string heads = file("heads1.asc");
  const auto writeHeads = [&](const char* values) {
    test::writeFile(heads, std::string("ncols 3\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n") + values);
  };
  writeHeads("295 296 297\n298 299 300\n301 302 303\n");
  const GroundwaterSection section{.gridRead = "1", .headsFile1 = heads};
  auto first = buildOk(section);
  // Floats near 299 lie about 3e-5 apart, so the added 1e-6 vanishes in the float grid but
  // survives in a double. The heads file holds 299 at (2, 2), so grid and state agree after
  // rounding.
  const double exact = 299.0 + 1e-6;  // 299 as a float
  headRef(*first, 1, 2, 2) = exact;
  // The arrays have a border cell on each side, so a row is 3 + 2 = 5 long and cell (2, 2) is at 2
  // * 5 + 2 = 12.
  first->topDeficit[static_cast<std::size_t>(2 * 5 + 2)] = 0.0123456789;
  // The state set: the arrays beside the state file, which lists them.
  const std::string path = file("state.ftz");
  StateCellFiles& cells = first->gridPool->stateCells;
  // Must come before WriteStateBlock, which puts the arrays in files beside this path. The block
  // writes no text of its own, hence the empty file expected below.
  cells.setStateFile(path);
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  first->WriteStateBlock(f);
  std::fclose(f);
  first->ReleaseMemory();
  EXPECT_EQ(test::readFile(path), "");
  const std::vector<StateGridRecord> listed = test::writtenRecords(cells);
  ASSERT_EQ(listed.size(), 2u);  // the heads and the top layer's deficit
  // Writes the state file under its part name and closes it to its final path with the given
  // records. An empty list gives a valid state file that knows nothing of the heads, as the last
  // case needs.
  const auto closeState = [&](const std::vector<StateGridRecord>& records) {
    ASSERT_TRUE(beginStateFile(statePartPath(path)));
    ASSERT_TRUE(closeStateFile(statePartPath(path), path, ModelDate{24, 5, 5, 2014}, records));
  };

  // The build reads the heads grid first, then ReadStateBlock compares the state with it. EXPECT
  // is used because ASSERT returns without a value, which a lambda returning the module does not
  // allow.
  const auto readBack = [&]() {
    auto m = buildOk(section);
    std::FILE* in = std::fopen(path.c_str(), "r");
    EXPECT_NE(in, nullptr);
    EXPECT_EQ(test::thrownCode([&] { m->ReadStateBlock(in); }), 0) << out.str();
    std::fclose(in);
    return m;
  };
  closeState(listed);
  auto second = readBack();
  EXPECT_EQ(head(*second, 1, 2, 2), exact);
  EXPECT_EQ(second->layers[1].hs[static_cast<std::size_t>(2 * 5 + 2)], exact);
  EXPECT_EQ(second->topDeficit[static_cast<std::size_t>(2 * 5 + 2)], 0.0123456789);
  second->ReleaseMemory();

  // Now 300 at (2, 2), which is not the state's 299.000001 rounded. The state is then dropped as a
  // whole: the head stays 300 and the deficit starts at 0 instead of 0.0123456789.
  writeHeads("296 297 298\n299 300 301\n302 303 304\n");
  auto other = readBack();
  EXPECT_EQ(head(*other, 1, 2, 2), 300.0);
  EXPECT_EQ(other->topDeficit[static_cast<std::size_t>(2 * 5 + 2)], 0.0);
  EXPECT_NE(out.str().find("the heads of the storage content file are not those of the heads grids read"),
            std::string::npos);
  other->ReleaseMemory();

  // A state that keeps the heads neither way: they start from the grids, and the run says so.
  closeState({});
  auto without = readBack();
  EXPECT_EQ(head(*without, 1, 2, 2), 300.0);
  EXPECT_NE(out.str().find("holds no [groundwater_flow_heads]: no heads of the aquifer at full precision"), std::string::npos);
  without->ReleaseMemory();
}

// The passing counterpart of the lake rows in BadInput: pond flag, pond grid and lake grid are all
// there. It also shows that text after the number on a lake line is ignored.
TEST_F(GroundwaterSetup, OneLayerNeedsNoKolmationGrid_LakesOnWithPondsPass) {
  setUpAquifer(3, 3, 1);
  add("lake_codes", 1.0f);
  add("ponding_storage", 0.0f);
  lakeLines = "1 lakes\n2 method";
  auto m = buildOk(GroundwaterSection{.pondLine = "1"});
  EXPECT_EQ(m->lakeModelActive, 1);
  EXPECT_EQ(m->lakeInitMethod, 2);
  m->ReleaseMemory();
}

TEST_F(GroundwaterSetup, ControlPoint_HeaderAndBorderNeighbours) {
  setUpAquifer(3, 3, 2);
  auto m = buildOk(GroundwaterSection{.layers = 2, .control = "1 1"});
  EXPECT_EQ(test::readFile(file("gw_cp.txt")),
            "YY\tMM\tDD\tHH\tcontrol_point_fluxes[1][1]"
            "[lr: 1, 1]\t[lr: 1, 2]\t[lr: 1, 3]\t[lr: 1, 4]\t[lr: 1, up]\t[lr: 1, down]\t"
            "[lr: 2, 1]\t[lr: 2, 2]\t[lr: 2, 3]\t[lr: 2, 4]\t[lr: 2, up]\t[lr: 2, down]\t\n");
  // The arguments are hour, day, month, year, while the record is written as year, month, day,
  // hour: 2001, 3, 2, 5.
  m->RunTimeStep(5, 2, 3, 2001);
  // The record is still in the buffer after the step; without the flush the file would hold just
  // the header.
  m->FlushBuffers();
  const std::string text = test::readFile(file("gw_cp.txt"));
  EXPECT_NE(text.find("\n2001\t3\t2\t5\t300\t-8888\t300\t300\t-8888\t0\t300\t-8888\t300\t300\t-8888\t0\n"),
            std::string::npos)
      << text;
  m->ReleaseMemory();
}

// Follows the line count through the three ways a record reaches the file. The capacity is 262143
// / 60 = 4369 in whole numbers, so the count goes 1, 4370, 4371, 4372.
TEST_F(GroundwaterSetup, ControlPointRecords_ReachTheFileWhenTheBufferIsFull_OnFlush_AndAtTheEnd) {
  setUpAquifer(3, 3, 1);
  auto m = buildOk(GroundwaterSection{.maxiter = "1", .control = "2 2"});
  m->SetInitialized(1);
  const int capacity = m->controlRecordCapacity();
  EXPECT_EQ(capacity, 262143 / 60);
  // One step short of a full buffer, so nothing may have been written yet; the next step fills it
  // and brings out all 4369 records at once.
  for (int k = 0; k < capacity - 1; ++k) m->RunTimeStep(k % 24, 1, 1, 2000);
  EXPECT_EQ(lineCount(test::readFile(file("gw_cp.txt"))), 1);  // header only
  m->RunTimeStep(1, 1, 1, 2000);
  EXPECT_EQ(lineCount(test::readFile(file("gw_cp.txt"))), 1 + capacity);
  m->RunTimeStep(2, 1, 1, 2000);
  m->FlushBuffers();
  EXPECT_EQ(lineCount(test::readFile(file("gw_cp.txt"))), 2 + capacity);
  m->RunTimeStep(3, 1, 1, 2000);
  // The last record was neither flushed nor pushed out by a full buffer, so ReleaseMemory has to
  // write it.
  m->ReleaseMemory();
  EXPECT_EQ(lineCount(test::readFile(file("gw_cp.txt"))), 3 + capacity);
}

}  // namespace
}  // namespace tarnu
