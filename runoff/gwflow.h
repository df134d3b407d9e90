// Multi-layer groundwater flow, section "[groundwater_flow]" (and the first two
// values of "[lake_model]").
//
// A layered aquifer on the raster of the zone grid: each layer exchanges water
// with its four neighbours and, by leakage, with the layers above and below.
// Layer 1 starts every step at the groundwater level of the unsaturated zone;
// its head drop over the step becomes "baseflow". What a soil cannot give of
// it (its own step leaves in "baseflow" what it gave, in mm per step) the
// aquifer below it lacks: that cell's layer 1 starts lower by it until inflow
// fills it again (a run that reads its heads takes it from how far layer 1's
// heads lie below the soils' tables). Its step may span a whole number of the
// soils' steps: it then solves at the soil step that ends its step on the clock,
// from the table that holds all their recharge since, and hands the baseflow as
// one rate over the soil steps to the next solve; the wells' pumping of those
// steps is drawn at the solve. Heads are solved per layer by Gauss-Seidel
// sweeps (optionally over-relaxed) in lexicographic order, in place; with more
// than one thread a sweep may run as a pipeline of row bands that keeps each
// cell's order, so the heads do not depend on the thread count.
// Works on the sub-basins of the unsaturated zone's zone ranking.
// On cells of their own extents ("CellSizeX", "CellSizeY") each face's
// conductance is formed once from both its cells' extents, so what one cell
// loses across it the other gains.
//
// Reads:    [elevation_model] [m], "groundwater_distance" [m, negative below the
//           surface], "groundwater_recharge", "soil_types" (required, unused),
//           with an irrigation table "irrigation_amounts" [mm per step] and
//           "irrigation_codes": wells (origin 1) pump the top layer of their cell,
//           at most what it holds, "Max_Pumping" [mm] (after every solve the cap
//           given, or what the layer holds if less),
//           with "RelCellArea" also "CellSizeX", "CellSizeY" [m]; with the pond
//           flag "ponding_storage" [mm]; per layer l = 1..N: "aquifer_thickness_l"
//           [m], "gw_k_x_l", "gw_k_y_l" [m/s], "gw_storage_coeff_l" [-],
//           "gw_boundary_fix_h_l" [m] and "gw_boundary_fix_q_l" [m/s] (nodata:
//           none), for l < N "gw_kolmation_l" [1/s].
// Provides: "baseflow" [m/s] (written); per layer, the name followed by the layer
//           number ("gw_head_1", "gw_balance1"): "gw_head_" [m], "gw_head_old_",
//           "gw_head_old_old_" (twice) [m], "gw_transmissivity_x_",
//           "gw_transmissivity_y_" [m2/s], "gw_flow_x_", "gw_flow_y_" [m/s,
//           positive east and south], "gw_balance" [mm], "gw_leakage_" [m/s,
//           positive from l+1 up into l], "aquifer_upper_limit" [m].
// Files:    the control-point file (heads of the control cell and its four
//           neighbours and its baseflow per layer, buffered).
// Tracers:  per tracer t and layer l "concstor_tracer_t_layer_l_groundwater_flow"
//           (storage concentration) and its zonal statistic; per tracer the work
//           grid "concflux_tracer_t_groundwater_flow".
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "framework/hydro_types.h"
#include "framework/teilmodellklasse.h"
#include "runoff/gwflow_plan.h"
#include "runoff/gwflow_zone_runs.h"

namespace tarnu {

// Codes of the control cell's row and column.
inline constexpr int kErrGwControlRow = 8;
inline constexpr int kErrGwControlColumn = 9;
// The control-point file cannot be created or written.
inline constexpr int kErrGwControlPointFile = 61;
// The step is not a whole multiple of the soils' step whose tables and baseflow
// it exchanges, or the model period ends inside one of its steps.
inline constexpr int kErrGwStepOfTheSoils = 10;
// Lakes switched on while this module's pond flag is not 1.
inline constexpr int kErrGwLakeWithoutPond = 212;
// Bytes of the control-point buffer.
inline constexpr int kGwControlPointBufferBytes = 262143;
// Head written for a control cell's neighbour outside the grid [m].
inline constexpr float kGwOutsideNeighbour = -8888.0f;

// One buffered record of the control cell: date and 6 values per layer.
struct ControlPointRecord {
  std::int64_t year = 0, month = 0, day = 0, hour = 0;
  std::vector<float> values;  // 6 * N
};

// The grids and matrices of one layer. Heads are kept padded by one cell on
// every side (stride ncols + 2), so the sweep reaches the four neighbours by
// offset; the padding stays 0 and is never coupled (its conductance is 0).
struct GwLayer {
  // Input grids of the pool.
  const FloatMatrix* thickness = nullptr;
  const FloatMatrix* kx = nullptr;
  const FloatMatrix* ky = nullptr;
  const FloatMatrix* storage = nullptr;
  const FloatMatrix* fixH = nullptr;
  const FloatMatrix* fixQ = nullptr;
  const FloatMatrix* kolmation = nullptr;  // layers 1..N-1
  // Section lines.
  std::string headsFile, flowXFile, flowYFile, balanceFile;
  int headsCode = 0, flowXCode = 0, flowYCode = 0, balanceCode = 0;
  // Registered grids (pool entry in .entry).
  ModuleGrid head, headOld, headOldOld, headPrevSweep, tx, ty, qx, qy, balance, leakage, top;
  // Current, start-of-step and before-latest-sweep heads [m], padded.
  std::vector<double> h, hs, hp;
  // How the start head moved from the step before, for the oscillation count,
  // padded: +1 up, -1 down by more than maxerror_allowed, else 0.
  std::vector<std::int8_t> startTrend;
  // With tracers: the water each cell's concentrations refer to [m3], padded;
  // carried from step to step with the flows of the solver.
  std::vector<double> tracerWater;
  // Sweep counts of the last step.
  int iterations = 0;
  double lastError = 0.0;
  double sorSum = 0.0;
  int sorCount = 0;
};

// One tracer in one layer: its concentration grid and zonal statistic.
struct GwTracerLayer {
  std::vector<ZoneRecord> zoneAccumulators;  // zones 0..zoneCount
  std::unique_ptr<zonalstatistic> statistic;
  std::string statisticsFileName;
  ModuleGrid concentration;
};
// Tracer mass (concentration times m3) that crossed the border of the free
// cells in the last step, positive into them.
struct GwTracerBooking {
  double soil = 0.0;      // with the water the top layer's start heads take from or give to the soils
  double boundary = 0.0;  // from fixed heads, with fixed inflows and outflows
  double wells = 0.0;     // out with the wells of the free cells (what their irrigation carried)
  double decayed = 0.0;   // lost by decay (counted positive)
  double dried = 0.0;     // left by cells whose water the step used up (counted positive)
  double wellsShort = 0.0;  // what the wells took beyond the tracer their cell had (counted positive)
};
struct GwTracer {
  std::vector<GwTracerLayer> layers;  // 1..N
  ModuleGrid work;                    // new concentrations of the layer being balanced
  double decayFactor = 1.0;           // share left after one step [-]
  GwTracerBooking booked;             // of the last pass (none when it did not solve)
  std::vector<GwTracerBooking> bookedInRow;  // rows 1..nrows: of the latest row pass
  // Mass that entered each cell of the layer just balanced from the layer below
  // it [concentration m3], padded: the layer below takes the same mass out.
  std::vector<double> massFromBelow;
  // Of the layer being balanced, padded: the concentration that the outflows of
  // a cell drained beyond what it held carry (GwTracerScratch::beyond); only
  // those cells write it, so only their pages take memory.
  ZeroedArray<double> outflowConc;
  // With a soil above the top layer, padded: the mass the top layer gained
  // (negative: lost) in its solves, not yet taken by the soil's saturated zone
  // [concentration * m of water per unit area].
  std::vector<double> toSoils;
};
// The cells of the layer being balanced whose outflows take more than they held
// at the start, padded like the heads; sized once, reused by every layer and step.
struct GwTracerScratch {
  enum : std::uint8_t { Within = 0, Unpriced, Priced, PricedWithoutSome };
  std::vector<std::uint8_t> beyond;  // one of the above per cell
  std::vector<std::int32_t> cells;   // padded indices of those cells, in row order
  std::vector<std::int32_t> ready;   // cells whose senders are all priced, in the order they became so
  ZeroedArray<std::int32_t> waiting; // per cell: senders of its inflows still unpriced (written for those cells only)
};

class gwflowclass : public teilmodellklasse {
public:
  // The options of the module's section, with their values.
  static const OptionTable& options();
  // The values it reads from its section, each with its place there.
  static const DeclarationTable& declarations();
  explicit gwflowclass(const ModuleContext& ctx, const IrrigationType* irrigationTable);

  void ReleaseMemory() override;
  void InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                   int capacity) override;
  void ReleaseTracers() override;
  void RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) override;
  void FlushBuffers() override;

  // Couples the steps to the soils' (without active soils, to this module's own):
  // the step must be a whole number k of theirs, and a longer one must end where
  // the model period ends, so that the state at its end lies at one of its
  // steps; else code 10. With k > 1 the module solves at the soil steps that end
  // its steps on the clock (the first one of a run that starts inside a step
  // covers what is left of it) and hands its baseflow evenly over the soil steps
  // to the next solve; `start` is the date of the run's first step.
  void CoupleToSoilSteps(const teilmodellklasse& soils, const ModelDate& start);
  // Whether the latest call of RunTimeStep solved the heads (every call with the
  // soils' step); the seconds that solve covered.
  bool solvedInLastPass() const { return solvedInLastPass_; }
  double solveSeconds() const { return solveSeconds_; }
  // Water the top layer of model cell (r, c) lacks below its soil's table [m of
  // water]: the baseflow handed for the soil steps to the next solve and, but at
  // a fixed head (whose boundary gives it), what the soil kept of it so far and
  // the deficit.
  double owedBelowSoil(int r, int c) const;
  // What the wells of model cell (r, c) pumped since the last solve, which the
  // next solve draws from the top layer [m of water].
  double pumpedSinceSolve(int r, int c) const;
  void SetRiverflowTable(RiverflowRecord* table) { if (active) riverflowTable = table; }
  // The soils take the top layer's tracer mass from here (after InitTracers):
  // its water is theirs and its concentration their saturated zones' mix, so
  // the solves hand them what they move into and out of it and leave its
  // concentrations to them. Empty when inactive or without tracer t.
  AquiferTracerHandOver HandTopLayerTracerToSoils(int t);
  bool soilsHoldTopLayerTracer() const { return soilsHoldTopLayerTracer_; }
  // The layers' tracer concentrations were read from their grids (a state): the
  // top layer's are then those the soils' saturated zones left in the run before.
  bool tracerConcentrationsRead() const { return active != 0 && readGridFlag == 1 && tracerCount > 0; }
  // The blocks of the state file: "[groundwater_flow_heads]", every layer's
  // heads, the top layer's deficit, the wells' draw beyond it and the water the
  // tracers refer to, at full precision (read only when the heads are read
  // from their grids, and taken only when the grids hold them rounded); and the
  // tracer mass the soils have not taken yet (toSoils of every tracer) as
  // "[groundwater_flow_tracers]", after HandTopLayerTracerToSoils. A state
  // file without a block leaves the heads to the grids and toSoils at 0.
  virtual void WriteStateBlock(std::FILE* f);
  virtual void ReadStateBlock(std::FILE* f);
  void SetQg(DischargeTable* table) { if (active) Qg = table; }

  virtual void ReadLakeParameters(const std::string& sectionName);
  // Tx and Ty of every layer from the current heads.
  virtual void CalcTransmissivities();
  // One sweep over layer l (1..N) with the plan of the step; the largest weighted head change [m].
  // With the adaptive factor each cell's factor stays in the plan (solveLayer sums them).
  virtual double IterateLayer(int l);
  // Cells of layer l whose head turned back by more than maxerror_allowed.
  virtual int CountOscillations(int l);
  virtual void CalcDarcyFlows();
  // Conductance of the face between cell (r, c) of layer l and its eastern resp.
  // southern neighbour, from the transmissivity between them and the extents of
  // both: the one value both cells' equations and the tracers take [m2/s]; 0
  // where no water crosses it (the grid's edge, a neighbour outside the model).
  double eastFaceConductance(int l, int r, int c) const;
  double southFaceConductance(int l, int r, int c) const;
  // Water of cell (r, c) of layer l with head h, as the sweep stores it [m3].
  double cellWaterVolume(int l, int r, int c, double h) const;
  virtual void WriteControlPointBuffer();

  // Settings.
  int method = 0;
  int maxiter = 0;
  double maxerror_allowed = 0.0;  // [m]
  bool unsettledSaid_ = false;
  double alpha = 1.0;             // [-]
  double sorParameter = 1.0;      // [-]
  int adaptiveSor = 0;
  int layerCount = 0;
  int controlRow = 0, controlColumn = 0;
  std::string controlPointPath;
  int usePondFlag = 0, usePond = 0;
  int lakeModelActive = 0, lakeInitMethod = 0;
  double dx = 0.0, dy = 0.0;  // [m]

  // Pool grids.
  const FloatMatrix* dem = nullptr;
  const FloatMatrix* recharge = nullptr;
  const FloatMatrix* gwDistance = nullptr;
  const FloatMatrix* soilTypes = nullptr;
  FloatMatrix* baseflow = nullptr;
  const FloatMatrix* cellSizeX = nullptr;
  const FloatMatrix* cellSizeY = nullptr;
  const FloatMatrix* ponding = nullptr;
  const FloatMatrix* lakeCodes = nullptr;

  std::vector<GwLayer> layers;  // 1..N (element 0 unused)
  std::vector<GwTracer> gwTracers;  // 1..tracerCount
  GwTracerScratch tracerScratch;

  // Water the top layer lacks below the soil of each cell [m of water], padded
  // like the heads: the baseflow a soil could not give of what the last step
  // asked of it, less what flowed back in since. Its head starts that much lower.
  std::vector<double> topDeficit;

  // Wells (irrigation of origin 1) of the step [m of water], padded like the heads:
  // what they drew from the top layer (a sink of the step), what they pumped
  // beyond what it held (its deficit takes it), and what they pumped at a fixed
  // head, whose boundary gives it.
  std::vector<double> wellDraw, wellsOverdrawn, wellsFromBoundary;
  // With tracers, per tracer 1..T: the concentration the wells pump at until
  // the next solve, that of the top layer as the last solve left it, the pool
  // grid "concflux_tracer_<t>_wells" that irrigation gives their water; and
  // what the free cells' wells took of it at the last solve [c m3], padded.
  std::vector<ModuleGrid> wellTracer;
  std::vector<std::vector<double>> wellTracerTaken;

  // How the sweeps use the threads (both ways give the same heads): Automatic
  // takes the faster of one thread and the pipeline of bands of these sizes
  // [cells] as the solves time them, trying the other from time to time, less
  // often while it stays the slower (a machine other runs share can make the
  // pipeline the slower); One and Pipeline force one.
  enum class SweepThreads { Automatic, One, Pipeline };
  SweepThreads sweepThreads = SweepThreads::Automatic;
  // Bands of 32 rows swept faster at 8 threads than bands of 16 (fewer waits
  // at the band edges) and than bands of 64 (too few bands to keep 8 busy).
  int sweepTileRows = 32, sweepTileColumns = 64;

  // Oscillations of the last CountOscillations.
  double oscillationSum = 0.0, oscillationMax = 0.0;

  // Control point.
  std::vector<ControlPointRecord> controlRecords;
  std::int64_t controlRecordCount = 0;
  int controlRecordCapacity() const;

protected:
  const IrrigationType* irrigationTable_ = nullptr;
  RiverflowRecord* riverflowTable = nullptr;
  DischargeTable* Qg = nullptr;

  int stride() const { return ncols + 2; }
  std::int32_t padded(int r, int c) const { return r * stride() + c; }
  bool isModelCell(int r, int c) const { return (*zoneGrid)[r][c] > nodata; }
  double cellDx(int r, int c) const { return cellSizeX != nullptr ? (*cellSizeX)[r][c] : dx; }
  double cellDy(int r, int c) const { return cellSizeY != nullptr ? (*cellSizeY)[r][c] : dy; }
  // The seconds the current solve covers.
  double stepSeconds() const { return solveSeconds_; }

private:
  void readSection();
  void readPondFlag();
  void takeGrids();
  void initialHeads();
  // owedSeconds: how long the soils drain the "baseflow" rate the grid holds before the first solve [s].
  void deficitFromHeads(double owedSeconds);
  void createLayerGrids();
  void createControlPointFile();
  ModuleGrid& registerLayerGrid(ModuleGrid& g, const std::string& name, const std::string& file, int code);
  void takeWellGrids();
  bool isWellCell(int r, int c) const;
  // Water the top layer of cell (r, c) holds above its bottom with head `head` [m of water].
  double topLayerWater(int r, int c, double head) const;
  void drawWells();
  void capWellPumping();
  // The passes after the layers' solves, over rows [first, end) (the step runs
  // them in one pass): flows of every layer, baseflow, the wells' cap and their
  // tracers' price, the heads' float grids.
  void darcyFlowRows(int first, int end);
  void baseflowRows(int first, int end);
  void capWellPumpingRows(int first, int end);
  void priceWellWaterRows(int first, int end);
  void headGridRows(int first, int end);
  // The wells' price grids of the tracers (InitTracers), and their prices after a solve.
  void createWellTracers();
  void priceWellWater();
  // Tracer t the wells of the free top-layer cell at padded index i took at this
  // solve [c m3]; atOwn, the transport's own price of their water, without wells' prices.
  double wellTracerOf(int t, std::size_t i, double atOwn) const;
  // Leakage, start heads and wells, the layers' solves with their balance and
  // tracers, and the row passes after them.
  void solveStep(bool progress);
  void computeLeakage();
  void startHeads();
  void buildSweepPlan(int l);
  void layOutSweepTiles();
  bool pipelineUsable() const;
  // The row passes of the step use the team's threads wherever the pipeline
  // could (their cells do not wait for each other, whichever way the sweeps
  // take), unless the sweeps are held to one thread.
  bool rowsInParallel() const { return sweepThreads != SweepThreads::One && pipelineUsable(); }
  // Calls rows(first, end) for blocks of the rows 1..nrows, on the team's
  // threads when rowsInParallel(), else in order on this one.
  template <class Rows>
  void forRows(Rows&& rows);
  bool choosePipeline(int l);
  void noteSweepTime(int l, double seconds, int sweeps, int cells);
  // Sweeps of layer l until maxSweeps (at least one) or a largest change at most tolerance [m].
  void sweepLayer(int l, int maxSweeps, double tolerance);
  void sumRelaxationFactors(int l);
  void solveLayer(int l, bool progress);
  void sayUnsettledHeads();
  // Has each free cell whose head crossed a kink of its storage curve in the
  // solve (its layer's top or bottom) solved on that curve from now on; true where one was found.
  bool replanCrossedCells(int l);
  void computeBalance(int l);
  void recordControlPoint();
  void outputLayers();
  // The heads and tracer grids alone, at the end of a run that ends between solves.
  void outputStateGrids();
  void createTracer(int t, StatisticsRegistry* registry, int capacity);
  void initTracerWater();
  // Tracer bookings of a row pass: each row's in cell order, then the rows in order.
  void clearRowBookings(int r);
  void addRowBookings();
  void tracersAtStepStart(int l, int r, int c);
  void transportTracers(int l);
  void takeNewConcentrations(int l);

  // The start head of the top layer below the soil's table [m]: the deficit grows by
  // what the soil kept of the baseflow asked of it. r, c a free model cell, i its padded index.
  double deficitDrop(int r, int c, std::size_t i);

  // One plan serves the layers in turn: each layer's balance and tracers are
  // done before the next layer is planned.
  GwSweepPlan plan_;
  int planLayer_ = 0;  // the layer plan_ holds, 0: none
  GwSweepTiles tiles_;
  // The sub-basins' cells, for the tracers' statistics.
  GwZoneRuns zoneRuns_;
  bool usePipeline_ = false;               // the latest choice
  bool timeOneSweep_ = false;              // it times one thread on one sweep, the pipeline sweeping on
  // Each layer's sweeps are timed apart: a layer that converges in a sweep or
  // two pays the pipeline's start for little work, and its cost would steer
  // the choice for a layer that sweeps twenty times.
  struct SweepTiming {
    double secondsPerUpdate[2] = {0, 0};  // [s] per cell and sweep on one thread, in the pipeline; 0: not yet timed
    int solvesSinceTrial = 0, solvesBetweenTrials = 16;
    bool trial = false;  // the latest choice tries the way that timed the slower
  };
  std::vector<SweepTiming> sweepTimings_;  // 1..N
  std::vector<float> askedBaseflow_;  // "baseflow" the last step wrote [m/s], padded
  bool soilsHoldTopLayerTracer_ = false;  // HandTopLayerTracerToSoils was called
  // gwflow_state.cpp: the blocks, and their rows of one value per model cell.
  void writeHeadsBlock(std::FILE* f);
  void readHeadsBlock(std::FILE* f);
  // The heads and what goes with them, from the state's arrays (true) or its text block of an earlier release.
  bool readHeadsCells();
  void readHeadsText(std::FILE* f);
  // Heads read from a state: taken where the heads grids read are these heads rounded to floats.
  bool takeStateHeads(const std::vector<std::vector<double>>& heads);
  void writeTracerBlock(std::FILE* f);
  void readTracerBlock(std::FILE* f);
  void writeSoilStepsBlock(std::FILE* f);
  void readSoilStepsBlock(std::FILE* f);
  template <class Value>
  void writeModelCellRows(std::FILE* f, const std::string& what, Value&& value) const;
  template <class Take>
  void readModelCellRows(std::FILE* f, const char* block, const std::string& what, bool water, Take&& take);
  // The state set's array `name`: perCell values of every cell side by side,
  // what `value` (padded index, value) gives for a model cell, no-data elsewhere.
  template <class Value>
  void writeModelCellArray(const char* name, std::size_t perCell, Value&& value);
  // Reads the array `name` into `take` (padded index, value, number) per model
  // cell; false where the state lacks it and `missing` lets the module start anew.
  template <class Take>
  bool readModelCellArray(const char* name, std::size_t perCell, const Bounds& bounds, MissingStateCells missing,
                          Take&& take);
  // Whether toSoils holds the soils' tracer (the state block's content).
  bool keepsTracerForSoils() const;
  bool soilGivesBaseflow_ = false;    // a soil column drains "baseflow" between the steps
  // The time coupling: the soils' step [min], soil steps per step, the soil
  // steps since the last solve and those the handed rate was meant for.
  float soilStepMinutes_ = 0.0f;
  int soilStepsPerStep_ = 1;
  int passesSinceSolve_ = 0;
  int handedPasses_ = 1;
  double solveSeconds_ = 0.0;
  bool solvedInLastPass_ = false;
  // Since the last solve, padded [m of water]: what the soils gave of the handed
  // baseflow, and what the wells pumped.
  std::vector<double> givenSinceSolve_, pumpedSinceSolve_;
  // Per tracer 1..T, padded: the tracer the wells' irrigation carried since the last solve [c m of water].
  std::vector<std::vector<double>> wellTracerSinceSolve_;
  double soilStepSeconds() const { return static_cast<double>(soilStepMinutes_) * 60.0; }
  // Adds the soils' and the wells' water of the soil step that just ended to the sums.
  void takeSoilStep();
  bool solvesNow() const;
  // Between solves: "baseflow" holds again the rate the soils drain (their step left what they gave).
  void handBaseflowToSoils();
  // Irrigation's grids, where wells may pump: "irrigation_amounts" [mm per step], "irrigation_codes".
  const FloatMatrix* wellAmounts_ = nullptr;
  const FloatMatrix* wellCodes_ = nullptr;
  // The soils' "Max_Pumping" [mm], which irrigation caps the wells' amounts by.
  FloatMatrix* wellCap_ = nullptr;
  // A cap read from its file (the grid list), which no one fills again: its
  // values as given, padded like the heads (empty for a cap its owner fills
  // anew every step), its pool entry and when the entry was last read (a
  // periodic grid brings new values).
  std::vector<float> wellCapGiven_;
  int wellCapEntry_ = 0;
  std::string wellCapReadWhen_;
  void takeGivenWellCap();
};

}  // namespace tarnu
