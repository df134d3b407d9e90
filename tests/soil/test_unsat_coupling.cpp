// The unsaturated zone's set-up after all modules exist (InitTracers) and its
// coupling with groundwater and rivers in the soil-column step.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/errors.h"
#include "soil/unsat_fixture.h"
#include "support/thread_compare.h"

namespace tarnu {
namespace {

using test::kNoData;
using test::UnsatBasin;
using test::UnsatOptions;

// Sub-basin values: kelsqd, kelsqi, drainage density, recession 4 (held as 1/4), maximum baseflow 1, snowmelt fraction.
const char* const kOneCode = "1 1";
const char* const kOneColumn = "2\n1\n0.1\n4\n1\n0.1\n";
// An hourly step: mm per step = rate [m/s] * 60 * 60000.
constexpr double kMmPerRate = 3.6e6;

std::string section(const UnsatOptions& o) { return test::unsatSection(o, kOneCode, kOneColumn); }

int initTracers(unsatzonmodellklasse& m, UnsatBasin& b, int tracers = 0) {
  test::InFolder here(b.dir.path());
  int err = -1;
  m.InitTracers(err, tracers, nullptr, nullptr, 0);
  return err;
}

// The grids the groundwater module would have registered, and the river grids.
const char* const kGroundwaterGrids[] = {"aquifer_thickness_1", "gw_storage_coeff_1"};
const char* const kRiverGrids[] = {"river_depth", "river_width", "river_links", "kolmation"};

struct RiverGrids {
  FloatMatrix* depth = nullptr;
  FloatMatrix* width = nullptr;
  FloatMatrix* links = nullptr;
  FloatMatrix* colmation = nullptr;
};

// Adds the groundwater and river grids but `leaveOut`: a river 0.35 m deep and
// 5 m wide with colmation 1e-5 1/s in every cell, linked to no sub-basin.
RiverGrids addCouplingGrids(UnsatBasin& b, const std::string& leaveOut = "") {
  for (const char* n : kGroundwaterGrids)
    if (leaveOut != n) b.add(n, 1.0f);
  RiverGrids g;
  const float values[] = {0.35f, 5.0f, 0.0f, 1e-5f};
  FloatMatrix** slots[] = {&g.depth, &g.width, &g.links, &g.colmation};
  for (std::size_t k = 0; k < 4; ++k)
    if (leaveOut != kRiverGrids[k]) *slots[k] = &b.add(kRiverGrids[k], values[k]);
  return g;
}

TEST(UnsatCoupling, TablesExistOnlyAfterInitTracers) {
  UnsatBasin b({{1, 1, 1}});
  auto m = b.build(section(UnsatOptions{}));
  ASSERT_EQ(b.err, 0) << b.out.str();
  const struct {
    const char* name;
    std::function<DischargeTable*()> get;
  } getters[] = {{"Qg", [&] { return m->GetQg(); }},
                 {"QD", [&] { return m->GetQD(); }},
                 {"QI", [&] { return m->GetQI(); }},
                 {"QBb", [&] { return m->GetQBb(); }}};
  for (const auto& g : getters) {
    b.out.str("");
    EXPECT_EQ(test::thrownCode([&] { g.get(); }), 57) << g.name;
    EXPECT_EQ(b.out.str(),
              std::string(g.name) + " not initialized (may be, tracer module not linked? -> programmers error!)\n");
  }
  ASSERT_EQ(initTracers(*m, b), 0) << b.out.str();
  for (const auto& g : getters) {
    const DischargeTable* t = g.get();
    ASSERT_NE(t, nullptr) << g.name;
    if (g.name == std::string("Qg"))
      EXPECT_GT((*t)[0][1], 0.0f) << "the start baseflow";
    else
      EXPECT_EQ((*t)[0][1], 0.0f) << g.name;
  }
}

// Three cells of weight 1 whose start baseflow is 1, 2 and 3 mm per step. Without
// groundwater the module computes it (maximum 1 mm * exp(distance / 4)); with it the
// groundwater module's rates are in "baseflow" and are turned into mm per step.
TEST(UnsatCoupling, InitialQgIsTheWeightedMeanBaseflowOfTheSubbasin) {
  struct Case {
    const char* what;
    int groundwater;
    float weights[3];
    double qg;  // [mm per step]
  } cases[] = {
      {"computed baseflow, weight 1", 0, {1, 1, 1}, 2.0},
      {"groundwater rates, weight 1", 1, {1, 1, 1}, 2.0},
      {"computed baseflow, the third cell twice the weight", 0, {1, 1, 2}, 9.0 / 4.0},
      {"groundwater rates, the third cell twice the weight", 1, {1, 1, 2}, 9.0 / 4.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    UnsatBasin b({{1, 1, 1}});
    if (k.groundwater != 0) addCouplingGrids(b);
    auto m = b.build(section(UnsatOptions{}));
    ASSERT_EQ(b.err, 0) << b.out.str();
    FloatMatrix weights = b.grid(1.0f);
    for (int c = 1; c <= 3; ++c) {
      weights[1][c] = k.weights[c - 1];
      if (k.groundwater != 0)
        m->baseflow[1][c] = static_cast<float>(c / kMmPerRate);
      else
        m->groundwaterDistance[1][c] = static_cast<float>(4.0 * std::log(static_cast<double>(c)));
    }
    m->relCellArea = &weights;
    m->groundwaterActive = k.groundwater;
    ASSERT_EQ(initTracers(*m, b), 0) << b.out.str();
    EXPECT_NEAR((*m->GetQg())[0][1], k.qg, 1e-5);
    for (int c = 1; c <= 3; ++c) {
      if (k.groundwater != 0) {
        // The groundwater module's values stay as they are: rates.
        EXPECT_FLOAT_EQ(m->baseflow[1][c], static_cast<float>(c / kMmPerRate)) << c;
        EXPECT_EQ(m->oldDeltaGW[1][c], m->baseflow[1][c]) << c;
      } else {
        EXPECT_NEAR(m->baseflow[1][c], c, 1e-5) << c;  // [mm per step]
        EXPECT_NEAR(m->oldDeltaGW[1][c], c / kMmPerRate, 1e-11) << c;  // [m/s]
      }
    }
    // The zone table goes on to irrigation, groundwater and routing empty.
    EXPECT_EQ(m->zoneTable[1].count, 0.0);
    EXPECT_EQ(m->zoneTable[1].sum, 0.0);
    EXPECT_EQ(m->zoneTable[1].weight, 0.0);
  }
}

TEST(UnsatCoupling, Readgrid1ReadsTheStateFile) {
  for (int readgrid : {1, 3}) {
    SCOPED_TRACE(readgrid);
    UnsatBasin b({{1, 1, 1}});
    test::StateFiles files(b, 10);
    UnsatOptions o;
    test::StateFiles::use(o, readgrid);
    auto m = b.build(section(o));
    ASSERT_EQ(b.err, 0) << b.out.str();
    // No state file was written before: only readgrid 1 asks for it.
    EXPECT_EQ(initTracers(*m, b), readgrid == 1 ? 61 : 0) << b.out.str();
  }
}

// Statistics and grid lines of the river exchange, switched on.
void riverOutputs(UnsatOptions& o) {
  o.statistics["GWIN"] = "gwin.sta 2001";
  o.statistics["GWEX"] = "gwex.sta 2001";
  o.grids["GWIN"] = "gwin.bin\n1";
  o.grids["GWEX"] = "gwex.bin\n1";
}

TEST(UnsatCoupling, GroundwaterActive_RiverGridsStatisticsAndTheRiverflowTable) {
  struct Case {
    const char* what;
    int groundwater;
    int interaction;
  } cases[] = {
      {"no groundwater: nothing of the river coupling", 0, 2},
      {"groundwater, rivers exchange", 1, 2},
      {"groundwater, no river exchange: no river grids needed", 1, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    UnsatBasin b({{1, 1, -1}, {1, 1, 1}});
    if (k.groundwater != 0) {
      for (const char* n : kGroundwaterGrids) b.add(n, 1.0f);
      if (k.interaction != 0)
        for (const char* n : kRiverGrids) b.add(n, 0.0f);
    }
    UnsatOptions o;
    o.surfaceWaterInteraction = k.interaction;
    riverOutputs(o);
    auto m = b.build(section(o));
    ASSERT_EQ(b.err, 0) << b.out.str();
    m->groundwaterActive = k.groundwater;
    ASSERT_EQ(initTracers(*m, b), 0) << b.out.str();
    const bool coupled = k.groundwater != 0;
    EXPECT_EQ(m->GetRiverflowTable() != nullptr, coupled);
    for (const char* file : {"gwin.sta", "gwex.sta"})
      EXPECT_EQ(std::filesystem::exists(b.dir.file(file)), coupled) << file;
    const int in = b.pool.indexOf("_river_infiltration_");
    const int ex = b.pool.indexOf("_river_exfiltration_");
    EXPECT_EQ(in > 0, coupled);
    EXPECT_EQ(ex > 0, coupled);
    if (!coupled) continue;
    EXPECT_EQ(ex, in + 1);
    EXPECT_EQ(b.pool[in].fileName, "gwin.bin");
    EXPECT_EQ(b.pool[ex].fileName, "gwex.bin");
    EXPECT_EQ(b.pool[in].grid, &m->riverInfiltration);
    EXPECT_EQ(m->riverExfiltration[2][3], 0.0f);
    EXPECT_EQ(m->riverExfiltration[1][3], kNoData);
    EXPECT_NE(test::readFile(b.dir.file("gwin.sta")).find("re-infiltration from rivers [mm per Zone]"),
              std::string::npos);
    EXPECT_NE(test::readFile(b.dir.file("gwex.sta"))
                  .find("base flow (exfiltration into rivers, only with gw-module active) [mm per Zone]"),
              std::string::npos);
    // Routing, groundwater and irrigation receive a zeroed record per sub-basin.
    EXPECT_EQ(m->GetRiverflowTable()[1].riverInfiltration, 0.0);
  }
}

TEST(UnsatCoupling, GroundwaterActive_AMissingGridIs33) {
  std::vector<std::string> names(std::begin(kGroundwaterGrids), std::end(kGroundwaterGrids));
  names.insert(names.end(), std::begin(kRiverGrids), std::end(kRiverGrids));
  for (const std::string& missing : names) {
    SCOPED_TRACE(missing);
    UnsatBasin b({{1, 1, 1}});
    addCouplingGrids(b, missing);
    UnsatOptions o;
    o.surfaceWaterInteraction = 2;
    auto m = b.build(section(o));
    ASSERT_EQ(b.err, 0) << b.out.str();
    m->groundwaterActive = 1;
    EXPECT_EQ(initTracers(*m, b), 33);
    EXPECT_NE(b.out.str().find(missing + " not found in memory"), std::string::npos) << b.out.str();
  }
}

// A basin of rows x columns cells of sub-basins 1 and 3 (left and right half),
// groundwater active, rivers with the given interaction, coupled by InitTracers.
struct CoupledBasin {
  CoupledBasin(int rows, int columns, int interaction, int method = 2,
               const std::function<void(UnsatBasin&)>& prepare = {})
      : b(zones(rows, columns)) {
    b.soils[1].maxratio = 1000.0;
    rivers = addCouplingGrids(b);
    if (prepare) prepare(b);
    UnsatOptions o;
    o.surfaceWaterInteraction = interaction;
    o.method = method;
    if (method == 3) o.tail = "120 minimum step\nsub.sta 0\nsubsteps.bin\n0\n";
    riverOutputs(o);
    m = b.build(test::unsatSection(o, "1 3", "2 2\n1 1\n0.1 0.1\n4 4\n1 1\n0.1 0.1\n"));
    EXPECT_EQ(b.err, 0) << b.out.str();
    m->groundwaterActive = 1;
    EXPECT_EQ(initTracers(*m, b), 0) << b.out.str();
  }
  static std::vector<std::vector<float>> zones(int rows, int columns) {
    std::vector<std::vector<float>> z(static_cast<std::size_t>(rows), std::vector<float>(static_cast<std::size_t>(columns)));
    for (auto& row : z)
      for (int c = 0; c < columns; ++c) row[static_cast<std::size_t>(c)] = c < columns / 2 ? 1.0f : 3.0f;
    return z;
  }
  RiverflowRecord& channel(int j) { return m->GetRiverflowTable()[j]; }
  int step(int hour = 1) {
    return test::thrownCode([&] { m->ComputeSoilColumns(hour, 1, 5, 1995); });
  }

  UnsatBasin b;
  RiverGrids rivers;
  std::unique_ptr<unsatzonmodellklasse> m;
};

// The table 0.5 m deep lies above the bottom of a river 0.8 m deep: the cell gives
// 1e-5 1/s * 0.3 m * 5 m / 100 m = 1.5e-7 m/s to the river, 0.54 mm in the hour,
// all from the table's layer, which holds far more drainable water.
TEST(UnsatCoupling, Exfiltration_IntoTheRiverGrid_GlacierCellsZeroed) {
  CoupledBasin k(1, 3, 1, 2, [](UnsatBasin& b) { b.add("ice_firn", kNoData)[1][3] = 1.0f; });
  k.rivers.depth->fill(0.8f);
  ASSERT_NEAR(k.m->groundwaterDistance[1][1], -0.5f, 1e-4);
  k.m->riverExfiltration[1][3] = k.m->riverInfiltration[1][3] = 7.0f;
  ASSERT_EQ(k.step(), 0) << k.b.out.str();
  for (int c = 1; c <= 2; ++c) {
    EXPECT_NEAR(k.m->riverExfiltration[1][c], 0.54, 1e-4) << c;
    EXPECT_EQ(k.m->riverInfiltration[1][c], 0.0f) << c;
  }
  EXPECT_EQ(k.m->riverExfiltration[1][3], 0.0f) << "glacier cell";
  EXPECT_EQ(k.m->riverInfiltration[1][3], 0.0f) << "glacier cell";
}

// With sub-steps (method 3: 2 mm of rain on layers of 0.1 m and 1e-4 m/s give four
// of 1000 s at most, of 900 s) the channel loses what the cells received over the whole step, as a
// mean rate, and a channel too small for them all gives each cell its share of the
// step's water over its sub-steps.
TEST(UnsatCoupling, Reinfiltration_SummedIntoTheLinkedChannel_CappedByItsFlow_BothMethods) {
  // Table 0.5 m deep below the bottom of a river 0.35 m deep, linked to sub-basin 3 (code 3, row 2).
  const auto run = [](int method, double flow, int threads) {
    return test::atThreads(threads, [&] {
      auto k = std::make_unique<CoupledBasin>(20, 16, 2, method, [&](UnsatBasin& b) {
        if (method == 3)
          for (double& v : b.soils[1].ksat) v = 1e-4;
      });
      if (method == 3) k->b.pool[k->b.pool.indexOf("precipitation")].grid->fill(2.0f);
      k->rivers.links->fill(3.0f);
      k->channel(2).flowm3s = flow;
      k->channel(2).speed = 0.5;
      EXPECT_EQ(k->step(), 0) << k->b.out.str();
      return k;
    });
  };
  // What the cells' grids say they received [m3/s over the hour].
  const auto received = [](const CoupledBasin& k) {
    double m3s = 0.0;
    for (int r = 1; r <= 20; ++r)
      for (int c = 1; c <= 16; ++c) m3s += k.m->riverInfiltration[r][c] / kMmPerRate * 1e4;
    return m3s;
  };
  for (int method : {2, 3}) {
    SCOPED_TRACE(method);
    // A channel with water to spare: it loses what the cells took, cell by cell.
    auto wide = run(method, 1000.0, 1);
    for (int r = 1; r <= 20; ++r)
      for (int c = 1; c <= 16; ++c) {
        ASSERT_GT(wide->m->riverInfiltration[r][c], 0.0f) << r << "," << c;
        if (method == 2) {
          EXPECT_EQ(wide->m->riverExfiltration[r][c], 0.0f);
        } else {
          // The rain and the river lift the table above the river's bottom in the step.
          ASSERT_EQ(wide->m->substeps[r][c], 4.0f) << r << "," << c;
        }
      }
    const double taken = received(*wide);
    EXPECT_NEAR(wide->channel(2).riverInfiltration, taken, 1e-6 * taken);
    EXPECT_EQ(wide->channel(1).riverInfiltration, 0.0);
    // A channel holding a tenth of that gives no more than it holds, and nearly all
    // of it (every cell could take ten times its share), at any thread count.
    for (int threads : {1, 8}) {
      auto narrow = run(method, taken / 10.0, threads);
      EXPECT_LE(narrow->channel(2).riverInfiltration, taken / 10.0 * (1.0 + 1e-9)) << threads;
      EXPECT_GT(narrow->channel(2).riverInfiltration, taken / 10.0 * 0.99) << threads;
      EXPECT_NEAR(received(*narrow), narrow->channel(2).riverInfiltration, 1e-5 * taken) << threads;
    }
  }
}

// The grids the river exchange writes or moves, cell by cell (320 cells a grid).
std::vector<float> riverCellResults(const CoupledBasin& k) {
  std::vector<float> all;
  test::appendCells(all, {&k.m->riverExfiltration, &k.m->riverInfiltration, &k.m->baseflow, &k.m->directflow,
                          &k.m->groundwaterDistance, &k.m->groundwaterRecharge, &k.m->sb2},
                    20, 16);
  return all;
}

// Re-infiltration from a channel too small for every cell's potential: each river cell
// takes at most its equal share, so what a cell gets does not hang on which cells other
// threads computed first, and the grids and the channel's loss are the same bits at 1
// and 8 threads.
TEST(UnsatCoupling, ReinfiltrationFromANarrowChannel_SameBitsAtOneAndEightThreads) {
  const auto run = [](int threads) {
    return test::atThreads(threads, [&] {
      CoupledBasin k(20, 16, 2, 3);
      k.rivers.links->fill(3.0f);
      for (int r = 1; r <= 20; ++r)
        for (int c = 1; c <= 16; ++c) (*k.rivers.depth)[r][c] = 0.2f + 0.05f * static_cast<float>((r + c) % 12);
      std::vector<double> channelLoss;
      for (int step = 0; step < 4; ++step) {
        k.channel(2).flowm3s = 2e-4;  // what routing leaves in the channel every step
        k.channel(2).speed = 0.5;
        k.channel(2).riverInfiltration = 0.0;
        EXPECT_EQ(k.step(step), 0) << k.b.out.str();
        channelLoss.push_back(k.channel(2).riverInfiltration);
        EXPECT_LE(k.channel(2).riverInfiltration, 2e-4 * (1.0 + 1e-12)) << step;
      }
      std::vector<float> all = riverCellResults(k);
      for (double loss : channelLoss) all.push_back(static_cast<float>(loss));
      return all;
    });
  };
  const std::vector<float> one = run(1);
  double reinfiltrated = 0.0;
  for (std::size_t i = 320; i < 640; ++i) reinfiltrated += one[i];
  EXPECT_GT(reinfiltrated, 0.0);
  test::expectSameBits(one, run(8));
}

// Without re-infiltration (interaction 1) nothing the cells share is summed:
// every grid is the same at 1 and 8 threads.
TEST(UnsatCoupling, ExfiltrationOnly_EveryGridBitForBitEqualAtOneAndEightThreads) {
  const auto run = [](int threads) {
    return test::atThreads(threads, [&] {
      CoupledBasin k(20, 16, 1, 3);
      FloatMatrix& rain = *k.b.pool[k.b.pool.indexOf("precipitation")].grid;
      for (int r = 1; r <= 20; ++r)
        for (int c = 1; c <= 16; ++c) (*k.rivers.depth)[r][c] = 0.2f + 0.05f * static_cast<float>((r + c) % 12);
      for (int step = 0; step < 4; ++step) {
        for (int r = 1; r <= 20; ++r)
          for (int c = 1; c <= 16; ++c) rain[r][c] = static_cast<float>(((r * 7 + c * 3 + step * 5) % 11) * 2);
        EXPECT_EQ(k.step(step), 0) << k.b.out.str();
      }
      std::vector<float> all = riverCellResults(k);
      return all;
    });
  };
  const std::vector<float> one = run(1);
  double exfiltrated = 0.0;
  for (std::size_t i = 0; i < 320; ++i) exfiltrated += one[i];
  EXPECT_GT(exfiltrated, 1.0);
  test::expectSameBits(one, run(8));
}

std::string badLinkMessage(int code) {
  const std::string c = std::to_string(code);
  return "\n\n -------- error! ---------------------------------------------\n\nThere is a river link \"" + c +
         "\" from the river link grid\nwhich is not valid for the current routing structure -> there is no routing "
         "\ndescription for a river with code " +
         c + "\nPlease check your River link grid if there are cells defined as routing link " + c +
         " and replace those values by nodata (-9999).\n" + std::string(61, '-') + "\n\n\n";
}

// Sub-basins 1 and 3: a link to code 2 (inside the code range, no sub-basin), to 7
// (above the largest code) or of 0.5 (below 1) stops the step with 199, printed once.
TEST(UnsatCoupling, ARiverLinkThatIsNoSubbasin_Is199AtOneAndEightThreads) {
  struct Case {
    float link;
    int code;  // as printed
  } cases[] = {{2.0f, 2}, {7.0f, 7}, {0.5f, 0}};
  for (const Case& k : cases)
    for (int threads : {1, 8}) {
      SCOPED_TRACE(std::to_string(k.link) + " at " + std::to_string(threads) + " threads");
      test::atThreads(threads, [&] {
        CoupledBasin basin(20, 16, 2);
        basin.rivers.links->fill(3.0f);
        for (int r = 3; r <= 18; r += 5) (*basin.rivers.links)[r][r % 16 + 1] = k.link;
        basin.channel(2).flowm3s = 10.0;
        basin.channel(2).speed = 0.5;
        basin.b.out.str("");
        EXPECT_EQ(basin.step(), 199);
        const std::string out = basin.b.out.str();
        EXPECT_NE(out.find(badLinkMessage(k.code)), std::string::npos) << out;
        EXPECT_EQ(out.find("There is a river link"), out.rfind("There is a river link")) << "printed once";
        // The module's step as the application calls it.
        basin.b.out.str("");
        EXPECT_EQ(test::thrownCode([&] { basin.m->RunTimeStep(2, 1, 5, 1995); }), 199);
        return 0;
      });
    }
}

}  // namespace
}  // namespace tarnu
