// Both example basins over their first two days at 1, 2, 4 and 8 threads:
// every file a run writes is the same, byte for byte, at every thread count.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;

constexpr int kDays = 2;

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

// The example with `control` shortened to kDays, run at `threads` threads.
std::map<std::string, std::string> runAtThreads(const std::string& control, int threads) {
  test::ScratchDir dir("example_threads");
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  std::string text = test::readFile(dir.file(control));
  test::replaceOnce(text, "31      end day", std::to_string(kDays) + "       end day");
  test::writeFile(dir.file(control), text);
  const test::RunResult r = test::runProgramWithEnvironment(
      "OMP_WAIT_POLICY=passive OMP_NUM_THREADS=" + std::to_string(threads), control, dir.path().string());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return writtenFiles(dir.path());
}

TEST(ExampleThreads, EveryOutputFileIsTheSameAtOneTwoFourAndEightThreads) {
  for (const char* control : {"basin.cntrl", "full_basin.cntrl"}) {
    SCOPED_TRACE(control);
    const std::map<std::string, std::string> one = runAtThreads(control, 1);
    int results = 0;
    for (const auto& file : one) results += file.first.rfind("out", 0) == 0 ? 1 : 0;
    ASSERT_GT(results, 10) << "the run writes its grids and tables";
    for (int threads : {2, 4, 8}) {
      SCOPED_TRACE(threads);
      const std::map<std::string, std::string> other = runAtThreads(control, threads);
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
