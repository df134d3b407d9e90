// The balance harness's books: every store and every flux of the basin, of
// water [mm over the basin] and of each tracer [mass over the basin], read
// from the built application after each step, each with the side it belongs to.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "routing/abstraction.h"
#include "runoff/gwflow_cell.h"
#include "support/balance_harness.h"

namespace tarnu::balance {

// ---- The basin ----

// Index of cell (r, c) in a copy of a grid's rows 0..nrows, columns 0..ncols.
std::size_t cellIndex(const App& a, int r, int c) {
  return static_cast<std::size_t>(r) * static_cast<std::size_t>(a.unsatZone->ncols + 1) + static_cast<std::size_t>(c);
}

const FloatMatrix& poolGrid(const App& a, const char* name) {
  const int i = a.gridPool->indexOf(name);
  if (i <= 0 || (*a.gridPool)[i].grid == nullptr) throw std::runtime_error(std::string("no grid ") + name);
  return *(*a.gridPool)[i].grid;
}

namespace {

// Area of the basin in units of cellSize^2: "RelCellArea" holds each cell's
// (1 for square cells).
double totalWeight(const App& a) {
  const FloatMatrix& w = poolGrid(a, "RelCellArea");
  double n = 0.0;
  forEachCell(a, [&](int r, int c) { n += w[r][c]; });
  return n;
}

}  // namespace

// Area of the basin [m2].
double basinArea(const App& a) {
  const double side = a.unsatZone->cellSize;
  return totalWeight(a) * side * side;
}

// Mean of a grid over the model cells [mm when the grid holds mm].
double basinMean(const App& a, const FloatMatrix& g) {
  return overCells(a, [&](int r, int c) { return static_cast<double>(g[r][c]); });
}

// A volume [m3] in mm over the basin.
double mmOverBasin(const App& a, double cubicMetres) { return cubicMetres / basinArea(a) * 1000.0; }

namespace {

// Sum of f(j) * area share of sub-basin j: a value in mm over each sub-basin in
// mm over the basin. The shares are of the cells' areas; the zone table's
// "areaFraction" counts cells.
template <class F>
double overSubbasins(const App& a, F&& f) {
  const unsatzonmodellklasse& u = *a.unsatZone;
  const FloatMatrix& w = poolGrid(a, "RelCellArea");
  std::vector<double> area(static_cast<std::size_t>(u.zoneCount) + 1, 0.0);
  double total = 0.0;
  forEachCell(a, [&](int r, int c) {
    area[static_cast<std::size_t>(u.zoneCodeIndex[static_cast<int>((*u.zoneGrid)[r][c])])] += w[r][c];
    total += w[r][c];
  });
  double sum = 0.0;
  for (std::size_t j = 1; j < area.size(); ++j) sum += area[j] / total * f(j);
  return sum;
}

// Water of a single linear storage whose outflow in the last step was q, with the
// recession factor a = exp(-dt / k): it holds a / (1 - a) times its outflow.
double linearStorageWater(double q, double a) { return a / (1.0 - a) * q; }

// ---- Stores [mm over the basin] ----

// A module switched off holds no water (its grids are not even allocated).
double snowWater(const App& a) {
  return on(a.snow) ? basinMean(a, a.snow->solid.grid) + basinMean(a, a.snow->liquid.grid) : 0.0;
}

double interceptionWater(const App& a) { return on(a.interception) ? basinMean(a, a.interception->storage[0].grid) : 0.0; }

// The layers of the cell's own soil, as the module keeps them (doubles; the
// float grid rounds a slow change away); test::columnWater reads maxLayers
// layers of every soil, beyond the arrays of a soil with fewer layers.
double soilWater(const App& a) {
  const unsatzonmodellklasse& u = *a.unsatZone;
  const FloatMatrix& types = poolGrid(a, "soil_types");
  return overCells(a, [&](int r, int c) {
    const SoilType& s = u.soilTable[static_cast<int>(types[r][c])];
    double sum = 0.0;
    for (int l = 1; l <= s.layerCount; ++l)
      sum += 1000.0 * u.layerContent(r, c, l) * s.thickness[static_cast<std::size_t>(l)];
    return sum;
  });
}

}  // namespace

void checkLayerBounds(const App& a, LayerBounds& b) {
  const unsatzonmodellklasse& u = *a.unsatZone;
  const FloatMatrix& types = poolGrid(a, "soil_types");
  forEachCell(a, [&](int r, int c) {
    const SoilType& s = u.soilTable[static_cast<int>(types[r][c])];
    for (int l = 1; l <= s.layerCount; ++l) {
      const std::size_t k = static_cast<std::size_t>(l);
      const double t = u.theta[r][c][l];
      const double floor = l == 1 ? 0.0 : s.theta_res[k];
      const double by = std::max(t - s.theta_sat[k], floor - t);
      if (by > 1e-6) {
        ++b.outside;
        if (by > b.worst) b.worst = by, b.worstLayer = l;
      }
    }
  });
}

namespace {

double pondWater(const App& a) {
  return a.unsatZone->pondingStorage.empty() ? 0.0 : basinMean(a, a.unsatZone->pondingStorage);
}

// Water on the way over the cells ("SurfStorSiltingUp"), taken into the next step.
double surfaceWater(const App& a) {
  return on(a.surfaceRouting) ? basinMean(a, *a.surfaceRouting->surfaceStorage) : 0.0;
}

// Direct flow and interflow on their way through travel-time zones 2 and up;
// zone 1 left in this step. Zone 1 counts the weight of all the sub-basin's
// cells. Row t = 0 is the water; a tracer row's sums are its mass times the
// cells' weights in the same way.
double queuedRunoff(const App& a, int t, const FlowTimeZones& direct, const FlowTimeZones& inter) {
  const std::size_t k = static_cast<std::size_t>(t);
  return overSubbasins(a, [&](std::size_t j) {
    double queued = 0.0;
    for (const FlowTimeZones* q : {&direct, &inter})
      for (std::size_t z = 2; z < (*q)[k][j].size(); ++z) queued += (*q)[k][j][z].sx;
    return queued != 0.0 ? queued / direct[0][j][1].RelCellSum : 0.0;
  });
}

// Water (t = 0) of a linear storage of sub-basin j with the outflows q, or the
// mass of tracer t: it mixes what it holds, so it holds its outflow's mass as
// often as its water.
double linearStorageMass(const DischargeTable& q, int t, std::size_t j, double a) {
  const double c = t == 0 ? 1.0 : static_cast<double>(q[static_cast<std::size_t>(t)][j]);
  return linearStorageWater(static_cast<double>(q[0][j]) * c, a);
}

double surfaceQueueTracer(const App& a, int t) {
  if (!on(a.surfaceRouting)) return 0.0;
  return queuedRunoff(a, t, a.surfaceRouting->zoneFZT_QD, a.surfaceRouting->zoneFZT_QI);
}
double surfaceQueueWater(const App& a) { return surfaceQueueTracer(a, 0); }

double surfaceLinearStorageTracer(const App& a, int t) {
  if (!on(a.surfaceRouting)) return 0.0;
  const surfaceroutingclass& s = *a.surfaceRouting;
  const float dt = s.timeInterval;
  return overSubbasins(a, [&](std::size_t j) {
    const double ad = std::exp(-dt / static_cast<float>(s.kelsqd[j]));
    const double ai = std::exp(-dt / static_cast<float>(s.kelsqi[j]));
    return linearStorageMass(s.QDd, t, j, ad) + linearStorageMass(s.QIi, t, j, ai);
  });
}
double surfaceLinearStorageWater(const App& a) { return surfaceLinearStorageTracer(a, 0); }

// Without surface routing the unsaturated zone forms the sub-basins' runoff
// through travel-time zones and linear storages of its own.
double soilQueueTracer(const App& a, int t) {
  const unsatzonmodellklasse& u = *a.unsatZone;
  return u.surfaceRoutingCoupling != 0 ? 0.0 : queuedRunoff(a, t, u.zoneFZT_QD, u.zoneFZT_QI);
}
double soilQueueWater(const App& a) { return soilQueueTracer(a, 0); }

double soilLinearStorageTracer(const App& a, int t) {
  unsatzonmodellklasse& u = *a.unsatZone;
  if (u.surfaceRoutingCoupling != 0) return 0.0;
  const double dt = u.timeInterval;
  const double* kd = u.GetKelsqd();
  const double* ki = u.GetKelsqi();
  return overSubbasins(a, [&](std::size_t j) {
    return linearStorageMass(u.QDd, t, j, std::exp(-dt / kd[j])) + linearStorageMass(u.QIi, t, j, std::exp(-dt / ki[j]));
  });
}
double soilLinearStorageWater(const App& a) { return soilLinearStorageTracer(a, 0); }

// Calls f(element, channel c, its table) for every channel of the routing.
template <class F>
void forEachChannel(const App& a, F&& f) {
  for (std::size_t e = 1; e < a.routing->elements.size(); ++e) {
    const routingclass& el = *a.routing->elements[e];
    for (int c = 1; c <= el.channelCount(); ++c) f(el, c, el.wqtab[static_cast<std::size_t>(c)]);
  }
}

// A value of a channel [mm per step over its area] held over one sub-interval, in m3.
double subIntervalVolume(const routingclass& el, int c, double mmPerStep) {
  return mmPerStep / el.subIntervals * el.channel[static_cast<std::size_t>(c)].channelArea * 1000.0;
}

// Water in the translation queues: of sub-channel k the positions behind the S
// that entered its storages in this step, up to its queue end.
double channelQueueWater(const App& a) {
  double m3 = 0.0;
  forEachChannel(a, [&](const routingclass& el, int c, const WQTable& w) {
    const auto& q = (*el.flowArrays)[0][static_cast<std::size_t>(el.channelColumn(c))];
    const int L = w.segmentLength(el.subIntervals);
    for (int k = 1; k <= static_cast<int>(w.subChannelCount); ++k) {
      const int base = (k - 1) * L;
      for (int p = base + el.subIntervals + 1; p <= w.subChannelEnd[static_cast<std::size_t>(k)]; ++p)
        m3 += subIntervalVolume(el, c, q[static_cast<std::size_t>(p)]);
    }
  });
  return mmOverBasin(a, m3);
}

// Water in the two linear storages (main channel, flood plain) of every
// sub-interval slot of every sub-channel: each keeps its own content.
double subChannelWater(const App& a) {
  double m3 = 0.0;
  forEachChannel(a, [&](const routingclass& el, int c, const WQTable& w) {
    for (int k = 1; k <= static_cast<int>(w.subChannelCount); ++k)
      for (int l = 1; l <= el.subIntervals; ++l)
        m3 += subIntervalVolume(el, c, w.stores.main[w.stores.at(0, k, l)] + w.stores.flood[w.stores.at(0, k, l)]);
  });
  return mmOverBasin(a, m3);
}

// A lake's water lies in the ponds of its cells (land): only the other reservoirs count here.
double reservoirWater(const App& a) {
  double m3 = 0.0;
  forEachReservoir(a, [&](const SP_class& sp) {
    if (sp.lakeCells.empty()) m3 += sp.volume();
  });
  return mmOverBasin(a, m3);
}

// Water of the three linear storages of every glacier sub-basin [mm over the basin];
// each storage's recession factor is exp(-1 / k) for its constant k in steps.
double glacierStorageWater(const App& a) {
  if (!on(a.snow) || a.snow->glacierSubbasin.empty()) return 0.0;
  const schneemodellklasse& s = *a.snow;
  const double eIce = std::exp(-1.0 / static_cast<double>(s.kice_els));
  const double eFirn = std::exp(-1.0 / static_cast<double>(s.kfirn_els));
  const double eSnow = std::exp(-1.0 / static_cast<double>(s.ksnow_els));
  return overSubbasins(a, [&](std::size_t j) {
    if (j >= s.glacierSubbasin.size() || s.glacierSubbasin[j] == 0) return 0.0;
    return linearStorageWater(s.Qice_els[j], eIce) + linearStorageWater(s.Qfirn_els[j], eFirn) +
           linearStorageWater(s.Qsnow_els[j], eSnow);
  });
}

}  // namespace

// The glacier grid "ice_firn", null without glaciers; any value but no-data is glacier.
const FloatMatrix* glacierGrid(const App& a) {
  const int i = a.gridPool->indexOf("ice_firn");
  return i > 0 ? (*a.gridPool)[i].grid : nullptr;
}

bool isGlacierCell(const App& a, const FloatMatrix* glacier, int r, int c) {
  return glacier != nullptr && static_cast<int>((*glacier)[r][c]) != static_cast<int>(a.unsatZone->nodata);
}

bool isFixedHead(const GwLayer& g, float nodata, int r, int c) { return (*g.fixH)[r][c] != nodata; }

// Index of cell (r, c) in the aquifer's padded head arrays.
std::size_t aquiferIndex(const gwflowclass& gw, int r, int c) {
  return static_cast<std::size_t>(r) * static_cast<std::size_t>(gw.ncols + 2) + static_cast<std::size_t>(c);
}

namespace {

// Water of an aquifer cell of layer g with head h above the bottom of its lowest
// layer [m of water]: the confined part takes the layer's storage coefficient, the
// unconfined the top layer's, as the solver does.
double aquiferCellWater(const GwLayer& g, const GwLayer& first, int r, int c, double h) {
  const double top = g.top.grid[r][c], thick = (*g.thickness)[r][c];
  if (h >= top) return (*first.storage)[r][c] * thick + (*g.storage)[r][c] * (h - top);
  return (*first.storage)[r][c] * std::max(saturatedThickness(h, top, thick), 0.0);
}

// The layers below the top layer: the top layer's water is the soils' (its heads
// start every step at their groundwater table). Fixed-head cells are outside.
double deepAquiferWater(const App& a) {
  if (!on(a.groundwater)) return 0.0;
  const gwflowclass& gw = *a.groundwater;
  return overCells(a, [&](int r, int c) {
    double sum = 0.0;
    for (int l = 2; l <= gw.layerCount; ++l) {
      const GwLayer& g = gw.layers[static_cast<std::size_t>(l)];
      if (!isFixedHead(g, gw.nodata, r, c))
        sum += 1000.0 * aquiferCellWater(g, gw.layers[1], r, c, g.h[aquiferIndex(gw, r, c)]);
    }
    return sum;
  });
}

// What the top layer lacks below the soils' tables: the baseflow handed for
// the soil steps to the next solve, which the soils give in them, what they
// could not give of it so far and the layer's deficit.
double baseflowOwed(const App& a) {
  if (!on(a.groundwater)) return 0.0;
  const gwflowclass& gw = *a.groundwater;
  return -overCells(a, [&](int r, int c) { return 1000.0 * gw.owedBelowSoil(r, c); });
}

// The wells' irrigation since the aquifer's last solve: the soils have it, the
// aquifer draws it at its next solve (booked then).
double wellWaterAhead(const App& a) {
  if (!on(a.groundwater)) return 0.0;
  return -overCells(a, [&](int r, int c) { return 1000.0 * a.groundwater->pumpedSinceSolve(r, c); });
}

// Without the aquifer: what the wells pumped beyond their sub-basins' baseflow,
// which the baseflow of the steps after still owes the routing.
double wellWaterOwed(const App& a) {
  if (on(a.groundwater)) return 0.0;
  return -overSubbasins(a, [&](std::size_t j) { return a.unsatZone->wellsOwed(static_cast<int>(j)); });
}

// What the rivers still owe the sprinklers and soils that got more than they
// carried in a step, paid from their flow in the steps after.
double waterTheRiversOwe(const App& a) {
  double m3 = 0.0;
  for (std::size_t g = 1; g < a.routing->riverOwed[0].size(); ++g) m3 += a.routing->riverOwed[0][g];
  return -mmOverBasin(a, m3);
}

const Store kStoreTable[] = {
    {"snow", snowWater, Side::Land},
    {"interception", interceptionWater, Side::Land},
    {"soil", soilWater, Side::Land},
    {"ponds", pondWater, Side::Land},
    {"unsaturated-zone travel-time zones", soilQueueWater, Side::Land},
    {"unsaturated-zone linear storages", soilLinearStorageWater, Side::Land},
    {"surface storage", surfaceWater, Side::Land},
    {"surface-routing zones", surfaceQueueWater, Side::Land},
    {"surface-routing linear storages", surfaceLinearStorageWater, Side::Land},
    {"glacier storages", glacierStorageWater, Side::Land},
    {"well water ahead of the aquifer's draw", wellWaterAhead, Side::Land},
    {"well water the baseflow still owes", wellWaterOwed, Side::Land},
    {"aquifer below the top layer", deepAquiferWater, Side::Groundwater},
    {"top layer below the soils", baseflowOwed, Side::Groundwater},
    {"channel queues", channelQueueWater, Side::Routing},
    {"sub-channels", subChannelWater, Side::Routing},
    {"reservoirs", reservoirWater, Side::Routing},
    {"water the rivers still owe", waterTheRiversOwe, Side::Routing},
};

}  // namespace

const std::span<const Store> kStores{kStoreTable};

std::size_t storeIndex(const char* name) {
  for (std::size_t i = 0; i < std::size(kStores); ++i)
    if (std::string(kStores[i].name) == name) return i;
  throw std::runtime_error(std::string("no store ") + name);
}

namespace {

// ---- Fluxes of one step [mm over the basin] ----

// Irrigation of the step by origin of the cell's type (1 groundwater, 2 surface water, 0 all).
double irrigation(const App& a, int origin) {
  if (!on(a.irrigation)) return 0.0;
  const FloatMatrix& amounts = poolGrid(a, "irrigation_amounts");
  const FloatMatrix& codes = poolGrid(a, "irrigation_codes");
  const std::vector<IrrigationType>& table = a.defaults->irrigationTable;
  return overCells(a, [&](int r, int c) {
    const int type = static_cast<int>(codes[r][c]);
    if (type < 1 || type > table[0].code || amounts[r][c] == a.unsatZone->nodata) return 0.0;
    const bool counted = origin == 0 || table[static_cast<std::size_t>(type)].origin == origin;
    return counted ? static_cast<double>(amounts[r][c]) : 0.0;
  });
}

// The rain the interpolation gave. Each input of interpolation methods 1-6
// keeps its own values of the step beside the pool's grid, which irrigation
// adds to in place: booked from them, irrigation that came back as rain is a
// residual, not rain. Other methods keep nothing: the grid less the step's irrigation.
double rain(const App& a, const Before&) {
  for (std::size_t i = 1; i < a.meteo.size(); ++i) {
    const meteointerpol* m = a.meteo[i].get();
    if (m != nullptr && m->objectName == "precipitation" && m->keepsEarlierValues() && m->ownValues)
      return basinMean(a, m->ownValues);
  }
  return basinMean(a, poolGrid(a, "precipitation")) - irrigation(a, 0);
}

// Pumped from wells: with the groundwater model the aquifer gives it, booked at
// its solves for the soil steps since the one before: its top layer as far as
// it holds it, the rest from its deficit, and at a fixed head the boundary
// (booked with the fixed heads' flow). Without the model the wells draw on
// their sub-basins' baseflow: water of the land surface that stays on it.
double groundwaterIrrigation(const App& a, const Before&) { return on(a.groundwater) ? 0.0 : irrigation(a, 1); }
double aquiferIrrigation(const App& a, const Before&) {
  if (!on(a.groundwater) || !a.groundwater->solvedInLastPass()) return 0.0;
  const gwflowclass& gw = *a.groundwater;
  if (gw.wellDraw.empty()) return 0.0;
  return overCells(a, [&](int r, int c) {
    const std::size_t i = aquiferIndex(gw, r, c);
    return 1000.0 * (gw.wellDraw[i] + gw.wellsOverdrawn[i] + gw.wellsFromBoundary[i]);
  });
}
double surfaceWaterIrrigation(const App& a, const Before&) { return irrigation(a, 2); }

// Soil, interception and snow: the cell totals of layer 0.
double realEvapotranspiration(const App& a, const Before&) {
  return basinMean(a, a.evapotranspiration->realTranspiration[0]);
}

// Melt of bare ice and bare firn, from outside the water of the basin. On firn the
// "melt_from_firn" of a step with snow on the cell is the cover's outflow instead
// (snow store); the cover is there when the step's snowfall and what the step
// before left are above 0.
double glacierMelt(const App& a, const Before& before) {
  if (!on(a.snow) || a.snow->glacierSubbasin.empty()) return 0.0;
  const schneemodellklasse& s = *a.snow;
  const FloatMatrix& iceFirn = poolGrid(a, "ice_firn");
  return overCells(a, [&](int r, int c) {
    const float g = iceFirn[r][c];
    double sum = 0.0;
    if (g == 1.0f) sum += s.meltIce.grid[r][c];
    const float snowBefore = before.solidSnow[cellIndex(a, r, c)] + s.snowRate.grid[r][c];
    if (g == 2.0f && !(snowBefore > 0.0f)) sum += s.meltFirn.grid[r][c];
    return sum;
  });
}

// The routing element of the basin's outlet: the last in description order.
const routingclass& outletElement(const App& a) { return *a.routing->elements.back(); }

// Area A' the outlet's values in mm refer to [m2].
double outletArea(const routingclass& el) { return el.tgArea / el.tgFactor * 1e6; }

double outletVolume(const App& a, const Before&) {
  const routingclass& el = outletElement(a);
  const double q = a.routing->routedTable[0][el.subbasinIndex(el.tgCode)];
  return q * outletArea(el) / basinArea(a);
}

// Abstractions that take water out of the basin (an intern one feeds an inflow
// downstream), each by what it took in the step. Row t = 0 the water, a tracer
// row the mass at the concentration the water had when it was taken: the
// outlet's, or its reservoir's at the start of the step (after the take the
// outlet may have run dry, and the reservoir has mixed the step's inflow).
double abstractedMass(const App& a, int t) {
  double mm = 0.0;
  for (std::size_t e = 1; e < a.routing->elements.size(); ++e) {
    const routingclass& el = *a.routing->elements[e];
    for (std::size_t k = 1; k < el.abstractions.size(); ++k) {
      const AL_class& al = *el.abstractions[k];
      if (al.isIntern() || al.taken.size() <= static_cast<std::size_t>(t)) continue;
      const double conc = t == 0 ? 1.0 : static_cast<double>(al.taken[static_cast<std::size_t>(t)]);
      mm += static_cast<double>(al.taken[0]) * outletArea(el) / basinArea(a) * conc;
    }
  }
  return mm;
}
double externalAbstractions(const App& a, const Before&) { return abstractedMass(a, 0); }

// Surface water sent off the grid or out of the model area; what crosses a
// sub-basin border runs on in the neighbouring sub-basin and stays in the basin.
double lostOffTheGrid(const App& a, const Before&) {
  return on(a.surfaceRouting) ? mmOverBasin(a, a.surfaceRouting->lostWater) : 0.0;
}

// Inflows from outside the basin, constant or from a table: the step's value of
// their column [mm per step over the inflow channel's area]. An intern inflow
// carries water an abstraction took inside the basin.
// Row t = 0 the water, a tracer row the mass at the inflow's concentration.
double externalInflowMass(const App& a, int t) {
  double m3 = 0.0;
  for (std::size_t e = 1; e < a.routing->elements.size(); ++e) {
    const routingclass& el = *a.routing->elements[e];
    for (int k = 1; k <= el.nZL; ++k) {
      if (el.zlMode[static_cast<std::size_t>(k)] == kInflowIntern) continue;
      const int c = el.nOL + el.nSUMTRIB + k;
      const std::size_t col = static_cast<std::size_t>(el.subbasinCount + el.zlCode[static_cast<std::size_t>(k)]);
      const double conc = t == 0 ? 1.0 : static_cast<double>(a.routing->routedTable[static_cast<std::size_t>(t)][col]);
      m3 += a.routing->routedTable[0][col] * conc * el.channel[static_cast<std::size_t>(c)].channelArea * 1000.0;
    }
  }
  return mmOverBasin(a, m3);
}
double externalInflows(const App& a, const Before&) { return externalInflowMass(a, 0); }

// With routing's active flag 2 a channel whose sub-basin has an observed column
// carries the observation in place of the water that reached it (its
// sub-interval values of the step, after what irrigation and the soils took):
// the difference comes from outside, at the concentrations of the water it
// replaces. Row t = 0 the water, a tracer row its mass.
double fedMass(const App& a, int t) {
  if (!on(a.routing) || a.routing->observedFeed.empty()) return 0.0;
  double m3 = 0.0;
  forEachChannel(a, [&](const routingclass& el, int c, const WQTable&) {
    const int J = el.channelColumn(c);
    if (el.observedInitFlag == 0 || J > el.subbasinCount || c > el.nOL + el.nSUMTRIB) return;
    const float observed = a.routing->observedFeed[static_cast<std::size_t>(J)];
    if (!(observed >= 0.0f)) return;
    const SubIntervalTable& SI = *el.subIntervalTable;
    const std::size_t j = static_cast<std::size_t>(J);
    for (int l = 1; l <= el.subIntervals; ++l) {
      const std::size_t k = static_cast<std::size_t>(l);
      const double conc = t == 0 ? 1.0 : static_cast<double>(SI[static_cast<std::size_t>(t)][k][j]);
      m3 += subIntervalVolume(el, c, (observed - static_cast<double>(SI[0][k][j])) * conc);
    }
  });
  return mmOverBasin(a, m3);
}
double fedWater(const App& a, const Before&) { return fedMass(a, 0); }

// What the land surface hands to routing: the total runoff of every sub-basin.
double runoffToRouting(const App& a, const Before&) {
  const DischargeTable& qg = *a.routing->runoffSource;
  return overSubbasins(a, [&](std::size_t j) { return static_cast<double>(qg[0][j]); });
}

// River water that seeped back into the soils of the river cells.
double riverInfiltration(const App& a, const Before&) {
  const unsatzonmodellklasse& u = *a.unsatZone;
  return u.riverInfiltration.empty() ? 0.0 : basinMean(a, u.riverInfiltration);
}

// Out through the fixed heads, at each solve of the aquifer: the fixed cells of
// the top layer owe their soils the baseflow of the soil steps to the next
// solve for the head the boundary sets and give their wells what they pumped,
// and every free cell next to or above or below a fixed cell takes the flow or
// leakage the solver gave it from there.
double fixedHeadOutflow(const App& a, const Before&) {
  if (!on(a.groundwater) || !a.groundwater->solvedInLastPass()) return 0.0;
  const gwflowclass& gw = *a.groundwater;
  const double dt = gw.solveSeconds(), theta = gw.alpha;
  const FloatMatrix& X = poolGrid(a, "CellSizeX");
  const FloatMatrix& Y = poolGrid(a, "CellSizeY");
  const int s = gw.ncols + 2;
  double m3 = 0.0;
  const auto free = [&](int l, int r, int c) {
    return r >= 1 && r <= gw.nrows && c >= 1 && c <= gw.ncols && (*gw.zoneGrid)[r][c] != gw.nodata &&
           !isFixedHead(gw.layers[static_cast<std::size_t>(l)], gw.nodata, r, c);
  };
  forEachAquiferCell(a, [&](int l, int r, int c, std::size_t i) {
    const GwLayer& g = gw.layers[static_cast<std::size_t>(l)];
    if (!isFixedHead(g, gw.nodata, r, c)) return;
    const double area = static_cast<double>(X[r][c]) * Y[r][c];
    if (l == 1) m3 += gw.owedBelowSoil(r, c) * area;
    if (l == 1 && !gw.wellsFromBoundary.empty()) m3 -= gw.wellsFromBoundary[i] * area;
    // The free neighbour k with conductance C gains C (theta (h_fix - h_k) + (1 - theta) (hs_fix - hs_k)) dt.
    const auto neighbour = [&](int rr, int cc, std::ptrdiff_t k, double conductance) {
      if (!free(l, rr, cc)) return;
      const std::size_t j = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + k);
      m3 -= conductance * (theta * (g.h[i] - g.h[j]) + (1.0 - theta) * (g.hs[i] - g.hs[j])) * dt;
    };
    neighbour(r - 1, c, -s, r > 1 ? gw.southFaceConductance(l, r - 1, c) : 0.0);
    neighbour(r + 1, c, s, gw.southFaceConductance(l, r, c));
    neighbour(r, c - 1, -1, c > 1 ? gw.eastFaceConductance(l, r, c - 1) : 0.0);
    neighbour(r, c + 1, 1, gw.eastFaceConductance(l, r, c));
    // Leakage: the free cell below loses what leaks up into the fixed cell, the free cell above gains what leaks up from it.
    if (l < gw.layerCount && free(l + 1, r, c)) m3 += g.leakage.grid[r][c] * area * dt;
    if (l > 1 && free(l - 1, r, c)) m3 -= gw.layers[static_cast<std::size_t>(l) - 1].leakage.grid[r][c] * area * dt;
  });
  return mmOverBasin(a, m3);
}

// Fixed inflows of free aquifer cells ("gw_boundary_fix_q").
double fixedInflows(const App& a, const Before&) {
  if (!on(a.groundwater) || !a.groundwater->solvedInLastPass()) return 0.0;
  const gwflowclass& gw = *a.groundwater;
  const FloatMatrix& w = poolGrid(a, "RelCellArea");
  double sum = 0.0;
  forEachAquiferCell(a, [&](int l, int r, int c, std::size_t) {
    const GwLayer& g = gw.layers[static_cast<std::size_t>(l)];
    const float q = (*g.fixQ)[r][c];
    if (!isFixedHead(g, gw.nodata, r, c) && q > gw.nodata) sum += w[r][c] * 1000.0 * q * gw.solveSeconds();
  });
  return sum / totalWeight(a);
}

// "baseflow" [m/s] the soils were given at the start of their step and what they
// took of it [mm per cell]: all of an inflow (what finds no room runs off), of
// an outflow what their layers from the table down held above the suction of
// 3.45 ("_oldDELTAGW_"); a glacier cell has no soil and takes nothing.
// f(r, c, glacier, given, taken), the two in mm per cell times its area in
// units of cellSize^2.
template <class F>
void forEachBaseflowCell(const App& a, const Before& before, F&& f) {
  const double perMetre = 1000.0 * a.unsatZone->timeInterval * 60.0;
  const FloatMatrix* ice = glacierGrid(a);
  const FloatMatrix& w = poolGrid(a, "RelCellArea");
  forEachCell(a, [&](int r, int c) {
    const double scale = perMetre * w[r][c];
    const double given = before.baseflow[cellIndex(a, r, c)];
    const bool glacier = isGlacierCell(a, ice, r, c);
    const double taken = glacier ? 0.0 : given < 0.0 ? given : a.unsatZone->oldDeltaGW[r][c];
    f(r, c, glacier, given * scale, taken * scale);
  });
}

double baseflowToAquifer(const App& a, const Before& before) {
  if (!on(a.groundwater)) return 0.0;
  double sum = 0.0;
  forEachBaseflowCell(a, before, [&](int, int, bool, double, double taken) { sum += taken; });
  return sum / totalWeight(a);
}

// What the soil of a fixed-head cell kept of the baseflow the boundary asked:
// the boundary took that much less.
double baseflowKeptAtFixedHeads(const App& a, const Before& before) {
  if (!on(a.groundwater)) return 0.0;
  const gwflowclass& gw = *a.groundwater;
  double sum = 0.0;
  forEachBaseflowCell(a, before, [&](int r, int c, bool, double given, double taken) {
    if (isFixedHead(gw.layers[1], gw.nodata, r, c)) sum += given - taken;
  });
  return sum / totalWeight(a);
}

// OPEN in the coupling: water flowing into the top layer of a glacier cell is
// handed to a soil the cell does not have (the glacier cells' own deficit takes
// what it lacks first); the next step starts the cell at the old table again.
double inflowIntoGlacierCells(const App& a, const Before& before) {
  if (!on(a.groundwater)) return 0.0;
  double sum = 0.0;
  forEachBaseflowCell(a, before, [&](int, int, bool glacier, double given, double) {
    if (glacier && given < 0.0) sum -= given;
  });
  return sum / totalWeight(a);
}

// What the lakes took from routing (their inflow, less their release, the
// irrigation and the abstraction they gave) into the ponds of their cells:
// their volume at the end of the step less what they collected of their cells.
double lakeWaterFromRouting(const App& a, const Before&) {
  if (!on(a.routing)) return 0.0;
  double m3 = 0.0;
  forEachReservoir(a, [&](const SP_class& sp) {
    if (!sp.lakeCells.empty()) m3 += sp.reservoirState[0] - sp.lakeState[0];
  });
  return mmOverBasin(a, m3);
}

const Flux kFluxTable[] = {
    {"precipitation", rain, Side::Outside, Side::Land},
    {"irrigation pumped from wells", groundwaterIrrigation, Side::Land, Side::Land},
    {"irrigation pumped from the aquifer", aquiferIrrigation, Side::Groundwater, Side::Land},
    {"ice and firn melt", glacierMelt, Side::Outside, Side::Land},
    {"external inflows", externalInflows, Side::Outside, Side::Routing},
    {"fed to channels from observations", fedWater, Side::Outside, Side::Routing},
    {"fixed aquifer inflows", fixedInflows, Side::Outside, Side::Groundwater},
    {"baseflow the soils kept at the fixed heads", baseflowKeptAtFixedHeads, Side::Outside, Side::Groundwater},
    {"real evapotranspiration", realEvapotranspiration, Side::Land, Side::Outside},
    {"outlet", outletVolume, Side::Routing, Side::Outside},
    {"external abstractions", externalAbstractions, Side::Routing, Side::Outside},
    {"surface water lost off the grid", lostOffTheGrid, Side::Land, Side::Outside},
    {"out through the fixed heads", fixedHeadOutflow, Side::Groundwater, Side::Outside},
    {"into the glacier cells' top layer", inflowIntoGlacierCells, Side::Groundwater, Side::Outside},
    {"runoff handed to routing", runoffToRouting, Side::Land, Side::Routing},
    {"irrigation from rivers and reservoirs", surfaceWaterIrrigation, Side::Routing, Side::Land},
    {"river water seeping into the soils", riverInfiltration, Side::Routing, Side::Land},
    {"lake water from routing", lakeWaterFromRouting, Side::Routing, Side::Land},
    {"baseflow the soils gave the aquifer", baseflowToAquifer, Side::Land, Side::Groundwater},
};

}  // namespace

const std::span<const Flux> kFluxes{kFluxTable};

namespace {

// ---- Tracer mass [concentration times mm over the basin] ----
//
// A tracer whose evaporating flag is 0 is kept as a load (concentration times
// mm) in the stores of the land surface, any other as a concentration of the
// store's water; the runoff tables, the groundwater and routing carry
// concentrations of their water. Every term below is a mass: a load, or a
// concentration times its water.

bool isLoad(const App& a, int t) { return a.tracers[t].evaporating == 0; }

// Mass of a land-surface tracer grid whose water is `water` (null: the grid holds the mass).
double gridMass(const App& a, int t, const FloatMatrix& tracer, const FloatMatrix* water) {
  if (isLoad(a, t) || water == nullptr) return basinMean(a, tracer);
  return overCells(a, [&](int r, int c) { return static_cast<double>(tracer[r][c]) * (*water)[r][c]; });
}

double snowTracer(const App& a, int t) {
  if (!on(a.snow)) return 0.0;
  const schneemodellklasse& s = *a.snow;
  const FloatMatrix& m = s.tracerBlocks[static_cast<std::size_t>(t)].concStorGrid;
  if (isLoad(a, t)) return basinMean(a, m);
  return overCells(a, [&](int r, int c) {
    return static_cast<double>(m[r][c]) * (s.solid.grid[r][c] + s.liquid.grid[r][c]);
  });
}

// The interception storages' tracer, layer by layer with a layered canopy,
// and what left them with the water they evaporated in the step (both at each
// layer's own concentration).
double interceptionLayersTracer(const App& a, int t, const std::vector<InterceptionOutput>& water) {
  const interzeptionsmodellklasse& m = *a.interception;
  const std::size_t k = static_cast<std::size_t>(t);
  if (m.layerCount == 1) return gridMass(a, t, m.tracerBlocks[k].concStorGrid, &water[0].grid);
  double mass = 0.0;
  for (int l = 1; l <= m.layerCount; ++l)
    mass += gridMass(a, t, m.layerTracer(t, l), &water[static_cast<std::size_t>(l)].grid);
  return mass;
}

double interceptionTracer(const App& a, int t) {
  return on(a.interception) ? interceptionLayersTracer(a, t, a.interception->storage) : 0.0;
}

// The surface water's tracer: silting-up's store, which surface routing shares,
// or surface routing's own without silting-up.
double surfaceTracer(const App& a, int t) {
  const std::size_t k = static_cast<std::size_t>(t);
  if (on(a.siltingUp)) {
    // Without surface routing silting-up's surface grid holds the step's whole
    // input, which the soils took in the same step (surfaceWater counts none of
    // it): a concentration there has no water left. A load stays where no
    // water came to take it.
    if (!on(a.surfaceRouting) && !isLoad(a, t)) return 0.0;
    return gridMass(a, t, a.siltingUp->tracerBlocks[k].concStorGrid, a.siltingUp->surfaceStorage);
  }
  if (on(a.surfaceRouting) && k < a.surfaceRouting->siltingUpConc.size() && a.surfaceRouting->siltingUpConc[k])
    return gridMass(a, t, *a.surfaceRouting->siltingUpConc[k], a.surfaceRouting->surfaceStorage);
  return 0.0;
}

// Layers 1..maxLayers of every column and the surface store (layer 0) the last
// sub-step left, which holds the tracer of a pond's water (a lake's too): a load,
// or the concentration of that water.
double soilTracer(const App& a, int t) {
  const unsatzonmodellklasse& u = *a.unsatZone;
  const auto& S = u.soilTracers[static_cast<std::size_t>(t)].storage;
  const FloatMatrix& types = poolGrid(a, "soil_types");
  const bool load = isLoad(a, t);
  const FloatMatrix* pond = u.pondingStorage.empty() ? nullptr : &u.pondingStorage;
  return overCells(a, [&](int r, int c) {
    const SoilType& s = u.soilTable[static_cast<int>(types[r][c])];
    double m = load ? S[r][c][0] : pond != nullptr ? S[r][c][0] * static_cast<double>((*pond)[r][c]) : 0.0;
    for (int l = 1; l <= u.maxLayers; ++l) {
      if (load)
        m += S[r][c][l];
      else if (l <= s.layerCount)
        m += S[r][c][l] * 1000.0 * u.theta[r][c][l] * s.thickness[static_cast<std::size_t>(l)];
    }
    return m;
  });
}

// The aquifer's layers below the top one: the concentration of the water the
// solver's tracer transport keeps per cell [m3].
double deepAquiferTracer(const App& a, int t) {
  if (!on(a.groundwater)) return 0.0;
  const gwflowclass& gw = *a.groundwater;
  const auto& tracer = gw.gwTracers[static_cast<std::size_t>(t)];
  double m3 = 0.0;
  for (int l = 2; l <= gw.layerCount; ++l) {
    const GwLayer& g = gw.layers[static_cast<std::size_t>(l)];
    const FloatMatrix& x = tracer.layers[static_cast<std::size_t>(l)].concentration.grid;
    forEachCell(a, [&](int r, int c) {
      if (!isFixedHead(g, gw.nodata, r, c)) m3 += x[r][c] * g.tracerWater[aquiferIndex(gw, r, c)];
    });
  }
  return mmOverBasin(a, m3);
}

// The top layer's water below the soil column, which the soils mix into their
// saturated layers: its thickness less the column's, full at the saturated water
// content of the column's lowest layer, at the top layer's concentration.
double topAquiferTracer(const App& a, int t) {
  if (!on(a.groundwater)) return 0.0;
  const unsatzonmodellklasse& u = *a.unsatZone;
  const FloatMatrix& x = a.groundwater->gwTracers[static_cast<std::size_t>(t)].layers[1].concentration.grid;
  const FloatMatrix& thickness = poolGrid(a, "aquifer_thickness_1");
  const FloatMatrix& types = poolGrid(a, "soil_types");
  const FloatMatrix* ice = glacierGrid(a);
  return overCells(a, [&](int r, int c) {
    if (isGlacierCell(a, ice, r, c)) return 0.0;
    const SoilType& s = u.soilTable[static_cast<int>(types[r][c])];
    double column = 0.0;
    for (int l = 1; l <= s.layerCount; ++l) column += s.thickness[static_cast<std::size_t>(l)];
    const double below = std::max(0.0, thickness[r][c] - column);
    return static_cast<double>(x[r][c]) * s.theta_sat[static_cast<std::size_t>(s.layerCount)] * 1000.0 * below;
  });
}

// What the top layer gained (lost) in the aquifer's solves that the soils'
// saturated zones have not taken yet: the next soil step takes it (a glacier
// cell, which has no soil, keeps it).
double tracerHandedToSoils(const App& a, int t) {
  if (!on(a.groundwater)) return 0.0;
  const std::vector<double>& m = a.groundwater->gwTracers[static_cast<std::size_t>(t)].toSoils;
  if (m.empty()) return 0.0;
  return overCells(a, [&](int r, int c) { return 1000.0 * m[aquiferIndex(*a.groundwater, r, c)]; });
}

}  // namespace

// The top layer as its solver holds it (its concentration times the water of
// the whole layer), and the soils' saturated layers, which hold part of that
// water too: shown beside the balance, which takes the soils' view.
double topLayerAsTheSolverHoldsIt(const App& a, int t) {
  if (!on(a.groundwater)) return 0.0;
  const gwflowclass& gw = *a.groundwater;
  const FloatMatrix& x = gw.gwTracers[static_cast<std::size_t>(t)].layers[1].concentration.grid;
  double m3 = 0.0;
  forEachCell(a, [&](int r, int c) {
    if (!isFixedHead(gw.layers[1], gw.nodata, r, c)) m3 += x[r][c] * gw.layers[1].tracerWater[aquiferIndex(gw, r, c)];
  });
  return mmOverBasin(a, m3);
}

double saturatedSoilTracer(const App& a, int t) {
  if (!on(a.groundwater) || !isLoad(a, t)) return 0.0;
  const unsatzonmodellklasse& u = *a.unsatZone;
  const auto& S = u.soilTracers[static_cast<std::size_t>(t)].storage;
  const FloatMatrix& level = poolGrid(a, "groundwater_level");
  const FloatMatrix& types = poolGrid(a, "soil_types");
  return overCells(a, [&](int r, int c) {
    const int L = u.soilTable[static_cast<int>(types[r][c])].layerCount;
    double m = 0.0;
    for (int l = std::clamp(static_cast<int>(level[r][c]), 1, L); l <= L; ++l) m += S[r][c][l];
    return m;
  });
}

namespace {

// The translation queues hold a concentration beside each water value.
double channelQueueTracer(const App& a, int t) {
  double m3 = 0.0;
  forEachChannel(a, [&](const routingclass& el, int c, const WQTable& w) {
    const std::size_t J = static_cast<std::size_t>(el.channelColumn(c));
    const auto& q = (*el.flowArrays)[0][J];
    const auto& x = (*el.flowArrays)[static_cast<std::size_t>(t)][J];
    const int L = w.segmentLength(el.subIntervals);
    for (int k = 1; k <= static_cast<int>(w.subChannelCount); ++k) {
      const int base = (k - 1) * L;
      for (int p = base + el.subIntervals + 1; p <= w.subChannelEnd[static_cast<std::size_t>(k)]; ++p) {
        const std::size_t i = static_cast<std::size_t>(p);
        m3 += subIntervalVolume(el, c, static_cast<double>(q[i]) * x[i]);
      }
    }
  });
  return mmOverBasin(a, m3);
}

// The sub-channels' storages keep the mass of their water in their tracer rows.
double subChannelTracer(const App& a, int t) {
  double m3 = 0.0;
  forEachChannel(a, [&](const routingclass& el, int c, const WQTable& w) {
    for (int k = 1; k <= static_cast<int>(w.subChannelCount); ++k)
      for (int l = 1; l <= el.subIntervals; ++l)
        m3 += subIntervalVolume(el, c, w.stores.main[w.stores.at(t, k, l)] + w.stores.flood[w.stores.at(t, k, l)]);
  });
  return mmOverBasin(a, m3);
}

// A lake's tracer lies with its water in the surface stores of its cells (the soil's).
double reservoirTracer(const App& a, int t) {
  double m3 = 0.0;
  forEachReservoir(a, [&](const SP_class& sp) {
    if (sp.lakeCells.empty()) m3 += sp.volume() * sp.reservoirState[static_cast<std::size_t>(t)];
  });
  return mmOverBasin(a, m3);
}

// The glacier storages hold their water at their outflow's concentration.
double glacierStorageTracer(const App& a, int t) {
  if (!on(a.snow) || a.snow->glacierSubbasin.empty() || a.snow->iceTracer.empty()) return 0.0;
  const schneemodellklasse& s = *a.snow;
  const std::size_t k = static_cast<std::size_t>(t);
  const double eIce = std::exp(-1.0 / static_cast<double>(s.kice_els));
  const double eFirn = std::exp(-1.0 / static_cast<double>(s.kfirn_els));
  const double eSnow = std::exp(-1.0 / static_cast<double>(s.ksnow_els));
  return overSubbasins(a, [&](std::size_t j) {
    if (j >= s.glacierSubbasin.size() || s.glacierSubbasin[j] == 0) return 0.0;
    return linearStorageWater(static_cast<double>(s.Qice_els[j]) * s.iceTracer[k][j], eIce) +
           linearStorageWater(static_cast<double>(s.Qfirn_els[j]) * s.firnTracer[k][j], eFirn) +
           linearStorageWater(static_cast<double>(s.Qsnow_els[j]) * s.snowTracer[k][j], eSnow);
  });
}

// Without the aquifer: the load the wells' water was given beyond what their
// sub-basins' baseflow has paid, which the baseflow of the steps after still owes the routing.
double wellTracerOwed(const App& a, int t) {
  if (on(a.groundwater)) return 0.0;
  return -overSubbasins(a, [&](std::size_t j) { return a.unsatZone->wellTracerOwed(t, static_cast<int>(j)); });
}

// The substance the rivers still owe with their water, at the price it was given with.
double tracerTheRiversOwe(const App& a, int t) {
  if (!a.routing || a.routing->riverOwed.size() <= static_cast<std::size_t>(t)) return 0.0;
  double m3 = 0.0;  // [concentration times m3]
  const std::vector<double>& owed = a.routing->riverOwed[static_cast<std::size_t>(t)];
  for (std::size_t g = 1; g < owed.size(); ++g) m3 += owed[g];
  return -mmOverBasin(a, m3);
}

const TracerStore kTracerStoreTable[] = {
    {"snow", snowTracer},
    {"interception", interceptionTracer},
    {"surface water", surfaceTracer},
    {"soil", soilTracer},
    {"unsaturated-zone travel-time zones", soilQueueTracer},
    {"unsaturated-zone linear storages", soilLinearStorageTracer},
    {"surface-routing zones", surfaceQueueTracer},
    {"surface-routing linear storages", surfaceLinearStorageTracer},
    {"glacier storages", glacierStorageTracer},
    {"wells' load the baseflow still owes", wellTracerOwed},
    {"top aquifer layer below the soils", topAquiferTracer},
    {"top layer's gain the soils have not taken", tracerHandedToSoils},
    {"aquifer below the top layer", deepAquiferTracer},
    {"channel queues", channelQueueTracer, true},
    {"sub-channels", subChannelTracer, true},
    {"reservoirs", reservoirTracer, true},
    {"substance the rivers still owe", tracerTheRiversOwe, true},
};

}  // namespace

const std::span<const TracerStore> kTracerStores{kTracerStoreTable};

namespace {

// What the land surface is given from above: precipitation at the input
// concentration, or, with irrigation, the water irrigation passes on (rain and
// irrigation water) at its mixed concentration.
double tracerOnTheLand(const App& a, int t, const Before&) {
  const FloatMatrix& p = poolGrid(a, "precipitation");
  const char* from = on(a.irrigation) ? "concflux_tracer_%d_irrigation" : "concflux_tracer_%d_input";
  char name[64];
  std::snprintf(name, sizeof name, from, t);
  const FloatMatrix& x = poolGrid(a, name);
  return overCells(a, [&](int r, int c) { return static_cast<double>(x[r][c]) * p[r][c]; });
}

// Of it, the irrigation water's part: what the cell passes on less the rain at the input concentration.
double tracerOfTheIrrigation(const App& a, int t, const Before& before) {
  if (!on(a.irrigation)) return 0.0;
  char name[64];
  std::snprintf(name, sizeof name, "concflux_tracer_%d_input", t);
  const FloatMatrix& x = poolGrid(a, name);
  const FloatMatrix& p = poolGrid(a, "precipitation");
  const FloatMatrix& amounts = poolGrid(a, "irrigation_amounts");
  const double rain = overCells(a, [&](int r, int c) {
    const double irrigated = amounts[r][c] == a.unsatZone->nodata ? 0.0 : amounts[r][c];
    return static_cast<double>(x[r][c]) * (p[r][c] - irrigated);
  });
  return tracerOnTheLand(a, t, before) - rain;
}

// Of what reaches the land, the part the irrigation water of `origin` carried
// (1 wells, 2 rivers and reservoirs): what those cells pass on less the rain
// at the input concentration; with skipFixedHeads not at the aquifer's fixed heads.
double tracerOfIrrigationFrom(const App& a, int t, int origin, bool skipFixedHeads) {
  char name[64];
  std::snprintf(name, sizeof name, "concflux_tracer_%d_input", t);
  const FloatMatrix& in = poolGrid(a, name);
  std::snprintf(name, sizeof name, "concflux_tracer_%d_irrigation", t);
  const FloatMatrix& out = poolGrid(a, name);
  const FloatMatrix& p = poolGrid(a, "precipitation");
  const FloatMatrix& amounts = poolGrid(a, "irrigation_amounts");
  const FloatMatrix& codes = poolGrid(a, "irrigation_codes");
  const std::vector<IrrigationType>& table = a.defaults->irrigationTable;
  return overCells(a, [&](int r, int c) {
    const int type = static_cast<int>(codes[r][c]);
    if (type < 1 || type > table[0].code || table[static_cast<std::size_t>(type)].origin != origin) return 0.0;
    if (!(amounts[r][c] > 0.0f)) return 0.0;
    if (skipFixedHeads && isFixedHead(a.groundwater->layers[1], a.groundwater->nodata, r, c)) return 0.0;
    return static_cast<double>(out[r][c]) * p[r][c] - static_cast<double>(in[r][c]) * (p[r][c] - amounts[r][c]);
  });
}

// River and reservoir water the sprinklers took: routing takes back what it
// carried onto the land (irrigation runs first, at what routing offered in
// the step before).
double tracerTakenFromRivers(const App& a, int t, const Before&) {
  return on(a.irrigation) ? tracerOfIrrigationFrom(a, t, 2, false) : 0.0;
}

// Without the aquifer the wells pump their sub-basins' baseflow: their water's
// tracer moves within the land and is no input.
double tracerTakenFromTheBaseflow(const App& a, int t, const Before&) {
  return on(a.irrigation) && !on(a.groundwater) ? tracerOfIrrigationFrom(a, t, 1, false) : 0.0;
}

// A tracer kept as a concentration leaves with the water that evaporates: from
// the interception and snow stores at their concentrations, and what the soils
// booked for their ponds, roots and soil evaporation.
double tracerEvaporated(const App& a, int t, const Before&) {
  if (isLoad(a, t)) return 0.0;
  const std::size_t k = static_cast<std::size_t>(t);
  double m = basinMean(a, a.unsatZone->soilTracers[k].evaporated);
  if (on(a.interception)) m += interceptionLayersTracer(a, t, a.interception->evaporation);
  if (on(a.snow) && a.evapotranspiration && a.evapotranspiration->active > 0)
    m += gridMass(a, t, a.snow->tracerBlocks[k].concStorGrid, &a.evapotranspiration->snowEvaporation);
  return m;
}

// What leaves the snow covers of the ordinary cells (its load, or its concentration times the outflow).
double tracerOutOfSnow(const App& a, int t, const Before&) {
  if (!on(a.snow)) return 0.0;
  const FloatMatrix& x = a.snow->tracerBlocks[static_cast<std::size_t>(t)].concFluxGrid;
  const FloatMatrix& o = poolGrid(a, "snowcover_outflow");
  const FloatMatrix* ice = glacierGrid(a);
  return overCells(a, [&](int r, int c) {
    return isGlacierCell(a, ice, r, c) ? 0.0 : static_cast<double>(x[r][c]) * o[r][c];
  });
}

// The runoff the sub-basins hand to routing in the step, at its concentrations.
double tracerToRouting(const App& a, int t, const Before&) {
  const DischargeTable& qg = *a.routing->runoffSource;
  return overSubbasins(a, [&](std::size_t j) {
    return static_cast<double>(qg[0][j]) * qg[static_cast<std::size_t>(t)][j];
  });
}

double tracerAtOutlet(const App& a, int t, const Before& before) {
  const routingclass& el = outletElement(a);
  return outletVolume(a, before) * a.routing->routedTable[static_cast<std::size_t>(t)][el.subbasinIndex(el.tgCode)];
}

double tracerAbstracted(const App& a, int t, const Before&) { return abstractedMass(a, t); }

// What the lakes left in their cells beyond what they collected of them: their
// inflow's tracer less what their release, irrigation and abstraction took.
double lakeTracerFromRouting(const App& a, int t, const Before&) {
  if (!on(a.routing)) return 0.0;
  double m3 = 0.0;
  forEachReservoir(a, [&](const SP_class& sp) {
    if (!sp.lakeCells.empty()) m3 += sp.lakeTracerFromRouting[static_cast<std::size_t>(t)];
  });
  return mmOverBasin(a, m3);
}

double tracerOfExternalInflows(const App& a, int t, const Before&) { return externalInflowMass(a, t); }
double tracerFedFromObservations(const App& a, int t, const Before&) { return fedMass(a, t); }

// The aquifer's own books of the step [concentration m3]: what its fixed heads
// and fixed flows gave (negative: took), what the wells of its free cells took,
// what decayed, what cells that ran dry left behind.
double aquiferBoundaryTracer(const App& a, int t, const Before&) {
  return on(a.groundwater) ? mmOverBasin(a, a.groundwater->gwTracers[static_cast<std::size_t>(t)].booked.boundary) : 0.0;
}
double aquiferWellsTracer(const App& a, int t, const Before&) {
  return on(a.groundwater) ? mmOverBasin(a, a.groundwater->gwTracers[static_cast<std::size_t>(t)].booked.wells) : 0.0;
}

// Of what reaches the land, the wells' water's part (origin 1), at the free
// aquifer cells: what those cells pass on less the rain at the input concentration.
double tracerOfTheWells(const App& a, int t, const Before&) {
  if (!on(a.irrigation) || !on(a.groundwater)) return 0.0;
  return tracerOfIrrigationFrom(a, t, 1, true);
}
double aquiferDecayed(const App& a, int t, const Before&) {
  return on(a.groundwater) ? mmOverBasin(a, a.groundwater->gwTracers[static_cast<std::size_t>(t)].booked.decayed) : 0.0;
}
// The wells take back what their irrigation carried; where a cell had less, it keeps none and that is made.
double aquiferWellsShort(const App& a, int t, const Before&) {
  return on(a.groundwater) ? mmOverBasin(a, a.groundwater->gwTracers[static_cast<std::size_t>(t)].booked.wellsShort)
                           : 0.0;
}
double aquiferDried(const App& a, int t, const Before&) {
  return on(a.groundwater) ? mmOverBasin(a, a.groundwater->gwTracers[static_cast<std::size_t>(t)].booked.dried) : 0.0;
}

// Decay in the channels, which routing sums over the run per channel.
double channelDecayedSoFar(const App& a, int t) {
  double m3 = 0.0;
  forEachChannel(a, [&](const routingclass& el, int c, const WQTable& w) {
    if (static_cast<std::size_t>(t) < w.decayed.size()) m3 += subIntervalVolume(el, c, w.decayed[static_cast<std::size_t>(t)]);
  });
  return mmOverBasin(a, m3);
}
double channelDecayed(const App& a, int t, const Before& before) {
  return channelDecayedSoFar(a, t) - before.channelDecayed[static_cast<std::size_t>(t)];
}

// Decay in the step in the stores of a module that books it per cell (empty
// for a tracer that does not decay), and in the reservoirs and lakes: a lake
// decays what routing brought it in the step before it leaves the rest in its
// cells, so routing gave it that much more than its cells got.
template <class M>
double decayedInModule(const App& a, const std::unique_ptr<M>& m, int t) {
  if (!on(m) || static_cast<std::size_t>(t) >= m->tracerBlocks.size()) return 0.0;
  const FloatMatrix& g = m->tracerBlocks[static_cast<std::size_t>(t)].decayed;
  return g.empty() ? 0.0 : basinMean(a, g);
}
double snowDecayed(const App& a, int t, const Before&) { return decayedInModule(a, a.snow, t); }
double interceptionDecayed(const App& a, int t, const Before&) { return decayedInModule(a, a.interception, t); }
double siltingUpDecayed(const App& a, int t, const Before&) { return decayedInModule(a, a.siltingUp, t); }
double surfaceRoutingDecayed(const App& a, int t, const Before&) { return decayedInModule(a, a.surfaceRouting, t); }
double soilDecayed(const App& a, int t, const Before&) { return decayedInModule(a, a.unsatZone, t); }
// Decay in the step in the travel-time zones and linear storages of the sub-basins.
double runoffStoresDecayed(const App& a, const std::vector<std::vector<double>>& d, int t) {
  const std::size_t k = static_cast<std::size_t>(t);
  if (k >= d.size() || d[k].empty()) return 0.0;
  return overSubbasins(a, [&](std::size_t j) { return j < d[k].size() ? d[k][j] : 0.0; });
}
double soilRunoffDecayed(const App& a, int t, const Before&) {
  return runoffStoresDecayed(a, a.unsatZone->runoffDecayed, t);
}
double surfaceRunoffDecayed(const App& a, int t, const Before&) {
  return on(a.surfaceRouting) ? runoffStoresDecayed(a, a.surfaceRouting->runoffDecayed, t) : 0.0;
}
double glacierStoragesDecayed(const App& a, int t, const Before&) {
  return on(a.snow) ? runoffStoresDecayed(a, a.snow->glacierDecayed, t) : 0.0;
}
double reservoirDecayed(const App& a, int t, const Before&) {
  if (!on(a.routing)) return 0.0;
  double m3 = 0.0;
  forEachReservoir(a, [&](const SP_class& sp) {
    if (static_cast<std::size_t>(t) < sp.tracerDecayed.size())
      m3 += sp.tracerDecayed[static_cast<std::size_t>(t)];
  });
  return mmOverBasin(a, m3);
}

// Substance routing was left with where a flow gave up more water than it
// held (it had no water to carry it on), summed over the run.
double unheldSoFar(const App& a, int t) {
  double m3 = 0.0;
  for (std::size_t e = 1; e < a.routing->elements.size(); ++e) {
    const std::vector<double>& u = a.routing->elements[e]->tracerUnheld;
    if (static_cast<std::size_t>(t) < u.size()) m3 += u[static_cast<std::size_t>(t)];
  }
  return mmOverBasin(a, m3);
}
double tracerUnheld(const App& a, int t, const Before& before) {
  return unheldSoFar(a, t) - before.unheld[static_cast<std::size_t>(t)];
}

// River water the soils of the river cells took in, at the concentration
// their channel's record offered them at the start of the step.
double tracerSeepingIntoTheSoils(const App& a, int t, const Before& before) {
  const unsatzonmodellklasse& u = *a.unsatZone;
  if (u.riverInfiltration.empty() || before.riverConc.empty()) return 0.0;
  const FloatMatrix& links = poolGrid(a, "river_links");
  return overCells(a, [&](int r, int c) {
    const int link = static_cast<int>(links[r][c]);
    if (link < 1 || link > u.maxZoneCode) return 0.0;
    const int j = u.zoneCodeIndex[link];
    if (j < 1 || j > u.zoneCount) return 0.0;
    const double price = before.riverConc[static_cast<std::size_t>(j)][static_cast<std::size_t>(std::min(t, 9))];
    return static_cast<double>(u.riverInfiltration[r][c]) * price;
  });
}

const TracerFlux kTracerFluxTable[] = {
    {"onto the land with rain and irrigation", tracerOnTheLand, +1, false},
    {"of it with the irrigation water", tracerOfTheIrrigation, +1, true},
    {"of that from the wells of free aquifer cells", tracerOfTheWells, +1, true},
    {"taken from rivers and reservoirs by irrigation", tracerTakenFromRivers, -1, false, -1},
    {"taken from the baseflow by the wells", tracerTakenFromTheBaseflow, -1, false},
    {"left with the evaporated water", tracerEvaporated, -1, false},
    {"with external inflows", tracerOfExternalInflows, +1, false, +1},
    {"fed to channels from observations", tracerFedFromObservations, +1, false, +1},
    {"aquifer boundaries", aquiferBoundaryTracer, +1, false},
    {"taken back by the wells from the aquifer", aquiferWellsTracer, +1, false},
    {"taken by wells beyond what their cells held", aquiferWellsShort, +1, false},
    {"outlet", tracerAtOutlet, -1, false, -1},
    {"external abstractions", tracerAbstracted, -1, false, -1},
    {"decayed in the aquifer", aquiferDecayed, -1, false},
    {"left by aquifer cells that ran dry", aquiferDried, -1, false},
    {"decayed in the channels", channelDecayed, -1, false, -1},
    {"decayed in the snow covers", snowDecayed, -1, false},
    {"decayed in the interception storages", interceptionDecayed, -1, false},
    {"decayed in the surface water before the soils", siltingUpDecayed, -1, false},
    {"decayed in surface routing's water", surfaceRoutingDecayed, -1, false},
    {"decayed in the soils and the water below them", soilDecayed, -1, false},
    {"decayed in the reservoirs", reservoirDecayed, -1, false, -1},
    {"decayed in the unsaturated zone's travel-time zones and linear storages", soilRunoffDecayed, -1, false},
    {"decayed in surface routing's travel-time zones and linear storages", surfaceRunoffDecayed, -1, false},
    {"decayed in the glacier storages", glacierStoragesDecayed, -1, false},
    {"left in routing without water to carry it", tracerUnheld, -1, false, -1},
    {"runoff handed to routing", tracerToRouting, -1, true, +1},
    {"river water seeping into the soils", tracerSeepingIntoTheSoils, -1, true, -1},
    {"lake tracer from routing", lakeTracerFromRouting, +1, true, -1},
    {"out of the snow covers", tracerOutOfSnow, -1, true},
};

}  // namespace

const std::span<const TracerFlux> kTracerFluxes{kTracerFluxTable};

std::vector<double> storesOf(const App& a) {
  std::vector<double> v;
  for (const Store& s : kStores) v.push_back(s.water(a));
  return v;
}

Residuals residualsOf(const std::vector<double>& flux, const std::vector<double>& before,
                      const std::vector<double>& after) {
  Residuals r;
  double outside = 0.0;
  for (std::size_t i = 0; i < std::size(kFluxes); ++i) {
    (kFluxes[i].from == Side::Outside ? outside : r.of(kFluxes[i].from)) -= flux[i];
    (kFluxes[i].to == Side::Outside ? outside : r.of(kFluxes[i].to)) += flux[i];
  }
  for (std::size_t i = 0; i < std::size(kStores); ++i) r.of(kStores[i].side) -= after[i] - before[i];
  return r;
}

void checkTracerValues(const App& a, int step, TracerValues& v) {
  if (a.tracerCount < 1) return;
  // `where` names the place only for a bad value: the check runs for every cell, layer and step.
  const auto check = [&](double x, const auto& where) {
    const bool bad = !std::isfinite(x);
    if (!bad && !(x < -1e-9)) return;
    (bad ? v.nonFinite : v.negative) += 1;
    if (!bad) v.worst = std::min(v.worst, x);
    if (v.first.empty()) v.first = where() + " " + std::to_string(x) + " in step " + std::to_string(step);
  };
  const GridPool& pool = *a.gridPool;
  for (int i = 1; i < pool.size(); ++i) {
    const GridPoolEntry& e = pool[i];
    if (e.grid == nullptr || e.internalName.find("tracer") == std::string::npos) continue;
    forEachCell(a, [&](int r, int c) { check((*e.grid)[r][c], [&] { return e.internalName; }); });
  }
  const unsatzonmodellklasse& u = *a.unsatZone;
  for (int t = 1; t <= a.tracerCount; ++t) {
    const auto& S = u.soilTracers[static_cast<std::size_t>(t)].storage;
    forEachCell(a, [&](int r, int c) {
      for (int l = 0; l <= u.maxLayers; ++l) check(S[r][c][l], [l] { return "soil layer " + std::to_string(l); });
    });
  }
  const auto table = [&](const DischargeTable& q, int columns, const char* name) {
    for (int t = 1; t <= a.tracerCount; ++t)
      for (int j = 1; j <= columns; ++j)
        check(q[static_cast<std::size_t>(t)][static_cast<std::size_t>(j)], [&] {
          return std::string(name) + " (tracer " + std::to_string(t) + ", column " + std::to_string(j) + ")";
        });
  };
  const int N = u.zoneCount;
  table(u.Qg, N, "unsaturated zone's Qg");
  table(u.QDd, N, "unsaturated zone's QDd");
  table(u.QIi, N, "unsaturated zone's QIi");
  table(u.QBb, N, "unsaturated zone's QBb");
  if (on(a.surfaceRouting)) table(a.surfaceRouting->Qg, N, "surface routing's Qg");
  if (on(a.routing)) table(a.routing->routedTable, N, "routedTable");
}

TracerResidual tracerResidualOf(const std::vector<std::vector<double>>& flux,
                                const std::vector<std::vector<double>>& start,
                                const std::vector<std::vector<double>>& end, int t) {
  const std::size_t k = static_cast<std::size_t>(t);
  TracerResidual r;
  for (std::size_t i = 0; i < std::size(kTracerFluxes); ++i) {
    if (kTracerFluxes[i].within) continue;
    r.residual += kTracerFluxes[i].sign * flux[k][i];
    if (kTracerFluxes[i].sign > 0 && flux[k][i] > 0.0) r.input += flux[k][i];
  }
  for (std::size_t i = 0; i < std::size(kTracerFluxes); ++i) r.routing += kTracerFluxes[i].routingSign * flux[k][i];
  for (std::size_t i = 0; i < std::size(kTracerStores); ++i) {
    r.residual -= end[k][i] - start[k][i];
    if (kTracerStores[i].routing) r.routing -= end[k][i] - start[k][i];
  }
  return r;
}

std::vector<std::vector<double>> tracerStoresOf(const App& a) {
  std::vector<std::vector<double>> v(static_cast<std::size_t>(a.tracerCount) + 1);
  for (int t = 1; t <= a.tracerCount; ++t)
    for (const TracerStore& s : kTracerStores) v[static_cast<std::size_t>(t)].push_back(s.mass(a, t));
  return v;
}

void takeBefore(const App& a, Before& b) {
  b.stores = storesOf(a);
  b.tracerStores = tracerStoresOf(a);
  b.channelDecayed.assign(static_cast<std::size_t>(a.tracerCount) + 1, 0.0);
  for (int t = 1; t <= a.tracerCount; ++t) b.channelDecayed[static_cast<std::size_t>(t)] = channelDecayedSoFar(a, t);
  b.unheld.assign(static_cast<std::size_t>(a.tracerCount) + 1, 0.0);
  for (int t = 1; t <= a.tracerCount; ++t) b.unheld[static_cast<std::size_t>(t)] = unheldSoFar(a, t);
  b.riverConc.clear();
  if (const RiverflowRecord* rivers = a.unsatZone->GetRiverflowTable(); rivers != nullptr)
    for (int j = 0; j <= a.unsatZone->zoneCount; ++j) {
      std::array<double, 10> row{};
      for (std::size_t t = 0; t < row.size(); ++t) row[t] = rivers[j].flow_mm[t];
      b.riverConc.push_back(row);
    }
  const unsatzonmodellklasse& u = *a.unsatZone;
  b.solidSnow.assign(static_cast<std::size_t>(u.nrows + 1) * static_cast<std::size_t>(u.ncols + 1), 0.0f);
  b.baseflow.assign(b.solidSnow.size(), 0.0f);
  if (on(a.groundwater)) {
    const FloatMatrix& q = poolGrid(a, "baseflow");
    forEachCell(a, [&](int r, int c) { b.baseflow[cellIndex(a, r, c)] = q[r][c]; });
  }
  if (on(a.snow))
    forEachCell(a, [&](int r, int c) { b.solidSnow[cellIndex(a, r, c)] = a.snow->solid.grid[r][c]; });
}

}  // namespace tarnu::balance
