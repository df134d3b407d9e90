// Wall-clock time of each part of the time step, summed over a run: what a
// benchmark of the whole model reports per module. One clock reading per part
// and step, so the program keeps it on at no measurable cost.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tarnu {

enum class StepPart : std::size_t {
  Meteorology,  // correction, interpolation, land-use updates, result grids
  RadiationCorrection,
  PotentialEvapotranspiration,
  Irrigation,
  Snow,
  SnowEvaporation,
  Interception,
  SiltingUp,
  UnsatZone,
  SurfaceRouting,
  RealEvapotranspiration,
  Groundwater,
  Routing,
  EndOfStep,  // variable grids, next records, coupling
  Count
};

inline constexpr std::array<const char*, static_cast<std::size_t>(StepPart::Count)> kStepPartNames = {
    "meteorology",   "radiation correction", "potential evapotranspiration", "irrigation", "snow",
    "snow evaporation", "interception",  "silting-up", "unsaturated zone", "surface routing",
    "real evapotranspiration", "groundwater", "routing", "end of step"};

struct StepTimes {
  std::array<double, static_cast<std::size_t>(StepPart::Count)> seconds{};
  std::int64_t steps = 0;
  double& operator[](StepPart p) { return seconds[static_cast<std::size_t>(p)]; }
  double operator[](StepPart p) const { return seconds[static_cast<std::size_t>(p)]; }
};

// Adds the time since the previous lap to the part that just ended.
class StepLaps {
public:
  explicit StepLaps(StepTimes& times) : times_(times), last_(Clock::now()) {}
  void lap(StepPart part) {
    const Clock::time_point now = Clock::now();
    times_[part] += std::chrono::duration<double>(now - last_).count();
    last_ = now;
  }
  // Starts the next lap without booking the time since the last one.
  void skip() { last_ = Clock::now(); }

private:
  using Clock = std::chrono::steady_clock;
  StepTimes& times_;
  Clock::time_point last_;
};

}  // namespace tarnu
