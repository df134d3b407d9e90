// Discharge routing: construction and the inactive behaviour of its operations.
#include "routing/abfluss.h"

#include <omp.h>

#include "framework/errors.h"

namespace tarnu {

// Builds the routing module from its settings section and defines how its operations behave when
// routing is switched off. The constructor works inside guardConstruction, which receives the
// caller's error variable, so ctx.err must not be null. After that the setters test the active
// flag before they keep a pointer, and ReadStorage keeps the file name without reading anything.
abflussmodellklasse::abflussmodellklasse(const ModuleContext& ctx, int count, const TracerInfo* table)
    : teilmodellklasse(ctx), startDate(ctx.endDate), routingTracerCount(count), routingTracers(table) {
  guardConstruction(*ctx.err, console(), [&] {
    ReadSectionHead();
    RefuseIfActive();
  });
}

void abflussmodellklasse::ReleaseMemory() { modelobject::ReleaseMemory(); }

void abflussmodellklasse::InitTracers(int& err, int, const TracerInfo*, StatisticsRegistry*, int) {
  err = 0;
}

void abflussmodellklasse::RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                      std::int64_t year) {
  // Set before the active test, so that an inactive module still carries the date of the step.
  currentDate = ModelDate{hour, day, month, year};
  if (!active) return;
  // Inside a parallel region the base class step is skipped.
  if (!omp_in_parallel()) teilmodellklasse::RunTimeStep(hour, day, month, year);
}

void abflussmodellklasse::FlushBuffers() {}

void abflussmodellklasse::SetQg(DischargeTable* table) {
  if (!active) return;
  if (table == nullptr) {
    console() << "No valid discharges for discharge routing!\nYou have to run the model including at "
                 "least precipitation interpolation and soil model\nif discharges are wished.\n";
    throwCode(43);
  }
  Qg = table;
}

void abflussmodellklasse::InitRouting() {}

void abflussmodellklasse::SetIrrigationDemand(ZoneRecord* demand) {
  if (active) irrigationDemand = demand;
}

void abflussmodellklasse::SetRiverflowTable(RiverflowRecord* table) {
  if (active) riverflowTable = table;
}

void abflussmodellklasse::ReadStorage(const std::string& name, int) { storageFileName = name; }

}  // namespace tarnu
