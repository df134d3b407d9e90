// Irrigation module: the section, the grids it takes, the demand record and
// the statistics, the tables routing and the unsaturated zone hand over,
// tracers, flushing and release.
#include <cstdio>
#include <ostream>

#include "control/irrigation_table.h"
#include "framework/build_info.h"
#include "framework/errors.h"
#include "framework/gridpool.h"
#include "framework/parallel_rows.h"
#include "routing/routing_tables.h"
#include "runoff/grid_rules.h"
#include "runoff/irrigate.h"

namespace tarnu {

// Brings the irrigation module from its control section to a state in which it can run, and takes
// it down again. The constructor reads the section, looks up the grids and sizes the vectors per
// sub-basin and per type. After that InitTracers finds the input grids, LinkTracerStorage the
// concentrations of the pumped water, and the setters take the tables of other modules. Nearly all
// of this hangs on the active switch: when it is off, the calls do nothing beyond what the base
// class does on release.
const OptionTable& irrigationclass::options() {
  static const OptionTable table = {activeSwitch("irrigation", "off: no cell is irrigated")};
  return table;
}

irrigationclass::irrigationclass(const ModuleContext& ctx, const IrrigationType* irrigationTable)
    : teilmodellklasse(ctx),
      irrigationTable_(irrigationTable),
      statisticsRegistry_(ctx.statisticsRegistry),
      statisticsCapacity_(ctx.statisticsCapacity) {
  guardConstruction(*ctx.err, console(), [&] {
    ReadSectionHead(options());
    // An inactive module stops here with its grid pointers null and its vectors empty, which is
    // why the methods below test active before they touch any of them.
    if (active == 0) return;
    readSection();
    console() << buildLine("irrigate");
    // Row 0 of the table carries the number of types. Without a table the count is 0, and the
    // vectors per type hold just element 0.
    typeCount_ = irrigationTable_ != nullptr ? irrigationTable_[0].code : 0;
    precipitation = RequiredPoolGrid("precipitation", waterInputHolds());
    codes = RequiredPoolGrid("irrigation_codes", irrigationCodeHolds());
    maxPumping = RequiredPoolGrid("Max_Pumping", irrigationWaterHolds());
    amounts = RequiredPoolGrid("irrigation_amounts", irrigationWaterHolds());
    // Water contents of the root zone and its two limits [m3/m3], its depth [m].
    const Holds waterContent = Holds::values().within(Bounds::share());
    rootZoneTheta = RequiredPoolGrid("theta_root_zone", waterContent);
    sbLow = RequiredPoolGrid("SBLOW_grid", waterContent);
    sbHigh = RequiredPoolGrid("SBHIGH_grid", waterContent);
    rootDepth = RequiredPoolGrid("root_depth1", Holds::values().atLeast(0));
    try {
      demand = zoneAccumulatorsFrom(zoneTable, zoneCount);
      // With weight 0, meanDemand returns 0 for a sub-basin until cells have been counted into its
      // record.
      for (ZoneRecord& r : demand) r.weight = 0.0;
      // The vectors per sub-basin take their length from demand, so one index serves them all, row
      // 0 included.
      const auto zones = demand.size();
      meanDemand_.assign(zones, 0.0);
      reservoirWater_.assign(zones, 0.0);
      reservoirShare_.assign(zones, 0.0f);
      surfacePrice_.assign(zones, 0.0);
      eventAmountToday_.assign(static_cast<std::size_t>(typeCount_) + 1, 0.0);
      sourceOfType_.assign(static_cast<std::size_t>(typeCount_) + 1, IrrigationSource::None);
    } catch (const std::bad_alloc&) {
      ThrowAllocationError(kErrAllocation);
    }
    // Resolved once per row, so that a later look-up by type needs neither the table nor its
    // method and origin rules; element 0 stays None.
    for (int i = 1; i <= typeCount_; ++i) sourceOfType_[static_cast<std::size_t>(i)] = irrigationSourceOf(irrigationTable_, i);
    rowSums_.prepare(*zoneGrid, nodata, validColumnRange, nrows, zoneCodeIndex, maxZoneCode);
    team_ = worthTeam(cellCountOf(validColumnRange, nrows));
    MakeStatistic(groundwaterStatistic, statisticsRegistry_, statisticsCapacity_, 4,
                  "irrigation water amount from groundwater [mm]", objectName);
    MakeStatistic(surfaceWaterStatistic, statisticsRegistry_, statisticsCapacity_, 4,
                  "irrigation water amount from  surface water [mm]", objectName);
  });
}

namespace {

// Lines 1 and 2 are every section's head (the active switch, the time step);
// the messages of both lines name the first.
constexpr ValueDeclaration kValues[] = {
    {"[irrigation]", "Name des GWSTANDstatfiles fuer ", "the statistics codes of the irrigation from groundwater "
     "and from surface water", "-", Bounds::any().wholeNumbers(), false, ValuePlace::at(3, 2).repeated(2, 1), {},
     kTakenStatisticsCode},
};

}  // namespace

const DeclarationTable& irrigationclass::declarations() {
  static const DeclarationTable table{"irrigation", kValues};
  return table;
}

void irrigationclass::readSection() {
  std::FILE* f = controlFile;
  // One declared key describes both lines, taken from kValues so that the reader and the
  // declaration share the same text.
  const std::string description(valueOf(kValues, "[irrigation]", "Name des GWSTANDstatfiles fuer ").key);
  // The order of the two reads is fixed: each moves the file on, and the groundwater entry stands
  // before the surface-water one.
  ReadWordAndCode(f, groundwaterStatistic.fileName, groundwaterStatistic.statcode, description);
  ReadWordAndCode(f, surfaceWaterStatistic.fileName, surfaceWaterStatistic.statcode, description);
  // Cleared before the close, since fclose ends the stream even when it reports a failure; the
  // throw below then leaves no stale pointer behind.
  controlFile = nullptr;
  if (std::fclose(f) != 0) {
    console() << "Fehler beim schliessen " << controlFilePath << "\n";
    throwCode(kErrClose);
  }
}

void irrigationclass::InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                                  int capacity) {
  // Set before the active test, so that a module that is switched off reports success.
  err = 0;
  if (!active) return;
  teilmodellklasse::InitTracers(err, count, table, registry, capacity);
  // A failure in the base class goes back to the caller with its own code, and no input grid is
  // looked up after it.
  if (err != 0) return;
  err = guardConstruction(console(), [&] {
    for (int k = 1; k <= tracerCount; ++k) {
      char input[64];
      std::snprintf(input, sizeof input, "concflux_tracer_%1d_%s", k, "input");
      tracerBlocks[static_cast<std::size_t>(k)].inputConcFluxGrid = RequiredPoolGrid(input, tracerHolds());
    }
  });
}

// Needs the tracer count, and has to run after the aquifer has registered its well grids in
// createWellTracers. A well grid that is not yet in the pool raises no error here: the soil's
// concentration would be linked in its place, and the aquifer would then take back another mass
// than the soils were given.
void irrigationclass::LinkTracerStorage() {
  if (!active || tracerCount < 1) return;
  // Sized for tracers 1 to tracerCount, with element 0 left null; assigning anew also drops the
  // links of an earlier call.
  soilConcentration.assign(static_cast<std::size_t>(tracerCount) + 1, nullptr);
  wellConcentration.assign(static_cast<std::size_t>(tracerCount) + 1, nullptr);
  for (int k = 1; k <= tracerCount; ++k) {
    char name[64];
    std::snprintf(name, sizeof name, "concstor_tracer_%d_%s", k, "unsatzon_model");
    soilConcentration[static_cast<std::size_t>(k)] = RequiredPoolGrid(name, tracerHolds());
    // With the aquifer the wells pump its water, at the price it takes it back at.
    std::snprintf(name, sizeof name, "concflux_tracer_%d_wells", k);
    const int wells = FindGrid(name, tracerHolds());
    wellConcentration[static_cast<std::size_t>(k)] =
        wells > 0 ? (*gridPool)[wells].grid : soilConcentration[static_cast<std::size_t>(k)];
  }
}

void irrigationclass::SetMaxirrig(DischargeTable* table, DischargeTable* fromReservoirs) {
  if (!active) return;
  // Nothing is stored unless both tables are there, so the module cannot end up with one new table
  // and one old.
  if (table == nullptr || fromReservoirs == nullptr) {
    console() << "if irrigation is modelled, also routing has to be modelled!"
              << (table == nullptr ? "\n(Adress of array maxirrig[] is NULL\n"
                                   : "\n(Adress of array maxirrigFromReservoirs[] is NULL\n");
    throwCode(60);
  }
  maxirrig = table;
  maxirrigFromReservoirs = fromReservoirs;
}

void irrigationclass::SetRoutingTargets(RoutingTargets* targets) {
  if (!active) return;
  if (targets == nullptr) {
    console() << "if irrigation is modelled, also routing has to be modelled! "
              << "\n(Adress of array routing-target is NULL)\n";
    throwCode(60);
  }
  routingTargets = targets;
  // Follows the assignment because the upstream order comes from the targets, whose contents
  // therefore have to be complete when this setter is called.
  orderUpstreamFirst();
}

void irrigationclass::SetAbfrel(AbfrelTable* table) {
  if (!active) return;
  if (table == nullptr) {
    console() << "if irrigation is modelled, also routing has to be modelled!"
              << " \n(Adress of array abfrel is NULL)\n";
    throwCode(60);
  }
  abfrel = table;
}

void irrigationclass::ReleaseTracers() {
  if (!active) return;
  teilmodellklasse::ReleaseTracers();
  // Only the borrowed pointers go; the matrices they point to are left alone. LinkTracerStorage
  // has to run again before tracers are used once more.
  soilConcentration.clear();
  wellConcentration.clear();
}

void irrigationclass::FlushBuffers() {
  if (!active) return;
  groundwaterStatistic.flush();
  surfaceWaterStatistic.flush();
  FlushTracerStatistics();
}

void irrigationclass::ReleaseMemory() {
  if (active > 0) {
    groundwaterStatistic.release();
    surfaceWaterStatistic.release();
    groundwaterStatistic.fileName.clear();
    surfaceWaterStatistic.fileName.clear();
    // Ends the life of the records whose address GetIrrigationDemand hands out, so a pointer taken
    // from it earlier must not be used after this.
    demand.clear();
    demand.shrink_to_fit();
  }
  // Stands outside the test because the base part has to be released for an inactive module too.
  modelobject::ReleaseMemory();
}

}  // namespace tarnu
