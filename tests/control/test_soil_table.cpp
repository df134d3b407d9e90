// The soil table: both entry forms, their key rules and faults, the code check and the hand-over.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "control/defltuzr.h"
#include "control/soil_table.h"
#include "framework/gridpool.h"
#include "settings_reader.h"

namespace tarnu {
namespace {

using test::ControlSections;
using test::dataPath;
using test::readFile;
using test::SettingsReader;

// Settings read up to the soil table, from a control file whose [soil_table] has this body.
struct SoilTableRun {
  // The second argument fills [standard_grids]; by default it announces no grids, which is enough
  // for tests that stop at the soil table. Tests of the code check pass a soil grid there.
  explicit SoilTableRun(const std::string& body, const std::string& standardGrids = "0   count\n") {
    ControlSections c;
    c.body("[soil_table]") = body;
    c.body("[standard_grids]") = standardGrids;
    reader = std::make_unique<SettingsReader>(c.text());
  }
  // Returns 0 on success, otherwise the error code the settings stopped with. By default it stops
  // after the soil table, so faults in later sections cannot disturb a test.
  int run(int stopAfter = StageSoilTable) { return reader->run(stopAfter); }
  // A reference into the reader's settings, so it holds only as long as this object lives. Tests
  // call run() first.
  const std::vector<SoilType>& table() const { return reader->ini->soilTable; }
  std::string console() const { return reader->console.str(); }
  std::unique_ptr<SettingsReader> reader;
};

void expectValues(const std::vector<double>& actual, const std::vector<double>& expected, double tolerance,
                  const char* what) {
  // A wrong size ends this helper before the loop could index past the shorter vector. ASSERT
  // leaves just the helper, and the calling test goes on.
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << what << "[" << i << "]";
}

// A block entry of two horizons (2 and 3 layers) with the required keys and `extra`.
std::string blockEntry(const std::string& extra, const std::string& code = "4") {
  // `extra` comes last, right before the closing brace, so a per-horizon key in it replaces the
  // one above and text without a ';' runs into the brace. Horizon 1 holds layers 1 and 2, horizon
  // 2 layers 3 to 5, which is why a bad second value is reported for layer 3.
  return code + " silt { method = MultipleHorizons; layers = 2 3; ksat = 1e-5 2e-6; theta_sat = 0.4 0.38;\n"
                " theta_res = 0.05 0.04; alpha = 2.0 1.5; Par_n = 1.6 1.4; thickness = 0.1 0.1; " +
         extra + " }\n";
}

// Vectors per layer have layerCount + 1 entries. Slot 0 is no real layer; for ksat it repeats
// layer 1.
TEST(ReadSoilTable, BothFormsFromTheFixtureWithTheirProfilesAndDefaults) {
  SoilTableRun t(readFile(dataPath("soil/three_types.soil")));
  ASSERT_EQ(t.run(), 0) << t.console();
  const std::vector<SoilType>& s = t.table();
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].code, 3);  // the head holds the count and the defaults
  EXPECT_EQ(s[0].layerCount, 0);
  EXPECT_DOUBLE_EQ(s[0].PMacroThresh, 1.0);

  // One line: 0.05 m top layer, then d - 0.05, then d; ksat_topmodel * 0.5^z at each centre.
  const SoilType& loam = s[1];
  EXPECT_EQ(loam.code, 12);
  EXPECT_EQ(loam.name, "loam");
  EXPECT_EQ(loam.method, 1);
  EXPECT_FLOAT_EQ(loam.FCap, 20.0f);
  EXPECT_FLOAT_EQ(loam.mSB, 38.0f);
  // Derived from the two values before it: (38 - 20) / 100 = 0.18. The sand below gives (35 - 25)
  // / 100 = 0.1 in the same way, while the clay sets its own value.
  EXPECT_FLOAT_EQ(loam.availableCapacity, 0.18f);
  EXPECT_FLOAT_EQ(loam.ksat_topmodel, 1e-5f);
  EXPECT_FLOAT_EQ(loam.suction, 250.0f);
  EXPECT_EQ(loam.layerCount, 5);
  EXPECT_EQ(loam.horizonCount, 0);
  EXPECT_EQ(loam.thetaPointCount, 30);
  EXPECT_EQ(loam.suctionPointCount, 30);
  EXPECT_DOUBLE_EQ(loam.maxratio, 800.0);
  EXPECT_DOUBLE_EQ(loam.kReduction, 0.5);
  // Slot 0 keeps the full layer thickness d = 0.2. The thin top layer is cut out of the first d,
  // so layers 1 and 2 together are again 0.2 m.
  expectValues(loam.thickness, {0.2, 0.05, 0.15, 0.2, 0.2, 0.2}, 1e-12, "loam thickness");
  // Layer 1 has its centre at 0.025 m: 1e-5 * 0.5^0.025 = 9.828e-6. Layer 3 has it at 0.3 m: 1e-5
  // * 0.5^0.3 = 8.123e-6.
  expectValues(loam.ksat,
               {9.82820598545251e-06, 9.82820598545251e-06, 9.330329915368074e-06, 8.122523963562355e-06,
                7.071067811865476e-06, 6.155722066724582e-06},
               1e-12, "loam ksat");  // ksat_topmodel is single precision
  // The one-line form has no entry for m; it is derived from n as 1 - 1/n.
  EXPECT_DOUBLE_EQ(loam.Par_m[3], 1.0 - 1.0 / 1.56);
  EXPECT_DOUBLE_EQ(loam.Par_tau[5], 0.5);
  EXPECT_DOUBLE_EQ(loam.theta_sat[0], 0.43);
  EXPECT_DOUBLE_EQ(loam.alpha[5], 3.6);
  EXPECT_DOUBLE_EQ(loam.PMacroThresh, 1.0);  // the one-line form sets no macropore values
  EXPECT_DOUBLE_EQ(loam.sand, 0.3333);

  // Horizons 2 + 3 with recession per horizon; every absent key at its default.
  const SoilType& sand = s[2];
  EXPECT_EQ(sand.code, 7);
  EXPECT_EQ(sand.name, "sand");
  EXPECT_EQ(sand.method, 0);
  EXPECT_EQ(sand.horizonCount, 2);
  // Slot 0 holds the sum over the horizons, 2 + 3 = 5, and the horizons count from 1.
  EXPECT_EQ(sand.layersPerHorizon, (std::vector<int>{5, 2, 3}));
  EXPECT_EQ(sand.layerCount, 5);
  expectValues(sand.ksat,
               {9.659363289248456e-06, 9.659363289248456e-06, 9.012504626108303e-06, 1.977809665810063e-06,
                1.9341648821365992e-06, 1.8914832180063516e-06},
               1e-17, "sand ksat");
  expectValues(sand.theta_sat, {0.41, 0.41, 0.41, 0.38, 0.38, 0.38}, 0.0, "sand theta_sat");
  expectValues(sand.Par_m, {1 - 1 / 1.89, 1 - 1 / 1.89, 1 - 1 / 1.89, 1 - 1 / 2.1, 1 - 1 / 2.1, 1 - 1 / 2.1}, 1e-15,
               "sand Par_m");
  expectValues(sand.Par_tau, {0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, 0.0, "sand Par_tau");
  EXPECT_FLOAT_EQ(sand.FCap, 25.0f);
  EXPECT_FLOAT_EQ(sand.mSB, 35.0f);
  EXPECT_FLOAT_EQ(sand.availableCapacity, 0.1f);
  EXPECT_FLOAT_EQ(sand.ksat_topmodel, 0.00001f);
  EXPECT_FLOAT_EQ(sand.suction, 300.0f);
  EXPECT_DOUBLE_EQ(sand.maxratio, 1000.0);
  // The block form has a default of its own here, unlike the 1.0 that the head and the one-line
  // form keep.
  EXPECT_DOUBLE_EQ(sand.PMacroThresh, 1000.0 / 3600000.0);
  EXPECT_DOUBLE_EQ(sand.MacroCapacity, 0.0);
  EXPECT_DOUBLE_EQ(sand.MacroDepth, 1.0);
  EXPECT_DOUBLE_EQ(sand.CapacityRedu, 1.0);
  EXPECT_DOUBLE_EQ(sand.clay, 0.3334);

  // Every key given; ksat_topmodel before ksat, so ksat keeps its own value.
  const SoilType& clay = s[3];
  EXPECT_EQ(clay.code, 3);
  EXPECT_EQ(clay.layerCount, 5);
  EXPECT_EQ(clay.horizonCount, 1);
  expectValues(clay.ksat, std::vector<double>(6, 4e-6), 0.0, "clay ksat");  // k_recession 1: unchanged
  expectValues(clay.Par_m, std::vector<double>(6, 0.25), 0.0, "clay Par_m");
  expectValues(clay.Par_tau, std::vector<double>(6, 1.0), 0.0, "clay Par_tau");
  EXPECT_FLOAT_EQ(clay.ksat_topmodel, 3e-6f);
  EXPECT_FLOAT_EQ(clay.availableCapacity, 0.15f);
  EXPECT_FLOAT_EQ(clay.suction, 150.0f);
  EXPECT_DOUBLE_EQ(clay.maxratio, 500.0);
  EXPECT_DOUBLE_EQ(clay.PMacroThresh, 1e-4);
  EXPECT_DOUBLE_EQ(clay.MacroCapacity, 2e-6);
  EXPECT_DOUBLE_EQ(clay.MacroDepth, 0.6);
  EXPECT_DOUBLE_EQ(clay.CapacityRedu, 0.5);
  // The given fractions add up to 0.4 + 0.3 + 0.2 + 0.1 = 1, as the reader demands.
  EXPECT_DOUBLE_EQ(clay.sand, 0.4);
  EXPECT_DOUBLE_EQ(clay.silt, 0.3);
  EXPECT_DOUBLE_EQ(clay.clay, 0.2);
  EXPECT_DOUBLE_EQ(clay.stones1, 0.1);
  EXPECT_DOUBLE_EQ(clay.stones4, 0.0);

  // Tables of every layer 0..5 were built from that layer's parameters.
  ASSERT_EQ(sand.layerTables.size(), 6u);
  // Layer 4 lies in the second horizon and layer 1 in the first, so the two checks would notice
  // tables built from the wrong horizon.
  EXPECT_DOUBLE_EQ(sand.layerTables[4].thetaForSuction[30], 0.04);
  EXPECT_DOUBLE_EQ(sand.layerTables[1].thetaForSuction[1], 0.41);
}

TEST(ReadSoilType, KeyRulesOfTheBlockForm) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<double> ksat;
    double thetaSat1;
    float fcap;
  };
  // Slot 0 and layers 1 and 2 carry the first value, layers 3 to 5 the second. Without k_recession
  // the values stay as given.
  const std::vector<double> own = {1e-5, 1e-5, 1e-5, 2e-6, 2e-6, 2e-6};
  // The two ksat_topmodel cases guard the key search: "ksat" is also the start of that longer key,
  // so a plain text search would take 3e-6 in the second case. The repeated keys show two
  // different rules, last occurrence for per-horizon keys and first for single values, and a
  // change to one rule must leave the other alone.
  const Case cases[] = {
      {"ksat_topmodel after ksat: \"ksat\" is never found inside it", blockEntry("ksat_topmodel = 3e-6;"), own,
       0.4, 25.0f},
      {"ksat_topmodel before ksat", "4 silt { method = MultipleHorizons; ksat_topmodel = 3e-6; layers = 2 3; "
       "ksat = 1e-5 2e-6; theta_sat = 0.4 0.38; theta_res = 0.05 0.04; alpha = 2.0 1.5; Par_n = 1.6 1.4; "
       "thickness = 0.1 0.1; }\n", own, 0.4, 25.0f},
      {"one value for two horizons", "4 silt { method = MultipleHorizons; layers = 2 3; ksat = 1e-5; "
       "theta_sat = 0.4; theta_res = 0.05; alpha = 2.0; Par_n = 1.6; thickness = 0.1; }\n",
       std::vector<double>(6, 1e-5), 0.4, 25.0f},
      {"a per-horizon key counts at its last occurrence", blockEntry("theta_sat = 0.45 0.44;"), own, 0.45, 25.0f},
      {"a single-value key counts at its first occurrence", blockEntry("FCap = 20; FCap = 30;"), own, 0.4, 20.0f},
      {"values go on over the next line", "4 silt { method = MultipleHorizons; layers = 2 3; ksat = 1e-5\n"
       "  2e-6; theta_sat = 0.4 0.38; theta_res = 0.05 0.04; alpha = 2.0 1.5; Par_n = 1.6 1.4; "
       "thickness = 0.1 0.1; }\n", own, 0.4, 25.0f},
  };
  for (const Case& k : cases) {
    // A new object per case, so a value from an earlier entry cannot hide a key that was not read.
    SoilType s;
    std::ostringstream out;
    ReadSoilType(s, out, k.text);
    expectValues(s.ksat, k.ksat, 1e-20, k.what);
    EXPECT_DOUBLE_EQ(s.theta_sat[1], k.thetaSat1) << k.what;
    EXPECT_FLOAT_EQ(s.FCap, k.fcap) << k.what;
    // A valid entry prints nothing.
    EXPECT_EQ(out.str(), "") << k.what;
  }
}

// The recession is measured from the top of the horizon, the two metre limit from the surface.
// Layer 3 has its centre at 1.5 m, 0.5 m into horizon 2: 2e-6 * 0.8^0.5 = 1.789e-6. Layer 4 is
// only 1.5 m into its horizon but 2.5 m deep, so it keeps 2e-6.
TEST(ReadSoilType, RecessionStopsBelowTwoMetres) {
  SoilType s;
  std::ostringstream out;
  ReadSoilType(s, out,
               "9 deep { method = MultipleHorizons; layers = 2 3; ksat = 1e-5 2e-6; theta_sat = 0.4;\n"
               " theta_res = 0.05; alpha = 2.0; Par_n = 1.6; thickness = 0.5 1.0; k_recession = 0.5 0.8; }\n");
  // Centres at 0.25, 0.75, 1.5, 2.5 and 3.5 m; the last two keep their ksat.
  expectValues(s.ksat,
               {8.408964152537146e-06, 8.408964152537146e-06, 5.946035575013605e-06, 1.7888543819998317e-06, 2e-6,
                2e-6},
               1e-18, "deep ksat");
}

TEST(ReadSoilTypeLine, TwelveLayersWithTheConductivityHeldBelowTwoMetres) {
  SoilType s;
  std::ostringstream out;
  // The text after the last value is ignored. The final argument is the model variant: with 2 the
  // layer values are read as well, with 1 the line ends after the suction.
  ReadSoilTypeLine(s, out, "5 loam 25 35 0.00001 300 1 0.43 0.08 3.6 1.56 12 0.2 1000 0.5   description", 2);
  ASSERT_EQ(s.layerCount, 12);
  EXPECT_DOUBLE_EQ(s.thickness[12], 0.2);
  // Layer 11's centre lies at 1.9 m, layer 12's at 2.1 m: layer 12 keeps layer 11's value.
  EXPECT_NEAR(s.ksat[11], 2.6794336563407332e-06, 1e-12);  // ksat_topmodel is single precision
  // This differs from the block form, where a layer below two metres goes back to its given ksat.
  // Here the conductivity already reached is carried down: 1e-5 * 0.5^1.9 = 2.679e-6.
  EXPECT_DOUBLE_EQ(s.ksat[12], s.ksat[11]);
  EXPECT_NEAR(s.ksat[10], 3.0778610333622906e-06, 1e-12);
}

TEST(ReadSoilTypeLine, ModelVariantOneReadsTheFirstSixValuesOnly) {
  SoilType s;
  std::ostringstream out;
  // The six values are code, name, FCap, mSB, conductivity and suction. The available capacity
  // still follows from them: (35 - 25) / 100 = 0.1.
  ReadSoilTypeLine(s, out, "5 loam 25 35 0.00001 300", 1);
  EXPECT_EQ(s.code, 5);
  EXPECT_FLOAT_EQ(s.availableCapacity, 0.1f);
  EXPECT_EQ(s.layerCount, 0);
  EXPECT_TRUE(s.layerTables.empty());
}

// Faults of one entry: the code and what the console must hold.
struct EntryFault {
  const char* what;
  // Selects the reader: ReadSoilType for the block form, ReadSoilTypeLine for the one-line form.
  bool block;
  std::string text;
  int code;
  // Pieces that must occur somewhere in the console text. An empty list leaves the code and the
  // general message as the checks.
  std::vector<std::string> messages;
  // Whether the closing message "some values couldn't be read" with the entry's text must appear.
  // An unknown method is reported without it.
  bool generalMessage;
};

TEST(SoilEntries, FaultsStopWithTheirCodeAndMessages) {
  const std::string lineOk = "5 loam 25 35 0.00001 300 1 0.43 0.08 3.6 1.56 12 0.2 1000 0.9";
  // Replaces the first match, so `from` carries spaces or neighbouring values to hit the right
  // column. It must occur in lineOk: otherwise find() returns npos and replace() throws.
  auto line = [&](const std::string& from, const std::string& to) {
    std::string t = lineOk;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // Several inputs pass one rule in order to reach another. The fractions 0.5 + 0.6 - 0.1 add up
  // to 1, so the sign check must catch them, while 1.0002 shows that the sum may not even be off
  // by 0.0002. The layer limit applies to the sum over the horizons: 100 + 100 + 1 = 201 stops
  // although no single horizon exceeds 200. The thin layers fail because 0.08 is less than twice
  // 0.05.
  const EntryFault cases[] = {
      {"unknown block method", true, "4 silt { method = Horizons; layers = 2; }\n", 29,
       {"soil table definition method unknown 4 silt { method = Horizons; layers = 2; }\n\n"}, false},
      {"grain sizes summing to 1.0002", true, blockEntry("GrainSizeDist = 0.4, 0.3, 0.2, 0.1002, 0, 0, 0;"), 29,
       {" Grainsize distribution: sum of all fractions (sand, silt, clay, stones1..4) must be 1.0\n soil type: 4\n"},
       true},
      {"no sand", true, blockEntry("GrainSizeDist = 0, 0.5, 0.5, 0, 0, 0, 0;"), 29,
       {" Grainsize distribution: fraction of sand must be > 0 \nsoil type: 4\n"}, true},
      {"a negative fraction", true, blockEntry("GrainSizeDist = 0.5, 0.6, -0.1, 0, 0, 0, 0;"), 29,
       {" Grainsize distribution: all grain size fractions must be >= 0 (sand must be >0)\nsoil type: 4\n"}, true},
      {"six grain sizes", true, blockEntry("GrainSizeDist = 0.5, 0.3, 0.2, 0, 0, 0;"), 29, {}, true},
      {"a required key missing", true,
       "4 silt { method = MultipleHorizons; layers = 2 3; ksat = 1e-5; theta_sat = 0.4; alpha = 2; Par_n = 1.6; "
       "thickness = 0.1; }\n",
       29, {}, true},
      {"a value that is not a number", true, blockEntry("MacroDepth = deep;"), 29, {}, true},
      {"a key without its ';'", true, blockEntry("MacroDepth = 0.5"), 29, {}, true},
      {"an empty value list", true, blockEntry("Par_tau = ;"), 29, {}, true},
      {"a horizon without layers", true,
       "4 silt { method = MultipleHorizons; layers = 2 0; ksat = 1e-5; theta_sat = 0.4; theta_res = 0.05; "
       "alpha = 2; Par_n = 1.6; thickness = 0.1; }\n",
       29, {"soil type 4: horizon 2 has 0 layers, at least 1 is needed\n"}, true},
      {"a hundred million layers in a horizon", true,
       "4 silt { method = MultipleHorizons; layers = 2 100000000; ksat = 1e-5; theta_sat = 0.4; theta_res = 0.05; "
       "alpha = 2; Par_n = 1.6; thickness = 0.1; }\n",
       29, {"soil type 4: 100000002 layers, more than the 200 a soil column may have\n"}, true},
      {"one layer beyond the limit over three horizons", true,
       "4 silt { method = MultipleHorizons; layers = 100 100 1; ksat = 1e-5; theta_sat = 0.4; theta_res = 0.05; "
       "alpha = 2; Par_n = 1.6; thickness = 0.1; }\n",
       29, {"soil type 4: 201 layers, more than the 200 a soil column may have\n"}, true},
      {"van Genuchten n of 1", true, blockEntry("Par_n = 1.6 1.0;"), 29,
       {"soil type 4, layer 3: van Genuchten n is 1, it must be greater than 1\n"}, true},
      {"van Genuchten m of 0", true, blockEntry("Par_m = 0.3 0;"), 29,
       {"soil type 4, layer 3: van Genuchten m is 0, it must be greater than 0\n"}, true},
      {"theta_sat below theta_res", true, blockEntry("theta_res = 0.05 0.45;"), 29,
       {"soil type 4, layer 3: the water content rises from suction"}, true},
      {"one-line method 2", false, line(" 300 1 ", " 300 2 "), 30,
       {"error reading soil parameters for soil type 5: only old method 1 (van-Genuchten Parameter) is supported in "
        "Tarnu newer than 6.4.\nUse the new soil type table format instead.\n"},
       true},
      {"one-line thin layers", false, line(" 12 0.2 ", " 12 0.08 "), 30,
       {"\nerror soil type 5:\nthickness of single layers (here 0.08 m)\nhas to be at minimum twice as thick as the\n"
        "thickness of the top layer (here 0.05 m)\n"},
       true},
      {"one-line layer count 0", false, line(" 12 0.2 ", " 0 0.2 "), 30,
       {"soil type 5: the number of layers is 0, at least 1 is needed\n"}, true},
      {"one-line layer count -3", false, line(" 12 0.2 ", " -3 0.2 "), 30,
       {"soil type 5: the number of layers is -3, at least 1 is needed\n"}, true},
      {"one-line hundred million layers", false, line(" 12 0.2 ", " 100000000 0.2 "), 30,
       {"soil type 5: 100000000 layers, more than the 200 a soil column may have\n"}, true},
      {"one-line n below 1", false, line(" 1.56 ", " 0.9 "), 30,
       {"soil type 5, layer 1: van Genuchten n is 0.9, it must be greater than 1\n"}, true},
      {"one-line value missing", false, "5 loam 25 35 0.00001 300 1 0.43 0.08 3.6 1.56 12 0.2 1000", 30, {}, true},
      {"one-line value with text", false, line(" 0.43 ", " 0.43x "), 30, {}, true},
  };
  for (const EntryFault& k : cases) {
    SoilType s;
    std::ostringstream out;
    // Stays 0 when the reader does not throw, so an accepted faulty entry shows up as a wrong
    // code.
    int code = 0;
    try {
      if (k.block)
        ReadSoilType(s, out, k.text);
      else
        ReadSoilTypeLine(s, out, k.text, 2);
    } catch (const ModelError& e) {
      code = e.code();
    }
    EXPECT_EQ(code, k.code) << k.what << "\n" << out.str();
    for (const std::string& m : k.messages) EXPECT_NE(out.str().find(m), std::string::npos) << k.what << "\n" << out.str();
    // The two forms spell the message differently, with a capital S for the block and a small one
    // for the line. The codes 4 and 5 are fixed here, so new cases have to keep them.
    const std::string general = (k.block ? "Soil table code 4" : "soil table code 5") +
                                std::string(": some values couldn't be read\n") + k.text + "\n";
    // Compares presence with expectation, so the message is also an error where it should be
    // absent.
    EXPECT_EQ(out.str().find(general) != std::string::npos, k.generalMessage) << k.what << "\n" << out.str();
  }
}

// 200 is the last accepted count, in one number for the line and as 150 + 50 for the block. With
// the 201 of the fault list this pins the limit from both sides.
TEST(SoilEntries, TheLayerLimitItselfIsAcceptedInBothForms) {
  SoilType line;
  std::ostringstream out;
  ReadSoilTypeLine(line, out, "5 loam 25 35 0.00001 300 1 0.43 0.08 3.6 1.56 200 0.2 1000 0.9", 2);
  EXPECT_EQ(line.layerCount, kMaxSoilLayers);
  SoilType block;
  // The layers are 0.02 m thick. The one-line rule of twice the top layer thickness, which would
  // demand 0.1 m, does not apply to blocks.
  ReadSoilType(block, out,
               "4 silt { method = MultipleHorizons; layers = 150 50; ksat = 1e-5; theta_sat = 0.4; theta_res = 0.05; "
               "alpha = 2; Par_n = 1.6; thickness = 0.02; }\n");
  EXPECT_EQ(block.layerCount, kMaxSoilLayers);
  // One more than the layer count because of slot 0.
  EXPECT_EQ(block.ksat.size(), static_cast<std::size_t>(kMaxSoilLayers) + 1);
}

TEST(ReadSoilTable, TableFaultsStopWithTheirCode) {
  const std::string ten = "1 a 25 35 0.00001 300 1 0.43 0.08 3.6 1.56 10 0.2 1000 0.9\n";
  const std::string twelve = "2 b 25 35 0.00001 300 1 0.43 0.08 3.6 1.56 12 0.2 1000 0.9\n";
  // The layer counts are compared between soil types, so each of the first two entries is valid on
  // its own. A count of -2 is refused as such, while a count that is not a number ends as a
  // control file error, 17.
  const test::FaultCase cases[] = {
      {"10 and 12 layers", "2\n" + ten + twelve, 30,
       "the numbers of soil layers has to be equal for all soil types\n(here: soil type 2: 12 layers, but soil type "
       "1: 10 layers)\n\n"},
      {"a negative count", "-2\n" + ten, 30,
       "error in [soil_table]: the number of soil types is -2, it must not be negative\n"},
      {"more types announced than the file holds", "3\n" + ten + "\n", 30,
       "error in [soil_table]: 3 soil types announced, but the control file ends after 1\n"},
      {"a block without its closing brace", "1\n4 silt { method = MultipleHorizons; layers = 2;\n", 29,
       "error in [soil_table]: the block of soil type entry 1 has no closing \"}\":\n"},
      {"a count that is not a number", "many\n", 17, "error in control file, number of soil types in defaultsnot found!\n"},
  };
  for (const test::FaultCase& k : cases) {
    // The soil table last in the file, so reading beyond it finds the end of the file.
    ControlSections c;
    c.drop("[soil_table]");
    c.sections.emplace_back("[soil_table]", k.input);
    SettingsReader r(c.text());
    EXPECT_EQ(r.run(StageSoilTable), k.code) << k.what << "\n" << r.console.str();
    EXPECT_NE(r.console.str().find(k.message), std::string::npos) << k.what << "\n" << r.console.str();
    // After each of these stops the settings must no longer hold the control file.
    EXPECT_EQ(r.ini->controlFile, nullptr) << k.what;
  }
}

// Values outside the range the column's kernels need, in either form, through the table reader:
// each stops with the form's code, a message naming the soil, the layer and the value, and the entry.
TEST(ReadSoilTable, ValuesTheColumnCannotWorkWithStopWithTheEntry) {
  const std::string lineOk = "5 loam 25 35 0.00001 300 1 0.43 0.08 3.6 1.56 12 0.2 1000 0.9";
  auto line = [&](const std::string& from, const std::string& to) {
    std::string t = lineOk;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // Some expected messages stop before the number. A negative base with a fractional exponent
  // gives NaN, whose printed form differs between platforms, and ksat_topmodel is single
  // precision, so its digits are not the ones in the entry. Equal theta_res and theta_sat must
  // fail too, because the rule is strictly below. A ksat of 0 would be allowed by its message, a
  // thickness of 0 not.
  const test::FaultCase cases[] = {
      {"one-line maxratio 0", line(" 1000 ", " 0 "), 30, "soil type 5: maxratio is 0, it must be greater than 0\n"},
      {"one-line maxratio -5", line(" 1000 ", " -5 "), 30, "soil type 5: maxratio is -5, it must be greater than 0\n"},
      {"one-line alpha 0", line(" 3.6 ", " 0 "), 30,
       "soil type 5, layer 1: van Genuchten alpha is 0, it must be greater than 0\n"},
      {"one-line theta_res equal to theta_sat", line(" 0.43 0.08 ", " 0.43 0.43 "), 30,
       "soil type 5, layer 1: theta_res (0.43) must be below theta_sat (0.43)\n"},
      {"one-line negative ksat_topmodel", line(" 0.00001 ", " -0.00001 "), 30,
       "soil type 5, layer 1: ksat is -"},
      {"one-line negative conductivity reduction", line(" 0.9", " -0.9"), 30, "soil type 5, layer 1: ksat is "},
      {"block maxratio 0", blockEntry("maxratio = 0;"), 29, "soil type 4: maxratio is 0, it must be greater than 0\n"},
      {"block negative ksat", blockEntry("ksat = 1e-5 -2e-6;"), 29,
       "soil type 4, layer 3: ksat is -2e-06, it must be a number of 0 or more\n"},
      {"block theta_res equal to theta_sat", blockEntry("theta_res = 0.05 0.38;"), 29,
       "soil type 4, layer 3: theta_res (0.38) must be below theta_sat (0.38)\n"},
      {"block alpha 0", blockEntry("alpha = 2.0 0;"), 29,
       "soil type 4, layer 3: van Genuchten alpha is 0, it must be greater than 0\n"},
      {"block negative alpha", blockEntry("alpha = -2.0 1.5;"), 29,
       "soil type 4, layer 1: van Genuchten alpha is -2, it must be greater than 0\n"},
      {"block n of 0.5", blockEntry("Par_n = 0.5 1.4;"), 29,
       "soil type 4, layer 1: van Genuchten n is 0.5, it must be greater than 1\n"},
      {"block negative thickness", blockEntry("thickness = 0.1 -0.1;"), 29,
       "soil type 4, layer 3: the thickness is -0.1 m, it must be greater than 0\n"},
      {"block thickness 0", blockEntry("thickness = 0 0.1;"), 29,
       "soil type 4, layer 1: the thickness is 0 m, it must be greater than 0\n"},
      {"block negative recession", blockEntry("k_recession = 1 -0.5;"), 29, "soil type 4, layer 3: ksat is "},
  };
  for (const test::FaultCase& k : cases) {
    // The expected code tells the form: 29 belongs to blocks, 30 to one-line entries.
    const bool block = k.code == kErrSoilBlockEntry;
    // blockEntry() already ends its text with a line break; the single line still needs one.
    const std::string entry = block ? k.input : k.input + "\n";
    SoilTableRun r("1\n" + entry);
    EXPECT_EQ(r.run(), k.code) << k.what << "\n" << r.console();
    EXPECT_NE(r.console().find(k.message), std::string::npos) << k.what << "\n" << r.console();
    // The entry follows the general message, so the soil can be found in the table.
    const std::string general = (block ? "Soil table code 4" : "soil table code 5") +
                                std::string(": some values couldn't be read\n");
    EXPECT_NE(r.console().find(general), std::string::npos) << k.what << "\n" << r.console();
    EXPECT_NE(r.console().find(general + k.input), std::string::npos) << k.what << "\n" << r.console();
  }
}

TEST(ReadSoilTable, MissingSectionIsAControlFileError) {
  ControlSections c;
  c.drop("[soil_table]");
  SettingsReader r(c.text());
  // The section is searched to the end of the file, hence the "(EOF)" in the message.
  EXPECT_EQ(r.run(), kErrControlFile);
  EXPECT_NE(r.console.str().find("error in control file, [soil_table](EOF)not found!\n"), std::string::npos);
}

TEST(ReadSoilTable, BlankLinesBetweenEntriesAreSkippedAndACountOfZeroGivesTheHeadOnly) {
  // Empty lines and lines of blanks may stand between the count and the entries. Both entries have
  // 5 layers, the second as 2 + 3, since soil types with different layer counts are refused.
  SoilTableRun two("2\n\n   \n1 a 25 35 0.00001 300 1 0.43 0.08 3.6 1.56 5 0.2 1000 0.9\n\n" + blockEntry("", "2") +
                   "\n[next]\n");
  ASSERT_EQ(two.run(), 0) << two.console();
  ASSERT_EQ(two.table().size(), 3u);
  EXPECT_EQ(two.table()[1].code, 1);
  EXPECT_EQ(two.table()[2].code, 2);

  // With no soil types the table still has its head, whose code holds the count of 0.
  SoilTableRun none("0\n");
  ASSERT_EQ(none.run(), 0) << none.console();
  ASSERT_EQ(none.table().size(), 1u);
  EXPECT_EQ(none.table()[0].code, 0);
}

// Soil grid fixture in "[standard_grids]" as "soil_types", without hole filling.
std::string soilGrid(const std::string& file) { return "1\n" + dataPath("soil/" + file) + "   soil_types   0\n"; }

// Returns the 3 x 4 grid row by row. Grid indices start at 1, as do the pool entries.
std::vector<float> gridValues(const SettingsReader& r) {
  const int entry = r.pool.indexOf("soil_types");
  std::vector<float> v;
  // Entry 0 means the grid was not found. The empty vector then fails the comparison in the test
  // instead of reading a missing grid.
  if (entry == 0) return v;
  const FloatMatrix& g = *r.pool[entry].grid;
  for (int row = 1; row <= 3; ++row)
    for (int col = 1; col <= 4; ++col) v.push_back(g[row][col]);
  return v;
}

// A cell's code is replaced by the position of its soil type in the table. Since 2 becomes 1 and 1
// becomes 2, replacing code after code over the whole grid would turn the first cells back: 2 to
// 1, then 1 to 2. A cell must be changed once.
TEST(CheckSoilCodes, SwappedCodesAreEachReplacedOnceInAndOutsideTheModelArea) {
  const std::string table = "3\n" + blockEntry("", "2") + blockEntry("", "1") + blockEntry("", "3");
  SoilTableRun t(table, soilGrid("swapped_codes.asc"));
  ASSERT_EQ(t.run(StageSoilCodes), 0) << t.console();
  // Codes 2, 1, 3 become records 1, 2, 3; the 9 outside the model area stays.
  EXPECT_EQ(gridValues(*t.reader), (std::vector<float>{1, 1, 1, -9999, 2, 2, 3, 3, -9999, 1, 2, 9}));
  EXPECT_NE(t.console().find("1.: checking soil type codes\n2.:replacing soil type codes " +
                             dataPath("soil/swapped_codes.asc") + "\n2 replaced by 1 ...\n1 replaced by 2 ...\n"),
            std::string::npos)
      << t.console();
  // Code 3 is already record 3, so no replacement is announced for it.
  EXPECT_EQ(t.console().find("3 replaced by"), std::string::npos);
}

TEST(CheckSoilCodes, FractionalCodesAreReplacedByTheirTruncatedValue) {
  // Codes 12 and 7: 7, 7.2 and 7.6 are record 2, 12 and 12.9 record 1.
  const std::string table = "2\n" + blockEntry("", "12") + blockEntry("", "7");
  // Record 1 is code 12 and record 2 code 7, so a 7.6 that was rounded to 8 instead of cut to 7
  // would find no soil type.
  SoilTableRun t(table, soilGrid("fractional_codes.asc"));
  ASSERT_EQ(t.run(StageSoilCodes), 0) << t.console();
  EXPECT_EQ(gridValues(*t.reader), (std::vector<float>{-9999, 2, 1, -9999, 2, 1, 2, 1, -9999, 2, 2, -9999}));
}

TEST(CheckSoilCodes, ACodeNotInTheTableStopsWithThirtyTwo) {
  const std::string table = "3\n" + blockEntry("", "2") + blockEntry("", "1") + blockEntry("", "3");
  SoilTableRun t(table, soilGrid("unknown_code.asc"));
  // 4.5 is cut to 4, which no entry has. The message shows the value as it stands in the grid, not
  // the cut one.
  EXPECT_EQ(t.run(StageSoilCodes), kErrSoilCodeMissing);
  // The 4 outside the model area is not checked; the 4.5 inside is.
  EXPECT_NE(t.console().find("\n\n-----------------------------------------------------------------------\n"
                             "soil type 4.5 in grid " +
                             dataPath("soil/unknown_code.asc") +
                             " (soil_types)\nis not present in the control file \n"
                             "the first such cell: row 3, column 3\n"
                             "-----------------------------------------------------------------------\n\n"),
            std::string::npos)
      << t.console();
  // The check comes before the replacement, so an unknown code stops the run before that step is
  // announced.
  EXPECT_EQ(t.console().find("2.:replacing"), std::string::npos);
}

TEST(CheckSoilCodes, WithoutASoilGridNothingIsChecked) {
  // The default [standard_grids] announces no grid, so there is no "soil_types" to check.
  SoilTableRun t("1\n" + blockEntry("", "2"));
  ASSERT_EQ(t.run(StageSoilCodes), 0) << t.console();
  EXPECT_EQ(t.console().find("checking soil type codes"), std::string::npos);
}

TEST(SoilCodeOfCell, TruncatesTowardZeroAndRefusesWhatIsNoCode) {
  struct Case {
    float value;
    bool ok;
    int code;
  };
  // -2.7 gives -2, where rounding down would give -3. 3e9 exceeds the largest 32-bit int,
  // 2147483647. Converting such a value, NaN or infinity to int is undefined in C++, so these have
  // to be refused before the conversion.
  const Case cases[] = {{7.6f, true, 7},     {-2.7f, true, -2},      {12.0f, true, 12},
                        {3e9f, false, 0},    {-3e9f, false, 0},      {std::numeric_limits<float>::quiet_NaN(), false, 0},
                        {std::numeric_limits<float>::infinity(), false, 0}};
  for (const Case& k : cases) {
    int code = 0;
    EXPECT_EQ(soilCodeOfCell(k.value, code), k.ok) << k.value;
    // On refusal the code is not compared, and the 0 in those rows is a filler.
    if (k.ok) {
      EXPECT_EQ(code, k.code) << k.value;
    }
  }
}

TEST(GetSettings, HandsTheSoilTableOverWithItsHead) {
  SoilTableRun t(readFile(dataPath("soil/three_types.soil")));
  ASSERT_EQ(t.run(StageDone), 0) << t.console();
  ModelSettings s;
  t.reader->ini->GetSettings(s);
  // The addresses are equal, so the settings point into the reader's table and do not copy it. The
  // reader must outlive `s`, and the table must not grow after the hand-over.
  ASSERT_EQ(s.soilTable, t.table().data());
  EXPECT_EQ(s.soilTable[0].code, 3);
  EXPECT_EQ(s.soilTable[3].name, "clay");
}

}  // namespace
}  // namespace tarnu
