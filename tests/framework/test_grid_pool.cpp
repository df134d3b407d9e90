// Registration, look-up and release of memory-grid pool entries.
#include <gtest/gtest.h>

#include <functional>

#include "framework/errors.h"
#include "framework/gridpool.h"
#include "test_grid_fixture.h"

namespace tarnu::test {
namespace {

// Exercises the named entries of a GridPool through modelobject: a grid is registered at a given
// index or in the next free one, looked up or demanded by name, and released. BarePool starts with
// no entry taken, while GridModel already has "[zone_grid]" in entry 1. A refusal shows up twice,
// as an error code caught by codeOf and as text in the console stream, so the stream is cleared
// between refusals whose texts are compared. Entries point to matrices held by the tests, and
// index 0 means that no entry was found. In BarePool the stream and the pool are declared before
// obj, which refers to both.
struct BarePool {
  std::ostringstream console;
  GridPool pool;
  modelobject obj{console, "model.$$$"};
  BarePool() {
    obj.objectName = "pooltest";
    obj.ncols = 2;
    obj.nrows = 2;
    obj.nodata = kNodata;
    obj.gridPool = &pool;
  }
};

TEST(GridPool, RegisterGrid_999EntriesThenTheNextIsRefusedWith12) {
  BarePool p;
  FloatMatrix g = p.obj.matrix(1, 2, 1, 2);
  // One matrix backs all 999 entries, so entries need an index and a name of their own but may
  // share their data.
  for (int i = 1; i <= 999; ++i) {
    std::string name = "g";
    name += std::to_string(i);
    p.obj.RegisterGrid(i, "g.bin", &g, nullptr, 0, name, 0);
  }
  // With 1 to 999 taken the search returns 0. That cannot be mistaken for an entry, because
  // registration refuses index 0.
  EXPECT_EQ(p.pool.firstFreeEntry(), 0);
  // Index 1000 gets the message of a full pool here, not the one naming the entry that 1001 gets
  // in the next test.
  EXPECT_EQ(codeOf([&] { p.obj.RegisterGrid(1000, "x.bin", &g, nullptr, 0, "x", 0); }), 12);
  EXPECT_EQ(p.console.str(), "no free grid in memory,(max. 1000)!\n");
  p.console.str("");
  EXPECT_EQ(codeOf([&] { p.obj.RegisterGridInNextFreeEntry("x.bin", &g, nullptr, 0, "x", 0); }), 12);
  EXPECT_EQ(p.console.str(), "no free grid in memory,(max. 1000)!\n");
  EXPECT_EQ(p.obj.FindGrid("g999"), 999);
}

TEST(GridPool, RegisterGrid_EntryOutsidePoolOrInUseIsRefusedWith12) {
  BarePool p;
  FloatMatrix mine = p.obj.matrix(1, 2, 1, 2);
  FloatMatrix other = p.obj.matrix(1, 2, 1, 2);
  p.obj.RegisterGrid(5, "mine.bin", &mine, nullptr, 0, "mine", 1);
  // 0 and -3 lie below the range, 1001 lies above it, and 5 is already held by mine. All four give
  // code 12 and a message naming the refused index.
  for (int index : {0, -3, 1001, 5}) {
    SCOPED_TRACE(index);
    p.console.str("");
    EXPECT_EQ(codeOf([&] { p.obj.RegisterGrid(index, "other.bin", &other, nullptr, 0, "other", 0); }), 12);
    EXPECT_NE(p.console.str().find("cannot register grid other in memory entry " + std::to_string(index)),
              std::string::npos);
  }
  // A refusal has to leave the pool as it was: entry 5 still points to mine under its old name,
  // and other was not put in some different entry.
  EXPECT_EQ(p.pool[5].grid, &mine);
  EXPECT_EQ(p.pool[5].internalName, "mine");
  EXPECT_EQ(p.obj.FindGrid("other"), 0);
}

TEST(GridPool, RequireGrid_MissingNameGivesTheMessageAnd33) {
  GridModel m({"11"});
  EXPECT_EQ(codeOf([&] { m.obj.RequireGrid("temperature", Holds::values()); }), 33);
  EXPECT_EQ(m.console.str(),
            "\n---------------- !!! ERROR !!!  --------------------------\n"
            "temperature not found in memory,\n"
            "These data are needed within gridtest \n"
            "if they are interpolated data, please specify an interpolator for\n"
            "temperature in the control file or read it in as a standardfile,\n"
            "-----------------------------------------------------------\n\n");
  EXPECT_EQ(m.obj.FindGrid("temperature"), 0);
}

TEST(GridPool, RequireAnyOf_FirstNameFoundWinsElse33) {
  GridModel m({"11"});
  FloatMatrix g = m.obj.matrix(1, 1, 1, 2);
  m.obj.RegisterGrid(3, "b.bin", &g, nullptr, 0, "b", 0);
  m.obj.RegisterGrid(2, "c.bin", &g, nullptr, 0, "c", 0);
  // The order of the arguments decides, not the order in the pool: of a, b, c the first one
  // present is b in entry 3, although c sits lower in entry 2. With a, x, c, b the first one
  // present is c, which gives 2.
  EXPECT_EQ(m.obj.RequireAnyOfThreeGrids("a", "b", "c", Holds::values()), 3);
  EXPECT_EQ(m.obj.RequireAnyOfFourGrids("a", "x", "c", "b", Holds::values()), 2);
  EXPECT_EQ(codeOf([&] { m.obj.RequireAnyOfThreeGrids("p", "q", "r", Holds::values()); }), 33);
  const std::string tail =
      " \nwhere found in memory,\n"
      "One of these data sets has to be present within gridtest \n"
      "If the data are to be interpolated, please specify an interpolatior for\n";
  EXPECT_EQ(m.console.str(),
            "\n---------------- !!! ERROR !!!  ------------------------------------\n"
            "Wether p, q or r" + tail + "p, q or r in the control file,\n"
            "or read it as a standard grid \n"
            "-----------------------------------------------------------------------\n\n");
  m.console.str("");
  EXPECT_EQ(codeOf([&] { m.obj.RequireAnyOfFourGrids("p", "q", "r", "s", Holds::values()); }), 33);
  // The text lists the four names in two places with different surroundings, so both are looked
  // for.
  EXPECT_NE(m.console.str().find("Wether p, q, r or s \n"), std::string::npos);
  EXPECT_NE(m.console.str().find("\np, q, r or s in the control file,\n"), std::string::npos);
}

TEST(GridPool, FindGrid_GridAboveAReleasedEntryIsStillFound) {
  GridModel m({"11"});
  FloatMatrix g = m.obj.matrix(1, 1, 1, 2);
  // Entry 2 is filled by hand, without RegisterGrid. As entry 1 holds the zone grid, 3 becomes the
  // first free index.
  m.pool[2].grid = &g;
  m.pool[2].internalName = "[elevation_model]";
  const int a = m.obj.RegisterGridInNextFreeEntry("a.bin", &g, nullptr, 0, "a", 0);
  const int b = m.obj.RegisterGridInNextFreeEntry("b.bin", &g, nullptr, 0, "b", 0);
  const int c = m.obj.RegisterGridInNextFreeEntry("c.bin", &g, nullptr, 0, "c", 0);
  EXPECT_EQ(a, 3);  // consecutive from the first free entry
  EXPECT_EQ(b, 4);
  EXPECT_EQ(c, 5);
  m.obj.ReleaseGrid(b);
  EXPECT_TRUE(m.pool[b].isFree());
  // The look-up has to go on past the free entry 4 to reach c in 5; if it stopped at the first
  // hole, grids above a released entry would be lost.
  EXPECT_EQ(m.obj.FindGrid("c"), c);
  EXPECT_EQ(m.obj.RequireGrid("c", Holds::values()), c);
  EXPECT_EQ(m.obj.FindGrid("b"), 0);
  EXPECT_EQ(m.obj.RegisterGridInNextFreeEntry("d.bin", &g, nullptr, 0, "d", 0), b);  // the hole is reused
  EXPECT_EQ(m.obj.FindGrid("[zone_grid]"), 1);
}

// FindGrid passes over a named entry without grid data; RequireGrid does not.
TEST(GridPool, FindGrid_NamedEntryWithoutGridIsNotFoundButRequired) {
  GridModel m({"11"});
  m.obj.RegisterGrid(3, "landuse1", nullptr, nullptr, 0, "landuse1", 0);
  EXPECT_EQ(m.obj.FindGrid("landuse1"), 0);
  EXPECT_EQ(m.obj.RequireGrid("landuse1", Holds::values()), 3);
  m.pool[1].grid = nullptr;  // entry 1 is known by name before its grid is read
  // Entry 1 is the exception to the rule checked above: its name is found although its grid
  // pointer is null.
  EXPECT_EQ(m.obj.FindGrid("[zone_grid]"), 1);
}

TEST(GridPool, RegisterGrid_WriteCodeDigitsAndStatisticsGrids) {
  struct Case {
    int code, writeMode, periodStatistic, writeMin, writeMax, vegetation;
  };
  // The code is read digit by digit from the right: write mode, period statistic, minimum and
  // maximum, vegetation statistic. In the hundreds 1 asks for the minimum, 2 for the maximum, 3
  // for both, and 4 for neither. So 4321 gives mode 1, period 2, both extremes and vegetation 4,
  // and the leading 9 of 92345 has no effect on these fields.
  const Case cases[] = {{4321, 1, 2, 1, 1, 4}, {11, 1, 1, 0, 0, 0}, {50, 0, 5, 0, 0, 0}, {15, 5, 1, 0, 0, 0},
                        {200, 0, 0, 0, 1, 0},  {2100, 0, 0, 1, 0, 2}, {400, 0, 0, 0, 0, 0}, {92345, 5, 4, 1, 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    BarePool p;
    FloatMatrix g = p.obj.matrix(1, 2, 1, 2);
    p.obj.RegisterGrid(7, "dir/g.bin", &g, nullptr, 0, "g", c.code);
    const GridPoolEntry& e = p.pool[7];
    EXPECT_EQ(e.writeMode, c.writeMode);
    EXPECT_EQ(e.periodStatistic, c.periodStatistic);
    EXPECT_EQ(e.writeMin, c.writeMin);
    EXPECT_EQ(e.writeMax, c.writeMax);
    EXPECT_EQ(e.vegetationStatistic, c.vegetation);
    // Whether a statistics grid exists follows from its digit: code 200 brings a maximum grid
    // alone, code 400 none.
    EXPECT_EQ(!e.sumGrid.empty(), c.periodStatistic != 0);
    EXPECT_EQ(!e.minGrid.empty(), c.writeMin != 0);
    EXPECT_EQ(!e.maxGrid.empty(), c.writeMax != 0);
    EXPECT_EQ(!e.vegetationSumGrid.empty(), c.vegetation != 0);
    EXPECT_EQ(e.sumFileName, c.periodStatistic != 0 ? "dir/g.bin" : "");
    p.obj.ReleaseGrid(7);
    EXPECT_TRUE(p.pool[7].isFree());
    EXPECT_TRUE(p.pool[7].sumGrid.empty());
    EXPECT_TRUE(p.pool[7].minGrid.empty());
  }
}

// What one owner set on an entry does not carry over to the next owner of it.
TEST(GridPool, RegisterGrid_ReleasedEntryStartsFresh) {
  BarePool p;
  FloatMatrix g = p.obj.matrix(1, 2, 1, 2);
  p.obj.RegisterGrid(4, "t.bin", &g, nullptr, 0, "tracer", 11);
  // These flags are set directly and not through the write code, so registering with another code
  // does not clear them unless the entry itself is reset.
  p.pool[4].noLayerCopy = 1;
  p.pool[4].vegetationWriteFlag = 1;
  p.pool[4].minMaxStarted = 1;
  p.obj.ReleaseGrid(4);
  // Write code 1 has 0 in the tens, so the period statistic 1 that code 11 gave the tracer must be
  // gone as well.
  p.obj.RegisterGrid(4, "u.bin", &g, nullptr, 0, "other", 1);
  EXPECT_EQ(p.pool[4].noLayerCopy, 0);
  EXPECT_EQ(p.pool[4].vegetationWriteFlag, 0);
  EXPECT_EQ(p.pool[4].minMaxStarted, 0);
  EXPECT_EQ(p.pool[4].periodStatistic, 0);
}

}  // namespace
}  // namespace tarnu::test
