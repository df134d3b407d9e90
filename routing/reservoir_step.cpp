// Reservoir time step: the lake's exchange with its cells, decay, mixing,
// the rule outflow, and the buffered balance rows.
#include <algorithm>
#include <cmath>
#include <ostream>

#include "control/tracer_decay.h"
#include "routing/reservoir.h"

namespace tarnu {

void SP_class::ReadRuleTable(std::FILE* controlFile) {
  char section[64];
  std::snprintf(section, sizeof section, "[abstraction_rule_reservoir_%d]", spCode);
  rules = readRuleTable(controlFile, section, false, console());
  capacity = rules.key[static_cast<std::size_t>(rules.rows)];
}

double SP_class::RuleOutflow(int year, int month, int day, int hour, double inflow, double dtMinutes) {
  ruleDate = ModelDate{hour, day, month, year};
  return reservoirRuleOutflow(rules, rules.columnFor(dayOfYear(month, day)), reservoirState[0], inflow, dtMinutes);
}

void SP_class::completeTerm(BalanceTerm& term, double dtMinutes) const {
  term.m3s = term.m3 / (60.0 * dtMinutes);
  term.mm = A > 0.0 ? term.m3 / A * 1000.0 : 0.0;
}

void SP_class::ReservoirStep(const DischargeTable& routedTable, const float* inflow, int year, int month, int day,
                             int hour, double dt, double I, double B) {
  const int T = ctx_.tracerCount;
  const double stepSeconds = 60.0 * dt;
  for (BalanceTerm* t : {&Qin, &Qout, &Irrig, &QGW, &ETR, &PREC, &dV, &Abstr, &Err}) *t = BalanceTerm{};
  Irrig.m3 = I;
  Abstr.m3 = B;
  Qin.m3 = inflow[0] * stepSeconds;
  A = 0.0;
  const bool lake = ctx_.lakeFlag != 0;
  if (lake) {
    const FloatMatrix& ponding = grid(grids_.pondingStorage);
    const FloatMatrix& transpiration = grid(grids_.realTranspiration);
    const FloatMatrix& input = grid(grids_.waterInput);
    const bool groundwater = grids_.qDown != 0 && grids_.baseflow != 0;
    for (std::size_t i = 0; i < lakeCells.size(); ++i) {
      const auto [r, c] = lakeCells[i];
      if (ponding[r][c] <= 0.0f) continue;
      const double cellArea = lakeCellArea[i];  // [m2]
      ETR.m3 += cellArea * transpiration[r][c] / 1000.0;
      PREC.m3 += cellArea * input[r][c] / 1000.0;
      if (!groundwater) continue;
      const double q = layerOne(grids_.qDown, r, c);  // [m/s]
      if (std::fabs(q) > 1e-10)
        QGW.m3 += cellArea * q * stepSeconds;
      else
        QGW.m3 += cellArea * grid(grids_.baseflow)[r][c] * -stepSeconds;
    }
    sumLakeCells(collected_);
    concentrationsOf(collected_, lakeState);
    previousState = reservoirState;
    reservoirState = lakeState;
    // The cells take back all the tracer they gave, also where no release
    // follows (the initial routing) and a load that lay on a dry floor.
    levelLake(lakeState[0], collected_);
    for (std::size_t i = 0; i < lakeCells.size(); ++i) {
      const auto [r, c] = lakeCells[i];
      if (ponding[r][c] > 0.0f) A += lakeCellArea[i];
    }
  }

  double& V = reservoirState[0];
  V = std::max(0.0, V - I - B);
  if (lake) {
    dV.m3 = QGW.m3 - ETR.m3 - I - B + PREC.m3;
    Err.m3 = V - previousState[0] - dV.m3;
  }
  const bool regular = year > 0;
  if (!regular) std::fill(tracerDecayed.begin(), tracerDecayed.end(), 0.0);
  if (regular) {
    // What the reservoir holds now, until it decays below.
    for (int k = 1; k <= T; ++k) tracerDecayed[static_cast<std::size_t>(k)] = reservoirState[static_cast<std::size_t>(k)] * V;
    const int column = ctx_.zoneCodeIndex[ctx_.tgCode];
    for (int k = 1; k <= T; ++k) {
      const std::size_t u = static_cast<std::size_t>(k);
      double& C = reservoirState[u];
      lakeMass_[u] = 0.0;
      // A lake that held no water has only the load on its floor: its next water takes it along.
      const double floor = lake && !(collected_[0] > 0.0) ? collected_[u] : 0.0;
      if (floor != 0.0) tracerDecayed[u] = floor;
      if (floor == 0.0) {
        C = CalcWeightedMean(C, routedTable[k][column], V, Qin.m3);
        continue;
      }
      const double water = std::fabs(V) + std::fabs(Qin.m3);
      C = water > 0.0 ? (floor + routedTable[k][column] * std::fabs(Qin.m3)) / water : 0.0;
      if (!(water > 0.0)) lakeMass_[u] = floor;  // stays on the floor
    }
    V += Qin.m3;
    // The mass held at the step's start decays the whole step, the inflow
    // about half of it; the release leaves at the concentration it leaves behind.
    // A lake's held mass is its cells' surface water, which already decayed in
    // the soil's step: only the inflow decays here.
    for (int k = 1; k <= T; ++k) {
      const std::size_t u = static_cast<std::size_t>(k);
      const TracerInfo& tracer = ctx_.tracers[k];
      double& C = reservoirState[u];
      if (tracer.radioactive == 0) {
        tracerDecayed[u] = 0.0;
        continue;
      }
      const double undecayed = C * V;
      const double factor = reservoirDecayFactor(tracer.halfTime, dt);
      const double heldMass = tracerDecayed[u];
      const double left = lake ? heldMass + decayedOverStep(0.0, undecayed - heldMass, factor)
                               : decayedOverStep(heldMass, undecayed, factor);
      tracerDecayed[u] = undecayed - left;
      if (V > 0.0) C = left / V;
    }
  }
  outflow = RuleOutflow(year, month, day, hour, Qin.m3 / stepSeconds, dt);
  const bool emptied = outflow * stepSeconds > V;
  if (emptied) outflow = V / stepSeconds;
  if (regular) {
    // A release of all that is stored leaves 0: (V / s) * s may exceed V by
    // a rounding, and a state file refuses a volume below 0.
    V = emptied ? 0.0 : V - stepSeconds * outflow;
    if (lake) {
      for (int k = 1; k <= T; ++k) lakeMass_[static_cast<std::size_t>(k)] += V * reservoirState[static_cast<std::size_t>(k)];
      levelLake(V, lakeMass_);
    }
  }
  if (lake && T > 0) {
    sumLakeCells(cellsNow_);
    for (int k = 1; k <= T; ++k) {
      const std::size_t u = static_cast<std::size_t>(k);
      lakeTracerFromRouting[u] = cellsNow_[u] - collected_[u];
    }
  }
  Qout.m3 = stepSeconds * outflow;
  for (BalanceTerm* t : {&Qin, &Qout, &Irrig, &QGW, &ETR, &PREC, &dV, &Abstr, &Err}) completeTerm(*t, dt);
  Qout.m3s = outflow;
}

void SP_class::AppendOutputRow(int year, int month, int day, int hour) {
  if (!described_) return;
  double* v = rowValues_.data();
  v[0] = WaterLevelFromVolume(reservoirState[0]);
  v[1] = A;
  v[2] = reservoirState[0];
  int k = 3;
  for (const BalanceTerm* t : {&Qin, &Qout, &Irrig, &QGW, &ETR, &PREC, &dV, &Abstr, &Err}) {
    v[k++] = t->m3;
    v[k++] = t->mm;
    v[k++] = t->m3s;
  }
  for (int j = 1; j <= ctx_.tracerCount; ++j) v[k++] = reservoirState[static_cast<std::size_t>(j)];
  rows_.append(year, month, day, hour, v, console());
}

void SP_class::WriteBufferedRows(int flag) {
  if (flag > 0 && described_) rows_.write(console());
}

}  // namespace tarnu
