// The locks that keep a second run from writing into the files of a first.
#include "app/run_lock.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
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

int lockOnce(LockCall lockCall, int fd) {
  int rc = 0;
  do rc = lockCall(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  return rc;
}

}  // namespace

std::string runLockPathFor(const std::string& controlFilePath) { return replaceExtension(controlFilePath, ".lock"); }

RunLock::RunLock(std::ostream& out, const std::string& path, const std::string& held, const std::string& holder,
                 LockCall lockCall)
    : path_(path) {
  if (lockCall == nullptr) lockCall = ::flock;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      out << "warning: the lock file " << path << " cannot be made (" << std::strerror(errno)
          << "): nothing keeps a second run from writing into this run's files\n";
      return;
    }
    if (lockOnce(lockCall, fd) != 0) {
      const int why = errno;
      if (why == EWOULDBLOCK) {
        const std::string first = contentOf(fd);
        ::close(fd);
        out << "\n" << held << (first.empty() ? std::string() : " (" + first + ")") << ": its lock file " << path
            << " is held. A second run would write into the same files; this one stops.\n";
        throwCode(kErrRunLocked);
      }
      // Locks do not work here: a lock file this call made is no one's.
      struct stat st {};
      const bool empty = ::fstat(fd, &st) == 0 && st.st_size == 0;
      ::close(fd);
      if (empty) ::unlink(path.c_str());
      out << "warning: the lock file " << path << " cannot be locked (" << std::strerror(why)
          << "): nothing keeps a second run from writing into this run's files\n";
      return;
    }
    if (!stillAt(fd, path)) {
      ::close(fd);
      continue;
    }
    const std::time_t now = std::time(nullptr);
    char when[64] = "";
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    const std::string text = "process " + std::to_string(static_cast<long>(::getpid())) + ", started " + when +
                             (holder.empty() ? std::string() : ", " + holder) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      out << "warning: the lock file " << path << " does not name this run's process\n";
    fd_ = fd;
    return;
  }
  out << "warning: the lock file " << path << " keeps changing: this run is unguarded\n";
}

RunLock::~RunLock() {
  if (fd_ < 0) return;
  // Removed while still held, so that no run can take the lock of a removed file.
  ::unlink(path_.c_str());
  ::close(fd_);
}

OutputFolderLocks::OutputFolderLocks(const std::string& controlFilePath) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(controlFilePath, ec);
  holder_ = "control file " + (ec ? controlFilePath : absolute.lexically_normal().string());
}

void OutputFolderLocks::claim(const std::string& filePath, std::ostream& out) {
  const std::lock_guard<std::mutex> guard(mutex_);
  std::string named = std::filesystem::path(filePath).parent_path().string();
  if (named.empty()) named = ".";
  if (named_.count(named) != 0) return;
  char resolved[PATH_MAX];
  // A folder that is not there yet is claimed when a file in it is next opened.
  if (::realpath(named.c_str(), resolved) == nullptr) return;
  const std::string folder = resolved;
  if (locks_.count(folder) == 0) {
    const std::string lockPath = (std::filesystem::path(folder) / kFolderLockName).string();
    const std::string held = "the folder " + folder + ", where this run writes " + filePath +
                             ", is written by another run already";
    locks_.emplace(folder, std::make_unique<RunLock>(out, lockPath, held, holder_));
  }
  named_.insert(named);
}

}  // namespace tarnu
