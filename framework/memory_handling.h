// Matrices of the raster and the root of the class tree, memory_handling.
//
// A matrix covers rows 0..rowHigh and columns 0..colHigh (the lower bounds of
// the allocation operations are accepted and ignored); grid cells use rows
// 1..nrows and columns 1..ncols, and row/column 0 hold totals where a table
// uses them. The data lie in a few zeroed blocks of whole consecutive rows,
// each well below 2^31 bytes, laid out by matrixBlockRows(); the row table
// points into them, so m[i][j] is one indirection and rows are contiguous.
// Matrices own their storage (move-only); the free operations release it early.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace tarnu {

// Largest block, and the cap in the row-length check [bytes].
inline constexpr std::int64_t kMaxMatrixBlockBytes = 2147480000;
// Bookkeeping bytes the layout reserves per block [bytes].
inline constexpr std::int64_t kMatrixBlockOverhead = 24;

// Number of halvings that bring x to at most 1 (the smallest p with 2^p >= x); 0 for x <= 1.
double CountHalvings(double x);

// Rows per block, first to last, for rows 0..rowHigh of colHigh + 1 elements
// of elementSize bytes. Empty when one row (plus overhead) exceeds the block cap.
std::vector<std::int64_t> matrixBlockRows(std::int64_t rowHigh, std::int64_t colHigh,
                                          int elementSize);

namespace detail {
struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};
}  // namespace detail

template <class T>
class Matrix {
public:
  Matrix() = default;
  Matrix(Matrix&&) noexcept = default;
  Matrix& operator=(Matrix&&) noexcept = default;
  Matrix(const Matrix&) = delete;
  Matrix& operator=(const Matrix&) = delete;

  // Rows 0..rowHigh, columns 0..colHigh, all zero. Messages go to `out`;
  // failures throw code 1 (ModelError). `rowMessage` is printed when a row is too long.
  static Matrix allocate(std::ostream& out, std::int64_t rowHigh, std::int64_t colHigh,
                         const char* rowMessage);

  T* operator[](std::int64_t row) { return rows_[static_cast<std::size_t>(row)]; }
  const T* operator[](std::int64_t row) const { return rows_[static_cast<std::size_t>(row)]; }

  explicit operator bool() const noexcept { return !rows_.empty(); }
  bool empty() const noexcept { return rows_.empty(); }
  std::int64_t rowHigh() const noexcept { return rowHigh_; }
  std::int64_t colHigh() const noexcept { return colHigh_; }
  // Row pointers, for code that wants the plain T** view.
  T* const* rowTable() const noexcept { return rows_.data(); }
  const std::vector<std::int64_t>& blockRows() const noexcept { return blockRows_; }
  std::size_t blockCount() const noexcept { return blocks_.size(); }

  void fill(T value);
  void reset() noexcept;

private:
  std::vector<T*> rows_;
  std::vector<std::unique_ptr<T, detail::FreeDeleter>> blocks_;
  std::vector<std::int64_t> blockRows_;
  std::int64_t rowHigh_ = -1;
  std::int64_t colHigh_ = -1;
};

using FloatMatrix = Matrix<float>;
using Float64Matrix = Matrix<double>;

// Layered float array [first 0..firstHigh][second 0..secondHigh][third 0..thirdHigh];
// layered grids use [row][column][layer] so that the layers of a cell are adjacent.
class FloatMatrix3D {
public:
  FloatMatrix3D() = default;
  static FloatMatrix3D allocate(std::ostream& out, std::int64_t firstHigh,
                                std::int64_t secondHigh, std::int64_t thirdHigh);

  FloatMatrix& operator[](std::int64_t i) { return planes_[static_cast<std::size_t>(i)]; }
  const FloatMatrix& operator[](std::int64_t i) const {
    return planes_[static_cast<std::size_t>(i)];
  }
  explicit operator bool() const noexcept { return !planes_.empty(); }
  std::int64_t firstHigh() const noexcept { return static_cast<std::int64_t>(planes_.size()) - 1; }
  void reset() noexcept { planes_.clear(); }

private:
  std::vector<FloatMatrix> planes_;
};

// Root of every object that owns grids or tables.
class memory_handling {
public:
  memory_handling() = default;
  virtual ~memory_handling() = default;
  memory_handling(const memory_handling&) = delete;
  memory_handling& operator=(const memory_handling&) = delete;

  // Lower bounds are ignored: every dimension starts at 0.
  FloatMatrix3D Matrix3D(std::int64_t firstLow, std::int64_t firstHigh, std::int64_t secondLow,
                         std::int64_t secondHigh, std::int64_t thirdHigh);
  void Free3DMatrix(FloatMatrix3D& a) noexcept { a.reset(); }
  Float64Matrix DoubleMatrix(std::int64_t rowLow, std::int64_t rowHigh, std::int64_t colLow,
                             std::int64_t colHigh);
  void FreeDoubleMatrix(Float64Matrix& m) noexcept { m.reset(); }
  FloatMatrix matrix(std::int64_t rowLow, std::int64_t rowHigh, std::int64_t colLow,
                     std::int64_t colHigh);
  void FreeMatrix(FloatMatrix& m) noexcept { m.reset(); }

  // Zeroed buffer of `size` bytes; failure: ThrowAllocationError(code).
  std::vector<unsigned char> AllocateOrFail(std::size_t size, int code);
  // "Speicherbelegungsfehler in <name> (<code>" and a line end on `out`, then throws code.
  [[noreturn]] void ThrowAllocationError(int code);

  std::ostream& console() const;

  int initialized = 0;
  std::ostream* out = nullptr;
  std::string objectName;
};

}  // namespace tarnu
