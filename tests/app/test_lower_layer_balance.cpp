// The full example's lower aquifer layer drained towards its bottom, run by the
// real application with the basin water balance: a block of it around the
// fixed-head cell is thin and permeable, and the fixed head of that layer lies
// far below its bottom. The cells beside it drain towards their bottom; as
// their face's transmissivity falls with their saturated thickness they give
// at most what they hold above it: no water from nowhere. (At 2e-2 m/s a cell
// lets more through its face in an hour than it holds and crosses its bottom
// within a step: 0.68 mm created over the four days before the crossing cells
// kept to their water, 0.012 mm while their storage was the mean over the
// change, 1.1e-4 mm (9e-7 of the rain) since such cells are solved on their
// storage curve; its solves take too long for a row here.) A second block
// is leaked across its top by the layer above.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "app/basin_water_balance.h"
#include "app/modapuzr.h"
#include "app/text_grid.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

// The example's one fixed-head cell (row 89, column 227, counted from 1, the
// surface at 668 m) at the basin's eastern edge; the block is the cells of the
// basin among the 7 x 7 around it.
constexpr int kFixedRow = 89, kFixedColumn = 227, kBlockReach = 3;

// Layer 2 (30 m thick, 1e-7 m/s in the example) becomes 1.1 m thick at 1e-3 m/s
// in the block (its bottom 9.1 m below the surface where layer 1 is 8 m); its
// fixed head 640 m, 19 m below that bottom. Layer 1 keeps its fixed head.
void drainTheLowerLayerBelowItsBottom(std::string& control, const test::ScratchDir& dir) {
  test::TextGrid thickness = test::readTextGrid(dir.file("grids/aquifer_thickness_2.asc"));
  test::TextGrid k = test::readTextGrid(dir.file("grids/gw_k_2.asc"));
  test::TextGrid fixed = test::readTextGrid(dir.file("grids/gw_fixed_head.asc"));
  ASSERT_EQ(fixed.rows[kFixedRow - 1][kFixedColumn - 1], "666.0");
  for (int r = kFixedRow - kBlockReach; r <= kFixedRow + kBlockReach; ++r)
    for (int c = kFixedColumn - kBlockReach; c <= kFixedColumn + kBlockReach; ++c) {
      std::string& t = thickness.rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
      if (t == "-9999") continue;  // the block reaches beyond the basin's eastern edge
      t = "1.1";
      k.rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)] = "1e-3";
    }
  fixed.rows[kFixedRow - 1][kFixedColumn - 1] = "640.0";
  test::writeTextGrid(dir.file("grids/aquifer_thickness_2.asc"), thickness);
  test::writeTextGrid(dir.file("grids/gw_k_2.asc"), k);
  test::writeTextGrid(dir.file("grids/gw_fixed_head_2.asc"), fixed);
  test::replaceOnce(control, "$grids//gw_fixed_head.asc       gw_boundary_fix_h_2 1",
                    "$grids//gw_fixed_head_2.asc     gw_boundary_fix_h_2 1");
}

TEST(LowerLayerBalance, FullExampleLayerDrainedBelowItsBottomByALowFixedHead_Closes) {
  int steps = 0;
  const auto edit = [&steps](std::string& control, const test::ScratchDir& dir) {
    steps = wetSpellOrWholeMonth(control);
    drainTheLowerLayerBelowItsBottom(control, dir);
  };
  const BasinBalance b = runBasinBalance("lower_layer_balance", "full_basin.cntrl", edit,
                                         [](const ModellApplication& app) { ASSERT_TRUE(app.groundwater); });
  EXPECT_EQ(b.steps, steps);
  const double out = b.flux("out through the fixed heads");
  std::printf("  out through the fixed heads %.6f mm over the basin\n", out);
  EXPECT_GT(std::fabs(out), 1e-3);
  expectBasinCloses(b);
}

// The same block of the lower layer made permeable (1e-3 m/s), with 1e-4 of
// storage above its top, about 13 m below the heads (1.3 mm of water), under
// layer 1 leaking at 1e-6 /s (3.6 mm an hour for a metre of head): its cells
// drain across their top within a step, and their faces couple them far more
// than their confined storage holds them. Each part of such a step holds its
// water at its own coefficient. (While they were given the mean coefficient
// over their change, they swapped parts from one re-plan to the next and the
// aquifer created 0.018 mm over the basin, 0.022 mm in the first step.)
void leakTheLowerLayerAcrossItsTop(const test::ScratchDir& dir) {
  test::TextGrid storage = test::readTextGrid(dir.file("grids/gw_storage_coeff_2.asc"));
  test::TextGrid kolmation = test::readTextGrid(dir.file("grids/gw_kolmation_1.asc"));
  test::TextGrid k = test::readTextGrid(dir.file("grids/gw_k_2.asc"));
  for (int r = kFixedRow - kBlockReach; r <= kFixedRow + kBlockReach; ++r)
    for (int c = kFixedColumn - kBlockReach; c <= kFixedColumn + kBlockReach; ++c) {
      std::string& s = storage.rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
      if (s == "-9999") continue;
      s = "1e-4";
      kolmation.rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)] = "1e-6";
      k.rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)] = "1e-3";
    }
  test::writeTextGrid(dir.file("grids/gw_k_2.asc"), k);
  test::writeTextGrid(dir.file("grids/gw_storage_coeff_2.asc"), storage);
  test::writeTextGrid(dir.file("grids/gw_kolmation_1.asc"), kolmation);
}

TEST(LowerLayerBalance, FullExamplePermeableLayerLeakedAcrossItsTop_Closes) {
  int steps = 0;
  const auto edit = [&steps](std::string& control, const test::ScratchDir& dir) {
    steps = wetSpellOrWholeMonth(control);
    leakTheLowerLayerAcrossItsTop(dir);
  };
  const BasinBalance b = runBasinBalance("lower_layer_across_top", "full_basin.cntrl", edit,
                                         [](const ModellApplication& app) { ASSERT_TRUE(app.groundwater); });
  EXPECT_EQ(b.steps, steps);
  expectBasinCloses(b);
}

}  // namespace
}  // namespace tarnu
