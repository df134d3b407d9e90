// Time codes, the calendar rules and path splitting.
#include <gtest/gtest.h>

#include "framework/dates.h"
#include "framework/paths.h"

namespace tarnu {
namespace {

// Compares time keys, February lengths and split paths with fixed expected values; the tests share
// no state. TimeCode counts hours, so neighbouring hours differ by one and hour 24 falls on hour 0
// of the next day, also across a year's end or a leap day. splitPath cuts a path into folder, stem
// and extension, and replaceExtension swaps the last of these.
TEST(TimeCode, HourTwentyFourAndNextDaysHourZeroShareOneKey) {
  EXPECT_EQ(TimeCode(2008, 12, 31, 24), 17937120);
  EXPECT_EQ(TimeCode(2009, 1, 1, 0), 17937120);
  EXPECT_EQ(TimeCode(2008, 12, 31, 23), 17937119);
  EXPECT_EQ(TimeCode(2009, 1, 1, 1), 17937121);
  EXPECT_EQ(TimeCode(2008, 2, 28, 24), TimeCode(2008, 2, 29, 0));
  EXPECT_EQ(TimeCode(ModelDate{24, 31, 12, 2008}), 17937120);
}

TEST(Calendar, FebruaryRulesStayDistinct) {
  struct Case {
    std::int64_t year;
    int modelPeriod;
    int landuse;
  };
  // The rules part in 1900 and 2100, with 28 days against 29, so one cannot stand in for the
  // other.
  const Case cases[] = {
      {2008, 29, 29}, {2009, 28, 28}, {1900, 28, 29}, {2000, 28, 28}, {2100, 28, 29}, {1996, 29, 29},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(februaryDaysOfModelPeriod(c.year), c.modelPeriod) << c.year;
    EXPECT_EQ(februaryDaysOfLanduseCalendar(c.year), c.landuse) << c.year;
  }
  EXPECT_EQ(kMonthLengths[2], 28);
  EXPECT_EQ(kMonthLengths[12], 31);
}

TEST(SplitPath, AcceptsBothSeparatorsAndSplitsTheLastComponentOnly) {
  struct Case {
    const char* path;
    const char* folder;
    const char* stem;
    const char* extension;
  };
  // Only a dot after the last separator counts, and a leading dot belongs to the stem.
  const Case cases[] = {
      {"basin.ctl", "", "basin", ".ctl"},
      {"/data/run/basin.ctl", "/data/run/", "basin", ".ctl"},
      {"/data/run.2/basin", "/data/run.2/", "basin", ""},
      {"c:\\model\\run.2\\basin.ctl", "c:\\model\\run.2\\", "basin", ".ctl"},
      {"out.v2/t.bin", "out.v2/", "t", ".bin"},
      {"./out/t.tar.bin", "./out/", "t.tar", ".bin"},
      {"mixed\\dir/file.x", "mixed\\dir/", "file", ".x"},
      {"dir/.hidden", "dir/", ".hidden", ""},
      {"dir/", "dir/", "", ""},
  };
  for (const Case& c : cases) {
    const PathParts p = splitPath(c.path);
    EXPECT_EQ(p.folder, c.folder) << c.path;
    EXPECT_EQ(p.stem, c.stem) << c.path;
    EXPECT_EQ(p.extension, c.extension) << c.path;
  }
  // Without an extension the new one is appended; the dot in run.2 is left alone.
  EXPECT_EQ(replaceExtension("/data/run.2/basin", ".$$$"), "/data/run.2/basin.$$$");
  EXPECT_EQ(replaceExtension("basin.ctl", ".$$$"), "basin.$$$");
}

}  // namespace
}  // namespace tarnu
