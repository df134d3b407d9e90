// Silting-up of the soil surface, section "[SiltingUpModel]".
// Reads:    the water input of the soil and rain intensity.
// Provides: "DirectRunoffSiltingUp".
// This build reads the section head only; an active module is refused.
#pragma once

#include <string>

#include "framework/hydro_types.h"
#include "framework/teilmodellklasse.h"

namespace tarnu {

class siltingupclass : public teilmodellklasse {
public:
  explicit siltingupclass(const ModuleContext& ctx);

  void ReleaseMemory() override;
  void InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                   int capacity) override;
  void ReleaseTracers() override;
  void RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) override;
  void FlushBuffers() override;

};

}  // namespace tarnu
