// Fuzz target of the rule tables of reservoirs and abstractions, read and then evaluated.
#include <sstream>

#include "fuzz_target.h"
#include "routing/rule_table.h"

namespace {

// Every column at keys below, on, between and beyond the rows, as a step of the routing evaluates it.
void evaluate(const tarnu::RuleTable& t) {
  for (int day : {1, 100, 365})
    for (double x : {-1.0, 0.0, 0.5, 1e3, 1e12}) {
      const int c = t.columnFor(day);
      (void)tarnu::reservoirRuleOutflow(t, c, x, 1.0, 60.0);
      (void)tarnu::abstractionRuleValue(t, c, x, true, 0.5);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnu;
  std::string text = fuzz::inputText(data, size);
  // The same text as the control file of a reservoir and of an abstraction.
  const struct {
    const char* section;
    bool withTargets;
  } forms[] = {{"[abstraction_rule_reservoir_1]", false}, {"[abstraction_rule_abstraction_1]", true}};
  for (const auto& form : forms) {
    std::FILE* f = fuzz::memoryFile(text);
    if (f == nullptr) return 0;
    fuzz::readOrRefuse([&] { evaluate(readRuleTable(f, form.section, form.withTargets, fuzz::sink())); });
    std::fclose(f);
  }
  return 0;
}
