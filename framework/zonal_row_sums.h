// A grid's step of a zonal statistic, gathered in parallel over rows.
//
// Each row's cells are summed per zone on their own (count, weight, sum, in
// column order), then the row partials are added to the statistic in row
// order, so the statistic is the same at any thread count. Passes over a
// small raster run on the calling thread.
#pragma once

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

private:
  template <class Weight>
  void gatherRows(const FloatMatrix& values, Weight weight);

  struct Partial {
    double count = 0.0;
    double weight = 0.0;
    double sum = 0.0;
  };

  const FloatMatrix* zones_ = nullptr;
  const ColumnRange* ranges_ = nullptr;
  const std::int32_t* zoneCodeIndex_ = nullptr;
  float nodata_ = 0.0f;
  int nrows_ = 0;
  int maxCode_ = 0;
  bool team_ = false;
  std::vector<std::int64_t> rowStart_;       // rows 1..nrows + 1 into rowZones_
  std::vector<std::int32_t> rowZones_;       // sub-basins of each row, first appearance first
  std::vector<Partial> partials_;            // one per entry of rowZones_
  std::vector<std::vector<std::int32_t>> slotOfZone_;  // per thread: sub-basin -> slot of the row
  std::size_t slotSize_ = 0;
};

}  // namespace tarnu
