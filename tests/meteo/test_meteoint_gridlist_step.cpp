// Inputs of the grid-list method take each step's grid from the file its list names for that date.
#include <gtest/gtest.h>

#include <csignal>

#include "framework/signals.h"
#include "test_meteoint_fixture.h"

namespace tarnu {
namespace {

using test::MeteoBasin;
using test::Section;

class MeteoGridList : public MeteoBasin {
protected:
  // Writes a text grid whose header matches the fixture basin: 3 columns, 2 rows, 1000 m cells and
  // the same lower left corner. The rows are given from the top down, and the returned path goes
  // into the list file.
  std::string textGrid(const std::string& name, const std::string& rows) {
    const std::string path = dir.file(name);
    test::writeFile(path, "ncols 3\nnrows 2\nxllcorner 4500000\nyllcorner 5600000\ncellsize 1000\n"
                          "NODATA_value -9999\n" + rows);
    return path;
  }
};

TEST_F(MeteoGridList, EachStepReadsTheGridOfItsDateIntoTheResult) {
  const std::string g1 = textGrid("w1.asc", "1 2 3\n4 5 6\n");
  const std::string g2 = textGrid("w2.asc", "7 8 9\n10 11 12\n");
  const std::string list = dir.file("winds.txt");
  // Five head lines come before the data. Each row holds year, month, day, hour, one extra column
  // (x) and the grid path; AdditionalColumns=1 below accounts for the x, without which it would
  // stand in the place of the path.
  test::writeFile(list, "grids of wind speed\nline 2\nline 3\nline 4\nnames\n"
                        "2001 1 1 24 x " + g1 + "\n2001 1 2 24 x " + g2 + "\n");
  Section s;
  s.name = "wind_speed";
  s.method = "9";
  s.stationLines = {list + " AdditionalColumns=1"};
  s.resultGrid = dir.file("wind.bin");
  s.limits = {"-1e9", "-1e9", "1e9", "1e9"};
  auto input = buildOk({s}, "wind_speed", {24, 1, 1, 2001}, {24, 2, 1, 2001});
  ASSERT_TRUE(input);

  // Indexed from 0 by step, row and column, while the result grid counts from 1.
  const float expected[2][2][3] = {{{1, 2, 3}, {4, 5, 6}}, {{7, 8, 9}, {10, 11, 12}}};
  for (int stepIndex = 0; stepIndex < 2; ++stepIndex) {
    ModelDate d;
    input->GetCurrentDate(d);
    EXPECT_EQ(d, (ModelDate{24, stepIndex + 1, 1, 2001}));
    input->InterpolateTimeStep(d.hour, d.day, d.month, d.year);
    for (int i = 1; i <= kRows; ++i)
      for (int j = 1; j <= kCols; ++j)
        EXPECT_EQ(input->resultGrid[i][j], expected[stepIndex][i - 1][j - 1]) << stepIndex << " " << i << " " << j;
    input->ReadNextRecord();
  }
  EXPECT_TRUE(input->IsEndOfData());
  // The read leaves Ctrl-C handled by the program's handler.
  struct sigaction sa {};
  // A null new action only queries the handler that is set.
  sigaction(SIGINT, nullptr, &sa);
  EXPECT_EQ(sa.sa_handler, &OnInterrupt);
  // The handler belongs to the whole process, so it is put back for the tests that run after this
  // one.
  RestoreDefaultInterruptHandler();
  input->ReleaseMemory();
}

}  // namespace
}  // namespace tarnu
