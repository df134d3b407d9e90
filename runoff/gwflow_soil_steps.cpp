// Groundwater flow: its steps on the soils' steps. A step of k soil steps
// solves once, at the soil step that ends it on the clock; in between the
// module sums what the soils gave of the baseflow and what the wells pumped,
// and hands the soils the same rate at every one of their steps.
#include <algorithm>
#include <cmath>
#include <ostream>

#include "framework/dates.h"
#include "framework/errors.h"
#include "runoff/gwflow.h"
#include "runoff/gwflow_coupling.h"
#include "runoff/gwflow_sweep.h"

namespace tarnu {

namespace {

std::int64_t wholeMinutes(float minutes) { return std::llround(static_cast<double>(minutes)); }

}  // namespace

void gwflowclass::CoupleToSoilSteps(const teilmodellklasse& soils, const ModelDate& start) {
  if (!active || soils.active == 0) return;
  const int k = soilStepsPerAquiferStep(timeInterval, soils.timeInterval);
  if (k == 0) {
    const float s = soils.timeInterval;
    console() << "in modul " << objectName << ":\nthe time step (" << timeInterval
              << " min) is not a whole multiple of the one of " << soils.objectName << " (" << s
              << " min), whose tables take the baseflow: write " << s << " min times a whole number (" << s << ", "
              << 2.0f * s << ", " << 3.0f * s << ", ...";
    if (s < 1440.0f && std::fmod(1440.0f, s) == 0.0f) console() << "; 1440 for a daily step";
    console() << ") as the time step of [" << objectName << "]\n";
    throwCode(kErrGwStepOfTheSoils);
  }
  soilStepMinutes_ = soils.timeInterval;
  soilStepsPerStep_ = k;
  if (k == 1) return;
  const std::int64_t shift = wholeMinutes(min_to_int_end), soil = wholeMinutes(soilStepMinutes_),
                     own = wholeMinutes(timeInterval);
  // A state written inside a step would lack what the wells pumped since its start.
  if (!endsAquiferStep(calendarMinutes(endDate) + shift, soil, own)) {
    console() << "in modul " << objectName << ":\nthe model period ends at " << dateText(endDate)
              << " inside a time step of " << objectName << " (" << timeInterval
              << " min), which is solved where it ends: end the period where one of its steps ends"
              << (own == 1440 ? " (hour 24 of a day for a daily step)" : "") << ", or write the step of "
              << soils.objectName << " (" << soils.timeInterval << " min) for it\n";
    throwCode(kErrGwStepOfTheSoils);
  }
  handedPasses_ = soilStepsToAquiferStepEnd(calendarMinutes(start) + shift, soil, own);
  // The soils drain the rate of their state until the first solve.
  if (readGridFlag == 1 && soilGivesBaseflow_) {
    std::fill(topDeficit.begin(), topDeficit.end(), 0.0);
    deficitFromHeads(handedPasses_ * soilStepSeconds());
  }
}

bool gwflowclass::solvesNow() const {
  if (soilStepsPerStep_ == 1 || !inputDateFault(currentDate).empty()) return true;
  return endsAquiferStep(calendarMinutes(currentDate) + wholeMinutes(min_to_int_end), wholeMinutes(soilStepMinutes_),
                         wholeMinutes(timeInterval));
}

void gwflowclass::takeSoilStep() {
  ++passesSinceSolve_;
  const bool wells = wellAmounts_ != nullptr;
  if (!soilGivesBaseflow_ && !wells) return;
  forRows([&](int first, int end) {
    for (int r = first; r < end; ++r)
      for (int c = 1; c <= ncols; ++c) {
        if (!isModelCell(r, c)) continue;
        const std::size_t i = static_cast<std::size_t>(padded(r, c));
        // The soil's step left in "baseflow" what it gave [mm].
        if (soilGivesBaseflow_) givenSinceSolve_[i] += std::max(static_cast<double>((*baseflow)[r][c]) / 1000.0, 0.0);
        if (!wells) continue;
        const float amount = (*wellAmounts_)[r][c];
        if (!(amount > 0.0f) || !isWellCell(r, c)) continue;
        pumpedSinceSolve_[i] += static_cast<double>(amount) / 1000.0;
        // At the price irrigation gave the soils the water for.
        for (std::size_t t = 1; t < wellTracerSinceSolve_.size(); ++t)
          wellTracerSinceSolve_[t][i] += static_cast<double>(amount) / 1000.0 * wellTracer[t].grid[r][c];
      }
  });
}

void gwflowclass::handBaseflowToSoils() {
  forRows([&](int first, int end) {
    for (int r = first; r < end; ++r) {
      const ColumnRange range = validColumnRange[r];
      for (int c = std::max(range.first, 1); c <= range.last; ++c)
        if (isModelCell(r, c)) (*baseflow)[r][c] = askedBaseflow_[static_cast<std::size_t>(padded(r, c))];
    }
  });
}

double gwflowclass::owedBelowSoil(int r, int c) const {
  const std::size_t i = static_cast<std::size_t>(padded(r, c));
  const double rate = askedBaseflow_[i];  // [m/s]
  const double owed = rate * (handedPasses_ - passesSinceSolve_) * soilStepSeconds();
  if ((*layers[1].fixH)[r][c] != nodata) return owed;
  const double kept =
      soilGivesBaseflow_ ? baseflowKept(rate * passesSinceSolve_ * soilStepSeconds(), givenSinceSolve_[i]) : 0.0;
  return owed + kept + topDeficit[i];
}

double gwflowclass::pumpedSinceSolve(int r, int c) const {
  return pumpedSinceSolve_.empty() ? 0.0 : pumpedSinceSolve_[static_cast<std::size_t>(padded(r, c))];
}

}  // namespace tarnu
