// The memory-grid pool shared by every object: entries 1..999 hold named
// grids (entry 0 is not used, index 1000 exists but is never handed out).
// Components register their result grids under internal names, find their
// inputs by name and call OutputGrid once per step, which keeps the period
// sums, means, minima, maxima and vegetation-period sums of each entry.
// The operations themselves are members of modelobject (gridpool.cpp,
// gridoutput.cpp); this header holds the records and the look-up scans.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/grid_values.h"
#include "framework/memory_handling.h"
#include "framework/state_cells.h"
#include "framework/state_set.h"

namespace tarnu {

class modelobject;

inline constexpr int kGridPoolEntries = 1001;  // indices 0..1000
inline constexpr int kGridPoolLastUsable = 999;
// The index a full pool yields; RegisterGrid refuses it (its message names it as the maximum).
inline constexpr int kGridPoolFullIndex = 1000;

// The four decoded digits of a GridWriteCode (digits beyond the fourth are ignored).
struct GridWriteCode {
  int writeMode = 0;            // units: when and under which name the grid itself is written
  int periodStatistic = 0;      // tens: run/year/month/day sum (1..4) or mean (5..8), 9 never written
  int minMaxMode = 0;           // hundreds: 1 minimum, 2 maximum, 3 both
  int vegetationStatistic = 0;  // thousands: 2 mean over the vegetation period, other non-zero: sum
  bool writeMin() const { return minMaxMode == 1 || minMaxMode == 3; }
  bool writeMax() const { return minMaxMode == 2 || minMaxMode == 3; }
};

// Truncating digit arithmetic, so a negative code gives negative digits as it always did.
constexpr GridWriteCode decodeGridWriteCode(int code) {
  return GridWriteCode{code % 10, (code % 100) / 10, (code % 1000) / 100, (code % 10000) / 1000};
}

struct GridPoolEntry {
  FloatMatrix* grid = nullptr;  // owned by the registering component
  Float64Matrix sumGrid;        // period sums (periodStatistic != 0)
  FloatMatrix minGrid;
  FloatMatrix maxGrid;
  FloatMatrix3D* layeredGrid = nullptr;  // [row][column][layer], owned by the registering component
  int layerCount = 0;
  std::string fileName;
  std::string sumFileName;
  std::string minFileName;
  std::string maxFileName;
  std::string internalName;  // look-up key; empty while the entry is free
  int writeMode = 0;
  int periodStatistic = 0;
  int writeMin = 0;
  int writeMax = 0;
  int minMaxStarted = 0;
  int fillCode = 0;     // grid-list fill code of a standard grid
  bool fromGridList = false;  // read from its file as a standard or variable grid
  // What the modules that asked for the grid declared its cells hold (all at
  // once), and the file and moment of its last read, against which they are
  // checked when a declaration comes after the read.
  Holds holds;
  bool declared = false;
  std::string readFrom;
  std::string readWhen;
  int noLayerCopy = 0;  // 1: the owner keeps `grid` up to date itself
  double stepCount = 0.0;  // OutputGrid calls since the last period file
  int vegetationStatistic = 0;
  Float64Matrix vegetationSumGrid;
  std::string vegetationFileName;
  int vegetationWriteFlag = 0;
  int vegetationResetFlag = 0;
  const FloatMatrix* vegetationStartGrid = nullptr;  // looked up on first use, not owned
  const FloatMatrix* vegetationStopGrid = nullptr;
  const FloatMatrix* vegetationDurationGrid = nullptr;
  // Periodic re-reading of a standard grid; only the settings object uses them.
  int periodLength = 0;
  std::string periodUnit;
  int periodStep = 0;
  int periodsCompleted = 0;
  int stepsInPeriod = 0;
  int lastWatchedValue = 0;
  std::string periodicFileName;
  // Set by RegisterGrid; the settings object fills its entries by name instead.
  bool registered = false;

  bool isFree() const { return !registered && internalName.empty() && fileName.empty(); }
};

class GridPool {
public:
  GridPool() : entries_(kGridPoolEntries), lookups_(new std::atomic<std::int64_t>[kGridPoolEntries]()) {}

  GridPoolEntry& operator[](int index) { return entries_[static_cast<std::size_t>(index)]; }
  const GridPoolEntry& operator[](int index) const { return entries_[static_cast<std::size_t>(index)]; }
  int size() const { return static_cast<int>(entries_.size()); }

  // Entry holding a grid of that internal name, or 0 (the look-up of FindGrid).
  // Every entry is visited, so a released entry below does not hide the grids
  // above it; an entry without a grid is not a match, except entry 1, whose
  // name is known before its grid has been read.
  int indexOf(const std::string& internalName) const {
    for (int i = 1; i <= kGridPoolLastUsable; ++i) {
      const GridPoolEntry& e = entries_[static_cast<std::size_t>(i)];
      if ((i == 1 || e.grid != nullptr) && !e.internalName.empty() && e.internalName == internalName)
        return counted(i);
    }
    return 0;
  }

  // Entry of that internal name whether or not it holds a grid yet, or 0
  // (the look-up of RequireGrid and its variants).
  int indexOfNamed(const std::string& internalName) const {
    for (int i = 1; i <= kGridPoolLastUsable; ++i) {
      const GridPoolEntry& e = entries_[static_cast<std::size_t>(i)];
      if (!e.internalName.empty() && e.internalName == internalName) return counted(i);
    }
    return 0;
  }

  // Look-ups by name (the two above) that found entry `index`: whoever keeps a
  // grid up to date can tell from them whether anyone else reads it.
  std::int64_t lookupCount(int index) const {
    return lookups_[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
  }

  // First free entry among 1..999, or 0 when the pool is full.
  int firstFreeEntry() const {
    for (int i = 1; i <= kGridPoolLastUsable; ++i)
      if (entries_[static_cast<std::size_t>(i)].isFree()) return i;
    return 0;
  }

  // The grid files read while the model is set up: a run that continues from
  // a state file checks the state grids among them. The grids read per step
  // afterwards are not kept (endReadLog).
  void noteFileRead(const std::string& path) {
    if (loggingReads_) filesRead_.push_back(path);
  }
  const std::vector<std::string>& filesRead() const { return filesRead_; }
  bool wasRead(const std::string& path) const {
    for (const std::string& p : filesRead_)
      if (p == path) return true;
    return false;
  }
  void endReadLog() {
    loggingReads_ = false;
    filesRead_.clear();
    filesRead_.shrink_to_fit();
  }

  // The grids of the run's end, held under their part names until the state
  // file that lists them is written (from the run's last step on).
  StagedFiles staged;
  // The per-cell arrays of the modules' state that go with the state file.
  StateCellFiles stateCells;

private:
  int counted(int index) const {
    lookups_[static_cast<std::size_t>(index)].fetch_add(1, std::memory_order_relaxed);
    return index;
  }

  std::vector<GridPoolEntry> entries_;
  std::vector<std::string> filesRead_;
  bool loggingReads_ = true;
  // Look-ups may come from threads at once (the parallel sections of a step).
  std::unique_ptr<std::atomic<std::int64_t>[]> lookups_;
};

// The grid of a named entry for `m`; a name that is absent, or whose entry
// holds no grid yet, stops the run with the missing-grid message (33).
const FloatMatrix* requireGridData(const modelobject& m, const std::string& name, const Holds& holds);

}  // namespace tarnu
