// One run at a time per control file and per folder it writes into: a second
// run stops before it writes into the first's files and names the first; a
// lock left by a process that died is taken over.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include <sys/file.h>
#include <unistd.h>

#include "app/background_run.h"
#include "app/run_lock.h"
#include "framework/errors.h"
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
    RunLock first(quiet, dir.file("basin.lock"), "basin.cntrl is being run already", "control file basin.cntrl");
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

// The example basin over its first day, in a folder of its own.
void exampleOverOneDay(const test::ScratchDir& dir) {
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  std::string text = test::readFile(dir.file("basin.cntrl"));
  test::replaceOnce(text, "\n31      end day", "\n1       end day");
  test::writeFile(dir.file("basin.cntrl"), text);
}

// Calibration and scenario runs are copies of one control file; a second
// run of the same outputs, under another name, from another folder or
// through a link, is seen while the first runs (stopped meanwhile, so that it
// is sure to be running) and stops before it writes there.
TEST(RunLock, ASecondRunWritingTheSameFoldersStopsWith14AndNamesTheFirst) {
  test::ScratchDir dir("folder_lock");
  exampleOverOneDay(dir);
  const std::string folder = fs::canonical(dir.path()).string();
  fs::copy_file(dir.file("basin.cntrl"), dir.file("copy.cntrl"));
  fs::create_symlink("basin.cntrl", dir.file("link.cntrl"));
  // Another working folder whose "out" is the first's, by a link; its grids and data are the first's too.
  test::ScratchDir other("folder_lock_other");
  for (const char* name : {"grids", "meteo", "out"}) fs::create_symlink(dir.file(name), other.file(name));
  fs::copy_file(dir.file("basin.cntrl"), other.file("basin.cntrl"));

  test::BackgroundRun first("", "basin.cntrl", dir.path().string());
  ASSERT_TRUE(first.waitFor("end of initialization reached...\n")) << first.output();
  first.signal(SIGSTOP);
  const std::string firstRun = "(process " + std::to_string(first.pid()) + ", started ";
  const std::string firstControlFile = ", control file " + folder + "/basin.cntrl): its lock file ";

  struct Case {
    const char* what;
    std::string args;
    std::string cwd;
    std::string held;  // the message's beginning
  };
  const Case cases[] = {
      {"a copy beside it", "copy.cntrl", dir.path().string(),
       "\nthe folder " + folder + ", where this run writes modell.log, is written by another run already "},
      {"a link to it", "link.cntrl", dir.path().string(),
       "\nthe folder " + folder + ", where this run writes modell.log, is written by another run already "},
      {"a copy in another folder, writing into the same outputs", "basin.cntrl", other.path().string(),
       "\nthe folder " + folder + "/out, where this run writes out/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const test::RunResult second = test::runProgram(c.args, c.cwd);
    EXPECT_EQ(second.exitCode, 14) << second.output;
    // The first file it would touch there names the folder: a part file the first run is writing, or a table.
    const std::size_t at = second.output.find(c.held);
    EXPECT_NE(second.output.find(", is written by another run already " + firstRun, at), std::string::npos)
        << second.output;
    ASSERT_NE(at, std::string::npos) << second.output;
    EXPECT_NE(second.output.find(firstControlFile, at), std::string::npos) << second.output;
    EXPECT_NE(second.output.find(" is held. A second run would write into the same files; this one stops.\n", at),
              std::string::npos);
    // Its own lock files went with it; the first's are still there.
    EXPECT_FALSE(fs::exists(dir.file("copy.lock")));
    EXPECT_FALSE(fs::exists(dir.file("link.lock")));
    EXPECT_FALSE(fs::exists(other.file("tarnuvcz.lock")));
    EXPECT_TRUE(fs::exists(dir.file("tarnuvcz.lock")));
  }
  first.signal(SIGCONT);
  EXPECT_EQ(first.wait(), 0) << first.output();
  // One run wrote the day's row, once; the locks went with it.
  EXPECT_EQ(test::statisticsRows(dir.file("out/temperature.sta")).size(), 1u);
  EXPECT_EQ(test::statisticsRows(dir.file("out/qgko.sta")).size(), 1u);
  for (const char* lock : {"basin.lock", "tarnuvcz.lock", "out/tarnuvcz.lock"})
    EXPECT_FALSE(fs::exists(dir.file(lock))) << lock;
}

// The errno that the stand-in lock call sets.
int lockError = 0;
int failingLock(int, int) {
  errno = lockError;
  return -1;
}

// Only EWOULDBLOCK says that another run holds the lock; a file system
// without locks (ENOLCK, EOPNOTSUPP, EINVAL) leaves the run unguarded with a
// warning, and no empty lock file behind.
TEST(RunLock, OnlyWouldBlockMeansHeld_OtherLockErrorsWarnAndGoOn) {
  test::ScratchDir dir("lock_errors");
  struct Case {
    int error;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {EWOULDBLOCK, 14, "\nout is written already: its lock file " + dir.file("a.lock") + " is held."},
      {ENOLCK, 0,
       "warning: the lock file " + dir.file("a.lock") + " cannot be locked (" + std::strerror(ENOLCK) +
           "): nothing keeps a second run from writing into this run's files\n"},
      {EOPNOTSUPP, 0, std::string(" cannot be locked (") + std::strerror(EOPNOTSUPP) + ")"},
      {EINVAL, 0, std::string(" cannot be locked (") + std::strerror(EINVAL) + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    lockError = c.error;
    std::ostringstream out;
    const auto lock = [&] { RunLock held(out, dir.file("a.lock"), "out is written already", "x", failingLock); };
    EXPECT_EQ(test::thrownCode(lock), c.code);
    EXPECT_NE(out.str().find(c.message), std::string::npos) << out.str();
    if (c.code == 0) {
      EXPECT_FALSE(fs::exists(dir.file("a.lock")));
    }
    fs::remove(dir.file("a.lock"));
  }
}

}  // namespace
}  // namespace tarnu
