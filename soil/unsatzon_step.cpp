// Unsaturated zone: the soil-column step of every cell, in parallel over the raster rows.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <ostream>
#include <string>

#include "framework/errors.h"
#include "framework/parallel_rows.h"
#include "soil/groundwater_table.h"
#include "soil/unsatzon.h"

namespace tarnu {

namespace {

// Snow deeper than this turns part of the water input into direct runoff [mm].
constexpr float kSnowForMeltRunoff = 10.0f;
// Below this many soil columns a step runs on the calling thread.
constexpr std::int64_t kMinColumnsForThreads = 256;
// A lake cell whose pond holds this much takes no macropore flow [mm].
constexpr double kLakePondNoMacropores = 1.0;

std::vector<double> zeros(int layers) { return std::vector<double>(static_cast<std::size_t>(layers) + 1, 0.0); }

}  // namespace

unsatzonmodellklasse::SoilStepWork::SoilStepWork(int maxLayers, int vegetationLayers)
    : column(maxLayers),
      uptake(zeros(maxLayers)),
      evaporation(zeros(maxLayers)),
      uptakeSums(zeros(maxLayers)),
      drained(zeros(maxLayers)),
      filled(zeros(maxLayers)),
      capacity(zeros(maxLayers)),
      weights(zeros(maxLayers)),
      before(zeros(maxLayers)),
      demand(zeros(vegetationLayers)),
      used(zeros(vegetationLayers)),
      layerUptake(zeros(maxLayers)) {}

void unsatzonmodellklasse::prepareStepWork(int threads) {
  // Grows only when the team is larger than any before: the step itself allocates nothing.
  while (static_cast<int>(stepWork_.size()) < threads) {
    stepWork_.push_back(std::make_unique<SoilStepWork>(maxLayers, landuseLayerCount));
    stepWork_.back()->sizeTracers(tracerCount, maxLayers);
  }
}

void unsatzonmodellklasse::ComputeSoilColumns(std::int64_t hour, std::int64_t day, std::int64_t month,
                                              std::int64_t year) {
  if (!active || !constructed_) return;
  currentDate = ModelDate{hour, day, month, year};
  // A soil column costs far more than the cells of other passes: a few hundred make a team worth it.
  const int threads = threadsForTeam(cellCountOf(validColumnRange, nrows) >= kMinColumnsForThreads);
  prepareStepWork(threads);
  riverLinkReported_ = false;
  initRiverCells();
  // The control cell's record of this step must find room: the cells write no files.
  writeFullControlPointBuffers();
  sizeExactLayers();
  ParallelErrorTrap trap(console());
  // Wet cells cost many times what dry ones do: rows are handed out one at a time.
#pragma omp parallel num_threads(threads)
  {
    SoilStepWork& w = *stepWork_[static_cast<std::size_t>(omp_get_thread_num())];
#pragma omp for schedule(dynamic, 1)
    for (int r = 1; r <= nrows; ++r)
      trap.run([&] {
        const ColumnRange range = validColumnRange[r];
        for (int c = std::max(range.first, 1); c <= range.last; ++c) {
          if (trap.failed()) return;  // the first error ends the step: the rest of the row is left
          if (isModelCell(r, c)) soilColumnCell(r, c, w);
        }
      });
  }
  trap.rethrowIfFailed();
  settleRiverInfiltration();
}

void unsatzonmodellklasse::sizeExactLayers() {
  const std::size_t size = static_cast<std::size_t>(nrows) * static_cast<std::size_t>(ncols) *
                           static_cast<std::size_t>(maxLayers + 1);
  if (thetaExact_.size() == size) return;
  // NaN matches no float: a model cell's first step takes "theta" as it is.
  thetaExact_.assign(size, std::numeric_limits<double>::quiet_NaN());
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c)
      if (!isModelCell(r, c))
        std::fill_n(thetaExact_.data() + exactIndex(r, c), maxLayers + 1, static_cast<double>(nodata));
}

double* unsatzonmodellklasse::exactLayers(int r, int c) {
  double* exact = thetaExact_.data() + exactIndex(r, c);
  const float* layers = theta[r][c];
  for (int l = 0; l <= maxLayers; ++l)
    if (static_cast<float>(exact[l]) != layers[l]) exact[l] = static_cast<double>(layers[l]);
  return exact;
}

void unsatzonmodellklasse::zeroGlacierCell(int r, int c) {
  for (FloatMatrix* g : {&infiltrationExcess, &totalInfiltration, &directflow, &interflow, &macroporeInfiltration,
                         &groundwaterRecharge, &capillarUprise, &percolation, &baseflow})
    (*g)[r][c] = 0.0f;
  if (drainageFlag == 1) drainageFlow[r][c] = 0.0f;
  if (pond_use == 1) pondingStorage[r][c] = 0.0f;
  if (method == 3) substeps[r][c] = 0.0f;
  if (groundwaterActive != 0 && riverInfiltration) riverInfiltration[r][c] = riverExfiltration[r][c] = 0.0f;
}

int unsatzonmodellklasse::riverLinkSubbasin(int code) const {
  if (code < 1 || code > maxZoneCode) return 0;
  const int j = zoneCodeIndex[code];
  return j >= 1 && j <= zoneCount ? j : 0;
}

void unsatzonmodellklasse::addRiverInfiltration(int row, int column, float link, double reinfiltration,
                                                double stepShare) {
  const int code = static_cast<int>(link);
  const int j = riverLinkSubbasin(code);
  if (j >= 1) {
    const double cell = static_cast<double>(cellSize);
    const double area = cell * cell * static_cast<double>(cellWeight(row, column));  // the cell's own [m2]
    riverTaken_[static_cast<std::size_t>(row) * static_cast<std::size_t>(ncols + 1) + static_cast<std::size_t>(column)] +=
        reinfiltration * area * stepShare;  // [m3/s over the step]
    return;
  }
  // Nothing is thrown inside the section: the message is written once, the code thrown after it.
#pragma omp critical
  {
    {
      if (!riverLinkReported_) {
        riverLinkReported_ = true;
        console() << "\n\n -------- error! ---------------------------------------------\n\nThere is a river link \""
                  << code << "\" from the river link grid\nwhich is not valid for the current routing structure -> "
                  << "there is no routing \ndescription for a river with code " << code << "\n"
                  << "Please check your River link grid if there are cells defined as routing link " << code
                  << " and replace those values by nodata (-9999).\n"
                  << std::string(61, '-') << "\n\n\n";
      }
    }
  }
  throwCode(kErrBadRiverLink);
}

void unsatzonmodellklasse::settleRiverInfiltration() {
  const std::size_t width = static_cast<std::size_t>(ncols + 1);
  for (const LinkedRiverCell& cell : riverCells_)
    riverflowTable[cell.subbasin].riverInfiltration +=
        riverTaken_[static_cast<std::size_t>(cell.row) * width + static_cast<std::size_t>(cell.column)];
}

int unsatzonmodellklasse::subStepCount(int r, int c, const SoilType& soil, int g) const {
  if (method != 3) return 1;
  const double stepSeconds = 60.0 * timeInterval;
  double j = stepSeconds;
  const bool wet = (*waterInput_)[r][c] != 0.0f;
  for (int l = 1; l <= std::max(1, g - 1); ++l) {
    const std::size_t u = static_cast<std::size_t>(l);
    const double content = layerContent(r, c, l);
    const double k = wet ? 1.0 : soil.GetRelativeConductivity(l, content);
    if (k > 0.0 && soil.ksat[u] > 0.0) j = std::min(j, soil.thickness[u] / (k * soil.ksat[u]));
  }
  j = std::max(j, minDynamicTimeStep);
  return static_cast<int>(std::ceil(stepSeconds / j));
}

void unsatzonmodellklasse::soilColumnCell(int r, int c, SoilStepWork& w) {
  if (iceFirn_ != nullptr && static_cast<int>((*iceFirn_)[r][c]) != static_cast<int>(nodata)) {
    zeroGlacierCell(r, c);
    zeroTracerCell(r, c);
    if (r == controlRow && c == controlColumn) recordControlCell(r, c, nullptr, nullptr, 0.0, 0.0);
    return;
  }
  const int L = maxLayers;
  const int V = landuseLayerCount;
  const int soilIndex = static_cast<int>((*soilTypes_)[r][c]);
  const SoilType& soil = soilOfCell(r, c);
  const double* d = soil.thickness.data();
  const double* thetaSat = soil.theta_sat.data();
  const double* thetaRes = soil.theta_res.data();
  const double* drainedTheta = columnTables.drained(soilIndex);
  const int j = subbasinOfCell(r, c);
  const std::size_t uj = static_cast<std::size_t>(j);
  float* cellTheta = theta[r][c];
  double* cellExact = exactLayers(r, c);
  const float* z = geodeticHeads[r][c];
  float* q = qDown[r][c];

  for (FloatMatrix* g : {&directflow, &interflow, &infiltrationExcess, &totalInfiltration, &groundwaterRecharge,
                         &percolation, &capillarUprise, &macroporeInfiltration})
    (*g)[r][c] = 0.0f;
  if (drainageFlag == 1) drainageFlow[r][c] = 0.0f;
  // "irrigation_amounts" is left as irrigation wrote it: its soil-moisture control and its
  // amounts given by the grid go on from the step before, and the sub-basin's baseflow
  // pays for the groundwater it pumped.
  // The river grids exist once the coupling set-up ran with groundwater active.
  const bool riverGrids = groundwaterActive != 0 && riverInfiltration;
  if (riverGrids) riverInfiltration[r][c] = riverExfiltration[r][c] = 0.0f;
  if (!riverTaken_.empty())
    riverTaken_[static_cast<std::size_t>(r) * static_cast<std::size_t>(ncols + 1) + static_cast<std::size_t>(c)] = 0.0;
  const bool linkedRiver = groundwaterActive != 0 && surfaceWaterInteraction > 1 && riverLinks_ != nullptr &&
                           riverflowTable != nullptr && (*riverLinks_)[r][c] > 0.0f;

  // "groundwater_level" 0 (no saturated layer found) counts as the bottom layer.
  int g = static_cast<int>(groundwaterLevel[r][c]);
  if (g < 1 || g > L) g = L;
  const int n = subStepCount(r, c, soil, g);
  if (method == 3) substeps[r][c] = static_cast<float>(n);
  const double stepSeconds = 60.0 * timeInterval;
  const double subDt = stepSeconds / std::max(n, 1);
  const double scale = 1000.0 * subDt;  // [mm per m/s]
  // With a groundwater model "baseflow" is its rate [m/s]; with an external table, the
  // value in mm per step that the table or the step before left.
  const bool givenBaseflow = groundwaterActive != 0 || externalTableApplied != 0;
  const double givenBaseflowRate = groundwaterActive != 0 ? static_cast<double>(baseflow[r][c])
                                   : givenBaseflow        ? static_cast<double>(baseflow[r][c]) / (n * scale)
                                                          : 0.0;

  int clayLayer = 0;
  if (clayDepth_ != nullptr && (*clayDepth_)[r][c] > 0.0f) {
    double depth = 0.0;
    for (clayLayer = 1; clayLayer < L; ++clayLayer) {
      depth += d[clayLayer];
      if (depth >= static_cast<double>((*clayDepth_)[r][c])) break;
    }
  }

  SoilColumnView v = w.column.view(soil, columnTables, soilIndex);
  v.h = hydraulicHeads[r][c];
  v.z = z;
  v.q = q;
  SoilColumnSettings s = ColumnSettings(r, c, j, g, clayLayer);
  double baseflowMm = 0.0;
  double baseflowRates = 0.0;     // the sub-steps' baseflow rates, summed [m/s]
  double lastInfiltration = 0.0;  // [mm per sub-step]
  double lastRootDepth = 0.0;     // the deepest roots of the last sub-step [m]
  for (int step = 0; step < n; ++step) {
    // 1. inputs of the sub-step [mm]
    for (int k = 0; k <= V; ++k) {
      w.demand[static_cast<std::size_t>(k)] = static_cast<double>((*potTranspirationGrids_[static_cast<std::size_t>(k)])[r][c]) / n;
      w.used[static_cast<std::size_t>(k)] = 0.0;
    }
    double W = static_cast<double>((*waterInput_)[r][c]) / n;
    double S = siltingUpWater_ != nullptr ? static_cast<double>((*siltingUpWater_)[r][c]) / n : 0.0;
    const double potEvaporation = static_cast<double>((*potentialEvaporation_)[r][c]) / n;
    // 2. per-sub-step vectors and the working copies of theta
    for (int l = 0; l <= L; ++l) {
      q[l] = 0.0f;
      w.drained[l] = w.filled[l] = w.uptake[l] = w.evaporation[l] = w.uptakeSums[l] = w.layerUptake[l] = 0.0;
      v.interflow[l] = v.source[l] = v.sink[l] = 0.0;
      v.theta0[l] = v.theta[l] = v.thetaBar[l] = cellExact[l];
    }
    const int gStart = g;
    const double tableStart = static_cast<double>(z[0]) + groundwaterDistance[r][c];
    // 5. snowmelt runoff
    double R = 0.0;
    if (snowStorage_ != nullptr && (*snowStorage_)[r][c] > kSnowForMeltRunoff && W > 0.0) {
      R = W * subbasins.snowmeltRunoffFraction[uj];
      W -= R;
    }
    // 6. the pond serves transpiration first, then holds all water at the surface
    const bool pond = maxPondingStorage_ != nullptr;
    const double siltingInput = S;
    double pondBefore = 0.0;  // what the pond holds of earlier water when this sub-step's arrives [mm]
    if (pond) {
      double p = pondingStorage[r][c];
      for (int k = 1; k <= V; ++k) {
        if (!((*landuseGrids_[static_cast<std::size_t>(k)])[r][c] > nodata)) continue;
        double& demand = w.demand[static_cast<std::size_t>(k)];
        const double served = std::min(demand, p);
        w.used[static_cast<std::size_t>(k)] += served;
        demand -= served;
        p -= served;
      }
      pondBefore = p;
      if (tracerCount > 0) tracerPondServed(r, c, w, static_cast<double>(pondingStorage[r][c]) - p);
      W += R + S + p;
      pondingStorage[r][c] = static_cast<float>(W);
      S = R = 0.0;
    }
    // 7.
    if (siltingUpStorageInput != 0) {
      W += S;
      S = 0.0;
    }
    // The tracers of the water that arrives.
    if (tracerCount > 0) {
      const double arriving = static_cast<double>((*waterInput_)[r][c]) / n +
                              (pond || siltingUpStorageInput != 0 ? siltingInput : 0.0);
      tracerSubStepHold(r, c, w);
      tracerSubStepInput(r, c, arriving, pondBefore, pond);
    }
    // 8.
    double inputRate = W / scale;  // [m/s]
    // 9. macropores
    double M = 0.0;
    const double pondNow = pond ? static_cast<double>(pondingStorage[r][c]) : 0.0;
    if (lakeModelActive == 0 || lakeCodes_ == nullptr || (*lakeCodes_)[r][c] == nodata ||
        pondNow < kLakePondNoMacropores) {
      const double surfaceMm = inputRate * scale + R;  // the water the surface store's tracer belongs to
      // Only an input above the threshold fills the macropores (and needs the contents before).
      if (tracerCount > 0 && inputRate > soil.PMacroThresh)
        for (int l = 1; l <= L; ++l) w.before[l] = v.theta[l];
      M = CalcMacroporeInfiltration(scale, inputRate, soilIndex, w.capacity.data(), v.theta);
      if (tracerCount > 0 && M > 0.0) tracerMacroporeInput(r, c, w.before.data(), v.theta, d, M, surfaceMm);
    }
    // 10. root water uptake and soil evaporation
    double rootDepthMax = 0.0;
    double soilEvaporationMm = 0.0;
    int rooted = 0;
    for (int k = 1; k <= V; ++k) {
      const std::size_t uk = static_cast<std::size_t>(k);
      int giver = g;  // the layer from the table down that gives water to deeper roots
      const float landuse = (*landuseGrids_[uk])[r][c];
      if (!(landuse > nodata)) continue;
      // A code without a class of the land-use table has no roots to take water with.
      const int landuseIndex = static_cast<int>(landuse);
      if (landuseIndex < 1 || landuseIndex > columnTables.landuseCount) continue;
      const bool lastWithLanduse = k == V || !((*landuseGrids_[uk + 1])[r][c] > nodata);
      const double evapRate = lastWithLanduse ? potEvaporation / scale : 0.0;
      double rootDepth = (*rootDepthGrids_[uk])[r][c];
      for (int l = 1; l <= L; ++l) w.before[l] = v.theta[l];
      const int used = CalcRootWaterUptake(landuseIndex, soilIndex, subDt, w.uptake.data(),
                                           w.evaporation.data(), rootDepth,
                                           static_cast<double>((*coverageGrids_[uk])[r][c]),
                                           w.demand[uk] / scale, evapRate, v.theta, z, w.uptakeSums.data(),
                                           w.weights.data(), g);
      rootDepthMax = std::max(rootDepthMax, rootDepth);
      rooted = std::max(rooted, used);
      // The suction offset of the heads at the start of these rounds: that of the
      // deepest layer they compute, two below the rooted layers.
      const int offsetLayer = std::min(L - 1, std::max(g, used) + 2);
      const double giverOffset =
          used > g && offsetLayer >= 1 ? soil.GetSuctionAtWaterContent(offsetLayer, v.theta[offsetLayer]) : 0.0;
      for (int l = 1; l <= used; ++l) {
        const std::size_t ul = static_cast<std::size_t>(l);
        if (l <= g) {
          v.theta[l] -= subDt * w.uptake[ul] / d[l];
          const double floor = l == 1 ? 0.0 : thetaRes[l];
          if (v.theta[l] < floor) v.theta[l] = floor;
          continue;
        }
        // Roots below the table draw on the layers from the table down, each down to the
        // content the table's layer takes when the table falls out of it.
        double demand = subDt * w.uptake[ul] / d[giver];
        while (demand > 0.0 && giver <= used) {
          const double thetaH = contentLeftByFallingTable(soil, L, giver, giverOffset);
          if (v.theta[giver] - demand >= thetaH) {
            v.theta[giver] -= demand;
            break;
          }
          const double given = std::max(0.0, v.theta[giver] - thetaH);
          v.theta[giver] -= given;
          const double left = (demand - given) * d[giver];
          ++giver;
          if (giver > used) break;
          demand = left / d[giver];
        }
      }
      // What the layers gave is the real uptake of this vegetation layer.
      double taken = 0.0;
      for (int l = 1; l <= L; ++l) {
        taken += (w.before[l] - v.theta[l]) * d[l];
        w.layerUptake[l] += 1000.0 * (w.before[l] - v.theta[l]) * d[l];
      }
      w.used[uk] += 1000.0 * taken;
      double e = w.evaporation[1];
      v.theta[1] -= subDt * e / d[1];
      if (v.theta[1] < 0.0) {
#pragma omp critical(unsat_console)
        console() << "attention: bad theta is calculated in after taking evaporation from row " << r << ", col "
                  << c << ",layer " << 1 << ", Theta-value " << v.theta[1] << "\n";
        e += v.theta[1] * d[1] / subDt;
        v.theta[1] = 0.0;
      }
      soilEvaporationMm += e * scale;
    }
    v.activeCount = rooted;
    w.layerUptake[0] = soilEvaporationMm;
    if (tracerCount > 0) tracerTakenByRoots(r, c, w);
    // 11.
    w.used[0] = soilEvaporationMm;
    for (int k = 1; k <= V; ++k)
      if ((*landuseGrids_[static_cast<std::size_t>(k)])[r][c] > nodata) w.used[0] += w.used[static_cast<std::size_t>(k)];
    // The rounds start from the contents the macropores and the roots left.
    for (int l = 1; l <= L; ++l) v.theta0[l] = v.thetaBar[l] = v.theta[l];
    // 12. the flux rounds; of the settings only the table moves from one sub-step to the next
    s.groundwaterLayer = g;
    s.groundwaterDistance = groundwaterDistance[r][c];
    double suctionOffset = 0.0;
    LayerFluxTotals totals;
    for (int round = 0;;) {
      suctionOffset = CalcLayerHeads(v, s, round);
      totals = CalcLayerFluxes(r, c, v, s, subDt, inputRate);
      CorrectFluxes(v, s, subDt, kCorrectionPasses, totals.river);
      totals.drainage = drainageAfterCuts(v, s, totals.drainage);
      ++round;
      const double change = UpdateWaterContent(v, s, subDt, round);
      if (change <= (round >= kFluxLateRound ? kFluxToleranceLate : kFluxTolerance) || round >= kMaxFluxRounds) {
        w.rounds += round;
        break;
      }
    }
    // 13. the river water the cell took, summed for the channel as a rate over the whole
    // step (the cap of the cell's next sub-steps)
    if (linkedRiver) addRiverInfiltration(r, c, (*riverLinks_)[r][c], totals.river.reinfiltration, subDt / stepSeconds);
    // 14. baseflow [m/s]
    oldDeltaGW[r][c] = static_cast<float>(oldDeltaGW[r][c] * scale);
    double Q = givenBaseflow ? givenBaseflowRate
                             : subbasins.maxBaseflow[uj] *
                                   std::exp(subbasins.baseflowRecession[uj] * groundwaterDistance[r][c]) / (n * scale);
    // 15. negative baseflow fills the column from the bottom
    if (Q < 0.0) {
      double need = -Q;
      int l = L;
      while (l >= 1 && v.theta[l] > kSaturatedShare * thetaSat[l]) --l;
      for (; l >= 1 && need > 0.0; --l) {
        const double room = (thetaSat[l] - v.theta[l]) * d[l] / subDt;
        if (room <= need) {
          w.filled[l] = room;
          v.theta[l] = thetaSat[l];
          need -= room;
        } else {
          w.filled[l] = need;
          v.theta[l] += subDt * need / d[l];
          need = 0.0;
        }
      }
      if (need > 0.0) w.filled[0] = need;  // surfaces and runs off directly
      Q = 0.0;
    }
    // 16. interflow of the layers above the table
    double interflowRate = 0.0;
    for (int l = 1; l <= gStart - 1; ++l) interflowRate += v.interflow[l];
    // 17. new groundwater layer
    int gNew = 1;
    for (int l = L; l >= 1; --l)
      if (v.theta[l] <= kSaturatedShare * thetaSat[l]) {
        gNew = l;
        break;
      }
    // 18. the baseflow drains the layers from the table down
    double left = Q;
    for (int l = gNew; l <= L && left > 0.0; ++l) {
      const double t3 = drainedTheta[l];
      if (v.theta[l] > t3) {
        const double avail = d[l] * (v.theta[l] - t3) / subDt;
        if (left > avail) {
          w.drained[l] = avail;
          v.theta[l] = t3;
          left -= avail;
          gNew = std::min(gNew + 1, L);
        } else {
          v.theta[l] -= left * subDt / d[l];
          w.drained[l] = left;
          left = 0.0;
        }
      } else {
        gNew = std::min(gNew + 1, L);
      }
    }
    const double baseflowRate = Q - left;
    baseflow[r][c] = static_cast<float>(baseflowRate);
    baseflowMm += baseflowRate * scale;
    baseflowRates += baseflowRate;
    // 19. water content of the unsaturated part of the table's layer
    const int gl = gNew;
    const double exf = groundwaterActive != 0 ? v.sink[gl] : 0.0;
    const double reinf = groundwaterActive != 0 ? v.source[gl] : 0.0;
    double thetaTable = thetaInGwLevel[r][c];
    if (gl < gStart) {
      thetaTable = (static_cast<double>(q[gl]) - q[gl - 1] - v.interflow[gl] - w.drained[gl] - exf + reinf) * subDt /
                       d[gl] +
                   v.theta0[gl];
    } else if (gl == gStart) {
      const double a = static_cast<double>(q[gl - 1]) + w.uptakeSums[gl] + w.evaporation[gl] + baseflowRate +
                       v.interflow[gl] + exf - reinf;
      if (a > 0.0)
        thetaTable = std::max(thetaTable - a * subDt / d[gl], columnTables.atThickness(soilIndex)[gl]);
    } else {
      thetaTable = contentLeftByFallingTable(soil, L, gl, suctionOffset);
    }
    thetaInGwLevel[r][c] = static_cast<float>(thetaTable);
    // 20. table elevation
    double table = 0.0;
    if (gl == 1 && v.theta[1] > kSaturatedShare * thetaSat[1]) {
      table = z[0];
    } else {
      const double room = thetaSat[gl] - thetaTable;
      table = room > 0.0001 ? z[gl] + (v.theta[gl] - thetaTable) * d[gl] / room : z[gl - 1];
      table = std::max(table, static_cast<double>(z[gl]));
      if (gl >= 2) table = std::min(table, static_cast<double>(z[gl - 1]));
    }
    groundwaterDistance[r][c] = static_cast<float>(table - z[0]);
    groundwaterLevel[r][c] = static_cast<float>(gl);
    g = gl;
    for (int l = 0; l <= L; ++l) {
      cellExact[l] = v.theta[l];
      cellTheta[l] = static_cast<float>(v.theta[l]);
    }
    // 21. recharge
    for (int l = 0; l <= L; ++l) w.before[l] = q[l];
    const double recharge =
        CalcGroundwaterTableChange(r, c, gStart, gl, tableStart, table, subDt, scale, v.theta0, v.theta,
                                   w.filled.data(), w.before.data(), totals.river.reinfiltration,
                                   totals.river.exfiltration);
    // 22. surface balance
    const double q0 = q[0];
    const double infiltration = -q0 * scale;
    double excess = 0.0;
    double direct = w.filled[0];  // [m/s]
    if (pond) {
      // The pond holds what did not infiltrate; above its maximum it runs off.
      const double surface = (inputRate + q0 + w.filled[0]) * scale;
      const double maxPond = (*maxPondingStorage_)[r][c];
      if (surface > maxPond) {
        pondingStorage[r][c] = static_cast<float>(maxPond);
        direct = (surface - maxPond) / scale;
      } else {
        pondingStorage[r][c] = static_cast<float>(std::max(surface, 0.0));
        direct = 0.0;
      }
    } else {
      excess = std::max(0.0, (q0 + inputRate + R / scale) * scale);
      direct += excess / scale;
    }
    // 23. the tracers move with the water of the sub-step
    if (tracerCount > 0) {
      TracerWaterTerms terms;
      terms.maxLayers = L;
      terms.groundwaterLayer = gl;
      terms.theta0 = v.theta0;
      terms.theta = v.theta;
      terms.thickness = d;
      terms.thetaSat = thetaSat;
      terms.q = q;
      terms.interflow = v.interflow;
      terms.drained = w.drained.data();
      terms.sink = groundwaterActive != 0 ? v.sink : nullptr;
      terms.source = groundwaterActive != 0 ? v.source : nullptr;
      terms.filled = w.filled.data();
      terms.dt = subDt;
      terms.scale = scale;
      const double directMm = direct * scale;
      const double pondKept = pond ? static_cast<double>(pondingStorage[r][c]) : 0.0;
      terms.surfaceWater = std::max(-q0, 0.0) * scale + directMm + pondKept;
      terms.groundwaterActive = groundwaterActive != 0;
      // The column's depth from its layers, not from the float elevations, whose
      // difference is off by up to 1e-4 m at 1000 m and more: the water below the
      // column is one fixed volume whose mass its concentration gives.
      if (terms.groundwaterActive && aquiferThickness_ != nullptr)
        terms.aquiferBelow =
            std::max(0.0, static_cast<double>((*aquiferThickness_)[r][c]) - columnTables.columnDepth(soilIndex));
      const int riverSubbasin = linkedRiver ? riverLinkSubbasin(static_cast<int>((*riverLinks_)[r][c])) : 0;
      tracerSubStepTransport(r, c, w, terms, n, directMm, pondKept, S, riverSubbasin);
    }
    // 24. silting-up water runs off directly
    if (siltingUpStorageInput == 0) direct += S / scale;
    // 26. the root-zone summaries are those of the last sub-step: after the loop
    lastRootDepth = rootDepthMax;
    // 27.
    oldDeltaGW[r][c] = baseflow[r][c];
    // 28. sums of the sub-steps
    if (drainageFlag == 1) drainageFlow[r][c] += static_cast<float>(totals.drainage * scale);
    directflow[r][c] += static_cast<float>(direct * scale);
    interflow[r][c] += static_cast<float>(interflowRate * scale);
    if (riverGrids) {
      riverExfiltration[r][c] += static_cast<float>(totals.river.exfiltration * scale);
      riverInfiltration[r][c] += static_cast<float>(totals.river.reinfiltration * scale);
    }
    macroporeInfiltration[r][c] += static_cast<float>(M);
    for (int k = 0; k <= V; ++k)
      (*realTranspirationGrids_[static_cast<std::size_t>(k)])[r][c] += static_cast<float>(w.used[static_cast<std::size_t>(k)]);
    groundwaterRecharge[r][c] += static_cast<float>(recharge);
    (recharge >= 0.0 ? percolation : capillarUprise)[r][c] += static_cast<float>(recharge);
    (*realEvaporation_)[r][c] += static_cast<float>(soilEvaporationMm);
    infiltrationExcess[r][c] += static_cast<float>(excess);
    totalInfiltration[r][c] += static_cast<float>(infiltration);
    lastInfiltration = infiltration;
  }
  // 26. root-zone summaries of the last sub-step
  if (n >= 1) {
    const double depth = columnTables.columnDepth(soilIndex);
    const MoistureBetweenDepths root = moistureOfAllModes(soil, L, depth, v.theta, 0.0, lastRootDepth, nodata);
    sb1[r][c] = static_cast<float>(root.saturation);
    if (!rootZoneTheta.empty()) rootZoneTheta[r][c] = static_cast<float>(root.meanTheta);
    meanThetaRoot[r][c] = static_cast<float>(soil.GetSuctionAtWaterContent(1, root.saturation));
    sb2[r][c] = static_cast<float>(1000.0 * moistureOfAllModes(soil, L, depth, v.theta, 0.0, 9999.0, nodata).stored);
    rootGrid[r][c] = static_cast<float>(1000.0 * lastRootDepth);
  }
  // The sum of the sub-steps' baseflow [mm per step]: the last rate times n would lose or
  // invent water whenever the rate changes between sub-steps.
  baseflow[r][c] = static_cast<float>(baseflowMm);
  // What the column drained in the step, as its mean rate: the last sub-step's rate
  // would book what the layers gave in that sub-step for the whole step.
  if (n >= 1) oldDeltaGW[r][c] = static_cast<float>(baseflowRates / n);
  if (tracerCount > 0) tracerCellEnd(r, c, w);
  w.subSteps += n;
  w.limitFluxPasses += v.limitFluxPasses;
  thetaTop[r][c] = cellTheta[1];
  hydraulicHeadsTop[r][c] = v.h[1];
  qDownTop[r][c] = q[1];
  // The control cell's record holds the last sub-step's layer values.
  if (r == controlRow && c == controlColumn)
    recordControlCell(r, c, w.layerUptake.data(), v.interflow, lastInfiltration, scale);
}

}  // namespace tarnu
