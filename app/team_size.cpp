// Team of threads per step from the cores the other processes leave free.
#include "app/team_size.h"

#include <omp.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tarnu {

namespace {

// Ticks of one core line: user nice system idle iowait irq softirq steal
// (guest time is already in user). Steal is busy: the host gave the core to another.
void addCoreLine(std::istringstream& fields, CoreSample& s) {
  std::int64_t v[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  int n = 0;
  while (n < 8 && fields >> v[n]) ++n;
  if (n < 4) return;
  const std::int64_t idle = v[3] + v[4];
  const std::int64_t busy = v[0] + v[1] + v[2] + v[5] + v[6] + v[7];
  s.busyTicks += busy;
  s.allTicks += busy + idle;
  ++s.cores;
}

std::vector<int> allowedCores() {
  std::vector<int> cores;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cores;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) cores.push_back(c);
  return cores;
}

double ownCpuSeconds() {
  rusage u{};
  if (getrusage(RUSAGE_SELF, &u) != 0) return 0.0;
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

std::optional<CoreSample> sampleThisMachine(const std::vector<int>& allowed) {
  std::ifstream in("/proc/stat");
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  std::optional<CoreSample> s = coreTicksOf(text.str(), allowed);
  if (s) s->ownSeconds = ownCpuSeconds();
  return s;
}

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::optional<CoreSample> coreTicksOf(const std::string& procStat, const std::vector<int>& allowed) {
  CoreSample s;
  std::istringstream lines(procStat);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, 14, "procs_running ") == 0) {
      s.runningTasks = std::atoi(line.c_str() + 14);
      continue;
    }
    if (line.size() < 4 || line.compare(0, 3, "cpu") != 0 || line[3] < '0' || line[3] > '9') continue;
    std::istringstream fields(line.substr(3));
    int core = -1;
    if (!(fields >> core)) continue;
    ++s.machineCores;
    if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), core) == allowed.end()) continue;
    addCoreLine(fields, s);
  }
  if (s.cores == 0) return std::nullopt;
  return s;
}

std::optional<double> otherCoresBetween(const CoreSample& before, const CoreSample& after, double ticksPerSecond) {
  if (before.cores != after.cores || after.cores <= 0 || ticksPerSecond <= 0.0) return std::nullopt;
  const double all = static_cast<double>(after.allTicks - before.allTicks);
  if (all < 0.1 * ticksPerSecond * after.cores) return std::nullopt;
  const double busy = static_cast<double>(after.busyTicks - before.busyTicks);
  const double own = (after.ownSeconds - before.ownSeconds) * ticksPerSecond;
  const double others = after.cores * (busy - own) / all;
  return std::clamp(others, 0.0, static_cast<double>(after.cores));
}

int teamFor(int requested, int cores, double otherCores) {
  const int left = static_cast<int>(std::floor(cores - otherCores + 0.5));
  return std::clamp(left, 1, std::max(1, requested));
}

TeamSizer::TeamSizer(int requested, Probe probe, Clock clock, double ticksPerSecond)
    : requested_(std::max(1, requested)),
      team_(requested_),
      probe_(std::move(probe)),
      clock_(std::move(clock)),
      ticksPerSecond_(ticksPerSecond) {
  if (std::optional<CoreSample> s = probe_()) {
    last_ = *s;
    // The caller's own thread is one of the running ones. A few tasks may be
    // passing by: the first look, a fifth of a second on, mends the team.
    if (s->runningTasks >= 1 && s->cores == s->machineCores) {
      team_ = teamFor(requested_, s->cores, s->runningTasks - 1);
      if (team_ != requested_) omp_set_num_threads(team_);
    }
  }
  lastTime_ = clock_();
}

void TeamSizer::atStepStart() {
  const double now = clock_();
  // The first look comes soon, so a run started beside busy cores is sized
  // within its first steps; later ones once a second (a read of a small file).
  if (now - lastTime_ < (decided_ ? 1.0 : 0.2)) return;
  const std::optional<CoreSample> s = probe_();
  if (!s) return;
  const std::optional<double> others = otherCoresBetween(last_, *s, ticksPerSecond_);
  last_ = *s;
  lastTime_ = now;
  if (!others) return;
  decided_ = true;
  const int team = teamFor(requested_, s->cores, *others);
  if (team == team_) return;
  team_ = team;
  omp_set_num_threads(team);
}

bool programSizesTeams() { return std::getenv("OMP_DYNAMIC") == nullptr; }

std::unique_ptr<TeamSizer> TeamSizer::forThisProcess() {
  if (!programSizesTeams()) return nullptr;
  const int requested = omp_get_max_threads();
  const long ticks = sysconf(_SC_CLK_TCK);
  if (requested <= 1 || ticks <= 0) return nullptr;
  const std::vector<int> allowed = allowedCores();
  Probe probe = [allowed] { return sampleThisMachine(allowed); };
  if (!probe()) return nullptr;
  return std::make_unique<TeamSizer>(requested, std::move(probe), steadySeconds, static_cast<double>(ticks));
}

}  // namespace tarnu
