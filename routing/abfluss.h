// Discharge routing: one routing element per sub-basin outlet, with channels
// and inflows, routing the runoff of every sub-basin to the basin outlet, and
// the comparison of the routed with observed discharges.
//
// Section "[routing_model]" (after the active flag and the time step):
//   qmin qmax intervals S   specific discharges of the tables [l/s/km2], their
//                           intervals, sub-intervals of a step
//   name code               routed-discharge statistics file and its statcode
//   name                    observed-discharge table, in the unit of the
//                           routed-discharge file (mm per step, or m3/s for
//                           discharge unit 1); its rows are taken by their
//                           dates (the end of their hour, 1..24), a step
//                           without a row is not compared
//   n                       column pairs, then n lines "code column"
//   offset                  steps the efficiency sums skip at the start
//   routing descriptions    TG lines with their continuation lines (OL,
//                           SUMTRIB, ZL entries); the first line without an
//                           entry keyword ends them. An element comes
//                           after every element that drains into it: a
//                           description listed before an upstream one, and
//                           so a cycle, stops the run with 41.
// Also reads lines 1 and 5 of "[lake_model]"; the discharge unit of
// "[output_interval]" comes with the module context, as the settings read it.
// Works on the sub-basins of the unsaturated zone's zone ranking; receives
// the model's start date where other modules receive the end date.
// Reads:    the total-runoff table Qg (surface routing's or the unsaturated
//           zone's) [mm per step], irrigation's demand, riverflow_table;
//           the rule-table sections of reservoirs and abstractions.
// Provides: the routed discharge per sub-basin (statistics file, mm per step
//           or m3/s), maxirrig tables [mm per step], RoutingTargets,
//           AbfrelTable, efficiency tables against observed discharges.
// State file: at the end of a run it starts the file (the unsaturated zone's
// name for it, else "storage.ftz") with the block "[routing_model]", one
// element block per element (routing_element_storage.cpp); at the start it
// reads that block back unless the read mode is 0, 2 or 4.
// Reservoirs (SP, reservoir.h) and abstractions (AL, abstraction.h) stand at
// element outlets; an intern abstraction feeds the intern inflow of its number.
// Failures of the connection check: 300 an inflow with two abstractions, 301
// both in one description, 302 an intern inflow without abstraction, 303 an
// intern abstraction without inflow.
// Single-threaded: the step runs after the parallel sections of the time loop.
#pragma once

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "framework/hydro_types.h"
#include "framework/routstatistic.h"
#include "framework/teilmodellklasse.h"
#include "framework/timeseries_reader.h"
#include "routing/routing_element.h"
#include "routing/routing_tables.h"

namespace tarnu {

// Failures of the module: the file ends before the descriptions (35) or
// inside them (38), a line too long (40), no runoff table (43).
inline constexpr int kErrRoutingNoDescriptions = 35;
inline constexpr int kErrRoutingDescriptionsCut = 38;
inline constexpr int kErrRoutingLineLength = 40;
inline constexpr int kErrNoRunoffTable = 43;
// Connections of intern abstractions and intern inflows.
inline constexpr int kErrTransferTwice = 300;
inline constexpr int kErrTransferSameElement = 301;
inline constexpr int kErrTransferNoAbstraction = 302;
inline constexpr int kErrTransferNoInflow = 303;
// Longest line of a routing description [characters].
inline constexpr int kRoutingLineLength = 1200;
// Byte budget of the observed-discharge reader [bytes].
inline constexpr std::int64_t kObservedReaderBudget = 1000000;
// Window rows of the observed discharges: shifts -10..+10, row 10 the current step.
inline constexpr int kObservedWindowRows = kEfficiencyShiftCount;
inline constexpr int kObservedCurrentRow = kEfficiencyMaxShift;
// An observed row stamped hour 0 where the model's dates end their hours 1..24.
inline constexpr int kErrObservedHour = 52;
// Window value of a step the observed table holds no row for (a gap, or past
// its end): below 0, so that it is never compared nor fed into a channel.
inline constexpr float kObservedMissing = -9999.0f;

// Passes of the initial routing: max(1, ceil(H / dt * 60)), H the sum over
// the elements of their slowest channel travel times [h], dt [min].
int initialRoutingPasses(double slowestTravelTimeSum, double dt);

class abflussmodellklasse : public teilmodellklasse {
public:
  // The options of the module's section, with their values.
  static const OptionTable& options();
  abflussmodellklasse(const ModuleContext& ctx, int tracerCount, const TracerInfo* tracers);

  void ReleaseMemory() override;
  void InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                   int capacity) override;
  void ReleaseTracers() override;
  void RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) override;
  void FlushBuffers() override;

  // Keeps the runoff table to route [mm per step]; 43 when it is null.
  virtual void SetQg(DischargeTable* table);
  // Links the elements with the module's tables and warms the channels up;
  // returns the number of warm-up passes.
  virtual int InitRouting();
  virtual void SetIrrigationDemand(ZoneRecord* demand);
  virtual void SetRiverflowTable(RiverflowRecord* table);
  // Keeps the state-file name and, unless the mode is 0, 2 or 4 or there is
  // no name, reads the routing block into every element (after InitRouting
  // and SetRiverflowTable): 61 when the file cannot be opened, 71 without a
  // "routing_model" line or when the block does not fit the elements.
  virtual void ReadStorage(const std::string& storageFileName, int mode);
  // Starts the state file (the kept name, else "storage.ftz") with the
  // routing block; a file that cannot be opened loses the block, the run goes on.
  // With a target set, appends the block to that file instead (the temporary
  // file the application completes and renames).
  virtual void WriteStorage();
  void SetStateFileTarget(const std::string& path) { stateFileTarget = path; }
  // True when the last WriteStorage could not write its whole block.
  bool StateBlockLost() const { return stateBlockLost; }
  // Prints the stored and the current value of label and throws 71.
  [[noreturn]] virtual void ReportStorageMismatch(const std::string& label, double current, double stored);
  virtual void SetOutputUnit(int unit) {
    if (active) dischargeOutputUnit = unit;
  }
  virtual void ReadLakeParameters(const std::string& sectionName);
  virtual DischargeTable* GetMaxirrig() { return active ? &maxirrig : nullptr; }
  virtual DischargeTable* GetMaxirrigFromReservoirs() { return active ? &maxirrigFromReservoirs : nullptr; }
  virtual RoutingTargets* GetRoutingTargets() { return active ? &routingTargets : nullptr; }
  virtual AbfrelTable* GetAbfrel() { return active ? &abfrel : nullptr; }

  // Routed discharge of sub-basin i in the unit of the statistics file
  // (mm per step, or m3/s for unit 1, per element outlet divided by its factor).
  double routedDischargeInOutputUnit(int i) const;
  // Area whose mm the routed discharge of sub-basin i is given in [km2]: its
  // area fraction times the basin's area, per element outlet divided by its factor.
  double routedArea(int i) const;
  routingclass& element(int e) { return *elements[static_cast<std::size_t>(e)]; }

  ModelDate startDate;

  // ---- Settings of the section ----
  int observedInitFlag = 0;
  float minSpecDischarge = 0.0f;  // [l/s/km2]
  float maxSpecDischarge = 0.0f;  // [l/s/km2]
  float wqIntervals = 0.0f;
  int timeSubIntervals = 0;  // S
  std::string qstatFileName;
  int qstatCode = 0;
  std::string observedFileName;
  int columnDescriptorCount = 0;
  int rSquareOffset = 0;
  std::vector<int> observedColumn;  // [sub-basin 0..N] column of the observed table, 0 none

  // ---- Counts of the first pass ----
  int elementCount = 0;
  int olCount = 0;
  int ampersandCount = 0;
  int sumtribCount = 0;
  int inflowCount = 0;
  int abstractionCount = 0;
  int reservoirCount = 0;

  int lakeModelActive = 0;
  int lakeReadGrids = 0;
  int maxStorageElements = 0;
  int dischargeOutputUnit = 0;  // 0 mm per step, 1 m3/s

  // ---- Tables ----
  AbfrelTable abfrel;
  RoutingTargets routingTargets;
  DischargeTable maxirrig;                // [tracer 0..T][sub-basin 0..N]
  DischargeTable maxirrigFromReservoirs;  // [tracer 0..T][sub-basin 0..N]
  // [tracer 1..T][sub-basin 0..N] the concentrations irrigation gave the river
  // water of the step (what the step before offered in maxirrig), at which
  // the elements take that water out of their rivers.
  DischargeTable irrigationPrice;
  // [tracer 0..T][sub-basin 0..N] what each river still owes its takers
  // ([0] m3, [t] m3 times concentration), and [sub-basin 0..N] what the
  // sprinklers got of it in the step [mm over the demand's area] (elements).
  std::vector<std::vector<double>> riverOwed;
  std::vector<double> irrigationTaken;
  DischargeTable routedTable;             // [tracer 0..T][column 0..N+ZL]
  SubIntervalTable subIntervalTable;      // [tracer 0..T][sub-interval 0..S][column 0..N+ZL]
  FlowArrays flowArrays;                  // [tracer 0..T][column 0..N+ZL]
  DischargeTable* runoffSource = nullptr;
  std::vector<std::unique_ptr<routingclass>> elements;  // 1..elementCount
  // Per tracer: decay per step and per sub-interval of a radioactive tracer [-].
  std::vector<double> routingDecayFactors;

  // ---- Observed discharges and efficiency ----
  TimeSeriesReader observedReader;
  bool observedOpen = false;
  int observedColumnCount = 0;
  FloatMatrix observedWindow;  // [row 0..20][column 0..observedColumnCount]
  ModelDate observedDate;  // of the last row taken into the window
  // The step's own row lies past the table's last row: no more comparisons.
  bool observedEnded = false;
  // First step date [calendarMinutes] asked of the table past its last row.
  std::int64_t observedEndMinutes = std::numeric_limits<std::int64_t>::max();
  // [sub-basin 0..N] with active flag 2: the observation of the step as the
  // input of the channel that starts there [mm per step], kObservedMissing
  // where there is none; empty otherwise.
  std::vector<float> observedFeed;
  int comparisonStepCount = 0;
  EfficiencyTable linearEfficiencySums{0};
  EfficiencyTable logEfficiencySums{0};
  std::unique_ptr<routstatistic> routedStatistics;
  std::vector<ZoneRecord> routedAccumulators;
  int routedRegistryIndex = 0;

protected:
  int routingTracerCount = 0;
  const TracerInfo* routingTracers = nullptr;
  ZoneRecord* irrigationDemand = nullptr;
  RiverflowRecord* riverflowTable = nullptr;
  std::string storageFileName;
  std::string stateFileTarget;
  bool stateBlockLost = false;

private:
  // Construction (routing/abfluss_setup.cpp).
  void readSettings();
  void readColumnPairs();
  void countDescriptions();
  void printCounts();
  void skipToDescriptions();
  void buildElements();
  // Notes the options of the routing descriptions the elements took (their words are checked where parsed).
  void noteDescriptionOptions() const;
  // The next description line into `line` without its line end; false at the
  // end of the file, 40 for a line longer than the line buffer.
  bool nextDescriptionLine(std::string& line);
  void recordTributaries(int e);
  // 41 when an element is listed before an element that drains into it (a
  // cycle is a case of it), with a message naming both descriptions.
  void refuseMisorderedNetwork();
  // Whether the water of sub-basin `from` reaches sub-basin `to` through the targets of the network.
  bool drainsInto(int from, int to) const;
  void createStatistics();
  void allocateTables();
  void openObservedTable();
  // Comparison off: the table is missing or holds no row at or after the start date.
  void runWithoutObserved();
  // The observed row dated `minutes` (calendarMinutes) into row[1..columns],
  // or kObservedMissing where the table has no row of that date; false when
  // the date lies past the table's last row. The reader only moves forward.
  bool takeObservedRow(std::int64_t minutes, float* row);
  // 52 for a row stamped hour 0, unless the model's own dates use hour 0.
  void refuseHourZeroRows(int headerLines);
  // The observed feed from window row 10, converted from the table's unit.
  void updateObservedFeed();
  // Length of the routing step [min].
  std::int64_t stepMinutes() const;
  // Step parts (routing/abfluss_step.cpp).
  void prepareIrrigationDemand();
  void advanceObservedWindow();
  void propagateDemand();
  void compareWithObserved();
  void writeStatistics();
  void copyRunoffIntoSubIntervals(int lastColumn);
  // Connects every intern abstraction with the intern inflow of its number (300-303).
  void connectInternalTransfers();
  // State file (routing/abfluss_storage.cpp): what the step before offered
  // irrigation (maxirrig, maxirrigFromReservoirs, read by irrigation's next
  // step) and what each river owes, after the element blocks. A block
  // written before it kept them leaves the rivers' offer and debts at 0 and
  // takes the reservoirs' offer from their volumes.
  void writeIrrigationSupply(std::FILE* f) const;
  void readIrrigationSupply(std::FILE* f);

  bool released = false;
};

}  // namespace tarnu
