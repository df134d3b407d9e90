// Routing one element for one time step: irrigation links, river records,
// channel queues, the two linear storages per sub-channel, SUMTRIB mixing and
// the sum at the outlet.
#include <algorithm>
#include <cmath>

#include "control/tracer_decay.h"  // header-only
#include "control/tracer_info.h"  // header-only record
#include "framework/hydro_types.h"
#include "routing/route_kernels.h"
#include "routing/routing_element.h"

namespace tarnu {

namespace {

// Calls f(index) for every sub-basin of tributary channel c: its '&' members, then its own.
template <class F>
void forEachChannelSubbasin(const routingclass& r, int c, F&& f) {
  for (int code : r.subTributaries[static_cast<std::size_t>(c)]) f(r.subbasinIndex(code));
  f(r.subbasinIndex(r.channelCode[static_cast<std::size_t>(c)]));
}

// Area over which irrigation reads the reservoir water of sub-basin i0 [km2]:
// the sub-basin's own, as its demand is, so that the reservoir gives the
// volume irrigation spreads; the outlet's area while irrigation is not linked.
double irrigationArea(const routingclass& r, int i0, double outletArea) {
  if (r.irrigationDemand == nullptr) return outletArea;
  return r.irrigationDemand[0].areaFraction * r.irrigationDemand[i0].areaFraction;
}

// Irrigation water the last reservoir gives in a real step [m3 per step];
// area: the outlet's area [km2].
double reservoirIrrigation(const routingclass& r, bool realStep, int i0, double area) {
  if (!realStep || r.irrigationDemand == nullptr || r.maxirrigFromReservoirs == nullptr) return 0.0;
  const double a = irrigationArea(r, i0, area);
  return r.dt * 60.0 * r.ConvertToCubicMetresPerSecond((*r.maxirrigFromReservoirs)[0][i0], a, r.dt);
}

// Factors of the two linear storages of sub-channel k [-]. The storage
// constants are the channel's: its storages act once, in its last
// sub-channel (k = 1), and the sub-channels above pass their water straight
// on (factor 0), so that the channel holds its water for kh, kv whatever
// number of sub-channels its travel times give it.
struct StoreFactors {
  double main, flood;
};
StoreFactors storeFactors(const ChannelParameters& p, int k) {
  if (k != 1) return {0.0, 0.0};
  return {p.kh, p.kv};
}

}  // namespace

double routingclass::CalcWeightedMean(double a, double b, double c, double d) const {
  return mixedConcentration(a, b, c, d);
}

float routingclass::MaxOverSubIntervals(const float* values) const {
  float m = values[1];
  for (int l = 2; l <= subIntervals; ++l) m = std::max(m, values[l]);
  return m;
}

int routingclass::GetMaxStorageElements(int current) const {
  int m = std::max(current, 0);
  for (int c = 1; c <= channelCount(); ++c) m = std::max(m, wqtab[static_cast<std::size_t>(c)].storageElements);
  return m;
}

double routingclass::slowestTravelTime() const {
  double h = 0.0;
  for (int c = 1; c <= channelCount(); ++c) h = std::max(h, static_cast<double>(wqtab[static_cast<std::size_t>(c)].t[1]));
  return h;
}

void routingclass::BuildSubIntervalIndex() {
  const DischargeTable& routed = *routedTable;
  for (int c = 1; c <= channelCount(); ++c) {
    WQTable& w = wqtab[static_cast<std::size_t>(c)];
    const int J = channelColumn(c);
    // The row of the water the queue starts with: the routed value, or the observation it was filled from.
    const int r0 = FindWQRow(c, (*flowArrays)[0][static_cast<std::size_t>(J)][1]);
    const int n = static_cast<int>(w.subChannelCount);
    const float f = w.delayFraction[static_cast<std::size_t>(r0)];
    const int reach = w.delta[static_cast<std::size_t>(r0)] + (f > 0.0f ? 1 : 0);
    for (int k = 1; k <= n; ++k) {
      for (int l = 1; l <= subIntervals; ++l) w.Qaus[k][l] = routed[0][J];
      w.qvzuq[static_cast<std::size_t>(k)] = 0.0f;
      const int end = subIntervals + reach + (k - 1) * w.segmentLength(subIntervals);
      w.subChannelEnd[static_cast<std::size_t>(k)] = end;
      // A steady flow fills the last slot of its reach by its delay fraction only.
      if (f > 0.0f) (*flowArrays)[0][static_cast<std::size_t>(J)][static_cast<std::size_t>(end)] *= f;
    }
    storesFromOutflows(c);
  }
}

void routingclass::storesFromOutflows(int c) {
  WQTable& w = wqtab[static_cast<std::size_t>(c)];
  const ChannelParameters& p = channel[static_cast<std::size_t>(c)];
  const FlowArrays& queues = *flowArrays;
  const std::size_t J = static_cast<std::size_t>(channelColumn(c));
  const int L = w.segmentLength(subIntervals);
  SubChannelStores& st = w.stores;
  for (int k = 1; k <= static_cast<int>(w.subChannelCount); ++k) {
    const double phi = w.qvzuq[static_cast<std::size_t>(k)];
    const StoreFactors e = storeFactors(p, k);
    for (int l = 1; l <= subIntervals; ++l) {
      const double outflow = w.Qaus[k][l];
      const double main = linearStoreWater(outflow * (1.0 - phi), e.main);
      const double flood = linearStoreWater(outflow * phi, e.flood);
      st.main[st.at(0, k, l)] = main;
      st.flood[st.at(0, k, l)] = flood;
      for (int t = 1; t <= tracerCount; ++t) {
        const double conc = queues[static_cast<std::size_t>(t)][J][static_cast<std::size_t>((k - 1) * L + l)];
        st.main[st.at(t, k, l)] = main * conc;
        st.flood[st.at(t, k, l)] = flood * conc;
      }
    }
  }
}

// ---- River records ----

void routingclass::fillRiverRecord(int c, int g) {
  const DischargeTable& routed = *routedTable;
  RiverflowRecord& rec = riverflowTable[g];
  const double area = columnArea(g);
  const int r = FindWQRow(c, routed[0][g]);
  rec.riverInfiltration = 0.0;
  rec.reserved = 0.0;
  for (int t = 0; t <= std::min(tracerCount, 9); ++t) rec.flow_mm[t] = routed[t][g];
  // The soils are offered what the river carries less what it still owes.
  rec.flowm3s = ConvertToCubicMetresPerSecond(std::max(0.0, routed[0][g] - owedMillimetres(g, area)), area, dt);
  rec.speed = wqtab[static_cast<std::size_t>(c)].v[static_cast<std::size_t>(r)];
}

void routingclass::SetRiverflowTable(RiverflowRecord* table, int number) {
  riverflowTable = table;
  elementNumber = number;
  if (riverflowTable == nullptr) return;
  for (int c = 1; c <= nOL + nSUMTRIB; ++c) {
    forEachChannelSubbasin(*this, c, [&](int g) {
      RiverflowRecord& rec = riverflowTable[g];
      rec.channel = c;
      rec.routingElement = number;
      // The record shows the sub-basin's own water, over the area its column
      // holds it in: a joined tributary's, not the whole channel's.
      rec.catchmentArea = columnArea(g);
      fillRiverRecord(c, g);
    });
  }
}

void routingclass::UpdateRiverflowTable() {
  if (riverflowTable == nullptr) return;
  for (int c = 1; c <= nOL + nSUMTRIB; ++c) forEachChannelSubbasin(*this, c, [&](int g) { fillRiverRecord(c, g); });
}

// ---- The step ----

void routingclass::routeSubChannel(int c, int k, int J, float cap) {
  WQTable& w = wqtab[static_cast<std::size_t>(c)];
  const ChannelParameters& p = channel[static_cast<std::size_t>(c)];
  const int S = subIntervals;
  const int T = tracerCount;
  const auto Q = [&](int t, int pos) -> float& { return queueValue(t, J, pos); };
  const std::size_t ks = static_cast<std::size_t>(k);

  const int r = FindWQRow(c, MaxOverSubIntervals(channelSeries[0]));
  const int d = w.delta[static_cast<std::size_t>(r)];
  const double f = w.delayFraction[static_cast<std::size_t>(r)];
  const int reach = d + (f > 0.0 ? 1 : 0);  // slots behind the head that the input reaches
  // Each storage is passed once a step: what it holds decays the whole step,
  // its input less its outflow about half of it (the outflow leaves as it
  // came); the queue decays each part of its input for its own delay as it takes it.
  for (int t = 1; t <= T; ++t) {
    const double h = tracers[t].halfTime;
    routingDecayFactor[static_cast<std::size_t>(t)] = h > 0.0 ? translationDecayFactor(S, dt, S, h) : 1.0;
  }

  const int L = w.segmentLength(S);
  const int base = (k - 1) * L;
  const int held = std::max(w.subChannelEnd[ks] - base - S, 0);  // slots of earlier water behind the head

  // The input follows the held water: where that ends at the input's delay
  // (or in its last, part-filled slot) the input joins it; otherwise the held
  // water is first spread over the delay, so that it leaves in that time and
  // the input behind it, never merged into it (which would heap a rising
  // flood up in every sub-channel). Without held water a delay of whole
  // sub-intervals spreads the input over them as well.
  const double delay = d + f;
  if (held == d || held == d + 1) {
    enterQueue(w, k, J, base, held, d, f);
  } else if (held == 0) {
    respreadQueue(w, k, J, base, 0, true, delay + S);
  } else {
    const double width = delay > 0.0 ? delay : 1.0;  // a zero delay passes the held water on with the input
    respreadQueue(w, k, J, base, held, false, width);
    enterQueue(w, k, J, base, static_cast<int>(std::ceil(width)), d, f);
  }

  const int last = capQueue(w, k, J, base + S + 1, base + 2 * S + reach, cap, base + L + S);

  // One step on.
  for (int pos = base + 1; pos <= base + L; ++pos)
    for (int t = 0; t <= T; ++t) Q(t, pos) = Q(t, pos + S);
  w.subChannelEnd[ks] = std::max(base + S + reach, last - S);

  float head = Q(0, base + 1);
  for (int l = 2; l <= S; ++l) head = std::max(head, Q(0, base + l));
  const double phi = w.floodShare[static_cast<std::size_t>(FindWQRow(c, head))];
  const StoreFactors e = storeFactors(p, k);
  SubChannelStores& st = w.stores;
  for (int l = 1; l <= S; ++l) {
    const double x = Q(0, base + l);
    double& main = st.main[st.at(0, k, l)];
    double& flood = st.flood[st.at(0, k, l)];
    const double outMain = linearStoreOutflow(main, x * (1.0 - phi), e.main);
    const double outFlood = linearStoreOutflow(flood, x * phi, e.flood);
    main += x * (1.0 - phi) - outMain;
    flood += x * phi - outFlood;
    // The main channel keeps what the outflow's rounding leaves.
    const float outflow = valueKeepingStore(outMain + outFlood, 1.0, main);
    channelSeries[0][l] = outflow;
    w.Qaus[k][l] = outflow;
    for (int t = 1; t <= T; ++t) {
      const double decay = routingDecayFactor[static_cast<std::size_t>(t)];
      const double in = x * Q(t, base + l);
      double& massMain = st.main[st.at(t, k, l)];
      double& massFlood = st.flood[st.at(t, k, l)];
      const double heldMain = massMain, heldFlood = massFlood;
      massMain += in * (1.0 - phi);
      massFlood += in * phi;
      const auto decayStores = [&] {
        const double leftMain = decayedOverStep(heldMain, massMain, decay);
        const double leftFlood = decayedOverStep(heldFlood, massFlood, decay);
        w.decayed[static_cast<std::size_t>(t)] += massMain - leftMain + massFlood - leftFlood;
        massMain = leftMain;
        massFlood = leftFlood;
      };
      if (outflow <= 0.0f) {
        channelSeries[t][l] = 0.0f;  // nothing leaves, the substance stays
        decayStores();
        continue;
      }
      const double goneMain = (1.0 - e.main) * massMain;
      const double goneFlood = (1.0 - e.flood) * massFlood;
      massMain -= goneMain;
      massFlood -= goneFlood;
      const float concentration = valueKeepingStore(goneMain + goneFlood, outflow, massMain);
      channelSeries[t][l] = concentration;
      decayStores();
    }
  }
  w.qvzuq[ks] = static_cast<float>(phi);
}

float routingclass::largestChannelFlow(int c, int J) {
  const WQTable& w = wqtab[static_cast<std::size_t>(c)];
  const int S = subIntervals;
  const int L = w.segmentLength(S);
  float m = MaxOverSubIntervals(channelSeries[0]);
  for (int k = 1; k <= static_cast<int>(w.subChannelCount); ++k) {
    for (int pos = (k - 1) * L + S + 1; pos <= w.subChannelEnd[static_cast<std::size_t>(k)]; ++pos)
      m = std::max(m, queueValue(0, J, pos));
    // What the sub-channel gave in the step before: with delays below a
    // sub-interval the queue holds only parts of the water that passed.
    for (int l = 1; l <= S; ++l) m = std::max(m, w.Qaus[k][l]);
  }
  return m;
}

float& routingclass::queueValue(int t, int J, int pos) {
  return (*flowArrays)[static_cast<std::size_t>(t)][static_cast<std::size_t>(J)][static_cast<std::size_t>(pos)];
}

int routingclass::capQueue(WQTable& w, int k, int J, int from, int end, float cap, int limit) {
  const int T = tracerCount;
  const auto Q = [&](int t, int pos) -> float& { return queueValue(t, J, pos); };
  for (int pos = from; pos <= end && pos < limit; ++pos) {
    const float v = Q(0, pos);
    if (!(v > cap)) continue;
    const double excess = static_cast<double>(v) - cap;
    if (pos == end) {  // behind the end the slots hold copies of water passed on
      ++end;
      for (int t = 0; t <= T; ++t) Q(t, end) = 0.0f;
    }
    // The excess waits behind, with its substance; what the float values
    // round off stays in the storages.
    const double behind = Q(0, pos + 1);
    const double water = behind + excess;
    const float stored = static_cast<float>(water);
    for (int t = 1; t <= T; ++t) {
      const double mass = behind * Q(t, pos + 1) + excess * Q(t, pos);
      const float conc = stored > 0.0f ? concentrationWithin(mass, stored) : 0.0f;
      bookQueueRounding(w, t, k, mass - static_cast<double>(stored) * conc);
      Q(t, pos + 1) = conc;
    }
    bookQueueRounding(w, 0, k, static_cast<double>(v) - (cap + excess) + (water - stored));
    Q(0, pos) = cap;
    Q(0, pos + 1) = stored;
  }
  while (end >= from && !(Q(0, end) > 0.0f)) --end;
  return end;
}

void routingclass::bookQueueRounding(WQTable& w, int t, int k, double amount) {
  w.stores.main[w.stores.at(t, k, 1)] += amount;
}

// Of the input of sub-interval l, 1 - f goes to the slot d behind it and f to
// the one after, each decayed for that many sub-intervals; slots the held
// water does not fill are emptied first. What the rounding to the queue's
// floats leaves goes into the first slot's main-channel storage.
void routingclass::enterQueue(WQTable& w, int k, int J, int base, int held, int d, double f) {
  const int S = subIntervals;
  const int T = tracerCount;
  const auto Q = [&](int t, int pos) -> float& { return queueValue(t, J, pos); };
  const int start = base + S + d + 1;  // slot of the first sub-interval's input
  const int slots = S + (f > 0.0 ? 1 : 0);
  const std::size_t width = static_cast<std::size_t>(S) + 1;
  entryWater.assign(width, 0.0);
  entryMass.assign(width * static_cast<std::size_t>(T + 1), 0.0);
  const auto mass = [&](int t, int j) -> double& {
    return entryMass[static_cast<std::size_t>(t) * width + static_cast<std::size_t>(j)];
  };
  // What the held water's last slot already holds.
  if (held == d + 1) {
    entryWater[0] = Q(0, start);
    for (int t = 1; t <= T; ++t) mass(t, 0) = static_cast<double>(Q(0, start)) * Q(t, start);
  }
  for (int t = 1; t <= T; ++t) {
    const double h = tracers[t].halfTime;
    const double nearDecay = h > 0.0 ? translationDecayFactor(d, dt, S, h) : 1.0;
    const double farDecay = h > 0.0 ? translationDecayFactor(d + 1, dt, S, h) : 1.0;
    for (int l = 1; l <= S; ++l) {
      const double substance = static_cast<double>(channelSeries[0][l]) * channelSeries[t][l];
      mass(t, l - 1) += (1.0 - f) * substance * nearDecay;
      if (f > 0.0) mass(t, l) += f * substance * farDecay;
      w.decayed[static_cast<std::size_t>(t)] += substance * ((1.0 - f) * (1.0 - nearDecay) + f * (1.0 - farDecay));
    }
  }
  for (int l = 1; l <= S; ++l) {
    const double x = channelSeries[0][l];
    entryWater[static_cast<std::size_t>(l - 1)] += (1.0 - f) * x;
    if (f > 0.0) entryWater[static_cast<std::size_t>(l)] += f * x;
  }
  double water = 0.0, kept = 0.0;
  for (int j = 0; j < slots; ++j) {
    const double v = entryWater[static_cast<std::size_t>(j)];
    const float stored = static_cast<float>(v);
    water += v;
    kept += stored;
    Q(0, start + j) = stored;
    for (int t = 1; t <= T; ++t) {
      const float conc = stored > 0.0f ? concentrationWithin(mass(t, j), stored) : 0.0f;
      bookQueueRounding(w, t, k, mass(t, j) - static_cast<double>(stored) * conc);
      Q(t, start + j) = conc;
    }
  }
  bookQueueRounding(w, 0, k, water - kept);
}

// The held slots of earlier water behind the head, and with inputToo the
// step's input after them, are spread in this order over `length` slots from
// the head on, keeping their water and substance; the input's substance
// decays for its delay (length - S) first. What the rounding to the queue's
// values leaves goes into the first slot's main-channel storage.
void routingclass::respreadQueue(WQTable& w, int k, int J, int base, int held, bool inputToo, double length) {
  const int S = subIntervals;
  const int T = tracerCount;
  const auto Q = [&](int t, int pos) -> float& { return queueValue(t, J, pos); };
  const int from = held + (inputToo ? S : 0);
  const int to = static_cast<int>(std::ceil(length));
  const std::size_t width = static_cast<std::size_t>(std::max(from, to));
  if (spreadFrom.size() < width) spreadFrom.resize(width);
  if (spreadTo.size() < width) spreadTo.resize(width);
  if (spreadWater.size() < width) spreadWater.resize(width);
  const auto source = [&](int t, int i) -> double {
    return i < held ? Q(t, base + S + 1 + i) : channelSeries[t][i - held + 1];
  };

  double water = 0.0;
  for (int i = 0; i < from; ++i) water += spreadFrom[static_cast<std::size_t>(i)] = source(0, i);
  spreadOverSlots(spreadFrom.data(), from, spreadWater.data(), length);
  // Concentrations first: their source values still stand in the queue.
  for (int t = 1; t <= T; ++t) {
    const double h = tracers[t].halfTime;
    const double decay = h > 0.0 && inputToo ? translationDecayFactor(length - S, dt, S, h) : 1.0;
    double mass = 0.0;
    for (int i = 0; i < from; ++i) {
      double m = source(0, i) * source(t, i);
      if (i >= held) {
        w.decayed[static_cast<std::size_t>(t)] += m * (1.0 - decay);
        m *= decay;
      }
      mass += spreadFrom[static_cast<std::size_t>(i)] = m;
    }
    spreadOverSlots(spreadFrom.data(), from, spreadTo.data(), length);
    double kept = 0.0;
    for (int j = 0; j < to; ++j) {
      const float v = static_cast<float>(spreadWater[static_cast<std::size_t>(j)]);
      const double m = spreadTo[static_cast<std::size_t>(j)];
      const float conc = v > 0.0f ? concentrationWithin(m, v) : 0.0f;
      spreadTo[static_cast<std::size_t>(j)] = conc;
      kept += static_cast<double>(v) * conc;
    }
    bookQueueRounding(w, t, k, mass - kept);
    for (int j = 0; j < to; ++j) Q(t, base + S + 1 + j) = static_cast<float>(spreadTo[static_cast<std::size_t>(j)]);
  }
  double kept = 0.0;
  for (int j = 0; j < to; ++j) {
    const float v = static_cast<float>(spreadWater[static_cast<std::size_t>(j)]);
    Q(0, base + S + 1 + j) = v;
    kept += v;
  }
  bookQueueRounding(w, 0, k, water - kept);
}

void routingclass::routeChannel(int c, bool realStep) {
  SubIntervalTable& SI = *subIntervalTable;
  DischargeTable& routed = *routedTable;
  const int S = subIntervals;
  const int T = tracerCount;
  const int N = subbasinCount;
  const int J = channelColumn(c);
  const bool tributary = c <= nOL + nSUMTRIB;
  const bool sumtrib = c > nOL && tributary;
  const ChannelParameters& p = channel[static_cast<std::size_t>(c)];

  if (realStep && tributary && riverflowTable != nullptr) {
    forEachChannelSubbasin(*this, c, [&](int g) {
      RiverflowRecord& rec = riverflowTable[g];
      const double area = columnArea(g);
      rec.riverInfiltration = ConvertToMillimetres(rec.riverInfiltration, area, dt);
      // The soils took it at the concentration the record offered them
      // (this element's last refill), not at the step's own.
      const double* price = rec.flow_mm;
      takeOwing(g, rec.riverInfiltration, [&](int t) { return price[std::min(t, 9)]; }, area);
    });
  }

  double W = 0.0;
  if (sumtrib) {
    forEachChannelSubbasin(*this, c, [&](int g) {
      W += static_cast<double>(abfrel->areaFraction[static_cast<std::size_t>(g)]) /
           abfrel->outletFactor[static_cast<std::size_t>(g)];
    });
    for (int l = 1; l <= S; ++l) {
      double flow = 0.0;
      std::fill(tracerInflowSums.begin(), tracerInflowSums.end(), 0.0);
      forEachChannelSubbasin(*this, c, [&](int g) {
        const double rho = static_cast<double>(abfrel->areaFraction[static_cast<std::size_t>(g)]) /
                           abfrel->outletFactor[static_cast<std::size_t>(g)];
        const double q = rho * SI[0][l][g];
        flow += q;
        for (int t = 1; t <= T; ++t) tracerInflowSums[static_cast<std::size_t>(t)] += q * SI[t][l][g];
      });
      SI[0][l][J] = static_cast<float>(flow / W);
      // No flow carries no substance: 0 rather than 0/0.
      for (int t = 1; t <= T; ++t)
        SI[t][l][J] = flow == 0.0 ? 0.0f : static_cast<float>(tracerInflowSums[static_cast<std::size_t>(t)] / flow);
    }
  }

  if (!tributary && zlMode[static_cast<std::size_t>(c - nOL - nSUMTRIB)] == kInflowIntern) {
    for (int l = 1; l <= S; ++l) SI[0][l][J] = static_cast<float>(ConvertToMillimetres(SI[0][l][J], p.channelArea, dt));
    for (int t = 0; t <= T; ++t) routed[t][J] = SI[t][1][J];
  }

  float observed = -1.0f;  // [mm per step]
  if (observedInitFlag != 0 && J <= N && observedFeed != nullptr && !observedFeed->empty())
    observed = (*observedFeed)[static_cast<std::size_t>(J)];
  for (int t = 0; t <= T; ++t)
    for (int l = 1; l <= S; ++l) channelSeries[t][l] = SI[t][l][J];
  // Fed water keeps the concentrations of the routed water it replaces: a
  // channel fed its own routed discharge then carries the same load, and no
  // channel routed before lends it its substance.
  if (observed >= 0.0f)
    for (int l = 1; l <= S; ++l) channelSeries[0][l] = observed;

  const int n = static_cast<int>(wqtab[static_cast<std::size_t>(c)].subChannelCount);
  const float cap = largestChannelFlow(c, J);
  for (int k = n; k >= 1; --k) routeSubChannel(c, k, J, cap);

  const std::size_t i0 = static_cast<std::size_t>(subbasinIndex(tgCode));
  for (int l = 1; l <= S; ++l) {
    double a = 0.0;
    if (!tributary)
      a = channelSeries[0][l] * static_cast<double>(p.channelArea) / tgArea * tgFactor;
    else if (!sumtrib)
      a = static_cast<double>(areaShare[static_cast<std::size_t>(c)]) / abfrel->outletFactor[static_cast<std::size_t>(J)] *
          channelSeries[0][l];
    else
      a = channelSeries[0][l] * static_cast<double>(tgFactor) / abfrel->areaFraction[i0] * W;
    mixAtOutlet(l, a);
  }
}

double routingclass::sprinklerPrice(int t, int g) const {
  return irrigationPrice != nullptr ? static_cast<double>((*irrigationPrice)[t][g]) : 0.0;
}

template <class Price>
double routingclass::takeFromColumn(int column, double amount, Price&& price, double areaKm2) {
  SubIntervalTable& SI = *subIntervalTable;
  const int S = subIntervals;
  takeShares.resize(static_cast<std::size_t>(S) + 1);
  std::vector<float>& flows = takeFlows;
  flows.resize(static_cast<std::size_t>(S) + 1);
  for (int l = 1; l <= S; ++l) flows[static_cast<std::size_t>(l)] = SI[0][l][column];
  const double taken = shareOfTake(flows.data(), S, amount, takeShares.data());
  for (int l = 1; l <= S; ++l) {
    const double water = SI[0][l][column];
    const double share = takeShares[static_cast<std::size_t>(l)];
    // A flow held at 0 keeps no substance either: the taker got its share
    // times price all the same, and what the flow had less than that is unheld.
    for (int t = 1; t <= tracerCount; ++t) {
      double unheld = 0.0;
      SI[t][l][column] = static_cast<float>(concentrationAfterTaking(water, SI[t][l][column], share, price(t), unheld));
      tracerUnheld[static_cast<std::size_t>(t)] += unheld / S * areaKm2 * 1000.0;
    }
    SI[0][l][column] = static_cast<float>(std::max(0.0, water - share));
  }
  return taken;
}

double routingclass::demandToColumn(int g) const {
  const std::size_t gs = static_cast<std::size_t>(g);
  const double fraction = abfrel->areaFraction[gs];
  return fraction > 0.0 ? irrigationDemand[g].areaFraction / fraction * abfrel->outletFactor[gs] : 1.0;
}

double routingclass::owedMillimetres(int g, double areaKm2) const {
  if (riverOwed == nullptr) return 0.0;
  return (*riverOwed)[0][static_cast<std::size_t>(g)] / (areaKm2 * 1000.0);
}

template <class Price>
double routingclass::takeOwing(int g, double amount, Price&& price, double areaKm2) {
  if (riverOwed == nullptr) return takeFromColumn(g, amount, price, areaKm2);
  std::vector<std::vector<double>>& owed = *riverOwed;
  const std::size_t gs = static_cast<std::size_t>(g);
  const double perMm = areaKm2 * 1000.0;  // [m3 per mm over the area]
  const double asked = amount + owed[0][gs] / perMm;
  // The debt at the substance it was given with, the new take at its price.
  const auto askedPrice = [&](int t) {
    const double mass = amount * price(t) + owed[static_cast<std::size_t>(t)][gs] / perMm;
    return asked > 0.0 ? mass / asked : 0.0;
  };
  const double taken = takeFromColumn(g, asked, askedPrice, areaKm2);
  const double left = std::max(0.0, asked - taken);
  for (int t = 1; t <= tracerCount; ++t) owed[static_cast<std::size_t>(t)][gs] = left * askedPrice(t) * perMm;
  owed[0][gs] = left * perMm;
  return taken;
}

void routingclass::outletConcentrationsFromSubIntervals(double areaKm2) {
  const SubIntervalTable& SI = *subIntervalTable;
  DischargeTable& routed = *routedTable;
  const int S = subIntervals;
  const int i0 = subbasinIndex(tgCode);
  const double water = routed[0][i0];
  for (int t = 1; t <= tracerCount; ++t) {
    double mass = 0.0;  // [mm per step times concentration]
    for (int l = 1; l <= S; ++l) mass += static_cast<double>(SI[0][l][i0]) * SI[t][l][i0];
    mass /= S;
    if (water > 0.0 && mass >= 0.0) {
      routed[t][i0] = static_cast<float>(mass / water);
    } else {
      routed[t][i0] = 0.0f;
      tracerUnheld[static_cast<std::size_t>(t)] += mass * areaKm2 * 1000.0;
    }
  }
}

void routingclass::mixAtOutlet(int l, double a) {
  const double o = outletSeries[0][l];
  for (int t = 1; t <= tracerCount; ++t) {
    if (o >= 0.0 && a >= 0.0) {
      outletSeries[t][l] = static_cast<float>(CalcWeightedMean(outletSeries[t][l], channelSeries[t][l], o, a));
      continue;
    }
    // A negative amount (a river that gave more than it had) mixes by mass:
    // the amounts' magnitudes would make substance.
    double unheld = 0.0;
    outletSeries[t][l] = static_cast<float>(
        concentrationAfterTaking(o, outletSeries[t][l], -a, channelSeries[t][l], unheld));
    const double area = static_cast<double>(tgArea) / tgFactor;
    tracerUnheld[static_cast<std::size_t>(t)] += unheld / subIntervals * area * 1000.0;
  }
  outletSeries[0][l] = static_cast<float>(o + a);
}

void routingclass::RouteElementStep(int year, int month, int day, int hour) {
  const bool realStep = month >= 1;
  SubIntervalTable& SI = *subIntervalTable;
  DischargeTable& routed = *routedTable;
  const int S = subIntervals;
  const int T = tracerCount;
  const int i0 = subbasinIndex(tgCode);

  if (realStep && irrigationDemand != nullptr && maxirrig != nullptr && irrigationTaken != nullptr) {
    DischargeTable& mi = *maxirrig;
    for (int c = 1; c <= nOL + nSUMTRIB; ++c) {
      forEachChannelSubbasin(*this, c, [&](int G) {
        double& served = (*irrigationTaken)[static_cast<std::size_t>(G)];
        if (served >= 0.0) return;  // served once per step
        const double area = columnArea(G);
        const double toColumn = demandToColumn(G);
        for (int t = 0; t <= T; ++t) mi[t][G] = SI[t][1][G];
        const double taken =
            takeOwing(G, toColumn * irrigationDemand[G].sum, [&](int t) { return sprinklerPrice(t, G); }, area);
        served = taken / toColumn;
        // The next step is offered what the river carries less what it still owes.
        mi[0][G] = static_cast<float>(std::max(0.0, mi[0][G] - owedMillimetres(G, area)) / toColumn);
      });
    }
  }

  for (int l = 1; l <= S; ++l) {
    outletSeries[0][l] = areaShare[0] * SI[0][l][i0];
    for (int t = 1; t <= T; ++t) outletSeries[t][l] = SI[t][l][i0];
  }

  for (int c = 1; c <= channelCount(); ++c) routeChannel(c, realStep);

  for (int t = 0; t <= T; ++t) outletSeries[t][0] = 0.0f;
  for (int l = 1; l <= S; ++l) {
    for (int t = 0; t <= T; ++t) SI[t][l][i0] = outletSeries[t][l];
    outletSeries[0][0] += outletSeries[0][l];
  }
  if (outletSeries[0][0] > 0.0f) {
    for (int l = 1; l <= S; ++l)
      for (int t = 1; t <= T; ++t) outletSeries[t][0] += outletSeries[0][l] / outletSeries[0][0] * outletSeries[t][l];
  } else {
    // An outlet without water carries no substance: what its sub-intervals held is unheld.
    const double area = static_cast<double>(tgArea) / tgFactor;
    for (int l = 1; l <= S; ++l)
      for (int t = 1; t <= T; ++t)
        tracerUnheld[static_cast<std::size_t>(t)] +=
            static_cast<double>(outletSeries[0][l]) * outletSeries[t][l] / S * area * 1000.0;
  }
  routed[0][i0] = outletSeries[0][0] / static_cast<float>(S);
  for (int t = 1; t <= T; ++t) routed[t][i0] = outletSeries[t][0];

  if (realStep && irrigationDemand != nullptr && maxirrig != nullptr && irrigationTaken != nullptr) {
    DischargeTable& mi = *maxirrig;
    const ZoneRecord& demand = irrigationDemand[i0];
    double& served = (*irrigationTaken)[static_cast<std::size_t>(i0)];
    if (served < 0.0) {
      const double toOutlet = demandToColumn(i0);
      // Over the outlet column's area, as the channel below converts this
      // sub-basin's seepage: both add to one debt [m3].
      const double area = columnArea(i0);
      for (int t = 1; t <= T; ++t) mi[t][i0] = routed[t][i0];
      const double w = toOutlet * demand.sum;
      const double taken = takeOwing(i0, w, [&](int t) { return sprinklerPrice(t, i0); }, area);
      served = taken / toOutlet;
      // The next step is offered what the river carried less what it still owes.
      mi[0][i0] = static_cast<float>(std::max(0.0, routed[0][i0] - owedMillimetres(i0, area)) / toOutlet);
      routed[0][i0] = static_cast<float>(std::max(0.0, routed[0][i0] - taken));
      if (taken != 0.0) outletConcentrationsFromSubIntervals(area);
    }
  }

  abstractAtOutlet(realStep, year, month, day, hour);
  routeReservoirs(realStep, year, month, day, hour);
}

void routingclass::abstractAtOutlet(bool realStep, int year, int month, int day, int hour) {
  abstractedAmount = 0.0;
  if (nAL == 0) return;
  SubIntervalTable& SI = *subIntervalTable;
  DischargeTable& routed = *routedTable;
  const int S = subIntervals;
  const int T = tracerCount;
  const int N = subbasinCount;
  const int i0 = subbasinIndex(tgCode);
  const double area = static_cast<double>(tgArea) / tgFactor;  // A' [km2]
  const SP_class* last = nSP > 0 ? reservoirs[static_cast<std::size_t>(nSP)].get() : nullptr;
  const double I = reservoirIrrigation(*this, realStep, i0, area);
  availableWater = last != nullptr
                       ? static_cast<float>(ConvertToMillimetres((last->volume() - I) / dt / 60.0, area, dt))
                       : routed[0][i0];
  for (int a = 1; a <= nAL; ++a) {
    AL_class& al = *abstractions[static_cast<std::size_t>(a)];
    float amount = al.AbstractionAmount(routed, abstractedAmount, availableWater, year, month, day, hour);
    for (int t = 1; t <= T; ++t)
      exchangeRow[static_cast<std::size_t>(t)] =
          last != nullptr ? static_cast<float>(last->reservoirState[static_cast<std::size_t>(t)]) : routed[t][i0];
    if (last == nullptr && amount > 0.0f) {
      // Never more than the outlet carries, none of its sub-intervals left
      // below 0; what the rule asked beyond that is the abstraction's shortfall.
      const double taken = takeFromColumn(i0, amount, [&](int t) { return exchangeRow[static_cast<std::size_t>(t)]; }, area);
      const float got = static_cast<float>(taken);
      al.shortfall += static_cast<double>(amount) - got;
      abstractedAmount -= static_cast<double>(amount) - got;
      amount = got;
      routed[0][i0] = std::max(0.0f, routed[0][i0] - amount);
      if (amount != 0.0f) outletConcentrationsFromSubIntervals(area);
    } else if (last == nullptr && amount < 0.0f) {
      // A negative abstraction (a from_file value of -9999) adds its water at the outlet's concentration.
      routed[0][i0] -= amount;
      for (int l = 1; l <= S; ++l) SI[0][l][i0] -= amount;
    }
    exchangeRow[0] = static_cast<float>(ConvertToCubicMetresPerSecond(amount, area, dt));
    if (realStep) al.AppendOutputRow(year, month, day, hour, exchangeRow.data());
    al.taken.assign(exchangeRow.begin(), exchangeRow.begin() + T + 1);
    al.taken[0] = amount;
    if (al.isIntern()) {
      const int z = N + al.alCode;
      for (int l = 1; l <= S; ++l) {
        SI[0][l][z] = exchangeRow[0];
        // At the concentration it was taken at (the outlet's before this abstraction).
        for (int t = 1; t <= T; ++t) SI[t][l][z] = exchangeRow[static_cast<std::size_t>(t)];
      }
      routed[0][z] = exchangeRow[0];
    }
  }
}

void routingclass::routeReservoirs(bool realStep, int year, int month, int day, int hour) {
  if (nSP == 0) return;
  SubIntervalTable& SI = *subIntervalTable;
  DischargeTable& routed = *routedTable;
  const int S = subIntervals;
  const int T = tracerCount;
  const int i0 = subbasinIndex(tgCode);
  const double area = static_cast<double>(tgArea) / tgFactor;  // A' [km2]
  for (int s = 1; s <= nSP; ++s) {
    SP_class& sp = *reservoirs[static_cast<std::size_t>(s)];
    const bool lastOne = s == nSP;
    const double I = lastOne ? reservoirIrrigation(*this, realStep, i0, area) : 0.0;
    const double E =
        lastOne && realStep ? dt * 60.0 * ConvertToCubicMetresPerSecond(abstractedAmount, area, dt) : 0.0;
    exchangeRow[0] = static_cast<float>(ConvertToCubicMetresPerSecond(routed[0][i0], area, dt));
    sp.ReservoirStep(routed, exchangeRow.data(), year, month, day, hour, dt, I, E);
    routed[0][i0] = static_cast<float>(ConvertToMillimetres(sp.outflow, area, dt));
    for (int t = 1; t <= T; ++t) routed[t][i0] = static_cast<float>(sp.reservoirState[static_cast<std::size_t>(t)]);
    for (int t = 0; t <= T; ++t)
      for (int l = 1; l <= S; ++l) SI[t][l][i0] = routed[t][i0];
    if (!realStep) continue;
    if (lastOne) offerReservoirWater();
    sp.AppendOutputRow(year, month, day, hour);
  }
}

void routingclass::offerReservoirWater() {
  if (nSP == 0 || maxirrigFromReservoirs == nullptr) return;
  const SP_class& sp = *reservoirs[static_cast<std::size_t>(nSP)];
  const int i0 = subbasinIndex(tgCode);
  const double area = static_cast<double>(tgArea) / tgFactor;  // A' [km2]
  DischargeTable& fromReservoirs = *maxirrigFromReservoirs;
  fromReservoirs[0][i0] =
      static_cast<float>(ConvertToMillimetres(sp.volume() / 60.0 / dt, irrigationArea(*this, i0, area), dt));
  for (int t = 1; t <= tracerCount; ++t)
    fromReservoirs[t][i0] = static_cast<float>(sp.reservoirState[static_cast<std::size_t>(t)]);
}

}  // namespace tarnu
