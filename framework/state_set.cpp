// Putting a state set in place as a whole, or not at all, and making a set
// whole again that a stopped run left half in place.
#include "framework/state_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <set>

#include "framework/dates.h"
#include "framework/errors.h"
#include "framework/modelobject.h"
#include "framework/output_folders.h"
#include "framework/state_file.h"

namespace tarnu {

namespace {

namespace fs = std::filesystem;

// Name under which the file a commit replaces stays until the commit is done.
std::string keptName(const std::string& target) { return target + ".prev"; }
std::string partName(const std::string& target) { return target + ".part"; }
// The list of the files of a state set that are taking their names.
std::string listName(const std::string& statePath) { return statePath + ".commit"; }

constexpr const char* kListHead = "[state set] files that take their names before the state file takes its own";
constexpr const char* kKept = "kept ";
constexpr const char* kNew = "new ";

// A file of a state set as its list names it; `kept`: it had an old file of its own.
struct Member {
  std::string target;
  bool kept = false;
};

bool there(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Removes path if it is there; counts it when removed.
void removeThere(const std::string& path, int& count) {
  if (there(path) && std::remove(path.c_str()) == 0) ++count;
}

std::string folderOf(const std::string& path) {
  const std::string folder = fs::path(path).parent_path().string();
  return folder.empty() ? std::string(".") : folder;
}

// A rename or removal in a folder is on the disk once the folder is synced.
bool syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

void syncFolders(const std::vector<Member>& members, const std::string& statePath) {
  std::set<std::string> folders;
  for (const Member& m : members) folders.insert(folderOf(m.target));
  if (!statePath.empty()) folders.insert(folderOf(statePath));
  for (const std::string& f : folders) syncFolder(f);
}

// A member's name in the list: relative to the state file's folder, so that
// a copied folder keeps a list that names its own files.
std::string listedName(const std::string& folder, const std::string& target) {
  std::error_code ec;
  const fs::path file = fs::absolute(target, ec).lexically_normal();
  const fs::path base = fs::absolute(folder, ec).lexically_normal();
  const fs::path relative = file.lexically_relative(base);
  return (relative.empty() ? file : relative).string();
}

std::string memberLine(const std::string& folder, const std::string& target, bool kept) {
  return std::string(kept ? kKept : kNew) + listedName(folder, target) + "\n";
}

bool appendText(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "a");
  if (f == nullptr) return false;
  const bool written = std::fputs(text.c_str(), f) >= 0;
  return std::fclose(f) == 0 && written;
}

// The list of the members, on the disk under its name before any of them is renamed.
bool writeList(const std::string& statePath, const std::vector<Member>& members) {
  const std::string list = listName(statePath), part = partName(list);
  const std::string folder = folderOf(statePath);
  std::FILE* f = std::fopen(part.c_str(), "w");
  bool ok = f != nullptr;
  if (ok) {
    ok = std::fprintf(f, "%s\n", kListHead) > 0;
    for (const Member& m : members) ok = ok && std::fputs(memberLine(folder, m.target, m.kept).c_str(), f) >= 0;
    ok = ok && std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
    ok = std::fclose(f) == 0 && ok;
  }
  ok = ok && std::rename(part.c_str(), list.c_str()) == 0 && syncFolder(folder);
  if (!ok) {
    const int why = errno;
    std::remove(part.c_str());
    errno = why;
  }
  return ok;
}

// The members a list names; false when it is no list of a set. A list cut
// short (the part file of one) names the files written so far.
bool readList(const std::string& list, const std::string& statePath, std::vector<Member>& members) {
  std::FILE* f = std::fopen(list.c_str(), "r");
  if (f == nullptr) return false;
  const fs::path folder = folderOf(statePath);
  std::string line;
  bool headed = false;
  for (bool first = true; readWholeLine(f, line); first = false) {
    if (first) {
      headed = line == kListHead;
      if (!headed) break;
      continue;
    }
    const bool kept = line.rfind(kKept, 0) == 0;
    const std::size_t from = kept ? std::string(kKept).size() : std::string(kNew).size();
    if (!kept && line.rfind(kNew, 0) != 0) continue;
    const fs::path name = line.substr(from);
    if (name.empty()) continue;
    members.push_back(Member{(name.is_absolute() ? name : (folder / name).lexically_normal()).string(), kept});
  }
  std::fclose(f);
  return headed;
}

// Back to the set before the commit: a member whose part took its name (or
// whose own file is gone) gets its kept file back, or goes when it had none;
// a member not renamed loses its kept link. The state file's part goes, the
// list last: until then a stop here is repaired the same way again.
std::vector<std::string> putBackOld(const std::vector<Member>& members, const std::string& statePart,
                                    const std::string& list) {
  std::vector<std::string> back;
  int removed = 0;
  for (const Member& m : members) {
    const std::string part = partName(m.target), kept = keptName(m.target);
    const bool partThere = there(part);
    if (!partThere || !there(m.target)) {
      if (there(kept) && !sameFile(kept, m.target)) {
        if (std::rename(kept.c_str(), m.target.c_str()) == 0) back.push_back(m.target);
      } else if (!m.kept && !partThere && there(m.target) && std::remove(m.target.c_str()) == 0) {
        back.push_back(m.target);
      }
    }
    removeThere(kept, removed);
    removeThere(part, removed);
  }
  syncFolders(members, statePart);
  if (!statePart.empty()) removeThere(statePart, removed);
  if (!list.empty()) {
    removeThere(list, removed);
    syncFolder(folderOf(list));
  }
  return back;
}

// The new set is whole: what it replaced goes, the list last. The count of
// the replaced files removed.
int dropKept(const std::vector<Member>& members, const std::string& list) {
  int count = 0, parts = 0;
  for (const Member& m : members) {
    removeThere(keptName(m.target), count);
    removeThere(partName(m.target), parts);
  }
  if (list.empty()) return count;
  removeThere(list, parts);
  syncFolder(folderOf(list));
  return count;
}

}  // namespace

void StagedFiles::expectCommit(const std::string& statePath) {
  committing_ = true;
  statePath_ = statePath;
}

void StagedFiles::hold() {
  if (holding_ || !committing_) return;
  holding_ = true;
  if (statePath_.empty()) return;
  // Begun anew: what an earlier run noted there is no concern of this one.
  std::remove(partName(listName(statePath_)).c_str());
  notesLost_ = false;
  appendNote(std::string(kListHead) + "\n");
}

void StagedFiles::appendNote(const std::string& text) {
  // After one failure the notes name too little: nothing more is written to them.
  if (notesLost_) return;
  errno = 0;
  if (appendText(partName(listName(statePath_)), text)) return;
  notesLost_ = true;
  notesErrno_ = errno != 0 ? errno : EIO;
}

void StagedFiles::note(const std::string& target, bool kept) {
  if (statePath_.empty()) return;
  appendNote(memberLine(folderOf(statePath_), target, kept));
}

void StagedFiles::add(const std::string& part, const std::string& target, const std::string& name) {
  for (Held& h : held_)
    if (h.target == target) {
      h.part = part;
      return;
    }
  const bool kept = there(target);
  held_.push_back(Held{part, target, name, kept});
  note(target, kept);
}

std::string StagedFiles::writtenPathOf(const std::string& name) const {
  for (const Held& h : held_)
    if (h.name == name || h.target == name) return h.part;
  return name;
}

bool StagedFiles::commit(const std::string& statePart, const std::string& statePath) {
  std::vector<Member> members;
  for (const Held& h : held_) members.push_back(Member{h.target, h.kept && there(h.target)});
  const std::string list = statePath.empty() ? std::string() : listName(statePath);
  bool ok = true;
  if (notesLost_) {
    failed_ = partName(listName(statePath_));
    errno = notesErrno_;
    ok = false;
  } else if (!statePath.empty()) {
    // Without the state file's part nothing would mark the commit point.
    if (!there(statePart)) {
      failed_ = statePath;
      errno = ENOENT;
      ok = false;
    } else if (!writeList(statePath, members)) {
      failed_ = list;
      ok = false;
    }
  }
  // Every replaced file kept, on the disk, before the first rename; a file
  // system without links keeps it by its rename.
  for (std::size_t k = 0; ok && k < members.size(); ++k) {
    const std::string& target = members[k].target;
    int ignored = 0;
    removeThere(keptName(target), ignored);
    if (!members[k].kept) continue;
    if (::link(target.c_str(), keptName(target).c_str()) != 0 &&
        std::rename(target.c_str(), keptName(target).c_str()) != 0) {
      failed_ = target;
      ok = false;
    }
  }
  if (ok) syncFolders(members, std::string());
  for (std::size_t k = 0; ok && k < held_.size(); ++k)
    if (std::rename(held_[k].part.c_str(), held_[k].target.c_str()) != 0) {
      failed_ = held_[k].target;
      ok = false;
    }
  if (ok && !statePath.empty()) {
    syncFolders(members, std::string());
    // The commit point: from here the new set is the one a run continues from.
    if (std::rename(statePart.c_str(), statePath.c_str()) != 0) {
      failed_ = statePath;
      ok = false;
    } else {
      syncFolder(folderOf(statePath));
    }
  }
  const int why = errno;
  if (ok)
    dropKept(members, list);
  else
    putBackOld(members, statePath.empty() ? std::string() : statePart, list);
  if (!statePath_.empty()) std::remove(partName(listName(statePath_)).c_str());
  held_.clear();
  holding_ = false;
  errno = why;
  return ok;
}

void StagedFiles::discard() {
  for (const Held& h : held_) std::remove(h.part.c_str());
  if (holding_ && !statePath_.empty()) std::remove(partName(listName(statePath_)).c_str());
  held_.clear();
  holding_ = false;
}

StateSetRepair repairStateSet(const std::string& statePath, const std::function<void(const std::string&)>& claim) {
  StateSetRepair r;
  const std::string list = listName(statePath), notes = partName(list), statePart = partName(statePath);
  std::vector<Member> members;
  if (there(list)) {
    if (!readList(list, statePath, members)) {
      r.found = StateSetRepair::Found::Unreadable;
      return r;
    }
    claim(statePath);
    for (const Member& m : members) claim(m.target);
    int ignored = 0;
    removeThere(notes, ignored);
    if (there(statePart)) {
      r.found = StateSetRepair::Found::OldPutBack;
      r.putBack = putBackOld(members, statePart, list);
      r.files = static_cast<int>(r.putBack.size());
    } else {
      r.found = StateSetRepair::Found::NewWhole;
      r.files = dropKept(members, list);
    }
    return r;
  }
  // No set was taking its names: what a stopped run left is part files, of
  // the files it noted and of the grids the state file lists.
  readList(notes, statePath, members);
  for (const StateGridRecord& g : stateFileClosingOf(statePath).grids) members.push_back(Member{g.path, true});
  std::vector<std::string> parts{statePart};
  for (const Member& m : members) parts.push_back(partName(m.target));
  parts.push_back(notes);
  for (const std::string& p : parts)
    if (there(p)) {
      claim(p);
      removeThere(p, r.files);
    }
  if (r.files > 0) r.found = StateSetRepair::Found::PartsLeft;
  return r;
}

void putStateSetInOrder(std::ostream& out, const std::string& statePath, const std::vector<std::string>& filesRead) {
  const StateSetRepair r = repairStateSet(statePath, [&out](const std::string& file) { claimOutputFolder(file, out); });
  if (r.found == StateSetRepair::Found::Nothing) return;
  const StateFileClosing closing = stateFileClosingOf(statePath);
  const std::string state = closing.closed ? "the state of " + dateText(closing.date) + " h" : "the state from before";
  std::string line = "the state set of " + statePath;
  switch (r.found) {
    case StateSetRepair::Found::PartsLeft:
      line += ": the part files that a run left when it stopped before its state was whole are removed (" +
              std::to_string(r.files) + ")";
      break;
    case StateSetRepair::Found::OldPutBack:
      line += " is put back to " + state +
              ": the run that wrote the next one stopped before its state file took its name (" +
              "files of the set back as they were: " + std::to_string(r.files) + ")";
      break;
    case StateSetRepair::Found::NewWhole:
      line += (closing.closed ? " of " + dateText(closing.date) + " h" : std::string()) +
              " is whole: the run that wrote it stopped after its state file took its name (" +
              "files it replaced, now removed: " + std::to_string(r.files) + ")";
      break;
    case StateSetRepair::Found::Unreadable:
      line = "warning: " + listName(statePath) + " is no list of a state set that this program can read: the state set of " +
             statePath + " is left as it is";
      break;
    case StateSetRepair::Found::Nothing:
      break;
  }
  out << line << "\n";
  appendLogEntry(line);
  for (const std::string& back : r.putBack)
    for (const std::string& read : filesRead) {
      std::error_code ec;
      if (!fs::equivalent(read, back, ec) || ec) continue;
      out << "error: the state grid " << read << " was read before the state set of " << statePath
          << " was put back; start the run again\nTarnu throws...\n";
      throwCode(kErrStateFileContent);
    }
}

}  // namespace tarnu
