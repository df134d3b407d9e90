// One sub-step of the soil-column rounds (heads, fluxes, correction with 10
// passes, water contents) on a 10-layer column of a sand over a loam over a
// clay (van Genuchten), in a wet, a dry and a storm state. The time column is
// the time per sub-step in microseconds; the counters give the rounds it
// takes and the bisection passes of the limiter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <vector>

#include "control/soil_type.h"
#include "soil/soil_column.h"
#include "tests/soil/soil_column_fixture.h"

namespace {

using namespace tarnu;

constexpr int kLayers = 10;

// Layers 1-3 sand, 4-6 loam, 7-10 clay [m, m/s, -, -, 1/m, -].
const test::LayerParams kSand{0.1, 8e-5, 0.43, 0.045, 14.5, 2.68};
const test::LayerParams kLoam{0.2, 3e-6, 0.43, 0.078, 3.6, 1.56};
const test::LayerParams kClay{0.3, 5e-7, 0.38, 0.068, 0.8, 1.09};

SoilType threeSoilColumn() {
  return test::soilOfLayers({kSand, kSand, kSand, kLoam, kLoam, kLoam, kClay, kClay, kClay, kClay});
}

struct ColumnState {
  const char* name;
  double thetaShare;  // water content as a share between theta_res and theta_sat [-]
  double input;       // [mm/h]
  double dt;          // sub-step length [s]
  int g;              // groundwater layer
};
const std::array<ColumnState, 3> kStates = {{
    {"wet", 0.8, 2.0, 3600.0, 9},
    {"dry", 0.25, 0.0, 3600.0, 10},
    {"storm", 0.6, 50.0, 600.0, 9},
}};

void BM_SoilColumnSubStep(benchmark::State& state) {
  const ColumnState& cs = kStates[static_cast<std::size_t>(state.range(0))];
  const SoilType soil = threeSoilColumn();
  const SoilColumnTables tables = SoilColumnTables::build({SoilType{}, soil}, {}, kLayers);
  SoilColumnStorage store(kLayers);
  SoilColumnView v = store.view(soil, tables, 1);
  SoilColumnSettings s;
  s.maxLayers = kLayers;
  s.groundwaterLayer = cs.g;
  s.drainageDensity = 1.0;
  s.tangensBeta = 0.1;
  s.cellSize = 100.0;
  std::vector<double> start(kLayers + 1);
  std::vector<float> heads(kLayers + 1);
  double depth = 0.0;
  store.z[0] = 450.0f;
  for (int l = 1; l <= kLayers; ++l) {
    const std::size_t u = static_cast<std::size_t>(l);
    depth += soil.thickness[u];
    store.z[u] = static_cast<float>(450.0 - depth);
    const double share = l >= cs.g ? 0.995 : cs.thetaShare;
    start[u] = soil.theta_res[u] + share * (soil.theta_sat[u] - soil.theta_res[u]);
    heads[u] = static_cast<float>((store.z[u - 1] + store.z[u]) / 2.0 - soil.GetSuctionAtWaterContent(l, start[u]));
  }
  s.groundwaterDistance = -(depth - soil.thickness[kLayers] / 2.0);
  const double input = cs.input / 3.6e6;
  std::int64_t rounds = 0;
  std::int64_t passes = 0;
  for (auto _ : state) {
    std::copy(start.begin(), start.end(), store.theta0.begin());
    std::copy(start.begin(), start.end(), store.theta.begin());
    std::copy(start.begin(), start.end(), store.thetaBar.begin());
    std::copy(heads.begin(), heads.end(), store.h.begin());
    std::fill(store.q.begin(), store.q.end(), 0.0f);
    std::fill(store.interflow.begin(), store.interflow.end(), 0.0);
    v.activeCount = 0;
    v.limitFluxPasses = 0;
    const FluxRoundsResult r = runFluxRounds(v, s, cs.dt, input);
    rounds += r.rounds;
    passes += v.limitFluxPasses;
    benchmark::DoNotOptimize(store.theta[1]);
  }
  const double n = static_cast<double>(state.iterations());
  state.SetLabel(cs.name);
  state.counters["rounds"] = static_cast<double>(rounds) / n;
  state.counters["LimitFlux passes"] = static_cast<double>(passes) / n;
}
BENCHMARK(BM_SoilColumnSubStep)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
