// Time coupling of the aquifer to the soils: the kernels.
#include "runoff/gwflow_coupling.h"

#include <cmath>

namespace tarnu {

namespace {

constexpr double kGivenRounding = 1e-6;  // [-] of the asked baseflow
constexpr double kWholeRatio = 1e-9;     // [-]: how near a whole number the ratio of the steps must be

// endMinute modulo m in 0..m-1, also before the calendar's origin.
std::int64_t phase(std::int64_t endMinute, std::int64_t m) { return ((endMinute % m) + m) % m; }

}  // namespace

int soilStepsPerAquiferStep(double aquiferMinutes, double soilMinutes) {
  if (!(soilMinutes > 0.0) || !(aquiferMinutes > 0.0)) return 0;
  const double ratio = aquiferMinutes / soilMinutes;
  const double whole = std::round(ratio);
  if (whole < 1.0 || std::fabs(ratio - whole) > kWholeRatio * whole) return 0;
  return static_cast<int>(whole);
}

bool endsAquiferStep(std::int64_t endMinute, std::int64_t soilMinutes, std::int64_t aquiferMinutes) {
  return phase(endMinute, aquiferMinutes) < soilMinutes;
}

int soilStepsToAquiferStepEnd(std::int64_t endMinute, std::int64_t soilMinutes, std::int64_t aquiferMinutes) {
  const std::int64_t most = aquiferMinutes / soilMinutes;
  for (std::int64_t n = 1; n < most; ++n, endMinute += soilMinutes)
    if (endsAquiferStep(endMinute, soilMinutes, aquiferMinutes)) return static_cast<int>(n);
  return static_cast<int>(most);
}

double baseflowKept(double asked, double given) {
  if (!(asked > 0.0) || !(given < asked * (1.0 - kGivenRounding))) return 0.0;
  return asked - given;
}

}  // namespace tarnu
