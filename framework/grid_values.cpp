// The declarations of what model cells of the read grids may hold.
#include "framework/grid_values.h"

#include <ostream>

#include "framework/errors.h"

namespace tarnu {

namespace {

struct Declaration {
  const char* family;  // the pool name with each run of digits as '#'
  GridCells cells;
};

constexpr GridCells kMay = GridCells::MayHoldNodata;
constexpr GridCells kMust = GridCells::MustHoldValues;

// No data means "none here" for codes and boundaries; parameters, soils,
// thicknesses, conductivities, pumping limits and the land-use parameters
// are numbers in every model cell.
constexpr Declaration kDeclarations[] = {
    {"ice_firn", kMay},
    {"lake_codes", kMay},
    {"irrigation_codes", kMay},
    {"river_links", kMay},
    {"river_depth", kMay},
    {"river_width", kMay},
    {"kolmation", kMay},
    {"flow_times", kMay},
    {"gw_boundary_fix_h_#", kMay},
    {"gw_boundary_fix_q_#", kMay},
    {"GWTableExtern", kMay},
    {"[elevation_model]", kMust},
    {"landuse", kMust},
    {"landuse#", kMust},
    {"soil_types", kMust},
    {"zonegrid_soilmodel", kMust},
    {"Max_Pumping", kMust},
    {"aquifer_thickness_#", kMust},
    {"gw_k_x_#", kMust},
    {"gw_k_y_#", kMust},
    {"gw_storage_coeff_#", kMust},
    {"gw_kolmation_#", kMust},
    {"SurfStorSiltingUp", kMust},
    {"concflux_tracer_#_input", kMust},
    {"albedo", kMust},
    {"SurfaceEvaporationResistance", kMust},
    {"root_depth#", kMust},
    {"vegetation_coverage_degree#", kMust},
    {"leaf_area_index#", kMust},
    {"SurfaceCanopyResistance#", kMust},
    {"SurfaceIntercepResistance#", kMust},
    {"RoughnessLength#", kMust},
};

bool sameFamily(std::string_view name, std::string_view family) {
  std::size_t i = 0;
  for (const char f : family) {
    if (f == '#') {
      if (i >= name.size() || name[i] < '0' || name[i] > '9') return false;
      while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
      continue;
    }
    if (i >= name.size() || name[i] != f) return false;
    ++i;
  }
  return i == name.size();
}

}  // namespace

GridCells declaredGridCells(std::string_view poolName) {
  for (const Declaration& d : kDeclarations)
    if (sameFamily(poolName, d.family)) return d.cells;
  return GridCells::Undeclared;
}

void refuseNodataCells(std::ostream& os, const std::string& poolName, const std::string& fileName,
                       const FloatMatrix& grid, const FloatMatrix& zones, int nrows, int ncols, float nodata,
                       const std::string& when) {
  if (declaredGridCells(poolName) != GridCells::MustHoldValues) return;
  for (int r = 1; r <= nrows; ++r) {
    const float* z = zones[r];
    const float* g = grid[r];
    for (int c = 1; c <= ncols; ++c) {
      if (z[c] == nodata || g[c] != nodata) continue;
      os << "the grid " << poolName << " (" << fileName << ") holds no data (" << g[c] << ") at row " << r
         << ", column " << c << " inside the model area, " << when << ": every model cell of " << poolName
         << " needs a value. Write one into the file there, or give the grid fill code 1 so that a neighbour's "
            "value fills it\n";
      throwCode(kErrNodataCell);
    }
  }
}

}  // namespace tarnu
