// Time coupling of the aquifer to the soils above it: an aquifer step of a
// whole number of soil steps, where it ends on the clock, and what the soils
// kept of the baseflow handed to them over its soil steps.
//
// The soils drain the "baseflow" rate [m/s] at every one of their steps; the
// aquifer solves once per step of its own and hands the water its top layer
// lost (or gained) as one rate, spread evenly over its soil steps. The soils'
// recharge needs no sum of its own: the top layer starts each solve at their
// groundwater table, which holds all the water of their steps since the last.
#pragma once

#include <cstdint>

namespace tarnu {

// Soil steps in one aquifer step: aquiferMinutes / soilMinutes when that is a
// whole number of at least 1, else 0 (another ratio is refused).
// aquiferMinutes, soilMinutes [min] -> [-]
int soilStepsPerAquiferStep(double aquiferMinutes, double soilMinutes);

// Whether the soil step that ends at endMinute ends an aquifer step: the
// aquifer's steps end at the multiples of aquiferMinutes on the calendar's
// minutes, and the step that reaches or crosses one ends it (a daily aquifer
// under hourly soils stamped at the end of their hour: the step of hour 24).
// endMinute [min from the calendar's origin], soilMinutes, aquiferMinutes [min]
bool endsAquiferStep(std::int64_t endMinute, std::int64_t soilMinutes, std::int64_t aquiferMinutes);

// Soil steps from the one that ends at endMinute up to the one that ends an
// aquifer step, both counted: 1 when that one ends it, at most
// aquiferMinutes / soilMinutes. Arguments as for endsAquiferStep.
int soilStepsToAquiferStepEnd(std::int64_t endMinute, std::int64_t soilMinutes, std::int64_t aquiferMinutes);

// What a soil kept of the baseflow asked of it [m of water]: asked less given
// when it gave less, else 0. The soil writes what it gave in float
// millimetres: a soil that gave all of it within that rounding kept nothing,
// and one that was given water (asked below 0) takes all of it.
// asked, given [m of water] -> [m of water], never negative
double baseflowKept(double asked, double given);

}  // namespace tarnu
