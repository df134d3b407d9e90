// gwflowclass: construction and the inactive behaviour of its operations.
#include "runoff/gwflow.h"

#include "framework/errors.h"

namespace tarnu {

// Reads the section head and then calls RefuseIfActive, both under guardConstruction with the
// context's error code, so ctx.err must not be null. The tracer and time-step operations pass to
// the base class only while active is nonzero.
gwflowclass::gwflowclass(const ModuleContext& ctx, const IrrigationType* irrigationTable) : teilmodellklasse(ctx) {
  irrigationTable_ = irrigationTable;
  guardConstruction(*ctx.err, console(), [&] {
    ReadSectionHead();
    RefuseIfActive();
  });
}

void gwflowclass::ReleaseMemory() { modelobject::ReleaseMemory(); }

void gwflowclass::InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                        int capacity) {
  // When inactive, err keeps the value the caller passed in.
  if (!active) return;
  teilmodellklasse::InitTracers(err, count, table, registry, capacity);
}

// Tests the same flag as InitTracers, so an inactive module skips both setup and release.
void gwflowclass::ReleaseTracers() {
  if (active) teilmodellklasse::ReleaseTracers();
}

void gwflowclass::RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) {
  if (!active) return;
  teilmodellklasse::RunTimeStep(hour, day, month, year);
}

void gwflowclass::FlushBuffers() {}

}  // namespace tarnu
