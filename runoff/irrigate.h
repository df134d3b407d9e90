// Irrigation from groundwater or surface water, section "[irrigation]".
// Works on the sub-basins of the unsaturated zone's zone ranking.
// Reads:    "precipitation" and the routing's available-water tables (handed over).
// Provides: irrigation water added to "precipitation"; its demand per sub-basin.
// This build reads the section head only; an active module is refused.
#pragma once

#include <string>

#include "framework/hydro_types.h"
#include "framework/teilmodellklasse.h"

namespace tarnu {

class irrigationclass : public teilmodellklasse {
public:
  explicit irrigationclass(const ModuleContext& ctx, const IrrigationType* irrigationTable);

  void ReleaseMemory() override;
  void InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                   int capacity) override;
  void ReleaseTracers() override;
  void RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) override;
  void FlushBuffers() override;

  ZoneRecord* GetIrrigationDemand() const { return active ? demand : nullptr; }
  void SetRiverflowTable(RiverflowRecord* table) { if (active) riverflowTable = table; }
  void SetQg(DischargeTable* table) { if (active) Qg = table; }
  void LinkTracerStorage() {}
  void SetMaxirrig(DischargeTable* maxirrig, DischargeTable* maxirrigFromReservoirs);
  void SetRoutingTargets(RoutingTargets* targets);
  void SetAbfrel(AbfrelTable* table);

protected:
  const IrrigationType* irrigationTable_ = nullptr;
  ZoneRecord* demand = nullptr;
  RiverflowRecord* riverflowTable = nullptr;
  DischargeTable* Qg = nullptr;
  DischargeTable* maxirrig = nullptr;
  DischargeTable* maxirrigFromReservoirs = nullptr;
  RoutingTargets* routingTargets = nullptr;
  AbfrelTable* abfrel = nullptr;
};

}  // namespace tarnu
