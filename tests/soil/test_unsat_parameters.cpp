// The per-sub-basin parameter block and the ranking of the soil model's zone grid.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <vector>

#include "framework/errors.h"
#include "soil/unsat_fixture.h"
#include "soil/unsatzon_parameters.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

// Both ways of reading the block, from the file and from the section's lines, must print this hint
// when they refuse it. The tests only search for it, so its place after the message is not fixed.
const std::string kHintStart = "\npossible error by using the same parameters\nfor groups of subbasins:";

// A refused block leaves p default-constructed, because the exception comes before the assignment.
// Values in p may be looked at only when code is 0.
struct BlockResult {
  int code = 0;
  std::string console;
  SubbasinParameters p;
};

// Sub-basins with the codes 1, 3, 5 and 8 (rows 1..4), the block read from a
// file, or (asTheSectionsLines) from its text as the section's pass kept it.
BlockResult readBlock(const std::string& text, bool asTheSectionsLines = false) {
  // Rows count from 1, so row 0 is a spare entry. The index has nine entries so that codes 0 to 8
  // can be looked up directly: code 8 gives row 4, while code 2 gives 0, which marks a code
  // without a sub-basin.
  std::vector<ZoneRecord> zones(5);
  const int codes[] = {0, 1, 3, 5, 8};
  std::vector<std::int32_t> index(9, 0);
  for (int i = 1; i <= 4; ++i) {
    zones[static_cast<std::size_t>(i)].code = codes[i];
    index[static_cast<std::size_t>(codes[i])] = i;
  }
  BlockResult r;
  std::ostringstream out;
  if (asTheSectionsLines) {
    r.code = test::thrownCode(
        [&] { r.p = readSubbasinBlock(text, out, zones.data(), index.data(), 4, 8, "c.$$$", "unsatzon_model"); });
    r.console = out.str();
    return r;
  }
  std::FILE* f = std::tmpfile();
  std::fputs(text.c_str(), f);
  // The write leaves the stream at its end; without going back to the start the reader would find
  // no codes.
  std::rewind(f);
  r.code = test::thrownCode(
      [&] { r.p = readSubbasinParameters(f, out, zones.data(), index.data(), 4, 8, "c.$$$", "unsatzon_model"); });
  std::fclose(f);
  r.console = out.str();
  return r;
}

// Runs each block through the file reader and compares the values of all four rows, or the
// refusal. Factors kelsqd and kelsqi are multiplied by 60, so 2 becomes 120, and the recession is
// held as its reciprocal, so 4 becomes 0.25; a recession of -1 ends as 0. With the codes 1 and 8,
// rows 1 to 3 take the first column and row 4 the second.
TEST(ParameterBlock, CodesValuesAndConversions) {
  struct Case {
    const char* what;
    std::string text;
    int code;
    // Counted from 0 for rows 1 to 4, hence the n - 1 in the comparisons. Refused cases leave them
    // empty.
    std::vector<double> kelsqd, kelsqi, recession, maxBaseflow;  // rows 1..4
    std::string message;
  } cases[] = {
      {"smallest and largest code only: the smallest's column up to the largest",
       "1 8 codes\n2 3\n0.0005 1\n0.1 0.2\n4 -1\n0.5 0.6\n0.1 0.2\n", 0, {120, 120, 120, 180}, {0.06, 0.06, 0.06, 60},
       {0.25, 0.25, 0.25, 0}, {0.5, 0.5, 0.5, 0.6}, ""},
      {"every code listed", "1 3 5 8\n1 2 3 4\n1 1 1 1\n0 0 0 0\n1 2 4 8\n1 2 3 4\n0 0 0 0\n", 0, {60, 120, 180, 240},
       {60, 60, 60, 60}, {1, 0.5, 0.25, 0.125}, {1, 2, 3, 4}, ""},
      {"first code above the smallest gives its column to all up to it", "5 8\n2 3\n1 1\n0 0\n4 4\n7 9\n0 0\n", 0,
       {120, 120, 120, 180}, {60, 60, 60, 60}, {0.25, 0.25, 0.25, 0.25}, {7, 7, 7, 9}, ""},
      {"second-smallest code first would leave the smallest without values", "3 8\n2 3\n1 1\n0 0\n4 4\n7 9\n0 0\n",
       10, {}, {}, {}, {}, "error! the first code (3) for a subbasin in unsatzon_model is not the smallest code (1)"},
      {"a recession of 0 has no reciprocal", "1 8\n2 3\n1 1\n0 0\n4 0\n7 9\n0 0\n", 10, {}, {}, {}, {},
       "error! the baseflow recession (kelsqlat) of subbasin 8 in unsatzon_model is 0"},
      {"a code that is no sub-basin", "1 2 8\n", 10, {}, {}, {}, {},
       "error! there is no code 2 (from c.$$$) for a subbasin in unsatzon_model"},
      {"a code that cannot be read", "1 x\n", 10, {}, {}, {}, {}, "error reading code[1] for unsatzon_model"},
      {"a value that cannot be read", "1 8\n2 3\n1 x\n", 10, {}, {}, {}, {}, "error reading kelsqi[8] for unsatzon_model"},
      {"a missing value line", "1 8\n2 3\n1 1\n0 0\n4 4\n", 10, {}, {}, {}, {},
       "error reading QB-Red.Faktor[1] for unsatzon_model"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const BlockResult r = readBlock(k.text);
    ASSERT_EQ(r.code, k.code) << r.console;
    if (k.code != 0) {
      // Searching backwards from position 0 can match only at the very start, so the message has
      // to be the first thing printed.
      EXPECT_EQ(r.console.rfind("\n-----------------error------------\n" + k.message, 0), 0u) << r.console;
      EXPECT_NE(r.console.find(kHintStart), std::string::npos);
      // Going on to the values would index the empty expectation vectors of a refused case.
      continue;
    }
    for (int i = 1; i <= 4; ++i) {
      const std::size_t n = static_cast<std::size_t>(i);
      EXPECT_NEAR(r.p.kelsqd[n], k.kelsqd[n - 1], 1e-5) << i;
      EXPECT_NEAR(r.p.kelsqi[n], k.kelsqi[n - 1], 1e-5) << i;
      EXPECT_NEAR(r.p.baseflowRecession[n], k.recession[n - 1], 1e-7) << i;
      EXPECT_NEAR(r.p.maxBaseflow[n], k.maxBaseflow[n - 1], 1e-6) << i;
    }
    // Row 0 holds 0, and all four sub-basins are listed even where the block names only two codes.
    EXPECT_EQ(r.p.subbasinCodes, (std::vector<float>{0, 1, 3, 5, 8}));
  }
}

// The block read from the lines the section's pass kept gives what it gives
// from the file; codes that go on on the next line, and lines the codes do
// not ask for, are refused, as the pass took the block's lines otherwise and
// found the state file's name after them.
TEST(ParameterBlock, FromTheSectionsLines_TheFilesValuesAndNoLineLeftOver) {
  // The words after the numbers on the first and last line check that trailing text on a line does
  // not disturb the reading.
  const std::string block = "1 3 5 8 codes\n1 2 3 4\n1 1 1 1\n0 0 0 0\n1 2 4 8\n1 2 3 4\n0 0 0 0  share\n";
  const BlockResult fromFile = readBlock(block);
  const BlockResult fromLines = readBlock(block, true);
  ASSERT_EQ(fromLines.code, 0) << fromLines.console;
  EXPECT_EQ(fromLines.p.kelsqd, fromFile.p.kelsqd);
  EXPECT_EQ(fromLines.p.baseflowRecession, fromFile.p.baseflowRecession);
  EXPECT_EQ(fromLines.p.snowmeltRunoffFraction, fromFile.p.snowmeltRunoffFraction);
  EXPECT_EQ(fromLines.p.subbasinCodes, (std::vector<float>{0, 1, 3, 5, 8}));
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  } cases[] = {
      {"a line after the six value lines", block + "7 7 7 7\n",
       "error! the per-sub-basin block for unsatzon_model goes on after its six value lines: \"7 7 7 7\""},
      // The pass takes five codes and two text lines a value line; the codes
      // end with 8, so four values a line, and the sixth ends a line early.
      {"a code after the largest, every value line on two text lines",
       "1 3 5 8 9\n" + [] {
         std::string lines;
         for (int n = 0; n < 6; ++n) lines += "0.5 0.5 0.5 0.5\n0.5\n";
         return lines;
       }(),
       "error! the per-sub-basin block for unsatzon_model goes on after its six value lines: \"0.5\""},
      {"no line at all", "", "error reading code[0] for unsatzon_model"},
      // The pass would take the second line for the first value line.
      {"codes going on on the next line", "1 3\n5 8\n" + block.substr(block.find('\n') + 1),
       "error! the codes for a subbasin in unsatzon_model end before the largest code (8) on their line: \"1 3\""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const BlockResult r = readBlock(k.text, true);
    EXPECT_EQ(r.code, kErrParameterBlock) << r.console;
    EXPECT_EQ(r.console.rfind("\n-----------------error------------\n" + k.message, 0), 0u) << r.console;
    EXPECT_NE(r.console.find(kHintStart), std::string::npos);
  }
}

TEST(ParameterBlock, StorageConstantsInMinutes) {
  // Inputs below 0.001 are raised to it before the factor of 60, so 0.0005 gives 0.06 and not
  // 0.03.
  EXPECT_NEAR(storageConstantMinutes(0.0005f), 0.06, 1e-7);
  EXPECT_NEAR(storageConstantMinutes(0.001f), 0.06, 1e-7);
  EXPECT_NEAR(storageConstantMinutes(2.0f), 120.0, 1e-9);
}

struct RankResult {
  int code = 0;
  std::string console;
  std::string log;
  SoilZones zones;
};

// Ranks the basin's zone grid from inside the basin's own folder. The log is opened by a relative
// name, so the folder guard has to last until it has been read, and each basin finds only its own
// log.
RankResult rank(test::UnsatBasin& b) {
  RankResult r;
  std::ostringstream out;
  test::InFolder here(b.dir.path());
  r.code = test::thrownCode([&] {
    r.zones = rankSoilZones(out, b.zone, b.ranges.data(), nullptr, b.ncols, b.nrows, test::kNoData, 100.0f,
                            "zones.asc", "unsatzon_model", "c.$$$");
  });
  r.console = out.str();
  // Opening the log first tells whether it exists; without one, log stays empty.
  std::FILE* f = std::fopen("modell.log", "r");
  if (f != nullptr) {
    std::fclose(f);
    r.log = test::readFile("modell.log");
  }
  return r;
}

TEST(SoilZoneRanking, CodesInAscendingOrderAndTheAreaInRowZero) {
  test::UnsatBasin b({{5, 5, 3}, {9, 3, 2.6f}});
  const RankResult r = rank(b);
  ASSERT_EQ(r.code, 0) << r.console;
  EXPECT_EQ(r.console, "ranking zones from zones.asc for unsatzon_model\n");
  const ZoneRanking& z = r.zones.ranking;
  ASSERT_EQ(z.zoneCount, 3);
  EXPECT_EQ(z.zoneTable[1].code, 3.0);
  EXPECT_EQ(z.zoneTable[2].code, 5.0);
  EXPECT_EQ(z.zoneTable[3].code, 9.0);
  EXPECT_EQ(z.zoneTable[1].sum, 3.0) << "2.6 rounds to 3 and is counted there";
  // Three of the six cells carry code 3, counting the rounded one: 3 / 6 = 0.5.
  EXPECT_NEAR(z.zoneTable[1].areaFraction, 0.5, 1e-12);
  EXPECT_NEAR(z.zoneTable[0].areaFraction, 0.06, 1e-9);  // 6 cells of 100 m [km2]
  // The index leads from a code to its row in the table, here from 9 to row 3.
  EXPECT_EQ(z.zoneCodeIndex[9], 3);
}

TEST(SoilZoneRanking, CellsOutsideTheModelsColumnRangesAreNotRanked) {
  test::UnsatBasin b({{1, 1, 2}});
  // Column 3 holds the only cell of code 2, so leaving it out removes that zone and turns the cell
  // into nodata in the result.
  b.ranges[1] = ColumnRange{1, 2};
  const RankResult r = rank(b);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.zones.ranking.zoneCount, 1);
  EXPECT_EQ(r.zones.cells[1][3], test::kNoData);
}

// The limits apply to the rounded code: -0.4 becomes 0 and passes, -1 does not.
TEST(SoilZoneRanking, CodeLimits) {
  const std::string invalid = "wrong zone index in zones.asc!\n Zones have to range from 0 to 32767!\n";
  // The log entry is compared whole and carries the control file and section names in front,
  // whereas the console text is only searched for.
  const std::string logLine = "c.$$$: unsatzon_model: wrong zone index in zones.asc!\n Zones have to range from 0 to 32767!!\n";
  struct Case {
    float value;
    int code;
  } cases[] = {{32767.0f, 0}, {32768.0f, 3}, {-1.0f, 3}, {-0.4f, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.value);
    test::UnsatBasin b({{1, 1}});
    b.zone[1][2] = k.value;
    const RankResult r = rank(b);
    EXPECT_EQ(r.code, k.code) << r.console;
    if (k.code == 0) continue;
    EXPECT_NE(r.console.find(invalid), std::string::npos) << r.console;
    EXPECT_EQ(r.log, logLine);
  }
}

TEST(SoilZoneRanking, AtMost8000SubbasinsAndCellsAtAll) {
  struct Case {
    int subbasins;
    int code;
    std::string message;
  } cases[] = {{8000, 0, ""},
               {8001, 4, "too much subbasins (8001) in unsatzon_model (max. 8000). Ende!\n"},
               {0, 7, "all cells in zones.asc are NODATA!\n"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.subbasins);
    std::vector<std::vector<float>> rows(90, std::vector<float>(90, test::kNoData));
    test::UnsatBasin big(rows);
    // Fills the 90 x 90 grid row by row with a different code in each cell. For n = 8000 this is
    // row 89, column 81, with code 8001, so the 8100 cells are enough for one sub-basin too many.
    for (int n = 0; n < k.subbasins; ++n) big.zone[n / 90 + 1][n % 90 + 1] = static_cast<float>(n + 1);
    // The basin was built from nodata alone and got its codes afterwards, so the ranges are opened
    // to all 90 columns here; cells outside them would not be ranked.
    for (int i = 1; i <= 90; ++i) big.ranges[static_cast<std::size_t>(i)] = ColumnRange{1, 90};
    const RankResult r = rank(big);
    EXPECT_EQ(r.code, k.code);
    if (k.code != 0) {
      EXPECT_NE(r.console.find(k.message), std::string::npos) << r.console;
    }
  }
}

}  // namespace
}  // namespace tarnu
