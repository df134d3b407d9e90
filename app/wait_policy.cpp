// Default wait policy of the program's OpenMP threads, set by one restart.
#include "app/wait_policy.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// The words the process was started with, as the kernel keeps them. Started
// through the dynamic loader ("ld-linux-x86-64.so.2 [options] tarnuvcz
// basin.cntrl"), /proc/self/exe is the loader and these are the loader's
// words, its options and the program's path among them; started directly,
// they are argv. Empty when they cannot be read.
std::vector<std::string> startWords() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> words;
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = all.find('\0', at);
    if (end == std::string::npos) return {};  // cut short: not the start as it was
    words.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

}  // namespace

bool waitPolicyGiven() {
  return std::getenv(kWaitPolicyVariable) != nullptr || std::getenv(kSpinCountVariable) != nullptr;
}

void restartWithOwnWaitDefault(char** argv) {
  if (waitPolicyGiven() || argv == nullptr || argv[0] == nullptr) return;
  const int set = programSizesTeams() ? ::setenv(kSpinCountVariable, kOwnSpinCount, 1)
                                      : ::setenv(kWaitPolicyVariable, kFixedTeamWaitPolicy, 1);
  if (set != 0) return;
  // The same start again: the executable the kernel ran, with the words it was
  // given. With argv alone, a start through the loader would hand the loader
  // the control file as the program to load (exit 127), and the loader's own
  // options (a library path of a relocated install) would be lost.
  std::vector<std::string> words = startWords();
  if (words.empty()) return;
  std::vector<char*> again;
  for (std::string& w : words) again.push_back(w.data());
  again.push_back(nullptr);
  ::execv("/proc/self/exe", again.data());
  // No restart (no /proc, say): this process runs on with the runtime's own waits.
}

}  // namespace tarnu
