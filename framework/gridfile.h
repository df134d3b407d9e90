// Grid file formats: the twelve-value binary header, its checks, the search
// of a fill value for a no-data hole, and small file helpers shared by the
// grid readers and writers (gridfile_read.cpp, gridfile_write.cpp).
//
// Binary grid: 12 little-endian float32 header values (ncols, nrows, xll, yll,
// cellsize, nodata, count, minimum, maximum, sum, mean, stddev; a layered grid
// holds its layer count L in the last one), then rows 1..nrows of ncols values
// (of L + 1 values per cell for a layered grid). Text grid: six lines of a
// word and a number (ncols, nrows, xll, yll, cellsize, nodata), then the
// values separated by white space; its first four bytes are "ncol".
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

#include "framework/cfile.h"
#include "framework/memory_handling.h"
#include "framework/types.h"

namespace tarnu {

static_assert(std::endian::native == std::endian::little, "binary grids are little-endian float32");

inline constexpr int kGridHeaderValues = 12;
inline constexpr long kGridHeaderBytes = 48;
inline constexpr long kGridStatisticsOffset = 24;  // byte of header value 6
inline constexpr int kLayerCountSlot = 11;

// Largest layer count a layered grid header may give [layers]. The model
// keeps a few soil, land-use or tracer layers per cell; a count beyond this
// comes from a damaged header, not from a model.
inline constexpr double kMaxGridLayerCount = 100000.0;

// Largest row or column count a header may give: the matrices index them with int.
inline constexpr double kMaxGridDimension = 1.0e8;

// ncols and nrows (header values 0 and 1) are finite, at least 1 after
// truncation and small enough to index a matrix.
bool gridDimensionsUsable(const float* header);

// The layer count slot holds a finite count in 0..kMaxGridLayerCount.
bool layerCountUsable(float value);

// Bytes a binary grid needs: header plus rows * cols * valuesPerCell float32 values.
std::int64_t binaryGridBytes(std::int64_t rows, std::int64_t cols, std::int64_t valuesPerCell);

// Size of an open regular file [bytes], or -1 when it is not a regular file
// (a pipe has no size to check beforehand).
std::int64_t regularFileSize(std::FILE* f);

// Columns of `row` that belong to the model's column range, clamped to
// 1..ncols (an empty row stays empty); without column ranges every column does.
ColumnRange clampedColumnRange(const ColumnRange* ranges, int row, int ncols);

// Radius up to which a no-data hole looks for a fill value [cells].
inline constexpr int kHoleSearchRadius = 10;

// Fill value for the hole at (row, col) of a grid of nrows x ncols: the first
// value different from nodata met when, for radius r = 1..10 and k = 0..2r,
// row - r + k is searched in columns col - k .. col + k (rows top to bottom,
// columns left to right, positions outside the grid skipped). False when no
// such value lies within radius 10.
bool findHoleFillValue(const FloatMatrix& grid, int nrows, int ncols, int row, int col, float nodata,
                       float& value);


}  // namespace tarnu
