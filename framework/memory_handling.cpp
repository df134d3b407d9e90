// Block layout and allocation of matrices, and allocation errors.
#include "framework/memory_handling.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <new>

#include "framework/errors.h"

namespace tarnu {

// Stores matrices as zeroed blocks of whole rows, with tables pointing into them. matrixBlockRows
// sizes the blocks from the power of two that CountHalvings finds; Matrix::allocate obtains those
// blocks and builds the row table, while FloatMatrix3D::allocate uses the same function just to
// reject overlong rows and packs whole planes into chunks. The memory_handling methods supply the
// stream and the message. A failed allocation prints its message and then throws, and the
// destructor of the half-built local object frees the blocks it already owns.
double CountHalvings(double x) {
  double p = 0.0;
  while (x > 1.0) {
    x /= 2.0;
    p += 1.0;
  }
  return p;
}

namespace {

std::int64_t pow2(double p) { return static_cast<std::int64_t>(std::ldexp(1.0, static_cast<int>(p))); }

}  // namespace

// Each pass takes the rows that fit in half of the power of two enclosing the remainder, so blocks
// shrink until the rest goes into one. For 100 rows of 10 floats (40 bytes a row): 4000 + 24 lies
// under 4096, so the first block gets (2048 - 24) / 40 = 50 rows; then follow 25, 12 and 12, and
// the last row forms its own block, giving 50, 25, 12, 12, 1.
std::vector<std::int64_t> matrixBlockRows(std::int64_t rowHigh, std::int64_t colHigh,
                                          int elementSize) {
  std::vector<std::int64_t> blocks;
  const std::int64_t rowBytes = (colHigh + 1) * elementSize;
  if (rowBytes + kMatrixBlockOverhead > kMaxMatrixBlockBytes) return blocks;
  const std::int64_t rowCount = rowHigh + 1;
  const std::int64_t total = rowCount * rowBytes;
  // A remainder of at most 5% of the data is not split further, which avoids a tail of tiny
  // blocks; in the example above the limit is 200 bytes.
  const std::int64_t threshold = static_cast<std::int64_t>(std::floor(0.05 * static_cast<double>(total)));
  std::int64_t rest = total;
  std::int64_t first = 0;
  for (;;) {
    const double p = CountHalvings(static_cast<double>(rest + kMatrixBlockOverhead));
    const std::int64_t full = pow2(p);
    const std::int64_t half = pow2(p - 1.0);
    // The small remainder is taken whole only while its power of two is below the cap, so a huge
    // matrix keeps splitting even in its last 5%. The second test stops when half the power could
    // not hold one row, which guarantees n >= 1 below.
    if ((rest <= threshold && full < kMaxMatrixBlockBytes) || half < rowBytes + kMatrixBlockOverhead) {
      blocks.push_back(rowCount - first);
      return blocks;
    }
    const std::int64_t n = std::min(half - kMatrixBlockOverhead, kMaxMatrixBlockBytes) / rowBytes;
    blocks.push_back(n);
    rest = (rowCount - first - n) * rowBytes;
    if (rest <= 0) return blocks;
    first += n;
  }
}

template <class T>
Matrix<T> Matrix<T>::allocate(std::ostream& out, std::int64_t rowHigh, std::int64_t colHigh,
                              const char* rowMessage) {
  Matrix<T> m;
  m.blockRows_ = matrixBlockRows(rowHigh, colHigh, static_cast<int>(sizeof(T)));
  if (m.blockRows_.empty()) {
    out << rowMessage;
    throwCode(kErrAllocation);
  }
  try {
    m.rows_.assign(static_cast<std::size_t>(rowHigh + 1), nullptr);
    // With the space reserved here, emplace_back below cannot reallocate and throw while a fresh
    // block still has no owner.
    m.blocks_.reserve(m.blockRows_.size());
  } catch (const std::bad_alloc&) {
    out << "memory allocation error 1 in matrix()\n";
    throwCode(kErrAllocation);
  }
  const std::size_t rowElems = static_cast<std::size_t>(colHigh + 1);
  std::int64_t row = 0;
  for (std::int64_t n : m.blockRows_) {
    T* block = static_cast<T*>(std::calloc(static_cast<std::size_t>(n) * rowElems, sizeof(T)));
    if (block == nullptr) {
      out << "memory allocation error 2 in matrix()\n";
      throwCode(kErrAllocation);
    }
    // The block gets its owner before the next allocation is tried, so a later failure frees it;
    // rows_ holds plain pointers into it and owns nothing.
    m.blocks_.emplace_back(block);
    for (std::int64_t i = 0; i < n; ++i)
      m.rows_[static_cast<std::size_t>(row + i)] = block + static_cast<std::size_t>(i) * rowElems;
    row += n;
  }
  m.rowHigh_ = rowHigh;
  m.colHigh_ = colHigh;
  return m;
}

template <class T>
void Matrix<T>::fill(T value) {
  for (std::int64_t i = 0; i <= rowHigh_; ++i) std::fill(rows_[i], rows_[i] + colHigh_ + 1, value);
}

template <class T>
void Matrix<T>::reset() noexcept {
  // The row pointers dangle once blocks_ is cleared, so both go together; a high bound of -1 makes
  // fill() loop over no rows, as in a default-constructed matrix.
  rows_.clear();
  rows_.shrink_to_fit();
  blocks_.clear();
  blockRows_.clear();
  rowHigh_ = colHigh_ = -1;
}

// The member definitions live in this source file, so another element type needs its own
// instantiation here to link.
template class Matrix<float>;
template class Matrix<double>;

FloatMatrix3D FloatMatrix3D::allocate(std::ostream& out, std::int64_t firstHigh,
                                      std::int64_t secondHigh, std::int64_t thirdHigh) {
  FloatMatrix3D a;
  try {
    a.planes_.resize(static_cast<std::size_t>(firstHigh + 1));
  } catch (const std::bad_alloc&) {
    out << "memory allocation error (1) in 3_d_matrix()\n";
    throwCode(kErrAllocation);
  }
  // The row-length check every plane's matrix would make.
  if (matrixBlockRows(secondHigh, thirdHigh, static_cast<int>(sizeof(float))).empty()) {
    out << "too long matrix rows\n";
    throwCode(kErrAllocation);
  }
  const std::int64_t width = thirdHigh + 1;
  const std::int64_t planeFloats = (secondHigh + 1) * width;
  const std::int64_t planeBytes = planeFloats * static_cast<std::int64_t>(sizeof(float));
  // Whole planes per chunk, at least one even if a plane alone exceeds the cap. With 10000 rows of
  // 10 floats a plane takes 400000 bytes, so 5368 planes fit, and 12000 planes are split into
  // 5368, 5368 and 1264.
  const std::int64_t perChunk = planeBytes > 0 ? std::max<std::int64_t>(1, kMaxMatrixBlockBytes / planeBytes) : 1;
  const std::int64_t planeCount = firstHigh + 1;
  for (std::int64_t first = 0; first < planeCount; first += perChunk) {
    const std::int64_t n = std::min(perChunk, planeCount - first);
    float* chunk = nullptr;
    // Planes without elements get a null data pointer and no chunk, yet still an entry in
    // chunkPlanes_, so the two lists can differ in length.
    if (planeFloats > 0) {
      chunk = static_cast<float*>(std::calloc(static_cast<std::size_t>(n * planeFloats), sizeof(float)));
      if (chunk == nullptr) {
        out << "memory allocation error 2 in matrix()\n";
        throwCode(kErrAllocation);
      }
      a.chunks_.emplace_back(chunk);
    }
    a.chunkPlanes_.push_back(n);
    for (std::int64_t i = 0; i < n; ++i) {
      Plane& p = a.planes_[static_cast<std::size_t>(first + i)];
      // Planes of a chunk lie back to back at a distance of planeFloats; they are views that stay
      // valid only while chunks_ holds the memory.
      p.data_ = chunk != nullptr ? chunk + i * planeFloats : nullptr;
      p.width_ = width;
      p.rowHigh_ = secondHigh;
    }
  }
  return a;
}

void FloatMatrix3D::reset() noexcept {
  planes_.clear();
  planes_.shrink_to_fit();
  chunks_.clear();
  chunkPlanes_.clear();
}

std::ostream& memory_handling::console() const { return out ? *out : std::cout; }

FloatMatrix3D memory_handling::Matrix3D(std::int64_t, std::int64_t firstHigh, std::int64_t,
                                        std::int64_t secondHigh, std::int64_t thirdHigh) {
  return FloatMatrix3D::allocate(console(), firstHigh, secondHigh, thirdHigh);
}

Float64Matrix memory_handling::DoubleMatrix(std::int64_t, std::int64_t rowHigh, std::int64_t,
                                            std::int64_t colHigh) {
  return Float64Matrix::allocate(console(), rowHigh, colHigh, "too long grid rows\n");
}

FloatMatrix memory_handling::matrix(std::int64_t, std::int64_t rowHigh, std::int64_t,
                                    std::int64_t colHigh) {
  return FloatMatrix::allocate(console(), rowHigh, colHigh, "too long matrix rows\n");
}

// The code serves both as the number in the message and as the thrown error; since
// ThrowAllocationError does not return, the catch branch needs no result.
std::vector<unsigned char> memory_handling::AllocateOrFail(std::size_t size, int code) {
  try {
    return std::vector<unsigned char>(size, 0);
  } catch (const std::bad_alloc&) {
    ThrowAllocationError(code);
  }
}

void memory_handling::ThrowAllocationError(int code) {
  console() << "Speicherbelegungsfehler in " << objectName << " (" << code << "\n";
  throwCode(code);
}

}  // namespace tarnu
