// Unsaturated zone: the tracers — their set-up, their part of the soil-column
// step, their rows of the runoff tables, control-point files and release.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>

#include "control/tracer_decay.h"
#include "control/tracer_info.h"
#include "framework/cfile.h"
#include "framework/errors.h"
#include "framework/gridpool.h"
#include "soil/unsatzon.h"

namespace tarnu {

namespace {
// A tracer's concentrations and loads: finite numbers, signed (isotope ratios
// fall below 0), in every model cell.
const Holds kConcentrations = Holds::values();
}  // namespace

namespace {

// Markers of a concentration that cannot be formed: a dry layer of the control cell, a dry
// top layer in the concentration grid.
constexpr float kDryControlLayerConc = 1e9f;
constexpr float kDryGridConc = 99999.0f;
// Water contents below which those markers are given [-].
constexpr float kDryControlLayer = 1e-5f;
// Both limits matter for load tracers alone, whose concentration is load divided by water and
// grows without bound as the layer dries. The comparison in outputTracerGrids is strict, so a
// water content equal to the limit already gets the marker.
constexpr float kDryTopLayer = 0.0001f;

// Builds the per-tracer grid names: "_CONC_QD_" and tracer 2 give "_CONC_QD_2_".
std::string numbered(const char* head, int t) { return std::string(head) + std::to_string(t) + "_"; }

}  // namespace

// Tracers and soil layers count from 1, hence the extra element in each size. Layer 0 is in use:
// it stands for the water at the surface. tracerHeld is one flat array with a block of `layers`
// values per tracer; with 30 layers a block has 31 values and tracer 2 starts at element 62.
// tracerSubStepHold and tracerSubStepTransport both rely on this layout.
void unsatzonmodellklasse::SoilStepWork::sizeTracers(int tracers, int maxLayers) {
  const std::size_t layers = static_cast<std::size_t>(maxLayers) + 1;
  const std::size_t perTracer = static_cast<std::size_t>(std::max(tracers, 0)) + 1;
  tracerStart.assign(layers, 0.0f);
  tracerShare.assign(layers, 1.0);
  tracerHeld.assign(layers * perTracer, 0.0f);
  for (std::vector<double>* v : {&tracerDirect, &tracerInterflow, &tracerBaseflow, &tracerDecay, &tracerEvaporated})
    v->assign(perTracer, 0.0);
}

// Splits the step's decay factor f over n sub-steps as exp(ln f / n), so that n factors multiply
// back to f: f = 0.81 with n = 2 gives 0.9 twice. A logDecay of 0 marks a tracer that does not
// decay and returns exactly 1, which the transport tests for. An n below 1 counts as 1.
double unsatzonmodellklasse::subStepDecay(int t, int n) const {
  const double logDecay = soilTracers[static_cast<std::size_t>(t)].logDecay;
  if (logDecay == 0.0) return 1.0;
  return std::exp(logDecay / std::max(n, 1));
}

// Sets up tracers 1 to tracerCount from their control-file data: input and output grids, start
// values, sums per sub-basin and, with a control point, its file. The per-thread work areas are
// sized last. Both vectors get their full length before the loop, because the loop hands out
// addresses of their elements and a later resize could invalidate them.
void unsatzonmodellklasse::initSoilTracers(StatisticsRegistry* registry, int capacity) {
  const int T = tracerCount;
  try {
    tracerBlocks.clear();
    tracerBlocks.resize(static_cast<std::size_t>(T) + 1);
    soilTracers.clear();
    soilTracers.resize(static_cast<std::size_t>(T) + 1);
  } catch (const std::bad_alloc&) {
    ThrowAllocationError(kErrAllocation);
  }
  for (int t = 1; t <= T; ++t) {
    const TracerInfo& info = tracers[t];
    TracerBlock& b = tracerBlocks[static_cast<std::size_t>(t)];
    SoilTracer& s = soilTracers[static_cast<std::size_t>(t)];
    // The main distinction of this module. A tracer that does not evaporate is stored as a load
    // (amount in the layer), so it stays behind when water evaporates. An evaporating one is
    // stored as a concentration, and leaves with the evaporating water at that concentration.
    s.load = info.evaporating == 0;
    s.maxConc = info.maxConc;
    initTracerBlockStatistics(t, registry, capacity);
    // Has to follow initTracerBlockStatistics: the block was made anew above and nothing else in
    // this loop gives decayFactor a value. Factors outside the open range 0 to 1 count as no
    // decay, which also keeps the logarithm finite.
    s.logDecay = b.decayFactor > 0.0 && b.decayFactor < 1.0 ? std::log(b.decayFactor) : 0.0;

    const std::string suffix = std::to_string(t) + "_";
    // The concentration of the arriving water must come from one of these four grids. The grid
    // found is kept as a pointer and read again in each sub-step by tracerSubStepInput.
    const int input = RequireAnyOfFourGrids("concflux_tracer_" + suffix + "interception_model",
                                            "concflux_tracer_" + suffix + "snow_model",
                                            "concflux_tracer_" + suffix + "irrigation",
                                            "concflux_tracer_" + suffix + "input", kConcentrations);
    b.inputConcFluxGrid = (*gridPool)[input].grid;

    if (controlRow > 0) openTracerControlPointFile(t);

    // Tested before the storage is set up, as the registration further down needs a free pool
    // entry; 0 means that none is left.
    if (gridPool->firstFreeEntry() == 0) {
      console() << "kein freies Grid mehr, gridmaxanzahl hoeher als " << kGridPoolFullIndex << " setzen!\n";
      throwCode(kErrPoolFull);
    }
    const std::string storName =
        fittingTracerText(*this, "concstor_tracer_" + suffix + objectName, kTracerLabelLength, "storage grid name", t);
    b.gridFileName = fittingTracerText(*this, tracerOutputFileName(info, objectName, info.gridExt),
                                       kTracerFileNameLength, "grid file name", t);
    // Needs gridFileName from above, since a restart reads the stack from that file. The storage
    // is filled before it is registered in the pool.
    initTracerStorage(t);
    b.concStorGrid = zeroGrid();
    b.concStorIndex =
        RegisterGridInNextFreeEntry(b.gridFileName, &b.concStorGrid, &s.storage, maxLayers, storName, info.gridCode);
    // The 2D grid is the module's own (the groundwater layer's, then layer 1's concentration), no copy of a layer.
    (*gridPool)[b.concStorIndex].noLayerCopy = 1;

    // This grid is optional. Without it the pointer is null and silting-up's runoff counts with
    // concentration 0.
    const int silting = FindGrid("concflux_tracer_" + suffix + "SiltingUpModel", kConcentrations);
    s.siltingConcFlux = silting > 0 ? (*gridPool)[silting].grid : nullptr;

    s.concQD = zeroGrid();
    s.concQI = zeroGrid();
    s.baseflowLoad = zeroGrid();
    s.evaporated = zeroGrid();
    const std::string qd = numbered("_CONC_QD_", t);
    const std::string qi = numbered("_CONC_QI_", t);
    s.concQDEntry = registerOwn(qd, &s.concQD, nullptr, qd, 0);
    s.concQIEntry = registerOwn(qi, &s.concQI, nullptr, qi, 0);
    // One sum per sub-basin, index 0 unused. gatherTracerCells adds to them and formTracerRunoff
    // reads and clears them.
    s.baseflowSum.assign(static_cast<std::size_t>(zoneCount) + 1, 0.0);
    s.baseflowWeight.assign(static_cast<std::size_t>(zoneCount) + 1, 0.0);
    if (wellsPumpBaseflow()) initWellTracers(t);
  }
  for (auto& w : stepWork_) w->sizeTracers(T, maxLayers);
}

// Prepares the row buffer for the control cell and starts its file afresh with a heading; mode
// "wt" drops what an older file held. Rows are added by recordTracerControlLayers and reach the
// file through writeTracerControlPointBuffers or the release.
void unsatzonmodellklasse::openTracerControlPointFile(int t) {
  const TracerInfo& info = tracers[t];
  SoilTracer& s = soilTracers[static_cast<std::size_t>(t)];
  ControlPointBuffer& b = s.controlPoint;
  b.path = info.path + info.name.substr(0, 3) + "point." + info.statExt;
  b.width = maxLayers + 1;
  // Rows that fit the byte budget, at 4 bytes per value plus 32 per row: 30 layers make a width of
  // 31 and 156 bytes a row. At least one row is kept, however many layers there are.
  b.capacity = std::max(1, kControlPointBufferBytes / (b.width * 4 + 32));
  b.fill = 0;
  b.dates.assign(4 * static_cast<std::size_t>(b.capacity), 0);
  b.values.assign(static_cast<std::size_t>(b.capacity) * static_cast<std::size_t>(b.width), 0.0f);
  FileHandle f(b.path, "wt");
  if (!f) {
    console() << "error opening tracer concentration file " << b.path << "\n";
    throwCode(kErrUnsatControlPointFile);
  }
  std::string head = "YY\tMM\tDD\tHH\ttracer concentration for tracer " + std::to_string(t) + " (" + info.name +
                       ") [" + std::to_string(controlRow) + "][" + std::to_string(controlColumn) + "]";
  for (int l = 1; l <= maxLayers; ++l) head += "[" + std::to_string(l) + "]\t";
  head += "\n";
  const bool written = std::fputs(head.c_str(), f.get()) >= 0;
  // The close is checked as well, because buffered text may fail to reach the disk only then. It
  // stands first in the condition so that the file is closed even when the write failed.
  if (!f.close() || !written) {
    console() << "error opening tracer concentration file " << b.path << "\n";
    throwCode(kErrUnsatControlPointFile);
  }
}

// Fills the layers either from the saved stack of an earlier run or from the two initial
// concentrations of the control file. The saved values are in the tracer's own form, load or
// concentration, and are taken as they are.
void unsatzonmodellklasse::initTracerStorage(int t) {
  const TracerInfo& info = tracers[t];
  TracerBlock& b = tracerBlocks[static_cast<std::size_t>(t)];
  SoilTracer& s = soilTracers[static_cast<std::size_t>(t)];
  if (readGridFlag == 1) {
    requireStateGrid(b.gridFileName, "tracer " + info.name, "gridcode = 3 on the tracer's line");
    const int n = ReadLayeredGrid(b.gridFileName, s.storage);
    // The stack must have been written with the same number of layers; any other number stops the
    // run, as the values could not be assigned to layers.
    if (n != maxLayers) {
      console() << "wrong number of levels in stack " << b.gridFileName << " (there are " << n
                << " levels, it must be " << maxLayers << "\n";
      throwCode(kErrUnsatStackLayers);
    }
    checkStackCells(b.gridFileName, "tracer " + info.name, s.storage, kConcentrations);
    return;
  }
  s.storage = layeredZeroGrid();
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) {
      float* S = s.storage[r][c];
      if (!isModelCell(r, c)) {
        // Layer 0 is left out and keeps its zero from the new grid.
        for (int l = 1; l <= maxLayers; ++l) S[l] = nodata;
        continue;
      }
      // "groundwater_level" 0 (no saturated layer found) counts as the bottom layer, as in the soil step.
      int g = static_cast<int>(groundwaterLevel[r][c]);
      if (g < 1 || g > maxLayers) g = maxLayers;
      const SoilType& soil = soilOfCell(r, c);
      for (int l = 1; l <= maxLayers; ++l) {
        // The layer holding the water table already counts as groundwater: with g = 5, layers 1 to
        // 4 get soilIni and layers 5 and below get gwIni.
        const double conc = l < g ? info.soilIni : info.gwIni;
        // Water in the layer, in mm for a thickness in metres: 0.3 * 1000 * 0.1 = 30. A load
        // tracer with initial concentration 2 then starts with 60, a concentration tracer with 2.
        // tracerConcentration reverses this and must use the same formula.
        const double water = static_cast<double>(theta[r][c][l]) * 1000.0 * soil.thickness[static_cast<std::size_t>(l)];
        S[l] = static_cast<float>(s.load ? conc * water : conc);
      }
    }
}

// Gives the concentration for both kinds of tracer. A load is divided by the water the layer holds
// now, so the result depends on the current theta: a load of 60 in 30 mm gives 2. A layer without
// water returns 0 instead of dividing by it.
float unsatzonmodellklasse::tracerConcentration(int t, int r, int c, int l) const {
  const SoilTracer& s = soilTracers[static_cast<std::size_t>(t)];
  const float stored = s.storage[r][c][l];
  if (!s.load) return stored;
  const double water = static_cast<double>(theta[r][c][l]) * 1000.0 *
                       soilOfCell(r, c).thickness[static_cast<std::size_t>(l)];
  return water > 0.0 ? static_cast<float>(stored / water) : 0.0f;
}

// Takes the concentration at the water table as the start value of the 2D grid and, where a
// groundwater concentration grid is linked, of that too. It reads storage and groundwaterLevel, so
// both must be set before the call.
void unsatzonmodellklasse::initialTracerConcentrations() {
  const int T = tracerCount;
  if (T < 1) return;
  // On a restart where the aquifer's tracer was read in, that field is the better state and is not
  // overwritten from the soil layers.
  const bool aquiferKeepsItsTracer = aquiferTracerRead && readGridFlag == 1;
  for (int t = 1; t <= T; ++t) {
    SoilTracer& s = soilTracers[static_cast<std::size_t>(t)];
    FloatMatrix& conc = tracerBlocks[static_cast<std::size_t>(t)].concStorGrid;
    for (int r = 1; r <= nrows; ++r) {
      const ColumnRange range = validColumnRange[r];
      for (int c = std::max(range.first, 1); c <= range.last; ++c) {
        if (!isModelCell(r, c)) continue;
        int g = static_cast<int>(groundwaterLevel[r][c]);
        if (g < 1 || g > maxLayers) g = maxLayers;
        float v = tracerConcentration(t, r, c, g);
        // The cap applies to loads, whose computed concentration can rise in a nearly dry layer. A
        // maxConc of 0 or less means no cap.
        if (s.load && s.maxConc > 0.0 && v > s.maxConc) v = static_cast<float>(s.maxConc);
        conc[r][c] = v;
        if (s.groundwaterConc != nullptr && !aquiferKeepsItsTracer) (*s.groundwaterConc)[r][c] = v;
      }
    }
  }
}

// ---- the soil-column step ----

void unsatzonmodellklasse::zeroTracerCell(int r, int c) {
  // Clears the cell's results of the last step, not its storage. The decayed grid is empty for
  // tracers that do not have one, hence the test.
  for (int t = 1; t <= tracerCount; ++t) {
    SoilTracer& s = soilTracers[static_cast<std::size_t>(t)];
    s.concQD[r][c] = s.concQI[r][c] = s.baseflowLoad[r][c] = s.evaporated[r][c] = 0.0f;
    FloatMatrix& decayed = tracerBlocks[static_cast<std::size_t>(t)].decayed;
    if (!decayed.empty()) decayed[r][c] = 0.0f;
  }
}

void unsatzonmodellklasse::tracerPondServed(int r, int c, SoilStepWork& w, double pondServedMm) {
  // Written as a negated comparison so that a NaN also returns here.
  if (!(pondServedMm > 0.0)) return;
  for (int t = 1; t <= tracerCount; ++t) {
    const std::size_t ut = static_cast<std::size_t>(t);
    const SoilTracer& s = soilTracers[ut];
    // A load stays behind in the water that is left.
    if (!s.load) w.tracerEvaporated[ut] += static_cast<double>(s.storage[r][c][0]) * pondServedMm;
  }
}

// Books the mass that evaporating tracers lose with soil evaporation and root uptake. Storage is
// not changed: water leaving at the layer's own concentration leaves that concentration as it was.
void unsatzonmodellklasse::tracerTakenByRoots(int r, int c, SoilStepWork& w) {
  for (int t = 1; t <= tracerCount; ++t) {
    const std::size_t ut = static_cast<std::size_t>(t);
    const SoilTracer& s = soilTracers[ut];
    if (s.load) continue;
    const float* S = s.storage[r][c];
    // The soil evaporation leaves the top layer.
    double mass = static_cast<double>(S[1]) * w.layerUptake[0];
    // layerUptake[0] is the soil evaporation, the other elements are the uptake from their own
    // layer, so S[1] is rightly used twice. With S[1] = 2, evaporation 0.5 and uptake 1 from layer
    // 1, the mass is 1 + 2 = 3.
    for (int l = 1; l <= maxLayers; ++l) mass += static_cast<double>(S[l]) * w.layerUptake[static_cast<std::size_t>(l)];
    w.tracerEvaporated[ut] += mass;
  }
}

void unsatzonmodellklasse::tracerSubStepInput(int r, int c, double addedWater, double pondWater, bool pond) {
  // The layers below the table keep what the last mix gave them: the groundwater's
  // mass reaches them only through that mix, which takes what the aquifer handed.
  for (int t = 1; t <= tracerCount; ++t) {
    SoilTracer& s = soilTracers[static_cast<std::size_t>(t)];
    float* S = s.storage[r][c];
    // The concentration is formed anew in each sub-step from the surface store, which therefore
    // must stay untouched until tracerCellEnd.
    const double cIn = arrivingTracerConcentration(
        t, r, c, pond, static_cast<double>((*tracerBlocks[static_cast<std::size_t>(t)].inputConcFluxGrid)[r][c]));
    S[0] = static_cast<float>(tracerSurfaceInput(s.load, pond, static_cast<double>(S[0]), addedWater, cIn, pondWater));
  }
}

// Keeps a copy of the column, layer 0 included, which the transport gets as kind.held. It must run
// before the transport of the same sub-step, or that would work with the values of another
// sub-step or cell. Tracers without decay are skipped, as the transport does not ask for their
// copy.
void unsatzonmodellklasse::tracerSubStepHold(int r, int c, SoilStepWork& w) {
  const std::size_t layers = static_cast<std::size_t>(maxLayers) + 1;
  for (int t = 1; t <= tracerCount; ++t) {
    if (soilTracers[static_cast<std::size_t>(t)].logDecay == 0.0) continue;
    const float* S = soilTracers[static_cast<std::size_t>(t)].storage[r][c];
    std::copy(S, S + layers, w.tracerHeld.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(t) * layers));
  }
}

// Can be called repeatedly: a grid already found is kept, a missing one is looked for again.
// Without silting-up water the pointers stay null and arrivingTracerConcentration returns the
// plain input concentration.
void unsatzonmodellklasse::findSurfaceLoads() {
  if (siltingUpWater_ == nullptr) return;
  for (int t = 1; t <= tracerCount; ++t) {
    SoilTracer& s = soilTracers[static_cast<std::size_t>(t)];
    if (s.surfaceLoad != nullptr) continue;
    const int found = FindGrid("concstor_tracer_" + std::to_string(t) + "_SiltingUpModel", kConcentrations);
    s.surfaceLoad = found > 0 ? (*gridPool)[found].grid : nullptr;
  }
}

// Silting-up's store holds the tracer of the water it passes on (the input
// grid is then that water); without silting-up the store holds only the
// surface water's, which joins the input. A concentration tracer's store holds
// the concentration of that water.
double unsatzonmodellklasse::arrivingTracerConcentration(int t, int r, int c, bool pond, double inputConc) const {
  const SoilTracer& s = soilTracers[static_cast<std::size_t>(t)];
  if (s.surfaceLoad == nullptr) return inputConc;
  const double input = static_cast<double>((*waterInput_)[r][c]);
  const double surface = static_cast<double>((*siltingUpWater_)[r][c]);
  const double stored = static_cast<double>((*s.surfaceLoad)[r][c]);
  // The water the store belongs to: the surface water if that joins the input, otherwise the input
  // itself. A concentration is multiplied by it to give a mass; a load is one already.
  const double storeWater = siltingUpStorageInput != 0 ? surface : input;
  const double store = s.load ? stored : stored * storeWater;
  if (siltingUpStorageInput != 0) return arrivingConcentration(store, surface, input, inputConc);
  // With a pond silting-up's runoff joins the water at the surface, with its own load.
  const double cSilt = s.siltingConcFlux != nullptr ? static_cast<double>((*s.siltingConcFlux)[r][c]) : 0.0;
  // Without a pond the surface water counts as 0 here. It then does not enter the soil water, and
  // tracerSubStepTransport can add it to the direct flow through siltingMm.
  return arrivingConcentration(store, input, pond ? surface : 0.0, cSilt);
}

// Empties the surface store of load tracers once the cell's sub-steps are done. Doing so earlier
// would leave the remaining sub-steps with an input without its load.
void unsatzonmodellklasse::takeSurfaceLoads(int r, int c) {
  for (int t = 1; t <= tracerCount; ++t) {
    SoilTracer& s = soilTracers[static_cast<std::size_t>(t)];
    // A concentration stays with the store's water, which the next step replaces.
    if (s.surfaceLoad == nullptr || !s.load) continue;
    // Silting-up's water reaches the cell's surface either as part of the input or through
    // ponding; otherwise only the input water decides whether the store was used.
    const bool joins = siltingUpStorageInput != 0 || maxPondingStorage_ != nullptr;
    const float arrived = (*waterInput_)[r][c] + (joins ? (*siltingUpWater_)[r][c] : 0.0f);
    // A store whose water did not come keeps its load for the water that does.
    if (arrived > 0.0f) (*s.surfaceLoad)[r][c] = 0.0f;
  }
}

void unsatzonmodellklasse::tracerMacroporeInput(int r, int c, const double* thetaBefore, const double* thetaAfter,
                                                const double* d, double macroporeMm, double surfaceMm) {
  for (int t = 1; t <= tracerCount; ++t) {
    SoilTracer& s = soilTracers[static_cast<std::size_t>(t)];
    // The namespace must be written out: inside the class the plain name finds this member
    // function, not the free function that does the work.
    tarnu::tracerMacroporeInput(s.load, s.maxConc, s.storage[r][c], maxLayers, thetaBefore, thetaAfter, d,
                                macroporeMm, surfaceMm);
  }
}

// Moves each tracer through the column for one sub-step, following water flows that are already
// fixed, and adds what leaves to the cell's sums in w. Input and held copies of this sub-step must
// be in place. tracerCellEnd turns the sums into grids.
void unsatzonmodellklasse::tracerSubStepTransport(int r, int c, SoilStepWork& w, const TracerWaterTerms& terms,
                                                  int n, double directMm, double pondKeptMm, double siltingMm,
                                                  int riverSubbasin) {
  // These shares depend on the water terms alone, so one calculation serves the loop over the
  // tracers.
  tracerOutflowShares(terms, w.tracerShare.data());
  for (int t = 1; t <= tracerCount; ++t) {
    const std::size_t ut = static_cast<std::size_t>(t);
    SoilTracer& s = soilTracers[ut];
    float* S = s.storage[r][c];
    TracerKind kind;
    kind.load = s.load;
    kind.maxConc = s.maxConc;
    kind.decay = subStepDecay(t, n);
    if (kind.decay != 1.0)
      kind.held = w.tracerHeld.data() + static_cast<std::size_t>(t) * (static_cast<std::size_t>(maxLayers) + 1);
    kind.riverConc = riverSubbasin > 0 ? riverflowTable[riverSubbasin].flow_mm[std::min(t, 9)] : 0.0;
    // The hand-over from the aquifer is one flat array, row by row; a null data pointer means that
    // there is none.
    double* handed = s.aquiferHandOver.data != nullptr ? &s.aquiferHandOver.data[r * s.aquiferHandOver.stride + c] : nullptr;
    // Loads are multiplied by 1000 here, and the amount taken is divided by 1000 when it is
    // subtracted below, so both places must change together. For a load of 0.002 the transport
    // sees 2; if it takes 1.5, then 0.0005 stays for the next sub-step.
    if (handed != nullptr) kind.fromAquifer = *handed * (s.load ? 1000.0 : 1.0);
    double gwConc = s.groundwaterConc != nullptr ? static_cast<double>((*s.groundwaterConc)[r][c]) : 0.0;
    const TracerColumnFlows flows = CalcSoilTracerTransport(terms, kind, w.tracerShare.data(), S, w.tracerStart.data(), gwConc);
    // The local value goes back to the shared grid only when the groundwater model runs.
    if (groundwaterActive != 0 && s.groundwaterConc != nullptr) (*s.groundwaterConc)[r][c] = static_cast<float>(gwConc);
    // What the saturated zone could not take (it held too little) waits for the next sub-step.
    if (handed != nullptr) *handed -= flows.fromAquifer / (s.load ? 1000.0 : 1.0);
    // Only a raised floating-point flag has anything to report (with the flag clear the
    // call would store 0 again): no shared write per cell while nothing happened.
    if (fpeFlag.load(std::memory_order_relaxed) != 0)
      ReportFloatingPointError(r, c, maxLayers, t, flows.infiltrated, flows.bottom, flows.interflow, flows.baseflow,
                               flows.exfiltration);
    w.tracerInterflow[ut] += flows.interflow;
    // With a groundwater model the baseflow of the cell is its river exfiltration.
    w.tracerBaseflow[ut] += groundwaterActive != 0 ? flows.exfiltration : flows.baseflow;
    w.tracerDecay[ut] += flows.decayed;

    // Uses S[0] after the transport call, so the order of the two matters.
    double direct = tracerDirectFlow(s.load, s.maxConc, S[0], directMm, pondKeptMm);
    if (siltingUpStorageInput == 0 && siltingMm > 0.0) {
      const double cSilt = s.siltingConcFlux != nullptr ? static_cast<double>((*s.siltingConcFlux)[r][c]) : 0.0;
      // Adds silting-up's runoff to the direct flow. Loads simply add up; concentrations are
      // averaged by water. With 3 mm at concentration 1 and 1 mm of silting water at 5 the mean is
      // 2, and the weight used below has to be the full 4 mm, giving a mass of 8.
      direct = s.load ? direct + siltingMm * cSilt : CalcWeightedMean(cSilt, direct, siltingMm, directMm);
    }
    // A concentration tracer's sub-steps are weighted by their water.
    w.tracerDirect[ut] += s.load ? direct : direct * (directMm + (siltingUpStorageInput == 0 ? siltingMm : 0.0));
  }
}

// Closes the cell after its last sub-step: writes the sums to the result grids and clears them.
// directflow and interflow must already hold the step's totals for this cell, as the
// concentrations are formed by dividing by them.
void unsatzonmodellklasse::tracerCellEnd(int r, int c, SoilStepWork& w) {
  takeSurfaceLoads(r, c);
  for (int t = 1; t <= tracerCount; ++t) {
    const std::size_t ut = static_cast<std::size_t>(t);
    SoilTracer& s = soilTracers[ut];
    // Loads are passed on as amounts. For a concentration tracer the sum is a mass: 8 in 4 mm of
    // flow gives 2, and no flow gives 0.
    const auto perWater = [&](double amount, float water) {
      if (s.load) return static_cast<float>(amount);
      return water > 0.0f ? static_cast<float>(amount / static_cast<double>(water)) : 0.0f;
    };
    s.concQD[r][c] = perWater(w.tracerDirect[ut], directflow[r][c]);
    s.concQI[r][c] = perWater(w.tracerInterflow[ut], interflow[r][c]);
    // Stays an amount for both kinds of tracer; gatherTracerCells divides the weighted sums by the
    // flow later.
    s.baseflowLoad[r][c] = static_cast<float>(w.tracerBaseflow[ut]);
    FloatMatrix& decayed = tracerBlocks[ut].decayed;
    if (!decayed.empty()) decayed[r][c] = static_cast<float>(w.tracerDecay[ut]);
    s.evaporated[r][c] = static_cast<float>(w.tracerEvaporated[ut]);
    // The work area is reused for the next cell, which would otherwise inherit these amounts.
    w.tracerDirect[ut] = w.tracerInterflow[ut] = w.tracerBaseflow[ut] = w.tracerDecay[ut] = 0.0;
    w.tracerEvaporated[ut] = 0.0;
  }
}

// ---- the runoff tables ----

void unsatzonmodellklasse::gatherTracerCells(int r, int c, int j, std::size_t z, double w, bool glacier) {
  const std::size_t uj = static_cast<std::size_t>(j);
  // The baseflow that carries the tracer must match the one summed in the transport: river
  // exfiltration with a groundwater model, the cell's baseflow without. Glacier cells have none in
  // the first case.
  const double B = groundwaterActive != 0
                       ? (glacier || riverExfiltration.empty() ? 0.0 : static_cast<double>(riverExfiltration[r][c]))
                       : static_cast<double>(baseflow[r][c]);
  for (int t = 1; t <= tracerCount; ++t) {
    const std::size_t ut = static_cast<std::size_t>(t);
    SoilTracer& s = soilTracers[ut];
    // Direct flow and interflow of a glacier cell are not queued here.
    if (!glacier) {
      const std::pair<FlowTimeZones*, std::pair<const FloatMatrix*, const FloatMatrix*>> queues[] = {
          {&zoneFZT_QD, {&directflow, &s.concQD}}, {&zoneFZT_QI, {&interflow, &s.concQI}}};
      for (const auto& [q, grids] : queues) {
        const double water = static_cast<double>((*grids.first)[r][c]);
        const double value = static_cast<double>((*grids.second)[r][c]);
        FlowTimeZone& zone = (*q)[ut][uj][z];
        // sx collects mass and RelCellSum collects water, both weighted by w, so their quotient is
        // a concentration for either kind. With w = 0.5, 4 mm and concentration 2, sx grows by 4
        // and RelCellSum by 2. A load is a mass already and must not be multiplied by the water
        // again.
        zone.sx += s.load ? w * value : w * water * value;
        zone.n += water;
        zone.RelCellSum += w * water;
      }
    }
    if (B > 0.0) {
      // What left with the baseflow over the baseflow: its concentration, weighted by the flow.
      s.baseflowSum[uj] += w * static_cast<double>(s.baseflowLoad[r][c]);
      s.baseflowWeight[uj] += w * B;
    }
  }
}

// A radioactive tracer's water in the zones decays for the time they hold it.
// Called with `carried` after the zones moved on, before the step's cells
// come in: the content zone 1 lets go in the step, evenly, decays by the
// even-arrival share; the content the zones behind keep by f over that share,
// which the call after the cells came in (`carried` false) makes f, while the
// step's own water in those zones, arriving evenly, decays by the share.
// Zone 1's new water leaves at once and decays in the linear storage.
void unsatzonmodellklasse::decayFlowQueues(bool carried) {
  // When the flow goes straight to surface routing, the queues do not decay; formTracerRunoff
  // likewise uses a factor of 1 then.
  if (tracerCount < 1 || surfaceRoutingCoupling != 0) return;
  const std::size_t rows = static_cast<std::size_t>(zoneCount) + 1;
  // The carried call has to come first in a step: it creates the arrays and sets the losses to 0,
  // and the second call adds to them.
  if (carried) {
    zoneDecayed_.resize(static_cast<std::size_t>(tracerCount) + 1);
    runoffDecayed.resize(static_cast<std::size_t>(tracerCount) + 1);
  }
  for (int t = 1; t <= tracerCount; ++t) {
    const std::size_t ut = static_cast<std::size_t>(t);
    const double f = tracerBlocks[ut].decayFactor;
    if (!(f < 1.0)) continue;
    if (carried) {
      zoneDecayed_[ut].assign(rows, 0.0);
      runoffDecayed[ut].assign(rows, 0.0);
    }
    // Direct flow and interflow losses go into one sum per sub-basin.
    for (FlowTimeZones* queues : {&zoneFZT_QD, &zoneFZT_QI})
      for (std::size_t j = 1; j < rows && j < (*queues)[ut].size(); ++j)
        zoneDecayed_[ut][j] += decayQueueStep((*queues)[ut][j], f, carried);
  }
}

// Forms the concentrations of the sub-basin's runoff parts and of their mixture. The water in row
// 0 of the tables must already be that of this step, while rows 1 and up still hold last step's
// concentrations. That is why the old outflows come in as arguments.
void unsatzonmodellklasse::formTracerRunoff(int j, double oldDirect, double oldInter) {
  const int T = tracerCount;
  const std::size_t u = static_cast<std::size_t>(j);
  const double dt = static_cast<double>(timeInterval);
  const bool bypass = surfaceRoutingCoupling != 0;
  // Share of the linear storage's outflow that persists over the step. With surface routing it is
  // 0, so inflow concentrations pass through unchanged.
  const double aD = bypass ? 0.0 : std::exp(-dt / kelsqd[j]);
  const double aI = bypass ? 0.0 : std::exp(-dt / kelsqi[j]);
  for (int t = 1; t <= T; ++t) {
    const std::size_t ut = static_cast<std::size_t>(t);
    const double f = bypass ? 1.0 : tracerBlocks[ut].decayFactor;
    double* decayed = f < 1.0 && ut < runoffDecayed.size() && u < runoffDecayed[ut].size() ? &runoffDecayed[ut][u]
                                                                                             : nullptr;
    // The zones' loss as mm over the sub-basin, as the zones' water is counted.
    if (decayed != nullptr) {
      const double cells = zoneFZT_QD[0][u][1].RelCellSum;
      *decayed = cells > 0.0 ? zoneDecayed_[ut][u] / cells : 0.0;
    }
    // Routes tracer mass like the water. With a = 0.6, an old outflow of 5 at concentration 2
    // leaves 6 in `kept`; an inflow of 10 at 1 adds 0.4 * 10 = 4. The new outflow is 0.6 * 5 + 0.4
    // * 10 = 7, so its concentration is 10 / 7 = 1.43. outflow[t][j] must be read before it is
    // overwritten at the end.
    const auto route = [&](const FlowTimeZones& queues, DischargeTable& inflow, DischargeTable& outflow, double a,
                           double oldWater) {
      const FlowTimeZone& first = queues[ut][u][1];
      inflow[t][j] = first.RelCellSum > 0.0 ? static_cast<float>(first.sx / first.RelCellSum) : 0.0f;
      const double water = static_cast<double>(outflow[0][j]);
      const double kept = a * oldWater * static_cast<double>(outflow[t][j]);  // (1 - a) times the content
      double mass = (1.0 - a) * static_cast<double>(inflow[0][j]) * inflow[t][j] + kept;  // what leaves in the step
      // kept / (1 - a) recovers the content of the storage: 6 / 0.4 = 15 in the example above. The
      // test on a leaves out a storage that keeps nothing over the step.
      if (decayed != nullptr && a > 0.0) {
        const double arriving = static_cast<double>(inflow[0][j]) * inflow[t][j];
        const double lost = linearStorageDecayed(kept / (1.0 - a), arriving, a, f);
        *decayed += lost;
        // The loss is taken from the whole content, but only the share (1 - a) of it would have
        // left in this step.
        mass -= (1.0 - a) * lost;
      }
      outflow[t][j] = water > 0.0 ? static_cast<float>(mass / water) : 0.0f;
    };
    route(zoneFZT_QD, QD, QDd, aD, oldDirect);
    route(zoneFZT_QI, QI, QIi, aI, oldInter);
    SoilTracer& s = soilTracers[ut];
    QBb[t][j] = s.baseflowWeight[u] > 0.0 ? static_cast<float>(s.baseflowSum[u] / s.baseflowWeight[u]) : 0.0f;
    if (!s.wellPrice.empty()) wellTracerRunoff(t, j);
    // Cleared before the glacier test, so that glacier sub-basins do not carry their sums into the
    // next step.
    s.baseflowSum[u] = s.baseflowWeight[u] = 0.0;
    // Glacier sub-basins keep the tracers the snow module wrote with their runoff.
    if (u < glacierSubbasin.size() && glacierSubbasin[u] != 0) continue;
    // Mixes the three parts by their water: baseflow 1 at concentration 3, interflow 1 at 1 and
    // direct flow 2 at 0.5 give 5 / 4 = 1.25. Without runoff the concentration is 0.
    const double total = static_cast<double>(QBb[0][j]) + QIi[0][j] + QDd[0][j];
    Qg[t][j] = total > 0.0 ? static_cast<float>((static_cast<double>(QBb[0][j]) * QBb[t][j] +
                                                 static_cast<double>(QIi[0][j]) * QIi[t][j] +
                                                 static_cast<double>(QDd[0][j]) * QDd[t][j]) /
                                                total)
                           : 0.0f;
  }
}

// Replaces the zone records by the runoff concentration. Count and weight of 1 make the sum itself
// the zone's value. Qg must be complete, so formTracerRunoff has to have run for the sub-basins
// first.
void unsatzonmodellklasse::reportTracerRunoff() {
  for (int t = 1; t <= tracerCount; ++t) {
    zonalstatistic* stat = tracerBlocks[static_cast<std::size_t>(t)].concentrationStatistics.get();
    if (stat == nullptr || stat->isOff()) continue;
    for (int j = 1; j <= zoneCount; ++j) {
      ZoneRecord& record = stat->zoneRecords[j];
      record.count = 1.0;
      record.weight = 1.0;
      record.sum = static_cast<double>(Qg[t][j]);
    }
  }
}

void unsatzonmodellklasse::outputTracerGrids() {
  if (tracerCount < 1) return;
  // Every tracer's grid in one pass over the rows, each cell writing its own values; then the files in tracer order.
  ParallelErrorTrap trap(console());
#pragma omp parallel for schedule(static) if (rowTeam())
  for (int r = 1; r <= nrows; ++r)
    trap.run([&] {
      const ColumnRange range = validColumnRange[r];
      for (int t = 1; t <= tracerCount; ++t) {
        FloatMatrix& grid = tracerBlocks[static_cast<std::size_t>(t)].concStorGrid;
        const SoilTracer& s = soilTracers[static_cast<std::size_t>(t)];
        // Done before the row's cells are written, and only for tracers with well prices set up.
        if (!s.wellPrice.empty()) priceWellWaterRow(t, r);
        for (int c = std::max(range.first, 1); c <= range.last; ++c) {
          if (!isModelCell(r, c)) continue;
          if (!s.load) {
            // A concentration is stored directly and stays meaningful in a dry layer, so it needs
            // no marker.
            grid[r][c] = s.storage[r][c][1];
          } else {
            const float th = theta[r][c][1];
            grid[r][c] = th > kDryTopLayer ? tracerConcentration(t, r, c, 1) : kDryGridConc;
          }
        }
      }
    });
  // An exception must not leave an OpenMP loop, so the trap holds it until the threads are done.
  // Rethrowing here also means that no grid is written from a pass that failed.
  trap.rethrowIfFailed();
  for (int t = 1; t <= tracerCount; ++t) OutputLayeredGrid(tracerBlocks[static_cast<std::size_t>(t)].concStorIndex);
}

void unsatzonmodellklasse::beginTracerStatistics() {
  for (int t = 1; t <= tracerCount; ++t) {
    zonalstatistic* stat = tracerBlocks[static_cast<std::size_t>(t)].concentrationStatistics.get();
    if (stat != nullptr) stat->BeginStep();
  }
}

// Ends the step that beginTracerStatistics began and dates it. The values of reportTracerRunoff
// have to be in the records by then.
void unsatzonmodellklasse::endTracerStatistics() {
  for (int t = 1; t <= tracerCount; ++t) {
    zonalstatistic* stat = tracerBlocks[static_cast<std::size_t>(t)].concentrationStatistics.get();
    if (stat != nullptr)
      stat->EndStep(currentDate.year, currentDate.month, currentDate.day, currentDate.hour);
  }
}

// ---- control point ----

void unsatzonmodellklasse::recordTracerControlLayers() {
  // A control row of 0 or less means no control point; the buffers were then not set up.
  if (controlRow <= 0) return;
  const int r = controlRow;
  const int c = controlColumn;
  for (int t = 1; t <= tracerCount; ++t) {
    SoilTracer& s = soilTracers[static_cast<std::size_t>(t)];
    // Takes the next row of the buffer; without one the tracer's values for this step are skipped.
    // Layers use elements 1 to maxLayers, which fits the width of maxLayers + 1.
    float* v = s.controlPoint.append(currentDate);
    if (v == nullptr) continue;
    for (int l = 1; l <= maxLayers; ++l)
      v[l] = s.load && theta[r][c][l] <= kDryControlLayer ? kDryControlLayerConc : tracerConcentration(t, r, c, l);
  }
}

void unsatzonmodellklasse::writeTracerControlPointBuffers(bool onlyFull) {
  if (controlRow <= 0) return;
  for (int t = 1; t <= tracerCount; ++t) {
    ControlPointBuffer& b = soilTracers[static_cast<std::size_t>(t)].controlPoint;
    // With onlyFull set, buffers that still have room wait; otherwise partly filled ones are
    // written too. A capacity of 0 marks a buffer that was not opened.
    if (b.capacity > 0 && (!onlyFull || b.fill >= b.capacity)) WriteControlPointBuffer(b, 1, maxLayers);
  }
}

// ---- release ----

void unsatzonmodellklasse::ReleaseTracers() {
  // Gives back what initSoilTracers set up. The loop runs over the length of the vector, which is
  // cleared at the end, so a second call finds nothing to release.
  if (!active) return;
  const bool wasInitialised = initialized != 0 && constructed_;
  for (std::size_t t = 1; t < soilTracers.size(); ++t) {
    SoilTracer& s = soilTracers[t];
    TracerBlock& b = tracerBlocks[t];
    // The pool entry goes first, while the storage and the 2D grid it was registered with still
    // exist.
    if (b.concStorIndex > 0) ReleaseGrid(b.concStorIndex);
    b.concStorIndex = 0;
    s.storage.reset();
    FreeMatrix(b.concStorGrid);
    b.zoneAccumulators.clear();
    b.statisticsFileName.clear();
    if (b.concentrationStatistics) {
      b.concentrationStatistics->FlushAndRelease();
      b.concentrationStatistics.reset();
    }
    b.gridFileName.clear();
    if (controlRow > 0) {
      // Writes the rows still waiting in the buffer, but only if the set-up was completed.
      if (wasInitialised) WriteControlPointBuffer(s.controlPoint, 1, maxLayers);
      s.controlPoint = ControlPointBuffer{};
    }
    // The same order as above: first the pool entries, then the matrices registered under them.
    // Setting the index to 0 marks the entry as given back.
    for (int* entry : {&s.concQDEntry, &s.concQIEntry}) {
      if (*entry > 0) ReleaseGrid(*entry);
      *entry = 0;
    }
    FreeMatrix(s.concQD);
    FreeMatrix(s.concQI);
    FreeMatrix(s.baseflowLoad);
    FreeMatrix(s.evaporated);
    releaseWellTracers(static_cast<int>(t));
  }
  soilTracers.clear();
  tracerBlocks.clear();
  // Qg, the other runoff tables and riverflow_table stay until the object is deleted:
  // snow, irrigation and groundwater hold them and are released after this module.
}

}  // namespace tarnu
