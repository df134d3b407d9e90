// A closed box of two aquifer layers without soils (tests/data/app/aquifer_box),
// run by the real application over 20 days: a fixed inflow into layer 2, a fixed
// head 1 m below its top, leakage between the layers. Heads of layer 2 cross its
// top both ways: down around the fixed head, and back and forth where a day's
// leakage moves more water than the 0.2 m above the top hold at the confined
// coefficient. In every step each layer gains in storage, on its curve of water
// against head, what its fixed inflows, its leakage and its fixed heads give it;
// the heads are the same bits at 1 and 8 threads. (While the cells drained
// across the top kept the confined coefficient, layer 2 lost 6.7e5 m3 on day 2
// that no flux took, 0.98 of the day's turnover, and its heads fell 3.4 m below
// the fixed head, its lowest boundary.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/modapuzr.h"
#include "runoff/gwflow.h"
#include "runoff/gwflow_cell.h"
#include "support/basin_copy.h"
#include "support/test_support.h"
#include "support/thread_compare.h"

namespace tarnu {
namespace {

constexpr int kDays = 20;

// One layer's water over one step [m3]: what its free cells gained on their
// curves, what its boundaries gave, and the sum of the terms' sizes.
struct LayerStep {
  double gained = 0.0, given = 0.0, turnover = 0.0;
  int crossedDown = 0, crossedUp = 0;  // free cells whose head crossed the layer's top
};

bool fixedHead(const GwLayer& g, float nodata, int r, int c) { return (*g.fixH)[r][c] != nodata; }

// The step just solved of layer l: the change of each free cell's water between
// its start and its end head, against its fixed inflow, its leakage from the
// layers above and below (the rates of the step's start) and what the fixed heads
// beside it let through their faces at the step's end heads (implicit).
LayerStep layerStep(const gwflowclass& gw, int l) {
  const GwLayer& g = gw.layers[static_cast<std::size_t>(l)];
  const double dt = gw.solveSeconds(), area = 100.0 * 100.0;
  const std::size_t s = static_cast<std::size_t>(gw.ncols) + 2;
  LayerStep out;
  for (int r = 1; r <= gw.nrows; ++r)
    for (int c = 1; c <= gw.ncols; ++c) {
      if (fixedHead(g, gw.nodata, r, c)) continue;
      const std::size_t i = static_cast<std::size_t>(r) * s + static_cast<std::size_t>(c);
      const double gained = gw.cellWaterVolume(l, r, c, g.h[i]) - gw.cellWaterVolume(l, r, c, g.hs[i]);
      double given = 0.0;
      const float q = (*g.fixQ)[r][c];
      if (q > gw.nodata) given += q * area * dt;
      if (l < gw.layerCount) given += g.leakage.grid[r][c] * area * dt;
      if (l > 1) given -= gw.layers[static_cast<std::size_t>(l) - 1].leakage.grid[r][c] * area * dt;
      const auto fromFixed = [&](int rr, int cc, std::size_t j, double conductance) {
        if (rr < 1 || rr > gw.nrows || cc < 1 || cc > gw.ncols || !fixedHead(g, gw.nodata, rr, cc)) return;
        given += conductance * (g.h[j] - g.h[i]) * dt;
      };
      fromFixed(r - 1, c, i - s, r > 1 ? gw.southFaceConductance(l, r - 1, c) : 0.0);
      fromFixed(r + 1, c, i + s, gw.southFaceConductance(l, r, c));
      fromFixed(r, c - 1, i - 1, c > 1 ? gw.eastFaceConductance(l, r, c - 1) : 0.0);
      fromFixed(r, c + 1, i + 1, gw.eastFaceConductance(l, r, c));
      out.gained += gained;
      out.given += given;
      out.turnover += std::fabs(gained) + std::fabs(given);
      const double top = g.top.grid[r][c];
      out.crossedDown += g.hs[i] >= top && g.h[i] < top ? 1 : 0;
      out.crossedUp += g.hs[i] < top && g.h[i] >= top ? 1 : 0;
    }
  return out;
}

struct BoxRun {
  std::vector<std::vector<LayerStep>> steps;  // [step][layer 1..2]
  std::vector<double> heads;                  // both layers' heads after every step
};

// The box run by the application in this process at `threads` threads.
BoxRun runBox(int threads) {
  return test::atThreads(threads, [] {
    test::BasinCopy box("aquifer_box", "app/aquifer_box");
    test::InFolder here(box.dir.path());
    std::ostringstream out;
    char arg0[] = "tarnuvcz", arg1[] = "box.cntrl";
    char* argv[] = {arg0, arg1, nullptr};
    std::unique_ptr<ModellApplication> app;
    BoxRun run;
    EXPECT_EQ(test::thrownCode([&] { app = std::make_unique<ModellApplication>(out, 2, argv, 1); }), 0) << out.str();
    if (!app || !app->groundwater || app->groundwater->layerCount != 2) {
      ADD_FAILURE() << "no aquifer of two layers";
      return run;
    }
    const gwflowclass& gw = *app->groundwater;
    app->stepObserver = [&] {
      run.steps.push_back({LayerStep{}, layerStep(gw, 1), layerStep(gw, 2)});
      for (int l = 1; l <= 2; ++l) {
        const std::vector<double>& h = gw.layers[static_cast<std::size_t>(l)].h;
        run.heads.insert(run.heads.end(), h.begin(), h.end());
      }
    };
    EXPECT_EQ(test::thrownCode([&] { EXPECT_EQ(app->run(), 0); }), 0) << out.str();
    app->ClearMemory();
    return run;
  });
}

TEST(AquiferBoxRun, LowerLayerCrossingItsTop_EachLayerGainsWhatFlowsInEveryStep_SameBitsAtOneAndEightThreads) {
  const BoxRun run = runBox(1);
  ASSERT_EQ(run.steps.size(), static_cast<std::size_t>(kDays));
  int down = 0, up = 0;
  double worst = 0.0, missed = 0.0, turnover = 0.0;
  for (std::size_t k = 0; k < run.steps.size(); ++k)
    for (int l = 1; l <= 2; ++l) {
      const LayerStep& s = run.steps[k][static_cast<std::size_t>(l)];
      SCOPED_TRACE(testing::Message() << "day " << k + 1 << ", layer " << l);
      EXPECT_NEAR(s.gained, s.given, 1e-6 * s.turnover);
      if (l == 2) {
        down += s.crossedDown;
        up += s.crossedUp;
        missed += s.gained - s.given;
        turnover += s.turnover;
      }
      worst = std::max(worst, std::fabs(s.gained - s.given) / s.turnover);
    }
  std::printf("  layer 2 over %d days: %d cells crossed its top falling, %d rising; gained less given %.6g m3 of "
              "%.6g m3 turned over (%.3g); worst step %.3g of its turnover\n",
              kDays, down, up, missed, turnover, missed / turnover, worst);
  EXPECT_GT(down, 0);
  EXPECT_GT(up, 0);
  const BoxRun eight = runBox(8);
  ASSERT_EQ(eight.heads.size(), run.heads.size());
  EXPECT_EQ(std::memcmp(eight.heads.data(), run.heads.data(), run.heads.size() * sizeof(double)), 0);
}

}  // namespace
}  // namespace tarnu
