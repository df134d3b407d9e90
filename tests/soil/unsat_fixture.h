// A small basin for the unsaturated-zone tests: a soil of ten layers, the
// grids the module reads (the evapotranspiration grids registered here as
// that module would), and the section "[unsatzon_model]" written from options.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "control/irrigation_table.h"
#include "control/landuse_class.h"
#include "control/soil_type.h"
#include "framework/gridpool.h"
#include "framework/teilmodellklasse.h"
#include "soil/unsatzon.h"
#include "support/test_support.h"

namespace tarnu::test {

inline constexpr float kNoData = -9999.0f;

// Ten layers of 0.1 m, theta_sat 0.4, theta_res 0.05, van Genuchten alpha 1/m, n 2, m 0.5.
inline SoilType tenLayerSoil(int layers = 10) {
  SoilType s;
  s.code = 1;
  s.layerCount = layers;
  s.allocateLayers(layers);
  for (int l = 0; l <= layers; ++l) {
    const std::size_t k = static_cast<std::size_t>(l);
    s.thickness[k] = 0.1;
    s.theta_sat[k] = 0.4;
    s.theta_res[k] = 0.05;
    s.alpha[k] = 1.0;
    s.Par_n[k] = 2.0;
    s.Par_m[k] = 0.5;
    s.Par_tau[k] = 0.5;
    s.ksat[k] = 1e-5;
  }
  for (int l = 0; l <= layers; ++l) s.BuildRetentionTables(l);
  return s;
}

// One land-use class of grass, as the soil-step tests use it (root distribution and stress limits).
inline std::vector<LanduseClass> grassland() {
  LanduseClass head(1);
  LanduseClass grass(1);
  grass.RootDist = 1.0f;
  grass.HReduDry = 150.0f;
  grass.TReduWet = 0.95f;
  grass.LimitReduWet = 0.5f;
  return {head, grass};
}

// Gives the module a land-use table, as the settings would; `classes` must outlive it.
inline void useLanduse(unsatzonmodellklasse& m, const std::vector<LanduseClass>& classes) {
  m.landuseTable = classes.data();
  m.columnTables = SoilColumnTables::build(m.soilTable, m.soilTable[0].code, classes.data(),
                                           static_cast<int>(classes.size()) - 1, m.maxLayers);
}

// The section's values; the defaults make a valid section of one zone line.
struct UnsatOptions {
  int active = 1;
  int method = 2;
  int surfaceWaterInteraction = 0;
  int pond = 0;
  int drainage = 0;
  std::string iniGwLevel = "2";
  std::string controlPoint = "0 0";
  std::string codeLine;    // default: the smallest and the largest code
  std::string valueLines;  // default: two columns of values
  int readgrid = 0;
  std::string tail;        // lines after the storage file name
  std::string lake;        // a "[lake_model]" section
  std::map<std::string, std::string> statistics;  // name -> "file code"
  std::map<std::string, std::string> grids;       // grid-line label -> "file\ncode"
};

inline const char* const kStatisticsNames[] = {"QDRAIN", "GWSTAND", "GWN", "SB_1", "SB_2", "ROOT", "INFEX", "POND",
                                               "QD", "QI", "QB", "Qg", "GWIN", "GWEX", "MACRO", "INFILT"};
inline const char* const kGridLabels[] = {"SB05", "SB1_", "WURZ", "Theta", "hh", "hgeo", "qunten", "GWSTAND",
                                          "GWtheta", "GWN", "GWLEVEL", "QDRAIN", "Satt", "INFEX", "QD", "QI",
                                          "DELTAGW", "GWIN", "GWEX", "POND", "Uprise", "PERCOL", "MACRO", "IRRIG"};

inline std::string unsatSection(const UnsatOptions& o, const std::string& codes, const std::string& values) {
  std::ostringstream s;
  s << "[unsatzon_model]\n" << o.active << " active\n60 step\n" << o.method << " method\n"
    << o.surfaceWaterInteraction << " rivers\n" << o.pond << " pond\n" << o.drainage << " drainage\n0 clay\n"
    << "1e-5 kclay\n" << o.iniGwLevel << " ini_gw_level\n";
  for (const char* n : kStatisticsNames) {
    const auto it = o.statistics.find(n);
    s << (it != o.statistics.end() ? it->second : std::string("none_") + n + ".sta 0") << "  statistics " << n << "\n";
  }
  for (const char* n : kGridLabels) {
    const auto it = o.grids.find(n);
    s << (it != o.grids.end() ? it->second : std::string("grid_") + n + ".bin\n0") << "\n";
  }
  s << o.controlPoint << " control point\nqb.txt\ntheta.txt\nhh.txt\nother.txt\netr.txt\ninterflow.txt\n";
  s << (o.codeLine.empty() ? codes : o.codeLine) << "\n" << (o.valueLines.empty() ? values : o.valueLines);
  s << o.readgrid << " readgrid\nstorage.ftz  state file\n" << o.tail;
  s << "[SurfaceRoutingModel]\n0\n60\n" << o.lake;
  return s.str();
}

// A basin of rows of zone codes (nodata where a row is shorter or holds -1).
struct UnsatBasin {
  explicit UnsatBasin(const std::vector<std::vector<float>>& zoneRows, int soilLayers = 10) {
    nrows = static_cast<int>(zoneRows.size());
    ncols = 0;
    for (const auto& r : zoneRows) ncols = std::max(ncols, static_cast<int>(r.size()));
    soils = {SoilType{}, tenLayerSoil(soilLayers)};
    soils[0].code = 1;
    zone = grid(kNoData);
    ranges.assign(static_cast<std::size_t>(nrows) + 1, ColumnRange{});
    ranges[0] = ColumnRange{0, 0};
    for (int i = 1; i <= nrows; ++i)
      for (int j = 1; j <= static_cast<int>(zoneRows[static_cast<std::size_t>(i - 1)].size()); ++j) {
        const float v = zoneRows[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)];
        if (v == -1.0f) continue;
        zone[i][j] = v;
        ColumnRange& r = ranges[static_cast<std::size_t>(i)];
        if (r.first == 0) r.first = j;
        r.last = j;
      }
    put(1, "zones", zone);
    dem = grid(500.0f);
    put(2, "[elevation_model]", dem);
    add("zonegrid_soilmodel", zone);
    for (const char* n : {"landuse1", "vegetation_coverage_degree1", "pot_transpiration0", "pot_transpiration1",
                          "real_transpiration0", "real_transpiration1", "potential_evaporation", "real_evaporation",
                          "precipitation", "slope_angle"})
      add(n, 0.0f);
    add("root_depth1", 0.35f);
    add("soil_types", 1.0f);
  }

  FloatMatrix grid(float value) const {
    std::ostringstream sink;
    FloatMatrix g = FloatMatrix::allocate(sink, nrows, ncols, "row too long\n");
    g.fill(value);
    return g;
  }
  void put(int index, const std::string& name, FloatMatrix& g) {
    GridPoolEntry& e = pool[index];
    e.internalName = name;
    e.fileName = name + ".asc";
    e.grid = &g;
    e.registered = true;
  }
  // A pool grid of the basin, as another module would have registered it.
  FloatMatrix& add(const std::string& name, float value) {
    own.push_back(std::make_unique<FloatMatrix>(grid(value)));
    put(pool.firstFreeEntry(), name, *own.back());
    return *own.back();
  }
  void add(const std::string& name, FloatMatrix& g) { put(pool.firstFreeEntry(), name, g); }

  // Constructs the module from the section; err holds its code.
  template <class Module = unsatzonmodellklasse>
  std::unique_ptr<Module> build(const std::string& control, const IrrigationType* irrigation = nullptr) {
    writeFile(dir.file("c.$$$"), control);
    ModuleContext c;
    c.err = &err;
    c.out = &out;
    c.sectionName = "unsatzon_model";
    c.controlFileCopyPath = dir.file("c.$$$");
    c.cellSize = 100.0f;
    c.nodata = kNoData;
    c.gridPool = &pool;
    c.validColumnRange = ranges.data();
    c.ncols = ncols;
    c.nrows = nrows;
    c.soilTable = soils.data();
    c.endDate = ModelDate{24, 5, 1, 1995};
    InFolder here(dir.path());
    return std::make_unique<Module>(c, irrigation);
  }

  int ncols = 0;
  int nrows = 0;
  ScratchDir dir{"unsat"};
  std::ostringstream out;
  int err = -1;
  GridPool pool;
  std::vector<SoilType> soils;
  std::vector<ColumnRange> ranges;
  FloatMatrix zone;
  FloatMatrix dem;
  std::vector<std::unique_ptr<FloatMatrix>> own;
};

// State grids of an earlier run, written as the module writes them.
struct StateFiles {
  explicit StateFiles(UnsatBasin& b, int layers) : writer(sink, "x") {
    writer.objectName = "test";
    writer.ncols = b.ncols;
    writer.nrows = b.nrows;
    writer.cellSize = 100.0f;
    writer.nodata = kNoData;
    writer.validColumnRange = b.ranges.data();
    FloatMatrix3D stack = FloatMatrix3D::allocate(sink, b.nrows, b.ncols, layers);
    FloatMatrix3D heads = FloatMatrix3D::allocate(sink, b.nrows, b.ncols, layers);
    for (int r = 1; r <= b.nrows; ++r)
      for (int c = 1; c <= b.ncols; ++c)
        for (int l = 0; l <= layers; ++l) {
          stack[r][c][l] = 0.2f;
          heads[r][c][l] = 500.0f - 0.1f * static_cast<float>(l);
        }
    writer.WriteLayeredGrid(b.dir.file("theta.stack"), stack, layers);
    writer.WriteLayeredGrid(b.dir.file("hgeo.stack"), heads, layers);
    writer.WriteLayeredGrid(b.dir.file("hh.stack"), heads, layers);
    for (const auto& [name, value] : std::vector<std::pair<std::string, float>>{
             {"gwstand.bin", -1.0f}, {"gwlevel.bin", 0.0f}, {"gwtheta.bin", 0.2f}, {"deltagw.bin", 6.0f},
             {"pond.bin", 5.0f}}) {
      FloatMatrix g = b.grid(value);
      writer.WriteGrid(b.dir.file(name), g);
    }
  }
  static void use(UnsatOptions& o, int readgrid) {
    o.readgrid = readgrid;
    o.grids["Theta"] = "theta.stack\n0";
    o.grids["hgeo"] = "hgeo.stack\n0";
    o.grids["hh"] = "hh.stack\n0";
    o.grids["GWSTAND"] = "gwstand.bin\n0";
    o.grids["GWLEVEL"] = "gwlevel.bin\n0";
    o.grids["GWtheta"] = "gwtheta.bin\n0";
    o.grids["DELTAGW"] = "deltagw.bin\n0";
    o.grids["POND"] = "pond.bin\n0";
  }
  std::ostringstream sink;
  modelobject writer;
};

// Water of the column of a cell [mm].
inline double columnWater(const unsatzonmodellklasse& m, const SoilType& soil, int r, int c) {
  double w = 0.0;
  for (int l = 1; l <= m.maxLayers; ++l)
    w += static_cast<double>(m.theta[r][c][l]) * soil.thickness[static_cast<std::size_t>(l)];
  return 1000.0 * w;
}

// Water of the sub-basins on its way [mm over the basin]: in the queues'
// zones 2 and up, and in the linear storages, which hold a / (1 - a) times their outflow.
inline double waterOnItsWay(const unsatzonmodellklasse& m) {
  double water = 0.0;
  for (int j = 1; j <= m.zoneCount; ++j) {
    const std::size_t u = static_cast<std::size_t>(j);
    double queued = 0.0;
    for (const FlowTimeZones* q : {&m.zoneFZT_QD, &m.zoneFZT_QI})
      for (std::size_t z = 2; z < (*q)[0][u].size(); ++z) queued += (*q)[0][u][z].sx;
    const double weight = m.zoneFZT_QD[0][u][1].RelCellSum;  // of all the sub-basin's cells, after a step
    const double ad = std::exp(-m.timeInterval / m.subbasins.kelsqd[u]);
    const double ai = std::exp(-m.timeInterval / m.subbasins.kelsqi[u]);
    const double stored = ad / (1.0 - ad) * m.QDd[0][j] + ai / (1.0 - ai) * m.QIi[0][j];
    water += m.zoneTable[j].areaFraction * (queued / weight + stored);
  }
  return water;
}

}  // namespace tarnu::test
