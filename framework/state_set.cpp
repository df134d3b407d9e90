// Putting a state set in place as a whole, or not at all.
#include "framework/state_set.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tarnu {

namespace {

// Name under which the file a commit replaces stays until the commit is done.
std::string keptName(const std::string& target) { return target + ".prev"; }

}  // namespace

void StagedFiles::add(const std::string& part, const std::string& target, const std::string& name) {
  for (Held& h : held_)
    if (h.target == target) {
      h.part = part;
      return;
    }
  held_.push_back(Held{part, target, name});
}

std::string StagedFiles::writtenPathOf(const std::string& name) const {
  for (const Held& h : held_)
    if (h.name == name || h.target == name) return h.part;
  return name;
}

bool StagedFiles::commit(const std::string& statePart, const std::string& statePath) {
  std::vector<Held> all = held_;
  if (!statePath.empty()) all.push_back(Held{statePart, statePath, statePath});
  // kept[k]: the old file of all[k] is linked under its kept name; fresh[k]: there was none.
  std::vector<char> kept(all.size(), 0), fresh(all.size(), 0);
  std::size_t done = 0;
  bool ok = true;
  for (; done < all.size(); ++done) {
    const Held& h = all[done];
    std::remove(keptName(h.target).c_str());
    kept[done] = ::link(h.target.c_str(), keptName(h.target).c_str()) == 0;
    fresh[done] = !kept[done] && ::access(h.target.c_str(), F_OK) != 0;
    if (std::rename(h.part.c_str(), h.target.c_str()) != 0) {
      ok = false;
      break;
    }
  }
  const int why = errno;
  if (!ok) {
    failed_ = all[done].target;
    // Back to the previous set: the old file where there was one, none where
    // there was none (a file system without links keeps the new one).
    for (std::size_t k = done; k-- > 0;) {
      const std::string& target = all[k].target;
      if (kept[k])
        std::rename(keptName(target).c_str(), target.c_str());
      else if (fresh[k])
        std::remove(target.c_str());
    }
    for (std::size_t k = done; k < all.size(); ++k) std::remove(all[k].part.c_str());
  }
  for (std::size_t k = 0; k < all.size(); ++k)
    if (kept[k]) std::remove(keptName(all[k].target).c_str());
  held_.clear();
  holding_ = false;
  errno = why;
  return ok;
}

void StagedFiles::discard() {
  for (const Held& h : held_) std::remove(h.part.c_str());
  held_.clear();
  holding_ = false;
}

}  // namespace tarnu
