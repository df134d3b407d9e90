// The sub-basins' runs of cells: each sub-basin's model cells in raster order,
// so a statistic gathered per sub-basin adds them as a pass over the rows would.
#include <gtest/gtest.h>

#include <sstream>
#include <utility>
#include <vector>

#include "runoff/gwflow_zone_runs.h"

namespace tarnu {
namespace {

TEST(GwZoneRuns, EachSubBasinVisitsItsCellsInRasterOrder_LargestSubBasinFirst) {
  constexpr float kNodata = -9999.0f;
  // Codes 10, 20, 30 are sub-basins 2, 0, 1; N a hole; row 3 ends at column 4.
  constexpr float N = kNodata;
  const float codes[4][6] = {{10, 10, 20, 20, 10, 10},
                             {20, N, 20, 10, 10, 30},
                             {30, 30, 10, 10, 20, 20},
                             {10, 10, 10, 20, 20, 20}};
  std::ostringstream out;
  FloatMatrix zones = FloatMatrix::allocate(out, 4, 6, "");
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 6; ++c) zones[r][c] = codes[r - 1][c - 1];
  const ColumnRange ranges[5] = {{0, 0}, {1, 6}, {1, 6}, {1, 4}, {1, 6}};
  std::vector<std::int32_t> codeIndex(31, -1);
  codeIndex[10] = 2;
  codeIndex[20] = 0;
  codeIndex[30] = 1;
  GwZoneRuns runs;
  runs.build(zones, kNodata, ranges, 4, codeIndex.data());
  using Cells = std::vector<std::pair<int, int>>;
  const auto cellsOf = [&](std::int32_t zone) {
    Cells cells;
    runs.forEachCell(zone, [&](int r, int c) { cells.push_back({r, c}); });
    return cells;
  };
  EXPECT_EQ(cellsOf(2), (Cells{{1, 1}, {1, 2}, {1, 5}, {1, 6}, {2, 4}, {2, 5}, {3, 3}, {3, 4}, {4, 1}, {4, 2}, {4, 3}}));
  EXPECT_EQ(cellsOf(0), (Cells{{1, 3}, {1, 4}, {2, 1}, {2, 3}, {4, 4}, {4, 5}, {4, 6}}));
  EXPECT_EQ(cellsOf(1), (Cells{{2, 6}, {3, 1}, {3, 2}}));
  EXPECT_EQ(runs.zones(), (std::vector<std::int32_t>{2, 0, 1}));
}

}  // namespace
}  // namespace tarnu
