// Both example basins over their first day and the first hours of the second
// (past the end of a day and into the next day's sunlit steps) at 1, 2, 4 and
// 8 threads, and with a team that changes from step to step (as it does when
// the program sizes its team to a shared machine): every file a run writes is
// the same, byte for byte, in every case.
#include <gtest/gtest.h>
#include <omp.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/modapuzr.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;

// The run ends on 2 May at 8 h.
constexpr int kEndDay = 2, kEndHour = 8;

// The files below `folder` by their relative path, with their contents; the
// log is left out (its lines carry the time of day).
std::map<std::string, std::string> writtenFiles(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    const std::string name = fs::relative(e.path(), folder).string();
    if (name == "modell.log" || name == ".stdin") continue;
    files[name] = test::readFile(e.path().string());
  }
  return files;
}

// A copy of the examples with `control` shortened to end on kEndDay at kEndHour.
void copyShortExample(const test::ScratchDir& dir, const std::string& control) {
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  std::string text = test::readFile(dir.file(control));
  test::replaceOnce(text, "31      end day", std::to_string(kEndDay) + "       end day");
  test::replaceOnce(text, "24      end hour", std::to_string(kEndHour) + "       end hour");
  test::writeFile(dir.file(control), text);
}

// The shortened example `control`, run at `threads` threads
// (a team that stays: OMP_DYNAMIC keeps the program from sizing it).
std::map<std::string, std::string> runAtThreads(const std::string& control, int threads) {
  test::ScratchDir dir("example_threads");
  copyShortExample(dir, control);
  const test::RunResult r = test::runProgramWithEnvironment(
      "OMP_WAIT_POLICY=passive OMP_DYNAMIC=false OMP_NUM_THREADS=" + std::to_string(threads), control,
      dir.path().string());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return writtenFiles(dir.path());
}

// The same, run in this process with the team of each step taken in turn
// from `teams`, the set-up with the first: nothing a module keeps from one
// step to the next may depend on the team it ran with, and a team larger than
// the set-up's must find per-thread room (the program's set-up may run on
// fewer threads than its steps when other processes hold cores at its start).
std::map<std::string, std::string> runWithTeams(const std::string& control, const std::vector<int>& teams) {
  const int threadsBefore = omp_get_max_threads();
  test::ScratchDir dir("example_teams");
  copyShortExample(dir, control);
  {
    test::InFolder here(dir.path());
    std::ostringstream out;
    char arg0[] = "tarnuvcz";
    std::string name = control;
    char* argv[] = {arg0, name.data(), nullptr};
    omp_set_num_threads(teams.front());
    std::unique_ptr<ModellApplication> app;
    const int built = test::thrownCode([&] { app = std::make_unique<ModellApplication>(out, 2, argv, 1); });
    EXPECT_EQ(built, 0) << out.str();
    std::size_t step = 0;
    if (built == 0) {
      app->stepObserver = [&] { omp_set_num_threads(teams[++step % teams.size()]); };
      int ran = -1;
      EXPECT_EQ(test::thrownCode([&] { ran = app->run(); }), 0) << out.str();
      EXPECT_EQ(ran, 0);
      app->ClearMemory();
    }
    EXPECT_GT(step, teams.size()) << "the team changed between steps";
  }
  omp_set_num_threads(threadsBefore);
  return writtenFiles(dir.path());
}

TEST(ExampleThreads, EveryOutputFileIsTheSameAtOneTwoFourAndEightThreadsAndWithATeamChangingEveryStep) {
  for (const char* control : {"basin.cntrl", "full_basin.cntrl"}) {
    SCOPED_TRACE(control);
    const std::map<std::string, std::string> one = runAtThreads(control, 1);
    int results = 0;
    for (const auto& file : one) results += file.first.rfind("out", 0) == 0 ? 1 : 0;
    ASSERT_GT(results, 10) << "the run writes its grids and tables";
    for (int threads : {2, 4, 8, 0}) {
      SCOPED_TRACE(threads == 0 ? std::string("team changing every step") : std::to_string(threads));
      const std::map<std::string, std::string> other =
          threads == 0 ? runWithTeams(control, {2, 8, 3, 1, 5, 8, 4}) : runAtThreads(control, threads);
      ASSERT_EQ(other.size(), one.size());
      for (const auto& [name, contents] : one) {
        const auto it = other.find(name);
        ASSERT_NE(it, other.end()) << name;
        EXPECT_TRUE(it->second == contents) << name << " differs from the run at one thread";
      }
    }
  }
}

}  // namespace
}  // namespace tarnu
