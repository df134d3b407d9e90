// Per-row partial sums of a zonal statistic's step, added in row order.
#include "framework/zonal_row_sums.h"

#include <algorithm>

#include "framework/parallel_rows.h"

namespace tarnu {

namespace {

// Columns count from 1, so the empty range (0, -1) fails both tests.
bool rowHasCells(const ColumnRange& r) { return r.first >= 1 && r.last >= r.first; }

}  // namespace

// Turns the zone grid into runs of neighbouring cells and one entry per zone and row, then indexes
// the entries by zone. It must run before addStep or sumStep, which do nothing until zones_ is
// set; the grid's address is kept, not a copy.
void ZonalRowSums::prepare(const FloatMatrix& zones, float nodata, const ColumnRange* ranges, int nrows,
                           const std::int32_t* zoneCodeIndex, int maxCode) {
  zones_ = &zones;
  nrows_ = nrows;
  team_ = worthTeam(cellCountOf(ranges, nrows));
  // Row i owns the runs from runStart_[i] up to, not including, runStart_[i + 1], hence the extra
  // slot after the last row. entryStart_ works the same way.
  runStart_.assign(static_cast<std::size_t>(std::max(nrows, 0)) + 2, 0);
  entryStart_.assign(runStart_.size(), 0);
  rowZones_.clear();
  runs_.clear();
  constexpr std::int64_t kUnseen = -1;
  std::vector<std::int64_t> entryOf;  // sub-basin -> its entry in the row being read
  for (int i = 1; i <= nrows; ++i) {
    runStart_[static_cast<std::size_t>(i)] = runs_.size();
    entryStart_[static_cast<std::size_t>(i)] = rowZones_.size();
    if (!rowHasCells(ranges[i])) continue;
    const std::size_t first = rowZones_.size();
    bool open = false;  // the last cell counted and extends the last run
    for (int j = ranges[i].first; j <= ranges[i].last; ++j) {
      // Nodata becomes -1 and is skipped like any code outside 0..maxCode. The skipped cell also
      // closes the run, so no run spans a gap.
      const int code = zones[i][j] == nodata ? -1 : static_cast<int>(zones[i][j]);
      if (code < 0 || code > maxCode) {
        open = false;
        continue;
      }
      const std::int32_t zone = zoneCodeIndex[code];
      if (static_cast<std::size_t>(zone) >= entryOf.size()) entryOf.resize(static_cast<std::size_t>(zone) + 1, kUnseen);
      // The reference is taken after the resize, which may move the elements.
      std::int64_t& entry = entryOf[static_cast<std::size_t>(zone)];
      if (entry == kUnseen) {
        entry = static_cast<std::int64_t>(rowZones_.size());
        rowZones_.push_back(zone);
      }
      // Zones 5 5 7 7 5 in columns 1 to 5 give the runs 1-2, 3-4 and 5-5 but only two entries, the
      // first and last run sharing one.
      if (open && runs_.back().entry == static_cast<std::uint32_t>(entry)) {
        runs_.back().last = j;
      } else {
        runs_.push_back(CellRun{j, j, static_cast<std::uint32_t>(entry)});
        open = true;
      }
    }
    // Only the zones met in this row are reset, which spares a sweep of the whole table. Without
    // it the next row would add to this row's entries.
    for (std::size_t k = first; k < rowZones_.size(); ++k) entryOf[static_cast<std::size_t>(rowZones_[k])] = kUnseen;
  }
  runStart_[static_cast<std::size_t>(std::max(nrows, 0)) + 1] = runs_.size();
  entryStart_[static_cast<std::size_t>(std::max(nrows, 0)) + 1] = rowZones_.size();
  // Kept for the whole run, in every module that gathers statistics: no spare capacity.
  runs_.shrink_to_fit();
  rowZones_.shrink_to_fit();
  partials_.assign(rowZones_.size(), Partial{});

  // Each sub-basin's entries in row order (the order of the entries).
  std::vector<std::size_t> perZone(entryOf.size() + 1, 0);
  // Counting sort: counts sit one slot up, so the running sum turns perZone[z] into the start of
  // zone z. rowZones_ {2, 5, 2} gives the starts 0 and 2 and zoneEntries_ {0, 2, 1}.
  for (std::int32_t zone : rowZones_) ++perZone[static_cast<std::size_t>(zone) + 1];
  // Must come before the running sum, while a non-zero slot still means that the zone has entries.
  zonesWithEntries_.clear();
  for (std::size_t z = 0; z < entryOf.size(); ++z)
    if (perZone[z + 1] > 0) zonesWithEntries_.push_back(static_cast<std::int32_t>(z));
  for (std::size_t z = 1; z < perZone.size(); ++z) perZone[z] += perZone[z - 1];
  zoneEntries_.resize(rowZones_.size());
  // A copy advances during the filling, because the starts themselves are needed again below.
  std::vector<std::size_t> next(perZone.begin(), perZone.end() - 1);
  for (std::size_t k = 0; k < rowZones_.size(); ++k)
    zoneEntries_[next[static_cast<std::size_t>(rowZones_[k])]++] = static_cast<std::uint32_t>(k);
  zoneEntryStart_.clear();
  for (std::int32_t zone : zonesWithEntries_) zoneEntryStart_.push_back(perZone[static_cast<std::size_t>(zone)]);
  zoneEntryStart_.push_back(rowZones_.size());
}

// Each pass writes the record of a different zone, so threads share none. A zone's partials are
// added in row order on top of what the record holds, so rounding here does not depend on the
// number of threads.
void ZonalRowSums::addPartialsTo(ZoneRecord* records) const {
  const auto zones = static_cast<int>(zonesWithEntries_.size());
#pragma omp parallel for schedule(dynamic, 1) if (team_)
  for (int z = 0; z < zones; ++z) {
    ZoneRecord& record = records[zonesWithEntries_[static_cast<std::size_t>(z)]];
    double count = record.count, weight = record.weight, sum = record.sum;
    for (std::size_t e = zoneEntryStart_[static_cast<std::size_t>(z)]; e < zoneEntryStart_[static_cast<std::size_t>(z) + 1];
         ++e) {
      const Partial& p = partials_[zoneEntries_[e]];
      count += p.count;
      weight += p.weight;
      sum += p.sum;
    }
    record.count = count;
    record.weight = weight;
    record.sum = sum;
  }
}

// Every visited cell counts as 1 whatever its weight; the products are formed and summed in
// double.
template <class Weight>
void ZonalRowSums::gatherRows(const FloatMatrix& values, Weight weight) {
  gatherCells([&](int i, int j, Partial& p) {
    const double w = weight(i, j);
    p.count += 1.0;
    p.weight += w;
    p.sum += w * static_cast<double>(values[i][j]);
  });
}

void ZonalRowSums::addStep(zonalstatistic& statistic, const FloatMatrix& values) {
  if (statistic.isOff() || zones_ == nullptr) return;
  // Without an area grid every weight is 1: 1 * value is value, the same bits.
  if (statistic.areaGrid == nullptr)
    gatherRows(values, [](int, int) { return 1.0; });
  else
    gatherRows(values, [&](int i, int j) { return statistic.cellWeight(i, j); });
  // Must follow the gathering, since it reads the partials just filled.
  addPartialsTo(statistic.zoneRecords);
}

// Passes the partials on instead of adding them to records. A zone is reported once for each row
// it occurs in, so the receiver has to accumulate.
void ZonalRowSums::sumStep(const FloatMatrix& values, const FloatMatrix* areaGrid, const PartialSink& add) {
  if (zones_ == nullptr) return;
  if (areaGrid == nullptr) {
    gatherRows(values, [](int, int) { return 1.0; });
  } else {
    gatherRows(values, [&](int i, int j) {
      const float a = (*areaGrid)[i][j];
      // An area not above the limit, or NaN, weighs 1, so the cell still takes part.
      return a > kNoAreaWeight ? static_cast<double>(a) : 1.0;
    });
  }
  for (std::size_t k = 0; k < rowZones_.size(); ++k) add(rowZones_[k], partials_[k].count, partials_[k].weight, partials_[k].sum);
}

}  // namespace tarnu
