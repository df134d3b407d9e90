// Discharge routing, construction: the settings of "[routing_model]", the two
// passes over its routing descriptions, the network, the statistics and the
// observed-discharge table.
#include <algorithm>
#include <cstdio>
#include <ostream>

#include "framework/build_info.h"
#include "framework/errors.h"
#include "framework/lake_section.h"
#include "routing/abfluss.h"
#include "routing/routing_declarations.h"
#include "routing/routing_description.h"
#include "routing/wq_table.h"

namespace tarnu {

namespace {

// Both passes use this list to find where the descriptions end: the first line that holds none of
// these words closes the list, so a blank line between two descriptions cuts off the ones after
// it.
const char* const kLineKeywords[] = {"TG", "OL", "SUMTRIB", "ZL", "AL", "SP"};

bool holds(const std::string& line, const char* keyword) { return findKeyword(line, keyword, 0) != std::string::npos; }

bool holdsAnyKeyword(const std::string& line) {
  return std::any_of(std::begin(kLineKeywords), std::end(kLineKeywords), [&](const char* k) { return holds(line, k); });
}

// Precision of the routed-discharge rows [decimals].
constexpr int kRoutedStatisticsPrecision = 5;

}  // namespace

// The table is a function-local static, built at the first call and shared from then on.
// noteDescriptionOptions looks rows up by their third string, so a row renamed here must be
// renamed there as well.
const OptionTable& abflussmodellklasse::options() {
  using R = OptionDeclaration::Refusal;
  // The words of the descriptions are checked where they are parsed, each with its own message.
  static const OptionTable table = {
      {"routing_model", "[routing_model]", "active",
       {{"0", "off", "the basin's outlet is routing's: without it no balance of a basin is run"},
        {"1", "on"},
        {"2", "on, with channels fed from observed discharges"}},
       R::Listed},
      {"routing_model", "routing description", "tributaries",
       {{"OL", "each tributary in a channel of its own"}, {"SUMTRIB", "tributaries joined in one channel"}}, R::Own},
      {"routing_model", "routing description, AL", "abstraction mode",
       {{"intern", "into another sub-basin"},
        {"intern_with_rule", "into another sub-basin by a rule table"},
        {"extern", "out of the basin"},
        {"extern_with_rule", "out of the basin by a rule table"},
        {"from_file", "by a table of amounts"}},
       R::Own},
      {"routing_model", "routing description, ZL", "inflow mode",
       {{"constant", "a constant inflow"}, {"extern", "an inflow from a table"}, {"intern", "an inflow from within"}},
       R::Own},
  };
  return table;
}

// Works on the built elements, so it must run after buildElements. Element 0 is an empty pointer,
// and abstractions and inflows are also numbered from 1, which is why each loop starts at 1.
void abflussmodellklasse::noteDescriptionOptions() const {
  const OptionTable& o = options();
  for (int e = 1; e < static_cast<int>(elements.size()); ++e) {
    const routingclass& el = *elements[static_cast<std::size_t>(e)];
    if (el.nOL > 0) NoteOption(optionOf(o, "tributaries"), "OL");
    if (el.nSUMTRIB > 0) NoteOption(optionOf(o, "tributaries"), "SUMTRIB");
    for (std::size_t k = 1; k < el.abstractions.size(); ++k) {
      const int mode = el.abstractions[k]->mode;
      // A mode that matches none of the four named constants is noted as "from_file".
      NoteOption(optionOf(o, "abstraction mode"), mode == kAbstractionIntern           ? "intern"
                                                  : mode == kAbstractionInternWithRule ? "intern_with_rule"
                                                  : mode == kAbstractionExtern         ? "extern"
                                                  : mode == kAbstractionExternWithRule ? "extern_with_rule"
                                                                                       : "from_file");
    }
    for (int k = 1; k <= el.nZL; ++k) {
      const int mode = el.zlMode[static_cast<std::size_t>(k)];
      NoteOption(optionOf(o, "inflow mode"), mode == kInflowConstant ? "constant"
                                             : mode == kInflowExtern ? "extern"
                                                                     : "intern");
    }
  }
}

// The order of the steps matters. The settings lie before the descriptions in the control file,
// the first pass yields the inflow count that the second pass and the tables need, and the
// observed table comes last because its feed needs the output unit and the sub-basin areas.
abflussmodellklasse::abflussmodellklasse(const ModuleContext& ctx, int count, const TracerInfo* table)
    : teilmodellklasse(ctx), startDate(ctx.endDate), routingTracerCount(count), routingTracers(table) {
  guardConstruction(*ctx.err, console(), [&] {
    ReadSectionHead(options());
    // An inactive model stops here with its tables unallocated. RunTimeStep returns early for it
    // too, and ReleaseMemory skips the routing part.
    if (active == 0) return;
    console() << buildLine("abfluss");
    observedInitFlag = active == 2 ? 1 : 0;
    // Index 0 is no sub-basin, so arrays over the sub-basins have one entry more than zoneCount
    // and are used from 1.
    const std::size_t rows = static_cast<std::size_t>(zoneCount) + 1;
    abfrel.areaFraction.assign(rows, 0.0f);
    abfrel.outletFactor.assign(rows, 1.0f);
    for (int i = 0; i <= zoneCount; ++i)
      abfrel.areaFraction[static_cast<std::size_t>(i)] = static_cast<float>(zoneTable[i].areaFraction);
    // Zero means "none" in this and the next three arrays: a free slot, a sub-basin that drains
    // into no other, one without a routing description, and one without an observed column.
    routingTargets.tributaryList.assign(2 * rows - 1, 0);
    routingTargets.targetSubbasin.assign(rows, 0);
    routingTargets.routingElement.assign(rows, 0);
    observedColumn.assign(rows, 0);

    // Reading stops after the line of the last setting, and countDescriptions goes on from that
    // position in the file. Nothing may move the file between the two calls.
    readSettings();
    countDescriptions();
    printCounts();
    int err = 0;
    InitTracers(err, routingTracerCount, routingTracers, ctx.statisticsRegistry, ctx.statisticsCapacity);
    if (err != 0) throwCode(err);
    // buildElements hands the elements the addresses of these tables, not copies. They have to
    // stay in place as long as the elements live; ReleaseMemory clears the elements first and
    // resets the matrices afterwards.
    maxirrig = matrix(0, tracerCount, 0, zoneCount);
    maxirrigFromReservoirs = matrix(0, tracerCount, 0, zoneCount);
    irrigationPrice = matrix(0, tracerCount, 0, zoneCount);
    riverOwed.assign(static_cast<std::size_t>(tracerCount) + 1,
                     std::vector<double>(static_cast<std::size_t>(zoneCount) + 1, 0.0));
    // Minus one stands for "nothing taken". It is set again at the start of each step with
    // irrigation demand, and propagateDemand raises it to zero, so such a sub-basin passes no
    // demand downstream.
    irrigationTaken.assign(static_cast<std::size_t>(zoneCount) + 1, -1.0);
    // Must come before buildElements, which copies the two lake flags into the context of every
    // element.
    ReadLakeParameters("[lake_model]");
    // The first pass has read beyond the descriptions, so the file has to be set back before they
    // can be read again.
    skipToDescriptions();
    linearEfficiencySums = EfficiencyTable(zoneCount);
    logEfficiencySums = EfficiencyTable(zoneCount);
    buildElements();
    noteDescriptionOptions();
    createStatistics();
    // Has to be set before openObservedTable: with unit 1 the observed values are m3 per second
    // and are converted to millimetres as they enter the feed; with another value they are taken
    // as they stand.
    dischargeOutputUnit = ctx.dischargeOutputUnit;
    const char* title =
        dischargeOutputUnit == 1 ? "routed discharge [ m3 per sec ] " : "routed discharge [mm per subbasin] ";
    routedRegistryIndex =
        routedStatistics->WriteStatisticsHeader(title, objectName, ctx.statisticsRegistry, ctx.statisticsCapacity);
    allocateTables();
    openObservedTable();
    CloseControlFile();
  });
}

// ---- Settings (the lines before the descriptions) ----

void abflussmodellklasse::readSettings() {
  std::FILE* f = controlFile;
  // The four numbers are read in this fixed order and all must be present. The interval count of
  // the w-q tables is read as a float, only the time sub-intervals as an integer.
  if (std::fscanf(f, "%f%f%f%d", &minSpecDischarge, &maxSpecDischarge, &wqIntervals, &timeSubIntervals) != 4) {
    console() << "values for min/max specific discharge and/or discharge and time interval splitting   \n"
                 "not found in control file\n";
    throwCode(kErrControlFile);
  }
  // fscanf stops behind the fourth number; this takes the rest of its line so that the next
  // setting starts on a line of its own. The ranges are checked only after that.
  readLinePiece(f, lineBuffer);
  RequireValueIn(routingValue(kRoutingSection, "min. spec. discharge [l/s/km2]"), valueAsWritten(minSpecDischarge));
  RequireValueIn(routingValue(kRoutingSection, "max. spec. discharge [l/s/km2]"), valueAsWritten(maxSpecDischarge));
  RequireValueIn(routingValue(kRoutingSection, "intervals of the w-q tables"), valueAsWritten(wqIntervals));
  RequireValueIn(routingValue(kRoutingSection, "time sub-intervals"), timeSubIntervals);
  ReadWordAndCode(f, qstatFileName, qstatCode, std::string(routingValue(kRoutingSection, "name of the Qstatfiles for ").key));
  ReadWordValue(f, observedFileName, "name of spec.discharge files for ");
  ReadValue(f, "%d", &columnDescriptorCount, routingValue(kRoutingSection, "number column descriptors for"));
  readColumnPairs();
  ReadValue(f, "%d", &rSquareOffset,
            routingValue(kRoutingSection, "Zeitoffset fuer Beginn der R-square-Berechnung fuer "));
}

// Links sub-basin codes to columns of the observed table. Each pair needs its own line: fscanf
// would accept several on one line, but skipToDescriptions counts one line per pair. If a code
// comes twice, the later column replaces the earlier one.
void abflussmodellklasse::readColumnPairs() {
  std::FILE* f = controlFile;
  for (int k = 1; k <= columnDescriptorCount; ++k) {
    int code = 0;
    int column = 0;
    if (std::fscanf(f, "%d", &code) != 1) {
      console() << "error reading a subbasin index for column indexing in routing model\n";
      throwCode(kErrControlFile);
    }
    if (std::fscanf(f, "%d", &column) != 1) {
      console() << "error reading a column number for column indexing in routing model\n";
      throwCode(kErrControlFile);
    }
    // The range test protects the lookup in zoneCodeIndex. With maxZoneCode 9, code 12 never
    // reaches the array, gets index 0 and is refused just below like a code that belongs to no
    // sub-basin.
    const int index = code >= 0 && code <= maxZoneCode ? zoneCodeIndex[code] : 0;
    if (index < 1 || index > zoneCount) {
      console() << "column descriptor " << k << " (" << code << " " << column
                << ") of the observed discharges: there is no subbasin with code " << code << "\n";
      throwCode(kErrRoutingCode);
    }
    // The table is not open yet, so a column number that is too large passes here;
    // openObservedTable sets it to 0 later.
    observedColumn[static_cast<std::size_t>(index)] = column;
  }
  // Only the last pair's line has a rest to skip: without pairs the next line is the offset's.
  if (columnDescriptorCount > 0) readLinePiece(f, lineBuffer);
}

// ---- First pass: count the descriptions and their entries ----

void abflussmodellklasse::countDescriptions() {
  // Reads line by line without building anything. The inflow count found here sizes the flow
  // tables in allocateTables and is handed to the elements, so it must be complete before the
  // second pass begins.
  std::FILE* f = controlFile;
  const auto endOfFile = [&](int code) {
    console() << "error reading a routing description from control file! (eof reached).\n";
    throwCode(code);
  };
  std::string line;
  // The two codes tell the cases apart: here the file ends before the first description, at the
  // foot of the loop it ends while descriptions are still being read.
  if (std::feof(f) || !readLinePiece(f, line)) endOfFile(kErrRoutingNoDescriptions);
  for (;;) {
    if (!holdsAnyKeyword(line)) break;
    // Counted once per line, unlike the other keywords, which are counted per occurrence: a line
    // with one TG and two OL entries adds one element and two tributaries.
    if (holds(line, "TG")) ++elementCount;
    olCount += countKeyword(line, "OL");
    ampersandCount += CountOccurrences(line, "&");
    sumtribCount += countKeyword(line, "SUMTRIB");
    inflowCount += countKeyword(line, "ZL");
    abstractionCount += countKeyword(line, "AL");
    reservoirCount += countKeyword(line, "SP");
    // The line after the last description is needed to end the loop. A control file whose last
    // line still belongs to a description is therefore refused.
    if (!readLinePiece(f, line)) endOfFile(kErrRoutingDescriptionsCut);
  }
}

// Each OL or SUMTRIB opens a channel, and each "&" adds a tributary to an existing one. With 2 OL,
// 1 SUMTRIB and 3 "&" the output shows 6 tributaries, 4 of them joining at the start, and 3
// channels.
void abflussmodellklasse::printCounts() {
  std::ostream& os = console();
  os << "number inbetween areas (routings)    : " << elementCount << "\n"
     << "number tributaries  total      (OL)  : " << ampersandCount + olCount + sumtribCount << "\n"
     << " - flowing into another at the end   : " << olCount << "\n"
     << " - flowing into another at the start : " << sumtribCount + ampersandCount << "\n"
     << "so the total of routingchannels is   : " << sumtribCount + olCount << "\n"
     << "number of inflows              (ZL)  : " << inflowCount << "\n"
     << "number of abstractions         (AL)  : " << abstractionCount << "\n"
     << "number reservoirs              (SP)  : " << reservoirCount << "\n";
}

void abflussmodellklasse::ReadLakeParameters(const std::string& sectionName) {
  LakeSectionRequest request;
  request.lastLine = 5;
  request.skipSettings = true;
  const LakeSettings s = readLakeSection(*this, sectionName, request);
  // Without a lake grid both flags keep the values they had.
  if (!s.lakeGridFound) return;
  lakeModelActive = s.active;
  lakeReadGrids = s.readGrids;
}

// ---- Second pass: build the elements ----

void abflussmodellklasse::skipToDescriptions() {
  SeekSection("[" + objectName + "]", true);
  std::string skipped;
  // Seven fixed lines and one per column pair are skipped, so 3 pairs give 10 lines. A setting
  // line added to or removed from readSettings must change the 7, or the second pass starts on the
  // wrong line.
  for (int k = 0; k < columnDescriptorCount + 7; ++k) {
    if (!readWholeLine(controlFile, skipped)) {
      console() << "error searching the second time for routing descriptions\n"
                   "the first run was ok., but not the second\n";
      throwCode(kErrRoutingDescriptionsCut);
    }
  }
}

// Returns false only when no more can be read. A blank line comes back as an empty string, which
// holds no keyword and so ends the descriptions.
bool abflussmodellklasse::nextDescriptionLine(std::string& line) {
  if (!readLinePiece(controlFile, line)) return false;
  // A piece that fills the line buffer without its line end is a line too long; the
  // last line of the file may end without one.
  if (line.back() != '\n' && line.size() >= kLinePieceLength) {
    console() << "string is too long (max. " << kRoutingLineLength << " chars):\n" << line << "\n";
    throwCode(kErrRoutingLineLength);
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return true;
}

// Gathers the lines of each description, builds its element and enters it in the network. Only
// when all elements exist is their order checked, then their reservoirs and abstractions are read,
// and last the shared tables are attached.
void abflussmodellklasse::buildElements() {
  std::ostream& os = console();
  std::string line;
  if (std::feof(controlFile) || !nextDescriptionLine(line)) {
    os << "rerror reading routing description \n2nd run, (1st run: o.k.)\n";
    throwCode(kErrRoutingDescriptionsCut);
  }

  RoutingElementContext basin;
  basin.out = &os;
  basin.controlFilePath = controlFilePath;
  basin.dt = timeInterval;
  basin.subbasinCount = zoneCount;
  basin.xll = xll;
  basin.yll = yll;
  basin.cellSize = cellSize;
  basin.nodata = nodata;
  // Passed by address, so the elements and this model work on the same area fractions and outlet
  // factors.
  basin.abfrel = &abfrel;
  basin.zoneCodeIndex = zoneCodeIndex;
  basin.tracerCount = tracerCount;
  basin.tracers = tracers;
  basin.gridPool = gridPool;
  basin.zoneTable = zoneTable;
  basin.validColumnRange = validColumnRange;
  basin.maxZoneCode = maxZoneCode;
  basin.ncols = ncols;
  basin.nrows = nrows;
  basin.lakeModelActive = lakeModelActive;
  basin.lakeReadGrids = lakeReadGrids;

  RoutingDescriptionSettings settings;
  settings.minSpecDischarge = minSpecDischarge;
  settings.maxSpecDischarge = maxSpecDischarge;
  settings.wqIntervals = wqIntervals;
  settings.timeSubIntervals = timeSubIntervals;
  settings.observedInitFlag = observedInitFlag;
  settings.inflowCount = inflowCount;
  settings.startDate = startDate;
  settings.moduleName = objectName;
  settings.controlFile = controlFile;

  elements.clear();
  elements.emplace_back();  // element 0 is not used
  // On entry to each round, line already holds the TG line of the description to build.
  while (holds(line, "TG")) {
    const int e = static_cast<int>(elements.size());
    os << "routing description " << e << "\n";
    std::string description = line;
    // Collects continuation lines up to the next TG or a line without keywords, which is kept in
    // line for the outer loop. The lines "TG 5", "OL 3", "TG 7" and a blank one give the
    // descriptions "TG 5 OL 3" and "TG 7"; the blank line then ends both loops.
    for (;;) {
      std::string next;
      if (!nextDescriptionLine(next)) {
        os << "unexpected end of control file reached reading routing descriptions\n";
        throwCode(kErrRoutingDescriptionsCut);
      }
      if (holds(next, "TG") || !holdsAnyKeyword(next)) {
        line = next;
        break;
      }
      // The space keeps the last word of one line apart from the first word of the next.
      description += " " + next;
    }
    elements.push_back(buildRoutingElement(description, basin, settings));
    // Has to be entered before recordTributaries, which looks up this element when a tributary is
    // listed twice under it.
    routingTargets.routingElement[static_cast<std::size_t>(element(e).subbasinIndex(element(e).tgCode))] = e;
    recordTributaries(e);
  }
  // Needs the finished routingElement table: an element listed too late is recognised only once
  // the later descriptions are entered.
  refuseMisorderedNetwork();

  // All elements read from the same open file, whose position moves with every read. The order of
  // the elements, and of reservoirs before abstractions, therefore belongs to the input format.
  for (int e = 1; e < static_cast<int>(elements.size()); ++e) {
    element(e).InitReservoirs(controlFile);
    element(e).InitAbstractions(controlFile);
  }
  for (int e = 1; e < static_cast<int>(elements.size()); ++e)
    maxStorageElements = element(e).GetMaxStorageElements(maxStorageElements);
  for (int e = 1; e < static_cast<int>(elements.size()); ++e) {
    element(e).CheckAreas();
    element(e).WriteWQTables();
    // From here on the elements write to and read from tables that the others share, which is how
    // demand and prices reach other sub-basins between steps.
    element(e).SetMaxirrig(&maxirrig, &maxirrigFromReservoirs);
    element(e).irrigationPrice = &irrigationPrice;
    element(e).riverOwed = &riverOwed;
    element(e).irrigationTaken = &irrigationTaken;
  }
}

// Records the tributaries of element e (OL, SUMTRIB and '&' codes). Each
// element takes a tributary's whole routed discharge: a sub-basin listed
// twice, under two elements or twice under one, would reach the outlet
// twice, so 41 refuses it with the sub-basin and the elements it is under.
void abflussmodellklasse::recordTributaries(int e) {
  const routingclass& r = element(e);
  const int target = r.subbasinIndex(r.tgCode);
  std::vector<int>& list = routingTargets.tributaryList;
  const auto record = [&](int code) {
    const int g = r.subbasinIndex(code);
    // A target other than 0 means the sub-basin was listed before. If code 3 stands under TG 5 in
    // description 1 and again under TG 7 in description 2, the earlier target leads to description
    // 1 and the message names both.
    const int earlier = routingTargets.targetSubbasin[static_cast<std::size_t>(g)];
    if (earlier != 0) {
      const int f = routingTargets.routingElement[static_cast<std::size_t>(earlier)];
      const auto named = [&](int k) {
        return "routing description " + std::to_string(k) + " (TG " + std::to_string(element(k).tgCode) + ")";
      };
      if (f == e)
        console() << "subbasin " << code << " is listed twice as a tributary of " << named(e);
      else
        console() << "subbasin " << code << " is listed as a tributary of " << named(f) << " and of " << named(e);
      console() << ": its water would reach the outlet twice; list it once.\n";
      throwCode(kErrRoutingCode);
    }
    // Takes the first free slot from 1 on, so the list keeps the order of the descriptions. As no
    // sub-basin is entered twice, the used slots stay within 1..zoneCount, the range
    // propagateDemand walks through.
    const auto slot = std::find(list.begin() + 1, list.end(), 0);
    if (slot != list.end()) *slot = g;
    routingTargets.targetSubbasin[static_cast<std::size_t>(g)] = target;
  };
  // Channels count from 1, with OL and SUMTRIB in one numbering. The channel's own code is
  // recorded first, then the codes joined to it by "&".
  for (int c = 1; c <= r.nOL + r.nSUMTRIB; ++c) {
    record(r.channelCode[static_cast<std::size_t>(c)]);
    for (int code : r.subTributaries[static_cast<std::size_t>(c)]) record(code);
  }
}

void abflussmodellklasse::refuseMisorderedNetwork() {
  // An element reads its tributaries' columns when it runs: an upstream
  // element that ran after it would hand on its unrouted runoff, and the
  // water its channels already hold would never reach the outlet. So every
  // element must come after all elements that drain into it, which no
  // network with a cycle can do.
  const auto tgIndex = [&](int f) { return element(f).subbasinIndex(element(f).tgCode); };
  for (int e = 1; e < static_cast<int>(elements.size()); ++e) {
    const routingclass& r = element(e);
    for (int c = 1; c <= r.nOL + r.nSUMTRIB; ++c) {
      std::vector<int> codes = r.subTributaries[static_cast<std::size_t>(c)];
      codes.push_back(r.channelCode[static_cast<std::size_t>(c)]);
      for (int code : codes) {
        // A tributary without a description gives 0 and passes, since it has no element that could
        // run too late. If description 1 lists a tributary that description 2 routes, f is 2 and e
        // is 1, and the network is refused.
        const int f = routingTargets.routingElement[static_cast<std::size_t>(r.subbasinIndex(code))];
        if (f <= e) continue;
        const int upstream = element(f).tgCode;
        console() << "routing description " << f << " (TG " << upstream << ") drains into routing description " << e
                  << " (TG " << r.tgCode << "), which is listed before it:\n";
        // That f drains into e is already known here. If e also reaches f, reordering cannot help,
        // so the message names a cycle; otherwise it asks for another order. Both cases end with
        // the same code.
        if (drainsInto(tgIndex(e), tgIndex(f)))
          console() << "TG " << r.tgCode << " also drains into TG " << upstream
                    << ": the network has a cycle, which cannot be routed.\n";
        else
          console() << "TG " << r.tgCode << " would receive the unrouted runoff of TG " << upstream
                    << "; list upstream descriptions first.\n";
        throwCode(kErrRoutingCode);
      }
    }
  }
}

// Follows the targets downstream, beginning with the target of from, until it meets to or a
// sub-basin that drains nowhere. With 3 draining into 5 and 5 into 7, the walk from 3 to 7 tests
// 5, then 7, and returns true. It relies on recordTributaries having run for all elements.
bool abflussmodellklasse::drainsInto(int from, int to) const {
  const std::vector<int>& target = routingTargets.targetSubbasin;
  // At most N hops: a longer walk goes round a cycle that does not pass `to`.
  int hops = 0;
  for (int h = target[static_cast<std::size_t>(from)]; h > 0 && hops < zoneCount;
       h = target[static_cast<std::size_t>(h)], ++hops)
    if (h == to) return true;
  return false;
}

// ---- Statistics, tables and the observed table ----

void abflussmodellklasse::createStatistics() {
  // The statistics gets pointers into this vector and the area fractions. writeStatistics adds to
  // the accumulators in place between BeginStep and EndStep, so the vector must not be resized
  // afterwards.
  routedAccumulators = zoneAccumulatorsFrom(zoneTable, zoneCount);
  int err = 0;
  routedStatistics = std::make_unique<routstatistic>(
      err, console(), nullptr, 0, nullptr, 1, 1, routedAccumulators.data(), abfrel.areaFraction.data(), zoneCount,
      qstatCode, kRoutedStatisticsPrecision, qstatFileName, outputListCount, outputListCodes);
  if (err != 0) throwCode(err);
}

void abflussmodellklasse::allocateTables() {
  // Columns 1..zoneCount are the sub-basins and the inflows follow them. With 4 sub-basins and 2
  // inflows there are 7 columns, 0 to 6. The innermost vectors of flowArrays are still empty here.
  const std::size_t columns = static_cast<std::size_t>(zoneCount + inflowCount) + 1;
  flowArrays.assign(static_cast<std::size_t>(tracerCount) + 1, std::vector<std::vector<float>>(columns));
  subIntervalTable = FloatMatrix3D::allocate(console(), tracerCount, timeSubIntervals, zoneCount + inflowCount);
}

// Puts everything about the observations back to "none", even after a partly finished opening. The
// closed flag stops the window, the comparison and the efficiency tables, and the empty feed makes
// updateObservedFeed return at once.
void abflussmodellklasse::runWithoutObserved() {
  observedOpen = false;
  observedEnded = true;
  observedWindow.reset();
  observedFeed.clear();
  observedReader = TimeSeriesReader();
}

// Leaves either an open table with a filled window or the state set by runWithoutObserved. A table
// that cannot be opened, has no data or ends before the start only produces a note; other errors
// stop the construction.
void abflussmodellklasse::openObservedTable() {
  std::ostream& os = console();
  // A run without observations is no error: say what it leaves out.
  const std::string withoutComparison = "Routing will be done without comparison to observed discharge data!\n"
                                        "this is not an error: only the efficiency tables (R-square, coefficient "
                                        "of variation) at the end of " +
                                        qstatFileName + " are skipped\n";
  const auto startNotFound = [&] {
    os << "the start date " << startDate.day << "." << startDate.month << "." << startDate.year << ", "
       << startDate.hour << ". h is not found in " << observedFileName << "\n" << withoutComparison;
    runWithoutObserved();
  };
  int headerLines = 0;
  try {
    headerLines = observedReader.OpenTable(observedFileName, 0, kObservedReaderBudget);
  } catch (const ModelError& e) {
    // Only the lack of data is turned into a note. Any other error in the table is passed on, so
    // that a damaged table is not taken for a missing one.
    if (e.code() != kErrTimeSeriesNoData) throw;
    startNotFound();
    return;
  }
  if (observedReader.state == TimeSeriesCannotOpen) {
    os << "error opening " << observedFileName << "\n" << withoutComparison;
    runWithoutObserved();
    return;
  }
  // Scans with a reader of its own, so observedReader is not moved by the check.
  refuseHourZeroRows(headerLines);
  observedOpen = true;
  observedColumnCount = static_cast<int>(observedReader.valueColumns);
  // A column beyond the table counts as no column: with 3 value columns, a descriptor of 4 becomes
  // 0. The sub-basin is then left out of the comparison and its feed stays missing.
  for (int& c : observedColumn)
    if (c > observedColumnCount) c = 0;
  observedWindow = matrix(0, kObservedWindowRows - 1, 0, observedColumnCount);
  observedEnded = false;
  // The largest value means that no end is known yet. takeObservedRow lowers it to the first step
  // it finds past the last row, and advanceObservedWindow declares the end only when the current
  // step gets there.
  observedEndMinutes = std::numeric_limits<std::int64_t>::max();
  observedReader.SetRow(-1);
  observedReader.NextRow();
  // The table is dated: its first row at or after the start opens the
  // comparison, and a table that ends before the start compares nothing.
  const std::int64_t start = calendarMinutes(startDate);
  while (observedReader.state != TimeSeriesPastEnd && calendarMinutes(readerRowDate(observedReader)) < start)
    observedReader.NextRow();
  if (observedReader.state == TimeSeriesPastEnd) {
    startNotFound();
    return;
  }
  // Rows 11..20 take the start step and the nine after it, so that the first
  // step's shift moves the start row into row 10, the row of its own step.
  for (int j = kObservedCurrentRow + 1; j < kObservedWindowRows; ++j)
    takeObservedRow(start + (j - kObservedCurrentRow - 1) * stepMinutes(), observedWindow[j]);
  // There are no rows for the steps before the start, so rows 0 to 10 repeat the start row. Row 10
  // must be filled before the first step as well, because updateObservedFeed reads it just below.
  for (int j = 0; j <= kObservedCurrentRow; ++j)
    for (int c = 1; c <= observedColumnCount; ++c) observedWindow[j][c] = observedWindow[kObservedCurrentRow + 1][c];
  // The queues start from the observations of the start step (window row 10).
  if (observedInitFlag != 0) {
    // Filled only when channels are fed from observations; an empty vector is what tells
    // updateObservedFeed to do nothing. Sub-basins without a column keep the missing value.
    observedFeed.assign(static_cast<std::size_t>(zoneCount) + 1, kObservedMissing);
    updateObservedFeed();
  }
}

void abflussmodellklasse::refuseHourZeroRows(int headerLines) {
  // A model whose own dates carry hour 0 (data stamped at the start of their
  // step) compares hour 0 with hour 0.
  if (startDate.hour == 0) return;
  // Hour 0 would be read as hour 24 of the day before, which moves a daily
  // table stamped at the start of its days by one day without a sign.
  TimeSeriesReader scan(observedFileName, 0, kObservedReaderBudget);
  scan.SetRow(-1);
  for (std::int64_t row = 1;; ++row) {
    scan.NextRow();
    if (scan.state == TimeSeriesPastEnd) return;
    const ModelDate d = readerRowDate(scan);
    if (d.hour != 0) continue;
    console() << "row " << row << " of the data in " << observedFileName << " (line " << headerLines + row << ": "
              << d.year << " " << d.month << " " << d.day << " " << d.hour
              << ") is stamped hour 0: observed discharges carry the end of their hour, 1..24, as the model's "
                 "dates do (the end of a day is hour 24)\n";
    throwCode(kErrObservedHour);
  }
}

}  // namespace tarnu
