// routingclass: one routing element, the outlet of one sub-basin (a TG entry
// of "[routing_model]") with the channels that bring water to it, its
// inflows and the abstractions and reservoirs placed there.
//
// The routing module builds an element in this order: the constructor;
// BuildWQTable for every OL channel, then every SUMTRIB channel, then for
// every ZL inflow SetInflow and BuildWQTable; SetAblaufModus for every AL
// entry; SetSpeicherParams for every SP entry. Channels are numbered from 1
// in that order, abstractions and reservoirs continue the numbering. When
// every element exists: CheckAreas and WriteWQTables on each; SetFlowArrays
// when the module initialises its routing; ReadInflows at the start of each
// step; ReleaseMemory at the end of the run.
//
// Channel 0 is the element's own sub-basin; channels 1..nOL are OL channels,
// then the SUMTRIB channels, then one channel per ZL inflow. Columns of the
// module's tables: sub-basin i (its position in the zone ranking) at i,
// inflow z at N + z.
//
// Reads: the pool grids of lakes when reservoirs are placed here and the lake
// model is on ("lake_codes", "ponding_storage" or "ponding_storage_top",
// "max_ponding_storage", "zonegrid_soilmodel", "[elevation_model]",
// "real_transpiration1", "q_down", "baseflow", the first of "throughfall0",
// "snowcover_outflow" and "precipitation", "concstor_tracer_<j>_unsatzon_model");
// external inflow tables.
// Writes: "wq_table.%.3d" per OL and SUMTRIB channel, "wq_tabZL.%.3d" per inflow;
// its reservoirs and abstractions their own files (reservoir.h, abstraction.h).
// At the outlet the abstractions run first, then the reservoirs in order, each
// taking the outflow of the one before; with reservoirs the abstractions take
// their water from the last reservoir's volume.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "framework/dates.h"
#include "framework/errors.h"
#include "framework/modelobject.h"
#include "framework/timeseries_reader.h"
#include "routing/abstraction.h"
#include "routing/reservoir.h"
#include "routing/routing_tables.h"
#include "routing/wq_table.h"

namespace tarnu {

// Runs alloc(); an allocation failure (of alloc itself or of a matrix it
// makes, which has printed its own line) prints prefix + number + " \n" and throws 1.
template <class Alloc>
void allocateNumbered(std::ostream& out, const char* prefix, int number, Alloc&& alloc) {
  try {
    alloc();
  } catch (const std::bad_alloc&) {
    out << prefix << number << " \n";
    throwCode(kErrAllocation);
  } catch (const ModelError& e) {
    if (e.code() != kErrAllocation) throw;
    out << prefix << number << " \n";
    throwCode(kErrAllocation);
  }
}

// Date of a reader's current row; years below 1000 are read as 1900 + year.
inline ModelDate readerRowDate(const TimeSeriesReader& r) {
  int year = 0, month = 0, day = 0, hour = 0;
  r.GetRowDate(year, month, day, hour);
  if (year < 1000) year += 1900;
  return ModelDate{hour, day, month, year};
}

// Inflow modes of a ZL entry.
inline constexpr int kInflowConstant = 1;
inline constexpr int kInflowIntern = 3;
inline constexpr int kInflowExtern = 4;

// Failures of the external inflow tables.
inline constexpr int kErrInflowEnded = 35;
inline constexpr int kErrInflowDate = 36;
inline constexpr int kErrInflowOpen = 37;
inline constexpr int kErrInflowSearch = 38;

// First column of an external inflow table that holds values (1 to 4: the date), counted from 1.
inline constexpr int kFirstInflowValueColumn = 5;

// Byte budget of an external inflow table's reader [bytes].
inline constexpr std::int64_t kInflowReaderBudget = 100000;

// Everything the routing module hands to a new element.
struct RoutingElementContext {
  int* err = nullptr;
  std::ostream* out = nullptr;
  std::string controlFilePath;
  float dt = 0.0f;  // routing time step [min]
  int subbasinCount = 0;
  double tgArea = 0.0;    // area of the TG entry [km2]
  double tgFactor = 0.0;  // outlet factor of the TG entry [-]
  float xll = 0.0f;
  float yll = 0.0f;
  float cellSize = 0.0f;
  float nodata = 0.0f;
  int nOL = 0;
  int nSUMTRIB = 0;
  int nSubTrib = 0;  // '&' codes of the SUMTRIB entries
  int nZL = 0;
  int nAL = 0;
  int nSP = 0;
  int tgCode = 0;
  AbfrelTable* abfrel = nullptr;
  std::int32_t* zoneCodeIndex = nullptr;
  int tracerCount = 0;
  const TracerInfo* tracers = nullptr;  // 1..tracerCount
  GridPool* gridPool = nullptr;
  ZoneRecord* zoneTable = nullptr;
  ColumnRange* validColumnRange = nullptr;
  int maxZoneCode = 0;
  int ncols = 0;
  int nrows = 0;
  int lakeModelActive = 0;
  int lakeReadGrids = 0;
};

class routingclass : public modelobject {
public:
  explicit routingclass(const RoutingElementContext& ctx);

  void ReleaseMemory() override;
  // Row of channel c's table for water x [mm per step].
  virtual int FindWQRow(int channel, double x) const;
  // External inflows of the step into column N + z of routedTable.
  virtual void ReadInflows(DischargeTable& routedTable, int year, int month, int day, int hour);
  // The SP and AL entries with running number item (counted on after the
  // channels): entryText from the keyword on; only the text up to the next
  // entry keyword is kept, for the reservoir or abstraction built from it.
  virtual void SetSpeicherParams(std::FILE* controlFileIn, int item, const std::string& entryText,
                                 int subIntervalsIn);
  virtual void SetAblaufModus(std::FILE* controlFileIn, int item, const std::string& entryText,
                              int subIntervalsIn, int startYear, int startMonth, int startDay,
                              int startHour);
  // Inflow of ZL channel `channel`: mode 1 constant [m3/s], 3 intern, 4 extern
  // (table fileName from file line startRow on, discharge in column, counted
  // from 1 with the four date columns).
  virtual void SetInflow(int channel, int inflowNumber, int mode, const std::string& fileName,
                         long startRow, float constantValue, int column, int year, int month, int day,
                         int hour);
  // Builds the table of channel `channel` (1-based, OL, SUMTRIB, ZL in turn);
  // subTributaryList: count, then the '&' codes (SUMTRIB), or nullptr.
  // Returns the channel's storageElements.
  virtual int BuildWQTable(int channel, int code, const int* subTributaryList, int subIntervalsIn,
                           int observedInitFlagIn, const ChannelValues& values, float qmin, float qmax,
                           float wqIntervals);
  // Stops with 17, naming the element and the channel, when channel c's slowest
  // travel time tSlowest [h] exceeds kMaxChannelTravelSteps time steps.
  void refuseUnboundedTravelTime(int c, int code, double tSlowest, const ChannelParameters& p) const;
  // Warns, naming channel c (code) and the sub-intervals per step that would
  // carry it, where its sub-channels' delay is below one sub-interval even
  // at its slowest row: its water then is only shared between two
  // sub-intervals, which keeps the mean delay but not the shape of a flood.
  void warnOfShortTranslation(int c, int code) const;
  virtual void CheckAreas();
  virtual void WriteWQTables();
  // observedFeedIn: per sub-basin the observation of the current step in mm
  // per step, below 0 where there is none (the module's, kept up to date by it).
  virtual void SetFlowArrays(DischargeTable* routedTableIn, SubIntervalTable* subIntervalTableIn,
                             FlowArrays* flowArraysIn, const std::vector<float>* observedFeedIn);
  virtual double ConvertToMillimetres(double Q, double A, double dtMinutes) const;
  virtual double ConvertToCubicMetresPerSecond(double q, double A, double dtMinutes) const;

  // ---- The routing step (routing/route_element_step.cpp) ----
  // Moves the element's water through one step; a month below 1 marks a
  // pass of the initial routing (no irrigation, river infiltration or outputs).
  virtual void RouteElementStep(int year, int month, int day, int hour);
  // Initial sub-channel state: outflows at the column's routed value, the
  // queue end of each sub-channel after its translation.
  virtual void BuildSubIntervalIndex();
  // Links the river records of the sub-basins of every tributary channel
  // with this element (number elementNumber) and fills them.
  virtual void SetRiverflowTable(RiverflowRecord* table, int elementNumber);
  // Refills those records from the routed table after a step.
  virtual void UpdateRiverflowTable();
  virtual void SetIrrigationDemand(ZoneRecord* demand) { irrigationDemand = demand; }
  virtual void SetMaxirrig(DischargeTable* fromRiver, DischargeTable* fromReservoirs) {
    maxirrig = fromRiver;
    maxirrigFromReservoirs = fromReservoirs;
  }
  // What the last reservoir offers irrigation for the next step: its volume
  // [mm per step over the sub-basin's area] and its concentrations, into
  // maxirrigFromReservoirs; nothing without reservoirs or the table.
  void offerReservoirWater();
  // The largest of current, 0 and the storageElements of every channel.
  virtual int GetMaxStorageElements(int current) const;
  // The largest of values[1..subIntervals] (values[1] when subIntervals < 2).
  virtual float MaxOverSubIntervals(const float* values) const;
  // Mixing rule of concentrations a and b of amounts c and d; 0 when |c| + |d| is 0.
  virtual double CalcWeightedMean(double a, double b, double c, double d) const;
  // Abstractions, then reservoirs, write their buffered rows.
  virtual void FlushBuffers();
  // Rule tables of the reservoirs and their first outflow, limited to their volume.
  virtual void InitReservoirs(std::FILE* controlFileIn);
  // Rule tables of the rule abstractions.
  virtual void InitAbstractions(std::FILE* controlFileIn);
  virtual double GetAbstractedAmount() const { return abstractedAmount; }
  // The element's block of the state file: channel queues, sub-channel
  // outflows and flood-plain shares, river records (when linked) and
  // reservoir volumes and concentrations. Reading fails with 71 on a code,
  // tracer, index or reservoir count that does not fit the element.
  virtual void WriteRoutingState(std::FILE* f) const;
  virtual void ReadRoutingState(std::FILE* f, const std::string& path);
  // Largest travel time of the element's channels at the smallest discharge [h]; 0 without channels.
  double slowestTravelTime() const;
  // The contents of channel c's linear storages from its sub-channels'
  // outflows (Qaus) and flood-plain shares (qvzuq), as a state without them
  // is continued: each storage gave its share of the outflow (the
  // sub-channels without storages hold nothing); the substance at the
  // concentration of the queue's head.
  void storesFromOutflows(int c);

  // Index of a sub-basin code in the zone ranking.
  int subbasinIndex(int code) const { return zoneCodeIndex[code]; }
  int channelCount() const { return nOL + nSUMTRIB + nZL; }
  // Column of the module's tables at which channel c starts.
  int channelColumn(int c) const;

  // ---- Settings ----
  int tgCode = 0;
  float tgArea = 0.0f;
  float tgFactor = 0.0f;
  int subbasinCount = 0;  // N
  float dt = 0.0f;        // [min]
  int nOL = 0;
  int nSUMTRIB = 0;
  int nSubTrib = 0;
  int nZL = 0;
  int nAL = 0;
  int nSP = 0;
  int tracerCount = 0;  // T
  const TracerInfo* tracers = nullptr;
  AbfrelTable* abfrel = nullptr;
  int lakeModelActive = 0;
  int lakeReadGrids = 0;
  int subIntervals = 0;
  int observedInitFlag = 0;

  // ---- Channels 0..nOL+nSUMTRIB+nZL ----
  std::vector<int> channelCode;
  std::vector<std::vector<int>> subTributaries;  // '&' codes of a SUMTRIB channel
  std::vector<float> areaShare;                  // nOL+nSUMTRIB+nSubTrib+nZL+1 entries
  std::vector<ChannelParameters> channel;
  std::vector<WQTable> wqtab;

  // ---- Inflows 1..nZL ----
  std::vector<int> zlCode;
  std::vector<int> zlMode;
  std::vector<int> zlFirstColumn;
  std::vector<TimeSeriesReader> zlReader;
  FloatMatrix inflowValue;  // [tracer 0..T][inflow]: [0] m3/s, [1..T] concentrations

  // ---- Abstractions 1..nAL and reservoirs 1..nSP (index 0 unused) ----
  std::vector<int> alCode;
  std::vector<std::unique_ptr<AL_class>> abstractions;
  std::vector<int> spCode;
  std::vector<std::unique_ptr<SP_class>> reservoirs;
  LakeGridLinks lakeGrids;
  double abstractedAmount = 0.0;  // [mm] taken by the abstractions in the step
  float availableWater = 0.0f;    // [mm per step] at the outlet for the abstractions

  // ---- Work arrays of the routing step ----
  FloatMatrix outletSeries;   // [tracer 0..T][sub-interval 0..S]
  FloatMatrix channelSeries;  // [tracer 0..T][sub-interval 0..S]
  std::vector<float> exchangeRow;
  std::vector<double> tracerInflowSums;
  std::vector<double> tracerOutflowSums;

  // ---- Links to the module's tables (not owned) ----
  DischargeTable* routedTable = nullptr;
  SubIntervalTable* subIntervalTable = nullptr;
  FlowArrays* flowArrays = nullptr;
  // [sub-basin 0..N] the observed input of a channel that starts there [mm per
  // step]; null, or below 0 at a sub-basin, where the channel takes its routed water.
  const std::vector<float>* observedFeed = nullptr;
  RiverflowRecord* riverflowTable = nullptr;
  int elementNumber = 0;
  ZoneRecord* irrigationDemand = nullptr;
  DischargeTable* maxirrig = nullptr;
  DischargeTable* maxirrigFromReservoirs = nullptr;
  // The concentrations irrigation gave the river water it takes in the step (not owned).
  const DischargeTable* irrigationPrice = nullptr;
  // [tracer 0..T][sub-basin 0..N] what the river of a sub-basin still owes the
  // sprinklers and soils that got more than it carried in a step: [0] water
  // [m3], [t] its substance [m3 times concentration]; paid from the flow of
  // the steps after before anything else is taken (the module's, not owned).
  std::vector<std::vector<double>>* riverOwed = nullptr;
  // [sub-basin 0..N] what the sprinklers got of the river in the step [mm over
  // the demand's area]; below 0 while the sub-basin's demand is not served (not owned).
  std::vector<double>* irrigationTaken = nullptr;
  // Per sub-interval 1..S what the take of the moment gets [mm per step].
  std::vector<double> takeShares;
  std::vector<float> takeFlows;
  // [tracer 0..T] substance whose water was taken out of the flows or mixed
  // to nothing at or below 0 (routing left it with no water to carry it),
  // summed over the run [m3 times concentration]; 0 while every flow holds water.
  std::vector<double> tracerUnheld;
  // Decay of each tracer over one step, as the linear storages keep their substance [-].
  std::vector<double> routingDecayFactor;

private:
  // Outflows and flood-plain share of every sub-channel of channel c, labelled with `label`.
  void writeSubChannelLines(std::FILE* f, int c, int label) const;
  void allocateChannelArrays();
  void linkLakeGrids();
  // Allocates outletSeries for an element whose only entries are AL and SP.
  void allocateOutletSeriesWithoutChannels(const char* failureMessage);
  void allocateQueue(int column, int length, const float* fillValue);
  // Refill of one river record g from channel c.
  void fillRiverRecord(int c, int g);
  // One channel of the step: its input, its sub-channels and its share at the outlet.
  void routeChannel(int c, bool realStep);
  // Sub-channel k of channel c; no slot of its queue takes more than cap [mm per step].
  void routeSubChannel(int c, int k, int column, float cap);
  // The largest flow channel c holds in its queues or takes in this step
  // [mm per step]. Each slot holds at most the largest input the channel has
  // had, so a queue whose slots stay below this value never heaps a flood
  // above its inflow peak, and a rising flood's front may still steepen up to
  // the flood behind it.
  float largestChannelFlow(int c, int column);
  // Puts the step's input of sub-channel k behind the `held` slots of earlier
  // water, delayed by d whole sub-intervals and the fraction f of one.
  void enterQueue(WQTable& w, int k, int column, int base, int held, int d, double f);
  // Spreads the held slots of sub-channel k, and with inputToo the step's
  // input behind them, over `length` slots.
  void respreadQueue(WQTable& w, int k, int column, int base, int held, bool inputToo, double length);
  // Slots from..end of sub-channel k's queue that hold more than cap [mm per
  // step] pass the excess on to the slot behind them, with its substance, up
  // to slot `limit`; returns the last slot that then holds water.
  int capQueue(WQTable& w, int k, int column, int from, int end, float cap, int limit);
  // What the rounding of queue values to float left of tracer row t
  // (0: water) of sub-channel k [mm per step (times concentration)].
  void bookQueueRounding(WQTable& w, int t, int k, double amount);
  // Position pos of the queue of tracer row t at column J.
  float& queueValue(int t, int J, int pos);
  // The concentration of tracer t irrigation gave the river water of sub-basin g.
  double sprinklerPrice(int t, int g) const;
  // Takes up to `amount` [mm per step] out of the sub-intervals of the column
  // (shareOfTake: none left below 0), at price(t) for tracer t; returns what
  // it took [mm per step]. areaKm2: the area the column's mm refer to.
  template <class Price>
  double takeFromColumn(int column, double amount, Price&& price, double areaKm2);
  // As takeFromColumn for a take of sub-basin g's river, which first pays
  // what the river still owes; what it cannot give it owes from then on.
  template <class Price>
  double takeOwing(int g, double amount, Price&& price, double areaKm2);
  // What sub-basin g's river still owes [mm per step over areaKm2].
  double owedMillimetres(int g, double areaKm2) const;
  // Area over which sub-basin g's column holds its mm [km2]: the area its
  // river record, its seepage, its sprinklers and its debt are converted
  // with, a joined tributary's own rather than its channel's.
  double columnArea(int g) const { return routedAreaOf(*abfrel, g); }
  // mm of sub-basin g's column per mm of its irrigation demand, which is
  // given over the sub-basin's own share of the basin [-].
  double demandToColumn(int g) const;
  // The outlet's concentrations in routedTable from its sub-intervals after a
  // withdrawal: the substance they carry over its water.
  void outletConcentrationsFromSubIntervals(double areaKm2);
  // Adds channel water a [mm per step over the element] of sub-interval l to the outlet.
  void mixAtOutlet(int l, double a);
  // Steps 6 and 7 at the outlet: abstractions, then reservoirs.
  void abstractAtOutlet(bool realStep, int year, int month, int day, int hour);
  void routeReservoirs(bool realStep, int year, int month, int day, int hour);
  void openExternalInflow(int k, const std::string& fileName, long startRow, int column,
                          const ModelDate& start);
  std::vector<int> ownedQueueColumns;  // columns of flowArrays this element allocated
  // Work space of respreadQueue, grown to the longest queue segment once.
  std::vector<double> spreadFrom, spreadTo, spreadWater;
  // Work space of enterQueue: water and substance of the S + 1 slots the input reaches.
  std::vector<double> entryWater, entryMass;
};

// A keyword of a routing description (TG, OL, SUMTRIB, ZL, AL, SP) counts
// only as a word of its own, or with its code right after it ("SP 2", "SP2"):
// neither it nor the digits after it may join a letter, digit, '_', '.', '/'
// or '\\', so that file names such as "POOL.out", "TGx.out" or "SPREE.txt"
// start no entry and no element. findKeyword gives the first such position at
// or after from (npos when none), countKeyword their number.
std::size_t findKeyword(const std::string& text, const std::string& keyword, std::size_t from);
int countKeyword(const std::string& text, const std::string& keyword);

// The text of one AL or SP entry: from the first keyword (as above) in text up
// to (not including) the next entry keyword (OL, SUMTRIB, ZL, AL, SP) after
// it; empty when keyword is absent.
std::string entryTextFrom(const std::string& text, const std::string& keyword);

}  // namespace tarnu
