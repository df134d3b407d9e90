// Keyed values of the brace blocks of the parameter tables ("[soil_table]", "[landuse_table]").
//
// A key is found as a key of its own (findKey: case-sensitive, never inside a
// longer key); its value text is what lies between the first "=" after the
// key and the first ";" after that.
// Numbers must fill their whole word. Every failure here throws
// kErrTableEntry; the reader that catches it prints the entry's message.
#pragma once

#include <string>
#include <vector>

#include "framework/table_lines.h"  // parseWholeDouble, parseWholeInt

namespace tarnu {

// An entry of a parameter table that cannot be read.
inline constexpr int kErrTableEntry = 29;

// Values of a list are separated by blanks, tabs, ";" and ","; line ends count
// as blanks, so a list may go on over the next line of its block.
inline constexpr const char* kTableValueDelimiters = "\t ;,\r\n";
inline constexpr const char* kTableWordDelimiters = " \t\r\n";

[[noreturn]] void entryUnreadable();

// As parseWholeDouble and parseWholeInt, failing the entry when the word is not such a number.
double wholeDouble(const std::string& word);
int wholeInt(const std::string& word);

bool hasKey(const std::string& text, const std::string& key);
// Value text of the key at its last or first occurrence; false when the key is
// absent, a failed entry when "=" or ";" is missing after it.
bool keyValueText(const std::string& text, const std::string& key, bool lastOccurrence, std::string& value);
// The non-empty pieces of a text.
std::vector<std::string> nonEmptyTokens(const std::string& text, const char* delimiters);
// The non-empty values of a key; an absent key or an empty list fails the entry.
std::vector<std::string> keyValues(const std::string& text, const std::string& key, bool lastOccurrence);

}  // namespace tarnu
