// Groundwater flow: the sub-basins' runs of cells.
#include "runoff/gwflow_zone_runs.h"

#include <algorithm>
#include <cstddef>

namespace tarnu {

// Gathers the model cells of each sub-basin into runs of adjacent columns, kept in one list sorted
// by sub-basin, with start_ marking where each one's runs begin. A scan of the raster builds the
// runs, a stable sort groups them, and a count followed by a running sum sets the offsets that
// forEachCell reads. The order of zones_ comes last, from the cell counts.
void GwZoneRuns::build(const FloatMatrix& zones, float nodata, const ColumnRange* ranges, int nrows,
                       const std::int32_t* zoneCodeIndex) {
  std::vector<std::pair<std::int32_t, Run>> found;
  std::int32_t highest = 0;
  for (int r = 1; r <= nrows; ++r) {
    const ColumnRange range = ranges[r];
    for (int c = std::max(range.first, 1); c <= range.last; ++c) {
      if (!(zones[r][c] > nodata)) continue;
      const std::int32_t zone = zoneCodeIndex[static_cast<int>(zones[r][c])];
      if (!found.empty() && found.back().first == zone && found.back().second.row == r &&
          found.back().second.last == c - 1)
        found.back().second.last = c;
      else
        found.push_back({zone, Run{r, c, c}});
      highest = std::max(highest, zone);
    }
  }
  // Stable: each sub-basin's runs keep their row order.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const auto count = static_cast<std::size_t>(highest) + 1;
  start_.assign(count + 1, 0);
  std::vector<std::size_t> cells(count, 0);
  runs_.clear();
  runs_.reserve(found.size());
  for (const auto& [zone, run] : found) {
    ++start_[static_cast<std::size_t>(zone) + 1];
    cells[static_cast<std::size_t>(zone)] += static_cast<std::size_t>(run.last - run.first + 1);
    runs_.push_back(run);
  }
  // Counts become offsets. They were stored one place up, so with no run in zone 0, two in zone 1
  // and one in zone 2, the values 0, 0, 2, 1 turn into 0, 0, 2, 3 and zone 1 owns runs 0 and 1.
  for (std::size_t z = 0; z < count; ++z) start_[z + 1] += start_[z];
  zones_.clear();
  for (std::size_t z = 0; z < count; ++z)
    if (cells[z] > 0) zones_.push_back(static_cast<std::int32_t>(z));
  std::stable_sort(zones_.begin(), zones_.end(), [&](std::int32_t a, std::int32_t b) {
    return cells[static_cast<std::size_t>(a)] > cells[static_cast<std::size_t>(b)];
  });
}

}  // namespace tarnu
