// Soil column: the flux limiter, the correction of over-filled and
// over-drained layers, and the new water contents of a round.
#include <algorithm>
#include <cmath>
#include <cstring>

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
  const double theta0A = v.theta0[l];
  const double theta0B = v.theta0[l + 1];
  const double thetaSat = soil.theta_sat[ul];
  double q = v.q[l];
  double interflow = v.interflow[l];
  // The flux overshoots when the heads after the step would lie the other way
  // round; between level heads (as below the table) it never does, and a flux
  // there that does not rise into the layer keeps what it is.
  const bool falling = v.h[l] > v.h[l + 1];
  const bool rising = v.h[l] < v.h[l + 1];
  if (!falling && !rising && !(q > 0.0)) return v.q[l];

  double ta = (q - interflow - qAbove) * dt / dzA + theta0A;
  if (ta > thetaSat && q > 0.0) {
    // Water rising into a layer that cannot hold it.
    const double f = std::fabs((thetaSat - theta0A) * dzA / dt) / q;
    q = f >= 1.0 ? 0.0 : f * q;
    ta = (q - interflow - qAbove) * dt / dzA + theta0A;
  }
  if (!falling && !rising) return static_cast<float>(q);
  // The heads after the step, both through the table of layer l.
  double tb = (qBelow - iBelow - q) * dt / dzB + theta0B;
  // The contents after the step move little from round to round, and the
  // bisection's less and less: each look-up walks from the table interval of
  // the one before.
  int& hintA = v.hints[l].limitUpper;
  int& hintB = v.hints[l].limitLower;
  double ha = midA - soil.GetSuctionAtWaterContentFrom(l, ta, hintA);
  double hb = midB - soil.GetSuctionAtWaterContentFrom(l, tb, hintB);
  auto overshoots = [falling, rising](double a, double b) {
    return (falling & (b > a + kFluxHeadTolerance)) | (rising & (b < a - kFluxHeadTolerance));
  };
  if (!overshoots(ha, hb)) return static_cast<float>(q);

  const double q0 = q;
  const double i0 = interflow;
  // With the share s of the flux kept, the upper content moves one way (with
  // q0 - i0) and the lower one the other way or the same (with -q0), and each
  // head with its content. Over the shares the passes try (the smallest share
  // up to a half) each head lies between its values at the two ends of that
  // range, so the heads' difference is bounded by those four. If even the
  // bound overshoots clearly (by more than any rounding of the look-ups), every
  // pass steps back, and the passes end there: q0 and i0 halved at each of
  // them, exactly. Where both heads are least favourable at the smallest share
  // (the contents moving one way), two look-ups decide.
  {
    const double sSmall = kLimitFluxSmallestShare;
    const bool upperRises = q0 - i0 >= 0.0;  // the upper head rises with the share
    const bool lowerRises = q0 <= 0.0;       // the lower head rises with the share
    // Falling: the lower head at its lowest, the upper at its highest; rising the other way round.
    const double sA = (falling == upperRises) ? 0.5 : sSmall;
    const double sB = (falling == lowerRises) ? sSmall : 0.5;
    auto headAt = [&](bool upper, double share) {
      const double qs = q0 * share;
      int hint = upper ? hintA : hintB;
      const double t = upper ? ((qs - i0 * share) - qAbove) * dt / dzA + theta0A
                             : (qBelow - iBelow - qs) * dt / dzB + theta0B;
      return (upper ? midA : midB) - soil.GetSuctionAtWaterContentFrom(l, t, hint);
    };
    const double haBound = headAt(true, sA);
    const double hbBound = headAt(false, sB);
    constexpr double clear = kFluxHeadTolerance + kLimitFluxRoundingMargin;
    if ((falling && hbBound > haBound + clear) || (rising && hbBound < haBound - clear)) {
      v.limitFluxPasses += kLimitFluxMaxPasses;
      v.interflow[l] = i0 * sSmall;
      return static_cast<float>(q0 * sSmall);
    }
  }

  // Bisection towards the largest flux that does not overshoot: each pass steps
  // back while the flux overshoots and forward while it does not.
  double step = 0.5;
  double direction = -1.0;
  int pass = 1;
  for (; pass <= kLimitFluxMaxPasses; ++pass) {
    q += q0 * step * direction;
    interflow += i0 * step * direction;
    step *= 0.5;
    ta = (q - interflow - qAbove) * dt / dzA + theta0A;
    tb = (qBelow - iBelow - q) * dt / dzB + theta0B;
    ha = midA - soil.GetSuctionAtWaterContentFrom(l, ta, hintA);
    hb = midB - soil.GetSuctionAtWaterContentFrom(l, tb, hintB);
    const bool now = overshoots(ha, hb);
    if (!now && std::fabs(hb - ha) <= kFluxHeadTolerance) break;
    direction = now ? -1.0 : 1.0;
  }
  v.limitFluxPasses += pass > kLimitFluxMaxPasses ? kLimitFluxMaxPasses : pass;
  v.interflow[l] = interflow;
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

// The values a cut at layer l may change, to tell a cut that moved nothing
// (every flux it may take from already spent, or too small to show in a float).
struct CutTargets {
  float top, bottom;
  double interflow, source, sink, reinfiltration, exfiltration;
};
CutTargets cutTargets(const SoilColumnView& v, int l, const RiverExchangeTotals& river) {
  return {v.q[l - 1], v.q[l], v.interflow[l], v.source[l], v.sink[l], river.reinfiltration, river.exfiltration};
}
// Bit for bit: a zero that changed its sign counts as a change.
bool sameBits(const CutTargets& a, const CutTargets& b) {
  auto same = [](auto x, auto y) { return std::memcmp(&x, &y, sizeof x) == 0; };
  return same(a.top, b.top) && same(a.bottom, b.bottom) && same(a.interflow, b.interflow) &&
         same(a.source, b.source) && same(a.sink, b.sink) && same(a.reinfiltration, b.reinfiltration) &&
         same(a.exfiltration, b.exfiltration);
}

// Content of layer l after the sub-step with the present fluxes [-].
[[gnu::always_inline]] inline double contentAfter(const SoilColumnView& v, int l, double dt) {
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
  // A cut at layer l changes only the fluxes of layers l - 1, l and l + 1: a
  // pass after the first revisits the layers next to the cuts of the pass
  // before (and, walking up, the layer above each cut of its own). The others
  // would give the contents they gave and need no cut, as before.
  // A pass whose cuts all moved nothing leaves the fluxes as it found them:
  // every later pass would make the same cuts to the same no effect.
  int top = a;
  int bottom = 1;
  v.provisionalLayers = 0;
  for (int pass = 0; pass < passes; ++pass) {
    int cutTop = 0;
    int cutBottom = a + 1;
    bool cutBelow = false;  // the layer below this one was cut in this pass
    bool moved = false;     // a cut of this pass changed a flux or a river total
    for (int l = top; l >= 1; --l) {
      if (l < bottom && !cutBelow) break;
      cutBelow = false;
      const std::size_t ul = static_cast<std::size_t>(l);
      const double d = soil.thickness[ul];
      const double t = contentAfter(v, l, dt);
      v.provisional[l] = t;
      const bool excess = t > soil.theta_sat[ul];
      double deficit = 0.0;
      if (!excess) {
        if (!(t < soil.theta_res[ul])) continue;
        // A layer that started drier than theta_res need not be filled up to it.
        deficit = (std::min(soil.theta_res[ul], v.theta0[l]) - t) * d / dt;
        if (deficit <= 0.0) continue;
      }
      const CutTargets before = cutTargets(v, l, river);
      if (excess)
        cutExcess(v, s, l, (t - soil.theta_sat[ul]) * d / dt, river);
      else
        cutDeficit(v, s, l, deficit, river);
      moved = moved || !sameBits(before, cutTargets(v, l, river));
      cutBelow = true;
      cutTop = std::max(cutTop, l);
      cutBottom = l;
    }
    if (cutTop == 0 || !moved) {
      // The first pass saw every layer, and the fluxes are as it saw them.
      if (pass == 0) v.provisionalLayers = a;
      return;
    }
    top = std::min(a, cutTop + 1);
    bottom = std::max(1, cutBottom - 1);
  }
}

double UpdateWaterContent(SoilColumnView& v, const SoilColumnSettings& s, double dt, int round) {
  const int a = activeLayerRange(v, s.maxLayers, std::max(s.groundwaterLayer, v.activeCount));
  double change = 0.0;
  for (int l = 1; l <= a; ++l) {
    const double next = l <= v.provisionalLayers ? v.provisional[l] : contentAfter(v, l, dt);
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
  v.provisionalLayers = 0;
  return change;
}

}  // namespace tarnu
