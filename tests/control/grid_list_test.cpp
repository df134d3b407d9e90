// The grids of the grid list: zone grid and raster, elevation model,
// standard grids with their fill codes, variable grids, periodic re-reading.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "control/defltuzr.h"
#include "framework/gridfile.h"
#include "settings_reader.h"

namespace tarnu {
namespace {

using test::ControlSections;
using test::SettingsReader;

// Float form of the default NODATA_value text of textGrid; the two must stay equal, because the
// tests compare cells read from such grids with this constant.
constexpr float kNodata = -9999.0f;

// A 4 x 3 text grid on the raster of tests/data/control/grids/zones.asc.
std::string textGrid(const std::string& cells, const std::string& nodata = "-9999") {
  // The cells are appended exactly as given, without a count or a closing line end. Tests rely on
  // this to build data that is too short, lacks a final line end or ends in blanks.
  return "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 100\nNODATA_value " + nodata + "\n" +
         cells;
}

TEST(GridList, ZoneGridElevationAndStandardGridsFillTheirPoolEntries) {
  ControlSections c;
  // The same file is listed twice under two names, so the fill code is the only difference between
  // pool entries 3 and 4.
  c.body("[standard_grids]") =
      "2\n@/grids/landuse.asc  landuse 1\n@/grids/landuse.asc  landuse_as_read 0\n";
  SettingsReader r(c.text());
  // Running through StageElevation also covers the standard grids, which is why their entries can
  // be checked below.
  ASSERT_EQ(r.run(StageElevation), 0) << r.console.str();

  EXPECT_EQ(r.pool[1].internalName, "[zone_grid]");
  EXPECT_EQ(r.pool[2].internalName, "[elevation_model]");
  ASSERT_NE(r.pool[1].grid, nullptr);
  ASSERT_NE(r.pool[2].grid, nullptr);
  // Grids are indexed from 1, row before column: [2][3] is the third value of the second data
  // line.
  EXPECT_FLOAT_EQ((*r.pool[1].grid)[2][3], 7.0f);
  EXPECT_FLOAT_EQ((*r.pool[2].grid)[3][3], 480.0f);
  EXPECT_EQ(r.ini->ncols, 4);
  EXPECT_EQ(r.ini->nrows, 3);
  EXPECT_FLOAT_EQ(r.ini->cellSize, 100.0f);
  EXPECT_FLOAT_EQ(r.ini->nodata, kNodata);

  // The hole at row 2, column 3 lies inside the model area: filled with fill code 1 only.
  EXPECT_EQ(r.ini->FindGrid("landuse"), 3);
  EXPECT_EQ(r.ini->FindGrid("landuse_as_read"), 4);
  EXPECT_FLOAT_EQ((*r.pool[3].grid)[2][3], 1.0f);
  EXPECT_FLOAT_EQ((*r.pool[4].grid)[2][3], kNodata);
  EXPECT_FLOAT_EQ(r.ini->GetMaxElevation(), 480.0f);
}

TEST(GridList, MaximumElevationLooksOnlyInsideTheValidColumnRanges) {
  ControlSections c;
  c.body("[elevation_model]") = "@/grids/high.asc  elevation\n";
  // The reader must exist before the grid file is written, since its constructor makes the scratch
  // folder and copies the grids into it. The file must then be in place before run() opens it.
  SettingsReader r(c.text());
  // Row 1 holds valid zone cells only in columns 2 and 3.
  test::writeFile(r.dir.file("grids/high.asc"), textGrid("9000 410 420 8000\n1 2 3 4\n5 6 7 8\n"));
  ASSERT_EQ(r.run(StageElevation), 0) << r.console.str();
  // The 9000 and 8000 of row 1 stand in columns 1 and 4, outside the valid range 2 to 3, so 420
  // wins over 410 and over the small values of rows 2 and 3.
  EXPECT_FLOAT_EQ(r.ini->maxElevation, 420.0f);
  // The argument is a pool entry number; 2 is the elevation model.
  EXPECT_FLOAT_EQ(r.ini->CalcGridMaximum(2), 420.0f);
}

TEST(ReadZoneGrid, UnusableHeaderIsRefusedWithTwentyTwo) {
  // The header values are held as text so that "nan" and "inf" reach the reader just as a file
  // would spell them.
  struct Case {
    const char* ncols;
    const char* nrows;
    const char* cellsize;
  };
  // Each case spoils one of the three values and leaves the other two usable, so a refusal can be
  // traced to that value.
  const Case cases[] = {
      {"0", "3", "100"}, {"-4", "3", "100"}, {"4", "0", "100"},    {"4", "nan", "100"},
      {"inf", "3", "100"}, {"4", "3", "0"},  {"4", "3", "-100"}, {"4", "3", "inf"}, {"4", "3", "nan"},
  };
  for (const Case& k : cases) {
    ControlSections c;
    c.body("[zone_grid]") = "@/grids/bad.asc  zones\n";
    SettingsReader r(c.text());
    test::writeFile(r.dir.file("grids/bad.asc"), std::string("ncols ") + k.ncols + "\nnrows " + k.nrows +
                                                     "\nxll 0\nyll 0\ncellsize " + k.cellsize +
                                                     "\nnodata -9999\n1 2 3 4\n");
    // Counted after the reader is built and the file is written, so a difference afterwards can
    // only come from run().
    const int before = test::openFileCount();
    EXPECT_EQ(r.run(StageZoneGrid), 22) << k.ncols << " " << k.nrows << " " << k.cellsize;
    EXPECT_NE(r.console.str().find("error reading " + r.dir.file("grids/bad.asc") + ": the zone grid header"),
              std::string::npos)
        << r.console.str();
    // The refusal must come before the pool entry receives a matrix, and the grid file must be
    // closed although the stage ends by throwing.
    EXPECT_EQ(r.pool[1].grid, nullptr);
    EXPECT_EQ(test::openFileCount(), before);
  }
}

TEST(ReadZoneGrid, BinaryGridAndFailuresOfTheFile) {
  ControlSections c;
  c.body("[zone_grid]") = "@/grids/zones.bin  zones\n";
  {
    SettingsReader r(c.text());
    // Twelve header floats come first: columns, rows, lower-left x and y, cell size, no-data value
    // and six zeros. The cells follow row by row, 1 1 -1 and -1 2 2, so row 2, column 3 holds 2.
    float data[12 + 2 * 3] = {3, 2, 10.5f, 20.5f, 50, -1, 0, 0, 0, 0, 0, 0, 1, 1, -1, -1, 2, 2};
    // The length is passed explicitly because the floats contain zero bytes, at which a string
    // built from the pointer alone would end.
    test::writeFile(r.dir.file("grids/zones.bin"), std::string(reinterpret_cast<const char*>(data), sizeof data));
    ASSERT_EQ(r.run(StageZoneGrid), 0) << r.console.str();
    EXPECT_EQ(r.ini->ncols, 3);
    EXPECT_EQ(r.ini->nrows, 2);
    EXPECT_FLOAT_EQ(r.ini->xll, 10.5f);  // taken as it stands
    EXPECT_FLOAT_EQ(r.ini->nodata, -1.0f);
    EXPECT_FLOAT_EQ((*r.pool[1].grid)[2][3], 2.0f);
  }
  {
    // Header promises 2 x 3 cells, the file holds two.
    SettingsReader r(c.text());
    float data[12 + 2] = {3, 2, 0, 0, 50, -1, 0, 0, 0, 0, 0, 0, 1, 1};
    test::writeFile(r.dir.file("grids/zones.bin"), std::string(reinterpret_cast<const char*>(data), sizeof data));
    // The shortage shows up while cells are being read, after the header was accepted; it shares
    // code 22 with a bad header but has its own message.
    EXPECT_EQ(r.run(StageZoneGrid), 22);
    EXPECT_NE(r.console.str().find("error reading grid "), std::string::npos);
  }
  {
    SettingsReader r(c.text());
    // This block writes no zones.bin, so opening fails. That has its own code 21, apart from the
    // 22 for a file that opens but cannot be used.
    EXPECT_EQ(r.run(StageZoneGrid), 21);
    EXPECT_NE(r.console.str().find("error opening " + r.dir.file("grids/zones.bin") + "\n"), std::string::npos);
  }
  {
    ControlSections t;
    t.body("[zone_grid]") = "@/grids/short.asc  zones\n";
    SettingsReader r(t.text());
    // Trailing blanks: long enough for 12 values, so the data loop finds the end.
    test::writeFile(r.dir.file("grids/short.asc"), textGrid("1 2 3 4\n5 6 7 8\n9 10\n" + std::string(8, ' ')));
    // The data part has 8 + 8 + 5 + 8 = 29 bytes, more than the 23 that twelve values need at
    // least, so the size check lets it pass. Only ten values are there, and reading the eleventh
    // fails. The message therefore ends after the path, without the byte counts of the size check.
    EXPECT_EQ(r.run(StageZoneGrid), 22);
    EXPECT_NE(r.console.str().find("error reading grid " + r.dir.file("grids/short.asc") + "\n"),
              std::string::npos);
  }
}

// The zone grid read from a fixture of tests/data/grids; its geometry and cells.
struct ZoneRead {
  // Starts at -1, which differs from the 0 of success, so a result that was never filled cannot
  // pass for a good read.
  int code = -1;
  int ncols = 0, nrows = 0;
  float xll = 0, yll = 0, cellSize = 0, nodata = 0;
  std::vector<float> cells;
};

// Reads one fixture through the zone grid stage and copies the result out, because the reader and
// its pool end with this function.
ZoneRead readZoneFixture(const std::string& name) {
  ControlSections c;
  c.body("[zone_grid]") = test::dataPath("grids/" + name) + "  zones\n";
  SettingsReader r(c.text());
  ZoneRead z;
  z.code = r.run(StageZoneGrid);
  // After a failure the pool entry may hold no matrix, so only the code is returned; the geometry
  // stays 0 and the cells stay empty.
  if (z.code != 0) return z;
  z.ncols = r.ini->ncols;
  z.nrows = r.ini->nrows;
  z.xll = r.ini->xll;
  z.yll = r.ini->yll;
  z.cellSize = r.ini->cellSize;
  z.nodata = r.ini->nodata;
  // Cells are stored row by row, so two results with equal ncols and nrows can be compared as
  // whole vectors.
  for (int i = 1; i <= z.nrows; ++i)
    for (int j = 1; j <= z.ncols; ++j) z.cells.push_back((*r.pool[1].grid)[i][j]);
  return z;
}

TEST(ReadZoneGrid, UpperCaseOrCentreHeaderGivesTheRasterAndCellsOfItsLowerCaseCornerTwin) {
  const ZoneRead twin = readZoneFixture("twin_corner.asc");
  ASSERT_EQ(twin.code, 0);
  // The twin is the yardstick for the other three files. Fixing two of its own values here keeps
  // the test from passing when all four files are misread in the same way.
  EXPECT_EQ(twin.ncols, 6);
  EXPECT_EQ(twin.xll, 3.0f);
  for (const char* name : {"twin_upper.asc", "twin_centre.asc", "twin_upper_centre.asc"}) {
    SCOPED_TRACE(name);
    const ZoneRead z = readZoneFixture(name);
    ASSERT_EQ(z.code, 0);
    EXPECT_EQ(z.ncols, twin.ncols);
    EXPECT_EQ(z.nrows, twin.nrows);
    // The comparison is exact, not within a float tolerance: a centre header has to be converted
    // to the very corner value that the twin states.
    EXPECT_EQ(z.xll, twin.xll);  // centre 53 - 100 / 2
    EXPECT_EQ(z.yll, twin.yll);
    EXPECT_EQ(z.cellSize, twin.cellSize);
    EXPECT_EQ(z.nodata, twin.nodata);
    EXPECT_EQ(z.cells, twin.cells);
  }
}

// A text header that claims more cells than the file can hold is refused
// before the raster is allocated (the first case would ask for 40 000 TB).
TEST(ReadZoneGrid, TextGridLargerThanItsFileIsRefusedWithTwentyTwoBeforeAllocating) {
  struct Case {
    const char* label;
    std::string content;
    std::string message;  // after "error reading grid <path>"
  };
  // A text value needs at least one character, and a separator stands between two values, so n
  // values need 2n - 1 bytes. For 4 x 3 cells that is 23, and the last case has 8 + 8 + 6 = 22.
  // For 4000 x 5000 it is 39999999. In the first case 99999999 has no exact float and becomes
  // 100000000, which is why the message shows the rounded sizes.
  const Case cases[] = {
      {"99999999 x 99999999",
       "ncols 99999999\nnrows 99999999\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n1 2 3 4\n",
       ": the file holds 8 bytes after its header, its header asks for 100000000 rows of 100000000 values, which "
       "need at least 19999999999999999 (a text grid needs 2 bytes a value)\n"},
      {"upper-case header",
       "NCOLS 5000\nNROWS 4000\nXLLCORNER 0\nYLLCORNER 0\nCELLSIZE 100\nNODATA_VALUE -9999\n1 2 3 4\n",
       ": the file holds 8 bytes after its header, its header asks for 4000 rows of 5000 values, which need at "
       "least 39999999 (a text grid needs 2 bytes a value)\n"},
      {"one value short of its 4 x 3 cells", textGrid("1 2 3 4\n5 6 7 8\n9 10 1"),
       ": the file holds 22 bytes after its header, its header asks for 3 rows of 4 values, which need at least "
       "23 (a text grid needs 2 bytes a value)\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    ControlSections c;
    c.body("[zone_grid]") = "@/grids/big.asc  zones\n";
    SettingsReader r(c.text());
    test::writeFile(r.dir.file("grids/big.asc"), k.content);
    const int before = test::openFileCount();
    EXPECT_EQ(r.run(StageZoneGrid), 22);
    // Everything from the start of the message to the end of the console is compared, so further
    // output after it would fail as well. If the message is absent, substr throws on npos and the
    // test fails there.
    EXPECT_EQ(r.console.str().substr(r.console.str().find("error reading grid ")),
              "error reading grid " + r.dir.file("grids/big.asc") + k.message);
    EXPECT_EQ(r.pool[1].grid, nullptr);
    EXPECT_EQ(test::openFileCount(), before);
  }
}

TEST(ReadVariableGrids, GridsAreCreatedWithTheirDefaultOrReadAndTheCopyIsClosed) {
  ControlSections c;
  c.body("[standard_grids]") = "1\n@/grids/landuse.asc  landuse 1\n";
  // A variable grid takes three lines: file, name, fill code and default value on the first, then
  // the write code, then the read flag. Flag 0 creates "storage" from its default 12.5; flag 1
  // reads "soil_state" from its file, and its default 0 is not used.
  c.body("[variable_grids]") =
      "2   count\n"
      "@/out/store.bin  storage  0  12.5   created\n"
      "1   write code\n"
      "0   read flag\n"
      "@/grids/soil.asc  soil_state 0  0\n"
      "0\n"
      "1\n";
  SettingsReader r(c.text());
  const int before = test::openFileCount();
  ASSERT_EQ(r.run(StageStandardGrids), 0) << r.console.str();
  // The stage that reads the variable grids also closes the copy of the control file, so the
  // pointer is null and the number of open files is back to its start.
  EXPECT_EQ(r.ini->controlFile, nullptr);
  EXPECT_EQ(test::openFileCount(), before);

  EXPECT_EQ(r.ini->variableGridCount, 2);
  // Entries 1 and 2 belong to the zone grid and the elevation model and 3 to the one standard
  // grid, so the variable grids begin at 4.
  EXPECT_EQ(r.ini->firstVariableEntry, 4);
  EXPECT_EQ(r.ini->standardGridCount, 3);  // the variable grids are counted with the grid list
  EXPECT_EQ(r.ini->FindGrid("storage"), 4);
  EXPECT_EQ(r.ini->FindGrid("soil_state"), 5);
  const FloatMatrix& created = *r.pool[4].grid;
  // The default is put only into cells of the model area. Cells (1,1) and (3,4) lie outside it and
  // get the no-data value instead.
  EXPECT_FLOAT_EQ(created[1][1], kNodata);
  EXPECT_FLOAT_EQ(created[1][2], 12.5f);
  EXPECT_FLOAT_EQ(created[2][4], 12.5f);
  EXPECT_FLOAT_EQ(created[3][4], kNodata);
  EXPECT_FLOAT_EQ((*r.pool[5].grid)[2][2], 6.0f);
  EXPECT_EQ(r.pool[4].writeMode, 1);

  // Write code 1: the grid is written at every step under its file name.
  ASSERT_EQ(r.run(StageZones), 0) << r.console.str();
  // Set-up has already passed without this folder, so a grid created from its default needs no
  // file at that point. The folder is needed for the write below.
  std::filesystem::create_directory(r.dir.file("out"));
  // The arguments are hour, day, month and year, here 5 h on 2 January 1995, in the same order as
  // the fields of ModelDate.
  r.ini->WriteVariableGrids(5, 2, 1, 1995);
  EXPECT_EQ(r.ini->currentDate, (ModelDate{5, 2, 1, 1995}));
  const std::string written = test::readFile(r.dir.file("out/store.bin"));
  // The file holds the header and then 12 floats of 4 bytes without separators, row by row. Hence
  // cells[1] is row 1, column 2 inside the model area, and cells[8] is row 3, column 1 outside it.
  ASSERT_EQ(written.size(), static_cast<std::size_t>(kGridHeaderBytes + 12 * 4));
  float cells[12] = {};
  std::memcpy(cells, written.data() + kGridHeaderBytes, sizeof cells);
  EXPECT_FLOAT_EQ(cells[1], 12.5f);
  EXPECT_FLOAT_EQ(cells[8], kNodata);
  // soil_state has write code 0, so no file with the date of this step may appear beside its
  // source.
  EXPECT_FALSE(std::filesystem::exists(r.dir.file("grids/soil.asc_1995010205")));

  r.ini->ReleaseMemory();
  // The release covers the whole pool range in use, including the zone grid and the elevation
  // model, not just the variable grids.
  for (int i = 1; i <= 5; ++i) EXPECT_TRUE(r.pool[i].isFree()) << i;
}

TEST(ReadVariableGrids, BadCountsAndLinesAreRefused) {
  struct Case {
    const char* body;
    int code;
    const char* message;
  };
  // The first two cases fail on the count before any grid line matters. The third has a letter
  // where the fill code belongs; the fourth ends after the write code, so the read flag is
  // missing.
  const Case cases[] = {
      {"-1  count\n", 12, "the number of variable grids in [variable_grids] is -1"},
      {"998  count\n", 12, "too many variable grids in [variable_grids]: 998"},
      {"1\n@/out/a.bin  a  x\n1\n0\n", 17, "\nfile for vargrid 1 or the identifier or the fillcode"},
      {"1\n@/out/a.bin  a  0  1.0\n1\n", 17, "Readgrid for a variable grid "},
  };
  for (const Case& k : cases) {
    ControlSections c;
    // The section is dropped and added again at the end of the control text. A body that breaks
    // off then meets the end of the file instead of the header of a following section.
    c.drop("[variable_grids]");
    c.sections.emplace_back("[variable_grids]", k.body);
    SettingsReader r(c.text());
    const int before = test::openFileCount();
    EXPECT_EQ(r.run(StageStandardGrids), k.code) << k.body;
    EXPECT_NE(r.console.str().find(k.message), std::string::npos) << r.console.str();
    EXPECT_EQ(r.ini->controlFile, nullptr);
    EXPECT_EQ(test::openFileCount(), before);
  }
}

TEST(UpdatePeriodicGrids, GridIsReReadAtTheStartOfEachDayFromItsDatedFile) {
  ControlSections c;
  // The periodicity gives length, unit and step: a period of 1 day, read again at its first step.
  c.body("[standard_grids]") = "1\n@/grids/soil.asc  soil_types 0  periodicity = 1 D 1\n";
  SettingsReader r(c.text());
  ASSERT_EQ(r.run(StageZones), 0) << r.console.str();
  const std::string base = r.dir.file("grids/soil.asc");
  test::writeFile(base + "_1995010100", textGrid("0 1 1 0\n1 1 1 1\n0 1 1 0\n"));
  test::writeFile(base + "_1995010200", textGrid("0 2 2 0\n2 2 2 2\n0 2 2 0\n"));
  // Taken once and used after each re-read, so the test also requires that new values go into the
  // same matrix. Other holders of the grid depend on that too.
  const FloatMatrix& soil = *r.pool[3].grid;
  // Set-up reads the file without a date; the dated files come into play with the first update.
  EXPECT_FLOAT_EQ(soil[2][2], 6.0f);

  r.ini->UpdatePeriodicGrids(0, 1, 1, 1995);  // the first step begins the first period
  EXPECT_FLOAT_EQ(soil[2][2], 1.0f);
  EXPECT_EQ(r.ini->standardGrids[0].periodicFileName, base + "_1995010100");
  // Later hours of the day read nothing (no file exists for them).
  for (int hour = 1; hour <= 23; ++hour) r.ini->UpdatePeriodicGrids(hour, 1, 1, 1995);
  EXPECT_FLOAT_EQ(soil[2][2], 1.0f);
  // The hour falls from 23 to 0, which begins the next day and selects the file ending in
  // 1995010200.
  r.ini->UpdatePeriodicGrids(0, 2, 1, 1995);
  EXPECT_FLOAT_EQ(soil[2][2], 2.0f);
  // A read attempted at one of the hours 1 to 23 would have found no file and left this message.
  EXPECT_EQ(r.console.str().find("error opening"), std::string::npos);
}

// A grid whose cells must all hold numbers is refused when a model cell
// holds no data once its fill code has acted: at set-up and when a periodic
// grid is read again. Grids where no data has a meaning, and a user's own
// grids, are taken as they are.
// A grid of the list is checked against what the module that asks for it
// declares: at once when it was read at set-up, and on every periodic read.
TEST(GridList, NoDataInAModelCellOfAGridIsRefusedWhereItsReaderDeclaresValues) {
  const std::string gap = textGrid("0 1 1 0\n1 -9999 1 1\n0 1 1 0\n");  // row 2, column 2 is a model cell
  struct Case {
    const char* line;
    Holds holds;  // the reader's declaration
    int code;
  };
  // The first two lines differ only in the fill code: 1 closes the gap before the check, 0 leaves
  // it and gives 25. In the last two no data is allowed, but a lower bound of 2 still refuses the
  // cells holding 1, with code 10.
  const Case cases[] = {
      {"1\n@/grids/gap.asc  Max_Pumping 0\n", Holds::values().atLeast(0), 25},
      {"1\n@/grids/gap.asc  Max_Pumping 1\n", Holds::values().atLeast(0), 0},  // filled from a neighbour
      {"1\n@/grids/gap.asc  ice_firn 0\n", Holds::nodataMeans("no glacier"), 0},
      {"1\n@/grids/gap.asc  ice_firn 0\n", Holds::nodataMeans("no glacier").atLeast(2), 10},  // the 1 cells
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    ControlSections c;
    c.body("[standard_grids]") = k.line;
    SettingsReader r(c.text());
    test::writeFile(r.dir.file("grids/gap.asc"), gap);
    // Set-up succeeds for all cases, even with the gap; the verdict falls only when RequireGrid
    // states what the grid must hold.
    ASSERT_EQ(r.run(StageStandardGrids), 0) << r.console.str();
    // "gap.asc" has 7 characters and two blanks follow it, so the name starts 9 characters on and
    // runs to the next blank. New cases must keep exactly two blanks there.
    const std::string rest = std::string(k.line).substr(std::string(k.line).find("gap.asc") + 9);
    const std::string name = rest.substr(0, rest.find(' '));
    EXPECT_EQ(test::thrownCode([&] { r.ini->RequireGrid(name, k.holds); }), k.code) << r.console.str();
    if (k.code == 25) {
      EXPECT_NE(r.console.str().find("the grid " + name + " (" + r.dir.file("grids/gap.asc") +
                                     ") holds no data (-9999) at row 2, column 2 inside the model area, at set-up: "),
                std::string::npos)
          << r.console.str();
    }
  }

  ControlSections c;
  c.body("[standard_grids]") = "1\n@/grids/pumping.asc  Max_Pumping 0  periodicity = 1 D 1\n";
  SettingsReader r(c.text());
  const std::string base = r.dir.file("grids/pumping.asc");
  test::writeFile(base, textGrid("0 1 1 0\n1 1 1 1\n0 1 1 0\n"));
  ASSERT_EQ(r.run(StageZones), 0) << r.console.str();
  // This call must come before the updates: it passes on the declaration that later re-reads are
  // checked against. The undated file has no gap, so the check at set-up passes.
  ASSERT_EQ(test::thrownCode([&] { r.ini->RequireGrid("Max_Pumping", Holds::values().atLeast(0)); }), 0);
  test::writeFile(base + "_1995010100", textGrid("0 1 1 0\n1 1 1 1\n0 1 1 0\n"));
  test::writeFile(base + "_1995010200", gap);
  // The whole first day is stepped through so that hour 0 of day 2 is seen as a fall from 23 and
  // triggers the read of the file with the gap.
  for (int hour = 0; hour <= 23; ++hour) r.ini->UpdatePeriodicGrids(hour, 1, 1, 1995);
  EXPECT_EQ(test::thrownCode([&] { r.ini->UpdatePeriodicGrids(0, 2, 1, 1995); }), 25);
  EXPECT_NE(r.console.str().find("the grid Max_Pumping (" + base + "_1995010200) holds no data (-9999) at row 2, "
                                 "column 2 inside the model area, read again for 2.1.1995 0 h: "),
            std::string::npos)
      << r.console.str();
}

TEST(UpdatePeriodicGrids, CountersFollowTheWatchedDatePart) {
  struct Case {
    const char* unit;
    int length;
    int step;
    std::vector<int> watched;  // one value per step
    std::vector<bool> due;
  };
  // A period begins at the first step and again whenever the watched value falls. In the "Y" case,
  // months 1, 5, 12, 1, 5, 1 begin periods at steps 0, 3 and 5; with a length of 2 only the second
  // is due, and the third starts a new count.
  const Case cases[] = {
      // hour: a new day begins when the hour falls
      {"D", 1, 1, {0, 6, 12, 0, 6}, {true, false, false, true, false}},
      // the second step of every day
      {"D", 1, 2, {0, 6, 12, 0, 6}, {false, true, false, false, true}},
      // every second period, counted from the first step
      {"Y", 2, 1, {1, 5, 12, 1, 5, 1}, {false, false, false, true, false, false}},
      // equal values change nothing
      {"M", 1, 1, {3, 3, 3}, {true, false, false}},
  };
  for (const Case& k : cases) {
    // The counters live in the specification, so each case needs a fresh one and its values must
    // be passed in order of time.
    StandardGridSpec g;
    g.periodLength = k.length;
    g.periodUnit = k.unit;
    g.periodStep = k.step;
    for (std::size_t s = 0; s < k.watched.size(); ++s)
      EXPECT_EQ(advancePeriod(g, k.watched[s]), k.due[s]) << k.unit << k.length << k.step << " step " << s;
  }

  struct Unit {
    const char* unit;
    bool known;
    int watched;
  };
  // With hour 7, day 15 and month 4, the watched part is the one whose fall marks a new period:
  // the hour for "D", the day for "M", the month for "Y". "H" also watches the hour, and an
  // unknown unit is reported by false.
  const Unit units[] = {{"H", true, 7}, {"D", true, 7}, {"M", true, 15}, {"Y", true, 4}, {"W", false, 0}};
  for (const Unit& u : units) {
    int watched = 0;
    EXPECT_EQ(periodWatchedValue(u.unit, 7, 15, 4, watched), u.known) << u.unit;
    if (u.known) {
      EXPECT_EQ(watched, u.watched) << u.unit;
    }
  }
  // The suffix is year, month, day and hour, the last three padded to two digits, so names sort by
  // time.
  EXPECT_EQ(periodicGridFileName("grids/lai.asc", 6, 2, 3, 1995), "grids/lai.asc_1995030206");
}

TEST(FillNodataCell, TakesTheMeanOfTheValidNeighboursInsideTheGrid) {
  ControlSections c;
  SettingsReader r(c.text());
  // FillNodataCell receives only a cell and a matrix; the raster size and no-data value come from
  // the settings object, so the zone grid has to be read first.
  ASSERT_EQ(r.run(StageZoneGrid), 0) << r.console.str();
  FloatMatrix grid = r.ini->matrix(1, 3, 1, 4);
  const float values[3][4] = {
      {kNodata, 2, 4, kNodata}, {6, kNodata, 8, kNodata}, {kNodata, kNodata, kNodata, kNodata}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 4; ++j) grid[i][j] = values[i - 1][j - 1];
  r.ini->FillNodataCell(1, 1, grid);  // corner: neighbours 2, 6 (and the no-data cell 2,2)
  EXPECT_FLOAT_EQ(grid[1][1], 4.0f);
  // The cell filled just before counts as a valid neighbour: (4 + 2 + 4 + 6 + 8) / 5 = 4.8.
  // Without that first call the mean would be 20 / 4 = 5, so the order of filling matters.
  r.ini->FillNodataCell(2, 2, grid);  // 4.0 (just filled), 2, 4, 6, 8
  EXPECT_FLOAT_EQ(grid[2][2], 4.8f);
  // The 9 lies two rows below the cell filled next. It would show up in the result if the search
  // reached beyond direct neighbours.
  grid[3][4] = 9.0f;
  grid[2][3] = kNodata;
  grid[1][3] = kNodata;
  r.ini->FillNodataCell(1, 4, grid);  // neighbours (1,3), (2,3), (2,4): none valid
  EXPECT_FLOAT_EQ(grid[1][4], kNodata);
}

}  // namespace
}  // namespace tarnu
