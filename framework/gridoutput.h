// Grid output schedule: when an OutputGrid call falls on the end of a day,
// month, year or run, and the file names derived from a registered name
// (dated grids, period sums and means, minimum, maximum and
// vegetation-period grids).
#pragma once

#include <cstdint>
#include <string>

#include "framework/dates.h"
#include "framework/gridfile.h"
#include "framework/paths.h"

namespace tarnu {

struct OutputMoment {
  bool runEnd = false;
  bool dayEnd = false;
  bool monthEnd = false;
  bool yearEnd = false;
};

// The end of a day is reached when hour + trunc(hourShift [h]) is 24; the end
// of the month when the day also is the month's length in `months`, of the
// year when it is 31 December; the end of the run when the date's TimeCode
// has reached endTimeCode.
OutputMoment outputMoment(const ModelDate& date, float hourShift, const MonthTable& months,
                          std::int64_t endTimeCode);

// A registered file name split for the derived names: everything up to and
// including the last '/' or '\' stays in front; the rest is the base, with a
// '.' appended when it has none or begins with one; the stem is the base up
// to its first '.' (position found as FindSubstring does, so a base that
// begins with '.' has an empty stem).
struct DerivedNameParts {
  std::string folder;
  std::string base;
  int stemLength = 0;
};
DerivedNameParts derivedNameParts(const std::string& fileName);

// The folder, then `pattern` printed with the stem length (capped at
// stemLimit when that is not negative), the base and the values: the pattern
// begins with "%.*s" and continues with the conversions of the values.
template <class... Values>
std::string derivedGridName(const std::string& fileName, const char* pattern, int stemLimit,
                            Values... values) {
  const DerivedNameParts p = derivedNameParts(fileName);
  const int n = stemLimit >= 0 && p.stemLength > stemLimit ? stemLimit : p.stemLength;
  return p.folder + formatText(pattern, n, p.base.c_str(), values...);
}

// The names of the schedule (date values as the model keeps them).
std::string datedGridName(const std::string& fileName, const ModelDate& d);           // stem_YYYYMMDD.HHH
// A dated file of sub-interval k (1..) of the step at `d`: stem_YYYYMMDD.HHH_k,
// which no step's file and no other sub-interval's file can carry.
std::string subIntervalGridName(const std::string& fileName, const ModelDate& d, int k);
std::string datedLayeredGridName(const std::string& fileName, const ModelDate& d);    // stem(<=4)MMDD.HHH
std::string runStatisticName(const std::string& fileName, bool mean);                 // stem.sum / stem.mit
std::string yearStatisticName(const std::string& fileName, const ModelDate& d, bool mean);   // stem_YY00.sum
std::string monthStatisticName(const std::string& fileName, const ModelDate& d, bool mean);  // stem_YYMM.sum
std::string dayStatisticName(const std::string& fileName, const ModelDate& d, bool mean);    // stem_YYMM.DDs
std::string extremeGridName(const std::string& fileName, bool maximum);                      // stem.min / stem.max
std::string vegetationPeriodName(const std::string& fileName, const ModelDate& d, bool mean);  // stem_00YY_vegper.sum

// Suffix of the vegetation grids of a registered file name: the text after
// "_Layer_" up to the next '.', or "1" without a layer mark.
std::string vegetationLayerSuffix(const std::string& fileName);

}  // namespace tarnu
