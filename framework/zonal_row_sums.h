// A grid's step of a zonal statistic, gathered in parallel over rows.
//
// Each row's cells are summed per zone on their own (count, weight, sum, in
// column order), then the row partials are added to the statistic in row
// order, so the statistic is the same at any thread count. Passes over a
// small raster run on the calling thread.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "framework/memory_handling.h"
#include "framework/types.h"
#include "framework/zonalstatistic.h"

namespace tarnu {

class ZonalRowSums {
public:
  // The cells of each row's column range whose zone value differs from
  // nodata and whose code (the value truncated) lies in 0..maxCode count,
  // in sub-basin zoneCodeIndex[code]. The zone grid must not change after.
  void prepare(const FloatMatrix& zones, float nodata, const ColumnRange* ranges, int nrows,
               const std::int32_t* zoneCodeIndex, int maxCode);

  // Adds the counted cells of `values` to the current step of `statistic`.
  void addStep(zonalstatistic& statistic, const FloatMatrix& values);

  // The same sums for an owner that keeps its own per-zone records: cells are
  // weighted by areaGrid where it holds more than kNoAreaWeight, else by 1;
  // add(zone, count, weight, sum) receives each row's partials in row order.
  using PartialSink = std::function<void(std::int32_t zone, double count, double weight, double sum)>;
  void sumStep(const FloatMatrix& values, const FloatMatrix* areaGrid, const PartialSink& add);

  struct Partial {
    double count = 0.0;
    double weight = 0.0;
    double sum = 0.0;
  };
  // For an owner whose cells count by a rule of its own: cell(row, column, p)
  // adds what the cell gives (or nothing) to p, the partial of the cell's
  // sub-basin in its row; it may write the cell's own values of other grids.
  template <class Cell>
  void sumCells(Cell cell, const PartialSink& add) {
    if (zones_ == nullptr) return;
    gatherCells(cell);
    for (std::size_t k = 0; k < rowZones_.size(); ++k)
      add(rowZones_[k], partials_[k].count, partials_[k].weight, partials_[k].sum);
  }

  // For an owner that gathers several sums in one pass: cell(row, column,
  // entry) sees every counted cell with the index of its row's sub-basin
  // entry, rows in parallel and a row's cells in column order. Entries are
  // numbered in row order, a row's sub-basins in order of first appearance;
  // summing into one partial per entry and adding the entries in their order
  // gives the bits of sumCells.
  template <class Cell>
  void visitCells(Cell cell);
  std::size_t entryCount() const { return rowZones_.size(); }
  std::int32_t entryZone(std::size_t entry) const { return rowZones_[entry]; }

private:
  template <class Weight>
  void gatherRows(const FloatMatrix& values, Weight weight);
  template <class Cell>
  void gatherCells(Cell cell);
  // rowStart(row) before a row's cells, then cell(row, column, entry) for each.
  template <class RowStart, class Cell>
  void forRows(RowStart rowStart, Cell cell);
  // The partials added to records[zone], each zone's in row order, the
  // zones in parallel (each record written once, at the end of its zone).
  void addPartialsTo(ZoneRecord* records) const;

  // Neighbouring counted cells of one row that feed one entry: the pass
  // looks no zone up per cell and per statistic.
  struct CellRun {
    int first = 0;
    int last = 0;
    std::uint32_t entry = 0;
  };

  const FloatMatrix* zones_ = nullptr;
  int nrows_ = 0;
  bool team_ = false;
  std::vector<std::int32_t> rowZones_;       // sub-basins of each row, first appearance first
  std::vector<Partial> partials_;            // one per entry of rowZones_
  std::vector<std::size_t> runStart_;        // rows 1..nrows + 1 into runs_
  std::vector<CellRun> runs_;                // each row's runs in column order
  std::vector<std::size_t> entryStart_;      // rows 1..nrows + 1 into rowZones_
  std::vector<std::int32_t> zonesWithEntries_;     // the sub-basins that have entries, ascending
  std::vector<std::size_t> zoneEntryStart_;  // per sub-basin of zonesWithEntries_ (and one more) into zoneEntries_
  std::vector<std::uint32_t> zoneEntries_;   // each sub-basin's entries in row order
};

// Sinks for ZonalRowSums::sumCells: the partials added to a statistic, or
// to an owner's own zone records.
inline ZonalRowSums::PartialSink partialsInto(zonalstatistic& statistic) {
  return [&statistic](std::int32_t zone, double count, double weight, double sum) {
    statistic.AddPartial(zone, count, weight, sum);
  };
}
inline ZonalRowSums::PartialSink partialsInto(std::vector<ZoneRecord>& records) {
  return [&records](std::int32_t zone, double count, double weight, double sum) {
    ZoneRecord& rec = records[static_cast<std::size_t>(zone)];
    rec.count += count;
    rec.weight += weight;
    rec.sum += sum;
  };
}

template <class Cell>
void ZonalRowSums::gatherCells(Cell cell) {
  // Each row zeroes its own partials: no serial pass over all of them.
  forRows(
      [&](int i) {
        std::fill(partials_.begin() + static_cast<std::ptrdiff_t>(entryStart_[static_cast<std::size_t>(i)]),
                  partials_.begin() + static_cast<std::ptrdiff_t>(entryStart_[static_cast<std::size_t>(i) + 1]),
                  Partial{});
      },
      [&](int i, int j, std::size_t k) { cell(i, j, partials_[k]); });
}

template <class Cell>
void ZonalRowSums::visitCells(Cell cell) {
  forRows([](int) {}, cell);
}

template <class RowStart, class Cell>
void ZonalRowSums::forRows(RowStart rowStart, Cell cell) {
  if (zones_ == nullptr) return;
#pragma omp parallel for schedule(static) if (team_)
  for (int i = 1; i <= nrows_; ++i) {
    rowStart(i);
    const CellRun* run = runs_.data() + runStart_[static_cast<std::size_t>(i)];
    const CellRun* const stop = runs_.data() + runStart_[static_cast<std::size_t>(i) + 1];
    for (; run != stop; ++run)
      for (int j = run->first; j <= run->last; ++j) cell(i, j, run->entry);
  }
}

}  // namespace tarnu
