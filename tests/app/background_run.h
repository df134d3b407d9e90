// A run of the tarnuvcz binary in the background, for tests that act while it runs:
// started in a folder, watched for a line, signalled, awaited.
#pragma once

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/test_support.h"

namespace tarnu::test {

class BackgroundRun {
public:
  // prefix: shell words before the binary ("env -u X", the dynamic loader); standard input from /dev/null.
  BackgroundRun(const std::string& prefix, const std::string& args, const std::string& cwd)
      : outputPath_(cwd + "/.background_output") {
    const std::string cmd = "exec " + prefix + " '" TARNU_BINARY "' " + args;
    pid_ = ::fork();
    if (pid_ == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~BackgroundRun() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  // The process id of the run (the shell execs the binary, which restarts in the same process).
  pid_t pid() const { return pid_; }
  std::string output() const { return readFile(outputPath_); }

  // Waits until the output holds `text`; false when the run ends first (or after ten minutes, a hung run).
  bool waitFor(const std::string& text) {
    for (int i = 0; i < 60000; ++i) {
      if (output().find(text) != std::string::npos) return true;
      if (reaped_ || reap(WNOHANG)) return output().find(text) != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void signal(int sig) const { ::kill(pid_, sig); }
  // The exit code, or -1 when a signal ended the run.
  int wait() {
    if (!reaped_ && !reap(0)) return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

private:
  bool reap(int options) {
    int status = 0;
    if (::waitpid(pid_, &status, options) != pid_) return false;
    status_ = status;
    reaped_ = true;
    return true;
  }

  std::string outputPath_;
  pid_t pid_ = -1;
  int status_ = 0;
  bool reaped_ = false;
};

}  // namespace tarnu::test
