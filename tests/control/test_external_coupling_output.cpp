// Grids and statistics accumulated and written for the coupled program, with their copies and file names.
#include <gtest/gtest.h>

#include <filesystem>

#include "control/defltuzr.h"
#include "control/external_coupling.h"
#include "external_coupling_fixture.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;
using test::LinkedSection;

// Feeds known step values into the pool grid and the statistics, then reads back the files written
// for the coupled program. A step inside an exchange interval goes to AccumulateExternalData, and
// the step that ends it goes to WriteExternalData, which adds that step before it writes. Sums and
// means then start again, while running totals go on and may leave dated copies at the end of a
// day, month or year. The names of those copies and the title lines of the tables are checked
// separately at the start.
TEST(SumTotalCopyName, FolderKeptDatePutBeforeTheFilePart) {
  const struct {
    std::string file;
    SumTotalCopy copy;
    std::string expected;
  } cases[] = {
      {"out/recharge.asc", SumTotalCopy::Day, "out/SumTotal_EndOf_Day_2004_07_31_recharge.asc"},
      {"out/recharge.asc", SumTotalCopy::Month, "out/SumTotal_EndOf_Month_2004_07_recharge.asc"},
      {"a/b/recharge.asc", SumTotalCopy::Year, "a/b/SumTotal_EndOf_Year_2004_recharge.asc"},
      {"c:\\run\\gw.asc", SumTotalCopy::Day, "c:\\run\\SumTotal_EndOf_Day_2004_07_31_gw.asc"},
      {"recharge.asc", SumTotalCopy::Month, "SumTotal_EndOf_Month_2004_07_recharge.asc"},
  };
  // The name is split after the last slash or backslash: a/b/recharge.asc keeps a/b/ and gets the
  // date part before recharge.asc. A month copy leaves out the day, a year copy the month as well.
  for (const auto& c : cases) EXPECT_EQ(sumTotalCopyName(c.file, c.copy, 2004, 7, 31), c.expected) << c.file;
}

TEST(ExternalStatisticTitle, HundredCharactersInFull_LongerCut) {
  // One hundred characters is the longest title kept whole. With 101 the last one is dropped,
  // three dots follow, and the count is worded differently.
  const std::string hundred(100, 't');
  EXPECT_EQ(externalStatisticTitle(hundred, 2), hundred + "; 2 zones");
  EXPECT_EQ(externalStatisticTitle(hundred + "u", 2), hundred + "...; 2 Gebiete");
}

// Three steps of "recharge" (1, 2, 4 on every cell) and of every statistic
// (zone 3: 1, 2, 4; zone 7: 10, 20, 40).
const char* const kOutputSection =
    "1   Coupling mode\n@/sync.txt\n100\n%c   exchange\n60\n"
    "0   grids to read\n"
    "6   grids to write\n"
    "@/sum.asc recharge Sum @/mean.asc recharge Mean @/total.asc recharge SumTotal_DM\n"
    "@/all.asc recharge SumTotal_DMY @/my.asc recharge SumTotal_MY @/now.asc recharge Actual\n"
    "4   statistics to write\n"
    "@/sum.txt stat_sum Sum @/mean.txt stat_mean Mean @/total.txt stat_total SumTotal @/last.txt stat_last Actual\n"
    "@/inform.txt\nready\n";

struct ThreeSteps {
  explicit ThreeSteps(char mode) : s(formatSection(mode)) {}
  // Static, because it runs in the initialiser of s, before that member exists.
  static std::string formatSection(char mode) {
    std::string t = kOutputSection;
    t.replace(t.find("%c"), 2, std::string(1, mode));
    return t;
  }
  void setStep(float value) {
    s.recharge.fill(value);
    // The four statistics named in the section stand from index 2 on. Index 1 of the values
    // belongs to zone 3 and index 2 to zone 7, so a step of 4 gives 4 and 40.
    for (int i = 2; i < LinkedSection::kStatistics; ++i) {
      s.values[i][1] = value;
      s.values[i][2] = 10.0 * value;
    }
  }
  // The grid as written, read back.
  FloatMatrix grid(const std::string& name) {
    FloatMatrix g;
    s.reading.reader->ini->ReadGrid(s.reading.reader->dir.file(name), g, 0, true, false);
    return g;
  }
  std::string table(const std::string& name) { return test::readFile(s.reading.reader->dir.file(name)); }
  LinkedSection s;
};

// Zone cells of the fixture are (1,2), (2,3), (3,3); its corners hold no zone.
void expectOnModelArea(const FloatMatrix& g, float value, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_NEAR(g[1][2], value, 1e-5f);
  EXPECT_NEAR(g[2][3], value, 1e-5f);
  EXPECT_NEAR(g[3][3], value, 1e-5f);
  // setStep fills the corners too, so -9999 shows that cells without a zone are blanked on
  // writing.
  EXPECT_FLOAT_EQ(g[1][1], -9999.0f);
  EXPECT_FLOAT_EQ(g[3][4], -9999.0f);
}

TEST(WriteExternalData, DailyExchange_ThreeStepsInOneInterval) {
  ThreeSteps t('D');
  ASSERT_EQ(t.s.reading.code, 0) << t.s.reading.reader->console.str();
  ASSERT_EQ(t.s.link(), 0) << t.s.reading.reader->console.str();
  defaultini& ini = *t.s.reading.reader->ini;
  t.setStep(1.0f);
  ini.AccumulateExternalData();
  t.setStep(2.0f);
  ini.AccumulateExternalData();
  t.setStep(4.0f);
  // The third step is not accumulated beforehand, since this call adds it: 1 + 2 + 4 = 7, and 7/3
  // for the mean. The arguments are day, month and year, then the marks for the end of a day, a
  // month and a year.
  ini.WriteExternalData(31, 7, 2004, true, true, false);
  EXPECT_EQ(ini.coupling.accumulatedSteps, 0);

  expectOnModelArea(t.grid("sum.asc"), 7.0f, "Sum");
  expectOnModelArea(t.grid("mean.asc"), 7.0f / 3.0f, "Mean");
  // A "SumTotal" grid adds the pool grid only when an interval ends.
  expectOnModelArea(t.grid("total.asc"), 4.0f, "SumTotal_DM");
  expectOnModelArea(t.grid("now.asc"), 4.0f, "Actual");
  const fs::path dir = t.s.reading.reader->dir.path();
  // A copy needs both the letter in the write code and the matching end mark: total has no Y, all
  // has one but the year does not end, and my has no D.
  EXPECT_TRUE(fs::exists(dir / "SumTotal_EndOf_Day_2004_07_31_total.asc"));
  EXPECT_TRUE(fs::exists(dir / "SumTotal_EndOf_Month_2004_07_total.asc"));
  EXPECT_FALSE(fs::exists(dir / "SumTotal_EndOf_Year_2004_total.asc"));
  EXPECT_TRUE(fs::exists(dir / "SumTotal_EndOf_Day_2004_07_31_all.asc"));
  EXPECT_TRUE(fs::exists(dir / "SumTotal_EndOf_Month_2004_07_all.asc"));
  EXPECT_FALSE(fs::exists(dir / "SumTotal_EndOf_Day_2004_07_31_my.asc"));  // no D in its code
  EXPECT_TRUE(fs::exists(dir / "SumTotal_EndOf_Month_2004_07_my.asc"));
  expectOnModelArea(t.grid("SumTotal_EndOf_Day_2004_07_31_total.asc"), 4.0f, "day copy");

  EXPECT_EQ(t.table("sum.txt"), "stat sum; 2 zones\n3\t7\n7\t70\n");
  EXPECT_EQ(t.table("mean.txt"), "stat mean; 2 zones\n3\t2.33333\n7\t23.3333\n");
  // Unlike the SumTotal grid with its 4, the SumTotal statistic takes in the accumulated steps as
  // well, hence 7 and 70.
  EXPECT_EQ(t.table("total.txt"), "stat total; 2 zones\n3\t7\n7\t70\n");
  EXPECT_EQ(t.table("last.txt"), "stat last; 2 zones\n3\t4\n7\t40\n");

  // The next interval starts the sums and means again; the totals go on.
  t.setStep(8.0f);
  // A single step of 8 forms this interval. Sum and mean become 8, the total grid 4 + 8 = 12 and
  // the total statistic 7 + 8 = 15.
  ini.WriteExternalData(1, 8, 2004, true, false, false);
  expectOnModelArea(t.grid("sum.asc"), 8.0f, "Sum restarted");
  expectOnModelArea(t.grid("mean.asc"), 8.0f, "Mean restarted");
  expectOnModelArea(t.grid("total.asc"), 12.0f, "SumTotal kept");
  EXPECT_EQ(t.table("sum.txt"), "stat sum; 2 zones\n3\t8\n7\t80\n");
  EXPECT_EQ(t.table("mean.txt"), "stat mean; 2 zones\n3\t8\n7\t80\n");
  EXPECT_EQ(t.table("total.txt"), "stat total; 2 zones\n3\t15\n7\t150\n");
  EXPECT_TRUE(fs::exists(dir / "SumTotal_EndOf_Day_2004_08_01_total.asc"));
  EXPECT_FALSE(fs::exists(dir / "SumTotal_EndOf_Month_2004_08_total.asc"));
}

// Every step ends an interval: sums and means are the step's values, totals run over all steps.
TEST(WriteExternalData, ExchangeEveryStep_SumsAreTheStepTotalsRunOn) {
  ThreeSteps t('I');
  ASSERT_EQ(t.s.reading.code, 0) << t.s.reading.reader->console.str();
  ASSERT_EQ(t.s.link(), 0) << t.s.reading.reader->console.str();
  defaultini& ini = *t.s.reading.reader->ini;
  for (float v : {1.0f, 2.0f, 4.0f}) {
    t.setStep(v);
    // With the three end marks off no dated copy is written, but the total grid still grows with
    // each call: 1 + 2 + 4 = 7.
    ini.WriteExternalData(31, 7, 2004, false, false, false);
  }
  expectOnModelArea(t.grid("sum.asc"), 4.0f, "Sum");
  expectOnModelArea(t.grid("mean.asc"), 4.0f, "Mean");
  expectOnModelArea(t.grid("total.asc"), 7.0f, "SumTotal_DM");
  expectOnModelArea(t.grid("now.asc"), 4.0f, "Actual");
  EXPECT_EQ(t.table("sum.txt"), "stat sum; 2 zones\n3\t4\n7\t40\n");
  EXPECT_EQ(t.table("mean.txt"), "stat mean; 2 zones\n3\t4\n7\t40\n");
  EXPECT_EQ(t.table("total.txt"), "stat total; 2 zones\n3\t7\n7\t70\n");
  EXPECT_EQ(t.table("last.txt"), "stat last; 2 zones\n3\t4\n7\t40\n");
  EXPECT_FALSE(fs::exists(t.s.reading.reader->dir.file("SumTotal_EndOf_Day_2004_07_31_total.asc")));
}

// A day of 24 hourly temperatures in zone 3 (10.65 + 0.5 h, the last hour
// 0.1 warmer: 405.7 in all, 16.9042 on average), exchanged once a day.
// Statistics on one registry entry each keep their own sums: a mean and a
// running total together give what each gives alone.
TEST(WriteExternalData, TwoStatisticsOnOneEntryKeepTheirOwnSums) {
  const char* const mean = "@/mean.txt stat_mean Mean";
  const char* const total = "@/total.txt stat_mean SumTotal";
  const char* const sum = "@/sum.txt stat_mean Sum";
  const struct {
    int count;
    std::string entries;
  } cases[] = {
      {1, mean},
      {1, total},
      {2, std::string(mean) + " " + total},
      {2, std::string(total) + " " + mean},
      {3, std::string(sum) + " " + mean + " " + total},
  };
  // Mean and total are run in both orders, because a sum shared between entries could come out
  // right in one order and wrong in the other.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.entries);
    const std::string section = "1   Coupling mode\n@/sync.txt\n100\nD   exchange\n60\n0   grids to read\n"
                                "0   grids to write\n" +
                                std::to_string(k.count) + "   statistics to write\n" + k.entries +
                                "\n@/inform.txt\nready\n";
    LinkedSection s(section);
    ASSERT_EQ(s.reading.code, 0) << s.reading.reader->console.str();
    ASSERT_EQ(s.link(), 0) << s.reading.reader->console.str();
    defaultini& ini = *s.reading.reader->ini;
    for (int hour = 1; hour <= 24; ++hour) {
      // Index 3 is the registry entry that stat_mean names. Its sum is 24 * 10.65 + 0.5 * 300 +
      // 0.1 = 405.7, which divided by 24 gives 16.9042. Zone 7 gets 1 an hour, so its sum is 24
      // and its mean 1.
      s.values[3][1] = 10.65 + 0.5 * hour + (hour == 24 ? 0.1 : 0.0);
      s.values[3][2] = 1.0;
      // Hour 24 is added by the write itself; accumulating it as well would count it twice.
      if (hour < 24)
        ini.AccumulateExternalData();
      else
        ini.WriteExternalData(1, 7, 2004, true, false, false);
    }
    const auto table = [&](const char* name) { return test::readFile(s.reading.reader->dir.file(name)); };
    // The file name is searched for, because the registry name stat_mean stands in all three
    // entries.
    if (k.entries.find("mean.txt") != std::string::npos) {
      EXPECT_EQ(table("mean.txt"), "stat mean; 2 zones\n3\t16.9042\n7\t1\n");
    }
    if (k.entries.find("total.txt") != std::string::npos) {
      EXPECT_EQ(table("total.txt"), "stat mean; 2 zones\n3\t405.7\n7\t24\n");
    }
    if (k.entries.find("sum.txt") != std::string::npos) {
      EXPECT_EQ(table("sum.txt"), "stat mean; 2 zones\n3\t405.7\n7\t24\n");
    }
  }
}

}  // namespace
}  // namespace tarnu
