// The land-use table: the record's defaults and accessors, both class forms and their faults.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "control/landuse_class.h"
#include "control/landuse_table.h"
#include "framework/errors.h"
#include "settings_reader.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

// Pins the values a record has before any reader touches it. Record 0 of the table and keys left
// out of a class fall back on some of them, so a changed default shows up in the table tests below
// as well.
TEST(LanduseClass, DefaultsOfTheConstructor) {
  const LanduseClass c;
  EXPECT_EQ(c.method, 0);
  EXPECT_EQ(c.fixPointCount, 0);
  EXPECT_EQ(c.StopVegetationPeriodForBalance, 1000);
  EXPECT_EQ(c.JDVegetationResetForBalance, 1);
  EXPECT_EQ(c.JDVegetationWriteForBalance, 0);
  // -1 means that no interception capacity is given; a block without IntercepCap ends with the
  // same value.
  EXPECT_FLOAT_EQ(c.GetIntercepCap(), -1.0f);
  // The month lengths are indexed by month number, 1 to 12. Slot 0 repeats December, so the month
  // before January can be looked up without a special case. February has 28 days.
  EXPECT_EQ(c.monthLengths[0], 31);
  EXPECT_EQ(c.monthLengths[2], 28);
  EXPECT_EQ(c.monthLengths[12], 31);
  EXPECT_EQ(LanduseClass(7).GetCode(), 7);
}

// Index 0 is a valid argument of these getters: it is the wrap-around slot in front of the first
// fix point. With two fix points the indices 0 to 2 give values, while 3 and -1 give the marker:
// -1 for days and thresholds, 0 for the altitude shift.
TEST(LanduseClass, IndexedGettersOutsideTheFixPointsGiveTheirMarkers) {
  LanduseClass c;
  c.method = kLanduseDynamicPhenology3;
  c.fixPointCount = 2;
  // Slot 0 holds the last fix point moved back by a year of 366 days: 200 - 366 = -166. The other
  // two arrays simply repeat their last value there, 0.5 and 30.
  c.JulDays = {-166, 1, 200};
  c.AltDep = {0.5f, 0.25f, 0.5f};
  c.ForcingThreshold = {30.0f, 10.0f, 30.0f};
  EXPECT_EQ(c.GetJulDay(0), -166);
  EXPECT_EQ(c.GetJulDay(2), 200);
  EXPECT_EQ(c.GetJulDay(3), -1);
  EXPECT_EQ(c.GetJulDay(-1), -1);
  EXPECT_FLOAT_EQ(c.GetAltDep(1), 0.25f);
  EXPECT_FLOAT_EQ(c.GetAltDep(3), 0.0f);
  EXPECT_FLOAT_EQ(c.GetForcingThreshold(1), 10.0f);
  EXPECT_FLOAT_EQ(c.GetForcingThreshold(-1), -1.0f);
  // The threshold array is still filled, so the -1 now comes from the method alone: the getter
  // gives thresholds for DynamicPhenology_3 and the marker for this other method.
  c.method = kLanduseDynamicPhenology2;
  EXPECT_FLOAT_EQ(c.GetForcingThreshold(1), -1.0f);
  // Record 0 has no arrays: the getters must not read past them.
  const LanduseClass head;
  // With a fix-point count of 0, index 0 still lies within 0 to count, so a check against the
  // count alone would let it through to an empty array.
  EXPECT_EQ(head.GetJulDay(0), -1);
  // Starting from 1 shows that the getter writes its three outputs even without coefficients;
  // values left alone would add up to 3.
  float a = 1.0f, b = 1.0f, k = 1.0f;
  head.GetSR_rough_coeff1(a, b, k);
  EXPECT_EQ(a + b + k, 0.0f);
}

using test::dataPath;
using test::readFile;

std::string fixture(const std::string& name) { return readFile(dataPath("landuse/" + name)); }

// Reads one class as the table reader would: a block when its first line opens one.
struct ClassRead {
  // Starts with code 1. The messages name this code when the text fails before a code of its own
  // could be read.
  LanduseClass c{1};
  std::ostringstream out;
  int code = 0;
  // Runs the reader in the constructor and turns a ModelError into `code`, so a test can look at
  // the error code, the printed text and the partly filled record together. 0 means that the
  // reading went through. The model variant matters to the one-line form only; the block reader
  // does not receive it.
  explicit ClassRead(const std::string& text, int modelVariant = 2) {
    // Only the first line decides on the form, so the method must stand on the same line as the
    // "{". Without a line break find gives npos, and substr then takes the whole text.
    const std::string method = landuseBlockMethod(text.substr(0, text.find('\n')));
    try {
      if (method.empty())
        ReadLanduseClassLine(c, out, text, modelVariant);
      else
        ReadLanduseClass(c, out, text, method);
    } catch (const ModelError& e) {
      code = e.code();
    }
  }
  // Looks for a part of the output, so other messages before or after it do not disturb the check.
  bool printed(const std::string& m) const { return out.str().find(m) != std::string::npos; }
};

// The text with "key ... ;" taken out.
std::string withoutKey(const std::string& text, const std::string& key) {
  // The key is found as plain text at its first occurrence, and everything up to and including the
  // next ";" goes with it: "rsc = 80 60; LAI = 1;" without "rsc" leaves " LAI = 1;". The entry
  // must therefore end with a ";". A key that does not occur leaves the text as it was.
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return text;
  return text.substr(0, at) + text.substr(text.find(';', at) + 1);
}

// The text with `extra` put right after the "{".
std::string withKey(const std::string& text, const std::string& extra) {
  // The insertion point lies before the keys of the block, so an inserted key comes ahead of one
  // of the same name already there.
  const std::size_t brace = text.find('{') + 1;
  return text.substr(0, brace) + " " + extra + text.substr(brace);
}

// The line gives one albedo, twelve monthly resistances, four days and four values each of LAI,
// Z0, VCF and root depth, then RootDist and HReduDry. The arrays by fix point get 4 + 1 slots,
// with the last value repeated in slot 0.
TEST(ReadLanduseClassLine, AllValuesOfTheLineWithTheirWrapAround) {
  const ClassRead r(fixture("one_line.lu"));
  ASSERT_EQ(r.code, 0) << r.out.str();
  const LanduseClass& c = r.c;
  EXPECT_EQ(c.code, 1);
  EXPECT_EQ(c.name, "grass");
  EXPECT_EQ(c.method, kLanduseOneLine);
  EXPECT_EQ(c.fixPointCount, 4);
  EXPECT_EQ(c.Albedo, std::vector<float>(5, 0.25f));
  // The resistances go by month, not by fix point: slots 1 to 12 are January to December, slot 0
  // repeats December and slot 13 January. This makes 14 slots, and a step across the turn of the
  // year stays inside the array.
  ASSERT_EQ(c.rsc.size(), 14u);
  EXPECT_FLOAT_EQ(c.rsc[1], 80.0f);   // January
  EXPECT_FLOAT_EQ(c.rsc[6], 60.0f);   // June
  EXPECT_FLOAT_EQ(c.rsc[0], c.rsc[12]);
  EXPECT_FLOAT_EQ(c.rsc[13], c.rsc[1]);
  // The line has one resistance series only. Evaporation takes it over unchanged, and interception
  // gets 20 in each slot.
  EXPECT_EQ(c.rs_evaporation, c.rsc);
  EXPECT_EQ(c.rs_interception, std::vector<float>(14, 20.0f));
  EXPECT_EQ(c.JulDays, (std::vector<int>{300 - 366, 110, 140, 250, 300}));
  EXPECT_EQ(c.shiftedJulDays, c.JulDays);
  EXPECT_EQ(c.LAI, (std::vector<float>{1.5f, 1.0f, 2.0f, 4.0f, 1.5f}));
  EXPECT_EQ(c.Z0, (std::vector<float>{0.04f, 0.02f, 0.03f, 0.10f, 0.04f}));
  EXPECT_EQ(c.VCF, (std::vector<float>{0.7f, 0.6f, 0.7f, 0.9f, 0.7f}));
  EXPECT_EQ(c.RootDepth, (std::vector<float>{0.3f, 0.2f, 0.3f, 0.4f, 0.3f}));
  EXPECT_FLOAT_EQ(c.RootDist, 1.2f);
  EXPECT_FLOAT_EQ(c.HReduDry, 2.5f);
  // Neither TReduWet nor the altitude shifts stand on the line; this form sets them to fixed
  // values. In the shifts, slot 0 again repeats the last fix point, -0.025.
  EXPECT_FLOAT_EQ(c.TReduWet, 0.95f);
  EXPECT_EQ(c.AltDep, (std::vector<float>{-0.025f, 0.025f, 0.025f, -0.025f, -0.025f}));
  EXPECT_EQ(c.StopVegetationPeriodForBalance, 1000);
  EXPECT_EQ(c.JDVegetationResetForBalance, 1);
  // Both outputs start with values the getter must replace. Without tillage the count is 0, but
  // the pointer still leads to one element, -9999, so a caller may read days[0] without testing
  // for null.
  int count = -1;
  const int* days = nullptr;
  c.GetSoilTillageDays(count, days);
  EXPECT_EQ(count, 0);
  ASSERT_NE(days, nullptr);
  EXPECT_EQ(days[0], -9999);

  // Without model variant 2 the last two values are not part of the class.
  std::string line = fixture("one_line.lu");
  // Cuts off RootDist and HReduDry. Variant 1 has to accept the shorter line and leave RootDist at
  // 0.
  line = line.substr(0, line.rfind(" 1.2 2.5"));
  const ClassRead v1(line, 1);
  ASSERT_EQ(v1.code, 0) << v1.out.str();
  EXPECT_FLOAT_EQ(v1.c.RootDist, 0.0f);
}

TEST(ReadLanduseClassLine, AShortOrUnreadableLineFailsWith29) {
  // Only the first line is kept, without its line break, because the expected message repeats the
  // line and adds a single line break itself.
  const std::string full = fixture("one_line.lu").substr(0, fixture("one_line.lu").find('\n'));
  struct Case {
    const char* what;
    std::string line;
    int modelVariant;
  };
  // Where a line is complete depends on the variant: variant 2 needs the two values after the root
  // depths, variant 1 ends with the fourth root depth, so its case leaves three of them. The day
  // 110.5 has to be refused, not cut to 110.
  const std::vector<Case> cases = {
      {"last value missing (variant 2)", full.substr(0, full.rfind(' ')), 2},
      {"last root depth missing (variant 1)", full.substr(0, full.rfind(" 0.3 1.2 2.5")), 1},
      {"one resistance only", "1 grass 0.25 80", 2},
      {"no albedo", "1 grass", 2},
      {"albedo not a number", "1 grass high 80 80 75 70 65 60 60 60 65 70 75 80 110 140 250 300 1.0 2.0 4.0 1.5 "
                              "0.02 0.03 0.10 0.04 0.6 0.7 0.9 0.7 0.2 0.3 0.4 0.3 1.2 2.5", 2},
      {"a day not a whole number", "1 grass 0.25 80 80 75 70 65 60 60 60 65 70 75 80 110.5 140 250 300 1.0 2.0 4.0 "
                                   "1.5 0.02 0.03 0.10 0.04 0.6 0.7 0.9 0.7 0.2 0.3 0.4 0.3 1.2 2.5", 2},
  };
  for (const Case& k : cases) {
    const ClassRead r(k.line, k.modelVariant);
    EXPECT_EQ(r.code, 29) << k.what;
    EXPECT_TRUE(r.printed("landuse table code 1: some values couldn't be read\n" + k.line + "\n"))
        << k.what << "\n" << r.out.str();
  }
}

TEST(ReadLanduseClassLine, ANegativeRootDepthFailsWith29NamingTheFixPointAndValue) {
  std::string line = fixture("one_line.lu").substr(0, fixture("one_line.lu").find('\n'));
  // The searched text is 17 characters long with its blanks at both ends. The blanks keep the
  // match on whole numbers, and the length must agree with the text or the replacement would
  // damage the neighbouring values.
  line.replace(line.find(" 0.2 0.3 0.4 0.3 "), 17, " 0.2 0.3 0.4 -0.3 ");
  const ClassRead r(line, 2);
  EXPECT_EQ(r.code, 29);
  // The line with the exact cause comes first and the general line with the echoed input follows
  // directly; both are checked as one text to fix this order.
  EXPECT_TRUE(r.printed("landuse table code 1: RootDepth of fix point 4 is -0.3, it must not be negative\n"
                        "landuse table code 1: some values couldn't be read\n" + line + "\n"))
      << r.out.str();
}

TEST(ReadLanduseClass, VariableDayCountWithItsKeysAndDefaults) {
  const ClassRead r(fixture("variable_day_count.lu"));
  ASSERT_EQ(r.code, 0) << r.out.str();
  const LanduseClass& c = r.c;
  EXPECT_EQ(c.code, 3);
  EXPECT_EQ(c.name, "maize");
  EXPECT_EQ(c.method, kLanduseVariableDayCount);
  // Days separated by blanks and by commas alike.
  EXPECT_EQ(c.fixPointCount, 4);
  // Slot 0 is 366 - 366 = 0, the last fix point seen from the year before. Day 1 thus has a
  // predecessor to interpolate from.
  EXPECT_EQ(c.JulDays, (std::vector<int>{0, 1, 121, 244, 366}));
  EXPECT_EQ(c.Albedo, (std::vector<float>{0.15f, 0.15f, 0.2f, 0.2f, 0.15f}));
  EXPECT_FLOAT_EQ(c.LimitReduWet, 0.2f);
  EXPECT_FLOAT_EQ(c.GetIntercepCap(), 0.8f);
  // -1 stands for no forced start. The start index is 0 because this method has no fix point that
  // opens a phenology.
  EXPECT_EQ(c.forcedStartDay, -1);
  EXPECT_EQ(c.startFixPointIndex, 0);
  EXPECT_EQ(c.JDVegetationResetForBalance, 120);
  EXPECT_EQ(c.JDVegetationWriteForBalance, 300);
  // Tillage days wrap around like the fix points: the last one, 250, appears in slot 0 as 250 -
  // 366 = -116, followed by the two given days.
  EXPECT_EQ(c.soilTillageDays, (std::vector<int>{250 - 366, 100, 250}));
  EXPECT_EQ(c.GetSR_cultivation(), 2);
  float a = 0, b = 0, k = 0;
  c.GetSR_rough_coeff1(a, b, k);
  EXPECT_FLOAT_EQ(a, 0.1f);
  EXPECT_FLOAT_EQ(k, 0.3f);
  // The coefficients are stored from slot 1 on, and slot 0 repeats the third one, 0.3. The getter
  // hands out slots 1 to 3, so code that reads the array directly must not take slot 0 for the
  // first coefficient.
  EXPECT_FLOAT_EQ(c.SR_rough_coeff1[0], 0.3f);

  // Optional keys left out.
  EXPECT_EQ(c.rs_interception, std::vector<float>(5, 20.0f));
  // Without its key the evaporation resistance is 200 for a block, whereas the one-line form takes
  // over rsc. The default lists have 5 slots, four fix points and the wrap-around.
  EXPECT_EQ(c.rs_evaporation, std::vector<float>(5, 200.0f));
  EXPECT_EQ(c.StartVegetationPeriodForBalance, 0);
  EXPECT_EQ(c.StopVegetationPeriodForBalance, 0);
  EXPECT_FLOAT_EQ(c.StressFactorDynPhen, 0.0f);
  EXPECT_FLOAT_EQ(c.GetSR_CropDistX(), 0.3f);
  EXPECT_FLOAT_EQ(c.GetSR_CropDistY(), 0.3f);
  EXPECT_FLOAT_EQ(c.GetSR_K_ST(), 10.0f);
  EXPECT_FLOAT_EQ(c.GetSR_C_WR(), 1.5f);
  c.GetSR_rough_coeff2(a, b, k);
  EXPECT_FLOAT_EQ(a, 0.0198f);
  EXPECT_FLOAT_EQ(b, 0.712f);
  EXPECT_FLOAT_EQ(k, 0.142f);
  EXPECT_EQ(c.SR_StemDiameter, std::vector<float>(5, 0.01f));
  EXPECT_EQ(c.SR_ResidCovrg, std::vector<float>(5, 0.01f));

  // Takes out four optional keys at once. The search is for plain text, so "JDVegetationReset" is
  // enough to find a longer key that begins with it.
  const ClassRead bare(withoutKey(withoutKey(withoutKey(withoutKey(fixture("variable_day_count.lu"), "IntercepCap"),
                                                                 "SoilTillage"), "SR_cultivation"), "JDVegetationReset"));
  ASSERT_EQ(bare.code, 0) << bare.out.str();
  EXPECT_FLOAT_EQ(bare.c.GetIntercepCap(), -1.0f);
  EXPECT_EQ(bare.c.soilTillageCount, 0);
  EXPECT_EQ(bare.c.soilTillageDays, std::vector<int>{-9999});
  EXPECT_EQ(bare.c.GetSR_cultivation(), 3);
  // A block without the reset key gets -1, not the 1 of the constructor that a one-line class
  // keeps. The table-wide reset day takes values above 0, so -1 cannot be chosen there.
  EXPECT_EQ(bare.c.JDVegetationResetForBalance, -1);
}

TEST(ReadLanduseClass, TheFirstOccurrenceOfAKeyCounts) {
  // The added entries stand in front of those of the fixture, so RootDist is 0.4 and not the later
  // 1.0. The list shows the same for LAI, with its last value, 4, repeated in slot 0.
  const ClassRead r(withKey(fixture("variable_day_count.lu"), "RootDist = 0.4; LAI = 1 2 3 4;"));
  ASSERT_EQ(r.code, 0) << r.out.str();
  EXPECT_FLOAT_EQ(r.c.RootDist, 0.4f);
  EXPECT_EQ(r.c.LAI, (std::vector<float>{4, 1, 2, 3, 4}));
}

TEST(ReadLanduseClass, DynamicPhenologyMethodsWithTheirParameters) {
  const ClassRead dp1(fixture("dynamic_phenology_1.lu"));
  ASSERT_EQ(dp1.code, 0) << dp1.out.str();
  EXPECT_EQ(dp1.c.method, kLanduseDynamicPhenology1);
  EXPECT_FLOAT_EQ(dp1.c.GetFStar(), 155.0f);
  EXPECT_EQ(dp1.c.GetDP1_t1_dorm(), 60);
  EXPECT_FLOAT_EQ(dp1.c.GetDP1_T_Bf(), 5.0f);
  EXPECT_EQ(dp1.c.GetJDReset_TStart(), 300);
  EXPECT_EQ(dp1.c.GetMaxStartJDforDP1(), 160);
  // The negative day marks the fix point at which the phenology starts: in "1 -110 300 366" it is
  // the second one.
  EXPECT_EQ(dp1.c.GetStartFixPointIndex(), 2);
  EXPECT_EQ(dp1.c.GetForcedStartDay(), -1);
  EXPECT_EQ(dp1.c.IsForcingActive(), 0);

  const ClassRead dp2(fixture("dynamic_phenology_2.lu"));
  ASSERT_EQ(dp2.code, 0) << dp2.out.str();
  EXPECT_EQ(dp2.c.method, kLanduseDynamicPhenology2);
  EXPECT_EQ(dp2.c.GetDP2_t0_dorm(), 300);
  EXPECT_EQ(dp2.c.GetDP2_t1_dorm(), 30);
  EXPECT_FLOAT_EQ(dp2.c.GetDP2_T_Bf(), 5.0f);
  EXPECT_FLOAT_EQ(dp2.c.GetDP2_T_Bc(), 8.0f);
  EXPECT_FLOAT_EQ(dp2.c.GetDP2_Par_a(), 1.5f);
  EXPECT_FLOAT_EQ(dp2.c.GetDP2_Par_b(), 0.2f);
  EXPECT_FLOAT_EQ(dp2.c.GetDP2_Offset_1(), -3.4f);  // absent: the default, with a warning
  EXPECT_TRUE(dp2.printed("parameter \"DP2_Offset_1\" not found for land use 5; Using default of -3.4\n"));
  EXPECT_FLOAT_EQ(dp2.c.GetDP2_Offset_2(), 0.0f);  // given as 0: no warning
  EXPECT_FALSE(dp2.printed("DP2_Offset_2"));
  EXPECT_EQ(dp2.c.GetStartFixPointIndex(), 2);

  const ClassRead dp3(fixture("dynamic_phenology_3.lu"));
  ASSERT_EQ(dp3.code, 0) << dp3.out.str();
  EXPECT_EQ(dp3.c.method, kLanduseDynamicPhenology3);
  // The thresholds wrap around without any shift: slot 0 is the last threshold, 2000, and not a
  // value moved back by a year.
  EXPECT_EQ(dp3.c.ForcingThreshold, (std::vector<float>{2000, 0, 150, 900, 2000}));
  EXPECT_FLOAT_EQ(dp3.c.GetForcingThreshold(3), 900.0f);
  EXPECT_EQ(dp3.c.GetDP1_t1_dorm(), 40);
  EXPECT_EQ(dp3.c.GetMaxStartJDforDP1(), 140);
  // DynamicPhenology_3 marks no start by a negative day, so the index stays 0. It needs no F*
  // either, which is left at 0.
  EXPECT_EQ(dp3.c.GetStartFixPointIndex(), 0);
  EXPECT_FLOAT_EQ(dp3.c.GetFStar(), 0.0f);

  const ClassRead dp4(fixture("dynamic_phenology_4.lu"));
  ASSERT_EQ(dp4.code, 0) << dp4.out.str();
  EXPECT_EQ(dp4.c.method, kLanduseDynamicPhenology4);
  EXPECT_EQ(dp4.c.GetDP4_t0_dorm(), 290);
  EXPECT_EQ(dp4.c.GetDP4_t1_dorm(), 20);
  EXPECT_FLOAT_EQ(dp4.c.GetDP4_T0(), 2.0f);
  EXPECT_FLOAT_EQ(dp4.c.GetDP4_T1(), 6.0f);
  EXPECT_FLOAT_EQ(dp4.c.GetDP4_Par_a(), 1.1f);
  EXPECT_FLOAT_EQ(dp4.c.GetDP4_Par_b(), 0.3f);
  EXPECT_FLOAT_EQ(dp4.c.GetDP4_T_xylstop(), 7.5f);
  EXPECT_EQ(dp4.c.GetDP4_t_xs1(), 250);
  EXPECT_EQ(dp4.c.GetDP4_SPSLF(), 3);
  EXPECT_EQ(dp4.c.GetStartFixPointIndex(), 3);

  // The last fix point is never the phenology start.
  std::string lastNegative = fixture("dynamic_phenology_1.lu");
  // Both texts are 14 characters long. The minus sign moves from the second fix point to the last.
  lastNegative.replace(lastNegative.find("1 -110 300 366"), 14, "1 110 300 -366");
  const ClassRead last(lastNegative);
  ASSERT_EQ(last.code, 0) << last.out.str();
  // The reading succeeds and -1 tells that no start fix point was found, unlike the 0 of the
  // methods that do not look for one.
  EXPECT_EQ(last.c.GetStartFixPointIndex(), -1);
}

TEST(ReadLanduseClass, EachRequiredKeyDroppedInTurnFailsWith29) {
  struct Case {
    const char* file;
    const char* key;
    bool ownMessage;  // a method key with a line of its own
  };
  // Keys common to the blocks, and ForcingThreshold, give only the general message; the phenology
  // parameters of a method are also named in a line of their own. Two DP1 keys appear with
  // DynamicPhenology_3 as well, since that method needs them too.
  const std::vector<Case> cases = {
      {"variable_day_count.lu", "RootDist", false},  {"variable_day_count.lu", "TReduWet", false},
      {"variable_day_count.lu", "HReduDry", false},  {"variable_day_count.lu", "JulDays", false},
      {"variable_day_count.lu", "Albedo", false},    {"variable_day_count.lu", "rsc", false},
      {"variable_day_count.lu", "LAI", false},       {"variable_day_count.lu", "Z0", false},
      {"variable_day_count.lu", "VCF", false},       {"variable_day_count.lu", "RootDepth", false},
      {"variable_day_count.lu", "AltDep", false},    {"dynamic_phenology_3.lu", "ForcingThreshold", false},
      {"dynamic_phenology_1.lu", "F*", true},        {"dynamic_phenology_1.lu", "DP1_t1_dorm", true},
      {"dynamic_phenology_1.lu", "DP1_T_Bf", true},  {"dynamic_phenology_1.lu", "JDReset_TStart", true},
      {"dynamic_phenology_1.lu", "maxStartJDforDP1", true},
      {"dynamic_phenology_3.lu", "DP1_t1_dorm", true}, {"dynamic_phenology_3.lu", "maxStartJDforDP1", true},
      {"dynamic_phenology_2.lu", "DP2_t0_dorm", true}, {"dynamic_phenology_2.lu", "DP2_t1_dorm", true},
      {"dynamic_phenology_2.lu", "DP2_T_Bf", true},  {"dynamic_phenology_2.lu", "DP2_T_Bc", true},
      {"dynamic_phenology_2.lu", "DP2_Par_a", true}, {"dynamic_phenology_2.lu", "DP2_Par_b", true},
      {"dynamic_phenology_4.lu", "DP4_t0_dorm", true}, {"dynamic_phenology_4.lu", "DP4_t1_dorm", true},
      {"dynamic_phenology_4.lu", "DP4_T0", true},    {"dynamic_phenology_4.lu", "DP4_T1", true},
      {"dynamic_phenology_4.lu", "DP4_Par_a", true}, {"dynamic_phenology_4.lu", "DP4_Par_b", true},
      {"dynamic_phenology_4.lu", "DP4_T_xylstop", true}, {"dynamic_phenology_4.lu", "DP4_t_xs1", true},
      {"dynamic_phenology_4.lu", "DP4_SPSLF", true},
  };
  for (const Case& k : cases) {
    const std::string text = withoutKey(fixture(k.file), k.key);
    // Guards the case list: a misspelt key would leave the text unchanged, and the case would test
    // nothing.
    ASSERT_NE(text, fixture(k.file)) << k.key;
    const ClassRead r(text);
    const std::string what = std::string(k.file) + " without " + k.key + "\n" + r.out.str();
    EXPECT_EQ(r.code, 29) << what;
    const std::string code = std::to_string(r.c.code);
    EXPECT_TRUE(r.printed("landuse table code " + code + ": some values couldn't be read\n" +
                          text.substr(text.find('{'))))
        << what;
    // Compares instead of only expecting the line, so a common key must not print a "not found"
    // line.
    EXPECT_EQ(r.printed("parameter \"" + std::string(k.key) + "\" not found for land use " + code + "\n"),
              k.ownMessage)
        << what;
  }
}

TEST(ReadLanduseClass, FaultsOfListsAndValuesNameClassAndKey) {
  const std::string vdc = fixture("variable_day_count.lu");
  const std::string dp3 = fixture("dynamic_phenology_3.lu");
  // Takes the text by value, so the fixtures stay unchanged from case to case. If `from` does not
  // occur, replace gets npos as its position and throws, and a changed fixture cannot go
  // unnoticed.
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  struct Case {
    const char* what;
    std::string text;
    std::string message;  // the line before the general one
  };
  // An empty message means that only the general line is checked, as for a value that is no
  // number. The word nan counts as such a value and gets no "must not be negative" line.
  const std::vector<Case> cases = {
      {"empty fix-point list", replaced(vdc, "1 121, 244 366", " "),
       "landuse table code 3: the list of \"JulDays\" is empty\n"},
      {"short value list", replaced(vdc, "LAI = 0.5 3 4 0.5", "LAI = 0.5 3 4"),
       "landuse table code 3: \"LAI\" holds 3 values, but 4 are needed\n"},
      {"long value list", replaced(vdc, "Z0 = 0.01 0.1 0.2 0.01", "Z0 = 0.01 0.1 0.2 0.01 0.3"),
       "landuse table code 3: \"Z0\" holds 5 values, but 4 are needed\n"},
      {"empty value list", replaced(vdc, "VCF = 0.1 0.8 0.9 0.1", "VCF = "),
       "landuse table code 3: the list of \"VCF\" is empty\n"},
      {"short roughness coefficients", replaced(vdc, "0.1 0.2 0.3", "0.1 0.2"),
       "landuse table code 3: \"SR_rough_coeff1\" holds 2 values, but 3 are needed\n"},
      {"empty tillage list", replaced(vdc, "SoilTillage = 100 250", "SoilTillage = "),
       "landuse table code 3: the list of \"SoilTillage\" is empty\n"},
      {"unknown cultivation", replaced(vdc, "nonconserving", "ploughed"),
       "no valid value for parameter \"SR_cultivation\" for land use 3\n"},
      {"a negative root depth", replaced(vdc, "RootDepth = 0.1 0.5 0.8 0.1", "RootDepth = 0.1 0.5 -0.8 0.1"),
       "landuse table code 3: RootDepth of fix point 3 is -0.8, it must not be negative\n"},
      {"a root depth that is no number", replaced(vdc, "RootDepth = 0.1 0.5 0.8 0.1", "RootDepth = nan 0.5 0.8 0.1"),
       ""},
      {"value not a number", replaced(vdc, "RootDist = 1.0", "RootDist = deep"), ""},
      {"first day of DynamicPhenology_3 not 1", replaced(dp3, "JulDays = 1 100", "JulDays = 2 100"),
       "Error in Landuse Table (Code: 6): for Method DynamicPhenology_3 the first sample day (JulDay) must be 1 "
       "and not 2\n"},
      {"last day of DynamicPhenology_3 not 366", replaced(dp3, "200 366", "200 365"),
       "Error in Landuse Table (Code: 6): for Method DynamicPhenology_3 the last sample day (JulDay) must be 366 "
       "and not 365\n"},
  };
  for (const Case& k : cases) {
    const ClassRead r(k.text);
    EXPECT_EQ(r.code, 29) << k.what << "\n" << r.out.str();
    const std::string general = "some values couldn't be read\n" + k.text.substr(k.text.find('{'));
    // The special message, the general line and the echoed block are joined into one text, so they
    // must follow each other without anything between them.
    EXPECT_TRUE(r.printed(k.message + "landuse table code " + std::to_string(r.c.code) + ": " + general))
        << k.what << "\n" << r.out.str();
  }
}

// "nonconserving" contains "conserving", so the longer word must not be taken for the shorter one.
// "other" gives 3 even when "conserving" follows it, the same value as without the key; an unknown
// word is an error instead.
TEST(ReadLanduseClass, CultivationWords) {
  const struct {
    const char* value;
    int expected;
  } cases[] = {{"nonconserving", 2}, {"conserving", 1}, {"other", 3}, {"other, conserving", 3}};
  for (const auto& k : cases) {
    std::string text = fixture("variable_day_count.lu");
    // 13 is the length of "nonconserving", the value in the fixture.
    text.replace(text.find("nonconserving"), 13, k.value);
    const ClassRead r(text);
    ASSERT_EQ(r.code, 0) << k.value << "\n" << r.out.str();
    EXPECT_EQ(r.c.GetSR_cultivation(), k.expected) << k.value;
  }
}

TEST(LanduseBlockMethod, TheFormOfAFirstLine) {
  // An empty result means the one-line form. A block needs both the "{" and the word "method" on
  // its first line; either one alone is not enough.
  const struct {
    const char* line;
    const char* method;
  } cases[] = {
      {"3 maize { method = VariableDayCount;", "VariableDayCount"},
      {"4 beech { method = DynamicPhenology_4;", "DynamicPhenology_4"},
      {"4 beech { DynamicPhenology_2;", ""},  // no "method": a one-line class
      {"4 beech method = DynamicPhenology_1;", ""},  // no "{"
      {"1 grass 0.25 80 80", ""},
  };
  for (const auto& k : cases) EXPECT_EQ(landuseBlockMethod(k.line), k.method) << k.line;

  // Read as a one-line class, it fails at its third value.
  const ClassRead r("4 beech { DynamicPhenology_2; RootDist = 1;");
  EXPECT_EQ(r.code, 29);
  // The code 4 was read before the failure, so the message names it and not the starting code 1.
  EXPECT_TRUE(r.printed("landuse table code 4: some values couldn't be read\n"));
}

TEST(ReadLanduseClass, AnUnknownMethodNameFailsWith29) {
  LanduseClass c;
  std::ostringstream out;
  int code = 0;
  try {
    ReadLanduseClass(c, out, "3 maize { method = Constant; }\n", "Constant");
  } catch (const ModelError& e) {
    code = e.code();
  }
  EXPECT_EQ(code, 29);
  // The whole output is compared: an unknown method prints this line with the text and does not
  // add the general "couldn't be read" line.
  EXPECT_EQ(out.str(), "landuse table method unknown 3 maize { method = Constant; }\n");
}

// Settings read up to the land-use table, from a control file whose [landuse_table] has this body.
struct LanduseTableRun {
  // Last in the file when `atEnd`, so the file may end inside it.
  explicit LanduseTableRun(const std::string& body, bool atEnd = false) {
    test::ControlSections c;
    // The section has to be dropped first, so that setting its body below adds it again behind the
    // others instead of filling its usual place.
    if (atEnd) c.drop("[landuse_table]");
    c.body("[landuse_table]") = body;
    reader = std::make_unique<test::SettingsReader>(c.text());
  }
  // Stops after the land-use tables, so these tests need no land-use grid on disk.
  int run() { return reader->run(StageLanduseTables); }
  // A reference into the settings held by `reader`; it is valid only as long as this run exists.
  const std::vector<LanduseClass>& table() const { return reader->ini->landuseTable; }
  std::string console() const { return reader->console.str(); }
  std::unique_ptr<test::SettingsReader> reader;
};

TEST(ReadLanduseTable, BothFormsInFileOrderWithTheTableWideDays) {
  LanduseTableRun t(fixture("mixed_table.lu"));
  ASSERT_EQ(t.run(), 0) << t.console();
  const std::vector<LanduseClass>& lu = t.table();
  // Four classes give five records, because record 0 is the head of the table. Its code field
  // holds the number of classes, not a land-use code.
  ASSERT_EQ(lu.size(), 5u);
  EXPECT_EQ(lu[0].GetCode(), 4);
  const std::vector<int> codes = {lu[1].code, lu[2].code, lu[3].code, lu[4].code};
  // The classes keep the order of the file and are not sorted by code, so a code is not an index
  // into the table.
  EXPECT_EQ(codes, (std::vector<int>{3, 8, 9, 1}));
  EXPECT_EQ(lu[4].method, kLanduseOneLine);
  EXPECT_EQ(lu[1].method, kLanduseVariableDayCount);
  EXPECT_EQ(lu[2].fixPointCount, 2);
  // Reset days 0, 120, 200 and the one line's 1: the first above 0 counts. No class writes: 365.
  EXPECT_EQ(lu[0].GetJDVegetationResetForBalance(), 120);
  EXPECT_EQ(lu[0].GetJDVegetationWriteForBalance(), 365);
  // Record 0 keeps everything else of the constructor.
  EXPECT_EQ(lu[0].method, 0);
  EXPECT_TRUE(lu[0].JulDays.empty());
}

TEST(ReadLanduseTable, NoClassesGiveTheHeadOnly) {
  LanduseTableRun t("0   land-use classes\n");
  ASSERT_EQ(t.run(), 0) << t.console();
  ASSERT_EQ(t.table().size(), 1u);
  EXPECT_EQ(t.table()[0].GetCode(), 0);
  // Without classes there is no reset day to take over and the head keeps the 1 of the
  // constructor. The write day becomes 365 here too, although the constructor gives 0.
  EXPECT_EQ(t.table()[0].GetJDVegetationResetForBalance(), 1);
  EXPECT_EQ(t.table()[0].GetJDVegetationWriteForBalance(), 365);
}

TEST(ReadLanduseTable, SectionFaultsStopTheReading) {
  const std::string vdc = fixture("variable_day_count.lu");
  // `atEnd` decides what follows a body that is too short. With the table last in the file, the
  // reader meets the end and reports how many classes it found. Otherwise it takes the next line,
  // the header "[soil_table]", for class 2; no code can be read from it, so the message names the
  // position 2.
  const struct {
    const char* what;
    std::string body;
    int code;
    std::string message;
    bool atEnd = false;
  } cases[] = {
      {"negative count", "-1\n", 29, "the number of landuse classes is -1, it must not be negative\n"},
      {"file ends before the classes", "2\n" + fixture("one_line.lu"), 29,
       "2 landuse classes announced, but the control file ends after 1\n", true},
      {"block without its end", "1\n" + vdc.substr(0, vdc.find('}')), 29, "has no closing \"}\"", true},
      {"the next section read as a class", "2\n" + fixture("one_line.lu"), 29,
       "landuse table code 2: some values couldn't be read\n[soil_table]\n"},
      {"faulty second class", "2\n" + fixture("one_line.lu") + "2 short 0.2 80\n", 29,
       "landuse table code 2: some values couldn't be read\n2 short 0.2 80\n"},
  };
  for (const auto& k : cases) {
    LanduseTableRun t(k.body, k.atEnd);
    EXPECT_EQ(t.run(), k.code) << k.what << "\n" << t.console();
    EXPECT_NE(t.console().find(k.message), std::string::npos) << k.what << "\n" << t.console();
  }
  // A section that is missing altogether is a different fault from an empty table: the run must
  // fail and name the section, while a count of 0 is valid.
  test::ControlSections c;
  c.drop("[landuse_table]");
  test::SettingsReader missing(c.text());
  EXPECT_NE(missing.run(StageLanduseTables), 0);
  EXPECT_NE(missing.console.str().find("[landuse_table]"), std::string::npos) << missing.console.str();
}

}  // namespace
}  // namespace tarnu
