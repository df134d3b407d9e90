// Water balance of the whole example basin, run by the real application over
// four wet days with snow, interception, silting-up, the unsaturated zone,
// surface routing and routing with a reservoir, an intern transfer, a constant
// inflow from outside and an abstraction out of the basin: precipitation +
// external inflows = real evapotranspiration + outlet + external abstractions +
// water lost across sub-basin borders and off the grid + the change of every store.
//
// The application's step observer reads the fluxes after every step. Each
// store and each flux is one function returning mm over the basin; the tables
// kStores and kFluxes list them, marked as land surface or routing, so that
// each part is balanced on its own too. A module that starts to hold or move
// water (groundwater, irrigation) adds its rows there.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/modapuzr.h"
#include "app/runoff_example_setup.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;
using App = ModellApplication;

// ---- The basin ----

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

int cellCount(const App& a) {
  int n = 0;
  forEachCell(a, [&](int, int) { ++n; });
  return n;
}

// Area of the basin [m2]: every model cell counts in full (there is no cell-area grid).
double basinArea(const App& a) {
  const double side = a.unsatZone->cellSize;
  return cellCount(a) * side * side;
}

// Mean of a grid over the model cells [mm when the grid holds mm].
double basinMean(const App& a, const FloatMatrix& g) {
  double sum = 0.0;
  forEachCell(a, [&](int r, int c) { sum += g[r][c]; });
  return sum / cellCount(a);
}

const FloatMatrix& poolGrid(const App& a, const char* name) {
  const int i = a.gridPool->indexOf(name);
  if (i <= 0 || (*a.gridPool)[i].grid == nullptr) throw std::runtime_error(std::string("no grid ") + name);
  return *(*a.gridPool)[i].grid;
}

// A volume [m3] in mm over the basin.
double mmOverBasin(const App& a, double cubicMetres) { return cubicMetres / basinArea(a) * 1000.0; }

// Sum of f(j) * area share of sub-basin j: a value in mm over each sub-basin in mm over the basin.
template <class F>
double overSubbasins(const App& a, F&& f) {
  const unsatzonmodellklasse& u = *a.unsatZone;
  double sum = 0.0;
  for (int j = 1; j <= u.zoneCount; ++j) sum += u.zoneTable[j].areaFraction * f(static_cast<std::size_t>(j));
  return sum;
}

// Water of a single linear storage whose outflow in the last step was q, with the
// recession factor a = exp(-dt / k): it holds a / (1 - a) times its outflow.
double linearStorageWater(double q, double a) { return a / (1.0 - a) * q; }

// ---- Stores [mm over the basin] ----

double snowWater(const App& a) { return basinMean(a, a.snow->solid.grid) + basinMean(a, a.snow->liquid.grid); }

double interceptionWater(const App& a) { return basinMean(a, a.interception->storage[0].grid); }

// The layers of the cell's own soil; test::columnWater reads maxLayers layers of
// every soil, beyond the arrays of a soil with fewer layers.
double soilWater(const App& a) {
  const unsatzonmodellklasse& u = *a.unsatZone;
  const FloatMatrix& types = poolGrid(a, "soil_types");
  double sum = 0.0;
  forEachCell(a, [&](int r, int c) {
    const SoilType& s = u.soilTable[static_cast<int>(types[r][c])];
    for (int l = 1; l <= s.layerCount; ++l)
      sum += 1000.0 * static_cast<double>(u.theta[r][c][l]) * s.thickness[static_cast<std::size_t>(l)];
  });
  return sum / cellCount(a);
}

double pondWater(const App& a) {
  return a.unsatZone->pondingStorage.empty() ? 0.0 : basinMean(a, a.unsatZone->pondingStorage);
}

// Water on the way over the cells ("SurfStorSiltingUp"), taken into the next step.
double surfaceWater(const App& a) { return basinMean(a, *a.surfaceRouting->surfaceStorage); }

// Direct flow and interflow of the surface routing in its travel-time zones 2 and
// up; zone 1 left in this step. Zone 1 counts the weight of all the sub-basin's cells.
double surfaceQueueWater(const App& a) {
  const surfaceroutingclass& s = *a.surfaceRouting;
  return overSubbasins(a, [&](std::size_t j) {
    double queued = 0.0;
    for (const FlowTimeZones* q : {&s.zoneFZT_QD, &s.zoneFZT_QI})
      for (std::size_t z = 2; z < (*q)[0][j].size(); ++z) queued += (*q)[0][j][z].sx;
    return queued / s.zoneFZT_QD[0][j][1].RelCellSum;
  });
}

double surfaceLinearStorageWater(const App& a) {
  const surfaceroutingclass& s = *a.surfaceRouting;
  const float dt = s.timeInterval;
  return overSubbasins(a, [&](std::size_t j) {
    const double ad = std::exp(-dt / static_cast<float>(s.kelsqd[j]));
    const double ai = std::exp(-dt / static_cast<float>(s.kelsqi[j]));
    return linearStorageWater(s.QDd[0][j], ad) + linearStorageWater(s.QIi[0][j], ai);
  });
}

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
    const int L = w.delta[1] + el.subIntervals;
    for (int k = 1; k <= static_cast<int>(w.subChannelCount); ++k) {
      const int base = (k - 1) * L;
      for (int p = base + el.subIntervals + 1; p <= w.subChannelEnd[static_cast<std::size_t>(k)]; ++p)
        m3 += subIntervalVolume(el, c, q[static_cast<std::size_t>(p)]);
    }
  });
  return mmOverBasin(a, m3);
}

// Water in the two linear storages (main channel, flood plain) of every
// sub-interval slot of every sub-channel; the flood plain holds the share qvzuq.
// Exact while that share keeps its value from step to step: in these four days
// no channel reaches its flood plain, so a changing share is not checked here.
double subChannelWater(const App& a) {
  double m3 = 0.0;
  forEachChannel(a, [&](const routingclass& el, int c, const WQTable& w) {
    const ChannelParameters& p = el.channel[static_cast<std::size_t>(c)];
    for (int k = 1; k <= static_cast<int>(w.subChannelCount); ++k) {
      const double phi = w.qvzuq[static_cast<std::size_t>(k)];
      for (int l = 1; l <= el.subIntervals; ++l) {
        const double out = w.Qaus[k][l];
        m3 += subIntervalVolume(el, c, linearStorageWater(out * (1.0 - phi), p.kh) + linearStorageWater(out * phi, p.kv));
      }
    }
  });
  return mmOverBasin(a, m3);
}

// OPEN in the routing: when the translation of a sub-channel shortens (its
// discharge rises), the step's water is written over the earlier water still in
// the queue from the new queue start on, and what stood behind the new end is
// left there; when it lengthens, the gap is filled with a copy of the water at
// its edges. Both are measured here from the queues before and after a step, so
// the report shows what the routing dropped (positive) or made.
class QueueDrops {
public:
  void before(const App& a) {
    queues_.clear();
    ends_.clear();
    forEachChannel(a, [&](const routingclass& el, int c, const WQTable& w) {
      queues_.push_back((*el.flowArrays)[0][static_cast<std::size_t>(el.channelColumn(c))]);
      ends_.push_back(w.subChannelEnd);
    });
  }

  // Dropped minus made since before() [mm over the basin].
  double dropped(const App& a) const {
    double m3 = 0.0;
    std::size_t i = 0;
    forEachChannel(a, [&](const routingclass& el, int c, const WQTable& w) {
      const std::vector<float>& old = queues_[i];
      const std::vector<float>& now = (*el.flowArrays)[0][static_cast<std::size_t>(el.channelColumn(c))];
      const int S = el.subIntervals;
      for (int k = 1; k <= static_cast<int>(w.subChannelCount); ++k) {
        const int oldEnd = ends_[i][static_cast<std::size_t>(k)];
        const int start = w.subChannelEnd[static_cast<std::size_t>(k)] + 1;  // the entry of the step
        for (int p = start; p <= oldEnd; ++p) m3 += subIntervalVolume(el, c, old[static_cast<std::size_t>(p)]);
        // The filled gap has moved on by one step (S positions) since.
        for (int p = oldEnd + 1; p <= start - 1; ++p) m3 -= subIntervalVolume(el, c, now[static_cast<std::size_t>(p - S)]);
      }
      ++i;
    });
    return mmOverBasin(a, m3);
  }

private:
  std::vector<std::vector<float>> queues_;
  std::vector<std::vector<int>> ends_;
};

double reservoirWater(const App& a) {
  double m3 = 0.0;
  for (std::size_t e = 1; e < a.routing->elements.size(); ++e)
    for (std::size_t s = 1; s < a.routing->elements[e]->reservoirs.size(); ++s)
      m3 += a.routing->elements[e]->reservoirs[s]->volume();
  return mmOverBasin(a, m3);
}

struct Store {
  const char* name;
  double (*water)(const App&);
  bool inRouting;  // downstream of the runoff handed to routing
};

const Store kStores[] = {
    {"snow", snowWater, false},
    {"interception", interceptionWater, false},
    {"soil", soilWater, false},
    {"ponds", pondWater, false},
    {"surface storage", surfaceWater, false},
    {"surface-routing zones", surfaceQueueWater, false},
    {"surface-routing linear storages", surfaceLinearStorageWater, false},
    {"channel queues", channelQueueWater, true},
    {"sub-channels", subChannelWater, true},
    {"reservoirs", reservoirWater, true},
};

// ---- Fluxes of one step [mm over the basin] ----

double precipitation(const App& a) { return basinMean(a, poolGrid(a, "precipitation")); }

// Soil, interception and snow: the cell totals of layer 0.
double realEvapotranspiration(const App& a) { return basinMean(a, a.evapotranspiration->realTranspiration[0]); }

// The routing element of the basin's outlet: the last in description order.
const routingclass& outletElement(const App& a) { return *a.routing->elements.back(); }

// Area A' the outlet's values in mm refer to [m2].
double outletArea(const routingclass& el) { return el.tgArea / el.tgFactor * 1e6; }

double outletVolume(const App& a) {
  const routingclass& el = outletElement(a);
  const double q = a.routing->routedTable[0][el.subbasinIndex(el.tgCode)];
  return q * outletArea(el) / basinArea(a);
}

// Abstractions that take water out of the basin (an intern one feeds an inflow downstream).
double externalAbstractions(const App& a) {
  double mm = 0.0;
  for (std::size_t e = 1; e < a.routing->elements.size(); ++e) {
    const routingclass& el = *a.routing->elements[e];
    bool external = el.nAL > 0;
    for (std::size_t k = 1; k < el.abstractions.size(); ++k) external = external && !el.abstractions[k]->isIntern();
    if (external) mm += el.abstractedAmount * outletArea(el) / basinArea(a);
  }
  return mm;
}

double lostOverBorders(const App& a) { return mmOverBasin(a, a.surfaceRouting->lostWater); }

// Inflows from outside the basin, constant or from a table: the step's value of
// their column [mm per step over the inflow channel's area]. An intern inflow
// carries water an abstraction took inside the basin.
double externalInflows(const App& a) {
  double m3 = 0.0;
  for (std::size_t e = 1; e < a.routing->elements.size(); ++e) {
    const routingclass& el = *a.routing->elements[e];
    for (int k = 1; k <= el.nZL; ++k) {
      if (el.zlMode[static_cast<std::size_t>(k)] == kInflowIntern) continue;
      const int c = el.nOL + el.nSUMTRIB + k;
      const double mm = a.routing->routedTable[0][el.subbasinCount + el.zlCode[static_cast<std::size_t>(k)]];
      m3 += mm * el.channel[static_cast<std::size_t>(c)].channelArea * 1000.0;
    }
  }
  return mmOverBasin(a, m3);
}

// What the land surface hands to routing: the total runoff of every sub-basin.
double runoffToRouting(const App& a) {
  const DischargeTable& qg = *a.routing->runoffSource;
  return overSubbasins(a, [&](std::size_t j) { return static_cast<double>(qg[0][j]); });
}

// Where a flux crosses: the boundary of the land surface, of the routing, or the hand-over between them.
enum class Part { Land, Routing, HandOver };

struct Flux {
  const char* name;
  double (*amount)(const App&);
  int sign;  // +1 into the basin, -1 out of it
  Part part;
};

const Flux kFluxes[] = {
    {"precipitation", precipitation, +1, Part::Land},
    {"external inflows", externalInflows, +1, Part::Routing},
    {"real evapotranspiration", realEvapotranspiration, -1, Part::Land},
    {"outlet", outletVolume, -1, Part::Routing},
    {"external abstractions", externalAbstractions, -1, Part::Routing},
    {"lost across borders and off the grid", lostOverBorders, -1, Part::Land},
    {"runoff handed to routing", runoffToRouting, -1, Part::HandOver},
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

// Residuals of the land surface and of the routing [mm]: inflows - outflows - change of storage.
struct Residuals {
  double land = 0.0, routing = 0.0;
  double total() const { return land + routing; }
};

Residuals residualsOf(const std::vector<double>& flux, const std::vector<double>& before,
                      const std::vector<double>& after) {
  Residuals r;
  for (std::size_t i = 0; i < std::size(kFluxes); ++i) {
    const double v = kFluxes[i].sign * flux[i];
    if (kFluxes[i].part != Part::Routing) r.land += v;
    if (kFluxes[i].part == Part::Routing) r.routing += v;
    if (kFluxes[i].part == Part::HandOver) r.routing -= v;
  }
  for (std::size_t i = 0; i < std::size(kStores); ++i)
    (kStores[i].inRouting ? r.routing : r.land) -= after[i] - before[i];
  return r;
}

// Sums of the run and the largest residuals of a single step.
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

struct Totals {
  std::vector<double> flux = std::vector<double>(std::size(kFluxes), 0.0);
  std::vector<double> storeStart, storeEnd;
  int steps = 0;
  double dropped = 0.0;  // by the translation queues
  Residuals worstStep;
  int worstLandStep = 0, worstRoutingStep = 0;
};

void printReport(const Totals& t, const Residuals& r) {
  std::printf("basin water balance over %d steps [mm over the basin]\n", t.steps);
  for (std::size_t i = 0; i < std::size(kFluxes); ++i)
    std::printf("  %-40s %+12.6f\n", kFluxes[i].name, kFluxes[i].sign * t.flux[i]);
  for (std::size_t i = 0; i < std::size(kStores); ++i)
    std::printf("  change of %-30s %+12.6f   (%.6f -> %.6f)\n", kStores[i].name, -(t.storeEnd[i] - t.storeStart[i]),
                t.storeStart[i], t.storeEnd[i]);
  std::printf("  %-40s %+12.6f\n  %-40s %+12.6f\n  %-40s %+12.6f\n", "residual of the land surface", r.land,
              "residual of the routing", r.routing, "residual", r.total());
  std::printf("  %-40s %+12.6f   OPEN: the routing loses it\n", "dropped by the translation queues", t.dropped);
  std::printf("  largest step residuals: land %+.6f (step %d), routing %+.6f (step %d)\n", t.worstStep.land,
              t.worstLandStep, t.worstStep.routing, t.worstRoutingStep);
}

TEST(BasinWaterBalance, ExampleOverFourWetDays_ClosesButForTheWaterTheRoutingQueuesDrop) {
  test::ScratchDir dir("basin_balance");
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  std::string control = test::readFile(dir.file("basin.cntrl"));
  test::switchOnRunoffModules(control);
  // Every third column of the basin is river (1 m deep and wide): water runs
  // over the cells between them, and some of it across sub-basin borders.
  writeDerivedGrid(dir.file("grids/zones.asc"), dir.file("grids/rivers.asc"),
                   [](double, int c) { return std::string(c % 3 == 0 ? "1" : "0"); });
  // Travel times of 0 to 3 hours across the columns: zones of up to three steps.
  writeDerivedGrid(dir.file("grids/zones.asc"), dir.file("grids/times.asc"),
                   [](double, int c) { return std::to_string(3600 * (c % 4)); });
  test::replaceOnce(control, "$grids//zones.asc     river_depth 1\n$grids//zones.asc     river_width 1\n",
                    "$grids//rivers.asc    river_depth 1\n$grids//rivers.asc    river_width 1\n");
  test::replaceOnce(control, "$grids//dem.asc       flow_times 1\n", "$grids//times.asc     flow_times 1\n");
  test::replaceSection(control, "[routing_model]", routingSection(control));
  test::replaceOnce(control, "1       start day", "6       start day");
  test::replaceOnce(control, "31      end day", "9       end day");
  test::writeFile(dir.file("basin.cntrl"), control);

  test::InFolder here(dir.path());
  char arg0[] = "tarnuvcz", arg1[] = "basin.cntrl";
  char* argv[] = {arg0, arg1, nullptr};
  std::ostringstream out;
  std::unique_ptr<App> built;
  const int code = test::thrownCode([&] { built = std::make_unique<App>(out, 2, argv, 1); });
  ASSERT_EQ(code, 0) << out.str();
  App& app = *built;
  ASSERT_TRUE(app.unsatZone && app.surfaceRouting && app.siltingUp && app.routing && app.snow && app.interception);
  ASSERT_EQ(app.routing->reservoirCount, 1);
  ASSERT_EQ(app.routing->abstractionCount, 2);

  Totals t;
  t.storeStart = storesOf(app);
  std::vector<double> before = t.storeStart;
  QueueDrops drops;
  drops.before(app);
  app.stepObserver = [&] {
    const double dropped = drops.dropped(app);
    drops.before(app);
    t.dropped += dropped;
    std::vector<double> step(std::size(kFluxes));
    for (std::size_t i = 0; i < std::size(kFluxes); ++i) step[i] = kFluxes[i].amount(app);
    for (std::size_t i = 0; i < std::size(kFluxes); ++i) t.flux[i] += step[i];
    const std::vector<double> after = storesOf(app);
    const Residuals r = residualsOf(step, before, after);
    before = after;
    ++t.steps;
    if (std::fabs(r.land) > std::fabs(t.worstStep.land)) t.worstStep.land = r.land, t.worstLandStep = t.steps;
    if (std::fabs(r.routing) > std::fabs(t.worstStep.routing))
      t.worstStep.routing = r.routing, t.worstRoutingStep = t.steps;
  };
  ASSERT_EQ(app.run(), 0) << out.str();
  t.storeEnd = storesOf(app);
  app.ClearMemory();

  const Residuals r = residualsOf(t.flux, t.storeStart, t.storeEnd);
  printReport(t, r);
  for (std::size_t i = 0; i < std::size(kFluxes); ++i) RecordProperty(kFluxes[i].name, std::to_string(t.flux[i]));
  for (std::size_t i = 0; i < std::size(kStores); ++i)
    RecordProperty(std::string("change of ") + kStores[i].name, std::to_string(t.storeEnd[i] - t.storeStart[i]));
  RecordProperty("dropped by the translation queues", std::to_string(t.dropped));

  const double rain = t.flux[0];
  const auto flux = [&](const char* name) {
    for (std::size_t i = 0; i < std::size(kFluxes); ++i)
      if (std::string(kFluxes[i].name) == name) return t.flux[i];
    return -1.0;
  };
  const auto change = [&](const char* name) {
    for (std::size_t i = 0; i < std::size(kStores); ++i)
      if (std::string(kStores[i].name) == name) return t.storeEnd[i] - t.storeStart[i];
    return 0.0;
  };
  EXPECT_EQ(t.steps, 4 * 24);
  // Every part carried water: rain and snow on the ridges, the outlet, the abstraction, the reservoir.
  EXPECT_GT(rain, 50.0);
  EXPECT_GT(change("snow"), 10.0);
  EXPECT_GT(flux("outlet"), 10.0);
  EXPECT_GT(flux("external abstractions"), 1.0);
  // 0.5 m3/s over 96 hours.
  EXPECT_NEAR(flux("external inflows"), 0.5 * 96 * 3600 / 269.06e6 * 1000.0, 1e-4);
  EXPECT_GT(change("reservoirs"), 0.5);
  EXPECT_GT(flux("lost across borders and off the grid"), 0.01);
  EXPECT_GT(change("surface-routing zones"), 0.01);
  // The land surface closes on its own, and the routing but for what its queues drop.
  EXPECT_NEAR(r.land, 0.0, 1e-4 * rain);
  EXPECT_NEAR(r.routing, t.dropped, 1e-4 * rain);
  // OPEN: the whole basin holds to 1e-4 of the precipitation only with the water
  // the routing's translation queues drop (QueueDrops); until the routing keeps
  // it, the tolerance that holds is 1e-3. Tighten it to 1e-4 then.
  EXPECT_GT(t.dropped, 1e-4 * rain);
  EXPECT_NEAR(r.total(), 0.0, 1e-3 * rain);
}

}  // namespace
}  // namespace tarnu
