// The basin water balance of the balance harness (support/balance_harness.h) for runs set
// up in other test files: the examples copied into a scratch folder, a control
// file edited, the real application run with the balance of every step.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace tarnu {

class ModellApplication;

struct BasinBalance {
  int steps = 0;
  // Every flux and every change of a store over the run [mm over the basin], by name.
  std::vector<std::pair<std::string, double>> fluxes, storeChanges;
  // Residuals of the land surface, the groundwater and the routing [mm over the basin].
  double land = 0.0, groundwater = 0.0, routing = 0.0;
  // Soil layers found outside [theta_res (0 for the top layer), theta_sat] over
  // the steps, and the worst: by how much, in which layer.
  long long layersOutside = 0;
  double worstExcess = 0.0;
  int worstLayer = 0;
  double flux(const std::string& name) const;
  double precipitation() const { return flux("precipitation"); }
};

// Copies the examples, lets `edit` change the control file `control` (its text
// and the scratch folder), lets `check` look at the built application, runs it
// and prints the balance.
BasinBalance runBasinBalance(const char* scratch, const char* control,
                             const std::function<void(std::string&, const test::ScratchDir&)>& edit,
                             const std::function<void(const ModellApplication&)>& check);

// Each side and the whole basin close within 1e-6 of the precipitation (the
// run's own, or `precipitation` when given), and no soil layer left its
// bounds in any step.
void expectBasinCloses(const BasinBalance& b, double precipitation = 0.0);

// Shortens a run of the examples' May to the wet spell of 6 to 9 May unless
// TARNU_BALANCE_WHOLE_MONTH=1; returns the steps the run will make.
int wetSpellOrWholeMonth(std::string& control);

// The full example's forests stand over a layer of meadow; every other land
// use is a canopy of one layer above an empty second one.
void standTheForestsOverMeadow(std::string& control);

}  // namespace tarnu
