// The balance harness's run: the application to its end with the books read
// after every step, the report of the run, the checks that it closes, and the
// runs of the matrix's rows and of its continued rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/continued_month.h"
#include "runoff/gwflow_cell.h"
#include "support/balance_harness.h"

namespace tarnu {
namespace balance {

namespace fs = std::filesystem;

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
    t.routed.push_back(routedStepOf(app));
    const std::vector<double> storesBefore = before.stores;
    const std::vector<std::vector<double>> tracersBefore = before.tracerStores;
    takeBefore(app, before);
    t.stepStores.push_back(before.stores);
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


namespace {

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

}  // namespace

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
void expectCloses(const BalancedRun& b, double precipitation, const std::vector<std::string>& notHeld) {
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

RoutedStep routedStepOf(const App& a) {
  if (a.routing == nullptr) return {};
  const abflussmodellklasse& routing = *a.routing;
  RoutedStep step(static_cast<std::size_t>(a.tracerCount) + 1,
                  std::vector<double>(static_cast<std::size_t>(routing.zoneCount) + 1, 0.0));
  for (int i = 1; i <= routing.zoneCount; ++i) {
    step[0][static_cast<std::size_t>(i)] = routing.routedDischargeInOutputUnit(i);
    for (int t = 1; t <= a.tracerCount; ++t)
      step[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)] = routing.routedTable[t][i];
  }
  return step;
}

std::vector<RoutedStep> runRoutedIn(const test::ScratchDir& dir, const std::string& control,
                                    const std::function<void(const App&)>& check) {
  test::writeFile(dir.file("full_basin.cntrl"), control);
  test::InFolder here(dir.path());
  std::ostringstream out;
  std::unique_ptr<App> app = build("full_basin.cntrl", out);
  check(*app);
  if (::testing::Test::HasFatalFailure()) throw std::runtime_error("the application lacks a part the row needs");
  std::vector<RoutedStep> steps;
  app->stepObserver = [&] { steps.push_back(routedStepOf(*app)); };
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

namespace {

// The end day of a control text of the full example.
int endDayOf(const std::string& control) {
  const std::size_t at = control.find("end day");
  if (at == std::string::npos) return 0;
  return std::atoi(control.c_str() + control.rfind('\n', at) + 1);
}

}  // namespace

// Runs the row; its second day's discharge and tracers of every sub-basin,
// step by step (hourly or daily) and as the day's mean, against the whole run's: the largest
// departures are printed, the day's means held within 1e-5 relative.
void expectContinuedRowIsTheWholeRun(const ContinuedRow& row, const WholeRun* given) {
  test::ScratchDir dir(row.scratch);
  fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  std::string control = test::readFile(dir.file("full_basin.cntrl"));
  if (row.layout) row.layout(control, dir);
  applyEdits(control, row.edits);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  test::replaceOnce(control, "1       start day", dayField(row.day - 1) + "start day");
  const auto through = [&](int lastDay) {
    std::string c = control;
    test::replaceOnce(c, "31      end day", dayField(lastDay) + "end day");
    return c;
  };
  const auto any = [](const App&) {};
  // A given run serves when it is this very text run to this day or beyond:
  // a run's steps do not depend on the day it ends (the first day is held to it below).
  const int givenEnd = given != nullptr ? endDayOf(given->control) : 0;
  const bool taken = givenEnd >= row.day && through(givenEnd) == given->control;
  if (given != nullptr)
    std::printf("continued row %s: %s\n", row.scratch,
                taken ? ("the whole run is the given run to " + std::to_string(givenEnd) + " May").c_str()
                      : "the given run is of another layout or period; the whole run is its own");
  const std::vector<RoutedStep> whole = taken ? given->steps : runRoutedIn(dir, through(row.day), any);
  const std::vector<RoutedStep> first = runRoutedIn(dir, through(row.day - 1), any);
  std::string second = test::readEveryState(through(row.day));
  test::replaceOnce(second, dayField(row.day - 1) + "start day", dayField(row.day) + "start day");
  const std::vector<RoutedStep> continued = runRoutedIn(dir, second, row.check);
  // Steps of a day: 24 hourly, 1 daily.
  const std::size_t kDay = first.size();
  ASSERT_TRUE(kDay == 24 || kDay == 1) << kDay << " steps a day";
  ASSERT_EQ(whole.size(), static_cast<std::size_t>(taken ? givenEnd - row.day + 2 : 2) * kDay);
  ASSERT_EQ(first.size(), kDay);
  ASSERT_EQ(continued.size(), kDay);
  // The first day is the whole run's, bit for bit: the runs differ only from the state on.
  for (std::size_t h = 0; h < kDay; ++h) ASSERT_EQ(first[h], whole[h]) << "hour " << h + 1 << " of the first day";

  const std::size_t quantities = whole[0].size(), subbasins = whole[0][0].size() - 1;
  std::printf("continued row %s, %d May: largest relative departure from the whole run per sub-basin 1..%zu\n",
              row.scratch, row.day, subbasins);
  const auto nameOf = [](std::size_t q) { return q == 0 ? std::string("discharge") : "tracer " + std::to_string(q); };
  double largest = 0.0;
  std::size_t largestQ = 0, largestI = 0, largestStep = 0;
  for (std::size_t q = 0; q < quantities; ++q) {
    std::vector<double> hourly(subbasins + 1, 0.0), daily(subbasins + 1, 0.0);
    for (std::size_t i = 1; i <= subbasins; ++i) {
      double got = 0.0, want = 0.0;
      for (std::size_t h = 0; h < kDay; ++h) {
        const double c = continued[h][q][i], w = whole[kDay + h][q][i];
        hourly[i] = std::max(hourly[i], relativeDeparture(c, w));
        if (relativeDeparture(c, w) > largest) {
          largest = relativeDeparture(c, w);
          largestQ = q;
          largestI = i;
          largestStep = h + 1;
        }
        got += c / static_cast<double>(kDay);
        want += w / static_cast<double>(kDay);
      }
      daily[i] = relativeDeparture(got, want);
      for (std::size_t h = 0; row.everyStep >= 0.0 && h < kDay; ++h) {
        EXPECT_LE(relativeDeparture(continued[h][q][i], whole[kDay + h][q][i]), row.everyStep)
            << nameOf(q) << " of sub-basin " << i
            << " in step " << h + 1 << ": " << continued[h][q][i] << " against " << whole[kDay + h][q][i];
      }
      EXPECT_LE(daily[i], 1e-5) << nameOf(q)
                                << " of sub-basin " << i << ": " << got << " against " << want;
    }
    std::printf("  %-12s hourly", q == 0 ? "discharge" : ("tracer " + std::to_string(q)).c_str());
    for (std::size_t i = 1; i <= subbasins; ++i) std::printf(" %.2g", hourly[i]);
    std::printf("; the day's mean");
    for (std::size_t i = 1; i <= subbasins; ++i) std::printf(" %.2g", daily[i]);
    std::printf("\n");
  }
  if (largest > 0.0)
    std::printf("  largest departure %.3g: %s of sub-basin %zu in step %zu\n", largest, nameOf(largestQ).c_str(),
                largestI, largestStep);
  else
    std::printf("  every step the whole run's bits\n");
  if (row.irrigationTable == nullptr) return;
  const std::vector<std::vector<double>> day = test::statisticsRows(dir.file(std::string("out_full/") + row.irrigationTable));
  ASSERT_EQ(day.size(), 1u);
  ASSERT_GT(day[0].size(), 3 + row.irrigated);
  EXPECT_GT(day[0][3 + row.irrigated], 0.0) << row.irrigationTable << ", sub-basin " << row.irrigated;
}

BalancedRun runMatrixRow(const MatrixRow& row) {
  std::printf("matrix row %s switches on:", row.scratch);
  for (const std::string& o : row.options) std::printf(" [%s]", o.c_str());
  std::printf("\n");
  const auto edit = [&](std::string& control, const test::ScratchDir& dir) {
    if (row.layout) row.layout(control, dir);
    applyEdits(control, row.edits);
  };
  BalancedRun b = runBalanced(row.scratch, "full_basin.cntrl", edit, [&](const App& app) {
    for (const std::string& o : row.options) ASSERT_TRUE(matrixOption(o).on(app)) << o;
  });
  expectCloses(b, 0.0, row.notHeld);
  return b;
}

}  // namespace balance

using balance::summaryOf;
using balance::runBalanced;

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
