// Helpers shared by the tests: scratch folders, files and runs of the program.
#pragma once

#include <filesystem>
#include <functional>
#include <cstdio>
#include <string>
#include <vector>

namespace tarnu {
class StateCellFiles;
}

namespace tarnu::test {

// A fresh empty folder below the system's temporary folder, removed at destruction.
class ScratchDir {
public:
  explicit ScratchDir(const std::string& tag);
  ~ScratchDir();
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
  std::filesystem::path path_;
};

// Makes `p` the working directory while it lives, for code that writes into the working directory.
class InFolder {
public:
  explicit InFolder(const std::filesystem::path& p) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(p);
  }
  ~InFolder() { std::filesystem::current_path(old_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

private:
  std::filesystem::path old_;
};

void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);
// Replaces the first occurrence of `from` in text; a test failure when there is none.
void replaceOnce(std::string& text, const std::string& from, const std::string& to);
// Every station's value in the row of `date` ("2014 5 7 1") of a station file replaced by `value`.
void blankStationRow(const std::string& path, const std::string& date, const std::string& value);
// Replaces the section `header` of a control-file text, from its header line up
// to the next section's header, by `section`; a test failure when it is missing.
void replaceSection(std::string& text, const std::string& header, const std::string& section);

struct RunResult {
  int exitCode = -1;
  std::string output;  // standard output and standard error together
};

// Runs the tarnuvcz binary with the arguments in folder `cwd`, feeding `input` on standard input.
RunResult runProgram(const std::string& args, const std::string& cwd, const std::string& input = "");

// runProgram with `environment` (shell words such as "env -u X Y=1") before the
// binary in place of the sleeping waits that runProgram gives the program.
RunResult runProgramWithEnvironment(const std::string& environment, const std::string& args, const std::string& cwd,
                                    const std::string& input = "");

// runProgram ended after `seconds` (killed 10 s later if it goes on): a run
// that hangs then fails its test with kRunOutOfTime instead of blocking the suite.
inline constexpr int kRunOutOfTime = 124;
RunResult runProgramWithin(int seconds, const std::string& args, const std::string& cwd);

// The code of the ModelError a call throws; 0 when it returns.
int thrownCode(const std::function<void()>& f);

// One row of a table of faulty inputs: what it shows, the input, the code
// the run must stop with and a text the console must hold.
struct FaultCase {
  const char* what;
  std::string input;
  int code;
  std::string message;
};

// Limits of the process that runs the program; a value below 0 leaves that limit as it is.
struct RunLimits {
  long long fileSizeBytes = -1;      // largest file the program may write; a larger write fails (a full disk)
  long long addressSpaceBytes = -1;  // largest address space; an allocation beyond it fails
};

// runProgram under the limits. The address-space limit is left out in
// sanitizer builds, whose shadow memory needs more than any useful limit.
RunResult runProgramLimited(const std::string& args, const std::string& cwd, const RunLimits& limits);

// While it lives, this process cannot write a file beyond `bytes`: a write
// there fails with EFBIG, as on a full disk (SIGXFSZ is ignored meanwhile).
class FileSizeLimit {
public:
  explicit FileSizeLimit(long long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
  unsigned long long oldSoft_ = 0;
  void (*oldAction_)(int) = nullptr;
};

// The rows of a statistics table after its three header lines: year, month,
// day, hour and the values, as numbers.
std::vector<std::vector<double>> statisticsRows(const std::string& path);

// Path of a fixture below tests/data.
std::string dataPath(const std::string& relative);

// Closes the state file `path` of a unit test as a run closes it: the text
// written to `blocks` (rewound and read whole), then the closing part, which
// lists the per-cell arrays that `cells` wrote.
void closeUnitState(const StateCellFiles& cells, const std::string& path, std::FILE* blocks);

// A state file's text without the checksum of its blocks: as the release
// before the checksum wrote it, so that a test may take out or change a block
// and see what the readers of the blocks do with it.
std::string withoutStateChecksum(const std::string& state);

}  // namespace tarnu::test
