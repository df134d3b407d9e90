// Default wait policy of the program's OpenMP threads, set by one restart.
#include "app/wait_policy.h"

#include <unistd.h>

#include <cstdlib>

#include "app/team_size.h"

namespace tarnu {

namespace {

// Spinning waits make an idle machine a little faster, but calibration and
// scenario runs share the machine: a thread that spins at a barrier for the
// runtime's default of about 3 ms keeps a core from the other runs, and a
// team then waits for its members that those runs keep off their cores (a
// shared run several times slower than alone). A thread that sleeps at once
// pays a wake-up at every region of a step, most of them microseconds apart.
// So a thread spins for about a tenth of a millisecond (the runtime counts
// some 100000 spins a millisecond), which the next region of a step nearly
// always starts within, and then sleeps: faster than sleeping at once, alone,
// beside busy cores and beside a second run alike, as long as the team fits
// the cores the others leave (app/team_size.h). A team the user fixed with
// OMP_DYNAMIC may not fit: two runs of 8 fixed threads on 8 cores took 1.4
// times as long with those spins, so such teams sleep at once.
constexpr const char kWaitPolicyVariable[] = "OMP_WAIT_POLICY";
constexpr const char kSpinCountVariable[] = "GOMP_SPINCOUNT";
constexpr const char kOwnSpinCount[] = "10000";
constexpr const char kFixedTeamWaitPolicy[] = "PASSIVE";

}  // namespace

bool waitPolicyGiven() {
  return std::getenv(kWaitPolicyVariable) != nullptr || std::getenv(kSpinCountVariable) != nullptr;
}

void restartWithOwnWaitDefault(char** argv) {
  if (waitPolicyGiven() || argv == nullptr || argv[0] == nullptr) return;
  const int set = programSizesTeams() ? ::setenv(kSpinCountVariable, kOwnSpinCount, 1)
                                      : ::setenv(kWaitPolicyVariable, kFixedTeamWaitPolicy, 1);
  if (set != 0) return;
  ::execv("/proc/self/exe", argv);
  // No restart (no /proc, say): this process runs on with the runtime's own waits.
}

}  // namespace tarnu
