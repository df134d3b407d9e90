// The soil-column step of every cell: sub-steps, the cell rules, the water
// balance of every cell and step, and the same grids at any thread count.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "control/landuse_class.h"
#include "soil/soil_column.h"
#include "soil/unsat_fixture.h"

namespace tarnu {
namespace {

using test::kNoData;
using test::UnsatBasin;
using test::UnsatOptions;

// Sub-basin values: kelsqd, kelsqi, drainage density, recession 4 (held as 1/4), maximum baseflow, snowmelt fraction.
std::string values(double maxBaseflow) {
  return "2\n1\n0.1\n4\n" + std::to_string(maxBaseflow) + "\n0.1\n";
}

class StepModule : public unsatzonmodellklasse {
public:
  using unsatzonmodellklasse::unsatzonmodellklasse;
  using unsatzonmodellklasse::subStepCount;
  void useLanduse(const std::vector<LanduseClass>& classes) { test::useLanduse(*this, classes); }
};

using test::grassland;

// Water of the column of a cell [mm].
double columnWater(const unsatzonmodellklasse& m, const SoilType& soil, int r, int c) {
  double w = 0.0;
  for (int l = 1; l <= m.maxLayers; ++l) w += static_cast<double>(m.theta[r][c][l]) * soil.thickness[static_cast<std::size_t>(l)];
  return 1000.0 * w;
}

// The grid the basin holds under an internal name.
FloatMatrix& poolGrid(UnsatBasin& b, const std::string& name) {
  for (int i = 1; i < 1000; ++i)
    if (b.pool[i].internalName == name) return *b.pool[i].grid;
  ADD_FAILURE() << "no grid " << name;
  return *b.pool[1].grid;
}

struct ThreadCount {
  explicit ThreadCount(int n) : before(omp_get_max_threads()) { omp_set_num_threads(n); }
  ~ThreadCount() { omp_set_num_threads(before); }
  int before;
};

// The water input, the evapotranspiration grids the module reads and those it adds to.
struct ForcingGrids {
  explicit ForcingGrids(UnsatBasin& b)
      : rain(poolGrid(b, "precipitation")),
        pot(poolGrid(b, "pot_transpiration1")),
        pot0(poolGrid(b, "pot_transpiration0")),
        evap(poolGrid(b, "potential_evaporation")),
        transpiration(poolGrid(b, "real_transpiration1")),
        evaporation(poolGrid(b, "real_evaporation")) {}
  FloatMatrix &rain, &pot, &pot0, &evap, &transpiration, &evaporation;
};

TEST(UnsatStep, SubStepCount_MethodTwoOneStep_MethodThreeFromTheWetLayersAndTheMinimumStep) {
  struct Case {
    const char* name;
    int method;
    double ksat;     // [m/s] of every layer
    double minStep;  // [s]
    float input;     // [mm/step]
    int expected;
  };
  // A wet column counts every layer above the table at its saturated conductivity:
  // J = 0.1 m / ksat, n = ceil(3600 s / max(J, minimum)).
  const Case cases[] = {
      {"method 2", 2, 1e-4, 0.0, 5.0f, 1},
      {"wet, 0.1 m / 1e-4 m/s = 1000 s", 3, 1e-4, 10.0, 5.0f, 4},
      {"wet, the minimum step of 1500 s", 3, 1e-4, 1500.0, 5.0f, 3},
      {"wet, slower than the step", 3, 1e-5, 10.0, 5.0f, 1},
      {"wet, 0.1 m / 1e-3 m/s = 100 s", 3, 1e-3, 10.0, 5.0f, 36},
  };
  for (const Case& k : cases) {
    UnsatBasin b({{1, 1}});
    for (double& v : b.soils[1].ksat) v = k.ksat;
    poolGrid(b, "precipitation").fill(k.input);
    UnsatOptions o;
    o.method = k.method;
    if (k.method == 3) o.tail = std::to_string(k.minStep) + " minimum step\nsub.sta 0\nsubsteps.bin\n0\n";
    auto m = b.build<StepModule>(test::unsatSection(o, "1 1", values(0.0)));
    ASSERT_EQ(b.err, 0) << k.name << b.out.str();
    const SoilType& soil = b.soils[1];
    EXPECT_EQ(m->subStepCount(1, 1, soil, static_cast<int>(m->groundwaterLevel[1][1])), k.expected) << k.name;
    m->ComputeSoilColumns(1, 1, 5, 1995);
    if (k.method == 3) {
      EXPECT_EQ(m->substeps[1][1], static_cast<float>(k.expected)) << k.name;
    }
  }
}

// Over a period of storms, dry spells and a diurnal evaporative demand, every
// cell and step: the column's change = infiltration + macropores - transpiration
// - evaporation - interflow - baseflow, and the input = infiltration + macropores + direct flow.
TEST(UnsatStep, WaterBalanceOfEveryCellAndStep_BothMethods) {
  for (int method : {2, 3}) {
    UnsatBasin b({{1, 1, 1}, {1, 1, 1}});
    b.soils[1].maxratio = 1000.0;
    b.soils[1].PMacroThresh = 5.0 / 3600000.0;  // 5 mm/h
    b.soils[1].MacroCapacity = 10.0 / 3600000.0;
    b.soils[1].MacroDepth = 0.5;
    b.soils[1].CapacityRedu = 0.8;
    for (int l = 1; l <= 10; ++l) b.soils[1].ksat[static_cast<std::size_t>(l)] = l <= 3 ? 1e-4 : 5e-6;
    ForcingGrids f(b);
    auto& [rain, pot, pot0, evap, transpiration, evaporation] = f;
    poolGrid(b, "landuse1").fill(1.0f);
    poolGrid(b, "vegetation_coverage_degree1").fill(0.7f);
    poolGrid(b, "slope_angle").fill(8.0f);
    UnsatOptions o;
    o.method = method;
    if (method == 3) o.tail = "300 minimum step\nsub.sta 0\nsubsteps.bin\n0\n";
    auto m = b.build<StepModule>(test::unsatSection(o, "1 1", values(0.05)));
    ASSERT_EQ(b.err, 0) << b.out.str();
    const std::vector<LanduseClass> classes = grassland();
    m->useLanduse(classes);
    const SoilType& soil = b.soils[1];
    const int steps = method == 2 ? 720 : 240;
    // Totals, so that the balance is known to have seen every path.
    double transpired = 0.0, macropores = 0.0, lateral = 0.0, base = 0.0, direct = 0.0, substeps = 0.0;
    for (int t = 0; t < steps; ++t) {
      const int hour = t % 24;
      const double demand = 0.5 * std::max(0.0, std::sin((hour - 6) * 3.14159265 / 12.0));  // [mm/h]
      for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c) {
          // Storms of 2-20 mm/h for six hours in every two days, shifted per cell.
          const int phase = (t + 7 * (r * 3 + c)) % 48;
          rain[r][c] = phase < 6 ? static_cast<float>(2.0 + 3.0 * phase + c) : 0.0f;
          pot[r][c] = pot0[r][c] = static_cast<float>(demand);
          evap[r][c] = static_cast<float>(0.3 * demand);
        }
      std::vector<double> before;
      for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c) before.push_back(columnWater(*m, soil, r, c));
      transpiration.fill(0.0f);
      evaporation.fill(0.0f);
      m->ComputeSoilColumns(hour, 1 + t / 24, 5, 1995);
      std::size_t k = 0;
      for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c, ++k) {
          const double change = columnWater(*m, soil, r, c) - before[k];
          const double in = static_cast<double>(m->totalInfiltration[r][c]) + m->macroporeInfiltration[r][c];
          const double out = static_cast<double>(transpiration[r][c]) + evaporation[r][c] + m->interflow[r][c] + m->baseflow[r][c];
          ASSERT_NEAR(change, in - out, 1e-3) << "method " << method << " step " << t << " cell " << r << "," << c;
          ASSERT_NEAR(rain[r][c], in + m->directflow[r][c], 1e-3) << "method " << method << " step " << t;
          transpired += transpiration[r][c];
          macropores += m->macroporeInfiltration[r][c];
          lateral += m->interflow[r][c];
          base += m->baseflow[r][c];
          direct += m->directflow[r][c];
          if (method == 3) substeps = std::max(substeps, static_cast<double>(m->substeps[r][c]));
        }
    }
    EXPECT_GT(transpired, 1.0) << method;
    EXPECT_GT(macropores, 1.0) << method;
    EXPECT_GT(lateral, 0.01) << method;
    EXPECT_GT(base, 1.0) << method;
    EXPECT_GT(direct, 0.1) << method;
    if (method == 3) {
      EXPECT_GT(substeps, 1.0);
    }
  }
}


std::vector<std::vector<float>> oneCell() { return {{1.0f}}; }

// The fixture's soil with the conductivity ratio the settings default to.
void defaultRatio(UnsatBasin& b) { b.soils[1].maxratio = 1000.0; }

// The module on a basin of one cell with method 2 and the given maximum baseflow [mm per step].
std::unique_ptr<unsatzonmodellklasse> oneCellModule(UnsatBasin& b, double maxBaseflow) {
  defaultRatio(b);
  UnsatOptions o;
  auto m = b.build(test::unsatSection(o, "1 1", values(maxBaseflow)));
  EXPECT_EQ(b.err, 0) << b.out.str();
  return m;
}

TEST(UnsatStep, GlacierCell_OutputsZeroAndSoilUntouched_OtherCellsRun) {
  UnsatBasin b({{1, 1}});
  defaultRatio(b);
  FloatMatrix& ice = b.add("ice_firn", kNoData);
  ice[1][1] = 1.0f;
  poolGrid(b, "precipitation").fill(5.0f);
  UnsatOptions o;
  auto m = b.build(test::unsatSection(o, "1 1", values(0.5)));
  ASSERT_EQ(b.err, 0) << b.out.str();
  std::vector<float> before(m->theta[1][1], m->theta[1][1] + m->maxLayers + 1);
  for (FloatMatrix* g : {&m->directflow, &m->interflow, &m->baseflow, &m->totalInfiltration, &m->groundwaterRecharge,
                         &m->infiltrationExcess, &m->macroporeInfiltration, &m->percolation, &m->capillarUprise})
    g->fill(7.0f);
  m->ComputeSoilColumns(1, 1, 5, 1995);
  for (FloatMatrix* g : {&m->directflow, &m->interflow, &m->baseflow, &m->totalInfiltration, &m->groundwaterRecharge,
                         &m->infiltrationExcess, &m->macroporeInfiltration, &m->percolation, &m->capillarUprise})
    EXPECT_EQ((*g)[1][1], 0.0f);
  for (int l = 0; l <= m->maxLayers; ++l) EXPECT_EQ(m->theta[1][1][l], before[static_cast<std::size_t>(l)]) << l;
  EXPECT_NEAR(m->totalInfiltration[1][2] + m->directflow[1][2], 5.0f, 1e-4);
}

TEST(UnsatStep, SnowmeltRunoff_OnlyOverTenMillimetresOfSnow) {
  struct Case {
    float snow;    // [mm]
    float direct;  // 0.1 of the 1 mm input over more than 10 mm of snow [mm]
  };
  const Case cases[] = {{0.0f, 0.0f}, {10.0f, 0.0f}, {10.5f, 0.1f}, {50.0f, 0.1f}};
  UnsatBasin b({{1, 1, 1, 1}});
  defaultRatio(b);
  FloatMatrix& snow = b.add("snowstorage_solid", 0.0f);
  for (int c = 1; c <= 4; ++c) snow[1][c] = cases[c - 1].snow;
  poolGrid(b, "precipitation").fill(1.0f);
  UnsatOptions o;
  auto m = b.build(test::unsatSection(o, "1 1", values(0.0)));
  ASSERT_EQ(b.err, 0) << b.out.str();
  m->ComputeSoilColumns(1, 1, 5, 1995);
  for (int c = 1; c <= 4; ++c) {
    EXPECT_NEAR(m->directflow[1][c], cases[c - 1].direct, 1e-6) << cases[c - 1].snow;
    EXPECT_NEAR(m->totalInfiltration[1][c], 1.0f - cases[c - 1].direct, 1e-6) << cases[c - 1].snow;
  }
}

TEST(UnsatStep, Pond_ServesTranspirationFirst_FillsAndOverflowsAboveItsMaximum) {
  UnsatBasin b({{1, 1, 1}});
  defaultRatio(b);
  FloatMatrix& maxPond = b.add("max_ponding_storage", 0.1f);  // [m]
  maxPond[1][3] = 0.005f;
  FloatMatrix& rain = poolGrid(b, "precipitation");
  rain[1][2] = rain[1][3] = 60.0f;
  poolGrid(b, "pot_transpiration1")[1][1] = 0.5f;
  poolGrid(b, "landuse1").fill(1.0f);
  poolGrid(b, "vegetation_coverage_degree1").fill(1.0f);
  UnsatOptions o;
  o.pond = 1;
  auto m = b.build<StepModule>(test::unsatSection(o, "1 1", values(0.0)));
  ASSERT_EQ(b.err, 0) << b.out.str();
  const std::vector<LanduseClass> classes = grassland();
  m->useLanduse(classes);
  m->pondingStorage[1][1] = 2.0f;
  const SoilType& soil = b.soils[1];
  std::vector<double> before;
  for (int c = 1; c <= 3; ++c) before.push_back(columnWater(*m, soil, 1, c));
  m->ComputeSoilColumns(1, 1, 5, 1995);
  // 0.5 mm of the 2 mm pond are transpired, the rest is offered to the soil.
  EXPECT_NEAR(poolGrid(b, "real_transpiration1")[1][1], 0.5f, 1e-6);
  EXPECT_NEAR(columnWater(*m, soil, 1, 1) - before[0], 1.5 - m->pondingStorage[1][1], 1e-4);
  EXPECT_NEAR(m->totalInfiltration[1][1] + m->pondingStorage[1][1], 1.5, 1e-4);
  // 60 mm on a soil that takes 36 mm/h at most: the pond of 100 mm holds the rest ...
  const double left2 = 60.0 - m->totalInfiltration[1][2] - m->macroporeInfiltration[1][2];
  EXPECT_GT(left2, 5.0);
  EXPECT_NEAR(m->pondingStorage[1][2], left2, 1e-3);
  EXPECT_EQ(m->directflow[1][2], 0.0f);
  // ... one of 5 mm overflows.
  const double left3 = 60.0 - m->totalInfiltration[1][3] - m->macroporeInfiltration[1][3];
  EXPECT_NEAR(m->pondingStorage[1][3], 5.0f, 1e-6);
  EXPECT_NEAR(m->directflow[1][3], left3 - 5.0, 1e-3);
  EXPECT_EQ(m->infiltrationExcess[1][3], 0.0f);
}

// The groundwater module writes "baseflow" as a rate [m/s], what the top aquifer layer
// lost to its neighbours; the column gives it up over the hour (3.6e6 mm per m/s).
TEST(UnsatStep, Baseflow_FromTheSubbasinWithoutGroundwater_GivenWithGroundwaterOrAnExternalTable) {
  struct Case {
    const char* name;
    int groundwaterActive;
    int externalTable;
    float given;  // "baseflow" before the step
    double expected;  // [mm per step]; negative: from the sub-basin's parameters
  };
  const Case cases[] = {
      {"maximum * exp(distance / recession)", 0, 0, 9.0f, -1.0},
      {"groundwater model: its rate", 1, 0, 0.3f / 3.6e6f, 0.3},
      {"external table: the step's value in mm", 0, 1, 0.2f, 0.2},
  };
  for (const Case& k : cases) {
    UnsatBasin b(oneCell());
    auto m = oneCellModule(b, 0.5);
    m->groundwaterActive = k.groundwaterActive;
    m->externalTableApplied = k.externalTable;
    m->baseflow[1][1] = k.given;
    const double distance = m->groundwaterDistance[1][1];
    const double expected = k.expected < 0.0 ? 0.5 * std::exp(distance / 4.0) : k.expected;
    const double before = columnWater(*m, b.soils[1], 1, 1);
    m->ComputeSoilColumns(1, 1, 5, 1995);
    EXPECT_NEAR(m->baseflow[1][1], expected, 1e-6 * expected) << k.name;
    // No input, no slope, no evaporation: the column gives the baseflow, as
    // far as the floats of its 0.1 m layers tell (3e-6 mm each).
    const double tolerance = k.expected < 0.0 ? 1e-5 : 1e-4;  // [mm]
    EXPECT_NEAR(columnWater(*m, b.soils[1], 1, 1) - before, -static_cast<double>(m->baseflow[1][1]), tolerance)
        << k.name;
  }
}

// A recession that drains the table's 0.1 m layer by less than a float tells
// apart in a step (1e-6 mm: 1e-8 of a content near 0.4, whose float step is
// 3e-8) drains it step by step all the same: a column going on from float
// contents gave no baseflow at all, however long the dry spell. Over 200 steps
// every step's baseflow is the recession's, and the column lost their sum.
TEST(UnsatStep, ARecessionBelowWhatAFloatLayerTellsApart_DrainsTheColumnEveryStep) {
  for (const double maxBaseflow : {1e-6, 1e-3}) {  // [mm per step]
    UnsatBasin b(oneCell());
    auto m = oneCellModule(b, maxBaseflow);
    const double before = columnWater(*m, b.soils[1], 1, 1);
    double given = 0.0;
    for (int step = 0; step < 200; ++step) {
      const double expected = maxBaseflow * std::exp(m->groundwaterDistance[1][1] / 4.0);
      m->ComputeSoilColumns(step % 24, 1 + step / 24, 5, 1995);
      ASSERT_NEAR(m->baseflow[1][1], expected, 1e-6 * expected) << maxBaseflow << ", step " << step;
      given += static_cast<double>(m->baseflow[1][1]);
    }
    // The floats of the column's layers tell its water apart to 3e-6 mm each.
    EXPECT_NEAR(columnWater(*m, b.soils[1], 1, 1) - before, -given, 2e-5 + 1e-6 * given) << maxBaseflow;
  }
}

// The groundwater module asks 1e-4 m/s (360 mm in the hour), far more than the
// column holds above 3.45 m suction: the sub-steps drain less and less, the
// last nothing. "_oldDELTAGW_" is what the column gave over the whole step, as a
// mean rate [m/s]: times 3.6e6 the step's "baseflow" [mm], which the column lost.
TEST(UnsatStep, BaseflowBeyondWhatTheColumnHolds_OldBaseflowIsTheStepsMeanRate_BothMethods) {
  for (int method : {2, 3}) {
    SCOPED_TRACE(method);
    UnsatBasin b(oneCell());
    defaultRatio(b);
    for (double& v : b.soils[1].ksat) v = 1e-3;  // wet: sub-steps of 100 s
    poolGrid(b, "precipitation").fill(0.5f);
    UnsatOptions o;
    o.method = method;
    if (method == 3) o.tail = "10 minimum step\nsub.sta 0\nsubsteps.bin\n0\n";
    auto m = b.build(test::unsatSection(o, "1 1", values(0.0)));
    ASSERT_EQ(b.err, 0) << b.out.str();
    m->groundwaterActive = 1;
    m->baseflow[1][1] = 1e-4f;
    const double before = columnWater(*m, b.soils[1], 1, 1);
    m->ComputeSoilColumns(1, 1, 5, 1995);
    if (method == 3) {
      ASSERT_EQ(m->substeps[1][1], 36.0f);
    }
    const double given = m->baseflow[1][1];  // [mm]
    ASSERT_GT(given, 1.0);
    ASSERT_LT(given, 0.5 * 360.0);
    EXPECT_NEAR(m->oldDeltaGW[1][1] * 3.6e6, given, 1e-5 * given);
    // Its input is 0.5 mm; its evaporation and transpiration 0.
    EXPECT_NEAR(before + 0.5 - columnWater(*m, b.soils[1], 1, 1),
                given + m->directflow[1][1] + m->interflow[1][1], 1e-3);
  }
}

TEST(UnsatStep, NegativeBaseflow_FillsFromTheBottomAndSurfacesWhenTheColumnIsFull) {
  for (double maxBaseflow : {-0.5, -60.0, -2000.0}) {
    UnsatBasin ref(oneCell());
    UnsatBasin b(oneCell());
    auto r = oneCellModule(ref, 0.0);
    // Water from below: the control file's maximum baseflow is 0 or more, so
    // the rate that enters the column is set on the built module.
    auto m = oneCellModule(b, 0.0);
    for (double& q : m->subbasins.maxBaseflow) q = maxBaseflow;
    const double fill = -maxBaseflow * std::exp(m->groundwaterDistance[1][1] / 4.0);  // [mm]
    r->ComputeSoilColumns(1, 1, 5, 1995);
    m->ComputeSoilColumns(1, 1, 5, 1995);
    const SoilType& soil = b.soils[1];
    double room = 0.0;  // of the unsaturated layers after the rounds [mm]
    int changedTop = 0;
    int changedBottom = 0;
    for (int l = 1; l <= m->maxLayers; ++l) {
      room += 100.0 * (0.4 - r->theta[1][1][l]);
      if (m->theta[1][1][l] != r->theta[1][1][l]) {
        if (changedTop == 0) changedTop = l;
        changedBottom = l;
      }
    }
    const double gained = columnWater(*m, soil, 1, 1) - columnWater(*r, soil, 1, 1);
    EXPECT_NEAR(gained, std::min(fill, room), 1e-3) << maxBaseflow;
    EXPECT_NEAR(m->directflow[1][1], std::max(0.0, fill - room), 1e-3) << maxBaseflow;
    EXPECT_EQ(m->baseflow[1][1], 0.0f) << maxBaseflow;
    // The filled layers lie together; all below the highest are saturated.
    ASSERT_GT(changedTop, 0);
    for (int l = changedTop + 1; l <= changedBottom; ++l) EXPECT_NEAR(m->theta[1][1][l], 0.4f, 1e-6) << l;
    for (int l = changedBottom + 1; l <= m->maxLayers; ++l) EXPECT_GT(r->theta[1][1][l], 0.9995f * 0.4f) << l;
  }
}

// A region started with num_threads(4) that its if clause keeps on one thread,
// as a pass over a few sub-basins is: one OpenMP runtime then starts the next
// region without that clause on 4 threads, whatever omp_get_max_threads() says.
void regionKeptOnOneThread() {
  const bool team = omp_get_max_threads() < 1;  // never
#pragma omp parallel num_threads(4) if (team)
  {
  }
}

// Every grid of the soils after six steps of a 20 by 16 basin with rain, the
// module built and stepped at `threads` threads; `afterOneThreadRegion` puts
// regionKeptOnOneThread() before each step.
std::vector<float> soilGridsAfterSixSteps(int threads, bool afterOneThreadRegion = false) {
  ThreadCount t(threads);
  std::vector<std::vector<float>> rows(20, std::vector<float>(16, 1.0f));
  UnsatBasin b(rows);
  defaultRatio(b);
  FloatMatrix& rain = poolGrid(b, "precipitation");
  poolGrid(b, "slope_angle").fill(5.0f);
  UnsatOptions o;
  o.method = 3;
  o.tail = "120 minimum step\nsub.sta 0\nsubsteps.bin\n0\n";
  auto m = b.build(test::unsatSection(o, "1 1", values(0.2)));
  EXPECT_EQ(b.err, 0) << b.out.str();
  for (int step = 0; step < 6; ++step) {
    for (int r = 1; r <= 20; ++r)
      for (int c = 1; c <= 16; ++c) rain[r][c] = static_cast<float>(((r * 7 + c * 3 + step * 5) % 11) * 2);
    if (afterOneThreadRegion) regionKeptOnOneThread();
    m->ComputeSoilColumns(step, 1, 5, 1995);
  }
  std::vector<float> out;
  for (int r = 1; r <= 20; ++r)
    for (int c = 1; c <= 16; ++c) {
      for (int l = 0; l <= m->maxLayers; ++l)
        for (const FloatMatrix3D* g : {&m->theta, &m->hydraulicHeads, &m->qDown}) out.push_back((*g)[r][c][l]);
      for (const FloatMatrix* g : {&m->directflow, &m->interflow, &m->baseflow, &m->groundwaterDistance,
                                   &m->groundwaterLevel, &m->thetaInGwLevel, &m->totalInfiltration,
                                   &m->groundwaterRecharge, &m->substeps, &m->sb2})
        out.push_back((*g)[r][c]);
    }
  return out;
}

void expectSameBits(const std::vector<float>& a, const std::vector<float>& b, const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(float))) << what;
}

TEST(UnsatStep, EveryGridBitForBitEqualAtOneTwoAndEightThreads) {
  const std::vector<float> one = soilGridsAfterSixSteps(1);
  for (int threads : {2, 8}) expectSameBits(one, soilGridsAfterSixSteps(threads), std::to_string(threads) + " threads");
}

// The work of each thread is sized for one thread here, and the region before
// each step would hand the step 4 threads: the step names its own team, so no
// thread works past the buffers (the sanitizer build reads past them else).
TEST(UnsatStep, StepAfterARegionKeptOnOneThread_RunsOnTheTeamItsWorkIsSizedFor) {
  for (int threads : {1, 2}) {
    expectSameBits(soilGridsAfterSixSteps(1), soilGridsAfterSixSteps(threads, true),
                   std::to_string(threads) + " threads");
  }
}

// Without input, evaporation, interflow or baseflow, a column started from the
// hydrostatic profile of the set-up neither gains nor loses water and hardly moves.
TEST(UnsatStep, ClosedColumnFromTheHydrostaticProfile_KeepsItsWaterOverAHundredSteps) {
  UnsatBasin b(oneCell());
  auto m = oneCellModule(b, 0.0);
  const SoilType& soil = b.soils[1];
  const std::vector<float> start(m->theta[1][1], m->theta[1][1] + m->maxLayers + 1);
  const double water = columnWater(*m, soil, 1, 1);
  double largest = 0.0;
  for (int step = 0; step < 100; ++step) {
    m->ComputeSoilColumns(step % 24, 1 + step / 24, 5, 1995);
    for (int l = 1; l <= m->maxLayers; ++l)
      largest = std::max(largest, std::fabs(static_cast<double>(m->theta[1][1][l]) - start[static_cast<std::size_t>(l)]));
  }
  EXPECT_NEAR(columnWater(*m, soil, 1, 1), water, 1e-3);  // 1e-6 m
  EXPECT_LT(largest, 1e-3);
  RecordProperty("largest_theta_change", std::to_string(largest));
}

// A baseflow larger than the drainable water of the table's layer drains it to
// its content at 3.45 m suction and goes on below: the table falls.
TEST(UnsatStep, BaseflowDrainingTheTableLayer_LowersTheTable) {
  UnsatBasin b(oneCell());
  auto m = oneCellModule(b, 40.0);
  const SoilType& soil = b.soils[1];
  const int levelBefore = static_cast<int>(m->groundwaterLevel[1][1]);
  const float distanceBefore = m->groundwaterDistance[1][1];
  const double before = columnWater(*m, soil, 1, 1);
  m->ComputeSoilColumns(1, 1, 5, 1995);
  const int levelAfter = static_cast<int>(m->groundwaterLevel[1][1]);
  EXPECT_GE(levelAfter, levelBefore);
  EXPECT_LT(m->groundwaterDistance[1][1], distanceBefore - 0.05f);
  // The table at the bottom of the unsaturated layer 5: the baseflow drains layer 5 to its
  // content at 3.45 m suction and takes the rest from layer 6, which then holds the table.
  ASSERT_EQ(levelAfter, 6);
  EXPECT_NEAR(m->theta[1][1][5], soil.GetWaterContentAtSuction(5, kDrainedSuction), 1e-6);
  EXPECT_LT(m->theta[1][1][6], 0.4f * 0.9995f);
  EXPECT_NEAR(m->baseflow[1][1], 40.0 * std::exp(distanceBefore / 4.0), 1e-4);
  EXPECT_NEAR(columnWater(*m, soil, 1, 1) - before, -m->baseflow[1][1], 1e-3);
}

// Tile drains at 0.35 m, 5 m apart, on cells of 100 m: the drains could take far
// more than the layer gives, so the limiter and the correction cut the drain
// layer's interflow. With no sloping interflow (drainage density 0) all
// interflow is what the drains carry: "drainage_flow" equals it every step.
TEST(UnsatStep, DrainageFlow_WhatTheDrainsCarryAfterTheCuts) {
  for (int method : {2, 3}) {
    SCOPED_TRACE("method " + std::to_string(method));
    UnsatBasin b({{1, 1}});
    defaultRatio(b);
    for (int l = 1; l <= 10; ++l) b.soils[1].ksat[static_cast<std::size_t>(l)] = 2e-5;
    b.add("drainage_depth", 0.35f);
    b.add("drainage_distance", 5.0f);
    FloatMatrix& rain = poolGrid(b, "precipitation");
    UnsatOptions o;
    o.method = method;
    o.drainage = 1;
    o.iniGwLevel = "1.5";
    if (method == 3) o.tail = "300 minimum step\nsub.sta 0\nsubsteps.bin\n0\n";
    auto m = b.build(test::unsatSection(o, "1 1", "2\n1\n0\n4\n0.05\n0.1\n"));
    ASSERT_EQ(b.err, 0) << b.out.str();
    ASSERT_GE(m->drainageLevel[1][1], 1.0f);
    double drained = 0.0, lateral = 0.0;
    for (int t = 0; t < 240; ++t) {
      rain.fill(t % 24 < 3 ? 6.0f : 0.0f);
      m->ComputeSoilColumns(t % 24, 1 + t / 24, 5, 1995);
      for (int c = 1; c <= 2; ++c) {
        ASSERT_NEAR(m->drainageFlow[1][c], m->interflow[1][c], 1e-5) << "step " << t;
        drained += m->drainageFlow[1][c];
        lateral += m->interflow[1][c];
      }
    }
    EXPECT_GT(drained, 1.0);
  }
}

// Deep roots over a table near the foot of a ten-layer soil, in daily steps
// through wet and dry weeks: every layer of every step stays within
// [theta_res, theta_sat], and the column's water balance closes.
TEST(UnsatStep, DeepRootsOverAShallowTable_EveryLayerStaysWithinItsBounds) {
  struct Case {
    const char* name;
    int method;
    float rootDepth;     // [m]
    double thickness;    // of every layer [m]
    const char* iniGwLevel;
  };
  const Case cases[] = {
      {"1.3 m roots, 0.15 m layers", 2, 1.3f, 0.15, "1.1"},
      {"1.5 m roots, 0.15 m layers, sub-steps", 3, 1.5f, 0.15, "1.1"},
      {"1.3 m roots, 0.2 m layers", 2, 1.3f, 0.2, "1.3"},
      {"2 m roots through the whole column", 2, 2.0f, 0.15, "1.6"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    UnsatBasin b({{1, 1}, {1, 1}});
    SoilType& soil = b.soils[1];
    soil.maxratio = 1000.0;
    for (int l = 0; l <= 10; ++l) {
      soil.thickness[static_cast<std::size_t>(l)] = k.thickness;
      soil.ksat[static_cast<std::size_t>(l)] = l <= 2 ? 2e-5 : 3e-6;
    }
    poolGrid(b, "root_depth1").fill(k.rootDepth);
    poolGrid(b, "landuse1").fill(1.0f);
    poolGrid(b, "vegetation_coverage_degree1").fill(0.9f);
    poolGrid(b, "slope_angle").fill(5.0f);
    ForcingGrids f(b);
    auto& [rain, pot, pot0, evap, transpiration, evaporation] = f;
    UnsatOptions o;
    o.method = k.method;
    o.iniGwLevel = k.iniGwLevel;
    if (k.method == 3) o.tail = "3600 minimum step\nsub.sta 0\nsubsteps.bin\n0\n";
    std::string section = test::unsatSection(o, "1 1", values(0.3));
    section.replace(section.find("\n60 step\n"), 9, "\n1440 step\n");
    auto m = b.build<StepModule>(section);
    ASSERT_EQ(b.err, 0) << b.out.str();
    const std::vector<LanduseClass> classes = grassland();
    m->useLanduse(classes);
    const int L = m->maxLayers;
    int outside = 0;
    double worst = 0.0;
    for (int day = 0; day < 60; ++day) {
      for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 2; ++c) {
          // Wet spells of 4 days in every 10, 8-38 mm a day, shifted per cell.
          const int phase = (day + 3 * (r * 2 + c)) % 10;
          rain[r][c] = phase < 4 ? static_cast<float>(8.0 + 10.0 * phase) : 0.0f;
          pot[r][c] = pot0[r][c] = 4.5f;
          evap[r][c] = 1.0f;
        }
      std::vector<double> before;
      for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 2; ++c) before.push_back(columnWater(*m, soil, r, c));
      transpiration.fill(0.0f);
      evaporation.fill(0.0f);
      m->ComputeSoilColumns(0, 1 + day % 28, 5 + day / 28, 1995);
      std::size_t i = 0;
      for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 2; ++c, ++i) {
          for (int l = 1; l <= L; ++l) {
            const std::size_t u = static_cast<std::size_t>(l);
            const double t = m->theta[r][c][l];
            const double over = std::max(t - soil.theta_sat[u], soil.theta_res[u] - t);
            if (over > 1e-6) {
              ++outside;
              worst = std::max(worst, over);
              ADD_FAILURE() << "day " << day << " cell " << r << "," << c << " layer " << l << " theta " << t << " G " << m->groundwaterLevel[r][c] << " rain " << rain[r][c];
            }
          }
          const double change = columnWater(*m, soil, r, c) - before[i];
          const double in = static_cast<double>(m->totalInfiltration[r][c]) + m->macroporeInfiltration[r][c];
          const double out = static_cast<double>(transpiration[r][c]) + evaporation[r][c] + m->interflow[r][c] +
                              m->baseflow[r][c];
          ASSERT_NEAR(change, in - out, 1e-3) << "day " << day << " cell " << r << "," << c;
          ASSERT_NEAR(rain[r][c], in + m->directflow[r][c], 1e-3) << "day " << day;
        }
      if (outside > 20) break;
    }
    EXPECT_EQ(outside, 0) << "worst by " << worst;
    // The roots reached below the table.
    EXPECT_GT(m->rootGrid[1][1], 1000.0f * 1.2f);
  }
}

}  // namespace
}  // namespace tarnu
