// The full example on cells that are not square, run by the real application:
// over every step the aquifer's free cells gain what enters them from outside
// their set (the wells, the fixed inflows, the layers' leakage and the fixed
// heads) and nothing from each other, each face's exchange leaving the one
// cell what it brings the other.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "app/modapuzr.h"
#include "app/nonsquare_layout.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;

// Over the free cells of one layer in one step [m3].
struct LayerBudget {
  double gained = 0.0;    // storage gain as the solver counts it
  double fromOutside = 0.0;  // wells, fixed inflows, leakage, fixed-head neighbours
  double unsolved = 0.0;  // what the sweeps left of the cells' equations ("gw_balance")
  double moved = 0.0;     // |gain| summed, the scale of the step
  double residual() const { return gained - fromOutside - unsolved; }
};

LayerBudget layerBudget(const gwflowclass& gw, int l) {
  const GwLayer& g = gw.layers[static_cast<std::size_t>(l)];
  const GwLayer& first = gw.layers[1];
  const double dt = gw.timeInterval * 60.0, theta = gw.alpha;
  const std::ptrdiff_t s = gw.ncols + 2;
  const auto model = [&](int r, int c) {
    return r >= 1 && r <= gw.nrows && c >= 1 && c <= gw.ncols && (*gw.zoneGrid)[r][c] != gw.nodata;
  };
  const auto fixed = [&](int r, int c) { return (*g.fixH)[r][c] != gw.nodata; };
  LayerBudget b;
  for (int r = 1; r <= gw.nrows; ++r)
    for (int c = 1; c <= gw.ncols; ++c) {
      if (!model(r, c) || fixed(r, c)) continue;
      const std::size_t i = static_cast<std::size_t>(r * s + c);
      const double area = static_cast<double>((*gw.cellSizeX)[r][c]) * (*gw.cellSizeY)[r][c];
      const double storage = g.hs[i] >= g.top.grid[r][c] ? (*g.storage)[r][c] : (*first.storage)[r][c];
      const double gain = storage * (g.h[i] - g.hs[i]) * area;
      b.gained += gain;
      b.moved += std::fabs(gain);
      b.unsolved += g.balance.grid[r][c] / 1000.0 * area;
      double rate = 0.0;  // [m/s]
      const float q = (*g.fixQ)[r][c];
      if (q > gw.nodata) rate += q;
      if (l < gw.layerCount) rate += g.leakage.grid[r][c];
      if (l > 1) rate -= gw.layers[static_cast<std::size_t>(l) - 1].leakage.grid[r][c];
      b.fromOutside += rate * area * dt;
      if (l == 1 && !gw.wellDraw.empty()) b.fromOutside -= gw.wellDraw[i] * area;
      // A fixed-head neighbour across a face of conductance C.
      const auto fromFixed = [&](int rr, int cc, std::ptrdiff_t k, double conductance) {
        if (!model(rr, cc) || !fixed(rr, cc)) return;
        const std::size_t j = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + k);
        b.fromOutside += conductance * (theta * (g.h[j] - g.h[i]) + (1.0 - theta) * (g.hs[j] - g.hs[i])) * dt;
      };
      fromFixed(r - 1, c, -s, r > 1 ? gw.southFaceConductance(l, r - 1, c) : 0.0);
      fromFixed(r + 1, c, s, gw.southFaceConductance(l, r, c));
      fromFixed(r, c - 1, -1, c > 1 ? gw.eastFaceConductance(l, r, c - 1) : 0.0);
      fromFixed(r, c + 1, 1, gw.eastFaceConductance(l, r, c));
    }
  return b;
}

// The wet 6 May of the full example on the cells of `kind`; the
// worst step of any layer, relative to the water its cells gained or lost.
double worstAquiferResidual(test::NonSquareCells kind, const char* scratch) {
  test::ScratchDir dir(scratch);
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  std::string control = test::readFile(dir.file("full_basin.cntrl"));
  test::makeCellsNonSquare(control, dir.path().string(), kind);
  test::replaceOnce(control, "1       start day", "6       start day");
  test::replaceOnce(control, "31      end day", "6       end day");
  test::writeFile(dir.file("full_basin.cntrl"), control);

  test::InFolder here(dir.path());
  std::ostringstream out;
  char arg0[] = "tarnuvcz";
  char name[] = "full_basin.cntrl";
  char* argv[] = {arg0, name, nullptr};
  std::unique_ptr<ModellApplication> app;
  EXPECT_EQ(test::thrownCode([&] { app = std::make_unique<ModellApplication>(out, 2, argv, 1); }), 0) << out.str();
  if (!app || !app->groundwater || app->groundwater->active == 0 || app->groundwater->cellSizeX == nullptr) {
    ADD_FAILURE() << "no groundwater on per-cell extents";
    return 1.0;
  }
  const gwflowclass& gw = *app->groundwater;
  double worst = 0.0, moved = 0.0;
  int steps = 0;
  app->stepObserver = [&] {
    ++steps;
    for (int l = 1; l <= gw.layerCount; ++l) {
      const LayerBudget b = layerBudget(gw, l);
      moved += b.moved;
      if (b.moved > 0.0) worst = std::max(worst, std::fabs(b.residual()) / b.moved);
    }
  };
  EXPECT_EQ(test::thrownCode([&] { EXPECT_EQ(app->run(), 0); }), 0) << out.str();
  app->ClearMemory();
  EXPECT_EQ(steps, 24);
  EXPECT_GT(moved, 1e4);  // [m3] the aquifer did move water
  std::printf("  worst step residual of the aquifer: %.3g of its moved water (%d steps, %.6g m3 moved)\n", worst,
              steps, moved);
  return worst;
}

// Widths running from 0.8 to 1.2 cell sizes, and a grid of equal angles at
// 47 deg N, whose widths differ by 0.3 % between its first and last rows.
TEST(NonSquareCellsRun, FullExample_TheAquifersFreeCellsExchangeNoWaterTheyDoNotShare) {
  const struct {
    test::NonSquareCells kind;
    const char* scratch;
  } cases[] = {{test::NonSquareCells::WidthRamp, "nonsquare_ramp"},
               {test::NonSquareCells::Geographic, "nonsquare_geographic"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.scratch);
    // Rounding only: 1e-11 with each face formed once (5e-6 and 6e-4 where each cell formed its own).
    EXPECT_LT(worstAquiferResidual(k.kind, k.scratch), 1e-9);
  }
}

}  // namespace
}  // namespace tarnu
