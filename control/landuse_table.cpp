// Readers of the one-line and the block forms of a land-use class.
#include "control/landuse_table.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ostream>

#include "control/table_keys.h"
#include "framework/errors.h"
#include "framework/value_bounds.h"

namespace tarnu {

namespace {

// Ties the keyword written in the table to the method constant kept in the record.
// landuseBlockMethod searches a line for these keywords and methodOfName turns one back into its
// constant, so a further block form needs its entry here to pass both.
struct MethodName {
  const char* keyword;
  int method;
};

// In the order the form is looked for.
constexpr std::array<MethodName, 5> kBlockMethods = {{
    {"VariableDayCount", kLanduseVariableDayCount},
    {"DynamicPhenology_1", kLanduseDynamicPhenology1},
    {"DynamicPhenology_2", kLanduseDynamicPhenology2},
    {"DynamicPhenology_3", kLanduseDynamicPhenology3},
    {"DynamicPhenology_4", kLanduseDynamicPhenology4},
}};

// Block defaults of keys that may be left out.
constexpr float kDefaultRsInterception = 20.0f;  // [s/m]
constexpr float kDefaultRsEvaporation = 200.0f;  // [s/m]
constexpr float kDefaultDP2Offset1 = -3.4f;
constexpr float kDefaultDP2Offset2 = 12.0f;
// Element 0 is a placeholder. The three coefficients sit at 1..3, the numbering that
// ReadFixPointValues fills and requireBlockRanges checks.
constexpr std::array<float, 4> kDefaultRoughCoefficients = {0.0f, 0.0198f, 0.712f, 0.142f};
constexpr int kDaysOfLeapYear = 366;

// Values the one-line form sets itself.
constexpr float kLineTReduWet = 0.95f;
// Elements 1 and 4 are negative and 2 and 3 positive, so the middle fix points move against the
// outer ones. By altitudeShiftDays a cell at 800 m gets 0.025 * (800 - 400) = 10 days: fix points
// 1 and 4 come 10 days earlier, 2 and 3 come 10 days later. Element 0 repeats element 4, being the
// same fix point a year before.
constexpr std::array<float, 5> kLineAltDep = {-0.025f, 0.025f, 0.025f, -0.025f, -0.025f};  // [day/m]

// Turns the int counters of this reader into vector indices. The index must not be negative: -1
// would become a huge unsigned number.
std::size_t at(int i) { return static_cast<std::size_t>(i); }

// First value of a key that the class must give.
std::string firstValue(const std::string& text, const std::string& key) {
  // Further words after the first are ignored, so a key that takes a single value does not notice
  // a longer list.
  return keyValues(text, key, false).front();
}

float requiredFloat(const std::string& text, const std::string& key) {
  return static_cast<float>(wholeDouble(firstValue(text, key)));
}
int requiredInt(const std::string& text, const std::string& key) { return wholeInt(firstValue(text, key)); }
// The fallback stands in for an absent key and not for a bad value: once the key is found, its
// text goes through the same conversion as a required one.
float floatOr(const std::string& text, const std::string& key, float fallback) {
  return hasKey(text, key) ? requiredFloat(text, key) : fallback;
}
int intOr(const std::string& text, const std::string& key, int fallback) {
  return hasKey(text, key) ? requiredInt(text, key) : fallback;
}

// A key of a method with a message of its own when the class lacks it.
void requireMethodKey(const LanduseClass& landuse, std::ostream& out, const std::string& text, const char* key) {
  // Names the missing key before failing, because the catch block of ReadLanduseClass reports just
  // the class code and the block's text.
  if (hasKey(text, key)) return;
  out << "parameter \"" << key << "\" not found for land use " << landuse.code << "\n";
  entryUnreadable();
}
float methodFloat(const LanduseClass& landuse, std::ostream& out, const std::string& text, const char* key) {
  requireMethodKey(landuse, out, text, key);
  return requiredFloat(text, key);
}
int methodInt(const LanduseClass& landuse, std::ostream& out, const std::string& text, const char* key) {
  requireMethodKey(landuse, out, text, key);
  return requiredInt(text, key);
}

// Differs from floatOr in that the use of the default is reported, so the user learns that the
// class runs on an offset the table does not give.
float offsetOrDefault(const LanduseClass& landuse, std::ostream& out, const std::string& text, const char* key,
                      float fallback) {
  if (hasKey(text, key)) return requiredFloat(text, key);
  out << "parameter \"" << key << "\" not found for land use " << landuse.code << "; Using default of " << fallback
      << "\n";
  out.flush();
  return fallback;
}

// The non-empty words of a key's list; a list without any fails naming class and key.
std::vector<std::string> listWords(const LanduseClass& landuse, std::ostream& out, const std::string& text,
                                   const std::string& key) {
  std::string value;
  // A missing key fails here without a message of its own, unlike an empty list, which is reported
  // below with class and key.
  if (!keyValueText(text, key, false, value)) entryUnreadable();
  std::vector<std::string> words = nonEmptyTokens(value, kTableValueDelimiters);
  if (words.empty()) {
    out << "landuse table code " << landuse.code << ": the list of \"" << key << "\" is empty\n";
    entryUnreadable();
  }
  return words;
}

// Days of a key into days[1..k], days[0] = days[k] - 366 (the last day of the year before); returns k.
int readDayList(const LanduseClass& landuse, std::ostream& out, const std::string& text, const std::string& key,
                std::vector<int>& days) {
  const std::vector<std::string> words = listWords(landuse, out, text, key);
  // One element more than there are words, since the days are numbered from 1. listWords has
  // refused an empty list, so days.back() below is a day that was read.
  days.assign(words.size() + 1, 0);
  for (std::size_t i = 1; i < days.size(); ++i) days[i] = wholeInt(words[i - 1]);
  // Places the last day of the list one year back, so that days before the first entry also lie in
  // an interval. For the list 100 180 250 320 this gives 320 - 366 = -46, and day 27 then lies
  // between -46 and 100.
  days[0] = days.back() - kDaysOfLeapYear;
  return static_cast<int>(words.size());
}

void fillOrRead(LanduseClass& landuse, std::ostream& out, const std::string& text, const std::string& key,
                std::vector<float>& values, int count, float fallback) {
  // Fills element 0 as well, so the array has its full size of count + 1 when the key is absent. A
  // key that is present must give exactly count values; a shorter list is refused, not padded with
  // the fallback.
  values.assign(at(count) + 1, fallback);
  if (hasKey(text, key)) ReadFixPointValues(landuse, out, text, key, values, count);
}

void readCultivation(LanduseClass& landuse, std::ostream& out, const std::string& text) {
  std::string value;
  if (!keyValueText(text, "SR_cultivation", false, value)) {
    // A class without the key is treated like one that says "other".
    landuse.SR_cultivation = 3;
    return;
  }
  // "nonconserving" holds "conserving", so it is looked for first.
  if (hasKey(value, "other"))
    landuse.SR_cultivation = 3;
  else if (hasKey(value, "nonconserving"))
    landuse.SR_cultivation = 2;
  else if (hasKey(value, "conserving"))
    landuse.SR_cultivation = 1;
  else {
    // A key with none of the three words is an error and does not fall back to 3, so a misspelt
    // word cannot pass as "other".
    out << "no valid value for parameter \"SR_cultivation\" for land use " << landuse.code << "\n";
    entryUnreadable();
  }
}

void readRoughCoefficients(LanduseClass& landuse, std::ostream& out, const std::string& text, const char* key,
                           std::vector<float>& target) {
  // The defaults go in first and give the list its four elements. If the key is present, its three
  // values replace elements 1..3 and element 0 becomes a copy of the third.
  target.assign(kDefaultRoughCoefficients.begin(), kDefaultRoughCoefficients.end());
  if (hasKey(text, key)) ReadFixPointValues(landuse, out, text, key, target, 3);
}

// Compares whole names, whereas landuseBlockMethod looks for the keyword within a line. The result
// 0 stands for an unknown name, so no block form may have 0 as its constant.
int methodOfName(const std::string& methodName) {
  for (const MethodName& m : kBlockMethods)
    if (methodName == m.keyword) return m.method;
  return 0;
}

// Roots reach down from the surface: a negative depth would have the soil
// column take water from above its top layer.
void refuseNegativeRootDepth(const LanduseClass& landuse, std::ostream& out) {
  // Starts at 1 because element 0 is a copy of the last fix point and would report the same depth
  // under a number the table does not have.
  for (std::size_t i = 1; i < landuse.RootDepth.size(); ++i) {
    const float depth = landuse.RootDepth[i];
    // Written as a test for the good case so that a NaN, for which every comparison is false, is
    // refused together with the negative depths.
    if (depth >= 0.0f) continue;
    out << "landuse table code " << landuse.code << ": RootDepth of fix point " << i << " is " << depth
        << ", it must not be negative\n";
    entryUnreadable();
  }
}

// The ranges of a class's values: what the modules that take them can compute with.
constexpr Bounds kShare = Bounds::share();
constexpr Bounds kNonNegative = Bounds::nonNegative();
// Leaf area [m2/m2]: the densest canopies stay well below it.
constexpr double kMostLeafAreaIndex = 20.0;
// Roots [m]: deeper than any soil column a basin is given.
constexpr double kDeepestRoots = 100.0;

// A value of a class outside its range stops the reading with the control-file
// error, naming the table, the class, the key and the value. The float goes in
// as the double of its shortest text, so that the message shows it as written;
// every bound here is a float, and such a bound has both on the same side.
void requireClassValue(const LanduseClass& landuse, std::ostream& out, const std::string& key, float value,
                       const Bounds& bounds) {
  requireValueIn(out, "[landuse_table], land use class " + std::to_string(landuse.code) + " (" + landuse.name + ")",
                 key, asWritten(value), bounds);
}

// Elements first..last of a list of a class: fix points or months.
void requireClassValues(const LanduseClass& landuse, std::ostream& out, const char* key, const char* element,
                        const std::vector<float>& values, int first, int last, const Bounds& bounds) {
  // The size test keeps the loop inside a list that is shorter than `last`; elements beyond its
  // end are passed over without a report.
  for (int i = first; i <= last && at(i) < values.size(); ++i)
    requireClassValue(landuse, out, std::string(key) + " of " + element + " " + std::to_string(i), values[at(i)],
                      bounds);
}

// The parameters both forms give, fix point by fix point (the canopy
// resistance of the one-line form month by month).
void requireVegetationRanges(const LanduseClass& landuse, std::ostream& out) {
  const int n = landuse.fixPointCount;
  const bool monthly = landuse.method == kLanduseOneLine;
  const char* const point = "fix point";
  requireClassValues(landuse, out, "Albedo", point, landuse.Albedo, 1, n, kShare);
  // The one-line form holds 12 monthly resistances but has 4 fix points, so checking 1..n there
  // would stop after April. The choice rests on landuse.method, which both readers set before they
  // come here.
  requireClassValues(landuse, out, "rsc", monthly ? "month" : point, landuse.rsc, 1, monthly ? 12 : n, kNonNegative);
  requireClassValues(landuse, out, "LAI", point, landuse.LAI, 1, n, kNonNegative.atMost(kMostLeafAreaIndex));
  // The aerodynamic resistance takes the logarithm of the reference height over the roughness.
  requireClassValues(landuse, out, "Z0", point, landuse.Z0, 1, n, Bounds::positive());
  requireClassValues(landuse, out, "VCF", point, landuse.VCF, 1, n, kShare);
  requireClassValues(landuse, out, "RootDepth", point, landuse.RootDepth, 1, n, kNonNegative.atMost(kDeepestRoots));
  // The uptake weights 1 + RootDist * depth / root depth stay at 0 or more down to the root tips.
  requireClassValue(landuse, out, "RootDist", landuse.RootDist, Bounds::any().atLeast(-1.0));
  // Outside model variant 2 the one-line form reads neither RootDist nor HReduDry, so for such a
  // class these two checks see the values the record already had.
  requireClassValue(landuse, out, "HReduDry", landuse.HReduDry, kNonNegative);
}

// The values only the block form gives.
void requireBlockRanges(const LanduseClass& landuse, std::ostream& out) {
  const int n = landuse.fixPointCount;
  const char* const point = "fix point";
  requireClassValues(landuse, out, "AltDep", point, landuse.AltDep, 1, n, Bounds::any());
  // ReadLanduseClass fills this list for DynamicPhenology_3 alone; for another method there are no
  // thresholds of the class to check.
  if (landuse.method == kLanduseDynamicPhenology3)
    requireClassValues(landuse, out, "ForcingThreshold", point, landuse.ForcingThreshold, 1, n, Bounds::any());
  requireClassValues(landuse, out, "rs_interception", point, landuse.rs_interception, 1, n, kNonNegative);
  requireClassValues(landuse, out, "rs_evaporation", point, landuse.rs_evaporation, 1, n, kNonNegative);
  requireClassValue(landuse, out, "TReduWet", landuse.TReduWet, kShare);
  requireClassValue(landuse, out, "LimitReduWet", landuse.LimitReduWet, kShare);
  // The marker for a missing key is not a capacity, so the range is applied just to a value the
  // table gave.
  if (landuse.IntercepCap != kIntercepCapNotGiven)
    requireClassValue(landuse, out, "IntercepCap", landuse.IntercepCap, kNonNegative);
  // The list is checked whatever the method, so members that the class's method does not read are
  // tested with the value the record holds. All pairs must have the same type for the braced list
  // to compile: an int member such as DP2_t0_dorm cannot simply be added.
  for (auto [key, value] : {std::pair{"StressFactorDynPhen", landuse.StressFactorDynPhen},
                            std::pair{"F*", landuse.FStar}, std::pair{"DP1_T_Bf", landuse.DP1_T_Bf},
                            std::pair{"DP2_T_Bf", landuse.DP2_T_Bf}, std::pair{"DP2_T_Bc", landuse.DP2_T_Bc},
                            std::pair{"DP2_Par_a", landuse.DP2_Par_a}, std::pair{"DP2_Par_b", landuse.DP2_Par_b},
                            std::pair{"DP2_Offset_1", landuse.DP2_Offset_1},
                            std::pair{"DP2_Offset_2", landuse.DP2_Offset_2}, std::pair{"DP4_T0", landuse.DP4_T0},
                            std::pair{"DP4_T1", landuse.DP4_T1}, std::pair{"DP4_Par_a", landuse.DP4_Par_a},
                            std::pair{"DP4_Par_b", landuse.DP4_Par_b},
                            std::pair{"DP4_T_xylstop", landuse.DP4_T_xylstop}})
    requireClassValue(landuse, out, key, value, Bounds::any());
  // Surface routing divides by the crop distances.
  requireClassValue(landuse, out, "SR_CropDistX", landuse.SR_CropDistX, Bounds::positive());
  requireClassValue(landuse, out, "SR_CropDistY", landuse.SR_CropDistY, Bounds::positive());
  requireClassValue(landuse, out, "SR_K_ST", landuse.SR_K_ST, kNonNegative);
  requireClassValue(landuse, out, "SR_C_WR", landuse.SR_C_WR, kNonNegative);
  requireClassValues(landuse, out, "SR_rough_coeff1", "value", landuse.SR_rough_coeff1, 1, 3, Bounds::any());
  requireClassValues(landuse, out, "SR_rough_coeff2", "value", landuse.SR_rough_coeff2, 1, 3, Bounds::any());
  requireClassValues(landuse, out, "SR_StemDiameter", point, landuse.SR_StemDiameter, 1, n, kNonNegative);
  requireClassValues(landuse, out, "SR_ResidCovrg", point, landuse.SR_ResidCovrg, 1, n, kShare);
}

void endLine(std::ostream& out, const std::string& text) {
  out << text;
  // Adds a line end just where the text lacks one, so a block that already ends in a newline is
  // not followed by a blank line. The flush puts the report out before the exception leaves the
  // reader.
  if (text.empty() || text.back() != '\n') out << "\n";
  out.flush();
}

}  // namespace

// Needs the word "method", an opening brace and a known keyword all on the first line of the
// entry; if one is missing the result is empty. The keyword returned is spelled as methodOfName
// expects it, so it can be handed on to ReadLanduseClass.
std::string landuseBlockMethod(const std::string& firstLine) {
  if (!hasKey(firstLine, "method") || !hasKey(firstLine, "{")) return {};
  for (const MethodName& m : kBlockMethods)
    if (hasKey(firstLine, m.keyword)) return m.keyword;
  return {};
}

// Needs landuse.method to be set, since the extra rules for DynamicPhenology_3 depend on it, and
// must run before the fix-point lists are read, because it sets the count they are measured
// against.
void ReadJulDays(LanduseClass& landuse, std::ostream& out, const std::string& text) {
  const int n = readDayList(landuse, out, text, "JulDays", landuse.JulDays);
  landuse.fixPointCount = n;
  landuse.shiftedJulDays = landuse.JulDays;
  if (landuse.method != kLanduseDynamicPhenology3) return;
  if (landuse.JulDays[1] != 1) {
    out << "Error in Landuse Table (Code: " << landuse.code
        << "): for Method DynamicPhenology_3 the first sample day (JulDay) must be 1 and not " << landuse.JulDays[1]
        << "\n";
    entryUnreadable();
  }
  // With the last day at 366, element 0 becomes 366 - 366 = 0 and the first fix point is 1, so the
  // fix points of this method span the whole year without a gap at its turn.
  if (landuse.JulDays[at(n)] != kDaysOfLeapYear) {
    out << "Error in Landuse Table (Code: " << landuse.code
        << "): for Method DynamicPhenology_3 the last sample day (JulDay) must be 366 and not "
        << landuse.JulDays[at(n)] << "\n";
    entryUnreadable();
  }
}

void ReadFixPointValues(LanduseClass& landuse, std::ostream& out, const std::string& text, const std::string& key,
                        std::vector<float>& values, int count) {
  const std::vector<std::string> words = listWords(landuse, out, text, key);
  if (words.size() != at(count)) {
    out << "landuse table code " << landuse.code << ": \"" << key << "\" holds " << words.size() << " values, but "
        << count << " are needed\n";
    entryUnreadable();
  }
  // Only ever lengthens the list. A caller that wants exactly count + 1 elements assigns that size
  // beforehand, as the callers in this reader do.
  values.resize(std::max(values.size(), at(count) + 1));
  for (int i = 1; i <= count; ++i) values[at(i)] = static_cast<float>(wholeDouble(words[at(i) - 1]));
  // Belongs to day element 0, the last fix point one year back. With days 100 to 320 and values 4
  // at the first and 2 at the last fix point, an unshifted day 27 lies halfway between -46 and 100
  // and gets 3.
  values[0] = values[at(count)];
}

void ReadSoilTillageDays(LanduseClass& landuse, std::ostream& out, const std::string& text) {
  // The count leaves out element 0, the last tillage day shifted back by 366. It is independent of
  // fixPointCount, so a class may list more or fewer tillage days than fix points.
  landuse.soilTillageCount = readDayList(landuse, out, text, "SoilTillage", landuse.soilTillageDays);
}

void ReadLanduseClass(LanduseClass& landuse, std::ostream& out, const std::string& text,
                      const std::string& methodName) {
  const int method = methodOfName(methodName);
  // An unknown method is refused before the record is touched, so its earlier contents remain as
  // they were.
  if (method == 0) {
    out << "landuse table method unknown ";
    endLine(out, text);
    throwCode(kErrLanduseEntry);
  }
  landuse.method = method;
  landuse.forcingActive = 0;
  landuse.forcedStartDay = -1;
  const std::size_t brace = text.find('{');
  // Keys are looked for from the brace onward, so a class name that happens to contain a key such
  // as "LAI" is not taken for one. Without a brace the text is empty and the check inside the try
  // block fails, which lets the common report handle it.
  const std::string t = brace == std::string::npos ? std::string() : text.substr(brace);
  try {
    const std::vector<std::string> words = nonEmptyTokens(text, kTableWordDelimiters);
    if (words.size() < 2 || brace == std::string::npos) entryUnreadable();
    // The code is read ahead of the keys because the messages for a bad value, here and in the
    // helpers, name the class by it.
    landuse.code = wholeInt(words[0]);
    landuse.name = words[1];

    landuse.RootDist = requiredFloat(t, "RootDist");
    landuse.TReduWet = requiredFloat(t, "TReduWet");
    landuse.LimitReduWet = floatOr(t, "LimitReduWet", 0.0f);
    landuse.HReduDry = requiredFloat(t, "HReduDry");
    landuse.StartVegetationPeriodForBalance = intOr(t, "StartVegetationPeriodForBalance", 0);
    landuse.StopVegetationPeriodForBalance = intOr(t, "StopVegetationPeriodForBalance", 0);
    landuse.JDVegetationResetForBalance = intOr(t, "JDVegetationResetForBalance", -1);
    landuse.JDVegetationWriteForBalance = intOr(t, "JDVegetationWriteForBalance", -1);
    landuse.IntercepCap = floatOr(t, "IntercepCap", kIntercepCapNotGiven);
    landuse.StressFactorDynPhen = floatOr(t, "StressFactorDynPhen", 0.0f);

    // Has to precede the value lists: fixPointCount, set here, is the number of values each of
    // them must hold.
    ReadJulDays(landuse, out, t);
    const int n = landuse.fixPointCount;

    const bool phenologyStart = method == kLanduseDynamicPhenology1 || method == kLanduseDynamicPhenology2 ||
                                method == kLanduseDynamicPhenology4;
    if (phenologyStart) {
      landuse.forcedStartDay = -1;
      landuse.startFixPointIndex = -1;
      landuse.FStar = methodFloat(landuse, out, t, "F*");
    }
    // DynamicPhenology_3 shares these four DP1 keys with the other dynamic methods, although it
    // needs no "F*" and has no start fix point.
    if (phenologyStart || method == kLanduseDynamicPhenology3) {
      landuse.DP1_t1_dorm = methodInt(landuse, out, t, "DP1_t1_dorm");
      landuse.DP1_T_Bf = methodFloat(landuse, out, t, "DP1_T_Bf");
      landuse.JDReset_TStart = methodInt(landuse, out, t, "JDReset_TStart");
      landuse.maxStartJDforDP1 = methodInt(landuse, out, t, "maxStartJDforDP1");
    }
    if (phenologyStart) {
      // The last fix point is not a phenology start.
      for (int i = 1; i < n; ++i) {
        // A negative day marks the fix point at which the phenology starts, and the first one
        // found counts. JulDays 15 -1 300 gives index 2; a list with no negative day before its
        // last entry leaves the index at -1.
        if (landuse.JulDays[at(i)] < 0) {
          landuse.startFixPointIndex = i;
          break;
        }
      }
    }
    if (method == kLanduseDynamicPhenology2) {
      landuse.DP2_t0_dorm = methodInt(landuse, out, t, "DP2_t0_dorm");
      landuse.DP2_t1_dorm = methodInt(landuse, out, t, "DP2_t1_dorm");
      landuse.DP2_T_Bf = methodFloat(landuse, out, t, "DP2_T_Bf");
      landuse.DP2_T_Bc = methodFloat(landuse, out, t, "DP2_T_Bc");
      landuse.DP2_Par_a = methodFloat(landuse, out, t, "DP2_Par_a");
      landuse.DP2_Par_b = methodFloat(landuse, out, t, "DP2_Par_b");
      landuse.DP2_Offset_1 = offsetOrDefault(landuse, out, t, "DP2_Offset_1", kDefaultDP2Offset1);
      landuse.DP2_Offset_2 = offsetOrDefault(landuse, out, t, "DP2_Offset_2", kDefaultDP2Offset2);
    }
    if (method == kLanduseDynamicPhenology4) {
      landuse.DP4_t0_dorm = methodInt(landuse, out, t, "DP4_t0_dorm");
      landuse.DP4_t1_dorm = methodInt(landuse, out, t, "DP4_t1_dorm");
      landuse.DP4_T0 = methodFloat(landuse, out, t, "DP4_T0");
      landuse.DP4_T1 = methodFloat(landuse, out, t, "DP4_T1");
      landuse.DP4_Par_a = methodFloat(landuse, out, t, "DP4_Par_a");
      landuse.DP4_Par_b = methodFloat(landuse, out, t, "DP4_Par_b");
      landuse.DP4_T_xylstop = methodFloat(landuse, out, t, "DP4_T_xylstop");
      landuse.DP4_t_xs1 = methodInt(landuse, out, t, "DP4_t_xs1");
      landuse.DP4_SPSLF = methodInt(landuse, out, t, "DP4_SPSLF");
    }

    const std::size_t size = at(n) + 1;
    if (method == kLanduseDynamicPhenology3) {
      landuse.ForcingThreshold.assign(size, 0.0f);
      ReadFixPointValues(landuse, out, t, "ForcingThreshold", landuse.ForcingThreshold, n);
    }
    // These seven lists are mandatory. Assigning first drops what an earlier reading left, so each
    // list ends up with exactly n + 1 elements.
    for (auto [key, target] : {std::pair{"Albedo", &landuse.Albedo}, std::pair{"rsc", &landuse.rsc},
                               std::pair{"LAI", &landuse.LAI}, std::pair{"Z0", &landuse.Z0},
                               std::pair{"VCF", &landuse.VCF}, std::pair{"RootDepth", &landuse.RootDepth},
                               std::pair{"AltDep", &landuse.AltDep}}) {
      target->assign(size, 0.0f);
      ReadFixPointValues(landuse, out, t, key, *target, n);
    }
    // Stands inside the try block, so a negative depth ends with the table-entry error, while the
    // upper limit is checked later by requireVegetationRanges.
    refuseNegativeRootDepth(landuse, out);
    fillOrRead(landuse, out, t, "rs_interception", landuse.rs_interception, n, kDefaultRsInterception);
    fillOrRead(landuse, out, t, "rs_evaporation", landuse.rs_evaporation, n, kDefaultRsEvaporation);

    if (hasKey(t, "SoilTillage")) {
      ReadSoilTillageDays(landuse, out, t);
    } else {
      landuse.soilTillageCount = 0;
      // One marker element keeps the list from being empty, so element 0 can be read even when the
      // count is 0.
      landuse.soilTillageDays.assign(1, kNoSoilTillage);
    }
    readCultivation(landuse, out, t);
    landuse.SR_CropDistX = floatOr(t, "SR_CropDistX", 0.3f);
    landuse.SR_CropDistY = floatOr(t, "SR_CropDistY", 0.3f);
    landuse.SR_K_ST = floatOr(t, "SR_K_ST", 10.0f);
    landuse.SR_C_WR = floatOr(t, "SR_C_WR", 1.5f);
    readRoughCoefficients(landuse, out, t, "SR_rough_coeff1", landuse.SR_rough_coeff1);
    readRoughCoefficients(landuse, out, t, "SR_rough_coeff2", landuse.SR_rough_coeff2);
    fillOrRead(landuse, out, t, "SR_StemDiameter", landuse.SR_StemDiameter, n, kDefaultStemDiameter);
    fillOrRead(landuse, out, t, "SR_ResidCovrg", landuse.SR_ResidCovrg, n, kDefaultResidueCover);
  } catch (...) {
    // Whatever failed above, the caller sees the single code kErrLanduseEntry. Details printed by
    // the helpers therefore come before this line in the output.
    out << "landuse table code " << landuse.code << ": some values couldn't be read\n";
    endLine(out, t);
    throwCode(kErrLanduseEntry);
  }
  // The range checks stand after the try block so that their error and message reach the caller
  // unchanged instead of becoming kErrLanduseEntry.
  requireVegetationRanges(landuse, out);
  requireBlockRanges(landuse, out);
}

// Reads by position, so the order of the statements is the column order: code, name, albedo, 12
// monthly resistances, 4 days, then 4 values each of LAI, Z0, VCF and RootDepth. That makes 35
// words, or 37 in model variant 2 with RootDist and HReduDry at the end.
void ReadLanduseClassLine(LanduseClass& landuse, std::ostream& out, const std::string& line, int modelVariant) {
  landuse.method = kLanduseOneLine;
  landuse.fixPointCount = 4;
  landuse.JulDays.assign(5, 0);
  // Months take 1..12; the two extra elements are for the neighbours of January and December.
  landuse.rsc.assign(14, 0.0f);
  landuse.rs_interception.assign(14, kDefaultRsInterception);
  landuse.rs_evaporation.assign(14, 0.0f);
  for (std::vector<float>* a :
       {&landuse.Albedo, &landuse.LAI, &landuse.Z0, &landuse.VCF, &landuse.RootDepth, &landuse.AltDep})
    a->assign(5, 0.0f);
  try {
    const std::vector<std::string> words = nonEmptyTokens(line, kTableWordDelimiters);
    const std::size_t needed = modelVariant == 2 ? kLanduseLineValuesVariant2 : kLanduseLineValues;
    std::size_t next = 0;
    auto word = [&]() -> const std::string& {
      if (next >= words.size()) entryUnreadable();
      return words[next++];
    };
    landuse.code = wholeInt(word());
    landuse.name = word();
    const float albedo = static_cast<float>(wholeDouble(word()));
    // The line gives one albedo for the whole year, so all fix points, element 0 included, receive
    // it and interpolation returns it for any day.
    std::fill(landuse.Albedo.begin(), landuse.Albedo.end(), albedo);
    // A short line would leave values undefined: all of them must be there.
    if (words.size() < needed) entryUnreadable();

    for (int m = 1; m <= 12; ++m) landuse.rsc[at(m)] = static_cast<float>(wholeDouble(word()));
    // Closes the year at both ends: January finds December before it and December finds January
    // after it. Both copies need the 12 values already read.
    landuse.rsc[0] = landuse.rsc[12];
    landuse.rsc[13] = landuse.rsc[1];
    // Comes after the two end months are set, so the copy takes them along; the evaporation
    // resistance of this form equals its canopy resistance month by month.
    landuse.rs_evaporation = landuse.rsc;
    for (int i = 1; i <= 4; ++i) landuse.JulDays[at(i)] = wholeInt(word());
    landuse.JulDays[0] = landuse.JulDays[4] - kDaysOfLeapYear;
    landuse.shiftedJulDays = landuse.JulDays;
    for (std::vector<float>* a : {&landuse.LAI, &landuse.Z0, &landuse.VCF, &landuse.RootDepth}) {
      for (int i = 1; i <= 4; ++i) (*a)[at(i)] = static_cast<float>(wholeDouble(word()));
      (*a)[0] = (*a)[4];
    }
    refuseNegativeRootDepth(landuse, out);
    if (modelVariant == 2) {
      landuse.RootDist = static_cast<float>(wholeDouble(word()));
      landuse.HReduDry = static_cast<float>(wholeDouble(word()));
    }
  } catch (...) {
    out << "landuse table code " << landuse.code << ": some values couldn't be read\n";
    endLine(out, line);
    throwCode(kErrLanduseEntry);
  }
  requireVegetationRanges(landuse, out);
  landuse.TReduWet = kLineTReduWet;
  landuse.LimitReduWet = 0.0f;
  // Replaces the zeros assigned at the start. The line has no column for the altitude dependence,
  // so all one-line classes share these values.
  landuse.AltDep.assign(kLineAltDep.begin(), kLineAltDep.end());
  // Tillage as in a block without "SoilTillage", so the silting-up module finds its list.
  landuse.soilTillageCount = 0;
  landuse.soilTillageDays.assign(1, kNoSoilTillage);
}

}  // namespace tarnu
