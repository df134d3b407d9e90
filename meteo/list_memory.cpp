// Memory budget of the per-cell lists of the meteorological inputs.
#include "meteo/list_memory.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace tarnu {

namespace {

// Works out how many bytes an input may spend on its lists, from physical memory and a shared
// atomic count of the bytes already held, which each hold must match with an equal release.
std::atomic<std::int64_t> heldBytes{0};

std::int64_t physicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // An unknown memory size counts as 0, which makes the budget 0 as well.
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<std::int64_t>(pages) * static_cast<std::int64_t>(pageSize);
}

}  // namespace

std::int64_t listMemoryBudget(std::int64_t cells) {
  const std::int64_t grids = kModelGridsReserved * std::max<std::int64_t>(cells, 0) *
                             static_cast<std::int64_t>(sizeof(float));
  return std::max<std::int64_t>(0, physicalMemory() / 2 - grids - heldBytes.load());
}

void holdListMemory(std::int64_t bytes) { heldBytes += bytes; }

void releaseListMemory(std::int64_t bytes) { heldBytes -= bytes; }

std::int64_t megabytesOf(std::int64_t bytes) { return (bytes + (1 << 20) - 1) >> 20; }

}  // namespace tarnu
