// Routing element: construction, the AL and SP entries, the channel queues,
// the area check and the release at the end of the run.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "framework/gridpool.h"
#include "routing/routing_element.h"

namespace tarnu {

namespace {

// allocateNumbered puts the array's number behind this prefix, so a failure on the areas prints
// "routing: memory allocation error 3".
constexpr const char* kRoutingAllocationPrefix = "routing: memory allocation error ";
// Words that end the text of the entry before them. TG is not among them, so a TG word further on
// does not cut an entry short.
const char* const kEntryKeywords[] = {"OL", "SUMTRIB", "ZL", "AL", "SP"};

// Characters that join a keyword to a name or path ("POOL.out", "out/TGx.out").
bool joinsName(char c) {
  // The cast matters: isalnum is undefined for negative values, which a plain char can hold for
  // letters outside ASCII.
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.' || c == '/' || c == '\\';
}

// Reads the entry's code right after its keyword; the rest of the entry follows it.
int readEntryCode(const std::string& entry, const std::string& keyword, std::string& rest) {
  // An entry whose keyword was not found arrives as an empty string. The min keeps the pointer
  // inside it, and strtol then yields code 0 and an empty rest.
  const char* begin = entry.c_str() + std::min(keyword.size(), entry.size());
  char* end = nullptr;
  const long code = std::strtol(begin, &end, 10);
  // strtol skips blanks before the number, so "SP 2 (x)" and "SP2 (x)" both give code 2 and the
  // rest " (x)". Without digits the code is 0 and the rest is everything behind the keyword.
  rest.assign(end);
  return static_cast<int>(code);
}

}  // namespace

// Tries each plain match in turn and keeps the first that passes on both sides. In "POOL.out" the
// match "OL" at position 2 follows an 'O' and is dropped; in "OL 24" it starts the text and a
// blank follows, so position 0 is returned.
std::size_t findKeyword(const std::string& text, const std::string& keyword, std::size_t from) {
  for (std::size_t pos = text.find(keyword, from); pos != std::string::npos; pos = text.find(keyword, pos + 1)) {
    // Digits directly behind the keyword are passed over before the end is judged, so "SP2 (" is
    // accepted while "SP2.txt" is refused because of the '.' after the 2.
    std::size_t after = pos + keyword.size();
    while (after < text.size() && std::isdigit(static_cast<unsigned char>(text[after])) != 0) ++after;
    const bool startsWord = pos == 0 || !joinsName(text[pos - 1]);
    const bool endsWord = after >= text.size() || !joinsName(text[after]);
    if (startsWord && endsWord) return pos;
  }
  return std::string::npos;
}

// Uses the same word rule as findKeyword, so the count agrees with the positions that
// entryTextFrom can find.
int countKeyword(const std::string& text, const std::string& keyword) {
  int n = 0;
  for (std::size_t pos = findKeyword(text, keyword, 0); pos != std::string::npos;
       pos = findKeyword(text, keyword, pos + 1))
    ++n;
  return n;
}

// For "AL 3 (a) SP 2 (b)" and the keyword "AL" this returns "AL 3 (a) ", blank included. The
// search for the end starts behind the keyword, since otherwise the entry would end at its own
// start.
std::string entryTextFrom(const std::string& text, const std::string& keyword) {
  const std::size_t pos = findKeyword(text, keyword, 0);
  if (pos == std::string::npos) return std::string();
  std::size_t end = text.size();
  // npos is the largest std::size_t, so a keyword that does not follow leaves end as it is; the
  // nearest one that does follow wins.
  for (const char* k : kEntryKeywords) end = std::min(end, findKeyword(text, k, pos + keyword.size()));
  return text.substr(pos, end - pos);
}

// Copies the plain settings first and allocates afterwards, because the sizes below come from the
// copied counts. Channel codes and tables, inflows and the entries of abstractions and reservoirs
// stay at their defaults until the set-up calls fill them.
routingclass::routingclass(const RoutingElementContext& ctx) : modelobject(*ctx.out, ctx.controlFilePath) {
  objectName = "routingmodel";
  int localErr = 0;
  // A caller that passes no err still gives the code below a valid target to report into.
  int& err = ctx.err != nullptr ? *ctx.err : localErr;
  err = 0;
  dt = ctx.dt;
  subbasinCount = ctx.subbasinCount;
  zoneCount = ctx.subbasinCount;
  tgArea = static_cast<float>(ctx.tgArea);
  tgFactor = static_cast<float>(ctx.tgFactor);
  xll = ctx.xll;
  yll = ctx.yll;
  cellSize = ctx.cellSize;
  nodata = ctx.nodata;
  nOL = ctx.nOL;
  nSUMTRIB = ctx.nSUMTRIB;
  nSubTrib = ctx.nSubTrib;
  nZL = ctx.nZL;
  nAL = ctx.nAL;
  nSP = ctx.nSP;
  tgCode = ctx.tgCode;
  abfrel = ctx.abfrel;
  zoneCodeIndex = ctx.zoneCodeIndex;
  tracerCount = ctx.tracerCount;
  tracers = ctx.tracers;
  gridPool = ctx.gridPool;
  zoneTable = ctx.zoneTable;
  validColumnRange = ctx.validColumnRange;
  maxZoneCode = ctx.maxZoneCode;
  ncols = ctx.ncols;
  nrows = ctx.nrows;
  lakeModelActive = ctx.lakeModelActive;
  lakeReadGrids = ctx.lakeReadGrids;

  guardConstruction(err, console(), [&] {
    // Row 0 stands for water and rows 1..T for the tracers, hence one more than tracerCount.
    const std::size_t tracerRows = static_cast<std::size_t>(tracerCount) + 1;
    exchangeRow.assign(tracerRows, 0.0f);
    tracerInflowSums.assign(tracerRows, 0.0);
    tracerOutflowSums.assign(tracerRows, 0.0);
    tracerUnheld.assign(tracerRows, 0.0);
    allocateChannelArrays();
    channelCode[0] = tgCode;
    // This is the sub-basin's raw share of the basin. CheckAreas later replaces it by the
    // normalised share times the outlet factor.
    areaShare[0] = abfrel->areaFraction[static_cast<std::size_t>(subbasinIndex(tgCode))];
    if (nZL > 0) {
      // Inflows count from 1, so slot 0 is allocated but unused; the abstractions and reservoirs
      // below are laid out the same way.
      const std::size_t inflows = static_cast<std::size_t>(nZL) + 1;
      zlReader.resize(inflows);
      zlCode.assign(inflows, 0);
      zlMode.assign(inflows, 0);
      zlFirstColumn.assign(inflows, 0);
      inflowValue = matrix(0, tracerCount, 0, nZL);
    }
    if (nAL > 0) {
      alCode.assign(static_cast<std::size_t>(nAL) + 1, 0);
      abstractions.resize(static_cast<std::size_t>(nAL) + 1);
      for (int a = 1; a <= nAL; ++a) {
        auto& al = abstractions[static_cast<std::size_t>(a)];
        al = std::make_unique<AL_class>();
        // The area passed here is still the one of the TG entry. CheckAreas hands over the final
        // one through SetElementArea.
        al->Setup(console(), tracers, tracerCount, tgCode, tgArea, tgFactor, dt);
        al->controlFilePath = controlFilePath;
      }
    }
    if (nSP > 0) {
      spCode.assign(static_cast<std::size_t>(nSP) + 1, 0);
      reservoirs.resize(static_cast<std::size_t>(nSP) + 1);
      // Must come before the loop over the reservoirs, because each Setup receives lakeGrids. With
      // the lake model off the links keep their defaults and no lake grid is required.
      if (lakeModelActive) linkLakeGrids();
      ReservoirContext rc;
      rc.out = &console();
      rc.controlFilePath = controlFilePath;
      rc.tracers = tracers;
      rc.tracerCount = tracerCount;
      rc.tgCode = tgCode;
      rc.gridPool = gridPool;
      rc.xll = xll;
      rc.yll = yll;
      rc.cellSize = cellSize;
      // Each cell's area over cellSize^2 weighs the lake's cells.
      const int relArea = gridPool != nullptr ? FindGrid("RelCellArea", Holds::values().above(0)) : 0;
      // An index of 0 means there is no such grid, and the reservoirs then get a null pointer.
      rc.relCellArea = relArea > 0 ? (*gridPool)[relArea].grid : nullptr;
      rc.nodata = nodata;
      rc.zoneCodeIndex = zoneCodeIndex;
      rc.validColumnRange = validColumnRange;
      rc.subbasinCount = subbasinCount;
      rc.maxZoneCode = maxZoneCode;
      rc.ncols = ncols;
      rc.nrows = nrows;
      rc.lakeFlag = lakeModelActive;
      for (int s = 1; s <= nSP; ++s) {
        auto& sp = reservoirs[static_cast<std::size_t>(s)];
        sp = std::make_unique<SP_class>();
        sp->Setup(rc, lakeGrids);
      }
    }
  });
}

// Sizes everything by channelCount() + 1, as channel 0 is the element's own sub-basin. The number
// in each call appears in the error text; the codes and their '&' lists share number 2.
void routingclass::allocateChannelArrays() {
  std::ostream& os = console();
  const std::size_t channels = static_cast<std::size_t>(channelCount()) + 1;
  allocateNumbered(os, kRoutingAllocationPrefix, 2, [&] { channelCode.assign(channels, 0); });
  allocateNumbered(os, kRoutingAllocationPrefix, 2, [&] { subTributaries.assign(channels, {}); });
  allocateNumbered(os, kRoutingAllocationPrefix, 3, [&] {
    // One slot per channel, one per joined '&' code and one for channel 0. Two OL, one SUMTRIB
    // with 3 joined codes and one ZL give 2 + 1 + 3 + 1 + 1 = 8.
    areaShare.assign(static_cast<std::size_t>(nOL + nSUMTRIB + nSubTrib + nZL) + 1, 0.0f);
  });
  // One record per channel holds the values numbered 0 (kh) to 15 (wqIntervals).
  allocateNumbered(os, kRoutingAllocationPrefix, 0, [&] { channel.assign(channels, ChannelParameters{}); });
  allocateNumbered(os, kRoutingAllocationPrefix, 16, [&] { wqtab.resize(channels); });
}

void routingclass::linkLakeGrids() {
  // Grids that may be missing are looked up by name alone: a layered grid has
  // no flat grid (the pool checks only a flat one against its declaration).
  const auto existing = [&](const char* name, const Holds& holds) {
    // Returns 0 for an absent grid instead of failing, which the fallback for ponding_storage
    // relies on.
    const int index = gridPool != nullptr ? gridPool->indexOfNamed(name) : 0;
    if (index > 0) DeclareGrid(index, holds);
    return index;
  };
  // Water on and into the lake's cells [mm], and its tracers.
  const Holds water = Holds::values().atLeast(0);
  char name[128];
  lakeGrids.lakeCodes = RequireGrid("lake_codes", Holds::nodataMeans("no lake").atLeast(0).wholeNumbers());
  lakeGrids.pondingStorage = existing("ponding_storage", water);
  // Only when the flat grid is absent is the top-layer grid used, and then it is required.
  if (lakeGrids.pondingStorage == 0) lakeGrids.pondingStorage = RequireGrid("ponding_storage_top", water);
  lakeGrids.maxPondingStorage = RequireGrid("max_ponding_storage", water);
  lakeGrids.zoneGridSoilModel = RequireGrid("zonegrid_soilmodel", Holds::values().wholeNumbers());
  lakeGrids.elevationModel = RequireGrid("[elevation_model]", Holds::values().atLeast(-1e4).atMost(1e5));
  std::snprintf(name, sizeof name, "%s%d", "real_transpiration", 1);
  lakeGrids.realTranspiration = RequireGrid(name, Holds::values());  // [mm]; dew below 0
  // The aquifer's exchange [m/s] and baseflow, either sign.
  lakeGrids.qDown = existing("q_down", Holds::values());
  lakeGrids.baseflow = existing("baseflow", Holds::values());
  std::snprintf(name, sizeof name, "%s%d", "throughfall", 0);
  lakeGrids.waterInput = RequireAnyOfThreeGrids(name, "snowcover_outflow", "precipitation", water);
  lakeGrids.readGrids = lakeReadGrids;
  lakeGrids.tracerStorage.assign(static_cast<std::size_t>(tracerCount) + 1, 0);
  for (int j = 1; j <= tracerCount; ++j) {
    // For tracer 1 this gives "concstor_tracer_1_unsatzon_model". Slot 0 of tracerStorage stays 0,
    // since the tracers count from 1.
    std::snprintf(name, sizeof name, "concstor_tracer_%d_%s", j, "unsatzon_model");
    lakeGrids.tracerStorage[static_cast<std::size_t>(j)] = RequireGrid(name, Holds::values().atLeast(0));
  }
}

// OL and SUMTRIB channels use the column of their sub-basin, ZL channels a column behind the N
// sub-basins. With N = 12, two OL and one SUMTRIB, channel 5 is the second ZL entry; if its inflow
// number is 4, the column is 16. The inflow number counts, not the entry's position.
int routingclass::channelColumn(int c) const {
  if (c <= nOL + nSUMTRIB) return subbasinIndex(channelCode[static_cast<std::size_t>(c)]);
  return subbasinCount + zlCode[static_cast<std::size_t>(c - nOL - nSUMTRIB)];
}

double routingclass::ConvertToMillimetres(double Q, double A, double dtMinutes) const {
  return convertToMillimetres(Q, A, dtMinutes);
}

double routingclass::ConvertToCubicMetresPerSecond(double q, double A, double dtMinutes) const {
  return convertToCubicMetresPerSecond(q, A, dtMinutes);
}

// ---- AL and SP entries ----

void routingclass::allocateOutletSeriesWithoutChannels(const char* failureMessage) {
  // Elements with channels are left alone, and so is a series that already exists, so calling this
  // for each AL and SP entry allocates once at most.
  if (channelCount() != 0 || !outletSeries.empty()) return;
  try {
    outletSeries = FloatMatrix::allocate(console(), tracerCount, subIntervals, "");
  } catch (...) {
    // Whatever the allocation threw, the caller sees one message and kErrAllocation.
    console() << failureMessage;
    throwCode(kErrAllocation);
  }
}

void routingclass::SetAblaufModus(std::FILE* controlFileIn, int item, const std::string& entryText,
                                  int subIntervalsIn, int startYear, int startMonth, int startDay, int startHour) {
  std::string rest;
  const int code = readEntryCode(entryTextFrom(entryText, "AL"), "AL", rest);
  // item goes on counting after the channels: with two OL and one ZL, item 4 is abstraction 1. It
  // must lie within the nAL numbers behind the channels, as the index is not checked.
  const std::size_t a = static_cast<std::size_t>(item - nOL - nSUMTRIB - nZL);
  alCode[a] = code;
  // Has to be set before the next call, which sizes the outlet series by subIntervals.
  subIntervals = subIntervalsIn;
  allocateOutletSeriesWithoutChannels("memory allocation error in SetAblaufModus()\n");
  abstractions[a]->ParseDescription(controlFileIn, code, rest, startYear, startMonth, startDay, startHour);
}

// Works like SetAblaufModus, but the numbering starts after the abstractions too. The description
// is parsed before the lake is set up and before the starting volume is spread or read.
void routingclass::SetSpeicherParams(std::FILE* controlFileIn, int item, const std::string& entryText,
                                     int subIntervalsIn) {
  std::string rest;
  const int code = readEntryCode(entryTextFrom(entryText, "SP"), "SP", rest);
  // An element with channels keeps the number of sub-intervals it already has.
  if (channelCount() == 0) subIntervals = subIntervalsIn;
  allocateOutletSeriesWithoutChannels("memory allocation error in SetSpeicherParams()\n");
  const std::size_t s = static_cast<std::size_t>(item - nOL - nSUMTRIB - nZL - nAL);
  spCode[s] = code;
  SP_class& sp = *reservoirs[s];
  sp.ParseDescription(controlFileIn, code, rest);
  sp.InitLake();
  sp.WriteHeader();
  // The starting volume comes either from the lake's grids or, without them, from the reservoir's
  // state, whose level is then spread over the lake.
  if (lakeReadGrids != 0)
    sp.InitVolumeFromLake();
  else
    sp.DistributeLakeLevel(sp.reservoirState[0]);
}

void routingclass::InitReservoirs(std::FILE* controlFileIn) {
  for (int s = 1; s <= nSP; ++s) {
    SP_class& sp = *reservoirs[static_cast<std::size_t>(s)];
    sp.ReadRuleTable(controlFileIn);
    double first = sp.RuleOutflow(0, 0, 0, 0, 0.0, dt);
    // Limits the first outflow [m3/s] to what empties the reservoir in one step of dt minutes.
    // With dt = 60 and a rule outflow of 2, the step needs 7200 m3; a volume of 3600 m3 lowers the
    // outflow to 1.
    if (sp.volume() < dt * first * 60.0) first = sp.volume() / 60.0 / dt;
    sp.outflow = first;
  }
}

void routingclass::InitAbstractions(std::FILE* controlFileIn) {
  for (int a = 1; a <= nAL; ++a) abstractions[static_cast<std::size_t>(a)]->ReadRuleTable(controlFileIn);
}

// Loops over the vectors' sizes rather than nAL and nSP, so a call after ReleaseMemory finds them
// empty and does nothing.
void routingclass::FlushBuffers() {
  for (std::size_t a = 1; a < abstractions.size(); ++a) abstractions[a]->WriteBufferedRows(1);
  for (std::size_t s = 1; s < reservoirs.size(); ++s) reservoirs[s]->WriteBufferedRows(1);
}

// ---- Queues of the channels ----

void routingclass::allocateQueue(int column, int length, const float* fillValue) {
  try {
    for (int k = 0; k <= tracerCount; ++k) {
      std::vector<float>& q = (*flowArrays)[static_cast<std::size_t>(k)][static_cast<std::size_t>(column)];
      // Slot 0 stays 0 and the queue itself occupies slots 1..length, each starting at the fill
      // value of its row.
      q.assign(static_cast<std::size_t>(length) + 1, 0.0f);
      std::fill(q.begin() + 1, q.end(), fillValue[k]);
    }
  } catch (const std::bad_alloc&) {
    console() << "error allocating memory for flow-arrays\n";
    throwCode(kErrAllocation);
  }
  // ReleaseMemory frees just the columns listed here, because flowArrays belongs to the module and
  // other elements' queues may stand in it.
  ownedQueueColumns.push_back(column);
}

// Needs the tables from BuildWQTable, whose storageElements set the queue lengths, and the inflow
// values from SetInflow. It links the module's tables, puts the inflows into their columns and
// then fills each queue with a steady starting flow.
void routingclass::SetFlowArrays(DischargeTable* routedTableIn, SubIntervalTable* subIntervalTableIn,
                                 FlowArrays* flowArraysIn, const std::vector<float>* observedFeedIn) {
  routedTable = routedTableIn;
  subIntervalTable = subIntervalTableIn;
  flowArrays = flowArraysIn;
  observedFeed = observedFeedIn;
  routingDecayFactor.assign(static_cast<std::size_t>(tracerCount) + 1, 0.0);
  // An element of its own sub-basin alone still sums its outlet per sub-interval.
  if (outletSeries.empty()) outletSeries = matrix(0, tracerCount, 0, subIntervals);
  DischargeTable& routed = *routedTable;
  const int firstInflowChannel = nOL + nSUMTRIB;
  for (int z = 1; z <= nZL; ++z) {
    const ChannelParameters& p = channel[static_cast<std::size_t>(firstInflowChannel + z)];
    // Converts m3/s to mm per step over the channel's area. This must precede the last loop, which
    // fills the inflow queues from these columns.
    routed[0][subbasinCount + zlCode[static_cast<std::size_t>(z)]] = static_cast<float>(
        ConvertToMillimetres(inflowValue[0][z], p.channelArea, dt));
  }

  std::vector<float> fill(static_cast<std::size_t>(tracerCount) + 1);
  const bool observedStart = observedInitFlag == 1 && observedFeed != nullptr && !observedFeed->empty();
  const auto queueFromRouted = [&](int col, int length) {
    for (int k = 0; k <= tracerCount; ++k) fill[static_cast<std::size_t>(k)] = routed[k][col];
    allocateQueue(col, length, fill.data());
  };
  for (int c = 1; c <= firstInflowChannel; ++c) {
    // Room for one step's sub-intervals plus the water held by the channel: 4 sub-intervals and 6
    // storageElements give 10 slots.
    const int length = subIntervals + wqtab[static_cast<std::size_t>(c)].storageElements;
    // A copy, so that adding the channel's own code leaves subTributaries unchanged. Each joined
    // sub-basin gets a queue of its own, as long as that of the channel.
    std::vector<int> members = subTributaries[static_cast<std::size_t>(c)];
    members.push_back(channelCode[static_cast<std::size_t>(c)]);
    for (int code : members) {
      const int col = subbasinIndex(code);
      const float observed = observedStart ? (*observedFeed)[static_cast<std::size_t>(col)] : -1.0f;
      // A sub-basin without an observation of the start step (no column, a
      // gap) starts from the routed discharge, as the step does.
      if (observed < 0.0f) {
        queueFromRouted(col, length);
        continue;
      }
      // The observed discharge of the start step, at the routed water's concentrations.
      for (int k = 1; k <= tracerCount; ++k) fill[static_cast<std::size_t>(k)] = routed[k][col];
      fill[0] = observed;
      allocateQueue(col, length, fill.data());
    }
  }
  for (int z = 1; z <= nZL; ++z) {
    const int col = subbasinCount + zlCode[static_cast<std::size_t>(z)];
    queueFromRouted(col, subIntervals + wqtab[static_cast<std::size_t>(firstInflowChannel + z)].storageElements);
  }
}

// ---- Areas ----

void routingclass::CheckAreas() {
  // Reads the current fraction, which for a tributary whose element has been checked already
  // covers everything upstream of it. Upstream elements therefore have to be checked before those
  // they drain into.
  const auto f = [&](int code) {
    return static_cast<double>(abfrel->areaFraction[static_cast<std::size_t>(subbasinIndex(code))]);
  };
  const int routedChannels = nOL + nSUMTRIB;
  // S sums the fractions of the own sub-basin, the OL channels and the SUMTRIB channels with their
  // joined codes. ZL channels add no area.
  double S = 0.0;
  for (int c = 0; c <= routedChannels; ++c) {
    double share = f(channelCode[static_cast<std::size_t>(c)]);
    for (int code : subTributaries[static_cast<std::size_t>(c)]) share += f(code);
    areaShare[static_cast<std::size_t>(c)] = static_cast<float>(share);
    S += share;
  }
  for (int c = 0; c <= routedChannels; ++c) {
    float& share = areaShare[static_cast<std::size_t>(c)];
    // With fractions 0.1, 0.3 and 0.1, S is 0.5 and the shares become 0.2, 0.6 and 0.2; a tgFactor
    // of 0.8 turns them into 0.16, 0.48 and 0.16. The shares thus add up to tgFactor, which
    // requires S above 0.
    share = static_cast<float>(share / S * tgFactor);
  }
  const std::size_t own = static_cast<std::size_t>(subbasinIndex(tgCode));
  // From here on the entry stands for the whole area above this outlet, not the sub-basin alone. A
  // second call would add the tributaries again, so the check runs once per element.
  abfrel->areaFraction[own] = static_cast<float>(S);
  abfrel->outletFactor[own] = tgFactor;
  // Entry 0 holds the basin's total area [km2]; without it the area of the TG entry stands
  // unverified.
  const double total = abfrel->areaFraction[0];
  if (total > 0.0) {
    const double A = total * S;
    // Differences of up to 0.001 km2 either way pass without a message. A total of 200 km2 with S
    // = 0.5 gives 100 km2, which would replace a stated 150.
    if (A - 0.001 > tgArea || tgArea > A + 0.001) {
      console() << "Basin " << tgCode << ": area in contr.file: " << tgArea << " <-> zone-grid " << A
                << " (adjusted to the latter)\n";
      tgArea = static_cast<float>(S * total);
    }
  }
  // The abstractions convert between mm and m3/s over the area the outlet now has.
  for (std::size_t a = 1; a < abstractions.size(); ++a) abstractions[a]->SetElementArea(tgArea, tgFactor);
}

// ---- Release ----

void routingclass::ReleaseMemory() {
  std::ostream& os = console();
  os << " free memory TG " << tgCode << "\n";
  // After a construction that failed half-way the absent arrays are empty and skipped.
  const int C = static_cast<int>(std::min(channelCode.size(), subTributaries.size())) - 1;
  for (int c = 1; c <= C; ++c) {
    const std::size_t i = static_cast<std::size_t>(c);
    if (c <= nOL + nSUMTRIB) {
      os << ", OL " << c << " (Subb. " << channelCode[i];
      for (int code : subTributaries[i]) os << ", " << code;
      os << ")";
    } else {
      os << ",(only ZL's) ";
    }
    // Both series are shared by the channels, so they are released once, with the first one.
    if (c == 1) {
      channelSeries.reset();
      outletSeries.reset();
    }
    if (i < wqtab.size()) wqtab[i] = WQTable{};
    subTributaries[i].clear();
  }
  if (flowArrays != nullptr) {
    // Swapping with an empty vector gives the memory back, whereas clear() would keep the
    // capacity.
    for (int col : ownedQueueColumns)
      for (auto& row : *flowArrays) std::vector<float>().swap(row[static_cast<std::size_t>(col)]);
  }
  ownedQueueColumns.clear();
  if (nZL > 0) {
    os << "\n --> ZLs...";
    for (std::size_t z = 1; z < zlCode.size(); ++z) os << " " << zlCode[z] << ",";
    zlReader.clear();
    zlCode.clear();
    zlMode.clear();
    zlFirstColumn.clear();
    inflowValue.reset();
  }
  if (nAL > 0) {
    // With channels present the loop above has already released this series.
    if (channelCount() == 0) outletSeries.reset();
    os << "\n --> ALs...";
    for (std::size_t a = 1; a < alCode.size(); ++a) {
      // Buffered rows must be written before the abstractions are destroyed below, or the last
      // rows of the run would be lost; the reservoirs follow the same order.
      if (a < abstractions.size() && abstractions[a]) abstractions[a]->WriteBufferedRows(1);
      os << " " << alCode[a] << ",";
    }
    alCode.clear();
    abstractions.clear();
  }
  if (nSP > 0) {
    os << "\n --> SPs...";
    outletSeries.reset();
    for (std::size_t s = 1; s < spCode.size(); ++s) {
      if (s < reservoirs.size() && reservoirs[s]) reservoirs[s]->WriteBufferedRows(1);
      os << " " << s << " \n";
    }
    spCode.clear();
    reservoirs.clear();
  }
  os << " Rest...";
  channelCode.clear();
  subTributaries.clear();
  areaShare.clear();
  channel.clear();
  wqtab.clear();
  exchangeRow.clear();
  tracerInflowSums.clear();
  tracerOutflowSums.clear();
  os << " ok\n";
  // The base class releases last, after the messages above have used the console.
  modelobject::ReleaseMemory();
}

}  // namespace tarnu
