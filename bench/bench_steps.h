// How many model steps a benchmark of a month of hourly steps runs.
#pragma once

#include <cstdlib>

namespace tarnu::bench {

// 744 (the hours of a 31-day month), or TARNU_BENCH_STEPS when it is set to a positive number.
inline int benchSteps() {
  const char* s = std::getenv("TARNU_BENCH_STEPS");
  const int n = s != nullptr ? std::atoi(s) : 744;
  return n > 0 ? n : 744;
}

}  // namespace tarnu::bench
