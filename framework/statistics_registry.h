// Registry in which zonal statistics files publish their latest row, read by
// the coupling output. Entries 1..capacity; entry 0 is not used.
#pragma once

#include <string>
#include <vector>

namespace tarnu {

inline constexpr int kStatisticsRegistryCapacity = 100;

struct StatisticsRegistryEntry {
  std::string name;
  std::vector<double> latestRow;
  bool isFree() const { return name.empty(); }
};

class StatisticsRegistry {
public:
  explicit StatisticsRegistry(int capacity = kStatisticsRegistryCapacity)
      : capacity_(capacity), entries_(static_cast<std::size_t>(capacity) + 1) {}
  int capacity() const { return capacity_; }
  StatisticsRegistryEntry& operator[](int i) { return entries_[static_cast<std::size_t>(i)]; }

private:
  int capacity_;
  std::vector<StatisticsRegistryEntry> entries_;
};

}  // namespace tarnu
