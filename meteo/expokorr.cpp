// Radiation correction: construction and the inactive behaviour of its operations.
#include "meteo/expokorr.h"

#include "framework/errors.h"

namespace tarnu {

expokorrklasse::expokorrklasse(const ModuleContext& ctx) : teilmodellklasse(ctx) {
  guardConstruction(*ctx.err, console(), [&] {
    ReadSectionHead();
    RefuseIfActive();
  });
}

void expokorrklasse::ReleaseMemory() { modelobject::ReleaseMemory(); }

void expokorrklasse::RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                 std::int64_t year) {
  if (!active) return;
  teilmodellklasse::RunTimeStep(hour, day, month, year);
}

}  // namespace tarnu
