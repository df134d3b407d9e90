// irrigationclass: construction and the inactive behaviour of its operations.
#include "runoff/irrigate.h"

#include "framework/errors.h"

namespace tarnu {

// Keeps the irrigation object usable while its section is switched off. Construction stores the
// table, reads the section head and calls RefuseIfActive; the tracer, time step and setter calls
// then return at once unless active is set. Where they go on, they hand over to teilmodellklasse
// or store a table of routing's. The setters keep the pointers they are given and copy nothing, so
// the tables have to outlive their use here.
irrigationclass::irrigationclass(const ModuleContext& ctx, const IrrigationType* irrigationTable) : teilmodellklasse(ctx) {
  irrigationTable_ = irrigationTable;
  guardConstruction(*ctx.err, console(), [&] {
    ReadSectionHead();
    RefuseIfActive();
  });
}

void irrigationclass::ReleaseMemory() { modelobject::ReleaseMemory(); }

void irrigationclass::InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                        int capacity) {
  if (!active) return;
  teilmodellklasse::InitTracers(err, count, table, registry, capacity);
}

void irrigationclass::ReleaseTracers() {
  if (active) teilmodellklasse::ReleaseTracers();
}

void irrigationclass::RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) {
  if (!active) return;
  teilmodellklasse::RunTimeStep(hour, day, month, year);
}

void irrigationclass::FlushBuffers() {}

void irrigationclass::SetMaxirrig(DischargeTable* table, DischargeTable* fromReservoirs) {
  if (!active) return;
  // Both tables are tested before either is stored, so a refused call leaves the two members as
  // they were. With both null the message names maxirrig.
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
  // The test sits behind the active check, so a null pointer passes without a message while
  // irrigation is off.
  if (targets == nullptr) {
    console() << "if irrigation is modelled, also routing has to be modelled!"
              << "\n(Adress of array routing-target is NULL)\n";
    throwCode(60);
  }
  routingTargets = targets;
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

}  // namespace tarnu
