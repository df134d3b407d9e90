// Line and word access shared by the readers of the meteorological table files.
//
// The tables are read line by line into a reused string and split into words
// in place, so that a row costs no allocation once the string has grown to
// the longest line. A row that holds too few or too many values is detected
// on its own line instead of shifting every later row.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "framework/dates.h"
#include "framework/table_lines.h"

namespace tarnu {

inline constexpr int kErrMeteoFileOpen = 49;
inline constexpr int kErrMeteoFileClose = 50;
inline constexpr int kErrStartDateMissing = 51;
// A data row of a station, regression or grid-list file that cannot be taken
// as it stands (wrong count of values, unreadable date, missing grid name).
inline constexpr int kErrMalformedTableRow = 55;

// Year, month, day, hour from the front of a row. False when they are not four whole numbers.
bool readRowDate(WordCursor& words, ModelDate& date) noexcept;

// After the values of a row: true when no further number follows
// (text after the values, such as a comment, is allowed).
bool noFurtherNumber(WordCursor& words) noexcept;

// "looking for starting date d.m.y for <name> in <file>" and a line end.
void printStartDateSearch(std::ostream& out, const ModelDate& start, const std::string& name,
                          const std::string& file);
// One dot per month passed over while the start date is searched.
void printMonthDot(std::ostream& out, const ModelDate& date);

// Stops with 55 when a date read from a table cannot be a model date
// (inputDateFault): "\nerror in <fileKind> file <fileName>, <unit> <position>:
// date y m d h: <fault>\n". unit is "line" for text rows, "record" for binary ones.
void checkTableDate(std::ostream& out, const char* fileKind, const std::string& fileName, const char* unit,
                    std::int64_t position, const ModelDate& date);

// Year, month and day 0: the row that ends the data.
constexpr bool isEndOfDataDate(const ModelDate& d) { return d.year == 0 && d.month == 0 && d.day == 0; }

// Reads rows until the first one dated startDate; years below yearLimit get
// 1900 added. lastDate follows every date read, rows without a date and end
// rows are passed over (rows before the start are never used); any other
// date is checked (checkTableDate, naming fileKind and fileName). True with
// `line` holding the start row; false at the end of the file.
bool seekStartRow(TableLines& lines, std::string& line, const ModelDate& startDate,
                  std::int64_t yearLimit, std::ostream& out, ModelDate& lastDate, const char* fileKind,
                  const std::string& fileName);

// "file <name> dosnt contain date ..." and code 51, for station files and grid lists.
[[noreturn]] void throwStartDateMissing(std::ostream& out, const std::string& file,
                                        const ModelDate& startDate);

}  // namespace tarnu
