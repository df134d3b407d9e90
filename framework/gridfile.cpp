// Header checks, the hole search and file helpers of the grid files.
#include "framework/gridfile.h"

#include <sys/stat.h>

#include <cmath>

namespace tarnu {

namespace {

bool dimensionUsable(float v) {
  return std::isfinite(v) && std::floor(v) >= 1.0f && static_cast<double>(v) <= kMaxGridDimension;
}

}  // namespace

bool gridDimensionsUsable(const float* header) { return dimensionUsable(header[0]) && dimensionUsable(header[1]); }

bool layerCountUsable(float value) {
  return std::isfinite(value) && value >= 0.0f && static_cast<double>(value) <= kMaxGridLayerCount;
}

std::int64_t binaryGridBytes(std::int64_t rows, std::int64_t cols, std::int64_t valuesPerCell) {
  return kGridHeaderBytes + rows * cols * valuesPerCell * static_cast<std::int64_t>(sizeof(float));
}

std::int64_t regularFileSize(std::FILE* f) {
  struct stat st {};
  if (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

ColumnRange clampedColumnRange(const ColumnRange* ranges, int row, int ncols) {
  if (ranges == nullptr) return ColumnRange{1, ncols};
  ColumnRange r = ranges[row];
  if (r.last <= 0) return r;
  if (r.first < 1) r.first = 1;
  if (r.last > ncols) r.last = ncols;
  return r;
}

bool findHoleFillValue(const FloatMatrix& grid, int nrows, int ncols, int row, int col, float nodata,
                       float& value) {
  for (int r = 1; r <= kHoleSearchRadius; ++r) {
    for (int k = 0; k <= 2 * r; ++k) {
      const int i = row - r + k;
      if (i < 1 || i > nrows) continue;
      const float* cells = grid[i];
      const int jFirst = col - k < 1 ? 1 : col - k;
      const int jLast = col + k > ncols ? ncols : col + k;
      for (int j = jFirst; j <= jLast; ++j) {
        if (cells[j] != nodata) {
          value = cells[j];
          return true;
        }
      }
    }
  }
  return false;
}

}  // namespace tarnu
