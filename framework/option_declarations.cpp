// The declarations of the modules' options and the record of those a run takes.
#include "framework/option_declarations.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace tarnu {

// Compares text, not numbers: "1.0" does not match a declared "1".
bool OptionDeclaration::declares(const std::string& value) const {
  return std::any_of(values.begin(), values.end(), [&](const OptionValue& v) { return v.value == value; });
}

// Meant for numeric values, since strtod turns a word into 0. Declared "0", "1" and "2" give the
// bounds 0 to 2; the order of declaration does not matter.
Bounds OptionDeclaration::range() const {
  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (const OptionValue& v : values) {
    const double x = std::strtod(v.value.c_str(), nullptr);
    low = std::min(low, x);
    high = std::max(high, x);
  }
  return Bounds::any().atLeast(low).atMost(high).wholeNumbers();
}

std::string OptionDeclaration::rule() const {
  std::string s;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The last separator is " or ": three values give "0 (a), 1 (b) or 2 (c)", a single one has no
    // separator.
    if (i > 0) s += i + 1 == values.size() ? " or " : ", ";
    s += values[i].value + " (" + values[i].meaning + ")";
  }
  return s;
}

// The first match wins if a key occurs twice. The reference points into `table`, which must
// outlive it.
const OptionDeclaration& optionOf(const OptionTable& table, const std::string& key) {
  for (const OptionDeclaration& d : table)
    if (d.key == key) return d;
  throw std::logic_error("no option \"" + key + "\" is declared");
}

OptionDeclaration activeSwitch(const std::string& module, const std::string& offMeaning, const std::string& offReason) {
  return OptionDeclaration{module, "[" + module + "]", "active", {{"0", offMeaning, offReason}, {"1", "on"}},
                           OptionDeclaration::Refusal::Listed};
}

// `more` must be a different table from `to`, because insert may not take a range of its own
// vector.
void appendOptions(OptionTable& to, const OptionTable& more) { to.insert(to.end(), more.begin(), more.end()); }

}  // namespace tarnu
