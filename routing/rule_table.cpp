// Rule tables: reading their sections and evaluating them by date and key.
#include "routing/routing_declarations.h"
#include "routing/rule_table.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "framework/cfile.h"
#include "framework/errors.h"
#include "framework/modelobject.h"
#include "framework/table_lines.h"
#include "framework/value_bounds.h"

namespace tarnu {

namespace {

constexpr const char* kNumberCharacters = "0123456789.eE+-";
constexpr int kMonthDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Last day a column may name: the day of the year reaches 365 only, yet a
// user's table may close its year with 366.
constexpr int kLastRuleDay = 366;

bool isNumberCharacter(char c) { return c != '\0' && std::strchr(kNumberCharacters, c) != nullptr; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineSpace(char c) { return isBlank(c) || c == '\r' || c == '\n'; }

// Reads the section line by line; messages name the section and the line.
class RuleSectionReader {
public:
  RuleSectionReader(std::FILE* f, const std::string& section, std::ostream& out)
      : f_(f), section_(section), out_(out) {}

  // The next line; at the end of the file the last line read again (false).
  bool next(std::string& line) {
    std::string piece;
    if (!readLinePiece(f_, piece)) {
      line = last_;
      return false;
    }
    ++lineNumber_;
    last_ = piece;
    line = piece;
    return true;
  }

  std::vector<double> numbers(const std::string& text) const {
    std::vector<double> v;
    std::string bad;
    if (!readLineNumbers(text, v, bad)) {
      out_ << "rule table " << section_ << ", line " << lineNumber_ << ": \"" << bad
           << "\" is not a number\n";
      throwCode(kErrControlFile);
    }
    return v;
  }

  [[noreturn]] void fail(const std::string& why) const {
    out_ << "rule table " << section_ << ", line " << lineNumber_ << ": " << why << "\n";
    throwCode(kErrControlFile);
  }

private:
  std::FILE* f_;
  const std::string& section_;
  std::ostream& out_;
  std::string last_;
  int lineNumber_ = 0;  // lines read after the section line
};

}  // namespace

int dayOfYear(int month, int day) {
  int d = day;
  for (int m = 1; m < month && m <= 12; ++m) d += kMonthDays[m];
  return d;
}

bool readLineNumbers(const std::string& line, std::vector<double>& numbers, std::string& badWord) {
  numbers.clear();
  const char* p = line.c_str();
  for (;;) {
    while (isBlank(*p)) ++p;
    const char* rest = p;
    while (isLineSpace(*rest)) ++rest;
    if (*rest == '\0') return true;
    if (!isNumberCharacter(*p)) {
      const char* end = p;
      while (*end != '\0' && !isLineSpace(*end)) ++end;
      badWord.assign(p, end);
      return false;
    }
    const char* end = p;
    while (isNumberCharacter(*end)) ++end;
    // The whole run of number characters is consumed, whatever part of it converts.
    const std::string token(p, end);
    numbers.push_back(std::strtod(token.c_str(), nullptr));
    p = end;
  }
}

bool readRuleTableHead(const std::string& line, RuleTableHead& head, std::string& fault) {
  // Whole words as numbers: a count or day cut at its first non-digit ("2.5"
  // as 2, "1.3e2" as 1) would select seasons the user never wrote.
  std::vector<std::string> words;
  std::vector<double> numbers;
  WordCursor cursor(line);
  while (!cursor.atEnd()) {
    WordCursor at = cursor;
    std::string_view word;
    at.nextWord(word);
    words.emplace_back(word);
    double v = 0.0;
    if (!cursor.nextDouble(v)) {
      fault = "\"" + words.back() + "\" is not a number";
      return false;
    }
    numbers.push_back(v);
  }
  const auto isWhole = [](double v) { return std::isfinite(v) && v == std::floor(v); };
  if (numbers.empty()) {
    fault = "the line of rows and days is empty";
    return false;
  }
  const std::string count = "the number of rows \"" + words[0] + "\"";
  if (!isWhole(numbers[0])) {
    fault = count + " is not a whole number";
    return false;
  }
  // The evaluation reads the last row: a table needs one.
  if (numbers[0] < 1.0) {
    fault = count + " must be at least 1";
    return false;
  }
  if (numbers[0] > INT_MAX) {
    fault = count + " is more than a table can hold (" + std::to_string(INT_MAX) + ")";
    return false;
  }
  head.rows = static_cast<int>(numbers[0]);
  // A lone day selects nothing (one column serves the whole year), yet a word
  // that is no day is still a fault of the line.
  const std::size_t columns = numbers.size() > 2 ? numbers.size() - 1 : 1;
  head.day.assign(columns + 1, 0);
  for (std::size_t c = 1; c < numbers.size(); ++c) {
    const std::string day = "day \"" + words[c] + "\" of column " + std::to_string(c);
    if (!isWhole(numbers[c])) {
      fault = day + " is not a whole number";
      return false;
    }
    if (numbers[c] < 1.0 || numbers[c] > kLastRuleDay) {
      fault = day + " is no day of the year (1.." + std::to_string(kLastRuleDay) + ")";
      return false;
    }
    // A column whose day is not after the one before it is never selected.
    if (c >= 2 && numbers[c] <= numbers[c - 1]) {
      fault = day + " does not come after day \"" + words[c - 1] + "\" of column " + std::to_string(c - 1) +
              ": the days must rise";
      return false;
    }
    if (columns > 1) head.day[c] = static_cast<int>(numbers[c]);
  }
  if (columns == 1) head.day[1] = 1;
  return true;
}

int RuleTable::columnFor(int d) const {
  if (columns <= 1 || d <= day[1]) return 1;
  for (int c = 2; c <= columns; ++c)
    if (day[static_cast<std::size_t>(c)] >= d) return c;
  return columns;
}

double RuleTable::interpolate(int c, double x) const {
  const std::vector<float>& v = value[static_cast<std::size_t>(c)];
  const std::vector<float>& s = slope[static_cast<std::size_t>(c)];
  for (int r = rows - 1; r >= 1; --r) {
    const std::size_t i = static_cast<std::size_t>(r);
    if (x > key[i]) return v[i] + (x - key[i]) * s[i];
  }
  return 0.0;
}

void RuleTable::computeSlopes() {
  slope.assign(static_cast<std::size_t>(columns) + 1, std::vector<float>(static_cast<std::size_t>(rows) + 1, 0.0f));
  for (int c = 1; c <= columns; ++c) {
    for (int r = 1; r < rows; ++r) {
      const std::size_t i = static_cast<std::size_t>(r);
      const float dk = key[i + 1] - key[i];
      const std::vector<float>& v = value[static_cast<std::size_t>(c)];
      slope[static_cast<std::size_t>(c)][i] = dk == 0.0f ? 0.0f : (v[i + 1] - v[i]) / dk;
    }
  }
}

double reservoirRuleOutflow(const RuleTable& table, int c, double V, double inflow, double dt) {
  const double capacity = table.key[static_cast<std::size_t>(table.rows)];
  if (inflow * 60.0 * dt + V > capacity) return inflow;
  return table.interpolate(c, V);
}

double abstractionRuleValue(const RuleTable& table, int c, double x, bool connected, double receiving) {
  const std::size_t N = static_cast<std::size_t>(table.rows);
  double e = x > table.key[N] ? table.value[static_cast<std::size_t>(c)][N] : table.interpolate(c, x);
  if (connected) {
    const double target = table.targetCap[static_cast<std::size_t>(c)];
    if (target < receiving + e) e = std::max(0.0, target - receiving);
  }
  return e;
}

void seekRuleSection(std::FILE* file, const std::string& section, std::ostream& out) {
  std::rewind(file);
  std::string word;
  std::string rest;
  for (;;) {
    if (!readWord(file, word)) break;
    readLinePiece(file, rest);
    if (word == section) return;
  }
  out << "section " << section << " not found in control file\n";
  throwCode(kErrRuleSectionMissing);
}

RuleTable readRuleTable(std::FILE* file, const std::string& section, bool withTargets, std::ostream& out) {
  seekRuleSection(file, section, out);
  RuleSectionReader reader(file, section, out);
  std::string line;
  if (!reader.next(line)) reader.fail("the file ends before the line of rows and days");
  RuleTableHead head;
  std::string fault;
  if (!readRuleTableHead(line, head, fault)) reader.fail(fault);
  RuleTable t;
  t.rows = head.rows;
  t.columns = static_cast<int>(head.day.size()) - 1;
  t.day = head.day;

  // Rows are added as they are read, so a count beyond the file allocates nothing.
  // Once the file has ended every further row repeats the last line: two such
  // rows of equal key (slope 0) evaluate as any longer run of them, so the
  // table ends with the second one.
  // A reservoir's rows are keyed by its volume, an abstraction's by the
  // discharge at its outlet; the values are outflows or abstractions.
  const std::string_view table = withTargets ? kAbstractionRules : kReservoirRules;
  const ValueDeclaration* const ranges[2] = {&routingValue(table, withTargets ? "discharge" : "volume"),
                                             &routingValue(table, withTargets ? "abstraction" : "outflow")};
  t.value.assign(static_cast<std::size_t>(t.columns) + 1, std::vector<float>(1, 0.0f));
  t.key.assign(1, 0.0f);
  for (int r = 1; r <= t.rows; ++r) {
    const bool repeated = !reader.next(line);
    const std::vector<double> row = reader.numbers(line);
    for (std::size_t k = 0; k < row.size() && k <= static_cast<std::size_t>(t.columns); ++k)
      if (!ranges[k == 0 ? 0 : 1]->bounds.admits(row[k])) {
        const ValueDeclaration& range = *ranges[k == 0 ? 0 : 1];
        reader.fail(formatText("the %s %s of row %d%s: it must be %s [%s]", std::string(range.key).c_str(),
                               boundText(row[k]).c_str(), r,
                               k == 0 ? "" : formatText(", column %d", static_cast<int>(k)).c_str(),
                               range.bounds.describe().c_str(), std::string(range.unit).c_str()));
      }
    const auto at = [&](std::size_t k) { return k < row.size() ? static_cast<float>(row[k]) : 0.0f; };
    t.key.push_back(at(0));
    // The evaluation searches the rows from the top down for the first key below the
    // value: keys that fall again would pick a row the value does not lie in.
    if (r >= 2 && t.key[static_cast<std::size_t>(r)] < t.key[static_cast<std::size_t>(r) - 1])
      reader.fail(formatText("the key %g of row %d is below the key %g of row %d: the keys must ascend",
                             static_cast<double>(t.key[static_cast<std::size_t>(r)]), r,
                             static_cast<double>(t.key[static_cast<std::size_t>(r) - 1]), r - 1));
    for (int c = 1; c <= t.columns; ++c)
      t.value[static_cast<std::size_t>(c)].push_back(at(static_cast<std::size_t>(c)));
    if (repeated && r >= 2) {
      t.rows = r;
      break;
    }
  }
  t.computeSlopes();

  t.targetCap.assign(static_cast<std::size_t>(t.columns) + 1, -1.0f);
  if (withTargets && reader.next(line) && line.find("TargetCap") != std::string::npos) {
    const std::size_t eq = line.find('=');
    const std::string values = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    const std::vector<double> caps = reader.numbers(values);
    // A target is a discharge the receiving river can carry: a negative one
    // would stop the abstraction for good, an infinite one lift its cap.
    const Bounds capBounds = Bounds::nonNegative().atMost(kMostRuleDischarge);
    for (int c = 1; c <= t.columns; ++c) {
      const std::size_t k = static_cast<std::size_t>(c - 1);
      if (k < caps.size() && !capBounds.admits(caps[k]))
        reader.fail(formatText("the target cap %s of column %d: it must be %s [m3/s]", boundText(caps[k]).c_str(), c,
                               capBounds.describe().c_str()));
      t.targetCap[static_cast<std::size_t>(c)] = k < caps.size() ? static_cast<float>(caps[k]) : 0.0f;
    }
  }
  return t;
}

}  // namespace tarnu
