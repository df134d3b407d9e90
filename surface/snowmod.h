// Snow module, section "[snow_model]".
// Reads:    "precipitation", "temperature" (or "corr_temperature"), the radiation-correction grid.
// Provides: "snowstorage_solid", "snowcover_outflow" and the other snow grids.
// This build reads the section head only; an active module is refused.
#pragma once

#include <string>

#include "framework/hydro_types.h"
#include "framework/teilmodellklasse.h"

namespace tarnu {

class schneemodellklasse : public teilmodellklasse {
public:
  explicit schneemodellklasse(const ModuleContext& ctx);

  void ReleaseMemory() override;
  void InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                   int capacity) override;
  void ReleaseTracers() override;
  void RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) override;
  void FlushBuffers() override;

  void SetExposureCorrectionGrid(FloatMatrix* grid) { if (active) exposureCorrection = grid; }
  FloatMatrix* GetSolidSnowStorageGrid() const { return active ? solidStorage : nullptr; }
  void ReadLakeParameters(const std::string& sectionName);
  void SetQg(DischargeTable* table) { if (active) Qg = table; }

protected:
  FloatMatrix* exposureCorrection = nullptr;
  FloatMatrix* solidStorage = nullptr;
  int lakeModelActive = 0;  // from "[lake_model]"
  DischargeTable* Qg = nullptr;
};

}  // namespace tarnu
