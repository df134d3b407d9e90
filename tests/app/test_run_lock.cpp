// One run at a time per control file: a second run of a control file that
// is being run stops before it writes anything and names the first; a lock
// left by a process that died is taken over.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include <unistd.h>

#include "app/run_lock.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;

// What a folder holds, names only (without the standard input that runProgram feeds).
std::set<std::string> listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.path().filename() != ".stdin") names.insert(e.path().lexically_relative(folder).string());
  return names;
}

TEST(RunLock, ASecondRunOfOneControlFileStopsBeforeWritingAndNamesTheFirst) {
  test::ScratchDir dir("run_lock");
  fs::copy(test::dataPath("app/tiny_basin"), dir.path(), fs::copy_options::recursive);
  std::set<std::string> expected = listing(dir.path());
  expected.insert("basin.lock");
  {
    // This process is the first run: it holds the lock of basin.cntrl.
    std::ostringstream quiet;
    RunLock first(quiet, dir.file("basin.lock"), "basin.cntrl");
    const std::string held = test::readFile(dir.file("basin.lock"));
    EXPECT_EQ(held.rfind("process " + std::to_string(::getpid()) + ", started ", 0), 0u) << held;

    const test::RunResult second = test::runProgram("basin.cntrl", dir.path().string());
    EXPECT_EQ(second.exitCode, 14) << second.output;
    EXPECT_NE(second.output.find("\nbasin.cntrl is being run already (" + held.substr(0, held.size() - 1) +
                                 "): its lock file basin.lock is held. A second run would write into the same "
                                 "files; this one stops.\n"),
              std::string::npos)
        << second.output;
    EXPECT_NE(second.output.find("Program aborted with exit code 14\n"), std::string::npos);
    // Not the control-file copy, not a statistics row, not a log line: only the lock, still the first's.
    EXPECT_EQ(listing(dir.path()), expected);
    EXPECT_EQ(test::readFile(dir.file("basin.lock")), held);
  }
  EXPECT_FALSE(fs::exists(dir.file("basin.lock")));

  // A lock file whose process died (no one holds it): the run takes it over, and removes it at its end.
  test::writeFile(dir.file("basin.lock"), "process 999999999, started 2026-01-01 00:00:00\n");
  const test::RunResult run = test::runProgram("basin.cntrl", dir.path().string());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_FALSE(fs::exists(dir.file("basin.lock")));
  // One run, one row a day.
  EXPECT_EQ(test::statisticsRows(dir.file("out/temperature.sta")).size(), 5u);
}

}  // namespace
}  // namespace tarnu
