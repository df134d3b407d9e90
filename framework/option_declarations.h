// The options a module reads (a method, a switch, a kind), declared by the
// module in one table beside its grids and values: each option with every
// value it takes and what the value means. The set-up reads an option
// through its declaration, which refuses a value it does not declare and
// notes the value the run took; a test lists the tables without running a
// layout and asks a built application which values it runs.
#pragma once

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "framework/value_bounds.h"

namespace tarnu {

class modelobject;

struct OptionValue {
  std::string value;    // as the control file writes it: "3", "radioactive", "intern"
  std::string meaning;  // "finite differences with a dynamic sub-step"
  // Why the value can move no water and no tracer of its own (empty: it can);
  // a balance need not run it.
  std::string movesNothing = {};
};

struct OptionDeclaration {
  std::string module;   // the reader ("unsatzon_model"); several readers of one section name themselves
  std::string section;  // where it is read ("[unsatzon_model]", "routing description, AL")
  std::string key;      // its name there ("method")
  std::vector<OptionValue> values;
  // How a value outside `values` is refused. Range: the values are whole
  // numbers from the lowest to the highest, refused as any bounded control
  // value is (17, "it must be a whole number from 0 to 2"). Listed: 17 with
  // the values and their meanings as the rule ("1 (groundwater) or 2 (rivers)").
  // Own: the reader's own message and code (`refuse`, which may also let a
  // value pass: it is then taken as `othersAs`). Taken: no value is refused;
  // one not listed does what `othersAs` (a listed value) does, or, without
  // it, what `others` says.
  enum class Refusal { Range, Listed, Own, Taken };
  Refusal refusal = Refusal::Range;
  // The reader's own refusal: prints its message and throws its code.
  using OwnRefusal = void (*)(const modelobject& reader, const std::string& value);
  OwnRefusal refuse = nullptr;
  std::string othersAs = {};
  std::string others = {};

  bool declares(const std::string& value) const;
  // Whole numbers from the lowest to the highest declared value (Range).
  Bounds range() const;
  // "1 (groundwater) or 2 (rivers)".
  std::string rule() const;
};

using OptionTable = std::vector<OptionDeclaration>;

// The declaration of `key` in `table`; a key the table lacks is a fault of the program (std::logic_error).
const OptionDeclaration& optionOf(const OptionTable& table, const std::string& key);

// The on/off switch of a module's section ("flow control parameter"), its "0" value moving nothing for `offReason` when given.
OptionDeclaration activeSwitch(const std::string& module, const std::string& offMeaning = "off",
                               const std::string& offReason = "");

// Appends the declarations of `more` to `to` (the lists of several modules).
void appendOptions(OptionTable& to, const OptionTable& more);

// The option values one run takes, by module, key and value.
class OptionsTaken {
public:
  using Entry = std::tuple<std::string, std::string, std::string>;
  void take(const OptionDeclaration& d, const std::string& value) { taken_.emplace(d.module, d.key, value); }
  bool took(const std::string& module, const std::string& key, const std::string& value) const {
    return taken_.count(Entry{module, key, value}) != 0;
  }
  const std::set<Entry>& entries() const { return taken_; }

private:
  std::set<Entry> taken_;
};

}  // namespace tarnu
