// Grid lists: the grid name of every date, the end of the list and the end date.
#include <gtest/gtest.h>

#include <sstream>

#include "meteo/gridlist_files.h"
#include "meteo_test_support.h"

namespace tarnu {
namespace {
// Finding the start date already gives the grid name of that row but leaves the file closed; the
// first call for a next row opens it. The end is reported by the call after the last row, and that
// call leaves date and name as they were.
TEST(GridList, GivesTheGridNameOfEveryDateUntilTheListEnds) {
  std::ostringstream out;
  GridListReader r(out, "temperature", meteoData("gridlist.txt"), 1);
  r.FindGridListStartDate({23, 31, 12, 1999});
  EXPECT_EQ(r.gridFileName, "grids/t_1999123123.asc");
  EXPECT_FALSE(r.isOpen());
  std::int16_t endOfData = 0;
  r.NextGridListRow(kFarEndTimeCode, endOfData);
  EXPECT_TRUE(r.isOpen());  // open from the first row of the run on
  // Hour 24 stays as written in the list and is not turned into hour 0 of the next day.
  EXPECT_EQ(r.fileDate, (ModelDate{24, 31, 12, 1999}));
  EXPECT_EQ(r.gridFileName, "grids/t_1999123124.asc");
  r.NextGridListRow(kFarEndTimeCode, endOfData);
  EXPECT_EQ(r.fileDate, (ModelDate{1, 1, 1, 2000}));
  EXPECT_EQ(r.gridFileName, "grids/t_2000010101.asc");
  r.NextGridListRow(kFarEndTimeCode, endOfData);
  EXPECT_EQ(endOfData, 1);
  EXPECT_EQ(r.fileDate, (ModelDate{1, 1, 1, 2000}));
  EXPECT_EQ(r.gridFileName, "grids/t_2000010101.asc");
  EXPECT_FALSE(r.isOpen());
}

TEST(GridList, LookingAheadGivesTheSameRowsAndSeesTheEnd) {
  std::ostringstream out;
  GridListReader r(out, "temperature", meteoData("gridlist.txt"), 1);
  r.FindGridListStartDate({23, 31, 12, 1999});
  std::int16_t endOfData = 0;
  // Asked twice on purpose: looking ahead must not use up the row.
  EXPECT_TRUE(r.HasFollowingRow());
  EXPECT_TRUE(r.HasFollowingRow());
  r.NextGridListRow(kFarEndTimeCode, endOfData);
  EXPECT_EQ(r.gridFileName, "grids/t_1999123124.asc");
  EXPECT_TRUE(r.HasFollowingRow());
  r.NextGridListRow(kFarEndTimeCode, endOfData);
  EXPECT_EQ(r.fileDate, (ModelDate{1, 1, 1, 2000}));
  EXPECT_EQ(r.gridFileName, "grids/t_2000010101.asc");
  // The last row is still in force here; only the next call for a row reports the end.
  EXPECT_FALSE(r.HasFollowingRow());
  r.NextGridListRow(kFarEndTimeCode, endOfData);
  EXPECT_EQ(endOfData, 1);
  EXPECT_EQ(r.gridFileName, "grids/t_2000010101.asc");
}

TEST(GridList, RowDatedOutsideTheCalendar_StopsWith55NamingLineAndValue) {
  ScratchDir dir("gridlist_dates");
  const std::string file = dir.file("list.txt");
  writeFile(file, "h1\nh2\nh3\nh4\nh5\n2000 1 1 0 a.asc\n2000 2 30 1 b.asc\n");
  std::ostringstream out;
  GridListReader r(out, "temperature", file, 0);
  r.FindGridListStartDate({0, 1, 1, 2000});
  std::int16_t endOfData = 0;
  EXPECT_EQ(thrownCode([&] { r.NextGridListRow(kFarEndTimeCode, endOfData); }), 55);
  EXPECT_NE(out.str().find("\nerror in grid-list file " + file +
                           ", line 7: date 2000 2 30 1: day 30 is outside 1..29 of month 2\n"),
            std::string::npos)
      << out.str();
}

TEST(GridList, EndDateRowIsTheLastOneUsed) {
  std::ostringstream out;
  GridListReader r(out, "temperature", meteoData("gridlist.txt"), 1);
  r.FindGridListStartDate({23, 31, 12, 1999});
  std::int16_t endOfData = 0;
  const std::int64_t end = TimeCode(1999, 12, 31, 24);  // the same key as 1.1.2000 hour 0
  r.NextGridListRow(end, endOfData);
  EXPECT_EQ(endOfData, 0);
  // The list has one more row, but it lies past the end date. The call reports the end and keeps
  // the name of the row before.
  r.NextGridListRow(end, endOfData);
  EXPECT_EQ(endOfData, 1);
  EXPECT_EQ(r.gridFileName, "grids/t_1999123124.asc");
  EXPECT_FALSE(r.isOpen());
}

TEST(GridList, AbsentStartDateAndMissingFile) {
  std::ostringstream out;
  const std::string file = meteoData("gridlist.txt");
  GridListReader r(out, "temperature", file, 1);
  // The list has a row for hour 24 of 31.12.1999, the same moment, yet it does not count as the
  // start: the date must stand in the list as it is asked for.
  EXPECT_EQ(thrownCode([&] { r.FindGridListStartDate({0, 1, 1, 2000}); }), 51);
  EXPECT_NE(out.str().find("\nfile " + file + " dosnt contain date 1.1.2000, hour 0(feof)!\n"),
            std::string::npos);
  // A missing file shows only when the start date is looked for, not when the reader is made.
  GridListReader missing(out, "temperature", "/nonexistent/list.txt", 0);
  EXPECT_EQ(thrownCode([&] { missing.FindGridListStartDate({0, 1, 1, 2000}); }), 49);
}

TEST(GridList, RowWithoutGridName_StopsWith55) {
  ScratchDir dir("gridlist_rows");
  const std::string file = dir.file("list.txt");
  writeFile(file, "1\n2\n3\n4\n5\n2000 1 1 0 a.asc\n2000 1 1 1\n2000 1 1 2 c.asc\n");
  std::ostringstream out;
  GridListReader r(out, "temperature", file, 0);
  r.FindGridListStartDate({0, 1, 1, 2000});
  std::int16_t endOfData = 0;
  EXPECT_EQ(thrownCode([&] { r.NextGridListRow(kFarEndTimeCode, endOfData); }), 55);
  EXPECT_NE(out.str().find("\nerror in grid-list file " + file + ", line 7: "), std::string::npos)
      << out.str();
}

}  // namespace
}  // namespace tarnu
