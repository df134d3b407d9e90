// A small basin for the silting-up module: two sub-basins, a tilled and an
// untilled land use, one soil, the input grids in the pool and a writer of
// "[SiltingUpModel]" whose lines can be changed one by one.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "control/landuse_class.h"
#include "control/soil_type.h"
#include "runoff/siltingup.h"
#include "support/pool_basin.h"

namespace tarnu::test {

struct SiltingUpSection {
  std::string active = "1";
  std::string minutes = "60";
  std::string dispositionStat = "sdisp.sta 0";
  std::string runoffStat = "qdsu.sta 0";
  std::string codes = "1 2";
  std::string parA = "2.0 2.0";
  std::string readgrid = "0";
};

class SiltingUpBasin : public PoolBasin {
protected:
  int columnCount() const override { return 4; }

  void SetUp() override {
    setUpRaster(300.0f);
    // Land use 1 is tilled on day 100 only; land use 2 is never tilled.
    landuse.assign(3, LanduseClass{});
    landuse[0].code = 2;
    landuse[1].code = 1;
    landuse[1].soilTillageCount = 1;
    landuse[1].soilTillageDays = {100 - 366, 100};
    landuse[2].code = 2;
    landuse[2].soilTillageDays = {kNoSoilTillage};
    soils.assign(2, SoilType{});
    soils[0].code = 1;
    soils[1].code = 1;
    add("landuse1", 1.0f);
    add("vegetation_coverage_degree1", 0.0f);
    add("soil_types", 1.0f);
    add("SurfStorSiltingUp", 0.0f);
    add("precipitation", 0.0f);
  }

  std::string sectionText(const SiltingUpSection& s) const {
    std::ostringstream t;
    t << "[SiltingUpModel]\n" << s.active << "\n" << s.minutes << "\n" << stat(s.dispositionStat) << "\n"
      << stat(s.runoffStat) << "\n" << file("sdisp.grd") << "\n0\n" << file("pause.grd") << "\n0\n"
      << file("ekin.grd") << "\n0\n" << file("tsbb.grd") << "\n0\n" << file("qdsu.grd") << "\n0\n" << s.codes
      << "  codes\n" << s.parA << "  ParA\n" << s.readgrid << " readgrid\n";
    return t.str();
  }

  std::unique_ptr<siltingupclass> build(const std::string& control, int& err) {
    ModuleContext c = context(control, "SiltingUpModel", err);
    c.landuseTable = landuse.data();
    c.soilTable = soils.data();
    return std::make_unique<siltingupclass>(c);
  }

  std::unique_ptr<siltingupclass> buildOk(const SiltingUpSection& s = {}) {
    int err = 0;
    auto m = build(sectionText(s), err);
    EXPECT_EQ(err, 0) << out.str();
    return m;
  }

  std::vector<LanduseClass> landuse;
  std::vector<SoilType> soils;
};

}  // namespace tarnu::test
