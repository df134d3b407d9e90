// Runs of the program on the example basin (its first three hours) with a
// value no basin has in the sections and tables of evapotranspiration, snow
// and interception, in an input grid of evapotranspiration, or in a state grid
// that snow or interception read back: each run stops before the first step
// with the control-file error or the grid's own, naming where the value stands.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "app/text_grid.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// The example basin, ending at 3 h on its first day.
struct ShortExample {
  test::ScratchDir dir;
  explicit ShortExample(const std::string& tag) : dir(tag) {
    fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
    edit("31      end day", "1       end day");
    edit("24      end hour", "3       end hour");
  }
  std::string file(const std::string& name) const { return dir.file(name); }
  // Replaces the first occurrence of `from` in the control file.
  void edit(const std::string& from, const std::string& to) const {
    std::string text = readFile(file("basin.cntrl"));
    test::replaceOnce(text, from, to);
    writeFile(file("basin.cntrl"), text);
  }
  test::RunResult run() const { return test::runProgram("basin.cntrl", dir.path().string()); }
};

// Sets the first model cell (the first value other than no-data) of a binary
// grid written by the program to `value`; returns "row r, column c" of it.
std::string spoilFirstModelCell(const std::string& path, float value) {
  std::string bytes = readFile(path);
  float head[12];
  std::memcpy(head, bytes.data(), sizeof head);
  const auto ncols = static_cast<std::size_t>(head[0]);
  const std::size_t cells = ncols * static_cast<std::size_t>(head[1]);
  for (std::size_t k = 0; k < cells; ++k) {
    float v = 0.0f;
    char* at = bytes.data() + sizeof head + 4 * k;
    std::memcpy(&v, at, 4);
    if (v == head[5]) continue;
    std::memcpy(at, &value, 4);
    writeFile(path, bytes);
    return "row " + std::to_string(k / ncols + 1) + ", column " + std::to_string(k % ncols + 1);
  }
  ADD_FAILURE() << path << " holds no model cell";
  return {};
}

// The example with an air-pressure grid of 900 hPa from a file (evapotranspiration
// takes it in place of the one from the elevation), its first model cell `first`.
void giveAirPressure(const ShortExample& ex, const std::string& first) {
  test::TextGrid g = test::readTextGrid(ex.file("grids/zones.asc"));
  bool firstDone = false;
  for (auto& row : g.rows)
    for (std::string& v : row) {
      if (v == "-9999") continue;
      v = firstDone ? "900" : first;
      firstDone = true;
    }
  test::writeTextGrid(ex.file("grids/air_pressure.asc"), g);
  ex.edit("[standard_grids]\n3\n", "[standard_grids]\n4\n$grids//air_pressure.asc air_pressure 0\n");
}

// Runs the example once as it is, so that the state grids of its end are written, then reads them back.
void readStatesOfARunBefore(const ShortExample& ex, const std::string& snowFlag, const std::string& interceptionFlag) {
  const test::RunResult first = ex.run();
  ASSERT_EQ(first.exitCode, 0) << first.output;
  ex.edit("0                          read flag: the stores start empty", snowFlag);
  ex.edit("0                          read flag: the storages start empty", interceptionFlag);
}

TEST(SurfaceDeclarationsRun, ValuesNoBasinHasStopBeforeTheFirstStepNamingWhereTheyStand) {
  struct Case {
    const char* what;
    std::function<std::string(const ShortExample&)> spoil;  // returns the cell it spoilt, if any
    int code;
    std::string message;  // "@" stands for the spoilt cell
  };
  const std::string control = "\nerror in control file basin.$$$, ";
  const auto line = [](std::string from, std::string to) {
    return [from, to](const ShortExample& e) {
      e.edit(from, to);
      return std::string();
    };
  };
  // The state of a run before, read back (the read flags of snow and interception) with one cell spoilt.
  const auto fromState = [](std::string snowFlag, std::string interceptionFlag, std::string grid, float value) {
    return [=](const ShortExample& e) {
      readStatesOfARunBefore(e, snowFlag + " read flag", interceptionFlag + " read flag");
      return spoilFirstModelCell(e.file(grid), value);
    };
  };
  const Case cases[] = {
      // Sections of the modules.
      {"a negative interception capacity per leaf area",
       line("0.35                       SIdicke", "-0.35                      SIdicke"), 17,
       control + "[interception_model]: SIdicke fuer = -0.35: it must be a number of 0 or more\n"},
      {"a snow cover that holds more liquid water than solid",
       line("0.1     CWH", "1.5     CWH"), 17,
       control + "[snow_model]: CWH fuer = 1.5: it must be a number from 0 to 1\n"},
      {"a negative radiation melt factor", line("3.5     RMFMAX", "-3.5    RMFMAX"), 17,
       control + "[snow_model]: RMFMAX fuer = -3.5: it must be a number of 0 or more\n"},
      {"a snow read flag that reads nothing", line("0                          read flag: the stores start empty",
                                                   "2                          read flag"),
       17, control + "[snow_model]: Einleseparameter fuer Speichergrids fuer = 2: it must be a number from 0 to 1\n"},
      {"a temperature amplitude that grows with elevation",
       line("5000                       height scale", "-5000                      height scale"), 17,
       control + "[evapotranspiration]: amplitudeHeightScale = -5000: it must be a number above 0\n"},
      {"a transmissivity above 1 in summer", line("0.70 0.05                  transmissivity", "0.70 0.5 transmissivity"),
       17, control + "[evapotranspiration]: transmissivityAmplitude = 0.5: it must be a number from -0.3 to 0.3\n"},
      {"a day share of the amplitude below 0 in winter",
       line("0.5 0.0                    share of the amplitude", "0.5 0.7                    share of the amplitude"),
       17, control + "[evapotranspiration]: dtj = 0.7: it must be a number from -0.5 to 0.5\n"},
      // The land-use table.
      {"a negative land-use albedo", line("Albedo = 0.2 0.2 0.2 0.2", "Albedo = -0.15 0.2 0.2 0.2"), 17,
       "\nerror in control file [landuse_table], land use class 2 (meadow): Albedo of fix point 1 = -0.15: it must "
       "be a number from 0 to 1\n"},
      {"a negative leaf area index", line("LAI = 1.0 4.0 3.5 1.0", "LAI = 1.0 -1 3.5 1.0"), 17,
       "[landuse_table], land use class 2 (meadow): LAI of fix point 2 = -1: it must be a number from 0 to 20\n"},
      {"roots a thousand kilometres deep", line("RootDepth = 1.0 1.2 1.2 1.0", "RootDepth = 1.0 1e6 1.2 1.0"), 17,
       "[landuse_table], land use class 3 (deciduous_forest): RootDepth of fix point 2 = 1e+06: it must be a "
       "number from 0 to 100\n"},
      {"a roughness length of 0", line("Z0 = 0.02 0.1 0.1 0.02", "Z0 = 0.02 0 0.1 0.02"), 17,
       "[landuse_table], land use class 2 (meadow): Z0 of fix point 2 = 0: it must be a number above 0\n"},
      {"a vegetation cover above 1", line("VCF = 0.7 0.95 0.95 0.7", "VCF = 0.7 1.95 0.95 0.7"), 17,
       "[landuse_table], land use class 2 (meadow): VCF of fix point 2 = 1.95: it must be a number from 0 to 1\n"},
      {"a negative canopy resistance", line("rsc = 80 55 60 80", "rsc = 80 -55 60 80"), 17,
       "[landuse_table], land use class 2 (meadow): rsc of fix point 2 = -55: it must be a number of 0 or more\n"},
      // An input grid of evapotranspiration read from a file.
      {"an air-pressure grid with a no-data cell",
       [](const ShortExample& e) {
         giveAirPressure(e, "-9999");
         return std::string();
       },
       25, "the grid air_pressure (grids/air_pressure.asc) holds no data (-9999) at row "},
      {"an air-pressure grid with a negative pressure",
       [](const ShortExample& e) {
         giveAirPressure(e, "-5");
         return std::string();
       },
       10, "the grid air_pressure (grids/air_pressure.asc) holds -5 at row "},
      // State grids of a run before.
      {"a snow state with a negative solid store", fromState("1", "0", "out/snow_solid.bin", -5.0f), 10,
       "the grid snowstorage_solid (out/snow_solid.bin) holds -5 at @ inside the model area, from the state"},
      {"a snow state with a no-data snow age", fromState("1", "0", "out/snow_age.bin", -9999.0f), 25,
       "the grid snow_age (out/snow_age.bin) holds no data (-9999) at @ inside the model area, from the state"},
      {"an interception state with a negative storage",
       fromState("0", "1", "out/interception_storage_Layer_1.bin", -5.0f), 10,
       "the grid interception_storage1 (out/interception_storage_Layer_1.bin) holds -5 at @ inside the model area, "
       "from the state"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShortExample ex("surface_declarations");
    const std::string cell = c.spoil(ex);
    std::string message = c.message;
    if (const std::size_t at = message.find('@'); at != std::string::npos) message.replace(at, 1, cell);
    const test::RunResult r = ex.run();
    EXPECT_EQ(r.exitCode, c.code) << r.output;
    EXPECT_NE(r.output.find(message), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Program aborted with exit code " + std::to_string(c.code) + "\n"), std::string::npos);
    EXPECT_EQ(r.output.find("end of initialization reached"), std::string::npos);
  }
}

}  // namespace
}  // namespace tarnu
