// The files that make up the state a later run continues from, held back
// under their part names until the whole set is written, then put in place
// together with the state file last.
#pragma once

#include <string>
#include <vector>

namespace tarnu {

// Files written completely under "<target>.part" and not yet renamed. Once
// holding (from the last step of a run), the grid writers leave each
// finished file here in place of renaming it at once; commit() then renames
// every one, the state file last, so that its rename is the point at which
// the new state replaces the old one. A rename that fails undoes the ones
// before it, so that a run whose state cannot be put in place leaves the
// previous set whole. Whatever is still held when this goes is removed.
class StagedFiles {
public:
  StagedFiles() = default;
  ~StagedFiles() { discard(); }
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;
  // Moved, the held files go with the new owner.
  StagedFiles(StagedFiles&& other) noexcept { take(other); }
  StagedFiles& operator=(StagedFiles&& other) noexcept {
    if (this != &other) {
      discard();
      take(other);
    }
    return *this;
  }

  // Holding starts only for an owner that commits (a run: finishStateFile);
  // a pool without one writes every file in place at once.
  void expectCommit() { committing_ = true; }
  void hold() { holding_ = committing_; }
  bool holding() const { return holding_; }
  // A finished part file of target, written under the name `name` (a link
  // to target, or target itself); a later one of the same target replaces it.
  void add(const std::string& part, const std::string& target, const std::string& name);
  // The part file that holds the new content of the file named `name`, or name itself.
  std::string writtenPathOf(const std::string& name) const;

  // Renames every held file into place, then statePart to statePath (none
  // when statePath is empty); false, with errno and failedPath() telling
  // why, when a rename fails: then the earlier ones are undone as far as
  // the file system lets, and every part file is removed.
  bool commit(const std::string& statePart, const std::string& statePath);
  const std::string& failedPath() const { return failed_; }
  // Removes every held part file and stops holding.
  void discard();

private:
  void take(StagedFiles& other) noexcept {
    held_.swap(other.held_);
    holding_ = other.holding_;
    committing_ = other.committing_;
    other.holding_ = other.committing_ = false;
  }
  struct Held {
    std::string part;
    std::string target;
    std::string name;
  };
  std::vector<Held> held_;
  bool holding_ = false;
  bool committing_ = false;
  std::string failed_;
};

}  // namespace tarnu
