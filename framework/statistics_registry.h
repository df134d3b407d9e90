// Registry in which zonal statistics publish their latest row, read by the
// coupling output.
//
// The application allocates capacity + 1 entries; the header writers search
// entries 0..capacity - 1 for a free one. An entry is free while its values
// pointer is null. Its pointers are the statistic's own arrays, so the entry
// always shows the latest completed row of that statistic; the date is copied
// once, when the entry is filled. The arrays live until the statistic is
// released at the end of the run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnu {

inline constexpr int kStatisticsRegistryCapacity = 100;

struct StatisticsRegistryEntry {
  std::int64_t year = 0;
  std::int64_t month = 0;
  std::int64_t day = 0;
  std::int64_t hour = 0;
  std::int64_t columnBound = 0;
  double* values = nullptr;
  double* sums = nullptr;  // zeroed by the header writer; each coupling statistic sums on its own
  double* areaFractions = nullptr;
  const std::string* title = nullptr;
  std::int64_t* codes = nullptr;
  bool isFree() const { return values == nullptr; }
};

class StatisticsRegistry {
public:
  explicit StatisticsRegistry(int capacity = kStatisticsRegistryCapacity)
      : capacity_(std::max(capacity, 0)), entries_(static_cast<std::size_t>(capacity_) + 1) {}

  int capacity() const { return capacity_; }
  // Entries 0..capacity().
  StatisticsRegistryEntry& operator[](int i) { return entries_.at(static_cast<std::size_t>(i)); }
  const StatisticsRegistryEntry& operator[](int i) const { return entries_.at(static_cast<std::size_t>(i)); }

  // The first free entry among 0..limit - 1 (limit capped at capacity()); -1 when none is free.
  int firstFreeEntry(int limit) const {
    const int n = std::min(limit, capacity_);
    for (int i = 0; i < n; ++i)
      if (entries_[static_cast<std::size_t>(i)].isFree()) return i;
    return -1;
  }

private:
  int capacity_;
  std::vector<StatisticsRegistryEntry> entries_;
};

}  // namespace tarnu
