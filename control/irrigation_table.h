// Irrigation types of "[irrigation_table]" and the expansion of irrigation
// schemes ("starting from ... to ..." / "... times every ...") into events.
//
// A type irrigates on a list of events (month, day, amount [mm/day]).
// Method 1 lists them as a date table, method 2 describes them by schemes in
// words, separated by ";" and all of one form:
//   "starting from MM DD with XX mm to MM2 DD2 with YY mm every ZZ day"
//     events every ZZ days from MM DD up to MM2 DD2, amounts linear in the
//     event index from XX to YY;
//   "starting from MM DD with XX mm AA times every ZZ days"
//     AA events every ZZ days, each XX.
// Months and days of a scheme are limited to the calendar (month first);
// a step may cross month ends and the end of the year (January follows December).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/dates.h"

namespace tarnu {

// A row of the irrigation table or a scheme that cannot be taken.
inline constexpr int kErrIrrigationTable = 29;
// A cell of "irrigation_codes" with a code the table does not hold.
inline constexpr int kErrIrrigationCode = 31;

// Most events one irrigation type may have. The events of a type repeat every
// year, so a year's 366 days are a few hundred at most; the bound stops a
// repeat count such as "2000000000 times" before its events are allocated.
inline constexpr int kMaxIrrigationEvents = 100000;

// One row of the irrigation table; record 0 of the table holds the number of types in `code`.
struct IrrigationType {
  int code = 0;
  std::string name;  // one word, at most 50 characters
  int method = 0;    // 1 date table, 2 schemes, otherwise no events
  int origin = 0;    // origin of the water, interpreted by the irrigation module
  double psi_dry = 0.0;
  double psi_wet = 0.0;
  int eventCount = 0;                    // "tabcnt"
  std::vector<std::int64_t> eventMonth;  // [0..eventCount], element 0 holds 0
  std::vector<std::int64_t> eventDay;    // [0..eventCount], element 0 holds 0
  std::vector<double> eventAmount;       // [0..eventCount] [mm/day], element 0 holds 0
};

enum class SchemeStatus {
  Expanded,
  // The text does not follow either form (also: an interval or a repeat count below 1).
  Faulty,
  // After "with" neither "to" nor "times" follows.
  NoFormKeyword,
  // The schemes would give the type more than kMaxIrrigationEvents events.
  TooManyEvents,
};

// Expands the scheme text of a method-2 type into its events, appended after
// those it holds already (its event arrays start with the zero element 0).
// months: month lengths 1..12 of the settings object's calendar.
SchemeStatus expandIrrigationSchemes(const std::string& text, const MonthTable& months, IrrigationType& type);

}  // namespace tarnu
