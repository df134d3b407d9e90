// Line and word access of the text tables.
#include "framework/table_lines.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tarnu {

namespace {
inline bool isSeparator(char c) noexcept { return std::isspace(static_cast<unsigned char>(c)) != 0; }
}  // namespace

void WordCursor::skipBlanks() noexcept {
  while (p_ < end_ && isSeparator(*p_)) ++p_;
}

const char* WordCursor::wordEnd() const noexcept {
  const char* e = p_;
  while (e < end_ && !isSeparator(*e)) ++e;
  return e;
}

// Not a plain query: it moves p_ past the blanks, so after a false result p_ stands on the first
// character of a word. The methods that take a word call it first and rely on that for wordEnd()
// and the conversions.
bool WordCursor::atEnd() noexcept {
  skipBlanks();
  return p_ >= end_;
}

bool WordCursor::skipWord() noexcept {
  if (atEnd()) return false;
  p_ = wordEnd();
  return true;
}

bool WordCursor::skipWords(int count) noexcept {
  for (int i = 0; i < count; ++i)
    if (!skipWord()) return false;
  return true;
}

bool WordCursor::nextWord(std::string_view& word) noexcept {
  if (atEnd()) return false;
  const char* e = wordEnd();
  // The view points into the line itself, so it holds only until that string is changed or read
  // into again.
  word = std::string_view(p_, static_cast<std::size_t>(e - p_));
  p_ = e;
  return true;
}

// The line strings end in a NUL, so the C conversions stop inside them; a
// conversion counts only when it takes the whole word.
bool WordCursor::nextInteger(std::int64_t& value) noexcept {
  if (atEnd()) return false;
  char* e = nullptr;
  // strtoll sets errno on overflow but does not reset it, so an ERANGE left from earlier would
  // reject a good number.
  errno = 0;
  const long long v = std::strtoll(p_, &e, 10);
  // For "5.7" the conversion stops at the dot while wordEnd() lies behind the 7, so the word is
  // refused and p_ stays on the 5.
  if (e == p_ || e != wordEnd() || errno == ERANGE) return false;
  value = static_cast<std::int64_t>(v);
  p_ = e;
  return true;
}

template <class T, T (*convert)(const char*, char**)>
bool WordCursor::nextNumber(T& value) noexcept {
  if (atEnd()) return false;
  char* e = nullptr;
  const T v = convert(p_, &e);
  if (e == p_ || e != wordEnd()) return false;
  value = v;
  p_ = e;
  return true;
}

bool WordCursor::nextFloat(float& value) noexcept { return nextNumber<float, std::strtof>(value); }
bool WordCursor::nextDouble(double& value) noexcept { return nextNumber<double, std::strtod>(value); }

bool WordCursor::nextLenientDouble(double& value) noexcept {
  if (atEnd()) return false;
  const char* e = wordEnd();
  char* stop = nullptr;
  const double v = std::strtod(p_, &stop);
  value = stop == p_ ? 0.0 : v;
  p_ = e;
  return true;
}

bool WordCursor::nextBeginsWithNumber() noexcept {
  if (atEnd()) return false;
  char* stop = nullptr;
  (void)std::strtod(p_, &stop);
  return stop != p_;
}

bool isBlankLine(const std::string& line) noexcept {
  for (char c : line)
    if (!isSeparator(c)) return false;
  return true;
}

namespace {
bool isKeyCharacter(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
}  // namespace

// Tests each hit of the plain search for key characters on either side and, after a refused hit,
// searches on from one position later. In "ksat_topmodel ksat" the hit of "ksat" at 0 is refused
// because of the '_' at 4, and the one at 14 is returned.
std::size_t findKey(std::string_view text, std::string_view key, bool lastMatch, std::size_t from) noexcept {
  if (key.empty()) return std::string_view::npos;
  const bool wordStart = isKeyCharacter(key.front());
  const bool wordEnd = isKeyCharacter(key.back());
  std::size_t found = std::string_view::npos;
  for (std::size_t at = text.find(key, from); at != std::string_view::npos; at = text.find(key, at + 1)) {
    const std::size_t after = at + key.size();
    if (wordStart && at > 0 && isKeyCharacter(text[at - 1])) continue;
    if (wordEnd && after < text.size() && isKeyCharacter(text[after])) continue;
    found = at;
    if (!lastMatch) break;
  }
  return found;
}

bool TableLines::open(const std::string& path, std::int64_t offset, std::int64_t lineNumber) {
  if (file_.is_open()) file_.close();
  file_.clear();
  file_.open(path, std::ios::in | std::ios::binary);
  if (!file_.is_open()) return false;
  if (offset > 0) file_.seekg(static_cast<std::streamoff>(offset));
  // next() and skipLines() add 1 per line, so lineNumber is the number of lines before offset: 0
  // at the start of the file makes the first line read number 1.
  line_ = lineNumber;
  return static_cast<bool>(file_);
}

bool TableLines::next(std::string& line) {
  if (!std::getline(file_, line)) return false;
  ++line_;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool TableLines::nextNonBlank(std::string& line) {
  while (next(line))
    if (!isBlankLine(line)) return true;
  return false;
}

bool TableLines::skipLines(int count) {
  for (int i = 0; i < count; ++i) {
    file_.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    // A last line without a line end reaches the end of the file too, but with characters taken,
    // and still counts; at the end of the file only an attempt that takes nothing gives false.
    if (file_.eof() && file_.gcount() == 0) return false;
    ++line_;
  }
  return true;
}

std::int64_t TableLines::offset() {
  // At the end of the file the stream is in its end state; the offset is then the size.
  file_.clear();
  return static_cast<std::int64_t>(file_.tellg());
}

bool TableLines::close() {
  if (!file_.is_open()) return true;
  // Reading to the end leaves the fail state set, and closing does not reset it; uncleared, it
  // would be reported below as a failed close.
  file_.clear();
  file_.close();
  return !file_.fail();
}

bool parseWholeDouble(const std::string& word, double& value) {
  if (word.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(word.c_str(), &end);
  if (end != word.c_str() + word.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

bool parseWholeInt(const std::string& word, int& value) {
  if (word.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(word.c_str(), &end, 10);
  // Where long is wider than int, 3000000000 converts without ERANGE, so the int limits are tested
  // as well.
  if (end != word.c_str() + word.size() || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

}  // namespace tarnu
