// Unsaturated zone: construction and the inactive behaviour of its operations.
#include "soil/unsatzon.h"

#include "framework/errors.h"

namespace tarnu {

unsatzonmodellklasse::unsatzonmodellklasse(const ModuleContext& ctx, const IrrigationType* irrigationTable)
    : teilmodellklasse(ctx), irrigationTable_(irrigationTable) {
  guardConstruction(*ctx.err, console(), [&] {
    ReadSectionHead();
    RefuseIfActive();
  });
}

void unsatzonmodellklasse::ReleaseMemory() { modelobject::ReleaseMemory(); }

void unsatzonmodellklasse::InitTracers(int& err, int count, const TracerInfo* table,
                                       StatisticsRegistry* registry, int capacity) {
  err = 0;
  if (!active) return;
  teilmodellklasse::InitTracers(err, count, table, registry, capacity);
}

void unsatzonmodellklasse::RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                       std::int64_t year) {
  if (!active) return;
  currentDate = ModelDate{hour, day, month, year};
}

void unsatzonmodellklasse::FlushBuffers() {}

void unsatzonmodellklasse::CalcDrainablePoreVolume() {}

DischargeTable* unsatzonmodellklasse::GetQg() {
  if (!active) return nullptr;
  if (Qg == nullptr) {
    console() << "Qg not initialized (may be, tracer module not linked? -> programmers error!)\n";
    throwCode(57);
  }
  return Qg;
}

DischargeTable* unsatzonmodellklasse::GetQBb() {
  if (!active) return nullptr;
  if (QBb == nullptr) {
    console() << "QBb not initialized (may be, tracer module not linked? -> programmers error!)\n";
    throwCode(57);
  }
  return QBb;
}

void unsatzonmodellklasse::ApplyExternalGroundwaterTable(int) {}

}  // namespace tarnu
