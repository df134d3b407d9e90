// Line and word access shared by the readers of the meteorological table files.
//
// The tables are read line by line into a reused string and split into words
// in place, so that a row costs no allocation once the string has grown to
// the longest line. A row that holds too few or too many values is detected
// on its own line instead of shifting every later row.
#pragma once

#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <string>
#include <string_view>

#include "framework/dates.h"

namespace tarnu {

inline constexpr int kErrMeteoFileOpen = 49;
inline constexpr int kErrMeteoFileClose = 50;
inline constexpr int kErrStartDateMissing = 51;
// A data row of a station, regression or grid-list file that cannot be taken
// as it stands (wrong count of values, unreadable date, missing grid name).
inline constexpr int kErrMalformedTableRow = 55;

// Words of one line; separators are blanks, tabs, carriage returns and line ends.
class WordCursor {
public:
  explicit WordCursor(const std::string& line) noexcept
      : p_(line.c_str()), end_(line.c_str() + line.size()) {}

  // False when no word is left.
  bool skipWord() noexcept;
  bool skipWords(int count) noexcept;
  bool nextWord(std::string_view& word) noexcept;
  // The next word as a whole number / decimal number. On failure nothing is consumed.
  bool nextInteger(std::int64_t& value) noexcept;
  bool nextFloat(float& value) noexcept;
  bool nextDouble(double& value) noexcept;
  // The next word converted as far as it is a number: 0 when it begins with none.
  bool nextLenientDouble(double& value) noexcept;
  // The next word begins with a number (as a number scan would take it).
  bool nextBeginsWithNumber() noexcept;
  bool atEnd() noexcept;

private:
  template <class T, T (*convert)(const char*, char**)>
  bool nextNumber(T& value) noexcept;
  void skipBlanks() noexcept;
  const char* wordEnd() const noexcept;
  const char* p_;
  const char* end_;
};

// True when only blanks, tabs and line ends are on the line.
bool isBlankLine(const std::string& line) noexcept;

// Year, month, day, hour from the front of a row. False when they are not four whole numbers.
bool readRowDate(WordCursor& words, ModelDate& date) noexcept;

// After the values of a row: true when no further number follows
// (text after the values, such as a comment, is allowed).
bool noFurtherNumber(WordCursor& words) noexcept;

// A text table opened at a byte offset, read line by line; counts the lines
// so that messages can name the line of a faulty row.
class TableLines {
public:
  // False when the file cannot be opened.
  bool open(const std::string& path, std::int64_t offset, std::int64_t lineNumber);
  // The next line without its line end; false at the end of the file.
  bool next(std::string& line);
  // The next line that is not blank; false at the end of the file.
  bool nextNonBlank(std::string& line);
  // Skips `count` whole lines of any length; false when the file ends first.
  bool skipLines(int count);
  // Byte offset of the next unread line.
  std::int64_t offset();
  // Number (1-based) of the line read last.
  std::int64_t lineNumber() const noexcept { return line_; }
  bool isOpen() const { return file_.is_open(); }
  // False when closing fails.
  bool close();

private:
  std::ifstream file_;
  std::int64_t line_ = 0;
};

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
