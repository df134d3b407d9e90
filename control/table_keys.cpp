// Key look-up and number parsing shared by the brace blocks of the parameter tables.
#include "control/table_keys.h"

#include <algorithm>
#include <cmath>

#include "control/defltuzr.h"
#include "framework/errors.h"

namespace tarnu {

// Cuts the value text of a key out of a brace block and turns it into words or numbers. keyValues
// runs the whole chain: keyValueText finds the key and its text, nonEmptyTokens splits it.
// Malformed input ends in entryUnreadable, which throws, so callers get no partial result.
void entryUnreadable() { throwCode(kErrTableEntry); }

double wholeDouble(const std::string& word) {
  double v = 0.0;
  if (!parseWholeDouble(word, v)) entryUnreadable();
  return v;
}

int wholeInt(const std::string& word) {
  int v = 0;
  if (!parseWholeInt(word, v)) entryUnreadable();
  return v;
}

bool hasKey(const std::string& text, const std::string& key) { return findKey(text, key) != std::string::npos; }

bool keyValueText(const std::string& text, const std::string& key, bool lastOccurrence, std::string& value) {
  const std::size_t at = findKey(text, key, lastOccurrence);
  if (at == std::string::npos) return false;
  // The search starts behind the key; "ksat = 0.1, 0.2;" gives the text " 0.1, 0.2" with its
  // leading blank, which the later split drops.
  const std::size_t equals = text.find('=', at + key.size());
  if (equals == std::string::npos) entryUnreadable();
  const std::size_t semicolon = text.find(';', equals + 1);
  if (semicolon == std::string::npos) entryUnreadable();
  value = text.substr(equals + 1, semicolon - equals - 1);
  return true;
}

std::vector<std::string> nonEmptyTokens(const std::string& text, const char* delimiters) {
  // Tokenize keeps the empty pieces between two delimiters.
  std::vector<std::string> tokens;
  Tokenize(text, delimiters, tokens, false);
  std::erase_if(tokens, [](const std::string& t) { return t.empty(); });
  return tokens;
}

std::vector<std::string> keyValues(const std::string& text, const std::string& key, bool lastOccurrence) {
  std::string value;
  if (!keyValueText(text, key, lastOccurrence, value)) entryUnreadable();
  std::vector<std::string> tokens = nonEmptyTokens(value, kTableValueDelimiters);
  // A list of nothing but delimiters fails too, so a caller may read the first element without
  // testing the size.
  if (tokens.empty()) entryUnreadable();
  return tokens;
}

}  // namespace tarnu
