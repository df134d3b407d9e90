// Keys of the table and block readers are found as keys of their own.
#include <gtest/gtest.h>

#include <string>

#include "framework/table_lines.h"

namespace tarnu {
namespace {

TEST(FindKey, NeverMatchesInsideALongerKey) {
  constexpr std::size_t none = std::string::npos;
  struct Case {
    const char* text;
    const char* key;
    bool last;
    std::size_t at;
  };
  const Case cases[] = {
      {"ksat = 4e-5 1.5e-5; ksat_topmodel = 3e-5;", "ksat", true, 0},
      {"ksat_topmodel = 3e-5; ksat = 4e-5;", "ksat", false, 22},
      {"ksat_topmodel = 3e-5;", "ksat", false, none},
      {"Xksat = 1;", "ksat", false, none},
      {"SR_cultivation = nonconserving;", "conserving", false, none},
      {"SR_cultivation = nonconserving; conserving", "conserving", true, 32},
      {"FCap = 20; FCap=30;", "FCap", true, 11},
      {"{method", "{", false, 0},         // a key of signs needs no separation
      {"C0 = 1", "C0 =", false, 0},
      {"xC0 = 1", "C0 =", false, none},
      {"", "ksat", false, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.key);
    EXPECT_EQ(findKey(c.text, c.key, c.last), c.at);
  }
}

}  // namespace
}  // namespace tarnu
