// The lock that keeps a second run of one control file from writing into the first's files.
#include "app/run_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/errors.h"
#include "framework/paths.h"

namespace tarnu {

namespace {

std::string contentOf(int fd) {
  std::string text;
  char buffer[256];
  ssize_t n = 0;
  if (::lseek(fd, 0, SEEK_SET) != 0) return text;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < 1024) text.append(buffer, static_cast<std::size_t>(n));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// True when fd is still the file at path: a run ending meanwhile removes the
// file it held, and a lock on the removed file would guard nothing.
bool stillAt(int fd, const std::string& path) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

std::string runLockPathFor(const std::string& controlFilePath) { return replaceExtension(controlFilePath, ".lock"); }

RunLock::RunLock(std::ostream& out, const std::string& path, const std::string& controlFilePath) : path_(path) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      out << "warning: the lock file " << path << " cannot be made (" << std::strerror(errno)
          << "): nothing keeps a second run of " << controlFilePath << " from writing into this run's files\n";
      return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const std::string holder = contentOf(fd);
      ::close(fd);
      out << "\n" << controlFilePath << " is being run already"
          << (holder.empty() ? std::string() : " (" + holder + ")") << ": its lock file " << path
          << " is held. A second run would write into the same files; this one stops.\n";
      throwCode(kErrRunLocked);
    }
    if (!stillAt(fd, path)) {
      ::close(fd);
      continue;
    }
    char text[160];
    const std::time_t now = std::time(nullptr);
    char when[64] = "";
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    const int n = std::snprintf(text, sizeof text, "process %ld, started %s\n", static_cast<long>(::getpid()), when);
    if (::ftruncate(fd, 0) != 0 || ::write(fd, text, static_cast<std::size_t>(n)) != n)
      out << "warning: the lock file " << path << " does not name this run's process\n";
    fd_ = fd;
    return;
  }
  out << "warning: the lock file " << path << " keeps changing: this run of " << controlFilePath << " is unguarded\n";
}

RunLock::~RunLock() {
  if (fd_ < 0) return;
  // Removed while still held, so that no run can take the lock of a removed file.
  ::unlink(path_.c_str());
  ::close(fd_);
}

}  // namespace tarnu
