// Discharge routing: one routing element per sub-basin outlet, with channels,
// lakes, reservoirs and abstractions. Section "[routing_model]".
// Works on the sub-basins of the unsaturated zone's zone ranking; receives
// the model's start date where other modules receive the end date.
// Reads:    the total-runoff table Qg (surface routing's or the unsaturated zone's).
// Provides: routed discharges, maxirrig tables, RoutingTargets, AbfrelTable, its state-file block.
// This build reads the section head only; an active module is refused.
#pragma once

#include <string>

#include "framework/hydro_types.h"
#include "framework/teilmodellklasse.h"

namespace tarnu {

class abflussmodellklasse : public teilmodellklasse {
public:
  abflussmodellklasse(const ModuleContext& ctx, int tracerCount, const TracerInfo* tracers);

  void ReleaseMemory() override;
  void InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                   int capacity) override;
  void ReleaseTracers() override {}
  void RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) override;
  void FlushBuffers() override;

  virtual void SetQg(DischargeTable* table);
  virtual void InitRouting();
  virtual void SetIrrigationDemand(ZoneRecord* demand);
  virtual void SetRiverflowTable(RiverflowRecord* table);
  // Keeps the state-file name; reads its routing block unless mode is 0, 2 or 4.
  virtual void ReadStorage(const std::string& storageFileName, int mode);
  virtual DischargeTable* GetMaxirrig() { return active ? maxirrig : nullptr; }
  virtual DischargeTable* GetMaxirrigFromReservoirs() { return active ? maxirrigFromReservoirs : nullptr; }
  virtual RoutingTargets* GetRoutingTargets() { return active ? routingTargets : nullptr; }
  virtual AbfrelTable* GetAbfrel() { return active ? abfrel : nullptr; }

  ModelDate startDate;

protected:
  int routingTracerCount = 0;
  const TracerInfo* routingTracers = nullptr;
  DischargeTable* Qg = nullptr;
  ZoneRecord* irrigationDemand = nullptr;
  RiverflowRecord* riverflowTable = nullptr;
  std::string storageFileName;
  DischargeTable* maxirrig = nullptr;
  DischargeTable* maxirrigFromReservoirs = nullptr;
  RoutingTargets* routingTargets = nullptr;
  AbfrelTable* abfrel = nullptr;
};

}  // namespace tarnu
