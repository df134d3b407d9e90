// siltingupclass: construction and the inactive behaviour of its operations.
#include "runoff/siltingup.h"

#include "framework/errors.h"

namespace tarnu {

// Takes the module's section only as far as its head: construction reads it and then calls
// RefuseIfActive. Tracer setup, tracer release and the time step pass to the base class only when
// the active switch is set, and otherwise return at once; flushing does nothing.
siltingupclass::siltingupclass(const ModuleContext& ctx) : teilmodellklasse(ctx) {
  guardConstruction(*ctx.err, console(), [&] {
    ReadSectionHead();
    RefuseIfActive();
  });
}

void siltingupclass::ReleaseMemory() { modelobject::ReleaseMemory(); }

void siltingupclass::InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                        int capacity) {
  if (!active) return;
  teilmodellklasse::InitTracers(err, count, table, registry, capacity);
}

void siltingupclass::ReleaseTracers() {
  if (active) teilmodellklasse::ReleaseTracers();
}

void siltingupclass::RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) {
  if (!active) return;
  teilmodellklasse::RunTimeStep(hour, day, month, year);
}

void siltingupclass::FlushBuffers() {}

}  // namespace tarnu
