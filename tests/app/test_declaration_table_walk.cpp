// Walks the modules' tables of declarations without running a layout: every
// value a table declares is found at its place in the full example's control
// file (or is marked as not there, with why), holds a number its range
// admits there, and every number the example gives in a section a table
// covers is some declaration's. Then, through the real program, each ranged
// value placed is given a number beyond its range: the run must stop with 17,
// naming the value and the number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/declaration_list.h"
#include "support/test_support.h"
#include "walk_values.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;
using test::beyond;

using Kind = ValuePlace::Kind;

bool isNumber(const std::string& w) {
  if (w.empty()) return false;
  char* end = nullptr;
  std::strtod(w.c_str(), &end);
  return end != w.c_str() && *end == '\0';
}

// One word of the control file: its line (0-based in the file) and columns.
struct Word {
  std::size_t line = 0, begin = 0, end = 0;
  std::string text;
  bool operator<(const Word& o) const { return std::tie(line, begin) < std::tie(o.line, o.begin); }
};

std::vector<Word> wordsOf(const std::string& text, std::size_t line, std::size_t from = 0,
                          std::size_t to = std::string::npos) {
  std::vector<Word> w;
  to = std::min(to, text.size());
  for (std::size_t p = from; p < to;) {
    while (p < to && (text[p] == ' ' || text[p] == '\t' || text[p] == '\r' || text[p] == ',')) ++p;
    const std::size_t b = p;
    while (p < to && text[p] != ' ' && text[p] != '\t' && text[p] != '\r' && text[p] != ',') ++p;
    if (p > b) w.push_back(Word{line, b, p, text.substr(b, p - b)});
  }
  return w;
}

// The full example's control file: its sections, each a list of the lines
// a reader meets after the header (blank and comment lines left out).
struct ControlFile {
  std::vector<std::string> lines;
  std::map<std::string, std::string> vars;
  std::map<std::string, std::vector<std::size_t>> sections;  // header -> line indexes

  explicit ControlFile(const std::string& text) {
    std::istringstream in(text);
    std::string current;
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line);
      const std::vector<Word> w = wordsOf(line, 0);
      if (w.empty() || w[0].text[0] == '#') continue;
      if (w.size() >= 4 && w[0].text == "$set" && w[2].text == "=") {
        vars[w[1].text] = w[3].text;
        continue;
      }
      if (w[0].text[0] == '[') {
        current = w[0].text;
        sections[current];
        continue;
      }
      if (!current.empty()) sections[current].push_back(lines.size() - 1);
    }
  }
  std::string resolved(std::string word) const {
    for (const auto& [name, value] : vars)
      for (std::size_t at; (at = word.find(name)) != std::string::npos;) word.replace(at, name.size(), value);
    return word;
  }
  // The sections a declaration's section names: itself, every one it begins
  // (a rule table's "[..._"), or each meteorological variable's.
  std::vector<std::string> matching(std::string_view section) const {
    std::vector<std::string> found;
    if (section == "[<meteorological variable>]") {
      for (std::size_t li : sections.count("[meteo_names]") ? sections.at("[meteo_names]") : std::vector<std::size_t>{}) {
        const std::string header = "[" + wordsOf(lines[li], li)[0].text + "]";
        if (sections.count(header)) found.push_back(header);
      }
      return found;
    }
    for (const auto& [header, body] : sections)
      if (header == section || (section.back() == '_' && header.rfind(section, 0) == 0)) found.push_back(header);
    return found;
  }
};

// The words of the section lines that the place names.
std::vector<Word> lineWords(const ControlFile& cf, const std::vector<std::size_t>& body, std::size_t index,
                            const ValuePlace& p) {
  std::vector<Word> out;
  if (index >= body.size()) return out;
  const std::vector<Word> w = wordsOf(cf.lines[body[index]], body[index]);
  const int last = p.lastWord == 0 ? p.word : p.lastWord == ValuePlace::kToLineEnd ? static_cast<int>(w.size()) : p.lastWord;
  for (int k = p.word; k <= last && k <= static_cast<int>(w.size()); ++k) {
    // The words read end where a description begins.
    if (p.lastWord == ValuePlace::kToLineEnd && !isNumber(cf.resolved(w[static_cast<std::size_t>(k - 1)].text))) break;
    out.push_back(w[static_cast<std::size_t>(k - 1)]);
  }
  return out;
}

// The value of a count declared in `table` and placed before (its first place).
int countOf(const ControlFile& cf, const std::string& section, const DeclarationTable& table, std::string_view key);

// Every word of the example where `v` stands.
std::vector<Word> placesOf(const ControlFile& cf, const DeclarationTable& table, const ValueDeclaration& v) {
  std::vector<Word> out;
  const ValuePlace& p = v.place;
  for (const std::string& header : cf.matching(v.section)) {
    const std::vector<std::size_t>& body = cf.sections.at(header);
    const auto add = [&](const std::vector<Word>& w) { out.insert(out.end(), w.begin(), w.end()); };
    if (p.kind == Kind::Line) {
      std::size_t first = static_cast<std::size_t>(p.line - 1);
      if (p.times > 0) {
        for (int k = 0; k < p.times; ++k) add(lineWords(cf, body, first + static_cast<std::size_t>(k * p.stride), p));
      } else if (p.count.empty()) {
        add(lineWords(cf, body, first, p));
      } else {
        const int n = countOf(cf, header, table, p.count);
        if (p.stride > 0)
          for (int k = 0; k < n; ++k) add(lineWords(cf, body, first + static_cast<std::size_t>(k * p.stride), p));
        else
          add(lineWords(cf, body, first + static_cast<std::size_t>(std::max(0, n) * p.linesPerCount), p));
      }
    } else if (p.kind == Kind::Rows) {
      for (std::size_t i = static_cast<std::size_t>(p.line - 1); i < body.size(); ++i) add(lineWords(cf, body, i, p));
    }
  }
  if (p.kind == Kind::Keyed) {
    // Entries stand in the section named by the table's module (the routing
    // descriptions of "[routing_model]"), "(...)" behind the entry word.
    const std::string module = "[" + std::string(table.module) + "]";
    for (std::size_t li : cf.sections.count(module) ? cf.sections.at(module) : std::vector<std::size_t>{}) {
      const std::string& line = cf.lines[li];
      const std::vector<Word> w = wordsOf(line, li);
      if (p.entry.empty()) {
        // "key = value" anywhere on the section's lines (a tracer's line).
        for (std::size_t j = 0; j + 2 < w.size(); ++j)
          if (w[j].text == v.key && w[j + 1].text == "=") out.push_back(w[j + 2]);
        continue;
      }
      for (std::size_t k = 0; k + 1 < w.size(); ++k) {
        if (w[k].text != p.entry) continue;
        const std::size_t open = line.find('(', w[k].end);
        const std::size_t close = open == std::string::npos ? open : line.find(')', open);
        if (close == std::string::npos) continue;
        const std::vector<Word> inside = wordsOf(line, li, open + 1, close);
        if (p.word == ValuePlace::kEntryCode) {
          if (isNumber(w[k + 1].text)) out.push_back(w[k + 1]);
          continue;
        }
        if (p.word > 0) {
          if (static_cast<std::size_t>(p.word) <= inside.size()) out.push_back(inside[static_cast<std::size_t>(p.word - 1)]);
          continue;
        }
        for (std::size_t j = 0; j + 2 < inside.size(); ++j)
          if (inside[j].text == v.key && inside[j + 1].text == "=") out.push_back(inside[j + 2]);
      }
    }
  }
  return out;
}

int countOf(const ControlFile& cf, const std::string& section, const DeclarationTable& table, std::string_view key) {
  const std::vector<Word> w = placesOf(cf, table, valueOf(table.values, section, key));
  return w.empty() ? 0 : std::atoi(cf.resolved(w[0].text).c_str());
}

// The numbers of the example a reader takes in `header`: those that lead a
// line (after a file name); on a line of entries ("TG 7 (AE = 8.32, ...)")
// the code before each "(" and the numbers in it. The words of a
// description that follows are left.
std::vector<Word> numbersRead(const ControlFile& cf, const std::string& header) {
  std::vector<Word> out;
  for (std::size_t li : cf.sections.at(header)) {
    const std::string& line = cf.lines[li];
    const std::vector<Word> w = wordsOf(line, li);
    const bool entries = !w.empty() && !isNumber(cf.resolved(w[0].text)) && w[0].text.find('/') == std::string::npos;
    if (entries) {
      for (std::size_t k = 1; k < w.size(); ++k)
        if (w[k].text[0] == '(' && isNumber(w[k - 1].text)) out.push_back(w[k - 1]);
      std::size_t from = 0;
      for (std::size_t open; (open = line.find('(', from)) != std::string::npos;) {
        const std::size_t close = line.find(')', open);
        for (const Word& inside : wordsOf(line, li, open + 1, close))
          if (isNumber(cf.resolved(inside.text))) out.push_back(inside);
        from = close == std::string::npos ? line.size() : close + 1;
      }
      continue;
    }
    for (std::size_t k = 0; k < w.size(); ++k) {
      if (isNumber(cf.resolved(w[k].text))) {
        out.push_back(w[k]);
      } else if (k > 0) {
        break;  // a file name leads the line; any other word ends what is read
      }
    }
  }
  return out;
}

const fs::path kExamples = fs::path(test::dataPath("../../examples"));
constexpr const char* kControl = "full_basin.cntrl";

struct Placed {
  const DeclarationTable* table;
  const ValueDeclaration* value;
  std::vector<Word> words;
};

std::vector<Placed> placeEveryValue(const ControlFile& cf) {
  std::vector<Placed> all;
  for (const DeclarationTable& t : everyDeclarationTable())
    for (const ValueDeclaration& v : t.values) all.push_back(Placed{&t, &v, placesOf(cf, t, v)});
  return all;
}

TEST(DeclarationTable, EveryValueOfATableStandsInTheFullExampleWithinItsRange_OrSaysWhyNot) {
  const ControlFile cf(readFile((kExamples / kControl).string()));
  std::map<std::string, std::pair<int, int>> perModule;  // placed, declared
  std::set<std::pair<std::string, std::string>> keys;
  for (const Placed& p : placeEveryValue(cf)) {
    const ValueDeclaration& v = *p.value;
    SCOPED_TRACE(std::string(p.table->module) + " " + std::string(v.section) + " " + std::string(v.key));
    EXPECT_TRUE(keys.emplace(std::string(v.section), std::string(v.key)).second) << "declared twice";
    EXPECT_FALSE(v.name.empty());
    EXPECT_FALSE(v.unit.empty());
    EXPECT_TRUE(v.ranged || !v.why.empty()) << "a value without a range says why";
    auto& figures = perModule[std::string(p.table->module)];
    ++figures.second;
    if (!v.inFullExample) {
      EXPECT_FALSE(v.why.empty());
      EXPECT_TRUE(p.words.empty()) << "marked as not in the full example, yet found there";
      continue;
    }
    EXPECT_FALSE(p.words.empty()) << "not found at its place";
    if (!p.words.empty()) ++figures.first;
    for (const Word& w : p.words) {
      const std::string text = cf.resolved(w.text);
      ASSERT_TRUE(isNumber(text)) << "line " << w.line + 1 << ": \"" << text << "\"";
      if (v.ranged) {
        EXPECT_TRUE(v.bounds.admits(std::strtod(text.c_str(), nullptr))) << "line " << w.line + 1 << ": " << text;
      }
    }
  }
  for (const auto& [module, f] : perModule)
    std::cout << module << ": " << f.first << " of " << f.second << " declared values placed in " << kControl << "\n";
}

// The sections of the modules with a table: their first two lines are the
// head (the active switch of the option table, the time step every module reads).
std::set<std::string> moduleSections() {
  std::set<std::string> s;
  for (const DeclarationTable& t : everyDeclarationTable())
    if (t.headed) s.insert("[" + std::string(t.module) + "]");
  return s;
}

// The sections whose every number the tables declare.
std::set<std::string> coveredSections(const ControlFile& cf) {
  std::set<std::string> s;
  for (const DeclarationTable& t : everyDeclarationTable()) {
    s.insert("[" + std::string(t.module) + "]");
    for (const ValueDeclaration& v : t.values)
      for (const std::string& h : cf.matching(v.section)) s.insert(h);
  }
  return s;
}

TEST(DeclarationTable, EveryNumberTheFullExampleGivesInACoveredSectionIsADeclaredValue) {
  const ControlFile cf(readFile((kExamples / kControl).string()));
  std::set<Word> declared;
  for (const Placed& p : placeEveryValue(cf)) declared.insert(p.words.begin(), p.words.end());
  int numbers = 0;
  const std::set<std::string> heads = moduleSections();
  for (const std::string& header : coveredSections(cf)) {
    if (!cf.sections.count(header)) continue;
    const std::vector<Word> read = numbersRead(cf, header);
    // The first two lines of a module's section are its head: the active switch
    // (an option of the module's option table) and the time step (every module's).
    const std::vector<std::size_t>& body = cf.sections.at(header);
    for (const Word& w : read) {
      ++numbers;
      const bool head = heads.count(header) && body.size() >= 2 && (w.line == body[0] || w.line == body[1]);
      EXPECT_TRUE(head || declared.count(w))
          << header << ", line " << w.line + 1 << ": " << w.text << " is declared by no table";
    }
  }
  EXPECT_GT(numbers, 0);
}

TEST(DeclarationTable, EveryRangedValuePlacedStopsTheProgramWith17BeyondItsRange) {
  const std::string intact = test::shortened(readFile((kExamples / kControl).string()));
  const ControlFile cf(intact);
  struct Case {
    std::string what, control, bad, key;
  };
  std::vector<Case> cases;
  for (const Placed& p : placeEveryValue(cf)) {
    if (!p.value->ranged || p.words.empty() || !p.value->unreadInFullExample.empty()) continue;
    const Word& w = p.words.front();
    ControlFile spoilt = cf;
    const std::string bad = beyond(p.value->bounds);
    spoilt.lines[w.line].replace(w.begin, w.end - w.begin, bad);
    std::string text;
    for (const std::string& l : spoilt.lines) text += l + "\n";
    const std::string key(p.value->key);
    cases.push_back(Case{std::string(p.value->section) + " " + key + " = " + bad, text, bad,
                         key.substr(key.find_first_not_of(' '), key.find_last_not_of(' ') - key.find_first_not_of(' ') + 1)});
  }
  ASSERT_FALSE(cases.empty());
  test::ScratchDir scratch("declaration_table_walk");
  test::sideBySide(cases.size(), [&](std::size_t k) {
    const Case& c = cases[k];
    const fs::path dir = scratch.path() / ("case" + std::to_string(k));
    test::layOutLinked(kExamples, dir, kControl, c.control);
    const test::RunResult r =
        test::runProgramWithEnvironment("OMP_NUM_THREADS=1 OMP_WAIT_POLICY=passive", kControl, dir.string());
    fs::remove_all(dir);
    if (r.exitCode == 17 && r.output.find(c.bad) != std::string::npos && r.output.find(c.key) != std::string::npos)
      return std::string();
    const std::string tail = r.output.size() > 600 ? r.output.substr(r.output.size() - 600) : r.output;
    return c.what + ": exit " + std::to_string(r.exitCode) + "\n" + tail;
  });
  std::cout << cases.size() << " values beyond their range tried through the program\n";
}

}  // namespace
}  // namespace tarnu
