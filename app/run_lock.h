// One run at a time per control file: a lock beside the control file that
// the run holds from its start until its application is deleted.
#pragma once

#include <ostream>
#include <string>

namespace tarnu {

// Another process runs the same control file (its lock is held).
inline constexpr int kErrRunLocked = 14;

// The lock file of a control file: beside it, with the extension ".lock"
// (the same for every control file that shares the copy "*.$$$").
std::string runLockPathFor(const std::string& controlFilePath);

// Holds the lock on `path` (flock, so a process that dies releases it and
// the next run takes the file over); the file names the holder's process.
// When another process holds it: prints who and since when, throws 14. A lock
// file that cannot be made leaves the run unguarded, with a warning.
class RunLock {
public:
  RunLock(std::ostream& out, const std::string& path, const std::string& controlFilePath);
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace tarnu
