// Runs of the program on the example basin with faulty or unusual inputs:
// dates out of range, regression parameters that are no numbers, lake grids
// with lakes off, control files that are no files, and data that end before
// the end date.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/example_copy.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;
using test::ExampleCopy;
using test::kExampleBasin;
using test::kTinyBasin;
using test::readFile;
using test::writeFile;

// Every binary grid in `folder` holds as many bytes as its header announces
// (statistics tables .sta and reservoir or abstraction tables .txt are text).
void expectNoShortGrid(const fs::path& folder) {
  // A run that is refused early may leave no output folder, which counts as no short grid. Without
  // this return the directory iterator would throw on the missing path. For the same reason a
  // wrong folder name passes unnoticed, so callers must hand in the folder their control file
  // really writes to.
  if (!fs::exists(folder)) return;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const fs::path ext = entry.path().extension();
    // ".keep" is matched by its whole file name: std::filesystem takes a name that starts with its
    // only dot as having no extension, so a comparison with `ext` would not catch it.
    if (ext == ".sta" || ext == ".txt" || entry.path().filename() == ".keep") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    // The header is twelve 4-byte floats, 48 bytes, of which the first two give the grid's extent.
    // A grid of 3 x 2 cells therefore has to be 48 + 4 * 6 = 72 bytes long.
    float head[12] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    // A file shorter than the header leaves the stream in a failed state, and its zeroed `head`
    // would announce no cells. The ASSERT leaves this helper at the first such file, so the rest
    // of the folder stays unchecked, while the calling test goes on and is marked as failed.
    ASSERT_TRUE(in) << entry.path();
    // Both factors become integers before they are multiplied. A product of floats would be
    // rounded above 2^24 = 16777216 cells, and the expected size would then be off.
    const auto cells = static_cast<std::uintmax_t>(head[0]) * static_cast<std::uintmax_t>(head[1]);
    // Equality also catches a file that is longer than announced, for instance one with a record
    // written twice.
    EXPECT_EQ(fs::file_size(entry.path()), sizeof head + 4 * cells) << entry.path();
  }
}

// A regression table in its text form: one row per day 1..6 of January 1995.
std::string regressionText(const std::string& a1, const std::string& c0, const std::string& badRow = "") {
  std::string text = "jr mo dd hh a1 b1 h1 a2 b2 h2 a3 b3 c0 cx cy\n";
  for (int day = 1; day <= 6; ++day) {
    // The bad row takes the place of day 3 and is not added to it, so the days after it keep their
    // lines. An empty `badRow` gives six regular rows.
    if (day == 3 && !badRow.empty()) {
      text += badRow + "\n";
      continue;
    }
    // The same `a1` goes into all three a columns and the three b values are equal too, so between
    // two tables made here without a bad row the differences come from `a1` and `c0` alone.
    text += "1995 1 " + std::to_string(day) + " 24 " + a1 + " -0.006 500 " + a1 +
            " -0.006 1500 " + a1 + " -0.006 " + c0 + " 0 0\n";
  }
  return text;
}

// The same table as 76-byte records; record 3 gets `month3` as its month.
std::string regressionBinary(std::int64_t month3) {
  // The fields are appended one by one as raw bytes in the machine's own byte order. A record is 4
  // * 8 bytes of date and 11 * 4 bytes of values, 32 + 44 = 76. Appending a struct of both would
  // usually give 80, because its size is padded to the alignment of the 8-byte integers.
  std::string bytes;
  auto put = [&bytes](const void* p, std::size_t n) { bytes.append(static_cast<const char*>(p), n); };
  for (std::int64_t day = 1; day <= 6; ++day) {
    const std::int64_t date[4] = {1995, day == 3 ? month3 : 1, day, 24};
    // These are the eleven values in the column order of the text form, a1 to cy, with c0 in ninth
    // place.
    const float values[11] = {5.0f, -0.006f, 500.0f, 5.0f, -0.006f, 1500.0f, 5.0f, -0.006f, -10000.0f, 0.0f, 0.0f};
    put(date, sizeof date);
    put(values, sizeof values);
  }
  return bytes;
}

// Interpolation method 2 from the regression table (the example names the file).
void useRegression(const ExampleCopy& ex, const std::string& table) {
  // The table has to go to the path the control file already names, because the edit below
  // switches the method and leaves the file name alone. The expected messages show this same path.
  writeFile(ex.file("meteo/temperature_regression.txt"), table);
  ex.edit("basin.cntrl", "1                       interpolation method (inverse distance)",
          "2                       interpolation method (regression)");
}

// Each case goes through the same path: a fresh copy of an example, one change to its inputs, a
// run of the program, then checks of the exit code, the message, the closing abort line and the
// grids left behind. A new case needs just a row in the table, as long as its other inputs stay
// valid, since another refusal could come first and hide the one meant.
TEST(InputFaults, BadInputsStopWithTheirCodeAndAMessageNamingFileAndValue) {
  // The last four members have defaults, so a row may stop after its message and then runs the
  // tiny basin with basin.cntrl into "out". The rows are filled by position: one that sets
  // `absent` must also spell out basin, control file and output folder.
  struct Case {
    const char* what;
    std::function<void(const ExampleCopy&)> spoil;
    int code;
    std::string message;
    const char* basin = kTinyBasin;
    const char* control = "basin.cntrl";
    const char* outFolder = "out";
    // A text the console must not show (a second, false message after the refusal).
    const char* absent = nullptr;
  };
  const std::string station = "meteo/temperature.txt";
  // Channel values of an entry, after its own data.
  const std::string channel = "kh = 0.5, kv = 2.0, bm = 3, bf = 15, tm = 0.6, mm = 25, mf = 15, I = 0.04, L = 1100, "
                              "AE = 20.57)";
  // The line end belongs to the searched text, so that the entry is matched as a whole line
  // without further elements. What replaces it has to bring its own line end.
  const std::string exampleTG1 = "TG 1 (AE = 20.57, AErel = 1.0)\n";
  // The full example's abstraction read from a table: its first two hours, then `rest`.
  const auto fromFileTable = [](std::string rest) {
    // `rest` is captured by value because the returned function is kept in the table and called
    // long after this one has returned. A reference would point to a parameter that is gone by
    // then.
    return [rest](const ExampleCopy& e) {
      e.edit("full_basin.cntrl", "AL 2 (mode = extern $out//abstraction_6.txt 0 0.1 1000 mm)",
             "AL 2 (mode = from_file input_file = $meteo//abstraction_6.txt column = 0 "
             "output_file = $out//abstraction_6.txt)");
      // Hours 1 and 2 are valid, so the run gets past its set-up and meets the trouble while
      // stepping. With hour 3 as `rest` the table ends before hour 4 and the code is 35. With
      // hours 4 and 5 the step of hour 3 finds the row of hour 4 and the code is 36.
      writeFile(e.file("meteo/abstraction_6.txt"), "YY MM DD HH q\n2014 5 1 1 0.5\n2014 5 1 2 0.5\n" + rest);
    };
  };
  // One value of the full example changed.
  const auto fullEdit = [](std::string from, std::string to) {
    // Both texts are copied into the function, which outlives this call. `from` should be long
    // enough to name one place in the control file, which is why many cases carry the label or the
    // neighbouring values along.
    return [from, to](const ExampleCopy& e) { e.edit("full_basin.cntrl", from, to); };
  };
  // The row holds seven values, and its label sets it apart from other rows with the same numbers.
  // The cases below change the third value, which the messages call kelsqlat[3], counted from 1.
  const std::string kRecession = "2.0   2.0   2.0   2.5   2.5   2.5   1.0     recession";
  // A value of the full example that its reader refuses with 17 and `message`.
  const auto fullValue = [&](const char* what, std::string from, std::string to, std::string message) {
    // The code 17, the full example, its control file and its output folder are fixed here, so a
    // refusal with another code has to be written out as a full row, as the one with 30 for the
    // soil types is.
    return Case{what, fullEdit(std::move(from), std::move(to)), 17, std::move(message), kExampleBasin,
                "full_basin.cntrl", "out_full"};
  };
  // A message is searched for as a part of the console output, so a row may give its beginning,
  // its end or a piece of it. Where a text starts with a line break, it also has to start a line.
  // Rows that share a long beginning spell it out once and then give the part that differs.
  const Case cases[] = {
      {"station year",
       [&](const ExampleCopy& e) { e.edit(station, "1995 1 3 24", "999999999999999999 1 3 24"); }, 55,
       "\nerror in station file meteo/temperature.txt, line 8: date 999999999999999999 1 3 24: "
       "year 999999999999999999 is outside 1..9999\n"},
      {"station month", [&](const ExampleCopy& e) { e.edit(station, "1995 1 3 24", "1995 13 3 24"); }, 55,
       "line 8: date 1995 13 3 24: month 13 is outside 1..12\n"},
      {"station day", [&](const ExampleCopy& e) { e.edit(station, "1995 1 3 24", "1995 1 32 24"); }, 55,
       "line 8: date 1995 1 32 24: day 32 is outside 1..31 of month 1\n"},
      {"station hour", [&](const ExampleCopy& e) { e.edit(station, "1995 1 3 24", "1995 1 3 25"); }, 55,
       "line 8: date 1995 1 3 25: hour 25 is outside 0..24\n"},
      {"station row before the start",
       [&](const ExampleCopy& e) {
         e.edit(station, "1995 1 1 24", "1995 2 29 24 0 0\n1995 1 1 24");  // 1995 is no leap year
       },
       55, "line 6: date 1995 2 29 24: day 29 is outside 1..28 of month 2\n"},
      {"end year of the model period",
       [](const ExampleCopy& e) { e.edit("basin.cntrl", "95      end year", "999999999999999999 end year"); }, 17,
       "\nerror in control file basin.$$$, [model_time]: end date 5.1.999999999999999999 24: "
       "year 999999999999999999 is outside 1..9999\n"},
      {"end hour of the model period",
       [](const ExampleCopy& e) { e.edit("basin.cntrl", "24      end hour", "-3      end hour"); }, 17,
       "[model_time]: end date 5.1.1995 -3: hour -3 is outside 0..24\n"},
      {"regression text row",
       [](const ExampleCopy& e) { useRegression(e, regressionText("5", "-9999", "999999999999999999 1 3 24 5 0 0 5 0 0 5 0 -9999 0 0")); },
       55,
       "\nerror in regression file meteo/temperature_regression.txt, line 4: date 999999999999999999 1 3 24: "
       "year 999999999999999999 is outside 1..9999\n"},
      {"regression binary record", [](const ExampleCopy& e) { useRegression(e, regressionBinary(13)); }, 55,
       "\nerror in regression file meteo/temperature_regression.txt, record 3: date 1995 13 3 24: "
       "month 13 is outside 1..12\n"},
      {"missing station file", [&](const ExampleCopy& e) { fs::remove(e.file(station)); }, 49,
       "error opening meteo/temperature.txt\nreason: No such file or directory\n"},
      {"lakes switched on",
       [](const ExampleCopy& e) {
         // The count of listed grids rises from 2 to 3 together with the new entry, as the two
         // have to agree. The land use grid serves a second time as lake codes, so the case needs
         // no file of its own, and no pond grid is listed, which is what the refusal names.
         e.edit("basin.cntrl", "2\n$grids//landuse.asc", "3\n$grids//landuse.asc lake_codes 0\n$grids//landuse.asc");
         // Listing the grid is not enough for the refusal: with the section left at 0 the same
         // list runs to exit code 0, as LakeGridWithLakesSwitchedOffRunsWithoutLakes checks.
         e.edit("basin.cntrl", "[lake_model]\n0", "[lake_model]\n1\n1\n0.08\n0.001");
       },
       28, "\nLAKE-grid was found, but no POND-Grid. For using lakes,"},
      // Counts that no file bounds are refused before anything is allocated for them.
      {"a soil of a hundred million layers in one line",
       [](const ExampleCopy& e) { e.edit("basin.cntrl", " 1.56 12 0.2 ", " 1.56 100000000 0.2 "); }, 30,
       "soil type 5: 100000000 layers, more than the 200 a soil column may have\nsoil table code 5: some values "
       "couldn't be read\n5 loam 25 35 0.00001 300 1 0.43 0.08 3.6 1.56 100000000 0.2 1000 0.9\n"},
      {"a soil of a hundred million layers in a block",
       [](const ExampleCopy& e) { e.edit("basin.cntrl", "layers = 4 8;", "layers = 4 100000000;"); }, 29,
       "soil type 6: 100000004 layers, more than the 200 a soil column may have\nSoil table code 6: some values "
       "couldn't be read\n6 sand { method = MultipleHorizons; layers = 4 100000000;"},
      {"a channel of 1e9 m", [](const ExampleCopy& e) { e.edit("basin.cntrl", "L = 7000", "L = 1e9"); }, 17,
       "routing description of TG 4: the channel of OL 2 takes 681930 h at its smallest discharge (length 1e+09 m, "
       "slope 0.02), more than 10000 time steps of 60 min; check its length and slope\n",
       kExampleBasin},
      {"a channel of slope 1e-14",
       [](const ExampleCopy& e) { e.edit("basin.cntrl", "I = 0.02, L = 7000", "I = 1e-14, L = 7000"); }, 17,
       "routing description of TG 4: the channel of OL 2 takes ", kExampleBasin},
      // Values checked where they are read.
      {"a negative root depth",
       [](const ExampleCopy& e) { e.edit("basin.cntrl", "RootDepth = 1.2 1.2 1.2 1.2", "RootDepth = 1.2 -1.2 1.2 1.2"); },
       29, "landuse table code 3: RootDepth of fix point 2 is -1.2, it must not be negative\nlanduse table code 3: "
           "some values couldn't be read\n{ method = VariableDayCount;"},
      {"irrigation types announced beyond the table",
       [](const ExampleCopy& e) { e.edit("full_basin.cntrl", "[irrigation_table]\n2\n", "[irrigation_table]\n200000000\n"); },
       29, "error in [irrigation_table]: announced 200000000 irrigation types, found 2\n", kExampleBasin,
       "full_basin.cntrl", "out_full"},
      {"irrigation events announced beyond the type's line",
       [](const ExampleCopy& e) {
         e.edit("full_basin.cntrl", "1 river_sprinklers 1 2 0 0 4 ", "1 river_sprinklers 1 2 0 0 400000000 ");
       },
       29, "error in [irrigation_table]: irrigation type 1 announced 400000000 events (tabcnt), found 4\n",
       kExampleBasin, "full_basin.cntrl", "out_full"},
      {"sub-basin codes announced beyond the output list",
       [](const ExampleCopy& e) { e.edit("basin.cntrl", "one code a line.\n3\n", "one code a line.\n2000000000\n"); },
       17, "error in [output_list]: announced 2000000000 subbasin codes, found 3\n", kExampleBasin, "basin.cntrl", "out",
       "not found!"},
      {"a negative ksat in a soil's block form",
       [](const ExampleCopy& e) { e.edit("basin.cntrl", "ksat = 4e-5 1.5e-5;", "ksat = 4e-5 -1.5e-5;"); }, 29,
       "soil type 12, layer 5: ksat is -1.5e-05, it must be a number of 0 or more\n", kExampleBasin},
      {"a reservoir rule table whose keys fall",
       [](const ExampleCopy& e) {
         e.edit("full_basin.cntrl", "100000 1 0.5 1\n2000000 20 10 20\n", "2000000 20 10 20\n100000 1 0.5 1\n");
       },
       17,
       "rule table [abstraction_rule_reservoir_3], line 4: the key 100000 of row 3 is below the key 2e+06 of row 2: "
       "the keys must ascend\n",
       kExampleBasin, "full_basin.cntrl", "out_full"},
      // A file name's line left out before the next section: its heading was taken as the
      // name (the soils wrote their state as "[SurfaceRoutingModel]", exit 0).
      fullValue("the soils' state file line left out", "$out//storage.ftz          state file\n", "",
                "error in control file, name of the storage content file unsatzon_modelnot found!\n"),
      // Values no reservoir, river, soil or tracer has: exit 0 with another result before.
      fullValue("a reservoir outflow of -1 m3/s", "100000 1 0.5 1", "100000 1 -1 1",
                "rule table [abstraction_rule_reservoir_3], line 3: the outflow -1 of row 2, column 2: it must be "
                "a number from 0 to 1e+06 [m3/s]\n"),
      fullValue("a reservoir outflow of -1e30 m3/s", "100000 1 0.5 1", "100000 1 -1e30 1",
                "line 3: the outflow -1e+30 of row 2, column 2: it must be"),
      fullValue("a reservoir outflow of 1e30 m3/s", "100000 1 0.5 1", "100000 1 1e30 1",
                "line 3: the outflow 1e+30 of row 2, column 2: it must be"),
      {"a rule abstraction's target cap of -5 m3/s",
       [](const ExampleCopy& e) {
         e.edit("full_basin.cntrl", "AL 2 (mode = extern $out//abstraction_6.txt 0 0.1 1000 mm)",
                "AL 2 (mode = extern_with_rule $out//abstraction_6.txt)");
         e.edit("full_basin.cntrl", "\n[lake_model]",
                "\n[abstraction_rule_abstraction_2]\n2 365\n0 0\n20 2\nTargetCap = -5\n\n[lake_model]");
       },
       17,
       "rule table [abstraction_rule_abstraction_2], line 4: the target cap -5 of column 1: it must be a number "
       "from 0 to 1e+06 [m3/s]\n",
       kExampleBasin, "full_basin.cntrl", "out_full"},
      fullValue("a reservoir key of 1e30 m3", "2000000 20 10 20", "1e30 20 10 20",
                "rule table [abstraction_rule_reservoir_3], line 4: the volume 1e+30 of row 3: it must be a number "
                "from 0 to 1e+14 [m3]\n"),
      fullValue("a reservoir starting with 1e30 m3", "V0 = 200000", "V0 = 1e30",
                "\nerror in control file full_basin.$$$, routing description of TG 3, SP 3: V0 = 1e30: it must be "
                "a number from 0 to 1e+14 [m3]\n"),
      fullValue("an abstraction's share of -0.5", "abstraction_6.txt 0 0.1 1000 mm)",
                "abstraction_6.txt 0 -0.5 1000 mm)",
                "\nerror in control file full_basin.$$$, routing description of TG 6, AL 2: share = -0.5: it must "
                "be a number from 0 to 1 (the share taken of the discharge above the minimum)\n"),
      fullValue("a tracer's max_conc of -100", "max_conc = 100 mg/l", "max_conc = -100 mg/l",
                "\nerror in control file full_basin.$$$, [substance_transport]: max_conc of tracer 1 (rai) = -100: "
                "it must be a number of 0 or more\n"),
      fullValue("the wells' psi_dry infinite", "2 wells 3 1 0 0", "2 wells 3 1 inf 0",
                "\nerror in control file full_basin.$$$, [irrigation_table], row 2 (wells): psi_dry = inf: it must "
                "be a number from -10000 to 10000 (a suction [m of water])\n"),
      fullValue("the wells' psi_wet of -1e30", "2 wells 3 1 0 0", "2 wells 3 1 0 -1e30",
                "[irrigation_table], row 2 (wells): psi_wet = -1e+30: it must be"),
      fullValue("the river sprinklers' suction no number, unused by their date table",
                "1 river_sprinklers 1 2 0 0 4", "1 river_sprinklers 1 2 0 nan 4",
                "[irrigation_table], row 1 (river_sprinklers): psi_wet = nan: it must be"),
      fullValue("a w-q table up to 1e30 l/s/km2", "1 2000 20 4 ", "1 1e30 20 4 ",
                "\nerror in control file full_basin.$$$, [routing_model]: max. spec. discharge [l/s/km2] = 1e+30: "
                "it must be a number above 0 and at most 1e+06\n"),
      fullValue("an aquifer solve of no sweep", "100     maxiter", "0       maxiter",
                "\nerror in control file full_basin.$$$, [groundwater_flow]: maxiter in = 0: it must be a whole "
                "number above 0 and at most 2147483647\n"),
      fullValue("a recession depth of 1e30 m", kRecession, "2.0   2.0   1e30   2.5   2.5   2.5   1.0     recession",
                "\nerror in control file full_basin.$$$, [unsatzon_model], line \"recession depth [m]\": "
                "kelsqlat[3] = 1e+30: it must be a number from -10000 to 10000\n"),
      fullValue("a recession depth of -1e30 m", kRecession, "2.0   2.0   -1e30  2.5   2.5   2.5   1.0     recession",
                "line \"recession depth [m]\": kelsqlat[3] = -1e+30: it must be"),
      fullValue("a recession depth that is no number", kRecession,
                "2.0   2.0   nan    2.5   2.5   2.5   1.0     recession",
                "[unsatzon_model], line \"recession depth [m]\": kelsqlat[3] = nan: it must be"),
      // Counts written as numbers of another form, or below 0.
      fullValue("an irrigation event count of -1", "1 river_sprinklers 1 2 0 0 4 ", "1 river_sprinklers 1 2 0 0 -1 ",
                "\nerror in control file full_basin.$$$, [irrigation_table], row 1 (river_sprinklers): tabcnt = -1: "
                "it must be a whole number from 0 to 2147483647 (the number of events)\n"),
      fullValue("an irrigation method that is no number", "2 wells 3 1 0 0", "2 wells nan 1 0 0",
                "\nerror in control file full_basin.$$$, [irrigation_table], row 2 (wells): method = nan: it must be "
                "1 (date table), 2 (schemes) or 3 (soil-moisture control)\n"),
      // Values above their range (the walk tries each below it).
      fullValue("a radiation correction method of 5", "2       method: cast shadows", "5       method: cast shadows",
                "\nerror in control file full_basin.$$$, [radiation_correction]: methode of correction for = 5: it "
                "must be a whole number from 1 to 4\n"),
      fullValue("a climate scenario switch of 2", "0                          no climate scenario",
                "2                          no climate scenario",
                "\nerror in control file full_basin.$$$, [temperature]: SzenUse in = 2: it must be a whole number "
                "from 0 to 1\n"),
      fullValue("1e5 time sub-intervals of routing", "1 2000 20 4 ", "1 2000 20 100000 ",
                "\nerror in control file full_basin.$$$, [routing_model]: time sub-intervals = 100000: it must be a "
                "whole number from 1 to 3600\n"),
      {"sub-basin codes of the output list announced as 2e9",
       fullEdit("one code a line.\n4\n", "one code a line.\n2e9\n"), 17,
       "error in [output_list]: announced 2000000000 subbasin codes, found 4\n", kExampleBasin, "full_basin.cntrl",
       "out_full", "not found!"},
      {"soil types announced as 2e9",
       [](const ExampleCopy& e) { e.edit("full_basin.cntrl", "4       soil types", "2e9     soil types"); }, 30,
       "error in [soil_table]: announced 2000000000 soil types, found 4\n", kExampleBasin, "full_basin.cntrl",
       "out_full"},
      {"a from-file abstraction whose table ends before the run", fromFileTable("2014 5 1 3 0.5\n"), 35,
       "error reading from meteo/abstraction_6.txt for abstraction 2: the table ends on 1.5.2014, 3. h, before the "
       "step of 1.5.2014, 4. h\n",
       kExampleBasin, "full_basin.cntrl", "out_full"},
      {"a from-file abstraction whose table skips a step", fromFileTable("2014 5 1 4 0.5\n2014 5 1 5 0.5\n"), 36,
       "error comparing dates in meteo/abstraction_6.txt for abstraction 2:\n     read: 2014.5.1, 4. h,\n"
       "should be: 2014.5.1, 3. h.\n",
       kExampleBasin, "full_basin.cntrl", "out_full"},
      {"glacier cells without the snow model",
       [](const ExampleCopy& e) { e.edit("full_basin.cntrl", "[snow_model]\n1       active", "[snow_model]\n0       active"); },
       17,
       "[snow_model]: active = 0 while the grid \"ice_firn\" marks glacier cells: their precipitation would reach no "
       "store (switch the snow model on, or leave the glacier grid out)\n",
       kExampleBasin, "full_basin.cntrl", "out_full"},
      {"an inflow read from the hour column",
       [&](const ExampleCopy& e) {
         // In "1 4" the first number is the inflow and the second its discharge column. Columns 1
         // to 4 of the table are year, month, day and hour, so column 4 would take the hour as the
         // discharge, while Q stands in column 5.
         e.edit("basin.cntrl", exampleTG1,
                "TG 1 (AE = 20.57, AErel = 1.0) ZL 1 (mode = extern $meteo//inflow.txt 1 4, " + channel + "\n");
         // The table itself is in order, dates and discharges alike, so the column number is left
         // as the reason for the refusal.
         writeFile(e.file("meteo/inflow.txt"), "YY MM DD HH Q\n2014 5 1 1 2.5\n2014 5 1 2 2.5\n");
       },
       38,
       "the discharge column of inflow 1 in meteo/inflow.txt is column 4: columns 1 to 4 hold the date, the "
       "discharge stands in column 5 or after\n",
       kExampleBasin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new copy for each case keeps one case's edits and output files from reaching the next.
    ExampleCopy ex("faults", c.basin);
    c.spoil(ex);
    const test::RunResult r = ex.run(c.control);
    // These are EXPECTs, so a wrong code still shows whether the message was right, and the cases
    // after it are run as well.
    EXPECT_EQ(r.exitCode, c.code) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    if (c.absent != nullptr) {
      EXPECT_EQ(r.output.find(c.absent), std::string::npos) << r.output;
    }
    // The line break after the number keeps a code from matching the start of a longer one, such
    // as 17 in 170.
    EXPECT_NE(r.output.find("Program aborted with exit code " + std::to_string(c.code) + "\n"), std::string::npos);
    // A run that aborts must not leave a grid cut off in the middle. `outFolder` has to fit the
    // case's control file, since a folder that does not exist ends the check at once.
    expectNoShortGrid(ex.dir.path() / c.outFolder);
  }
}

// The copy of the full example runs over the first six hours of May.
void runFirstHoursOnly(const ExampleCopy& e) {
  // Both edits are needed: with the end day alone the run would cover all 24 hours of the first
  // day. The files of the copy are changed on disk, so this has to come before the run.
  e.edit("full_basin.cntrl", "31      end day", "1       end day");
  e.edit("full_basin.cntrl", "24      end hour", "6       end hour");
}

// A result file of the full example's run.
std::string fullResult(const ExampleCopy& e, const char* name) { return readFile(e.file(std::string("out_full/") + name)); }

// The full example over its first six hours, as given and with two inputs
// that used to spoil it (each from the first step on): the fixed-head grid (whose NODATA_value is -99999, not the
// model's -9999) read without hole filling, which made every free cell a fixed
// head of -99999 m, and reservoir and abstraction files named "POOL.out" and
// "TGx.out", whose "OL" and "TG" broke the routing section. Both runs give the
// same heads, discharges and reservoir and abstraction rows.
TEST(InputFaults, OwnNodataWithoutFillingAndKeywordsInFileNamesChangeNoResult) {
  // Each run has a copy of its own, because both write to out_full and their results are compared
  // afterwards.
  const ExampleCopy given("full_day", kExampleBasin);
  runFirstHoursOnly(given);
  const ExampleCopy spoilt("full_day_spoilt", kExampleBasin);
  runFirstHoursOnly(spoilt);
  // Both layers read the same file, so both entries have to lose their filling. The layer number
  // closes the grid's name, and the code after it goes from 1 to 0.
  for (const char* layer : {"1", "2"}) {
    const std::string line = std::string("$grids//gw_fixed_head.asc       gw_boundary_fix_h_") + layer;
    spoilt.edit("full_basin.cntrl", line + " 1", line + " 0");
  }
  // The new names reach the routing section as part of the reservoir and abstraction entries. They
  // must contain the letters of a keyword, or the case would no longer test anything.
  spoilt.edit("full_basin.cntrl", "$out//reservoir_3.txt", "$out//POOL.out");
  spoilt.edit("full_basin.cntrl", "$out//abstraction_6.txt", "$out//TGx.out");

  const test::RunResult a = given.run("full_basin.cntrl");
  const test::RunResult b = spoilt.run("full_basin.cntrl");
  ASSERT_EQ(a.exitCode, 0) << a.output;
  ASSERT_EQ(b.exitCode, 0) << b.output;
  // The warning shows that the spoilt run did read the grid with its own no-data value. Without
  // this check, equal results could also come from an edit that had no effect.
  EXPECT_NE(b.output.find("warning: grids/gw_fixed_head.asc has the NODATA_value -99999, not the model's -9999: its "
                          "40799 cells holding -99999 are read as no data (-9999)\n"),
            std::string::npos)
      << b.output;
  // An "OL" or "TG" taken out of a file name as a keyword would upset how the entries are split
  // up, so the counts of one reservoir, one abstraction and seven routings are checked as well as
  // the results.
  EXPECT_NE(b.output.find("number reservoirs              (SP)  : 1\n"), std::string::npos) << b.output;
  EXPECT_NE(b.output.find("number of abstractions         (AL)  : 1\n"), std::string::npos);
  EXPECT_NE(b.output.find("number inbetween areas (routings)    : 7\n"), std::string::npos);
  const auto out = fullResult;
  for (const char* name : {"gw_head_1.bin", "gw_head_2.bin", "qgko.sta"}) EXPECT_EQ(out(given, name), out(spoilt, name)) << name;
  const std::string reservoir = out(given, "reservoir_3.txt");
  // Six hourly steps give six rows, and more than six line ends means there is a heading too.
  // Without this, two empty files would pass as equal below.
  EXPECT_GT(std::count(reservoir.begin(), reservoir.end(), '\n'), 6);  // a row a step
  EXPECT_EQ(out(spoilt, "POOL.out"), reservoir);
  EXPECT_EQ(out(spoilt, "TGx.out"), out(given, "abstraction_6.txt"));
}

// With the aquifer on, the soils take the aquifer's baseflow: the sub-basins'
// recession depth and maximum baseflow change no result, and the console
// says so once, so that no calibration spends its runs on them.
TEST(InputFaults, WithTheAquiferOnRecessionAndMaximumBaseflowChangeNothingAndTheConsoleSaysSoOnce) {
  const ExampleCopy given("aquifer_given", kExampleBasin);
  runFirstHoursOnly(given);
  const ExampleCopy other("aquifer_other", kExampleBasin);
  runFirstHoursOnly(other);
  // All seven values differ from the given ones here and in the row below, so an influence in a
  // single sub-basin would be enough to change a result.
  other.edit("full_basin.cntrl", "2.0   2.0   2.0   2.5   2.5   2.5   1.0     recession",
             "0.5   0.5   0.5   0.5   0.5   0.5   0.5     recession");
  other.edit("full_basin.cntrl", "0.10  0.10  0.10  0.12  0.12  0.12  0.05    maximum",
             "0.30  0.30  0.30  0.30  0.30  0.30  0.30    maximum");
  const test::RunResult a = given.run("full_basin.cntrl");
  const test::RunResult b = other.run("full_basin.cntrl");
  ASSERT_EQ(a.exitCode, 0) << a.output;
  ASSERT_EQ(b.exitCode, 0) << b.output;
  const std::string note =
      "note: with [groundwater_flow] active, the sub-basins' recession depth (kelsqlat) and maximum baseflow "
      "(QB-Red.Faktor) of [unsatzon_model] change nothing: the aquifer gives the baseflow\n";
  // The first search has to find the note. The second starts one character later and must find
  // nothing, which together means exactly once.
  const std::size_t at = a.output.find(note);
  ASSERT_NE(at, std::string::npos) << a.output;
  EXPECT_EQ(a.output.find(note, at + 1), std::string::npos) << "said more than once";
  // The files are compared byte by byte and span the discharge, the baseflow statistics, both
  // aquifer layers' heads and the reservoir, so an effect that shows up in one of them is still
  // seen.
  for (const char* name : {"qgko.sta", "uz_qg.sta", "gw_head_1.bin", "gw_head_2.bin", "reservoir_3.txt"})
    EXPECT_EQ(fullResult(given, name), fullResult(other, name)) << name;
  // Without the aquifer the two shape the baseflow, and nothing is said.
  ExampleCopy soilsOnly("aquifer_off", kExampleBasin);
  soilsOnly.edit("basin.cntrl", "31      end day", "1       end day");
  const test::RunResult c = soilsOnly.run("basin.cntrl");
  ASSERT_EQ(c.exitCode, 0) << c.output;
  // Just the beginning of the note is searched for, so that a change to its later wording cannot
  // make this check pass by accident.
  EXPECT_EQ(c.output.find("note: with [groundwater_flow] active"), std::string::npos);
}

// An aquifer solve cut off before its heads settle leaves the aquifer's water off
// by what they lacked (9.3e-6 of the rain in a day's step that crossed a layer's
// top): the run goes on as asked, and says so once; settled heads say nothing.
TEST(InputFaults, HeadsThatDoNotSettleInTheirSweepsAreSaidOnce) {
  // This short piece is part of the full warning below but leaves out layer, number of sweeps and
  // date, so it finds such a warning for any layer and step.
  const std::string said = "did not settle in ";
  const ExampleCopy settled("heads_settled", kExampleBasin);
  runFirstHoursOnly(settled);
  const test::RunResult a = settled.run("full_basin.cntrl");
  ASSERT_EQ(a.exitCode, 0) << a.output;
  EXPECT_EQ(a.output.find(said), std::string::npos) << a.output;
  const ExampleCopy cut("heads_cut", kExampleBasin);
  runFirstHoursOnly(cut);
  // Two sweeps are a valid setting, unlike the 0 that the table of bad inputs has refused. The
  // solve is cut short from the first step on, which is why the warning carries hour 1 of 1 May.
  cut.edit("full_basin.cntrl", "100     maxiter", "2       maxiter");
  const test::RunResult b = cut.run("full_basin.cntrl");
  ASSERT_EQ(b.exitCode, 0) << b.output;
  const std::string warning =
      "WARNING --> in modul groundwater_flow: the heads of layer 1 did not settle in 2 sweeps on 1.5.2014 1 (last "
      "change ";
  const std::size_t at = b.output.find(warning);
  ASSERT_NE(at, std::string::npos) << b.output;
  // The search goes on behind the warning already found, since that one contains `said` itself. A
  // second warning for another layer or a later step would be caught here too.
  EXPECT_EQ(b.output.find(said, at + warning.size()), std::string::npos) << "said more than once";
}

// Every grid of the examples' lists that a module reads is declared as one
// whose no-data cells have a meaning or as one whose model cells need values,
// so that no grid's no-data cells go unchecked by oversight.
TEST(InputFaults, EveryListedGridAModuleReadsIsDeclaredAsHoldingNoDataOrValues) {
  for (const char* control : {"basin.cntrl", "full_basin.cntrl"}) {
    SCOPED_TRACE(control);
    ExampleCopy ex(std::string("declared_") + control, kExampleBasin);
    // One day is enough, as the check is about which grids are looked up and not about results.
    ex.edit(control, "31      end day", "1       end day");
    // The environment variable makes the program report each lookup of a grid that is not
    // declared. The name after "looked up by" is left open below, so that a report from any module
    // fails the test.
    const test::RunResult r =
        test::runProgramWithEnvironment("TARNU_UNDECLARED_GRIDS=1", control, ex.dir.path().string());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("undeclared grid looked up by "), std::string::npos) << r.output;
  }
}

// A pumping limit left without a value in a model cell (fill code 0) gave
// -27.1 mm of groundwater irrigation in sub-basin 5 on the first day, exit 0.
TEST(InputFaults, NoDataInAModelCellOfAGridThatNeedsValuesStopsWith25NamingTheCell) {
  ExampleCopy ex("pumping_gap", kExampleBasin);
  ex.edit("full_basin.cntrl", "31      end day", "1       end day");
  // Fill code 1 would have the gap made below filled while the grid is read, and the check of the
  // model cells would have nothing to find.
  ex.edit("full_basin.cntrl", "$grids//max_pumping.asc         Max_Pumping 1",
          "$grids//max_pumping.asc         Max_Pumping 0");
  std::string grid = readFile(ex.file("grids/max_pumping.asc"));
  // Row 86 of the file's cells, column 186: a well of sub-basin 5.
  std::size_t at = 0;
  // Skips the 6 heading lines and 85 rows of cells, which leaves `at` on the first character of
  // row 86. The file must have that many lines: a failed search would wrap round to 0 and the walk
  // would start again at the top.
  for (int line = 0; line < 6 + 85; ++line) at = grid.find('\n', at) + 1;
  // Passing 185 spaces leads to the 186th value of the row. This counts on single spaces between
  // the values and none before the first.
  for (int word = 0; word < 185; ++word) at = grid.find(' ', at) + 1;
  // The value is replaced up to the next space or line end, whatever its length, so the separators
  // and with them the columns of the other cells stay as they are.
  grid.replace(at, grid.find_first_of(" \n", at) - at, "-9999");
  writeFile(ex.file("grids/max_pumping.asc"), grid);
  const test::RunResult r = ex.run("full_basin.cntrl");
  EXPECT_EQ(r.exitCode, 25) << r.output;
  // Row and column are counted from 1 and from the top of the file, as in the walk above, so both
  // must name the same cell.
  EXPECT_NE(r.output.find("the grid Max_Pumping (grids/max_pumping.asc) holds no data (-9999) at row 86, column 186 "
                          "inside the model area, at set-up: every model cell of Max_Pumping needs a value."),
            std::string::npos)
      << r.output;
}

// The grid list is the one that stops the run with code 28 once lakes are on. With [lake_model]
// left at 0 the console must mention neither lake modelling nor a missing lake grid.
TEST(InputFaults, LakeGridWithLakesSwitchedOffRunsWithoutLakes) {
  ExampleCopy ex("lakes_off");
  ex.edit("basin.cntrl", "2\n$grids//landuse.asc", "3\n$grids//landuse.asc lake_codes 0\n$grids//landuse.asc");
  const test::RunResult r = ex.run();
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("lake modelling"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("WARNING --> no LAKE-grid"), std::string::npos);
}

TEST(InputFaults, RegressionTrendThatIsNoNumberIsLeftOut) {
  ExampleCopy withNan("trend_nan");
  useRegression(withNan, regressionText("5", "nan"));
  ExampleCopy withoutTrend("trend_none");
  // The two tables differ in c0 alone, "nan" against -10000, so equal results mean that a trend
  // that is no number is treated just as that value is.
  useRegression(withoutTrend, regressionText("5", "-10000"));
  const test::RunResult a = withNan.run();
  const test::RunResult b = withoutTrend.run();
  ASSERT_EQ(a.exitCode, 0) << a.output;
  ASSERT_EQ(b.exitCode, 0) << b.output;
  const std::string means = readFile(withNan.file("out/temperature.sta"));
  // This check comes on top of the comparison below, which would also hold if both runs had
  // written nan.
  EXPECT_EQ(means.find("nan"), std::string::npos) << means;
  EXPECT_EQ(means, readFile(withoutTrend.file("out/temperature.sta")));
  EXPECT_EQ(readFile(withNan.file("out/temperature.bin")), readFile(withoutTrend.file("out/temperature.bin")));
}

TEST(InputFaults, ControlFileThatIsAFolderOrEmptyIsRefusedWith28) {
  const struct {
    const char* what;
    bool folder;
    const char* message;
  } cases[] = {{"folder", true, "error opening run.cntrl: not a file\n"},
               {"empty", false, "error opening run.cntrl: the control file is empty\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir("not_a_file");
    // Both kinds get the same name, so that the messages differ in their reason alone. A folder
    // can be opened for reading on some systems, so a successful open does not prove that there is
    // a file.
    if (c.folder)
      fs::create_directory(dir.file("run.cntrl"));
    else
      writeFile(dir.file("run.cntrl"), "");
    const test::RunResult r = test::runProgram("run.cntrl", dir.path().string());
    EXPECT_EQ(r.exitCode, 28) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    // The refusal has to come before the file is searched for its sections, or a second message
    // about a missing entry would follow and hide the real reason.
    EXPECT_EQ(r.output.find("(EOF)not found"), std::string::npos) << r.output;
  }
}

// The files of a folder with their contents.
std::map<std::string, std::string> filesIn(const fs::path& folder) {
  std::map<std::string, std::string> files;
  // The order in which a directory is listed is not specified, so the contents are kept under
  // their file names and two folders can be compared whatever their order.
  for (const auto& entry : fs::directory_iterator(folder))
    files[entry.path().filename().string()] = readFile(entry.path().string());
  return files;
}

// The two runs differ in their end day alone. What is written at the end of a run depends on the
// program noticing that end, so a run stopped by its data has to go through the same closing steps
// as one that reaches its end date.
TEST(InputFaults, DataEndingEarlyWriteWhatARunEndingOnTheLastDataDateWrites) {
  // Last grid, run mean, minimum and maximum at the end of the run; zone means of two days.
  auto prepare = [](const ExampleCopy& ex, const char* endDay) {
    ex.edit("basin.cntrl", "3                       write code (at the end of the run)",
            "353                     write code (end of run: grid, mean, minimum, maximum)");
    ex.edit("basin.cntrl", "out/temperature.sta 1001", "out/temperature.sta 1002");
    ex.edit("basin.cntrl", "5       end day", endDay);
  };
  ExampleCopy early("early_end");  // the data end on 6 January
  // The period reaches to 28 January, 22 days beyond the last data, so the end has to come from
  // the data and not from the calendar.
  prepare(early, "28      end day");
  ExampleCopy onTime("on_time_end");
  prepare(onTime, "6       end day");
  const test::RunResult a = early.run();
  const test::RunResult b = onTime.run();
  ASSERT_EQ(a.exitCode, 0) << a.output;
  ASSERT_EQ(b.exitCode, 0) << b.output;
  EXPECT_NE(a.output.find("the data of temperature end on 6.1.1995 24 h, before the end of the model period: "
                          "the run ends at this date\n"),
            std::string::npos)
      << a.output;
  // Here the last data date and the end of the period are the same day, which is a regular end and
  // must not be reported.
  EXPECT_EQ(b.output.find("before the end of the model period"), std::string::npos);

  const auto earlyFiles = filesIn(early.dir.path() / "out");
  const auto onTimeFiles = filesIn(onTime.dir.path() / "out");
  // The comparison below cannot notice a file that both runs left out, so the four files written
  // at the end of the run are asked for by name first.
  for (const char* name : {"temperature.bin", "temperature.mit", "temperature.min", "temperature.max"})
    EXPECT_EQ(earlyFiles.count(name), 1u) << name;
  // Equal counts, together with every name of the one folder being found in the other, mean that
  // both hold the same set of files and the early run left nothing extra.
  ASSERT_EQ(earlyFiles.size(), onTimeFiles.size());
  for (const auto& [name, content] : onTimeFiles) {
    // The ASSERT protects the line after it: `at` throws for a name that is not in the map.
    ASSERT_EQ(earlyFiles.count(name), 1u) << name;
    EXPECT_EQ(earlyFiles.at(name), content) << name;
  }
}

}  // namespace
}  // namespace tarnu
