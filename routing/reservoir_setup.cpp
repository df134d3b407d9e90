// Reservoir set-up: the SP entry, the balance-file header, and the lake's
// cells, level-volume table and exchange with the ponding storage.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <ostream>

#include "framework/cfile.h"
#include "framework/control_value_error.h"
#include "framework/errors.h"
#include "framework/signals.h"
#include "framework/table_lines.h"
#include "framework/value_bounds.h"
#include "routing/routing_declarations.h"
#include "routing/reservoir.h"

namespace tarnu {

namespace {

// Largest number of tracer values a C0 list holds.
constexpr int kMaxInitialConcentrations = 9;

// Four date columns, then the thirty values in the order in which AppendOutputRow fills them: W,
// A, V and nine terms as m3, mm and m3s. A change of order or number here must be made there and
// in kBalanceValuesBeforeTracers too, or the rows no longer fit their header.
const char* const kBalanceColumns =
    "YY\tMM\tDD\tHH\tW[m]\tA[m2]\tV[m3]\tQin[m3]\tQin[mm]\tQin[m3s]\tQout[m3]\tQout[mm]\tQout[m3s]\tIrrig[m3]\t"
    "Irrig[mm]\tIrrig[m3s]\tQGW[m3]\tQGW[mm]\tQGW[m3s]\tETR[m3]\tETR[mm]\tETR[m3s]\tPREC[m3]\tPREC[mm]\tPREC[m3s]\t"
    "dV[m3]\tdV[mm]\tdV[m3s]\tAbstr[m3]\tAbstr[mm]\tAbstr[m3s]\tErr[m3]\tErr[mm]\tErr[m3s]";

}  // namespace

// ---- Kernels ----

LakeLevelSteps lakeLevelSteps(double depth) {
  // The depth is cut into three parts, each divided by its own step and rounded down. A depth of
  // 15 m gives d1 = 4 with 400 levels, d2 = 10 with 500 levels and a rest of 1 m with 20 levels,
  // 920 in total.
  LakeLevelSteps s;
  s.d1 = std::min(depth, 4.0);
  s.nTop = depth >= 4.0 ? 400 : static_cast<int>(depth / 0.01);
  const double rest = depth - s.d1;
  s.d2 = std::min(rest, 10.0);
  s.nMid = rest >= 10.0 ? 500 : static_cast<int>(rest / 0.02);
  s.nLow = static_cast<int>((rest - s.d2) / 0.05);
  // A level look-up needs a pair of levels, also for a lake of a few millimetres.
  if (s.count() < 2) s.nTop = 2 - s.nMid - s.nLow;
  return s;
}

std::vector<double> lakeLevels(double top, const LakeLevelSteps& s) {
  std::vector<double> levels;
  levels.reserve(static_cast<std::size_t>(s.count()));
  // Each part starts at its own upper edge and stops one step short of its lower one, so the parts
  // join without a double level: at 15 m depth the 1 cm part ends 3.99 m below the top and the
  // next begins at 4.00 m. The lake's bottom is itself no level here; the lowest lies 14.95 m
  // down.
  for (int i = 0; i < s.nTop; ++i) levels.push_back(top - i * 0.01);
  for (int i = 0; i < s.nMid; ++i) levels.push_back(top - s.d1 - i * 0.02);
  for (int i = 0; i < s.nLow; ++i) levels.push_back(top - s.d1 - s.d2 - i * 0.05);
  return levels;
}

double interpolateDescending(double x, const std::vector<double>& from, const std::vector<double>& to) {
  const int count = static_cast<int>(from.size());
  if (count < 2) return count == 1 ? to[0] : 0.0;
  int j = 0;
  // Finds the pair around x; j stops at count - 2, so that a + 1 stays inside the table and an x
  // below the last entry is extrapolated from the last pair.
  if (x < from[1]) {
    j = 1;
    while (j < count - 2 && x < from[static_cast<std::size_t>(j) + 1]) ++j;
  }
  const std::size_t a = static_cast<std::size_t>(j);
  const double span = from[a] - from[a + 1];
  if (span == 0.0) return to[a];
  // With from = {10, 8, 5} and to = {100, 60, 0}, x = 9 gives (1 * 60 + 1 * 100) / 2 = 80, while x
  // = 4 lies below the table and gives (4 * 0 - 1 * 60) / 3 = -20. Callers must expect results
  // outside the table's range.
  return ((from[a] - x) * to[a + 1] + (x - from[a + 1]) * to[a]) / span;
}

double weightedMean(double a, double b, double wa, double wb) {
  // Weights count by size, not by sign, so the result stays between a and b: 2 and 6 with weights
  // 3 and -1 give (6 + 6) / 4 = 3.
  const double w = std::fabs(wa) + std::fabs(wb);
  return w == 0.0 ? 0.0 : (a * std::fabs(wa) + b * std::fabs(wb)) / w;
}

double lakeCellTracerMass(bool load, double store, double pondMm, double area) {
  // A load does not depend on the pond's depth, so it counts on a dry cell too. On 100 m2, a load
  // of 50 gives a mass of 5, as does a concentration of 0.25 in 200 mm of water.
  if (load) return store * area / 1000.0;
  return pondMm > 0.0 ? store * pondMm / 1000.0 * area : 0.0;
}

double reservoirDecayFactor(double halfTime, double dt) {
  if (halfTime <= 0.0) return 0.0;
  // The constant is 1 / ln 2, which turns the half-life into a mean life; dt goes from minutes to
  // days. A half-life of 1 d and dt = 1440 give exp(-0.6931) = 0.5.
  return std::exp(dt / 60.0 / -24.0 / (halfTime * 1.442695041111));
}

// ---- Set-up ----

void SP_class::Setup(const ReservoirContext& ctx, const LakeGridLinks& grids) {
  // Must run before ParseDescription, which takes the console, the control file path and the
  // tracer count from ctx_ and writes into the vectors sized here.
  ctx_ = ctx;
  grids_ = grids;
  // Index 0 is the water, so tracer k sits at index k without a shift.
  const std::size_t rows = static_cast<std::size_t>(ctx.tracerCount) + 1;
  reservoirState.assign(rows, 0.0);
  previousState.assign(rows, 0.0);
  lakeState.assign(rows, 0.0);
  lakeTracerFromRouting.assign(rows, 0.0);
  tracerDecayed.assign(rows, 0.0);
  collected_.assign(rows, 0.0);
  cellsNow_.assign(rows, 0.0);
  lakeMass_.assign(rows, 0.0);
  rowValues_.assign(static_cast<std::size_t>(kBalanceValuesBeforeTracers + ctx.tracerCount), 0.0);
}

void SP_class::ParseDescription(std::FILE*, int code, const std::string& text) {
  spCode = code;
  // The parsing below relies on this call not returning: a position of npos would wrap to 0 at the
  // + 1 and the entry would be read from its start.
  const auto missing = [&](const char* what) {
    console() << "for reservoir " << code << ": no \"" << what << "\" found!\n";
    throwCode(kErrReservoirEntry);
  };
  const std::size_t fileAt = findKey(text, "file");
  const std::size_t fileEq = fileAt == std::string::npos ? fileAt : text.find('=', fileAt);
  if (fileEq == std::string::npos) missing("file =");
  std::size_t p = fileEq + 1;
  while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p])) != 0) ++p;
  // The name ends at the first white space, so a path with blanks is cut there, and a closing
  // bracket set directly behind the name would become part of it.
  std::size_t end = p;
  while (end < text.size() && std::isspace(static_cast<unsigned char>(text[end])) == 0) ++end;
  if (end == p) missing("file =");
  balanceFile = text.substr(p, std::min<std::size_t>(end - p, 1200));

  const std::size_t v0At = findKey(text, "V0");
  const std::size_t v0Eq = v0At == std::string::npos ? v0At : text.find('=', v0At);
  if (v0Eq == std::string::npos) missing("V0 =");
  const char* v0Begin = text.c_str() + v0Eq + 1;
  char* v0End = nullptr;
  const double V0 = std::strtod(v0Begin, &v0End);
  // strtod leaves its end pointer at the start when it finds no number, which tells a missing
  // value from a written 0.
  if (v0End == v0Begin) missing("V0 =");
  const std::string where = "routing description of TG " + std::to_string(ctx_.tgCode) + ", SP " + std::to_string(code);
  const auto written = [](const char* from, const char* to) {
    while (from < to && std::isspace(static_cast<unsigned char>(*from)) != 0) ++from;
    return std::string(from, to);
  };
  const ValueDeclaration& volume = routingValue(kReservoirValues, "V0");
  // strtod also accepts words such as "inf" and "nan", so a successful read alone does not make V0
  // usable.
  if (!volume.bounds.admits(V0))
    refuseControlValue(console(), ctx_.controlFilePath, where, std::string(volume.key), written(v0Begin, v0End),
                       volume.bounds.describe() + " [" + std::string(volume.unit) + "]");
  const ValueDeclaration& concentration = routingValue(kReservoirValues, "C0");

  const std::size_t c0At = findKey(text, "C0 =");
  if (c0At == std::string::npos) missing("C0 =");
  double C0[kMaxInitialConcentrations + 1] = {0.0};
  const char* p0 = text.c_str() + c0At + 4;
  for (int k = 1; k <= kMaxInitialConcentrations; ++k) {
    char* next = nullptr;
    const double v = std::strtod(p0, &next);
    // The list ends at the first text that is no number, such as the closing bracket. "C0 = 0.5
    // 2)" sets tracers 1 and 2 and leaves the others at 0; an empty list is accepted as well.
    if (next == p0) break;
    if (!concentration.bounds.admits(v))
      refuseControlValue(console(), ctx_.controlFilePath, where, std::string(concentration.key), written(p0, next),
                         "a finite number");
    C0[k] = v;
    p0 = next;
  }
  // The state is set after all values have passed their checks, so a refused entry leaves it as
  // Setup made it.
  reservoirState[0] = V0;
  for (int k = 1; k <= ctx_.tracerCount; ++k)
    reservoirState[static_cast<std::size_t>(k)] = k <= kMaxInitialConcentrations ? C0[k] : 0.0;
  const int width = ctx_.tracerCount + 35;
  // The wider a row gets with more tracers, the fewer rows the buffer is given. The last argument
  // must equal the number of values AppendOutputRow fills.
  rows_ = BufferedRows(balanceFile, kRowBufferBytes / (width * 8), kBalanceValuesBeforeTracers + ctx_.tracerCount);
  // AppendOutputRow and WriteBufferedRows do nothing until this is set.
  described_ = true;
}

void SP_class::WriteHeader() {
  // Mode "w" empties an existing balance file, so the header must be written before any rows are
  // appended.
  FileHandle f(balanceFile, "w");
  if (!f) {
    console() << "error opening " << balanceFile << " for reservoir " << spCode << "\n";
    throwCode(kErrReservoirFile);
  }
  const auto columns = [&] {
    std::fprintf(f.get(), "%s", kBalanceColumns);
    for (int k = 1; k <= ctx_.tracerCount; ++k) std::fprintf(f.get(), "\t%s", ctx_.tracers[k].name.c_str());
  };
  columns();
  std::fprintf(f.get(), "\nreservoir_%d\n", spCode);
  columns();
  std::fprintf(f.get(), "\n");
  // Output is buffered, so a failed write may show only on closing; it ends in the same error as a
  // failed opening.
  if (!f.close()) {
    console() << "error opening " << balanceFile << " for reservoir " << spCode << "\n";
    throwCode(kErrReservoirFile);
  }
}

// ---- The lake ----

double SP_class::cellArea(int r, int c) const {
  const double side = ctx_.cellSize;  // [m]
  // The relative area scales the nominal square: a side of 100 m and a value of 0.98 give 9800 m2.
  return ctx_.relCellArea != nullptr ? side * side * (*ctx_.relCellArea)[r][c] : side * side;
}

float SP_class::layerOne(int entry, int r, int c) const {
  const GridPoolEntry& e = (*ctx_.gridPool)[entry];
  if (e.layeredGrid != nullptr) return (*e.layeredGrid)[r][c][1];
  return (*e.grid)[r][c];
}

float& SP_class::surfaceStore(int k, int r, int c) const {
  // The returned reference points into the pool's grid, so levelLake changes the soil's own store
  // through it, although this method is const.
  const GridPoolEntry& e = (*ctx_.gridPool)[grids_.tracerStorage[static_cast<std::size_t>(k)]];
  if (e.layeredGrid != nullptr) return (*e.layeredGrid)[r][c][0];
  return (*e.grid)[r][c];
}

// Needs spCode from ParseDescription, since that is the code looked up in the lake grid. The level
// table built here must exist before levels and volumes are converted.
void SP_class::InitLake() {
  if (ctx_.lakeFlag == 0) return;
  std::ostream& os = console();
  const FloatMatrix& codes = grid(grids_.lakeCodes);
  const FloatMatrix& zones = grid(grids_.zoneGridSoilModel);
  const FloatMatrix& dem = grid(grids_.elevationModel);
  const FloatMatrix& maxPond = grid(grids_.maxPondingStorage);
  const int ownIndex = ctx_.zoneCodeIndex[ctx_.tgCode];
  const float lakeCode = static_cast<float>(spCode);
  const auto subbasinError = [&] {
    os << " error in routing description or LAKE grid:" << "\n"
       << " Lake " << spCode << " must be located completely within subbasin " << ctx_.tgCode << "." << "\n";
    throwCode(kErrLakeSubbasin);
  };
  // The box starts inside out, so that the first cell found sets all four edges.
  minCol = ctx_.ncols + 1;
  minRow = ctx_.nrows + 1;
  maxCol = 0;
  maxRow = 0;
  lakeCells.clear();
  lakeCellArea.clear();
  float href = 0.0f;
  for (int r = 1; r <= ctx_.nrows; ++r) {
    const ColumnRange range = ctx_.validColumnRange[r];
    for (int c = range.first; c <= range.last; ++c) {
      const float z = zones[r][c];
      // The nodata value is narrowed to float because the grid holds floats; a value with no exact
      // float form would otherwise never compare equal.
      if (z == static_cast<float>(ctx_.nodata) || codes[r][c] != lakeCode) continue;
      const float h = static_cast<float>(dem[r][c] + maxPond[r][c] / 1000.0);
      if (lakeCells.empty()) href = h;
      // Cells are compared with the first one found, not with their neighbours, so small
      // differences cannot add up across the lake. With a first value of 412.50 m, a cell at
      // 412.52 m is refused.
      if (std::fabs(href - h) > 0.01) {
        os << "\n\n=======================================\n"
           << "!!!! ERROR !!!! \n\n"
           << "Error in initialization for lake " << spCode << "." << "\n"
           << "All Cells for a lake must have the same Altitude value for DEM + MAXPOND\n"
           << "Value at row " << r << ", col " << c << " is " << dem[r][c] << "\n"
           << "but first value of dhm for this lake was " << href << "\n"
           << "\n\n=======================================\n" << "\n";
        throwCode(kErrLakeAltitude);
      }
      const int zone = static_cast<int>(z);
      // The range is tested first, because zone then serves as an index into zoneCodeIndex.
      const bool inOwn = zone >= 0 && zone <= ctx_.maxZoneCode && ctx_.zoneCodeIndex[zone] == ownIndex;
      if (!inOwn) subbasinError();
      // lakeCells and lakeCellArea grow together; later loops use one index for both.
      lakeCells.emplace_back(r, c);
      lakeCellArea.push_back(cellArea(r, c));
      minRow = std::min(minRow, r);
      maxRow = std::max(maxRow, r);
      minCol = std::min(minCol, c);
      maxCol = std::max(maxCol, c);
    }
  }
  // A lake without cells cannot lie in its sub-basin, and has no table to build.
  if (lakeCells.empty()) {
    os << " no cell of the grid lake_codes holds lake " << spCode << "\n";
    subbasinError();
  }

  double bottom = std::numeric_limits<double>::max();
  double top = -std::numeric_limits<double>::max();  // a lake may lie below sea level
  for (const auto& [r, c] : lakeCells) {
    bottom = std::min(bottom, static_cast<double>(dem[r][c]));
    top = std::max(top, dem[r][c] + maxPond[r][c] / 1000.0);
  }
  lakeLevel = lakeLevels(top, lakeLevelSteps(top - bottom));
  lakeVolume.assign(lakeLevel.size(), 0.0);
  for (std::size_t i = 0; i < lakeLevel.size(); ++i)
    for (std::size_t k = 0; k < lakeCells.size(); ++k) {
      const auto [r, c] = lakeCells[k];
      // A cell adds its area times the depth of its floor below the level. Two cells of 100 m2
      // with floors at 10.0 and 10.5 m hold 100 + 50 = 150 m3 at level 11.0 m.
      if (dem[r][c] < lakeLevel[i]) lakeVolume[i] += lakeCellArea[k] * (lakeLevel[i] - dem[r][c]);
    }

  char name[64];
  std::snprintf(name, sizeof name, "W_V_Table_%02d.dat", spCode);
  std::ofstream table(name, std::ios::trunc);
  if (table) {
    table << "waterlevel-volume-table lake " << spCode << "\n" << "Level[m a.s.l.]\tVolume[m^3]" << "\n";
    for (std::size_t i = 0; i < lakeLevel.size(); ++i) table << lakeLevel[i] << "\t" << lakeVolume[i] << "\n";
    table.close();
  }
  // A stream keeps its failed state, so this one test covers opening, writing and closing.
  if (!table) {
    os << "error opening " << name << " for writing the waterlevel-volume-relation to disk." << "\n";
    throwCode(kErrLakeTable);
  }
}

double SP_class::WaterLevelFromVolume(double v) const {
  if (ctx_.lakeFlag == 0) return 0.0;
  return interpolateDescending(v, lakeVolume, lakeLevel);
}

double SP_class::VolumeFromWaterLevel(double level) const {
  if (ctx_.lakeFlag == 0) return 0.0;
  return interpolateDescending(level, lakeLevel, lakeVolume);
}

double SP_class::sumLakeCells(std::vector<double>& S) const {
  std::fill(S.begin(), S.end(), 0.0);
  const FloatMatrix& ponding = grid(grids_.pondingStorage);
  for (std::size_t i = 0; i < lakeCells.size(); ++i) {
    const auto [r, c] = lakeCells[i];
    const double p = ponding[r][c];
    // The water skips dry cells, but the tracer sum below visits them too, because a load can lie
    // on a dry floor.
    if (p > 0.0) S[0] += p / 1000.0 * lakeCellArea[i];
    for (int k = 1; k <= ctx_.tracerCount; ++k)
      S[static_cast<std::size_t>(k)] += lakeCellTracerMass(loadTracer(k), surfaceStore(k, r, c), p, lakeCellArea[i]);
  }
  return S[0];
}

void SP_class::concentrationsOf(const std::vector<double>& sums, std::vector<double>& S) const {
  // Safe when S and sums are the same vector: S[0] receives its own value, and each later entry is
  // read before it is overwritten.
  S[0] = sums[0];
  for (int k = 1; k <= ctx_.tracerCount; ++k) {
    const std::size_t u = static_cast<std::size_t>(k);
    S[u] = sums[0] > 0.0 ? sums[u] / sums[0] : 0.0;
  }
}

double SP_class::CollectLakeStorage(std::vector<double>& S) const {
  std::fill(S.begin(), S.end(), 0.0);
  if (ctx_.lakeFlag == 0) return 0.0;
  sumLakeCells(S);
  concentrationsOf(S, S);
  return S[0];
}

void SP_class::DistributeLakeLevel(double v) {
  if (ctx_.lakeFlag == 0) return;
  // lakeMass_ is scratch shared with ReservoirStep, which resets its tracer entries before adding
  // to them.
  lakeMass_[0] = v;
  for (int k = 1; k <= ctx_.tracerCount; ++k)
    lakeMass_[static_cast<std::size_t>(k)] = v * reservoirState[static_cast<std::size_t>(k)];
  levelLake(v, lakeMass_);
}

void SP_class::levelLake(double v, const std::vector<double>& mass) {
  const double L = WaterLevelFromVolume(v);
  FloatMatrix& ponding = grid(grids_.pondingStorage);
  const FloatMatrix& dem = grid(grids_.elevationModel);
  double water = 0.0;  // [m3] what the cells hold as stored
  double floor = 0.0;  // [m2] the lake's area
  for (std::size_t i = 0; i < lakeCells.size(); ++i) {
    const auto [r, c] = lakeCells[i];
    // The depth is not capped at the maximum ponding storage: a volume above the table's top is
    // extrapolated to a higher level and gives deeper ponds.
    ponding[r][c] = L > dem[r][c] ? static_cast<float>((L - dem[r][c]) * 1000.0) : 0.0f;
    water += ponding[r][c] / 1000.0 * lakeCellArea[i];
    floor += lakeCellArea[i];
  }
  for (int k = 1; k <= ctx_.tracerCount; ++k) {
    const double m = mass[static_cast<std::size_t>(k)];
    const bool load = loadTracer(k);
    // Shared by the stored depths, not by the level's volume, so that the cells
    // hold all of it; a lake without water leaves a load on its floor.
    const double perWater = water > 0.0 ? m / water : 0.0;               // [concentration]
    // The reverse of lakeCellTracerMass: a mass of 5 on a floor of 100 m2 becomes a load of 50 on
    // each cell. It is 0 as soon as one cell holds water, so the dry cells of a wet lake are
    // cleared and their load moves into the water. A tracer kept as a concentration cannot lie on
    // a dry floor and gets 0.
    const double onFloor = !(water > 0.0) && load ? m / floor * 1000.0 : 0.0;  // [concentration * mm]
    for (const auto& [r, c] : lakeCells) {
      const float p = ponding[r][c];
      // A mass of 10 in 20 m3 is a concentration of 0.5; a pond of 200 mm then stores 100 as a
      // load, or 0.5 as a concentration.
      surfaceStore(k, r, c) = static_cast<float>(p > 0.0f ? (load ? perWater * p : perWater) : onFloor);
    }
  }
}

void SP_class::InitVolumeFromLake() {
  if (ctx_.lakeFlag == 0) return;
  const FloatMatrix& ponding = grid(grids_.pondingStorage);
  const FloatMatrix& dem = grid(grids_.elevationModel);
  // For a lake this replaces the V0 and C0 of the entry; a lake without a wet cell starts with
  // volume 0 and no tracer.
  std::fill(reservoirState.begin(), reservoirState.end(), 0.0);
  for (const auto& [r, c] : lakeCells) {
    const double p = ponding[r][c];
    if (p <= 0.0) continue;
    // The first wet cell stands for the whole lake: its water surface gives the level, and the
    // table of InitLake the volume. This holds as long as the ponds share one level and one
    // concentration, as levelLake leaves them.
    reservoirState[0] = VolumeFromWaterLevel(dem[r][c] + p / 1000.0);
    for (int k = 1; k <= ctx_.tracerCount; ++k) {
      const double store = surfaceStore(k, r, c);
      reservoirState[static_cast<std::size_t>(k)] = loadTracer(k) ? store / p : store;
    }
    return;
  }
}

}  // namespace tarnu
