// Line and word access of the text tables that readers take in line by line.
//
// The tables are read line by line into a reused string and split into words
// in place, so that a row costs no allocation once the string has grown to
// the longest line. A row that holds too few or too many values is detected
// on its own line instead of shifting every later row.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

namespace tarnu {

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

// The whole word as a finite number; false (value unchanged) otherwise.
bool parseWholeDouble(const std::string& word, double& value);
// The whole word as a base-10 whole number within the range of int; false
// (value unchanged) for anything else ("5.7", "5x", "").
bool parseWholeInt(const std::string& word, int& value);

// True when only blanks, tabs and line ends are on the line.
bool isBlankLine(const std::string& line) noexcept;

// Position of key in text as a key of its own: where the key begins (ends)
// with a letter, digit or '_', the character before (after) it is none of
// these, so that "ksat" is not found inside "ksat_topmodel" nor "conserving"
// inside "nonconserving". The first match at or after from, or with
// lastMatch the last one; npos when there is none.
std::size_t findKey(std::string_view text, std::string_view key, bool lastMatch = false, std::size_t from = 0) noexcept;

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

}  // namespace tarnu
