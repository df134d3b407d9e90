// A coupling section on the small control basin, linked to a pool and a registry of its own.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "control/defltuzr.h"
#include "control/external_coupling.h"
#include "settings_reader.h"

namespace tarnu::test {

// Builds the text of a coupling section, runs the settings reader over it up to the external
// coupling stage and keeps the reader together with the code of that run. A linked section then
// adds grids and statistics of its own to what was read, so that linking can be tried on known
// data. Reading comes first, because the grids take their size from the settings; linking is a
// separate call, which leaves a test free to change the tables before it.
inline const char* const kHeader = "[ExternalCoupling]";

// A complete section; `mode` and `letterLine` vary.
inline std::string couplingSection(const std::string& mode, const std::string& letterLine = "D   exchange interval\n") {
  // The letter line must bring its own line break; an empty one drops the line, and the time step
  // then follows the wait interval directly.
  return mode + "   Coupling mode\n"
         "@/sync.txt   name of the semaphore file\n"
         "250   wait interval\n" +
         letterLine +
         "60    external time step\n"
         "2     number external grids (to read)\n"
         "@/gw.asc GWTableExtern 1 1\n"
         "@/inflow.asc inflow 0 0   rest of the line\n"
         "3     number external grids (to write)\n"
         "@/out/recharge.asc recharge SumTotal_D @/out/mean.asc recharge Mean\n"
         "@/out/now.asc recharge Actual\n"
         "1     number external Stats (to write)\n"
         "@/out/stat.txt total_runoff Sum\n"
         "@/inform.txt   semaphore file name\n"
         "ready   semaphore Content\n";
}

struct Reading {
  std::unique_ptr<SettingsReader> reader;
  int code = 0;
  // The reference points into the reader's settings, so it lasts only as long as this reading
  // keeps its reader.
  const ExternalCouplingSettings& coupling() const { return reader->ini->coupling; }
};

// A null body leaves the section unset, while an empty string still sets it, with nothing in it.
// The code is returned unchecked for the caller to judge.
inline Reading readSection(const std::string* body) {
  ControlSections c;
  if (body != nullptr) c.body(kHeader) = *body;
  Reading r;
  r.reader = std::make_unique<SettingsReader>(c.text());
  r.code = r.reader->run(StageExternalCoupling);
  return r;
}

// A read section linked against a pool holding "recharge", "inflow" and
// "GWTableExtern" and a registry of statistics over the zones 3 and 7.
struct LinkedSection {
  static constexpr int kStatistics = 6;
  Reading reading;
  FloatMatrix recharge, inflow, groundwater;
  StatisticsRegistry registry{8};
  std::string titles[kStatistics] = {"total runoff per zone [mm]", "total runoff again", "stat sum",
                                     "stat mean", "stat total", "stat last"};
  // Columns run parallel to the codes: in the first row 1.5 belongs to zone 3 and 2.5 to zone 7.
  // Rows without values start at zero.
  double values[kStatistics][3] = {{0, 1.5, 2.5}, {0, 9, 9}};
  double sums[kStatistics][3] = {};
  std::int64_t codes[3] = {0, 3, 7};

  explicit LinkedSection(const std::string& body) {
    reading = readSection(&body);
    defaultini& ini = *reading.reader->ini;
    const std::pair<FloatMatrix*, const char*> grids[] = {
        {&recharge, "recharge"}, {&inflow, "inflow"}, {&groundwater, "GWTableExtern"}};
    for (auto [grid, name] : grids) {
      *grid = ini.matrix(1, ini.nrows, 1, ini.ncols);
      ini.RegisterGridInNextFreeEntry(std::string(name) + ".asc", grid, nullptr, 1, name, 0);
    }
    for (int i = 0; i < kStatistics; ++i) {
      // The entry points at this object's own arrays, so the object must stay where it was built
      // while the registry is in use.
      StatisticsRegistryEntry& e = registry[i];
      e.columnBound = 3;
      e.values = values[i];
      e.sums = sums[i];
      e.title = &titles[i];
      e.codes = codes;
    }
  }
  // The default capacity equals the size the registry is built with; six of those eight entries
  // are filled.
  int link(int capacity = 8) {
    return test::thrownCode([&] { reading.reader->ini->LinkExternalData(&registry, capacity); });
  }
};

}  // namespace tarnu::test
