// Tracers of the unsaturated zone: their set-up, their mass over many steps,
// decay, the runoff rows, the control-point file, the thread count and the
// set-up errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "control/tracer_info.h"
#include "framework/errors.h"
#include "soil/unsat_fixture.h"
#include "support/thread_compare.h"

namespace tarnu {
namespace {

using test::kNoData;
using test::UnsatBasin;
using test::UnsatOptions;

// Sub-basin values: kelsqd, kelsqi, drainage density, recession 4 (held as 1/4), maximum baseflow, snowmelt fraction.
std::string values(double maxBaseflow) { return "2\n1\n0.1\n4\n" + std::to_string(maxBaseflow) + "\n0.1\n"; }

// A tracer of the section "[substance_transport]"; a load tracer unless evaporating.
TracerInfo tracer(const std::string& name, int evaporating, double soilIni, double gwIni) {
  TracerInfo t;
  t.name = name;
  t.evaporating = evaporating;
  t.soilIni = soilIni;
  t.gwIni = gwIni;
  t.statExt = "sta";
  t.gridExt = "grd";
  return t;
}

FloatMatrix& poolGrid(UnsatBasin& b, const std::string& name) {
  for (int i = 1; i < 1000; ++i)
    if (b.pool[i].internalName == name) return *b.pool[i].grid;
  ADD_FAILURE() << "no grid " << name;
  return *b.pool[1].grid;
}

// The tracers' input concentration grids (as interception leaves them) and InitTracers; its code.
int initTracers(unsatzonmodellklasse& m, UnsatBasin& b, std::vector<TracerInfo>& infos,
                const std::vector<float>& inputConc) {
  for (std::size_t t = 1; t < infos.size(); ++t)
    if (t - 1 < inputConc.size()) b.add("concflux_tracer_" + std::to_string(t) + "_interception_model", inputConc[t - 1]);
  test::InFolder here(b.dir.path());
  int err = -1;
  m.InitTracers(err, static_cast<int>(infos.size()) - 1, infos.data(), nullptr, 0);
  return err;
}

// Tracer mass of a cell's column and surface store [conc * mm].
double storedMass(const unsatzonmodellklasse& m, int t, int r, int c) {
  double s = 0.0;
  for (int l = 0; l <= m.maxLayers; ++l) s += static_cast<double>(m.soilTracers[static_cast<std::size_t>(t)].storage[r][c][l]);
  return s;
}

double columnWaterMm(const unsatzonmodellklasse& m, const SoilType& soil, int r, int c, int l) {
  return static_cast<double>(m.theta[r][c][l]) * 1000.0 * soil.thickness[static_cast<std::size_t>(l)];
}

TEST(UnsatTracers, SetUp_SoilIniAboveAndGwIniBelowTheTable_LoadTracersTimesTheirWater) {
  UnsatBasin b({{1, 1, 1}});
  b.soils[1].maxratio = 1000.0;
  auto m = b.build(test::unsatSection(UnsatOptions{}, "1 1", values(0.2)));
  ASSERT_EQ(b.err, 0) << b.out.str();
  std::vector<TracerInfo> infos = {TracerInfo{}, tracer("cl_", 0, 1.5, 4.0), tracer("o18", 1, 1.5, 4.0)};
  ASSERT_EQ(initTracers(*m, b, infos, {2.0f, 2.0f}), 0) << b.out.str();
  const SoilType& soil = b.soils[1];
  for (int c = 1; c <= 3; ++c) {
    const int g = static_cast<int>(m->groundwaterLevel[1][c]);
    ASSERT_GT(g, 1);
    ASSERT_LE(g, m->maxLayers);
    for (int l = 1; l <= m->maxLayers; ++l) {
      const double conc = l < g ? 1.5 : 4.0;
      EXPECT_NEAR(m->soilTracers[1].storage[1][c][l], conc * columnWaterMm(*m, soil, 1, c, l), 1e-4) << l;
      EXPECT_FLOAT_EQ(m->soilTracers[2].storage[1][c][l], static_cast<float>(conc)) << l;
    }
    // The groundwater layer's concentration, as a concentration for both kinds.
    EXPECT_NEAR(m->tracerBlocks[1].concStorGrid[1][c], 4.0f, 1e-5);
    EXPECT_FLOAT_EQ(m->tracerBlocks[2].concStorGrid[1][c], 4.0f);
  }
  // The initial total runoff is baseflow: its concentration is the groundwater's.
  EXPECT_NEAR((*m->GetQg())[1][1], 4.0f, 1e-5);
  EXPECT_NEAR((*m->GetQg())[2][1], 4.0f, 1e-5);
  // The pool holds the storages and the two runoff grids of each tracer.
  for (const char* name : {"concstor_tracer_1_unsatzon_model", "_CONC_QD_1_", "_CONC_QI_1_", "_CONC_QD_2_"})
    EXPECT_GT(m->FindGrid(name), 0) << name;
}

// Storms and dry spells over many hourly steps: what the rain brings = what
// left with direct flow, interflow and baseflow + the change of the stored mass.
TEST(UnsatTracers, ConservativeLoadTracerMassClosesPerCellAndStep_BothMethodsAndWithPond) {
  const struct {
    int method;
    int pond;
    bool macropores;
  } cases[] = {{2, 0, false}, {3, 0, false}, {2, 1, false}, {3, 1, false}, {2, 0, true}, {3, 1, true}};
  for (const auto& k : cases) {
    const int method = k.method;
    SCOPED_TRACE("method " + std::to_string(method) + " pond " + std::to_string(k.pond) +
                 (k.macropores ? " macropores" : ""));
    UnsatBasin b({{1, 1, 1}});
    if (k.pond != 0) b.add("max_ponding_storage", 0.005f);
    b.soils[1].maxratio = 1000.0;
    if (k.macropores) {
      b.soils[1].PMacroThresh = 5.0 / 3600000.0;  // 5 mm/h
      b.soils[1].MacroCapacity = 10.0 / 3600000.0;
      b.soils[1].MacroDepth = 0.5;
      b.soils[1].CapacityRedu = 0.8;
    }
    for (int l = 1; l <= 10; ++l) b.soils[1].ksat[static_cast<std::size_t>(l)] = l <= 3 ? 1e-4 : 5e-6;
    FloatMatrix& rain = poolGrid(b, "precipitation");
    poolGrid(b, "slope_angle").fill(8.0f);
    UnsatOptions o;
    o.method = method;
    o.pond = k.pond;
    if (method == 3) o.tail = "300 minimum step\nsub.sta 0\nsubsteps.bin\n0\n";
    auto m = b.build(test::unsatSection(o, "1 1", values(0.05)));
    ASSERT_EQ(b.err, 0) << b.out.str();
    std::vector<TracerInfo> infos = {TracerInfo{}, tracer("cl_", 0, 0.5, 1.0)};
    ASSERT_EQ(initTracers(*m, b, infos, {2.0f}), 0) << b.out.str();
    double in = 0.0, left = 0.0;
    for (int t = 0; t < 300; ++t) {
      for (int c = 1; c <= 3; ++c) {
        const int phase = (t + 11 * c) % 48;
        rain[1][c] = phase < 6 ? static_cast<float>(2.0 + 3.0 * phase + c) : 0.0f;
      }
      std::vector<double> before;
      for (int c = 1; c <= 3; ++c) before.push_back(storedMass(*m, 1, 1, c));
      m->RunTimeStep(t % 24 + 1, 1 + t / 24, 5, 1995);
      for (int c = 1; c <= 3; ++c) {
        const auto& s = m->soilTracers[1];
        const double input = 2.0 * static_cast<double>(rain[1][c]);
        const double out = static_cast<double>(s.concQD[1][c]) + s.concQI[1][c] + s.baseflowLoad[1][c];
        const double stored = storedMass(*m, 1, 1, c);
        ASSERT_NEAR(input, out + stored - before[static_cast<std::size_t>(c - 1)], 1e-5 * (stored + input) + 1e-6)
            << "step " << t << " cell " << c;
        in += input;
        left += out;
      }
    }
    // Rain came, and tracer left with direct flow and baseflow.
    EXPECT_GT(in, 100.0);
    double base = 0.0;
    for (int c = 1; c <= 3; ++c) base += m->soilTracers[1].baseflowLoad[1][c];
    EXPECT_GT(left, 0.0);
    EXPECT_GT(base, 0.0);

  }
}

// A storm of 30 mm in an hour at 10 per mm on a column without tracer: part
// of it goes down the macropores. Every water path of the step then carries the
// rain's concentration: direct flow leaves at 10, and what the layers hold with
// what left them below is 10 times the water that entered them (matrix and
// macropores); the mass closes within 1e-6 of the input.
TEST(UnsatTracers, MacroporeWaterCarriesTheRainsConcentrationIntoTheLayersItFills) {
  for (int method : {2, 3}) {
    SCOPED_TRACE("method " + std::to_string(method));
    UnsatBasin b(std::vector<std::vector<float>>{{1.0f}});
    SoilType& soil = b.soils[1];
    soil.maxratio = 1000.0;
    soil.PMacroThresh = 5.0 / 3600000.0;  // 5 mm/h
    soil.MacroCapacity = 12.0 / 3600000.0;
    soil.MacroDepth = 0.45;
    soil.CapacityRedu = 1.0;
    for (int l = 1; l <= 10; ++l) soil.ksat[static_cast<std::size_t>(l)] = 2e-6;
    poolGrid(b, "precipitation").fill(30.0f);
    UnsatOptions o;
    o.method = method;
    if (method == 3) o.tail = "300 minimum step\nsub.sta 0\nsubsteps.bin\n0\n";
    auto m = b.build(test::unsatSection(o, "1 1", values(0.0)));
    ASSERT_EQ(b.err, 0) << b.out.str();
    std::vector<TracerInfo> infos = {TracerInfo{}, tracer("cl_", 0, 0.0, 0.0), tracer("o18", 1, 0.0, 0.0)};
    ASSERT_EQ(initTracers(*m, b, infos, {10.0f, 10.0f}), 0) << b.out.str();
    m->RunTimeStep(1, 1, 5, 1995);
    const double macro = m->macroporeInfiltration[1][1];
    const double infiltration = m->totalInfiltration[1][1];
    const double direct = m->directflow[1][1];
    ASSERT_GT(macro, 5.0);
    ASSERT_GT(direct, 1.0);
    const auto& load = m->soilTracers[1];
    EXPECT_NEAR(load.concQD[1][1] / direct, 10.0, 1e-4);
    double layers = 0.0;
    for (int l = 1; l <= m->maxLayers; ++l) layers += load.storage[1][1][l];
    const double below = static_cast<double>(load.concQI[1][1]) + load.baseflowLoad[1][1];
    EXPECT_NEAR(layers + below, 10.0 * (infiltration + macro), 1e-4 * 10.0 * (infiltration + macro));
    EXPECT_NEAR(layers + below + load.concQD[1][1] + load.storage[1][1][0], 300.0, 300.0 * 1e-6);
    // The concentration tracer: the layers the macropores reached hold the rain's water mixed in.
    const auto& conc = m->soilTracers[2];
    EXPECT_NEAR(conc.concQD[1][1], 10.0f, 1e-4);
    double filled = 0.0;
    for (int l = 2; l <= 4; ++l) filled += conc.storage[1][1][l];
    EXPECT_GT(filled, 0.5);
  }
}

// A column with no input and no outflow keeps its tracer but for decay: with a
// half-life of one day half of it is left after 24 hourly steps, whether a step
// runs as one sub-step or as several.
TEST(UnsatTracers, HalfLifeOfOneDayHalvesAClosedColumnPerDay_MethodTwoAndSubSteps) {
  for (int method : {2, 3}) {
    SCOPED_TRACE(method);
    UnsatBasin b(std::vector<std::vector<float>>{{1.0f}});
    b.soils[1].maxratio = 1000.0;
    UnsatOptions o;
    o.method = method;
    if (method == 3) {
      // Fast layers and a short minimum step: several sub-steps in every hour.
      for (double& k : b.soils[1].ksat) k = 1e-1;
      o.tail = "10 minimum step\nsub.sta 0\nsubsteps.bin\n0\n";
    }
    auto m = b.build(test::unsatSection(o, "1 1", values(0.0)));
    ASSERT_EQ(b.err, 0) << b.out.str();
    std::vector<TracerInfo> infos = {TracerInfo{}, tracer("tri", 0, 2.0, 2.0)};
    infos[1].radioactive = 1;
    infos[1].halfTime = 1.0;
    ASSERT_EQ(initTracers(*m, b, infos, {0.0f}), 0) << b.out.str();
    const double start = storedMass(*m, 1, 1, 1);
    ASSERT_GT(start, 0.0);
    int mostSubSteps = 1;
    for (int t = 0; t < 24; ++t) {
      m->RunTimeStep(t + 1, 1, 5, 1995);
      if (method == 3) mostSubSteps = std::max(mostSubSteps, static_cast<int>(m->substeps[1][1]));
    }
    EXPECT_NEAR(storedMass(*m, 1, 1, 1), 0.5 * start, 1e-4 * start);
    if (method == 3) {
      EXPECT_GT(mostSubSteps, 1);
    }
  }
}

// Constant rain at a constant concentration flushes a column that started
// without tracer: the total runoff's concentration comes to the rain's. The
// baseflow row comes from the module's own sums (no statistics file is written).
TEST(UnsatTracers, ConstantInputConcentration_TotalRunoffConcentrationConvergesToIt) {
  UnsatBasin b({{1, 1}});
  b.soils[1].maxratio = 1000.0;
  for (double& k : b.soils[1].ksat) k = 1e-5;
  poolGrid(b, "precipitation").fill(3.0f);
  poolGrid(b, "slope_angle").fill(8.0f);
  auto m = b.build(test::unsatSection(UnsatOptions{}, "1 1", values(1.0)));
  ASSERT_EQ(b.err, 0) << b.out.str();
  std::vector<TracerInfo> infos = {TracerInfo{}, tracer("cl_", 0, 0.0, 0.0), tracer("o18", 1, 0.0, 0.0)};
  ASSERT_EQ(initTracers(*m, b, infos, {2.0f, 5.0f}), 0) << b.out.str();
  for (int t = 0; t < 3000; ++t) m->RunTimeStep(t % 24 + 1, 1 + (t / 24) % 28, 5, 1995);
  const DischargeTable& qg = *m->GetQg();
  ASSERT_GT(qg[0][1], 0.5f);
  EXPECT_NEAR(qg[1][1], 2.0f, 0.02f);
  EXPECT_NEAR(qg[2][1], 5.0f, 0.05f);
  EXPECT_NEAR((*m->GetQBb())[1][1], 2.0f, 0.02f);
}

// The tracers move in the threads' own vectors: any thread count gives the same
// bits, and the water is that of a run without tracers.
TEST(UnsatTracers, SameBitsAtOneAndFourThreads_WaterAsWithoutTracers) {
  const auto run = [](int tracerCount) {
    std::vector<std::vector<float>> rows(17, std::vector<float>(16, 1.0f));
    rows[3][4] = 2.0f;
    UnsatBasin b(rows);
    b.soils[1].maxratio = 1000.0;
    FloatMatrix& rain = poolGrid(b, "precipitation");
    poolGrid(b, "slope_angle").fill(5.0f);
    UnsatOptions o;
    o.method = 3;
    o.tail = "120 minimum step\nsub.sta 0\nsubsteps.bin\n0\n";
    auto m = b.build(test::unsatSection(o, "1 2", "2 2\n1 1\n0.1 0.1\n4 4\n0.2 0.3\n0.1 0.1\n"));
    EXPECT_EQ(b.err, 0) << b.out.str();
    std::vector<TracerInfo> infos = {TracerInfo{}, tracer("cl_", 0, 0.5, 1.0), tracer("o18", 1, 3.0, 2.0),
                                     tracer("tri", 0, 1.0, 1.0)};
    infos[3].radioactive = 1;
    infos[3].halfTime = 2.0;
    infos.resize(static_cast<std::size_t>(tracerCount) + 1);
    std::vector<float> conc = {2.0f, 4.0f, 1.0f};
    EXPECT_EQ(initTracers(*m, b, infos, conc), 0) << b.out.str();
    for (int step = 0; step < 6; ++step) {
      for (int r = 1; r <= 17; ++r)
        for (int c = 1; c <= 16; ++c) rain[r][c] = static_cast<float>(((r * 7 + c * 3 + step * 5) % 11) * 2);
      m->RunTimeStep(step + 1, 1, 5, 1995);
    }
    std::vector<float> water, tracers;
    test::appendCells(water, {&m->directflow, &m->interflow, &m->baseflow, &m->groundwaterDistance, &m->thetaTop},
                      17, 16);
    for (int j = 0; j <= 2; ++j) water.push_back((*m->GetQg())[0][j]);
    for (int t = 1; t <= tracerCount; ++t) {
      const auto& s = m->soilTracers[static_cast<std::size_t>(t)];
      test::appendCells(tracers, {&s.concQD, &s.concQI, &s.baseflowLoad}, 17, 16);
      for (int r = 1; r <= 17; ++r)
        for (int c = 1; c <= 16; ++c)
          for (int l = 0; l <= m->maxLayers; ++l) tracers.push_back(s.storage[r][c][l]);
      for (int j = 1; j <= 2; ++j) tracers.push_back((*m->GetQg())[t][j]);
    }
    return std::make_pair(water, tracers);
  };
  const auto one = test::atThreads(1, [&] { return run(3); });
  const auto four = test::atThreads(4, [&] { return run(3); });
  test::expectSameBits(one.first, four.first);
  test::expectSameBits(one.second, four.second);
  const auto none = test::atThreads(4, [&] { return run(0); });
  test::expectSameBits(one.first, none.first);
}

TEST(UnsatTracers, ControlPointFile_HeaderAtSetUpAndTheLayersConcentrationsOnFlush) {
  UnsatBasin b({{1, 1}});
  b.soils[1].maxratio = 1000.0;
  UnsatOptions o;
  o.controlPoint = "1 2";
  auto m = b.build(test::unsatSection(o, "1 1", values(0.2)));
  ASSERT_EQ(b.err, 0) << b.out.str();
  std::vector<TracerInfo> infos = {TracerInfo{}, tracer("cl_", 0, 1.5, 4.0), tracer("o18", 1, 1.5, 4.0)};
  ASSERT_EQ(initTracers(*m, b, infos, {2.0f, 2.0f}), 0) << b.out.str();
  std::string header = "YY\tMM\tDD\tHH\ttracer concentration for tracer 1 (cl_) [1][2]";
  for (int l = 1; l <= 10; ++l) header += "[" + std::to_string(l) + "]\t";
  header += "\n";
  EXPECT_EQ(test::readFile(b.dir.file("cl_point.sta")), header);
  m->RunTimeStep(1, 1, 5, 1995);
  m->RunTimeStep(2, 1, 5, 1995);
  {
    test::InFolder here(b.dir.path());
    m->FlushBuffers();
  }
  EXPECT_NE(b.out.str().find("write cl_point.sta\n"), std::string::npos) << b.out.str();
  const std::string file = test::readFile(b.dir.file("o18point.sta"));
  std::istringstream rows(file.substr(file.find('\n') + 1));
  std::string line;
  int count = 0;
  while (std::getline(rows, line)) {
    std::istringstream v(line);
    long y = 0, mo = 0, d = 0, h = 0;
    v >> y >> mo >> d >> h;
    EXPECT_EQ(h, count + 1);
    // A concentration tracer writes its storage: the concentrations of the layers.
    float conc = 0.0f;
    for (int l = 1; l <= 10; ++l) {
      v >> conc;
      EXPECT_GT(conc, 1.0f);
      EXPECT_LT(conc, 4.5f);
    }
    ++count;
  }
  EXPECT_EQ(count, 2);
}

TEST(UnsatTracers, BadSetUp_Codes33_13_61_12) {
  struct Case {
    const char* what;
    int expected;
    const char* message;
  } cases[] = {
      {"no input concentration grid", kErrGridMissing, "concflux_tracer_1_input"},
      {"a storage stack of another layer count", kErrUnsatStackLayers, "wrong number of levels in stack "},
      {"a control-point file that cannot be created", kErrUnsatControlPointFile,
       "error opening tracer concentration file "},
      {"no free pool entry for the storage", kErrPoolFull, "kein freies Grid mehr, gridmaxanzahl hoeher als 1000"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    UnsatBasin b({{1, 1}});
    UnsatOptions o;
    std::vector<TracerInfo> infos = {TracerInfo{}, tracer("cl_", 0, 1.0, 1.0)};
    std::vector<float> conc = {1.0f};
    if (k.expected == kErrGridMissing) conc.clear();
    if (k.expected == kErrUnsatStackLayers) {
      test::StateFiles files(b, 10);
      test::StateFiles::use(o, 1);
      FloatMatrix3D stack = FloatMatrix3D::allocate(files.sink, b.nrows, b.ncols, 4);
      files.writer.WriteLayeredGrid(b.dir.file("cl_unsat.grd"), stack, 4);
    }
    if (k.expected == kErrUnsatControlPointFile) {
      o.controlPoint = "1 1";
      infos[1].path = "no_such_folder/";
    }
    auto m = b.build(test::unsatSection(o, "1 1", values(0.2)));
    ASSERT_EQ(b.err, 0) << b.out.str();
    std::vector<std::unique_ptr<FloatMatrix>> filler;
    if (k.expected == kErrPoolFull) {
      b.add("concflux_tracer_1_interception_model", 1.0f);
      conc.clear();
      while (b.pool.firstFreeEntry() != 0) b.add("filler" + std::to_string(b.pool.firstFreeEntry()), 0.0f);
    }
    EXPECT_EQ(initTracers(*m, b, infos, conc), k.expected) << b.out.str();
    EXPECT_NE(b.out.str().find(k.message), std::string::npos) << b.out.str();
  }
}

}  // namespace
}  // namespace tarnu
