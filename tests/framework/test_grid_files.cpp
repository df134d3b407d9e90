// Reading and writing of text, binary, double and layered grids and their header statistics.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <cmath>
#include <functional>
#include <limits>

#include "framework/errors.h"
#include "framework/gridfile.h"
#include "framework/signals.h"
#include "test_grid_fixture.h"

namespace tarnu::test {
namespace {

// Row 2 crosses a bay of the basin (columns 3 and 4 inside its range but
// outside the model area); row 3 is empty.
const std::vector<std::string> kBasin = {"..11..", ".1..1.", "......", "111111"};

// The value names its cell: row 2, column 3 holds 23.25. The fraction 0.25 is exact in binary, so
// cells can be compared with EXPECT_EQ after a round trip through the file.
float cellValue(int i, int j) { return static_cast<float>(i * 10 + j) + 0.25f; }

// The order is that of header slots 6 to 11, and the return statement of expectedStatistics fills
// the fields by position.
struct ExpectedHeader {
  float count, minimum, maximum, sum, mean, stddev;
};

// The header statistics computed apart from the writer: every model cell of
// the rows' column ranges, weighted, in the same precision as the header.
ExpectedHeader expectedStatistics(const GridModel& m, const FloatMatrix& grid, const FloatMatrix* weights) {
  double count = 0, sum = 0, squares = 0;
  // The extremes start at the opposite ends of the double range, so the first model cell replaces
  // both.
  double lo = std::numeric_limits<double>::max(), hi = -lo;
  for (int i = 1; i <= m.obj.nrows; ++i) {
    const ColumnRange r = m.ranges[static_cast<std::size_t>(i)];
    // An empty row has a last column that is not above 0 and is skipped by the test on r.last.
    for (int j = r.first; r.last > 0 && j <= r.last; ++j) {
      // A column range may enclose cells outside the model area, such as the bay in row 2, and
      // these must not be counted.
      if (!m.inModel(i, j)) continue;
      const double w = weights ? static_cast<double>((*weights)[i][j]) : 1.0;
      const double v = static_cast<double>(grid[i][j]);
      count += w;
      sum += w * v;
      squares += w * v * v;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  const float c = static_cast<float>(count), s = static_cast<float>(sum);
  // Sample variance from the sums: the values -4, 2 and 5 have count 3, sum 3 and squares 45, so
  // (45 - 3 * 3 / 3) / (3 - 1) = 21. The total weight must differ from 1, or the divisor is zero.
  const float var = (static_cast<float>(squares) - s * s / c) / (c - 1.0f);
  return {c, static_cast<float>(lo), static_cast<float>(hi), s, s / c, std::sqrt(var)};
}

void expectHeaderStatistics(const std::vector<float>& file, const ExpectedHeader& e) {
  EXPECT_FLOAT_EQ(file[6], e.count);
  EXPECT_FLOAT_EQ(file[7], e.minimum);
  EXPECT_FLOAT_EQ(file[8], e.maximum);
  EXPECT_FLOAT_EQ(file[9], e.sum);
  EXPECT_FLOAT_EQ(file[10], e.mean);
  // The variance is a difference of two large single-precision numbers and loses digits, so the
  // deviation gets a relative tolerance of one thousandth instead of the few last places allowed
  // to the others.
  EXPECT_NEAR(file[11], e.stddev, 1e-3f * e.stddev);
}

// WriteGrid has three effects that are checked in turn: it masks the caller's grid, writes header
// and cells to the file, and leaves the same header in the model object. Reading the file back
// must then give the masked grid.
TEST(GridFiles, WriteGrid_ThenReadGrid_CellsMaskedAndHeaderStatisticsOverModelArea) {
  ScratchDir dir("gridwrite");
  GridModel m(kBasin);
  FloatMatrix grid = m.gridOf(cellValue);
  // Cell areas: no-data in the bay, as the derived "RelCellArea" holds them.
  FloatMatrix area = m.gridOf([&](int i, int j) { return m.inModel(i, j) ? 0.5f + 0.1f * static_cast<float>(j) : kNodata; });
  // The object keeps a pointer to the weights, so area has to live as long as the writer is used.
  m.obj.relCellArea = &area;
  const std::string path = dir.file("t.bin");
  m.obj.WriteGrid(path, grid);

  // The caller's grid: no-data outside each row's range, the bay keeps its values.
  for (int i = 1; i <= 4; ++i) {
    const ColumnRange r = m.ranges[static_cast<std::size_t>(i)];
    for (int j = 1; j <= 6; ++j) {
      const bool inRange = r.last > 0 && j >= r.first && j <= r.last;
      EXPECT_EQ(grid[i][j], inRange ? cellValue(i, j) : kNodata) << i << "/" << j;
    }
  }
  const std::vector<float> file = readFloats(path);
  // The file is plain floats: 12 header values, then 4 rows of 6 cells, row by row.
  ASSERT_EQ(file.size(), 12u + 24u);
  const std::vector<float> geometry = m.geometryHeader();
  // Slots 0 to 5 describe the grid: columns, rows, the two corner coordinates, cell size and
  // no-data value.
  for (int k = 0; k < 6; ++k) EXPECT_EQ(file[static_cast<std::size_t>(k)], geometry[static_cast<std::size_t>(k)]);
  const ExpectedHeader e = expectedStatistics(m, grid, &area);
  expectHeaderStatistics(file, e);
  EXPECT_GT(file[6], 0.0f);  // no negative weights from the bay
  for (int k = 0; k < 12; ++k) EXPECT_EQ(m.obj.header[k], file[static_cast<std::size_t>(k)]);

  FloatMatrix back;
  // The target is still empty, so the reader is told to allocate it; fill mode 0 leaves the cells
  // as they are in the file.
  m.obj.ReadGrid(path, back, 0, true, false);
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 6; ++j) EXPECT_EQ(back[i][j], grid[i][j]);
  EXPECT_FLOAT_EQ(m.obj.header[10], e.mean);
}

TEST(GridFiles, WriteGrid_UnitWeights_EmptyRowAllNodataAndUncounted) {
  ScratchDir dir("gridempty");
  GridModel m(kBasin);
  FloatMatrix grid = m.gridOf(cellValue);
  m.obj.WriteGrid(dir.file("t.bin"), grid);
  const std::vector<float> file = readFloats(dir.file("t.bin"));
  // Row 3 starts behind the 12 header values and two rows of 6 cells, at index 24.
  for (int j = 1; j <= 6; ++j) EXPECT_EQ(file[12 + 2 * 6 + static_cast<std::size_t>(j) - 1], kNodata);
  expectHeaderStatistics(file, expectedStatistics(m, grid, nullptr));
  EXPECT_EQ(file[6], 10.0f);  // 2 + 2 + 0 + 6 model cells
}

TEST(GridFiles, WriteGrid_LargeGridHeaderIsTheSameAtAnyThreadCount) {
  // 200 x 200 cells: enough for a team of threads; a ragged model area with a bay.
  std::vector<std::string> rows;
  for (int i = 0; i < 200; ++i) {
    std::string row(200, '1');
    // The left edge shifts with i % 17 and the right edge with i % 23, so the rows have ranges of
    // different lengths and threads get unequal work. The last condition cuts a bay into rows 81
    // to 89, counted from 0.
    for (int j = 0; j < 200; ++j)
      if (j < i % 17 || j > 190 - i % 23 || (i > 80 && i < 90 && j > 50 && j < 60)) row[static_cast<std::size_t>(j)] = '.';
    rows.push_back(row);
  }
  ScratchDir dir("gridthreads");
  GridModel m(rows);
  FloatMatrix area = m.gridOf([&](int i, int j) { return m.inModel(i, j) ? 0.25f + 0.01f * static_cast<float>(j % 50) : kNodata; });
  m.obj.relCellArea = &area;
  // Scattered values from -60 to about 146. Most are not exact in binary, so sums added in another
  // order could differ in their last digits.
  auto value = [](int i, int j) { return static_cast<float>((i * 7919 + j * 104729) % 20011) / 97.0f - 60.0f; };
  std::vector<std::string> files;
  // The thread count is global to the process, so it is noted here and put back after the loop for
  // the tests that follow.
  const int before = omp_get_max_threads();
  for (const int threads : {1, 8}) {
    omp_set_num_threads(threads);
    // Built anew for each run, because WriteGrid changes the grid it is given.
    FloatMatrix grid = m.gridOf(value);
    const std::string path = dir.file("t" + std::to_string(threads) + ".bin");
    m.obj.WriteGrid(path, grid);
    files.push_back(readFile(path));
    expectHeaderStatistics(readFloats(path), expectedStatistics(m, grid, &area));
  }
  omp_set_num_threads(before);
  // Compares the whole files byte by byte. This is stricter than the tolerances in the loop and
  // requires that the statistics do not depend on how rows are shared among threads.
  EXPECT_EQ(files[0], files[1]);
}

TEST(GridFiles, WriteDoubleGridAndLayeredGrid_RoundTrip) {
  ScratchDir dir("griddouble");
  GridModel m(kBasin);
  Float64Matrix d = m.obj.DoubleMatrix(1, 4, 1, 6);
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 6; ++j) d[i][j] = 1.0 / 3.0 + i * j;
  // The values 1/3 + i * j have no exact float form. The file holds floats, so reading it with the
  // ordinary reader gives the rounded value, while the caller's matrix keeps its doubles and is
  // masked outside the row ranges.
  m.obj.WriteDoubleGrid(dir.file("d.bin"), d);
  FloatMatrix back;
  m.obj.ReadGrid(dir.file("d.bin"), back, 0, true, false);
  for (int i = 1; i <= 4; ++i) {
    const ColumnRange r = m.ranges[static_cast<std::size_t>(i)];
    for (int j = 1; j <= 6; ++j) {
      const bool inRange = r.last > 0 && j >= r.first && j <= r.last;
      EXPECT_EQ(d[i][j], inRange ? 1.0 / 3.0 + i * j : -9999.0);
      EXPECT_EQ(back[i][j], static_cast<float>(d[i][j]));
    }
  }

  // The number is the highest layer index: layers 0 to 3 are stored, which makes four values for
  // each cell.
  const int layers = 3;
  FloatMatrix3D layered = m.obj.Matrix3D(0, 4, 0, 6, layers);
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 6; ++j)
      for (int k = 0; k <= layers; ++k) layered[i][j][k] = static_cast<float>(i * 100 + j * 10 + k);
  m.obj.WriteLayeredGrid(dir.file("l.bin"), layered, layers);
  const std::vector<float> file = readFloats(dir.file("l.bin"));
  ASSERT_EQ(file.size(), 12u + 24u * 4u);
  // A layered grid carries no statistics. Slots 6 to 10 are zero, and slot 11, the standard
  // deviation in a two-dimensional grid, holds the highest layer index.
  for (int k = 6; k < 11; ++k) EXPECT_EQ(file[static_cast<std::size_t>(k)], 0.0f);
  EXPECT_EQ(file[11], 3.0f);
  EXPECT_EQ(file[12 + 4], 120.0f);  // row 1, column 2, layer 0 follows the four layers of column 1

  FloatMatrix3D read;
  // The returned number comes from header slot 11, and the empty target is allocated by the
  // reader.
  EXPECT_EQ(m.obj.ReadLayeredGrid(dir.file("l.bin"), read), layers);
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 6; ++j)
      for (int k = 0; k <= layers; ++k) EXPECT_EQ(read[i][j][k], layered[i][j][k]);
}

// Weighted statistics start their extremes from the first counted value.
TEST(GridFiles, GridStatistics_WeightsAndCounts) {
  GridModel m(kBasin);
  modelobject& o = m.obj;
  float c, lo, hi, s, mean, sd;
  // The argument is the no-data threshold. When nothing has been added, mean and deviation come
  // back as -9999 instead of a division by zero.
  o.ResetGridStatistics(kNodata);
  o.GetGridStatistics(c, lo, hi, s, mean, sd);
  EXPECT_EQ(mean, -9999.0f);
  EXPECT_EQ(sd, -9999.0f);

  // The weights 0.5 + 0.25 + 0.25 make 1, and the sum is 2.5 + 0.75 + 2 = 5.25. These numbers are
  // exact in binary, hence the plain EXPECT_EQ below.
  o.AddToGridStatistics(5.0, 0.5f);
  o.AddToGridStatistics(3.0, 0.25f);
  o.AddToGridStatistics(-9998.5, 1.0f);  // not above threshold + 1
  o.AddToGridStatistics(8.0, 0.25f);
  o.GetGridStatistics(c, lo, hi, s, mean, sd);
  EXPECT_EQ(c, 1.0f);
  EXPECT_EQ(lo, 3.0f);
  EXPECT_EQ(hi, 8.0f);
  EXPECT_EQ(s, 5.25f);
  EXPECT_EQ(mean, 5.25f);
  EXPECT_EQ(sd, -9999.0f);  // weighted count not above 2

  o.ResetGridStatistics(kNodata);
  // The reset must clear the earlier sums and extremes. With a count of 3 the deviation is
  // computed: the sum is 3, the squares 45, and (45 - 3) / 2 = 21.
  for (double v : {-4.0, 2.0, 5.0}) o.AddToGridStatistics(v, 1.0f);
  o.GetGridStatistics(c, lo, hi, s, mean, sd);
  EXPECT_EQ(lo, -4.0f);
  EXPECT_EQ(hi, 5.0f);
  EXPECT_FLOAT_EQ(mean, 1.0f);
  EXPECT_FLOAT_EQ(sd, std::sqrt(21.0f));
}

std::string textGrid(const std::string& header, const std::string& cells) { return header + cells; }

// Cell (i, j) holds (i - 1) * 6 + j, so a shifted or transposed read gives wrong numbers.
const std::string kTextCells =
    "1 2 3 4 5 6\n"
    "7 8 9 10 11 12\n"
    "13 14 15 16 17 18\n"
    "19 20 21 22 23 24\n";

TEST(GridFiles, ReadGrid_TextHeaderAsExchangeFilesWriteIt) {
  // The variants cover blanks and tabs, both kinds of line end, a cell size written as 1e2 and a
  // label in lower case. The corner 3.75 / 5.5 is floored to 3 / 5, which lets it match the
  // model's grid.
  const std::string headers[] = {
      "ncols 6\nnrows 4\nxllcorner 3.0\nyllcorner 5.0\ncellsize 100\nNODATA_value -9999\n",
      "ncols\t\t6\r\nnrows\t4\r\nxllcorner\t3.75\r\nyllcorner   5.5\r\ncellsize 100.0\r\nNODATA_value\t-9999\r\n",
      "ncols         6\nnrows         4\nxllcorner     3\nyllcorner     5\ncellsize      1e2\nnodata_value  -9999\n",
  };
  for (const std::string& h : headers) {
    ScratchDir dir("gridtext");
    GridModel m(kBasin);
    writeFile(dir.file("g.asc"), textGrid(h, kTextCells));
    FloatMatrix g;
    m.obj.ReadGrid(dir.file("g.asc"), g, 0, true, false);
    for (int i = 1; i <= 4; ++i)
      for (int j = 1; j <= 6; ++j) EXPECT_EQ(g[i][j], static_cast<float>((i - 1) * 6 + j)) << h;
    EXPECT_EQ(m.obj.header[2], 3.0f);
    EXPECT_EQ(m.obj.header[3], 5.0f);
  }
}

// One input file and what reading it must do. The code is 0 for a successful read, an empty
// console text is not compared, and a case without check looks at code and text alone.
struct ReadCase {
  const char* label;
  std::function<void(GridModel&, const std::string&)> makeFile;  // nothing: the file is missing
  int fillMode;
  bool allocate;
  int code;
  std::string console;  // expected console text; "%P" stands for the path
  std::function<void(GridModel&, const FloatMatrix&)> check;
};

std::string withPath(std::string text, const std::string& path) {
  // Repeats until no mark is left, so the path itself must not contain %P, or the loop would not
  // end.
  for (std::size_t at; (at = text.find("%P")) != std::string::npos;) text.replace(at, 2, path);
  return text;
}

// One value for each of the 4 rows times 6 columns of kBasin.
std::vector<float> cellsOf(float v) { return std::vector<float>(24, v); }

// A grid of 1.0 whose header gives the no-data value -99999, held by row 1,
// column 1 and row 2, column 2 (inside the model area); row 1, column 2 holds cell12.
void writeOwnNodataGrid(GridModel& m, const std::string& p, float cell12) {
  std::vector<float> h = m.geometryHeader();
  h[5] = -99999.0f;
  std::vector<float> cells = cellsOf(1.0f);
  // Row 2, column 2 counted from 1 is index 1 * 6 + 1 = 7 in the flat list.
  cells[1 * 6 + 1] = -99999.0f;
  cells[0] = -99999.0f;
  cells[1] = cell12;
  writeBinaryGrid(p, h, cells);
}

// Each case writes its own file, reads it into an empty grid and compares error code, console text
// and cells. The missing file is slower than the rest, since its messages announce five retries of
// 200 ms.
TEST(GridFiles, ReadGrid_CasesOfTheReader) {
  const std::string std6 = "ncols 6\nnrows 4\nxllcorner 3.5\nyllcorner 5.0\ncellsize 100\nNODATA_value -9999\n";
  const std::vector<ReadCase> cases = {
      {"lower-left corner with a fractional part",
       [&](GridModel&, const std::string& p) { writeFile(p, textGrid(std6, kTextCells)); }, 0, true, 0, "",
       [](GridModel& m, const FloatMatrix& g) {
         EXPECT_EQ(m.obj.header[2], 3.0f);
         EXPECT_EQ(g[4][6], 24.0f);
       }},
      {"file no-data below the model's is mapped, no hole filling",
       [](GridModel& m, const std::string& p) { writeOwnNodataGrid(m, p, 1.0f); },
       1, true, 0, "",
       [](GridModel&, const FloatMatrix& g) {
         // In fill mode 1 a cell of the model area holding the file's own no-data value must
         // become the model's -9999.
         EXPECT_EQ(g[2][2], kNodata);
         EXPECT_EQ(g[1][1], kNodata);
         EXPECT_EQ(g[1][2], 1.0f);  // outside the model area, left as read
         // The log is looked up by a relative name, so the case depends on running inside its
         // scratch directory.
         EXPECT_EQ(readFile("modell.log").find("replaced"), std::string::npos);
       }},
      {"file no-data below the model's without filling: every cell holding it, with a warning",
       [](GridModel& m, const std::string& p) { writeOwnNodataGrid(m, p, kNodata); },
       0, true, 0,
       "warning: %P has the NODATA_value -99999, not the model's -9999: its 2 cells holding -99999 are read as "
       "no data (-9999)\n",
       [](GridModel&, const FloatMatrix& g) {
         EXPECT_EQ(g[2][2], kNodata);
         EXPECT_EQ(g[1][1], kNodata);
         // This cell already held -9999 in the file, so it is not among the 2 cells counted by the
         // warning.
         EXPECT_EQ(g[1][2], kNodata);
         EXPECT_EQ(g[1][3], 1.0f);
       }},
      {"file no-data below the model's that no cell holds: read as it is, without a warning",
       [](GridModel& m, const std::string& p) {
         std::vector<float> h = m.geometryHeader();
         h[5] = -99999.0f;
         writeBinaryGrid(p, h, cellsOf(1.0f));
       },
       0, true, 0, "", [](GridModel&, const FloatMatrix& g) { EXPECT_EQ(g[2][2], 1.0f); }},
      {"geometry mismatch",
       [](GridModel& m, const std::string& p) {
         std::vector<float> h = m.geometryHeader();
         h[0] = 7.0f;
         // 28 cells fit the 7 columns by 4 rows of the header, so the file length is right and the
         // geometry alone is at odds. The message lists the model's value first and the file's
         // second, as in "6 7".
         writeBinaryGrid(p, h, std::vector<float>(28, 1.0f));
       },
       0, true, 24,
       "%P has not the specified grid measures (in gridtest)!\n"
       "basin/zone.asc g.bin\n6 7\n4 4\n3 3\n5 5\n100 100\n-9999 -9999\n",
       nullptr},
      {"no-data above the model's",
       [](GridModel& m, const std::string& p) {
         std::vector<float> h = m.geometryHeader();
         // A no-data value above the model's -9999 is refused with the same code as a wrong
         // geometry, whereas one below it is accepted.
         h[5] = -1.0f;
         writeBinaryGrid(p, h, cellsOf(1.0f));
       },
       0, true, 24, "", nullptr},
      {"missing file", nullptr, 0, true, 21,
       "error opening %P. Will try again in 200ms... (retriesleft = 5)\n"
       "error opening %P. Will try again in 200ms... (retriesleft = 4)\n"
       "error opening %P. Will try again in 200ms... (retriesleft = 3)\n"
       "error opening %P. Will try again in 200ms... (retriesleft = 2)\n"
       "error opening %P. Will try again in 200ms... (retriesleft = 1)\n"
       "still error opening %P - no retry.\nreason: No such file or directory\n",
       nullptr},
      {"unreadable text header",
       [](GridModel&, const std::string& p) { writeFile(p, "ncols 6\nnrows four\n"); }, 0, true, 22,
       "error reading %P: header line 2 (nrows): \"four\" is not a number\n", nullptr},
      {"a decimal comma in the header, as many locales write it",
       [](GridModel&, const std::string& p) {
         writeFile(p, "ncols 6\nnrows 4\nxllcorner 622802,488\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n");
       },
       0, true, 22,
       "error reading %P: header line 3 (xllcorner): \"622802,488\" is not a number; the decimal separator is a "
       "point: write 622802.488\n",
       nullptr},
      {"a header cut short",
       [](GridModel&, const std::string& p) { writeFile(p, "ncols 6\nnrows 4\nxllcorner"); }, 0, true, 22,
       "error reading %P: header line 3 (xllcorner): its value is missing\n", nullptr},
      {"short binary header", [](GridModel&, const std::string& p) { writeFloats(p, {6, 4, 3, 5, 100}); }, 0,
       true, 22, "error reading %P\n", nullptr},
      {"unreadable text cell",
       [&](GridModel&, const std::string& p) {
         // The blanks make the text long enough for a full grid, so the reader gets as far as the
         // x, the third value of row 2.
         writeFile(p, textGrid(std6, "1 2 3 4 5 6\n7 8 x 10 11 12\n" + std::string(40, ' ')));
       },
       0, true, 22, "error reading grid %P in ASCII-Format in row 2, col 3\n", nullptr},
      {"text grid ends early",
       // Trailing blanks: long enough for 24 values, so the data loop finds the end.
       [&](GridModel&, const std::string& p) { writeFile(p, textGrid(std6, "1 2 3 4 5 6\n" + std::string(40, ' '))); },
       0, true, 22,
       "error reading grid %P in ASCII-Format in row 2, col 1\n", nullptr},
      {"binary file shorter than its header says",
       [](GridModel& m, const std::string& p) { writeBinaryGrid(p, m.geometryHeader(), std::vector<float>(23, 1.0f)); },
       0, true, 22, "error reading %P: the file holds 140 bytes, its header asks for 144\n", nullptr},
      {"no target grid",
       [](GridModel& m, const std::string& p) { writeBinaryGrid(p, m.geometryHeader(), cellsOf(1.0f)); }, 0,
       false, 22, "error reading grid %P no memory allocated (pointer given to function is NULL)", nullptr},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir("gridread");
    // Locals are destroyed in reverse order, so here ends before the directory it refers to.
    WorkingDir here(dir.path());
    GridModel m(kBasin);
    // A short relative name, because the geometry message prints the file name as part of its
    // text.
    const std::string path = "g.bin";
    // A case without makeFile leaves the path without a file.
    if (c.makeFile) c.makeFile(m, path);
    FloatMatrix g;
    EXPECT_EQ(codeOf([&] { m.obj.ReadGrid(path, g, c.fillMode, c.allocate, false); }), c.code);
    if (!c.console.empty()) {
      EXPECT_EQ(m.console.str(), withPath(c.console, path));
    }
    if (c.check) c.check(m, g);
  }
}

// Header values that cannot describe a grid are refused before anything is allocated.
TEST(GridFiles, ReadGridAndLayeredGrid_UnusableHeaderIsRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Bad {
    int slot;
    float value;
    bool layered;
  };
  // Slots 0 and 1 are columns and rows, and slot 11 is the highest layer. The values are not
  // finite, not whole, negative, or too large: 3.0e9 exceeds a 32-bit int. In the last case layers
  // 0 to 2 need 72 values, but the file holds 24.
  const Bad cases[] = {{0, nan, false}, {1, inf, false}, {0, 0.5f, false}, {1, -4.0f, false},
                       {0, 3.0e9f, false}, {0, nan, true},  {11, -1.0f, true}, {11, 1.0e9f, true},
                       {11, nan, true},  {11, 2.0f, true}};  // the last: two layers, data for none
  for (const Bad& b : cases) {
    SCOPED_TRACE(std::to_string(b.slot) + " " + std::to_string(b.value));
    ScratchDir dir("gridbad");
    GridModel m(kBasin);
    std::vector<float> h = m.geometryHeader();
    h[static_cast<std::size_t>(b.slot)] = b.value;
    writeBinaryGrid(dir.file("g.bin"), h, cellsOf(1.0f));
    FloatMatrix g;
    FloatMatrix3D l;
    const int code = codeOf([&] {
      if (b.layered)
        m.obj.ReadLayeredGrid(dir.file("g.bin"), l);
      else
        m.obj.ReadGrid(dir.file("g.bin"), g, 0, true, false);
    });
    EXPECT_EQ(code, 22) << m.console.str();
    // Both targets start out empty, so they are still empty only if the refusal came before the
    // allocation.
    EXPECT_FALSE(g);
    EXPECT_FALSE(l);
  }
}

TEST(GridFiles, ReadLayeredGrid_GeometryMustMatchExactly) {
  ScratchDir dir("gridlayered");
  GridModel m(kBasin);
  // Highest layer 1 means two values per cell, and 24 * 2 = 48 matches the data written below. The
  // length is therefore right, and the corner alone causes code 24.
  std::vector<float> h = m.geometryHeader(1.0f);
  h[2] = 3.5f;  // the two-dimensional reader would floor this; the layered one does not
  writeBinaryGrid(dir.file("l.bin"), h, std::vector<float>(48, 1.0f));
  FloatMatrix3D l;
  EXPECT_EQ(codeOf([&] { m.obj.ReadLayeredGrid(dir.file("l.bin"), l); }), 24);
  EXPECT_NE(m.console.str().find(" has not the specified grid measures (in gridtest)\n"), std::string::npos);
  // A missing layered file has its own code, 26, where ReadGrid gives 21.
  EXPECT_EQ(codeOf([&] { m.obj.ReadLayeredGrid(dir.file("none.bin"), l); }), 26);
}

// A function without parameters that returns a pointer to a signal handler. Passing null as the
// new action makes sigaction report the current one without changing it.
void (*currentInterruptAction())(int) {
  struct sigaction sa {};
  sigaction(SIGINT, nullptr, &sa);
  return sa.sa_handler;
}

// The interrupt action is state of the whole process, and each call leaves it changed: after a
// write OnInterrupt is installed, after a read the system default is back. The order of the two
// calls matters for what is expected.
TEST(GridFiles, InterruptPolicy_ReadersRestoreDefaultWritersInstallHandler) {
  ScratchDir dir("gridsignal");
  GridModel m(kBasin);
  FloatMatrix grid = m.gridOf(cellValue);
  m.obj.WriteGrid(dir.file("t.bin"), grid);
  EXPECT_EQ(currentInterruptAction(), &OnInterrupt);
  m.obj.ReadGrid(dir.file("t.bin"), grid, 0, false, false);
  EXPECT_EQ(currentInterruptAction(), SIG_DFL);
}

// A full disk while a grid is written: each writer stops at once with 18 and
// the system's reason; the real name keeps what it held before, and no part
// file is left. The grid is 144 bytes (the layered one 432), the limit 100.
TEST(GridFiles, EachWriter_FullDiskMidFile_StopsAtOnceWithEighteenAndKeepsTheOldFile) {
  struct Writer {
    const char* label;
    std::function<void(GridModel&, const std::string&)> write;
  };
  const Writer writers[] = {
      {"WriteGrid",
       [](GridModel& m, const std::string& p) {
         FloatMatrix g = m.gridOf(cellValue);
         m.obj.WriteGrid(p, g);
       }},
      {"WriteDoubleGrid",
       [](GridModel& m, const std::string& p) {
         // The matrix holds doubles, but the file gets floats, so it is as long as that of
         // WriteGrid.
         Float64Matrix d = m.obj.DoubleMatrix(1, 4, 1, 6);
         m.obj.WriteDoubleGrid(p, d);
       }},
      {"WriteLayeredGrid",
       [](GridModel& m, const std::string& p) {
         // Four values per cell give (12 + 24 * 4) * 4 = 432 bytes.
         FloatMatrix3D l = m.obj.Matrix3D(0, 4, 0, 6, 3);
         m.obj.WriteLayeredGrid(p, l, 3);
       }},
  };
  for (const Writer& w : writers) {
    for (const bool older : {true, false}) {
      SCOPED_TRACE(std::string(w.label) + (older ? " over an older file" : " as a new file"));
      ScratchDir dir("gridfull");
      GridModel m(kBasin);
      const std::string path = dir.file("t.bin");
      if (older) writeFile(path, "the grid of the step before");
      int code = 0;
      {
        // The limit lives in its own block so that it is gone before the files are examined.
        FileSizeLimit full(100);
        code = codeOf([&] { w.write(m, path); });
      }
      EXPECT_EQ(code, 18);
      EXPECT_EQ(m.console.str(), "write error " + path + " ! (18)\nFile too large\n");
      // After a failure the name exists only if it existed before: a new file must not appear half
      // written.
      EXPECT_EQ(std::filesystem::exists(path), older);
      if (older) {
        EXPECT_EQ(readFile(path), "the grid of the step before");
      }
      EXPECT_FALSE(std::filesystem::exists(path + ".part"));
      // The handler stays installed even though the writer left by an exception.
      EXPECT_EQ(currentInterruptAction(), &OnInterrupt);
    }
  }
}

TEST(GridFiles, WriteGrid_OnADevice_WritesItDirectlyAndReportsItsFailure) {
  GridModel m(kBasin);
  FloatMatrix g = m.gridOf(cellValue);
  m.obj.WriteGrid("/dev/null", g);  // a device is written, not replaced by a regular file
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  // On Linux each write to /dev/full fails for lack of space, which tests the error path without
  // filling a disk.
  EXPECT_EQ(codeOf([&] { m.obj.WriteGrid("/dev/full", g); }), 18);
  EXPECT_EQ(m.console.str(), "write error /dev/full ! (18)\nNo space left on device\n");
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

// The complete file replaces the old one as the old one was: its
// permissions stay, and a symbolic link keeps pointing at the new grid.
TEST(GridFiles, WriteGrid_ReplacesTheOldFileKeepingItsPermissionsAndLinks) {
  namespace fs = std::filesystem;
  ScratchDir dir("gridreplace");
  GridModel m(kBasin);
  FloatMatrix g = m.gridOf(cellValue);
  const std::string target = dir.file("t.bin");
  writeFile(target, "old");
  // Permissions without read access for others, so that a replacement made with common defaults
  // would be noticed.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The link's target is relative and is resolved from the directory of the link, so both names
  // lie side by side in the scratch directory.
  fs::create_symlink("t.bin", dir.file("link.bin"));
  m.obj.WriteGrid(dir.file("link.bin"), g);
  EXPECT_TRUE(fs::is_symlink(dir.file("link.bin")));
  EXPECT_EQ(readFloats(target).size(), 12u + 24u);
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  // directory_iterator gives no fixed order. The sorted list must hold just the link and its
  // target, so a leftover part file would fail the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"link.bin", "t.bin"}));
}

}  // namespace
}  // namespace tarnu::test
