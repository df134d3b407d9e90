// The values a module reads from the control file, declared by the module in
// one table beside its options (its grids declare their rule where it asks
// the pool for them): for each its name, unit, range, what a value of "none"
// means, and where it stands in its section. The set-up reads every value
// through its entry (looked up once, by key), so the table is what is read;
// a test lists the tables without running a layout and finds each value in a
// control file from its place.
#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "framework/value_bounds.h"

namespace tarnu {

// Where a value stands, as a reader of the control file finds it.
struct ValuePlace {
  enum class Kind {
    Line,   // by position: the `line`-th line after the section's header
    Keyed,  // "key = value" in the "(...)" behind every `entry` word of the section, or its `word`-th word
            // there; without an entry word, "key = value" anywhere on the section's lines
    Rows,   // every line of the section from the `line`-th on (the rows of a table)
  };
  static constexpr int kToLineEnd = -1;
  static constexpr int kEntryCode = -2;  // Keyed: the code right after the entry word
  Kind kind = Kind::Line;
  int line = 1;
  // The words of the line it takes: `word` (1: the first) to `lastWord` (0:
  // `word` alone; kToLineEnd: to the line's end).
  int word = 1;
  int lastWord = 0;
  // Line: a block of `count` items (the key of a count read before) repeats
  // the line every `stride` lines; after such a block (`stride` 0) the line
  // moves down by `linesPerCount` lines per counted item.
  std::string_view count = {};
  int stride = 0;
  int linesPerCount = 0;
  std::string_view entry = {};  // Keyed
  int times = 0;                // Line: a block of a fixed number of items, `stride` lines each

  static constexpr ValuePlace at(int line, int word = 1, int lastWord = 0) {
    ValuePlace p;
    p.line = line;
    p.word = word;
    p.lastWord = lastWord;
    return p;
  }
  static constexpr ValuePlace rows(int fromLine, int word, int lastWord) {
    ValuePlace p = at(fromLine, word, lastWord);
    p.kind = Kind::Rows;
    return p;
  }
  static constexpr ValuePlace keyed(std::string_view entry, int word = 0) {
    ValuePlace p = at(1, word);
    p.kind = Kind::Keyed;
    p.entry = entry;
    return p;
  }
  // The line repeated for each of `count` items, every `stride` lines.
  constexpr ValuePlace each(std::string_view countKey, int strideLines) const {
    ValuePlace p = *this;
    p.count = countKey;
    p.stride = strideLines;
    return p;
  }
  // The line repeated for `n` items, every `strideLines` lines.
  constexpr ValuePlace repeated(int n, int strideLines) const {
    ValuePlace p = *this;
    p.times = n;
    p.stride = strideLines;
    return p;
  }
  // The line below a block of `linesEach` lines per item of `count`.
  constexpr ValuePlace below(std::string_view countKey, int linesEach) const {
    ValuePlace p = *this;
    p.count = countKey;
    p.linesPerCount = linesEach;
    return p;
  }
};

// Why a value of these kinds has no range.
inline constexpr std::string_view kTakenWriteCode = "a write code: any is taken";
inline constexpr std::string_view kTakenStatisticsCode = "a statistics code: any is taken (below 1001 no file)";
inline constexpr std::string_view kOptionOfTheTable = "an option: the module's option table holds its values";

struct ValueDeclaration {
  std::string_view section;  // "[routing_model]", or the reader's place in it ("routing description, OL")
  std::string_view key;      // as the messages name it: a key, or the reader's description text
  std::string_view name;     // what the value is
  std::string_view unit;     // "-" for a number without unit, a code or a count
  Bounds bounds = Bounds::any();
  // False: read as it stands, no range refuses it (`why` says why); the walk
  // places it but tries no value beyond.
  bool ranged = true;
  ValuePlace place = {};
  std::string_view none = {};  // what a value of "none" (0, or 0 or below) means, if one does
  std::string_view why = {};   // why the value has no range, or why the full example has no such line
  bool inFullExample = true;
  // Why the full example, which has the line, does not read it (a section of
  // a module it leaves off): the walk places it and tries nothing beyond.
  std::string_view unreadInFullExample = {};
};

// A module's declarations, as the walk lists them.
struct DeclarationTable {
  std::string_view module;
  std::span<const ValueDeclaration> values;
  // Its section "[module]" begins with the head of a process module (the
  // active switch and the time step, lines 1 and 2).
  bool headed = true;
};

// The entry of `key` in `section` of `values`; a missing one is a fault of
// the program (std::logic_error), as a key read must be declared.
inline const ValueDeclaration& valueOf(std::span<const ValueDeclaration> values, std::string_view section,
                                          std::string_view key) {
  for (const ValueDeclaration& v : values)
    if (v.section == section && v.key == key) return v;
  throw std::logic_error("no declaration of " + std::string(key) + " in " + std::string(section));
}

}  // namespace tarnu
