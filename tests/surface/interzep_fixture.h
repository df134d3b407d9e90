// The evapotranspiration basin with what the interception module needs on
// top: precipitation, a land-use class with its own storage capacity, the
// per-layer potential and real rate grids, and the section writer.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "control/landuse_class.h"
#include "surface/etpetr_fixture.h"
#include "surface/interzep.h"

namespace tarnu::test {

class InterceptionBasin : public EvaporationBasin {
protected:
  void SetUp() override {
    EvaporationBasin::SetUp();
    add("precipitation", 2.0f);
    grid("vegetation_coverage_degree1").fill(0.8f);
    landuse.assign(2, LanduseClass{});
    landuse[0].code = 1;
    landuse[1].code = 1;
    landuse[1].IntercepCap = 0.2f;
  }
  void addLayerGrids(int layers) {
    for (int k = 0; k <= layers; ++k) {
      const std::string n = std::to_string(k);
      for (const char* base : {"pot_transpiration", "potential_InterceptionEvap", "real_transpiration"})
        if (!has(base + n)) add(base + n, 0.0f);
    }
  }
  // statcode: of all three statistics (0 off).
  std::string section(const std::string& method, float siDicke = 0.35f, int statcode = 0) const {
    std::ostringstream t;
    t << "[interception_model]\n1\n60\n" << method << " method\n" << dir.file("tf.grd") << "\n0\n"
      << dir.file("tf.sta") << " " << statcode << "\n" << dir.file("ei.grd") << "\n0\n" << dir.file("ei.sta")
      << " " << statcode << "\n" << dir.file("si.grd") << "\n0\n" << dir.file("si.sta") << " " << statcode
      << "\n" << siDicke << " SIdicke\n0 read\n";
    return t.str();
  }
  std::unique_ptr<interzeptionsmodellklasse> buildInterception(const std::string& text) {
    const std::string path = dir.file("interception.$$$");
    writeFile(path, text);
    int err = 0;
    ModuleContext c = contextFor("interception_model", path, err);
    c.landuseTable = landuse.data();
    auto m = std::make_unique<interzeptionsmodellklasse>(c);
    EXPECT_EQ(err, 0) << out.str();
    return m;
  }
  std::vector<LanduseClass> landuse;
};

}  // namespace tarnu::test
