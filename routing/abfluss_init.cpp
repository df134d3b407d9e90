// Discharge routing, initialisation: tracer statistics, the runoff table, the
// coupling links, and the initial routing that warms the channels up.
#include <algorithm>
#include <cmath>
#include <ostream>

#include "control/tracer_info.h"  // header-only record
#include "framework/errors.h"
#include "routing/abfluss.h"

namespace tarnu {

namespace {

// Precision 99: tracer rows in "%.6g".
constexpr int kTracerStatisticsPrecision = kGeneralNumberFormat;
// Prepares a routing run in stages that build on each other. InitTracers fixes the tracer count,
// SetQg uses it to size the routed table, and InitRouting fills that table from the runoff, joins
// the intern transfers and routes the same runoff repeatedly until the channels are warmed up. The
// setters pass shared tables on to the elements, so the elements must exist by then. Slot 0 of the
// element and tracer lists is unused, which is why their loops start at 1.
constexpr double kOneOverLn2 = 1.442695041111;

}  // namespace

// dt is in minutes and must not be 0. With 5 h of travel time and a 120 min step, 5 / 120 * 60 =
// 2.5 gives 3 passes; a sum of 0 still gives one.
int initialRoutingPasses(double slowestTravelTimeSum, double dt) {
  return std::max(1, static_cast<int>(std::ceil(slowestTravelTimeSum / dt * 60.0)));
}

// Exceptions do not leave this method: they end up as a code in err, which the caller has to
// check. Tracers set up before a failure stay in place until ReleaseTracers.
void abflussmodellklasse::InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                                      int capacity) {
  err = 0;
  try {
    tracerCount = count;
    tracers = table;
    // Sized before the early return, so slot 0 exists even without tracers; max keeps a negative
    // count from becoming a huge size.
    routingDecayFactors.assign(static_cast<std::size_t>(std::max(count, 0)) + 1, 0.0);
    if (count < 1) return;
    tracerBlocks.clear();
    tracerBlocks.resize(static_cast<std::size_t>(count) + 1);
    for (int i = 1; i <= count; ++i) {
      const TracerInfo& t = tracers[i];
      TracerBlock& b = tracerBlocks[static_cast<std::size_t>(i)];
      double& perSubInterval = routingDecayFactors[static_cast<std::size_t>(i)];
      perSubInterval = t.routingDecayFactor;
      if (t.radioactive != 0) {
        const double h = t.halfTime;
        // Multiplying the half-life by 1/ln 2 makes this 2^(-t/h), with the step converted from
        // minutes to days. A step of 1440 min and a half-life of 10 days give 2^(-0.1), about
        // 0.933. A half-life of 0 or less gives 0 and avoids the division.
        b.setDecayFactor(h <= 0.0 ? 0.0 : std::exp(timeInterval / 60.0 / -24.0 / (h * kOneOverLn2)));
        // Same law over one sub-interval, so that the factors of all sub-intervals multiply to
        // that of the step: with 24 of them, 0.933 becomes about 0.9971 each.
        perSubInterval = h <= 0.0 ? 0.0 : std::exp(static_cast<double>(timeInterval) / timeSubIntervals / 60.0 / -24.0 / (kOneOverLn2 * h));
      }
      // Filled before the statistics object is built, because its constructor receives the address
      // of this data.
      b.zoneAccumulators = zoneAccumulatorsFrom(zoneTable, zoneCount);
      b.statisticsFileName = tracerOutputFileName(t, objectName, t.statExt);
      int statErr = 0;
      b.concentrationStatistics = std::make_unique<zonalstatistic>(
          statErr, console(), registry, capacity, nullptr, nrows, ncols, b.zoneAccumulators.data(), zoneCount,
          t.statCode, kTracerStatisticsPrecision, b.statisticsFileName, outputListCount, outputListCodes);
      if (statErr != 0) throwCode(statErr);
      b.concentrationStatistics->WriteStatisticsHeader(
          "tracer concentration for tracer " + std::to_string(i) + " (" + t.name + ") ", objectName, registry,
          capacity);
    }
  } catch (...) {
    err = currentExceptionCode(console());
  }
}

// Statistics are flushed and destroyed before the accumulators they were given are cleared. A
// second call finds an empty list and does nothing.
void abflussmodellklasse::ReleaseTracers() {
  for (std::size_t i = 1; i < tracerBlocks.size(); ++i) {
    TracerBlock& b = tracerBlocks[i];
    if (b.concentrationStatistics) {
      b.concentrationStatistics->FlushAndRelease();
      b.concentrationStatistics.reset();
    }
    b.statisticsFileName.clear();
    b.zoneAccumulators.clear();
  }
  tracerBlocks.clear();
}

void abflussmodellklasse::SetQg(DischargeTable* table) {
  if (!active) return;
  runoffSource = table;
  // Columns 1..N hold the sub-basins and the columns after them the inflows. The size depends on
  // tracerCount, so InitTracers has to run first.
  routedTable = matrix(0, tracerCount, 0, zoneCount + inflowCount);
  if (table == nullptr) {
    console() << "No valid discharges for discharge routing!\nYou have to run the model including at "
                 "least precipitation interpolation and soil model\nif discharges are wished.\n";
    throwCode(kErrNoRunoffTable);
  }
}

void abflussmodellklasse::SetIrrigationDemand(ZoneRecord* demand) {
  if (!active) return;
  irrigationDemand = demand;
  for (std::size_t e = 1; e < elements.size(); ++e) elements[e]->SetIrrigationDemand(demand);
}

void abflussmodellklasse::SetRiverflowTable(RiverflowRecord* table) {
  if (!active) return;
  riverflowTable = table;
  for (std::size_t e = 1; e < elements.size(); ++e) elements[e]->SetRiverflowTable(table, static_cast<int>(e));
}

// Each sub-interval gets the full value of the step, not a share of it: 2.4 mm stays 2.4 in every
// one of them.
void abflussmodellklasse::copyRunoffIntoSubIntervals(int lastColumn) {
  for (int t = 0; t <= tracerCount; ++t)
    for (int l = 1; l <= timeSubIntervals; ++l)
      for (int i = 1; i <= lastColumn; ++i) subIntervalTable[t][l][i] = routedTable[t][i];
}

int abflussmodellklasse::InitRouting() {
  if (!active) return 0;
  // Called with null on purpose: it prints the message and throws 43, so the table is never
  // dereferenced below when it is missing.
  if (runoffSource == nullptr) SetQg(nullptr);
  std::ostream& os = console();
  const int N = zoneCount;
  const int columns = N + inflowCount;
  for (int t = 0; t <= tracerCount; ++t) {
    for (int i = 1; i <= N; ++i) routedTable[t][i] = (*runoffSource)[t][i];
    // Inflow columns start at 0, as the runoff table supplies only the sub-basins.
    for (int i = N + 1; i <= columns; ++i) routedTable[t][i] = 0.0f;
  }
  for (std::size_t e = 1; e < elements.size(); ++e)
    elements[e]->SetFlowArrays(&routedTable, &subIntervalTable, &flowArrays, observedOpen ? &observedFeed : nullptr);
  copyRunoffIntoSubIntervals(columns);

  os << "checking connection of internal inflows and abstractions" << "\n";
  connectInternalTransfers();

  double slowest = 0.0;
  for (std::size_t e = 1; e < elements.size(); ++e) {
    elements[e]->BuildSubIntervalIndex();
    slowest += elements[e]->slowestTravelTime();
  }
  const int passes = initialRoutingPasses(slowest, timeInterval);
  // The warm-up is skipped here, yet the number of passes is still returned.
  if (lakeReadGrids != 0) return passes;

  os << "routing the initialization discharges (" << passes << " times)\n";
  // Routing overwrites the routed table in place, so each pass saves its input here first.
  FloatMatrix copy = matrix(0, tracerCount, 0, columns);
  for (int pass = 0; pass < passes; ++pass) {
    for (int t = 0; t <= tracerCount; ++t)
      for (int i = 1; i <= columns; ++i) copy[t][i] = routedTable[t][i];
    copyRunoffIntoSubIntervals(columns);
    // Runs in list order, because an element needs the routed water of those that drain into it.
    for (std::size_t e = 1; e < elements.size(); ++e) elements[e]->RouteElementStep(0, 0, 0, 0);
    os << ".";
    // Only the sub-basins get their runoff back; inflow columns keep what the pass left there and
    // carry it into the next one. After the last pass the table again holds the unrouted runoff
    // for columns 1..N.
    for (int t = 0; t <= tracerCount; ++t)
      for (int i = 1; i <= N; ++i) routedTable[t][i] = copy[t][i];
  }
  os << "\n";
  return passes;
}

// Works in two sweeps. The first looks up the abstraction for each intern inflow by its number, so
// inflow ZL 3 in one element is joined to AL 3 in another; the second finds abstractions that no
// inflow claimed.
void abflussmodellklasse::connectInternalTransfers() {
  std::ostream& os = console();
  const char* const heading = "\n ---> Error in connecting internal abstractions with internal inflows:\n";
  const auto internalAbstractionsOf = [](routingclass& F, auto&& f) {
    for (int a = 1; a <= F.nAL; ++a) {
      AL_class& al = *F.abstractions[static_cast<std::size_t>(a)];
      if (al.isIntern()) f(al);
    }
  };
  for (std::size_t e = 1; e < elements.size(); ++e) {
    routingclass& E = *elements[e];
    for (int k = 1; k <= E.nZL; ++k) {
      if (E.zlMode[static_cast<std::size_t>(k)] != kInflowIntern) continue;
      const int z = E.zlCode[static_cast<std::size_t>(k)];
      bool found = false;
      for (std::size_t f = 1; f < elements.size(); ++f) {
        routingclass& F = *elements[f];
        internalAbstractionsOf(F, [&](AL_class& al) {
          if (al.alCode != z) return;
          // The search goes on through all elements after a match, since only that reveals a
          // second abstraction with the same number.
          if (found) {
            os << heading << "in routing description " << f << " for TG " << F.tgCode << ":\n"
               << "Inflow " << z << " is already connected to an internal abstraction.\n"
               << "Each abstaction (AL-element) must be conencted to exactly one internal inflow(ZL-element)\n"
               << "\n";
            throwCode(kErrTransferTwice);
          }
          found = true;
          if (F.tgCode == E.tgCode) {
            os << heading << "Abstraction AL " << z << " from routing description " << f << " and inflow ZL " << z
               << " are both defined for the same routing-subbasin TG " << E.tgCode << ".\n"
               << "this is not allowed\n"
               << "\n";
            throwCode(kErrTransferSameElement);
          }
          // The abstraction learns the receiving element's sub-basin index, area and factor.
          al.ConnectToInflow(E.subbasinIndex(E.tgCode), E.tgArea, E.tgFactor);
        });
      }
      if (!found) {
        os << heading << "in routing description " << e << " for TG " << E.tgCode << ":\n"
           << "Internal Inflow ZL " << z << " has no conenction to an internal abstraction.\n"
           << "this is not allowed\n"
           << "\n";
        throwCode(kErrTransferNoAbstraction);
      }
    }
  }
  // Must follow the first sweep, as connected() is only meaningful once every inflow has been
  // matched.
  for (std::size_t f = 1; f < elements.size(); ++f) {
    routingclass& F = *elements[f];
    internalAbstractionsOf(F, [&](AL_class& al) {
      if (al.connected()) return;
      os << heading << "in routing description " << f << " for TG " << F.tgCode << ":\n"
         << "Internal abstraction AL " << al.alCode << " is not connected to any internal inflow.\n"
         << "\n";
      throwCode(kErrTransferNoInflow);
    });
  }
}

void abflussmodellklasse::FlushBuffers() {
  if (!active) return;
  if (routedStatistics) routedStatistics->WriteBufferedRows();
  for (std::size_t i = 1; i < tracerBlocks.size(); ++i)
    if (tracerBlocks[i].concentrationStatistics) tracerBlocks[i].concentrationStatistics->WriteBufferedRows();
  for (std::size_t e = 1; e < elements.size(); ++e) elements[e]->FlushBuffers();
}

}  // namespace tarnu
