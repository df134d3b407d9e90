// Unsaturated zone: the flow-travel-time zones of direct flow and interflow per sub-basin.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "framework/errors.h"
#include "framework/gridpool.h"
#include "framework/cfile.h"
#include "soil/unsatzon.h"

namespace tarnu {

// Sorts each sub-basin's cells into zones by the model step in which their water arrives, and
// gives each zone its share of the sub-basin's cell weight. A first pass overwrites the
// travel-time grid, in place, with zone numbers and finds the highest per sub-basin; that sizes
// the tables of direct flow and interflow, which a second pass fills from the rewritten grid. The
// grid must therefore still hold seconds on entry. Without a grid, each sub-basin gets one zone
// with the whole share.
void unsatzonmodellklasse::InitFlowTravelTimes() {
  console() << "looking for longest flow travel time\n";
  const std::size_t N = static_cast<std::size_t>(zoneCount);
  // Stays 0 for a sub-basin in which no cell has a travel time, which the check before the shares
  // relies on.
  maxzeit.assign(N + 1, 0.0f);
  FloatMatrix* times = flowTimes_;
  // A cell without a travel time (nodata) belongs to no zone.
  const auto zoneOf = [&](int r, int c) { return static_cast<int>((*times)[r][c]); };
  // With a grid, body is also called after each row with c = -1 and j = 0, so it must test c
  // before using it as an index.
  const auto eachCell = [&](auto&& body) {
    for (int r = 1; r <= nrows; ++r) {
      const ColumnRange range = validColumnRange[r];
      for (int c = std::max(range.first, 1); c <= range.last; ++c) {
        if (!isModelCell(r, c)) continue;
        const int j = subbasinOfCell(r, c);
        if (j >= 1 && (times == nullptr || (*times)[r][c] != nodata)) body(r, c, static_cast<std::size_t>(j));
      }
      if (times != nullptr) body(r, -1, 0);  // end of a row
    }
  };
  if (times != nullptr) {
    const double dt = timeInterval;
    // The step is in minutes: with dt = 60, 3600 s gives zone 1 and 5400 s gives 1.5, rounded up
    // to zone 2.
    eachCell([&](int r, int c, std::size_t j) {
      if (c < 0) return;
      // Travel times are in seconds, from 0 to longestFlowTime() as the grid's
      // declaration holds them; one of 0 (a cell at the gauge) arrives within
      // the step, as the first zone's cells do, so it is counted there.
      const float z =
          static_cast<float>(std::max(1.0, std::ceil(static_cast<double>((*times)[r][c]) / 60.0 / dt)));
      (*times)[r][c] = z;
      maxzeit[j] = std::max(maxzeit[j], z);
    });
  } else {
    std::fill(maxzeit.begin() + 1, maxzeit.end(), 1.0f);
  }
  // Needs the final maxzeit, since the zone number is the index: a highest zone of 3 gives four
  // entries, with entry 0 left without cells.
  const auto allocate = [&](FlowTimeZones& a) {
    a.assign(static_cast<std::size_t>(tracerCount) + 1, {});
    for (auto& tracer : a) {
      tracer.assign(N + 1, {});
      for (std::size_t j = 1; j <= N; ++j)
        tracer[j].assign(static_cast<std::size_t>(std::max(0.0f, maxzeit[j])) + 1, FlowTimeZone{});
    }
  };
  allocate(zoneFZT_QD);
  allocate(zoneFZT_QI);

  std::FILE* log = std::fopen("modell.log", "a+");
  if (times == nullptr) {
    for (FlowTimeZones* a : {&zoneFZT_QD, &zoneFZT_QI})
      for (auto& tracer : *a)
        for (std::size_t j = 1; j <= N; ++j) {
          tracer[j][1].rel = 1.0;
          tracer[j][1].zonenwert = 1.0;
        }
    // The tables are complete by now, so a log that cannot be opened costs only the note.
    if (log == nullptr) {
      console() << "logdatei laesst sich nicht oeffnen\n";
      return;
    }
    std::fputs("Fliesszeitverteilung wird nicht berechnet (kein FZT-Grid eingelesen)\n", log);
    std::fclose(log);
    return;
  }
  if (log == nullptr) console() << "warning: error opening log-file modell.log\n";

  eachCell([&](int r, int c, std::size_t j) {
    if (c < 0) {
      console() << ".";
      return;
    }
    const auto z = static_cast<std::size_t>(std::max(0, zoneOf(r, c)));
    const double w = cellWeight(r, c);
    // Both tables receive the same weights, so the sum g taken from direct flow below also serves
    // interflow.
    for (FlowTimeZones* a : {&zoneFZT_QD, &zoneFZT_QI}) {
      FlowTimeZone& zone = (*a)[0][j][z];
      zone.n += w;
      zone.RelCellSum += w;
    }
  });
  console() << "\n";
  if (log != nullptr) std::fputs("Fliesszeitverteilung:\n", log);
  const std::string& gridFile = flowTimesFile_;
  for (std::size_t j = 1; j <= N; ++j) {
    const int code = static_cast<int>(zoneTable[j].code);
    const std::size_t zones = zoneFZT_QD[0][j].size();
    double g = 0.0;
    for (const FlowTimeZone& zone : zoneFZT_QD[0][j]) g += zone.n;
    // Also keeps the division by g from meeting a zero sum.
    if (maxzeit[j] <= 0.0f || g == 0.0) {
      if (log != nullptr) std::fclose(log);
      console() << "all cells in " << gridFile << ", subbasin " << code << " are NODATA!\n";
      throwCode(kErrFlowTimesAllNodata);
    }
    for (FlowTimeZones* a : {&zoneFZT_QD, &zoneFZT_QI})
      for (std::size_t t = 0; t < a->size(); ++t)
        for (std::size_t l = 0; l < zones; ++l) {
          FlowTimeZone& zone = (*a)[t][j][l];
          zone.rel = zone.n / g;
          zone.zonenwert = static_cast<double>(l);
          if (t == 0) {
            // Later zones may be empty, but the first must hold weight.
            if (l == 1 && zone.rel <= 0.0) {
              if (log != nullptr) std::fclose(log);
              console() << "Error in flow-travel-time grid: the first time zone of subbasin " << j
                        << " has no cells!\n";
              throwCode(kErrFlowTimesFirstZoneEmpty);
            }
            // Cleared only after rel has been taken from it.
            zone.n = 0.0;
          }
        }
    if (log != nullptr) {
      std::string line = formatText("TG\t%4d\t(%3d\tZonen):", code, static_cast<int>(maxzeit[j]));
      for (std::size_t l = 1; l < zones; ++l) line += formatText("\t%5.3f", zoneFZT_QD[0][j][l].rel);
      line += "\n";
      std::fputs(line.c_str(), log);
    }
    // Zone z starts with the weight of every cell whose travel time is z or more.
    for (FlowTimeZones* a : {&zoneFZT_QD, &zoneFZT_QI}) {
      std::vector<FlowTimeZone>& w = (*a)[0][j];
      // Runs downwards so that each zone adds an already summed neighbour: RelCellSum of 2, 3, 5
      // in zones 1 to 3 becomes 10, 8, 5. With a single zone there is nothing to add.
      for (std::size_t l = zones >= 2 ? zones - 2 : 0; l >= 1 && zones > 2; --l) {
        w[l].n += w[l + 1].n;
        w[l].RelCellSum += w[l + 1].RelCellSum;
      }
    }
  }
  if (log != nullptr) std::fclose(log);
}

}  // namespace tarnu
