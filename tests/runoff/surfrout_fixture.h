// A small basin for surface routing: two sub-basins, the grids of the soil
// model and the rivers in the pool, and a writer of "[SurfaceRoutingModel]".
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "control/landuse_class.h"
#include "runoff/surfrout.h"
#include "support/pool_basin.h"

namespace tarnu::test {

struct SurfaceRoutingSection {
  std::string active = "1";
  std::string minutes = "60";
  std::string method = "1";
  std::string qdsr = "qdsr.sta 0";
  std::string velocityCode = "0";
  std::string minSubStep = "10";
  std::string maxSubStep = "600";
  std::string concentrationFactor = "1.0";
  std::string readgrid = "0 readgrid";
};

class SurfaceRoutingBasin : public PoolBasin {
protected:
  int columnCount() const override { return 4; }

  void SetUp() override {
    setUpRaster(300.0f);
    add("landuse1", 1.0f);
    add("vegetation_coverage_degree1", 0.0f);
    add("soil_types", 1.0f);
    add("SurfStorSiltingUp", 0.0f);
  }

  // The grids of the unsaturated zone and of the rivers; flow_times in zone numbers.
  void addSoilGrids(float zone = 1.0f) {
    add("directflow", 0.0f);
    add("interflow", 0.0f);
    add("river_depth", 0.0f);
    add("river_width", 0.0f);
    add("river_links", 0.0f);
    add("flow_times", zone);
  }

  std::string sectionText(const SurfaceRoutingSection& s) const {
    std::ostringstream t;
    t << "[SurfaceRoutingModel]\n" << s.active << "\n" << s.minutes << "\n" << s.method << " method\n"
      << stat(s.qdsr) << "\n" << stat("qisr.sta 0") << "\n" << stat("qbsr.sta 0") << "\n" << stat("qgsr.sta 0")
      << "\n" << file("velocity.stk") << "\n" << s.velocityCode << "\n" << file("fluxes.stk") << "\n0\n"
      << "0.001 A_NL error\n20 A_NL steps\n0.0001 velocity error\n20 velocity steps\n" << s.minSubStep << "\n"
      << s.maxSubStep << "\n0.01 crop depth\n" << s.concentrationFactor << "\n" << s.readgrid << "\n";
    return t.str();
  }

  template <class Module = surfaceroutingclass>
  std::unique_ptr<Module> build(const std::string& control, int& err) {
    ModuleContext c = context(control, "SurfaceRoutingModel", err);
    if (!landuse.empty()) c.landuseTable = landuse.data();
    return std::make_unique<Module>(c);
  }

  template <class Module = surfaceroutingclass>
  std::unique_ptr<Module> buildOk(const SurfaceRoutingSection& s = {}) {
    int err = 0;
    auto m = build<Module>(sectionText(s), err);
    EXPECT_EQ(err, 0) << out.str();
    return m;
  }

  // The land-use table the module gets (record 0 its head), none while empty.
  std::vector<LanduseClass> landuse;
};

}  // namespace tarnu::test
