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
#include <type_traits>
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

// A zeroed array of n trivially copyable elements from the C allocator. Fresh
// pages come zeroed and stay out of the resident set until written, where a
// std::vector writes every element at once: for buffers that fill slowly
// (time-series rows) only what is written costs memory. Move-only.
template <class T>
class ZeroedArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
  ZeroedArray() = default;
  // Returns false (and holds nothing) when the allocation fails.
  bool allocate(std::size_t n) {
    data_.reset(n > 0 ? static_cast<T*>(std::calloc(n, sizeof(T))) : nullptr);
    size_ = data_ ? n : 0;
    return n == 0 || data_ != nullptr;
  }
  void reset() noexcept {
    data_.reset();
    size_ = 0;
  }
  T& operator[](std::size_t i) { return data_.get()[i]; }
  const T& operator[](std::size_t i) const { return data_.get()[i]; }
  T* data() noexcept { return data_.get(); }
  const T* data() const noexcept { return data_.get(); }
  std::size_t size() const noexcept { return size_; }

private:
  std::unique_ptr<T, detail::FreeDeleter> data_;
  std::size_t size_ = 0;
};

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
// Each first index is one float matrix of the block layout above, its blocks
// laid back to back, so that a plane's rows follow each other without gaps and
// [i][j] is a multiplication instead of a table: a table of row pointers would
// add 8 bytes per raster cell to every layered grid. The planes lie in a few
// zeroed chunks of whole planes, none larger than the block cap unless one
// plane alone is.
class FloatMatrix3D {
public:
  // Rows 0..rowHigh of a plane, each of width floats, row j at data + j * width.
  class Plane {
  public:
    float* operator[](std::int64_t row) { return data_ + row * width_; }
    const float* operator[](std::int64_t row) const { return data_ + row * width_; }
    std::int64_t rowHigh() const noexcept { return rowHigh_; }
    std::int64_t colHigh() const noexcept { return width_ - 1; }

  private:
    friend class FloatMatrix3D;
    float* data_ = nullptr;
    std::int64_t width_ = 0;
    std::int64_t rowHigh_ = -1;
  };

  FloatMatrix3D() = default;
  FloatMatrix3D(FloatMatrix3D&&) noexcept = default;
  FloatMatrix3D& operator=(FloatMatrix3D&&) noexcept = default;
  FloatMatrix3D(const FloatMatrix3D&) = delete;
  FloatMatrix3D& operator=(const FloatMatrix3D&) = delete;

  static FloatMatrix3D allocate(std::ostream& out, std::int64_t firstHigh,
                                std::int64_t secondHigh, std::int64_t thirdHigh);

  Plane& operator[](std::int64_t i) { return planes_[static_cast<std::size_t>(i)]; }
  const Plane& operator[](std::int64_t i) const { return planes_[static_cast<std::size_t>(i)]; }
  explicit operator bool() const noexcept { return !planes_.empty(); }
  std::int64_t firstHigh() const noexcept { return static_cast<std::int64_t>(planes_.size()) - 1; }
  // Planes per chunk, first to last.
  const std::vector<std::int64_t>& chunkPlanes() const noexcept { return chunkPlanes_; }
  void reset() noexcept;

private:
  std::vector<Plane> planes_;
  std::vector<std::unique_ptr<float, detail::FreeDeleter>> chunks_;
  std::vector<std::int64_t> chunkPlanes_;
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
