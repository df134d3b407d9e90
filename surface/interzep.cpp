// interzeptionsmodellklasse: construction and the inactive behaviour of its operations.
#include "surface/interzep.h"

#include "framework/errors.h"

namespace tarnu {

// Builds the module and lets tracer set-up, tracer release and time steps reach teilmodellklasse
// only while active is set. Construction runs inside guardConstruction, reading the section head
// before calling RefuseIfActive.
interzeptionsmodellklasse::interzeptionsmodellklasse(const ModuleContext& ctx) : teilmodellklasse(ctx) {
  guardConstruction(*ctx.err, console(), [&] {
    ReadSectionHead();
    RefuseIfActive();
  });
}

// Calls modelobject directly, whatever the value of active.
void interzeptionsmodellklasse::ReleaseMemory() { modelobject::ReleaseMemory(); }

void interzeptionsmodellklasse::InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                        int capacity) {
  // Returns with err untouched.
  if (!active) return;
  teilmodellklasse::InitTracers(err, count, table, registry, capacity);
}

void interzeptionsmodellklasse::ReleaseTracers() {
  // Tests the same flag as InitTracers, so set-up and release stay paired while active is
  // unchanged.
  if (active) teilmodellklasse::ReleaseTracers();
}

void interzeptionsmodellklasse::RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) {
  if (!active) return;
  teilmodellklasse::RunTimeStep(hour, day, month, year);
}

void interzeptionsmodellklasse::FlushBuffers() {}

}  // namespace tarnu
