// Seasonal land-use parameters of one cell at a Julian day or a date: the members of LanduseClass.
//
// Nothing here writes the record, except ActivateForcing: the shifted day of a
// fix point is computed where it is needed, from (fix point, phenology start,
// altitude), and February is a local of each evaluation, so that the parallel
// row loops of the process modules can evaluate a shared record at once.
#include "control/landuse_evaluation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>

#include "control/landuse_class.h"
#include "framework/dates.h"
#include "framework/errors.h"

namespace tarnu {

namespace {

constexpr int kDaysOfLeapYear = 366;
constexpr int kDaysOfYear = 365;
constexpr double kAltitudeWithoutShift = 400.0;  // [m]
// The monthly resistances of the one-line form stand for the 15th of their month.
constexpr int kMidMonth = 15;
// A Julian day of the one-line form becomes a date of this year; its February
// (28 days by the land-use rule) serves both the conversion and the monthly
// form it hands the date to, so the two agree on every day.
constexpr int kOneLineYear = 2000;
// Shifts beyond this are far outside any year; the bound keeps the
// conversion to int defined for an absurd altitude or phenology start [day].
constexpr double kShiftBound = 100000.0;

std::size_t at(int i) { return static_cast<std::size_t>(i); }

bool shiftsAtPhenologyStart(const LanduseClass& c) {
  return c.method == kLanduseDynamicPhenology1 || c.method == kLanduseDynamicPhenology2;
}
bool usesStartTimes(const LanduseClass& c) {
  return c.method == kLanduseDynamicPhenology3 || c.method == kLanduseDynamicPhenology4;
}

int boundedTrunc(double x) {
  x = std::trunc(x);
  if (!(x > -kShiftBound)) x = -kShiftBound;  // NaN as well
  if (x > kShiftBound) x = kShiftBound;
  return static_cast<int>(x);
}

// Days of month m (0..12, 0 the December before) with February given.
int monthLength(const LanduseClass& c, int m, int february) { return m == 2 ? february : c.monthLengths[at(m)]; }

// One message as one write under a lock: reports of threads failing at the
// same time stay whole and the stream is never written by two at once.
void writeMessage(std::ostream& out, const char* text, int length) {
  if (length <= 0) return;
  const std::streamsize size = std::min<std::streamsize>(length, 511);
#pragma omp critical(tarnu_landuse_message)
  {
    out.write(text, size);
    out.flush();
  }
}

enum class ShiftKind { altitude, atStart, afterStart };

// S[i] (i in 0..n) without its check, and which shift gave it.
std::int64_t shiftedDay(const LanduseClass& c, int i, int start, float altitude, ShiftKind& kind) {
  kind = ShiftKind::altitude;
  if (i == 0) return std::int64_t{c.JulDays[at(c.fixPointCount)]} - kDaysOfLeapYear;
  // Start times carry their own days: their fix points keep the days read.
  if (usesStartTimes(c)) return c.JulDays[at(i)];
  if (shiftsAtPhenologyStart(c) && i == c.startFixPointIndex) {
    kind = ShiftKind::atStart;
    return start;
  }
  if (shiftsAtPhenologyStart(c) && i == c.startFixPointIndex + 1) {
    kind = ShiftKind::afterStart;
    return std::int64_t{start} + c.JulDays[at(i)];
  }
  return std::int64_t{c.JulDays[at(i)]} + altitudeShiftDays(c.AltDep[at(i)], altitude);
}

int shiftedDay(const LanduseClass& c, int i, int start, float altitude) {
  ShiftKind kind;
  return static_cast<int>(shiftedDay(c, i, start, altitude, kind));
}

// S[i] of a fix point 1..n, checked: outside -1..366 prints its case and throws
// 152 (-1 is a phenology start not yet reached). Start times are not checked.
int checkedShiftedDay(const LanduseClass& c, std::ostream& out, int i, int start, float altitude) {
  ShiftKind kind;
  const std::int64_t s = shiftedDay(c, i, start, altitude, kind);
  if (usesStartTimes(c) || (s >= -1 && s <= kDaysOfLeapYear)) return static_cast<int>(s);
  const char* what = kind == ShiftKind::atStart      ? "dynamic phenology (method 1 or 2 at TStart)"
                     : kind == ShiftKind::afterStart ? "dynamic phenology (method 1 or 2 after TStart)"
                                                     : "altitude correction";
  char text[512];
  const int n = std::snprintf(text, sizeof text,
                              "\n---ERROR--\n%s resulted in a Julian day of %lld for fix point %d (JD should be "
                              "between 1 and 366)\n",
                              what, static_cast<long long>(s), i);
  writeMessage(out, text, n);
  throwCode(kErrLanduseShiftedDay);
}

// The cell's phenology start for the start shift: -1 while it has not started
// or when the record has no phenology grids.
int phenologyStart(const LanduseClass& c, int layer, int row, int column) {
  if (!shiftsAtPhenologyStart(c) || c.phenologyStartGrids == nullptr) return -1;
  return boundedTrunc(c.phenologyStartGrids->value(layer, row, column));
}

// Fix-point form: the fix point that closes the day's interval and the day,
// both after the wrap over the year end.
struct FixPointSpot {
  int index;
  int day;
  int start;
};

FixPointSpot fixPointSpot(const LanduseClass& c, std::ostream& out, int day, int layer, int row, int column,
                          float altitude) {
  const int start = phenologyStart(c, layer, row, column);
  const int i = c.FindFixPoint(out, day, start, altitude);
  // After the last fix point the line runs from the last one of the year (S[0]) to the first.
  if (i > c.fixPointCount) return {1, day - kDaysOfLeapYear, start};
  return {i, day, start};
}

float fixPointValue(const LanduseClass& c, std::ostream& out, const std::vector<float>& v, int day, int layer,
                    int row, int column, float altitude) {
  const FixPointSpot p = fixPointSpot(c, out, day, layer, row, column, altitude);
  const int i = p.index;
  // Until the cell's phenology starts, the value of the fix point before the start holds.
  if (shiftsAtPhenologyStart(c) && i == c.startFixPointIndex) return v[at(i - 1)];
  return InterpolateLinear(shiftedDay(c, i - 1, p.start, altitude), v[at(i - 1)],
                           shiftedDay(c, i, p.start, altitude), v[at(i)], p.day);
}

// Start-times form: the first fix point the cell has not passed (r); `first`
// when it is 1 by the first rule (before the first start time, a single fix
// point, or a first one not reached), which leaves no fix point reached.
struct StartTimesSpot {
  int upper;
  bool first;
};

StartTimesSpot startTimesSpot(const float* q, int n, float d) {
  if (n <= 1 || d < q[1] || q[1] <= 0.0f) return {1, true};
  for (int r = 2; r <= n; ++r)
    if (d < q[r] || q[r] <= 0.0f) return {r, false};
  return {n, false};
}

const float* startTimesOf(const LanduseClass& c, int layer, int row, int column) {
  return c.startTimesGrids->cellArray(layer, row, column);
}

float startTimesValue(const LanduseClass& c, const std::vector<float>& v, int day, int layer, int row, int column) {
  const float* q = startTimesOf(c, layer, row, column);
  const float d = static_cast<float>(day);
  const int r = startTimesSpot(q, c.fixPointCount, d).upper;
  if (c.method == kLanduseDynamicPhenology3 && c.ForcingThreshold[at(r)] > 0.0f) {
    // A fix point reached by forcing: the value moves with the forcing sum
    // from the threshold of the last fix point reached to this one's.
    const double sum = c.forcingSumGrids->value(layer, row, column);
    const double reached = q[0];
    const double threshold = c.ForcingThreshold[at(r)];
    if (c.ForcingThreshold[at(r)] == q[0]) return v[at(r - 1)];
    return static_cast<float>(double{v[at(r)]} * (sum - reached) / (threshold - reached) +
                              double{v[at(r - 1)]} * (threshold - sum) / (threshold - reached));
  }
  // A fix point not yet reached has no day yet (its entry is -1 or the
  // negative start day of the class): the value of the one before holds.
  if (q[r] <= 0.0f) return v[at(r - 1)];
  return InterpolateLinear(q[r - 1], v[at(r - 1)], q[r], v[at(r)], d);
}

// Either form. A record without values at its fix points (the table's head,
// a one-line class for the surface-routing arrays) yields `missing`.
float valueAtDay(const LanduseClass& c, std::ostream& out, const std::vector<float>& v, float missing, int day,
                 int layer, int row, int column, float altitude) {
  if (c.fixPointCount < 1 || v.size() <= at(c.fixPointCount)) return missing;
  if (usesStartTimes(c)) return startTimesValue(c, v, day, layer, row, column);
  return fixPointValue(c, out, v, day, layer, row, column, altitude);
}

// Monthly form of the one-line resistances: day t of month m, w[0..13].
float monthlyValue(const LanduseClass& c, const std::vector<float>& w, int t, int m, int february) {
  if (m < 1 || m > 12) throwCode(kErrLanduseMonth);
  if (t >= kMidMonth)
    return InterpolateLinear(kMidMonth, w[at(m)], monthLength(c, m, february) + kMidMonth, w[at(m + 1)], t);
  // Positions count from the start of the month before (December, w[0], for January).
  const int before = monthLength(c, m - 1, february);
  return InterpolateLinear(kMidMonth, w[at(m - 1)], before + kMidMonth, w[at(m)], before + t);
}

// One-line resistance at a Julian day: the day becomes a date of kOneLineYear.
float monthlyValueAtDay(const LanduseClass& c, const std::vector<float>& w, int day) {
  const int february = februaryDaysOfLanduseCalendar(kOneLineYear);
  if (day > kDaysOfYear) day %= kDaysOfYear;
  int m = 1;
  int before = 0;
  while (m <= 12 && before + monthLength(c, m, february) < day) before += monthLength(c, m++, february);
  int t = day - before;
  if (t == 0) t = 1;
  if (m > 12 || t < 1 || t > monthLength(c, m, february)) throwCode(kErrLanduseMonthDay);
  return monthlyValue(c, w, t, m, february);
}

float resistanceAtDay(const LanduseClass& c, std::ostream& out, const std::vector<float>& v, int day, int layer,
                      int row, int column, float altitude) {
  if (c.method == kLanduseOneLine) return monthlyValueAtDay(c, v, day);
  return valueAtDay(c, out, v, 0.0f, day, layer, row, column, altitude);
}

// The index of the day for the vegetation period: the closing fix point after
// the wrap (fix-point form) or the last fix point reached (start times), and
// whether the day is the one of that fix point.
struct VegetationSpot {
  int index;
  float day;
  float indexDay;  // S[index] or q[index]
};

VegetationSpot vegetationSpot(const LanduseClass& c, std::ostream& out, int day, int layer, int row, int column,
                              float altitude) {
  if (usesStartTimes(c)) {
    const float* q = startTimesOf(c, layer, row, column);
    const float d = static_cast<float>(day);
    const StartTimesSpot p = startTimesSpot(q, c.fixPointCount, d);
    const int k = p.first ? 0 : p.upper - 1;
    return {k, d, q[k]};
  }
  const FixPointSpot p = fixPointSpot(c, out, day, layer, row, column, altitude);
  return {p.index, static_cast<float>(p.day), static_cast<float>(shiftedDay(c, p.index, p.start, altitude))};
}

// A date operation: the date by the land-use calendar, then the day operation.
// The argument orders of the two differ; this is the one place that swaps them.
using DayOperation = float (LanduseClass::*)(std::ostream&, int, int, int, int, float) const;

float atDate(const LanduseClass& c, DayOperation atDay, std::ostream& out, int day, int month, int year, int layer,
             float altitude, int row, int column) {
  return (c.*atDay)(out, c.DayOfYear(day, month, year), layer, row, column, altitude);
}

// The one-line resistances take the February of the date's own year, the one
// a conversion of the same date on this record uses; year and altitude play
// no other part there.
float resistanceAtDate(const LanduseClass& c, const std::vector<float>& w, DayOperation atDay, std::ostream& out,
                       int day, int month, int year, int layer, float altitude, int row, int column) {
  if (c.method == kLanduseOneLine) return monthlyValue(c, w, day, month, februaryDaysOfLanduseCalendar(year));
  return atDate(c, atDay, out, day, month, year, layer, altitude, row, column);
}

}  // namespace

float InterpolateLinear(double x0, double y0, double x1, double y1, double x) {
  if (x1 == x0) return static_cast<float>(y0);
  return static_cast<float>(y1 * (x - x0) / (x1 - x0) + y0 * (x1 - x) / (x1 - x0));
}

int altitudeShiftDays(float altDep, float altitude) {
  return boundedTrunc(double{altDep} * (double{altitude} - kAltitudeWithoutShift));
}

int LanduseClass::DayOfYear(int day, int month, int year) const {
  const int february = februaryDaysOfLanduseCalendar(year);
  std::int64_t julian = day;
  // Month 13 and beyond add no December.
  for (int m = 1; m < month && m <= 11; ++m) julian += monthLength(*this, m, february);
  if (julian > kDaysOfLeapYear || julian < 0) throwCode(kErrLanduseJulianDay);
  return static_cast<int>(julian);
}

int LanduseClass::ShiftedJulDay(std::ostream& stream, int i, int start, float altitude) const {
  if (i < 0 || i > fixPointCount || JulDays.size() <= at(fixPointCount)) return -1;
  return i == 0 ? shiftedDay(*this, 0, start, altitude) : checkedShiftedDay(*this, stream, i, start, altitude);
}

void LanduseClass::ShiftFixPoints(std::ostream& stream, int start, float altitude, int* shifted) const {
  if (fixPointCount < 1 || JulDays.size() <= at(fixPointCount)) return;
  for (int i = 1; i <= fixPointCount; ++i) shifted[i] = checkedShiftedDay(*this, stream, i, start, altitude);
  shifted[0] = shiftedDay(*this, 0, start, altitude);
}

int LanduseClass::FindFixPoint(std::ostream& stream, int day, int start, float altitude) const {
  const int n = fixPointCount;
  if (n <= 0 || JulDays.size() <= at(n)) return 1;
  // Every fix point is checked, also those after the one found.
  int found = n + 1;
  for (int i = 1; i <= n; ++i) {
    const int s = checkedShiftedDay(*this, stream, i, start, altitude);
    if (found > n && (s >= day || s < 0)) found = i;
  }
  return found;
}

float LanduseClass::GetAlbedoAtDay(std::ostream& stream, int day, int layer, int row, int column,
                                   float altitude) const {
  return valueAtDay(*this, stream, Albedo, 0.0f, day, layer, row, column, altitude);
}

float LanduseClass::GetRootDepthAtDay(std::ostream& stream, int day, int layer, int row, int column,
                                      float altitude) const {
  try {
    return valueAtDay(*this, stream, RootDepth, 0.0f, day, layer, row, column, altitude);
  } catch (const ModelError&) {
    char text[512];
    const int n = std::snprintf(text, sizeof text,
                                "Coordinates: i=%d, j=%d\nLayer=%d\nAltitude=%gm\nJulday=%d\nLanduse Code=%d\n"
                                "TStart=%d\n",
                                row, column, layer, static_cast<double>(altitude), day, code, forcedStartDay);
    writeMessage(stream, text, n);
    throw;
  }
}

float LanduseClass::GetVegetationCoverAtDay(std::ostream& stream, int day, int layer, int row, int column,
                                            float altitude) const {
  return valueAtDay(*this, stream, VCF, 0.0f, day, layer, row, column, altitude);
}

float LanduseClass::GetLeafAreaIndexAtDay(std::ostream& stream, int day, int layer, int row, int column,
                                          float altitude) const {
  return valueAtDay(*this, stream, LAI, 0.0f, day, layer, row, column, altitude);
}

float LanduseClass::GetRoughnessLengthAtDay(std::ostream& stream, int day, int layer, int row, int column,
                                            float altitude) const {
  return valueAtDay(*this, stream, Z0, 0.0f, day, layer, row, column, altitude);
}

float LanduseClass::GetResidueCoverAtDay(std::ostream& stream, int day, int layer, int row, int column,
                                         float altitude) const {
  return valueAtDay(*this, stream, SR_ResidCovrg, kDefaultResidueCover, day, layer, row, column, altitude);
}

float LanduseClass::GetStemDiameterAtDay(std::ostream& stream, int day, int layer, int row, int column,
                                         float altitude) const {
  return valueAtDay(*this, stream, SR_StemDiameter, kDefaultStemDiameter, day, layer, row, column, altitude);
}

float LanduseClass::GetSoilEvaporationResistanceAtDay(std::ostream& stream, int day, int layer, int row, int column,
                                                      float altitude) const {
  return resistanceAtDay(*this, stream, rs_evaporation, day, layer, row, column, altitude);
}

float LanduseClass::GetInterceptionResistanceAtDay(std::ostream& stream, int day, int layer, int row, int column,
                                                   float altitude) const {
  return resistanceAtDay(*this, stream, rs_interception, day, layer, row, column, altitude);
}

float LanduseClass::GetCanopyResistanceAtDay(std::ostream& stream, int day, int layer, int row, int column,
                                             float altitude) const {
  return resistanceAtDay(*this, stream, rsc, day, layer, row, column, altitude);
}

float LanduseClass::GetVegetationStopDay(std::ostream& stream, int day, int layer, int row, int column,
                                         float altitude) const {
  const int e = StopVegetationPeriodForBalance;
  if (e == 0) return 0.0f;
  if (fixPointCount < 1) return -1.0f;
  const VegetationSpot p = vegetationSpot(*this, stream, day, layer, row, column, altitude);
  return p.index == e && p.index > 0 && p.indexDay == p.day ? p.day : -1.0f;
}

float LanduseClass::GetVegetationPeriodDay(std::ostream& stream, int day, int layer, int row, int column,
                                           float altitude) const {
  const int s = StartVegetationPeriodForBalance;
  const int e = StopVegetationPeriodForBalance;
  if (s == 0) return 0.0f;
  if (fixPointCount < 1) return -1.0f;
  const VegetationSpot p = vegetationSpot(*this, stream, day, layer, row, column, altitude);
  if (p.index < s || (p.index >= e && s <= e)) return -1.0f;
  // Fix-point form: only the fix-point day itself; start times: any day since the fix point was reached.
  const bool opens = usesStartTimes(*this) ? p.indexDay <= p.day : p.indexDay > 0.0f && p.indexDay <= p.day;
  return opens ? p.day : -1.0f;
}

float LanduseClass::GetAlbedoAtDate(std::ostream& stream, int day, int month, int year, int layer, float altitude,
                                    int row, int column) const {
  return atDate(*this, &LanduseClass::GetAlbedoAtDay, stream, day, month, year, layer, altitude, row, column);
}

float LanduseClass::GetRootDepthAtDate(std::ostream& stream, int day, int month, int year, int layer,
                                       float altitude, int row, int column) const {
  return atDate(*this, &LanduseClass::GetRootDepthAtDay, stream, day, month, year, layer, altitude, row, column);
}

float LanduseClass::GetVegetationCoverAtDate(std::ostream& stream, int day, int month, int year, int layer,
                                             float altitude, int row, int column) const {
  return atDate(*this, &LanduseClass::GetVegetationCoverAtDay, stream, day, month, year, layer, altitude, row, column);
}

float LanduseClass::GetLeafAreaIndexAtDate(std::ostream& stream, int day, int month, int year, int layer,
                                           float altitude, int row, int column) const {
  return atDate(*this, &LanduseClass::GetLeafAreaIndexAtDay, stream, day, month, year, layer, altitude, row, column);
}

float LanduseClass::GetRoughnessLengthAtDate(std::ostream& stream, int day, int month, int year, int layer,
                                             float altitude, int row, int column) const {
  return atDate(*this, &LanduseClass::GetRoughnessLengthAtDay, stream, day, month, year, layer, altitude, row, column);
}

float LanduseClass::GetResidueCoverAtDate(std::ostream& stream, int day, int month, int year, int layer,
                                          float altitude, int row, int column) const {
  return atDate(*this, &LanduseClass::GetResidueCoverAtDay, stream, day, month, year, layer, altitude, row, column);
}

float LanduseClass::GetStemDiameterAtDate(std::ostream& stream, int day, int month, int year, int layer,
                                          float altitude, int row, int column) const {
  return atDate(*this, &LanduseClass::GetStemDiameterAtDay, stream, day, month, year, layer, altitude, row, column);
}

float LanduseClass::GetSoilEvaporationResistanceAtDate(std::ostream& stream, int day, int month, int year,
                                                       int layer, float altitude, int row, int column) const {
  return resistanceAtDate(*this, rs_evaporation, &LanduseClass::GetSoilEvaporationResistanceAtDay, stream, day, month,
                          year, layer, altitude, row, column);
}

float LanduseClass::GetInterceptionResistanceAtDate(std::ostream& stream, int day, int month, int year, int layer,
                                                    float altitude, int row, int column) const {
  return resistanceAtDate(*this, rs_interception, &LanduseClass::GetInterceptionResistanceAtDay, stream, day, month,
                          year, layer, altitude, row, column);
}

float LanduseClass::GetCanopyResistanceAtDate(std::ostream& stream, int day, int month, int year, int layer,
                                              float altitude, int row, int column) const {
  return resistanceAtDate(*this, rsc, &LanduseClass::GetCanopyResistanceAtDay, stream, day, month, year, layer,
                          altitude, row, column);
}

float LanduseClass::GetVegetationStopDayAtDate(std::ostream& stream, int day, int month, int year, int layer,
                                               float altitude, int row, int column) const {
  return atDate(*this, &LanduseClass::GetVegetationStopDay, stream, day, month, year, layer, altitude, row, column);
}

float LanduseClass::GetVegetationPeriodDayAtDate(std::ostream& stream, int day, int month, int year, int layer,
                                                 float altitude, int row, int column) const {
  return atDate(*this, &LanduseClass::GetVegetationPeriodDay, stream, day, month, year, layer, altitude, row, column);
}

bool LanduseClass::SameValueAtAltitudes(const std::vector<float>& v, float low, float high) const {
  // No values at the fix points: the value that stands for them, no day looked at.
  if (fixPointCount < 1 || v.size() <= at(fixPointCount)) return true;
  // Phenology starts and start times are the cell's own.
  if (usesStartTimes(*this) || shiftsAtPhenologyStart(*this)) return false;
  if (!(std::isfinite(low) && std::isfinite(high) && low <= high)) return false;
  // A shifted day does not fall as the altitude rises, or does not rise (by
  // the sign of its shift): where it is valid and equal at both ends, it is
  // so at every altitude between them.
  bool sameDays = true;
  for (int i = 1; i <= fixPointCount; ++i) {
    ShiftKind kind;
    const std::int64_t a = shiftedDay(*this, i, -1, low, kind), b = shiftedDay(*this, i, -1, high, kind);
    if (a < -1 || a > kDaysOfLeapYear || b < -1 || b > kDaysOfLeapYear) return false;
    sameDays = sameDays && a == b;
  }
  if (sameDays) return true;
  // One value at every fix point: the interpolation between any two days
  // gives it back, its rounding far below a float's step for a normal value.
  for (int i = 0; i <= fixPointCount; ++i)
    if (v[at(i)] != v[0]) return false;
  return std::isnormal(v[0]);
}

void LanduseClass::ActivateForcing(int day, int month, int year) {
  if (method != kLanduseDynamicPhenology1 && method != kLanduseDynamicPhenology2 &&
      method != kLanduseDynamicPhenology4)
    return;
  forcingActive = 1;
  const int julian = DayOfYear(day, month, year);
  const int afterStart = startFixPointIndex + 1;
  // The start day from which the fix point after the start falls on maxStartJDforDP1.
  if (maxStartJDforDP1 < julian && afterStart >= 0 && at(afterStart) < JulDays.size())
    forcedStartDay = maxStartJDforDP1 - JulDays[at(afterStart)];
}

}  // namespace tarnu
