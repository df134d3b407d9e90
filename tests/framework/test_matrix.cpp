// Block layout and allocation of matrices.
#include <gtest/gtest.h>

#include <sstream>

#include "framework/errors.h"
#include "framework/memory_handling.h"

namespace tarnu {
namespace {

// Checks how matrices are laid out in memory, from the function that splits rows into blocks,
// through the matrices memory_handling hands out, to the errors it throws. matrixBlockRows turns
// the highest row and column index and the element size into a list of rows per block. Matrices
// follow that list, with rows back to back inside a block but not necessarily from one block to
// the next. Layered arrays instead keep the rows of a whole plane together. Index 0 exists even
// where the lower bound passed in is 1. An owner gets its out stream before use, because its
// errors are printed there as well as thrown.
struct LayoutCase {
  std::int64_t rowHigh;
  std::int64_t colHigh;
  int elementSize;
  std::vector<std::int64_t> rows;
};

TEST(MatrixBlockRows, MatchesReferenceLayouts) {
  // The parts of a layout add up to rowHigh + 1, since row 0 is stored too: 81 + 10 + 5 + 5 = 101
  // for rowHigh 100. The element size can change the split: 20001 rows of 30001 floats start with
  // a block of 17895 rows, while doubles, twice as large, start with 8947.
  const LayoutCase cases[] = {
      {100, 100, 4, {81, 10, 5, 5}},
      {100, 100, 8, {81, 10, 5, 5}},
      {10, 10, 4, {5, 5, 1}},
      {10, 10, 8, {5, 5, 1}},
      {1000, 1000, 4, {523, 261, 130, 65, 22}},
      {1000, 1000, 8, {523, 261, 130, 65, 22}},
      {5000, 5000, 4, {3354, 838, 419, 209, 181}},
      {5000, 5000, 8, {3354, 838, 419, 209, 181}},
      {20000, 30000, 4, {17895, 1118, 988}},
      {20000, 30000, 8, {8947, 8947, 1118, 989}},
      {1, 1, 4, {1, 1}},
      {1, 1, 8, {2}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rowHigh << "x" << c.colHigh << " e=" << c.elementSize);
    EXPECT_EQ(matrixBlockRows(c.rowHigh, c.colHigh, c.elementSize), c.rows);
  }
}

TEST(CountHalvings, IsSmallestPowerOfTwoAtLeastX) {
  // The result is the exponent, not the power: 3 needs 2 because 2 < 3 <= 4, and 4097 needs 13
  // because it just exceeds 2^12. Values below 1 give 0, not a negative exponent.
  EXPECT_EQ(CountHalvings(0.5), 0.0);
  EXPECT_EQ(CountHalvings(1.0), 0.0);
  EXPECT_EQ(CountHalvings(2.0), 1.0);
  EXPECT_EQ(CountHalvings(3.0), 2.0);
  EXPECT_EQ(CountHalvings(4096.0), 12.0);
  EXPECT_EQ(CountHalvings(4097.0), 13.0);
}

TEST(Matrix, RowsAreZeroedContiguousInsideBlocksAndIndexedFromZero) {
  std::ostringstream out;
  memory_handling owner;
  owner.out = &out;
  FloatMatrix m = owner.matrix(1, 100, 1, 100);
  ASSERT_EQ(m.blockRows(), (std::vector<std::int64_t>{81, 10, 5, 5}));
  EXPECT_EQ(m.rowHigh(), 100);
  EXPECT_EQ(m.colHigh(), 100);
  // Holds the index of the current block's first row: 0, then 81, 91 and 96. The inner loop starts
  // at 1 so that no distance is taken across two blocks, where none is promised. Inside a block it
  // is 101 elements, for columns 0 to 100.
  std::int64_t row = 0;
  for (std::int64_t n : m.blockRows()) {
    for (std::int64_t i = 1; i < n; ++i) EXPECT_EQ(m[row + i], m[row + i - 1] + 101) << row + i;
    row += n;
  }
  for (std::int64_t i = 0; i <= 100; ++i)
    for (std::int64_t j = 0; j <= 100; ++j) ASSERT_EQ(m[i][j], 0.0f);
  m[100][100] = 3.5f;
  EXPECT_EQ(m[100][100], 3.5f);
  owner.FreeMatrix(m);
  EXPECT_TRUE(m.empty());
}

TEST(Matrix, DoubleAndLayeredShapes) {
  std::ostringstream out;
  memory_handling owner;
  owner.out = &out;
  Float64Matrix d = owner.DoubleMatrix(1, 1, 1, 1);
  EXPECT_EQ(d.blockCount(), 1u);
  // Two rows of doubles share one block here, so their distance is the row length of 2. Floats of
  // the same shape would get two blocks of one row.
  EXPECT_EQ(d[1] - d[0], 2);
  FloatMatrix3D a = owner.Matrix3D(1, 3, 1, 4, 2);
  EXPECT_EQ(a.firstHigh(), 3);
  a[3][4][2] = 7.0f;
  EXPECT_EQ(a[3][4][2], 7.0f);
  EXPECT_EQ(a[3][4] + 2, &a[3][4][2]);  // layers of one cell are adjacent
  EXPECT_EQ(a[0][0][0], 0.0f);
}

// A layered array's planes keep their rows back to back (no row table), each
// plane apart from the others and zeroed; small planes share one chunk.
TEST(Matrix, LayeredPlanesAreZeroedContiguousAndApart) {
  std::ostringstream out;
  memory_handling owner;
  owner.out = &out;
  FloatMatrix3D a = owner.Matrix3D(0, 6, 0, 100, 10);
  ASSERT_EQ(a.firstHigh(), 6);
  // Planes 0 to 6 make 7, each with 101 rows of 11 floats, 31108 bytes together, and one chunk
  // takes them all.
  EXPECT_EQ(a.chunkPlanes(), (std::vector<std::int64_t>{7}));
  for (std::int64_t i = 0; i <= 6; ++i) {
    EXPECT_EQ(a[i].rowHigh(), 100);
    EXPECT_EQ(a[i].colHigh(), 10);
    for (std::int64_t j = 1; j <= 100; ++j) ASSERT_EQ(a[i][j], a[i][j - 1] + 11) << i << " " << j;
    for (std::int64_t j = 0; j <= 100; ++j)
      for (std::int64_t k = 0; k <= 10; ++k) ASSERT_EQ(a[i][j][k], 0.0f) << i << " " << j << " " << k;
  }
  // All planes are filled before the first is read back, which gives later writes the chance to
  // damage earlier ones. The largest value, 6 * 10000 + 100 * 100 + 10 = 70010, is exact in a
  // float, so plain equality will do.
  for (std::int64_t i = 0; i <= 6; ++i)
    for (std::int64_t j = 0; j <= 100; ++j)
      for (std::int64_t k = 0; k <= 10; ++k) a[i][j][k] = static_cast<float>(i * 10000 + j * 100 + k);
  for (std::int64_t i = 0; i <= 6; ++i)
    for (std::int64_t j = 0; j <= 100; ++j)
      for (std::int64_t k = 0; k <= 10; ++k)
        ASSERT_EQ(a[i][j][k], static_cast<float>(i * 10000 + j * 100 + k)) << i << " " << j << " " << k;
  owner.Free3DMatrix(a);
  EXPECT_FALSE(a);
}

TEST(ZeroedArray, HoldsZerosOfItsSizeUntilReset) {
  ZeroedArray<double> z;
  EXPECT_EQ(z.size(), 0u);
  ASSERT_TRUE(z.allocate(1000));
  EXPECT_EQ(z.size(), 1000u);
  for (std::size_t i = 0; i < z.size(); ++i) ASSERT_EQ(z[i], 0.0) << i;
  z[999] = 2.5;
  EXPECT_EQ(z.data()[999], 2.5);
  // Allocating again needs no reset first; the new size replaces the old one, so index 999 is no
  // longer valid.
  ASSERT_TRUE(z.allocate(10));  // a new allocation is zeroed again
  EXPECT_EQ(z.size(), 10u);
  for (std::size_t i = 0; i < z.size(); ++i) ASSERT_EQ(z[i], 0.0) << i;
  z.reset();
  EXPECT_EQ(z.size(), 0u);
  EXPECT_EQ(z.data(), nullptr);
}

TEST(Matrix, OverlongRowIsRefusedBeforeAnyAllocation) {
  enum class Kind { Float, Double, Layered };
  struct Case {
    Kind kind;
    std::int64_t colHigh;
    const char* message;
  };
  const Case cases[] = {
      {Kind::Float, 536870000, "too long matrix rows\n"},    // 2,147,480,004 bytes a row
      {Kind::Double, 268435000, "too long grid rows\n"},     // 2,147,480,008 bytes a row
      {Kind::Layered, 536870000, "too long matrix rows\n"},  // the rows of every plane
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    memory_handling owner;
    owner.out = &out;
    try {
      // In a layered array the row runs over the layers, so the overlong bound goes in as the last
      // argument there and as the column bound in the other two.
      if (c.kind == Kind::Double)
        (void)owner.DoubleMatrix(0, 1000000, 0, c.colHigh);
      else if (c.kind == Kind::Float)
        (void)owner.matrix(0, 1000000, 0, c.colHigh);
      else
        (void)owner.Matrix3D(0, 3, 0, 1000000, c.colHigh);
      // Reached only if nothing was thrown; the printed message is still compared after the
      // handler.
      ADD_FAILURE() << "no error";
    } catch (const ModelError& e) {
      EXPECT_EQ(e.code(), 1);
    }
    EXPECT_EQ(out.str(), c.message);
  }
  // The largest row that still fits the block cap is accepted by the layout.
  EXPECT_FALSE(matrixBlockRows(0, (kMaxMatrixBlockBytes - 24) / 4 - 1, 4).empty());
  // An empty layout is how the function refuses. A row may fill the cap less 24 bytes, and a
  // single float more is too much.
  EXPECT_TRUE(matrixBlockRows(0, (kMaxMatrixBlockBytes - 24) / 4, 4).empty());
}

TEST(AllocationError, PrintsObjectNameAndCode) {
  std::ostringstream out;
  memory_handling owner;
  owner.out = &out;
  owner.objectName = "snow_model";
  try {
    // The argument serves twice, as the number printed after the object name and as the code of
    // the error thrown.
    owner.ThrowAllocationError(1);
  } catch (const ModelError& e) {
    EXPECT_EQ(e.code(), 1);
  }
  EXPECT_EQ(out.str(), "Speicherbelegungsfehler in snow_model (1\n");
}

}  // namespace
}  // namespace tarnu
