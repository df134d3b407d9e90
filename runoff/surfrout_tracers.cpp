// Surface routing: the tracers' concentrations in the sub-basins' runoff of a step.
#include "runoff/surfrout.h"

namespace tarnu {

// Each tracer's concentration in the sub-basins' total runoff, its statistic
// and its grids.
void surfaceroutingclass::formTracerRunoff(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) {
  for (int t = 1; t <= tracerCount; ++t) {
    TracerBlock& b = tracerBlocks[static_cast<std::size_t>(t)];
    for (int jj = 1; jj <= zoneCount; ++jj) {
      const auto j = static_cast<std::size_t>(jj);
      const double base = QBb != nullptr ? (*QBb)[0][j] : 0.0;
      const double baseConc = QBb != nullptr ? (*QBb)[t][j] : 0.0;
      const double inter = QIi[0][j], direct = QDd[0][j];
      const double sum = base + inter + direct;
      if (takesGlacierRunoff(j))
        Qg[t][j] = glacierRunoffConc(t, j);
      else
        Qg[t][j] = sum > 0.0 ? static_cast<float>((base * baseConc + inter * QIi[t][j] + direct * QDd[t][j]) / sum)
                             : 0.0f;
      ZoneRecord& rec = b.zoneAccumulators[j];
      rec.count = 1.0;
      rec.weight = 1.0;
      rec.sum = Qg[t][j];
    }
    b.concentrationStatistics->EndStep(year, month, day, hour);
    const ModuleGrid& own = ownSiltingUpConc[static_cast<std::size_t>(t)];
    if (own.entry > 0) OutputGrid(own.entry);
    // Written by its write code like every module's tracer store, so that a
    // run with readgrid 1, which reads it, finds it.
    OutputGrid(b.concStorIndex);
  }
}

}  // namespace tarnu
