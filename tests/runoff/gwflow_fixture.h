// A small aquifer for the groundwater module: the soil grids it takes, the
// per-layer aquifer grids (uniform unless a test changes them) and a writer of
// "[groundwater_flow]".
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "runoff/gwflow.h"
#include "support/pool_basin.h"

namespace tarnu::test {

struct GroundwaterSection {
  std::string maxiter = "100";
  std::string maxError = "1e-6";
  std::string alpha = "1.0";
  std::string sor = "1.0";
  std::string gridRead = "0";
  int layers = 1;
  std::string control = "0 0";
  std::string pondLine = "";  // written as its own line when not empty
  std::string headsFile1 = "";  // default: heads1.bin in the scratch folder
  std::string controlPointFile = "";  // default: gw_cp.txt in the scratch folder
};

struct AquiferLayer {
  float thickness = 10.0f;  // [m]
  float k = 1e-4f;          // [m/s]
  float storage = 0.2f;     // [-]
  float kolmation = 0.0f;   // [1/s]
};

class GroundwaterBasin : public PoolBasin {
protected:
  int rows = 3, cols = 3;
  int rowCount() const override { return rows; }
  int columnCount() const override { return cols; }

  // The raster, the soil grids and `layers` aquifer layers; the heads start at
  // the elevation 300 m plus `distance` [m].
  void setUpAquifer(int nr, int nc, int layers, float distance = 0.0f, AquiferLayer layer = {}) {
    rows = nr;
    cols = nc;
    setUpRaster(300.0f);
    add("groundwater_recharge", 0.0f);
    add("groundwater_distance", distance);
    add("soil_types", 1.0f);
    add("baseflow", 0.0f);
    for (int l = 1; l <= layers; ++l) {
      const std::string n = std::to_string(l);
      add("aquifer_thickness_" + n, layer.thickness);
      add("gw_k_x_" + n, layer.k);
      add("gw_k_y_" + n, layer.k);
      add("gw_storage_coeff_" + n, layer.storage);
      add("gw_boundary_fix_h_" + n, kNodata);
      add("gw_boundary_fix_q_" + n, kNodata);
      if (l < layers) add("gw_kolmation_" + n, layer.kolmation);
    }
  }

  std::string sectionText(const GroundwaterSection& s) const {
    std::ostringstream t;
    t << "[groundwater_flow]\n1 active\n60 time step\n1 method\n" << s.maxiter << " maxiter\n" << s.maxError
      << " maxerror\n" << s.alpha << " alpha\n" << s.sor << " sor\n" << s.gridRead << " gridread\n" << s.layers
      << " layers\n" << s.control << " control point\n"
      << (s.controlPointFile.empty() ? file("gw_cp.txt") : s.controlPointFile) << "\n";
    if (!s.pondLine.empty()) t << s.pondLine << "\n";
    for (int l = 1; l <= s.layers; ++l) {
      const std::string n = std::to_string(l);
      t << (l == 1 && !s.headsFile1.empty() ? s.headsFile1 : file("heads" + n + ".bin")) << "\n0\n"
        << file("qx" + n + ".bin") << "\n0\n" << file("qy" + n + ".bin") << "\n0\n" << file("bal" + n + ".bin")
        << "\n0\n";
    }
    t << "\n[lake_model]\n" << lakeLines << "\n";
    return t.str();
  }

  std::unique_ptr<gwflowclass> build(const GroundwaterSection& s, int& err) {
    ModuleContext c = context(sectionText(s), "groundwater_flow", err);
    return std::make_unique<gwflowclass>(c, nullptr);
  }

  std::unique_ptr<gwflowclass> buildOk(const GroundwaterSection& s = {}) {
    int err = 0;
    auto m = build(s, err);
    EXPECT_EQ(err, 0) << out.str();
    return m;
  }

  // Heads of layer l as the module keeps them [m].
  static double head(const gwflowclass& m, int l, int r, int c) {
    return m.layers[static_cast<std::size_t>(l)].h[static_cast<std::size_t>(r * (m.ncols + 2) + c)];
  }
  static double& headRef(gwflowclass& m, int l, int r, int c) {
    return m.layers[static_cast<std::size_t>(l)].h[static_cast<std::size_t>(r * (m.ncols + 2) + c)];
  }
  // Tables (and so start heads) that fall by `perColumn` and `perRow` [m] from a table at `top` [m].
  void tiltedTables(float top, float perColumn, float perRow) {
    FloatMatrix& d = grid("groundwater_distance");
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= cols; ++c)
        d[r][c] = top - perColumn * static_cast<float>(c) - perRow * static_cast<float>(r);
  }
  // The storage coefficient the sweep takes for cell (r, c) of layer l: the layer's
  // own when its start head is at or above the layer top, the top layer's when not.
  static double storageThatApplies(const gwflowclass& m, int l, int r, int c) {
    const GwLayer& g = m.layers[static_cast<std::size_t>(l)];
    const double hs = g.hs[static_cast<std::size_t>(r * (m.ncols + 2) + c)];
    return hs >= g.top.grid[r][c] ? (*g.storage)[r][c] : (*m.layers[1].storage)[r][c];
  }
  void onlyCellInModel(int r0, int c0) {
    FloatMatrix& z = grid("[zone_grid]");
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= cols; ++c)
        if (r != r0 || c != c0) z[r][c] = kNodata;
  }

  std::string lakeLines = "0 lakes off\n1 method";
};

}  // namespace tarnu::test
