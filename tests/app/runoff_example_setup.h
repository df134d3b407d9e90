// The example basin with the unsaturated zone, silting-up and surface routing
// switched on: the meadows are tilled on day 120, every cell is a river cell
// of its sub-basin (the river grids are the zone grid), and the travel times
// are the elevations in minutes.
#pragma once

#include <string>

#include "support/test_support.h"

namespace tarnu::test {

inline std::string runoffExampleUnsatSection() {
  std::string s = "[unsatzon_model]\n1 active\n60 time step [min]\n2 method\n0 rivers\n0 pond\n0 drainage\n"
                  "0 clay\n1e-8 k_sat of clay [m/s]\n2 ini_gw_level\n";
  for (int i = 0; i < 16; ++i) s += "out/uz_" + std::to_string(i) + ".sta 0\n";
  for (int i = 0; i < 24; ++i) s += "out/uz_" + std::to_string(i) + ".bin\n0\n";
  s += "0 0 control point: none\nout/cp_qb.txt\nout/cp_theta.txt\nout/cp_hh.txt\nout/cp_other.txt\n"
       "out/cp_etr.txt\nout/cp_interflow.txt\n";
  s += "1 6   first and last sub-basin code\n";
  s += "2 2 2 2 2 2\n1 1 1 1 1 1\n0.1 0.1 0.1 0.1 0.1 0.1\n4 4 4 4 4 4\n0.5 0.5 0.5 0.5 0.5 0.5\n"
       "0.1 0.1 0.1 0.1 0.1 0.1\n";
  s += "0 readgrid\nout/storage.ftz state file\n";
  return s;
}

inline const char* const kRunoffExampleSiltingUp =
    "[SiltingUpModel]\n1 active\n60 time step [min]\nout/sdisp.sta 2001\nout/qdsu.sta 2024\nout/sdisp.bin\n0\n"
    "out/pause.bin\n0\nout/ekin.bin\n0\nout/tsbb.bin\n0\nout/qdsu.bin\n0\n1 6   codes\n1.0 1.0   ParA [d]\n0 readgrid\n";

inline const char* const kRunoffExampleSurfaceRouting =
    "[SurfaceRoutingModel]\n1 active\n60 time step [min]\n1 method\nout/qdsr.sta 2024\nout/qisr.sta 0\n"
    "out/qbsr.sta 0\nout/qgsr.sta 2024\nout/velocity.stk\n0\nout/fluxes.stk\n0\n0.001\n20\n0.0001\n20\n10\n600\n"
    "0.01\n1.0\n0 readgrid\n";

// Switches the three modules on in the text of examples/basin.cntrl.
inline void switchOnRunoffModules(std::string& control) {
  replaceOnce(control, "[standard_grids]\n3\n",
              "[standard_grids]\n8\n"
              "$grids//zones.asc     river_depth 1\n$grids//zones.asc     river_width 1\n"
              "$grids//zones.asc     river_links 1\n$grids//dem.asc       flow_times 1\n"
              "$grids//zones.asc     SurfStorSiltingUp 1\n");
  replaceOnce(control, "2 meadow { method = VariableDayCount;", "2 meadow { method = VariableDayCount; SoilTillage = 120;");
  replaceSection(control, "[unsatzon_model]", runoffExampleUnsatSection());
  replaceOnce(control, "[SiltingUpModel]\n$off\n$hourly\n", kRunoffExampleSiltingUp);
  replaceOnce(control, "[SurfaceRoutingModel]\n$off\n$hourly\n", kRunoffExampleSurfaceRouting);
}

}  // namespace tarnu::test
