// Registration, look-up and release of the entries of the memory-grid pool.
#include "framework/gridpool.h"

#include <cstdlib>
#include <new>
#include <ostream>
#include <tuple>

#include "framework/errors.h"
#include "framework/grid_values.h"
#include "framework/modelobject.h"

namespace tarnu {

namespace {

// Registers grids in the shared pool, finds them again by name and releases them. Registration
// fills a free entry and allocates the statistic arrays its write code asks for; the entry points
// at grids that the registering component owns. The look-ups that take a Holds pass it to
// DeclareGrid, which merges it with earlier declarations and checks the cells if the grid has been
// read; CheckReadPoolGrid covers the case where the read comes later. Failed registrations and
// missing required grids print a message to the module's console and throw an error code.
[[noreturn]] void refuseEntry(const modelobject& m, int index, const std::string& internalName,
                              const std::string& why) {
  m.console() << "cannot register grid " << internalName << " in memory entry " << index << " (in "
              << m.objectName << "): " << why << "!\n";
  throwCode(kErrPoolFull);
}

// Only prints; RequireGrid and requireGridData throw kErrGridMissing themselves afterwards.
void printMissingGrid(const modelobject& m, const std::string& name) {
  m.console() << "\n---------------- !!! ERROR !!!  --------------------------\n"
              << name << " not found in memory,\nThese data are needed within " << m.objectName
              << " \nif they are interpolated data, please specify an interpolator for\n"
              << name
              << " in the control file or read it in as a standardfile,\n"
                 "-----------------------------------------------------------\n\n";
}

// With TARNU_UNDECLARED_GRIDS set (by the tests), a module that looks a grid
// read from its file up without saying what its cells must hold says so: that
// grid's cells would go unchecked.
void noteUndeclaredLookUp(const modelobject& m, int index) {
  // The environment is read once, at the first call, so changing the variable later in the run has
  // no effect.
  static const bool watching = std::getenv("TARNU_UNDECLARED_GRIDS") != nullptr;
  if (!watching || index <= 0 || m.gridPool == nullptr) return;
  const GridPoolEntry& e = (*m.gridPool)[index];
  if (e.fromGridList && !e.declared)
    m.console() << "undeclared grid looked up by " << m.objectName << ": " << e.internalName << "\n";
}

// "a, b or c" / "a, b, c or d"
std::string nameList(const std::string* names, int n) {
  std::string s;
  for (int k = 0; k < n; ++k) {
    // With three names, k = 1 adds ", " and k = 2, the last, adds " or ".
    if (k > 0) s += k == n - 1 ? " or " : ", ";
    s += names[k];
  }
  return s;
}

// The order of the names is their priority: the first one present is declared and returned, and
// later ones are neither looked up nor declared. Without a pool each look-up counts as not found,
// so the call ends in the error.
int requireAnyOf(const modelobject& m, const std::string* names, int n, const Holds& holds) {
  for (int k = 0; k < n; ++k) {
    const int index = m.gridPool != nullptr ? m.gridPool->indexOfNamed(names[k]) : 0;
    if (index > 0) {
      m.DeclareGrid(index, holds);
      return index;
    }
  }
  const std::string list = nameList(names, n);
  m.console() << "\n---------------- !!! ERROR !!!  ------------------------------------\n"
              << "Wether " << list << " \nwhere found in memory,\n"
              << "One of these data sets has to be present within " << m.objectName << " \n"
              << "If the data are to be interpolated, please specify an interpolatior for\n"
              << list << " in the control file,\n"
              << "or read it as a standard grid \n"
              << "-----------------------------------------------------------------------\n\n";
  throwCode(kErrGridMissing);
}

}  // namespace

void modelobject::RegisterGrid(int index, const std::string& fileName, FloatMatrix* grid,
                               FloatMatrix3D* layeredGrid, int layerCount, const std::string& internalName,
                               int writeCode) {
  // RegisterGridInNextFreeEntry passes this index when it finds no entry, so it is tested before
  // the range check to give the "no free grid" message.
  if (index == kGridPoolFullIndex) {
    console() << "no free grid in memory,(max. " << kGridPoolFullIndex << ")!\n";
    throwCode(kErrPoolFull);
  }
  if (gridPool == nullptr) refuseEntry(*this, index, internalName, "there is no grid pool");
  if (index < 1 || index > kGridPoolLastUsable) refuseEntry(*this, index, internalName, "entries are 1 to 999");
  GridPoolEntry& e = (*gridPool)[index];
  // An entry the settings object filled by name has registered unset but still counts as taken,
  // because isFree also requires both names to be empty.
  if (!e.isFree())
    refuseEntry(*this, index, internalName, "the entry holds " + e.internalName + " (" + e.fileName + ")");

  // A fresh record: nothing of an earlier owner of this entry carries over.
  e = GridPoolEntry{};
  try {
    e.fileName = fileName;
    e.internalName = internalName;
  } catch (const std::bad_alloc&) {
    ThrowAllocationError(kErrAllocation);
  }
  // Keeps the entry occupied even if both names are empty.
  e.registered = true;
  e.grid = grid;
  e.layeredGrid = layeredGrid;
  e.layerCount = layerCount;

  // Example: 2315 gives write mode 5, period statistic 1, min/max mode 3 and vegetation statistic
  // 2, so the sum, minimum, maximum and vegetation arrays are all allocated below.
  const GridWriteCode code = decodeGridWriteCode(writeCode);
  e.writeMode = code.writeMode;
  e.periodStatistic = code.periodStatistic;
  e.vegetationStatistic = code.vegetationStatistic;
  e.writeMin = code.writeMin() ? 1 : 0;
  e.writeMax = code.writeMax() ? 1 : 0;
  e.stepCount = 0.0;
  e.minMaxStarted = 0;
  if (e.periodStatistic != 0) {
    // The statistic arrays take their size from nrows and ncols, so the module must know its grid
    // size before it registers.
    e.sumGrid = DoubleMatrix(1, nrows, 1, ncols);
    e.sumFileName = fileName;
  }
  // Runs the same allocation for the minimum and the maximum; the pointers lead to the fields of
  // this entry, and a flag of 0 leaves its array unallocated.
  for (auto [wanted, extreme, name] : {std::tuple{e.writeMin, &e.minGrid, &e.minFileName},
                                       std::tuple{e.writeMax, &e.maxGrid, &e.maxFileName}}) {
    if (wanted == 0) continue;
    *extreme = matrix(1, nrows, 1, ncols);
    *name = fileName;
  }
  if (e.vegetationStatistic != 0) {
    e.vegetationSumGrid = DoubleMatrix(1, nrows, 1, ncols);
    e.vegetationFileName = fileName;
  }
}

int modelobject::RegisterGridInNextFreeEntry(const std::string& fileName, FloatMatrix* grid,
                                             FloatMatrix3D* layeredGrid, int layerCount,
                                             const std::string& internalName, int writeCode) {
  // A missing pool and a full one both become index 1000, which RegisterGrid refuses; a returned
  // index is therefore within 1 to 999.
  int index = gridPool != nullptr ? gridPool->firstFreeEntry() : 0;
  if (index == 0) index = kGridPoolFullIndex;
  RegisterGrid(index, fileName, grid, layeredGrid, layerCount, internalName, writeCode);
  return index;
}

// Returns 0 if the name is absent, if there is no pool, or if the entry has no grid yet (entry 1
// excepted). Callers must test for 0, as entry 0 holds no named grid.
int modelobject::FindGrid(const std::string& name) const {
  const int index = gridPool != nullptr ? gridPool->indexOf(name) : 0;
  noteUndeclaredLookUp(*this, index);
  return index;
}

int modelobject::FindGrid(const std::string& name, const Holds& holds) const {
  const int index = gridPool != nullptr ? gridPool->indexOf(name) : 0;
  if (index > 0) DeclareGrid(index, holds);
  return index;
}

// Unlike FindGrid, this accepts a named entry whose grid pointer is still null; an absent name
// throws instead of returning 0.
int modelobject::RequireGrid(const std::string& name, const Holds& holds) const {
  const int index = gridPool != nullptr ? gridPool->indexOfNamed(name) : 0;
  if (index > 0) {
    DeclareGrid(index, holds);
    return index;
  }
  printMissingGrid(*this, name);
  throwCode(kErrGridMissing);
}

// The pointer can be null when the name is known but no grid is attached yet; requireGridData
// refuses that case.
FloatMatrix* modelobject::RequiredPoolGrid(const std::string& name, const Holds& holds) const {
  return (*gridPool)[RequireGrid(name, holds)].grid;
}

int modelobject::RequireAnyOfThreeGrids(const std::string& name1, const std::string& name2,
                                        const std::string& name3, const Holds& holds) const {
  const std::string names[] = {name1, name2, name3};
  return requireAnyOf(*this, names, 3, holds);
}

int modelobject::RequireAnyOfFourGrids(const std::string& name1, const std::string& name2,
                                       const std::string& name3, const std::string& name4,
                                       const Holds& holds) const {
  const std::string names[] = {name1, name2, name3, name4};
  return requireAnyOf(*this, names, 4, holds);
}

// Needs an existing pool and a valid index, which the callers here have from a successful look-up.
// The method is const for the module but changes the shared entry.
void modelobject::DeclareGrid(int index, const Holds& holds) const {
  GridPoolEntry& e = (*gridPool)[index];
  logDeclaration("grid\t" + objectName + "\t" + e.internalName + "\t" +
                     (holds.nodataAllowed() ? "nodata: " + holds.nodataMeaning() : std::string("values")),
                 holds.bounds());
  // The first declaration replaces the entry's default Holds; later ones are combined with it, so
  // the cells must satisfy what all the modules asked for.
  const Holds all = e.declared ? e.holds.both(holds) : holds;
  if (e.declared && all == e.holds) return;  // nothing new to check
  e.holds = all;
  e.declared = true;
  // Passes on the last recorded read. If the grid has not been read, readWhen is empty and nothing
  // is checked until the read itself calls the check.
  CheckReadPoolGrid(index, e.readFrom, e.readWhen);
}

void modelobject::CheckReadPoolGrid(int index, const std::string& path, const std::string& when) const {
  GridPoolEntry& e = (*gridPool)[index];
  // Stored before the early return below, so that a declaration arriving after the read can still
  // check the cells against this file and moment.
  e.readFrom = path;
  e.readWhen = when;
  const FloatMatrix* zones = (*gridPool)[1].grid;
  // Entry 1 supplies the zones for checking the other grids, so it is not checked against itself;
  // until it has a grid, no check runs.
  if (!e.declared || when.empty() || e.grid == nullptr || e.grid->empty() || zones == nullptr || index == 1) return;
  checkGridCells(console(), e.internalName, path, *e.grid, *zones, nrows, ncols, nodata, e.holds, when);
}

// For a grid passed in by the caller: the declaration is checked at once and not stored in a pool
// entry. Without a zone grid the file is read but not checked.
void modelobject::ReadDeclaredGrid(const std::string& path, FloatMatrix& grid, int fillMode, bool allocate,
                                   bool verbose, const std::string& name, const Holds& holds,
                                   const std::string& when) {
  ReadGrid(path, grid, fillMode, allocate, verbose);
  const FloatMatrix* zones = gridPool != nullptr ? (*gridPool)[1].grid : nullptr;
  if (zones != nullptr) checkGridCells(console(), name, path, grid, *zones, nrows, ncols, nodata, holds, when);
}

const FloatMatrix* requireGridData(const modelobject& m, const std::string& name, const Holds& holds) {
  const int index = m.RequireGrid(name, holds);
  const FloatMatrix* grid = (*m.gridPool)[index].grid;
  // RequireGrid matches by name alone, so a null or empty grid has to be caught here.
  if (grid != nullptr && !grid->empty()) return grid;
  printMissingGrid(m, name);
  throwCode(kErrGridMissing);
}

// Makes the entry available to firstFreeEntry again. Fields not reset here, such as the
// declaration, keep their values until RegisterGrid replaces the whole record.
void modelobject::ReleaseGrid(int index) {
  // An index out of range or a missing pool is ignored, so an index of 0 from a failed look-up
  // does nothing.
  if (gridPool == nullptr || index < 1 || index > kGridPoolFullIndex) return;
  GridPoolEntry& e = (*gridPool)[index];
  e.fileName.clear();
  e.fileName.shrink_to_fit();
  e.internalName.clear();
  e.internalName.shrink_to_fit();
  e.registered = false;
  e.writeMode = 0;
  e.layerCount = 0;
  // Only the pointers are dropped; the grids belong to the component that registered them.
  e.grid = nullptr;
  e.layeredGrid = nullptr;
  e.stepCount = 0.0;
  e.sumGrid.reset();
  e.sumFileName.clear();
  e.minGrid.reset();
  e.minFileName.clear();
  e.maxGrid.reset();
  e.maxFileName.clear();
  e.vegetationSumGrid.reset();
  e.vegetationFileName.clear();
}

}  // namespace tarnu
