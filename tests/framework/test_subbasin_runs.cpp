// The sub-basin passes over runs of cells: each sub-basin's cells in row order
// at any thread count, and a pass kept on one thread leaves no team size behind.
#include <gtest/gtest.h>
#include <omp.h>

#include <sstream>
#include <vector>

#include "framework/subbasin_runs.h"
#include "support/thread_compare.h"

namespace tarnu {
namespace {

// Rows 1..3 of 4 columns; cell (r, c) in sub-basin (r + c) % 3, column 4 of row 2 left out.
SubbasinRuns threeSubbasins() {
  static const ColumnRange ranges[4] = {{0, 0}, {1, 4}, {1, 4}, {1, 4}};
  SubbasinRuns runs;
  runs.build(2, 3, ranges, [](int r, int c) { return r == 2 && c == 4 ? -1 : (r + c) % 3; });
  return runs;
}

// Every sub-basin's cells in the order of a row-major sweep, on a team or not.
std::vector<std::vector<int>> visitedCells(const SubbasinRuns& runs) {
  std::vector<std::vector<int>> cells(3);
  std::ostringstream out;
  runs.forEachSubbasin(out, [&](int j, SubbasinRuns::Runs rs) {
    for (const CellRun& run : rs)
      for (int c = run.first; c <= run.last; ++c) cells[static_cast<std::size_t>(j)].push_back(run.row * 10 + c);
  });
  return cells;
}

TEST(SubbasinRuns, EachSubbasinsCellsInRowOrderOnOneThreadAndOnATeam) {
  const SubbasinRuns runs = threeSubbasins();
  const std::vector<std::vector<int>> expected = {{12, 21, 33}, {13, 22, 31, 34}, {11, 14, 23, 32}};
  EXPECT_EQ(visitedCells(runs), expected);
  EXPECT_EQ(test::atThreads(4, [&] { return visitedCells(runs); }), expected);
}

// A pass over too few cells for a team, with 4 threads allowed, then 1 thread
// allowed: the next region runs on 1 thread. (One OpenMP runtime used to give
// it the 4 that the pass had named, past every scratch sized for 1.)
TEST(SubbasinRuns, APassKeptOnOneThreadLeavesTheNextRegionItsOwnTeamSize) {
  const int before = omp_get_max_threads();
  omp_set_num_threads(4);
  visitedCells(threeSubbasins());
  omp_set_num_threads(1);
  int team = 0;
#pragma omp parallel
  {
#pragma omp single
    team = omp_get_num_threads();
  }
  omp_set_num_threads(before);
  EXPECT_EQ(team, 1);
}

}  // namespace
}  // namespace tarnu
