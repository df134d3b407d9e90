// Per-cell inverse-distance weights, computed once from the station and cell
// coordinates, and the per-step sum over them.
//
// The weights do not depend on the values, so each cell keeps the stations
// with a positive weight in station order; a step then only skips the
// missing stations and sums. The sums run in the same order and precision as
// the direct kernel (weight total in single precision after every addition,
// weighted sum in double), so the results are the same bit for bit.
//
// Both passes of the build ask a station index for the stations near each
// group of cells, so the build costs in proportion to the cells times the
// stations within the search radius. The memory of the lists is first written
// by the thread that builds (and, with a static schedule, reads) its rows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/memory_handling.h"
#include "framework/types.h"
#include "meteo/interpolation_kernels.h"

namespace tarnu {

// The values of one record as the row sums read them: per station its value
// (0 where missing) and a mask that keeps its weight (all bits) or drops it
// (none), so that the sums need no branch on missing stations. Taken once per
// step; its storage is reused from step to step.
class StationStepValues {
public:
  struct Station {
    double value = 0.0;  // 0 where missing
    double keep = 0.0;   // as bits: all set where valid, none where missing
  };
  // values 1..n of a record; a value below -dataNodata is missing.
  void take(const double* values, int n, float dataNodata);
  const Station* stations() const { return stations_.data(); }
  float marker() const { return marker_; }

private:
  std::vector<Station> stations_;  // 0..n
  float marker_ = 0.0f;
};

class StationWeightTable {
public:
  // Builds the lists of the cells in each row's column range (rows 1..nrows,
  // ranges[1..nrows]) from the cell coordinates [m] the kernels receive
  // (rotated for the anisotropic form). `ratio` scales x distances (1 for the
  // isotropic form). OpenMP over rows; identical at any thread count.
  // Returns false, and leaves the table empty, when the lists would hold more
  // than maxEntries stations in all; the caller then evaluates directly.
  bool build(const StationSet& stations, const IdwSettings& settings, double ratio,
             const FloatMatrix& cellX, const FloatMatrix& cellY, const ColumnRange* ranges,
             int nrows, int ncols, std::int64_t maxEntries);

  bool empty() const { return !offsets_; }
  std::int64_t entryCount() const { return offsets_ ? offsets_[cellCount_] : 0; }
  int stationCount() const { return stationCount_; }
  // Memory the lists hold [bytes].
  std::int64_t byteCount() const { return bytesFor(static_cast<std::int64_t>(cellCount_), entryCount(), stationCount_); }
  // Memory lists of that many cells and entries take [bytes] for a set of
  // that many stations (short station numbers up to kShortStationIdLimit).
  static std::int64_t bytesFor(std::int64_t cells, std::int64_t entries, int stations = 0);
  // Entries the last build counted, also when they exceeded its budget.
  std::int64_t neededEntries() const { return neededEntries_; }

  // Sets of at most this many stations keep their numbers in 16 bits, a
  // sixth less memory to stream through every step.
  static constexpr int kShortStationIdLimit = 65535;

  // The list of cell (row, col): [begin, end) into station(k) and weights().
  std::int64_t begin(int row, int col) const { return offsets_[cellIndex(row, col)]; }
  std::int64_t end(int row, int col) const { return offsets_[cellIndex(row, col) + 1]; }
  std::int32_t station(std::int64_t k) const {
    const auto at = static_cast<std::size_t>(k);
    return shortIds_ ? static_cast<std::int32_t>(shortStation_[at]) : station_[at];
  }
  const double* weights() const { return weight_.get(); }

  // Inverse-distance value of cell (row, col) for the values of a record
  // (1..n, the set the table was built for); M when no valid station is listed.
  float interpolate(int row, int col, const double* values, float dataNodata) const;
  // interpolate() for the cells first..last of one row into out[c]. Eight
  // cells advance together, each with its own two sums in its own order (so
  // the bits are those of interpolate()): eight independent chains of
  // additions keep the core busy where one chain would wait on each sum;
  // two cells share a vector, each lane rounding as the scalar sum does.
  void interpolateRow(int row, int first, int last, const StationStepValues& step, float* out) const;

  // Fills out[r][c] for every cell of the ranges with interpolate(); OpenMP
  // over rows (static schedule, as the build touched them; one thread for a
  // small grid), each thread writing its own rows.
  void interpolateGrid(const StationStepValues& step, const ColumnRange* ranges, int nrows, FloatMatrix& out) const;
  // The same for the values 1..n of a record, taken here.
  void interpolateGrid(const double* values, float dataNodata, const ColumnRange* ranges,
                       int nrows, FloatMatrix& out) const;

  // Bytes a step with the lists moves to or from memory at least: the
  // offsets, station numbers and weights of every cell once, and a float
  // result per cell of the ranges.
  std::int64_t stepBytes(const ColumnRange* ranges, int nrows) const;

private:
  template <class Id, int Chains>
  void interpolateCellsOf(const Id* st, std::size_t cell, const StationStepValues& step, float* out) const;
  template <class Id>
  void interpolateRowOf(const Id* st, int row, int first, int last, const StationStepValues& step,
                        float* out) const;
  template <class Id>
  float interpolateOf(const Id* st, int row, int col, const double* values, float dataNodata) const;

  std::size_t cellIndex(int row, int col) const {
    return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(ncols_) +
           static_cast<std::size_t>(col - 1);
  }

  // Written once by the build's threads, never zero-filled by one thread.
  std::unique_ptr<std::int64_t[]> offsets_;  // nrows*ncols + 1, cell-major by rows
  std::unique_ptr<std::int32_t[]> station_;        // larger station sets
  std::unique_ptr<std::uint16_t[]> shortStation_;  // up to kShortStationIdLimit stations
  bool shortIds_ = false;
  std::unique_ptr<double[]> weight_;
  std::size_t cellCount_ = 0;
  std::int64_t neededEntries_ = 0;
  int ncols_ = 0;
  int stationCount_ = 0;
};

// Inputs that weigh the same stations (coordinates 1..n) with the same
// exponent, radius and x scale on the same cells share one table: it depends
// on nothing else, so theirs would be the same bits. The cells are named by
// their coordinate grids (the pool's, which outlive the inputs' tables) and
// compared by their column ranges. A table is offered to others only while
// an input holds it.
struct SharedWeightTable {
  std::shared_ptr<const StationWeightTable> table;  // null: the lists would exceed maxEntries
  std::string builtBy;         // the input that built it, when shared
  std::int64_t neededEntries = 0;  // of the last build
};
SharedWeightTable shareOrBuildWeightTable(const std::string& input, const StationSet& stations,
                                          const IdwSettings& settings, double ratio, const FloatMatrix& cellX,
                                          const FloatMatrix& cellY, const ColumnRange* ranges, int nrows,
                                          int ncols, std::int64_t maxEntries);

}  // namespace tarnu
