// Scratch folders, file helpers and program runs for the tests.
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "framework/errors.h"
#include "framework/state_cells.h"
#include "framework/state_file.h"
#include "support/state_cells_records.h"

namespace tarnu::test {

namespace fs = std::filesystem;

ScratchDir::ScratchDir(const std::string& tag) {
  static std::atomic<int> counter{0};
  // The process id keeps apart test processes that run side by side, the counter the folders of
  // one process: tag "module" in process 812 gives tarnu_module_812_0, then tarnu_module_812_1.
  path_ = fs::temp_directory_path() /
          ("tarnu_" + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  // A process id can come round again, so a folder left under this name is emptied out first.
  fs::remove_all(path_);
  fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The overload with an error code does not throw when a file cannot be removed; an exception
  // leaving a destructor would end the test process.
  fs::remove_all(path_, ec);
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot write " + path);
  f << content;
}

void replaceOnce(std::string& text, const std::string& from, const std::string& to) {
  const std::size_t p = text.find(from);
  ASSERT_NE(p, std::string::npos) << from;
  text.replace(p, from.size(), to);
}

void blankStationRow(const std::string& path, const std::string& date, const std::string& value) {
  std::string text = test::readFile(path);
  // The line break before and the blank after the date pin it to a whole row start: "2014 5 7 1"
  // does not match the row of "2014 5 7 12". The first line of the file is never matched.
  const std::size_t at = text.find("\n" + date + " ");
  ASSERT_NE(at, std::string::npos) << path;
  const std::size_t end = text.find('\n', at + 1);
  std::istringstream words(text.substr(at + 1, end - at - 1));
  std::string w, row;
  // The four date words stay, each later word becomes `value`; runs of blanks shrink to one.
  for (int k = 0; words >> w; ++k) row += (k == 0 ? "" : " ") + (k < 4 ? w : value);
  text.replace(at + 1, end - at - 1, row);
  test::writeFile(path, text);
}

void replaceSection(std::string& text, const std::string& header, const std::string& section) {
  const std::size_t p = text.find(header + "\n");
  ASSERT_NE(p, std::string::npos) << header;
  const std::size_t next = text.find("\n[", p);
  // The cut takes the line break before the next "[" with it, so `section` must end with its own,
  // or the next header would join its last line.
  const std::size_t end = next == std::string::npos ? text.size() : next + 1;
  text.replace(p, end - p, section);
}

// A file that cannot be opened reads as an empty string, without an error.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::vector<double>> statisticsRows(const std::string& path) {
  std::istringstream in(readFile(path));
  std::string line;
  std::vector<std::vector<double>> rows;
  for (int i = 0; std::getline(in, line); ++i) {
    if (i < 3) continue;
    std::istringstream words(line);
    std::vector<double> row;
    // Reading stops at the first word that is no number, so such a row comes out shorter, and a
    // blank line gives an empty row.
    for (double v = 0.0; words >> v;) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

// Tests run side by side, more threads than cores: the program's OpenMP
// threads sleep while they wait instead of spinning, or a team spends its
// time waiting for the one thread another test keeps off its core.
constexpr const char kWaitPolicy[] = "OMP_WAIT_POLICY=passive ";

RunResult runProgram(const std::string& args, const std::string& cwd, const std::string& input) {
  return runProgramWithEnvironment(kWaitPolicy, args, cwd, input);
}

RunResult runProgramWithEnvironment(const std::string& environment, const std::string& args, const std::string& cwd,
                                    const std::string& input) {
  const std::string inputFile = (fs::path(cwd) / ".stdin").string();
  writeFile(inputFile, input);
  // `args` stays unquoted, so the shell splits it into words.
  const std::string cmd =
      "cd '" + cwd + "' && " + environment + " '" TARNU_BINARY "' " + args + " < '" + inputFile + "' 2>&1";
  RunResult r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int status = ::pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

RunResult runProgramWithin(int seconds, const std::string& args, const std::string& cwd) {
  // The time limit rides in the environment text, which stands right before the binary: 30 seconds
  // give "OMP_WAIT_POLICY=passive timeout -k 10 30" and then the program.
  return runProgramWithEnvironment(std::string(kWaitPolicy) + "timeout -k 10 " + std::to_string(seconds), args, cwd);
}

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

void setLimit(int resource, long long bytes) {
  if (bytes < 0) return;
  // Soft and hard limit are both set, which suits only a process that need not raise them again,
  // here the forked child.
  const rlimit r{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  ::setrlimit(resource, &r);
}

}  // namespace

FileSizeLimit::FileSizeLimit(long long bytes) {
  rlimit r{};
  ::getrlimit(RLIMIT_FSIZE, &r);
  oldSoft_ = r.rlim_cur;
  oldAction_ = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit drops; the hard one stays, so that the destructor may raise the soft one
  // again. The signal is already ignored by now.
  r.rlim_cur = static_cast<rlim_t>(bytes);
  ::setrlimit(RLIMIT_FSIZE, &r);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit r{};
  ::getrlimit(RLIMIT_FSIZE, &r);
  r.rlim_cur = static_cast<rlim_t>(oldSoft_);
  ::setrlimit(RLIMIT_FSIZE, &r);
  // The old action returns only after the old limit is back.
  std::signal(SIGXFSZ, oldAction_);
}

RunResult runProgramLimited(const std::string& args, const std::string& cwd, const RunLimits& limits) {
  const std::string cmd = "cd '" + cwd + "' && " + kWaitPolicy + "'" TARNU_BINARY "' " + args + " < /dev/null 2>&1";
  RunResult r;
  int fds[2];
  if (::pipe(fds) != 0) return r;
  // The limits are set in the child, so the test process keeps its own; the shell and the program
  // inherit them.
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    // A write beyond the file-size limit then fails with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    setLimit(RLIMIT_FSIZE, limits.fileSizeBytes);
    if (!kSanitized) setLimit(RLIMIT_AS, limits.addressSpaceBytes);
    ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  char buf[4096];
  // Reading to the end comes before the wait: a child blocked on a full pipe would never exit. The
  // end is seen only because the parent has closed its own writing end.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) r.output.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string dataPath(const std::string& relative) { return std::string(TARNU_TEST_DATA) + "/" + relative; }

// Exceptions of other types pass through to the caller.
int thrownCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const ModelError& e) {
    return e.code();
  }
  return 0;
}

std::string withoutStateChecksum(const std::string& state) {
  const std::size_t at = state.find("\n[state text] ");
  if (at == std::string::npos) return state;
  const std::size_t end = state.find('\n', at + 1);
  // The line goes with its line break: "a\n[state text] 1f\nb\n" becomes "a\nb\n".
  return state.substr(0, at + 1) + (end == std::string::npos ? std::string() : state.substr(end + 1));
}

void closeUnitState(const StateCellFiles& cells, const std::string& path, std::FILE* blocks) {
  std::string text;
  std::rewind(blocks);
  for (int c = 0; (c = std::fgetc(blocks)) != EOF;) text.push_back(static_cast<char>(c));
  const std::string part = statePartPath(path);
  ASSERT_TRUE(beginStateFile(part));
  // Writing truncates the file, so the text already in it is read back and put before the blocks.
  writeFile(part, readFile(part) + text);
  ASSERT_TRUE(closeStateFile(part, path, ModelDate{24, 5, 5, 2014}, writtenRecords(cells)));
}

}  // namespace tarnu::test
