// Per-cell short lists of the stations the nearest-station kernel prefers,
// computed once from the station and cell coordinates.
//
// The kernel scans the valid stations in order and keeps the minimum squared
// distance in single precision, a later station winning when its distance is
// not greater than that rounded minimum. Its winner over any set of valid
// stations is the first valid station in one fixed order: by the rounded
// squared distance ascending; among equal rounded values first those whose
// distance is not above the rounded value (the later station first), then the
// others (the earlier station first). Stations farther than 1e10 m never win.
//
// So a step takes the first valid station of a cell's list; only when every
// listed station is missing and the list does not hold every station that can
// win does it search all stations with the kernel itself.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/memory_handling.h"
#include "framework/types.h"
#include "meteo/interpolation_kernels.h"

namespace tarnu {

class NearestStationTable {
public:
  // Stations listed per cell at most.
  static constexpr int kListLength = 8;

  // Lists of the cells in each row's column range from the plain cell
  // coordinates [m] the kernel receives. Returns false, leaving the table
  // empty, when the lists would take more than maxBytes. OpenMP over rows.
  bool build(const StationSet& stations, const FloatMatrix& cellX, const FloatMatrix& cellY,
             const ColumnRange* ranges, int nrows, int ncols, std::int64_t maxBytes);

  bool empty() const { return !listed_; }
  // Memory lists of that many cells take [bytes] for a set of that many
  // stations (short station numbers up to kShortStationIdLimit).
  static std::int64_t bytesFor(std::int64_t cells, int stations);
  std::int64_t byteCount() const {
    return empty() ? 0 : bytesFor(static_cast<std::int64_t>(cellCount_), stationCount_);
  }

  // Sets of at most this many stations keep their numbers in 16 bits: half
  // the lists' memory.
  static constexpr int kShortStationIdLimit = 65535;

  // The kernel's value at cell (row, col) for the values of a record of the
  // set the table was built for (st.x and st.y are read only by the full
  // search, at (x, y) [m], the cell's coordinates); buffer as the kernel's.
  float interpolate(int row, int col, const StationSet& st, float dataNodata, double* buffer,
                    double x, double y) const;

private:
  std::size_t cellIndex(int row, int col) const {
    return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(ncols_) +
           static_cast<std::size_t>(col - 1);
  }

  template <class Id>
  void fillLists(Id* listStations, std::uint8_t* listed, const StationSet& stations, const FloatMatrix& cellX,
                 const FloatMatrix& cellY, const ColumnRange* ranges, int nrows) const;
  template <class Id>
  float interpolateOf(const Id* list, std::uint8_t info, const StationSet& st, float dataNodata, double* buffer,
                      double x, double y) const;

  // kListLength per cell; one of the two, by the set's size.
  std::unique_ptr<std::int32_t[]> stations_;
  std::unique_ptr<std::uint16_t[]> shortStations_;
  // Per cell: listed count, plus kComplete when the list holds every station
  // that can win at the cell.
  std::unique_ptr<std::uint8_t[]> listed_;
  std::size_t cellCount_ = 0;
  int ncols_ = 0;
  int stationCount_ = 0;
};

}  // namespace tarnu
