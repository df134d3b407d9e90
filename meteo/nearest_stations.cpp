// Nearest-station lists: the kernel's order of preference per cell, and the step over them.
#include "meteo/nearest_stations.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/parallel_rows.h"
#include "meteo/station_index.h"

namespace tarnu {

namespace {

constexpr std::uint8_t kComplete = 0x80;
constexpr double kPi = 3.14159265358979323846;
// Margin [-] between the farthest listed squared distance and the squared
// reach of a query, far above single-precision rounding.
constexpr double kReachMargin = 0.9999;

// One station as the kernel compares it at one cell.
struct Candidate {
  double d2 = 0.0;     // [m2]
  float rounded = 0.0f;  // d2 in single precision, as the kernel keeps its minimum
  bool low = false;    // d2 not above `rounded`: it wins against an equal rounded minimum
  std::int32_t station = 0;
};

// True when a is preferred to b by the kernel's scan, whatever other
// stations are valid.
bool preferred(const Candidate& a, const Candidate& b) {
  if (a.rounded != b.rounded) return a.rounded < b.rounded;
  if (a.low != b.low) return a.low;
  return a.low ? a.station > b.station : a.station < b.station;
}

// Keeps the best kListLength candidates of one cell, in order of preference.
class ShortList {
public:
  void clear() { size_ = 0; }
  void offer(const StationSet& st, int i, double x, double y) {
    const double d2 = stationDistance2(st.x[i], st.y[i], x, y, 1.0);
    // The scan's first minimum is kThiessenStartDistance2, so farther
    // stations (and distances that are not a number) never win.
    if (!(d2 <= static_cast<double>(kThiessenStartDistance2))) return;
    ++offered_;
    Candidate c{d2, static_cast<float>(d2), false, i};
    c.low = d2 <= static_cast<double>(c.rounded);
    if (size_ == NearestStationTable::kListLength && !preferred(c, list_[size_ - 1])) return;
    int at = size_ < NearestStationTable::kListLength ? size_++ : size_ - 1;
    while (at > 0 && preferred(c, list_[at - 1])) {
      list_[at] = list_[at - 1];
      --at;
    }
    list_[at] = c;
  }
  int size() const { return size_; }
  int offered() const { return offered_; }
  void resetOffered() { offered_ = 0; }
  const Candidate& operator[](int k) const { return list_[k]; }

private:
  Candidate list_[NearestStationTable::kListLength];
  int size_ = 0;
  int offered_ = 0;
};

// A reach [m] that holds about four lists' worth of stations for a station
// field of uniform density; not finite (every station a candidate) when the
// field is small or has no extent.
double listReach(const StationSet& st) {
  if (st.count <= 4 * NearestStationTable::kListLength) return INFINITY;
  double xmin = INFINITY, xmax = -INFINITY, ymin = INFINITY, ymax = -INFINITY;
  for (int i = 1; i <= st.count; ++i) {
    if (!std::isfinite(st.x[i]) || !std::isfinite(st.y[i])) continue;
    xmin = std::min(xmin, st.x[i]);
    xmax = std::max(xmax, st.x[i]);
    ymin = std::min(ymin, st.y[i]);
    ymax = std::max(ymax, st.y[i]);
  }
  const double area = (xmax - xmin) * (ymax - ymin);
  if (!(area > 0.0) || !std::isfinite(area)) return INFINITY;
  return std::sqrt(4.0 * NearestStationTable::kListLength * area / (kPi * st.count));
}

bool rowHasCells(const ColumnRange& r) { return r.last >= r.first && r.first >= 1; }

}  // namespace

std::int64_t NearestStationTable::bytesFor(std::int64_t cells, int stations) {
  const std::size_t id = stations <= kShortStationIdLimit ? sizeof(std::uint16_t) : sizeof(std::int32_t);
  return cells * static_cast<std::int64_t>(kListLength * id + sizeof(std::uint8_t));
}

bool NearestStationTable::build(const StationSet& stations, const FloatMatrix& cellX,
                                const FloatMatrix& cellY, const ColumnRange* ranges, int nrows,
                                int ncols, std::int64_t maxBytes) {
  stations_.reset();
  shortStations_.reset();
  listed_.reset();
  ncols_ = ncols;
  stationCount_ = stations.count;
  cellCount_ = static_cast<std::size_t>(std::max(nrows, 0)) * static_cast<std::size_t>(std::max(ncols, 0));
  if (bytesFor(static_cast<std::int64_t>(cellCount_), stationCount_) > maxBytes) return false;
  // Not zero-filled here: every element is written by the thread of its row.
  std::unique_ptr<std::uint8_t[]> listed(new std::uint8_t[cellCount_]);
  if (stations.count <= kShortStationIdLimit) {
    std::unique_ptr<std::uint16_t[]> list(new std::uint16_t[cellCount_ * kListLength]);
    fillLists(list.get(), listed.get(), stations, cellX, cellY, ranges, nrows);
    shortStations_ = std::move(list);
  } else {
    std::unique_ptr<std::int32_t[]> list(new std::int32_t[cellCount_ * kListLength]);
    fillLists(list.get(), listed.get(), stations, cellX, cellY, ranges, nrows);
    stations_ = std::move(list);
  }
  listed_ = std::move(listed);
  return true;
}

template <class Id>
void NearestStationTable::fillLists(Id* listStations, std::uint8_t* listed, const StationSet& stations,
                                    const FloatMatrix& cellX, const FloatMatrix& cellY, const ColumnRange* ranges,
                                    int nrows) const {
  const double reach = listReach(stations);
  StationIndex index;
  index.build(stations, reach, reach);
  const auto width = static_cast<std::size_t>(std::max(ncols_, 0));
#pragma omp parallel if (worthTeam(static_cast<std::int64_t>(cellCount_)))
  {
    std::vector<std::int32_t> cand;
    ShortList best;
#pragma omp for schedule(static)
    for (int r = 1; r <= nrows; ++r) {
      std::uint8_t* rowListed = &listed[static_cast<std::size_t>(r - 1) * width];
      Id* rowStations = &listStations[static_cast<std::size_t>(r - 1) * width * kListLength];
      std::fill(rowListed, rowListed + width, std::uint8_t{kComplete});
      std::fill(rowStations, rowStations + width * kListLength, Id{0});
      if (!rowHasCells(ranges[r])) continue;
      const float* xr = cellX[r];
      const float* yr = cellY[r];
      for (int c0 = ranges[r].first; c0 <= ranges[r].last; c0 += kCellsPerQuery) {
        const int c1 = std::min(ranges[r].last, c0 + kCellsPerQuery - 1);
        index.candidatesOfCells(xr, yr, c0, c1, cand);
        const bool allStations = static_cast<int>(cand.size()) == stations.count;
        for (int c = c0; c <= c1; ++c) {
          const double x = static_cast<double>(xr[c]);
          const double y = static_cast<double>(yr[c]);
          best.clear();
          best.resetOffered();
          for (const std::int32_t i : cand) best.offer(stations, i, x, y);
          // Every station left out of the query lies farther than the reach
          // from the cell, so it ranks after the listed ones only when the
          // last of them is well inside the reach; else search them all.
          const bool full = best.size() == kListLength &&
                            best[kListLength - 1].d2 < reach * reach * kReachMargin;
          bool complete = allStations && best.offered() <= kListLength;
          if (!allStations && !full) {
            best.clear();
            best.resetOffered();
            for (int i = 1; i <= stations.count; ++i) best.offer(stations, i, x, y);
            complete = best.offered() <= kListLength;
          }
          const std::size_t cell = static_cast<std::size_t>(c - 1);
          for (int k = 0; k < best.size(); ++k)
            rowStations[cell * kListLength + static_cast<std::size_t>(k)] = static_cast<Id>(best[k].station);
          rowListed[cell] = static_cast<std::uint8_t>(best.size()) | (complete ? kComplete : std::uint8_t{0});
        }
      }
    }
  }
}

float NearestStationTable::interpolate(int row, int col, const StationSet& st, float dataNodata,
                                       double* buffer, double x, double y) const {
  const std::size_t cell = cellIndex(row, col);
  const std::uint8_t info = listed_[cell];
  return shortStations_ ? interpolateOf(&shortStations_[cell * kListLength], info, st, dataNodata, buffer, x, y)
                        : interpolateOf(&stations_[cell * kListLength], info, st, dataNodata, buffer, x, y);
}

template <class Id>
float NearestStationTable::interpolateOf(const Id* list, std::uint8_t info, const StationSet& st, float dataNodata,
                                         double* buffer, double x, double y) const {
  const int count = info & static_cast<std::uint8_t>(~kComplete);
  for (int k = 0; k < count; ++k) {
    const double v = st.values[list[k]];
    if (isValidValue(v, dataNodata)) return static_cast<float>(v);
  }
  if ((info & kComplete) != 0) return missingMarker(dataNodata);
  return interpolateThiessen(st, dataNodata, buffer, x, y);
}

}  // namespace tarnu
