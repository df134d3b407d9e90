// The files that make up the state a later run continues from, held back
// under their part names until the whole set is written, then put in place
// together with the state file last; and the set-up's repair of a set that
// a stopped run left half in place.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace tarnu {

// Files written completely under "<target>.part" and not yet renamed. Once
// holding (from the last step of a run), the grid writers leave each
// finished file here in place of renaming it at once; commit() then renames
// every one, the state file last, so that its rename is the point at which
// the new state replaces the old one. Before the first rename, the list of
// the set ("<state file>.commit") is on the disk and every replaced file is
// kept under "<target>.prev": a run stopped at any moment leaves what the
// next run's set-up needs to put one whole set back (repairStateSet). A
// rename that fails puts the previous set back at once. Whatever is still
// held when this goes is removed.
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
  // a pool without one writes every file in place at once. `statePath`: the
  // state file the set goes with, if any; while holding, the files written
  // so far are noted in "<state file>.commit.part", so that the part files
  // of a run stopped before its commit are known to the next one.
  void expectCommit(const std::string& statePath = std::string());
  void hold();
  bool holding() const { return holding_; }
  // A finished part file of target, written under the name `name` (a link
  // to target, or target itself); a later one of the same target replaces it.
  void add(const std::string& part, const std::string& target, const std::string& name);
  // The part file that holds the new content of the file named `name`, or name itself.
  std::string writtenPathOf(const std::string& name) const;

  // Renames every held file into place, then statePart to statePath (none
  // when statePath is empty); false, with errno and failedPath() telling
  // why, when a rename fails: then the earlier ones are undone as far as
  // the file system lets, and every part file is removed. A note that could
  // not be written fails the commit before its first rename: a part file no
  // note names would outlive a kill.
  bool commit(const std::string& statePart, const std::string& statePath);
  const std::string& failedPath() const { return failed_; }
  // The commit failed because a note of the files held was not written.
  bool notesLost() const { return notesLost_; }
  // Removes every held part file and stops holding.
  void discard();

private:
  void take(StagedFiles& other) noexcept {
    held_.swap(other.held_);
    statePath_.swap(other.statePath_);
    holding_ = other.holding_;
    committing_ = other.committing_;
    notesLost_ = other.notesLost_;
    notesErrno_ = other.notesErrno_;
    other.holding_ = other.committing_ = other.notesLost_ = false;
  }
  void note(const std::string& target, bool kept);
  // Appends to the notes; a failure is kept for the commit.
  void appendNote(const std::string& text);
  struct Held {
    std::string part;
    std::string target;
    std::string name;
    bool kept = false;  // target had a file of its own when its part was added
  };
  std::vector<Held> held_;
  std::string statePath_;
  bool holding_ = false;
  bool committing_ = false;
  bool notesLost_ = false;
  int notesErrno_ = 0;
  std::string failed_;
};

// What the set-up found of the state set of one state file.
struct StateSetRepair {
  enum class Found {
    Nothing,     // a whole set, nothing of a stopped run beside it
    PartsLeft,   // part files of a run stopped before its set took its names: removed
    OldPutBack,  // stopped before its state file took its name: the set before is put back
    NewWhole,    // stopped after that: the new set is whole, the files it replaced removed
    Unreadable,  // a list of the set that cannot be read: nothing touched
  };
  Found found = Found::Nothing;
  int files = 0;                     // files removed or put back
  std::vector<std::string> putBack;  // the names that hold a file of the set before again
};

// Puts the state set of the state file `statePath` in order as the set-up
// of a run finds it: decided by the list of the set and by whether the
// state file's part is still there (its rename is the commit point). Only
// the files of the set, their part and kept names and the list are
// touched; `claim` is called with each file before its folder is touched.
StateSetRepair repairStateSet(const std::string& statePath, const std::function<void(const std::string&)>& claim);

// repairStateSet before anything of the state is read, the output folders
// of the set claimed for this run first; one line on the console and in the
// log says what was found and done. A grid put back that a module read
// already (one of `filesRead`) stops the run (71): that module holds the
// grid of a state that never took its place.
void putStateSetInOrder(std::ostream& out, const std::string& statePath, const std::vector<std::string>& filesRead);

}  // namespace tarnu
