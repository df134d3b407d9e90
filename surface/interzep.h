// Interception module, section "[interception_model]".
//
// Per cell and vegetation layer (1 = top) the part of the incoming water that
// meets the vegetation cover fills an interception storage up to a capacity
// that grows with the leaf area; the rest and the overflow fall through to the
// layer below. The storage evaporates at the layer's potential rate (method 1
// the potential transpiration, 2 the potential interception evaporation),
// which is taken off the potential transpiration. Solutes pass through every
// layer's storage: an evaporating tracer is kept as the concentration of the
// storage's water and leaves with its evaporation, any other as a load that
// stays; a radioactive one decays while it is held.
//
// Reads:    "snowcover_outflow" (else "precipitation") [mm per step], per layer
//           "landuse"k, "leaf_area_index"k, "vegetation_coverage_degree"k,
//           "pot_transpiration"k and "potential_InterceptionEvap"k [mm per step]
//           (lowered in place), "ice_firn" when present.
// Provides: per layer k = 0..L "interception_storage"k, "interception_evaporation"k,
//           "throughfall"k [mm per step]; layer 0 holds the cell's totals and the
//           throughfall that leaves the lowest layer (the soil's input); per
//           tracer t "concstor_tracer_t_interception_model" (the cell's whole
//           storage's) and "concflux_tracer_t_interception_model" (the
//           throughfall's concentration), with more than one layer per layer k
//           "concstor_tracer_t_interception_model"k as well.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/hydro_types.h"
#include "framework/teilmodellklasse.h"
#include "framework/zonal_row_sums.h"

namespace tarnu {

// One output of one layer: its grid and grid file, and its statistics.
struct InterceptionOutput : ModuleStatistic {
  FloatMatrix grid;
  int entry = 0;
  std::string gridFileName;
};

// The tracer store of one layer of a layered canopy: the concentration of the
// layer's storage (an evaporating tracer) or its load [concentration * mm].
struct LayerTracerStore {
  FloatMatrix grid;
  int entry = 0;
  std::string gridFileName;
};

class interzeptionsmodellklasse : public teilmodellklasse {
public:
  // The options of the module's section, with their values.
  static const OptionTable& options();
  // The values it reads from its section, each with its place there.
  static const DeclarationTable& declarations();
  explicit interzeptionsmodellklasse(const ModuleContext& ctx);

  void ReleaseMemory() override;
  void InitTracers(int& err, int count, const TracerInfo* table, StatisticsRegistry* registry,
                   int capacity) override;
  void ReleaseTracers() override;
  void RunTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year) override;
  void FlushBuffers() override;

  int method = 1;
  float SIdicke = 0.0f;  // storage capacity per unit of leaf area without a class value [mm]
  int layerCount = 1;
  int throughfallCode = 0, evaporationCode = 0, storageCode = 0;
  int throughfallStatcode = 0, evaporationStatcode = 0, storageStatcode = 0;

  // Per layer 0..L.
  std::vector<InterceptionOutput> storage, evaporation, throughfall;
  // Pool grids; landuse, leaf area and cover per layer 1..L (element 0 unused).
  std::vector<const FloatMatrix*> landuseGrids, leafAreaGrids, coverGrids;
  std::vector<FloatMatrix*> potTranspirationGrids, potInterceptionGrids;  // 0..L
  const FloatMatrix* inputGrid = nullptr;
  const FloatMatrix* glacierGrid = nullptr;
  // With more than one layer, per tracer 1..T and layer 1..L (element 0 of
  // each unused) the layer's tracer store, a state grid like the layer's
  // storage; the tracer block's storage grid then holds the whole storage's
  // (the layers' loads summed, or their mass over their water).
  std::vector<std::vector<LayerTracerStore>> layerTracers;
  // The store of tracer t in layer k (layered canopy only).
  const FloatMatrix& layerTracer(int tracer, int layer) const;

private:
  void readSection(std::string& throughfallName, std::string& evaporationName, std::string& storageName);
  void registerOutputs();
  void makeOutput(InterceptionOutput& o, const std::string& internalName, int writeCode, int statcode,
                  const std::string& title, bool readFromFile);
  // A store at set-up: read from the state grid `path` of a run before
  // (fillMode as ReadGrid's), else 0 in the model cells and no-data elsewhere.
  void startStore(FloatMatrix& grid, const std::string& path, int fillMode, const std::string& name, bool fromState);
  float capacityOf(int layer, int r, int c) const;
  float evaporate(int layer, int r, int c, float& stored);
  void cellStep(int r, int c);
  void layeredCell(int r, int c, float p);
  void singleCell(int r, int c, float p);
  FloatMatrix& tracerStore(int tracer, int layer);
  void enterTracers(int r, int c);
  float passLayer(int layer, int r, int c, float input);
  void sumLayerTracers(int r, int c);
  void registerLayerTracers();
  void releaseLayerTracers();
  void statisticsPass();
  bool onGlacier(int r, int c) const {
    return glacierGrid != nullptr && static_cast<int>((*glacierGrid)[r][c]) != static_cast<int>(nodata);
  }

  // Sizes the step's statistics tables for the outputs and tracers set up.
  void reserveStatistics();

  // A statistic of the step's pass, on its grid; layers below 0 count no glacier cell.
  struct GatheredStatistic {
    zonalstatistic* statistic = nullptr;
    const FloatMatrix* values = nullptr;
    bool offGlacierOnly = false;
  };
  ZonalRowSums rowSums_;                          // every cell of the model area
  std::vector<GatheredStatistic> gathered_;       // the statistics that are on
  std::vector<int> gatheredTracers_;              // the tracers whose statistic is on
  std::vector<ZonalRowSums::Partial> partials_;   // per row entry, one per statistic and tracer

  StatisticsRegistry* statisticsRegistry_ = nullptr;
  int statisticsCapacity_ = 0;
};

}  // namespace tarnu
