// Radiation correction: the section, the grids it reads and registers, the
// per-cell slope trigonometry, and the release at the end of the run.
#include <algorithm>
#include <ostream>

#include "control/derived_grids.h"
#include "framework/build_info.h"
#include "framework/errors.h"
#include "framework/gridpool.h"
#include "meteo/expokorr.h"

namespace tarnu {

namespace {

// Steps longer than this [min] get a night-temperature grid of their own.
constexpr float kNightGridStep = 720.0f;

}  // namespace

// The order matters: the section head comes first because active is tested right after it, the
// section's values and input grids must be there before registerOwnGrids uses them, and the
// temperature lookup precedes both the corrected-temperature grid and the night grid, which exist
// only if a temperature was found.
expokorrklasse::expokorrklasse(const ModuleContext& ctx) : teilmodellklasse(ctx) {
  guardConstruction(*ctx.err, console(), [&] {
    ReadSectionHead(options());
    if (active != 0) {
      console() << buildLine("expokorr.cpp");
      readSection();
      findInputGrids();
    }
    // Done even when the module is inactive, because the night temperature below is set up
    // independently of active.
    temperatureEntry = FindGrid("temperature", meteorologicalGridHolds("temperature"));
    temperatureGrid = temperatureEntry > 0 ? (*gridPool)[temperatureEntry].grid : nullptr;
    if (active != 0) {
      registerOwnGrids();
      precomputeSlopeTrig();
    }
    // By default the night temperature is the temperature grid itself, or null without one. Only a
    // step above 720 min, such as a daily one of 1440, switches to an own grid; exactly 720 still
    // shares.
    nightTemperatureGrid = temperatureGrid;
    if (timeInterval > kNightGridStep && temperatureGrid != nullptr) {
      initialiseOwnGrid(ownNightTemperatureGrid);
      nightTemperatureEntry = registerInFreeEntry(
          ownNightTemperatureGrid, "$$temperature_night$$", "temperature_night", 0,
          "kein freies Grid mehr fuer Tnacht, gridmaxanzahl hoeher als ");
      nightTemperatureGrid = &ownNightTemperatureGrid;
    }
  });
}

const OptionTable& expokorrklasse::options() {
  constexpr const char* kInputsOnly =
      "changes the radiation and temperature the modules read, not how any of them books water or tracer";
  // Built at the first call and kept for the whole run, so returned references stay valid. The
  // keys 1 to 4 are the values of correctionMethod; registerOwnGrids tests for 2 and 4, so a
  // renumbering has to change both.
  static const OptionTable table = {
      activeSwitch("radiation_correction", "off", kInputsOnly),
      {"radiation_correction", "[radiation_correction]", "method",
       {{"1", "radiation, with the terrain's shadows", kInputsOnly},
        {"2", "radiation and temperature, with the terrain's shadows", kInputsOnly},
        {"3", "radiation, without shadows", kInputsOnly},
        {"4", "radiation and temperature, without shadows", kInputsOnly}}},
  };
  return table;
}

namespace {

// Places 4, 7 and 9 are absent from the table below: they hold the three file names, which
// readSection reads as words without bounds.
constexpr std::string_view kSection = "[radiation_correction]";
using P = ValuePlace;

// Lines 1 and 2 are every section's head (the active switch, the time step).
constexpr ValueDeclaration kValues[] = {
    // The methods of the option table; another, once taken as 2 unseen, is refused.
    {kSection, "methode of correction for ", "the method", "-", Bounds::any().atLeast(1).atMost(4).wholeNumbers(),
     true, P::at(3)},
    {kSection, "write code of the corrected temperature", "the write code of the corrected temperature", "-",
     Bounds::any().wholeNumbers(), false, P::at(5), {}, kTakenWriteCode},
    // [K] per unit of the logarithm of the radiation factor: a warmer sunny slope, never a colder one.
    {kSection, "spread factor", "the spread of the temperature correction", "K", Bounds::nonNegative(), true,
     P::at(6)},
    {kSection, "write code of the correction factor", "the write code of the radiation correction factor", "-",
     Bounds::any().wholeNumbers(), false, P::at(8), {}, kTakenWriteCode},
    {kSection, "Writegrid SHAPE for ", "the write code of the shadow grid", "-", Bounds::any().wholeNumbers(), false,
     P::at(10), {}, kTakenWriteCode},
    {kSection, "steps per correction", "the steps a correction serves", "-", Bounds::any().atLeast(1.0), true,
     P::at(11)},
    {kSection, "number of splittings for ", "the sub-intervals of a step", "-", Bounds::any(), false, P::at(12), {},
     "refused below 1 with its own message"},
};

const ValueDeclaration& declared(std::string_view key) { return valueOf(kValues, kSection, key); }

}  // namespace

const DeclarationTable& expokorrklasse::declarations() {
  static const DeclarationTable table{"radiation_correction", kValues};
  return table;
}

// Reads the values one after the other from the open control file, in the order of places 3 to 12,
// so moving, adding or dropping a read shifts those after it and must go along with the places in
// kValues. It also closes the file, so nothing can be read from the section afterwards.
void expokorrklasse::readSection() {
  std::string correctedTemperatureFileName, correctionFileName, shadowFileName;
  ReadOption(controlFile, optionOf(options(), "method"), &correctionMethod,
             std::string(declared("methode of correction for ").key));
  ReadWordValue(controlFile, correctedTemperatureFileName, "name of the TKORR-Grid for");
  ReadValue(controlFile, "%d", &correctedTemperatureWriteCode, "Writegrid EXKORR for ");
  const ValueDeclaration& spread = declared("spread factor");
  // The key is passed on as a bare character pointer; this works because the keys in kValues are
  // whole string literals and so end in a null character.
  ReadValue(controlFile, "%f", &spreadFactor, "spreizfaktor for Tkorr for ", spread.key.data(), spread.bounds);
  ReadWordValue(controlFile, correctionFileName, "name of the EXKORR-Grids for");
  ReadValue(controlFile, "%d", &correctionWriteCode, "Writegrid EXKORR for ");
  ReadWordValue(controlFile, shadowFileName, "name of the SHAPE-Grid for");
  ReadValue(controlFile, "%d", &shadowWriteCode, declared("Writegrid SHAPE for "));
  const ValueDeclaration& steps = declared("steps per correction");
  ReadValue(controlFile, "%d", &stepsPerCorrection, "number if timesteps for ", steps.key.data(), steps.bounds);
  ReadValue(controlFile, "%d", &splittings, declared("number of splittings for "));
  // No sub-interval at all would give a factor of 0 everywhere without a word.
  if (splittings < 1) {
    console() << "error in control file: the number of splittings for " << objectName << " is "
              << splittings << ", it must be at least 1\n";
    throwCode(kErrControlFile);
  }
  const int rc = std::fclose(controlFile);
  // Cleared before the result is checked, since a stream may not be used or closed again after
  // fclose, even when that call reports an error.
  controlFile = nullptr;
  if (rc != 0) {
    console() << "error closing control file " << controlFilePath << "\n";
    throwCode(kErrClose);
  }
  correctedTemperatureFile_ = correctedTemperatureFileName;
  correctionFile_ = correctionFileName;
  shadowFile_ = shadowFileName;
}

void expokorrklasse::findInputGrids() {
  elevationGrid = requireGridData(*this, "[elevation_model]", elevations());
  // [deg]: clockwise from north, and from flat to vertical
  slopeAspectGrid = requireGridData(*this, "slope_aspect", Holds::values().atLeast(-360.0).atMost(360.0));
  slopeAngleGrid = requireGridData(*this, "slope_angle", Holds::values().atLeast(0.0).atMost(90.0));
  // Sunshine is optional: an entry of 0 or less leaves sunshineGrid null, so code using it has to
  // test the pointer first.
  const int sunshine = FindGrid("sunshine_duration", meteorologicalGridHolds("sunshine_duration"));
  sunshineGrid = sunshine > 0 ? (*gridPool)[sunshine].grid : nullptr;
}

// Cells outside the model area get nodata and the others 0; without a zone grid all cells start at
// 0. Rows and columns count from 1.
void expokorrklasse::initialiseOwnGrid(FloatMatrix& grid) const {
  grid = FloatMatrix::allocate(console(), nrows, ncols, "row too long for the radiation correction\n");
  for (int i = 1; i <= nrows; ++i)
    for (int j = 1; j <= ncols; ++j)
      grid[i][j] = (zoneGrid != nullptr && (*zoneGrid)[i][j] == nodata) ? nodata : 0.0f;
}

int expokorrklasse::registerInFreeEntry(FloatMatrix& grid, const std::string& fileName,
                                        const std::string& internalName, int writeCode,
                                        const char* fullMessage) {
  // An entry of 0 means that the pool is full, which ends the construction with an error. A
  // returned entry is therefore never 0, the value the entry members use for a grid that is not
  // registered.
  const int entry = gridPool->firstFreeEntry();
  if (entry == 0) {
    console() << fullMessage << kGridPoolFullIndex << " setzen!\n";
    throwCode(kErrPoolFull);
  }
  RegisterGrid(entry, fileName, &grid, nullptr, 0, internalName, writeCode);
  return entry;
}

void expokorrklasse::registerOwnGrids() {
  const char* full = "kein freies Grid mehr, gridmaxanzahl hoeher als ";
  initialiseOwnGrid(radiationCorrectionGrid);
  initialiseOwnGrid(shadowGrid);
  // Each grid takes a free entry of its own, so a neighbour's entry is never overwritten.
  radiationCorrectionEntry = registerInFreeEntry(radiationCorrectionGrid, correctionFile_,
                                                 "radiation_correction", correctionWriteCode, full);
  shadowEntry = registerInFreeEntry(shadowGrid, shadowFile_, "Shadow", shadowWriteCode, full);
  // Starts at the full count instead of 0, so with 4 steps per correction it begins at 4; a run
  // without a saved state is to work out its factor at the first step.
  stepCounter = stepsPerCorrection;
  // The ray tracing gives up once a ray is as high as this maximum. From 1500 m, climbing 50 m per
  // step below a highest cell of 2000 m, a ray ends after at most 10 steps. Too low a value would
  // cut rays short and lose shadows.
  maxElevation = -1e10f;
  for (int i = 1; i <= nrows; ++i)
    for (int j = 1; j <= ncols; ++j)
      if ((*zoneGrid)[i][j] != nodata) maxElevation = std::max(maxElevation, (*elevationGrid)[i][j]);
  // Otherwise correctedTemperatureEntry stays 0, which makes correctsTemperature() false and keeps
  // ReleaseMemory from touching the grid.
  if ((correctionMethod == 2 || correctionMethod == 4) && temperatureGrid != nullptr) {
    initialiseOwnGrid(correctedTemperatureGrid);
    correctedTemperatureEntry = registerInFreeEntry(
        correctedTemperatureGrid, correctedTemperatureFile_, "corr_temperature", correctedTemperatureWriteCode,
        "kein freies Grid mehr fuer Tkorr, gridmaxanzahl hoeher als ");
  }
  correctedTemperatureFile_.clear();
  correctionFile_.clear();
  shadowFile_.clear();
  // A ray moves one cell along its major axis per step, so it passes at most as many cells as the
  // longer side has; a raster of 100 by 300 gets room for 302.
  shadowScratch.reserveFor(nrows, ncols);
}

// Needs the slope grids from findInputGrids and is run once, so later changes to them would not
// reach the table. Row 0 and column 0 are kept as unused padding so that the 1-based indices apply
// directly: with 10 columns the width is 11 and cell (2, 3) lies at 2 * 11 + 3 = 25.
void expokorrklasse::precomputeSlopeTrig() {
  const std::size_t width = static_cast<std::size_t>(ncols) + 1;
  slopeTrig.assign((static_cast<std::size_t>(nrows) + 1) * width, SlopeTrig{});
  for (int i = 1; i <= nrows; ++i)
    for (int j = 1; j <= ncols; ++j)
      slopeTrig[static_cast<std::size_t>(i) * width + static_cast<std::size_t>(j)] =
          slopeTrigOf((*slopeAngleGrid)[i][j], (*slopeAspectGrid)[i][j], pi);
}

// Frees only the module's own grids, each guarded by its entry; resetting the entry to 0 makes a
// second call skip it. The input grids are left alone, and the base class is released last.
void expokorrklasse::ReleaseMemory() {
  if (nightTemperatureEntry > 0) {
    FreeMatrix(ownNightTemperatureGrid);
    ReleaseGrid(nightTemperatureEntry);
    nightTemperatureEntry = 0;
  }
  // Cleared in either case, as it may point to the own grid just freed or to the temperature grid,
  // which belongs to the pool.
  nightTemperatureGrid = nullptr;
  if (correctedTemperatureEntry > 0) {
    FreeMatrix(correctedTemperatureGrid);
    ReleaseGrid(correctedTemperatureEntry);
    correctedTemperatureEntry = 0;
  }
  if (shadowEntry > 0) {
    FreeMatrix(shadowGrid);
    ReleaseGrid(shadowEntry);
    shadowEntry = 0;
  }
  if (radiationCorrectionEntry > 0) {
    FreeMatrix(radiationCorrectionGrid);
    ReleaseGrid(radiationCorrectionEntry);
    radiationCorrectionEntry = 0;
  }
  slopeTrig.clear();
  modelobject::ReleaseMemory();
}

}  // namespace tarnu
