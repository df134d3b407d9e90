// The table files of a routing element: names by ranking position and inflow column, header and rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "routing_elements.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

using test::InFolder;
using test::ScratchDir;
using test::ThreeChannelElement;

TEST(WQTableFiles, NamedByRankingPositionAndInflowColumnWithExactText) {
  // Golden files checked by hand: rows 1 to 21, row 1 q = 1 l/s/km2 = 0.0036 mm,
  // Q = 0.04 m3/s over 40 km2; 9 sub-channels spread 9.60 - 0.99 h in steps of
  // at most 1 h; the inflow channel's slope 0 shows as 0.0010 and its kh 0 as 0.01.
  ThreeChannelElement e;
  ASSERT_EQ(e.basin.err, 0) << e.basin.out.str();
  ScratchDir dir("wqfiles");
  {
    InFolder in(dir.path());
    e.element.WriteWQTables();
  }
  const char* names[] = {"wq_table.007", "wq_table.028", "wq_tabZL.032"};
  for (const char* name : names) {
    ASSERT_TRUE(std::filesystem::exists(dir.file(name))) << name;
    EXPECT_EQ(test::readFile(dir.file(name)), test::readFile(test::dataPath(std::string("routing/") + name)))
        << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("wq_table.024"))) << "named by code instead of position";
  EXPECT_EQ(e.basin.out.str(), "");
}

TEST(WQTableFiles, AFileThatCannotBeWrittenIsReportedAndTheNextChannelGoesOn) {
  ThreeChannelElement e;
  ScratchDir dir("wqfail");
  std::filesystem::create_directory(dir.file("wq_table.007"));  // takes the file's name
  {
    InFolder in(dir.path());
    e.element.WriteWQTables();
  }
  EXPECT_EQ(e.basin.out.str(), "error opening file wq_table.007 (check user rights or disk space)\n");
  EXPECT_TRUE(std::filesystem::exists(dir.file("wq_table.028")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("wq_tabZL.032")));
}

TEST(WQTableFiles, ASumtribChannelOfTwoNamesBothInItsTitle) {
  test::RoutingBasin basin(30, 300.0f);
  RoutingElementContext c = basin.context(10);
  c.nSUMTRIB = 1;
  c.nSubTrib = 1;
  routingclass element(c);
  const int joined[] = {1, 4};
  element.BuildWQTable(1, 3, joined, 1, 0, test::riverChannel(), 1.0f, 100.0f, 2.0f);
  ScratchDir dir("wqsum");
  {
    InFolder in(dir.path());
    element.WriteWQTables();
  }
  const std::string text = test::readFile(dir.file("wq_table.028"));
  EXPECT_EQ(text.substr(0, text.find('\n') + 1),
            "waterlevel-discharge-table for the channel of subbasins 3 and 4 to the outlet of subbasin 10\n");
  EXPECT_NE(text.find("intervals for w-q-table[-]        :       3\n"), std::string::npos);
  EXPECT_NE(text.find("\n  3  0.360  100.0"), std::string::npos);
  EXPECT_EQ(text.find("\n  4 "), std::string::npos);
}

}  // namespace
}  // namespace tarnu
