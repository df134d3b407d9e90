// Runs of the program on the full example with one cell of an aquifer, river,
// pumping or cell-area grid spoiled: what the runoff modules declare for the
// grids they ask for stops the run before the first step (or, for a grid read
// again, at that read), naming the grid, the cell and when it was read.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

constexpr const char* kControl = "full_basin.cntrl";

// A cell of the full example that is a model cell, a river cell (width and
// depth above 0) and a well (irrigation type 2 pumps the aquifer), row 1 north.
constexpr int kRow = 70;
constexpr int kColumn = 156;

struct FullExampleCopy {
  test::ScratchDir dir;
  explicit FullExampleCopy(const std::string& tag) : dir(tag) {
    fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
  }
  std::string file(const std::string& name) const { return dir.file(name); }
  void edit(const std::string& from, const std::string& to) const {
    std::string text = readFile(file(kControl));
    const std::size_t p = text.find(from);
    ASSERT_NE(p, std::string::npos) << from;
    text.replace(p, from.size(), to);
    writeFile(file(kControl), text);
  }
  // The run ends on `day` May at `hour`.
  void endOn(int day, int hour) const {
    edit("24      end hour\n31      end day\n",
         std::to_string(hour) + "      end hour\n" + std::to_string(day) + "      end day\n");
  }
  test::RunResult run() const { return test::runProgram(kControl, dir.path().string()); }
};

// Text grid `from` of the example written to `to` with each value `word` at
// (row, column) replaced by cell(row, column, word).
void rewriteGrid(const FullExampleCopy& ex, const std::string& from, const std::string& to,
                 const std::function<std::string(int, int, const std::string&)>& cell) {
  std::istringstream in(readFile(ex.file(from)));
  std::ostringstream out;
  std::string line;
  for (int i = 0; i < 6 && std::getline(in, line); ++i) out << line << "\n";
  for (int r = 1; std::getline(in, line); ++r) {
    std::istringstream words(line);
    std::string w;
    for (int c = 1; words >> w; ++c) out << (c > 1 ? " " : "") << cell(r, c, w);
    out << "\n";
  }
  writeFile(ex.file(to), out.str());
}

// The same grid with cell (row, column) set to `value`.
void writeWithCell(const FullExampleCopy& ex, const std::string& from, const std::string& to, int row, int column,
                   const std::string& value) {
  rewriteGrid(ex, from, to, [&](int r, int c, const std::string& w) { return r == row && c == column ? value : w; });
}

// The grid of pool name `pool`, read from `file` in the control file's
// standard grids, holds `value` at the cell: the run stops at set-up.
struct CellCase {
  const char* pool;
  const char* line;  // its line in the control file, up to the fill code
  const char* file;  // under grids/
  const char* value;
  int code;
};

TEST(RunoffDeclarationsRun, AnAquiferRiverOrPumpingCellNoBasinHas_StopsAtSetUpNamingGridAndCell) {
  // Each ran to exit 0 with other heads or discharges, the spoiled value used
  // as it stood (a fixed head of 1e30 sent the outlet to 1e29 m3/s). NaN the
  // pool refuses in any grid; a fixed head of -5 m is an elevation and runs.
  const CellCase cases[] = {
      {"gw_boundary_fix_h_1", "$grids//gw_fixed_head.asc       gw_boundary_fix_h_1 1", "gw_fixed_head.asc", "1e30", 10},
      {"gw_boundary_fix_q_1", "$grids//gw_no_flux.asc          gw_boundary_fix_q_1 1", "gw_no_flux.asc", "-5", 10},
      {"gw_boundary_fix_q_1", "$grids//gw_no_flux.asc          gw_boundary_fix_q_1 1", "gw_no_flux.asc", "1e30", 10},
      {"aquifer_thickness_2", "$grids//aquifer_thickness_2.asc aquifer_thickness_2 1", "aquifer_thickness_2.asc",
       "1e30", 10},
      {"gw_k_x_2", "$grids//gw_k_2.asc              gw_k_x_2 1", "gw_k_2.asc", "1e30", 10},
      {"river_depth", "$grids//river_depth.asc         river_depth 1", "river_depth.asc", "-5", 10},
      {"river_depth", "$grids//river_depth.asc         river_depth 1", "river_depth.asc", "1e30", 10},
      {"river_width", "$grids//river_width.asc         river_width 1", "river_width.asc", "-5", 10},
      {"river_width", "$grids//river_width.asc         river_width 1", "river_width.asc", "1e30", 10},
      {"Max_Pumping", "$grids//max_pumping.asc         Max_Pumping 1", "max_pumping.asc", "-5", 10},
      {"Max_Pumping", "$grids//max_pumping.asc         Max_Pumping 1", "max_pumping.asc", "1e30", 10},
  };
  for (const CellCase& k : cases) {
    SCOPED_TRACE(std::string(k.pool) + " " + k.value);
    FullExampleCopy ex(std::string("runoff_decl_") + k.pool);
    ex.endOn(1, 3);
    const std::string spoiled = std::string("spoiled_") + k.file;
    writeWithCell(ex, std::string("grids/") + k.file, "grids/" + spoiled, kRow, kColumn, k.value);
    std::string line = k.line;
    ex.edit(line, line.substr(0, line.find(k.file)) + spoiled + line.substr(line.find(k.file) + std::strlen(k.file)));
    const test::RunResult r = ex.run();
    EXPECT_EQ(r.exitCode, k.code) << r.output;
    const std::string cell = "at row " + std::to_string(kRow) + ", column " + std::to_string(kColumn) +
                             " inside the model area, at set-up: a value of " + k.pool + " must be ";
    EXPECT_NE(r.output.find(std::string("the grid ") + k.pool + " ("), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(cell), std::string::npos) << r.output;
  }
}

// gw_k_x_1 read again every day: from 2 May one cell holds a conductivity
// below 0. It ran to exit 0 with heads 0.21 m off near the cell, while the
// same value read at set-up stopped; now both stop with 10.
TEST(RunoffDeclarationsRun, APeriodicAquiferGridReadAgainWithAValueNoAquiferHas_Stops) {
  for (const bool atSetUp : {false, true}) {
    SCOPED_TRACE(atSetUp ? "at set-up" : "read again");
    FullExampleCopy ex(atSetUp ? "runoff_decl_periodic_setup" : "runoff_decl_periodic");
    ex.endOn(2, 3);
    // Read at set-up from the file named, then at 01 h of each day from that day's file.
    const auto writeGrid = [&](const std::string& name, bool spoiled) {
      if (spoiled)
        writeWithCell(ex, "grids/gw_k_1.asc", name, kRow, kColumn, "-0.01");
      else
        fs::copy_file(ex.file("grids/gw_k_1.asc"), ex.file(name));
    };
    writeGrid("grids/gw_k_x_1.asc", atSetUp);
    writeGrid("grids/gw_k_x_1.asc_2014050101", false);
    writeGrid("grids/gw_k_x_1.asc_2014050201", true);
    ex.edit("$grids//gw_k_1.asc              gw_k_x_1 1\n",
            "$grids//gw_k_x_1.asc            gw_k_x_1 1  periodicity = 1 D 1\n");
    const test::RunResult r = ex.run();
    EXPECT_EQ(r.exitCode, 10) << r.output;
    const std::string when = atSetUp ? "at set-up" : "read again for 2.5.2014 1 h";
    EXPECT_NE(r.output.find("the grid gw_k_x_1 ("), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("holds -0.01 at row " + std::to_string(kRow) + ", column " + std::to_string(kColumn) +
                            " inside the model area, " + when + ": a value of gw_k_x_1 must be "),
              std::string::npos)
        << r.output;
  }
}

// A relative cell area given with a no-data cell: the weights of the
// aquifer's and routing's sums. It stopped with 61 and a message about the
// travel-time grid that never named it.
TEST(RunoffDeclarationsRun, ARelativeCellAreaWithANodataCell_StopsNamingTheGrid) {
  FullExampleCopy ex("runoff_decl_relcellarea");
  ex.endOn(1, 3);
  // 1 in the model area, no data outside it and in the cell.
  rewriteGrid(ex, "grids/zones_full.asc", "grids/rel_cell_area.asc", [](int r, int c, const std::string& w) {
    return w == "-9999" || (r == kRow && c == kColumn) ? std::string("-9999") : std::string("1");
  });
  ex.edit("[standard_grids]\n25\n", "[standard_grids]\n26\n$grids//rel_cell_area.asc       RelCellArea 0\n");
  const test::RunResult r = ex.run();
  EXPECT_EQ(r.exitCode, 25) << r.output;
  EXPECT_NE(r.output.find("the grid RelCellArea ("), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("holds no data (-9999) at row " + std::to_string(kRow) + ", column " +
                          std::to_string(kColumn) + " inside the model area, at set-up"),
            std::string::npos)
      << r.output;
}

// A run that goes on from the heads the run before wrote (grid read 1): a
// head of 1e30 m in them ran to exit 0; now it stops naming the state grid.
TEST(RunoffDeclarationsRun, AHeadFromTheStateNoAquiferHas_StopsNamingTheHeadsGrid) {
  FullExampleCopy ex("runoff_decl_heads_state");
  ex.endOn(1, 2);
  const test::RunResult first = ex.run();
  ASSERT_EQ(first.exitCode, 0) << first.output;
  // The binary grid: 12 header floats (ncols first), then the rows from the north.
  std::string bytes = readFile(ex.file("out_full/gw_head_1.bin"));
  float head[12] = {};
  std::memcpy(head, bytes.data(), sizeof head);
  const auto at = sizeof head + 4 * (static_cast<std::size_t>(kRow - 1) * static_cast<std::size_t>(head[0]) +
                                     static_cast<std::size_t>(kColumn - 1));
  const float spoiled = 1e30f;
  std::memcpy(bytes.data() + at, &spoiled, sizeof spoiled);
  fs::create_directories(ex.file("state"));
  writeFile(ex.file("state/gw_head_1.bin"), bytes);
  fs::copy_file(ex.file("out_full/gw_head_2.bin"), ex.file("state/gw_head_2.bin"));
  ex.edit("0       grid read: the heads start at the table of the soil model", "1       grid read");
  ex.edit("$out//gw_head_1.bin ", "state/gw_head_1.bin ");
  ex.edit("$out//gw_head_2.bin ", "state/gw_head_2.bin ");
  const test::RunResult r = ex.run();
  EXPECT_EQ(r.exitCode, 10) << r.output;
  EXPECT_NE(r.output.find("the grid gw_head_1 (state/gw_head_1.bin) holds 1e+30 at row " + std::to_string(kRow) +
                          ", column " + std::to_string(kColumn) +
                          " inside the model area, from the state: a value of gw_head_1 must be "),
            std::string::npos)
      << r.output;
}

// Section values of the groundwater, surface-routing and silting-up modules
// that no basin has: each ran to exit 0 with other results (a time weight
// beyond 1, an over-relaxation that diverges, a sub-step of no length).
TEST(RunoffDeclarationsRun, ASectionValueOutOfItsRange_StopsWithSeventeenNamingSectionKeyAndValue) {
  struct Case {
    const char* from;
    const char* to;
    const char* named;  // "[section]: key = value: it must be range"
  };
  const Case cases[] = {
      {"1.0     alpha: implicit", "1.5     alpha", "[groundwater_flow]: alpha in = 1.5: it must be a number from 0 to 1"},
      {"0       sor-parameter: adaptive", "2.5     sor", "[groundwater_flow]: sor-parameter in = 2.5: it must be a number below 2"},
      {"0.0001  maxerror_allowed [m]", "-1e-4   maxerror",
       "[groundwater_flow]: maxerror_allowed in = -0.0001: it must be a number of 0 or more"},
      {"20\n10\n600\n", "20\n0\n600\n",
       "[SurfaceRoutingModel]: minimum sub time step [s] in = 0: it must be a number above 0"},
      {"20\n10\n600\n", "20\n10\n5\n",
       "[SurfaceRoutingModel]: maximum sub time step [s] in = 5: it must be a number of 10 or more"},
      {"1.0 1.0                    ParA [d]", "1.0 -2                     ParA",
       "[SiltingUpModel]: ParA[7] (minimum rainpause) = -2: it must be a number of 0 or more"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.named);
    FullExampleCopy ex("runoff_decl_section");
    ex.endOn(1, 3);
    ex.edit(k.from, k.to);
    const test::RunResult r = ex.run();
    EXPECT_EQ(r.exitCode, 17) << r.output;
    EXPECT_NE(r.output.find(std::string(", ") + k.named + "\n"), std::string::npos) << r.output;
  }
}

}  // namespace
}  // namespace tarnu
