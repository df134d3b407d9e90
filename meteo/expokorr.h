// Radiation and temperature correction for slope, aspect and shading,
// section "[radiation_correction]".
// Reads:    the elevation model, slope and aspect, "temperature".
// Provides: "radiation_correction" [-], "corr_temperature" [degC], "temperature_night" [degC].
// This build reads the section head only; an active module is refused.
#pragma once

#include "framework/teilmodellklasse.h"

namespace tarnu {

class expokorrklasse : public teilmodellklasse {
public:
  explicit expokorrklasse(const ModuleContext& ctx);

  void ReleaseMemory() override;
  void RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) override;

  // The correction-factor grid; none when inactive.
  virtual FloatMatrix* GetExposureCorrectionGrid() { return active ? correctionGrid : nullptr; }

protected:
  FloatMatrix* correctionGrid = nullptr;
};

}  // namespace tarnu
