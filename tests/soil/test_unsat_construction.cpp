// The unsaturated zone built from a control file: its sub-basins, grids, initial state, lakes and bad input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cmath>
#include <filesystem>
#include <functional>

#include "framework/cfile.h"
#include "framework/errors.h"
#include "soil/groundwater_table.h"
#include "soil/unsat_fixture.h"
#include "soil/unsatzon_initial_state_cell.h"

namespace tarnu {
namespace {

using test::kNoData;
using test::UnsatBasin;
using test::StateFiles;
using test::UnsatOptions;

// Codes 3, 5 and 9; the last cell of row 1 lies outside the model area.
const std::vector<std::vector<float>> kZones = {{5, 5, 3, -1}, {9, 3, 3, 9}, {5, 5, 9, 9}};
// The block of values is given for codes 3 and 9 only, although the grid also holds code 5. The
// construction test shows what the code in between gets: its entry in `GetKelsqd()` is 120, the 2
// of code 3 times 60, and not the 180 of code 9.
const std::string kCodes = "3 9   first and last code";
// Six rows with one column per code of `kCodes`. The -1 in the fourth row belongs to code 9 and
// ends up as a recession of 0.0.
const std::string kValues = "2 3\n1 1\n0.1 0.1\n4 -1\n0.5 0.6\n0.1 0.2\n";

std::string section(const UnsatOptions& o) { return test::unsatSection(o, kCodes, kValues); }

// Layers count from 1, and each is 0.1 m thick in this basin, so a water content times 100 gives
// millimetres: a layer at 0.4 holds 40 mm. The factor has to change with the layer thickness.
double storedWater(const unsatzonmodellklasse& m, int r, int c) {  // [mm]
  double s = 0.0;
  for (int l = 1; l <= m.maxLayers; ++l) s += static_cast<double>(m.theta[r][c][l]) * 100.0;
  return s;
}

TEST(UnsatConstruction, ASectionGivesSubbasinsGridsStatisticsAndTheInitialState) {
  UnsatBasin b(kZones);
  UnsatOptions o;
  o.statistics["GWSTAND"] = "gwstand.sta 2001";
  auto m = b.build(section(o));
  ASSERT_EQ(b.err, 0) << b.out.str();
  const std::string console = b.out.str();
  EXPECT_NE(console.find("initializing module unsatzon_model\nfile unsatzon, compiled at "), std::string::npos);
  EXPECT_NE(console.find("ranking zones from zonegrid_soilmodel.asc for unsatzon_model\n"), std::string::npos);
  EXPECT_NE(console.find("ACHTUNG! Es wurde kein Fliesszeitengrid"), std::string::npos);

  ASSERT_EQ(m->zoneCount, 3);
  EXPECT_EQ(m->zoneTable[1].code, 3.0);
  EXPECT_EQ(m->zoneTable[3].code, 9.0);
  // Entry 0 stands for the whole area and the sub-basins follow from entry 1 in ascending order of
  // code. Despite the field's name the value here is an area in km2: 11 * 0.01 = 0.11.
  EXPECT_NEAR(m->zoneTable[0].areaFraction, 0.11, 1e-9);  // 11 cells of 1 ha
  EXPECT_NEAR(m->GetKelsqd()[2], 120.0, 1e-9);
  EXPECT_NEAR(m->GetKelsqd()[3], 180.0, 1e-9);
  EXPECT_EQ(m->subbasins.baseflowRecession[3], 0.0);
  EXPECT_EQ(m->GetStorageFileName(), "storage.ftz");
  EXPECT_EQ(m->maxLayers, 10);

  // ini_gw_level 2 over ten layers: layers 6..10 saturated, the table at the top of layer 6.
  EXPECT_EQ(m->groundwaterLevel[2][1], 6.0f);
  // Distances are negative downwards from the surface: five unsaturated layers of 0.1 m give -0.5.
  EXPECT_NEAR(m->groundwaterDistance[2][1], -0.5f, 1e-4);
  // The head of a layer is the height of its lower edge: terrain at 500 m less ten layers of 0.1
  // m. Index 0 is the surface itself.
  EXPECT_NEAR(m->geodeticHeads[2][1][10], 499.0f, 1e-4);
  EXPECT_FLOAT_EQ(m->theta[2][1][6], 0.4f);
  EXPECT_LT(m->theta[2][1][5], 0.4f);
  EXPECT_EQ(m->groundwaterLevel[1][4], kNoData);
  EXPECT_EQ(m->theta[1][4][3], kNoData);
  EXPECT_EQ(m->baseflow[2][1], 0.0f);

  for (const char* name : {"theta", "geodetic_heads", "hydraulic_heads", "q_down", "groundwater_distance",
                           "groundwater_level", "Theta_in_GWLEVEL", "baseflow", "GWTableExtern", "Balance",
                           "tangens_beta", "directflow", "interflow", "_oldDELTAGW_", "infiltration_saturation"})
    EXPECT_GT(b.pool.indexOf(name), 0) << name;
  // `indexOf` gives 0 for a name that is not in the pool. This build has neither ponding nor an
  // irrigation table, so the grids belonging to them must not take up entries.
  EXPECT_EQ(b.pool.indexOf("ponding_storage"), 0);
  EXPECT_EQ(b.pool.indexOf("Max_Pumping"), 0);

  const std::string stats = test::readFile(b.dir.file("gwstand.sta"));
  EXPECT_NE(stats.find("groundwater level [m below surface] (GWSTAND)_submodel:unsatzon_model"), std::string::npos)
      << stats;
  EXPECT_FALSE(std::filesystem::exists(b.dir.file("none_GWN.sta")));

  const std::string log = test::readFile(b.dir.file("modell.log"));
  const SoilType& soil = b.soils[1];
  // Every cell has the same soil and the same initial table, so the mean over the area equals the
  // column of any one cell. Comparing the whole log also proves that no control-point line was
  // written.
  const std::string expected =
      formatText("mean soil water content for all cells at model-start: %lf m^3/m^2\n", columnWater(soil, 10, m->theta[2][1]));
  EXPECT_EQ(log, expected);

  // Asking for these tables before `InitTracers` is an error (57), not a null pointer. After the
  // call `GetQg` gives a table even with a tracer count of 0.
  EXPECT_EQ(test::thrownCode([&] { m->GetQg(); }), 57);
  EXPECT_EQ(test::thrownCode([&] { m->GetQBb(); }), 57);
  int err = 0;
  m->InitTracers(err, 0, nullptr, nullptr, 0);
  EXPECT_EQ(err, 0) << b.out.str();
  EXPECT_NE(m->GetQg(), nullptr);
  EXPECT_EQ(m->GetRiverflowTable(), nullptr);
  m->ReleaseMemory();
}

TEST(UnsatConstruction, OptionalGridsAboveAFreePoolEntryAreFound) {
  UnsatBasin b(kZones);
  FloatMatrix flowTimes = b.grid(30.0f);
  // The grid is put five entries above the first free one, so a search that stopped at the first
  // gap would miss it and print the warning about the missing flow-time grid. The module's own
  // grids must then fill the gap without overwriting that entry.
  const int hole = b.pool.firstFreeEntry();
  b.put(hole + 5, "flow_times", flowTimes);
  auto m = b.build(section(UnsatOptions{}));
  ASSERT_EQ(b.err, 0) << b.out.str();
  EXPECT_EQ(m->optionText, "+ft,");
  EXPECT_EQ(b.out.str().find("ACHTUNG!"), std::string::npos);
  EXPECT_EQ(b.pool[hole + 5].internalName, "flow_times") << "its entry is not taken by the module's grids";
  EXPECT_EQ(b.pool[hole].internalName, "groundwater_distance");
}

TEST(UnsatConstruction, AnInactiveModuleReadsTheHeadOnly) {
  UnsatBasin b(kZones);
  // The section ends after the switch and one more line. With the switch at 0 the getters return
  // null or empty values, whereas an active model throws 57 from `GetQg` until its tracers are set
  // up.
  auto m = b.build("[unsatzon_model]\n0\n60\n");
  ASSERT_EQ(b.err, 0) << b.out.str();
  EXPECT_EQ(m->GetQg(), nullptr);
  EXPECT_EQ(m->GetKelsqd(), nullptr);
  EXPECT_EQ(m->GetStorageFileName(), "");
  // Starting at -1 shows that `InitTracers` itself sets the code to 0, even for an inactive
  // module.
  int err = -1;
  m->InitTracers(err, 0, nullptr, nullptr, 0);
  EXPECT_EQ(err, 0);
}

TEST(UnsatConstruction, StartOfRunLineOfTheControlPoint) {
  UnsatBasin b(kZones);
  UnsatOptions o;
  o.controlPoint = "2 3";
  auto m = b.build(section(o));
  ASSERT_EQ(b.err, 0) << b.out.str();
  const std::string log = test::readFile(b.dir.file("modell.log"));
  // `columnWater` gives metres of water, hence the factor 1000 for the millimetres of the log
  // line.
  const double mm = 1000.0 * columnWater(b.soils[1], 10, m->theta[2][3]);
  // `rfind` with position 0 can match only at the very start, so the control-point line has to
  // come before the line with the mean of all cells.
  EXPECT_EQ(log.rfind(formatText("soil water content (for control point r=2 c=3) at model-start: %lf mm\n", mm), 0), 0u)
      << log;
  // No tab stands between the cell's indices and the first layer label, while a tab follows each
  // label, the last one included. The headers are in the files as soon as the model is built,
  // before any step has run.
  const std::string layers = "[1]\t[2]\t[3]\t[4]\t[5]\t[6]\t[7]\t[8]\t[9]\t[10]\t\n";
  EXPECT_EQ(test::readFile(b.dir.file("hh.txt")), "YY\tMM\tDD\tHH\thhyd[2][3]" + layers);
  EXPECT_EQ(test::readFile(b.dir.file("theta.txt")), "YY\tMM\tDD\tHH\ttheta[2][3]" + layers);
  EXPECT_EQ(test::readFile(b.dir.file("qb.txt")), "YY\tMM\tDD\tHH\tq_bottom[2][3]" + layers);
  EXPECT_EQ(test::readFile(b.dir.file("interflow.txt")), "YY\tMM\tDD\tHH\tinterflow_per_layer[2][3]" + layers);
  EXPECT_EQ(test::readFile(b.dir.file("etr.txt")),
            "YY\tMM\tDD\tHH\tetr[2][3](etr[0] is evaporation from first layer)[0]\t" + layers);
  EXPECT_EQ(test::readFile(b.dir.file("other.txt")),
            "YY\tMM\tDD\tHH\totherdata[2][3]QD\tQI\tDELTAGW/QB\tQINF\tGWIN\tGWEX\tGWN\tUPRISE\tPERCOL\tMACR\tQDRAIN\t"
            "ACT_POND\tINFEX\tGWST\tGWLEVEL\tROOT\n");
}

TEST(UnsatConstruction, DrainageLayersAndGlacierSubbasins) {
  UnsatBasin b(kZones);
  UnsatOptions o;
  o.drainage = 1;
  // With layers of 0.1 m, layer 3 ends at 0.3 m and is too shallow, while layer 4 ends at 0.4 m
  // and is the first to reach the drain.
  b.add("drainage_depth", 0.35f);
  b.add("drainage_distance", 10.0f);
  FloatMatrix& ice = b.add("ice_firn", kNoData);
  // One ice cell is enough to flag its whole sub-basin. Cell (2, 4) has code 9, which ranks third,
  // so entry 3 of `glacierSubbasin` becomes 1; entry 0 is not a sub-basin.
  ice[2][4] = 1.0f;
  auto m = b.build(section(o));
  ASSERT_EQ(b.err, 0) << b.out.str();
  EXPECT_EQ(m->drainageLevel[2][1], 4.0f) << "the first layer reaching 0.34 m";
  EXPECT_EQ(m->optionText, "+dr,");
  EXPECT_GT(b.pool.indexOf("drainage_flow"), 0);
  EXPECT_EQ(m->glacierSubbasin, (std::vector<int>{0, 0, 0, 1}));
}

// The river grids of the coupling set-up, linked as that set-up will.
class RiverUnsat : public unsatzonmodellklasse {
public:
  using unsatzonmodellklasse::unsatzonmodellklasse;
  // Only the addresses are kept, so the grids and the table must stay alive while exchanges are
  // computed. It also means that values changed after this call, such as the link and the flow
  // further down, are seen by the model.
  void linkRivers(const FloatMatrix& depth, const FloatMatrix& width, const FloatMatrix& links,
                  const FloatMatrix& colmation, RiverflowRecord* table) {
    riverDepth_ = &depth;
    riverWidth_ = &width;
    riverLinks_ = &links;
    colmation_ = &colmation;
    riverflowTable = table;
  }
  // The river cells and their shares, as every step takes them.
  void shareRivers() {
    groundwaterActive = 1;
    initRiverCells();
  }
};

TEST(UnsatConstruction, RiverExchangeOfACell) {
  UnsatBasin b(kZones);
  UnsatOptions o;
  // An active lake model requires ponding (otherwise error 212), and ponding requires the
  // `max_ponding_storage` grid (otherwise error 33), so all of them are set up together.
  o.pond = 1;
  o.surfaceWaterInteraction = 2;
  o.lake = "[lake_model]\n1 on\n1 method\n";
  FloatMatrix& lakes = b.add("lake_codes", kNoData);
  lakes[2][2] = 1.0f;
  b.add("max_ponding_storage", 0.0f);
  auto m = b.build<RiverUnsat>(section(o));
  ASSERT_EQ(b.err, 0) << b.out.str();
  const FloatMatrix depth = b.grid(0.35f), width = b.grid(5.0f), colmation = b.grid(1e-5f);
  FloatMatrix links = b.grid(0.0f);
  std::vector<RiverflowRecord> table(4);
  m->linkRivers(depth, width, links, colmation, table.data());

  // Eleven entries because the layers run from 1 to 10 and index 0 is left over. The water
  // contents start at saturation, 0.4, and both flux arrays at zero.
  std::vector<double> theta0(11, 0.4), source(11), sink(11);
  std::vector<float> heads(11, 499.4f);
  // Neither result can be negative here, so a -1 left over would reveal an output that was not
  // written.
  double re = -1.0, ex = -1.0;
  // Table 0.2 m deep above the river bottom at 0.35 m: 1e-5 * 0.15 * 5 / 100 flows out.
  m->groundwaterDistance[2][1] = -0.2f;
  m->CalcRiverExchange(3600.0, 2, 1, 2, source.data(), sink.data(), theta0.data(), theta0.data(), heads.data(), re, ex);
  EXPECT_NEAR(ex, 7.5e-8, 1e-12);
  EXPECT_EQ(re, 0.0);
  // The same at the lake cell: a pond of 1 mm stops the exchange, half a millimetre does not.
  m->groundwaterDistance[2][2] = -0.2f;
  for (const auto& [pond, exchanges] : {std::pair{1.0f, false}, std::pair{0.5f, true}}) {
    m->pondingStorage[2][2] = pond;
    m->CalcRiverExchange(3600.0, 2, 2, 2, source.data(), sink.data(), theta0.data(), theta0.data(), heads.data(), re,
                         ex);
    EXPECT_EQ(ex > 0.0, exchanges) << pond;
  }
  // Table below the river bottom, the river of sub-basin 3 (row 1) 0.8 m deep: 5 * 1e-5 * (-0.35 + 0.8 + 0.6) * 100
  // m3/s would infiltrate, but the channel has only 0.001 m3/s left.
  links[2][1] = 3.0f;
  // The depth of 0.8 m follows from these values: 2.0 m3/s / (5 m width * 0.5 m/s). Of the flow,
  // 1.999 m3/s has already infiltrated, which leaves 0.001, less than the 0.00525 m3/s the head
  // difference would drive. Spread over a cell of 1e4 m2 that is 1e-7 m/s.
  table[1].flowm3s = 2.0;
  table[1].speed = 0.5;
  table[1].riverInfiltration = 1.999;
  m->groundwaterDistance[2][1] = -0.5f;
  // Layer 4 spans 0.3 to 0.4 m and so contains the river bottom at 0.35 m. At 0.3 instead of 0.4
  // it has room for 10 mm, far more than the 0.36 mm the channel can give in 3600 s, so the
  // channel sets the limit and not the soil.
  theta0[4] = 0.3;
  m->shareRivers();  // the cell is the only river cell of sub-basin 3: its share is the whole channel
  m->CalcRiverExchange(3600.0, 2, 1, 6, source.data(), sink.data(), theta0.data(), theta0.data(), heads.data(), re, ex);
  EXPECT_EQ(ex, 0.0);
  EXPECT_NEAR(re, 0.001 / 1e4, 1e-12);
  EXPECT_NEAR(source[4], re, 1e-15);
}

// Each case changes one thing in a set-up that otherwise builds. Row 1 has its last valid cell in
// column 3, which is why column 4 is refused there. An `ini_gw_level` of 2 puts the table under
// five of the ten layers, while 1 puts it under all ten: that only gives a warning, for all 11
// cells.
TEST(UnsatConstruction, BadInput) {
  struct Case {
    const char* what;
    std::function<void(UnsatOptions&, UnsatBasin&)> change;
    // Code 0 means that the build succeeds. Such a case can still expect a message, as the warning
    // about the groundwater layer shows.
    int code;
    std::string message;
  } cases[] = {
      {"control row 0 is no control point, whatever the column", [](UnsatOptions& o, UnsatBasin&) { o.controlPoint = "0 99"; },
       0, ""},
      {"a negative control row is no control point", [](UnsatOptions& o, UnsatBasin&) { o.controlPoint = "-2 1"; }, 0, ""},
      {"control row beyond the grid", [](UnsatOptions& o, UnsatBasin&) { o.controlPoint = "4 1"; }, 8,
       "in modul unsatzon_model:\nrow index (4) for output-cell must be between 1 and 3 \n"},
      {"control column outside the row", [](UnsatOptions& o, UnsatBasin&) { o.controlPoint = "1 4"; }, 9,
       "in modul unsatzon_model:\ncolumn index (4) for output-cell must be between 1 and 3 \nall other cells in this "
       "row are nodata!\n"},
      {"method 4", [](UnsatOptions& o, UnsatBasin&) { o.method = 4; }, 91,
       "in modul unsatzon_model:\ninvalid method (4)\npossible values are:\n 2 for Finite Differences with fixed "
       "timestep\n 3 for Finite Differences with dynamically calculated timestep\n\n"},
      {"method 3 needs the lines of its sub-step", [](UnsatOptions& o, UnsatBasin&) { o.method = 3; }, 17,
       "error in control file, minimum dynamic time step in secounds unsatzon_modelnot found!\n"},
      {"method 3 with its lines",
       [](UnsatOptions& o, UnsatBasin&) {
         o.method = 3;
         // These are the extra lines that method 3 reads; without them the case above ends in 17.
         o.tail = "10 minimum step\nsub.sta 0\nsubsteps.bin\n0\n";
       },
       0, ""},
      {"ini_gw_level 0", [](UnsatOptions& o, UnsatBasin&) { o.iniGwLevel = "0"; }, 10,
       "in modul unsatzon_model:\nini_gw_level (0) must be greater than 0"},
      {"ini_gw_level 1 puts the table below the column",
       [](UnsatOptions& o, UnsatBasin&) { o.iniGwLevel = "1"; }, 0,
       "warning: in modul unsatzon_model the initial groundwater layer lies below the soil column in 11 cells"},
      {"a code of the block that is no sub-basin", [](UnsatOptions& o, UnsatBasin&) { o.codeLine = "3 4 9"; }, 10,
       "error! there is no code 4"},
      {"ponding needs its storage grid", [](UnsatOptions& o, UnsatBasin&) { o.pond = 1; }, 33,
       "max_ponding_storage not found in memory"},
      {"a missing section line", [](UnsatOptions& o, UnsatBasin&) { o.controlPoint = "x"; }, 17,
       "control_raw/column for control point in unsatzon_modelnot found!\n"},
      {"a cell of the soil model without a soil type",
       [](UnsatOptions&, UnsatBasin& b) { (*b.pool[b.pool.indexOf("soil_types")].grid)[2][1] = kNoData; }, 32,
       "in modul unsatzon_model:\nthe cell (row 2, column 1) of the zone grid zonegrid_soilmodel.asc has no soil type"},
      {"lakes need ponding",
       [](UnsatOptions& o, UnsatBasin& b) {
         o.lake = "[lake_model]\n1 on\n1 method\n";
         // The lake grid is supplied so that the missing ponding is the only thing wrong.
         b.add("lake_codes", kNoData);
       },
       212,
       "\n\n=======================================\n!!!! ERROR !!!! \n\nError in initialization method for "
       "[lake_model].\npond_use must be set in unsatzon_model\nfor using the [lake_model]\n\n"
       "=======================================\n\n"},
      {"lakes switched off need no ponding",
       [](UnsatOptions& o, UnsatBasin& b) {
         // With the switch at 0 the method line can be left out as well.
         o.lake = "[lake_model]\n0 off\n";
         b.add("lake_codes", kNoData);
       },
       0, ""},
      {"lake method 3",
       [](UnsatOptions& o, UnsatBasin& b) {
         o.pond = 1;
         o.lake = "[lake_model]\n1 on\n3 method\n";
         // Both grids are present and ponding is on, so the build gets as far as judging the
         // method number.
         b.add("lake_codes", kNoData);
         b.add("max_ponding_storage", 0.5f);
       },
       211, "Allowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    UnsatBasin b(kZones);
    UnsatOptions o;
    // The change has to come before `section(o)` and `build`, since the text is made from the
    // options and the build reads the pool. A new basin for each case keeps one change from
    // leaking into the next.
    k.change(o, b);
    auto m = b.build(section(o));
    EXPECT_EQ(b.err, k.code) << b.out.str();
    if (!k.message.empty()) {
      EXPECT_NE(b.out.str().find(k.message), std::string::npos) << b.out.str();
    }
  }
}

// The text is compared in full, so the order of its parts (irrigation, surface water, ponding) and
// the commas count: `+srf1` carries none, `+srf2,` does.
TEST(UnsatConstruction, OptionText) {
  struct Case {
    int rivers;
    int pond;
    bool irrigation;
    std::string text;
  } cases[] = {{0, 0, false, ""}, {1, 0, false, "+srf1"}, {2, 0, false, "+srf2,"}, {1, 1, true, "+ir,+srf1+po,"}};
  std::vector<IrrigationType> irrigation(2);
  irrigation[0].code = 1;
  for (const Case& k : cases) {
    UnsatBasin b(kZones);
    UnsatOptions o;
    o.surfaceWaterInteraction = k.rivers;
    o.pond = k.pond;
    if (k.pond == 1) b.add("max_ponding_storage", 0.0f);
    if (k.irrigation) b.add("irrigation_codes", 1.0f);
    auto m = b.build(section(o), k.irrigation ? irrigation.data() : nullptr);
    ASSERT_EQ(b.err, 0) << b.out.str();
    EXPECT_EQ(m->optionText, k.text);
  }
}

TEST(UnsatConstruction, MaxPumpingLeavesOutTheLowestLayer) {
  UnsatBasin b(kZones);
  std::vector<IrrigationType> irrigation(2);
  irrigation[0].code = 1;
  // The two suctions become water contents through the retention curve 0.05 + 0.35 / sqrt(1 +
  // psi^2): 3.45 gives about 0.147 for `sbLow`, and 0.1 gives about 0.398 for `sbHigh`.
  irrigation[1].psi_dry = 3.45;
  irrigation[1].psi_wet = 0.1;
  b.add("irrigation_codes", 1.0f);
  auto m = b.build(section(UnsatOptions{}), irrigation.data());
  ASSERT_EQ(b.err, 0) << b.out.str();
  m->CalcDrainablePoreVolume();
  // Layers 6 to 9 of 0.1 m, each 100 mm * (0.4 - theta at 3.45 m).
  const double drained = 0.05 + 0.35 / std::sqrt(1.0 + 3.45 * 3.45);
  // Layers 6 to 10 are saturated, but the tenth is not counted: 4 * 100 * (0.4 - 0.147) is about
  // 101 mm.
  EXPECT_NEAR(m->maxPumping[2][1], 4.0 * 100.0 * (0.4 - drained), 1e-3);
  EXPECT_EQ(m->maxPumping[1][4], kNoData);
  EXPECT_NEAR(m->sbLow[2][1], drained, 1e-6);
  EXPECT_NEAR(m->sbHigh[2][1], 0.05 + 0.35 / std::sqrt(1.01), 1e-6);
  EXPECT_GT(m->sb1[2][1], 0.0f);
  EXPECT_LT(m->sb1[2][1], 1.0f);
  // The root zone's water content, which irrigation compares with SBLOW and SBHIGH: the saturation times 0.4.
  EXPECT_NEAR(m->rootZoneTheta[2][1], 0.4 * m->sb1[2][1], 1e-6);
  EXPECT_EQ(m->rootZoneTheta[1][4], kNoData);
}

TEST(UnsatConstruction, ExternalTableBalanceEqualsTheChangeOfTheSoilWater) {
  UnsatBasin b(kZones);
  auto m = b.build(section(UnsatOptions{}));
  ASSERT_EQ(b.err, 0) << b.out.str();
  // Rising into layer 4, falling into layer 8, below the column, and no external value.
  const struct {
    int r, c;
    float table;
  } cells[] = {{1, 1, 499.65f}, {1, 2, 499.25f}, {2, 1, 497.0f}, {2, 2, kNoData}};
  // The stored water must be noted before the table is applied, because that call rewrites the
  // water contents the balance is checked against.
  std::vector<double> before;
  for (const auto& k : cells) {
    m->gwTableExtern[k.r][k.c] = k.table;
    before.push_back(storedWater(*m, k.r, k.c));
  }
  m->ApplyExternalGroundwaterTable(60);
  EXPECT_EQ(m->externalTableApplied, 1);
  for (std::size_t i = 0; i < std::size(cells); ++i) {
    const auto& k = cells[i];
    SCOPED_TRACE(i);
    // The balance is in mm and positive when the column gains water. The tolerance leaves room for
    // float rounding in the sums.
    EXPECT_NEAR(m->balance[k.r][k.c], storedWater(*m, k.r, k.c) - before[i], 1e-2);
  }
  EXPECT_GT(m->balance[1][1], 0.0f);
  EXPECT_LT(m->balance[1][2], 0.0f);
  // With the terrain at 500 m, a table at 499.65 is 0.35 m deep and lies in layer 4 (0.3 to 0.4
  // m); 499.25 is 0.75 m deep and lies in layer 8.
  EXPECT_EQ(m->groundwaterLevel[1][1], 4.0f);
  EXPECT_EQ(m->groundwaterLevel[1][2], 8.0f);
  // A table at 497 m would be 3 m deep, but the column ends at 1 m, so the level is held at the
  // last layer and the distance at -1.0.
  EXPECT_EQ(m->groundwaterLevel[2][1], 10.0f);
  EXPECT_NEAR(m->groundwaterDistance[2][1], -1.0f, 1e-4);
  // Without an external value the cell keeps its initial table and its balance is 0, unlike a cell
  // outside the area, which holds nodata.
  EXPECT_EQ(m->balance[2][2], 0.0f);
  EXPECT_NEAR(m->groundwaterDistance[2][2], -0.5f, 1e-4);
  EXPECT_EQ(m->balance[1][4], kNoData);
}

TEST(UnsatConstruction, StartsFromStateGrids) {
  for (int readgrid : {1, 3}) {
    SCOPED_TRACE(readgrid);
    UnsatBasin b(kZones);
    // The 10 is the number of layers in the state stacks. It must equal that of the section, or
    // the build stops with 13.
    StateFiles files(b, 10);
    UnsatOptions o;
    StateFiles::use(o, readgrid);
    auto m = b.build(section(o));
    ASSERT_EQ(b.err, 0) << b.out.str();
    EXPECT_FLOAT_EQ(m->theta[2][1][10], 0.2f);
    EXPECT_FLOAT_EQ(m->groundwaterDistance[2][1], -1.0f);
    // 6 mm per 60-minute step as a rate [m/s].
    EXPECT_NEAR(m->baseflow[2][1], 6.0 / (60.0 * 60000.0), 1e-12);
  }
}

// With groundwater a run ends with the aquifer's rate in "baseflow" [m/s], which the
// next step would drain with; the grid written for the end of the run keeps it (in mm
// per step), so the next run starts from that rate.
TEST(UnsatConstruction, GroundwaterActive_TheNextRunStartsFromTheAquifersBaseflowRate) {
  constexpr float kAquiferRate = 2.5e-8f;  // [m/s]
  UnsatBasin b(kZones);
  StateFiles files(b, 10);
  UnsatOptions o;
  o.grids["DELTAGW"] = "deltagw.bin\n3";  // written at the end of the run
  auto first = b.build(section(o));
  ASSERT_EQ(b.err, 0) << b.out.str();
  first->groundwaterActive = 1;
  // Marks the set-up as complete, so that `ReleaseMemory` treats this as a finished run and does
  // its writing at the end.
  first->SetInitialized(1);
  for (int r = 1; r <= b.nrows; ++r)
    for (int c = 1; c <= b.ncols; ++c)
      if (b.zone[r][c] != kNoData) first->baseflow[r][c] = kAquiferRate;
  {
    // The section names `deltagw.bin` without a path, so the release has to happen with the
    // basin's folder as the working folder.
    test::InFolder here(b.dir.path());
    first->ReleaseMemory();
  }

  UnsatBasin next(kZones);
  StateFiles nextFiles(next, 10);
  // Copied after `nextFiles` has been set up, so that this grid is the one the build reads. The
  // file holds 2.5e-8 m/s * 3600 s * 1000 = 0.09 mm per step, and reading it must turn that back
  // into the same rate.
  std::filesystem::copy_file(b.dir.file("deltagw.bin"), next.dir.file("deltagw.bin"),
                             std::filesystem::copy_options::overwrite_existing);
  UnsatOptions again;
  StateFiles::use(again, 3);
  auto m = next.build(section(again));
  ASSERT_EQ(next.err, 0) << next.out.str();
  EXPECT_NEAR(m->baseflow[2][1], kAquiferRate, 1e-14);
  EXPECT_NEAR(m->baseflow[3][4], kAquiferRate, 1e-14);
}

TEST(UnsatConstruction, StateStacksWithAnotherLayerCountAre13) {
  UnsatBasin b(kZones);
  StateFiles files(b, 9);
  UnsatOptions o;
  StateFiles::use(o, 3);
  auto m = b.build(section(o));
  EXPECT_EQ(b.err, 13);
  EXPECT_NE(b.out.str().find("wrong number of levels in stack theta.stack (there are 9 level, it must be 10\n"),
            std::string::npos)
      << b.out.str();
}

TEST(UnsatConstruction, StartsFromAGroundwaterDistanceGrid) {
  UnsatBasin b(kZones);
  StateFiles files(b, 10);
  UnsatOptions o;
  o.readgrid = 2;
  o.grids["GWSTAND"] = "gwstand_025.bin\n0";
  FloatMatrix g = b.grid(-0.25f);
  // The section refers to this file, so it has to be written before the build.
  files.writer.WriteGrid(b.dir.file("gwstand_025.bin"), g);
  auto m = b.build(section(o));
  ASSERT_EQ(b.err, 0) << b.out.str();
  // The table 0.25 m deep lies in layer 3: layers 3..10 saturated, the distance kept from the grid.
  EXPECT_FLOAT_EQ(m->theta[2][1][3], 0.4f);
  EXPECT_LT(m->theta[2][1][2], 0.4f);
  EXPECT_EQ(m->groundwaterLevel[2][1], 3.0f);
  EXPECT_FLOAT_EQ(m->groundwaterDistance[2][1], -0.25f);
}

// The cell (2, 2) a lake cell under 0.5 m of pond, set up by lake method
// `method` with the state grids of StateFiles read under `readgrid`, their
// ponds holding `pond` [mm].
auto buildWithALakeCell(UnsatBasin& b, int method, int readgrid, float pond = 5.0f) {
  StateFiles files(b, 10);
  FloatMatrix ponds = b.grid(pond);
  // Written after `StateFiles` is set up and before the build, so that the pond under test is the
  // one that is read.
  files.writer.WriteGrid(b.dir.file("pond.bin"), ponds);
  UnsatOptions o;
  StateFiles::use(o, readgrid);
  o.pond = 1;
  o.lake = "[lake_model]\n1 on\n" + std::to_string(method) + " method\n";
  FloatMatrix& lakes = b.add("lake_codes", kNoData);
  // Code 0 already marks a lake cell; only `kNoData` means that there is no lake.
  lakes[2][2] = 0.0f;
  b.add("max_ponding_storage", 0.5f);
  return b.build(section(o));
}

TEST(UnsatConstruction, LakeCellsAreSaturatedButForTheLowestLayer) {
  for (int method : {1, 2}) {
    SCOPED_TRACE(method);
    UnsatBasin b(kZones);
    // State option 3 sets the lake's columns up anew, whereas option 1 in the next test leaves
    // them as they were read.
    auto m = buildWithALakeCell(b, method, 3);
    ASSERT_EQ(b.err, 0) << b.out.str();
    EXPECT_EQ(m->lakeModelActive, 1);
    for (int l = 1; l <= 9; ++l) EXPECT_FLOAT_EQ(m->theta[2][2][l], 0.4f) << l;
    // The state grids hold 0.2 throughout, so this value shows that the lowest layer was left
    // untouched.
    EXPECT_FLOAT_EQ(m->theta[2][2][10], 0.2f);
    EXPECT_EQ(m->groundwaterLevel[2][2], 1.0f);
    EXPECT_EQ(m->groundwaterDistance[2][2], 0.0f);
    EXPECT_FLOAT_EQ(m->theta[2][1][5], 0.2f) << "not a lake cell";
    // Method 2 lowers the terrain by the pond depth (0.5 m) after the heads were taken from it.
    EXPECT_FLOAT_EQ(b.dem[2][2], method == 2 ? 499.5f : 500.0f);
    EXPECT_FLOAT_EQ(b.dem[2][1], 500.0f);
    EXPECT_FLOAT_EQ(m->geodeticHeads[2][2][0], 500.0f);
  }
}

// Going on from the state, the lake's columns are as the run before left them
// (here at 0.2 with the table 1 m deep in every cell); method 2 still lowers
// the terrain, which is no state, of every lake cell: also of one whose pond
// ran dry (1 mm or less), which the run that first took it lowered as well.
TEST(UnsatConstruction, LakeCellsGoingOnFromTheStateKeepTheirColumns) {
  // The ponds lie above, at and below the 1 mm limit. The columns and the lowered terrain must
  // come out the same for all three, so neither may depend on the pond.
  for (int method : {1, 2})
    for (float pond : {5.0f, 1.0f, 0.0f}) {
      SCOPED_TRACE(std::to_string(method) + ", pond " + std::to_string(pond) + " mm");
      UnsatBasin b(kZones);
      auto m = buildWithALakeCell(b, method, 1, pond);
      ASSERT_EQ(b.err, 0) << b.out.str();
      for (int l = 1; l <= 10; ++l) EXPECT_FLOAT_EQ(m->theta[2][2][l], 0.2f) << l;
      EXPECT_FLOAT_EQ(m->thetaTop[2][2], 0.2f);
      // The level stays at 0 and the table at 1 m depth, where a lake cell set up anew would have
      // level 1 and distance 0.
      EXPECT_EQ(m->groundwaterLevel[2][2], 0.0f);
      EXPECT_EQ(m->groundwaterDistance[2][2], -1.0f);
      EXPECT_FLOAT_EQ(b.dem[2][2], method == 2 ? 499.5f : 500.0f);
      EXPECT_FLOAT_EQ(b.dem[2][1], 500.0f) << "not a lake cell";
    }
}

}  // namespace
}  // namespace tarnu
