// Default wait policy of the program's OpenMP threads, set by one restart.
#include "app/wait_policy.h"

#include <unistd.h>

#include <cstdlib>

namespace tarnu {

namespace {

// Spinning waits make an idle machine a little faster, but calibration and
// scenario runs share the machine: a thread that spins at a barrier keeps a
// core from the other runs, and a team then waits for its members that those
// runs keep off their cores (a shared run several times slower than alone).
// Sleeping waits cost a few microseconds per barrier, far less than a step.
constexpr const char kWaitPolicyVariable[] = "OMP_WAIT_POLICY";
constexpr const char kSpinCountVariable[] = "GOMP_SPINCOUNT";
constexpr const char kOwnWaitPolicy[] = "PASSIVE";

}  // namespace

bool waitPolicyGiven() {
  return std::getenv(kWaitPolicyVariable) != nullptr || std::getenv(kSpinCountVariable) != nullptr;
}

void restartWithOwnWaitDefault(char** argv) {
  if (waitPolicyGiven() || argv == nullptr || argv[0] == nullptr) return;
  if (::setenv(kWaitPolicyVariable, kOwnWaitPolicy, 1) != 0) return;
  ::execv("/proc/self/exe", argv);
  // No restart (no /proc, say): this process runs on with the runtime's own waits.
}

}  // namespace tarnu
