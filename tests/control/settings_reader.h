// Builds small control files section by section and runs the settings object's stages on them.
#pragma once

#include <dirent.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "control/defltuzr.h"
#include "framework/errors.h"
#include "framework/gridpool.h"
#include "support/test_support.h"

namespace tarnu::test {

// Files this process has open.
inline int openFileCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

// The model-wide sections with values that pass; a test changes or drops one.
struct ControlSections {
  std::vector<std::pair<std::string, std::string>> sections = {
      {"[output_interval]", "24   console interval\n1    warnings\n0    discharge unit\n0    min_to_int_end\n"},
      {"[output_list]", "2\n3    first code\n7    second code\n"},
      {"[coordinates]", "51.0  latitude\n13.5  longitude\n15.0  meridian\n1.0   time shift\n"},
      {"[meteo_data_count]", "2    count\n"},
      {"[meteo_names]", "temperature\nprecipitation\n"},
      {"[model_time]", "0\n1\n1\n95\n23\n31\n12\n99\n"},
      {"[zone_grid]", "@/grids/zones.asc   zone grid\n"},
      {"[elevation_model]", "@/grids/dem.asc   elevation\n"},
      {"[standard_grids]", "0   count\n"},
      {"[variable_grids]", "0   count\n"},
      {"[radiation_correction]", "0   active\n60  time step\n"},
      {"[irrigation]", "0   irrigation switch\n60  time step\n"},
      {"[landuse_table]", "1   land-use class\n1 grass 0.25 80 80 75 70 65 60 60 60 65 70 75 80 110 140 250 300 "
                          "1 2 4 1.5 0.02 0.03 0.1 0.04 0.6 0.7 0.9 0.7 0.2 0.3 0.4 0.3 1.2 2.5\n"},
      {"[soil_table]", "1   soil type\n5 loam 25 35 0.00001 300 1 0.43 0.08 3.6 1.56 12 0.2 1000 0.9\n"},
  };

  std::string& body(const std::string& header) {
    for (auto& s : sections)
      if (s.first == header) return s.second;
    sections.emplace_back(header, "");
    return sections.back().second;
  }
  void drop(const std::string& header) {
    for (auto it = sections.begin(); it != sections.end(); ++it)
      if (it->first == header) {
        sections.erase(it);
        return;
      }
  }
  std::string text() const {
    std::string t;
    for (const auto& s : sections) t += s.first + "\n" + s.second + "\n";
    return t;
  }
};

// A settings object on a control file in a scratch folder. The small grids
// of tests/data/control/grids are copied to its folder "grids"; "@/" in the
// control text stands for the scratch folder.
struct SettingsReader {
  ScratchDir dir{"settings"};
  std::string path;
  std::ostringstream console;
  GridPool pool;
  int err = 0;
  std::unique_ptr<defaultini> ini;

  explicit SettingsReader(const std::string& controlText) : path(dir.file("basin.ctl")) {
    std::filesystem::copy(dataPath("control/grids"), dir.file("grids"));
    std::string text = controlText;
    const std::string folder = dir.path().string() + "/";
    for (std::size_t p = text.find("@/"); p != std::string::npos; p = text.find("@/", p + folder.size()))
      text.replace(p, 2, folder);
    writeFile(path, text);
    ini = std::make_unique<defaultini>(err, console, path, 2, &pool);
  }

  // Runs stages until the last has run or `stopAfter` has; the thrown code, or 0.
  int run(int stopAfter = StageDone) {
    try {
      bool done = false;
      while (!done && ini->ReadStage <= stopAfter) ini->ReadControlFileStep(done);
      return 0;
    } catch (const ModelError& e) {
      return e.code();
    }
  }
};

}  // namespace tarnu::test
