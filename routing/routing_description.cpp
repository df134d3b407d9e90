// Reading one routing description into a routing element: TG values, channel entries, inflows, AL and SP entries.
#include "routing/routing_description.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "framework/control_value_error.h"
#include "framework/errors.h"
#include "framework/table_lines.h"
#include "routing/routing_declarations.h"

namespace tarnu {

int CountOccurrences(const std::string& text, const std::string& pattern) {
  if (pattern.empty()) return 0;
  int n = 0;
  for (std::size_t pos = text.find(pattern); pos != std::string::npos; pos = text.find(pattern, pos + 1)) ++n;
  return n;
}

namespace {

constexpr std::size_t kNone = std::string::npos;

// A keyed value's rule is its declaration: a finite number within its range
// (above 0, or 0 too where 0 means "none").
using KeyRule = ValueDeclaration;

// The two values of a TG and the ten of a channel, in the order of ChannelValues.
const KeyRule* const kOutletKeys[] = {&routingValue(kOutletValues, "AE"), &routingValue(kOutletValues, "AErel")};
const KeyRule* const kChannelKeys[] = {
    &routingValue(kChannelValues, "kh"), &routingValue(kChannelValues, "kv"), &routingValue(kChannelValues, "bm"),
    &routingValue(kChannelValues, "bf"), &routingValue(kChannelValues, "tm"), &routingValue(kChannelValues, "mm"),
    &routingValue(kChannelValues, "mf"), &routingValue(kChannelValues, "I"),  &routingValue(kChannelValues, "L"),
    &routingValue(kChannelValues, "AE")};
constexpr const char* kInflowModeKey = "mode";

bool isKeyCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }
bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The whole number right after pos (blanks skipped); 0 when there is none. pos moves past it.
int integerAt(const std::string& text, std::size_t& pos) {
  const char* begin = text.c_str() + pos;
  char* end = nullptr;
  const long v = std::strtol(begin, &end, 10);
  pos += static_cast<std::size_t>(end - begin);
  return static_cast<int>(v);
}

// The next blank-delimited word from pos on; pos moves past it.
std::string wordAt(const std::string& text, std::size_t& pos) {
  while (pos < text.size() && isBlank(text[pos])) ++pos;
  const std::size_t start = pos;
  while (pos < text.size() && !isBlank(text[pos])) ++pos;
  return text.substr(start, pos - start);
}

// The value written after a "=" from pos on: blanks skipped, up to the next
// blank or ","; pos moves past it.
std::string valueWordAt(const std::string& text, std::size_t& pos) {
  while (pos < text.size() && isBlank(text[pos])) ++pos;
  const std::size_t start = pos;
  while (pos < text.size() && !isBlank(text[pos]) && text[pos] != ',') ++pos;
  return text.substr(start, pos - start);
}

// One entry of a description (the TG or a channel) and the "key = value"
// pairs in the "(...)" behind its code; messages name the TG and the entry.
class KeyedEntry {
public:
  KeyedEntry(std::ostream& out, const std::string& file, int tgCode, const std::string& entry)
      : out_(out), file_(file), where_("routing description of TG " + std::to_string(tgCode)) {
    if (!entry.empty()) where_ += ", " + entry;
  }

  // Takes the "(...)" of the entry, the first "(" at or after pos.
  void takeValues(const std::string& description, std::size_t pos) {
    const std::size_t open = description.find('(', pos);
    const std::size_t close = open == kNone ? kNone : description.find(')', open);
    if (close == kNone) refuse("no values in \"(...)\" after its code");
    values_ = description.substr(open + 1, close - open - 1);
  }

  const std::string& values() const { return values_; }
  void setValues(std::string v) { values_ = std::move(v); }

  // Position just behind the "=" of key; a key that is missing, stands twice
  // or has no "=" after it is refused.
  std::size_t afterEquals(const char* key) const {
    const std::size_t at = findKey(values_, key);
    if (at == kNone) refuse(std::string("the key ") + key + " is missing");
    if (findKey(values_, key, false, at + 1) != kNone) refuse(std::string("the key ") + key + " is given twice");
    std::size_t p = at + std::char_traits<char>::length(key);
    while (p < values_.size() && isBlank(values_[p])) ++p;
    if (p >= values_.size() || values_[p] != '=') refuse(std::string("the key ") + key + " has no \"=\" after it");
    return p + 1;
  }

  // The value of a key: a number that fills its word, finite as a float, within its rule.
  float number(const KeyRule& rule) const {
    const std::string key(rule.key);
    std::size_t p = afterEquals(key.c_str());
    const std::string word = valueWordAt(values_, p);
    double v = 0.0;
    const bool ok = parseWholeDouble(word, v) && std::isfinite(static_cast<float>(v)) && rule.bounds.admits(v);
    if (!ok) refuseControlValue(out_, file_, where_, key, word, rule.bounds.describe());
    return static_cast<float>(v);
  }

  // Every "=" of the values follows one of keys: a misspelt or foreign key is refused.
  template <std::size_t N>
  void refuseOtherKeys(const KeyRule* const (&keys)[N]) const {
    for (std::size_t eq = values_.find('='); eq != kNone; eq = values_.find('=', eq + 1)) {
      std::size_t end = eq;
      while (end > 0 && isBlank(values_[end - 1])) --end;
      std::size_t begin = end;
      while (begin > 0 && isKeyCharacter(values_[begin - 1])) --begin;
      const std::string word = values_.substr(begin, end - begin);
      bool known = false;
      std::string list;
      for (const KeyRule* k : keys) {
        known = known || word == k->key;
        list += (list.empty() ? "" : ", ") + std::string(k->key);
      }
      if (!known) refuse("unknown key \"" + word + "\" (the keys are " + list + ")");
    }
  }

  [[noreturn]] void refuse(const std::string& problem) const { refuseControlEntry(out_, file_, where_, problem); }

  ChannelValues channelValues() const {
    static_assert(std::size(kChannelKeys) == 10);
    refuseOtherKeys(kChannelKeys);
    float v[10];
    for (std::size_t k = 0; k < 10; ++k) v[k] = number(*kChannelKeys[k]);
    return ChannelValues{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]};
  }

private:
  std::ostream& out_;
  const std::string& file_;
  std::string where_;
  std::string values_;
};

bool isSubbasinCode(int code, const RoutingElementContext& basin) {
  if (code < 0 || code > basin.maxZoneCode) return false;
  const int index = basin.zoneCodeIndex[code];
  return index >= 1 && index <= basin.subbasinCount;
}

void checkTributary(int code, int channelNumber, int tgCode, const RoutingElementContext& basin, std::ostream& out) {
  if (!isSubbasinCode(code, basin)) {
    out << "there cant be a tributary with code " << code << " for no subbasin (according to zones)\n";
    throwCode(kErrRoutingCode);
  }
  if (code == tgCode) {
    out << "subbasin " << code << ": code of tributary " << channelNumber << " (" << code
        << ") is equal to subbasin code!\nIt is not allowed to rout the outflow of a subbasin back into \n"
           "the same subbasin. Use a reservoir instead.\n";
    throwCode(kErrRoutingCode);
  }
}

// Positions of every keyword (findKeyword), in description order.
std::vector<std::size_t> occurrences(const std::string& text, const std::string& keyword) {
  std::vector<std::size_t> at;
  for (std::size_t pos = findKeyword(text, keyword, 0); pos != std::string::npos;
       pos = findKeyword(text, keyword, pos + 1))
    at.push_back(pos);
  return at;
}

}  // namespace

std::unique_ptr<routingclass> buildRoutingElement(const std::string& description, RoutingElementContext basin,
                                                  const RoutingDescriptionSettings& s) {
  std::ostream& out = *basin.out;
  const std::string& file = basin.controlFilePath;
  const std::size_t tgAt = findKeyword(description, "TG", 0);
  std::size_t pos = tgAt == kNone ? description.size() : tgAt + 2;
  const int tgCode = integerAt(description, pos);
  if (!isSubbasinCode(tgCode, basin)) {
    out << "there is no subbasin with code " << tgCode << "\n";
    throwCode(kErrRoutingCode);
  }
  basin.tgCode = tgCode;
  KeyedEntry outlet(out, file, tgCode, "");
  outlet.takeValues(description, pos);
  outlet.refuseOtherKeys(kOutletKeys);
  basin.tgArea = outlet.number(*kOutletKeys[0]);
  // The outlet divides by the factor: 0 or below has no meaning.
  basin.tgFactor = outlet.number(*kOutletKeys[1]);
  basin.nOL = countKeyword(description, "OL");
  basin.nSUMTRIB = countKeyword(description, "SUMTRIB");
  basin.nSubTrib = CountOccurrences(description, "&");
  basin.nZL = countKeyword(description, "ZL");
  basin.nAL = countKeyword(description, "AL");
  basin.nSP = countKeyword(description, "SP");
  int err = 0;
  basin.err = &err;
  auto element = std::make_unique<routingclass>(basin);
  if (err != 0) throwCode(err);

  const int S = s.timeSubIntervals;
  // An element without channels learns the sub-intervals here; the tables tell the others.
  element->subIntervals = S;
  const auto buildTable = [&](int channel, int code, const int* list, const ChannelValues& values) {
    element->BuildWQTable(channel, code, list, S, s.observedInitFlag, values, s.minSpecDischarge,
                          s.maxSpecDischarge, s.wqIntervals);
  };
  int channel = 0;
  const int noList[] = {0};
  for (std::size_t at : occurrences(description, "OL")) {
    ++channel;
    std::size_t p = at + 2;
    const int code = integerAt(description, p);
    checkTributary(code, channel, tgCode, basin, out);
    KeyedEntry entry(out, file, tgCode, "OL " + std::to_string(code));
    entry.takeValues(description, p);
    buildTable(channel, code, noList, entry.channelValues());
  }

  for (std::size_t at : occurrences(description, "SUMTRIB")) {
    ++channel;
    std::size_t p = at + 7;
    const int code = integerAt(description, p);
    checkTributary(code, channel, tgCode, basin, out);
    const std::size_t open = description.find('(', p);
    if (open == std::string::npos) {
      out << "subbasin " << tgCode << ": the SUMTRIB entry of tributary " << code << " has no \"(\" after its codes\n";
      throwCode(kErrRoutingCode);
    }
    int joined[kMaxJoinedSubbasins + 1] = {0};
    for (std::size_t amp = description.find('&', p); amp < open; amp = description.find('&', amp + 1)) {
      if (joined[0] == kMaxJoinedSubbasins) {
        out << "subbasin " << tgCode << ": the SUMTRIB entry of tributary " << code << " joins more than "
            << kMaxJoinedSubbasins << " subbasins with \"&\"\n";
        throwCode(kErrRoutingCode);
      }
      std::size_t q = amp + 1;
      const int further = integerAt(description, q);
      checkTributary(further, channel, tgCode, basin, out);
      joined[++joined[0]] = further;
    }
    KeyedEntry entry(out, file, tgCode, "SUMTRIB " + std::to_string(code));
    entry.takeValues(description, open);
    buildTable(channel, code, joined, entry.channelValues());
  }

  for (std::size_t at : occurrences(description, "ZL")) {
    ++channel;
    std::size_t p = at + 2;
    const int number = integerAt(description, p);
    if (number < 1 || number > s.inflowCount) {
      out << "there is/are only " << s.inflowCount << " inflow(s) for the entire basin,\n but the codes ranges from 1.."
          << number << "! in " << s.moduleName << "\n";
      throwCode(kErrInflowEntry);
    }
    KeyedEntry entry(out, file, tgCode, "ZL " + std::to_string(number));
    entry.takeValues(description, p);
    // The mode and its data come out of the values before the channel's keys
    // are looked for: a file name such as "L.txt" holds no key.
    std::string values = entry.values();
    const std::size_t modeAt = findKey(values, kInflowModeKey);
    std::size_t q = entry.afterEquals(kInflowModeKey);
    const std::string word = valueWordAt(values, q).substr(0, 19);
    int mode = 0;
    float constant = 0.0f;
    std::string inflowFile;
    long startRow = 0;
    int column = 0;
    if (word == "constant") {
      mode = kInflowConstant;
      const std::string given = valueWordAt(values, q);
      double v = 0.0;
      if (!parseWholeDouble(given, v) || v < 0.0)
        entry.refuse("mode = constant " + given + ": the inflow must be a number of 0 or more [m3/s]");
      constant = static_cast<float>(v);
    } else if (word == "extern") {
      mode = kInflowExtern;
      inflowFile = wordAt(values, q).substr(0, 299);
      const std::size_t beforeNumbers = q;
      startRow = integerAt(values, q);
      const std::size_t beforeColumn = q;
      column = integerAt(values, q);
      if (inflowFile.empty() || q == beforeColumn || beforeColumn == beforeNumbers)
        entry.refuse("mode = extern takes a file, its start row and the discharge column");
    } else if (word == "intern") {
      mode = kInflowIntern;
    } else {
      out << "the modus \"" << word << "\" is not supported for inflow " << number << "\n";
      throwCode(kErrInflowEntry);
    }
    values.erase(modeAt, q - modeAt);
    entry.setValues(values);
    const ModelDate& d = s.startDate;
    element->SetInflow(channel, number, mode, inflowFile, startRow, constant, column, static_cast<int>(d.year),
                       static_cast<int>(d.month), static_cast<int>(d.day), static_cast<int>(d.hour));
    buildTable(channel, number, nullptr, entry.channelValues());
  }

  const ModelDate& d = s.startDate;
  for (std::size_t at : occurrences(description, "AL"))
    element->SetAblaufModus(s.controlFile, ++channel, description.substr(at), S, static_cast<int>(d.year),
                            static_cast<int>(d.month), static_cast<int>(d.day), static_cast<int>(d.hour));
  for (std::size_t at : occurrences(description, "SP"))
    element->SetSpeicherParams(s.controlFile, ++channel, description.substr(at), S);
  return element;
}

}  // namespace tarnu
