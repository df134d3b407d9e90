// The team of threads per step: the cores other processes leave, from the
// machine's core times. (That a team changing between steps keeps the
// results is checked with the example basins, in test_example_threads.cpp.)
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/team_size.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;

// Four cores: user nice system idle iowait irq softirq steal guest guest_nice.
constexpr const char kProcStat[] =
    "cpu  400 0 40 800 8 0 4 0 0 0\n"
    "cpu0 100 0 10 200 2 0 1 0 0 0\n"
    "cpu1 100 0 10 200 2 0 1 0 0 0\n"
    "cpu2 100 0 10 200 2 0 1 0 0 0\n"
    "cpu3 100 0 10 200 2 0 1 3 0 0\n"
    "intr 12345 0 0\n"
    "ctxt 999\n"
    "procs_running 3\n";

TEST(TeamSize, CoreLinesCountOnlyTheCoresTheProcessMayRunOn) {
  const std::optional<CoreSample> all = coreTicksOf(kProcStat, {});
  ASSERT_TRUE(all);
  EXPECT_EQ(all->cores, 4);
  EXPECT_EQ(all->busyTicks, 4 * 111 + 3);  // steal is busy; the "cpu" total line is not a core
  EXPECT_EQ(all->allTicks, 4 * 313 + 3);
  EXPECT_EQ(all->machineCores, 4);
  EXPECT_EQ(all->runningTasks, 3);
  const std::optional<CoreSample> two = coreTicksOf(kProcStat, {1, 3, 7});
  ASSERT_TRUE(two);
  EXPECT_EQ(two->cores, 2);
  EXPECT_EQ(two->busyTicks, 111 + 114);
  EXPECT_EQ(two->machineCores, 4);
  EXPECT_FALSE(coreTicksOf(kProcStat, {5}));
  EXPECT_FALSE(coreTicksOf("cpu  1 2 3 4\nintr 5\n", {}));
  EXPECT_EQ(coreTicksOf("cpu0 1 2 3 4\n", {})->runningTasks, -1) << "no count of running tasks";
}

TEST(TeamSize, OthersAreTheBusyTimeLessTheProcessesOwn) {
  const double hz = 100.0;
  CoreSample a{1000, 8000, 5.0, 8};
  struct Case {
    std::int64_t busy, all;
    double own;
    double others;  // no value: -1
  } cases[] = {
      {400, 800, 0.0, 4.0},  // one second on 8 cores, 4 kept busy by others
      {400, 800, 4.0, 0.0},  // all of it the process's own threads
      {700, 800, 3.0, 4.0},  // 3 cores of its own beside 4 of others
      {100, 800, 2.0, 0.0},  // own time read a little ahead of the ticks: never below 0
      {800, 800, 0.0, 8.0},
      {50, 60, 0.0, -1},     // under a tenth of a second a core: too short to say
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.busy);
    const CoreSample b{a.busyTicks + c.busy, a.allTicks + c.all, a.ownSeconds + c.own, 8};
    const std::optional<double> others = otherCoresBetween(a, b, hz);
    if (c.others < 0) {
      EXPECT_FALSE(others);
    } else {
      ASSERT_TRUE(others);
      EXPECT_NEAR(*others, c.others, 1e-12);
    }
  }
  CoreSample fewer = a;
  fewer.cores = 6;
  fewer.allTicks += 6000;
  EXPECT_FALSE(otherCoresBetween(a, fewer, hz)) << "the cores counted changed";
}

TEST(TeamSize, TeamIsTheCoresLeftWithinOneAndTheTeamAskedFor) {
  struct Case {
    int requested, cores;
    double others;
    int team;
  } cases[] = {
      {8, 8, 0.0, 8}, {8, 8, 0.3, 8}, {8, 8, 0.6, 7}, {8, 8, 4.05, 4}, {8, 8, 3.9, 4},
      {8, 8, 8.0, 1}, {4, 8, 0.0, 4}, {4, 8, 5.0, 3}, {8, 2, 0.0, 2},  // never more than the cores
      {1, 8, 0.0, 1}, {0, 8, 0.0, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(teamFor(c.requested, c.cores, c.others), c.team)
        << c.requested << " asked on " << c.cores << " cores beside " << c.others;
}

// A sizer on a scripted machine of 8 cores: each sample adds one second of ticks.
struct ScriptedMachine {
  double now = 0.0;
  CoreSample at{0, 0, 0.0, 8};
  int samples = 0;
  std::optional<CoreSample> sample() {
    ++samples;
    return at;
  }
  void advance(double seconds, double others, double own) {
    now += seconds;
    at.busyTicks += static_cast<std::int64_t>(100.0 * seconds * (others + own));
    at.allTicks += static_cast<std::int64_t>(100.0 * seconds * 8);
    at.ownSeconds += seconds * own;
  }
};

struct Threads {
  int before = omp_get_max_threads();
  ~Threads() { omp_set_num_threads(before); }
};

TEST(TeamSize, SizerFollowsTheOtherProcessesOnceASecond) {
  Threads keep;
  omp_set_num_threads(8);
  ScriptedMachine m;
  TeamSizer sizer(8, [&] { return m.sample(); }, [&] { return m.now; }, 100.0);
  EXPECT_EQ(m.samples, 1) << "the first sample is taken when the sizer is made";

  m.advance(0.1, 4.0, 1.0);  // set-up: others hold 4 cores
  sizer.atStepStart();
  EXPECT_EQ(m.samples, 1) << "no look before a fifth of a second";
  EXPECT_EQ(sizer.team(), 8);
  m.advance(0.2, 4.0, 1.0);
  sizer.atStepStart();
  EXPECT_EQ(sizer.team(), 4);
  EXPECT_EQ(omp_get_max_threads(), 4) << "the coming regions get the team";

  m.advance(0.5, 0.0, 4.0);  // the others end
  sizer.atStepStart();
  EXPECT_EQ(sizer.team(), 4) << "after the first look, once a second";
  m.advance(0.6, 0.0, 4.0);
  sizer.atStepStart();
  EXPECT_EQ(sizer.team(), 8);
  EXPECT_EQ(omp_get_max_threads(), 8);

  m.advance(1.0, 7.5, 0.5);  // the machine all but full: one thread still
  sizer.atStepStart();
  EXPECT_EQ(sizer.team(), 1);
  EXPECT_EQ(omp_get_max_threads(), 1);
}

TEST(TeamSize, TasksRunningAtTheStartGiveTheFirstTeamWhenEveryCoreIsTheProcesss) {
  Threads keep;
  struct Case {
    int machineCores, runningTasks, team;
  } cases[] = {
      {8, 5, 4},   // 4 busy others beside the caller's own thread
      {8, 1, 8},   // only the caller
      {8, 30, 1},  // a full machine
      {8, -1, 8},  // no count
      {16, 5, 8},  // 8 of 16 cores its own: the others may run on the other 8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runningTasks);
    omp_set_num_threads(8);
    const CoreSample start{0, 0, 0.0, 8, c.machineCores, c.runningTasks};
    TeamSizer sizer(8, [&] { return std::optional(start); }, [] { return 0.0; }, 100.0);
    EXPECT_EQ(sizer.team(), c.team);
    EXPECT_EQ(omp_get_max_threads(), c.team);
  }
}

TEST(TeamSize, SizerKeepsItsTeamWhenTheMachineCannotBeRead) {
  Threads keep;
  omp_set_num_threads(6);
  double now = 0.0;
  int calls = 0;
  const auto probe = [&]() -> std::optional<CoreSample> {
    if (++calls > 1) return std::nullopt;
    return CoreSample{0, 0, 0.0, 8};
  };
  TeamSizer sizer(6, probe, [&] { return now; }, 100.0);
  for (int k = 0; k < 5; ++k) {
    now += 1.5;
    sizer.atStepStart();
  }
  EXPECT_EQ(sizer.team(), 6);
  EXPECT_EQ(omp_get_max_threads(), 6);
}

TEST(TeamSize, UsersOmpDynamicTurnsTheSizerOff) {
  Threads keep;
  omp_set_num_threads(4);
  const char* before = std::getenv("OMP_DYNAMIC");
  const std::string saved = before ? before : "";
  for (const char* value : {"false", "true"}) {
    ::setenv("OMP_DYNAMIC", value, 1);
    EXPECT_EQ(TeamSizer::forThisProcess(), nullptr) << value;
  }
  ::unsetenv("OMP_DYNAMIC");
  const std::unique_ptr<TeamSizer> own = TeamSizer::forThisProcess();
  if (fs::exists("/proc/stat")) {
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->requested(), 4);
  }
  omp_set_num_threads(1);
  EXPECT_EQ(TeamSizer::forThisProcess(), nullptr) << "one thread asked for: nothing to size";
  if (before) ::setenv("OMP_DYNAMIC", saved.c_str(), 1);
}

}  // namespace
}  // namespace tarnu
