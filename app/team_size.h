// The team of threads the steps of a run get on a shared machine.
//
// A parallel region ends when its slowest thread ends. When other processes
// keep some of the cores busy, a team larger than the cores left has members
// that share a core with them and run at half speed, and the whole team waits
// for those: 8 threads beside 4 busy cores took longer than 4 threads alone.
// So the program measures, about once a second, how much of the cores it may
// run on the other processes used, and gives the next steps a team no larger
// than the cores left: never more threads than asked for, never fewer than one.
// Results do not depend on the team (every pass gives the same bits at any
// thread count), so this changes only the pace.
//
// The user's OMP_DYNAMIC turns it off: "false" keeps the team asked for in
// every step, "true" leaves the team to the OpenMP runtime's own adjustment.
//
// Only the time loop's thread calls atStepStart, outside any parallel region.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnu {

// Time spent by the cores a process may run on, and by the process itself.
struct CoreSample {
  std::int64_t busyTicks = 0;  // not idle and not waiting for input/output, over those cores
  std::int64_t allTicks = 0;   // every state, over those cores
  double ownSeconds = 0.0;     // CPU time of this process, all its threads
  int cores = 0;               // cores counted in the ticks
  int machineCores = 0;        // cores of the machine
  int runningTasks = -1;       // threads of the whole machine running or ready to run now (-1: unknown)
};

// The per-core lines ("cpuN ...") of a /proc/stat text whose N is in `allowed`
// (every core when `allowed` is empty), and its count of running tasks; no
// value when no such line is found. ownSeconds is left 0.
std::optional<CoreSample> coreTicksOf(const std::string& procStat, const std::vector<int>& allowed);

// Cores the other processes kept busy between two samples, on average; no
// value when the interval is too short to say (under a tenth of a second per
// core) or the cores counted changed.
std::optional<double> otherCoresBetween(const CoreSample& before, const CoreSample& after, double ticksPerSecond);

// The team for `requested` threads on `cores` cores of which others keep
// `otherCores` busy: the cores left, to the nearest whole core, in 1..requested.
int teamFor(int requested, int cores, double otherCores);

// Whether the program sizes the teams of its steps: the user's OMP_DYNAMIC
// (either value) says the team is theirs or the runtime's.
bool programSizesTeams();

class TeamSizer {
public:
  using Probe = std::function<std::optional<CoreSample>()>;
  using Clock = std::function<double()>;  // seconds, monotonic

  // `requested` is the team asked for; `probe` samples the cores (the
  // machine's by default); the first sample is taken here. When the process
  // may run on every core, the threads of others running at that moment give
  // the team of the set-up and of the steps up to the first look.
  TeamSizer(int requested, Probe probe, Clock clock, double ticksPerSecond);

  // Before a step: when a second has passed since the last sample (a fifth of
  // one for the first), samples again and sets the team of the coming
  // parallel regions (omp_set_num_threads) if it changes.
  void atStepStart();

  int team() const { return team_; }
  int requested() const { return requested_; }

  // The sizer of this process: none when OMP_DYNAMIC is set, when one thread
  // is asked for or when the machine's core times cannot be read.
  static std::unique_ptr<TeamSizer> forThisProcess();

private:
  int requested_;
  int team_;
  Probe probe_;
  Clock clock_;
  double ticksPerSecond_;
  CoreSample last_;
  double lastTime_;
  bool decided_ = false;
};

}  // namespace tarnu
