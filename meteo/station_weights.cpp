// Per-cell station weight lists and the per-step sum over them.
#include "meteo/station_weights.h"

// Two cells a vector where the machine has the vector unit of x86-64; the
// scalar steps elsewhere (or with TARNU_SCALAR_LANES), to the same bits.
#if defined(__x86_64__) && !defined(TARNU_SCALAR_LANES)
#include <emmintrin.h>
#define TARNU_PAIRED_LANES 1
#else
#define TARNU_PAIRED_LANES 0
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>

#include "framework/parallel_rows.h"
#include "meteo/station_index.h"

namespace tarnu {

namespace {

bool rowHasCells(const ColumnRange& r) { return r.last >= r.first && r.first >= 1; }

// The index of the stations that can reach a cell with these settings; x
// distances count `ratio` times, so stations reach 1/ratio as far along x.
StationIndex indexFor(const StationSet& stations, const IdwSettings& settings, double ratio) {
  const double reach = idwReach(settings);
  const double reachX = ratio > 0.0 ? reach / ratio : std::numeric_limits<double>::infinity();
  StationIndex index;
  index.build(stations, reachX, reach);
  return index;
}

// Calls cell(c, x, y, candidates) for the cells c0..c1 of one row, the
// candidates from the index, one query per group of cells.
template <class Cell>
void forEachCellOfRow(const StationIndex& index, const float* x, const float* y, int first, int last,
                      std::vector<std::int32_t>& cand, Cell cell) {
  for (int c0 = first; c0 <= last; c0 += kCellsPerQuery) {
    const int c1 = std::min(last, c0 + kCellsPerQuery - 1);
    index.candidatesOfCells(x, y, c0, c1, cand);
    for (int c = c0; c <= c1; ++c) cell(c, static_cast<double>(x[c]), static_cast<double>(y[c]), cand);
  }
}

// Calls use(c, station, weight) for every station with a positive weight at
// the cells of one row, cell by cell, stations in ascending order.
template <class Use>
void forEachWeightOfRow(const StationIndex& index, const StationSet& stations,
                        const IdwSettings& settings, double ratio, const float* x, const float* y,
                        int first, int last, std::vector<std::int32_t>& cand, Use use) {
  forEachCellOfRow(index, x, y, first, last, cand,
                   [&](int c, double cx, double cy, const std::vector<std::int32_t>& near) {
                     for (const std::int32_t i : near) {
                       const double w = idwStationWeight(
                           stationDistance2(stations.x[i], stations.y[i], cx, cy, ratio), settings);
                       if (w > 0.0) use(c, i, w);
                     }
                   });
}

// True when the power form's weight is positive wherever the station lies
// within the radius, so that counting needs no power: the exponent is
// 0, or positive with the weight at the radius itself far from underflow
// (the weight falls with the distance).
bool powerWeightPositiveWithinRadius(const IdwSettings& s) {
  if (s.idwWeightMode == 2000 || s.idwWeightMode == 1000) return false;
  const double p = static_cast<double>(s.idwWeight);
  if (std::isnan(p)) return false;
  // A negative exponent may underflow near the point itself (d < 1); 0 gives 1 everywhere.
  if (p <= 0.0) return p == 0.0;
  const double radius = std::max(static_cast<double>(s.maxDistance), 1.0);
  return std::isfinite(radius) && std::pow(radius, -p) >= 1e-300;
}

// The test of idwStationWeight() > 0 of the power form, without the power.
bool withinPowerRadius(double d2, const IdwSettings& s) {
  if (d2 <= 0.0) d2 = 1.0;
  return std::sqrt(d2) <= static_cast<double>(s.maxDistance);
}

// Number of stations with a positive weight at each cell c0..c1 of row r
// (into counts[c - 1]), from the same candidates as forEachWeightOfRow().
void countWeightsOfRow(const StationIndex& index, const StationSet& stations, const IdwSettings& settings,
                       double ratio, const float* x, const float* y, int first, int last,
                       std::vector<std::int32_t>& cand, std::int64_t* counts, std::int64_t& rowTotal) {
  if (!powerWeightPositiveWithinRadius(settings)) {
    forEachWeightOfRow(index, stations, settings, ratio, x, y, first, last, cand, [&](int c, int, double) {
      ++counts[c - 1];
      ++rowTotal;
    });
    return;
  }
  forEachCellOfRow(index, x, y, first, last, cand,
                   [&](int c, double cx, double cy, const std::vector<std::int32_t>& near) {
                     std::int64_t n = 0;
                     for (const std::int32_t i : near)
                       n += withinPowerRadius(stationDistance2(stations.x[i], stations.y[i], cx, cy, ratio), settings)
                                ? 1
                                : 0;
                     counts[c - 1] += n;
                     rowTotal += n;
                   });
}

}  // namespace

std::int64_t StationWeightTable::bytesFor(std::int64_t cells, std::int64_t entries, int stations) {
  const std::size_t id = stations <= kShortStationIdLimit ? sizeof(std::uint16_t) : sizeof(std::int32_t);
  return (cells + 1) * static_cast<std::int64_t>(sizeof(std::int64_t)) +
         entries * static_cast<std::int64_t>(id + sizeof(double));
}

bool StationWeightTable::build(const StationSet& stations, const IdwSettings& settings,
                               double ratio, const FloatMatrix& cellX, const FloatMatrix& cellY,
                               const ColumnRange* ranges, int nrows, int ncols,
                               std::int64_t maxEntries) {
  offsets_.reset();
  station_.reset();
  shortStation_.reset();
  weight_.reset();
  ncols_ = ncols;
  stationCount_ = stations.count;
  cellCount_ = static_cast<std::size_t>(std::max(nrows, 0)) * static_cast<std::size_t>(std::max(ncols, 0));
  const StationIndex index = indexFor(stations, settings, ratio);
  const auto width = static_cast<std::size_t>(std::max(ncols, 0));
  // Not zero-filled here: every element is written below by the thread of its row.
  std::unique_ptr<std::int64_t[]> offsets(new std::int64_t[cellCount_ + 1]);
  std::vector<std::int64_t> rowBase(static_cast<std::size_t>(std::max(nrows, 0)) + 2, 0);

  // Pass 1: count per cell (stored one cell ahead) and per row.
#pragma omp parallel if (worthTeam(static_cast<std::int64_t>(cellCount_)))
  {
    std::vector<std::int32_t> cand;
#pragma omp for schedule(static)
    for (int r = 1; r <= nrows; ++r) {
      std::int64_t* counts = &offsets[static_cast<std::size_t>(r - 1) * width + 1];
      std::fill(counts, counts + width, std::int64_t{0});
      if (!rowHasCells(ranges[r])) continue;
      std::int64_t n = 0;
      countWeightsOfRow(index, stations, settings, ratio, cellX[r], cellY[r], ranges[r].first, ranges[r].last,
                        cand, counts, n);
      rowBase[static_cast<std::size_t>(r) + 1] = n;
    }
  }
  for (std::size_t r = 1; r < rowBase.size(); ++r) rowBase[r] += rowBase[r - 1];
  const std::int64_t total = rowBase.back();
  neededEntries_ = total;
  if (total > maxEntries) return false;
  offsets[0] = 0;
  const bool shortIds = stations.count <= kShortStationIdLimit;
  std::unique_ptr<std::int32_t[]> station(shortIds ? nullptr : new std::int32_t[static_cast<std::size_t>(total)]);
  std::unique_ptr<std::uint16_t[]> shortStation(shortIds ? new std::uint16_t[static_cast<std::size_t>(total)]
                                                         : nullptr);
  std::unique_ptr<double[]> weight(new double[static_cast<std::size_t>(total)]);

  // Pass 2: counts become offsets and each row fills its own slice, stations
  // in ascending order; the same static schedule as pass 1 and the step.
#pragma omp parallel if (worthTeam(static_cast<std::int64_t>(cellCount_)))
  {
    std::vector<std::int32_t> cand;
#pragma omp for schedule(static)
    for (int r = 1; r <= nrows; ++r) {
      std::int64_t* ends = &offsets[static_cast<std::size_t>(r - 1) * width + 1];
      std::int64_t running = rowBase[static_cast<std::size_t>(r)];
      for (std::size_t c = 0; c < width; ++c) {
        running += ends[c];
        ends[c] = running;
      }
      if (!rowHasCells(ranges[r])) continue;
      std::size_t at = static_cast<std::size_t>(rowBase[static_cast<std::size_t>(r)]);
      forEachWeightOfRow(index, stations, settings, ratio, cellX[r], cellY[r], ranges[r].first,
                         ranges[r].last, cand, [&](int, int i, double w) {
                           if (shortIds)
                             shortStation[at] = static_cast<std::uint16_t>(i);
                           else
                             station[at] = i;
                           weight[at] = w;
                           ++at;
                         });
    }
  }
  offsets_ = std::move(offsets);
  station_ = std::move(station);
  shortStation_ = std::move(shortStation);
  shortIds_ = shortIds;
  weight_ = std::move(weight);
  return true;
}

float StationWeightTable::interpolate(int row, int col, const double* values, float dataNodata) const {
  return shortIds_ ? interpolateOf(shortStation_.get(), row, col, values, dataNodata)
                   : interpolateOf(station_.get(), row, col, values, dataNodata);
}

void StationWeightTable::interpolateRow(int row, int first, int last, const StationStepValues& step,
                                        float* out) const {
  if (shortIds_)
    interpolateRowOf(shortStation_.get(), row, first, last, step, out);
  else
    interpolateRowOf(station_.get(), row, first, last, step, out);
}

template <class Id>
float StationWeightTable::interpolateOf(const Id* st, int row, int col, const double* values,
                                        float dataNodata) const {
  const std::size_t cell = cellIndex(row, col);
  const std::int64_t first = offsets_[cell];
  const std::int64_t last = offsets_[cell + 1];
  const double validFrom = -static_cast<double>(dataNodata);
  // Same order and precision as the direct kernel: stations with weight 0
  // add nothing to either sum there, so leaving them out changes no bit.
  float sum = 0.0f;
  double weighted = 0.0;
  for (std::int64_t k = first; k < last; ++k) {
    const double v = values[st[static_cast<std::size_t>(k)]];
    if (v < validFrom) continue;
    const double w = weight_[static_cast<std::size_t>(k)];
    sum = static_cast<float>(static_cast<double>(sum) + w);
    weighted += w * v;
  }
  if (sum == 0.0f) return missingMarker(dataNodata);
  return static_cast<float>(weighted / static_cast<double>(sum));
}

namespace {

// w where keep holds all bits, +0 where it holds none; in the vector unit, so
// the value stays out of the integer registers.
#if TARNU_PAIRED_LANES
double keptWeight(double w, double keep) { return _mm_cvtsd_f64(_mm_and_pd(_mm_set_sd(w), _mm_set_sd(keep))); }
#else
double keptWeight(double w, double keep) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(w) & std::bit_cast<std::uint64_t>(keep));
}
#endif

}  // namespace

template <class Id, int Chains>
void StationWeightTable::interpolateCellsOf(const Id* st, std::size_t cell, const StationStepValues& step,
                                            float* out) const {
  // Each cell's sums are those of interpolateOf(): a missing station adds
  // weight +0 and product +0 * 0, which leave both sums as they are (they
  // start at +0 and never become -0).
  const StationStepValues::Station* sv = step.stations();
  const double* wt = weight_.get();
  std::int64_t begin[Chains], length[Chains];
  std::int64_t common = std::numeric_limits<std::int64_t>::max();
  float sum[Chains];
  double weighted[Chains];
  for (int g = 0; g < Chains; ++g) {
    begin[g] = offsets_[cell + static_cast<std::size_t>(g)];
    length[g] = offsets_[cell + static_cast<std::size_t>(g) + 1] - begin[g];
    common = std::min(common, length[g]);
    sum[g] = 0.0f;
    weighted[g] = 0.0;
  }
  const auto add = [&](int g, std::int64_t k) {
    const auto at = static_cast<std::size_t>(begin[g] + k);
    const StationStepValues::Station& s = sv[st[at]];
    const double w = keptWeight(wt[at], s.keep);
    sum[g] = static_cast<float>(static_cast<double>(sum[g]) + w);
    weighted[g] += w * s.value;
  };
#if TARNU_PAIRED_LANES
  if constexpr (Chains % 2 == 0) {
    // Two cells per vector: each lane adds, rounds to single precision and
    // multiplies exactly as the scalar steps of add() do.
    constexpr int kPairs = Chains / 2;
    __m128d total[kPairs], product[kPairs];
    for (int p = 0; p < kPairs; ++p) total[p] = product[p] = _mm_setzero_pd();
    for (std::int64_t k = 0; k < common; ++k) {
#pragma GCC unroll 4
      for (int p = 0; p < kPairs; ++p) {
        const auto a0 = static_cast<std::size_t>(begin[2 * p] + k);
        const auto a1 = static_cast<std::size_t>(begin[2 * p + 1] + k);
        const StationStepValues::Station& s0 = sv[st[a0]];
        const StationStepValues::Station& s1 = sv[st[a1]];
        const __m128d keep = _mm_loadh_pd(_mm_load_sd(&s0.keep), &s1.keep);
        const __m128d w = _mm_and_pd(_mm_loadh_pd(_mm_load_sd(wt + a0), wt + a1), keep);
        const __m128d v = _mm_loadh_pd(_mm_load_sd(&s0.value), &s1.value);
        total[p] = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(total[p], w)));
        product[p] = _mm_add_pd(product[p], _mm_mul_pd(w, v));
      }
    }
    for (int p = 0; p < kPairs; ++p) {
      double t[2], q[2];
      _mm_storeu_pd(t, total[p]);
      _mm_storeu_pd(q, product[p]);
      for (int h = 0; h < 2; ++h) {
        sum[2 * p + h] = static_cast<float>(t[h]);
        weighted[2 * p + h] = q[h];
      }
    }
  } else
#endif
  {
    for (std::int64_t k = 0; k < common; ++k)
      for (int g = 0; g < Chains; ++g) add(g, k);
  }
  // Neighbouring cells list about as many stations: the rest is short.
  for (int g = 0; g < Chains; ++g)
    for (std::int64_t k = common; k < length[g]; ++k) add(g, k);
  const float marker = step.marker();
  for (int g = 0; g < Chains; ++g)
    out[g] = sum[g] == 0.0f ? marker : static_cast<float>(weighted[g] / static_cast<double>(sum[g]));
}

template <class Id>
void StationWeightTable::interpolateRowOf(const Id* st, int row, int first, int last, const StationStepValues& step,
                                          float* out) const {
  constexpr int kChains = 8;
  int c = first;
  for (; c + kChains - 1 <= last; c += kChains) interpolateCellsOf<Id, kChains>(st, cellIndex(row, c), step, out + c);
  for (; c <= last; ++c) interpolateCellsOf<Id, 1>(st, cellIndex(row, c), step, out + c);
}

void StationStepValues::take(const double* values, int n, float dataNodata) {
  stations_.resize(static_cast<std::size_t>(std::max(n, 0)) + 1);
  stations_[0] = Station{};
  for (int i = 1; i <= n; ++i) {
    const double v = values[i];
    const bool valid = isValidValue(v, dataNodata);
    stations_[static_cast<std::size_t>(i)] =
        Station{valid ? v : 0.0, std::bit_cast<double>(valid ? ~std::uint64_t{0} : std::uint64_t{0})};
  }
  marker_ = missingMarker(dataNodata);
}

std::int64_t StationWeightTable::stepBytes(const ColumnRange* ranges, int nrows) const {
  const std::int64_t id = shortIds_ ? sizeof(std::uint16_t) : sizeof(std::int32_t);
  return static_cast<std::int64_t>(cellCount_ + 1) * static_cast<std::int64_t>(sizeof(std::int64_t)) +
         entryCount() * (id + static_cast<std::int64_t>(sizeof(double))) +
         cellCountOf(ranges, nrows) * static_cast<std::int64_t>(sizeof(float));
}

void StationWeightTable::interpolateGrid(const StationStepValues& step, const ColumnRange* ranges, int nrows,
                                         FloatMatrix& out) const {
  const bool team = worthTeam(cellCountOf(ranges, nrows));
#pragma omp parallel for schedule(static) if (team)
  for (int r = 1; r <= nrows; ++r) {
    if (!rowHasCells(ranges[r])) continue;
    interpolateRow(r, ranges[r].first, ranges[r].last, step, out[r]);
  }
}

void StationWeightTable::interpolateGrid(const double* values, float dataNodata, const ColumnRange* ranges,
                                         int nrows, FloatMatrix& out) const {
  StationStepValues step;
  step.take(values, stationCount_, dataNodata);
  interpolateGrid(step, ranges, nrows, out);
}

namespace {

// What a table depends on, and the table while someone holds it.
struct ShelvedWeightTable {
  std::string builtBy;
  std::vector<double> x, y;  // stations 1..n at 0..n-1
  float idwWeight = 0.0f;
  int idwWeightMode = 0;
  float maxDistance = 0.0f;
  double ratio = 0.0;
  const FloatMatrix* cellX = nullptr;
  const FloatMatrix* cellY = nullptr;
  std::vector<ColumnRange> ranges;  // rows 1..nrows at 0..nrows-1
  int ncols = 0;
  std::weak_ptr<const StationWeightTable> table;

  bool matches(const StationSet& s, const IdwSettings& w, double r, const FloatMatrix* cx, const FloatMatrix* cy,
            const ColumnRange* rs, int nrows, int nc) const {
    const auto n = static_cast<std::size_t>(s.count);
    if (x.size() != n || ranges.size() != static_cast<std::size_t>(nrows) || ncols != nc) return false;
    // Exact comparisons: a table is shared only where it would be the same bits.
    if (idwWeight != w.idwWeight || idwWeightMode != w.idwWeightMode || maxDistance != w.maxDistance ||
        ratio != r || cellX != cx || cellY != cy)
      return false;
    for (std::size_t i = 0; i < n; ++i)
      if (x[i] != s.x[i + 1] || y[i] != s.y[i + 1]) return false;
    for (std::size_t i = 0; i < ranges.size(); ++i)
      if (ranges[i].first != rs[i + 1].first || ranges[i].last != rs[i + 1].last) return false;
    return true;
  }
};

std::mutex shelfLock;
std::vector<ShelvedWeightTable> shelf;

}  // namespace

SharedWeightTable shareOrBuildWeightTable(const std::string& input, const StationSet& stations,
                                          const IdwSettings& settings, double ratio, const FloatMatrix& cellX,
                                          const FloatMatrix& cellY, const ColumnRange* ranges, int nrows,
                                          int ncols, std::int64_t maxEntries) {
  std::lock_guard<std::mutex> hold(shelfLock);
  std::erase_if(shelf, [](const ShelvedWeightTable& e) { return e.table.expired(); });
  for (const ShelvedWeightTable& e : shelf)
    if (e.matches(stations, settings, ratio, &cellX, &cellY, ranges, nrows, ncols))
      if (auto table = e.table.lock()) return {table, e.builtBy, table->neededEntries()};
  auto built = std::make_shared<StationWeightTable>();
  const bool fits = built->build(stations, settings, ratio, cellX, cellY, ranges, nrows, ncols, maxEntries);
  const std::int64_t needed = built->neededEntries();
  if (!fits) return {nullptr, "", needed};
  if (stations.count > 0 && nrows > 0) {
    ShelvedWeightTable e;
    e.builtBy = input;
    e.x.assign(stations.x + 1, stations.x + 1 + stations.count);
    e.y.assign(stations.y + 1, stations.y + 1 + stations.count);
    e.idwWeight = settings.idwWeight;
    e.idwWeightMode = settings.idwWeightMode;
    e.maxDistance = settings.maxDistance;
    e.ratio = ratio;
    e.cellX = &cellX;
    e.cellY = &cellY;
    e.ranges.assign(ranges + 1, ranges + 1 + nrows);
    e.ncols = ncols;
    e.table = built;
    shelf.push_back(std::move(e));
  }
  return {std::move(built), "", needed};
}

}  // namespace tarnu
