// Unsaturated zone: the layered soil-water model of every cell and the
// runoff components per sub-basin. Section "[unsatzon_model]", and
// "[lake_model]" when the pool holds "lake_codes".
//
// Reads:    "zonegrid_soilmodel" [sub-basin code], the elevation model (entry 2) [m],
//           "landuse"k, "root_depth"k [m], "vegetation_coverage_degree"k [-] (k = 1..V),
//           "pot_transpiration"k, "real_transpiration"k [mm/step] (k = 0..V),
//           "potential_evaporation", "real_evaporation" [mm/step], "slope_angle" [deg],
//           "soil_types" [1-based soil index], the water input ("throughfall0",
//           "snowcover_outflow" or "precipitation") [mm/step]; with their options
//           "max_ponding_storage" [m, held in mm], "drainage_depth", "drainage_distance" [m],
//           "clay_depth" [m], "irrigation_codes"; optionally "snowstorage_solid" [mm],
//           "flow_times" [s], "DirectRunoffSiltingUp"/"SurfStorSiltingUp" [mm], "ice_firn";
//           with groundwater active "aquifer_thickness_1", "gw_storage_coeff_1" and, with
//           river exchange, "river_depth", "river_width" [m], "river_links" [sub-basin code],
//           "kolmation" [1/s].
// Provides: the layered "theta" [-], "geodetic_heads" [m], "hydraulic_heads" [m],
//           "q_down" [m/s]; "groundwater_distance" [m, negative below the surface],
//           "groundwater_level" [layer], "Theta_in_GWLEVEL" [-], "baseflow", "directflow",
//           "interflow", "groundwater_recharge" and the other result grids [mm/step],
//           "Max_Pumping" [mm] (with irrigation), "GWTableExtern" [m], "Balance" [mm],
//           "tangens_beta" [-], "MeanThetaInRootZone" [m], "_oldDELTAGW_" (after the step
//           the mean rate of what the column drained in it [m/s]); with groundwater active
//           "_river_infiltration_", "_river_exfiltration_" [mm/step] and riverflow_table,
//           whose riverInfiltration [m3/s over the step] the cells add to; the zone
//           tables of its own sub-basins, which irrigation, groundwater and routing work on.
// State (readgrid 1 or 3): the state grids of their file lines; with groundwater active
//           the "baseflow" grid written for the end of the run holds the aquifer's last
//           rate [mm/step], which the first step of the next run drains with.
//
// This build sets the module up (section, sub-basin parameters, grids,
// statistics, initial state, lakes, travel-time zones, runoff tables and the
// initial Qg), advances the soil column of every cell (ComputeSoilColumns)
// and forms the runoff of every sub-basin each step (RunTimeStep: QD, QI
// through the travel-time queues and linear storages into QDd, QIi, QBb, Qg).
// With a control point it keeps the cell's records of every step in buffers
// that go to the six control-point files in blocks (when full, on FlushBuffers
// and at the end of the run). Its block of the state file is written at the
// end of the run (WriteStorage) and read with readgrid 1 (ReadStorage).
//
// Tracers (unsatzon_tracers.cpp; kernels in soil/soil_tracer_transport.h):
// reads "concflux_tracer_<t>_<module>" of interception, snow, irrigation or
// "input" [concentration] and, when it exists, "concflux_tracer_<t>_SiltingUpModel";
// with groundwater active "concstor_tracer_<t>_layer_1_groundwater_flow"
// [concentration], which it also writes. Provides per tracer
// "concstor_tracer_<t>_unsatzon_model" (layered storage: a load tracer's
// concentration * mm, else the concentration; its 2D grid the concentration of
// layer 1, 99999 in a dry layer), "_CONC_QD_<t>_" and "_CONC_QI_<t>_" (the
// step's load of direct flow and interflow [concentration * mm] of a load
// tracer, their concentration otherwise) and rows 1..T of the runoff tables.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/hydro_types.h"
#include "framework/subbasin_runs.h"
#include "framework/teilmodellklasse.h"
#include "framework/zonalstatistic.h"
#include "soil/soil_column.h"
#include "soil/soil_tracer_transport.h"
#include "soil/unsatzon_parameters.h"
#include "soil/unsatzon_section.h"

namespace tarnu {

inline constexpr int kErrUnsatControlPointRow = 8;
inline constexpr int kErrUnsatControlPointColumn = 9;
inline constexpr int kErrUnsatMethod = 91;
inline constexpr int kErrUnsatStackLayers = 13;
// A state grid that a run going on from the state of another needs is not there.
inline constexpr int kErrStateGridMissing = 26;
inline constexpr int kErrUnsatTableMissing = 57;
inline constexpr int kErrUnsatControlPointFile = 61;
inline constexpr int kErrLakeWithoutPond = 212;
inline constexpr int kErrFlowTimesAllNodata = 6;
inline constexpr int kErrFlowTimesFirstZoneEmpty = 61;
inline constexpr int kErrBadRiverLink = 199;

class unsatzonmodellklasse : public teilmodellklasse {
public:
  // The options of "[unsatzon_model]" and the soil table's macropores, with their values.
  static const OptionTable& options();
  // The values it reads from its section, each with its place there.
  static const DeclarationTable& declarations();
  // `section`: the section as the application read it ahead; null reads it here.
  unsatzonmodellklasse(const ModuleContext& ctx, const IrrigationType* irrigationTable,
                       const UnsatSection* section = nullptr);

  void ReleaseMemory() override;
  void InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                   int capacity) override;
  void ReleaseTracers() override;
  void RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) override;
  void FlushBuffers() override;

  virtual void CalcDrainablePoreVolume();
  virtual void RankZones();
  virtual void ReadLakeParameters(const std::string& sectionName);
  virtual DischargeTable* GetQg();
  // The glacier cells (any value but no-data), which have no soil; null without glaciers.
  const FloatMatrix* GetIceFirn() const { return iceFirn_; }
  virtual DischargeTable* GetQD();
  virtual DischargeTable* GetQI();
  virtual DischargeTable* GetQBb();
  virtual double* GetKelsqd() { return active ? kelsqd : nullptr; }
  virtual double* GetKelsqi() { return active ? kelsqi : nullptr; }
  virtual void SetSurfaceRoutingCoupling(int flag) { surfaceRoutingCoupling = flag; }
  virtual RiverflowRecord* GetRiverflowTable() { return active ? riverflowTable : nullptr; }
  // With groundwater active: where the aquifer hands tracer t's mass to the saturated zones.
  void SetAquiferTracerHandOver(int t, AquiferTracerHandOver handOver) {
    if (active && groundwaterActive != 0 && t >= 1 && t < static_cast<int>(soilTracers.size()))
      soilTracers[static_cast<std::size_t>(t)].aquiferHandOver = handOver;
  }
  // Name of the state file; empty when inactive.
  virtual std::string GetStorageFileName() const { return active ? storageFileName : std::string(); }
  virtual int GetStorageReadFlag() const { return readGridFlag; }
  virtual void ApplyExternalGroundwaterTable(int externalStepMinutes);

  // ---- The block "[unsatzon_model]" of the state file (unsatzon_storage.cpp) ----
  // Appends the block to the state file (routing has started it); a file that
  // cannot be opened prints a message and loses the block, the run goes on.
  virtual void WriteStorage();
  // With a target set, WriteStorage appends to that file instead (the
  // temporary file the application completes and renames).
  void SetStateFileTarget(const std::string& path) { stateFileTarget = path; }
  // The file WriteStorage appends to: the target when one is set, else the state file.
  const std::string& StateFileWritePath() const { return stateFileTarget.empty() ? storageFileName : stateFileTarget; }
  // True when the last WriteStorage could not write its whole block.
  bool StateBlockLost() const { return stateBlockLost; }
  // Reads the block back into the travel-time zones, QDd and QIi (readgrid 1,
  // after the zones and the runoff tables exist); 61 when the file cannot be
  // opened, 71 without the block or when its set-up differs from this run's.
  virtual void ReadStorage();
  // The wells' debt to the baseflow (without an aquifer) in a block of the
  // state file of its own; a state without the block leaves it at 0. With
  // tracers a block of their water's price and the load owed them follows.
  void WriteWellsStateBlock(std::FILE* f) const;
  void ReadWellsStateBlock(std::FILE* f);
  void writeWellTracersBlock(std::FILE* f) const;
  void readWellTracersBlock(std::FILE* f);
  // The root zone's summaries of the last step, which the next step's
  // irrigation and land-use update read before the soils step again.
  void WriteStateCells() override;
  void ReadStateCells() override;
  // Reads one value and compares it with the current one (relative 1e-5; a
  // stored 0 only fits a current 0); 71 with the label otherwise.
  virtual void CheckStoredValue(std::FILE* f, float current, const std::string& label);
  // Prints the stored and the current value of label and throws 71.
  [[noreturn]] virtual void ReportStorageMismatch(const std::string& label, double current, double stored);

  // Recharge of one sub-step of cell (row, column) [mm] from the table's
  // movement from layer i at elevation o to layer e at elevation a [m].
  // theta0, theta, filled, qDown: the cell's vectors 0..maxLayers.
  virtual double CalcGroundwaterTableChange(int row, int column, int i, int e, double o, double a, double dt,
                                            double subStepScale, const double* theta0, const double* theta,
                                            const double* filled, const double* qDown, double reinfiltration,
                                            double exfiltration);

  // River exchange of cell (row, column) in one sub-step of dt [s] with the
  // groundwater layer g: fills the per-layer source (re-infiltration) and
  // sink (exfiltration) rates [m/s] from the start and averaged water
  // contents and the hydraulic heads (vectors 0..maxLayers), and the cell's
  // two rates. Nothing without the river grids of the coupling set-up.
  virtual void CalcRiverExchange(double dt, int row, int column, int g, double* source, double* sink,
                                 const double* theta0, const double* thetaBar, const float* hydraulicHead,
                                 double& reinfiltration, double& exfiltration);

  // ---- one soil column in one sub-step (kernels of soil/soil_column.h) ----
  // Values the kernels read once per soil type, land-use class and layer; built at set-up.
  SoilColumnTables columnTables;
  // The module's values for the column of cell (row, column) of sub-basin index j.
  virtual SoilColumnSettings ColumnSettings(int row, int column, int j, int groundwaterLayer, int clayLayer) const;
  virtual double CalcLayerHeads(SoilColumnView& v, const SoilColumnSettings& s, int round) const;
  // With groundwater active the river exchange fills the source and sink terms first.
  virtual LayerFluxTotals CalcLayerFluxes(int row, int column, SoilColumnView& v, const SoilColumnSettings& s,
                                          double dt, double inputRate);
  virtual void CorrectFluxes(SoilColumnView& v, const SoilColumnSettings& s, double dt, int passes,
                             RiverExchangeTotals& river) const;
  virtual double UpdateWaterContent(SoilColumnView& v, const SoilColumnSettings& s, double dt, int round) const;
  virtual double CalcMoistureBetweenDepths(int soil, const double* columnTheta, int mode, double upper,
                                           double lower) const;
  virtual double CalcMacroporeInfiltration(double subStepScale, double& inputRate, int soil, double* capacity,
                                           double* theta) const;
  virtual int CalcRootWaterUptake(int landuse, int soil, double dt, double* uptake, double* evaporation,
                                  double& rootDepth, double coverage, double transpiration, double soilEvaporation,
                                  const double* theta, const float* z, double* uptakeSums, double* weights,
                                  int groundwaterLayer) const;

  // One step of the soil column of every cell, in parallel over the rows:
  // sub-steps, snowmelt runoff, pond, macropores, root uptake, the flux
  // rounds, baseflow and the groundwater table; writes the cell grids.
  virtual void ComputeSoilColumns(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year);

  // The longest travel time that "flow_times" may give [s]: one of
  // kMaxFlowTimeZones steps. The zone tables of a sub-basin are as long as its
  // longest time and every step moves each of their zones, so a time beyond
  // any basin's (1e9 s is 30 years) would only take memory and time; the
  // zone number the grid cell then holds stays an exact float.
  double longestFlowTime() const;
  static constexpr int kMaxFlowTimeZones = 100000;
  // Flow-travel-time zones of the sub-basins from "flow_times" [s], which it
  // rewrites into zone numbers (a time of 0 is zone 1); without the grid every
  // cell is in zone 1.
  // Prints the shares into "modell.log"; throws 6 and 61.
  virtual void InitFlowTravelTimes();
  std::vector<float> maxzeit;  // zones per sub-basin 0..N
  FlowTimeZones zoneFZT_QD, zoneFZT_QI;
  // What a radioactive tracer lost in the step in the zones and the linear
  // storages of sub-basin j [tracer 0..T][sub-basin 0..N], in the storages'
  // units (mm per step times concentration); empty rows for the others.
  std::vector<std::vector<double>> runoffDecayed;

  // Runoff of the sub-basins [tracer 0..T][sub-basin 0..N], mm per step;
  // empty until InitTracers.
  DischargeTable Qg, QD, QI, QBb, QDd, QIi;
  // Without an aquifer the wells (irrigation origin 1) draw on their sub-basin's
  // baseflow: what they pumped beyond it [mm over sub-basin j], which its
  // baseflow pays first in the steps after. 0 for j out of range.
  double wellsOwed(int j) const {
    return j >= 0 && static_cast<std::size_t>(j) < wellsOwed_.size() ? wellsOwed_[static_cast<std::size_t>(j)] : 0.0;
  }

  // Without an aquifer: the load of tracer t that sub-basin j's wells were given
  // beyond what its baseflow has paid so far [conc * mm over the sub-basin]; below
  // 0, baseflow load that waits for water to carry it on. 0 out of range.
  double wellTracerOwed(int t, int j) const;

  int groundwaterActive = 0;
  // The aquifer read its top layer's tracer concentrations from its grids: with
  // the soils' own tracer read too, they go on as the run before left them
  // (the soils' float stores would give them one or two float steps off).
  bool aquiferTracerRead = false;
  int surfaceRoutingCoupling = 0;

  // Settings of the section.
  int method = 0;
  int surfaceWaterInteraction = 0;
  int pond_use = 0;
  int drainageFlag = 0;
  int clayFlag = 0;
  double kSatClay = 0.0;
  double ini_gw_level = 0.0;
  int controlRow = 0;
  int controlColumn = 0;
  double minDynamicTimeStep = 0.0;  // [s]
  int maxLayers = 0;
  int landuseLayerCount = 1;
  std::string optionText;
  int lakeModelActive = 0;
  int lakeInitMethod = 0;
  int externalTableApplied = 0;
  int siltingUpStorageInput = 0;

  SubbasinParameters subbasins;
  std::vector<int> glacierSubbasin;  // rows 0..N; empty without "ice_firn"

  // State grids [row][column][layer 0..maxLayers] and 2D grids.
  FloatMatrix3D theta, geodeticHeads, hydraulicHeads, qDown;
  // Water content of layer l of cell (r, c) as the next step goes on from it
  // [-]: the double the column left, or "theta" where another writer changed
  // the float (or before the first step).
  double layerContent(int r, int c, int l) const {
    const float f = theta[r][c][l];
    if (thetaExact_.empty()) return f;
    const double exact = thetaExact_[exactIndex(r, c) + static_cast<std::size_t>(l)];
    return static_cast<float>(exact) == f ? exact : static_cast<double>(f);
  }
  // The 2D grid of each layered entry (layer 1), through which the pool finds and outputs it.
  FloatMatrix thetaTop, geodeticHeadsTop, hydraulicHeadsTop, qDownTop;
  FloatMatrix groundwaterDistance, groundwaterLevel, thetaInGwLevel, baseflow, pondingStorage, sb1, meanThetaRoot,
      irrigationAmounts, maxPumping, sbLow, sbHigh, rootZoneTheta, gwTableExtern, balance, tangensBeta, sb2, macroporeInfiltration,
      substeps, rootGrid, groundwaterRecharge, capillarUprise, percolation, directflow, interflow, oldDeltaGW,
      infiltrationExcess, totalInfiltration, infiltrationSaturation, drainageFlow, drainageLevel;
  // River re-infiltration and exfiltration [mm per step]; empty without groundwater.
  FloatMatrix riverInfiltration, riverExfiltration;

protected:
  // Work vectors of one thread for the soil-column step, allocated once.
  struct SoilStepWork {
    SoilStepWork(int maxLayers, int vegetationLayers);
    SoilColumnStorage column;
    std::vector<double> uptake, evaporation, uptakeSums, drained, filled, capacity, weights, before;
    std::vector<double> demand, used;  // per vegetation layer 0..V [mm per sub-step]
    std::vector<double> layerUptake;   // per soil layer 1..L, what the roots took; 0 the soil evaporation [mm per sub-step]
    // Tracers: the start copy of a column's tracer vector, the layers' outflow shares,
    // and per tracer 1..T the cell's sums over its sub-steps [conc * mm].
    void sizeTracers(int tracers, int maxLayers);
    std::vector<float> tracerStart;
    // Per tracer 1..T the column's vector 0..L at the sub-step's start (radioactive tracers only).
    std::vector<float> tracerHeld;
    std::vector<double> tracerShare;
    std::vector<double> tracerDirect, tracerInterflow, tracerBaseflow, tracerDecay, tracerEvaporated;
    // Work done by this thread since it was made (for benchmarks; one add per sub-step).
    std::int64_t subSteps = 0, rounds = 0, limitFluxPasses = 0;
  };
  std::vector<std::unique_ptr<SoilStepWork>> stepWork_;
  // unsatzon_step.cpp
  void prepareStepWork(int threads);
  void soilColumnCell(int row, int column, SoilStepWork& w);
  void zeroGlacierCell(int row, int column);
  int subStepCount(int row, int column, const SoilType& soil, int groundwaterLayer) const;
  // Sub-basin row of a river-link value (a sub-basin code); 0 when it is none.
  int riverLinkSubbasin(int code) const;
  // Adds a cell's river re-infiltration of one sub-step [m/s] to what the channel of the
  // linked sub-basin gives over the step, weighted by the sub-step's share of the step
  // [-]: the channel books a mean rate over the whole step. A link that is no sub-basin
  // prints its message once and throws 199.
  void addRiverInfiltration(int row, int column, float link, double reinfiltration, double stepShare);
  // The river cells of every linked channel and their shares of its discharge, at set-up.
  void initRiverCells();
  // Each channel loses what its cells took in the step, summed in row order.
  void settleRiverInfiltration();
  // The work of the calling thread; null outside the threads the step prepared.
  bool riverLinkReported_ = false;  // read and set only inside the river critical section

  struct StatisticsFile {
    std::string fileName;
    int statcode = 0;
    std::vector<ZoneRecord> accumulators;
    std::unique_ptr<zonalstatistic> statistic;
  };
  struct GridLine {
    std::string fileName;
    int writeCode = 0;
  };

  // unsatzon_tracers.cpp
  void initSoilTracers(StatisticsRegistry* registry, int capacity);
  void initTracerStorage(int t);
  void openTracerControlPointFile(int t);
  // Concentration of tracer t in layer l of cell (row, column) from its storage.
  float tracerConcentration(int t, int row, int column, int layer) const;
  // Groundwater-layer concentration of every cell at the start (initialRunoff forms Qg rows 1..T from it).
  void initialTracerConcentrations();
  // A cell's tracer values into position z of the queues and the baseflow sums.
  void gatherTracerCells(int row, int column, int subbasin, std::size_t z, double weight, bool glacier);
  // Rows 1..T of QD, QDd, QI, QIi, QBb and Qg of sub-basin j; old*: QDd, QIi of the last step [mm].
  void formTracerRunoff(int j, double oldDirect, double oldInter);
  // The tracer statistics take Qg rows 1..T.
  void reportTracerRunoff();
  void outputTracerGrids();
  void beginTracerStatistics();
  void endTracerStatistics();
  void recordTracerControlLayers();
  void writeTracerControlPointBuffers(bool onlyFull);
  // Per sub-step of a cell: the surface store's input.
  void tracerSubStepInput(int row, int column, double addedWater, double pondWater, bool pond);
  // Keeps what the column of a radioactive tracer holds before the sub-step's input.
  void tracerSubStepHold(int row, int column, SoilStepWork& w);
  // Finds the stores of the surface water's load, once the modules that own them exist.
  void findSurfaceLoads();
  // Concentration of the water reaching the surface of a cell in the step, for
  // tracer t whose input grid gives inputConc.
  double arrivingTracerConcentration(int t, int row, int column, bool pond, double inputConc) const;
  // Empties the surface-load stores whose water the soil took in the step.
  void takeSurfaceLoads(int row, int column);
  // The macropore water's share of the surface store into the layers it filled
  // (contents before and after the macropores [-], d [m], both amounts [mm]).
  void tracerMacroporeInput(int row, int column, const double* thetaBefore, const double* thetaAfter,
                            const double* d, double macroporeMm, double surfaceMm);
  // The transport of the sub-step and the direct-flow tracer values.
  void tracerSubStepTransport(int row, int column, SoilStepWork& w, const TracerWaterTerms& terms, int n,
                              double directMm, double pondKeptMm, double siltingMm, int riverSubbasin);
  // The cell's tracer grids of the step from the thread's sums.
  void tracerCellEnd(int row, int column, SoilStepWork& w);
  void zeroTracerCell(int row, int column);
  // What leaves a concentration tracer's stores with the water transpired from
  // the pond (pondServedMm [mm], at the pond's concentration) and with what the
  // roots and the soil evaporation took from the layers (SoilStepWork::layerUptake).
  void tracerPondServed(int row, int column, SoilStepWork& w, double pondServedMm);
  void tracerTakenByRoots(int row, int column, SoilStepWork& w);

  // unsatzon_well_tracers.cpp: without an aquifer the wells' water is the baseflow's.
  bool wellsPumpBaseflow() const { return groundwaterActive == 0 && irrigationTable_ != nullptr; }
  void initWellTracers(int t);
  // The well cell's load of the step into its sub-basin's sums.
  void gatherWellTracer(int row, int column, int subbasin, double weight);
  // Sub-basin j's baseflow concentration with the wells' load taken from it; the price of the next step.
  void wellTracerRunoff(int t, int j);
  // Every model cell's price from its sub-basin's (per row: the rows of a parallel loop).
  void priceWellWaterRow(int t, int row);
  void releaseWellTracers(int t);

  // unsatzon_coupling.cpp
  void allocateRunoffTables();
  // Baseflow of every cell at the start [mm per step] and its mean per sub-basin in Qg.
  void initialRunoff();
  // unsatzon_river_coupling.cpp: river grids, GWIN/GWEX and riverflow_table (groundwater active).
  void initRiverCoupling();

  // unsatzon_runoff.cpp: the part of RunTimeStep around the soil columns.
  void prepareRunoffStep();
  void requireRunoffTables() const;
  void advanceFlowQueues();
  // Zone sums a radioactive tracer lost in the step [tracer][sub-basin], before
  // they are made mm over the sub-basin.
  std::vector<std::vector<double>> zoneDecayed_;
  void decayFlowQueues(bool carried);
  void gatherCells();
  void formRunoff();
  void outputStepGrids();
  // QB value of a cell [mm per step]: baseflow less groundwater irrigation, or the river exfiltration.
  double cellBaseflow(int row, int column, bool glacier) const;
  // Without an aquifer: whether the cell irrigates from a well, and what it pumped in the step [mm per step].
  bool isWellCell(int row, int column) const;
  double wellPumping(int row, int column) const;
  // Without an aquifer: the cap of the wells' pumping in the next step ("Max_Pumping"
  // lowered to their share of what their sub-basin's baseflow gave less what it still owes).
  void capWellsByBaseflow();
  // The cells gatherCells visits, by sub-basin; built at its first call.
  SubbasinRuns gatheredCells_;
  // Per sub-basin 0..N: the area-weighted sum and weight of the cells' QB values of this step.
  std::vector<double> baseflowSum_, baseflowWeight_;
  // Per sub-basin 0..N, without an aquifer: the wells' pumping of this step summed
  // as the QB values (area-weighted, mm per step), their cells' weight, and what
  // the wells pumped beyond the baseflow so far [mm over the sub-basin].
  std::vector<double> wellSum_, wellWeight_, wellsOwed_;
  // The pumping limit irrigation reads (the pool's "Max_Pumping": a grid given
  // in the grid list, or this module's own) and, for a given one, its values
  // as given [cellIndex], which the baseflow's cap lowers anew each step.
  FloatMatrix* wellCapGrid_ = nullptr;
  std::vector<float> wellCapGiven_;
  // Pool entries written after each step, in their order, and whether the entry is layered.
  std::vector<std::pair<int, bool>> stepOutputs_;
  bool runoffStepPrepared_ = false;

  // unsatzon_setup.cpp
  void construct();
  // The section's values, read once (UnsatSection), each part taken where the set-up comes to it.
  UnsatSection section_;
  void takeSectionLines();
  void readParameterBlockAndTail();
  void checkControlPoint() const;
  void lookUpInputGrids();
  void createStatistics(UnsatStatistic which);
  void buildOptionText();
  void writeControlPointHeaders() const;
  // A grid the module reads cell by cell, with what its cells must hold (33 when missing).
  FloatMatrix* requiredGrid(const std::string& name, const Holds& holds) const;
  // The same for a grid that may be absent: null then.
  FloatMatrix* optionalGrid(const std::string& name, const Holds& holds) const;
  FloatMatrix zeroGrid() const;
  int registerOwn(const std::string& fileName, FloatMatrix* grid, FloatMatrix3D* layered,
                  const std::string& internalName, int writeCode);
  int registerLine(UnsatGridLine line, FloatMatrix* grid, FloatMatrix3D* layered, const std::string& internalName);
  // unsatzon_initial_state.cpp
  void createStateGrids();
  void readStateGrids();
  void computeInitialState();
  void createOtherGrids();
  void computeDerivedGrids();
  void writeStartOfRunLines() const;
  void markGlacierSubbasins();
  const SoilType& soilOfCell(int row, int column) const;
  bool isModelCell(int row, int column) const { return zone_[row][column] != nodata; }
  float cellWeight(int row, int column) const;
  // Sub-basin row of a cell of the module's zone grid, by the ranking's code rule; 0 outside.
  int subbasinOfCell(int row, int column) const;
  FloatMatrix3D layeredZeroGrid() const;
  // A state stack of `maxLayers` layers read from its file line; its layers
  // 1..maxLayers of every model cell must hold what `holds` says (`name`: its pool name).
  void readStack(UnsatGridLine line, FloatMatrix3D& stack, const std::string& name, const Holds& holds);
  // The check of a layered grid read from `file`: as the pool checks a plain grid,
  // naming the layer too (25 for refused no-data, 10 for a value out of range).
  void checkStackCells(const std::string& file, const std::string& name, const FloatMatrix3D& stack,
                       const Holds& holds) const;
  // Stops with 26 and says what to do (`writeCode`) when the state grid `file` cannot be opened.
  void requireStateGrid(const std::string& file, const std::string& internalName, const char* writeCode) const;
  void requireStateGrid(UnsatGridLine line, const char* internalName) const;

  const IrrigationType* irrigationTable_ = nullptr;
  StatisticsRegistry* statisticsRegistry_ = nullptr;
  int statisticsCapacity_ = 0;
  bool constructed_ = false;

  SoilZones zones_;
  FloatMatrix zone_;  // the ranked cells of "zonegrid_soilmodel"; nodata elsewhere
  std::string zoneGridFileName_;

  std::array<StatisticsFile, static_cast<std::size_t>(UnsatStatistic::Count)> statistics_;
  std::array<GridLine, static_cast<std::size_t>(UnsatGridLine::Count)> gridLines_;
  std::array<std::string, 6> controlPointFiles_;

  // ---- control point (unsatzon_control_point.cpp) ----
public:
  // The control cell's records of one file, sized at set-up: the date and `width` values each.
  struct ControlPointBuffer {
    std::string path;
    int capacity = 0;
    int width = 0;
    int fill = 0;
    std::vector<std::int64_t> dates;  // year, month, day, hour per record
    std::vector<float> values;        // width per record
    // The values of the next record, dated; null when the buffer is full.
    float* append(const ModelDate& date);
  };
  // In the order of the section's file lines, which is also the order they are written in.
  enum ControlPointFile { kQBottom, kTheta, kHeads, kOtherData, kRootUptake, kInterflowLayers, kControlPointFileCount };
  // Bytes a block of control-point records may take.
  static constexpr int kControlPointBufferBytes = 262143;
  // Values of the other-data record (1..16).
  static constexpr int kOtherDataValues = 16;
  // Appends records 1..fill with the values first..last (at most the buffer's) to the file, then empties it;
  // 61 when the file cannot be opened or written (the records are kept).
  virtual void WriteControlPointBuffer(ControlPointBuffer& buffer, int first, int last);
  std::array<ControlPointBuffer, kControlPointFileCount> controlPointBuffers;

  // ---- tracers (unsatzon_tracers.cpp) ----
  // What the module keeps per tracer besides the base's TracerBlock (whose
  // concStorGrid is the 2D grid of the storage entry).
  struct SoilTracer {
    FloatMatrix3D storage;              // [row][column][layer 0..L]; 0 the surface store
    FloatMatrix concQD, concQI;         // "_CONC_QD_<t>_", "_CONC_QI_<t>_"
    FloatMatrix baseflowLoad;           // what left with the step's baseflow [conc * mm]
    int concQDEntry = 0, concQIEntry = 0;
    const FloatMatrix* siltingConcFlux = nullptr;
    // The surface water keeps its tracer here (a load tracer's load until the soil
    // takes it; silting-up's store, or surface routing's own without silting-up).
    FloatMatrix* surfaceLoad = nullptr;
    FloatMatrix* groundwaterConc = nullptr;  // the groundwater module's, with groundwater active
    AquiferTracerHandOver aquiferHandOver;   // the groundwater module's, with groundwater active
    bool load = true;                   // evaporating flag 0
    double maxConc = 0.0;
    double logDecay = 0.0;              // ln of the share left after one module step
    ControlPointBuffer controlPoint;
    std::vector<double> baseflowSum, baseflowWeight;  // per sub-basin 0..N, the step's
    // A tracer kept as a concentration leaves with the water that evaporates from
    // the pond and the layers or that the roots take: its mass of the step [conc * mm].
    FloatMatrix evaporated;
    // Without an aquifer the wells pump their sub-basin's baseflow: its
    // concentration in the last step, per sub-basin 0..N and in every model cell
    // ("concflux_tracer_<t>_wells", what irrigation prices their water at); the
    // step's sums of the wells' load and of the cells' weights, and the load the
    // baseflow still owes the wells (see wellTracerOwed).
    std::vector<double> wellPrice, wellLoad, cellWeights, wellLoadOwed;
    FloatMatrix wellPriceGrid;
    int wellPriceEntry = 0;
  };
  std::vector<SoilTracer> soilTracers;  // 1..T (element 0 unused)
  // Share of tracer t left after one of n sub-steps of the module step.
  double subStepDecay(int t, int n) const;

protected:
  void allocateControlPointBuffers();
  // Every buffer that is full goes to its file.
  void writeFullControlPointBuffers();
  // Every buffer to its file, in the order of the files.
  void flushControlPointBuffers();
  // The last value index that the file of buffer k is written with.
  // The value indexes that the file of buffer k is written with: 0..L for the root uptake.
  static int controlPointFirstValue(int k) { return k == kRootUptake ? 0 : 1; }
  int controlPointLastValue(int k) const { return k == kOtherData ? kOtherDataValues : maxLayers; }
  // The record of the control cell after its step (cell body; one thread, no allocation).
  void recordControlCell(int row, int column, const double* rootUptakeMm, const double* interflowRate,
                         double infiltration, double scale);
  // The step's layer values of the control cell (q_down, theta, hydraulic heads).
  void recordControlLayers();
  void writeEndOfRunLines() const;
  // With groundwater active: the "baseflow" grid at the end of the run, the groundwater
  // module's rate, written as mm per step where a later run reads its state from.
  void writeBaseflowState();
  // Water of the column of cell (row, column) [m]; its quotient over the model cells' weights [m^3/m^2].
  double cellColumnWater(int row, int column) const;
  double meanColumnWater() const;
  // The control cell's and the mean soil water into "modell.log"; pointWord and when
  // complete the lines ("for ", "start" at the start, "", "end" at the end).
  void appendSoilWaterLines(const char* pointWord, const char* when) const;

  // Input grids, looked up once.
  std::vector<FloatMatrix*> landuseGrids_, rootDepthGrids_, coverageGrids_;  // 1..V
  std::vector<FloatMatrix*> potTranspirationGrids_, realTranspirationGrids_;  // 0..V
  FloatMatrix* potentialEvaporation_ = nullptr;
  FloatMatrix* realEvaporation_ = nullptr;
  FloatMatrix* slopeAngle_ = nullptr;
  FloatMatrix* soilTypes_ = nullptr;
  FloatMatrix* waterInput_ = nullptr;
  FloatMatrix* maxPondingStorage_ = nullptr;
  FloatMatrix* drainageDepth_ = nullptr;
  FloatMatrix* drainageDistance_ = nullptr;
  FloatMatrix* clayDepth_ = nullptr;
  FloatMatrix* irrigationCodes_ = nullptr;
  FloatMatrix* snowStorage_ = nullptr;
  FloatMatrix* flowTimes_ = nullptr;
  std::string flowTimesFile_;  // the file "flow_times" came from, for the messages of its zones
  FloatMatrix* siltingUpWater_ = nullptr;
  FloatMatrix* iceFirn_ = nullptr;
  FloatMatrix* elevation_ = nullptr;
  FloatMatrix* lakeCodes_ = nullptr;
  const FloatMatrix* gwStorageCoefficient_ = nullptr;
  const FloatMatrix* aquiferThickness_ = nullptr;
  // River grids of the coupling set-up ("river_depth", "river_width", "river_links", "kolmation").
  const FloatMatrix* riverDepth_ = nullptr;
  const FloatMatrix* riverWidth_ = nullptr;
  const FloatMatrix* riverLinks_ = nullptr;
  const FloatMatrix* colmation_ = nullptr;

  double* kelsqd = nullptr;
  double* kelsqi = nullptr;
  RiverflowRecord* riverflowTable = nullptr;
  std::vector<RiverflowRecord> riverflow_;  // storage of riverflowTable, rows 0..N
  // Re-infiltration: every river cell of a channel may take an equal share of the
  // channel's discharge, so that what a cell takes does not depend on the cells that
  // other threads computed first; the cells' takes [m3/s] are summed after the step.
  struct LinkedRiverCell {
    int row, column, subbasin;
  };
  std::vector<LinkedRiverCell> riverCells_;      // row-major
  std::vector<double> riverCellShare_;     // per sub-basin 0..N: 1 / its river cells
  std::vector<double> riverTaken_;         // per raster cell, (nrows + 1) x (ncols + 1): mean over the step [m3/s]
  // Every layer's water content 0..maxLayers as the column left it, row by row
  // from row 1 and column 1, a cell's layers side by side (no-data outside the
  // model): the store the column goes on from, and the state set's array as it
  // is. "theta" is its float copy, which the other modules and the outputs
  // read; a layer whose float another writer changed (a lake filled, an
  // external table, a state read) goes on from that float.
  std::vector<double> thetaExact_;
  void sizeExactLayers();
  // The cell's layers, each float layer another writer changed taken from "theta".
  double* exactLayers(int row, int column);
  void writeExactLayers();
  void readExactLayers();
  std::size_t exactIndex(int row, int column) const {
    return (static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(ncols) + static_cast<std::size_t>(column - 1)) *
           static_cast<std::size_t>(maxLayers + 1);
  }
  std::string storageFileName;
  std::string stateFileTarget;
  bool stateBlockLost = false;
};

}  // namespace tarnu
