// Unsaturated zone set-up: the state grids read or computed, the other registered grids and the start-of-run lines.
#include <cstdio>
#include <ostream>

#include "control/irrigation_table.h"
#include "control/zone_ranking.h"
#include "framework/cfile.h"
#include "framework/errors.h"
#include "framework/gridpool.h"
#include "soil/unsatzon.h"
#include "soil/unsatzon_initial_state_cell.h"

namespace tarnu {

// The soil columns get their starting state here, and their water content is logged.
// createStateGrids either reads the state that an earlier run wrote or computes a hydrostatic
// profile above an assumed groundwater table; createOtherGrids then allocates the remaining grids,
// and computeDerivedGrids fills some of them from the state, so it must come last. Layers count
// from 1 to maxLayers, and the grids ending in Top hold copies of layer 1. The sub-basin lookup
// returns 0 for a cell without a usable zone code, so callers must treat 0 as none.
int unsatzonmodellklasse::subbasinOfCell(int row, int column) const {
  const float v = zone_[row][column];
  if (v == nodata) return 0;
  int code = 0;
  // The upper limit is tested before the code serves as an index into zoneCodeIndex.
  if (!cellCode(v, ZoneCodeRule::RoundHalfUp, 0, code) || code > maxZoneCode) return 0;
  return zoneCodeIndex[code];
}

FloatMatrix3D unsatzonmodellklasse::layeredZeroGrid() const {
  return FloatMatrix3D::allocate(console(), nrows, ncols, maxLayers);
}

// Opens the file only to learn whether it can be read, and ends the run with an explanation if it
// cannot.
void unsatzonmodellklasse::requireStateGrid(const std::string& file, const std::string& internalName,
                                            const char* writeCode) const {
  if (FileHandle probe(file, "rb"); probe) return;
  // Fetched before anything is printed, since further output could disturb the error state of the
  // failed open.
  const std::string reason = openFailureReason();
  // The grid reader would only say "error opening": name the grid and what the run before must do.
  console() << "error opening the state grid " << file << " (\"" << internalName << "\") of " << objectName
            << ": with readgrid " << readGridFlag << " the run starts from the state grids that the run before "
            << "wrote at its end, and that run must write this one (" << writeCode << ")\n"
            << reason;
  throwCode(kErrStateGridMissing);
}

// Takes the file name from the grid's own line in the section, and names the write code that the
// earlier run needed there.
void unsatzonmodellklasse::requireStateGrid(UnsatGridLine line, const char* internalName) const {
  requireStateGrid(gridLines_[static_cast<std::size_t>(line)].fileName, internalName, "write code 3 on its line");
}

void unsatzonmodellklasse::readStack(UnsatGridLine line, FloatMatrix3D& stack, const std::string& name,
                                     const Holds& holds) {
  const std::string& file = gridLines_[static_cast<std::size_t>(line)].fileName;
  // The number of levels has to match before the cells are checked, because that check and the
  // later column work index layers 1 to maxLayers.
  const int n = ReadLayeredGrid(file, stack);
  if (n != maxLayers) {
    console() << "wrong number of levels in stack " << file << " (there are " << n << " level, it must be "
              << maxLayers << "\n";
    throwCode(kErrUnsatStackLayers);
  }
  checkStackCells(file, name, stack, holds);
}

// Stops at the first bad value, going by row, column and layer, and names its place in the
// message. Cells outside the model area are not looked at, so they may hold anything.
void unsatzonmodellklasse::checkStackCells(const std::string& file, const std::string& name,
                                           const FloatMatrix3D& stack, const Holds& holds) const {
  const Bounds& bounds = holds.bounds();
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) {
      if (!isModelCell(r, c)) continue;
      const float* v = stack[r][c];
      for (int l = 1; l <= maxLayers; ++l) {
        const bool none = v[l] == nodata;
        // No data is judged by its own rule and not by the bounds. With the height limits used
        // below, -1.0e4 to 1.0e5, a geodetic head of 100500 is refused, and so is a nodata cell
        // unless the rule allows it.
        if (none ? holds.nodataAllowed() : bounds.admits(v[l])) continue;
        std::ostream& os = console();
        os << "the grid " << name << " (" << file << ") holds ";
        if (none)
          os << "no data (" << v[l] << ")";
        else
          os << cellText(v[l]);
        os << " at row " << r << ", column " << c << ", layer " << l << " inside the model area, from the state: ";
        // The two failures end with different codes: one for a hole in the grid, one for a value
        // out of bounds.
        if (none) {
          os << "every model cell of " << name << " needs a value in each layer\n";
          throwCode(kErrNodataCell);
        }
        os << "a value of " << name << " must be " << bounds.describe() << "\n";
        throwCode(kErrGridValue);
      }
    }
}

namespace {
// This is a copy and not a view: after a change to the stack the top grid is out of date until it
// is copied again.
void copyLayerOne(const FloatMatrix3D& stack, FloatMatrix& top, int nrows, int ncols) {
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) top[r][c] = stack[r][c][1];
}
}  // namespace

// Two separate paths. Flags 1 and 3 read the whole state and return early. Other flags allocate
// the stacks and compute them, with flag 2 taking the groundwater distance, and the ponds if they
// are on, from files.
void unsatzonmodellklasse::createStateGrids() {
  thetaTop = zeroGrid();
  geodeticHeadsTop = zeroGrid();
  hydraulicHeadsTop = zeroGrid();
  const bool fromStateGrids = readGridFlag == 1 || readGridFlag == 3;
  const auto readInto = [&](UnsatGridLine line, FloatMatrix& grid, const char* name, const Holds& holds) {
    ReadDeclaredGrid(gridLines_[static_cast<std::size_t>(line)].fileName, grid, 1, true, true, name, holds,
                     "from the state");
  };
  // What the state grids of a run before hold in every model cell.
  const Holds content = Holds::values().within(Bounds::share());      // water content [-]
  const Holds height = Holds::values().atLeast(-1.0e4).atMost(1.0e5);  // [m a.s.l.]
  const Holds distance = Holds::values().atLeast(-1.0e4).atMost(1.0e4);  // to the table [m]
  const Holds pond = Holds::values().atLeast(0.0);                       // [mm]
  if (fromStateGrids) {
    // Every missing one is named before any is read: a run that wrote none is told of the first.
    requireStateGrid(UnsatGridLine::Theta, "theta");
    requireStateGrid(UnsatGridLine::hgeo, "geodetic_heads");
    requireStateGrid(UnsatGridLine::hh, "hydraulic_heads");
    requireStateGrid(UnsatGridLine::GWSTAND, "groundwater_distance");
    requireStateGrid(UnsatGridLine::GWLEVEL, "groundwater_level");
    requireStateGrid(UnsatGridLine::GWtheta, "Theta_in_GWLEVEL");
    requireStateGrid(UnsatGridLine::DELTAGW, "baseflow");
    // Ponds and irrigation are asked for only when switched on, so a run without them starts even
    // if these files are absent.
    if (pond_use == 1) requireStateGrid(UnsatGridLine::POND, "ponding_storage");
    // Checked here together with the others, although createOtherGrids is what reads it.
    if (irrigationTable_ != nullptr) requireStateGrid(UnsatGridLine::IRRIG, "irrigation_amounts");
    readStack(UnsatGridLine::Theta, theta, "theta", content);
    registerLine(UnsatGridLine::Theta, &thetaTop, &theta, "theta");
    readStack(UnsatGridLine::hgeo, geodeticHeads, "geodetic_heads", height);
    registerLine(UnsatGridLine::hgeo, &geodeticHeadsTop, &geodeticHeads, "geodetic_heads");
    readStack(UnsatGridLine::hh, hydraulicHeads, "hydraulic_heads", Holds::values());  // [m], any finite suction
    registerLine(UnsatGridLine::hh, &hydraulicHeadsTop, &hydraulicHeads, "hydraulic_heads");
    readInto(UnsatGridLine::GWSTAND, groundwaterDistance, "groundwater_distance", distance);
    registerLine(UnsatGridLine::GWSTAND, &groundwaterDistance, nullptr, "groundwater_distance");
    // The layer of the table: 0 (none found) to the column's lowest.
    readInto(UnsatGridLine::GWLEVEL, groundwaterLevel, "groundwater_level",
             Holds::values().wholeNumbers().atLeast(0.0).atMost(maxLayers));
    registerLine(UnsatGridLine::GWLEVEL, &groundwaterLevel, nullptr, "groundwater_level");
    readInto(UnsatGridLine::GWtheta, thetaInGwLevel, "Theta_in_GWLEVEL", content);
    registerLine(UnsatGridLine::GWtheta, &thetaInGwLevel, nullptr, "Theta_in_GWLEVEL");
    readInto(UnsatGridLine::DELTAGW, baseflow, "baseflow", Holds::values());  // [mm/step]
    // The state grid holds mm per step; the column works with a rate.
    const float perStep = timeInterval * 60000.0f;
    // Only model cells are divided, so nodata outside stays intact. With a 60 minute step the
    // divisor is 3.6e6, and 0.36 mm per step becomes 1.0e-7 m/s.
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c)
        if (isModelCell(r, c)) baseflow[r][c] /= perStep;
    // The rate itself, which the trip through mm per step rounds.
    if (readGridFlag == 1) readStateCellGrid("baseflow", baseflow, Bounds::any(), MissingStateCells::StartAnew);
    registerLine(UnsatGridLine::DELTAGW, &baseflow, nullptr, "baseflow");
    if (pond_use == 1) {
      readInto(UnsatGridLine::POND, pondingStorage, "ponding_storage", pond);
      registerLine(UnsatGridLine::POND, &pondingStorage, nullptr, "ponding_storage");
    }
    // Must follow the reading of all three stacks, as the top grids still hold the zeros of their
    // allocation.
    copyLayerOne(theta, thetaTop, nrows, ncols);
    copyLayerOne(geodeticHeads, geodeticHeadsTop, nrows, ncols);
    copyLayerOne(hydraulicHeads, hydraulicHeadsTop, nrows, ncols);
    // The computed start is skipped altogether, so ini_gw_level plays no part on this path.
    return;
  }
  // With flag 2 the distance grid is input to the computed profile; otherwise it starts at zero
  // and computeInitialState fills it.
  if (readGridFlag == 2)
    readInto(UnsatGridLine::GWSTAND, groundwaterDistance, "groundwater_distance", distance);
  else
    groundwaterDistance = zeroGrid();
  registerLine(UnsatGridLine::GWSTAND, &groundwaterDistance, nullptr, "groundwater_distance");
  if (pond_use == 1) {
    if (readGridFlag == 2)
      readInto(UnsatGridLine::POND, pondingStorage, "ponding_storage", pond);
    else
      pondingStorage = zeroGrid();
    registerLine(UnsatGridLine::POND, &pondingStorage, nullptr, "ponding_storage");
  }
  // The stacks must have their full size before computeInitialState, which writes into them
  // through row pointers.
  geodeticHeads = layeredZeroGrid();
  theta = layeredZeroGrid();
  hydraulicHeads = layeredZeroGrid();
  baseflow = zeroGrid();
  groundwaterLevel = zeroGrid();
  thetaInGwLevel = zeroGrid();
  registerLine(UnsatGridLine::hgeo, &geodeticHeadsTop, &geodeticHeads, "geodetic_heads");
  registerLine(UnsatGridLine::Theta, &thetaTop, &theta, "theta");
  registerLine(UnsatGridLine::hh, &hydraulicHeadsTop, &hydraulicHeads, "hydraulic_heads");
  registerLine(UnsatGridLine::DELTAGW, &baseflow, nullptr, "baseflow");
  registerLine(UnsatGridLine::GWLEVEL, &groundwaterLevel, nullptr, "groundwater_level");
  registerLine(UnsatGridLine::GWtheta, &thetaInGwLevel, nullptr, "Theta_in_GWLEVEL");
  // Has to come after the distance grid is set and before layer 1 is copied to the top grids.
  computeInitialState();
  copyLayerOne(theta, thetaTop, nrows, ncols);
  copyLayerOne(geodeticHeads, geodeticHeadsTop, nrows, ncols);
  copyLayerOne(hydraulicHeads, hydraulicHeadsTop, nrows, ncols);
}

// Works cell by cell: layer heights first, then the layer of the groundwater table, then the water
// contents and heads in balance with it, and last the table's position as the finished profile
// shows it.
void unsatzonmodellklasse::computeInitialState() {
  const int L = maxLayers;
  const bool fromDistance = readGridFlag == 2;
  // Written as a negated comparison so that a value that is not a number is refused too. With flag
  // 2 the divisor is not used and so not tested.
  if (!fromDistance && !(ini_gw_level > 0.0)) {
    // A divisor of 0 or below places no groundwater layer (or one above the surface).
    console() << "in modul " << objectName << ":\nini_gw_level (" << ini_gw_level
              << ") must be greater than 0: it divides the soil column to place the initial groundwater layer\n";
    throwCode(kErrParameterBlock);
  }
  long clamped = 0;
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) {
      float* hgeo = geodeticHeads[r][c];
      float* th = theta[r][c];
      float* hh = hydraulicHeads[r][c];
      // Outside the model area every layer and every single-layer grid gets nodata, including a
      // distance that was read from a file.
      if (!isModelCell(r, c)) {
        for (int l = 1; l <= L; ++l) hgeo[l] = th[l] = hh[l] = nodata;
        groundwaterDistance[r][c] = groundwaterLevel[r][c] = thetaInGwLevel[r][c] = baseflow[r][c] = nodata;
        continue;
      }
      const SoilType& soil = soilOfCell(r, c);
      // The heights come first: the table search and the profile below both read hgeo.
      layerBottoms(soil, L, (*elevation_)[r][c], hgeo);
      // Distances to the table are negative below the surface, and the search wants a positive
      // depth: -2.5 goes in as 2.5 m. Without a distance grid, the divisor alone sets the number
      // of layers above the table.
      int above = fromDistance
                      ? layersAboveTableFromDepth(hgeo, L, -static_cast<double>(groundwaterDistance[r][c]))
                      : layersAboveTableFromDivisor(L, ini_gw_level);
      // The table must lie in a layer of the column. With 30 layers and 30 found above the table,
      // layer 31 does not exist, so above becomes 29 and the table sits in layer 30.
      if (above + 1 > L) {
        above = L - 1;
        ++clamped;
      }
      hydrostaticProfile(soil, L, above + 1, hgeo, th, hh);
      // A placeholder: without the groundwater module, initialRunoff later sets the rate from the
      // distance to the table.
      baseflow[r][c] = 0.0f;
      // The table is derived again from the finished profile, so that level and water content
      // agree with the stored layers and not just with the first estimate.
      const TableFromProfile t = tableFromProfile(soil, L, hgeo, th);
      thetaInGwLevel[r][c] = t.thetaAbove;
      // A distance that was read stays as given; only the computed start stores the derived one.
      if (!fromDistance) groundwaterDistance[r][c] = t.distance;
      groundwaterLevel[r][c] = t.level;
    }
  // The cells are counted and reported once, as a line for each could flood the console.
  if (clamped > 0)
    console() << "warning: in modul " << objectName << " the initial groundwater layer lies below the soil column in "
              << clamped << " cells (" << (fromDistance ? "groundwater distance grid" : "ini_gw_level")
              << "); there it is the lowest layer (" << L << ")\n";
}

// Allocates and registers everything that is not part of the state. Grids that belong to an option
// exist only when it is on, so code that touches them must test the same condition.
void unsatzonmodellklasse::createOtherGrids() {
  qDown = layeredZeroGrid();
  qDownTop = zeroGrid();
  // Fluxes start at zero in model cells and at nodata elsewhere, in every layer.
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c)
      if (!isModelCell(r, c))
        for (int l = 1; l <= maxLayers; ++l) qDown[r][c][l] = nodata;
  registerLine(UnsatGridLine::qunten, &qDownTop, &qDown, "q_down");
  // For grids without a line in the section: they are registered under their name alone.
  const auto own = [&](FloatMatrix& g, const std::string& name) {
    g = zeroGrid();
    registerOwn(name, &g, nullptr, name, 0);
  };
  // For grids whose file and write code come from a line of the section.
  const auto lined = [&](FloatMatrix& g, UnsatGridLine line, const std::string& name) {
    g = zeroGrid();
    registerLine(line, &g, nullptr, name);
  };
  lined(sb1, UnsatGridLine::SB05, "SB_1_grid");
  own(meanThetaRoot, "MeanThetaInRootZone");
  // The irrigation grids are allocated only if there is an irrigation table; computeDerivedGrids
  // tests the same pointer before it writes to them.
  if (irrigationTable_ != nullptr) {
    // Soil-moisture controlled irrigation keeps its amount from step to step:
    // a run going on from a state takes the amounts the run before ended with.
    if (readGridFlag == 1 || readGridFlag == 3) {
      ReadDeclaredGrid(gridLines_[static_cast<std::size_t>(UnsatGridLine::IRRIG)].fileName, irrigationAmounts, 1,
                       true, true, "irrigation_amounts", Holds::values(), "from the state");  // [mm]
      registerLine(UnsatGridLine::IRRIG, &irrigationAmounts, nullptr, "irrigation_amounts");
    } else {
      lined(irrigationAmounts, UnsatGridLine::IRRIG, "irrigation_amounts");
    }
    own(maxPumping, "Max_Pumping");
    own(sbLow, "SBLOW_grid");
    own(sbHigh, "SBHIGH_grid");
    // The root zone's water content, which soil-moisture controlled irrigation
    // compares with the water contents of "SBLOW_grid" and "SBHIGH_grid".
    own(rootZoneTheta, "theta_root_zone");
  }
  own(gwTableExtern, "GWTableExtern");
  // Puts 0 in every cell, those outside the model area included.
  gwTableExtern.fill(0.0f);
  own(balance, "Balance");
  balance.fill(0.0f);
  own(tangensBeta, "tangens_beta");
  lined(sb2, UnsatGridLine::SB1_, "SB_2_grid");
  lined(macroporeInfiltration, UnsatGridLine::MACROPORE, "macropore_infiltration");
  // The number of sub-steps is kept only under method 3, whose lines in the section carry this
  // grid's settings.
  if (method == 3) lined(substeps, UnsatGridLine::SUBSTEPS, "number_of_substeps");
  lined(rootGrid, UnsatGridLine::WURZ, "ROOTgrid");
  lined(groundwaterRecharge, UnsatGridLine::GWN, "groundwater_recharge");
  lined(capillarUprise, UnsatGridLine::GWNUprise, "Capillar_Uprise");
  lined(percolation, UnsatGridLine::GWNPercol, "Percolation");
  lined(directflow, UnsatGridLine::QD, "directflow");
  lined(interflow, UnsatGridLine::QI, "interflow");
  // Filled later: InitTracers copies the baseflow rate into it.
  own(oldDeltaGW, "_oldDELTAGW_");
  lined(infiltrationExcess, UnsatGridLine::INFEX, "infiltration_excess");
  own(totalInfiltration, "total_infiltration");
  lined(infiltrationSaturation, UnsatGridLine::SattMerker, "infiltration_saturation");
  if (drainageFlag == 1) {
    lined(drainageFlow, UnsatGridLine::QDRAIN, "drainage_flow");
    own(drainageLevel, "drainage_level");
  }
}

// Needs the state and the grids of createOtherGrids to be in place, since it reads water contents
// and layer heights and writes to grids allocated there.
void unsatzonmodellklasse::computeDerivedGrids() {
  const int L = maxLayers;
  const float radiansPerDegree = static_cast<float>(pi / 180.0);
  // The grid holds the slope angle turned from degrees to radians: 10 degrees are stored as about
  // 0.1745.
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c)
      tangensBeta[r][c] = isModelCell(r, c) ? radiansPerDegree * (*slopeAngle_)[r][c] : nodata;
  // The irrigation limits are taken from the second layer, or from the first where the column has
  // just one.
  const int layerOfIrrigationSuction = L >= 2 ? 2 : 1;
  for (int r = 1; r <= nrows; ++r) {
    const ColumnRange range = validColumnRange[r];
    // The lower limit keeps the loop off column 0, as rows and columns count from 1.
    for (int c = std::max(range.first, 1); c <= range.last; ++c) {
      if (irrigationTable_ != nullptr) {
        const float code = (*irrigationCodes_)[r][c];
        const int type = static_cast<int>(code);
        // Entry 0 of the irrigation table carries the highest valid type in its code, and real
        // types start at 1. With a 5 there, types 1 to 5 pass and 6 leaves the cell without
        // limits.
        if (code == nodata || !isModelCell(r, c) || type < 1 || type > irrigationTable_[0].code) {
          sbLow[r][c] = sbHigh[r][c] = nodata;
        } else {
          const SoilType& soil = soilOfCell(r, c);
          const IrrigationType& it = irrigationTable_[type];
          // The two limits are water contents at the dry and the wet suction of the irrigation
          // type, so they depend on the soil of the cell as well.
          sbLow[r][c] = static_cast<float>(soil.GetWaterContentAtSuction(layerOfIrrigationSuction, it.psi_dry));
          sbHigh[r][c] = static_cast<float>(soil.GetWaterContentAtSuction(layerOfIrrigationSuction, it.psi_wet));
        }
        if (isModelCell(r, c)) {
          const SoilType& soil = soilOfCell(r, c);
          const double depth = static_cast<double>((*rootDepthGrids_[1])[r][c]);
          // Evaluated from the surface down to the root depth, in mode 0. The result serves twice:
          // it is stored in sb1 and turned into a suction below.
          const double s = moistureBetweenDepths(soil, L, theta[r][c], 0, 0.0, depth, nodata);
          sb1[r][c] = static_cast<float>(s);
          // The same depth range in mode 2; this is the value that is compared with the two
          // limits.
          rootZoneTheta[r][c] = static_cast<float>(moistureBetweenDepths(soil, L, theta[r][c], 2, 0.0, depth, nodata));
          // What is stored is the suction that belongs to s, not a water content.
          meanThetaRoot[r][c] = static_cast<float>(soil.GetSuctionAtWaterContent(1, s));
        } else {
          sb1[r][c] = rootZoneTheta[r][c] = nodata;
        }
      }
      if (drainageFlag == 1 && isModelCell(r, c)) {
        // The drain depth is shortened by 0.01 before the search: a drain at 0.80 is looked up at
        // 0.79, so a drain lying exactly on a layer's bottom falls just short of it.
        const double d = static_cast<double>((*drainageDepth_)[r][c]) - 0.01;
        // Stored as a float because the grid is one; ColumnSettings turns it back into a layer
        // index.
        drainageLevel[r][c] = static_cast<float>(layerReachingDepth(geodeticHeads[r][c], L, d));
      }
    }
  }
}

double unsatzonmodellklasse::cellColumnWater(int r, int c) const {
  return columnWater(soilOfCell(r, c), maxLayers, theta[r][c]);
}

double unsatzonmodellklasse::meanColumnWater() const {
  double water = 0.0;
  double weight = 0.0;
  for (int r = 1; r <= nrows; ++r) {
    const ColumnRange range = validColumnRange[r];
    for (int c = std::max(range.first, 1); c <= range.last; ++c) {
      // Nodata is tested apart from the sign, so the check holds whatever number stands for it.
      // Cells with zone code 0 are left out.
      if (!(zone_[r][c] > 0.0f) || zone_[r][c] == nodata) continue;
      water += cellColumnWater(r, c);
      weight += static_cast<double>(cellWeight(r, c));
    }
  }
  // Without a single counted cell the result is 0 and not a division by zero.
  return weight > 0.0 ? water / weight : 0.0;
}

void unsatzonmodellklasse::writeStartOfRunLines() const { appendSoilWaterLines("for ", "start"); }

// Builds the whole text before the log is opened, so the file is open only for one write. The
// words passed in make the difference between the start and the end lines.
void unsatzonmodellklasse::appendSoilWaterLines(const char* pointWord, const char* when) const {
  std::string text;
  // The line for the control point appears only if the point is set and lies on a model cell. The
  // column's water is in metres and is printed in mm: 0.35 becomes 350, while the mean below stays
  // at 0.35.
  if (controlRow > 0 && isModelCell(controlRow, controlColumn))
    text += formatText("soil water content (%scontrol point r=%d c=%d) at model-%s: %lf mm\n", pointWord, controlRow,
                       controlColumn, when, 1000.0 * cellColumnWater(controlRow, controlColumn));
  text += formatText("mean soil water content for all cells at model-%s: %lf m^3/m^2\n", when, meanColumnWater());
  // Append mode keeps what the log already holds. If it cannot be opened, the run goes on with a
  // warning, as no result depends on these lines.
  std::FILE* log = std::fopen("modell.log", "a+");
  if (log == nullptr) {
    console() << "warning: error opening log-file modell.log\n";
    return;
  }
  std::fputs(text.c_str(), log);
  std::fclose(log);
}

// Marks each sub-basin that has at least one cell with ice or firn data. Without that grid the
// method returns early and leaves the marks as they were.
void unsatzonmodellklasse::markGlacierSubbasins() {
  if (iceFirn_ == nullptr) return;
  // One place more than there are zones, because indices start at 1. Place 0 also catches cells
  // for which subbasinOfCell finds no sub-basin, so the write below stays inside the vector.
  glacierSubbasin.assign(static_cast<std::size_t>(zoneCount) + 1, 0);
  for (int r = 1; r <= nrows; ++r) {
    const ColumnRange range = validColumnRange[r];
    for (int c = std::max(range.first, 1); c <= range.last; ++c)
      if (zone_[r][c] > nodata && (*iceFirn_)[r][c] > nodata)
        glacierSubbasin[static_cast<std::size_t>(subbasinOfCell(r, c))] = 1;
  }
}

}  // namespace tarnu
