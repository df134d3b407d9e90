// Moments of the output schedule and the derived output file names.
#include "framework/gridoutput.h"

#include "framework/modelobject.h"

namespace tarnu {

// Turns the model clock into the flags that OutputGrid and OutputLayeredGrid use to decide which
// files are due. The month and year ends build on dayEnd, while runEnd depends on the time code
// alone and can be set in the middle of a day.
OutputMoment outputMoment(const ModelDate& date, float hourShift, const MonthTable& months,
                          std::int64_t endTimeCode) {
  OutputMoment m;
  m.runEnd = TimeCode(date) >= endTimeCode;
  // The cast drops the fraction of the shift, so hour 23 with a shift of 1.9 gives 24. The test is
  // for equality: a sum of 25 ends no day.
  m.dayEnd = date.hour + static_cast<std::int64_t>(hourShift) == 24;
  // Guards the table lookup below: a month outside 1 to 12 must not index `months`.
  const bool monthKnown = date.month >= 1 && date.month <= 12;
  m.monthEnd = m.dayEnd && monthKnown && date.day == months[static_cast<std::size_t>(date.month)];
  m.yearEnd = m.dayEnd && date.day == 31 && date.month == 12;
  return m;
}

DerivedNameParts derivedNameParts(const std::string& fileName) {
  DerivedNameParts p;
  p.folder = splitPath(fileName).folder;
  p.base = fileName.substr(p.folder.size());
  // The order of the tests matters: front() is reached only once a '.' was found, so never on an
  // empty base.
  if (p.base.find('.') == std::string::npos || p.base.front() == '.') p.base += '.';
  p.stemLength = FindSubstring(p.base, ".");
  return p;
}

namespace {
// Years a century apart give the same two digits, and so the same statistic names.
long yy(const ModelDate& d) { return static_cast<long>(d.year % 100); }
}  // namespace

std::string datedGridName(const std::string& fileName, const ModelDate& d) {
  // The casts to long match the %ld conversions. With "out/temp.grd", 7 March 2005 and hour 24
  // give "out/temp_20050307.024".
  return derivedGridName(fileName, "%.*s_%04ld%02ld%02ld.%03ld", -1, static_cast<long>(d.year),
                         static_cast<long>(d.month), static_cast<long>(d.day), static_cast<long>(d.hour));
}

std::string subIntervalGridName(const std::string& fileName, const ModelDate& d, int k) {
  return datedGridName(fileName, d) + "_" + std::to_string(k);
}

std::string datedLayeredGridName(const std::string& fileName, const ModelDate& d) {
  // The name carries no year, so the same day and hour of another year yields it again:
  // "temperature.grd" becomes "temp0307.024".
  return derivedGridName(fileName, "%.*s%02ld%02ld.%03ld", 4, static_cast<long>(d.month),
                         static_cast<long>(d.day), static_cast<long>(d.hour));
}

std::string runStatisticName(const std::string& fileName, bool mean) {
  return derivedGridName(fileName, mean ? "%.*s.mit" : "%.*s.sum", -1);
}

std::string yearStatisticName(const std::string& fileName, const ModelDate& d, bool mean) {
  // The 00 stands where monthStatisticName puts the month, which keeps yearly and monthly names
  // apart.
  return derivedGridName(fileName, mean ? "%.*s_%02ld00.mit" : "%.*s_%02ld00.sum", -1, yy(d));
}

std::string monthStatisticName(const std::string& fileName, const ModelDate& d, bool mean) {
  return derivedGridName(fileName, mean ? "%.*s_%02ld%02ld.mit" : "%.*s_%02ld%02ld.sum", -1, yy(d),
                         static_cast<long>(d.month));
}

std::string dayStatisticName(const std::string& fileName, const ModelDate& d, bool mean) {
  // The final letter separates means from sums: "temp_0503.07m" against "temp_0503.07s".
  return derivedGridName(fileName, mean ? "%.*s_%02ld%02ld.%02ldm" : "%.*s_%02ld%02ld.%02lds", -1, yy(d),
                         static_cast<long>(d.month), static_cast<long>(d.day));
}

std::string extremeGridName(const std::string& fileName, bool maximum) {
  return derivedGridName(fileName, maximum ? "%.*s.max" : "%.*s.min", -1);
}

std::string vegetationPeriodName(const std::string& fileName, const ModelDate& d, bool mean) {
  // The two-digit year is padded to four places, so 2005 appears as 0005.
  return derivedGridName(fileName, mean ? "%.*s_%04ld_vegper.mit" : "%.*s_%04ld_vegper.sum", -1, yy(d));
}

std::string vegetationLayerSuffix(const std::string& fileName) {
  static const std::string mark = "_Layer_";
  const std::size_t at = fileName.find(mark);
  if (at == std::string::npos) return "1";
  const std::size_t from = at + mark.size();
  // Searching from behind the mark skips earlier dots: "v1.lai_Layer_2.grd" gives "2", which
  // vegetationStep appends to the names of its phenology grids.
  const std::size_t dot = fileName.find('.', from);
  return fileName.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
}

}  // namespace tarnu
