// The memory-grid pool shared by every object: entries 1..999 hold named
// grids (entry 0 is not used, index 1000 exists but is never handed out).
// Components register their result grids under internal names and find
// their inputs by name.
#pragma once

#include <string>
#include <vector>

#include "framework/memory_handling.h"

namespace tarnu {

inline constexpr int kGridPoolEntries = 1001;  // indices 0..1000
inline constexpr int kGridPoolLastUsable = 999;

struct GridPoolEntry {
  FloatMatrix* grid = nullptr;  // owned by the registering component
  FloatMatrix3D* layeredGrid = nullptr;
  int layerCount = 1;
  std::string fileName;
  std::string internalName;  // look-up key; empty while the entry is free
  double stepCount = 1.0;
  bool isFree() const { return internalName.empty() && fileName.empty(); }
};

class GridPool {
public:
  GridPool() : entries_(kGridPoolEntries) {}

  GridPoolEntry& operator[](int index) { return entries_[static_cast<std::size_t>(index)]; }
  const GridPoolEntry& operator[](int index) const { return entries_[static_cast<std::size_t>(index)]; }
  int size() const { return static_cast<int>(entries_.size()); }

  // Entry holding the grid of that internal name, or 0.
  int indexOf(const std::string& internalName) const {
    for (int i = 1; i < kGridPoolEntries; ++i)
      if (entries_[static_cast<std::size_t>(i)].internalName == internalName) return i;
    return 0;
  }

  // First free entry among 1..999, or 0 when the pool is full.
  int firstFreeEntry() const {
    for (int i = 1; i <= kGridPoolLastUsable; ++i)
      if (entries_[static_cast<std::size_t>(i)].isFree()) return i;
    return 0;
  }

private:
  std::vector<GridPoolEntry> entries_;
};

}  // namespace tarnu
