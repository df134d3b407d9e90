// The grids of the grid list: the zone grid that defines the model raster,
// the elevation model and the standard grids, the variable grids, and their
// per-step services (periodic re-reading, output of the variable grids).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "control/defltuzr.h"
#include "framework/errors.h"
#include "framework/gridfile.h"
#include "framework/grid_values.h"
#include "framework/gridpool.h"
#include "framework/signals.h"

namespace tarnu {

namespace {

// Loads the model's grids into the pool, keeps them up to date and releases them. The zone grid
// comes first, as its header gives the raster size and nodata value for the rest; the elevation
// model, standard grids and variable grids follow. The matrices belong to ownedGrids, while the
// pool entries only point to them. rankZones derives the zone tables and column ranges from the
// zone grid. During the run, UpdatePeriodicGrids reads standard grids again when their period is
// due and WriteVariableGrids puts out the variable ones.
constexpr int kErrGridOpen = 21;
constexpr int kErrGridClose = 23;

// The zone grid defines the raster: every later Part divides by the cell
// size and allocates from the dimensions, so a header that cannot give a
// raster is refused before anything is allocated.
void refuseUnusableZoneHeader(const modelobject& m, const std::string& path, const float* h) {
  // The comparison with 0 already refuses a NaN; isfinite is needed for infinity.
  const bool cellSizeUsable = std::isfinite(h[4]) && h[4] > 0.0f;
  if (gridDimensionsUsable(h) && cellSizeUsable) return;
  m.console() << "error reading " << path << ": the zone grid header gives " << h[0] << " columns, " << h[1]
              << " rows and a cell size of " << h[4] << "; a raster needs at least one row and column and a "
              << "positive cell size\n";
  throwCode(kErrGridRead);
}

}  // namespace

// The index is the pool entry number, so slot 0 stays unused. Each matrix sits behind its own
// unique_ptr: when the vector grows, only those pointers move, and the addresses stored in the
// pool stay valid. A second call for the same entry returns the same matrix.
FloatMatrix& defaultini::ownedGrid(int entry) {
  if (ownedGrids.size() <= static_cast<std::size_t>(entry)) ownedGrids.resize(static_cast<std::size_t>(entry) + 1);
  auto& slot = ownedGrids[static_cast<std::size_t>(entry)];
  if (!slot) slot = std::make_unique<FloatMatrix>();
  return *slot;
}

void defaultini::ReadZoneGrid(int& ncolsOut, int& nrowsOut, float& xllOut, float& yllOut, float& cellSizeOut,
                              float& nodataOut) {
  InterruptGuard quiet(InterruptGuard::After::RestoreDefault);
  GridPoolEntry& entry = (*gridPool)[1];
  const std::string& path = entry.fileName;
  // Opened in binary mode because the format is not known yet, and raw floats must not pass
  // through a line end conversion.
  FileHandle file(path, "rb");
  if (!file) {
    const std::string reason = openFailureReason();
    console() << "error opening " << path << "\n" << reason;
    throwCode(kErrGridOpen);
  }
  std::FILE* f = file.get();
  const bool text = startsAsTextGrid(f);

  float h[kGridHeaderValues] = {};
  bool headerRead = true;
  std::string fault;
  if (text) {
    TextGridScanner scan(f);
    headerRead = readTextGridHeader(scan, h, &fault);
  } else {
    // A binary header is a plain run of floats, taken in the byte order of the machine without
    // conversion.
    headerRead = std::fread(h, sizeof(float), kGridHeaderValues, f) == static_cast<std::size_t>(kGridHeaderValues);
  }
  if (!headerRead) {
    console() << "error reading " << path << (fault.empty() ? "" : ": " + fault) << "\n";
    throwCode(kErrGridRead);
  }
  refuseUnusableZoneHeader(*this, path, h);
  const int cols = static_cast<int>(std::floor(h[0]));
  const int rows = static_cast<int>(std::floor(h[1]));
  // Compares the size the header promises with the file before the matrix is allocated, so a
  // damaged header does not lead to a huge request.
  refuseGridLargerThanFile(console(), "error reading grid " + path, f, text, rows, cols, 1);
  // The caller's variables are set only after the header has passed its checks. A fault in the
  // cells further down still leaves them set.
  ncolsOut = cols;
  nrowsOut = rows;
  xllOut = h[2];
  yllOut = h[3];
  cellSizeOut = h[4];
  nodataOut = h[5];

  FloatMatrix& grid = ownedGrid(1);
  grid = matrix(1, rows, 1, cols);
  entry.grid = &grid;
  for (int i = 1; i <= rows; ++i) {
    bool ok = true;
    if (text) {
      for (int j = 1; j <= cols && ok; ++j) ok = std::fscanf(f, "%f", &grid[i][j]) == 1;
    } else {
      // Columns count from 1, so the row's data begin one element behind grid[i].
      ok = std::fread(grid[i] + 1, sizeof(float), static_cast<std::size_t>(cols), f) ==
           static_cast<std::size_t>(cols);
    }
    if (!ok) {
      console() << "error reading grid " << path << "\n";
      throwCode(kErrGridRead);
    }
  }
  if (!file.close()) {
    console() << "error closing grid " << path << "\n";
    throwCode(kErrGridClose);
  }
  // Raises the mark only when it is lower, as the grid list may already have set it higher.
  if (lastGridListEntry < 1) lastGridListEntry = 1;
}

// Must run before ReadVariableGrids, which adds its own grids to standardGridCount and would widen
// this loop. nrows and ncols have to be known from the zone grid.
void defaultini::readStandardGrids() {
  for (int index = 2; index <= standardGridCount + 2; ++index) {
    GridPoolEntry& e = (*gridPool)[index];
    // Entry 2 is the elevation model, whose section gives no fill code, so 0 is used.
    const int fill = index == 2 ? 0 : e.fillCode;
    FloatMatrix& grid = ownedGrid(index);
    ReadGrid(e.fileName, grid, fill, true, true);
    // Set before the check below, which is given only the entry number and not the matrix.
    e.grid = &grid;
    CheckReadPoolGrid(index, e.fileName, "at set-up");
  }
  // The terrain's slope, aspect and the altitude corrections need a height in
  // every cell, one the earth's surface has (from the Dead Sea's shore to above the highest peaks).
  DeclareGrid(2, elevations());
}

// Opens the control file itself and closes it at the end. Each grid takes its values from its file
// or from a default, and the return value is the number of grids.
int defaultini::ReadVariableGrids() {
  controlFile = std::fopen(controlFilePath.c_str(), "r");
  if (controlFile == nullptr) {
    const std::string reason = openFailureReason();
    console() << "error opening " << controlFilePath << "\n" << reason;
    throwCode(kErrGridOpen);
  }
  SeekSection("[variable_grids]", true);
  int count = 0;
  const auto declared = [](std::string_view key) -> const ValueDeclaration& {
    return valueOf(declarations().values, "[variable_grids]", key);
  };
  ReadValue(controlFile, "%d", &count, declared(" number of variable grids "));
  if (count < 0) {
    console() << "the number of variable grids in [variable_grids] is " << count << "; it cannot be negative\n";
    throwCode(kErrPoolFull);
  }
  variableGrids.clear();
  // The dummy at index 0 lets the flag of grid j stand at index j.
  variableGridReadFlags.assign(1, 0);
  variableGridCount = count;
  if (count > 0) {
    // Entry 0 is not a pool place, so 0 here means that the pool is full.
    firstVariableEntry = gridPool->firstFreeEntry();
    if (firstVariableEntry == 0) {
      console() << "no free grid found in memory (an Position " << kGridPoolFullIndex << ")\n";
      throwCode(kErrPoolFull);
    }
    // With 5 standard grids and 3 variable ones the entries are 8, 9 and 10, so the last is 5 + 2
    // + 3 = 10. The test comes before the first registration.
    const int lastEntry = standardGridCount + 2 + count;
    if (lastEntry > kGridPoolLastUsable) {
      console() << "too many variable grids in [variable_grids]: " << count << " after "
                << standardGridCount + 2 << " grids of the grid list; the grid pool holds "
                << kGridPoolLastUsable << "\n";
      throwCode(kErrPoolFull);
    }
  }
  const FloatMatrix* zone = (*gridPool)[1].grid;
  for (int j = 1; j <= count; ++j) {
    VariableGridSpec v;
    if (!readWord(controlFile, v.fileName) || !readWord(controlFile, v.internalName) ||
        std::fscanf(controlFile, "%d%f", &v.fillCode, &v.defaultValue) != 2) {
      ThrowControlFileError("\nfile for vargrid " + std::to_string(j) +
                                " or the identifier or the fillcode or the defaultvalue (which is new in "
                                "version 7.7) in ",
                            objectName);
    }
    // Finishes the line of names and values; the write and read codes are read after it.
    readLinePiece(controlFile, lineBuffer);
    ReadValue(controlFile, "%d", &v.writeCode, declared("Writegrid for a variable grid "));
    ReadValue(controlFile, "%d", &v.readFlag, declared("Readgrid for a variable grid "));
    // standardGridCount must stay unchanged during the loop, which is why the new grids are added
    // to it only afterwards.
    const int index = standardGridCount + 2 + j;
    v.poolIndex = index;
    // Registered without a matrix at first; the pointer is filled in below, once the grid has been
    // read or set.
    RegisterGrid(index, v.fileName, nullptr, nullptr, 0, v.internalName, v.writeCode);
    lastGridListEntry = index;
    FloatMatrix& grid = ownedGrid(index);
    if (v.readFlag == 1) {
      ReadGrid(v.fileName, grid, v.fillCode, true, true);
    } else {
      grid = matrix(1, nrows, 1, ncols);
      // A grid that is not read gets the default value in each cell with a zone and nodata
      // outside, so its mask equals that of the zone grid.
      for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) grid[r][c] = (*zone)[r][c] > nodata ? v.defaultValue : nodata;
    }
    GridPoolEntry& e = (*gridPool)[index];
    e.grid = &grid;
    e.fillCode = v.fillCode;
    e.fromGridList = v.readFlag == 1;
    if (e.fromGridList) CheckReadPoolGrid(index, v.fileName, "at set-up");
    variableGridReadFlags.push_back(v.readFlag);
    // The last use of v in the pass: moving it earlier would empty the names needed above.
    variableGrids.push_back(std::move(v));
  }
  // The variable grids are released with the grids of the grid list.
  standardGridCount += count;
  CloseControlFile();
  return count;
}

// Needs the zone grid in entry 1. The raw pointers set here point into the vectors of zoneRanking,
// so they hold only until it is assigned again; releaseGrids clears both together.
void defaultini::rankZones() {
  const GridPoolEntry& zone = (*gridPool)[1];
  zoneRanking =
      RankZones(console(), *zone.grid, zone.fileName, objectName, relCellArea, ncols, nrows, nodata, cellSize);
  zoneTable = zoneRanking.zoneTable.data();
  zoneCodeIndex = zoneRanking.zoneCodeIndex.data();
  validColumnRange = zoneRanking.validColumnRange.data();
  zoneCount = zoneRanking.zoneCount;
  maxZoneCode = zoneRanking.maxZoneCode;
}

// Searches only the valid columns of each row. If no cell there exceeds -9999, that value is the
// result. The maximum is also stored in maxElevation, whichever index is given.
float defaultini::CalcGridMaximum(int index) {
  const FloatMatrix& grid = *(*gridPool)[index].grid;
  float maximum = -9999.0f;
  for (int i = 1; i <= nrows; ++i) {
    const ColumnRange range = clampedColumnRange(validColumnRange, i, ncols);
    for (int j = range.first; j <= range.last; ++j)
      if (grid[i][j] > maximum) maximum = grid[i][j];
  }
  maxElevation = maximum;
  return maximum;
}

// Averages the up to eight cells around the given one; mean is left untouched when the result is
// false. Neighbours of 2 and 4 with the other six at nodata give 3.
bool meanOfValidNeighbours(const FloatMatrix& grid, int nrows, int ncols, int row, int col, float nodata,
                           float& mean) {
  float sum = 0.0f;
  int n = 0;
  for (int i = row - 1; i <= row + 1; ++i)
    for (int j = col - 1; j <= col + 1; ++j) {
      // Skips the cell itself and whatever lies off the raster, so a corner cell has at most three
      // neighbours.
      if ((i == row && j == col) || i < 1 || i > nrows || j < 1 || j > ncols) continue;
      if (grid[i][j] == nodata) continue;
      sum += grid[i][j];
      ++n;
    }
  if (n == 0) return false;
  mean = sum / static_cast<float>(n);
  return true;
}

// Writes in place, so a filled cell counts as a valid neighbour for cells treated later and the
// order of the calls affects the result. Without a valid neighbour the cell stays as it is.
void defaultini::FillNodataCell(int row, int column, FloatMatrix& grid) {
  float mean = 0.0f;
  if (meanOfValidNeighbours(grid, nrows, ncols, row, column, nodata, mean)) grid[row][column] = mean;
}

// Picks the part of the date whose fall marks a new period: the hour for H and D, the day for M,
// the month for Y. The first match wins, so a unit holding both D and M watches the hour.
bool periodWatchedValue(const std::string& unit, std::int64_t hour, std::int64_t day, std::int64_t month,
                        int& watched) {
  if (unit.find('H') != std::string::npos || unit.find('D') != std::string::npos)
    watched = static_cast<int>(hour);
  else if (unit.find('M') != std::string::npos)
    watched = static_cast<int>(day);
  else if (unit.find('Y') != std::string::npos)
    watched = static_cast<int>(month);
  else
    return false;
  return true;
}

// A rise of the watched value counts a step, a fall completes a period, and an equal value counts
// nothing. With length 1 and step 3 on an hourly run, hour 23 to 0 gives period 1, step 1; hour 1
// gives step 2 and hour 2 gives step 3, so the result is true at hour 2 of each day.
bool advancePeriod(StandardGridSpec& g, int watched) {
  if (watched > g.lastWatchedValue) {
    ++g.stepsInPeriod;
  } else if (watched < g.lastWatchedValue) {
    ++g.periodsCompleted;
    // The value that falls back is itself the first step of the new period, hence 1 and not 0.
    g.stepsInPeriod = 1;
  }
  g.lastWatchedValue = watched;
  if (g.periodsCompleted != g.periodLength || g.stepsInPeriod != g.periodStep) return false;
  // Both counters start over, so the same period cannot report twice and the next one is counted
  // from here.
  g.periodsCompleted = 0;
  g.stepsInPeriod = 0;
  return true;
}

// "lai.grd" for year 2001, month 3, day 7, hour 5 becomes "lai.grd_2001030705".
std::string periodicGridFileName(const std::string& fileName, std::int64_t hour, std::int64_t day,
                                 std::int64_t month, std::int64_t year) {
  return formatText("%s_%04ld%02ld%02ld%02ld", fileName.c_str(), static_cast<long>(year), static_cast<long>(month),
                    static_cast<long>(day), static_cast<long>(hour));
}

// Has to be called in step with model time, as the counters see only the values passed in. Returns
// how many grids were read again.
int defaultini::UpdatePeriodicGrids(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) {
  int readAgain = 0;
  // Runs over the list itself and not standardGridCount, which also includes the variable grids
  // once those are read.
  for (std::size_t k = 0; k < standardGrids.size(); ++k) {
    StandardGridSpec& g = standardGrids[k];
    // A length of 0 marks a grid without periodicity.
    if (g.periodLength <= 0) continue;
    int watched = 0;
    // A unit without a known letter leaves the counters as they are.
    if (!periodWatchedValue(g.periodUnit, hour, day, month, watched) || !advancePeriod(g, watched)) continue;
    GridPoolEntry& e = (*gridPool)[static_cast<int>(k) + 3];
    // Built from the name in the pool entry, which is not changed, so date parts do not pile up
    // from one reading to the next.
    g.periodicFileName = periodicGridFileName(e.fileName, hour, day, month, year);
    // Reads into the matrix object already in the pool, so pointers to it held elsewhere see the
    // new values.
    ReadGrid(g.periodicFileName, *e.grid, g.fillCode, false, true);
    CheckReadPoolGrid(static_cast<int>(k) + 3, g.periodicFileName,
                      "read again for " + std::to_string(day) + "." + std::to_string(month) + "." +
                          std::to_string(year) + " " + std::to_string(hour) + " h");
    // Recognised by its address: the extra check applies only if the matrix just read is the one
    // used as ice and firn grid.
    if (e.grid == derivedGrids.iceFirn)
      CheckIceFirnReadAgain(*this, derivedGrids, *e.grid, g.periodicFileName, ModelDate{hour, day, month, year});
    ++readAgain;
  }
  return readAgain;
}

void defaultini::WriteVariableGrids(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) {
  // OutputGrid is given only the pool index, so the date is stored in the object first.
  currentDate = ModelDate{hour, day, month, year};
  for (const VariableGridSpec& v : variableGrids) OutputGrid(v.poolIndex);
}

// The pool entries are released before ownedGrids is cleared, since they point to the matrices it
// owns.
void defaultini::releaseGrids() {
  if (gridPool != nullptr) {
    // Takes the larger of the two marks, so entries are covered even if reading stopped before
    // both were brought up to date; the loop still ends at the last usable entry.
    const int last = std::max(lastGridListEntry, standardGridCount + 2);
    for (int i = 1; i <= last && i <= kGridPoolLastUsable; ++i) ReleaseGrid(i);
  }
  lastGridListEntry = 0;
  ownedGrids.clear();
  variableGrids.clear();
  variableGridReadFlags.clear();
  standardGrids.clear();
  zoneRanking = ZoneRanking{};
  // These pointed into the vectors of the ranking that has just been replaced, so they must not
  // keep their old addresses.
  zoneTable = nullptr;
  zoneCodeIndex = nullptr;
  validColumnRange = nullptr;
  relCellArea = nullptr;
}

}  // namespace tarnu
