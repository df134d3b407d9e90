// Evapotranspiration module: construction and the inactive behaviour of its operations.
#include "surface/etpetr.h"

#include "framework/errors.h"
#include "surface/lake_section.h"

namespace tarnu {

verdunstungsmodellklasse::verdunstungsmodellklasse(const ModuleContext& ctx) : teilmodellklasse(ctx) {
  guardConstruction(*ctx.err, console(), [&] {
    ReadSectionHead();
    RefuseIfActive();
  });
}

void verdunstungsmodellklasse::ReleaseMemory() { modelobject::ReleaseMemory(); }

void verdunstungsmodellklasse::InitTracers(int& err, int, const TracerInfo*, StatisticsRegistry*, int) {
  err = 0;
}

void verdunstungsmodellklasse::SetExposureCorrectionGrid(FloatMatrix* grid) {
  if (active) exposureCorrection = grid;
}

void verdunstungsmodellklasse::SetSolidSnowStorageGrid(FloatMatrix* grid) {
  if (active) solidSnowStorage = grid;
}

void verdunstungsmodellklasse::ReadLakeParameters(const std::string& sectionName) {
  lakeModelActive = readLakeSectionHead(*this, sectionName);
}

void verdunstungsmodellklasse::ComputePotentialEvapotranspiration(std::int64_t, std::int64_t,
                                                                  std::int64_t, std::int64_t) {}

void verdunstungsmodellklasse::ComputeSnowEvaporation(std::int64_t, std::int64_t, std::int64_t,
                                                      std::int64_t) {}

void verdunstungsmodellklasse::CollectRealEvapotranspiration(std::int64_t, std::int64_t,
                                                             std::int64_t, std::int64_t) {}

}  // namespace tarnu
