// Groundwater flow step: isolated cells, a closed box, strips with fixed heads
// against their analytic profiles, leakage, the convergence test and relaxation.
#include <gtest/gtest.h>

#include <cmath>

#include "runoff/gwflow_fixture.h"

namespace tarnu {
namespace {

using test::AquiferLayer;
using test::GroundwaterBasin;
using test::GroundwaterSection;

class GroundwaterStep : public GroundwaterBasin {};

constexpr double kDt = 3600.0;  // [s]

TEST_F(GroundwaterStep, IsolatedCellWithFixedOutflow_BaseflowIsTheOutflowEveryStep) {
  setUpAquifer(3, 3, 1);
  onlyCellInModel(2, 2);
  const float q = 2e-6f;  // [m/s]
  grid("gw_boundary_fix_q_1")[2][2] = -q;
  auto m = buildOk();
  for (int step = 0; step < 5; ++step) {
    m->RunTimeStep(step, 1, 1, 2000);
    EXPECT_FLOAT_EQ(grid("baseflow")[2][2], q) << step;
    EXPECT_NEAR(head(*m, 1, 2, 2), 300.0 - q * kDt / 0.2, 1e-9);
  }
  m->ReleaseMemory();
}

TEST_F(GroundwaterStep, IsolatedCellOfTheLowerLayer_HeadRisesByInflowTimesStepOverStorage) {
  AquiferLayer layer;
  layer.storage = 1e-3f;
  setUpAquifer(3, 3, 2, 0.0f, layer);
  onlyCellInModel(2, 2);
  const float q = 1e-7f;
  grid("gw_boundary_fix_q_2")[2][2] = q;
  auto m = buildOk(GroundwaterSection{.layers = 2});
  double before = head(*m, 2, 2, 2);
  for (int step = 0; step < 4; ++step) {
    m->RunTimeStep(step, 1, 1, 2000);
    const double now = head(*m, 2, 2, 2);
    EXPECT_NEAR(now - before, q * kDt / static_cast<double>(1e-3f), 1e-9) << step;
    before = now;
  }
  m->ReleaseMemory();
}

// A cell whose head crosses its layer's top in a step gains or loses the water
// of both storages: the confined one above the top, the top layer's below.
// Hand values: layer 2 has its top at 290 m, storage 1e-3, the top layer 0.2.
TEST_F(GroundwaterStep, IsolatedCellOfTheLowerLayerCrossingItsTop_MovesTheWaterOfBothStorages) {
  struct Case {
    const char* name;
    double start;  // head of layer 2 [m]
    float q;       // fixed inflow [m/s]
    double end;    // [m]
  };
  // 1e-6 m/s over an hour is 3.6e-3 m of water: 1e-4 from the 0.1 m above the
  // top, 3.5e-3 from 0.0175 m below it; 2e-3 fill the 0.01 m below the top, the
  // other 1.6e-3 raise the head 1.6 m above it.
  const Case cases[] = {
      {"drained below the top", 290.1, -1e-6f, 290.0 - 3.5e-3 / 0.2},
      {"filled above the top", 289.99, 1e-6f, 290.0 + 1.6e-3 / 1e-3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    AquiferLayer layer;
    layer.storage = 1e-3f;
    setUpAquifer(3, 3, 2, -5.0f, layer);
    grid("gw_storage_coeff_1").fill(0.2f);
    onlyCellInModel(2, 2);
    grid("gw_boundary_fix_q_2")[2][2] = k.q;
    auto m = buildOk(GroundwaterSection{.maxError = "1e-9", .layers = 2});
    const GwLayer& g = m->layers[2];
    ASSERT_FLOAT_EQ(g.top.grid[2][2], 290.0f);
    headRef(*m, 2, 2, 2) = k.start;
    const double before = m->cellWaterVolume(2, 2, 2, k.start);
    m->RunTimeStep(1, 1, 1, 2000);
    EXPECT_NEAR(head(*m, 2, 2, 2), k.end, 1e-6);
    EXPECT_NEAR(m->cellWaterVolume(2, 2, 2, head(*m, 2, 2, 2)) - before, k.q * kDt * 100.0 * 100.0, 1e-6);
    m->ReleaseMemory();
  }
}

// A cell of a lower layer whose head crosses the layer's bottom in a step gives
// only the water it held above it, and one that rises from below stores only
// what fills it above it; the fixed head beside it gives or takes the same.
// Hand values: layer 2 is 0.5 m thin (top 290 m, bottom 289.5 m), the top
// layer's coefficient 0.01 serves its unconfined cells, k 1e-2 m/s, cells of
// 100 m, so 1 cm of head above the bottom holds 1 m3; the face conducts the
// harmonic mean of both cells' transmissivity, a dry side taking the other's.
TEST_F(GroundwaterStep, CellOfTheLowerLayerCrossingItsBottom_MovesOnlyTheWaterAboveIt) {
  struct Case {
    const char* name;
    double start;  // head of cell (2, 2) in layer 2 [m]
    float fixed;   // head of cell (2, 3) [m]
    double end;    // [m]
  };
  // Drained: 0.1 m above the bottom hold 10 m3; the face (1e-3 m2/s) lets them
  // go at 1e-3 (h - 280) 3600 = 10, h = 280 + 10 / 3.6. Filled from 0.1 m below:
  // 4e-3 m2/s (the wet side's 0.4 m) over an hour, 14.4 (289.9 - h) = 100 (h - 289.5).
  const Case cases[] = {
      {"drained below the bottom", 289.6, 280.0f, 280.0 + 10.0 / 3.6},
      {"filled from below the bottom", 289.4, 289.9f, 289.5 + 14.4 * 0.4 / 114.4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    AquiferLayer layer;
    layer.k = 1e-2f;
    layer.storage = 1e-3f;
    setUpAquifer(3, 3, 2, 0.0f, layer);
    grid("aquifer_thickness_2").fill(0.5f);
    grid("gw_storage_coeff_1").fill(0.01f);
    FloatMatrix& z = grid("[zone_grid]");
    for (int r = 1; r <= 3; ++r)
      for (int c = 1; c <= 3; ++c)
        if (r != 2 || c == 1) z[r][c] = kNodata;
    grid("gw_boundary_fix_h_2")[2][3] = k.fixed;
    auto m = buildOk(GroundwaterSection{.maxError = "1e-9", .layers = 2});
    headRef(*m, 2, 2, 2) = k.start;
    headRef(*m, 2, 2, 3) = k.fixed;
    const double before = m->cellWaterVolume(2, 2, 2, k.start);
    m->RunTimeStep(1, 1, 1, 2000);
    const double h = head(*m, 2, 2, 2);
    EXPECT_NEAR(h, k.end, 1e-5);  // the inputs are single precision
    const double fromFixedHead = m->eastFaceConductance(2, 2, 2) * (k.fixed - h) * kDt;  // [m3]
    EXPECT_NEAR(m->cellWaterVolume(2, 2, 2, h) - before, fromFixedHead, 1e-6);
    m->ReleaseMemory();
  }
}

TEST_F(GroundwaterStep, IsolatedCellWithoutStorage_KeepsItsHead) {
  AquiferLayer layer;
  layer.storage = 0.0f;
  setUpAquifer(3, 3, 1, -1.0f, layer);
  onlyCellInModel(2, 2);
  grid("gw_boundary_fix_q_1")[2][2] = -1e-6f;
  auto m = buildOk();
  m->RunTimeStep(1, 1, 1, 2000);
  EXPECT_DOUBLE_EQ(head(*m, 1, 2, 2), 299.0);
  EXPECT_EQ(grid("baseflow")[2][2], 0.0f);
  EXPECT_TRUE(std::isfinite(grid("gw_head_1")[2][2]));
  m->ReleaseMemory();
}

TEST_F(GroundwaterStep, ClosedConfinedBox_StorageChangeSumsToZeroAndEveryBalanceIsZero) {
  setUpAquifer(4, 5, 1);
  // Heads above the layer top (the elevation): confined everywhere.
  FloatMatrix& d = grid("groundwater_distance");
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 5; ++c) d[r][c] = 0.5f * static_cast<float>(c - 1) + 0.3f * static_cast<float>(r);
  GroundwaterSection s;
  s.maxiter = "100000";
  s.maxError = "1e-12";
  auto m = buildOk(s);
  m->RunTimeStep(1, 1, 1, 2000);
  double storageChange = 0.0, moved = 0.0;
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 5; ++c) {
      const double dh = head(*m, 1, r, c) - m->layers[1].hs[static_cast<std::size_t>(r * 7 + c)];
      storageChange += 0.2f * dh * 1e4;  // [m3]
      moved += std::fabs(0.2f * dh * 1e4);
      EXPECT_NEAR(grid("gw_balance1")[r][c], 0.0, 1e-3) << r << " " << c;  // [mm]
    }
  EXPECT_GT(moved, 1.0);  // water did move between cells [m3]
  EXPECT_NEAR(storageChange, 0.0, 1e-6 * moved);
  m->ReleaseMemory();
}

class GroundwaterWidthRamp : public GroundwaterBasin {
protected:
  // The aquifer, confined everywhere (heads 300 m + d above the top of layer 1
  // at 300 m), on cells 100 m long (north-south) whose widths run from 80 m in
  // the first row to 120 m in the last, as the derived cell-size grids give them.
  void setUpRamp(int nr, int nc, int layers, AquiferLayer layer = {}) {
    setUpAquifer(nr, nc, layers, 0.0f, layer);
    FloatMatrix& x = add("CellSizeX", 0.0f);
    FloatMatrix& y = add("CellSizeY", 100.0f);
    FloatMatrix& rel = add("RelCellArea", 0.0f);
    for (int r = 1; r <= nr; ++r)
      for (int c = 1; c <= nc; ++c) {
        x[r][c] = 80.0f + 40.0f * static_cast<float>(r - 1) / static_cast<float>(nr - 1);
        rel[r][c] = x[r][c] * y[r][c] / 1e4f;
      }
  }
  // Sweeps to the rounding of the heads.
  static GroundwaterSection converged(int layers) {
    GroundwaterSection s;
    s.maxiter = "20000";
    s.maxError = "0";
    s.layers = layers;
    return s;
  }
  // Water of layer l over the box [m3].
  static double stored(const gwflowclass& m, int l) {
    double v = 0.0;
    for (int r = 1; r <= m.nrows; ++r)
      for (int c = 1; c <= m.ncols; ++c) v += m.cellWaterVolume(l, r, c, head(m, l, r, c));
    return v;
  }
};

// Two cells, 80 m and 120 m wide, 1 m of head apart: the face between them is
// 100 m long and their centres 100 m apart, so C = T, and one implicit step
// moves V = C d dt with d = d0 / (1 + C dt (1/(S A1) + 1/(S A2))), which the
// one cell gains and the other loses.
TEST_F(GroundwaterWidthRamp, TwoCellsOfDifferentWidths_ExchangeTheHandComputedVolume) {
  setUpRamp(2, 1, 1);
  FloatMatrix& d = grid("groundwater_distance");
  d[1][1] = 1.0f;
  d[2][1] = 2.0f;
  auto m = buildOk(converged(1));
  m->RunTimeStep(1, 1, 1, 2000);
  const double T = static_cast<double>(10.0f * 1e-4f), S = static_cast<double>(0.2f);  // [m2/s], [-]
  const double a1 = 80.0 * 100.0, a2 = 120.0 * 100.0;                                 // [m2]
  EXPECT_NEAR(m->southFaceConductance(1, 1, 1), T, 1e-15);
  const double dHead = 1.0 / (1.0 + T * kDt * (1.0 / (S * a1) + 1.0 / (S * a2)));
  const double V = T * dHead * kDt;  // [m3] from the second cell into the first
  EXPECT_NEAR(head(*m, 1, 1, 1), 301.0 + V / (S * a1), 1e-10);
  EXPECT_NEAR(head(*m, 1, 2, 1), 302.0 - V / (S * a2), 1e-10);
  m->ReleaseMemory();
}

// A closed confined box of 10 x 3 cells on the ramp, its heads rising to the
// south: over five steps of the lower layer (the top one starts every step at
// the soils' tables, the two do not leak) and in every step of the top one,
// each face's exchange leaves one cell and enters the other.
TEST_F(GroundwaterWidthRamp, ClosedConfinedBox_KeepsItsWater) {
  AquiferLayer layer;
  layer.k = 1e-3f;
  setUpRamp(10, 3, 2, layer);
  FloatMatrix& d = grid("groundwater_distance");
  for (int r = 1; r <= 10; ++r)
    for (int c = 1; c <= 3; ++c) d[r][c] = 0.5f * static_cast<float>(r) + 0.1f * static_cast<float>(c);
  auto m = buildOk(converged(2));
  const double start = stored(*m, 2);
  double moved = 0.0;  // [m3] of the lower layer over the steps
  for (int step = 1; step <= 5; ++step) {
    const std::vector<double> before = m->layers[2].h;
    m->RunTimeStep(step, 1, 1, 2000);
    double top = 0.0, topStart = 0.0;
    for (int r = 1; r <= 10; ++r)
      for (int c = 1; c <= 3; ++c) {
        const std::size_t i = static_cast<std::size_t>(r * 5 + c);
        top += m->cellWaterVolume(1, r, c, head(*m, 1, r, c));
        topStart += m->cellWaterVolume(1, r, c, m->layers[1].hs[i]);
        moved += std::fabs(m->cellWaterVolume(2, r, c, head(*m, 2, r, c)) - m->cellWaterVolume(2, r, c, before[i]));
      }
    EXPECT_NEAR(top, topStart, 1e-12 * topStart) << step;
    EXPECT_NEAR(stored(*m, 2), start, 1e-12 * start) << step;
  }
  EXPECT_GT(moved, 100.0);  // [m3]
  m->ReleaseMemory();
}

// Steady strips of 11 cells, 100 m apart, between fixed heads at both ends.
// The sweeps stop when the last sweep's change is below the bound (a fiftieth
// of it for confined cells), so the bound is set well below the tolerance of
// the profile.
class GroundwaterStrip : public GroundwaterBasin {
protected:
  static constexpr int kCells = 11;
  static constexpr double kProfileTolerance = 5e-4;  // [m]
  GroundwaterSection section(int layers) {
    GroundwaterSection s;
    s.maxiter = "100000";
    s.maxError = "1e-8";
    s.layers = layers;
    return s;
  }
};

TEST_F(GroundwaterStrip, Confined_LinearProfile) {
  AquiferLayer layer;
  layer.storage = 1e-9f;
  setUpAquifer(1, kCells, 1, 5.0f, layer);
  grid("gw_boundary_fix_h_1")[1][1] = 310.0f;
  grid("gw_boundary_fix_h_1")[1][kCells] = 305.0f;
  auto m = buildOk(section(1));
  m->RunTimeStep(1, 1, 1, 2000);
  for (int c = 1; c <= kCells; ++c)
    EXPECT_NEAR(head(*m, 1, 1, c), 310.0 - 5.0 * (c - 1) / (kCells - 1), kProfileTolerance) << c;
  EXPECT_DOUBLE_EQ(head(*m, 1, 1, 1), 310.0);  // fixed heads stay
  m->ReleaseMemory();
}

// A confined strip of 20 cells between a fixed head at each end, from start
// heads all at one end's: the steady profile is linear whichever end the sweep
// meets last (a fixed head set only inside the sweep left the free cells at
// their start heads when the boundary that moves them comes last).
TEST_F(GroundwaterStrip, FixedHeadsAtEitherEnd_LinearProfileWhicheverTheSweepMeetsLast) {
  constexpr int kStrip = 20;
  struct Case {
    float west, east;  // fixed heads [m]
  } cases[] = {{100.0f, 90.0f}, {90.0f, 100.0f}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.west);
    grids.clear();
    pool = GridPool{};
    AquiferLayer layer;
    layer.storage = 1e-12f;  // the water the heads release bends the profile by less than 1e-6 m
    // Layer top at 80 m: heads of 90 to 100 m keep it confined; every cell starts at 100 m.
    setUpAquifer(1, kStrip, 1, 20.0f, layer);
    grid("[elevation_model]").fill(80.0f);
    grid("gw_boundary_fix_h_1")[1][1] = k.west;
    grid("gw_boundary_fix_h_1")[1][kStrip] = k.east;
    GroundwaterSection s = section(1);
    s.maxError = "1e-11";
    auto m = buildOk(s);
    m->RunTimeStep(1, 1, 1, 2000);
    for (int c = 1; c <= kStrip; ++c) {
      const double linear = k.west + (static_cast<double>(k.east) - k.west) * (c - 1) / (kStrip - 1.0);
      EXPECT_NEAR(head(*m, 1, 1, c), linear, 1e-5) << c;
    }
    m->ReleaseMemory();
  }
}

TEST_F(GroundwaterStrip, Unconfined_DupuitProfile) {
  // Layer 2 carries its heads from step to step: its bottom lies at 270 m
  // (layer 1 is 10 m, layer 2 20 m thick); ends fixed at 285 m and 275 m.
  AquiferLayer layer;
  layer.storage = 1e-9f;
  layer.thickness = 10.0f;
  setUpAquifer(1, kCells, 2, -20.0f, layer);
  grid("aquifer_thickness_2").fill(20.0f);
  grid("gw_boundary_fix_h_2")[1][1] = 285.0f;
  grid("gw_boundary_fix_h_2")[1][kCells] = 275.0f;
  auto m = buildOk(section(2));
  for (int step = 0; step < 40; ++step) m->RunTimeStep(step, 1, 1, 2000);
  for (int c = 1; c <= kCells; ++c) {
    const double x = static_cast<double>(c - 1) / (kCells - 1);
    const double dupuit = 270.0 + std::sqrt(15.0 * 15.0 * (1.0 - x) + 5.0 * 5.0 * x);
    // The harmonic mean of the transmissivities lifts the discrete profile up to 3 cm above Dupuit's.
    EXPECT_NEAR(head(*m, 2, 1, c), dupuit, 0.05) << c;
  }
  m->ReleaseMemory();
}

// "gw_balance" is each free cell's storage gain less its inflow over the step,
// by the terms the solver used: about 0 where the sweeps converged, and after a
// single sweep what the heads still miss. Between free cells the flows cancel,
// so over both layers the balances add up to the storage gain (each cell's
// water on its curve between its two heads: its layer's coefficient above the
// top, the top layer's below, as cells of layer 2 here cross their top) less
// the fixed inflows, whatever the sweeps reached.
TEST_F(GroundwaterStep, BalanceGrid_IsTheSolversResidual_ZeroWhenConvergedAndSummingToStorageLessInflows) {
  struct Case {
    const char* maxiter;
    bool converged;
  } cases[] = {{"100000", true}, {"1", false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.maxiter);
    grids.clear();
    pool = GridPool{};
    AquiferLayer layer;
    layer.kolmation = 1e-6f;
    // Layer 1 unconfined (tables below the surface), layer 2 confined below it with a small coefficient.
    setUpAquifer(3, 4, 2, -2.0f, layer);
    grid("gw_storage_coeff_2").fill(1e-4f);
    tiltedTables(0.0f, 0.5f, 0.3f);
    grid("gw_boundary_fix_q_2")[2][2] = 2e-6f;
    grid("gw_boundary_fix_q_1")[3][4] = -1e-6f;
    auto m = buildOk(GroundwaterSection{.maxiter = k.maxiter, .maxError = "1e-12", .layers = 2});
    m->RunTimeStep(1, 1, 1, 2000);
    m->RunTimeStep(2, 1, 1, 2000);  // the lower layer's heads now differ from the top layer's: leakage
    double residualSum = 0.0, storageLessInflow = 0.0, largest = 0.0;  // [mm m2]
    for (int l = 1; l <= 2; ++l) {
      const GwLayer& g = m->layers[static_cast<std::size_t>(l)];
      for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c) {
          const std::size_t i = static_cast<std::size_t>(r * 6 + c);
          const double gained = m->cellWaterVolume(l, r, c, g.h[i]) - m->cellWaterVolume(l, r, c, g.hs[i]);
          const float q = (*g.fixQ)[r][c];
          storageLessInflow += (gained - (q > kNodata ? q * kDt * 1e4 : 0.0)) * 1000.0;
          residualSum += g.balance.grid[r][c] * 1e4;
          largest = std::max(largest, std::fabs(static_cast<double>(g.balance.grid[r][c])));
        }
    }
    EXPECT_GT(std::fabs(grid("gw_leakage_1")[2][2]), 0.0f);
    EXPECT_NEAR(residualSum, storageLessInflow, 1e-4 * 1e4);  // [mm m2]: 1e-4 mm over one cell
    if (k.converged)
      EXPECT_LT(largest, 1e-5);  // [mm]
    else
      EXPECT_GT(largest, 1e-2);
    m->ReleaseMemory();
  }
}

TEST_F(GroundwaterStep, LeakageBetweenLayers_SignAndOneMetreClamp) {
  AquiferLayer layer;
  layer.kolmation = 1e-6f;
  setUpAquifer(1, 3, 2, -2.0f, layer);
  auto m = buildOk(GroundwaterSection{.maxiter = "1", .layers = 2});
  headRef(*m, 2, 1, 1) = 298.0 + 0.4;  // 0.4 m above layer 1: upwards
  headRef(*m, 2, 1, 2) = 298.0 - 3.0;  // 3 m below: downwards, one metre counts
  headRef(*m, 2, 1, 3) = 298.0 + 7.0;
  m->RunTimeStep(1, 1, 1, 2000);
  EXPECT_NEAR(grid("gw_leakage_1")[1][1], 0.4e-6, 1e-12);
  EXPECT_NEAR(grid("gw_leakage_1")[1][2], -1e-6, 1e-12);
  EXPECT_NEAR(grid("gw_leakage_1")[1][3], 1e-6, 1e-12);
  EXPECT_EQ(grid("gw_leakage_2")[1][1], 0.0f);  // the last layer has no leakage below
  m->ReleaseMemory();
}

TEST_F(GroundwaterStep, LargestChange_FixedCellsLeftOut_ConfinedCountsAFiftieth) {
  struct Case {
    float distance;  // start head relative to the layer top [m]
    double share;
  } cases[] = {{0.5f, 1.0 / 50.0}, {-1.0f, 1.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.distance);
    grids.clear();
    pool = GridPool{};
    setUpAquifer(3, 3, 1, k.distance);
    onlyCellInModel(2, 2);
    const float q = 1e-5f;
    grid("gw_boundary_fix_q_1")[2][2] = q;
    auto m = buildOk(GroundwaterSection{.maxiter = "1"});
    m->RunTimeStep(1, 1, 1, 2000);
    EXPECT_NEAR(m->layers[1].lastError, q * kDt / static_cast<double>(0.2f) * k.share, 1e-9);
    m->ReleaseMemory();
  }
}

TEST_F(GroundwaterStep, FixedHeadCells_KeepTheirHeadAndDoNotCount) {
  setUpAquifer(2, 3, 1, -1.0f);
  grid("gw_boundary_fix_h_1").fill(295.0f);
  auto m = buildOk(GroundwaterSection{.maxiter = "1"});
  m->RunTimeStep(1, 1, 1, 2000);
  EXPECT_EQ(m->layers[1].lastError, 0.0);  // they moved 4 m, yet nothing counts
  for (int c = 1; c <= 3; ++c) EXPECT_EQ(head(*m, 1, 1, c), 295.0);
  m->ReleaseMemory();
}

// A solve of no sweep leaves no value a run can use: maxiter 0 is refused.
TEST_F(GroundwaterStep, MaxiterOne_SweepsOnce_MaxiterZeroIsRefused) {
  setUpAquifer(3, 3, 1);
  grid("gw_boundary_fix_q_1")[2][2] = 1e-5f;
  auto m = buildOk(GroundwaterSection{.maxiter = "1", .maxError = "1e-12"});
  m->RunTimeStep(1, 1, 1, 2000);
  EXPECT_EQ(m->layers[1].iterations, 1);
  EXPECT_LT(head(*m, 1, 2, 2), 300.0 + 1e-5 * kDt / 0.2);
  EXPECT_GT(head(*m, 1, 2, 2), 300.0);
  m->ReleaseMemory();

  grids.clear();
  pool = GridPool{};
  out.str("");
  setUpAquifer(3, 3, 1);
  int err = 0;
  auto refused = build(GroundwaterSection{.maxiter = "0", .maxError = "1e-12"}, err);
  EXPECT_EQ(err, 17);
  EXPECT_NE(out.str().find("[groundwater_flow]: maxiter in = 0: it must be a whole number above 0"), std::string::npos)
      << out.str();
}

TEST_F(GroundwaterStep, AdaptiveRelaxation_OneInTheFirstSweep_ConvergesLikeGaussSeidel) {
  const auto run = [&](const char* sor, const char* maxiter) {
    grids.clear();
    pool = GridPool{};
    AquiferLayer layer;
    layer.storage = 1e-6f;
    setUpAquifer(1, 15, 1, 5.0f, layer);
    grid("gw_boundary_fix_h_1")[1][1] = 310.0f;
    auto m = buildOk(GroundwaterSection{.maxiter = maxiter, .maxError = "1e-9", .sor = sor});
    m->RunTimeStep(1, 1, 1, 2000);
    return m;
  };
  auto first = run("0", "1");
  EXPECT_EQ(first->adaptiveSor, 1);
  EXPECT_DOUBLE_EQ(first->layers[1].sorSum / first->layers[1].sorCount, 1.0);
  first->ReleaseMemory();

  auto adaptive = run("-1", "100000");
  const int adaptiveSweeps = adaptive->layers[1].iterations;
  const double adaptiveError = adaptive->layers[1].lastError;
  std::vector<double> adaptiveHeads;
  for (int c = 1; c <= 15; ++c) adaptiveHeads.push_back(head(*adaptive, 1, 1, c));
  adaptive->ReleaseMemory();

  auto plain = run("1", "100000");
  EXPECT_EQ(plain->adaptiveSor, 0);
  EXPECT_LE(adaptiveError, 1e-9);
  EXPECT_LE(plain->layers[1].lastError, 1e-9);
  EXPECT_LT(adaptiveSweeps, plain->layers[1].iterations);
  for (int c = 1; c <= 15; ++c) EXPECT_NEAR(adaptiveHeads[static_cast<std::size_t>(c - 1)], head(*plain, 1, 1, c), 1e-5);
  plain->ReleaseMemory();
}

TEST_F(GroundwaterStep, DarcyFlows_EastAndSouthPositive_NodataAcrossTheBorderOfTheModel) {
  setUpAquifer(2, 3, 1);
  grid("[zone_grid]")[2][3] = kNodata;
  auto m = buildOk(GroundwaterSection{.maxiter = "1"});
  headRef(*m, 1, 1, 1) = 301.0;
  headRef(*m, 1, 1, 2) = 300.0;
  headRef(*m, 1, 2, 1) = 300.5;
  m->CalcDarcyFlows();
  EXPECT_NEAR(m->layers[1].qx.grid[1][1], 1e-4 * 1.0 / 100.0, 1e-12);
  EXPECT_NEAR(m->layers[1].qy.grid[1][1], 1e-4 * 0.5 / 100.0, 1e-12);
  EXPECT_EQ(m->layers[1].qx.grid[2][2], kNodata);  // east neighbour outside the model
  EXPECT_EQ(m->layers[1].qx.grid[1][3], 0.0f);     // last column
  EXPECT_EQ(m->layers[1].qy.grid[2][1], 0.0f);     // last row
  EXPECT_EQ(m->layers[1].qy.grid[2][3], kNodata);
  m->ReleaseMemory();
}


// Under a soil column ("_oldDELTAGW_" exists): the soil's step leaves in
// "baseflow" what it gave of the rate, in mm per step. Two cells 100 m apart,
// the first a metre above the second: water flows from the first to the second.
class GroundwaterUnderSoil : public GroundwaterBasin {
protected:
  void SetUp() override {
    setUpAquifer(1, 2, 1);
    add("_oldDELTAGW_", 0.0f);
    grid("groundwater_distance")[1][2] = -1.0f;
  }
  // Row 1 of the padded arrays.
  static double deficit(const gwflowclass& m, int c) { return m.topDeficit[static_cast<std::size_t>(m.ncols + 2 + c)]; }
  static double startHead(const gwflowclass& m, int c) { return m.layers[1].hs[static_cast<std::size_t>(m.ncols + 2 + c)]; }
  // The soils' step: cell 1 gives `given1` [mm], cell 2 takes its inflow whole (and writes 0).
  void soilsGive(float given1) {
    grid("baseflow")[1][1] = given1;
    grid("baseflow")[1][2] = 0.0f;
  }
};

TEST_F(GroundwaterUnderSoil, WhatASoilKeeps_TheTopLayerLacksAndStartsLowerBy) {
  auto m = buildOk();
  m->RunTimeStep(1, 1, 1, 2000);
  const double asked = grid("baseflow")[1][1] * kDt;  // [m of water]
  ASSERT_GT(asked, 0.0);
  ASSERT_LT(grid("baseflow")[1][2], 0.0f);
  soilsGive(static_cast<float>(0.25 * asked * 1000.0));  // a quarter of it
  m->RunTimeStep(2, 1, 1, 2000);
  EXPECT_NEAR(deficit(*m, 1), 0.75 * asked, 1e-6 * asked);
  EXPECT_NEAR(startHead(*m, 1), 300.0 - 0.75 * asked / static_cast<double>(0.2f), 1e-9);
  EXPECT_EQ(deficit(*m, 2), 0.0);  // an inflow is never owed
  EXPECT_DOUBLE_EQ(startHead(*m, 2), 299.0);
  m->ReleaseMemory();
}

TEST_F(GroundwaterUnderSoil, InflowFillsTheDeficitBeforeItReachesTheSoil) {
  auto m = buildOk();
  m->RunTimeStep(1, 1, 1, 2000);
  const double asked = grid("baseflow")[1][1] * kDt;
  soilsGive(0.0f);
  // The second cell's table rises to the first one's: the water flows back
  // into the first, which starts lower by its deficit.
  grid("groundwater_distance")[1][2] = 0.0f;
  m->RunTimeStep(2, 1, 1, 2000);
  const double gained = static_cast<double>(0.2f) * (head(*m, 1, 1, 1) - startHead(*m, 1));  // [m of water]
  ASSERT_GT(gained, 0.0);
  ASSERT_LT(gained, asked);
  EXPECT_NEAR(deficit(*m, 1), asked - gained, 1e-9);
  EXPECT_EQ(grid("baseflow")[1][1], 0.0f);  // the soil gets none of it
  m->ReleaseMemory();
}

TEST_F(GroundwaterUnderSoil, SoilsGivingAll_NoDeficitAndTheSameHeadsAsWithoutASoil) {
  auto m = buildOk();
  for (int step = 1; step <= 3; ++step) {
    m->RunTimeStep(step, 1, 1, 2000);
    soilsGive(static_cast<float>(grid("baseflow")[1][1] * kDt * 1000.0));
  }
  EXPECT_EQ(deficit(*m, 1), 0.0);
  EXPECT_DOUBLE_EQ(startHead(*m, 1), 300.0);
  m->ReleaseMemory();
}

TEST_F(GroundwaterUnderSoil, ReadHeads_TheTopLayerBelowTheTableBeyondTheOwedBaseflowIsTheDeficit) {
  // Cell 1's head half a metre below its table, of which 1e-5 m/s over the step is still owed.
  grid("baseflow")[1][1] = 1e-5f;
  test::writeFile(file("heads1.asc"),
                  "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n299.5 299\n");
  auto m = buildOk(GroundwaterSection{.gridRead = "1", .headsFile1 = file("heads1.asc")});
  EXPECT_NEAR(deficit(*m, 1), static_cast<double>(0.2f) * 0.5 - 1e-5 * kDt, 1e-6);
  EXPECT_EQ(deficit(*m, 2), 0.0);  // at its table
  m->ReleaseMemory();
}

}  // namespace
}  // namespace tarnu
