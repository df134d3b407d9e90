// A small basin for the snow module: a raster of two sub-basins with its
// input grids in the pool, and writers of "[snow_model]" and "[ice_firn]"
// whose lines can be changed one by one.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "surface/snowmod.h"
#include "support/pool_basin.h"
#include "support/test_support.h"

namespace tarnu::test {

// Writes the control text of the snow module and builds that module on a small pool of input
// grids. The two section structs hold each changeable line as text, so a test can alter one value,
// or make it unreadable, and leave the rest at its default. snowText() and glacierText() turn them
// into sections for the control string; build() hands that string to the module through a context
// and reports through err, and buildOk() expects err to be 0. SetUp() has to fill the pool first,
// since the module is constructed against those grids.
struct SnowSection {
  std::string active = "1";
  // A daily step lies above 720 minutes, so the default setup needs the night temperature grid as
  // well.
  std::string minutes = "1440";
  std::string method = "1";
  std::string transzone = "1.0";
  std::string t0r = "0.0";
  std::string t0 = "0.0";
  std::string cwh = "0.1";
  std::string crfr = "0.5";
  std::string c0 = "3.0";
  std::string c1 = "1.0";
  std::string c2 = "0.5";
  std::string rmfMin = "1.0";
  std::string rmfMax = "3.0";
  std::string albMin = "0.45";
  std::string albMax = "0.9";
  // File name and statistics code share one text, parted by a blank; the folder goes before the
  // name only.
  std::string storageStat = "sto.sta 0";
  std::string outflowStat = "out.sta 0";
  std::string readgrid = "0";
  // Write code of the seven grids readgrid reads back (rain, snow, days, age, solid, liquid, total).
  std::string stateCode = "0";
};

struct GlacierSection {
  std::string method = "1";
  std::string ddfIce = "7.0";
  std::string ddfFirn = "5.0";
  std::string ddfSnow = "4.0";
  std::string mf = "2.0";
  std::string kIce = "1.0";
  std::string kFirn = "2.0";
  std::string kSnow = "3.0";
  std::string qIce = "0.0";
  std::string qFirn = "0.0";
  std::string qSnow = "0.0";
  std::string firnStat = "qfirn.sta 0";
  std::string iceStat = "qice.sta 0";
  std::string totalStat = "qglac.sta 0";
};

// The section "[snow_model]" with its output files in the folder `dir`.
inline std::string snowSectionText(const SnowSection& s, const ScratchDir& dir) {
  const auto file = [&](const std::string& v) { return dir.file(v); };
  const auto stat = [&](const std::string& v) {
    // The text must hold a blank: without one find() gives npos and the second substr() throws
    // std::out_of_range. From "sto.sta 0" come the path of sto.sta and then " 0".
    const std::size_t blank = v.find(' ');
    return file(v.substr(0, blank)) + v.substr(blank);
  };
  std::ostringstream t;
  // The values stand in a fixed order and mostly without a description, so a line added or dropped
  // here shifts the meaning of those below it.
  t << "[snow_model]\n" << s.active << "\n" << s.minutes << "\n" << s.method << " method\n" << s.transzone
    << "\n" << s.t0r << "\n" << s.t0 << "\n" << s.cwh << "\n" << s.crfr << "\n" << s.c0 << "\n" << s.c1 << "\n"
    << s.c2 << "\n0.01 z0\n" << s.rmfMin << "\n" << s.rmfMax << "\n" << s.albMin << "\n" << s.albMax << "\n"
    << file("rain.grd") << "\n" << s.stateCode << "\n" << stat("rain.sta 0") << "\n" << file("snow.grd") << "\n"
    << s.stateCode << "\n" << stat("snow.sta 0") << "\n" << file("days.grd") << "\n" << s.stateCode << "\n"
    << stat("days.sta 0") << "\n" << file("age.grd") << "\n" << s.stateCode << "\n" << stat("age.sta 0") << "\n"
    << stat("albedo.sta 0") << "\n" << file("outflow.grd") << "\n0\n" << stat(s.outflowStat) << "\n"
    << file("melt.grd") << "\n0\n" << stat("melt.sta 0") << "\n" << file("ssnow.grd") << "\n" << s.stateCode
    << "\n" << file("sliq.grd") << "\n" << s.stateCode << "\n" << stat(s.storageStat) << "\n"
    << file("ssto.grd") << "\n" << s.stateCode << "\n" << s.readgrid << " readgrid\n";
  return t.str();
}

class SnowBasin : public PoolBasin {
protected:
  void SetUp() override {
    setUpRaster(1000.0f);
    add("temperature", 5.0f);
    add("temperature_night", 5.0f);  // steps over 720 min melt by night and by day
    add("precipitation", 0.0f);
    add("wind_speed", 2.0f);
    add("albedo", 0.2f);
    add("landuse1", 1.0f);
  }

  // The night temperature of a long step equal to the temperature.
  void nightAsDay() {
    // Copies the values as they are at the time of the call, so a test sets its temperature cells
    // first and calls this afterwards.
    FloatMatrix& t = grid("temperature");
    FloatMatrix& n = grid("temperature_night");
    for (int r = 1; r <= nRows; ++r)
      for (int c = 1; c <= nCols; ++c) n[r][c] = t[r][c];
  }

  std::string snowText(const SnowSection& s) const { return snowSectionText(s, dir); }

  std::string glacierText(const GlacierSection& g) const {
    std::ostringstream t;
    // The four numbers after mf are fixed here; no field of GlacierSection changes them.
    t << "[ice_firn]\n" << g.method << "\n" << g.ddfIce << "\n" << g.ddfFirn << "\n" << g.ddfSnow << "\n" << g.mf
      << "\n1.0\n3.0\n1.0\n3.0\n" << g.kIce << "\n" << g.kFirn << "\n" << g.kSnow << "\n" << g.qIce << "\n"
      << g.qFirn << "\n" << g.qSnow << "\n" << file("firn.grd") << "\n0\n" << stat(g.firnStat) << "\n"
      << file("ice.grd") << "\n0\n" << stat(g.iceStat) << "\n" << stat(g.totalStat) << "\n";
    return t.str();
  }

  std::unique_ptr<schneemodellklasse> build(const std::string& control, int& err) {
    ModuleContext c = context(control, "snow_model", err);
    c.latitude = 47.0f;
    c.longitude = 11.0f;
    c.referenceMeridian = 15.0f;
    return std::make_unique<schneemodellklasse>(c);
  }

  std::unique_ptr<schneemodellklasse> buildOk(const std::string& control) {
    int err = 0;
    auto m = build(control, err);
    // EXPECT_EQ does not end the test: the module is returned even when err is set, and the
    // printed text is shown as the reason.
    EXPECT_EQ(err, 0) << out.str();
    return m;
  }
};

}  // namespace tarnu::test
