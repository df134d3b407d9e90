// Memory budget of the per-cell lists (station weights, nearest stations)
// that the meteorological inputs build once and keep for the run.
#pragma once

#include <cstdint>

namespace tarnu {

// Float grids of the raster's size kept free for the model's own grids.
inline constexpr std::int64_t kModelGridsReserved = 64;

// Budget [bytes] for the lists of one input on a raster of `cells` cells:
// half the machine's physical memory, less room for kModelGridsReserved
// float grids of the raster, less what the lists of other inputs hold; 0
// when nothing is left.
std::int64_t listMemoryBudget(std::int64_t cells);

// Lists of all inputs held [bytes], counted by the inputs as they build and
// release them.
void holdListMemory(std::int64_t bytes);
void releaseListMemory(std::int64_t bytes);

// Bytes as whole megabytes for the console, rounded up.
std::int64_t megabytesOf(std::int64_t bytes);

}  // namespace tarnu
