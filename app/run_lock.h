// Runs that would write into each other's files: a lock beside the control
// file, and one in every folder the run writes into (modell.log's among them),
// held from the start of the run until its application is deleted.
#pragma once

#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "framework/output_folders.h"

namespace tarnu {

// Another process runs the same control file, or writes into the same folder (its lock is held).
inline constexpr int kErrRunLocked = 14;

// The lock file of a control file: beside it, with the extension ".lock"
// (the same for every control file that shares the copy "*.$$$").
std::string runLockPathFor(const std::string& controlFilePath);

// The lock file of a folder the run writes into.
inline constexpr char kFolderLockName[] = "tarnuvcz.lock";

// The call that locks an open file: flock, unless a test stands in for a file system.
using LockCall = int (*)(int fd, int operation);

// Holds the lock on `path` (flock, so a process that dies releases it and the
// next run takes the file over); the file names the holder: its process, its
// start and `holder` (the run's control file). When another process holds it
// (the lock call says EWOULDBLOCK): prints `held` and who holds it, throws 14.
// A lock file that cannot be made, or a lock call failing otherwise (a file
// system without locks), leaves the run unguarded, with a warning.
class RunLock {
public:
  RunLock(std::ostream& out, const std::string& path, const std::string& held, const std::string& holder,
          LockCall lockCall = nullptr);
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

private:
  int fd_ = -1;
  std::string path_;
};

// The folders of one run: each claimed folder, resolved (symbolic links and
// relative names), holds a lock of this run, so that two runs that name one
// folder differently are seen to share it.
class OutputFolderLocks : public OutputFolderClaims {
public:
  // controlFilePath names this run to the others.
  explicit OutputFolderLocks(const std::string& controlFilePath);
  void claim(const std::string& filePath, std::ostream& out) override;
  // What the lock files of this run say besides its process: its control file.
  const std::string& holder() const { return holder_; }

private:
  std::mutex mutex_;
  std::string holder_;
  std::set<std::string> named_;  // folders as the files name them, already claimed
  std::map<std::string, std::unique_ptr<RunLock>> locks_;  // by resolved folder
};

}  // namespace tarnu
