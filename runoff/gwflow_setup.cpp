// Groundwater flow: the section, the grids it takes and registers, the initial
// heads, the lake check, flushing and release.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "framework/build_info.h"
#include "framework/errors.h"
#include "framework/gridpool.h"
#include "framework/lake_section.h"
#include "runoff/grid_rules.h"
#include "runoff/gwflow.h"
#include "surface/etpetr.h"

namespace tarnu {

namespace {

// Layers of the per-layer grids: the prefix and the layer number ("gw_k_x_2").
std::string layerName(const std::string& prefix, int l) { return layerGridName(prefix, l); }

}  // namespace

// Sizes the arrays for the largest plan and drops whatever they held. The per-cell arrays have n
// entries in sweep order, while the face arrays have paddedSize entries because they are read by
// padded index. Curve cells, tile starts and factor sums are not touched here.
void GwSweepPlan::reserve(std::size_t n, std::size_t paddedSize) {
  index.assign(n, 0);
  kind.assign(n, 0);
  for (std::vector<double>* v : {&rhs, &invDenominator, &storage}) v->assign(n, 0.0);
  faceE.assign(paddedSize, 0.0);
  faceS.assign(paddedSize, 0.0);
  faceE32.assign(paddedSize, 0.0f);
  faceS32.assign(paddedSize, 0.0f);
  faces32 = false;
  // The arrays are at full length but hold no plan yet, so count, not the size of the vectors,
  // tells how many entries are filled.
  count = 0;
}

// Sets the module up in an order that the steps depend on: the section gives layerCount, the pool
// grids are taken per layer, the initial heads are computed from them, and the layer grids start
// as copies of those heads. An inactive section returns right after its head, so nothing below is
// set or allocated then.
gwflowclass::gwflowclass(const ModuleContext& ctx, const IrrigationType* irrigationTable) : teilmodellklasse(ctx) {
  irrigationTable_ = irrigationTable;
  guardConstruction(*ctx.err, console(), [&] {
    ReadSectionHead(options());
    if (active == 0) return;
    // Until CoupleToSoilSteps says otherwise, one soil step is one step of this module, and a
    // solve covers the whole interval: 1440 minutes give 86400 seconds.
    soilStepMinutes_ = timeInterval;
    solveSeconds_ = static_cast<double>(timeInterval) * 60.0;
    console() << buildLine("gwflow");
    readSection();
    takeGrids();
    // Entry 0 means that the pool is full. This is tested before the layers register their own
    // grids, so that the run stops with a plain message.
    if (gridPool->firstFreeEntry() == 0) {
      console() << "no free grid (gridmaxanzahl must be larger than " << 1000 << ")!\n";
      throwCode(kErrPoolFull);
    }
    initialHeads();
    createLayerGrids();
    capWellPumping();
    dx = cellSize;
    dy = cellSize;
    if (controlRow > 0) createControlPointFile();
    ReadLakeParameters("[lake_model]");
  });
}

const OptionTable& gwflowclass::options() {
  // Its "method" is read and has no effect: no value of it is an option.
  static const OptionTable table = {activeSwitch("groundwater_flow", "no aquifer: the soils keep their baseflow")};
  return table;
}

namespace {

constexpr std::string_view kSection = "[groundwater_flow]";
// The same key declares the layer count, reads it, and tells the declarations of the write codes
// how often their block of eight lines repeats.
constexpr std::string_view kLayers = "number of layers in ";
using P = ValuePlace;

// Lines 1 and 2 are every section's head (the active switch, the time step).
// The block of a layer's outputs (eight lines) follows the optional pond flag,
// as the full example writes it.
constexpr ValueDeclaration kValues[] = {
    {kSection, "method in ", "the method", "-", Bounds::any(), false, P::at(3), {}, "read; it selects nothing"},
    // A solve needs one sweep at least.
    {kSection, "maxiter in ", "the sweeps of a solve", "-", Bounds::positive().wholeNumbers(), true, P::at(4)},
    {kSection, "maxerror_allowed in ", "the change of a head that ends a solve", "m", Bounds::nonNegative(), true,
     P::at(5), "0: every solve runs its maxiter sweeps"},
    {kSection, "alpha in ", "the weight of the new heads in a step", "-", Bounds::share(), true, P::at(6)},
    // Over-relaxation diverges from 2 on.
    {kSection, "sor-parameter in ", "the over-relaxation factor", "-", Bounds::any().below(2.0), true, P::at(7),
     "0 or below: the factor is chosen per cell"},
    {kSection, "grid read parameter in ", "whether the heads start from grids", "-", Bounds::share(), true, P::at(8),
     "0: they start at the table of the soil model"},
    {kSection, kLayers, "the aquifer's layers", "-", Bounds::any(), false, P::at(9), {},
     "a count, refused below 1 with its own message"},
    {kSection, "control_row/column for control point fluxes in ", "the control point's row and column", "-",
     Bounds::any(), false, P::at(10, 1, 2), "0 0: no control point",
     "checked against the grid and its model cells, with their own messages"},
    {kSection, "pond flag", "whether the ponds of the soils take part", "-", Bounds::any(), false, P::at(12),
     "0: no ponds", "an optional line: a first word other than 0 or 1 belongs to the layers' block"},
    {kSection, "Writegrid (hydraulic heads) in ", "the write code of a layer's heads", "-", Bounds::any(), false,
     P::at(14).each(kLayers, 8), {}, kTakenWriteCode},
    {kSection, "Writegrid x-transmissivities in ", "the write code of a layer's x-transmissivities", "-",
     Bounds::any(), false, P::at(16).each(kLayers, 8), {}, kTakenWriteCode},
    {kSection, "Writegrid y-transmissivities in ", "the write code of a layer's y-transmissivities", "-",
     Bounds::any(), false, P::at(18).each(kLayers, 8), {}, kTakenWriteCode},
    {kSection, "Writegrid balances in ", "the write code of a layer's balances", "-", Bounds::any(), false,
     P::at(20).each(kLayers, 8), {}, kTakenWriteCode},
};

// Both the declarations and the reads go by the key's text, so a key changed in kValues has to be
// changed in readSection too.
const ValueDeclaration& declared(std::string_view key) { return valueOf(kValues, kSection, key); }

}  // namespace

const DeclarationTable& gwflowclass::declarations() {
  static const DeclarationTable table{"groundwater_flow", kValues};
  return table;
}

// Reads the section by position: each call takes the next line, so the order of the calls is the
// format of the file. The checks stand between the reads because later lines depend on earlier
// ones, the layers' block on layerCount above all. The control file is closed at the end.
void gwflowclass::readSection() {
  std::FILE* f = controlFile;
  ReadValue(f, "%d", &method, declared("method in "));
  ReadValue(f, "%d", &maxiter, declared("maxiter in "));
  ReadValue(f, "%lf", &maxerror_allowed, declared("maxerror_allowed in "));
  ReadValue(f, "%lf", &alpha, declared("alpha in "));
  ReadValue(f, "%lf", &sorParameter, declared("sor-parameter in "));
  // A factor of 0 or -1 switches to one chosen per cell; 1.2, say, stays fixed for all cells.
  adaptiveSor = sorParameter <= 0.0 ? 1 : 0;
  ReadValue(f, "%d", &readGridFlag, declared("grid read parameter in "));
  ReadValue(f, "%d", &layerCount, declared(kLayers));
  ReadTwoValues(f, "%d %d", &controlRow, &controlColumn,
                std::string(declared("control_row/column for control point fluxes in ").key));
  ReadWordValue(f, controlPointPath, "name of the control point file  ");
  // A negative row would index the column ranges before their start.
  if (controlRow > nrows || controlRow < 0) {
    console() << "in modul " << objectName << "\n"
              << "row index (" << controlRow << ") for output-cell must be between " << 1 << " and " << nrows
              << " \n";
    throwCode(kErrGwControlRow);
  }
  // For "0 0", which means no control point, the range of row 0 is looked up as well; it has to
  // include column 0 for such a section to pass.
  const ColumnRange range = validColumnRange[controlRow];
  if (controlColumn < range.first || controlColumn > range.last) {
    console() << "in modul " << objectName << ":\n"
              << "column index (" << controlColumn << ") for output-cell must be between " << 1 << " and "
              << ncols << " \n"
              << "all other cells in this row are nodata!\n";
    throwCode(kErrGwControlColumn);
  }
  readPondFlag();
  // Tested before the layers are sized: code further on takes layers[1] for granted, and the
  // control point records divide by a size that grows with this count.
  if (layerCount < 1) {
    console() << "in modul " << objectName << ": the number of layers (" << layerCount << ") must be at least 1\n";
    throwCode(kErrControlFile);
  }
  layers.clear();
  // Layers are numbered from 1, as in the names of their grids, so slot 0 stays unused and three
  // layers need four slots. Clearing first gives every layer fresh defaults.
  layers.resize(static_cast<std::size_t>(layerCount) + 1);
  for (int l = 1; l <= layerCount; ++l) {
    GwLayer& g = layers[static_cast<std::size_t>(l)];
    ReadWordValue(f, g.headsFile, "name of grid with hydraulic heads in ");
    ReadValue(f, "%d", &g.headsCode, declared("Writegrid (hydraulic heads) in "));
    ReadWordValue(f, g.flowXFile, "name of grid with x-transmissivities in ");
    ReadValue(f, "%d", &g.flowXCode, declared("Writegrid x-transmissivities in "));
    ReadWordValue(f, g.flowYFile, "name of grid with y-transmissivities in ");
    ReadValue(f, "%d", &g.flowYCode, declared("Writegrid y-transmissivities in "));
    ReadWordValue(f, g.balanceFile, "name of grid with balances in ");
    ReadValue(f, "%d", &g.balanceCode, declared("Writegrid balances in "));
  }
  // The member is cleared before closing, so that it never refers to a closed file, even when
  // closing fails and the error is thrown.
  controlFile = nullptr;
  if (std::fclose(f) != 0) {
    console() << "Fehler beim schliessen " << controlFilePath << "\n";
    throwCode(kErrClose);
  }
}

// The optional line is the one whose first word is exactly "0" or "1"; any
// other line, a heads file name beginning with those characters too, is left
// for the per-layer block.
void gwflowclass::readPondFlag() {
  std::FILE* f = controlFile;
  // Kept so that a line which turns out not to be the flag can be handed back to the next reader.
  const long position = std::ftell(f);
  std::string line;
  std::string word;
  if (readWholeLine(f, line)) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    // Takes the first word without the blanks around it: "  1  ponds" gives "1". If no blank
    // follows, the length runs past the end of the line and substr cuts it there. A blank line
    // leaves the word empty, which counts as no flag.
    if (first != std::string::npos) word = line.substr(first, line.find_first_of(" \t\r", first) - first);
  }
  const std::string head = "in modul " + objectName + ": ";
  if (word == "1") {
    usePondFlag = 1;
    // usePondFlag keeps what the section asked for, usePond whether there is a grid to work with.
    // They differ when the flag is 1 but no pond grid exists; the lake check tests the flag, the
    // initial heads test usePond.
    usePond = FindGrid("ponding_storage") > 0 ? 1 : 0;
    console() << head << "Use-Pond-Flag is " << 1
              << (usePond == 1 ? "\n POND-Grid was found --> PONDs will be used in GW-Model"
                               : "\n POND-Grid was not found --> no PONDs will be used in GW-Model")
              << "\n";
    return;
  }
  usePondFlag = 0;
  usePond = 0;
  if (word == "0") {
    console() << head << "Use-Pond-Flag is " << 0 << "; --> no PONDs will be used in GW-Model\n";
    return;
  }
  // Goes back to before the line just read, since it is the name of the first layer's heads file
  // and readSection reads it next.
  std::fseek(f, position, SEEK_SET);
  console() << head << "no POND-Grid will be used because Use-Pond-Flag is not present\n";
}

// Fetches the grids that other parts of the model or the input have put into the pool. It needs
// layerCount and usePond from readSection, and it has to run before initialHeads, which computes
// the heads from the elevation, the table's distance and the ponds.
void gwflowclass::takeGrids() {
  dem = RequiredPoolGrid("[elevation_model]", headsHold());
  recharge = RequiredPoolGrid("groundwater_recharge", Holds::values());
  // [m], negative below the surface: the table lies within the heads' range of the surface.
  gwDistance = RequiredPoolGrid("groundwater_distance", Holds::values().within(kHeadRange));
  soilTypes = RequiredPoolGrid("soil_types", tableCodeHolds());
  baseflow = RequiredPoolGrid("baseflow", Holds::values());
  // The unsaturated zone's column leaves in "baseflow" what it gave of the rate, in mm per step.
  soilGivesBaseflow_ = FindGrid("_oldDELTAGW_") > 0;
  // Only with relative cell areas are the extents of each cell asked for; without that grid the
  // model does not need the two size grids.
  if (FindGrid("RelCellArea", relCellAreaHolds()) > 0) {
    cellSizeX = RequiredPoolGrid("CellSizeX", cellExtentHolds());
    cellSizeY = RequiredPoolGrid("CellSizeY", cellExtentHolds());
  }
  // What an aquifer can be: a thickness above 0, conductivities and leakage of
  // 0 or more, a storage coefficient within 0..1; the pool holds each grid to
  // it on every read, a periodic one included. The upper bounds lie far beyond
  // any aquifer: they only keep numbers out that no aquifer has.
  const Holds thickness = Holds::values().above(0).atMost(1e4);         // [m]
  const Holds conductivity = Holds::values().atLeast(0).atMost(10.0);  // [m/s]: beyond open gravel
  const Holds storage = Holds::values().within(Bounds::share());        // [-]
  const Holds leakage = Holds::values().atLeast(0).atMost(1.0);         // [1/s]
  // A fixed head is an elevation (below sea level too); a fixed inflow of a
  // metre of water per second over the cell is beyond any boundary.
  const Holds fixedHead = Holds::nodataMeans("no fixed head: the head is computed").within(kHeadRange);
  const Holds fixedInflow = Holds::nodataMeans("no fixed inflow").atLeast(-1.0).atMost(1.0);  // [m/s]
  for (int l = 1; l <= layerCount; ++l) {
    GwLayer& g = layers[static_cast<std::size_t>(l)];
    g.thickness = RequiredPoolGrid(layerName("aquifer_thickness_", l), thickness);
    g.kx = RequiredPoolGrid(layerName("gw_k_x_", l), conductivity);
    g.ky = RequiredPoolGrid(layerName("gw_k_y_", l), conductivity);
    g.storage = RequiredPoolGrid(layerName("gw_storage_coeff_", l), storage);
    g.fixH = RequiredPoolGrid(layerName("gw_boundary_fix_h_", l), fixedHead);
    g.fixQ = RequiredPoolGrid(layerName("gw_boundary_fix_q_", l), fixedInflow);
  }
  // The lowest layer has no kolmation grid: with three layers, grids 1 and 2 are taken, with a
  // single layer none.
  for (int l = 1; l < layerCount; ++l)
    layers[static_cast<std::size_t>(l)].kolmation = RequiredPoolGrid(layerName("gw_kolmation_", l), leakage);
  if (usePond == 1) ponding = RequiredPoolGrid("ponding_storage", surfaceWaterHolds());
  takeWellGrids();
}

// Registers one grid of a layer and remembers its entry for the release. The pool gets the address
// of g.grid, so the vector of layers must not be resized while entries are registered: that would
// move the grids away from under the pool.
ModuleGrid& gwflowclass::registerLayerGrid(ModuleGrid& g, const std::string& name, const std::string& file,
                                           int code) {
  g.fileName = file;
  g.writeCode = code;
  g.entry = RegisterGridInNextFreeEntry(file, &g.grid, nullptr, 0, name, code);
  return g;
}

// Gives each layer its starting heads, first as a float grid that the pool knows, then as padded
// doubles for the solver. The float grid comes from a state file or from the soils' table; in the
// latter case all layers start with the same head.
void gwflowclass::initialHeads() {
  // One extra row above and one below the raster, so that reading a northern or southern neighbour
  // at the edge stays inside the arrays.
  const std::size_t paddedSize = static_cast<std::size_t>(nrows + 2) * static_cast<std::size_t>(stride());
  for (int l = 1; l <= layerCount; ++l) {
    GwLayer& g = layers[static_cast<std::size_t>(l)];
    for (std::vector<double>* v : {&g.h, &g.hs, &g.hp}) v->assign(paddedSize, 0.0);
    g.startTrend.assign(paddedSize, 0);
    // These three exist once, not per layer: only the top layer exchanges water with the soils.
    if (l == 1) {
      topDeficit.assign(paddedSize, 0.0);
      givenSinceSolve_.assign(paddedSize, 0.0);
      askedBaseflow_.assign(paddedSize, 0.0f);
    }
    if (readGridFlag == 1) {
      ReadDeclaredGrid(g.headsFile, g.head.grid, 1, true, true, layerName("gw_head_", l), headsHold(),
                       "from the state");
    } else {
      g.head.grid = FloatMatrix::allocate(console(), nrows, ncols, "row too long for groundwater flow\n");
      for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) {
          if (!isModelCell(r, c)) {
            g.head.grid[r][c] = nodata;
            continue;
          }
          const float distance = (*gwDistance)[r][c];
          // The distance is negative below the surface: an elevation of 250 m and a distance of
          // -3.5 m give a head of 246.5 m.
          float head = (*dem)[r][c] + distance;
          // Ponded water adds to the head only where the table lies within 1 cm of the surface.
          // The pond is in mm: 20 mm on a cell at 250 m with distance 0 give 250.02 m.
          if (usePond == 1 && std::fabs(distance) < 0.01f) head += (*ponding)[r][c] / 1000.0f;
          g.head.grid[r][c] = head;
        }
    }
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c) {
        // Cells of the raster outside the model hold nodata in the solver's arrays while the
        // padding around it holds 0, so neither value may be used as a head.
        const double v = isModelCell(r, c) ? static_cast<double>(g.head.grid[r][c]) : static_cast<double>(nodata);
        const std::size_t i = static_cast<std::size_t>(padded(r, c));
        g.h[i] = g.hs[i] = g.hp[i] = v;
      }
    registerLayerGrid(g.head, layerName("gw_head_", l), g.headsFile, g.headsCode);
  }
  // The soils' first step drains with the rate the grid holds now.
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c)
      if (isModelCell(r, c)) askedBaseflow_[static_cast<std::size_t>(padded(r, c))] = (*baseflow)[r][c];
  // The debt assumed here is one whole step of this module. When a step spans several soil steps,
  // CoupleToSoilSteps clears the deficit and computes it again for the soil steps that remain
  // until the first solve.
  if (readGridFlag == 1 && soilGivesBaseflow_) deficitFromHeads(stepSeconds());
}

// The top layer's heads of the run before lie below the soils' tables by the
// baseflow still owed to the soils and by the deficit (the soils read their
// tables and that baseflow from their own state): what lies beyond the
// baseflow, and beyond a few float steps of the heads, is the deficit again.
void gwflowclass::deficitFromHeads(double owedSeconds) {
  const GwLayer& g = layers[1];
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) {
      // A fixed head does not follow the water taken from it, so a gap to the soil's table says
      // nothing about a deficit there.
      if (!isModelCell(r, c) || (*g.fixH)[r][c] != nodata) continue;
      const float s = (*g.storage)[r][c];
      const float level = (*dem)[r][c] + (*gwDistance)[r][c];
      const float head = g.head.grid[r][c];
      const double owed = static_cast<double>((*baseflow)[r][c]) * owedSeconds;  // [m of water]
      // The gap between the two tables, as water, less what is still owed: storage 0.2, a table at
      // 100.0 m, a head of 99.9 m and 0.00864 m owed (1e-7 m/s over a day) give 0.02 - 0.00864 =
      // 0.01136 m.
      const double below = s * (static_cast<double>(level) - head) - owed;
      // The spacing of floats at this level turned into water, times four. Near 100 m floats lie
      // about 7.6e-6 m apart, so with storage 0.2 anything below some 6.1e-6 m counts as rounding.
      const double noise = 4.0 * s * (std::nextafter(std::fabs(level), INFINITY) - std::fabs(level));
      // Cells that fail the test keep their old value, so topDeficit has to be all zeros before
      // this runs; both callers see to that.
      if (s > 0.0f && below > noise) topDeficit[static_cast<std::size_t>(padded(r, c))] = below;
    }
}

// Allocates and registers the remaining grids of each layer, then sizes the sweep plan and lays
// out the tiles. Each layer takes eleven pool entries in all: its heads, already registered by
// initialHeads, and ten here.
void gwflowclass::createLayerGrids() {
  const auto make = [&](ModuleGrid& m, float inside) {
    m.grid = FloatMatrix::allocate(console(), nrows, ncols, "row too long for groundwater flow\n");
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c) m.grid[r][c] = isModelCell(r, c) ? inside : nodata;
  };
  const auto copyHeads = [&](ModuleGrid& m, const GwLayer& g) {
    make(m, 0.0f);
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c) m.grid[r][c] = g.head.grid[r][c];
  };
  // Working grids have no file name in the section: their pool name stands in for it, and their
  // write code is 0.
  const auto working = [&](ModuleGrid& m, const std::string& name) { registerLayerGrid(m, name, name, 0); };
  for (int l = 1; l <= layerCount; ++l) {
    GwLayer& g = layers[static_cast<std::size_t>(l)];
    copyHeads(g.headOld, g);
    working(g.headOld, layerName("gw_head_old_", l));
    copyHeads(g.headOldOld, g);
    working(g.headOldOld, layerName("gw_head_old_old_", l));
    // The second entry of that name holds the same heads, which the step never
    // changes: it points at the same grid.
    g.headPrevSweep.entry = RegisterGridInNextFreeEntry(layerName("gw_head_old_old_", l), &g.headOldOld.grid,
                                                        nullptr, 0, layerName("gw_head_old_old_", l), 0);
    make(g.tx, 0.0f);
    working(g.tx, layerName("gw_transmissivity_x_", l));
    make(g.ty, 0.0f);
    working(g.ty, layerName("gw_transmissivity_y_", l));
    make(g.qx, 0.0f);
    registerLayerGrid(g.qx, layerName("gw_flow_x_", l), g.flowXFile, g.flowXCode);
    make(g.qy, 0.0f);
    registerLayerGrid(g.qy, layerName("gw_flow_y_", l), g.flowYFile, g.flowYCode);
    make(g.balance, 0.0f);
    registerLayerGrid(g.balance, layerName("gw_balance", l), g.balanceFile, g.balanceCode);
    make(g.leakage, 0.0f);
    working(g.leakage, layerName("gw_leakage_", l));
    make(g.top, 0.0f);
    // Each top is the one above less the thickness of the layer above, so the layers must be
    // handled from the top down. With a surface at 250 m and thicknesses of 10 m and 15 m the tops
    // are 250, 240 and 225 m.
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c) {
        if (!isModelCell(r, c)) continue;
        if (l == 1) {
          g.top.grid[r][c] = (*dem)[r][c];
        } else {
          const GwLayer& above = layers[static_cast<std::size_t>(l) - 1];
          g.top.grid[r][c] = above.top.grid[r][c] - (*above.thickness)[r][c];
        }
      }
    working(g.top, layerName("aquifer_upper_limit", l));
  }
  // The model cells are the same for all layers, so one plan of this size serves each layer in
  // turn.
  std::size_t cells = 0;
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) cells += isModelCell(r, c) ? 1 : 0;
  plan_.reserve(cells, static_cast<std::size_t>(nrows + 2) * static_cast<std::size_t>(stride()));
  // No layer has the number 0, so this marks the plan as holding none.
  planLayer_ = 0;
  sweepTimings_.assign(static_cast<std::size_t>(layerCount) + 1, SweepTiming{});
  layOutSweepTiles();
}

int gwflowclass::controlRecordCapacity() const {
  // A record's six floats per layer take 24 bytes, to which 36 are added per record: three layers
  // make 108 bytes. The lower bound of one keeps a place for a record even when a single one is
  // larger than the buffer.
  return std::max(1, kGwControlPointBufferBytes / (24 * layerCount + 36));
}

// Prepares the buffer of records and starts the file anew with its header, replacing any file of
// that name. Each layer has six columns, matching the six values per layer in a record.
void gwflowclass::createControlPointFile() {
  controlRecords.assign(static_cast<std::size_t>(controlRecordCapacity()), ControlPointRecord{});
  for (ControlPointRecord& rec : controlRecords) rec.values.assign(static_cast<std::size_t>(6 * layerCount), 0.0f);
  controlRecordCount = 0;
  std::FILE* f = std::fopen(controlPointPath.c_str(), "wt");
  if (f == nullptr) {
    console() << "error opening file for gw-fluxes (single point) \n-> check disk space or user rights\n";
    throwCode(kErrGwControlPointFile);
  }
  std::fprintf(f, "YY\tMM\tDD\tHH\tcontrol_point_fluxes[%d][%d]", controlRow, controlColumn);
  for (int lr = 1; lr <= layerCount; ++lr)
    std::fprintf(f, "[lr: %d, 1]\t[lr: %d, 2]\t[lr: %d, 3]\t[lr: %d, 4]\t[lr: %d, up]\t[lr: %d, down]\t", lr, lr,
                 lr, lr, lr, lr);
  std::fprintf(f, "\n");
  // The error state has to be read before closing, as f is invalid afterwards. Closing is tested
  // too, because buffered text may reach the disk only then and fail there.
  const bool written = std::ferror(f) == 0;
  if (std::fclose(f) != 0 || !written) {
    console() << "error opening file for gw-fluxes (single point) \n-> check disk space or user rights\n";
    throwCode(kErrGwControlPointFile);
  }
}

// Reads the lake section and takes the grids that lakes need. It runs after readSection, whose
// pond flag it tests, and leaves early when lakes are off or no lake grid was found.
void gwflowclass::ReadLakeParameters(const std::string& sectionName) {
  if (!active) return;
  LakeSectionRequest request;
  request.lastLine = 2;
  request.beforeInitMethod = [&](const LakeSettings&) {
    if (usePondFlag != 1) refuseLakesWithoutPond(*this, sectionName, kErrGwLakeWithoutPond);
  };
  const LakeSettings lake = readLakeSection(*this, sectionName, request);
  lakeModelActive = lake.active;
  if (!lake.lakeGridFound || lake.active == 0) return;
  lakeInitMethod = lake.initMethod;
  lakeCodes = RequiredPoolGrid("lake_codes", Holds::nodataMeans("no lake").atLeast(0).wholeNumbers());
  // Looked up again, since readPondFlag merely reports a missing pond grid; with lakes it ends the
  // run.
  const int pond = FindGrid("ponding_storage", surfaceWaterHolds());
  if (pond == 0) {
    console() << "\n\n=======================================\n"
              << "!!!! ERROR !!!! \n\n"
              << "\nLAKE-grid was found, but no POND-Grid. For using lakes,"
              << "\nboth grids as well as the MAXPOND-grid must be present."
              << "\n\n=======================================\n"
              << "\n";
    throwCode(kErrOpen);
  }
  ponding = (*gridPool)[pond].grid;
  if (lakeInitMethod != 1 && lakeInitMethod != 2) refuseLakeInitMethod(*this, sectionName);
}

void gwflowclass::FlushBuffers() {
  if (!active) return;
  // Tracers and their layers count from 1, like the aquifer's layers; a layer without a statistic
  // has nothing to write.
  for (std::size_t t = 1; t < gwTracers.size(); ++t)
    for (std::size_t l = 1; l < gwTracers[t].layers.size(); ++l)
      if (gwTracers[t].layers[l].statistic) gwTracers[t].layers[l].statistic->WriteBufferedRows();
  if (controlRow > 0) WriteControlPointBuffer();
}

// Writes what is still buffered, gives the pool its entries back and frees the memory. The entries
// are needed until then, so the layers are cleared only after the loop over them.
void gwflowclass::ReleaseMemory() {
  if (active > 0) {
    // This must come before the records are cleared, or the last ones would be lost. A module that
    // was never initialized writes nothing.
    if (controlRow > 0 && initialized != 0) WriteControlPointBuffer();
    controlRecords.clear();
    for (std::size_t l = 1; l < layers.size(); ++l) {
      GwLayer& g = layers[l];
      for (ModuleGrid* m : {&g.head, &g.headOld, &g.headOldOld, &g.headPrevSweep, &g.tx, &g.ty, &g.qx, &g.qy,
                            &g.balance, &g.leakage, &g.top}) {
        if (m->entry > 0) ReleaseGrid(m->entry);
        m->entry = 0;
        FreeMatrix(m->grid);
      }
      // Swapping with an empty vector gives the memory back at once; clear() alone would keep the
      // capacity.
      for (std::vector<double>* v : {&g.h, &g.hs, &g.hp}) std::vector<double>().swap(*v);
      std::vector<std::int8_t>().swap(g.startTrend);
    }
    std::vector<double>().swap(topDeficit);
    std::vector<double>().swap(givenSinceSolve_);
    std::vector<double>().swap(pumpedSinceSolve_);
    std::vector<float>().swap(askedBaseflow_);
    std::vector<float>().swap(wellCapGiven_);
    layers.clear();
    // Assigning empty objects frees the arrays of the plan and, with the tiles, the counters that
    // the sweep threads share, so no sweep may be running at this point.
    plan_ = GwSweepPlan{};
    planLayer_ = 0;
    tiles_ = GwSweepTiles{};
  }
  // The base class releases its own part for an inactive module too.
  modelobject::ReleaseMemory();
}

}  // namespace tarnu
