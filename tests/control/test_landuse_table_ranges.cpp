// The ranges of the land-use and multilayer tables' values: a value no
// vegetation has stops the reading with the control-file error, naming the
// table, the class, the key and the value; the edges of each range are read.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "control/landuse_class.h"
#include "control/landuse_table.h"
#include "control/multilayer_landuse.h"
#include "framework/errors.h"

namespace tarnu {
namespace {

// A block class of four fix points; `extra` goes right after the "{".
std::string block(const std::string& extra, const std::string& method = "VariableDayCount") {
  // The first line of the text holds the code, the name, the "{" and the method, because readClass
  // looks for the method only up to the first line break. `extra` lands on that line too, ahead of
  // RootDist, so a case can add a key that the block does not give by itself. The lists of four
  // values belong to the four days of JulDays.
  return "4 beech { method = " + method + "; " + extra +
         " RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45; JulDays = 1 110 300 366;\n"
         "  Albedo = 0.2 0.2 0.2 0.2; rsc = 90 50 50 90; LAI = 0.5 5 5 0.5; Z0 = 1 1 1 1;\n"
         "  VCF = 0.9 0.9 0.9 0.9; RootDepth = 1.2 1.2 1.2 1.2; AltDep = 0 0 0 0; }\n";
}

// The first occurrence of `from` in `text` replaced.
std::string with(std::string text, const std::string& from, const std::string& to) {
  // Only the first match changes, so the length of `from` picks the fix point: replacing "Albedo =
  // 0.2" alters point 1 alone, while replacing "Albedo = 0.2 0.2" by "Albedo = 0.2 -0.15" alters
  // point 2 and leaves points 3 and 4 as they were.
  const std::size_t at = text.find(from);
  // A `from` that is not in the text fails the test here, by name. The text then comes back
  // unchanged, because std::string::replace would throw on a position of npos.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A one-line class (model variant 2): code, name, albedo, 12 rsc, 4 days, 4 each of LAI, Z0, VCF, RootDepth,
// then RootDist and HReduDry.
const std::string kLine =
    "1 grass 0.25 80 80 75 70 65 60 60 60 65 70 75 80 110 140 250 300 1.0 2.0 4.0 1.5 0.02 0.03 0.10 0.04 "
    "0.6 0.7 0.9 0.7 0.2 0.3 0.4 0.3 1.2 2.5";

// What one reading left behind: the code stays 0 when no ModelError was thrown, and `out` keeps
// what was written to the stream.
struct Read {
  int code = 0;
  std::string out;
};

// Reads one class in whichever of the two forms the text has and turns a thrown ModelError into
// its code, so that good and bad input can be checked in the same way.
Read readClass(const std::string& text) {
  LanduseClass c(1);
  std::ostringstream out;
  Read r;
  try {
    // kLine has no line break: find then returns npos and substr takes the whole text. The call
    // stands inside the try, so a ModelError thrown while looking for the method is caught as
    // well.
    const std::string method = landuseBlockMethod(text.substr(0, text.find('\n')));
    // An empty method means the one-line form; the 2 is the model variant whose columns kLine
    // follows.
    if (method.empty())
      ReadLanduseClassLine(c, out, text, 2);
    else
      ReadLanduseClass(c, out, text, method);
  } catch (const ModelError& e) {
    r.code = e.code();
  }
  // Taken after the catch, so that a message written before the throw is kept.
  r.out = out.str();
  return r;
}

// Apart from the phenology case, which needs another method and its own keys, a case changes or
// adds one value in a text that TheEdgesOfEveryRangeAreRead reads without error. The error can
// therefore only come from that value.
TEST(LanduseTableRanges, AValueNoVegetationHasStopsWith17NamingTableClassKeyAndValue) {
  struct Case {
    const char* what;
    std::string text;
    std::string message;  // after "\nerror in control file [landuse_table], land use class "
  };
  const std::string b = block("");
  // The messages show the value as the stream prints it, not as the text spells it: 1e6 comes out
  // as 1e+06, and 1e39, above the largest float of about 3.4e38, as inf.
  const Case cases[] = {
      {"albedo below 0", with(b, "Albedo = 0.2 0.2", "Albedo = 0.2 -0.15"),
       "4 (beech): Albedo of fix point 2 = -0.15: it must be a number from 0 to 1\n"},
      {"albedo above 1", with(b, "Albedo = 0.2", "Albedo = 1.5"),
       "4 (beech): Albedo of fix point 1 = 1.5: it must be a number from 0 to 1\n"},
      // Beyond the largest float a value turns infinite.
      {"albedo beyond any float", with(b, "Albedo = 0.2", "Albedo = 1e39"),
       "4 (beech): Albedo of fix point 1 = inf: it must be a number from 0 to 1\n"},
      {"a negative leaf area index", with(b, "LAI = 0.5 5 5 0.5", "LAI = 0.5 5 5 -1"),
       "4 (beech): LAI of fix point 4 = -1: it must be a number from 0 to 20\n"},
      {"a leaf area index no canopy has", with(b, "LAI = 0.5 5", "LAI = 0.5 50"),
       "4 (beech): LAI of fix point 2 = 50: it must be a number from 0 to 20\n"},
      {"roots a thousand kilometres deep", with(b, "RootDepth = 1.2", "RootDepth = 1e6"),
       "4 (beech): RootDepth of fix point 1 = 1e+06: it must be a number from 0 to 100\n"},
      {"a roughness length of 0", with(b, "Z0 = 1", "Z0 = 0"),
       "4 (beech): Z0 of fix point 1 = 0: it must be a number above 0\n"},
      {"a cover above 1", with(b, "VCF = 0.9 0.9 0.9 0.9", "VCF = 0.9 0.9 0.9 1.1"),
       "4 (beech): VCF of fix point 4 = 1.1: it must be a number from 0 to 1\n"},
      {"a negative canopy resistance", with(b, "rsc = 90", "rsc = -90"),
       "4 (beech): rsc of fix point 1 = -90: it must be a number of 0 or more\n"},
      {"a negative interception resistance", block("rs_interception = 20 20 -20 20;"),
       "4 (beech): rs_interception of fix point 3 = -20: it must be a number of 0 or more\n"},
      {"a negative soil-evaporation resistance", block("rs_evaporation = -1 200 200 200;"),
       "4 (beech): rs_evaporation of fix point 1 = -1: it must be a number of 0 or more\n"},
      {"a wet reduction beyond saturation", with(b, "TReduWet = 0.95", "TReduWet = 1.95"),
       "4 (beech): TReduWet = 1.95: it must be a number from 0 to 1\n"},
      {"a negative uptake left at saturation", block("LimitReduWet = -0.5;"),
       "4 (beech): LimitReduWet = -0.5: it must be a number from 0 to 1\n"},
      {"root weights that turn negative", with(b, "RootDist = 1.0", "RootDist = -2"),
       "4 (beech): RootDist = -2: it must be a number of -1 or more\n"},
      {"a negative dry-reduction head", with(b, "HReduDry = 3.45", "HReduDry = -3.45"),
       "4 (beech): HReduDry = -3.45: it must be a number of 0 or more\n"},
      {"a negative interception capacity", block("IntercepCap = -0.5;"),
       "4 (beech): IntercepCap = -0.5: it must be a number of 0 or more\n"},
      {"an altitude shift beyond any float", with(b, "AltDep = 0 0", "AltDep = 0 1e300"),
       "4 (beech): AltDep of fix point 2 = inf: it must be a number\n"},
      {"a crop distance of 0", block("SR_CropDistY = 0;"),
       "4 (beech): SR_CropDistY = 0: it must be a number above 0\n"},
      {"a residue cover above 1", block("SR_ResidCovrg = 0.1 0.1 0.1 2;"),
       "4 (beech): SR_ResidCovrg of fix point 4 = 2: it must be a number from 0 to 1\n"},
      {"a phenology parameter beyond any float",
       block("F* = -1e300; DP1_t1_dorm = 60; DP1_T_Bf = 5; JDReset_TStart = 300; maxStartJDforDP1 = 160;",
             "DynamicPhenology_1"),
       "4 (beech): F* = -inf: it must be a number\n"},
      // The one-line form: its albedo, its monthly canopy resistances and its fix points.
      {"one line: albedo above 1", with(kLine, "grass 0.25", "grass 1.25"),
       "1 (grass): Albedo of fix point 1 = 1.25: it must be a number from 0 to 1\n"},
      {"one line: a negative canopy resistance in March", with(kLine, "80 80 75", "80 80 -75"),
       "1 (grass): rsc of month 3 = -75: it must be a number of 0 or more\n"},
      {"one line: a negative leaf area index", with(kLine, "1.0 2.0 4.0 1.5", "1.0 2.0 -4.0 1.5"),
       "1 (grass): LAI of fix point 3 = -4: it must be a number from 0 to 20\n"},
      {"one line: roots of a kilometre", with(kLine, "0.2 0.3 0.4 0.3 1.2", "0.2 0.3 1000 0.3 1.2"),
       "1 (grass): RootDepth of fix point 3 = 1000: it must be a number from 0 to 100\n"},
  };
  for (const Case& c : cases) {
    // Adds the description of the case to a failure message, since all cases share the same two
    // checks.
    SCOPED_TRACE(c.what);
    const Read r = readClass(c.text);
    EXPECT_EQ(r.code, kErrControlFile) << r.out;
    // The whole output is compared, not searched, so a second message or any text before or after
    // the expected one fails the case.
    EXPECT_EQ(r.out, "\nerror in control file [landuse_table], land use class " + c.message);
  }
}

TEST(LanduseTableRanges, TheEdgesOfEveryRangeAreRead) {
  // The nested calls work from the inside out, each on the result of the one before. The bounds
  // included in the ranges are used here: 0 and 1 for Albedo, 0 and 20 for LAI, 0 and 100 for
  // RootDepth, -1 for RootDist, 1 for TReduWet and LimitReduWet, 0 for IntercepCap and
  // rs_interception.
  const std::string edges =
      with(with(with(with(with(block("IntercepCap = 0; LimitReduWet = 1; rs_interception = 0 0 0 0;"),
                               "Albedo = 0.2 0.2 0.2 0.2", "Albedo = 0 1 0 1"),
                          "LAI = 0.5 5 5 0.5", "LAI = 0 20 20 0"),
                     "RootDepth = 1.2 1.2 1.2 1.2", "RootDepth = 0 100 100 0"),
                "RootDist = 1.0", "RootDist = -1"),
           "TReduWet = 0.95", "TReduWet = 1");
  // The plain block and kLine are read as well, which shows that the texts the failing cases start
  // from are good. The plain block also shows that an IntercepCap left at -1 is not refused,
  // although a given -0.5 is.
  for (const std::string& text : {edges, block("") /* IntercepCap not given: -1 */, kLine}) {
    const Read r = readClass(text);
    EXPECT_EQ(r.code, 0) << text << r.out;
    EXPECT_EQ(r.out, "") << text;
  }
}

TEST(MultilayerLanduseRanges, NegativeCanopyValuesStopWith17NamingTheEntry) {
  struct Case {
    const char* text;
    std::string message;
  };
  const Case cases[] = {
      {"3 mixed { Landuse_Layers = 5, 7; k_extinct = -0.3; }",
       "\nerror in control file [multilayer_landuse], multilayer land use 3 (mixed): k_extinct = -0.3: it must be a "
       "number of 0 or more\n"},
      {"3 mixed { Landuse_Layers = 5, 7; LAI_scale = -10; }",
       "\nerror in control file [multilayer_landuse], multilayer land use 3 (mixed): LAI_scale = -10: it must be a "
       "number of 0 or more\n"},
  };
  for (const Case& c : cases) {
    // The 9 given here differs from the 3 in the text, so the expected message proves that the
    // entry is named by the code that was read.
    MultilayerLanduse m(9);
    std::ostringstream out;
    int code = 0;
    try {
      ReadMultilayerEntry(m, out, c.text);
    } catch (const ModelError& e) {
      code = e.code();
    }
    EXPECT_EQ(code, kErrControlFile) << c.text;
    EXPECT_EQ(out.str(), c.message);
  }
  // Zero is the lowest value accepted for both keys. There is no try here: a ModelError would
  // leave the test body and be reported by the framework as a failure.
  MultilayerLanduse edge(9);
  std::ostringstream out;
  ReadMultilayerEntry(edge, out, "3 mixed { Landuse_Layers = 5, 7; k_extinct = 0; LAI_scale = 0; }");
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace tarnu
