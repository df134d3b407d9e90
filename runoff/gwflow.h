// Multi-layer groundwater flow, section "[groundwater_flow]".
// Works on the sub-basins of the unsaturated zone's zone ranking.
// Reads:    the unsaturated zone's Qg and riverflow_table (handed over).
// Provides: "baseflow" and the groundwater heads.
// This build reads the section head only; an active module is refused.
#pragma once

#include <string>

#include "framework/hydro_types.h"
#include "framework/teilmodellklasse.h"

namespace tarnu {

class gwflowclass : public teilmodellklasse {
public:
  explicit gwflowclass(const ModuleContext& ctx, const IrrigationType* irrigationTable);

  void ReleaseMemory() override;
  void InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                   int capacity) override;
  void ReleaseTracers() override;
  void RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) override;
  void FlushBuffers() override;

  void SetRiverflowTable(RiverflowRecord* table) { if (active) riverflowTable = table; }
  void SetQg(DischargeTable* table) { if (active) Qg = table; }

protected:
  const IrrigationType* irrigationTable_ = nullptr;
  RiverflowRecord* riverflowTable = nullptr;
  DischargeTable* Qg = nullptr;
};

}  // namespace tarnu
