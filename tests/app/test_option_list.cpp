// The options every module declares, listed without running a layout: each
// (module, key) once, each value once, a range of whole numbers without gaps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <utility>

#include "app/option_list.h"

namespace tarnu {
namespace {

TEST(OptionList, EveryDeclarationNamesItsValuesOnceAndARangeHasNoGap) {
  const OptionTable all = everyOption();
  std::set<std::pair<std::string, std::string>> keys;
  for (const OptionDeclaration& d : all) {
    SCOPED_TRACE(d.module + " " + d.key);
    EXPECT_TRUE(keys.emplace(d.module, d.key).second) << "declared twice";
    ASSERT_FALSE(d.values.empty());
    std::set<std::string> values;
    for (const OptionValue& v : d.values) {
      EXPECT_TRUE(values.insert(v.value).second) << v.value << " twice";
      EXPECT_FALSE(v.meaning.empty()) << v.value;
    }
    if (d.refusal == OptionDeclaration::Refusal::Range) {
      const Bounds r = d.range();
      EXPECT_EQ(r.highest() - r.lowest() + 1.0, static_cast<double>(d.values.size())) << "a gap in the range";
      for (const OptionValue& v : d.values) {
        char* end = nullptr;
        EXPECT_TRUE(r.admits(std::strtod(v.value.c_str(), &end)) && *end == '\0') << v.value;
      }
    }
    EXPECT_GE(d.values.size(), 2u) << "an option of one value";
    if (!d.othersAs.empty()) {
      EXPECT_TRUE(d.declares(d.othersAs));
    }
  }
  // The switches and methods a basin's balance must see, from their modules.
  for (const auto& [module, key] : std::set<std::pair<std::string, std::string>>{
           {"unsatzon_model", "method"}, {"snow_model", "melt method"}, {"snow_model", "glacier method"},
           {"evapotranspiration", "method"}, {"interception_model", "vegetation layers"},
           {"routing_model", "tributaries"}, {"substance_transport", "kind"}, {"groundwater_flow", "active"},
           {"irrigation_table", "origin"}, {"lake_model", "initialization method"}})
    EXPECT_EQ(keys.count({module, key}), 1u) << module << " " << key;
}

}  // namespace
}  // namespace tarnu
