// Cell-to-cell overland flow, section "[SurfaceRoutingModel]".
//
// The direct flow that the unsaturated zone formed in a cell runs over the
// elevation model from cell to cell until it reaches a river cell; what
// reached the rivers and the cells' interflow are delayed in flow-travel-time
// zones and single linear storages per sub-basin, and the module's total
// runoff Qg = QDd + QIi + QBb replaces the unsaturated zone's for routing.
// The cells exchange m3; a cell's depth changes by them over its own area,
// "RelCellArea" times the cell size squared, so a cell that is not square
// neither makes nor loses water.
//
// Reads:    [elevation_model] [m], "landuse"k, "vegetation_coverage_degree"k
//           (k = 1..L), "soil_types", "SurfStorSiltingUp" [mm] (written: the
//           water on the way), "directflow" and "interflow" [mm per step]
//           (written), "river_depth", "river_width", "river_links", "flow_times"
//           (travel-time zone numbers, converted by the unsaturated zone);
//           handed over: the unsaturated zone's QBb and kelsqd, kelsqi [min].
// Provides: "SurfaceRoutingVelocity" (value 0 the main direction, 1..8 the
//           velocities [m/s], 9 the water surface [m]), "SurfaceRoutingFluxes"
//           (0 the main direction's and 1..8 the discharges [m3/s]),
//           "SurfaceRoutingWeights" (1..8 the outflow shares, 0 the stable ones),
//           "SurfaceRoutingTotalInput" [m]; when not in the pool already
//           "Plancurvature" [1/m], "SurfaceRoutingQIn", "SurfaceRoutingQOut",
//           "CriticalShearStress" [N/m2]; the table Qg.
// Statistics: "Direct_Discharge_Surface_Routing", "Interflow_Surface_Routing",
//           "Baseflow_Surface_Routing", "Total_Runoff_Surface_Routing".
//
// It needs the unsaturated zone: without its grids it stops at set-up (33).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "framework/hydro_types.h"
#include "framework/subbasin_runs.h"
#include "framework/teilmodellklasse.h"
#include "runoff/surfrout_flow.h"
#include "runoff/surfrout_velocity.h"

namespace tarnu {

// Codes of the travel-time zones: a sub-basin without any, its first zone empty.
inline constexpr int kErrSurfaceZonesMissing = 6;
inline constexpr int kErrSurfaceFirstZoneEmpty = 61;
// The runoff tables asked for before the tracer set-up made them.
inline constexpr int kErrSurfaceQgMissing = 57;
// Values per cell of the velocity, fluxes and weights stacks (0..9).
inline constexpr int kStackValues = 10;

// A travel-time zone of a cell from the "flow_times" value: a travel time
// of 0 arrives in the step, so it counts in zone 1.
int surfaceTravelTimeZone(float flowTimesValue);

// A stack of ten values per cell, registered as a layered grid with a plain grid that stays 0.
struct RoutingStack {
  FloatMatrix3D values;  // [row][column][0..9]
  FloatMatrix plain;
  int entry = 0;
};

// A plain grid taken from the pool when there, else created and owned.
struct SharedGrid {
  FloatMatrix own;
  FloatMatrix* grid = nullptr;
  int entry = 0;
  bool owned = false;
};

class surfaceroutingclass : public teilmodellklasse {
public:
  // The options of the module's section, with their values.
  static const OptionTable& options();
  // The values it reads from its section, each with its place there.
  static const DeclarationTable& declarations();
  explicit surfaceroutingclass(const ModuleContext& ctx);

  void ReleaseMemory() override;
  void InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                   int capacity) override;
  void ReleaseTracers() override;
  void RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) override;
  // The grids may have changed since the last step (read again from files):
  // the next step takes the fixed shares and the elevation range afresh.
  void GridsReadAgain() {
    terrainSharesKnown_ = false;
    elevations_.known = false;
  }
  virtual void InitFlowTravelTimes();
  void FlushBuffers() override;
  virtual DischargeTable* GetQg();
  virtual void SetQBb(DischargeTable* table) { if (active) QBb = table; }
  virtual void SetQI(DischargeTable* table) { if (active) externalQI = table; }
  virtual void SetQD(DischargeTable* table) { if (active) externalQD = table; }
  virtual void SetKelsqd(double* constants) { if (active) kelsqd = constants; }
  virtual void SetKelsqi(double* constants) { if (active) kelsqi = constants; }
  // The travel-time zones with the water in them and the outflows of the two
  // linear storages as the block "[SurfaceRoutingModel]" of the state file; a
  // state file without the block leaves them empty, as the set-up made them.
  virtual void WriteStateBlock(std::FILE* f);
  virtual void ReadStateBlock(std::FILE* f);
  // Glacier sub-basins drain through the snow module's glacier stores, not over the
  // cells: their total runoff (every row) is taken from this table, the unsaturated
  // zone's, where the snow module writes it. flags: 1 for a glacier sub-basin, rows 0..N.
  // A glacier cell (of iceFirn, any value but no-data) has no soil to take the water
  // that runs onto it: it hands that water to its sub-basin's runoff, as a river cell does.
  void SetGlacierRunoff(const DischargeTable* table, const std::vector<int>* flags,
                        const FloatMatrix* iceFirn = nullptr) {
    if (!active) return;
    glacierQg = table;
    glacierSubbasins = flags;
    glacierCells = iceFirn;
  }
  bool takesGlacierRunoff(std::size_t j) const {
    return glacierQg != nullptr && glacierSubbasins != nullptr && j < glacierSubbasins->size() &&
           (*glacierSubbasins)[j] != 0;
  }
  // The mean of the valid neighbours of a cell of the grid; none: the cell keeps its value.
  virtual void FillNodataCell(int r, int c, FloatMatrix& grid);
  // "Plancurvature" from the elevation model; the border and holes filled from their neighbours.
  virtual void CalcPlanCurvature();
  // Cell type (river, interior, edge), slope and aspect of a cell for the current water surface.
  virtual void CalcSlopeAspect(int r, int c, double& slope, double& aspect, int& type, int pass);
  // The cell's outflow shares, stable count, main direction and water-surface elevation.
  virtual void CalcFlowWeights(int r, int c, int& type, int pass, double slope, double aspect);
  // Velocities and discharges of the cell towards its eight neighbours.
  virtual void CalcVelocities(int r, int c, int pass);
  // Strickler value of land use u [m^(1/3)/s]; always finite and positive.
  virtual double CalcFriction(int r, int c, int u, int cultivation, double v, double R, double cover, double s);
  // Shortest time the water of a cell needs to cross one cell [s]; 1e36 when nothing moves.
  float cellCrossingTime(int r, int c) const;
  // Inflow, outflow and tracer mass of one cell over a pass of w seconds.
  virtual void MoveCellFluxes(int r, int c, int pass, double w);

  // Settings.
  int flowpathMethod = 1;  // 1-4: 2 and 4 one direction, 3 and 4 on the water surface; others are refused (17)
  ModuleStatistic QDSR, QISR, QBSR, QGSR;
  std::string velocityStackFile, fluxesStackFile;
  int velocityWriteCode = 0, fluxesWriteCode = 0;
  VelocitySettings velocity;
  double minSubStep = 0.0;  // [s]
  double maxSubStep = 0.0;  // [s]

  // Pool grids.
  const FloatMatrix* dem = nullptr;
  std::vector<const FloatMatrix*> landuseGrids, coverGrids;  // 1..L
  const FloatMatrix* soilTypes = nullptr;
  FloatMatrix* surfaceStorage = nullptr;
  FloatMatrix* directflow = nullptr;
  FloatMatrix* interflow = nullptr;
  const FloatMatrix* riverDepth = nullptr;
  const FloatMatrix* riverWidth = nullptr;
  const FloatMatrix* riverLinks = nullptr;
  const FloatMatrix* flowTimes = nullptr;
  int flowTimesEntry = 0;

  // Grids of the module.
  RoutingStack velocityStack, fluxesStack, weightsStack;
  ModuleGrid totalInput;
  SharedGrid planCurvature, qIn, qOut, criticalShear;

  // Runoff tables [tracer 0..T][sub-basin 0..N] and the travel-time zones.
  DischargeTable QD, QI, QDd, QIi, Qg;
  DischargeTable* QBb = nullptr;
  DischargeTable* externalQD = nullptr;
  DischargeTable* externalQI = nullptr;
  const DischargeTable* glacierQg = nullptr;
  const std::vector<int>* glacierSubbasins = nullptr;
  const FloatMatrix* glacierCells = nullptr;
  // Of the step, per sub-basin 1..N: the surface water its glacier cells took, weighted
  // by cell [mm], and per tracer 1..T its mass; the weight of all its cells.
  std::vector<double> glacierSurfaceWater_, subbasinWeight_;
  std::vector<std::vector<double>> glacierSurfaceMass_;
  // The cells gatherZones visits, by sub-basin; built at its first call.
  SubbasinRuns gatheredCells_;
  double* kelsqd = nullptr;
  double* kelsqi = nullptr;
  std::vector<float> maxzeit;  // 1..N
  FlowTimeZones zoneFZT_QD, zoneFZT_QI;
  // What a radioactive tracer lost in the step in the zones and the linear
  // storages of sub-basin j [tracer 0..T][sub-basin 0..N], in the storages'
  // units (mm per step times concentration); empty rows for the others.
  std::vector<std::vector<double>> runoffDecayed;
  // Water sent off the grid or out of the model area in the last step [m3].
  double lostWater = 0.0;
  // Passes (sub-steps) and sub-step of the last step; of its passes, those that
  // computed velocities and the moves of water they came to.
  int lastPassCount = 0;
  int lastVelocityPasses = 0;
  int lastMovePasses = 0;
  double lastSubStep = 0.0;  // [s]

  // Tracers 1..T: the direct-flow and interflow concentrations and the silting-up storage.
  std::vector<FloatMatrix*> directflowConc, interflowConc, siltingUpConc;
  std::vector<ModuleGrid> ownSiltingUpConc;
  bool allSiltingUpTracerGridsFound = true;

protected:
  // The shares take the water surface (methods 3 and 4), so they may change from
  // pass to pass; else the velocities of a step's first pass hold for all of it.
  virtual bool sharesFollowTheWater() const;

private:
  // surfrout_state.cpp: the zones block and the velocities block.
  void writeZonesBlock(std::FILE* f) const;
  void readZonesBlock(std::FILE* f);
  void writeVelocityBlock();
  void readVelocityBlock(std::FILE* f);
  // The block of the release before the state's arrays.
  void readVelocityText(std::FILE* f);
  void readSection();
  void takeGrids();
  void createGrids();
  void makeStack(RoutingStack& s, const std::string& fileName, const std::string& internalName, int writeCode,
                 int nodataValues);
  void shareGrid(SharedGrid& g, const std::string& internalName, const Holds& holds, float value, bool nodataOutside);
  void createTables();
  void createTracerGrids();
  // body(r, c) for every model cell, in parallel over rows; a thrown code comes back after the loop.
  template <class Body>
  void cellRows(Body&& body);
  // body(r, c) for the model cells of the columns columns(r) of every row, in parallel over rows.
  template <class Columns, class Body>
  void rowsOf(Columns&& columns, Body& body);
  // Bit k - 1 set: neighbour k of the cell takes part in the model and sends
  // towards it; in receiving: neighbour k takes part (receives what is sent its way).
  std::uint8_t inflowWaysOf(int r, int c, std::uint8_t& receiving) const;
  bool takesPartInPasses(int r, int c, std::uint8_t inflowWays) const;
  // Shares, velocities and discharges of every cell; with clipLength > 0 also what
  // each cell can send in a pass of that length [s].
  void velocityRows(int pass, double clipLength);
  // Type, slope, aspect, shares, velocities and discharges of one cell.
  void velocityCell(int r, int c, int pass);
  void cellClip(int r, int c, double w);
  void markLaterPass(int r, int c, float storage);
  void clipRows(double w, bool laterPass);
  void moveRows(int pass, double w);
  // The passes of a step with fixed shares and tracers, of the lengths
  // passLengths_ [s], over the cells laid out by layOutFixedSharePasses, which
  // also gives the others what a pass would leave in them.
  void layOutFixedSharePasses();
  void fixedSharePasses();
  // One row of such a pass; kTracers: the tracer count when fixed at compile time, else 0.
  template <int kTracers>
  void fixedSharePassRow(int r, double w, double nextLength, bool laterPass, int from, int to);
  // Pass p of row r, once the rows next to it have done pass p - 1.
  void fixedSharePassOfRow(int r, int p);
  // The first row of band b of bands: the bands share the passes' work alike.
  int fixedSharePassBandStart(int b, int bands) const;
  // The passes of a step whose shares follow the water surface, of the
  // lengths passLengths_ [s], after the velocities of the first: each pass a
  // row's velocities and clip, its moves and (with tracers, after every move
  // around) its storage updates, in waves over bands of rows.
  void waterFollowingPasses();
  // Stage `stage` of pass p over the model cells of row r.
  void waterFollowingStage(int r, int p, int stage);
  // The first row of band b of bands, the bands alike in model columns.
  int rowBandStart(int b, int bands) const;
  void routePasses(double stepSeconds, double w);
  void takeNewWater();
  // The land-use classes' values at the step's date that serve all their cells.
  void classValuesOfStep(int layers);
  // The lowest and highest elevation of the model cells [m]; false where one is not finite.
  bool elevationRange(float& low, float& high) const;
  void gatherZones();
  void advanceZones();
  // Zone sums a radioactive tracer lost in the step [tracer][sub-basin].
  std::vector<std::vector<double>> zoneDecayed_;
  void decayZoneContents(bool carried);
  void formRunoff();
  void formTracerRunoff(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year);
  void cellStorageUpdate(int r, int c);
  Neighbourhood neighbourhoodOf(int r, int c) const;
  // The height h[k] of neighbourhoodOf alone [m] (k = 0: the cell's own).
  float heightAround(int r, int c, int k) const;
  // The heights around a cell, looked up at the first need only: the three
  // steps of a velocity pass read the same ones (none of them writes what
  // they are made of), and a dry or river cell may need none.
  class LazyNeighbourhood {
  public:
    LazyNeighbourhood(const surfaceroutingclass& m, int r, int c) : m_(m), r_(r), c_(c) {}
    const Neighbourhood& get() {
      if (!known_) {
        n_ = m_.neighbourhoodOf(r_, c_);
        known_ = true;
      }
      return n_;
    }
    // One of the heights, without looking up the others where they are not known yet.
    float height(int k) const { return known_ ? n_.h[k] : m_.heightAround(r_, c_, k); }

  private:
    const surfaceroutingclass& m_;
    int r_, c_;
    bool known_ = false;
    Neighbourhood n_;
  };
  void slopeAspectOf(int r, int c, double& slope, double& aspect, int& type, LazyNeighbourhood& n);
  void flowWeightsOf(int r, int c, int& type, int pass, double slope, double aspect, LazyNeighbourhood& n);
  void velocitiesOf(int r, int c, int pass, LazyNeighbourhood& n);
  FrictionCell frictionCellOf(int r, int c) const;
  bool isRiverCell(int r, int c) const { return (*riverWidth)[r][c] > 0.0f && (*riverDepth)[r][c] > 0.0f; }
  bool isGlacierCell(int r, int c) const {
    return glacierCells != nullptr && static_cast<int>((*glacierCells)[r][c]) != static_cast<int>(nodata);
  }
  // The surface water the glacier cells of sub-basin j took in the step [mm over the sub-basin].
  double glacierSurfaceRunoff(std::size_t j) const {
    return j < subbasinWeight_.size() && subbasinWeight_[j] > 0.0 ? glacierSurfaceWater_[j] / subbasinWeight_[j] : 0.0;
  }
  // The total runoff of glacier sub-basin j: the snow module's glacier stores
  // and the surface water its glacier cells took [mm per step]; and tracer t's
  // concentration in it.
  float glacierRunoff(std::size_t j) const;
  float glacierRunoffConc(int t, std::size_t j) const;
  // River and glacier cells take the surface water that reaches them out of the surface.
  bool takesSurfaceWater(int r, int c) const { return isRiverCell(r, c) || isGlacierCell(r, c); }
  bool isModelCell(int r, int c) const { return (*zoneGrid)[r][c] != nodata; }
  // A cell inside the grid and the model area, which takes the water sent its way.
  bool receives(int r, int c) const;
  int subbasinOf(int r, int c) const { return zoneCodeIndex[static_cast<int>((*zoneGrid)[r][c])]; }
  double cellWeight(int r, int c) const {
    return relCellArea != nullptr ? static_cast<double>((*relCellArea)[r][c]) : 1.0;
  }
  // The cell's area [m2]: what it sends and receives in m3 changes its depth by that over it.
  double cellArea(int r, int c) const { return static_cast<double>(cellSize) * cellSize * cellWeight(r, c); }

  StatisticsRegistry* statisticsRegistry_ = nullptr;
  int statisticsCapacity_ = 0;
  // Scratch of the step, allocated at set-up: the land use's residue cover [-] and
  // stem diameter [m] of the step, the share of its discharges a cell can send in a pass [-].
  FloatMatrix residueCover_, stemDiameter_, outflowShare_;
  // A land-use class's residue cover [-] and stem diameter [m] at the step's
  // date, where the class gives every cell one value and no cell's look-up can
  // fail; other classes look them up cell by cell.
  struct ClassDateValues {
    bool coverAlike = false, stemAlike = false;
    float cover = 0.0f, stem = 0.0f;
  };
  std::vector<ClassDateValues> classValues_;  // [class 1..]
  // The model cells' elevation range, formed at the first step that needs it.
  struct ElevationRange {
    bool known = false, finite = false;
    float low = 0.0f, high = 0.0f;
  };
  ElevationRange elevations_;
  std::vector<double> lostByRow_;  // [m3] per row of a pass
  std::vector<float> crossingByRow_;  // [s] shortest crossing time per row of the first pass
  // With fixed shares and tracers, the cells that take part in the passes, laid
  // out once a step in raster order: what each receives from whom (the senders
  // in the direction order of the sums) and the values the passes change, the
  // shares and concentrations twice (the start of a pass, which the neighbours
  // read, and its end). No throw leaves these passes.
  struct FixedSharePasses {
    std::vector<int> rowStart;         // [row 1..nrows+1] the row's first cell
    std::vector<int> column;           // per cell
    std::vector<int> inflowStart;      // per cell and one more: its first inflow
    std::vector<int> sender;           // per inflow: the sending cell
    std::vector<float> discharge;      // per inflow: the sender's discharge this way [m3/s]
    std::vector<double> outflowSum;    // per cell: the sum of its discharges > 0 [m3/s]
    std::vector<std::uint8_t> kind;    // per cell: the bits below
    std::vector<std::uint8_t> lostWays;  // per cell: bit k - 1, direction k sends off the model area
    std::vector<float> storage;        // S [mm]
    std::vector<float> share[2];       // [-]
    std::vector<float> conc[2];        // [cell * T + t - 1]
    std::vector<int> inflowsBeforeRow;  // [row 1..nrows+1] the inflows of the rows before
    std::vector<int> cellAt;           // [r * (ncols + 2) + c] the cell's place in its row, -1: no part
    // [r * (ncols + 2) + c] bit k - 1: the neighbour k sends this way; bit k + 7: it receives
    std::vector<std::uint16_t> inflowWays;
    // [row 0..nrows+1] the passes done in the row, which the threads of the
    // passes share; rows 0 and nrows + 1 stand for every pass done.
    std::unique_ptr<std::atomic<int>[]> passesDone;
  };
  FixedSharePasses fixed_;
  std::vector<double> passLengths_;  // [s] the passes of the step
  // With fixed shares: the stacks hold every cell's shares and main direction
  // from an earlier step's first pass, which the terrain alone decides.
  bool terrainSharesKnown_ = false;
  float firstPassCrossingTime() const;
  int stepDay_ = 0, stepMonth_ = 0, stepYear_ = 0;
};

}  // namespace tarnu
