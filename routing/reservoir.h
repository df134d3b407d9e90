// SP_class: a reservoir at the outlet of a routing element (an SP entry of
// its routing description), and, with the lake model on, the lake whose
// water lies in the ponding storage of its cells.
//
// Entry: SP <code> (file = <balance file> V0 = <volume [m3]> C0 = <c1> .. <c9>)
// Rule table: section "[abstraction_rule_reservoir_<code>]" (rule_table.h),
// outflow [m3/s] against volume [m3] and day of the year.
// Writes: the balance file (header at set-up, one row per regular step,
// buffered); for a lake the level-volume table "W_V_Table_<code>.dat".
// Lake grids (pool entries linked by the element): "lake_codes",
// ponding storage [mm], "max_ponding_storage" [mm], "zonegrid_soilmodel",
// "[elevation_model]" [m a.s.l.], real transpiration of layer 1 [mm/step],
// "q_down" layer 1 [m/s] and "baseflow" [m/s] (both may be absent), the
// water input [mm/step], and per tracer the soil's layered tracer storage,
// whose layer 0, the surface store, holds the tracer of the pond's water (a
// load [concentration * mm] or a concentration, as the soil keeps the tracer).
// The lake reads and rewrites the ponding storage and those surface stores,
// carrying the tracer mass it collects and takes in.
//
// Failures: 35 an entry without "file =", "V0 =" or "C0 ="; 17 a V0 below 0
// or a V0 or C0 that is no finite number (as the state reader refuses); 37 a balance
// file that cannot be created; 61 one that cannot be appended to; 213 lake
// cells whose DEM + maximum ponding differ by more than 0.01 m; 224 a lake
// with a cell outside the element's sub-basin or without any cell; 225 a
// level table that cannot be written; 34 and 17 from the rule table.
#pragma once

#include <cstdio>
#include <iosfwd>
#include <string>
#include <vector>

#include "control/tracer_info.h"
#include "framework/dates.h"
#include "framework/gridpool.h"
#include "framework/hydro_types.h"
#include "framework/types.h"
#include "routing/row_buffer.h"
#include "routing/rule_table.h"

namespace tarnu {

inline constexpr int kErrReservoirEntry = 35;
inline constexpr int kErrReservoirFile = 37;
inline constexpr int kErrLakeAltitude = 213;
inline constexpr int kErrLakeSubbasin = 224;
inline constexpr int kErrLakeTable = 225;

// Values of a balance row after the date: W, A, V, nine terms in three forms, then T concentrations.
inline constexpr int kBalanceValuesBeforeTracers = 30;

// Level steps of a lake's level-volume table below its top: 1 cm over the
// top 4 m, 2 cm over the next 10 m, 5 cm below. depth [m]. A table holds at
// least two levels, so that a level look-up always has a pair.
struct LakeLevelSteps {
  int nTop = 0;
  int nMid = 0;
  int nLow = 0;
  double d1 = 0.0;  // [m] depth of the 1 cm part
  double d2 = 0.0;  // [m] depth of the 2 cm part
  int count() const { return nTop + nMid + nLow; }
};
LakeLevelSteps lakeLevelSteps(double depth);
// Levels of the table [m a.s.l.], descending from top [m a.s.l.].
std::vector<double> lakeLevels(double top, const LakeLevelSteps& steps);

// Linear interpolation in a table whose `from` column descends (a lake's
// levels or volumes): the end pairs are extrapolated; equal neighbours give
// the upper entry.
double interpolateDescending(double x, const std::vector<double>& from, const std::vector<double>& to);

// Concentration of a mixture of amounts wa and wb at a and b; 0 when |wa| + |wb| is 0.
double weightedMean(double a, double b, double wa, double wb);

// Tracer mass [concentration * m3] of a lake cell of area [m2] whose pond holds
// pondMm [mm] and whose surface store holds `store`: a load [concentration * mm]
// (load true), else the concentration of the pond's water (no mass without water).
double lakeCellTracerMass(bool load, double store, double pondMm, double area);

// Share of a radioactive tracer left after one step of dt [min], half-life
// halfTime [d]; 0 when the half-life is not positive.
double reservoirDecayFactor(double halfTime, double dt);

// Everything a reservoir receives from its element.
struct ReservoirContext {
  std::ostream* out = nullptr;
  std::string controlFilePath;  // named in the messages of the description's values
  const TracerInfo* tracers = nullptr;  // 1..T
  int tracerCount = 0;
  int tgCode = 0;
  GridPool* gridPool = nullptr;
  double xll = 0.0;
  double yll = 0.0;
  double cellSize = 0.0;  // [m]
  // "RelCellArea": each cell's area over cellSize^2 [-]; null: every cell is cellSize^2.
  const FloatMatrix* relCellArea = nullptr;
  double nodata = 0.0;
  const std::int32_t* zoneCodeIndex = nullptr;
  const ColumnRange* validColumnRange = nullptr;  // [row 1..nrows]
  int subbasinCount = 0;
  int maxZoneCode = 0;
  int ncols = 0;
  int nrows = 0;
  int lakeFlag = 0;
};

// Pool entries of the grids a lake works on (0: none), linked by its element.
struct LakeGridLinks {
  int lakeCodes = 0;
  int pondingStorage = 0;
  int maxPondingStorage = 0;
  int zoneGridSoilModel = 0;
  int elevationModel = 0;
  int realTranspiration = 0;
  int qDown = 0;
  int baseflow = 0;
  int waterInput = 0;  // throughfall0, snowcover_outflow or precipitation
  int readGrids = 0;
  std::vector<int> tracerStorage;  // [tracer 1..T]
};

// One balance term in its three forms.
struct BalanceTerm {
  double m3 = 0.0;
  double mm = 0.0;
  double m3s = 0.0;
};

class SP_class {
public:
  SP_class() = default;
  virtual ~SP_class() = default;

  virtual void WriteBufferedRows(int flag);
  virtual void AppendOutputRow(int year, int month, int day, int hour);
  // Reads the entry text after "SP" and the code.
  virtual void ParseDescription(std::FILE* controlFile, int code, const std::string& text);
  virtual void ReadRuleTable(std::FILE* controlFile);
  virtual void Setup(const ReservoirContext& ctx, const LakeGridLinks& grids);
  virtual void InitLake();
  virtual double WaterLevelFromVolume(double volume) const;
  virtual double VolumeFromWaterLevel(double level) const;
  // Water of the lake cells [m3] into S[0] and the concentrations of their
  // tracer mass in it into S[1..T] (0 without water); returns S[0].
  virtual double CollectLakeStorage(std::vector<double>& S) const;
  virtual double RuleOutflow(int year, int month, int day, int hour, double inflow, double dtMinutes);
  // Levels the lake at the level of `volume` [m3]; its cells take the tracer
  // mass volume * reservoirState[k] (levelLake).
  virtual void DistributeLakeLevel(double volume);
  virtual void InitVolumeFromLake();
  virtual void WriteHeader();
  // One step: inflow[0] [m3/s], inflow concentrations from routedTable at
  // the element's column; irrigation and abstraction [m3] of the step.
  virtual void ReservoirStep(const DischargeTable& routedTable, const float* inflow, int year, int month, int day,
                             int hour, double dtMinutes, double irrigation, double abstraction);
  virtual double CalcWeightedMean(double a, double b, double wa, double wb) const {
    return weightedMean(a, b, wa, wb);
  }

  double volume() const { return reservoirState[0]; }

  int monthDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int spCode = 0;
  std::string balanceFile;
  std::vector<double> reservoirState;  // [0] V [m3], [1..T] concentrations
  std::vector<double> previousState;
  std::vector<double> lakeState;
  double outflow = 0.0;  // [m3/s]
  ModelDate ruleDate;
  RuleTable rules;
  double capacity = 0.0;  // [m3]

  BalanceTerm Qin, Qout, Irrig, QGW, ETR, PREC, dV, Abstr, Err;
  double A = 0.0;  // [m2] area of the lake cells holding water

  // Lake: cells (row, column) in row order with their areas [m2], bounding box,
  // level-volume table. Every depth [mm] of a cell becomes m3 over its own area.
  std::vector<std::pair<int, int>> lakeCells;
  std::vector<double> lakeCellArea;
  int minRow = 0, maxRow = 0, minCol = 0, maxCol = 0;
  std::vector<double> lakeLevel;   // [m a.s.l.] descending
  std::vector<double> lakeVolume;  // [m3]
  // [1..T] tracer mass the last step left in the lake's cells beyond what it
  // collected of them [concentration * m3]: what it took in from routing less
  // its release, irrigation, abstraction and decay.
  std::vector<double> lakeTracerFromRouting;
  // [1..T] tracer mass that decayed in the last step [concentration * m3]
  // (for a lake part of lakeTracerFromRouting).
  std::vector<double> tracerDecayed;

protected:
  std::ostream& console() const { return *ctx_.out; }
  FloatMatrix& grid(int entry) const { return *(*ctx_.gridPool)[entry].grid; }
  // Value of layer 1 of a layered pool grid (or of its flat grid).
  float layerOne(int entry, int r, int c) const;
  // The surface store of tracer k of cell (r, c): layer 0 of the soil's
  // layered tracer storage (or its flat grid).
  float& surfaceStore(int k, int r, int c) const;
  bool loadTracer(int k) const { return ctx_.tracers[k].evaporating == 0; }
  // The water of the lake's wet cells into S[0] [m3], the tracer mass of all
  // its cells into S[1..T] [concentration * m3] (a load left on a dry cell counts).
  double sumLakeCells(std::vector<double>& S) const;
  // Levels the lake at the level of v [m3]; its cells take the tracer mass
  // mass[1..T] [concentration * m3]: the wet ones in proportion to their water,
  // or, with none wet, a load spread over the floor by area.
  void levelLake(double v, const std::vector<double>& mass);
  // S[0] := sums[0], S[k] := sums[k] / sums[0] (0 without water); S may be sums.
  void concentrationsOf(const std::vector<double>& sums, std::vector<double>& S) const;
  // Area of cell (r, c) [m2].
  double cellArea(int r, int c) const;
  // Unit forms of a term from its volume [m3].
  void completeTerm(BalanceTerm& term, double dtMinutes) const;

  ReservoirContext ctx_;
  LakeGridLinks grids_;
  BufferedRows rows_;
  std::vector<double> rowValues_;  // scratch of one balance row
  std::vector<double> collected_;  // [0..T] what the step collected of the cells: water [m3], tracer mass
  std::vector<double> cellsNow_;   // [0..T] the same at the end of the step
  std::vector<double> lakeMass_;   // [0..T] the volume [m3] and tracer mass the cells are given
  bool described_ = false;
};

}  // namespace tarnu
