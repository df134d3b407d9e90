// Rule tables of reservoirs and rule abstractions: rows keyed by a volume
// [m3] or a discharge [m3/s], one column per season (the last day of the
// year it applies to), linear interpolation between rows in the column the
// date selects.
//
// Sections "[abstraction_rule_reservoir_<code>]" and
// "[abstraction_rule_abstraction_<code>]" of the control file:
//   N day_1 .. day_C     rows, then the last day of each column, rising
//                        (C = 1 when N stands alone or has one day; its day
//                        is then 1)
//   key value_1 .. value_C   N lines
//   TargetCap = t_1 .. t_C   abstraction tables only, optional: the target
//                            discharge at the receiving sub-basin [m3/s]
// A row line missing at the end of the file repeats the last line read;
// numbers missing on a line are 0.
//
// Failures: 34 a missing section; 17 a word on a table line that is no
// number, a row count or day that is no whole number, a row count below 1,
// a day outside 1..366 or not after the day before it, a key below the
// key of the row before (equal keys are kept: they give slope 0), or a key,
// value or target cap outside the range below; the message names the
// section, the line and the word or value.
#pragma once

#include <cstdio>
#include <iosfwd>
#include <string>
#include <vector>

namespace tarnu {

inline constexpr int kErrRuleSectionMissing = 34;

// The most discharge a rule table's key or value may be [m3/s]: beyond the
// floods of the largest rivers (some 3e5 m3/s).
inline constexpr double kMostRuleDischarge = 1.0e6;
// The most volume a reservoir's key or start volume may be [m3]: beyond the
// largest lake (about 7.8e13 m3).
inline constexpr double kMostReservoirVolume = 1.0e14;

// Days before each month of a year of 365 days [d]; day of the year 1..365.
int dayOfYear(int month, int day);

struct RuleTable {
  int rows = 0;                          // N
  int columns = 0;                       // C
  std::vector<int> day;                  // [1..C] last day of the year of each column
  std::vector<float> key;                // [1..N] ascending
  std::vector<std::vector<float>> value; // [c 1..C][r 1..N] [m3/s]
  std::vector<std::vector<float>> slope; // [c][r] towards row r + 1; 0 at N and for equal keys
  std::vector<float> targetCap;          // [1..C] [m3/s], -1 when not given

  // Column that the day of the year selects: 1 up to day[1], else the first
  // column whose day is not below it, C after the last.
  int columnFor(int dayOfYear) const;
  // Value of column c at key x: 0 at or below the first key, interpolated
  // from the highest row r < N with x > key[r] (so above the last key the
  // last pair is extrapolated).
  double interpolate(int c, double x) const;
  // Fills the slopes from the keys and values.
  void computeSlopes();
};

// Outflow of a reservoir [m3/s] by its rule column c: the inflow when
// inflow * 60 * dt + V exceeds the capacity (the last key), else the table
// value at V. V [m3], inflow [m3/s], dt [min].
double reservoirRuleOutflow(const RuleTable& table, int c, double V, double inflow, double dt);

// Abstraction [m3/s] by rule column c at the outlet discharge x [m3/s]: the
// last row's value above the last key, else the table value at x. When the
// abstraction feeds a receiving sub-basin that now carries receiving [m3/s]
// (connected), the result fills it up to the column's target and no further,
// never below 0.
double abstractionRuleValue(const RuleTable& table, int c, double x, bool connected, double receiving);

// Positions the control file after the line whose first word is `section`;
// 34 with "section <name> not found in control file" at the end of the file.
void seekRuleSection(std::FILE* file, const std::string& section, std::ostream& out);

// Reads the table of `section` (withTargets: the abstraction form).
RuleTable readRuleTable(std::FILE* file, const std::string& section, bool withTargets, std::ostream& out);

// The numbers of one table line, read one after the other; false (with
// `badWord` set) at a word that does not begin like a number.
bool readLineNumbers(const std::string& line, std::vector<double>& numbers, std::string& badWord);

// The first line of a table: N, then the last day of each column.
struct RuleTableHead {
  int rows = 0;          // N
  std::vector<int> day;  // [1..C]; C = 1 with day 1 when the line holds N and at most one day
};

// Reads the first line, its words as numbers ("1.3e2" is day 130). False,
// with `fault` saying why and naming the word, when a word is no number, N
// or a day is no whole number, N is below 1 or beyond int, a day lies
// outside 1..366 or does not come after the day before it.
bool readRuleTableHead(const std::string& line, RuleTableHead& head, std::string& fault);

}  // namespace tarnu
