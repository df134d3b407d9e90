// Grid file formats: the twelve-value binary header, the six-line text
// header, their checks, the search of a fill value for a no-data hole, and
// small file helpers shared by every grid reader and writer (gridfile_read.cpp,
// gridfile_write.cpp, the settings object's zone-grid reader).
//
// Binary grid: 12 little-endian float32 header values (ncols, nrows, xll, yll,
// cellsize, nodata, count, minimum, maximum, sum, mean, stddev; a layered grid
// holds its layer count L in the last one), then rows 1..nrows of ncols values
// (of L + 1 values per cell for a layered grid). Text grid: six lines of a
// word and a number (ncols, nrows, xll, yll, cellsize, nodata), then the
// values separated by white space; its first four bytes are "ncol" in any
// case. The header words are not compared, but "xllcenter" / "yllcenter" (any
// case) give the centre of the lower-left cell, which is turned into the corner.
#pragma once

#include <bit>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iosfwd>
#include <string>

#include "framework/cfile.h"
#include "framework/memory_handling.h"
#include "framework/types.h"

namespace tarnu {

static_assert(std::endian::native == std::endian::little, "binary grids are little-endian float32");

inline constexpr int kErrGridRead = 22;

inline constexpr int kGridHeaderValues = 12;
inline constexpr int kTextGridHeaderLines = 6;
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

// Bytes a binary grid needs: header plus rows * cols * valuesPerCell float32
// values; INT64_MAX when that does not fit in 64 bits.
std::int64_t binaryGridBytes(std::int64_t rows, std::int64_t cols, std::int64_t valuesPerCell);

// Fewest bytes that can hold the rows * cols values of a text grid after its
// header: one character a value and one separator between two values.
std::int64_t textGridMinimumBytes(std::int64_t rows, std::int64_t cols);

// Refuses, before anything is allocated, a grid of rows x cols cells that the
// open file cannot hold: a binary grid needs its header and 4 bytes a value
// (valuesPerCell values a cell), a text grid textGridMinimumBytes after the
// current position (the end of its header). Prints `messageHead` (the
// reader's "error reading ..." words and the path), what the file holds and
// what the header asks for, and throws 22. Files that are not regular are
// not checked: their size is not known beforehand.
void refuseGridLargerThanFile(std::ostream& os, const std::string& messageHead, std::FILE* f, bool text,
                              std::int64_t rows, std::int64_t cols, std::int64_t valuesPerCell);

// True when the file begins with "ncol" in any case (a text grid); the file
// is rewound either way. No binary grid of a real basin begins so: as its
// first float32 those four bytes are an ncols above 5e7.
bool startsAsTextGrid(std::FILE* f);

// Numbers of a text grid, one white-space delimited word at a time. A number
// must be a word as a whole; the word buffer is reused, so a grid of any size
// is read without an allocation per cell.
class TextGridScanner {
public:
  explicit TextGridScanner(std::FILE* f) : f_(f) {}

  // The next word, kept in word(); false at the end of the file.
  bool nextWord() {
    word_.clear();
    int c = 0;
    do {
      c = getc_unlocked(f_);
    } while (c != EOF && std::isspace(c));
    if (c == EOF) return false;
    while (c != EOF && !std::isspace(c)) {
      word_.push_back(static_cast<char>(c));
      c = getc_unlocked(f_);
    }
    return true;
  }
  const std::string& word() const { return word_; }

  bool number(float& value) {
    if (!nextWord()) return false;
    char* end = nullptr;
    const float v = std::strtof(word_.c_str(), &end);
    if (end == word_.c_str() || *end != '\0') return false;
    value = v;  // out-of-range words keep strtof's result (inf or a denormal), like "%f"
    return true;
  }

private:
  std::FILE* f_;
  std::string word_;
};

// Reads the six header lines (a word and a number each) into header[0..5];
// when the third or fourth word is "xllcenter" or "yllcenter" (any case) the
// value is a cell centre and becomes the corner: centre - cellsize / 2.
// False when a line lacks its word or number, with fault (when given) naming
// the line, its word and value. The scanner then stands at the first value.
bool readTextGridHeader(TextGridScanner& scan, float* header, std::string* fault = nullptr);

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
