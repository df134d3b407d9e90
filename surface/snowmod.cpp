// schneemodellklasse: construction and the inactive behaviour of its operations.
#include "surface/snowmod.h"

#include "framework/errors.h"
#include "surface/lake_section.h"

namespace tarnu {

// The head is read before RefuseIfActive, because the refusal depends on the switch that the head
// sets. Both run inside guardConstruction, which is given the caller's err and the console.
schneemodellklasse::schneemodellklasse(const ModuleContext& ctx) : teilmodellklasse(ctx) {
  guardConstruction(*ctx.err, console(), [&] {
    ReadSectionHead();
    RefuseIfActive();
  });
}

void schneemodellklasse::ReleaseMemory() { modelobject::ReleaseMemory(); }

void schneemodellklasse::InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                        int capacity) {
  // With the module switched off, err keeps the value the caller gave it. ReleaseTracers tests the
  // same flag, so the base class never releases what was not set up.
  if (!active) return;
  teilmodellklasse::InitTracers(err, count, table, registry, capacity);
}

void schneemodellklasse::ReleaseTracers() {
  if (active) teilmodellklasse::ReleaseTracers();
}

void schneemodellklasse::RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) {
  if (!active) return;
  teilmodellklasse::RunTimeStep(hour, day, month, year);
}

void schneemodellklasse::FlushBuffers() {}

void schneemodellklasse::ReadLakeParameters(const std::string& sectionName) {
  lakeModelActive = readLakeSectionHead(*this, sectionName);
}

}  // namespace tarnu
