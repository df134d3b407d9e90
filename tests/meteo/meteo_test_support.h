// Helpers of the meteorological file tests.
#pragma once

#include <functional>
#include <string>

#include "framework/errors.h"
#include "support/test_support.h"

namespace tarnu::test {

inline std::string meteoData(const std::string& name) { return dataPath("meteo/" + name); }

// A far end of the model period, never reached by the fixtures.
inline constexpr std::int64_t kFarEndTimeCode = 3000 * 8928;

}  // namespace tarnu::test

namespace tarnu {
using test::kFarEndTimeCode;
using test::meteoData;
using test::ScratchDir;
using test::thrownCode;
using test::writeFile;
}  // namespace tarnu
