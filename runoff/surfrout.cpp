// surfaceroutingclass: construction and the inactive behaviour of its operations.
#include "runoff/surfrout.h"

#include "framework/errors.h"

namespace tarnu {

// The section head is read before the refusal, and both run inside the guard, which is given the
// context's error variable and the console.
surfaceroutingclass::surfaceroutingclass(const ModuleContext& ctx) : teilmodellklasse(ctx) {
  guardConstruction(*ctx.err, console(), [&] {
    ReadSectionHead();
    RefuseIfActive();
  });
}

void surfaceroutingclass::ReleaseMemory() { modelobject::ReleaseMemory(); }

// When inactive, err keeps the value the caller passed in. ReleaseTracers tests the same flag, so
// the base class sees both calls or neither.
void surfaceroutingclass::InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                        int capacity) {
  if (!active) return;
  teilmodellklasse::InitTracers(err, count, table, registry, capacity);
}

void surfaceroutingclass::ReleaseTracers() {
  if (active) teilmodellklasse::ReleaseTracers();
}

void surfaceroutingclass::RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) {
  if (!active) return;
  teilmodellklasse::RunTimeStep(hour, day, month, year);
}

void surfaceroutingclass::FlushBuffers() {}

// Null means the module is inactive, so callers must test for it. An active module never returns
// an empty table: it throws 57 instead.
DischargeTable* surfaceroutingclass::GetQg() {
  if (!active) return nullptr;
  // The null test comes first because empty() reads through Qg.
  if (Qg == nullptr || Qg->empty()) {
    console() << "Qg (surface routing) not initialized (may be, tracer module not linked? -> programmers error!)\n";
    throwCode(57);
  }
  return Qg;
}

}  // namespace tarnu
