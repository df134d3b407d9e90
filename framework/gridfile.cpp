// Header checks, the hole search and file helpers of the grid files.
#include "framework/gridfile.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>

#include "framework/errors.h"

namespace tarnu {

namespace {

// Judges the claims of a grid header before anything relies on them, and supplies the pieces the
// readers build on. The usability checks come first, then the byte counts, which saturate at
// kNoRoom instead of overflowing, and then the comparison with the real file size. Text headers
// are read through a TextGridScanner whose file position carries on into the size check and the
// cell values. The last two functions work on grids in memory and help to limit columns and to
// fill holes.
bool dimensionUsable(float v) {
  return std::isfinite(v) && std::floor(v) >= 1.0f && static_cast<double>(v) <= kMaxGridDimension;
}

constexpr std::int64_t kNoRoom = std::numeric_limits<std::int64_t>::max();

// a * b, or kNoRoom when it does not fit.
std::int64_t product(std::int64_t a, std::int64_t b) {
  std::int64_t p = 0;
  // A result of kNoRoom stays kNoRoom when multiplied by further positive factors, so a chain of
  // products needs no check in between.
  return __builtin_mul_overflow(a, b, &p) ? kNoRoom : p;
}

// Only the letters of a are lowered, so b must be given in lower case.
bool sameWordIgnoringCase(const std::string& a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t k = 0; k < n; ++k)
    if (std::tolower(static_cast<unsigned char>(a[k])) != b[k]) return false;
  return true;
}

}  // namespace

bool gridDimensionsUsable(const float* header) { return dimensionUsable(header[0]) && dimensionUsable(header[1]); }

bool layerCountUsable(float value) {
  return std::isfinite(value) && value >= 0.0f && static_cast<double>(value) <= kMaxGridLayerCount;
}

std::int64_t binaryGridBytes(std::int64_t rows, std::int64_t cols, std::int64_t valuesPerCell) {
  const std::int64_t data = product(product(product(rows, cols), valuesPerCell), sizeof(float));
  // The comparison subtracts on the right because adding the header to data first could overflow.
  // A grid of 3 rows, 4 columns and 1 value per cell needs 48 + 48 = 96 bytes.
  return data > kNoRoom - kGridHeaderBytes ? kNoRoom : kGridHeaderBytes + data;
}

std::int64_t textGridMinimumBytes(std::int64_t rows, std::int64_t cols) {
  const std::int64_t cells = product(rows, cols);
  // Twelve cells need at least 23 bytes: 12 digits and 11 separators, with nothing required after
  // the last value.
  return cells == kNoRoom ? kNoRoom : product(cells, 2) - 1;
}

void refuseGridLargerThanFile(std::ostream& os, const std::string& messageHead, std::FILE* f, bool text,
                              std::int64_t rows, std::int64_t cols, std::int64_t valuesPerCell) {
  const std::int64_t size = regularFileSize(f);
  if (size < 0) return;
  if (!text) {
    const std::int64_t needed = binaryGridBytes(rows, cols, valuesPerCell);
    if (size >= needed) return;
    os << messageHead << ": the file holds " << size << " bytes, its header asks for " << needed << "\n";
    throwCode(kErrGridRead);
  }
  const long at = std::ftell(f);
  // If the position cannot be told, the whole file size counts, which can only make the check more
  // lenient.
  const std::int64_t left = at < 0 ? size : size - at;
  const std::int64_t needed = textGridMinimumBytes(rows, cols);
  if (left >= needed) return;
  os << messageHead << ": the file holds " << left << " bytes after its header, its header asks for " << rows
     << " rows of " << cols << " values, which need at least " << needed << " (a text grid needs 2 bytes a value)\n";
  throwCode(kErrGridRead);
}

bool startsAsTextGrid(std::FILE* f) {
  char first[4] = {};
  // A file shorter than four bytes counts as not text; the loop then does not run, and the rewind
  // still happens.
  bool text = std::fread(first, 1, 4, f) == 4;
  for (int k = 0; text && k < 4; ++k) text = std::tolower(static_cast<unsigned char>(first[k])) == "ncol"[k];
  std::rewind(f);
  return text;
}

bool readTextGridHeader(TextGridScanner& scan, float* header, std::string* fault) {
  // Remembers which corner values were given as cell centres; they cannot be converted at once
  // because the cell size comes only on the fifth line.
  bool centre[kTextGridHeaderLines] = {};
  for (int k = 0; k < kTextGridHeaderLines; ++k) {
    const auto failed = [&](const std::string& why) {
      if (fault != nullptr) *fault = "header line " + std::to_string(k + 1) + why;
      return false;
    };
    if (!scan.nextWord()) return failed(": the file ends before it");
    // A copy is needed, since reading the number overwrites the scanner's word buffer.
    const std::string label = scan.word();
    centre[k] = (k == 2 && sameWordIgnoringCase(label, "xllcenter")) ||
                (k == 3 && sameWordIgnoringCase(label, "yllcenter"));
    if (!scan.number(header[k])) {
      const std::string& word = scan.word();
      // The buffer is cleared before each word, so an empty word means the file ended; a word that
      // is no number is still there to be quoted.
      if (word.empty()) return failed(" (" + label + "): its value is missing");
      std::string why = " (" + label + "): \"" + word + "\" is not a number";
      // Many locales write a decimal comma; the grids need a point.
      if (word.find(',') != std::string::npos) {
        // For "12,5" the message suggests 12.5. The text is only a hint: the value is still
        // refused.
        std::string point = word;
        for (char& c : point)
          if (c == ',') c = '.';
        why += "; the decimal separator is a point: write " + point;
      }
      return failed(why);
    }
  }
  // An xllcenter of 1050 with cell size 100 becomes the corner 1000. The subtraction runs in
  // double and is rounded to float once.
  const double halfCell = 0.5 * static_cast<double>(header[4]);
  for (int k = 2; k <= 3; ++k)
    if (centre[k]) header[k] = static_cast<float>(static_cast<double>(header[k]) - halfCell);
  return true;
}

ColumnRange clampedColumnRange(const ColumnRange* ranges, int row, int ncols) {
  if (ranges == nullptr) return ColumnRange{1, ncols};
  ColumnRange r = ranges[row];
  // A last column of 0 or less marks an empty row and is returned untouched. Otherwise, with 100
  // columns, a range of -2..120 becomes 1..100.
  if (r.last <= 0) return r;
  if (r.first < 1) r.first = 1;
  if (r.last > ncols) r.last = ncols;
  return r;
}

// The searched shape is a triangle that widens downwards: for r = 1 it takes the cell above, then
// three cells in the hole's own row, then five in the row below. At r = 10 it reaches 20 columns
// to each side. The first value met is therefore not always the closest one: two columns left in
// the row below comes before the upper right diagonal neighbour. When nothing is found, value
// stays unchanged.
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
