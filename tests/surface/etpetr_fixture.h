// A small basin for the evapotranspiration module: a 3x3 raster of two
// sub-basins with every input grid in the pool, and a section writer whose
// lines can be changed one by one.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "control/multilayer_landuse.h"
#include "surface/etpetr.h"
#include "support/pool_basin.h"
#include "support/test_support.h"

namespace tarnu::test {

// The lines of "[evapotranspiration]" after the section name, as they stand in the file.
struct EvaporationSection {
  std::string active = "1";
  std::string minutes = "60";
  std::string method = "1";
  std::string pec = "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9 1.0 1.1 1.2";
  std::string fh = "0.21 0.22 0.23 0.24 0.25 0.26 0.27 0.28 0.29 0.30 0.31 0.32";
  std::string fk = "0.5 fk";
  std::string etpGrid = "etp.grd";
  std::string etpCode = "0";
  std::string etpStat = "etp.sta 0";
  std::string etrGrid = "etr.grd";
  std::string etrCode = "0";
  std::string etrStat = "etr.sta 0";
  std::string evapGrid = "evap.grd";
  std::string evapCode = "0";
  std::string evapStat = "evap.sta 0";
  std::string realEvapGrid = "evr.grd";
  std::string realEvapCode = "0";
  std::string realEvapStat = "evr.sta 0";
  std::string snowEvapGrid = "evs.grd";
  std::string snowEvapCode = "0";
  std::string snowEvapStat = "evs.sta 0";
  std::string eipGrid = "eip.grd";
  std::string eipCode = "0";
  std::string eipStat = "eip.sta 0";
  std::string rgexStat = "rgex.sta 0";
  std::string radiation = "0.23 0.44 0.33 0.0";
  std::string ssd = "0.072 -0.808 1.749 -0.239";
  std::string transmissivity = "0.70 0.05";
  std::string heightScale = "5000";
  std::string amplitudes = "6 7 8 9 10 11 12 11 10 9 8 7";
  std::string split = "0.5 0.0";
};

class EvaporationBasin : public PoolBasin {
protected:
  // Every grid the module may read, with plain values; tests change cells.
  void SetUp() override {
    setUpRaster(0.0f);
    zoneTable[0].areaFraction = 0.09;
    zoneTable[1].areaFraction = 2.0 / 3.0;
    zoneTable[2].areaFraction = 1.0 / 3.0;
    add("temperature", 20.0f);
    add("global_radiation", 300.0f);
    add("air_humidity", 0.6f);
    add("wind_speed", 2.0f);
    add("albedo", 0.2f);
    add("SurfaceEvaporationResistance", 250.0f);
    addLayers(1);
  }

  // The per-layer grids of layers 1..count (and "landuse" as layer 0 with more than one).
  void addLayers(int count) {
    if (count > 1 && !has("landuse")) add("landuse", 1.0f);
    for (int k = 1; k <= count; ++k) {
      const std::string n = std::to_string(k);
      if (has("landuse" + n)) continue;
      add("landuse" + n, 1.0f);
      add("leaf_area_index" + n, 4.0f);
      add("root_depth" + n, 0.5f);
      add("vegetation_coverage_degree" + n, 1.0f);
      add("SurfaceCanopyResistance" + n, 50.0f);
      add("SurfaceIntercepResistance" + n, 0.0f);
      add("RoughnessLength" + n, 0.1f);
    }
  }

  // A multilayer table of one entry with `layers` layers.
  void useMultilayerTable(int layers, double extinction = 0.3, double laiScale = 10.0) {
    multilayer.assign(2, MultilayerLanduse{});
    multilayer[0].code = 1;
    multilayer[1].code = 1;
    multilayer[1].layerCount = layers;
    multilayer[1].layerCodes.assign(static_cast<std::size_t>(layers) + 1, 1);
    multilayer[1].k_extinct = extinction;
    multilayer[1].LAI_scale = laiScale;
    addLayers(layers);
  }

  std::string sectionText(const EvaporationSection& s) const {
    auto file = [&](const std::string& v) { return v.find('/') == std::string::npos ? dir.file(v) : v; };
    // The statistics lines carry a file name and a code: only the name gets the folder.
    auto stat = [&](const std::string& v) {
      const std::size_t blank = v.find(' ');
      return blank == std::string::npos ? file(v) : file(v.substr(0, blank)) + v.substr(blank);
    };
    std::ostringstream t;
    t << "[evapotranspiration]\n" << s.active << " active\n" << s.minutes << " minutes\n" << s.method
      << " method\n" << s.pec << "\n" << s.fh << "\n" << s.fk << "\n" << file(s.etpGrid) << " etp\n" << s.etpCode
      << " code\n" << stat(s.etpStat) << " stat\n" << file(s.etrGrid) << " etr\n" << s.etrCode << " code\n"
      << stat(s.etrStat) << " stat\n" << file(s.evapGrid) << " evap\n" << s.evapCode << " code\n"
      << stat(s.evapStat) << " stat\n" << file(s.realEvapGrid) << " evr\n" << s.realEvapCode << " code\n"
      << stat(s.realEvapStat) << " stat\n" << file(s.snowEvapGrid) << " evs\n" << s.snowEvapCode << " code\n"
      << stat(s.snowEvapStat) << " stat\n" << file(s.eipGrid) << " eip\n" << s.eipCode << " code\n"
      << stat(s.eipStat) << " stat\n" << stat(s.rgexStat) << " stat\n" << s.radiation << " c0..c3\n" << s.ssd
      << " CS\n" << s.transmissivity << " tau\n" << s.heightScale << " scale\n" << s.amplitudes << " amp\n"
      << s.split << " split\n";
    return t.str();
  }

  // The context of a module of this basin whose section lies in the file at path.
  ModuleContext contextFor(const std::string& sectionName, const std::string& path, int& err) {
    ModuleContext c = contextAt(path, sectionName, err);
    c.latitude = latitude;
    c.longitude = 15.0f;
    c.referenceMeridian = 15.0f;
    c.multilayerTable = multilayer.empty() ? nullptr : multilayer.data();
    return c;
  }

  std::unique_ptr<verdunstungsmodellklasse> build(const EvaporationSection& s, int& err,
                                                  const std::string& extraSections = "") {
    const std::string path = dir.file("control.$$$");
    writeFile(path, sectionText(s) + extraSections);
    return std::make_unique<verdunstungsmodellklasse>(contextFor("evapotranspiration", path, err));
  }

  std::unique_ptr<verdunstungsmodellklasse> buildOk(const EvaporationSection& s) {
    int err = 0;
    auto m = build(s, err);
    EXPECT_EQ(err, 0) << out.str();
    return m;
  }

  std::vector<MultilayerLanduse> multilayer;
  float latitude = 50.0f;
};

}  // namespace tarnu::test
