// Surface routing step: mass conservation of the passes (also when outflows
// are clipped and across sub-basin borders), passes that reuse their
// velocities against passes that recompute them, the travel-time zones and
// linear stores, and thread-count independence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "control/landuse_class.h"
#include "control/tracer_info.h"
#include "framework/errors.h"
#include "runoff/surfrout_fixture.h"
#include "support/thread_compare.h"

namespace tarnu {
namespace {

using test::SurfaceRoutingBasin;
using test::SurfaceRoutingSection;

// The module as where the shares follow the water surface: new shares and
// velocities in every pass, which with fixed shares only repeat the first pass's.
class VelocitiesInEveryPass : public surfaceroutingclass {
public:
  using surfaceroutingclass::surfaceroutingclass;

protected:
  bool sharesFollowTheWater() const override { return true; }
};

struct RoutedSteps {
  std::vector<float> cells;  // grids, stacks and Qg after the steps
  int passes = 0, velocityPasses = 0, moves = 0;
};

// A 20 x 20 plane falling south by 0.5 m a row on 100 m cells, river cells in row 15,
// the last column another sub-basin; every cell starts with 5 mm of surface water.
class SurfaceRoutingPlane : public SurfaceRoutingBasin {
protected:
  int rowCount() const override { return 20; }
  int columnCount() const override { return 20; }

  void SetUp() override {
    SurfaceRoutingBasin::SetUp();
    addSoilGrids();
    FloatMatrix& z = grid("[elevation_model]");
    for (int r = 1; r <= nRows; ++r)
      for (int c = 1; c <= nCols; ++c) z[r][c] = 100.0f - 0.5f * static_cast<float>(r) + 0.01f * static_cast<float>(c % 3);
    for (int c = 1; c <= nCols; ++c) {
      grid("river_depth")[15][c] = 1.0f;
      grid("river_width")[15][c] = 2.0f;
    }
  }

  std::unique_ptr<surfaceroutingclass> ready(const SurfaceRoutingSection& s) {
    auto m = buildOk(s);
    int err = 0;
    m->InitTracers(err, 0, nullptr, nullptr, 0);
    EXPECT_EQ(err, 0) << out.str();
    return m;
  }

  // Surface water of the basin [m3] in the grid of mm per cell, each cell of
  // 100 m x 100 m times its "RelCellArea" where the pool holds one.
  double volumeOf(const FloatMatrix& mm, bool riversOnly) const {
    const int weights = pool.indexOf("RelCellArea");
    double v = 0.0;
    for (int r = 1; r <= nRows; ++r)
      for (int c = 1; c <= nCols; ++c) {
        const double area = 100.0 * 100.0 * (weights > 0 ? (*pool[weights].grid)[r][c] : 1.0f);
        if (!riversOnly || r == 15) v += mm[r][c] / 1000.0 * area;
      }
    return v;
  }

  // The table of one tracer (entry 1), its files in the scratch folder.
  std::vector<TracerInfo> oneTracer() const {
    std::vector<TracerInfo> table(2);
    table[1].name = "chl";
    table[1].path = dir.file("");
    table[1].statExt = "sta";
    table[1].gridExt = "grd";
    table[1].maxConc = 10.0;
    return table;
  }

  // Three hourly steps from an empty surface, rain(step) before each: the grids,
  // the stacks and Qg after them, and the passes of the last step.
  template <class Module>
  RoutedSteps routeThreeSteps(const SurfaceRoutingSection& s, const std::vector<TracerInfo>& tracers,
                              const std::function<void(int)>& rain) {
    fill("SurfStorSiltingUp", 0.0f);
    auto m = buildOk<Module>(s);
    int err = 0;
    const int count = tracers.empty() ? 0 : static_cast<int>(tracers.size()) - 1;
    // A shared store of the surface water's load keeps what an earlier run left there.
    for (int t = 1; t <= count; ++t) {
      const std::string store = "concstor_tracer_" + std::to_string(t) + "_SiltingUpModel";
      if (has(store)) fill(store, 0.0f);
    }
    m->InitTracers(err, count, count > 0 ? tracers.data() : nullptr, nullptr, 0);
    EXPECT_EQ(err, 0) << out.str();
    for (int step = 0; step < 3; ++step) {
      rain(step);
      m->RunTimeStep(step, 1, 5, 2001);
    }
    RoutedSteps r;
    test::appendCells(r.cells, {m->surfaceStorage, m->directflow, &m->totalInput.grid, m->qIn.grid, m->qOut.grid},
                      nRows, nCols);
    for (int t = 1; t <= count; ++t) {
      const auto tt = static_cast<std::size_t>(t);
      test::appendCells(r.cells, {m->directflowConc[tt], m->siltingUpConc[tt], &m->tracerBlocks[tt].concFluxGrid}, nRows,
                        nCols);
    }
    for (const RoutingStack* st : {&m->velocityStack, &m->fluxesStack, &m->weightsStack})
      for (int rr = 1; rr <= nRows; ++rr)
        for (int c = 1; c <= nCols; ++c)
          for (int k = 0; k < kStackValues; ++k) r.cells.push_back(st->values[rr][c][k]);
    for (int t = 0; t <= count; ++t)
      for (std::size_t j = 1; j <= 2; ++j) r.cells.push_back(m->Qg[t][j]);
    r.passes = m->lastPassCount;
    r.velocityPasses = m->lastVelocityPasses;
    r.moves = m->lastMovePasses;
    m->ReleaseTracers();
    m->ReleaseMemory();
    return r;
  }

  void expectBalance(const SurfaceRoutingSection& s, const std::vector<TracerInfo>& tracers = {}) {
    auto m = buildOk(s);
    int err = 0;
    const int count = tracers.empty() ? 0 : static_cast<int>(tracers.size()) - 1;
    m->InitTracers(err, count, count > 0 ? tracers.data() : nullptr, nullptr, 0);
    EXPECT_EQ(err, 0) << out.str();
    fill("directflow", 5.0f);
    const double initial = volumeOf(grid("directflow"), false);
    m->RunTimeStep(0, 1, 5, 2001);
    const double river = volumeOf(grid("directflow"), true);
    const double left = volumeOf(grid("SurfStorSiltingUp"), false);
    EXPECT_GT(m->lastPassCount, 0);
    EXPECT_GT(river, 20 * 50.0 + 10.0);  // more than the river row's own water [m3]
    // Every cell sends only to model cells: what crosses into sub-basin 2 stays in the basin.
    EXPECT_EQ(m->lostWater, 0.0);
    // initial storage = river direct flow + storage left [m3], to float rounding.
    EXPECT_NEAR(initial, river + left, 1e-5 * initial);
    for (int r = 1; r <= nRows; ++r)
      for (int c = 1; c <= nCols; ++c) {
        EXPECT_GE(grid("SurfStorSiltingUp")[r][c], 0.0f);
        EXPECT_TRUE(std::isfinite(grid("SurfStorSiltingUp")[r][c]));
      }
    m->ReleaseTracers();
    m->ReleaseMemory();
  }
};

TEST_F(SurfaceRoutingPlane, WaterIsConserved) { expectBalance({}); }

TEST_F(SurfaceRoutingPlane, WaterIsConservedWithSubStepsThatDoNotDivideTheStep) {
  SurfaceRoutingSection s;
  s.maxSubStep = "700";
  expectBalance(s);
}

// Cells of areas from 0.8 cell sizes squared in the first row to 1.2 in the
// last ("RelCellArea", as where the cells are not square): what a cell sends
// its neighbour receives in m3, so the volume over the cells' areas is kept,
// by the passes of plain water and by those that carry a tracer.
TEST_F(SurfaceRoutingPlane, CellsOfDifferentAreas_KeepTheVolumeOverTheirAreas) {
  add("RelCellArea", 1.0f);
  for (int r = 1; r <= nRows; ++r)
    for (int c = 1; c <= nCols; ++c)
      grid("RelCellArea")[r][c] = 0.8f + 0.4f * static_cast<float>(r - 1) / static_cast<float>(nRows - 1);
  add("_CONC_QD_1_", 1.0f);
  add("_CONC_QI_1_", 0.0f);
  for (bool tracer : {false, true}) {
    SCOPED_TRACE(tracer ? "with a tracer" : "water only");
    fill("SurfStorSiltingUp", 0.0f);
    expectBalance({}, tracer ? oneTracer() : std::vector<TracerInfo>{});
  }
}

// Every flow-path method, and sub-steps of 60 s (60 passes): the water is conserved.
TEST_F(SurfaceRoutingPlane, WaterIsConservedForEveryFlowPathMethod) {
  const struct {
    const char* method;
    const char* maxSubStep;
  } cases[] = {{"1", "60"}, {"2", "600"}, {"3", "600"}, {"3", "60"}, {"4", "600"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string("method ") + k.method + ", sub-step " + k.maxSubStep);
    SurfaceRoutingSection s;
    s.method = k.method;
    s.maxSubStep = k.maxSubStep;
    fill("SurfStorSiltingUp", 0.0f);
    fill("directflow", 0.0f);
    expectBalance(s);
  }
}

// Water that the shares send from sub-basin 1 over the border runs on in
// sub-basin 2's cells to its river cell, and leaves in sub-basin 2's runoff.
TEST_F(SurfaceRoutingPlane, WaterSentOverASubbasinBorder_RunsOnInTheNeighbouringSubbasin) {
  auto m = ready({});
  FloatMatrix& df = grid("directflow");
  df.fill(5.0f);
  for (int r = 1; r <= nRows; ++r) df[r][nCols] = 0.0f;  // sub-basin 2 starts dry
  const double initial = volumeOf(df, false);
  m->RunTimeStep(0, 1, 5, 2001);
  double arrived = 0.0;  // in sub-basin 2, on its cells and in its river cell [m3]
  for (int r = 1; r <= nRows; ++r)
    arrived += (grid("SurfStorSiltingUp")[r][nCols] + df[r][nCols]) / 1000.0 * 100.0 * 100.0;
  EXPECT_GT(arrived, 1.0);
  EXPECT_GT(df[15][nCols], 0.0f);
  EXPECT_GT(m->QD[0][2], 0.0f);
  EXPECT_EQ(m->lostWater, 0.0);
  EXPECT_NEAR(initial, volumeOf(df, true) + volumeOf(grid("SurfStorSiltingUp"), false), 1e-5 * initial);
  m->ReleaseTracers();
  m->ReleaseMemory();
}

// A glacier cell has no soil: the water that runs onto it over the border leaves
// with the glacier sub-basin's runoff in the step, beside its glacier stores'
// outflow, instead of staying on the cell for a soil that would never take it.
TEST_F(SurfaceRoutingPlane, WaterRunningOntoGlacierCells_LeavesWithTheGlacierSubbasin) {
  auto m = ready({});
  FloatMatrix ice = FloatMatrix::allocate(out, nRows, nCols, "row\n");
  ice.fill(kNodata);
  for (int r = 1; r <= nRows; ++r) ice[r][nCols] = 1.0f;  // sub-basin 2 is all glacier
  FloatMatrix unsatQg = FloatMatrix::allocate(out, 0, 2, "row\n");
  unsatQg.fill(0.0f);
  unsatQg[0][2] = 7.25f;  // [mm] the glacier stores' outflow of the step
  const std::vector<int> glacier = {0, 0, 1};
  m->SetGlacierRunoff(&unsatQg, &glacier, &ice);
  FloatMatrix& df = grid("directflow");
  df.fill(5.0f);
  for (int r = 1; r <= nRows; ++r) df[r][nCols] = 0.0f;  // the glacier's soil gives nothing
  const double initial = volumeOf(df, false);
  m->RunTimeStep(0, 1, 5, 2001);
  double taken = 0.0;  // [m3]
  for (int r = 1; r <= nRows; ++r) {
    EXPECT_EQ(grid("SurfStorSiltingUp")[r][nCols], 0.0f) << r;
    taken += df[r][nCols] / 1000.0 * 100.0 * 100.0;
  }
  EXPECT_GT(taken, 1.0);
  // Sub-basin 2 is one column of 20 cells of 1 ha.
  EXPECT_NEAR(m->Qg[0][2], 7.25 + taken / (nRows * 100.0 * 100.0) * 1000.0, 1e-5);
  double river = 0.0;
  for (int c = 1; c < nCols; ++c) river += df[15][c] / 1000.0 * 100.0 * 100.0;
  EXPECT_NEAR(initial, river + taken + volumeOf(grid("SurfStorSiltingUp"), false), 1e-5 * initial);
  m->ReleaseTracers();
  m->ReleaseMemory();
}

TEST_F(SurfaceRoutingPlane, SameBitsAtOneAndFourThreads) {
  auto run = [&] {
    auto m = ready({});
    std::vector<float> all;
    for (int step = 0; step < 3; ++step) {
      fill("directflow", 2.0f + static_cast<float>(step));
      m->RunTimeStep(step, 1, 5, 2001);
    }
    test::appendCells(all, {&grid("SurfStorSiltingUp"), &grid("directflow"), &grid("SurfaceRoutingTotalInput")},
                      nRows, nCols);
    for (int r = 1; r <= nRows; ++r)
      for (int c = 1; c <= nCols; ++c)
        for (int k = 0; k < 10; ++k) {
          all.push_back(m->velocityStack.values[r][c][k]);
          all.push_back(m->fluxesStack.values[r][c][k]);
        }
    all.push_back(m->Qg[0][1]);
    m->ReleaseTracers();
    m->ReleaseMemory();
    return all;
  };
  test::expectSameBits(test::atThreads(1, run), test::atThreads(4, run));
}

// Residue cover and stem diameter by the land use's date: a class whose
// look-up is the same in every cell (its fix points shift alike over the
// plane's 90-100 m) routes the same bits as that class evaluated cell by cell
// (the same record as a phenology class that never starts, which no cell
// shares); a fix point that a cell's altitude shifts out of the year stops the
// step with its code and message at any thread count.
TEST_F(SurfaceRoutingPlane, LanduseDateValues_SameBitsAsEveryCellsOwnLookUp_AndAFailingCellStopsTheStep) {
  const auto record = [](int cultivation, float altDep) {
    LanduseClass l(1);
    l.method = kLanduseVariableDayCount;
    l.fixPointCount = 3;
    l.JulDays = {300 - 366, 100, 200, 300};
    l.AltDep = {altDep, altDep, altDep, altDep};
    l.SR_ResidCovrg = {0.2f, 0.05f, 0.4f, 0.2f};
    l.SR_StemDiameter = {0.004f, 0.002f, 0.008f, 0.004f};
    l.SR_cultivation = cultivation;
    l.SR_K_ST = 12.0f;
    l.SR_rough_coeff1 = {0.0f, 3.0f, 0.4f, 0.5f};
    l.SR_rough_coeff2 = {0.0f, 5.0f, 0.3f, 0.6f};
    l.SR_CropDistX = 0.2f;
    l.SR_CropDistY = 0.3f;
    l.SR_C_WR = 1.5f;
    l.startFixPointIndex = -1;
    return l;
  };
  const auto routed = [&](const LanduseClass& l, int threads) {
    landuse.assign(2, l);
    landuse[0] = LanduseClass(1);
    return test::atThreads(threads, [&] {
      auto m = ready({});
      std::vector<float> all;
      for (int step = 0; step < 2; ++step) {
        fill("directflow", 60.0f);
        m->RunTimeStep(step, 10 + step, 5, 2001);  // days 130 and 131
      }
      test::appendCells(all, {&grid("SurfStorSiltingUp"), &grid("directflow")}, nRows, nCols);
      for (int r = 1; r <= nRows; ++r)
        for (int c = 1; c <= nCols; ++c)
          for (int k = 0; k < 10; ++k) all.push_back(m->velocityStack.values[r][c][k]);
      m->ReleaseTracers();
      m->ReleaseMemory();
      return all;
    });
  };
  for (const int cultivation : {kConserving, kNonconserving}) {
    SCOPED_TRACE(cultivation);
    const LanduseClass alike = record(cultivation, 0.025f);  // -7 days on the whole plane
    LanduseClass ownLookUp = alike;
    ownLookUp.method = kLanduseDynamicPhenology1;
    ASSERT_TRUE(alike.SameValueAtAltitudes(alike.SR_ResidCovrg, 90.0f, 100.0f));
    ASSERT_FALSE(ownLookUp.SameValueAtAltitudes(ownLookUp.SR_ResidCovrg, 90.0f, 100.0f));
    const std::vector<float> once = routed(alike, 1);
    test::expectSameBits(once, routed(ownLookUp, 1));
    test::expectSameBits(once, routed(ownLookUp, 4));
    // The values reach the friction: the class without a cover or stems routes otherwise.
    EXPECT_NE(once, routed(record(kOtherCultivation, 0.025f), 1));
  }
  // The plane raised by 500.5 m and day 347 shifted by 0.1 day/m: 367 in the
  // top row (600 m), 366 below; the lowest cell's look-up does not fail.
  FloatMatrix& z = grid("[elevation_model]");
  for (int r = 1; r <= nRows; ++r)
    for (int c = 1; c <= nCols; ++c) z[r][c] += 500.5f;
  LanduseClass late = record(kConserving, 0.1f);
  late.JulDays = {347 - 366, 100, 200, 347};
  late.SR_ResidCovrg = {0.2f, 0.2f, 0.2f, 0.2f};  // the same value at every altitude where none fails
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    out.str("");
    landuse.assign(2, late);
    landuse[0] = LanduseClass(1);
    const int code = test::atThreads(threads, [&] {
      auto m = ready({});
      fill("directflow", 60.0f);
      const int thrown = test::thrownCode([&] { m->RunTimeStep(0, 10, 5, 2001); });
      m->ReleaseTracers();
      m->ReleaseMemory();
      return thrown;
    });
    EXPECT_EQ(code, kErrLanduseShiftedDay);
    EXPECT_NE(out.str().find("\n---ERROR--\naltitude correction resulted in a Julian day of 367 for fix point 3 "
                             "(JD should be between 1 and 366)\n"),
              std::string::npos)
        << out.str();
  }
  for (int r = 1; r <= nRows; ++r)
    for (int c = 1; c <= nCols; ++c) z[r][c] -= 500.5f;
  landuse.clear();
}

// Every cell a river cell: the water stays where it falls and only the zones delay it.
class SurfaceRoutingZones : public SurfaceRoutingBasin {
protected:
  void SetUp() override {
    SurfaceRoutingBasin::SetUp();
    addSoilGrids();
    fill("river_depth", 1.0f);
    fill("river_width", 1.0f);
    for (int r = 1; r <= nRows; ++r) {
      grid("flow_times")[r][2] = 2.0f;
      grid("flow_times")[r][3] = 2.0f;
    }
  }
};

TEST_F(SurfaceRoutingZones, OneStepPulse_LeavesInStepsOneAndTwo_ThroughTheLinearStore) {
  auto m = buildOk();
  int err = 0;
  m->InitTracers(err, 0, nullptr, nullptr, 0);
  ASSERT_EQ(err, 0) << out.str();
  double kelsqd[3] = {0.0, 120.0, 120.0};  // [min]
  m->SetKelsqd(kelsqd);
  FloatMatrix baseflow = FloatMatrix::allocate(out, 0, 2, "row\n");
  baseflow.fill(0.5f);
  m->SetQBb(&baseflow);
  const float a = std::exp(-60.0f / 120.0f);
  // Sub-basin 1: 3 cells of zone 1, 6 of zone 2; 10 mm in the first step only.
  const double expectedQD[] = {30.0 / 9.0, 60.0 / 9.0, 0.0};
  double sum = 0.0, stored = 0.0;
  for (int step = 0; step < 3; ++step) {
    fill("directflow", step == 0 ? 10.0f : 0.0f);
    m->RunTimeStep(step, 1, 5, 2001);
    EXPECT_NEAR(m->QD[0][1], expectedQD[step], 1e-5) << step;
    stored = (1.0f - a) * static_cast<float>(expectedQD[step]) + a * static_cast<float>(stored);
    EXPECT_NEAR(m->QDd[0][1], stored, 1e-5) << step;
    EXPECT_NEAR(m->Qg[0][1], m->QDd[0][1] + m->QIi[0][1] + 0.5f, 1e-6);
    sum += m->QD[0][1];
  }
  EXPECT_NEAR(sum, 10.0, 1e-5);  // sum of w * directflow / sum of w
  m->ReleaseTracers();
  m->ReleaseMemory();
}

// Sub-basins whose cells take turns along the rows, weights and direct flows of
// very different size, so that any other order of additions changes the sums:
// every zone's sums hold the bits of adding its cells in row-major order, at
// one thread and at four.
TEST_F(SurfaceRoutingZones, GatheredZonesAddEachSubbasinsCellsInRowOrderAtAnyThreadCount) {
  const float zones[3][4] = {{1, 2, 1, 1}, {2, 1, 2, 2}, {1, 1, 2, 1}};
  const auto value = [](int r, int c) {
    return static_cast<float>(((r * 7 + c * 3) % 5 + 1) * ((r + c + 1) % 5 == 0 ? 1e8 : 0.37));
  };
  const auto weight = [](int r, int c) { return 0.1f + 0.07f * static_cast<float>((r * 4 + c) % 9); };
  add("RelCellArea", 1.0f);
  for (int r = 1; r <= nRows; ++r)
    for (int c = 1; c <= nCols; ++c) {
      grid("[zone_grid]")[r][c] = zones[r - 1][c - 1];
      grid("RelCellArea")[r][c] = weight(r, c);
    }
  const auto run = [&] {
    auto m = buildOk();
    int err = 0;
    m->InitTracers(err, 0, nullptr, nullptr, 0);
    EXPECT_EQ(err, 0) << out.str();
    for (int r = 1; r <= nRows; ++r)
      for (int c = 1; c <= nCols; ++c) grid("directflow")[r][c] = value(r, c);
    m->RunTimeStep(0, 1, 5, 2001);
    std::vector<double> sums;
    for (std::size_t j = 1; j <= 2; ++j)
      for (std::size_t z = 1; z <= 2; ++z) sums.push_back(m->zoneFZT_QD[0][j][z].sx);
    m->ReleaseTracers();
    m->ReleaseMemory();
    return sums;
  };
  std::vector<double> expected;
  for (int j = 1; j <= 2; ++j)
    for (int z = 1; z <= 2; ++z) {
      double sx = 0.0;
      for (int r = 1; r <= nRows; ++r)
        for (int c = 1; c <= nCols; ++c) {
          const int zone = c == 2 || c == 3 ? 2 : 1;
          if (zones[r - 1][c - 1] == static_cast<float>(j) && zone == z)
            sx += static_cast<double>(weight(r, c)) * value(r, c);
        }
      expected.push_back(sx);
    }
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const std::vector<double> got = test::atThreads(threads, run);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], expected[k]) << "sums " << k;
  }
}

// A glacier sub-basin's runoff leaves through the snow module's glacier stores, which
// write it into the unsaturated zone's Qg: surface routing passes it on instead of
// dropping it, and the other sub-basin keeps its own.
TEST_F(SurfaceRoutingZones, GlacierSubbasin_TakesTheRunoffOfTheGlacierStores) {
  auto m = buildOk();
  int err = 0;
  m->InitTracers(err, 0, nullptr, nullptr, 0);
  ASSERT_EQ(err, 0) << out.str();
  FloatMatrix baseflow = FloatMatrix::allocate(out, 0, 2, "row\n");
  baseflow.fill(0.5f);
  m->SetQBb(&baseflow);
  FloatMatrix unsatQg = FloatMatrix::allocate(out, 0, 2, "row\n");
  unsatQg.fill(0.0f);
  unsatQg[0][2] = 7.25f;  // [mm] the glacier stores' outflow of the step
  const std::vector<int> glacier = {0, 0, 1};
  m->SetGlacierRunoff(&unsatQg, &glacier);
  fill("directflow", 4.0f);
  m->RunTimeStep(1, 1, 5, 2001);
  EXPECT_FLOAT_EQ(m->Qg[0][2], 7.25f);
  EXPECT_NEAR(m->Qg[0][1], m->QDd[0][1] + m->QIi[0][1] + 0.5f, 1e-6);
  EXPECT_GT(m->QDd[0][1], 0.0f);
  m->ReleaseTracers();
  m->ReleaseMemory();
}

}  // namespace
}  // namespace tarnu

namespace tarnu {
namespace {

// With fixed shares (method 1) the velocities of a step's first pass hold for
// all its passes. With a tracer each pass still moves what it carries, over the
// cells that took part in the first pass: the same bits as passes that
// recompute the velocities over every cell.
TEST_F(SurfaceRoutingPlane, FixedSharesWithATracer_SameBitsAsVelocitiesInEveryPass) {
  add("_CONC_QD_1_", 0.0f);
  add("_CONC_QI_1_", 0.0f);
  add("concstor_tracer_1_SiltingUpModel", 0.0f);  // the silting-up module's, shared by both runs
  const std::vector<TracerInfo> table = oneTracer();
  // Rain on the north-west of the basin, none in the second step, on the north-east
  // in the third: most cells neither hold water nor receive any in some step, and
  // some that moved water in the first step move none in the last.
  const auto rain = [&](int step) {
    FloatMatrix& df = grid("directflow");
    df.fill(0.0f);
    const int west = step == 0 ? 1 : 12;
    for (int r = 1; r <= 8; ++r)
      for (int c = west; c <= west + 7 && step != 1; ++c) df[r][c] = 2.0f + static_cast<float>(step);
    FloatMatrix& conc = grid("_CONC_QD_1_");
    for (int r = 1; r <= nRows; ++r)
      for (int c = 1; c <= nCols; ++c) conc[r][c] = static_cast<float>((r * 7 + c * 3 + step) % 5);
  };
  // Sub-steps of the usual choice; one pass of the whole step; passes of 700 s, the last overshooting.
  const struct {
    const char* minSubStep;
    const char* maxSubStep;
    bool onePass;
  } cases[] = {{"10", "600", false}, {"3600", "3600", true}, {"10", "700", false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string("sub-steps ") + k.minSubStep + " to " + k.maxSubStep);
    SurfaceRoutingSection s;
    s.minSubStep = k.minSubStep;
    s.maxSubStep = k.maxSubStep;
    const RoutedSteps once = test::atThreads(1, [&] { return routeThreeSteps<surfaceroutingclass>(s, table, rain); });
    const RoutedSteps every = test::atThreads(1, [&] { return routeThreeSteps<VelocitiesInEveryPass>(s, table, rain); });
    if (k.onePass)
      EXPECT_EQ(every.passes, 1);
    else
      EXPECT_GT(every.passes, 2);
    EXPECT_EQ(every.velocityPasses, every.passes);
    EXPECT_EQ(once.velocityPasses, 1);
    EXPECT_EQ(once.moves, once.passes);
    test::expectSameBits(once.cells, every.cells);
    // Each thread takes a band of rows through the passes: the same bits with bands
    // sweeping both ways (2, 4, 7 threads), down to bands of one row or none (25 on 20 rows).
    for (int threads : {2, 4, 7, 25}) {
      SCOPED_TRACE(threads);
      const RoutedSteps team =
          test::atThreads(threads, [&] { return routeThreeSteps<surfaceroutingclass>(s, table, rain); });
      test::expectSameBits(once.cells, team.cells);
    }
  }
}

// Fixed shares come from the terrain once; a grid read again (periodic grids,
// a coupled run's external grids) may be the elevations, and the module told so
// takes its shares afresh: the same bits as one taking them in every step, and
// not those of a module left with the old terrain's shares.
TEST_F(SurfaceRoutingPlane, FixedSharesAfterTheGridsWereReadAgain_ComeFromTheNewTerrain) {
  FloatMatrix& z = grid("[elevation_model]");
  std::vector<float> start;
  test::appendCells(start, {&z}, nRows, nCols);
  const auto restore = [&] {
    std::size_t i = 0;
    for (int r = 1; r <= nRows; ++r)
      for (int c = 1; c <= nCols; ++c) z[r][c] = start[i++];
  };
  const auto run = [&](int told) {  // 0: never told, 1: told after the change, 2: told before every step
    restore();
    auto m = ready({});
    for (int step = 0; step < 3; ++step) {
      if (step == 1) {
        // The northern half now falls towards the east as well.
        for (int r = 1; r <= 10; ++r)
          for (int c = 1; c <= nCols; ++c) z[r][c] -= 0.4f * static_cast<float>(c);
        if (told == 1) m->GridsReadAgain();
      }
      if (told == 2) m->GridsReadAgain();
      fill("directflow", 2.0f + static_cast<float>(step));
      m->RunTimeStep(step, 1, 5, 2001);
    }
    std::vector<float> all;
    test::appendCells(all, {&grid("SurfStorSiltingUp"), &grid("directflow")}, nRows, nCols);
    for (int r = 1; r <= nRows; ++r)
      for (int c = 1; c <= nCols; ++c)
        for (int k = 0; k < kStackValues; ++k) all.push_back(m->weightsStack.values[r][c][k]);
    m->ReleaseTracers();
    m->ReleaseMemory();
    return all;
  };
  const std::vector<float> everyStep = run(2);
  test::expectSameBits(run(1), everyStep);
  EXPECT_NE(run(0), everyStep);
  restore();
}

// Where the shares follow the water surface (methods 3 and 4) every pass takes
// new shares and velocities from the depths the pass before left, and each
// thread takes a band of rows through the passes in waves: a row that ran ahead
// of the rows next to it would read their depths, discharges or concentrations
// of another pass. The same bits at every thread count, with and without a
// tracer, down to bands of one row or none (25 threads on 20 rows).
TEST_F(SurfaceRoutingPlane, SharesFollowingTheWater_SameBitsAtEveryThreadCount) {
  add("_CONC_QD_1_", 0.0f);
  add("_CONC_QI_1_", 0.0f);
  add("concstor_tracer_1_SiltingUpModel", 0.0f);
  // Rain on the north-west, none, then on the north-east: the water surface and
  // with it the shares change from pass to pass and from step to step.
  const auto rain = [&](int step) {
    FloatMatrix& df = grid("directflow");
    df.fill(0.0f);
    const int west = step == 0 ? 1 : 12;
    for (int r = 1; r <= 8; ++r)
      for (int c = west; c <= west + 7 && step != 1; ++c) df[r][c] = 40.0f + 5.0f * static_cast<float>(step);
    FloatMatrix& conc = grid("_CONC_QD_1_");
    for (int r = 1; r <= nRows; ++r)
      for (int c = 1; c <= nCols; ++c) conc[r][c] = static_cast<float>((r * 7 + c * 3 + step) % 5);
  };
  const std::vector<TracerInfo> withTracer = oneTracer();
  const struct {
    const char* method;
    bool tracer;
  } cases[] = {{"3", true}, {"3", false}, {"4", true}, {"4", false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string("method ") + k.method + (k.tracer ? " with a tracer" : " without tracers"));
    SurfaceRoutingSection s;
    s.method = k.method;
    const std::vector<TracerInfo> tracers = k.tracer ? withTracer : std::vector<TracerInfo>{};
    const RoutedSteps one = test::atThreads(1, [&] { return routeThreeSteps<surfaceroutingclass>(s, tracers, rain); });
    EXPECT_GT(one.passes, 2);
    EXPECT_EQ(one.velocityPasses, one.passes);
    EXPECT_EQ(one.moves, one.passes);
    for (int threads : {2, 4, 7, 25}) {
      SCOPED_TRACE(threads);
      const RoutedSteps team =
          test::atThreads(threads, [&] { return routeThreeSteps<surfaceroutingclass>(s, tracers, rain); });
      EXPECT_EQ(team.passes, one.passes);
      test::expectSameBits(one.cells, team.cells);
    }
  }
}

// A load tracer (its direct flow and its surface store hold loads, conc * mm):
// 5 mm of new surface water everywhere at concentrations of 1 to 3, routed one
// step. Its mass is what the river cells' direct flow carries (their
// concentration times their water), what the travel-time zones took of it and
// what the cells' surface stores keep, together the mass that came (float
// rounding: 1e-5). The passes took the load for a concentration and the zones
// a river cell's concentration for its mass: rivers and stores held 1.42 times
// the mass that came, and the zones took 0.11 of what the rivers carried.
// A load the soils left in the store (their water did not come) stays there:
// the new water replaced it, and the store took the passes' concentration in
// its place, so 0.5 per cell was lost.
TEST_F(SurfaceRoutingPlane, ALoadTracersMass_LeavesWithTheRiversWaterOrStaysOnTheSurface) {
  add("_CONC_QD_1_", 0.0f);
  add("_CONC_QI_1_", 0.0f);
  add("concstor_tracer_1_SiltingUpModel", 0.0f);
  const std::vector<TracerInfo> table = oneTracer();
  auto m = buildOk(SurfaceRoutingSection{});
  int err = 0;
  m->InitTracers(err, 1, table.data(), nullptr, 0);
  ASSERT_EQ(err, 0) << out.str();
  for (const float residue : {0.0f, 0.5f}) {
    SCOPED_TRACE(residue);
    fill("directflow", 5.0f);
    fill("concstor_tracer_1_SiltingUpModel", residue);
    FloatMatrix& load = grid("_CONC_QD_1_");
    double came = 0.0;  // [conc * mm summed over the cells]
    for (int r = 1; r <= nRows; ++r)
      for (int c = 1; c <= nCols; ++c) {
        load[r][c] = 5.0f * static_cast<float>(1 + (r + c) % 3);
        came += load[r][c] + residue;
      }
    for (std::size_t j = 1; j < m->zoneFZT_QD[1].size(); ++j)
      for (FlowTimeZone& z : m->zoneFZT_QD[1][j]) z.sx = 0.0;
    m->RunTimeStep(0, 1, 5, 2001);
    ASSERT_EQ(m->lostWater, 0.0);
    double rivers = 0.0, kept = 0.0;
    for (int r = 1; r <= nRows; ++r)
      for (int c = 1; c <= nCols; ++c) {
        kept += (*m->siltingUpConc[1])[r][c];
        if (r == 15) rivers += static_cast<double>((*m->directflowConc[1])[r][c]) * grid("directflow")[r][c];
      }
    double zones = 0.0;  // the zones' sums weigh each cell by its relative area, 1 here
    for (std::size_t j = 1; j < m->zoneFZT_QD[1].size(); ++j)
      for (const FlowTimeZone& z : m->zoneFZT_QD[1][j]) zones += z.sx;
    EXPECT_GT(rivers, 0.05 * came);
    EXPECT_NEAR(rivers + kept, came, 1e-5 * came);
    EXPECT_NEAR(zones, rivers, 1e-5 * came);
  }
  m->ReleaseTracers();
  m->ReleaseMemory();
}

// Without tracers the passes of fixed shares come to two moves of water, all
// but the last pass and the last: the same to float rounding as every pass
// (60 of them) with its own move.
TEST_F(SurfaceRoutingPlane, FixedSharesWithoutTracers_TwoMovesGiveTheWaterOfEveryPass) {
  for (const char* method : {"1", "2"}) {
    SCOPED_TRACE(std::string("method ") + method);
    SurfaceRoutingSection s;
    s.method = method;
    s.maxSubStep = "60";
    const auto rain = [&](int step) { fill("directflow", 2.0f + static_cast<float>(step)); };
    const RoutedSteps twice = test::atThreads(1, [&] { return routeThreeSteps<surfaceroutingclass>(s, {}, rain); });
    const RoutedSteps every = test::atThreads(1, [&] { return routeThreeSteps<VelocitiesInEveryPass>(s, {}, rain); });
    EXPECT_EQ(every.passes, 60);
    EXPECT_EQ(every.moves, 60);
    EXPECT_EQ(twice.passes, 60);
    EXPECT_EQ(twice.velocityPasses, 1);
    EXPECT_EQ(twice.moves, 2);
    ASSERT_EQ(twice.cells.size(), every.cells.size());
    double worst = 0.0;  // [-] relative to the value, absolute below 1
    for (std::size_t i = 0; i < every.cells.size(); ++i)
      worst = std::max(worst, std::fabs(static_cast<double>(twice.cells[i]) - every.cells[i]) /
                                  std::max(1.0, std::fabs(static_cast<double>(every.cells[i]))));
    EXPECT_LT(worst, 2e-5);
    RecordProperty(std::string("largest relative difference, method ") + method, std::to_string(worst));
  }
}

// Water of one concentration everywhere keeps it however it is mixed on the way.
TEST_F(SurfaceRoutingPlane, TracerOfOneConcentration_ReachesTheRiverUnchanged) {
  add("_CONC_QD_1_", 1.0f);
  add("_CONC_QI_1_", 0.0f);
  std::vector<TracerInfo> table = oneTracer();
  table[1].evaporating = 1;  // the zones weight its concentration by the water
  auto m = buildOk({});
  int err = 0;
  m->InitTracers(err, 1, table.data(), nullptr, 0);
  ASSERT_EQ(err, 0) << out.str();
  EXPECT_FALSE(m->allSiltingUpTracerGridsFound);
  EXPECT_GT(pool.indexOf("concstor_tracer_1_SiltingUpModel"), 0);
  fill("directflow", 5.0f);
  m->RunTimeStep(0, 1, 5, 2001);
  for (int c = 1; c < nCols; ++c) EXPECT_NEAR(grid("_CONC_QD_1_")[15][c], 1.0f, 1e-4) << c;
  EXPECT_NEAR(m->QD[1][1], 1.0f, 1e-4);
  EXPECT_NEAR(m->Qg[1][1], m->QDd[1][1], 1e-4);  // no interflow, no baseflow
  m->ReleaseTracers();
  m->ReleaseMemory();
}

}  // namespace
}  // namespace tarnu
