// Text grid headers as raster tools write them (any case, centre or corner),
// and grids whose header claims more cells than the file holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/gridfile.h"
#include "test_grid_fixture.h"

namespace tarnu::test {
namespace {

// The model of the fixtures tests/data/grids/twin_*.asc: 6 x 4 cells of 100 m, corner (3, 5).
const std::vector<std::string> kTwinBasin = {"..11..", ".2..2.", "......", "333444"};

FloatMatrix readTwin(GridModel& m, const std::string& name) {
  FloatMatrix g;
  m.obj.ReadGrid(dataPath("grids/" + name), g, 0, true, false);
  return g;
}

TEST(GridHeaders, ReadGrid_UpperCaseOrCentreHeader_ReadsTheCellsOfItsLowerCaseCornerTwin) {
  GridModel twinModel(kTwinBasin);
  const FloatMatrix twin = readTwin(twinModel, "twin_corner.asc");
  EXPECT_EQ(twin[4][6], 4.5f);
  // Upper case with CRLF line ends; centre words in lower case; centre words in mixed case.
  for (const char* name : {"twin_upper.asc", "twin_centre.asc", "twin_upper_centre.asc"}) {
    SCOPED_TRACE(name);
    GridModel m(kTwinBasin);
    FloatMatrix g;
    ASSERT_EQ(codeOf([&] { g = readTwin(m, name); }), 0) << m.console.str();
    for (int k = 0; k < 6; ++k) EXPECT_EQ(m.obj.header[k], twinModel.obj.header[k]) << k;
    for (int i = 1; i <= 4; ++i)
      for (int j = 1; j <= 6; ++j) EXPECT_EQ(g[i][j], twin[i][j]) << i << "/" << j;
  }
}

struct BadText {
  const char* label;
  std::string content;
  int code;
  std::string message;  // expected console text; "%P" stands for the path
};

const std::string kHead = "ncols 6\nnrows 4\nxllcorner 3\nyllcorner 5\ncellsize 100\nNODATA_value -9999\n";

// 24 values with one blank between two: the fewest bytes that hold them (47).
std::string fewestBytes() {
  std::string cells = "1";
  for (int k = 1; k < 24; ++k) cells += " 1";
  return cells;
}

TEST(GridHeaders, ReadGrid_TextHeadersAreCheckedLikeBinaryOnesBeforeAnythingIsAllocated) {
  const std::vector<BadText> cases = {
      {"columns not a number", "ncols nan\nnrows 4\nxllcorner 3\nyllcorner 5\ncellsize 100\nNODATA_value -9999\n1\n",
       22, "error reading %P: the header gives nan columns and 4 rows\n"},
      {"no rows", "ncols 6\nnrows 0\nxllcorner 3\nyllcorner 5\ncellsize 100\nNODATA_value -9999\n1\n", 22,
       "error reading %P: the header gives 6 columns and 0 rows\n"},
      {"rows beyond any matrix", "NCOLS 6\nNROWS 3e9\nXLLCORNER 3\nYLLCORNER 5\nCELLSIZE 100\nNODATA_VALUE -9999\n1\n",
       22, "error reading %P: the header gives 6 columns and 3e+09 rows\n"},
      {"the model's geometry, too few bytes for its cells", kHead + "1 2 3\n", 22,
       "error reading %P: the file holds 6 bytes after its header, its header asks for 4 rows of 6 values, "
       "which need at least 47 (a text grid needs 2 bytes a value)\n"},
      {"upper-case header, read as text, too few bytes",
       "NCOLS 6\nNROWS 4\nXLLCORNER 3\nYLLCORNER 5\nCELLSIZE 100\nNODATA_VALUE -9999\n" + std::string(46, '1'), 22,
       "error reading %P: the file holds 46 bytes after its header, its header asks for 4 rows of 6 values, "
       "which need at least 47 (a text grid needs 2 bytes a value)\n"},
      // Read as a corner, 3 would match the model; as a centre its corner is -47.
      {"a centre is not taken for the corner",
       "ncols 6\nnrows 4\nxllcenter 3\nyllcenter 5\ncellsize 100\nNODATA_value -9999\n" + fewestBytes(), 24, ""},
      {"the fewest bytes that hold the cells", kHead + fewestBytes(), 0, ""},
  };
  for (const BadText& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir("gridheader");
    WorkingDir here(dir.path());
    GridModel m(kTwinBasin);
    writeFile("g.asc", c.content);
    FloatMatrix g;
    EXPECT_EQ(codeOf([&] { m.obj.ReadGrid("g.asc", g, 0, true, false); }), c.code);
    if (!c.message.empty()) {  // the refusal comes before any other reading
      std::string expected = c.message;
      expected.replace(expected.find("%P"), 2, "g.asc");
      EXPECT_EQ(m.console.str(), expected);
    }
    EXPECT_EQ(static_cast<bool>(g), c.code == 0);  // nothing allocated for a refused grid
    if (c.code == 0) {
      EXPECT_EQ(g[4][6], 1.0f);
    }
  }
}

TEST(GridHeaders, TextGridMinimumBytes_OneCharacterAValueAndOneSeparatorBetweenTwo) {
  EXPECT_EQ(textGridMinimumBytes(1, 1), 1);
  EXPECT_EQ(textGridMinimumBytes(4, 6), 47);
  EXPECT_EQ(textGridMinimumBytes(100000000, 100000000), 19999999999999999LL);
  EXPECT_EQ(binaryGridBytes(4, 6, 1), 48 + 96);
  EXPECT_EQ(binaryGridBytes(100000000, 100000000, 100001), INT64_MAX);  // beyond 64 bits: no file holds it
}

}  // namespace
}  // namespace tarnu::test
