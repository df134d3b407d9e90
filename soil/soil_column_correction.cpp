// Soil column: the flux limiter, the correction of over-filled and
// over-drained layers, and the new water contents of a round.
#include <algorithm>
#include <cmath>

#include "soil/soil_column.h"

namespace tarnu {

float LimitFlux(SoilColumnView& v, int l, double dt) {
  const SoilType& soil = *v.soil;
  const std::size_t ul = static_cast<std::size_t>(l);
  const double dzA = static_cast<double>(v.z[l - 1]) - v.z[l];
  const double dzB = static_cast<double>(v.z[l]) - v.z[l + 1];
  const double midA = (static_cast<double>(v.z[l - 1]) + v.z[l]) / 2.0;
  const double midB = (static_cast<double>(v.z[l]) + v.z[l + 1]) / 2.0;
  const double qAbove = v.q[l - 1];
  const double qBelow = v.q[l + 1];
  const double iBelow = v.interflow[l + 1];
  double q = v.q[l];
  auto thetaA = [&] { return (q - v.interflow[l] - qAbove) * dt / dzA + v.theta0[l]; };

  double ta = thetaA();
  if (ta > soil.theta_sat[ul] && q > 0.0) {
    // Water rising into a layer that cannot hold it.
    const double f = std::fabs((soil.theta_sat[ul] - v.theta0[l]) * dzA / dt) / q;
    q = f >= 1.0 ? 0.0 : f * q;
    ta = thetaA();
  }
  double ha = 0.0;
  double hb = 0.0;
  auto headsAfter = [&] {
    const double tb = (qBelow - iBelow - q) * dt / dzB + v.theta0[l + 1];
    ha = midA - soil.GetSuctionAtWaterContent(l, ta);
    hb = midB - soil.GetSuctionAtWaterContent(l, tb);  // the table of layer l for both
  };
  // The flux overshoots when the heads after the step would lie the other way round.
  auto overshoots = [&] {
    return (v.h[l] > v.h[l + 1] && hb > ha + kFluxHeadTolerance) ||
           (v.h[l] < v.h[l + 1] && hb < ha - kFluxHeadTolerance);
  };
  headsAfter();
  if (!overshoots()) return static_cast<float>(q);

  const double q0 = q;
  const double i0 = v.interflow[l];
  double step = 0.5;
  double direction = -1.0;
  bool previous = true;
  for (int pass = 1; pass <= kLimitFluxMaxPasses; ++pass) {
    q += q0 * step * direction;
    v.interflow[l] += i0 * step * direction;
    step *= 0.5;
    ta = thetaA();
    headsAfter();
    ++v.limitFluxPasses;
    const bool now = overshoots();
    if (now) {
      if (!previous) direction = -direction;
    } else {
      if (std::fabs(hb - ha) <= kFluxHeadTolerance) return static_cast<float>(q);
      if (previous) direction = -direction;
    }
    previous = now;
  }
  return static_cast<float>(q);
}

namespace {

// Takes up to `amount` off a positive rate; returns what is left of amount.
double takeFrom(double& rate, double amount) {
  const double r = std::min(amount, std::max(0.0, rate));
  rate -= r;
  return amount - r;
}

// An inflow from below (q[l] upward) lowered by up to `amount` [m/s]; returns what is left.
double cutInflowFromBelow(float& qBottom, double amount) {
  if (qBottom <= 0.0f) return amount;
  double rate = qBottom;
  const double left = takeFrom(rate, amount);
  qBottom = static_cast<float>(rate);
  return left;
}

void cutExcess(SoilColumnView& v, const SoilColumnSettings& s, int l, double e, RiverExchangeTotals& river) {
  if (v.q[l - 1] > 0.0f) {
    e = cutInflowFromBelow(v.q[l], e);
  } else {
    const double top = static_cast<double>(v.q[l - 1]) + e;  // less water from above
    if (top > 0.0) {
      v.q[l - 1] = 0.0f;
      e = cutInflowFromBelow(v.q[l], top);
    } else {
      v.q[l - 1] = static_cast<float>(top);
      e = 0.0;
    }
  }
  if (e > 0.0 && s.groundwaterActive && s.surfaceWaterInteraction >= 2) {
    const double left = takeFrom(v.source[l], e);
    river.reinfiltration -= e - left;
  }
}

void cutDeficit(SoilColumnView& v, const SoilColumnSettings& s, int l, double d, RiverExchangeTotals& river) {
  if (v.q[l - 1] > 0.0f) {  // upward outflow through the top
    double rate = v.q[l - 1];
    d = takeFrom(rate, d);
    v.q[l - 1] = static_cast<float>(rate);
  }
  if (d > 0.0 && v.q[l] < 0.0f) {  // downward outflow through the bottom
    double rate = -static_cast<double>(v.q[l]);
    d = takeFrom(rate, d);
    v.q[l] = static_cast<float>(-rate);
  }
  if (d > 0.0) d = takeFrom(v.interflow[l], d);
  if (d > 0.0 && s.groundwaterActive && s.surfaceWaterInteraction >= 1) {
    const double left = takeFrom(v.sink[l], d);
    river.exfiltration -= d - left;
  }
}

// Content of layer l after the sub-step with the present fluxes [-].
double contentAfter(const SoilColumnView& v, int l, double dt) {
  return (static_cast<double>(v.q[l]) - v.q[l - 1] - v.interflow[l] - v.sink[l] + v.source[l]) * dt /
             v.soil->thickness[static_cast<std::size_t>(l)] +
         v.theta0[l];
}

}  // namespace

void CorrectFluxes(SoilColumnView& v, const SoilColumnSettings& s, double dt, int passes, RiverExchangeTotals& river) {
  const SoilType& soil = *v.soil;
  // Every layer the fluxes reach: three below the table, and two below the
  // rooted layers, whose uptake the rounds follow down.
  const int a = activeLayerRange(v, s.maxLayers, std::max(s.groundwaterLayer + 3, v.activeCount));
  for (int pass = 0; pass < passes; ++pass) {
    bool corrected = false;
    for (int l = a; l >= 1; --l) {
      const std::size_t ul = static_cast<std::size_t>(l);
      const double d = soil.thickness[ul];
      const double t = contentAfter(v, l, dt);
      v.provisional[l] = t;
      if (t > soil.theta_sat[ul]) {
        corrected = true;
        cutExcess(v, s, l, (t - soil.theta_sat[ul]) * d / dt, river);
      } else if (t < soil.theta_res[ul]) {
        // A layer that started drier than theta_res need not be filled up to it.
        const double deficit = (std::min(soil.theta_res[ul], v.theta0[l]) - t) * d / dt;
        if (deficit <= 0.0) continue;
        corrected = true;
        cutDeficit(v, s, l, deficit, river);
      }
    }
    if (!corrected) return;
  }
}

double UpdateWaterContent(SoilColumnView& v, const SoilColumnSettings& s, double dt, int round) {
  const int a = activeLayerRange(v, s.maxLayers, std::max(s.groundwaterLayer, v.activeCount));
  double change = 0.0;
  for (int l = 1; l <= a; ++l) {
    const double next = contentAfter(v, l, dt);
    const double old = v.theta[l];
    change = std::max(change, std::fabs(old - next));
    if (round <= 3) {
      v.thetaBar[l] = (next + old) / 2.0;
    } else {
      const double n = round - 3;
      v.thetaBar[l] = (n * v.thetaBar[l] + next) / (n + 1.0);
    }
    v.theta[l] = next;
  }
  return change;
}

}  // namespace tarnu
