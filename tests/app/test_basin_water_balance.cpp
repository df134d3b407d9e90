// Water and tracer balance of the example basins, run by the real application.
// Water: precipitation + every inflow from outside = real evapotranspiration +
// outlet + every loss + the change of every store. Tracer: what reaches the
// land from above and flows in from outside = what leaves (outlet,
// abstractions, the aquifer's boundaries, decay) + the change of every store
// it sits in.
//
// The layouts: the example's own control file over its whole month, and over
// four wet days the example with snow, interception, silting-up, the
// unsaturated zone, surface routing and routing with a reservoir, an intern
// transfer, a constant inflow from outside and an abstraction out of the
// basin, and the full example, which adds glaciers, irrigation from wells and
// rivers, two aquifer layers with a fixed head and a tracer
// (TARNU_BALANCE_WHOLE_MONTH=1 runs these two over the month too); then a
// matrix of layouts a user sets up, each over the month (the end of the file).
//
// The application's step observer reads the fluxes after every step. Each
// store and each flux is one function returning mm over the basin (mass over
// the basin for a tracer, its cells weighted by their areas); the tables
// kStores and kFluxes list them with the side they belong to (land surface,
// groundwater, routing) or, for a flux, the sides it links, so that each side
// is balanced on its own too. The tracer is balanced over the whole basin.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/basin_water_balance.h"
#include "app/continued_month.h"
#include "app/daily_aquifer_layout.h"
#include "app/dry_wells_layout.h"
#include "app/lake_layout.h"
#include "app/modapuzr.h"
#include "app/nonsquare_layout.h"
#include "app/soil_options_layout.h"
#include "app/text_grid.h"
#include "app/runoff_example_setup.h"
#include "routing/abstraction.h"
#include "runoff/gwflow_cell.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;
using App = ModellApplication;

// ---- The basin ----

// Whether a module was built and switched on.
template <class M>
bool on(const std::unique_ptr<M>& m) {
  return m && m->active > 0;
}

// Calls f(r, c) for every model cell of the unsaturated zone's grids.
template <class F>
void forEachCell(const App& a, F&& f) {
  const unsatzonmodellklasse& u = *a.unsatZone;
  for (int r = 1; r <= u.nrows; ++r) {
    const ColumnRange range = u.validColumnRange[r];
    for (int c = std::max(range.first, 1); c <= range.last; ++c)
      if ((*u.zoneGrid)[r][c] != u.nodata) f(r, c);
  }
}

// Index of cell (r, c) in a copy of a grid's rows 0..nrows, columns 0..ncols.
std::size_t cellIndex(const App& a, int r, int c) {
  return static_cast<std::size_t>(r) * static_cast<std::size_t>(a.unsatZone->ncols + 1) + static_cast<std::size_t>(c);
}

const FloatMatrix& poolGrid(const App& a, const char* name) {
  const int i = a.gridPool->indexOf(name);
  if (i <= 0 || (*a.gridPool)[i].grid == nullptr) throw std::runtime_error(std::string("no grid ") + name);
  return *(*a.gridPool)[i].grid;
}

// Area of the basin in units of cellSize^2: "RelCellArea" holds each cell's
// (1 for square cells).
double totalWeight(const App& a) {
  const FloatMatrix& w = poolGrid(a, "RelCellArea");
  double n = 0.0;
  forEachCell(a, [&](int r, int c) { n += w[r][c]; });
  return n;
}

// Area of the basin [m2].
double basinArea(const App& a) {
  const double side = a.unsatZone->cellSize;
  return totalWeight(a) * side * side;
}

// Sum of f(r, c) over the model cells, each by its area, over the basin's area:
// a value in mm per cell in mm over the basin.
template <class F>
double overCells(const App& a, F&& f) {
  const FloatMatrix& w = poolGrid(a, "RelCellArea");
  double sum = 0.0, n = 0.0;
  forEachCell(a, [&](int r, int c) {
    sum += w[r][c] * f(r, c);
    n += w[r][c];
  });
  return sum / n;
}

// Mean of a grid over the model cells [mm when the grid holds mm].
double basinMean(const App& a, const FloatMatrix& g) {
  return overCells(a, [&](int r, int c) { return static_cast<double>(g[r][c]); });
}

// A volume [m3] in mm over the basin.
double mmOverBasin(const App& a, double cubicMetres) { return cubicMetres / basinArea(a) * 1000.0; }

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

// The three parts balanced on their own, and what lies beyond the basin.
enum class Side { Outside, Land, Groundwater, Routing };

// A module switched off holds no water (its grids are not even allocated).
double snowWater(const App& a) {
  return on(a.snow) ? basinMean(a, a.snow->solid.grid) + basinMean(a, a.snow->liquid.grid) : 0.0;
}

double interceptionWater(const App& a) { return on(a.interception) ? basinMean(a, a.interception->storage[0].grid) : 0.0; }

// The layers of the cell's own soil; test::columnWater reads maxLayers layers of
// every soil, beyond the arrays of a soil with fewer layers.
double soilWater(const App& a) {
  const unsatzonmodellklasse& u = *a.unsatZone;
  const FloatMatrix& types = poolGrid(a, "soil_types");
  return overCells(a, [&](int r, int c) {
    const SoilType& s = u.soilTable[static_cast<int>(types[r][c])];
    double sum = 0.0;
    for (int l = 1; l <= s.layerCount; ++l)
      sum += 1000.0 * static_cast<double>(u.theta[r][c][l]) * s.thickness[static_cast<std::size_t>(l)];
    return sum;
  });
}

// Layers of any column outside [theta_res, theta_sat] (by more than the float
// rounding of the state grid), and by how much the worst one was. The top
// layer may dry below theta_res: roots and the soil evaporation take it down to 0.
struct LayerBounds {
  long long outside = 0;
  double worst = 0.0;
  int worstLayer = 0;
};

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

// Calls f for every reservoir of routing.
template <class F>
void forEachReservoir(const App& a, F&& f) {
  for (std::size_t e = 1; e < a.routing->elements.size(); ++e)
    for (std::size_t s = 1; s < a.routing->elements[e]->reservoirs.size(); ++s) f(*a.routing->elements[e]->reservoirs[s]);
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

struct Store {
  const char* name;
  double (*water)(const App&);
  Side side;
};

const Store kStores[] = {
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

std::size_t storeIndex(const char* name) {
  for (std::size_t i = 0; i < std::size(kStores); ++i)
    if (std::string(kStores[i].name) == name) return i;
  throw std::runtime_error(std::string("no store ") + name);
}

// ---- Fluxes of one step [mm over the basin] ----

// What a flux needs of the step before: the solid snow and the stores at its end.
struct Before {
  std::vector<float> solidSnow;  // [cellIndex]
  std::vector<float> baseflow;   // [cellIndex] [m/s]
  std::vector<double> stores;
  std::vector<std::vector<double>> tracerStores;  // [tracer 1..T][kTracerStores]
  std::vector<double> channelDecayed;             // [tracer 0..T]: so far
  std::vector<double> unheld;                     // [tracer 0..T]: so far
  // [sub-basin 0..N][tracer 0..9] the concentrations the river records offer the soils
  std::vector<std::array<double, 10>> riverConc;
};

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

// "precipitation" holds the irrigation added to it.
double rain(const App& a, const Before&) { return basinMean(a, poolGrid(a, "precipitation")) - irrigation(a, 0); }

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

// Calls f(layer, r, c, padded index) for every model cell of every aquifer layer.
template <class F>
void forEachAquiferCell(const App& a, F&& f) {
  const gwflowclass& gw = *a.groundwater;
  for (int l = 1; l <= gw.layerCount; ++l)
    forEachCell(a, [&](int r, int c) { f(l, r, c, aquiferIndex(gw, r, c)); });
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

// A flux carries water from one side to another; Outside is beyond the basin.
struct Flux {
  const char* name;
  double (*amount)(const App&, const Before&);
  Side from, to;
};

const Flux kFluxes[] = {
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

double interceptionTracer(const App& a, int t) {
  if (!on(a.interception)) return 0.0;
  return gridMass(a, t, a.interception->tracerBlocks[static_cast<std::size_t>(t)].concStorGrid,
                  &a.interception->storage[0].grid);
}

// The surface water's tracer: silting-up's store, which surface routing shares,
// or surface routing's own without silting-up.
double surfaceTracer(const App& a, int t) {
  const std::size_t k = static_cast<std::size_t>(t);
  if (on(a.siltingUp))
    return gridMass(a, t, a.siltingUp->tracerBlocks[k].concStorGrid, a.siltingUp->surfaceStorage);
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

struct TracerStore {
  const char* name;
  double (*mass)(const App&, int);
  bool routing = false;  // a store of the routing (else of the land surface or the aquifer)
};

const TracerStore kTracerStores[] = {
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
  if (on(a.interception))
    m += gridMass(a, t, a.interception->tracerBlocks[k].concStorGrid, &a.interception->evaporation[0].grid);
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

// A tracer flux into the basin (+1) or out of it (-1); `within` marks a part
// of another flux, shown but not summed.
struct TracerFlux {
  const char* name;
  double (*mass)(const App&, int, const Before&);
  int sign;
  bool within;
  int routingSign = 0;  // how it enters the routing's own balance (+1 in, -1 out, 0 not)
};

const TracerFlux kTracerFluxes[] = {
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

// ---- The run ----

std::string routingSection(const std::string& control) {
  const std::size_t from = control.find("[routing_model]");
  const std::size_t to = control.find("end of the routing descriptions\n", from);
  std::string s = control.substr(from, to - from);
  test::replaceOnce(s, "TG 1 (AE = 20.57, AErel = 1.0)",
                    "TG 1 (AE = 20.57, AErel = 1.0) AL 1 (mode = intern 0 0.2 1000 mm)");
  test::replaceOnce(s, "L = 1100, AE = 20.57)",
                    "L = 1100, AE = 20.57)\n        ZL 1 (mode = intern , kh = 2, kv = 4, bm = 8, bf = 30, tm = 1.2, "
                    "mm = 30, mf = 20, I = 0.002, L = 5000, AE = 50)");
  test::replaceOnce(s, "L = 5500, AE = 166.50)",
                    "L = 5500, AE = 166.50)\n        ZL 2 (mode = constant 0.5 , kh = 2, kv = 4, bm = 8, bf = 30, "
                    "tm = 1.2, mm = 30, mf = 20, I = 0.002, L = 5000, AE = 50)");
  test::replaceOnce(s, "TG 3 (AE = 19.67, AErel = 1.0)",
                    "TG 3 (AE = 19.67, AErel = 1.0) SP 3 (file = out/reservoir_3.txt V0 = 200000 C0 = 0)");
  s += "        AL 2 (mode = extern out/abstraction_2.txt 0 0.1 1000 mm)\n";
  s += "end of the routing descriptions\n\n"
       "[abstraction_rule_reservoir_3]\n3 120 243 365\n0 0 0 0\n100000 1 0.5 1\n2000000 20 10 20\n\n";
  return s;
}

std::vector<double> storesOf(const App& a) {
  std::vector<double> v;
  for (const Store& s : kStores) v.push_back(s.water(a));
  return v;
}

// Residuals of each side [mm]: inflows - outflows - change of storage.
struct Residuals {
  double land = 0.0, groundwater = 0.0, routing = 0.0;
  double total() const { return land + groundwater + routing; }
  double& of(Side s) { return s == Side::Land ? land : s == Side::Groundwater ? groundwater : routing; }
};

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

// Writes a grid with the header of grid `from` and the value f(value, column
// from 0) for every cell that is not nodata.
template <class F>
void writeDerivedGrid(const std::string& from, const std::string& to, F&& f) {
  std::istringstream in(test::readFile(from));
  std::ostringstream out;
  std::string line;
  for (int k = 0; k < 6 && std::getline(in, line); ++k) out << line << "\n";
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string v;
    int c = 0;
    while (row >> v) {
      out << (c > 0 ? " " : "") << (v == "-9999" ? v : f(std::stod(v), c));
      ++c;
    }
    out << "\n";
  }
  test::writeFile(to, out.str());
}

// Negative (below -1e-9, float rounding around 0) and non-finite values of the
// tracer tables: every tracer grid of the pool, the soils' layered tracer
// stores, the runoff tables and routing's tables.
struct TracerValues {
  long long negative = 0, nonFinite = 0;
  double worst = 0.0;
  std::string first;  // where the first bad value was seen
};

void checkTracerValues(const App& a, int step, TracerValues& v) {
  if (a.tracerCount < 1) return;
  const auto check = [&](double x, const std::string& where) {
    const bool bad = !std::isfinite(x);
    if (!bad && !(x < -1e-9)) return;
    (bad ? v.nonFinite : v.negative) += 1;
    if (!bad) v.worst = std::min(v.worst, x);
    if (v.first.empty()) v.first = where + " " + std::to_string(x) + " in step " + std::to_string(step);
  };
  const GridPool& pool = *a.gridPool;
  for (int i = 1; i < pool.size(); ++i) {
    const GridPoolEntry& e = pool[i];
    if (e.grid == nullptr || e.internalName.find("tracer") == std::string::npos) continue;
    forEachCell(a, [&](int r, int c) { check((*e.grid)[r][c], e.internalName); });
  }
  const unsatzonmodellklasse& u = *a.unsatZone;
  for (int t = 1; t <= a.tracerCount; ++t) {
    const auto& S = u.soilTracers[static_cast<std::size_t>(t)].storage;
    forEachCell(a, [&](int r, int c) {
      for (int l = 0; l <= u.maxLayers; ++l) check(S[r][c][l], "soil layer " + std::to_string(l));
    });
  }
  const auto table = [&](const DischargeTable& q, int columns, const char* name) {
    for (int t = 1; t <= a.tracerCount; ++t)
      for (int j = 1; j <= columns; ++j)
        check(q[static_cast<std::size_t>(t)][static_cast<std::size_t>(j)],
              std::string(name) + " (tracer " + std::to_string(t) + ", column " + std::to_string(j) + ")");
  };
  const int N = u.zoneCount;
  table(u.Qg, N, "unsaturated zone's Qg");
  table(u.QDd, N, "unsaturated zone's QDd");
  table(u.QIi, N, "unsaturated zone's QIi");
  table(u.QBb, N, "unsaturated zone's QBb");
  if (on(a.surfaceRouting)) table(a.surfaceRouting->Qg, N, "surface routing's Qg");
  if (on(a.routing)) table(a.routing->routedTable, N, "routedTable");
}

// Beside the balance: the top aquifer layer as its solver holds it, and the soils' saturated layers.
struct TracerViews {
  double solverStart = 0.0, solverEnd = 0.0, saturatedStart = 0.0, saturatedEnd = 0.0;
};

// Residual of tracer t [mass over the basin]: what came in less what left less
// the change of its stores; and what came in.
struct TracerResidual {
  double residual = 0.0, input = 0.0;
  double routing = 0.0;  // of the residual, the routing's: from the runoff handed to it on
};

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

struct Totals {
  std::vector<double> flux = std::vector<double>(std::size(kFluxes), 0.0);
  std::vector<double> storeStart, storeEnd;
  int steps = 0;
  Residuals worstStep;
  int worstLandStep = 0, worstGroundwaterStep = 0, worstRoutingStep = 0;
  LayerBounds layers;  // over every cell and step
  // Per tracer 1..T (row 0 unused): the fluxes in the order of kTracerFluxes and the stores'.
  std::vector<std::vector<double>> tracerFlux, tracerStart, tracerEnd;
  TracerValues tracerValues;  // over every tracer table and step
  // The tracers' residuals up to the last step with no bad value, and that step.
  std::vector<TracerResidual> tracerClean;
  int tracerCleanSteps = 0;
  std::vector<TracerViews> tracerViews;  // per tracer 1..T
  std::vector<std::vector<double>> stepFlux;  // every step's fluxes, in the order of kFluxes
  // Per tracer 1..T: what the stores' mass implies to decay, each step's mean
  // mass of all stores times 1 - the step's factor.
  std::vector<double> impliedDecay;
  std::vector<std::vector<double>> impliedStoreDecay;  // the same per store, in the order of kTracerStores

  const double& fluxOf(const char* name) const {
    for (std::size_t i = 0; i < std::size(kFluxes); ++i)
      if (std::string(kFluxes[i].name) == name) return flux[i];
    throw std::runtime_error(std::string("no flux ") + name);
  }
  // Mean step of a flux, weighted by its amount [steps from the first, counted from 1].
  double centroidOf(const char* name) const {
    const std::size_t i = static_cast<std::size_t>(&fluxOf(name) - flux.data());
    double sum = 0.0, weighted = 0.0;
    for (std::size_t s = 0; s < stepFlux.size(); ++s) {
      sum += stepFlux[s][i];
      weighted += static_cast<double>(s + 1) * stepFlux[s][i];
    }
    return weighted / sum;
  }
  double changeOf(const char* name) const { return storeEnd[storeIndex(name)] - storeStart[storeIndex(name)]; }
};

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

// Runs the application to its end with the balance of every step, and of the run.
Totals runWithBalance(App& app, const std::ostringstream& out) {
  Totals t;
  Before before;
  takeBefore(app, before);
  t.storeStart = before.stores;
  t.tracerStart = before.tracerStores;
  t.tracerFlux.assign(t.tracerStart.size(), std::vector<double>(std::size(kTracerFluxes), 0.0));
  t.tracerViews.assign(t.tracerStart.size(), TracerViews{});
  t.impliedDecay.assign(t.tracerStart.size(), 0.0);
  t.impliedStoreDecay.assign(t.tracerStart.size(), std::vector<double>(std::size(kTracerStores), 0.0));
  for (int k = 1; k <= app.tracerCount; ++k) {
    t.tracerViews[static_cast<std::size_t>(k)].solverStart = topLayerAsTheSolverHoldsIt(app, k);
    t.tracerViews[static_cast<std::size_t>(k)].saturatedStart = saturatedSoilTracer(app, k);
  }
  const auto worse = [](double now, double& worst, int& at, int step) {
    if (std::fabs(now) > std::fabs(worst)) worst = now, at = step;
  };
  app.stepObserver = [&] {
    std::vector<double> step(std::size(kFluxes));
    for (std::size_t i = 0; i < std::size(kFluxes); ++i) step[i] = kFluxes[i].amount(app, before);
    for (int k = 1; k <= app.tracerCount; ++k)
      for (std::size_t i = 0; i < std::size(kTracerFluxes); ++i)
        t.tracerFlux[static_cast<std::size_t>(k)][i] += kTracerFluxes[i].mass(app, k, before);
    for (std::size_t i = 0; i < std::size(kFluxes); ++i) t.flux[i] += step[i];
    t.stepFlux.push_back(step);
    const std::vector<double> storesBefore = before.stores;
    const std::vector<std::vector<double>> tracersBefore = before.tracerStores;
    takeBefore(app, before);
    for (int k = 1; k <= app.tracerCount; ++k) {
      const std::size_t u = static_cast<std::size_t>(k);
      if (app.tracers[k].radioactive == 0) continue;
      const double lost = 1.0 - decayFactorForStep(app.tracers[k].halfTime, app.unsatZone->timeInterval);
      for (std::size_t i = 0; i < tracersBefore[u].size(); ++i) {
        const double implied = 0.5 * (tracersBefore[u][i] + before.tracerStores[u][i]) * lost;
        t.impliedDecay[u] += implied;
        t.impliedStoreDecay[u][i] += implied;
      }
    }
    const Residuals r = residualsOf(step, storesBefore, before.stores);
    ++t.steps;
    worse(r.land, t.worstStep.land, t.worstLandStep, t.steps);
    worse(r.groundwater, t.worstStep.groundwater, t.worstGroundwaterStep, t.steps);
    worse(r.routing, t.worstStep.routing, t.worstRoutingStep, t.steps);
    checkLayerBounds(app, t.layers);
    checkTracerValues(app, t.steps, t.tracerValues);
    if (t.tracerValues.first.empty() && app.tracerCount > 0) {
      t.tracerClean.clear();
      for (int k = 1; k <= app.tracerCount; ++k)
        t.tracerClean.push_back(tracerResidualOf(t.tracerFlux, t.tracerStart, before.tracerStores, k));
      t.tracerCleanSteps = t.steps;
    }
  };
  const int code = test::thrownCode([&] {
    if (app.run() != 0) throw std::runtime_error("the run failed");
  });
  if (code != 0) throw std::runtime_error("the run stopped with " + std::to_string(code) + ":\n" + out.str());
  t.storeEnd = storesOf(app);
  t.tracerEnd = tracerStoresOf(app);
  for (int k = 1; k <= app.tracerCount; ++k) {
    t.tracerViews[static_cast<std::size_t>(k)].solverEnd = topLayerAsTheSolverHoldsIt(app, k);
    t.tracerViews[static_cast<std::size_t>(k)].saturatedEnd = saturatedSoilTracer(app, k);
  }
  return t;
}

void report(const Totals& t, const Residuals& r) {
  std::printf("basin water balance over %d steps [mm over the basin], + into the basin\n", t.steps);
  for (std::size_t i = 0; i < std::size(kFluxes); ++i) {
    const bool in = kFluxes[i].from == Side::Outside, out = kFluxes[i].to == Side::Outside;
    std::printf("  %-44s %+12.6f%s\n", kFluxes[i].name, out ? -t.flux[i] : t.flux[i],
                in || out ? "" : "   (within the basin)");
  }
  for (std::size_t i = 0; i < std::size(kStores); ++i)
    std::printf("  change of %-34s %+12.6f   (%.6f -> %.6f)\n", kStores[i].name, -(t.storeEnd[i] - t.storeStart[i]),
                t.storeStart[i], t.storeEnd[i]);
  std::printf("  %-44s %+12.6f\n  %-44s %+12.6f\n  %-44s %+12.6f\n  %-44s %+12.6f\n", "residual of the land surface",
              r.land, "residual of the groundwater", r.groundwater, "residual of the routing", r.routing, "residual",
              r.total());
  std::printf("  largest step residuals: land %+.6f (step %d), groundwater %+.6f (step %d), routing %+.6f (step %d)\n",
              t.worstStep.land, t.worstLandStep, t.worstStep.groundwater, t.worstGroundwaterStep, t.worstStep.routing,
              t.worstRoutingStep);
  for (std::size_t i = 0; i < std::size(kFluxes); ++i)
    ::testing::Test::RecordProperty(kFluxes[i].name, std::to_string(t.flux[i]));
  for (std::size_t i = 0; i < std::size(kStores); ++i)
    ::testing::Test::RecordProperty(std::string("change of ") + kStores[i].name,
                                    std::to_string(t.storeEnd[i] - t.storeStart[i]));
}


TracerResidual tracerResidualOf(const Totals& tot, int t) {
  return tracerResidualOf(tot.tracerFlux, tot.tracerStart, tot.tracerEnd, t);
}

void reportTracers(const App& a, const Totals& t) {
  for (int k = 1; k <= a.tracerCount; ++k) {
    const std::size_t u = static_cast<std::size_t>(k);
    std::printf("tracer %d (%s) over %d steps [concentration times mm over the basin], + into the basin\n", k,
                a.tracers[k].name.c_str(), t.steps);
    for (std::size_t i = 0; i < std::size(kTracerFluxes); ++i)
      std::printf("  %-52s %+14.6g%s\n", kTracerFluxes[i].name, kTracerFluxes[i].sign * t.tracerFlux[u][i],
                  kTracerFluxes[i].within ? "   (part of the line above)" : "");
    for (std::size_t i = 0; i < std::size(kTracerStores); ++i)
      std::printf("  change of %-42s %+14.6g   (%.6g -> %.6g)\n", kTracerStores[i].name,
                  -(t.tracerEnd[u][i] - t.tracerStart[u][i]), t.tracerStart[u][i], t.tracerEnd[u][i]);
    const TracerResidual r = tracerResidualOf(t, k);
    std::printf("  %-52s %+14.6g   (%.3g of the input)\n", "residual", r.residual,
                r.input > 0.0 ? r.residual / r.input : 0.0);
    std::printf("  %-52s %+14.6g\n  %-52s %+14.6g\n", "of it the land surface's and the aquifer's",
                r.residual - r.routing, "of it the routing's", r.routing);
    if (t.tracerCleanSteps < t.steps && u <= t.tracerClean.size()) {
      const TracerResidual& c = t.tracerClean[u - 1];
      std::printf("  residual up to step %d, the last with no bad value: %+.6g   (%.3g of the input so far)\n",
                  t.tracerCleanSteps, c.residual, c.input > 0.0 ? c.residual / c.input : 0.0);
    }
    if (on(a.groundwater)) {
      const TracerViews& v = t.tracerViews[u];
      std::printf("  beside it: the top aquifer layer as its solver holds it %.6g -> %.6g, the soils' saturated "
                  "layers %.6g -> %.6g\n", v.solverStart, v.solverEnd, v.saturatedStart, v.saturatedEnd);
    }
  }
  if (a.tracerCount > 0)
    std::printf("  negative tracer values: %lld (lowest %g), not finite: %lld%s%s\n", t.tracerValues.negative,
                t.tracerValues.worst, t.tracerValues.nonFinite, t.tracerValues.first.empty() ? "" : "; first: ",
                t.tracerValues.first.c_str());
}

// Builds the application of `control` in the current folder.
std::unique_ptr<App> build(const char* control, std::ostringstream& out) {
  char arg0[] = "tarnuvcz";
  std::string name = control;
  char* argv[] = {arg0, name.data(), nullptr};
  std::unique_ptr<App> built;
  const int code = test::thrownCode([&] { built = std::make_unique<App>(out, 2, argv, 1); });
  if (code != 0) throw std::runtime_error("construction failed with " + std::to_string(code) + ":\n" + out.str());
  return built;
}

// The routed discharges of a qgko.sta table: its rows of numbers after the date.
std::vector<std::vector<double>> routedRows(const std::string& file) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(test::readFile(file));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    int y = 0, m = 0, d = 0, h = 0;
    if (!(row >> y >> m >> d >> h) || y < 1000) continue;
    std::vector<double> values;
    for (double v = 0.0; row >> v;) values.push_back(v);
    rows.push_back(values);
  }
  return rows;
}

// A balanced run of one of the examples.
struct BalancedRun {
  Totals t;
  Residuals r;
  double rain = 0.0;
  std::vector<TracerResidual> tracers;  // 1..T in order
  std::vector<std::string> tracerNames;
  std::vector<std::vector<double>> routed;  // the run's qgko.sta of the full example, when it writes one
  // The tracer tables the run wrote (title "tracer concentration"): their
  // count, the fewest rows of any, and the values that are no number or below 0.
  int tracerTables = 0;
  std::size_t fewestTracerRows = 0;
  int badTracerTableValues = 0;
  std::string firstBadTracerRow;
};

// Reads every tracer table of `folder` into b.
void readTracerTables(const fs::path& folder, BalancedRun& b) {
  if (!fs::exists(folder)) return;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    if (e.path().extension() != ".sta") continue;
    std::ifstream in(e.path());
    std::string columns, title, line;
    std::getline(in, columns);
    std::getline(in, title);
    if (title.rfind("tracer concentration", 0) != 0) continue;
    std::getline(in, line);  // the area fractions
    std::size_t rows = 0;
    while (std::getline(in, line)) {
      ++rows;
      std::istringstream words(line);
      std::string word;
      for (int k = 0; words >> word; ++k) {
        if (k < 4) continue;  // the date
        char* end = nullptr;
        const double v = std::strtod(word.c_str(), &end);
        if (*end == '\0' && std::isfinite(v) && v >= 0.0) continue;
        if (b.badTracerTableValues++ == 0) b.firstBadTracerRow = e.path().filename().string() + ": " + line;
      }
    }
    b.fewestTracerRows = b.tracerTables++ == 0 ? rows : std::min(b.fewestTracerRows, rows);
  }
}

// Runs the control file `name` of the folder `dir` as it stands with the
// balance, after `check` of the built application.
BalancedRun runBalancedIn(const test::ScratchDir& dir, const char* name, const std::function<void(const App&)>& check) {
  test::InFolder here(dir.path());
  std::ostringstream out;
  std::unique_ptr<App> app = build(name, out);
  check(*app);
  if (::testing::Test::HasFatalFailure()) throw std::runtime_error("the application lacks a part the run needs");
  BalancedRun b;
  b.t = runWithBalance(*app, out);
  b.r = residualsOf(b.t.flux, b.t.storeStart, b.t.storeEnd);
  report(b.t, b.r);
  reportTracers(*app, b.t);
  for (int k = 1; k <= app->tracerCount; ++k) {
    b.tracers.push_back(tracerResidualOf(b.t, k));
    b.tracerNames.push_back(app->tracers[k].name);
  }
  app->ClearMemory();
  if (fs::exists(dir.file("out_full/qgko.sta"))) b.routed = routedRows(dir.file("out_full/qgko.sta"));
  readTracerTables(dir.file("out_full"), b);
  b.rain = b.t.fluxOf("precipitation");
  return b;
}

// Copies the examples, lets `edit` change the control file `name` (its text and
// the scratch folder), checks the built application and runs it with the balance.
BalancedRun runBalanced(const char* scratch, const char* name,
                        const std::function<void(std::string&, const test::ScratchDir&)>& edit,
                        const std::function<void(const App&)>& check) {
  test::ScratchDir dir(scratch);
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  std::string control = test::readFile(dir.file(name));
  edit(control, dir);
  test::writeFile(dir.file(name), control);
  return runBalancedIn(dir, name, check);
}

// The run as the other test files see it.
BasinBalance summaryOf(const BalancedRun& run) {
  BasinBalance b;
  b.steps = run.t.steps;
  for (std::size_t i = 0; i < std::size(kFluxes); ++i) b.fluxes.emplace_back(kFluxes[i].name, run.t.flux[i]);
  for (std::size_t i = 0; i < std::size(kStores); ++i)
    b.storeChanges.emplace_back(kStores[i].name, run.t.storeEnd[i] - run.t.storeStart[i]);
  b.land = run.r.land;
  b.groundwater = run.r.groundwater;
  b.routing = run.r.routing;
  b.layersOutside = run.t.layers.outside;
  b.worstExcess = run.t.layers.worst;
  b.worstLayer = run.t.layers.worstLayer;
  return b;
}

// The water as expectBasinCloses holds it; no tracer table holds a negative
// value or one that is not a number in any step, and every tracer's mass
// closes within 1e-6 of what came in.
// `precipitation`: the water the tolerance is a share of, when not the run's
// own (a layout run in parts holds to the precipitation of the whole).
// `notHeld`: tracers (by name) whose books the harness does not keep whole for
// the layout yet; their residuals are printed, not held.
void expectCloses(const BalancedRun& b, double precipitation = 0.0, const std::vector<std::string>& notHeld = {}) {
  expectBasinCloses(summaryOf(b), precipitation);
  EXPECT_EQ(b.t.tracerValues.negative, 0) << b.t.tracerValues.first;
  EXPECT_EQ(b.t.tracerValues.nonFinite, 0) << b.t.tracerValues.first;
  EXPECT_EQ(b.badTracerTableValues, 0) << b.firstBadTracerRow;
  for (std::size_t k = 0; k < b.tracers.size(); ++k) {
    const TracerResidual& r = b.tracers[k];
    if (std::find(notHeld.begin(), notHeld.end(), b.tracerNames[k]) != notHeld.end()) {
      std::printf("  tracer %s not held here: residual %+.6g (%.3g of its input)\n", b.tracerNames[k].c_str(),
                  r.residual, r.input > 0.0 ? r.residual / r.input : 0.0);
      continue;
    }
    EXPECT_NEAR(r.residual, 0.0, 1e-6 * r.input) << "tracer " << b.tracerNames[k];
  }
}

// Travel times of 0 to 3 hours across the columns: zones of up to three steps.
void writeTravelTimes(const test::ScratchDir& dir) {
  writeDerivedGrid(dir.file("grids/zones.asc"), dir.file("grids/times.asc"),
                   [](double, int c) { return std::to_string(3600 * (c % 4)); });
}

}  // namespace

// The examples run May. The balances with the costly runoff modules keep to
// the wet spell of 6 to 9 May, unless TARNU_BALANCE_WHOLE_MONTH=1 asks for
// the whole month (some minutes each). Returns the steps the run will make.
int wetSpellOrWholeMonth(std::string& control) {
  const char* whole = std::getenv("TARNU_BALANCE_WHOLE_MONTH");
  if (whole != nullptr && std::string(whole) == "1") return 31 * 24;
  test::replaceOnce(control, "1       start day", "6       start day");
  test::replaceOnce(control, "31      end day", "9       end day");
  return 4 * 24;
}

namespace {

// The example as it stands (snow, interception, the soil, routing) over its
// whole run, with a reservoir, an intern transfer, an inflow and an abstraction
// added to its routing: wet and dry spells, snow on the ridges and its melt, the
// flood plains reached in the storms. The soil forms the runoff itself, through
// travel times of 0 to 3 hours across the columns.
TEST(BasinWaterBalance, ExampleOverItsWholeMonth_Closes) {
  const auto edit = [](std::string& control, const test::ScratchDir& dir) {
    writeTravelTimes(dir);
    test::replaceOnce(control, "[standard_grids]\n3\n", "[standard_grids]\n4\n$grids//times.asc     flow_times 1\n");
    test::replaceSection(control, "[routing_model]", routingSection(control));
  };
  const BalancedRun b = runBalanced("basin_balance_month", "basin.cntrl", edit, [](const App& app) {
    ASSERT_TRUE(app.unsatZone && app.routing && app.snow && app.interception);
    ASSERT_EQ(app.routing->reservoirCount, 1);
  });
  const Totals& t = b.t;
  const double rain = b.rain;
  EXPECT_EQ(t.steps, 31 * 24);
  EXPECT_GT(rain, 100.0);
  EXPECT_GT(t.fluxOf("real evapotranspiration"), 10.0);
  EXPECT_GT(t.fluxOf("outlet"), 10.0);
  EXPECT_GT(t.fluxOf("external abstractions"), 1.0);
  EXPECT_NEAR(t.fluxOf("external inflows"), 0.5 * 744 * 3600 / 269.06e6 * 1000.0, 1e-3);
  EXPECT_GT(t.changeOf("unsaturated-zone travel-time zones"), 0.0);  // the last hours' runoff
  EXPECT_GT(t.changeOf("unsaturated-zone linear storages"), 0.01);
  expectCloses(b);
}

// Rewrites the example's hourly station and regression tables as daily ones,
// stamped at the end of each day: sums for precipitation and global radiation,
// means for the other variables and for the regression parameters.
void writeDailyTables(const test::ScratchDir& dir) {
  for (const auto& entry : fs::directory_iterator(dir.file("meteo"))) {
    const std::string name = entry.path().filename().string();
    const bool sums = name == "precipitation.txt" || name == "global_radiation.txt";
    std::istringstream in(test::readFile(entry.path().string()));
    std::ostringstream out;
    std::string line, day;
    std::vector<double> total;
    int hours = 0;
    const auto flush = [&] {
      if (hours == 0) return;
      out << day << " 24";
      for (double v : total) out << " " << (sums ? v : v / hours);
      out << "\n";
      total.clear();
      hours = 0;
    };
    while (std::getline(in, line)) {
      std::istringstream row(line);
      int y = 0, m = 0, d = 0, h = 0;
      if (!(row >> y >> m >> d >> h)) {  // a header line
        out << line << "\n";
        continue;
      }
      const std::string date = std::to_string(y) + " " + std::to_string(m) + " " + std::to_string(d);
      if (date != day) flush();
      day = date;
      std::vector<double> values;
      for (double v = 0.0; row >> v;) values.push_back(v);
      if (total.empty()) total.assign(values.size(), 0.0);
      for (std::size_t i = 0; i < values.size(); ++i) total[i] += values[i];
      ++hours;
    }
    flush();
    test::writeFile(entry.path().string(), out.str());
  }
}

// The example of the whole-month balance in daily steps: every module at 1440
// minutes, the routing in one sub-interval of the step. Its channels carry the
// water in an hour or two: the outlet follows the sub-basins' runoff by a
// fraction of a day, neither at once nor days later.
TEST(BasinWaterBalance, DailyExampleOverItsWholeMonth_ClosesAndDelaysInItsChannels) {
  const auto edit = [](std::string& control, const test::ScratchDir& dir) {
    writeDailyTables(dir);
    writeTravelTimes(dir);
    test::replaceOnce(control, "$set $hourly  = 60", "$set $hourly  = 1440");
    test::replaceOnce(control, "1       start hour", "24      start hour");
    test::replaceOnce(control, "[standard_grids]\n3\n", "[standard_grids]\n4\n$grids//times.asc     flow_times 1\n");
    test::replaceSection(control, "[routing_model]", routingSection(control));
    test::replaceOnce(control, "1 2000 20 4 ", "1 2000 20 1 ");
  };
  const BalancedRun b = runBalanced("basin_balance_daily", "basin.cntrl", edit, [](const App& app) {
    ASSERT_TRUE(app.unsatZone && app.routing && app.snow && app.interception);
    ASSERT_EQ(app.routing->timeInterval, 1440.0f);
    ASSERT_EQ(app.routing->timeSubIntervals, 1);
  });
  const Totals& t = b.t;
  EXPECT_EQ(t.steps, 31);
  EXPECT_GT(b.rain, 100.0);
  EXPECT_GT(t.fluxOf("outlet"), 10.0);
  EXPECT_GT(t.fluxOf("external abstractions"), 1.0);
  EXPECT_NEAR(t.fluxOf("external inflows"), 0.5 * 744 * 3600 / 269.06e6 * 1000.0, 1e-3);
  const double lag = t.centroidOf("outlet") - t.centroidOf("runoff handed to routing");  // [d]
  std::printf("  centroid of the outlet after that of the runoff handed to routing: %.4f d\n", lag);
  EXPECT_GT(lag, 0.005);
  EXPECT_LT(lag, 0.3);  // storages that held each step's water for days gave 0.64 d
  // Translations of an hour or two stay in the queues over the end of a day.
  EXPECT_GT(t.storeEnd[storeIndex("channel queues")], 0.01);
  expectCloses(b);
}

// The example with the runoff modules, rivers over a third of the cells and
// travel times of up to three hours, over the wet spell.
TEST(BasinWaterBalance, ExampleOverFourWetDays_Closes) {
  int steps = 0;
  const auto edit = [&steps](std::string& control, const test::ScratchDir& dir) {
    steps = wetSpellOrWholeMonth(control);
    test::switchOnRunoffModules(control);
    // Every third column of the basin is river (1 m deep and wide): water runs
    // over the cells between them, and some of it across sub-basin borders.
    writeDerivedGrid(dir.file("grids/zones.asc"), dir.file("grids/rivers.asc"),
                     [](double, int c) { return std::string(c % 3 == 0 ? "1" : "0"); });
    writeTravelTimes(dir);
    test::replaceOnce(control, "$grids//zones.asc     river_depth 1\n$grids//zones.asc     river_width 1\n",
                      "$grids//rivers.asc    river_depth 1\n$grids//rivers.asc    river_width 1\n");
    test::replaceOnce(control, "$grids//dem.asc       flow_times 1\n", "$grids//times.asc     flow_times 1\n");
    test::replaceSection(control, "[routing_model]", routingSection(control));
  };
  const BalancedRun b = runBalanced("basin_balance", "basin.cntrl", edit, [](const App& app) {
    ASSERT_TRUE(app.unsatZone && app.surfaceRouting && app.siltingUp && app.routing && app.snow && app.interception);
    ASSERT_EQ(app.routing->reservoirCount, 1);
    ASSERT_EQ(app.routing->abstractionCount, 2);
  });
  const Totals& t = b.t;
  const double rain = b.rain;
  EXPECT_EQ(t.steps, steps);
  // Every part carried water: rain, the outlet, the abstraction, the reservoir.
  EXPECT_GT(rain, 50.0);
  EXPECT_GT(t.fluxOf("outlet"), 10.0);
  EXPECT_GT(t.fluxOf("external abstractions"), 1.0);
  // 0.5 m3/s over every hour.
  EXPECT_NEAR(t.fluxOf("external inflows"), 0.5 * steps * 3600 / 269.06e6 * 1000.0, 1e-4 * steps / 96);
  EXPECT_GT(t.changeOf("reservoirs"), 0.5);
  // Water crosses sub-basin borders over the cells but never leaves the model area:
  // a cell sends only to model cells around it.
  EXPECT_EQ(t.fluxOf("surface water lost off the grid"), 0.0);
  if (steps == 4 * 24) {
    // At the end of the spell snow lies on the ridges and the storm's runoff is on its way.
    EXPECT_GT(t.changeOf("snow"), 10.0);
    EXPECT_GT(t.changeOf("surface-routing zones"), 0.01);
  }
  expectCloses(b);
}

// The full example: glaciers, irrigation from rivers and wells, two aquifer
// layers with a fixed head at the outlet, a reservoir and an abstraction.
TEST(BasinWaterBalance, FullExampleOverFourWetDays_Closes) {
  int steps = 0;
  const auto edit = [&steps](std::string& control, const test::ScratchDir&) {
    steps = wetSpellOrWholeMonth(control);
    // The sprinklers' event of 10 May moves into the four days, and the wells,
    // which keep the soil moist, have one of their own in them: the soil is wet.
    test::replaceOnce(control, "5 10 24", "5 7 24");
    test::replaceOnce(control, "2 wells 3 1 0 0", "2 wells 1 1 0 0 1  5 8 24");
  };
  const BalancedRun b = runBalanced("full_basin_balance", "full_basin.cntrl", edit, [](const App& app) {
    ASSERT_TRUE(app.unsatZone && app.surfaceRouting && app.siltingUp && app.routing && app.snow &&
                app.interception && app.irrigation && app.groundwater);
  });
  const Totals& t = b.t;
  const double rain = b.rain;
  EXPECT_EQ(t.steps, steps);
  EXPECT_GT(rain, 20.0);
  EXPECT_GT(t.fluxOf("ice and firn melt"), 0.0);
  EXPECT_GT(t.fluxOf("irrigation from rivers and reservoirs"), 0.0);
  // The wells pump the top layer of their cells, which holds what they ask: nothing comes from outside.
  EXPECT_GT(t.fluxOf("irrigation pumped from the aquifer"), 0.1);
  EXPECT_NEAR(t.fluxOf("irrigation pumped from wells"), 0.0, 1e-9);
  EXPECT_GT(std::fabs(t.changeOf("aquifer below the top layer")), 0.0);
  EXPECT_GT(std::fabs(t.fluxOf("out through the fixed heads")), 0.0);
  // The aquifer carries water from the slopes down to the valleys, whose soils
  // take it in; the slopes' soils cannot give all of it, and their top layer
  // lacks what they kept.
  EXPECT_LT(t.fluxOf("baseflow the soils gave the aquifer"), 0.0);
  EXPECT_LT(t.changeOf("top layer below the soils"), -1e-4 * rain);
  expectCloses(b);
}

// The full example's control text without the aquifer, and its wells without
// an event (without the aquifer they would draw on the soils' baseflow).
void switchOffTheAquiferAndTheWells(std::string& control) {
  test::replaceOnce(control, "[groundwater_flow]\n1       active", "[groundwater_flow]\n0       active");
  test::replaceOnce(control, "2 wells 3 1 0 0", "2 wells 1 1 0 0 0");
}

// The full example without the aquifer and its wells (which would draw then
// on the soils' baseflow) over the first two wet days: the tracer's way over
// the glaciers, the soils, surface routing and routing closes. The rain on the
// glacier cells leaves with the runoff of their storages. The sprinklers'
// event of 10 May moves to 7 May: routing takes their river and reservoir
// water back at the concentrations irrigation gave it, a step after it
// offered them (at the step's own it left 1.6e-5 of the input here).
TEST(BasinWaterBalance, FullExampleWithoutTheAquiferOverTwoWetDays_TracerCloses) {
  const auto edit = [](std::string& control, const test::ScratchDir&) {
    test::replaceOnce(control, "1       start day", "6       start day");
    test::replaceOnce(control, "31      end day", "7       end day");
    test::replaceOnce(control, "5 10 24", "5 7 24");
    switchOffTheAquiferAndTheWells(control);
  };
  const BalancedRun b = runBalanced("full_basin_balance_no_aquifer", "full_basin.cntrl", edit, [](const App& app) {
    ASSERT_TRUE(app.snow && app.irrigation && app.unsatZone);
    ASSERT_FALSE(on(app.groundwater));
    ASSERT_TRUE(glacierGrid(app) != nullptr);
  });
  EXPECT_EQ(b.t.steps, 2 * 24);
  EXPECT_GT(b.t.fluxOf("irrigation from rivers and reservoirs"), 0.0);
  // The glaciers' storages hold tracer at the end.
  for (std::size_t i = 0; i < std::size(kTracerStores); ++i)
    if (std::string(kTracerStores[i].name) == "glacier storages") {
      EXPECT_GT(b.t.tracerEnd[1][i], 0.1);
    }
  expectCloses(b);
}

// A tracer kept as a concentration (evaporating) beside the example's rain
// marker, from the same rain.
void addEvaporatingTracer(std::string& control) {
  test::replaceOnce(control, "[standard_grids]\n25\n", "[standard_grids]\n26\n");
  test::replaceOnce(control, "$grids//tracer_rain.asc         concflux_tracer_1_input 1\n",
                    "$grids//tracer_rain.asc         concflux_tracer_1_input 1\n"
                    "$grids//tracer_rain.asc         concflux_tracer_2_input 1\n");
  const std::size_t from = control.find("[substance_transport]\n1 ");
  ASSERT_NE(from, std::string::npos);
  control.replace(from, std::string("[substance_transport]\n1").size(), "[substance_transport]\n2");
  const std::size_t line = control.find("rain_marker ", from);
  const std::size_t end = control.find('\n', line);
  control.insert(end + 1,
                 "evap_marker non_radioactive evaporating min_conc = 0 max_conc = 1000 mg/l soilini = 0 gwini = 0 "
                 "statcode = 4024 gridcode = 3 path = $out// statext = sta gridext = bin\n");
}

// The full example on 6 May with both kinds of tracer: the aquifer's rising
// table pushes water over the surface of the valley cells, which brings the
// saturated zone's tracer with it, none of the rain's (the concentration
// tracer made 0.13 to 0.18 of its input so).
TEST(BasinWaterBalance, FullExampleWithAnEvaporatingTracerOverAWetDay_TracerCloses) {
  const auto edit = [](std::string& control, const test::ScratchDir&) {
    test::replaceOnce(control, "1       start day", "6       start day");
    test::replaceOnce(control, "31      end day", "6       end day");
    addEvaporatingTracer(control);
  };
  const BalancedRun b = runBalanced("full_basin_balance_evaporating", "full_basin.cntrl", edit, [](const App& app) {
    ASSERT_TRUE(on(app.groundwater) && app.tracerCount == 2);
    ASSERT_EQ(app.tracers[2].evaporating, 1);
  });
  EXPECT_EQ(b.t.steps, 24);
  // Water evaporated and took the concentration tracer with it.
  for (std::size_t i = 0; i < std::size(kTracerFluxes); ++i)
    if (std::string(kTracerFluxes[i].name) == "left with the evaporated water") {
      EXPECT_EQ(b.t.tracerFlux[1][i], 0.0);
      EXPECT_GT(b.t.tracerFlux[2][i], 0.0);
    }
  expectCloses(b);
}

// The full example without the aquifer, its wells under soil-moisture control
// pumping their sub-basins' baseflow, both kinds of tracer, 6 and 7 May: the
// wells' water carries the baseflow's tracer, which the baseflow then lacks,
// and the concentration tracer leaves with the evaporated water. Priced at
// the top layer's concentration, the wells brought 0.477 of the rain marker
// from nowhere (1.3 % of its input).
TEST(BasinWaterBalance, FullExampleWithoutTheAquiferWithWellsOnTheBaseflow_TracersClose) {
  const auto edit = [](std::string& control, const test::ScratchDir&) {
    test::replaceOnce(control, "1       start day", "6       start day");
    test::replaceOnce(control, "31      end day", "7       end day");
    test::replaceOnce(control, "[groundwater_flow]\n1       active", "[groundwater_flow]\n0       active");
    addEvaporatingTracer(control);
  };
  const BalancedRun b = runBalanced("full_basin_balance_wells_on_baseflow", "full_basin.cntrl", edit,
                                    [](const App& app) {
                                      ASSERT_TRUE(app.irrigation && app.unsatZone && app.tracerCount == 2);
                                      ASSERT_FALSE(on(app.groundwater));
                                    });
  EXPECT_EQ(b.t.steps, 2 * 24);
  EXPECT_GT(b.t.fluxOf("irrigation pumped from wells"), 0.1);
  for (std::size_t i = 0; i < std::size(kTracerFluxes); ++i)
    if (std::string(kTracerFluxes[i].name) == "taken from the baseflow by the wells") {
      EXPECT_GT(b.t.tracerFlux[2][i], 0.0);
    }
  expectCloses(b);
}

// The full example without the aquifer on 4 and 5 May, with little rain and no
// well pumping: the soils' layers are float grids, and the deep layers of many
// columns drain and give their roots less in a step than the grid can tell
// apart, so each step's fluxes left a column while its layers kept their
// content (the land lost 5e-7 mm a step, 2.6e-5 mm or 2.3e-6 of P on 4-5 May).
// What the layers keep or lose so settles with the column's baseflow: the land
// closes far inside the matrix's tolerance.
TEST(BasinWaterBalance, FullExampleWithoutTheAquiferOverTwoDaysOfLittleRain_BaseflowIsWhatTheFloatLayersLost) {
  const auto edit = [](std::string& control, const test::ScratchDir&) {
    test::replaceOnce(control, "1       start day", "4       start day");
    test::replaceOnce(control, "31      end day", "5       end day");
    switchOffTheAquiferAndTheWells(control);
  };
  const BalancedRun b = runBalanced("full_basin_balance_no_aquifer_little_rain", "full_basin.cntrl", edit,
                                    [](const App& app) { ASSERT_FALSE(on(app.groundwater)); });
  EXPECT_EQ(b.t.steps, 2 * 24);
  EXPECT_GT(b.rain, 1.0);
  EXPECT_NEAR(b.r.land, 0.0, 1e-7 * b.rain);
  expectCloses(b);
}

// A day of May as the example's control file writes it, in its column of 8.
std::string dayField(int day) {
  const std::string d = std::to_string(day);
  return d + std::string(8 - d.size(), ' ');
}

// Runs the full example with the program up to the end of `lastDay`, then
// sets `control` to go on from the next day with the soil's state grids and
// the state file the run left.
void runToAndGoOn(std::string& control, const test::ScratchDir& dir, int lastDay) {
  std::string first = control;
  test::replaceOnce(first, "31      end day", dayField(lastDay) + "end day");
  test::writeFile(dir.file("full_basin.cntrl"), first);
  const test::RunResult a = test::runProgram("full_basin.cntrl", dir.path().string());
  ASSERT_EQ(a.exitCode, 0) << a.output;
  test::replaceOnce(control, "1       start day", dayField(lastDay + 1) + "start day");
  // Every module goes on from what the run before left, as a user sets it.
  control = test::readEveryState(control);
}

// The full example going on from the state of 6 May (the soil's state grids,
// the wells' irrigation amounts among them, and the state file), its wells
// under soil-moisture control irrigating from the amounts they carried: the
// water the first run left in the stores is where the balance starts. Every
// tracer store starts where the first run (balanced too) left it. The surface
// water's did not: its state grid was written in silting-up's step, before the
// soils took that step's load and surface routing added its own, and the
// continued run started with 0.852 where the first run left 0.0219 (the
// month's second half, continued so, began with 5.10 and its first day's
// outlet carried 1.7 % more tracer than the whole month's).
TEST(BasinWaterBalance, FullExampleGoingOnFromAState_Closes_AndStartsEveryTracerStoreWhereTheRunBeforeLeftIt) {
  test::ScratchDir dir("full_basin_balance_continued");
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  const std::string control = test::readFile(dir.file("full_basin.cntrl"));
  std::string first = control;
  test::replaceOnce(first, "31      end day", dayField(6) + "end day");
  test::writeFile(dir.file("full_basin.cntrl"), first);
  const BalancedRun a = runBalancedIn(dir, "full_basin.cntrl", [](const App&) {});
  // Every module goes on from what the run before left, as a user sets it.
  std::string second = control;
  test::replaceOnce(second, "1       start day", dayField(7) + "start day");
  test::replaceOnce(second, "31      end day", dayField(8) + "end day");
  test::writeFile(dir.file("full_basin.cntrl"), test::readEveryState(second));
  const BalancedRun b = runBalancedIn(dir, "full_basin.cntrl", [](const App& app) {
    ASSERT_TRUE(app.unsatZone && app.irrigation && app.groundwater);
    ASSERT_EQ(app.unsatZone->readGridFlag, 1);
  });
  EXPECT_EQ(b.t.steps, 2 * 24);
  EXPECT_GT(b.t.fluxOf("irrigation pumped from the aquifer"), 0.1);
  expectCloses(b);
  // The state grids are floats and the state file carries every digit: each
  // store within 1e-6 of its own content and of what came in.
  for (std::size_t i = 0; i < std::size(kStores); ++i) {
    SCOPED_TRACE(kStores[i].name);
    const double left = a.t.storeEnd[i];
    EXPECT_NEAR(b.t.storeStart[i], left, 1e-6 * (std::fabs(left) + b.rain));
  }
  ASSERT_EQ(a.t.tracerEnd.size(), b.t.tracerStart.size());
  for (std::size_t k = 1; k < a.t.tracerEnd.size(); ++k)
    for (std::size_t i = 0; i < std::size(kTracerStores); ++i) {
      SCOPED_TRACE(kTracerStores[i].name);
      const double left = a.t.tracerEnd[k][i];
      EXPECT_NEAR(b.t.tracerStart[k][i], left, 1e-6 * (std::fabs(left) + b.tracers[k - 1].input));
    }
  for (std::size_t k = 0; k < b.tracers.size(); ++k) {
    SCOPED_TRACE(b.tracerNames[k]);
    EXPECT_GT(b.tracers[k].input, 0.0);
  }
}

// The full example with its river sprinklers under soil-moisture control,
// run on 10 May and continued on 11 May from that run's state, against both
// days in one run. Irrigation reads what routing offered in the step before
// (the river's water and the reservoir's volume): the continued day's first
// step finds it in the state file, so the sprinklers keep the amounts they
// had (before, it found none, the amounts fell to 0 and stayed there while
// the soil stayed above its low limit: 0.0703 mm in sub-basin 4 against 0.4466).
TEST(BasinWaterBalance, FullExampleWithRiverSprinklersGoingOnFromAState_IrrigatesAsTheWholeRun) {
  test::ScratchDir dir("full_basin_balance_sprinklers_continued");
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  std::string control = test::readFile(dir.file("full_basin.cntrl"));
  test::replaceOnce(control, "1 river_sprinklers 1 2 0 0 4  5 3 24  5 10 24  5 17 24  5 24 24",
                    "1 river_sprinklers 3 2 0.5 0.1");
  test::replaceOnce(control, "1       start day", dayField(10) + "start day");
  const auto runDays = [&](const std::string& text, int lastDay) {
    std::string c = text;
    test::replaceOnce(c, "31      end day", dayField(lastDay) + "end day");
    test::writeFile(dir.file("full_basin.cntrl"), c);
    return runBalancedIn(dir, "full_basin.cntrl", [](const App&) {});
  };
  const BalancedRun whole = runDays(control, 11);
  const BalancedRun first = runDays(control, 10);
  std::string second = test::readEveryState(control);
  test::replaceOnce(second, dayField(10) + "start day", dayField(11) + "start day");
  const BalancedRun continued = runDays(second, 11);
  EXPECT_EQ(continued.t.steps, 24);
  expectCloses(continued);

  const char* river = "irrigation from rivers and reservoirs";
  const double want = whole.t.fluxOf(river) - first.t.fluxOf(river);
  EXPECT_GT(want, 0.01);
  EXPECT_NEAR(continued.t.fluxOf(river), want, 1e-5 * want);
  for (std::size_t i = 0; i < std::size(kStores); ++i) {
    SCOPED_TRACE(kStores[i].name);
    EXPECT_NEAR(continued.t.storeStart[i], first.t.storeEnd[i], 1e-6 * (std::fabs(first.t.storeEnd[i]) + continued.rain));
  }
  // The outlet on 11 May (sub-basin 6); the rest of the state still rounds a little.
  ASSERT_EQ(whole.routed.size(), 2u);
  ASSERT_EQ(continued.routed.size(), 1u);
  const double outlet = whole.routed[1][5];
  EXPECT_NEAR(continued.routed[0][5], outlet, 1e-4 * outlet);
}

// The full example with its lake (nine cells of sub-basin 3) run over the
// morning of 7 May (rain on the lake) and continued in the afternoon from the
// run's state, with the lake's state from the grids off (the lake's cells
// levelled from the state file's volume) and on (from the ponding grid the run
// wrote): either way the lake and its tracer start where the run before left
// them, the cells and the reservoir's state alike.
TEST(BasinWaterBalance, FullExampleWithALakeGoingOnFromAState_StartsTheLakeWhereTheRunBeforeLeftIt) {
  for (const char* fromGrids : {"0", "1"}) {
    SCOPED_TRACE(std::string("lake state from grids ") + fromGrids);
    test::ScratchDir dir(std::string("full_basin_balance_lake_continued_") + fromGrids);
    fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
    std::string control = test::readFile(dir.file("full_basin.cntrl"));
    test::putLakeInSubbasin3(control, dir.path().string(), [](int) { return 1.0; });
    // The ponds are a state grid of the soils once there is a lake.
    test::replaceOnce(control, "$out//uz_pond.bin          pond\n0 ", "$out//uz_pond.bin          pond\n3 ");
    test::replaceOnce(control, "1       start day", dayField(7) + "start day");
    test::replaceOnce(control, "31      end day", dayField(7) + "end day");
    std::string first = control;
    test::replaceOnce(first, "24      end hour", "12      end hour");
    test::writeFile(dir.file("full_basin.cntrl"), first);
    const BalancedRun a = runBalancedIn(dir, "full_basin.cntrl", [](const App&) {});
    std::string second = test::readEveryState(control);
    test::replaceOnce(second, "1       start hour", "13      start hour");
    test::replaceOnce(second, "0       lake state from grids", std::string(fromGrids) + "       lake state from grids");
    test::writeFile(dir.file("full_basin.cntrl"), second);
    const BalancedRun b = runBalancedIn(dir, "full_basin.cntrl", [](const App& app) {
      ASSERT_TRUE(app.routing && app.routing->lakeModelActive != 0);
    });
    EXPECT_EQ(b.t.steps, 12);
    expectCloses(b);
    for (std::size_t i = 0; i < std::size(kStores); ++i) {
      SCOPED_TRACE(kStores[i].name);
      const double left = a.t.storeEnd[i];
      EXPECT_NEAR(b.t.storeStart[i], left, 1e-6 * (std::fabs(left) + a.rain));
    }
    for (std::size_t k = 1; k < a.t.tracerEnd.size(); ++k)
      for (std::size_t i = 0; i < std::size(kTracerStores); ++i) {
        SCOPED_TRACE(kTracerStores[i].name);
        const double left = a.t.tracerEnd[k][i];
        EXPECT_NEAR(b.t.tracerStart[k][i], left, 1e-6 * (std::fabs(left) + a.tracers[k - 1].input));
      }
  }
}

// ---- The balance matrix: layouts a user sets up, each over the month ----
//
// Each row copies the examples and makes the edits a user would make; each
// holds water within 1e-6 of the precipitation and every tracer within 1e-6
// of its input (expectCloses) and prints its figures.

// The full example as it stands: glaciers, irrigation from rivers and wells,
// two aquifer layers, a reservoir, an abstraction and its rain tracer. Then
// the same month stopped after 15 May and continued from its state file and
// state grids as a user continues it (the dates and every module's read flag
// changed): the second half closes by itself, and its outlet is the whole
// month's on the same days within 1e-4 (daily means). One test for both, so
// that the month runs once.
TEST(BasinWaterBalance, FullExampleOverItsWholeMonth_Closes_AndContinuedFromItsMiddleFollowsIt) {
  const BalancedRun b = runBalanced("full_basin_balance_month", "full_basin.cntrl",
                                    [](std::string&, const test::ScratchDir&) {}, [](const App& app) {
                                      ASSERT_TRUE(app.groundwater && app.irrigation && app.snow);
                                      ASSERT_EQ(app.tracerCount, 1);
                                    });
  EXPECT_EQ(b.t.steps, 31 * 24);
  EXPECT_GT(b.rain, 100.0);
  expectCloses(b);
  // Snow, interception, silting-up, irrigation, the soils, surface routing, both
  // aquifer layers and routing each write a tracer table, a row a day.
  EXPECT_EQ(b.tracerTables, 9);
  EXPECT_EQ(b.fewestTracerRows, 31u);

  const BalancedRun half = runBalanced(
      "full_basin_balance_halves", "full_basin.cntrl",
      [](std::string& control, const test::ScratchDir& dir) { runToAndGoOn(control, dir, 15); },
      [](const App& app) { ASSERT_EQ(app.unsatZone->readGridFlag, 1); });
  EXPECT_EQ(half.t.steps, 16 * 24);
  // The layout is the month in two runs: its water holds to the month's
  // precipitation (the dry second half alone has an eighth of it).
  expectCloses(half, b.rain);
  // The tables hold a row a day (the example's statistics code 4024).
  ASSERT_EQ(b.routed.size(), 31u);
  ASSERT_EQ(half.routed.size(), 16u);
  // Per sub-basin column (1..7); the outlet, sub-basin 6, within 1e-4 each day.
  std::vector<double> worst(b.routed[0].size(), 0.0);
  for (std::size_t i = 0; i < half.routed.size(); ++i)
    for (std::size_t k = 0; k < half.routed[i].size() && k < b.routed[15 + i].size(); ++k) {
      const double w = b.routed[15 + i][k];
      worst[k] = std::max(worst[k], std::fabs(half.routed[i][k] - w) / std::max(std::fabs(w), 1e-3));
    }
  std::printf("  largest relative departure of the continued run's routed discharges, sub-basins 1..%zu:",
              worst.size());
  for (double v : worst) std::printf(" %.3g", v);
  std::printf("\n");
  ASSERT_GE(worst.size(), 6u);
  EXPECT_LT(worst[5], 1e-4);
}

// The aquifer solved once a day under the hourly soils: its baseflow handed
// over the day's soil steps, the wells' irrigation of the day drawn at its
// solve. From 22 May the day's draw takes cells of the lower layer across
// its top, where a step moves the water of both storages.
TEST(BasinWaterBalance, FullExampleWithADailyAquiferUnderHourlySoils_Closes) {
  const BalancedRun b = runBalanced("full_basin_balance_daily_aquifer", "full_basin.cntrl",
                                    [](std::string& control, const test::ScratchDir&) { test::useDailyAquifer(control); },
                                    [](const App& app) {
                                      ASSERT_TRUE(app.groundwater && app.unsatZone && app.irrigation);
                                      ASSERT_EQ(app.groundwater->timeInterval, 1440.0f);
                                      ASSERT_EQ(app.unsatZone->timeInterval, 60.0f);
                                    });
  EXPECT_EQ(b.t.steps, 31 * 24);
  EXPECT_GT(b.t.fluxOf("irrigation pumped from the aquifer"), 0.0);
  expectCloses(b);
}

// The daily aquifer over the four wet days of 6-9 May, in which the wells
// irrigate: a short row of the layout above.
TEST(BasinWaterBalance, FullExampleWithADailyAquiferOverFourWetDays_Closes) {
  const BalancedRun b = runBalanced("full_basin_balance_daily_aquifer_days", "full_basin.cntrl",
                                    [](std::string& control, const test::ScratchDir&) {
                                      wetSpellOrWholeMonth(control);
                                      test::useDailyAquifer(control);
                                      test::replaceOnce(control, "5 10 24", "5 7 24");
                                      test::replaceOnce(control, "2 wells 3 1 0 0", "2 wells 1 1 0 0 1  5 8 24");
                                    },
                                    [](const App& app) { ASSERT_TRUE(app.groundwater && app.irrigation); });
  EXPECT_GT(b.t.fluxOf("irrigation pumped from the aquifer"), 0.0);
  expectCloses(b);
}

// Every module of the full example at daily steps, routing in one
// sub-interval, the stations' tables made daily as for the daily basin example.
void useDailySteps(std::string& control, const test::ScratchDir& dir) {
  writeDailyTables(dir);
  test::replaceOnce(control, "$set $hourly  = 60", "$set $hourly  = 1440");
  test::replaceOnce(control, "1       start hour", "24      start hour");
  test::replaceOnce(control, "1 2000 20 4 ", "1 2000 20 1 ");
}

TEST(BasinWaterBalance, DailyFullExampleOverItsWholeMonth_Closes) {
  const auto edit = [](std::string& control, const test::ScratchDir& dir) { useDailySteps(control, dir); };
  const BalancedRun b = runBalanced("full_basin_balance_daily", "full_basin.cntrl", edit, [](const App& app) {
    ASSERT_TRUE(app.groundwater && app.irrigation && app.routing);
    ASSERT_EQ(app.routing->timeInterval, 1440.0f);
    ASSERT_EQ(app.routing->timeSubIntervals, 1);
    ASSERT_EQ(app.groundwater->timeInterval, 1440.0f);
  });
  EXPECT_EQ(b.t.steps, 31);
  EXPECT_GT(b.rain, 100.0);
  expectCloses(b);
}

// Cells 80 m wide in the north to 120 m in the south, 100 m high: the width a
// user gives as the grid "CellSizeX", from which the cells' areas follow, and
// the routing's areas those of the cells.
TEST(BasinWaterBalance, FullExampleOnNonSquareCells_Closes) {
  const auto edit = [](std::string& control, const test::ScratchDir& dir) {
    test::makeCellsNonSquare(control, dir.path().string(), test::NonSquareCells::WidthRamp);
  };
  const BalancedRun b = runBalanced("full_basin_balance_nonsquare", "full_basin.cntrl", edit, [](const App& app) {
    ASSERT_TRUE(app.groundwater && app.surfaceRouting);
    // The areas follow the widths.
    float least = 2.0f, most = 0.0f;
    const FloatMatrix& w = poolGrid(app, "RelCellArea");
    forEachCell(app, [&](int r, int c) { least = std::min(least, w[r][c]), most = std::max(most, w[r][c]); });
    ASSERT_LT(least, 0.85f);
    ASSERT_GT(most, 1.15f);
  });
  EXPECT_EQ(b.t.steps, 31 * 24);
  expectCloses(b);
}

// The reservoir of sub-basin 3 as the lake of nine of its cells, on square
// cells and on the width ramp (rows 152-154: 1.16 cell sizes wide), over the
// wet spell: the lake's water is the ponds of its cells, every mm of them
// water over the cell's own area.
TEST(BasinWaterBalance, FullExampleWithALake_OnSquareAndNonSquareCells_Closes) {
  const struct {
    const char* scratch;
    bool nonSquare;
  } rows[] = {{"full_basin_balance_lake", false}, {"full_basin_balance_lake_nonsquare", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scratch);
    int steps = 0;
    const auto edit = [&](std::string& control, const test::ScratchDir& dir) {
      steps = wetSpellOrWholeMonth(control);
      const int nrows = 170;
      if (row.nonSquare) test::makeCellsNonSquare(control, dir.path().string(), test::NonSquareCells::WidthRamp);
      test::putLakeInSubbasin3(control, dir.path().string(), [&](int r) {
        return row.nonSquare ? test::nonSquareCellWidth(test::NonSquareCells::WidthRamp, r, nrows, 100.0) / 100.0
                             : 1.0;
      });
    };
    const BalancedRun b = runBalanced(row.scratch, "full_basin.cntrl", edit, [](const App& app) {
      ASSERT_TRUE(app.routing && app.routing->lakeModelActive != 0);
      int lakes = 0;
      forEachReservoir(app, [&](const SP_class& sp) { lakes += sp.lakeCells.size() == 9 ? 1 : 0; });
      ASSERT_EQ(lakes, 1);
    });
    EXPECT_EQ(b.t.steps, steps);
    expectCloses(b);
  }
}

// The example's glacier grid given with a period (read again every day at
// 01 h, as a yearly extent is read every year), the same grid for every period.
TEST(BasinWaterBalance, FullExampleWithAPeriodicGlacierGrid_Closes) {
  const auto edit = [](std::string& control, const test::ScratchDir& dir) {
    for (int d = 1; d <= 31; ++d) {
      char name[64];
      std::snprintf(name, sizeof name, "grids/ice_firn.asc_201405%02d01", d);
      fs::copy_file(dir.file("grids/ice_firn.asc"), dir.file(name));
    }
    test::replaceOnce(control, "$grids//ice_firn.asc            ice_firn    1\n",
                      "$grids//ice_firn.asc            ice_firn    0  periodicity = 1 D 1\n");
  };
  const BalancedRun b = runBalanced("full_basin_balance_periodic_glacier", "full_basin.cntrl", edit,
                                    [](const App& app) { ASSERT_TRUE(app.snow && glacierGrid(app) != nullptr); });
  EXPECT_EQ(b.t.steps, 31 * 24);
  expectCloses(b);
}


// ---- Every option that moves water or tracer, switched on by a row ----
//
// The options of the control file that move water or tracer, each with how the
// built application shows it on. Every option is switched on by at least one
// row of the matrix below (the rows name theirs, and each row checks that its
// options are on before it runs); an option added here without a row shows up
// as unlisted.

// Whether the cells of irrigation type `method`, `origin` lie in a sub-basin
// whose routing element holds a reservoir or lake (`reservoir`) or in one
// that holds none.
bool irrigates(const App& a, int method, int origin, bool reservoir) {
  if (!on(a.irrigation)) return false;
  const std::vector<IrrigationType>& table = a.defaults->irrigationTable;
  std::vector<bool> withReservoir(static_cast<std::size_t>(a.unsatZone->zoneCount) + 1, false);
  for (std::size_t e = 1; e < a.routing->elements.size(); ++e) {
    const routingclass& el = *a.routing->elements[e];
    if (el.reservoirs.size() > 1) withReservoir[static_cast<std::size_t>(el.subbasinIndex(el.tgCode))] = true;
  }
  const FloatMatrix& codes = poolGrid(a, "irrigation_codes");
  bool found = false;
  forEachCell(a, [&](int r, int c) {
    const int type = static_cast<int>(codes[r][c]);
    if (type < 1 || type > table[0].code) return;
    const IrrigationType& t = table[static_cast<std::size_t>(type)];
    const int j = a.unsatZone->zoneCodeIndex[static_cast<int>((*a.unsatZone->zoneGrid)[r][c])];
    if (t.method == method && t.origin == origin && withReservoir[static_cast<std::size_t>(j)] == reservoir) found = true;
  });
  return found;
}

// A river type whose calendar gives more in a day than any river of the example carries.
bool demandsAboveTheFlow(const App& a) {
  if (!on(a.irrigation)) return false;
  const std::vector<IrrigationType>& table = a.defaults->irrigationTable;
  for (std::size_t i = 1; i < table.size(); ++i)
    for (int k = 1; k <= table[i].eventCount; ++k)
      if (table[i].origin == 2 && table[i].eventAmount[static_cast<std::size_t>(k)] >= 1000.0) return true;
  return false;
}

bool hasAbstraction(const App& a, int mode) {
  for (std::size_t e = 1; e < a.routing->elements.size(); ++e)
    for (std::size_t k = 1; k < a.routing->elements[e]->abstractions.size(); ++k)
      if (a.routing->elements[e]->abstractions[k]->mode == mode) return true;
  return false;
}

// An abstraction at a head sub-basin (no channel brings it water).
bool abstractsFromASmallRiver(const App& a) {
  for (std::size_t e = 1; e < a.routing->elements.size(); ++e) {
    const routingclass& el = *a.routing->elements[e];
    if (el.nAL > 0 && el.nOL + el.nSUMTRIB == 0) return true;
  }
  return false;
}

bool hasInflow(const App& a, int mode) {
  for (std::size_t e = 1; e < a.routing->elements.size(); ++e)
    for (int k = 1; k <= a.routing->elements[e]->nZL; ++k)
      if (a.routing->elements[e]->zlMode[static_cast<std::size_t>(k)] == mode) return true;
  return false;
}

// A lake (or a reservoir) whose rule table has one row (rows) or one column (!rows).
bool hasRuleTable(const App& a, bool lake, bool rows) {
  bool found = false;
  forEachReservoir(a, [&](const SP_class& sp) {
    if (sp.lakeCells.empty() == lake) return;
    if (rows ? sp.rules.rows == 1 : sp.rules.columns == 1 && sp.rules.rows > 1) found = true;
  });
  return found;
}

// A fixed head of a lower layer below that layer's top: its free neighbours fall across the top.
bool lowerHeadsCrossTheirTop(const App& a) {
  if (!on(a.groundwater) || a.groundwater->layerCount < 2) return false;
  const gwflowclass& gw = *a.groundwater;
  bool found = false;
  for (int l = 2; l <= gw.layerCount; ++l) {
    const GwLayer& g = gw.layers[static_cast<std::size_t>(l)];
    forEachCell(a, [&](int r, int c) {
      if (isFixedHead(g, gw.nodata, r, c) && (*g.fixH)[r][c] < g.top.grid[r][c]) found = true;
    });
  }
  return found;
}

bool fixedAquiferInflow(const App& a) {
  if (!on(a.groundwater)) return false;
  const gwflowclass& gw = *a.groundwater;
  bool found = false;
  forEachAquiferCell(a, [&](int l, int r, int c, std::size_t) {
    if ((*gw.layers[static_cast<std::size_t>(l)].fixQ)[r][c] > 0.0f) found = true;
  });
  return found;
}

bool hasTracer(const App& a, bool evaporating, bool radioactive) {
  for (int t = 1; t <= a.tracerCount; ++t)
    if ((a.tracers[t].evaporating != 0) == evaporating && (a.tracers[t].radioactive != 0) == radioactive) return true;
  return false;
}

// The river cells' colmation far above the example's (1e-6): the soils ask more than a river holds.
bool seepsAboveTheFlow(const App& a) {
  if (!on(a.groundwater) || a.unsatZone->surfaceWaterInteraction < 2) return false;
  double most = 0.0;
  forEachCell(a, [&](int r, int c) { most = std::max(most, static_cast<double>(poolGrid(a, "kolmation")[r][c])); });
  return most > 1e-4;
}

struct MatrixOption {
  const char* name;
  bool (*on)(const App&);
};

const MatrixOption kMatrixOptions[] = {
    {"ponds", [](const App& a) { return a.unsatZone->pond_use == 1; }},
    {"drainage", [](const App& a) { return a.unsatZone->drainageFlag == 1; }},
    {"clay layer", [](const App& a) { return a.unsatZone->clayFlag == 1; }},
    {"macropores",
     [](const App& a) {
       for (const SoilType& s : a.defaults->soilTable)
         if (s.MacroCapacity > 0.0) return true;
       return false;
     }},
    {"calendar irrigation from wells", [](const App& a) { return irrigates(a, 1, 1, false) || irrigates(a, 1, 1, true); }},
    {"scheme irrigation from wells", [](const App& a) { return irrigates(a, 2, 1, false) || irrigates(a, 2, 1, true); }},
    {"soil-moisture irrigation from wells", [](const App& a) { return irrigates(a, 3, 1, false) || irrigates(a, 3, 1, true); }},
    {"wells on the baseflow, without the aquifer",
     [](const App& a) { return !on(a.groundwater) && (irrigates(a, 3, 1, false) || irrigates(a, 3, 1, true)); }},
    {"calendar irrigation from a river", [](const App& a) { return irrigates(a, 1, 2, false); }},
    {"scheme irrigation from a river", [](const App& a) { return irrigates(a, 2, 2, false); }},
    {"soil-moisture irrigation from a river", [](const App& a) { return irrigates(a, 3, 2, false); }},
    {"calendar irrigation from a reservoir", [](const App& a) { return irrigates(a, 1, 2, true); }},
    {"scheme irrigation from a reservoir", [](const App& a) { return irrigates(a, 2, 2, true); }},
    {"soil-moisture irrigation from a reservoir", [](const App& a) { return irrigates(a, 3, 2, true); }},
    {"a river irrigation demand above the river's flow", demandsAboveTheFlow},
    {"river seepage into the soils",
     [](const App& a) { return on(a.groundwater) && a.unsatZone->surfaceWaterInteraction >= 2; }},
    {"river seepage above the river's flow", seepsAboveTheFlow},
    {"exfiltration into the rivers only",
     [](const App& a) { return on(a.groundwater) && a.unsatZone->surfaceWaterInteraction == 1; }},
    {"a channel fed from observations", [](const App& a) { return a.routing->observedInitFlag != 0; }},
    {"intern abstraction", [](const App& a) { return hasAbstraction(a, kAbstractionIntern); }},
    {"extern abstraction", [](const App& a) { return hasAbstraction(a, kAbstractionExtern); }},
    {"abstraction from a table", [](const App& a) { return hasAbstraction(a, kAbstractionFromFile); }},
    {"intern abstraction by a rule table", [](const App& a) { return hasAbstraction(a, kAbstractionInternWithRule); }},
    {"extern abstraction by a rule table", [](const App& a) { return hasAbstraction(a, kAbstractionExternWithRule); }},
    {"an abstraction on a small river", abstractsFromASmallRiver},
    {"constant inflow", [](const App& a) { return hasInflow(a, kInflowConstant); }},
    {"inflow from a table", [](const App& a) { return hasInflow(a, kInflowExtern); }},
    {"a lake with a one-row rule table", [](const App& a) { return hasRuleTable(a, true, true); }},
    {"a lake with a one-column rule table", [](const App& a) { return hasRuleTable(a, true, false); }},
    {"a reservoir with a one-row rule table", [](const App& a) { return hasRuleTable(a, false, true); }},
    {"a reservoir with a one-column rule table", [](const App& a) { return hasRuleTable(a, false, false); }},
    {"two aquifer layers whose heads cross the lower top", lowerHeadsCrossTheirTop},
    {"fixed aquifer inflows", fixedAquiferInflow},
    {"a load tracer", [](const App& a) { return hasTracer(a, false, false); }},
    {"a concentration (evaporating) tracer", [](const App& a) { return hasTracer(a, true, false); }},
    {"a radioactive load tracer", [](const App& a) { return hasTracer(a, false, true); }},
    {"a radioactive concentration tracer", [](const App& a) { return hasTracer(a, true, true); }},
    {"daily steps", [](const App& a) { return a.unsatZone->timeInterval == 1440.0f; }},
    {"no interception", [](const App& a) { return !on(a.interception); }},
};

const MatrixOption& matrixOption(const std::string& name) {
  for (const MatrixOption& o : kMatrixOptions)
    if (name == o.name) return o;
  throw std::runtime_error("no option " + name);
}

// The options each row of the matrix switches on, by the row's scratch folder.
struct MatrixRowOptions {
  const char* row;
  std::vector<std::string> options;
};

const MatrixRowOptions kMatrixRows[] = {
    {"matrix_soil_irrigation",
     {"ponds", "drainage", "clay layer", "macropores", "calendar irrigation from wells",
       "scheme irrigation from wells", "soil-moisture irrigation from wells", "calendar irrigation from a river",
       "scheme irrigation from a river", "calendar irrigation from a reservoir", "scheme irrigation from a reservoir",
       "soil-moisture irrigation from a reservoir", "a reservoir with a one-row rule table",
       "a reservoir with a one-column rule table", "extern abstraction by a rule table",
       "river seepage into the soils", "extern abstraction", "a load tracer", "a concentration (evaporating) tracer",
       "a radioactive load tracer", "a radioactive concentration tracer"}},
    {"matrix_routing",
     {"a lake with a one-row rule table", "a channel fed from observations",
       "abstraction from a table", "an abstraction on a small river", "intern abstraction by a rule table",
       "extern abstraction", "intern abstraction", "inflow from a table",
       "a load tracer",
       "a concentration (evaporating) tracer", "a radioactive load tracer", "a radioactive concentration tracer"}},
    {"matrix_rivers_short",
     {"soil-moisture irrigation from a river", "a river irrigation demand above the river's flow",
       "river seepage above the river's flow", "an abstraction on a small river", "extern abstraction",
       "a load tracer"}},
    {"matrix_crossing",
     {"two aquifer layers whose heads cross the lower top", "fixed aquifer inflows",
       "exfiltration into the rivers only", "soil-moisture irrigation from wells", "a load tracer"}},
    {"matrix_daily",
     {"daily steps", "no interception", "wells on the baseflow, without the aquifer",
      "soil-moisture irrigation from wells",
       "a lake with a one-column rule table", "constant inflow", "a load tracer", "a concentration (evaporating) tracer",
       "a radioactive load tracer", "a radioactive concentration tracer"}},
};

const std::vector<std::string>& matrixRowOptions(const std::string& row) {
  for (const MatrixRowOptions& r : kMatrixRows)
    if (row == r.row) return r.options;
  throw std::runtime_error("no matrix row " + row);
}

// The tracers of the matrix rows, side by side with the same input grid: a
// load, a concentration (evaporating), and each of them radioactive with a
// half-life of 10 days.
void useFourTracers(std::string& control) {
  const char* tail = " min_conc = 0 max_conc = 1000 mg/l soilini = 0 gwini = 0 statcode = 4024 gridcode = 3 path = "
                     "$out// statext = sta gridext = bin\n";
  std::string section = "[substance_transport]\n4       tracers: a load, a concentration, and each decaying\n";
  section += std::string("rain_load non_radioactive non_evaporating") + tail;
  section += std::string("evap_conc non_radioactive evaporating") + tail;
  section += std::string("half_load radioactive half_time = 10 d non_evaporating") + tail;
  section += std::string("life_conc radioactive half_time = 10 d evaporating") + tail;
  test::replaceSection(control, "[substance_transport]", section + "\n");
  test::addStandardGrids(control, {"$grids//tracer_rain.asc         concflux_tracer_2_input 1",
                                   "$grids//tracer_rain.asc         concflux_tracer_3_input 1",
                                   "$grids//tracer_rain.asc         concflux_tracer_4_input 1"});
}

// The soil options of the unsaturated zone on the full example: ponds of 2 cm
// in both the soils and the aquifer, tile drains, a clay layer, and
// macropores in the soil of two horizons.
void switchSoilOptionsOnInFullExample(std::string& control, const test::ScratchDir& dir) {
  const std::string folder = dir.path().string();
  test::writeZoneShapedGrid(folder, test::kPondGrid, "0.02");
  test::writeZoneShapedGrid(folder, test::kDrainDepthGrid, "0.8");
  test::writeZoneShapedGrid(folder, test::kDrainDistanceGrid, "20");
  test::writeZoneShapedGrid(folder, test::kClayGrid, "1.2");
  test::addStandardGrids(control, {"$grids//max_ponding_storage.asc max_ponding_storage 0",
                                   "$grids//drainage_depth.asc drainage_depth 0",
                                   "$grids//drainage_distance.asc drainage_distance 0",
                                   "$grids//clay_depth.asc clay_depth 0"});
  test::replaceOnce(control, "0       pond: none", "1       pond: 2 cm on every cell");
  test::replaceOnce(control, "0       drainage: none", "1       drainage: tile drains");
  test::replaceOnce(control, "0       clay layer: none", "1       clay layer");
  test::replaceOnce(control, "1e-8    k_sat of clay [m/s] (not used)", "1e-8    k_sat of clay [m/s]");
  test::replaceOnce(control, "0       pond flag: no ponds", "1       pond flag: ponds");
  // Macropores take what rains above 0.5 mm/h, up to 20 mm/h, down to 0.5 m.
  test::replaceOnce(control, "12 brown_earth { method = MultipleHorizons;",
                    "12 brown_earth { method = MultipleHorizons; PMacroThresh = 0.5; MacroCapacity = 20; "
                    "MacroDepth = 0.5;");
}

// Rewrites the irrigation grid of the full example: in the sub-basins listed
// with a river type, every fifth cell (by row and column) irrigates by the
// type the row picks of `riverTypes` (the example's sprinklers of sub-basin 4
// keep theirs too); the example's wells of sub-basins 5 and 6 take, by row,
// one of `wellTypes`.
void rewriteIrrigationCodes(const test::ScratchDir& dir, const std::vector<int>& riverSubbasins,
                            const std::vector<std::string>& riverTypes, const std::vector<std::string>& wellTypes) {
  const test::TextGrid zones = test::readTextGrid(dir.file("grids/zones_full.asc"));
  test::TextGrid codes = test::readTextGrid(dir.file("grids/irrigation_codes.asc"));
  for (std::size_t r = 0; r < codes.rows.size(); ++r)
    for (std::size_t c = 0; c < codes.rows[r].size(); ++c) {
      std::string& v = codes.rows[r][c];
      const std::string& z = zones.rows[r][c];
      if (z == "-9999") continue;
      const bool listed = std::find(riverSubbasins.begin(), riverSubbasins.end(), std::stoi(z)) != riverSubbasins.end();
      if (v == "2") {
        v = wellTypes[r % wellTypes.size()];
      } else if (listed && (v == "1" || (r + c) % 5 == 0)) {
        v = riverTypes[r % riverTypes.size()];
      } else {
        v = "0";
      }
    }
  test::writeTextGrid(dir.file("grids/irrigation_codes.asc"), codes);
}

// A row of the matrix: its scratch folder, the options it switches on, the
// tracers whose books wait for other work, and the edits of the full example.
struct MatrixRow {
  const char* scratch;
  std::vector<std::string> options;
  std::vector<std::string> notHeld;
  std::function<void(std::string&, const test::ScratchDir&)> edit;
};

BalancedRun runMatrixRow(const MatrixRow& row) {
  std::printf("matrix row %s switches on:", row.scratch);
  for (const std::string& o : row.options) std::printf(" [%s]", o.c_str());
  std::printf("\n");
  BalancedRun b = runBalanced(row.scratch, "full_basin.cntrl", row.edit, [&](const App& app) {
    for (const std::string& o : row.options) ASSERT_TRUE(matrixOption(o).on(app)) << o;
  });
  expectCloses(b, 0.0, row.notHeld);
  return b;
}

// The soil options and every irrigation type of origin 1 (wells on the aquifer)
// and origin 2 (rivers, and the reservoir of sub-basin 3, which keeps all it
// gets until it is full: a one-row rule table), over the wet spell with the
// four tracers; a reservoir at sub-basin 5 releasing by its volume alone (one
// column), from which a rule table takes water out of the basin. Every river
// demand stays within what the rivers carry.
TEST(BasinWaterBalance, MatrixSoilOptionsAndEveryIrrigationTypeOverFourWetDays_Closes) {
  const MatrixRow row{
      "matrix_soil_irrigation",
      matrixRowOptions("matrix_soil_irrigation"),
      {},
      [](std::string& control, const test::ScratchDir& dir) {
        wetSpellOrWholeMonth(control);
        useFourTracers(control);
        switchSoilOptionsOnInFullExample(control, dir);
        test::replaceSection(control, "[irrigation_table]",
                             "[irrigation_table]\n6\n"
                             "1 river_calendar 1 2 0 0 2  5 7 24  5 8 24\n"
                             "2 river_scheme 2 2 0 0 starting from 05 06 with 10 mm to 05 09 with 20 mm every 1 day\n"
                             "3 river_moisture 3 2 0.5 0.1\n"
                             "4 well_calendar 1 1 0 0 2  5 7 24  5 8 24\n"
                             "5 well_scheme 2 1 0 0 starting from 05 06 with 10 mm 3 times every 1 days\n"
                             "6 well_moisture 3 1 0.5 0.1\n\n");
        rewriteIrrigationCodes(dir, {3, 4}, {"1", "2", "1"}, {"4", "5", "6"});
        // In sub-basin 3, whose reservoir serves it, the soil-moisture type too.
        test::TextGrid codes = test::readTextGrid(dir.file("grids/irrigation_codes.asc"));
        const test::TextGrid zones = test::readTextGrid(dir.file("grids/zones_full.asc"));
        for (std::size_t r = 0; r < codes.rows.size(); ++r)
          for (std::size_t c = 0; c < codes.rows[r].size(); ++c)
            if (zones.rows[r][c] == "3" && codes.rows[r][c] != "0" && r % 2 == 0) codes.rows[r][c] = "3";
        test::writeTextGrid(dir.file("grids/irrigation_codes.asc"), codes);
        test::replaceOnce(control, "3 120 243 365\n0 0 0 0\n100000 1 0.5 1\n2000000 20 10 20\n",
                          "1 120 243 365\n400000 0 0 0\n\n[abstraction_rule_reservoir_5]\n3\n0 0\n200000 2\n"
                          "3000000 40\n\n[abstraction_rule_abstraction_5]\n2\n0 0.2\n1000 0.2\ntargets: none\n");
        // A reservoir at sub-basin 5 releasing by its volume alone, and taken from by a rule table.
        test::replaceOnce(control, "TG 5 (AE = 251.46, AErel = 1.0)",
                          "TG 5 (AE = 251.46, AErel = 1.0) SP 5 (file = $out//reservoir_5.txt V0 = 300000 C0 = 0 0 0 0)"
                          " AL 5 (mode = extern_with_rule $out//abstraction_5.txt)");
      }};
  const BalancedRun b = runMatrixRow(row);
  EXPECT_GT(b.t.fluxOf("irrigation from rivers and reservoirs"), 0.0);
  EXPECT_GT(b.t.fluxOf("irrigation pumped from the aquifer"), 0.0);
}

// The lines of the rule table of the lake of putLakeInSubbasin3, as words.
std::vector<std::vector<std::string>> lakeRuleTable(const std::string& control) {
  const std::size_t at = control.find("[abstraction_rule_reservoir_3]\n");
  const std::size_t rows = control.find('\n', at) + 1;
  std::istringstream in(control.substr(rows, control.find("\n\n", rows) - rows));
  std::vector<std::vector<std::string>> lines;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    lines.emplace_back();
    for (std::string w; words >> w;) lines.back().push_back(w);
  }
  return lines;
}

void setLakeRuleTable(std::string& control, const std::string& table) {
  const std::size_t at = control.find("[abstraction_rule_reservoir_3]\n");
  const std::size_t rows = control.find('\n', at) + 1;
  control.replace(rows, control.find("\n\n", rows) - rows, table);
}

// A table of May, a row an hour (or a day at hour 24 with `daily`), of the
// values f(day, hour) after the date: the rows run over the wet spell or, with
// TARNU_BALANCE_WHOLE_MONTH=1, over the month.
void writeSpellTable(const std::string& path, const std::string& header, bool daily,
                     const std::function<std::string(int, int)>& f) {
  std::ostringstream t;
  t << header;
  for (int d = 1; d <= 31; ++d)
    for (int h = daily ? 24 : 1; h <= 24; ++h) t << "2014 5 " << d << " " << h << " " << f(d, h) << "\n";
  test::writeFile(path, t.str());
}

// The routing's options over the wet spell without the aquifer: the reservoir of
// sub-basin 3 as a lake that keeps all it gets until it is full (a one-row
// table; with lakes on, every reservoir is a lake), the glacier's channel fed
// from observations, an inflow from a table with the four tracers'
// concentrations, and the abstractions: from a table at the head of
// sub-basin 1, asking more than that small river has at times; intern from
// sub-basin 2 into 5, and by a rule table from 4 into 6 up to a target; and
// the example's own out of the basin at the outlet.
TEST(BasinWaterBalance, MatrixRoutingOptionsOverFourWetDays_Closes) {
  const MatrixRow row{
      "matrix_routing",
      matrixRowOptions("matrix_routing"),
      {},
      [](std::string& control, const test::ScratchDir& dir) {
        wetSpellOrWholeMonth(control);
        useFourTracers(control);
        test::replaceOnce(control, "[groundwater_flow]\n1       active", "[groundwater_flow]\n0       active");
        test::replaceOnce(control, "2 wells 3 1 0 0", "2 wells 1 1 0 0 0");
        test::putLakeInSubbasin3(control, dir.path().string(), [](int) { return 1.0; });
        // The lake's rule table gives way to one row: nothing until it is full, at
        // the volume up to which the layout's lake released nothing.
        std::vector<std::vector<std::string>> rules = lakeRuleTable(control);
        setLakeRuleTable(control, "1 120 243 365\n" + rules[2][0] + " 0 0 0");
        test::replaceOnce(control, "[routing_model]\n1       active", "[routing_model]\n2       active");
        test::replaceOnce(control, "$meteo//observed_discharge.txt", "observed_7.txt");
        test::replaceOnce(control, "6 1                        sub-basin 6 in column 1", "7 1");
        writeSpellTable(dir.file("observed_7.txt"), "observed discharge [m3/s]\nYY MM DD HH Q\n", false,
                        [](int d, int h) { return std::to_string(0.2 + 0.02 * ((d * 24 + h) % 13)); });
        writeSpellTable(dir.file("inflow_1.txt"), "inflow [m3/s] and concentrations\nYY MM DD HH Q c1 c2 c3 c4\n",
                        false, [](int, int h) { return std::to_string(0.5 + 0.05 * h) + " 2 3 4 5"; });
        writeSpellTable(dir.file("abstraction_in_1.txt"), "abstraction [m3/s]\nYY MM DD HH Q\n", false,
                        [](int, int h) { return std::to_string(h % 3 == 0 ? 8.0 : 0.4); });
        test::replaceOnce(control, "TG 1 (AE = 20.57, AErel = 1.0)",
                          "TG 1 (AE = 20.57, AErel = 1.0) AL 8 (mode = from_file input_file = abstraction_in_1.txt "
                          "column = 0 output_file = $out//abstraction_1.txt)");
        test::replaceOnce(control, "L = 2600, AE = 19.67)",
                          "L = 2600, AE = 19.67)\n        ZL 1 (mode = extern inflow_1.txt 1 5 , kh = 2, kv = 4, "
                          "bm = 8, bf = 30, tm = 1.2, mm = 30, mf = 20, I = 0.002, L = 3000, AE = 50)\n"
                          "        AL 2 (mode = intern_with_rule)");
        test::replaceOnce(control, "TG 2 (AE = 74.09, AErel = 1.0)",
                          "TG 2 (AE = 74.09, AErel = 1.0) AL 3 (mode = intern 0 0.2 1000 mm)");
        test::replaceOnce(control, "TG 5 (AE = 251.46, AErel = 1.0)",
                          "TG 5 (AE = 251.46, AErel = 1.0)\n"
                          "        ZL 3 (mode = intern , kh = 2, kv = 4, bm = 8, bf = 30, tm = 1.2, mm = 30, mf = 20, "
                          "I = 0.002, L = 3000, AE = 50)");
        test::replaceOnce(control, "        AL 2 (mode = extern $out//abstraction_6.txt 0 0.1 1000 mm)",
                          "        AL 6 (mode = extern $out//abstraction_6.txt 0 0.1 1000 mm)\n"
                          "        ZL 2 (mode = intern , kh = 2, kv = 4, bm = 8, bf = 30, tm = 1.2, mm = 30, mf = 20, "
                          "I = 0.002, L = 4000, AE = 50)");
        test::replaceOnce(control, "[lake_model]",
                          "[abstraction_rule_abstraction_2]\n2 365\n0 0\n20 2\nTargetCap = 30\n\n[lake_model]");
      }};
  const BalancedRun b = runMatrixRow(row);
  EXPECT_GT(b.t.fluxOf("external abstractions"), 0.0);
  EXPECT_NE(b.t.fluxOf("fed to channels from observations"), 0.0);
  EXPECT_GT(b.t.fluxOf("external inflows"), 0.0);
}

// Rivers asked for more than they hold: sprinklers of 5000 mm a day on 7 May
// in sub-basin 4 and soil-moisture sprinklers in sub-basins 4 and 5, neither
// served by a reservoir; the colmation of every river cell a thousand times
// the example's, so that the soils' seepage is bounded by the river record of
// the step before, not the step's flow; and an abstraction at the glacier's
// outlet that takes all its small river carries. Two wet days.
TEST(BasinWaterBalance, MatrixRiversAskedForMoreThanTheyHoldOverTwoWetDays_Closes) {
  const MatrixRow row{
      "matrix_rivers_short",
      matrixRowOptions("matrix_rivers_short"),
      {},
      [](std::string& control, const test::ScratchDir& dir) {
        test::replaceOnce(control, "1       start day", "6       start day");
        test::replaceOnce(control, "31      end day", "7       end day");
        test::replaceSection(control, "[irrigation_table]",
                             "[irrigation_table]\n3\n"
                             "1 river_flood 1 2 0 0 1  5 7 5000\n"
                             "2 wells 1 1 0 0 1  5 8 24\n"
                             "3 river_moisture 3 2 0.5 0.1\n\n");
        rewriteIrrigationCodes(dir, {4, 5}, {"1", "3", "3"}, {"2"});
        writeDerivedGrid(dir.file("grids/kolmation.asc"), dir.file("grids/kolmation_1000.asc"),
                         [](double v, int) { return std::to_string(v * 1000.0); });
        test::replaceOnce(control, "$grids//kolmation.asc           kolmation 1",
                          "$grids//kolmation_1000.asc      kolmation 1");
        test::replaceOnce(control, "TG 7 (AE = 8.32, AErel = 1.0)",
                          "TG 7 (AE = 8.32, AErel = 1.0) AL 7 (mode = extern $out//abstraction_7.txt 0 1 1000 mm)");
      }};
  const BalancedRun b = runMatrixRow(row);
  EXPECT_GT(b.t.fluxOf("river water seeping into the soils"), 0.0);
}

// The lower aquifer layer drawn across its top: in a block of 7 x 7 cells
// around the example's fixed-head cell it is 1e-3 m/s permeable and its fixed
// head lies 4 m below its top, so the heads of the cells around, which start
// at the soils' tables above that top, fall across it; a block of the upper
// valley gets a fixed inflow into the lower layer; the aquifer drains into the
// rivers but takes nothing back from them. Four wet days.
TEST(BasinWaterBalance, MatrixLowerLayerCrossingItsTopOverFourWetDays_Closes) {
  const MatrixRow row{
      "matrix_crossing",
      matrixRowOptions("matrix_crossing"),
      {},
      [](std::string& control, const test::ScratchDir& dir) {
        wetSpellOrWholeMonth(control);
        test::replaceOnce(control, "2       surface water interaction: the aquifer drains into the rivers, the rivers seep back",
                          "1       surface water interaction: the aquifer drains into the rivers");
        constexpr int kRow = 89, kColumn = 227, kReach = 3;  // the example's fixed-head cell (1-based)
        test::TextGrid k = test::readTextGrid(dir.file("grids/gw_k_2.asc"));
        test::TextGrid fixed = test::readTextGrid(dir.file("grids/gw_fixed_head.asc"));
        const test::TextGrid dem = test::readTextGrid(dir.file("grids/dem.asc"));
        const test::TextGrid upper = test::readTextGrid(dir.file("grids/aquifer_thickness_1.asc"));
        for (int r = kRow - kReach; r <= kRow + kReach; ++r)
          for (int c = kColumn - kReach; c <= kColumn + kReach; ++c) {
            std::string& v = k.rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
            if (v != "-9999") v = "1e-3";
          }
        const std::size_t fr = kRow - 1, fc = kColumn - 1;
        const double top = std::stod(dem.rows[fr][fc]) - std::stod(upper.rows[fr][fc]);
        fixed.rows[fr][fc] = std::to_string(top - 4.0);
        test::writeTextGrid(dir.file("grids/gw_k_2.asc"), k);
        test::writeTextGrid(dir.file("grids/gw_fixed_head_2.asc"), fixed);
        test::replaceOnce(control, "$grids//gw_fixed_head.asc       gw_boundary_fix_h_2 1",
                          "$grids//gw_fixed_head_2.asc     gw_boundary_fix_h_2 1");
        // 2e-8 m/s (1.7 mm a day) into the lower layer of a block of sub-basin 2.
        const test::TextGrid zones = test::readTextGrid(dir.file("grids/zones_full.asc"));
        test::TextGrid inflow = test::readTextGrid(dir.file("grids/gw_no_flux.asc"));
        const std::pair<int, int> first = test::firstGridCell(dir.file("grids/zones_full.asc"),
                                                              [](double v) { return v == 2.0; });
        for (int r = first.first; r < first.first + 5 && r <= static_cast<int>(zones.rows.size()); ++r)
          for (std::size_t c = 0; c < zones.rows[static_cast<std::size_t>(r - 1)].size(); ++c)
            if (zones.rows[static_cast<std::size_t>(r - 1)][c] == "2")
              inflow.rows[static_cast<std::size_t>(r - 1)][c] = "2e-8";
        test::writeTextGrid(dir.file("grids/gw_inflow_2.asc"), inflow);
        test::replaceOnce(control, "$grids//gw_no_flux.asc          gw_boundary_fix_q_2 1",
                          "$grids//gw_inflow_2.asc         gw_boundary_fix_q_2 1");
      }};
  const BalancedRun b = runMatrixRow(row);
  EXPECT_GT(b.t.fluxOf("fixed aquifer inflows"), 0.0);
}

// Every module but interception at daily steps over 6 to 9 May without the aquifer: the wells
// under soil-moisture control draw on their sub-basins' baseflow, and the
// reservoir of sub-basin 3 is a lake releasing by its volume alone (a
// one-column table), with the four tracers.
TEST(BasinWaterBalance, MatrixDailyStepsWithWellsOnTheBaseflowAndALake_Closes) {
  const MatrixRow row{
      "matrix_daily",
      matrixRowOptions("matrix_daily"),
      {},
      [](std::string& control, const test::ScratchDir& dir) {
        useDailySteps(control, dir);
        useFourTracers(control);
        test::replaceOnce(control, "1       start day", "6       start day");
        test::replaceOnce(control, "31      end day", "9       end day");
        test::replaceOnce(control, "[groundwater_flow]\n1       active", "[groundwater_flow]\n0       active");
        test::replaceOnce(control, "[interception_model]\n1       active", "[interception_model]\n0       active");
        test::replaceOnce(control, "2 wells 3 1 0 0", "2 wells 3 1 0.5 0.1");
        test::putLakeInSubbasin3(control, dir.path().string(), [](int) { return 1.0; });
        // The layout's table by its first column alone.
        std::string column;
        for (const std::vector<std::string>& line : lakeRuleTable(control))
          column += (column.empty() ? line[0] : "\n" + line[0] + " " + line[1]);
        setLakeRuleTable(control, column);
        test::replaceOnce(control, "TG 6 (AE = 269.06, AErel = 1.0) OL 5",
                          "TG 6 (AE = 269.06, AErel = 1.0) ZL 1 (mode = constant 0.5 , kh = 2, kv = 4, bm = 8, "
                          "bf = 30, tm = 1.2, mm = 30, mf = 20, I = 0.002, L = 5000, AE = 50)\n        OL 5");
      }};
  const BalancedRun b = runMatrixRow(row);
  EXPECT_EQ(b.t.steps, 4);
  EXPECT_GT(b.t.fluxOf("irrigation pumped from wells"), 0.0);
}

// ---- Continued rows: the full example split where going on is hard ----
//
// Each row runs a layout over two days as a whole, and as a user continues it:
// the first day, then the second from that run's state (the dates and every
// module's read flag changed). Every sub-basin's routed discharge and every
// tracer's routed concentration of the second day are the whole run's.

// After each step: [0][i] the routed discharge of sub-basin i in the unit of
// qgko.sta, [t][i] tracer t's routed concentration (i from 1).
using RoutedStep = std::vector<std::vector<double>>;

std::vector<RoutedStep> runRoutedIn(const test::ScratchDir& dir, const std::string& control,
                                    const std::function<void(const App&)>& check) {
  test::writeFile(dir.file("full_basin.cntrl"), control);
  test::InFolder here(dir.path());
  std::ostringstream out;
  std::unique_ptr<App> app = build("full_basin.cntrl", out);
  check(*app);
  if (::testing::Test::HasFatalFailure()) throw std::runtime_error("the application lacks a part the row needs");
  std::vector<RoutedStep> steps;
  const abflussmodellklasse& routing = *app->routing;
  app->stepObserver = [&] {
    RoutedStep step(static_cast<std::size_t>(app->tracerCount) + 1,
                    std::vector<double>(static_cast<std::size_t>(routing.zoneCount) + 1, 0.0));
    for (int i = 1; i <= routing.zoneCount; ++i) {
      step[0][static_cast<std::size_t>(i)] = routing.routedDischargeInOutputUnit(i);
      for (int t = 1; t <= app->tracerCount; ++t)
        step[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)] = routing.routedTable[t][i];
    }
    steps.push_back(step);
  };
  const int code = test::thrownCode([&] {
    if (app->run() != 0) throw std::runtime_error("the run failed");
  });
  if (code != 0) throw std::runtime_error("the run stopped with " + std::to_string(code) + ":\n" + out.str());
  app->ClearMemory();
  return steps;
}

// |got - want| over |want| (0 where both are 0).
double relativeDeparture(double got, double want) {
  if (got == want) return 0.0;
  return std::fabs(got - want) / std::fabs(want);
}

struct ContinuedRow {
  const char* scratch;
  int day;  // of May, the continued run's; the whole run starts the day before
  std::function<void(std::string&, const test::ScratchDir&)> edit;
  std::function<void(const App&)> check;  // of the continued run's application
  // A table of the continued day whose sub-basin `irrigated` (from 1) irrigates; none: nullptr.
  const char* irrigationTable = nullptr;
  std::size_t irrigated = 0;
  // When 0 or more: every step of every sub-basin held within it, relative.
  double everyStep = -1.0;
};

// Runs the row; its second day's discharge and tracers of every sub-basin,
// hour by hour and as the day's mean, against the whole run's: the largest
// departures are printed, the day's means held within 1e-5 relative.
void expectContinuedRowIsTheWholeRun(const ContinuedRow& row) {
  test::ScratchDir dir(row.scratch);
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  std::string control = test::readFile(dir.file("full_basin.cntrl"));
  row.edit(control, dir);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  test::replaceOnce(control, "1       start day", dayField(row.day - 1) + "start day");
  const auto through = [&](int lastDay) {
    std::string c = control;
    test::replaceOnce(c, "31      end day", dayField(lastDay) + "end day");
    return c;
  };
  const auto any = [](const App&) {};
  const std::vector<RoutedStep> whole = runRoutedIn(dir, through(row.day), any);
  const std::vector<RoutedStep> first = runRoutedIn(dir, through(row.day - 1), any);
  std::string second = test::readEveryState(through(row.day));
  test::replaceOnce(second, dayField(row.day - 1) + "start day", dayField(row.day) + "start day");
  const std::vector<RoutedStep> continued = runRoutedIn(dir, second, row.check);
  constexpr std::size_t kDay = 24;
  ASSERT_EQ(whole.size(), 2 * kDay);
  ASSERT_EQ(first.size(), kDay);
  ASSERT_EQ(continued.size(), kDay);
  // The first day is the whole run's, bit for bit: the runs differ only from the state on.
  for (std::size_t h = 0; h < kDay; ++h) ASSERT_EQ(first[h], whole[h]) << "hour " << h + 1 << " of the first day";

  const std::size_t quantities = whole[0].size(), subbasins = whole[0][0].size() - 1;
  std::printf("continued row %s, %d May: largest relative departure from the whole run per sub-basin 1..%zu\n",
              row.scratch, row.day, subbasins);
  for (std::size_t q = 0; q < quantities; ++q) {
    std::vector<double> hourly(subbasins + 1, 0.0), daily(subbasins + 1, 0.0);
    for (std::size_t i = 1; i <= subbasins; ++i) {
      double got = 0.0, want = 0.0;
      for (std::size_t h = 0; h < kDay; ++h) {
        const double c = continued[h][q][i], w = whole[kDay + h][q][i];
        hourly[i] = std::max(hourly[i], relativeDeparture(c, w));
        got += c / kDay;
        want += w / kDay;
      }
      daily[i] = relativeDeparture(got, want);
      for (std::size_t h = 0; row.everyStep >= 0.0 && h < kDay; ++h) {
        EXPECT_LE(relativeDeparture(continued[h][q][i], whole[kDay + h][q][i]), row.everyStep)
            << (q == 0 ? std::string("discharge") : "tracer " + std::to_string(q)) << " of sub-basin " << i
            << " in hour " << h + 1 << ": " << continued[h][q][i] << " against " << whole[kDay + h][q][i];
      }
      EXPECT_LE(daily[i], 1e-5) << (q == 0 ? std::string("discharge") : "tracer " + std::to_string(q))
                                << " of sub-basin " << i << ": " << got << " against " << want;
    }
    std::printf("  %-12s hourly", q == 0 ? "discharge" : ("tracer " + std::to_string(q)).c_str());
    for (std::size_t i = 1; i <= subbasins; ++i) std::printf(" %.2g", hourly[i]);
    std::printf("; the day's mean");
    for (std::size_t i = 1; i <= subbasins; ++i) std::printf(" %.2g", daily[i]);
    std::printf("\n");
  }
  if (row.irrigationTable == nullptr) return;
  const std::vector<std::vector<double>> day = test::statisticsRows(dir.file(std::string("out_full/") + row.irrigationTable));
  ASSERT_EQ(day.size(), 1u);
  ASSERT_GT(day[0].size(), 3 + row.irrigated);
  EXPECT_GT(day[0][3 + row.irrigated], 0.0) << row.irrigationTable << ", sub-basin " << row.irrigated;
}

// In the wet spell, 6 May going on from 5 May: silting-up off, so that the
// overland flow keeps the surface's tracer store itself; the river sprinklers
// under soil-moisture control, which read what routing offered in the step
// before; the four tracer kinds.
TEST(BasinWaterBalance, ContinuedRowWetSpellWithoutSiltingUpWithRiverSprinklersAndEveryTracerKind_IsTheWholeRun) {
  const ContinuedRow row{
      "continued_wet_sprinklers", 6,
      [](std::string& control, const test::ScratchDir&) {
        test::replaceOnce(control, "[SiltingUpModel]\n1       active", "[SiltingUpModel]\n0       active");
        test::replaceOnce(control, "1 river_sprinklers 1 2 0 0 4  5 3 24  5 10 24  5 17 24  5 24 24",
                          "1 river_sprinklers 3 2 0.5 0.1");
        useFourTracers(control);
      },
      [](const App& app) {
        ASSERT_FALSE(on(app.siltingUp));
        ASSERT_TRUE(on(app.surfaceRouting));
        ASSERT_TRUE(irrigates(app, 3, 2, false));
        for (const bool evaporating : {false, true})
          for (const bool radioactive : {false, true}) ASSERT_TRUE(hasTracer(app, evaporating, radioactive));
      },
      "irrigation_sw.sta", 4};
  expectContinuedRowIsTheWholeRun(row);
}

// In the dry spell, 16 May going on from 15 May: the wells under the
// example's soil-moisture control on a nearly dry top layer, whose cap is
// formed anew from what the layer holds; the example's reservoir.
TEST(BasinWaterBalance, ContinuedRowDrySpellWithWellsOnANearlyDryLayerAndAReservoir_IsTheWholeRun) {
  const ContinuedRow row{
      "continued_dry_wells", 16,
      [](std::string&, const test::ScratchDir& d) { test::dryTheWellsAquifer(d); },
      [](const App& app) {
        ASSERT_TRUE(on(app.groundwater));
        ASSERT_TRUE(irrigates(app, 3, 1, false));
        ASSERT_GT(app.routing->reservoirCount, 0);
        ASSERT_EQ(app.routing->lakeModelActive, 0);
      },
      "irrigation_gw.sta", 5};
  expectContinuedRowIsTheWholeRun(row);
}

// In the wet spell, 6 May going on from 5 May: the lake of sub-basin 3 (its
// state from the grids off, as in the example), levelled to the volume and
// tracers of the routing state; the four tracer kinds.
TEST(BasinWaterBalance, ContinuedRowWetSpellWithALakeAndEveryTracerKind_IsTheWholeRun) {
  const ContinuedRow row{
      "continued_wet_lake", 6,
      [](std::string& control, const test::ScratchDir& d) {
        test::putLakeInSubbasin3(control, d.path().string(), [](int) { return 1.0; });
        // The ponds are a state grid of the soils once there is a lake.
        test::replaceOnce(control, "$out//uz_pond.bin          pond\n0 ", "$out//uz_pond.bin          pond\n3 ");
        useFourTracers(control);
      },
      [](const App& app) { ASSERT_TRUE(app.routing->lakeModelActive != 0); }};
  expectContinuedRowIsTheWholeRun(row);
}

// Every option of kMatrixOptions is switched on by a row; a new option shows up here.
TEST(BasinWaterBalance, MatrixSwitchesEveryOptionOn) {
  for (const MatrixOption& o : kMatrixOptions) {
    bool listed = false;
    for (const MatrixRowOptions& r : kMatrixRows)
      listed = listed || std::find(r.options.begin(), r.options.end(), o.name) != r.options.end();
    EXPECT_TRUE(listed) << "no row of the matrix switches on: " << o.name;
  }
  // and every option a row names is one of them.
  for (const MatrixRowOptions& r : kMatrixRows)
    for (const std::string& name : r.options) EXPECT_NO_THROW(matrixOption(name)) << r.row;
}

// A radioactive tracer of half-life 10 d in the rain beside the rain marker.
void addDecayingTracer(std::string& control) {
  test::replaceOnce(control, "[standard_grids]\n25\n", "[standard_grids]\n26\n");
  test::replaceOnce(control, "$grids//tracer_rain.asc         concflux_tracer_1_input 1\n",
                    "$grids//tracer_rain.asc         concflux_tracer_1_input 1\n"
                    "$grids//tracer_rain.asc         concflux_tracer_2_input 1\n");
  test::replaceOnce(control, "[substance_transport]\n1 ", "[substance_transport]\n2 ");
  const std::string marker = "rain_marker non_radioactive non_evaporating";
  const std::size_t at = control.find(marker);
  const std::size_t end = control.find('\n', at);
  std::string line = control.substr(at, end - at);
  test::replaceOnce(line, marker, "decay_marker radioactive half_time = 10 d non_evaporating");
  test::replaceOnce(line, "gridcode = 3", "gridcode = 0");
  control.insert(end + 1, line + "\n");
}

// What decayed of a tracer over the run: what its stores booked, and what
// no store booked (the residual; 0 when every store books its decay).
double decayedOverTheRun(const BalancedRun& b, std::size_t k) {
  double booked = 0.0;
  for (std::size_t i = 0; i < std::size(kTracerFluxes); ++i)
    if (std::string(kTracerFluxes[i].name).rfind("decayed", 0) == 0) booked += b.t.tracerFlux[k + 1][i];
  return booked + b.tracers[k].residual;
}

// The full example with a radioactive tracer of half-life 10 d beside the
// rain marker over 6-9 May, in hourly steps and in daily steps of the same
// weather (the glaciers' storages, whose constants are in steps, holding
// their water as long): each store decays its mass for the time it held it, so that both
// runs lose the same share of what came to decay (within 1 %; when a store
// decayed all it held at a step's end by the step's factor, the daily run
// lost 0.1086 of it, the hourly 0.0990), and every store books what decayed
// in it: the tracer closes.
TEST(BasinWaterBalance, FullExampleWithARadioactiveTracer_DecaysAlikeInHourlyAndDailySteps_AndCloses) {
  const auto days = [](std::string& control) {
    test::replaceOnce(control, "1       start day", "6       start day");
    test::replaceOnce(control, "31      end day", "9       end day");
    addDecayingTracer(control);
  };
  const BalancedRun hourly = runBalanced(
      "full_basin_balance_decay_hourly", "full_basin.cntrl",
      [&](std::string& control, const test::ScratchDir&) { days(control); },
      [](const App& app) { ASSERT_EQ(app.tracerCount, 2); });
  const BalancedRun daily = runBalanced(
      "full_basin_balance_decay_daily", "full_basin.cntrl",
      [&](std::string& control, const test::ScratchDir& dir) {
        days(control);
        writeDailyTables(dir);
        test::replaceOnce(control, "$set $hourly  = 60", "$set $hourly  = 1440");
        test::replaceOnce(control, "1       start hour", "24      start hour");
        test::replaceOnce(control, "1 2000 20 4 ", "1 2000 20 1 ");
        // The glaciers' storage constants are in steps: the same hours in days.
        test::replaceOnce(control, "20.0    kice_els", "0.8333333 kice_els");
        test::replaceOnce(control, "50.0    kfirn_els", "2.0833333 kfirn_els");
        test::replaceOnce(control, "30.0    ksnow_els", "1.25    ksnow_els");
      },
      [](const App& app) {
        ASSERT_EQ(app.tracerCount, 2);
        ASSERT_EQ(app.unsatZone->timeInterval, 1440.0f);
        ASSERT_NEAR(app.snow->kice_els, 20.0f / 24.0f, 1e-6f);
      });
  ASSERT_EQ(hourly.t.steps, 4 * 24);
  ASSERT_EQ(daily.t.steps, 4);
  ASSERT_EQ(hourly.tracers.size(), 2u);
  ASSERT_EQ(daily.tracers.size(), 2u);
  // The daily sums of the stations' rain, corrected and interpolated a day at
  // a time, bring 3 % more: the runs compare what decayed of what came.
  const double inHourly = hourly.tracers[1].input, inDaily = daily.tracers[1].input;
  EXPECT_NEAR(inDaily, inHourly, 0.05 * inHourly);
  const double h = decayedOverTheRun(hourly, 1), d = decayedOverTheRun(daily, 1);
  std::printf("decayed over 6-9 May: hourly %.6g (%.4g of the input), daily %.6g (%.4g), daily / hourly %.4f\n", h,
              h / inHourly, d, d / inDaily, d / h);
  std::printf("decayed over what the stores' mass implies: hourly %.4f, daily %.4f\n", h / hourly.t.impliedDecay[2],
              d / daily.t.impliedDecay[2]);
  ASSERT_GT(h, 0.01 * inHourly);
  EXPECT_NEAR(d / inDaily, h / inHourly, 0.01 * h / inHourly);
  // The hourly run's routing starts with one concentration of -1.2e-7 in its
  // first step, as it did before the stores decayed by their time: its water
  // and every tracer's mass close all the same.
  expectBasinCloses(summaryOf(hourly));
  for (std::size_t k = 0; k < hourly.tracers.size(); ++k)
    EXPECT_NEAR(hourly.tracers[k].residual, 0.0, 1e-6 * hourly.tracers[k].input) << hourly.tracerNames[k];
  expectCloses(daily);
}

}  // namespace

double BasinBalance::flux(const std::string& name) const {
  for (const auto& [n, v] : fluxes)
    if (n == name) return v;
  throw std::runtime_error("no flux " + name);
}

BasinBalance runBasinBalance(const char* scratch, const char* control,
                             const std::function<void(std::string&, const test::ScratchDir&)>& edit,
                             const std::function<void(const ModellApplication&)>& check) {
  return summaryOf(runBalanced(scratch, control, edit, check));
}

// Each side and the whole basin close within 1e-6 of the precipitation (float
// rounding of the stores over a month of steps; what the routing's queues and
// flood plains or the glacier cells' surface water lost before was 3e-5 to 2e-4
// of the month's precipitation), and no layer of any column left
// [theta_res (0 for the top layer), theta_sat] in any step.
void expectBasinCloses(const BasinBalance& b, double precipitation) {
  EXPECT_EQ(b.layersOutside, 0) << "by up to " << b.worstExcess << " in layer " << b.worstLayer;
  const double rain = precipitation > 0.0 ? precipitation : b.precipitation();
  EXPECT_NEAR(b.land, 0.0, 1e-6 * rain);
  EXPECT_NEAR(b.groundwater, 0.0, 1e-6 * rain);
  EXPECT_NEAR(b.routing, 0.0, 1e-6 * rain);
  EXPECT_NEAR(b.land + b.groundwater + b.routing, 0.0, 1e-6 * rain);
}

}  // namespace tarnu

// ---- The glaciers' storages: decay, and continued ----
namespace tarnu {
namespace {

// Position of a named entry of one of the harness's tables.
template <class Entry, std::size_t N>
std::size_t positionOf(const Entry (&table)[N], const char* name) {
  for (std::size_t i = 0; i < N; ++i)
    if (std::string(table[i].name) == name) return i;
  throw std::runtime_error(std::string("no entry ") + name);
}

// The full example with a radioactive tracer of half-life 10 d beside the
// rain marker, hourly and daily over the wet spell (or the month): the
// glaciers' storages hold their cells' rain and snow for 20 to 50 steps, and
// a tracer decays in them for that time. What they book is what their mass
// implies (each step's mean mass times 1 - the step's factor: within 5 %, as
// the two ends of a daily step give the mean of storages filling from empty
// only roughly; 0.14 % hourly, 3.6 % daily over 6-9 May), and every tracer closes.
TEST(BasinWaterBalance, FullExampleWithARadioactiveTracer_DecaysInTheGlacierStorages_AndCloses) {
  const std::size_t booked = positionOf(kTracerFluxes, "decayed in the glacier storages");
  const std::size_t store = positionOf(kTracerStores, "glacier storages");
  for (const bool daily : {false, true}) {
    int steps = 0;
    const BalancedRun b = runBalanced(
        daily ? "full_basin_balance_glacier_decay_daily" : "full_basin_balance_glacier_decay_hourly",
        "full_basin.cntrl",
        [&](std::string& control, const test::ScratchDir& dir) {
          steps = wetSpellOrWholeMonth(control);
          addDecayingTracer(control);
          if (!daily) return;
          steps /= 24;
          writeDailyTables(dir);
          test::replaceOnce(control, "$set $hourly  = 60", "$set $hourly  = 1440");
          test::replaceOnce(control, "1       start hour", "24      start hour");
          test::replaceOnce(control, "1 2000 20 4 ", "1 2000 20 1 ");
        },
        [](const App& app) {
          ASSERT_TRUE(on(app.snow) && app.snow->hasGlaciers);
          ASSERT_EQ(app.tracerCount, 2);
          ASSERT_NE(app.tracers[2].radioactive, 0);
        });
    ASSERT_EQ(b.t.steps, steps);
    const double decayed = b.t.tracerFlux[2][booked], implied = b.t.impliedStoreDecay[2][store];
    std::printf("%s: decayed in the glacier storages %.6g, their mass implies %.6g (%.4f)\n",
                daily ? "daily" : "hourly", decayed, implied, decayed / implied);
    ASSERT_GT(implied, 1e-4 * b.tracers[1].input);
    EXPECT_NEAR(decayed, implied, 0.05 * implied) << (daily ? "daily" : "hourly");
    // The load tracer's storages decay nothing.
    EXPECT_EQ(b.t.tracerFlux[1][booked], 0.0);
    expectCloses(b);
  }
}

// In the wet spell, 6 May going on from 5 May: the glaciers melting by
// degree-days corrected by radiation, with the aquifer under them and the four
// tracer kinds. Every step of the continued day is the whole run's: the
// glacier's sub-basin and sub-basins 2 and 4 below it bit for bit, the
// glaciers' storages and their tracers going on whole. Silting-up and irrigation are
// off, whose continued states with the aquifer are not whole yet (with
// silting-up, sub-basin 2 departs by 1.3e-4 in an hour while the glacier's own
// stays exact; without the aquifer both are exact). Sub-basins 5 and 6 give
// two tracers one or two float steps off (1.1e-7), from the aquifer's
// top-layer tracer grids, which a continued run starts 1 float step off in
// about a thousand cells.
TEST(BasinWaterBalance, ContinuedRowWetSpellWithRadiationMeltOfTheGlaciersAndEveryTracerKind_IsTheWholeRunInEveryStep) {
  ContinuedRow row{
      "continued_wet_glaciers", 6,
      [](std::string& control, const test::ScratchDir&) {
        test::replaceOnce(control, "[ice_firn]\n1       method", "[ice_firn]\n2       method");
        test::replaceOnce(control, "[SiltingUpModel]\n1       active", "[SiltingUpModel]\n0       active");
        test::replaceOnce(control, "[irrigation]\n1       active", "[irrigation]\n0       active");
        useFourTracers(control);
      },
      [](const App& app) {
        ASSERT_TRUE(on(app.snow) && app.snow->hasGlaciers);
        ASSERT_EQ(app.snow->glacierMethod, 2);
        ASSERT_TRUE(on(app.groundwater));
        ASSERT_FALSE(on(app.siltingUp));
        ASSERT_FALSE(on(app.irrigation));
        for (const bool evaporating : {false, true})
          for (const bool radioactive : {false, true}) ASSERT_TRUE(hasTracer(app, evaporating, radioactive));
      }};
  row.everyStep = 2e-7;
  expectContinuedRowIsTheWholeRun(row);
}

}  // namespace
}  // namespace tarnu
