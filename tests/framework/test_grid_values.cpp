// What model cells of the read grids may hold, by family of pool names.
#include <gtest/gtest.h>

#include "framework/grid_values.h"

namespace tarnu {
namespace {

TEST(GridCells, NamesAreDeclaredByTheirFamilyWithTheirNumbers) {
  struct Case {
    const char* name;
    GridCells cells;
  };
  const Case cases[] = {
      {"Max_Pumping", GridCells::MustHoldValues},
      {"gw_k_x_1", GridCells::MustHoldValues},
      {"gw_k_x_12", GridCells::MustHoldValues},
      {"root_depth2", GridCells::MustHoldValues},
      {"concflux_tracer_3_input", GridCells::MustHoldValues},
      {"landuse", GridCells::MustHoldValues},
      {"ice_firn", GridCells::MayHoldNodata},
      {"gw_boundary_fix_h_2", GridCells::MayHoldNodata},
      {"gw_k_x_", GridCells::Undeclared},   // a family's number is needed
      {"gw_k_x_1b", GridCells::Undeclared},
      {"root_depth", GridCells::Undeclared},
      {"concflux_tracer_3_snow_model", GridCells::Undeclared},  // made by a module, not read
      {"my_own_grid", GridCells::Undeclared},
  };
  for (const Case& c : cases) EXPECT_EQ(declaredGridCells(c.name), c.cells) << c.name;
}

}  // namespace
}  // namespace tarnu
