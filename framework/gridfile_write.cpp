// Header statistics and the writing of float, double and layered binary grids.
// Every grid is written under a part name beside its own and renamed into
// place once complete (ReplacingFile): a write that fails (a full disk)
// stops with its code at once and leaves no short grid under the real name.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ostream>
#include <type_traits>
#include <vector>

#include "framework/errors.h"
#include "framework/gridfile.h"
#include "framework/gridpool.h"
#include "framework/modelobject.h"
#include "framework/parallel_rows.h"
#include "framework/signals.h"

namespace tarnu {

namespace {

constexpr int kErrGridWrite = 18;
constexpr int kErrGridOpen = 26;
constexpr int kErrGridClose = 27;
constexpr float kNoStatistic = -9999.0f;

// The first six header values from the model geometry, the rest zero
// (or the layer count in the last slot).
void fillGeometryHeader(modelobject& m, float lastValue) {
  m.header[0] = static_cast<float>(m.ncols);
  m.header[1] = static_cast<float>(m.nrows);
  m.header[2] = m.xll;
  m.header[3] = m.yll;
  m.header[4] = m.cellSize;
  m.header[5] = m.nodata;
  std::fill(m.header + 6, m.header + kGridHeaderValues, 0.0f);
  m.header[kLayerCountSlot] = lastValue;
}

// The write error's message, then the system's reason (`why`, an errno) on a line of its own.
[[noreturn]] void failWrite(modelobject& m, const std::string& path, int why) {
  try {
    m.ThrowWriteError(path, kErrGridWrite);
  } catch (const ModelError&) {
    if (why != 0) m.console() << std::strerror(why) << "\n";
    throw;
  }
  throwCode(kErrGridWrite);  // not reached: ThrowWriteError throws
}

void writeValues(modelobject& m, const std::string& path, std::FILE* f, const float* values, std::size_t n) {
  if (std::fwrite(values, sizeof(float), n, f) != n) failWrite(m, path, errno);
}

void refuseUnopened(const modelobject& m, const std::string& path, const ReplacingFile& file, const char* lineEnd) {
  if (file) return;
  const std::string reason = openFailureReason();
  m.console() << "error opening " << path << lineEnd << (*lineEnd == '\0' ? "\n" : "") << reason;
  throwCode(kErrGridOpen);
}

// The buffered rest is written before the close, so that a full disk shows
// as the write error it is; then the complete file takes the real name.
// From the run's last step on, the finished file waits under its part name
// for the state set it belongs to (StagedFiles).
void finishWritten(modelobject& m, const std::string& path, ReplacingFile& file, const char* lineEnd) {
  if (!file.flush()) failWrite(m, path, errno);
  const std::string written = file.writtenPath();
  if (m.gridPool != nullptr && m.gridPool->staged.holding() && file.replacing()) {
    if (!file.seal()) failWrite(m, path, errno);
    m.gridPool->staged.add(written, file.targetPath(), path);
    return;
  }
  switch (file.commit()) {
    case ReplacingFile::Commit::Done:
      return;
    case ReplacingFile::Commit::CloseFailed:
      m.console() << "error closing " << path << lineEnd;
      break;
    case ReplacingFile::Commit::RenameFailed:
      m.console() << "error closing " << path << ": " << written << " cannot take its name: " << std::strerror(errno)
                  << "\n";
      break;
  }
  throwCode(kErrGridClose);
}

template <class T>
void refuseSmallGrid(modelobject& m, const std::string& path, const Matrix<T>& grid) {
  if (grid.empty() || grid.rowHigh() < m.nrows || grid.colHigh() < m.ncols) m.ThrowWriteError(path, kErrGridWrite);
}

// Header figures of one row: weighted count, sums, extremes of the values
// above the threshold + 1, the first counted value starting both extremes.
struct RowGridStatistics {
  double weightedCount = 0.0;
  double sum = 0.0;
  double sumOfSquares = 0.0;
  double minimum = 0.0;
  double maximum = 0.0;
  std::int64_t count = 0;

  void add(double value, float weight, double threshold) {
    if (!(value > threshold + 1.0)) return;
    const double w = static_cast<double>(weight);
    weightedCount += w;
    sum += value * w;
    sumOfSquares += w * value * value;
    if (count++ == 0) {
      minimum = maximum = value;
    } else if (value < minimum) {
      minimum = value;
    } else if (value > maximum) {
      maximum = value;
    }
  }
  // The figures of a later row.
  void merge(const RowGridStatistics& later) {
    if (later.count == 0) return;
    weightedCount += later.weightedCount;
    sum += later.sum;
    sumOfSquares += later.sumOfSquares;
    if (count == 0) {
      minimum = later.minimum;
      maximum = later.maximum;
    } else {
      minimum = later.minimum < minimum ? later.minimum : minimum;
      maximum = later.maximum > maximum ? later.maximum : maximum;
    }
    count += later.count;
  }
};

RowGridStatistics figuresOf(const modelobject& m) {
  const GridStatistics& g = m.gridStatistics;
  return {g.weightedCount, g.sum, g.sumOfSquares, g.minimum, g.maximum, m.gridStatisticsValueCount};
}

void storeFigures(modelobject& m, const RowGridStatistics& t) {
  GridStatistics& g = m.gridStatistics;
  g.weightedCount = t.weightedCount;
  g.sum = t.sum;
  g.sumOfSquares = t.sumOfSquares;
  g.minimum = t.minimum;
  g.maximum = t.maximum;
  m.gridStatisticsValueCount = t.count;
}

// One pass over the rows: masks each row outside its column range, adds the
// model-area cells of the range to the statistics, writes the row with one
// call; then the statistics go into the header in place. `lineEnd` follows
// the open and close messages.
template <class T>
void writeMaskedGrid(modelobject& m, const std::string& path, Matrix<T>& grid, const char* lineEnd) {
  refuseSmallGrid(m, path, grid);
  InterruptGuard quiet(InterruptGuard::After::InstallHandler);
  ReplacingFile file(path, "wb");
  refuseUnopened(m, path, file, lineEnd);
  std::FILE* f = file.get();
  fillGeometryHeader(m, 0.0f);
  writeValues(m, path, f, m.header, kGridHeaderValues);

  const T nodata = static_cast<T>(m.nodata);
  m.ResetGridStatistics(static_cast<double>(m.nodata));
  const FloatMatrix* zone = m.gridPool != nullptr ? (*m.gridPool)[1].grid : nullptr;
  const FloatMatrix* weights = m.relCellArea;
  const int ncols = m.ncols;
  const int nrows = m.nrows;
  const double threshold = m.gridStatistics.threshold;

  // Masking and the header figures run over the rows in parallel, one partial
  // per row; the partials are then added in row order, so the header is the
  // same at any thread count. Writing stays in row order on this thread.
  static thread_local std::vector<RowGridStatistics> partials;
  partials.assign(static_cast<std::size_t>(nrows) + 1, RowGridStatistics{});
  const bool team = worthTeam(static_cast<std::int64_t>(ncols) * nrows);
  RowGridStatistics* rowFigures = partials.data();
#pragma omp parallel for schedule(static) if (team)
  for (int i = 1; i <= nrows; ++i) {
    T* row = grid[i];
    const ColumnRange r = clampedColumnRange(m.validColumnRange, i, ncols);
    if (r.last <= 0) {
      std::fill(row + 1, row + ncols + 1, nodata);
      continue;
    }
    std::fill(row + 1, row + r.first, nodata);
    std::fill(row + r.last + 1, row + ncols + 1, nodata);
    const float* z = zone != nullptr ? (*zone)[i] : nullptr;
    const float* w = weights != nullptr ? (*weights)[i] : nullptr;
    RowGridStatistics& figures = rowFigures[i];
    for (int j = r.first; j <= r.last; ++j) {
      // Cells of the range outside the model area (bays of the basin) carry
      // no cell area and must not weigh in the statistics.
      if (z != nullptr && !(z[j] > m.nodata)) continue;
      figures.add(static_cast<double>(static_cast<float>(row[j])), w != nullptr ? w[j] : 1.0f, threshold);
    }
  }
  RowGridStatistics total;
  for (int i = 1; i <= nrows; ++i) total.merge(rowFigures[i]);
  storeFigures(m, total);

  std::vector<float> converted;  // float copy of a double row, reused for every row
  if constexpr (!std::is_same_v<T, float>) converted.resize(static_cast<std::size_t>(ncols) + 1);
  for (int i = 1; i <= nrows; ++i) {
    T* row = grid[i];
    if constexpr (std::is_same_v<T, float>) {
      writeValues(m, path, f, row + 1, static_cast<std::size_t>(ncols));
    } else {
      for (int j = 1; j <= ncols; ++j) converted[static_cast<std::size_t>(j)] = static_cast<float>(row[j]);
      writeValues(m, path, f, converted.data() + 1, static_cast<std::size_t>(ncols));
    }
  }

  m.GetGridStatistics(m.header[6], m.header[7], m.header[8], m.header[9], m.header[10], m.header[11]);
  if (std::fseek(f, kGridStatisticsOffset, SEEK_SET) != 0) failWrite(m, path, errno);
  writeValues(m, path, f, m.header + 6, 6);
  finishWritten(m, path, file, lineEnd);
}

}  // namespace

void modelobject::ResetGridStatistics(double threshold) {
  gridStatistics = GridStatistics{};
  gridStatistics.threshold = threshold;
  gridStatisticsValueCount = 0;
}

void modelobject::AddToGridStatistics(double value, float weight) {
  RowGridStatistics figures = figuresOf(*this);
  figures.add(value, weight, gridStatistics.threshold);
  storeFigures(*this, figures);
}

void modelobject::GetGridStatistics(float& count, float& minimum, float& maximum, float& sum, float& mean,
                                    float& stddev) const {
  const GridStatistics& s = gridStatistics;
  count = static_cast<float>(s.weightedCount);
  minimum = static_cast<float>(s.minimum);
  maximum = static_cast<float>(s.maximum);
  sum = static_cast<float>(s.sum);
  mean = count > 0.0f ? sum / count : kNoStatistic;
  if (count > 2.0f) {
    const float variance = (static_cast<float>(s.sumOfSquares) - sum * sum / count) / (count - 1.0f);
    stddev = variance > 0.0f ? std::sqrt(variance) : variance;
  } else {
    stddev = kNoStatistic;
  }
}

void modelobject::WriteGrid(const std::string& path, FloatMatrix& grid) { writeMaskedGrid(*this, path, grid, "\n"); }

void modelobject::WriteDoubleGrid(const std::string& path, Float64Matrix& grid) {
  writeMaskedGrid(*this, path, grid, "");
}

void modelobject::WriteLayeredGrid(const std::string& path, const FloatMatrix3D& layered, int layerCount) {
  const std::int64_t perCell = static_cast<std::int64_t>(layerCount) + 1;
  bool fits = layerCount >= 0 && layered && layered.firstHigh() >= nrows;
  for (int i = 1; fits && i <= nrows; ++i)
    fits = layered[i].rowHigh() >= ncols && layered[i].colHigh() >= layerCount;
  if (!fits) ThrowWriteError(path, kErrGridWrite);

  InterruptGuard quiet(InterruptGuard::After::InstallHandler);
  ReplacingFile file(path, "wb");
  refuseUnopened(*this, path, file, "");
  std::FILE* f = file.get();
  fillGeometryHeader(*this, static_cast<float>(layerCount));
  writeValues(*this, path, f, header, kGridHeaderValues);
  std::vector<float> row(static_cast<std::size_t>(perCell * ncols));
  for (int i = 1; i <= nrows; ++i) {
    const FloatMatrix3D::Plane& plane = layered[i];
    for (int j = 1; j <= ncols; ++j)
      std::copy(plane[j], plane[j] + perCell, row.begin() + (j - 1) * perCell);
    writeValues(*this, path, f, row.data(), row.size());
  }
  finishWritten(*this, path, file, "");
}

}  // namespace tarnu
