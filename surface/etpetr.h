// Evapotranspiration module, section "[evapotranspiration]".
// The time loop calls its three step operations one by one: potential
// evapotranspiration, evaporation from the snow store, real totals.
// Reads:    the radiation-correction grid and "snowstorage_solid" handed over at set-up.
// Provides: potential transpiration and evaporation grids per vegetation layer.
// This build reads the section head only; an active module is refused.
#pragma once

#include <string>

#include "framework/teilmodellklasse.h"

namespace tarnu {

class verdunstungsmodellklasse : public teilmodellklasse {
public:
  explicit verdunstungsmodellklasse(const ModuleContext& ctx);

  void ReleaseMemory() override;
  void InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                   int capacity) override;
  void ReleaseTracers() override {}
  void FlushBuffers() override {}

  virtual void SetExposureCorrectionGrid(FloatMatrix* grid);
  virtual void SetSolidSnowStorageGrid(FloatMatrix* grid);
  virtual void ReadLakeParameters(const std::string& sectionName);
  virtual void ComputePotentialEvapotranspiration(std::int64_t hour, std::int64_t day,
                                                  std::int64_t month, std::int64_t year);
  virtual void ComputeSnowEvaporation(std::int64_t hour, std::int64_t day, std::int64_t month,
                                      std::int64_t year);
  virtual void CollectRealEvapotranspiration(std::int64_t hour, std::int64_t day, std::int64_t month,
                                             std::int64_t year);

protected:
  FloatMatrix* exposureCorrection = nullptr;
  FloatMatrix* solidSnowStorage = nullptr;
  int lakeModelActive = 0;  // from "[lake_model]"
};

}  // namespace tarnu
