// Cell-to-cell overland flow, section "[SurfaceRoutingModel]".
// Reads:    the unsaturated zone's baseflow table and recession constants (handed over).
// Provides: its own total-runoff table Qg.
// This build reads the section head only; an active module is refused.
#pragma once

#include <string>

#include "framework/hydro_types.h"
#include "framework/teilmodellklasse.h"

namespace tarnu {

class surfaceroutingclass : public teilmodellklasse {
public:
  explicit surfaceroutingclass(const ModuleContext& ctx);

  void ReleaseMemory() override;
  void InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                   int capacity) override;
  void ReleaseTracers() override;
  void RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) override;
  void FlushBuffers() override;

  void SetQBb(DischargeTable* table) { if (active) QBb = table; }
  void SetKelsqd(double* constants) { if (active) kelsqd = constants; }
  void SetKelsqi(double* constants) { if (active) kelsqi = constants; }
  DischargeTable* GetQg();

protected:
  DischargeTable* QBb = nullptr;
  double* kelsqd = nullptr;
  double* kelsqi = nullptr;
  DischargeTable* Qg = nullptr;
};

}  // namespace tarnu
