// Reading of text, binary and layered grids, with the geometry check and the
// filling of no-data holes inside the model area.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ostream>
#include <thread>
#include <vector>

#include "framework/errors.h"
#include "framework/gridfile.h"
#include "framework/gridpool.h"
#include "framework/modelobject.h"
#include "framework/signals.h"

namespace tarnu {

namespace {

// Reads grid files into matrices and accepts only those that lie on the model's own raster. Both
// readers follow one order: open, read the header into the model object's shared header array,
// check its dimensions, compare the geometry, compare the file size, read the cells, close. The
// single-layer reader takes text and binary files and afterwards fills holes or converts the
// file's no-data value; the layered reader takes binary only and requires the same no-data value.
// Failures met here are printed to the model's console and thrown as integer codes.
constexpr int kOpenRetries = 5;
constexpr auto kOpenRetryPause = std::chrono::milliseconds(200);
constexpr int kErrGridOpenRetries = 21;
constexpr int kErrGridClose = 23;
constexpr int kErrGridGeometry = 24;
constexpr int kErrHoleTooBig = 25;
constexpr int kErrGridOpen = 26;
constexpr int kErrLogOpen = 61;

// Keeps the end of a long path, because that is where the file name stands.
std::string lastCharacters(const std::string& s, std::size_t n) {
  return s.size() <= n ? s : s.substr(s.size() - n);
}

// Entry 1 of the pool is taken as the zone grid. The result is null without a pool, and callers
// must expect that.
const FloatMatrix* zoneGridOf(const modelobject& m) {
  return m.gridPool != nullptr ? (*m.gridPool)[1].grid : nullptr;
}

std::string zoneGridFileName(const modelobject& m) {
  return m.gridPool != nullptr ? (*m.gridPool)[1].fileName : std::string();
}

// Each line holds the model's value on the left and the file's on the right, in header order, so
// the differing measure can be picked out.
void printGeometryTable(const modelobject& m, const std::string& path, const float* h) {
  std::ostream& os = m.console();
  os << lastCharacters(zoneGridFileName(m), 35) << " " << lastCharacters(path, 35) << "\n"
     << m.ncols << " " << h[0] << "\n"
     << m.nrows << " " << h[1] << "\n"
     << m.xll << " " << h[2] << "\n"
     << m.yll << " " << h[3] << "\n"
     << m.cellSize << " " << h[4] << "\n"
     << m.nodata << " " << h[5] << "\n";
}

// Call this only after refuseUnusableDimensions: converting a NaN or an oversized float to int is
// undefined.
bool sameDimensions(const modelobject& m, const float* h) {
  return m.ncols == static_cast<int>(std::floor(h[0])) && m.nrows == static_cast<int>(std::floor(h[1]));
}

// The header's own claims, before anything is compared or allocated.
void refuseUnusableDimensions(const modelobject& m, const std::string& path, const float* h) {
  if (gridDimensionsUsable(h)) return;
  m.console() << "error reading " << path << ": the header gives " << h[0] << " columns and " << h[1]
              << " rows\n";
  throwCode(kErrGridRead);
}

std::FILE* openGridWithRetries(const modelobject& m, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // Together with the first attempt the file is tried up to six times, and the calling thread
  // waits about one second in total before giving up.
  for (int left = kOpenRetries; f == nullptr && left > 0; --left) {
    m.console() << "error opening " << path << ". Will try again in 200ms... (retriesleft = " << left << ")"
                << std::endl;
    std::this_thread::sleep_for(kOpenRetryPause);
    f = std::fopen(path.c_str(), "rb");
  }
  if (f == nullptr) {
    // The reason is fetched before the console is written to, since output can change errno.
    const std::string reason = openFailureReason();
    m.console() << "still error opening " << path << " - no retry." << std::endl << reason;
    throwCode(kErrGridOpenRetries);
  }
  return f;
}

// A text header is read through `scan`, which then stands at the first value.
void readHeader(modelobject& m, const std::string& path, std::FILE* f, TextGridScanner* scan) {
  if (scan != nullptr) {
    std::string fault;
    // A text header sets only values 0 to 5; the remaining slots keep what an earlier file left
    // there.
    if (!readTextGridHeader(*scan, m.header, &fault)) {
      m.console() << "error reading " << path << ": " << fault << "\n";
      throwCode(kErrGridRead);
    }
    return;
  }
  if (std::fread(m.header, sizeof(float), kGridHeaderValues, f) != static_cast<std::size_t>(kGridHeaderValues)) {
    m.console() << "error reading " << path << "\n";
    throwCode(kErrGridRead);
  }
}

// Closing is done explicitly so that a failure gets its own message and code. After a geometry
// mismatch this also runs first, so a failing close is then reported with 23 in place of 24.
void closeReadGrid(const modelobject& m, const std::string& path, FileHandle& file, const char* message) {
  if (!file.close()) {
    m.console() << message << path << "\n";
    throwCode(kErrGridClose);
  }
}

// Cells of rows 1..nrows, columns 1..ncols that hold fileNodata get modelNodata; returns how many did.
long mapFileNodata(FloatMatrix& grid, int nrows, int ncols, float fileNodata, float modelNodata) {
  long mapped = 0;
  for (int i = 1; i <= nrows; ++i) {
    float* g = grid[i];
    for (int j = 1; j <= ncols; ++j) {
      // The comparison is exact, so only cells with precisely the header's value are changed.
      if (g[j] != fileNodata) continue;
      g[j] = modelNodata;
      ++mapped;
    }
  }
  return mapped;
}

// A grid read without hole filling whose own no-data value is not the model's
// would keep its no-data cells as data (a fixed-head grid written with -99999
// made every free cell a fixed head of -99999 m): they become the model's
// no-data value, so each module treats them as it treats any cell without data.
void mapOwnNodata(modelobject& m, const std::string& path, FloatMatrix& grid, float fileNodata) {
  if (fileNodata == m.nodata) return;
  const long mapped = mapFileNodata(grid, m.nrows, m.ncols, fileNodata, m.nodata);
  // A differing header value alone is no reason to warn; the message appears only when cells were
  // really changed.
  if (mapped == 0) return;
  m.console() << "warning: " << path << " has the NODATA_value " << fileNodata << ", not the model's " << m.nodata
              << ": its " << mapped << " cells holding " << fileNodata << " are read as no data (" << m.nodata
              << ")\n";
}

// Replaces no-data holes inside the model area by the nearest value of the
// search pattern; logs every replacement to modell.log.
void fillGridHoles(modelobject& m, const std::string& path, FloatMatrix& grid, float fileNodata, bool verbose) {
  if (verbose) m.console() << "... " << path << " checking nodata values and replace\n";
  // Append mode keeps the records of earlier grids and runs. The log is opened before anything is
  // searched, so a log that cannot be opened stops the run even for a grid without holes.
  FileHandle log("modell.log", "a");
  if (!log) {
    m.console() << "error opening log file modell.log\n";
    throwCode(kErrLogOpen);
  }
  const FloatMatrix* zone = zoneGridOf(m);
  if (zone == nullptr) return;  // no model area known yet: nothing counts as a hole
  const int nrows = m.nrows;
  const int ncols = m.ncols;
  const float nodata = m.nodata;
  // Fills go into a copy, so a filled cell never becomes the source for another hole. In a single
  // row 5, hole, hole, 8, the first hole takes 5 and the second takes 8; filling in place would
  // have given the second one 5 as well.
  FloatMatrix work = m.matrix(1, nrows, 1, ncols);
  mapFileNodata(grid, nrows, ncols, fileNodata, nodata);
  for (int i = 1; i <= nrows; ++i)
    for (int j = 1; j <= ncols; ++j) work[i][j] = grid[i][j];
  long replaced = 0;
  for (int i = 1; i <= nrows; ++i) {
    const float* g = grid[i];
    const float* z = (*zone)[i];
    float* w = work[i];
    for (int j = 1; j <= ncols; ++j) {
      const bool zoneValid = z[j] != nodata;
      if (g[j] != fileNodata) {
        // Cells outside the model area become no data in the copy only; the search below still
        // reads the original grid, so values from outside the area can fill a hole inside it.
        if (!zoneValid) w[j] = nodata;
        continue;
      }
      if (!zoneValid) continue;
      float fill = 0.0f;
      // One hole without a value in reach stops the whole read. No fill has been copied into the
      // grid by then.
      if (!findHoleFillValue(grid, nrows, ncols, i, j, nodata, fill)) {
        m.console() << "In " << path << " is a too big hole at x/y = " << j << "/" << i << "\n!\n";
        std::fputs(formatText("In %s is a too big hole at x/y = %d/%d\n!\n", path.c_str(), j, i).c_str(), log.get());
        throwCode(kErrHoleTooBig);
      }
      w[j] = fill;
      ++replaced;
      std::fputs(formatText("y: %d x: %d  in %s %f replaced by %f!\n", i, j, path.c_str(),
                            static_cast<double>(g[j]), static_cast<double>(fill))
                     .c_str(),
                 log.get());
    }
  }
  // The copy replaces the grid only if at least one hole was filled, and it then also brings the
  // no-data cells outside the model area. The + 1 skips to column 1, where the data of a row
  // begin.
  if (replaced > 0) {
    std::fputs(formatText("in %s: %ld nodata values replaced!\n\n", path.c_str(), replaced).c_str(), log.get());
    for (int i = 1; i <= nrows; ++i) std::copy(work[i] + 1, work[i] + ncols + 1, grid[i] + 1);
  }
}

}  // namespace

// With allocate set, grid receives a new matrix; otherwise the caller's matrix is filled and must
// already be large enough. A fillMode of 1 fills holes, and other values only translate the
// no-data value. The file's header stays in the member array afterwards.
void modelobject::ReadGrid(const std::string& path, FloatMatrix& grid, int fillMode, bool allocate, bool verbose) {
  InterruptGuard quiet(InterruptGuard::After::RestoreDefault);
  if (gridPool != nullptr) gridPool->noteFileRead(path);
  std::ostream& os = console();
  FileHandle file(openGridWithRetries(*this, path));
  std::FILE* f = file.get();
  // This must come before the header is read, because it rewinds the file.
  const bool text = startsAsTextGrid(f);
  if (verbose) os << "reading " << path << " for " << objectName << "...\n";

  TextGridScanner scan(f);
  readHeader(*this, path, f, text ? &scan : nullptr);
  refuseUnusableDimensions(*this, path, header);
  // Both corners are compared after rounding down, so 1000.4 and 1000.9 count as equal, and the
  // header array keeps the rounded values.
  header[2] = std::floor(header[2]);
  header[3] = std::floor(header[3]);
  // The cell size must match exactly, but the file's no-data value may be lower than the model's:
  // with -9999 in the model, -99999 passes and -1 is refused.
  const bool fits = sameDimensions(*this, header) && std::floor(xll) == header[2] &&
                    std::floor(yll) == header[3] && cellSize == header[4] && header[5] <= nodata;
  if (!fits) {
    os << path << " has not the specified grid measures (in " << objectName << ")!\n";
    printGeometryTable(*this, path, header);
    closeReadGrid(*this, path, file, "error closing grid ");
    throwCode(kErrGridGeometry);
  }
  // For a text grid this depends on the file standing just behind its header, so it belongs
  // between readHeader and the first value.
  refuseGridLargerThanFile(os, "error reading " + path, f, text, nrows, ncols, 1);

  if (allocate) {
    grid = matrix(1, nrows, 1, ncols);
  } else if (grid.empty()) {
    os << "error reading grid " << path << " no memory allocated (pointer given to function is NULL)";
    // A larger matrix is accepted; only rows 1..nrows and columns 1..ncols are written.
    throwCode(kErrGridRead);
  } else if (grid.rowHigh() < nrows || grid.colHigh() < ncols) {
    os << "error reading grid " << path << ": the grid given has " << grid.rowHigh() << " rows and "
       << grid.colHigh() << " columns, the file " << nrows << " and " << ncols << "\n";
    throwCode(kErrGridRead);
  }

  const std::size_t rowValues = static_cast<std::size_t>(ncols);
  if (text) {
    for (int i = 1; i <= nrows; ++i) {
      float* row = grid[i];
      for (int j = 1; j <= ncols; ++j) {
        // Values are taken word by word, so line breaks in the file need not agree with grid rows.
        // A missing value and a word that is no number both end here.
        if (!scan.number(row[j])) {
          os << "error reading grid " << path << " in ASCII-Format in row " << i << ", col " << j << "\n";
          throwCode(kErrGridRead);
        }
      }
    }
  } else {
    for (int i = 1; i <= nrows; ++i) {
      if (std::fread(grid[i] + 1, sizeof(float), rowValues, f) != rowValues) {
        os << "error reading grid " << path << "\n";
        throwCode(kErrGridRead);
      }
    }
  }
  // The file is closed before the no-data handling, which works on the matrix alone.
  closeReadGrid(*this, path, file, "error closing grid ");
  if (fillMode == 1)
    fillGridHoles(*this, path, grid, header[5], verbose);
  else
    mapOwnNodata(*this, path, grid, header[5]);
}

// Returns the layer count L from the header, while each cell of the result holds L + 1 values. The
// file is tried once, without the retries of ReadGrid.
int modelobject::ReadLayeredGrid(const std::string& path, FloatMatrix3D& layered) {
  InterruptGuard quiet(InterruptGuard::After::RestoreDefault);
  if (gridPool != nullptr) gridPool->noteFileRead(path);
  std::ostream& os = console();
  FileHandle file(path, "rb");
  if (!file) {
    const std::string reason = openFailureReason();
    os << "error opening " << path << "\n" << reason;
    throwCode(kErrGridOpen);
  }
  std::FILE* f = file.get();
  os << "reading " << path << " for " << objectName << "...\n";
  if (std::fread(header, sizeof(float), kGridHeaderValues, f) != static_cast<std::size_t>(kGridHeaderValues)) {
    os << "error reading from " << path;
    throwCode(kErrGridRead);
  }
  refuseUnusableDimensions(*this, path, header);
  // Unlike in ReadGrid, the corners are compared without rounding and the no-data values must be
  // equal, so no cells need converting after the read.
  const bool fits = sameDimensions(*this, header) && xll == header[2] && yll == header[3] &&
                    cellSize == header[4] && nodata == header[5];
  if (!fits) {
    os << path << " has not the specified grid measures (in " << objectName << ")\n";
    printGeometryTable(*this, path, header);
    closeReadGrid(*this, path, file, "erro closing grid grid ");
    throwCode(kErrGridGeometry);
  }
  // This check has to precede the conversion to int, which is undefined for NaN or values too
  // large for int.
  if (!layerCountUsable(header[kLayerCountSlot])) {
    os << "error reading " << path << ": the header gives " << header[kLayerCountSlot] << " layers\n";
    throwCode(kErrGridRead);
  }
  const int layers = static_cast<int>(std::floor(header[kLayerCountSlot]));
  const std::size_t perCell = static_cast<std::size_t>(layers) + 1;
  // With 10 rows, 20 columns and 3 layers, the file must hold 48 + 10 * 20 * 4 * 4 = 3248 bytes.
  refuseGridLargerThanFile(os, "error reading " + path, f, false, nrows, ncols, static_cast<std::int64_t>(perCell));

  // The matrix also has a row 0 and a column 0, which the file does not supply; its cells go to
  // indices from 1 upwards.
  layered = Matrix3D(0, nrows, 0, ncols, layers);
  std::vector<float> row(perCell * static_cast<std::size_t>(ncols));
  for (int i = 1; i <= nrows; ++i) {
    const std::size_t got = std::fread(row.data(), sizeof(float), row.size(), f);
    // After a short read, the complete cells are still stored and the message names the first
    // incomplete one: with 4 values per cell, 10 values read give 2 whole cells and column 3.
    const std::size_t whole = got / perCell;  // cells read completely
    FloatMatrix3D::Plane& plane = layered[i];
    for (std::size_t j = 0; j < whole; ++j)
      std::memcpy(plane[static_cast<std::int64_t>(j) + 1], row.data() + j * perCell, perCell * sizeof(float));
    if (got != row.size()) {
      os << "error reading grid " << path << "at row " << i << ", column " << whole + 1 << "\n";
      throwCode(kErrGridRead);
    }
  }
  closeReadGrid(*this, path, file, "error closing grid ");
  return layers;
}

}  // namespace tarnu
