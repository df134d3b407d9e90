// Multilayer land use: entries and their code lists, the code check of the
// grid "landuse" with and without a multilayer table, and the layer grids.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "control/defltuzr.h"
#include "control/landuse_table.h"
#include "control/multilayer_landuse.h"
#include "control/table_keys.h"
#include "framework/errors.h"
#include "framework/gridpool.h"
#include "settings_reader.h"

namespace tarnu {
namespace {

using test::ControlSections;
using test::SettingsReader;

// The line of dashes that frames the code-check messages, with its line break. Being a plain
// pointer, it has to be joined to a std::string first, hence the std::string("\n\n") in front of
// it in the expected texts.
const char* const kRule = "-----------------------------------------------------------------------\n";

// A one-line land-use class of the given code.
std::string landuseLine(int code) {
  // Only the code differs between classes; the values behind it are the same, so the tests can
  // tell classes apart by code and position alone.
  return std::to_string(code) +
         " grass 0.25 80 80 75 70 65 60 60 60 65 70 75 80 110 140 250 300 "
         "1 2 4 1.5 0.02 0.03 0.1 0.04 0.6 0.7 0.9 0.7 0.2 0.3 0.4 0.3 1.2 2.5\n";
}

// The order of `codes` matters: a class's position in the table, counted from 1, is the index that
// later replaces its code in the grids. With {3, 1}, code 3 becomes 1 and code 1 becomes 2.
std::string landuseTable(const std::vector<int>& codes) {
  std::string t = std::to_string(codes.size()) + "   land-use classes\n";
  for (int c : codes) t += landuseLine(c);
  return t;
}

// A 4 x 3 grid on the geometry of the test zone grid, whose model area is
// (1,2) (1,3), row 2 and (3,2) (3,3).
std::string grid(const std::string& rows) {
  // The rows follow the head in reading order, row 1 first, with four values in each of the three
  // rows. Cells of -9999 have no value.
  return "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 100\nNODATA_value -9999\n" + rows;
}

// Settings read up to `stage` with these land-use and multilayer sections and,
// when given, the grid "landuse" with these rows.
struct LanduseRun {
  // Sets up the control text and the grid file but reads nothing yet; that is left to run(), so a
  // test can choose how far the reading goes.
  LanduseRun(const std::string& table, const std::string& multilayer, const std::string& gridRows) {
    ControlSections c;
    c.body("[landuse_table]") = table;
    // An empty argument leaves the section as ControlSections has it, which the tests use for
    // settings without a multilayer table.
    if (!multilayer.empty()) c.body("[multilayer_landuse]") = multilayer;
    if (!gridRows.empty()) c.body("[standard_grids]") = "1\n@/grids/lu.asc   landuse   0\n";
    // The reader has to exist before the grid is written, because the file goes into the reader's
    // own directory. It must still be written before run(), which reads it.
    reader = std::make_unique<SettingsReader>(c.text());
    if (!gridRows.empty()) test::writeFile(reader->dir.file("grids/lu.asc"), grid(gridRows));
  }
  // By default the reading goes on through the code check, which the grid tests need. The table
  // tests pass StageLanduseTables to stop before it.
  int run(int stopAfter = StageLanduseCodes) { return reader->run(stopAfter); }
  std::string console() const { return reader->console.str(); }
  const defaultini& ini() const { return *reader->ini; }
  // Cell values of the pool grid of that internal name, row by row; empty when absent.
  std::vector<float> values(const std::string& name) const {
    std::vector<float> v;
    const int entry = reader->pool.indexOf(name);
    // indexOf gives 0 for a name the pool does not hold. The empty result lets a test check that a
    // grid is gone without touching an entry.
    if (entry == 0) return v;
    const FloatMatrix& g = *reader->pool[entry].grid;
    // Rows and columns of the matrix count from 1, so the cell (row, col) ends up at position (row
    // - 1) * 4 + col - 1 of the vector.
    for (int row = 1; row <= 3; ++row)
      for (int col = 1; col <= 4; ++col) v.push_back(g[row][col]);
    return v;
  }
  std::unique_ptr<SettingsReader> reader;
};

TEST(ReadMultilayerEntry, CodeListsCanopyValuesAndTheirDefaults) {
  struct Case {
    const char* text;
    std::vector<int> codes;  // 0 holds the count
    double k_extinct;
    double LAI_scale;
  };
  const Case cases[] = {
      {"3 mixed { Landuse_Layers = 5, 7; }", {2, 5, 7}, 0.3, 10.0},
      // Blanks do not separate codes: "5 7" reads as 5.
      {"3 mixed { Landuse_Layers = 5 7; }", {1, 5}, 0.3, 10.0},
      {"3 mixed { Landuse_Layers = 5,-9999,\n 8; k_extinct = 0.45; LAI_scale = 7.5; }", {3, 5, -9999, 8}, 0.45, 7.5},
      // A word that does not start with an integer is skipped.
      {"3 mixed { Landuse_Layers = 5, x, 6; }", {2, 5, 6}, 0.3, 10.0},
  };
  for (const Case& k : cases) {
    // Built with 9, while the text says 3: the checks of code and originalCode below fail if the
    // code in the text is not taken over.
    MultilayerLanduse m(9);
    std::ostringstream out;
    ReadMultilayerEntry(m, out, k.text);
    EXPECT_EQ(m.code, 3) << k.text;
    EXPECT_EQ(m.originalCode, 3) << k.text;
    EXPECT_EQ(m.name, "mixed") << k.text;
    EXPECT_EQ(m.layerCodes, k.codes) << k.text;
    // After reading, both lists are the same. They part only when the layer codes are replaced by
    // land-use indices, which LayerGridsHoldTheLanduseIndicesOfEveryLayer checks.
    EXPECT_EQ(m.originalLayerCodes, k.codes) << k.text;
    EXPECT_EQ(m.layerCount, k.codes[0]) << k.text;
    EXPECT_DOUBLE_EQ(m.k_extinct, k.k_extinct) << k.text;
    EXPECT_DOUBLE_EQ(m.LAI_scale, k.LAI_scale) << k.text;
  }
}

// A list with no readable code at all, such as "x", is an error, whereas the same word between two
// good codes is merely skipped. A last value without its ";" is an error too.
TEST(ReadMultilayerEntry, UnreadableEntriesStopWith110AndTheirMessage) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"3 mixed { layers = 5, 7; }", "multiple landuse table: parameter Landuse_Layers not found 3 mixed { layers"},
      {"3 mixed { Landuse_Layers = 5, 7; k_extinct = dense; }",
       "multilayer_landuse_table code 3: some parameters couldn't be read\n3 mixed"},
      {"3 mixed { Landuse_Layers = 5, 7 }", "multilayer_landuse_table code 3: some parameters couldn't be read\n"},
      {"3 mixed { Landuse_Layers = x; }", "multilayer_landuse_table code 3: some parameters couldn't be read\n"},
      {"3b mixed { Landuse_Layers = 5; }", "multilayer_landuse_table code 4: some parameters couldn't be read\n"},
  };
  for (const Case& k : cases) {
    // The 4 appears in the message for "3b", where the code cannot be read and the entry still has
    // the one it was built with. The other entries are reported under the 3 from their text.
    MultilayerLanduse m(4);
    std::ostringstream out;
    try {
      ReadMultilayerEntry(m, out, k.text);
      // Reached only when nothing was thrown; without it, a missing error would show up merely as
      // a missing message.
      ADD_FAILURE() << "no error for " << k.text;
    } catch (const ModelError& e) {
      EXPECT_EQ(e.code(), kErrMultilayerEntry) << k.text;
    }
    // Only a part is looked for, as some messages go on with the text of the entry.
    EXPECT_NE(out.str().find(k.message), std::string::npos) << k.text << "\n" << out.str();
  }
}

TEST(ReadMultilayerLanduse, EntriesInFileOrderWithTheHeadAndEntriesOverSeveralLines) {
  LanduseRun r(landuseTable({1, 2}),
               "2   multilayer types\n"
               "\n"
               "10 forest { Landuse_Layers = 1, 2; k_extinct = 0.5;\n"
               "            LAI_scale = 8; }\n"
               "20 meadow { Landuse_Layers = 2, -9999; }\n",
               "");
  ASSERT_EQ(r.run(StageLanduseTables), 0) << r.console();
  const auto& t = r.ini().multilayerTable;
  // Two entries make three records: record 0 is the head and holds the announced number in its
  // code, and the entries start at 1. The land-use table is laid out the same way. The ASSERT
  // keeps the checks below from indexing past the end.
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].code, 2);
  EXPECT_EQ(t[1].code, 10);
  EXPECT_EQ(t[1].name, "forest");
  EXPECT_DOUBLE_EQ(t[1].LAI_scale, 8.0);
  EXPECT_DOUBLE_EQ(t[1].k_extinct, 0.5);
  // The first element is the number of layers, so this is a count of 2 followed by the codes 2 and
  // -9999.
  EXPECT_EQ(t[2].layerCodes, (std::vector<int>{2, 2, -9999}));
  // The land-use table is read after it.
  EXPECT_EQ(r.ini().landuseTable.size(), 3u);
}

TEST(ReadMultilayerLanduse, WithoutTheSectionThereIsNoTable) {
  LanduseRun r(landuseTable({1}), "", "");
  ASSERT_EQ(r.run(StageLanduseTables), 0) << r.console();
  EXPECT_TRUE(r.ini().multilayerTable.empty());
  ModelSettings s;
  // Users of ModelSettings see the absence as a null pointer, not as a pointer to an empty table.
  r.reader->ini->GetSettings(s);
  EXPECT_EQ(s.multilayerTable, nullptr);
}

// The faults are a differing number of layers, an announced number below 1 or above the entries
// present, an entry that is not closed, and one without layers. They are found while the tables
// are read, before any grid is needed.
TEST(ReadMultilayerLanduse, SectionFaultsStopTheReading) {
  struct Case {
    const char* body;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"2\n1 a { Landuse_Layers = 1, 2; }\n2 b { Landuse_Layers = 1, 2, 3; }\n", kErrMultilayerLayerCount,
       "ERROR: \nThe numbers of landuse layers has to be equal for all multilayer-landuse types\n"
       "(here: multilayer-landuse type 2: 3 layers, but multilayer-landuse type 1: 2 layers)\n\n"},
      {"0\n", kErrMultilayerEntry, "the number of multilayer landuse types is 0, it must be at least 1"},
      {"-1\n", kErrMultilayerEntry, "the number of multilayer landuse types is -1"},
      {"2\n1 a { Landuse_Layers = 1, 2; }\n", kErrMultilayerEntry, "2 multilayer landuse types announced"},
      {"1\n1 a { Landuse_Layers = 1, 2;\n", kErrMultilayerEntry, "the entry 1 has no closing \"}\""},
      // A first line without layers would leave the entry's cells without land use.
      {"1\n1 a { k_extinct = 0.4; }\n", kErrMultilayerEntry, "parameter Landuse_Layers not found 1 a"},
  };
  for (const Case& k : cases) {
    // The land-use table has the codes 1, 2 and 3, which are all the codes the entries name, so an
    // unknown layer code cannot be the cause of the error.
    LanduseRun r(landuseTable({1, 2, 3}), k.body, "");
    EXPECT_EQ(r.run(StageLanduseTables), k.code) << k.body;
    EXPECT_NE(r.console().find(k.message), std::string::npos) << k.body << "\n" << r.console();
  }
}

// Here a code of one class is also the index of another: 2 becomes 1 and 1 becomes 2. A cell
// replaced once must not be taken for a code again, or the 2 in the first cell would go to 1 and
// back to 2.
TEST(CheckLanduseCodes, WithoutMultilayerTableCodesBecomeIndicesOnceAndTheGridBecomesLanduse1) {
  // Codes 2, 1, 3 are records 1, 2, 3; the 1 and 2 outside the model area are replaced as well.
  LanduseRun r(landuseTable({2, 1, 3}), "",
               "2 1 1 -9999\n"
               "2 1 3 3\n"
               "-9999 2 3 1\n");
  ASSERT_EQ(r.run(), 0) << r.console();
  // The name "landuse" is no longer in the pool; the values are now found under "landuse1", the
  // name of the first layer.
  EXPECT_TRUE(r.values("landuse").empty());
  EXPECT_EQ(r.values("landuse1"), (std::vector<float>{1, 2, 2, -9999, 1, 2, 3, 3, -9999, 1, 3, 2}));
  EXPECT_NE(r.console().find("1.: checking codes in land use grid\n2.:replacing codes in land use grid " +
                             r.reader->dir.file("grids/lu.asc") + "\n2 replaced by 1 ...\n1 replaced by 2 ...\n"),
            std::string::npos)
      << r.console();
  // Code 3 is already record 3, so there is nothing to replace and no line is written for it.
  EXPECT_EQ(r.console().find("3 replaced by"), std::string::npos);
  EXPECT_EQ(r.ini().landuseLayerCount, 1);
  // One layer gives two elements, since layers count from 1. Element 0 points to the same grid as
  // element 1.
  ASSERT_EQ(r.ini().landuseLayerGrids.size(), 2u);
  EXPECT_EQ(r.ini().landuseLayerGrids[0], r.ini().landuseLayerGrids[1]);
}

// 7.6 is cut to 7, which is record 2, and 12.9 to 12, which is record 1. Rounding would give 8 and
// 13, codes the table does not have.
TEST(CheckLanduseCodes, FractionalCodesAreReplacedByTheIndexOfTheirTruncatedCode) {
  LanduseRun r(landuseTable({12, 7}), "",
               "-9999 7.6 12.9 -9999\n"
               "7 7.2 12 12\n"
               "-9999 7 7 -9999\n");
  ASSERT_EQ(r.run(), 0) << r.console();
  EXPECT_EQ(r.values("landuse1"), (std::vector<float>{-9999, 2, 1, -9999, 2, 2, 1, 1, -9999, 2, 2, -9999}));
}

TEST(CheckLanduseCodes, ACodeMissingFromTheTableStopsWithItsMessage) {
  // The 4 outside the model area is not checked; the 5 inside is.
  LanduseRun r(landuseTable({1}), "",
               "4 1 1 -9999\n"
               "1 1 5 1\n"
               "-9999 1 1 -9999\n");
  EXPECT_EQ(r.run(), kErrLanduseCodeMissing);
  EXPECT_NE(r.console().find(std::string("\n\n") + kRule + "land use 5 in grid " + r.reader->dir.file("grids/lu.asc") +
                             " (landuse)\nis not present in the land use table in the control file \n" + kRule + "\n"),
            std::string::npos)
      << r.console();
  // The check comes before the replacement, so the reading stops without any code having been
  // replaced.
  EXPECT_EQ(r.console().find("2.:replacing"), std::string::npos);
}

// With no multilayer table, a missing grid is not an error and leaves the layer list empty. With
// such a table the same lack stops with kErrGridMissing, as the last case of
// LayerAndGridFaultsStopWith311Or33 shows.
TEST(CheckLanduseCodes, WithoutALanduseGridThereAreNoLayers) {
  LanduseRun r(landuseTable({1}), "", "");
  ASSERT_EQ(r.run(), 0) << r.console();
  EXPECT_EQ(r.console().find("checking codes in land use grid"), std::string::npos);
  EXPECT_TRUE(r.ini().landuseLayerGrids.empty());
}

// Multilayer codes 10 and 20. The 10s in the first and the last cell lie outside the model area,
// which shows where the layer grids differ from "landuse".
const char* const kCells =
    "10 10 20 -9999\n"
    "20 10 20 10\n"
    "-9999 20 20 10\n";

// Traced for row 1, column 2: the code 10 is entry 1, whose layers 1 and 3 are the land-use
// indices 2 and 1, so "landuse1" gets 2 and "landuse2" gets 1. For a 20, layer 1 gets index 1 and
// layer 2 stays -9999.
TEST(MakeLanduseLayerGrids, LayerGridsHoldTheLanduseIndicesOfEveryLayer) {
  // Land-use codes 3 and 1 are indices 1 and 2.
  LanduseRun r(landuseTable({3, 1}),
               "2\n10 forest { Landuse_Layers = 1, 3; }\n20 meadow { Landuse_Layers = 3, -9999; }\n", kCells);
  ASSERT_EQ(r.run(), 0) << r.console();
  // "landuse" holds multilayer indices: 10 is entry 1, 20 entry 2.
  EXPECT_EQ(r.values("landuse"), (std::vector<float>{1, 1, 2, -9999, 2, 1, 2, 1, -9999, 2, 2, 1}));
  // The first cell is 1 in "landuse" but -9999 here: codes are replaced outside the model area
  // too, while the layer grids are filled only inside it.
  EXPECT_EQ(r.values("landuse1"), (std::vector<float>{-9999, 2, 1, -9999, 1, 2, 1, 2, -9999, 1, 1, -9999}));
  EXPECT_EQ(r.values("landuse2"), (std::vector<float>{-9999, 1, -9999, -9999, -9999, 1, -9999, 1, -9999, -9999,
                                                      -9999, -9999}));
  EXPECT_NE(r.console().find("Code replacement in MultiLayer-Landuse 1: changed Layer-Code #1 from 1 to 2\n"),
            std::string::npos)
      << r.console();
  EXPECT_NE(r.console().find("Code replacement in MultiLayer-Landuse 1: changed Layer-Code #2 from 3 to 1\n"),
            std::string::npos);
  EXPECT_NE(r.console().find("Code replacement in MultiLayer-Landuse 2: changed Layer-Code #1 from 3 to 1\n"),
            std::string::npos);
  const auto& t = r.ini().multilayerTable;
  EXPECT_EQ(t[1].layerCodes, (std::vector<int>{2, 2, 1}));
  // The codes from the control file are kept beside the indices; the first element is the count in
  // both lists.
  EXPECT_EQ(t[1].originalLayerCodes, (std::vector<int>{2, 1, 3}));
  EXPECT_EQ(t[2].layerCodes, (std::vector<int>{2, 1, -9999}));
  // Entry codes are kept; the grid holds their indices.
  EXPECT_EQ(t[1].code, 10);
  EXPECT_EQ(r.ini().landuseLayerCount, 2);
  ASSERT_EQ(r.ini().landuseLayerGrids.size(), 3u);
  // The list holds the pool's own grid, not a copy, so element 2 and the pool entry "landuse2" are
  // the same object.
  EXPECT_EQ(r.ini().landuseLayerGrids[2], r.reader->pool[r.reader->pool.indexOf("landuse2")].grid);
}

// The cases are a layer code that the land-use table lacks, -9999 as the first layer, a grid code
// without an entry, and no grid at all. -9999 is allowed only from the second layer on.
TEST(MakeLanduseLayerGrids, LayerAndGridFaultsStopWith311Or33) {
  struct Case {
    const char* multilayer;
    const char* cells;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {"2\n10 a { Landuse_Layers = 1, 3; }\n20 b { Landuse_Layers = 3, 4; }\n", kCells, kErrMultilayerCode,
       std::string("\n\n") + kRule +
           "Error: not all layer codes from landuse 20 from MultiLayer_Landuse-Table\nare present in the "
           "landuse-table in the control file: Here, code 4 is missing.\n" +
           kRule + "\n"},
      {"2\n10 a { Landuse_Layers = 1, 3; }\n20 b { Landuse_Layers = -9999, 3; }\n", kCells, kErrMultilayerCode,
       std::string("\n\n") + kRule +
           "Error: the first Layer code of each MultiLayer-Landuse Entry \nmust be a valid entry (not 9999 or "
           "larger):\nHere, line 2 contains -9999 as first layer code.\n" +
           kRule + "\n"},
      {"1\n10 a { Landuse_Layers = 1, 3; }\n", kCells, kErrMultilayerCode,
       std::string("\n\n") + kRule + "land use 20 in grid "},
      {"1\n10 a { Landuse_Layers = 1, 3; }\n", "", kErrGridMissing, "landuse not found in memory"},
  };
  for (const Case& k : cases) {
    LanduseRun r(landuseTable({3, 1}), k.multilayer, k.cells);
    EXPECT_EQ(r.run(), k.code) << k.multilayer;
    EXPECT_NE(r.console().find(k.message), std::string::npos) << k.multilayer << "\n" << r.console();
  }
  // The third case again, for the end of its message: the path of the grid file stands between the
  // two parts, and the loop looks only for the beginning.
  LanduseRun missing(landuseTable({3, 1}), "1\n10 a { Landuse_Layers = 1, 3; }\n", kCells);
  ASSERT_EQ(missing.run(), kErrMultilayerCode);
  EXPECT_NE(missing.console().find("(landuse)\nis not present in the multilayer-landuse-table in the control file \n"),
            std::string::npos);
}

TEST(MakeLanduseLayerGrids, ReleaseFreesTheLayerEntries) {
  LanduseRun r(landuseTable({3, 1}),
               "2\n10 forest { Landuse_Layers = 1, 3; }\n20 meadow { Landuse_Layers = 3, -9999; }\n", kCells);
  ASSERT_EQ(r.run(), 0) << r.console();
  // The index is fetched before the release, so that the same entry can be looked at afterwards
  // without searching for its name. The check that it is above 0 makes sure that a real entry is
  // tested.
  const int layer2 = r.reader->pool.indexOf("landuse2");
  ASSERT_GT(layer2, 0);
  // The pool belongs to the reader and outlives this call, so the release has to free the layer
  // entry in the pool as well as empty the settings' own lists.
  r.reader->ini->ReleaseMemory();
  EXPECT_TRUE(r.reader->pool[layer2].isFree());
  EXPECT_TRUE(r.reader->ini->multilayerTable.empty());
  EXPECT_TRUE(r.reader->ini->landuseLayerGrids.empty());
}

}  // namespace
}  // namespace tarnu
