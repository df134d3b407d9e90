// Discharge routing, time step: irrigation demand, the observed window, the
// elements in description order, the efficiency sums, the statistics, and the
// release at the end of the run.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <omp.h>
#include <ostream>

#include "routing/abfluss.h"
#include "routing/wq_table.h"  // the unit conversions

namespace tarnu {

void abflussmodellklasse::RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                      std::int64_t year) {
  currentDate = ModelDate{hour, day, month, year};
  if (!active) return;
  if (!omp_in_parallel()) teilmodellklasse::RunTimeStep(hour, day, month, year);
  const int y = static_cast<int>(year);
  const int m = static_cast<int>(month);
  const int d = static_cast<int>(day);
  const int h = static_cast<int>(hour);

  prepareIrrigationDemand();
  advanceObservedWindow();
  for (int t = 0; t <= tracerCount; ++t)
    for (int i = 1; i <= zoneCount; ++i) routedTable[t][i] = (*runoffSource)[t][i];
  for (std::size_t e = 1; e < elements.size(); ++e) elements[e]->ReadInflows(routedTable, y, m, d, h);
  copyRunoffIntoSubIntervals(zoneCount + inflowCount);
  for (std::size_t e = 1; e < elements.size(); ++e) {
    elements[e]->RouteElementStep(y, m, d, h);
    if (riverflowTable != nullptr) elements[e]->UpdateRiverflowTable();
  }
  propagateDemand();
  compareWithObserved();
  writeStatistics();
}

void abflussmodellklasse::prepareIrrigationDemand() {
  if (irrigationDemand == nullptr) return;
  for (int i = 1; i <= zoneCount; ++i) {
    for (int t = 1; t <= tracerCount; ++t) irrigationPrice[t][i] = maxirrig[t][i];
    for (int t = 0; t <= tracerCount; ++t) maxirrig[t][i] = 0.0f;
    irrigationTaken[static_cast<std::size_t>(i)] = -1.0;
    ZoneRecord& r = irrigationDemand[i];
    r.sum = r.weight > 0.0 ? r.sum / r.weight : 0.0;
    r.sum = std::max(0.0, r.sum - maxirrigFromReservoirs[0][i]);
  }
}

void abflussmodellklasse::advanceObservedWindow() {
  if (!observedOpen) return;
  std::ostream& os = console();
  if (observedEnded)
    os << "end of discharge file reached since " << observedDate.day << "." << observedDate.month << "."
       << observedDate.year << ", " << observedDate.hour << ". h...\n";
  const std::size_t rowBytes = (static_cast<std::size_t>(observedColumnCount) + 1) * sizeof(float);
  // The oldest row is overwritten by the newest; the others move one shift down.
  for (int j = 0; j < kObservedWindowRows - 1; ++j) std::memcpy(observedWindow[j], observedWindow[j + 1], rowBytes);
  float* newest = observedWindow[kObservedWindowRows - 1];
  // The newest row belongs to the step kEfficiencyMaxShift steps ahead.
  const std::int64_t ahead = calendarMinutes(currentDate) + kEfficiencyMaxShift * stepMinutes();
  if (observedEnded)
    std::fill(newest, newest + observedColumnCount + 1, kObservedMissing);
  else
    takeObservedRow(ahead, newest);
  // Rows read ahead past the end are missing like gaps: the table has ended
  // only for a step whose own row lies past its last one.
  if (!observedEnded && calendarMinutes(currentDate) >= observedEndMinutes) {
    os << "end of discharge file reached!\n";
    observedEnded = true;
  }
  updateObservedFeed();
}

void abflussmodellklasse::updateObservedFeed() {
  if (observedFeed.empty()) return;
  const float* row = observedWindow[kObservedCurrentRow];
  for (int i = 1; i <= zoneCount; ++i) {
    const int k = observedColumn[static_cast<std::size_t>(i)];
    const float v = k > 0 ? row[k] : kObservedMissing;
    // The table is written in the unit of the routed discharge: m3/s over the
    // area the comparison gives the sub-basin, so that what the channel
    // carries is what was observed.
    observedFeed[static_cast<std::size_t>(i)] =
        v < 0.0f || dischargeOutputUnit != 1 ? v
                                             : static_cast<float>(convertToMillimetres(v, routedArea(i), timeInterval));
  }
}

std::int64_t abflussmodellklasse::stepMinutes() const { return std::llround(static_cast<double>(timeInterval)); }

bool abflussmodellklasse::takeObservedRow(std::int64_t minutes, float* row) {
  TimeSeriesReader& r = observedReader;
  while (r.state != TimeSeriesPastEnd && calendarMinutes(readerRowDate(r)) < minutes) r.NextRow();
  const bool pastEnd = r.state == TimeSeriesPastEnd;
  if (pastEnd) observedEndMinutes = std::min(observedEndMinutes, minutes);
  if (pastEnd || calendarMinutes(readerRowDate(r)) != minutes) {
    std::fill(row, row + observedColumnCount + 1, kObservedMissing);
    return !pastEnd;
  }
  row[0] = 0.0f;
  for (int c = 1; c <= observedColumnCount; ++c) row[c] = r.GetValue(c - 1);
  observedDate = readerRowDate(r);
  return true;
}

void abflussmodellklasse::propagateDemand() {
  if (irrigationDemand == nullptr) return;
  const std::vector<int>& list = routingTargets.tributaryList;
  const std::vector<int>& target = routingTargets.targetSubbasin;
  for (int i = 1; i <= zoneCount; ++i) {
    const int g = list[static_cast<std::size_t>(i)];
    // A tributary without an element adds nothing: its water reaches its target element itself.
    if (g <= 0 || routingTargets.routingElement[static_cast<std::size_t>(g)] < 1) continue;
    // What the river gave its sprinklers: the flow below lacks that much.
    const double demand = std::max(0.0, irrigationTaken[static_cast<std::size_t>(g)]);
    // At most N hops: a network routed in a circle cannot hold the step.
    int hops = 0;
    for (int h = target[static_cast<std::size_t>(g)]; h > 0 && hops < zoneCount; h = target[static_cast<std::size_t>(h)], ++hops)
      maxirrig[0][h] = static_cast<float>(maxirrig[0][h] + demand * irrigationDemand[g].areaFraction /
                                                               irrigationDemand[h].areaFraction);
  }
}

void abflussmodellklasse::compareWithObserved() {
  if (!observedOpen || observedEnded) return;
  ++comparisonStepCount;
  const int mode = qstatCode / 1000;
  std::vector<double>* published = routedStatistics ? &routedStatistics->observedValues : nullptr;
  for (int i = 1; i <= zoneCount; ++i) {
    const int k = observedColumn[static_cast<std::size_t>(i)];
    const double current = observedWindow[kObservedCurrentRow][k];
    if (published != nullptr) {
      std::size_t column = 0;
      if (mode == 2 || mode == 4) column = static_cast<std::size_t>(i);
      if ((mode == 5 || mode == 6) && outputListCount > 0 && zoneTable[i].code == outputListCodes[1]) column = 1;
      if (column > 0 && column < published->size()) (*published)[column] = current;
    }
    if (k <= 0 || comparisonStepCount <= rSquareOffset) continue;
    // In the unit of the statistics file, as the observed table is written.
    const double sim = routedDischargeInOutputUnit(i);
    for (int j = 0; j < kObservedWindowRows; ++j) {
      const double obs = observedWindow[j][k];
      if (obs <= 0.0) continue;
      addComparison(linearEfficiencySums[j][i], sim, obs);
      if (sim > 0.0) addComparison(logEfficiencySums[j][i], std::log(sim), std::log(obs));
    }
  }
}

double abflussmodellklasse::routedArea(int i) const { return routedAreaOf(abfrel, i); }

double abflussmodellklasse::routedDischargeInOutputUnit(int i) const {
  const double q = routedTable[0][i];
  if (dischargeOutputUnit != 1) return q;
  return convertToCubicMetresPerSecond(q, routedArea(i), timeInterval);
}

void abflussmodellklasse::writeStatistics() {
  const ModelDate& d = currentDate;
  if (routedStatistics) {
    routedStatistics->BeginStep();
    for (int i = 1; i <= zoneCount; ++i) {
      ZoneRecord& r = routedAccumulators[static_cast<std::size_t>(i)];
      r.count += 1.0;
      r.weight += 1.0;
      r.sum += routedDischargeInOutputUnit(i);
    }
    routedStatistics->EndStep(d.year, d.month, d.day, d.hour);
  }
  for (int t = 1; t <= tracerCount; ++t) {
    TracerBlock& b = tracerBlocks[static_cast<std::size_t>(t)];
    if (!b.concentrationStatistics) continue;
    b.concentrationStatistics->BeginStep();
    for (int i = 1; i <= zoneCount; ++i) {
      ZoneRecord& r = b.zoneAccumulators[static_cast<std::size_t>(i)];
      r.count += 1.0;
      r.weight += 1.0;
      r.sum += routedTable[t][i];
    }
    b.concentrationStatistics->EndStep(d.year, d.month, d.day, d.hour);
  }
}

void abflussmodellklasse::ReleaseMemory() {
  if (active && !released) {
    released = true;
    ReleaseTracers();
    if (initialized && observedOpen && routedStatistics)
      routedStatistics->WriteEfficiencyTables(linearEfficiencySums, logEfficiencySums);
    observedReader = TimeSeriesReader();
    if (routedStatistics) {
      routedStatistics->FlushAndRelease();
      routedStatistics.reset();
    }
    if (initialized) WriteStorage();
    for (std::size_t e = 1; e < elements.size(); ++e) elements[e]->ReleaseMemory();
    elements.clear();
    subIntervalTable.reset();
    routedTable.reset();
    flowArrays.clear();
    observedWindow.reset();
    maxirrig.reset();
    maxirrigFromReservoirs.reset();
    irrigationPrice.reset();
  }
  modelobject::ReleaseMemory();
}

}  // namespace tarnu
