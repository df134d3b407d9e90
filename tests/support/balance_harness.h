// The basin balance harness: the application run step by step with every
// store and flux of water and tracer booked, the run's report, and the edits
// of the examples' control files the balance layouts share. Water:
// precipitation + every inflow from outside = real evapotranspiration +
// outlet + every loss + the change of every store. Tracer: what reaches the
// land from above and flows in from outside = what leaves (outlet,
// abstractions, the aquifer's boundaries, decay) + the change of every store
// it sits in.
//
// The application's step observer reads the fluxes after every step. Each
// store and each flux is one function returning mm over the basin (mass over
// the basin for a tracer, its cells weighted by their areas); the tables
// kStores and kFluxes list them with the side they belong to (land surface,
// groundwater, routing) or, for a flux, the sides it links, so that each side
// is balanced on its own too. The tracer is balanced over the whole basin.
//
// balance_books.cpp: the stores and fluxes; balance_run.cpp: the run, its
// report and its checks; balance_edits.cpp: the layouts' control edits;
// balance_options.cpp: how the built application shows an option on.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cmath>
#include <functional>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "app/basin_water_balance.h"
#include "app/modapuzr.h"
#include "support/test_support.h"

namespace tarnu::balance {

using App = ModellApplication;

// ---- The basin ----

// Whether a module was built and switched on.
template <class M>
bool on(const std::unique_ptr<M>& m) {
  return m && m->active > 0;
}

// Calls f(r, c) for every model cell of the unsaturated zone's grids.
template <class F>
void forEachCell(const App& a, F&& f) {
  const unsatzonmodellklasse& u = *a.unsatZone;
  for (int r = 1; r <= u.nrows; ++r) {
    const ColumnRange range = u.validColumnRange[r];
    for (int c = std::max(range.first, 1); c <= range.last; ++c)
      if ((*u.zoneGrid)[r][c] != u.nodata) f(r, c);
  }
}

// Index of cell (r, c) in a copy of a grid's rows 0..nrows, columns 0..ncols.
std::size_t cellIndex(const App& a, int r, int c);
// The pool's grid `name`; throws when it has none.
const FloatMatrix& poolGrid(const App& a, const char* name);
// Area of the basin [m2].
double basinArea(const App& a);
// Mean of a grid over the model cells [mm when the grid holds mm].
double basinMean(const App& a, const FloatMatrix& g);
// A volume [m3] in mm over the basin.
double mmOverBasin(const App& a, double cubicMetres);

// Sum of f(r, c) over the model cells, each by its area, over the basin's area:
// a value in mm per cell in mm over the basin.
template <class F>
double overCells(const App& a, F&& f) {
  const FloatMatrix& w = poolGrid(a, "RelCellArea");
  double sum = 0.0, n = 0.0;
  forEachCell(a, [&](int r, int c) {
    sum += w[r][c] * f(r, c);
    n += w[r][c];
  });
  return sum / n;
}

// Calls f for every reservoir of routing.
template <class F>
void forEachReservoir(const App& a, F&& f) {
  for (std::size_t e = 1; e < a.routing->elements.size(); ++e)
    for (std::size_t s = 1; s < a.routing->elements[e]->reservoirs.size(); ++s) f(*a.routing->elements[e]->reservoirs[s]);
}

// The glacier grid "ice_firn", null without glaciers; any value but no-data is glacier.
const FloatMatrix* glacierGrid(const App& a);
bool isGlacierCell(const App& a, const FloatMatrix* glacier, int r, int c);
bool isFixedHead(const GwLayer& g, float nodata, int r, int c);
// Index of cell (r, c) in the aquifer's padded head arrays.
std::size_t aquiferIndex(const gwflowclass& gw, int r, int c);

// Calls f(layer, r, c, padded index) for every model cell of every aquifer layer.
template <class F>
void forEachAquiferCell(const App& a, F&& f) {
  const gwflowclass& gw = *a.groundwater;
  for (int l = 1; l <= gw.layerCount; ++l)
    forEachCell(a, [&](int r, int c) { f(l, r, c, aquiferIndex(gw, r, c)); });
}

// ---- The books ----

// The three parts balanced on their own, and what lies beyond the basin.
enum class Side { Outside, Land, Groundwater, Routing };

struct Store {
  const char* name;
  double (*water)(const App&);
  Side side;
};

// What a flux needs of the step before: the solid snow and the stores at its end.
struct Before {
  std::vector<float> solidSnow;  // [cellIndex]
  std::vector<float> baseflow;   // [cellIndex] [m/s]
  std::vector<double> stores;
  std::vector<std::vector<double>> tracerStores;  // [tracer 1..T][kTracerStores]
  std::vector<double> channelDecayed;             // [tracer 0..T]: so far
  std::vector<double> unheld;                     // [tracer 0..T]: so far
  // [sub-basin 0..N][tracer 0..9] the concentrations the river records offer the soils
  std::vector<std::array<double, 10>> riverConc;
};

// A flux carries water from one side to another; Outside is beyond the basin.
struct Flux {
  const char* name;
  double (*amount)(const App&, const Before&);
  Side from, to;
};

struct TracerStore {
  const char* name;
  double (*mass)(const App&, int);
  bool routing = false;  // a store of the routing (else of the land surface or the aquifer)
};

// A tracer flux into the basin (+1) or out of it (-1); `within` marks a part
// of another flux, shown but not summed.
struct TracerFlux {
  const char* name;
  double (*mass)(const App&, int, const Before&);
  int sign;
  bool within;
  int routingSign = 0;  // how it enters the routing's own balance (+1 in, -1 out, 0 not)
};

// The stores of water [mm over the basin], the fluxes of a step [mm over the
// basin], the stores and fluxes of a tracer [mass over the basin].
extern const std::span<const Store> kStores;
extern const std::span<const Flux> kFluxes;
extern const std::span<const TracerStore> kTracerStores;
extern const std::span<const TracerFlux> kTracerFluxes;

std::size_t storeIndex(const char* name);

// Layers of any column outside [theta_res, theta_sat] (by more than the float
// rounding of the state grid), and by how much the worst one was. The top
// layer may dry below theta_res: roots and the soil evaporation take it down to 0.
struct LayerBounds {
  long long outside = 0;
  double worst = 0.0;
  int worstLayer = 0;
};

void checkLayerBounds(const App& a, LayerBounds& b);

// Residuals of each side [mm]: inflows - outflows - change of storage.
struct Residuals {
  double land = 0.0, groundwater = 0.0, routing = 0.0;
  double total() const { return land + groundwater + routing; }
  double& of(Side s) { return s == Side::Land ? land : s == Side::Groundwater ? groundwater : routing; }
};

Residuals residualsOf(const std::vector<double>& flux, const std::vector<double>& before,
                      const std::vector<double>& after);

// Negative (below -1e-9, float rounding around 0) and non-finite values of the
// tracer tables: every tracer grid of the pool, the soils' layered tracer
// stores, the runoff tables and routing's tables.
struct TracerValues {
  long long negative = 0, nonFinite = 0;
  double worst = 0.0;
  std::string first;  // where the first bad value was seen
};

void checkTracerValues(const App& a, int step, TracerValues& v);

// Beside the balance: the top aquifer layer as its solver holds it, and the soils' saturated layers.
struct TracerViews {
  double solverStart = 0.0, solverEnd = 0.0, saturatedStart = 0.0, saturatedEnd = 0.0;
};

// The top aquifer layer's tracer as its solver holds it, and the soils' saturated layers'.
double topLayerAsTheSolverHoldsIt(const App& a, int t);
double saturatedSoilTracer(const App& a, int t);

// Residual of tracer t [mass over the basin]: what came in less what left less
// the change of its stores; and what came in.
struct TracerResidual {
  double residual = 0.0, input = 0.0;
  double routing = 0.0;  // of the residual, the routing's: from the runoff handed to it on
};

TracerResidual tracerResidualOf(const std::vector<std::vector<double>>& flux,
                                const std::vector<std::vector<double>>& start,
                                const std::vector<std::vector<double>>& end, int t);

// Every store of water; every tracer's stores (tracer 1..T, row 0 empty).
std::vector<double> storesOf(const App& a);
std::vector<std::vector<double>> tracerStoresOf(const App& a);
// What the next step's fluxes need of this one's end.
void takeBefore(const App& a, Before& b);

// ---- The run ----

// After each step: [0][i] the routed discharge of sub-basin i in the unit of
// qgko.sta, [t][i] tracer t's routed concentration (i from 1).
using RoutedStep = std::vector<std::vector<double>>;
RoutedStep routedStepOf(const App& a);

struct Totals {
  std::vector<double> flux = std::vector<double>(std::size(kFluxes), 0.0);
  std::vector<double> storeStart, storeEnd;
  int steps = 0;
  Residuals worstStep;
  int worstLandStep = 0, worstGroundwaterStep = 0, worstRoutingStep = 0;
  LayerBounds layers;  // over every cell and step
  // Per tracer 1..T (row 0 unused): the fluxes in the order of kTracerFluxes and the stores'.
  std::vector<std::vector<double>> tracerFlux, tracerStart, tracerEnd;
  TracerValues tracerValues;  // over every tracer table and step
  // The tracers' residuals up to the last step with no bad value, and that step.
  std::vector<TracerResidual> tracerClean;
  int tracerCleanSteps = 0;
  std::vector<TracerViews> tracerViews;  // per tracer 1..T
  std::vector<std::vector<double>> stepFlux;  // every step's fluxes, in the order of kFluxes
  std::vector<std::vector<double>> stepStores;  // every step's stores at its end, in the order of kStores
  std::vector<RoutedStep> routed;               // every step's routed values
  // Per tracer 1..T: what the stores' mass implies to decay, each step's mean
  // mass of all stores times 1 - the step's factor.
  std::vector<double> impliedDecay;
  std::vector<std::vector<double>> impliedStoreDecay;  // the same per store, in the order of kTracerStores

  const double& fluxOf(const char* name) const {
    for (std::size_t i = 0; i < std::size(kFluxes); ++i)
      if (std::string(kFluxes[i].name) == name) return flux[i];
    throw std::runtime_error(std::string("no flux ") + name);
  }
  // Mean step of a flux, weighted by its amount [steps from the first, counted from 1].
  double centroidOf(const char* name) const {
    const std::size_t i = static_cast<std::size_t>(&fluxOf(name) - flux.data());
    double sum = 0.0, weighted = 0.0;
    for (std::size_t s = 0; s < stepFlux.size(); ++s) {
      sum += stepFlux[s][i];
      weighted += static_cast<double>(s + 1) * stepFlux[s][i];
    }
    return weighted / sum;
  }
  double changeOf(const char* name) const { return storeEnd[storeIndex(name)] - storeStart[storeIndex(name)]; }
};

// Runs the application to its end with the balance of every step, and of the run.
Totals runWithBalance(App& app, const std::ostringstream& out);
void report(const Totals& t, const Residuals& r);
TracerResidual tracerResidualOf(const Totals& tot, int t);
void reportTracers(const App& a, const Totals& t);

// Builds the application of `control` in the current folder.
std::unique_ptr<App> build(const char* control, std::ostringstream& out);
// The routed discharges of a qgko.sta table: its rows of numbers after the date.
std::vector<std::vector<double>> routedRows(const std::string& file);

// A balanced run of one of the examples.
struct BalancedRun {
  Totals t;
  Residuals r;
  double rain = 0.0;
  std::vector<TracerResidual> tracers;  // 1..T in order
  std::vector<std::string> tracerNames;
  std::vector<std::vector<double>> routed;  // the run's qgko.sta of the full example, when it writes one
  // The tracer tables the run wrote (title "tracer concentration"): their
  // count, the fewest rows of any, and the values that are no number or below 0.
  int tracerTables = 0;
  std::size_t fewestTracerRows = 0;
  int badTracerTableValues = 0;
  std::string firstBadTracerRow;
};

// Runs the control file `name` of the folder `dir` as it stands with the
// balance, after `check` of the built application.
BalancedRun runBalancedIn(const test::ScratchDir& dir, const char* name, const std::function<void(const App&)>& check);
// Copies the examples, lets `edit` change the control file `name` (its text and
// the scratch folder), checks the built application and runs it with the balance.
BalancedRun runBalanced(const char* scratch, const char* name,
                        const std::function<void(std::string&, const test::ScratchDir&)>& edit,
                        const std::function<void(const App&)>& check);
// The run as the other test files see it.
BasinBalance summaryOf(const BalancedRun& run);

// The water as expectBasinCloses holds it; no tracer table holds a negative
// value or one that is not a number in any step, and every tracer's mass
// closes within 1e-6 of what came in.
// `precipitation`: the water the tolerance is a share of, when not the run's
// own (a layout run in parts holds to the precipitation of the whole).
// `notHeld`: tracers (by name) whose books the harness does not keep whole for
// the layout yet; their residuals are printed, not held.
void expectCloses(const BalancedRun& b, double precipitation = 0.0, const std::vector<std::string>& notHeld = {});

// Runs `control` as the folder's full_basin.cntrl, every step's routed values.
std::vector<RoutedStep> runRoutedIn(const test::ScratchDir& dir, const std::string& control,
                                    const std::function<void(const App&)>& check);
// |got - want| over |want| (0 where both are 0).
double relativeDeparture(double got, double want);

// ---- The layouts' edits of the control text ----

// A plain substitution of the control text: `from`, found in it, becomes `to`.
struct TextEdit {
  std::string from, to;
};
// Applies each edit in turn, each to the first place its text stands (a test
// failure where it stands nowhere).
void applyEdits(std::string& control, const std::vector<TextEdit>& edits);

// Edits of a layout that write grids or tables of the scratch folder, or read the text they change.
using LayoutEdit = std::function<void(std::string&, const test::ScratchDir&)>;

// Writes a grid with the header of grid `from` and the value f(value, column
// from 0) for every cell that is not nodata.
template <class F>
void writeDerivedGrid(const std::string& from, const std::string& to, F&& f) {
  std::istringstream in(test::readFile(from));
  std::ostringstream out;
  std::string line;
  for (int k = 0; k < 6 && std::getline(in, line); ++k) out << line << "\n";
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string v;
    int c = 0;
    while (row >> v) {
      out << (c > 0 ? " " : "") << (v == "-9999" ? v : f(std::stod(v), c));
      ++c;
    }
    out << "\n";
  }
  test::writeFile(to, out.str());
}

// Rewrites the example's hourly station and regression tables as daily ones,
// stamped at the end of each day: sums for precipitation and global radiation,
// means for the other variables and for the regression parameters.
void writeDailyTables(const test::ScratchDir& dir);
// Every module of the full example at daily steps, routing in one
// sub-interval, the stations' tables made daily as for the daily basin example.
void useDailySteps(std::string& control, const test::ScratchDir& dir);
// A day of May as the example's control file writes it, in its column of 8.
std::string dayField(int day);
// Runs the full example with the program up to the end of `lastDay`, then
// sets `control` to go on from the next day with the soil's state grids and
// the state file the run left.
void runToAndGoOn(std::string& control, const test::ScratchDir& dir, int lastDay);
// The full example's control text without the aquifer, and its wells without
// an event (without the aquifer they would draw on the soils' baseflow).
void switchOffTheAquiferAndTheWells(std::string& control);
// A tracer kept as a concentration (evaporating) beside the example's rain
// marker, from the same rain.
void addEvaporatingTracer(std::string& control);
// A radioactive tracer of half-life 10 d in the rain beside the rain marker.
void addDecayingTracer(std::string& control);
// The tracers of the matrix rows, side by side with the same input grid: a
// load, a concentration (evaporating), and each of them radioactive with a
// half-life of 10 days.
void useFourTracers(std::string& control);
// The soil options of the unsaturated zone on the full example: ponds of 2 cm
// in both the soils and the aquifer, tile drains, a clay layer, and
// macropores in the soil of two horizons.
void switchSoilOptionsOnInFullExample(std::string& control, const test::ScratchDir& dir);
// Rewrites the irrigation grid of the full example: in the sub-basins listed
// with a river type, every fifth cell (by row and column) irrigates by the
// type the row picks of `riverTypes` (the example's sprinklers of sub-basin 4
// keep theirs too); the example's wells of sub-basins 5 and 6 take, by row,
// one of `wellTypes`.
void rewriteIrrigationCodes(const test::ScratchDir& dir, const std::vector<int>& riverSubbasins,
                            const std::vector<std::string>& riverTypes, const std::vector<std::string>& wellTypes);
// The lines of the rule table of the lake of putLakeInSubbasin3, as words.
std::vector<std::vector<std::string>> lakeRuleTable(const std::string& control);
void setLakeRuleTable(std::string& control, const std::string& table);
// A table of May, a row an hour (or a day at hour 24 with `daily`), of the
// values f(day, hour) after the date: the rows run over the wet spell or, with
// TARNU_BALANCE_WHOLE_MONTH=1, over the month.
void writeSpellTable(const std::string& path, const std::string& header, bool daily,
                     const std::function<std::string(int, int)>& f);

// ---- How the built application shows an option on ----

// Whether the cells of irrigation type `method`, `origin` lie in a sub-basin
// whose routing element holds a reservoir or lake (`reservoir`) or in one
// that holds none.
bool irrigates(const App& a, int method, int origin, bool reservoir);
// A river type whose calendar gives more in a day than any river of the example carries.
bool demandsAboveTheFlow(const App& a);
bool hasAbstraction(const App& a, int mode);
// An abstraction at a head sub-basin (no channel brings it water).
bool abstractsFromASmallRiver(const App& a);
bool hasInflow(const App& a, int mode);
// A lake (or a reservoir) whose rule table has one row (rows) or one column (!rows).
bool hasRuleTable(const App& a, bool lake, bool rows);
// A fixed head of a lower layer below that layer's top: its free neighbours fall across the top.
bool lowerHeadsCrossTheirTop(const App& a);
bool fixedAquiferInflow(const App& a);
bool hasTracer(const App& a, bool evaporating, bool radioactive);
// The river cells' colmation far above the example's (1e-6): the soils ask more than a river holds.
bool seepsAboveTheFlow(const App& a);

// An option of the control file that moves water or tracer, and how the
// built application shows it on.
struct MatrixOption {
  const char* name;
  bool (*on)(const App&);
};
extern const std::span<const MatrixOption> kMatrixOptions;
// The option of that name; throws for a name it does not know.
const MatrixOption& matrixOption(const std::string& name);

// ---- Rows: layouts a user sets up, run with the balance ----

// A row of the matrix: its scratch folder, the options it switches on, the
// tracers whose books wait for other work, and the edits of the full example:
// the layout's own first, then the plain substitutions.
struct MatrixRow {
  const char* scratch;
  std::vector<std::string> options;
  std::vector<std::string> notHeld;
  LayoutEdit layout;
  std::vector<TextEdit> edits;
};

// Runs the row with the balance, after checking that its options are on; the
// row closes (expectCloses).
BalancedRun runMatrixRow(const MatrixRow& row);

// A layout run over two days as a whole, and as a user continues it: the
// first day, then the second from that run's state.
struct ContinuedRow {
  const char* scratch;
  int day;  // of May, the continued run's; the whole run starts the day before
  LayoutEdit layout;
  std::vector<TextEdit> edits;               // after the layout's own
  std::function<void(const App&)> check;  // of the continued run's application
  // A table of the continued day whose sub-basin `irrigated` (from 1) irrigates; none: nullptr.
  const char* irrigationTable = nullptr;
  std::size_t irrigated = 0;
  // When 0 or more: every step of every sub-basin held within it, relative (0: the whole run's bits).
  double everyStep = -1.0;
};

// A run of a layout from the day before a continued row's day, kept to serve
// as the row's whole run: its control text and every step's routed values.
struct WholeRun {
  std::string control;
  std::vector<RoutedStep> steps;
};

// Runs the row; its second day's discharge and tracers of every sub-basin,
// step by step (hourly or daily) and as the day's mean, against the whole run's: the largest
// departures are printed, the day's means held within 1e-5 relative.
// `whole`: a run of the row's own control text from the same day to the same
// or a later one (another check's), taken for the whole run in place of one
// of its own; a run of any other text is not taken.
void expectContinuedRowIsTheWholeRun(const ContinuedRow& row, const WholeRun* whole = nullptr);

}  // namespace tarnu::balance
