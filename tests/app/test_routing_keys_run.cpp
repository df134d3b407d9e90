// Runs of the program on the example basins whose routing values are written
// in another order or are values no basin has: the routing descriptions take
// each value by its key, and what the routing set-up cannot take stops the
// run before its first step with 17 and a message naming the place, the key
// and the value.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;

// The same pointer serves as edit target, as program argument and, in the last test, as the mark
// by which the output folder is chosen.
constexpr const char* kBasin = "basin.cntrl";
constexpr const char* kFullBasin = "full_basin.cntrl";

// A copy of the examples over 1 May 2014 (both basins end on the 31st).
struct OneDayExamples {
  // Holds the whole copy, so edits and results of one object never reach another; the program runs
  // with this folder as its working directory.
  test::ScratchDir dir;
  explicit OneDayExamples(const std::string& tag) : dir(tag) {
    // The copy is recursive because the control files need their grids and tables in the
    // subfolders beside them.
    fs::copy(test::dataPath("../../examples"), dir.path(), fs::copy_options::recursive);
    // Both control files are shortened whichever one is run later, so a test can pick either
    // without a further edit.
    for (const char* control : {kBasin, kFullBasin}) edit(control, "31      end day", "1       end day");
  }
  // Replaces the first occurrence only, so `from` must be long enough to hit the intended place.
  // It is const because it changes the file on disk, not the object. If `from` is absent, the
  // assertion records a failure and leaves this function only: the file stays as it was and the
  // calling test goes on.
  void edit(const char* control, const std::string& from, const std::string& to) const {
    std::string text = test::readFile(dir.file(control));
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << control << ": " << from;
    text.replace(at, from.size(), to);
    test::writeFile(dir.file(control), text);
  }
  test::RunResult run(const char* control) const { return test::runProgram(control, dir.path().string()); }
};

// Must match the example's text character for character, blanks included, since edit searches for
// it literally. It holds both keys of the outlet, so one replacement can swap, drop or misspell
// either of them.
const std::string kTG6 = "TG 6 (AE = 269.06, AErel = 1.0)";
const std::string kOL5 =
    "OL 5 (kh = 0.5, kv = 2.0, bm = 10, bf = 40, tm = 1.4, mm = 30, mf = 20, I = 0.015, L = 2600, AE = 251.46)";

// Read by position, TG 6's swapped keys made the outlet's area its factor
// (587.7 mm against 2.18 on 1 May) and OL 4's a slope of 5500.
TEST(RoutingKeysRun, KeysInAnyOrderGiveTheRoutedDischargesOfKeysInOrder) {
  // The untouched example is run first and gives the reference. The swapped keys show why order
  // matters: with 269.06 taken as the factor, the outlet's 2.18426 mm becomes 2.18426 * 269.06 =
  // 587.7 mm.
  OneDayExamples given("keys_given");
  const test::RunResult base = given.run(kBasin);
  ASSERT_EQ(base.exitCode, 0) << base.output;
  const std::string expected = test::readFile(given.dir.file("out/qgko.sta"));
  // The outlet's routed discharge on 1 May [mm], as the examples' results hold it.
  ASSERT_NE(expected.find("2014\t 5\t 1\t24\t2.00703\t1.96504\t1.97749\t2.12832\t2.17583\t2.18426"), std::string::npos)
      << expected;

  struct Case {
    const char* what;
    std::string from;
    std::string to;
  };
  // The cases go from one swapped pair in a TG and in an OL to a full reversal, which also drops
  // the blanks around "=" and after the commas.
  const Case cases[] = {
      {"TG 6: AErel before AE", kTG6, "TG 6 (AErel = 1.0, AE = 269.06)"},
      {"OL 4: L before I", "I = 0.02, L = 5500", "L = 5500, I = 0.02"},
      {"OL 5: every key in reverse, without blanks",
       kOL5, "OL 5 (AE=251.46,L=2600,I=0.015,mf=20,mm=30,tm=1.4,bf=40,bm=10,kv=2.0,kh=0.5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new copy for each case, so the reorderings are tested one at a time and do not add up.
    OneDayExamples reordered("keys_reordered");
    reordered.edit(kBasin, c.from, c.to);
    const test::RunResult r = reordered.run(kBasin);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("area in contr.file"), std::string::npos) << r.output;
    // Compares the whole file as text, without a tolerance: the order of the keys may not change
    // even the last printed digit of any sub-basin.
    EXPECT_EQ(test::readFile(reordered.dir.file("out/qgko.sta")), expected);
  }
}

// Each case spoils one place of a valid control file, so the expected message can only stem from
// that edit. The value is expected in the message as it was written, for example "8m" or "-4", not
// as a parsed number.
TEST(RoutingKeysRun, AnUnknownMissingRepeatedOrImpossibleValueStopsWith17NamingDescriptionKeyAndValue) {
  struct Case {
    const char* what;
    const char* control;
    std::string from;
    std::string to;
    std::string message;
  };
  // The messages give the control file the ending .$$$ instead of .cntrl. A channel is named by
  // the TG it flows into and its own OL code, so OL 4 is reported under TG 5.
  const std::string tg5 = "\nerror in control file basin.$$$, routing description of TG 5, OL 4: ";
  const std::string tg2 = "\nerror in control file basin.$$$, routing description of TG 2, OL 1: ";
  // Limits differ by key: kh and kv may be 0, the other channel values must be above 0, and V0 has
  // an upper limit too. "nan", "inf" and "8m" are there because a plain sign test or a parser that
  // stops at the first odd character could let them through. For the whole-number choices the
  // cases take the nearest values outside, such as 0 and 5 for 1 to 4. The surface-routing edits
  // span two lines because "method" alone would not single out that section.
  const Case cases[] = {
      {"a key of no channel", kBasin, "L = 5500", "Lx = 5500",
       tg5 + "unknown key \"Lx\" (the keys are kh, kv, bm, bf, tm, mm, mf, I, L, AE)\n"},
      {"a misspelt key of the TG", kBasin, kTG6, "TG 6 (AE = 269.06, Aerel = 1.0)",
       "\nerror in control file basin.$$$, routing description of TG 6: unknown key \"Aerel\" (the keys are AE, "
       "AErel)\n"},
      {"a channel without its length", kBasin, "I = 0.02, L = 5500, ", "I = 0.02, ", tg5 + "the key L is missing\n"},
      {"a TG without its area", kBasin, kTG6, "TG 6 (AErel = 1.0)",
       "\nerror in control file basin.$$$, routing description of TG 6: the key AE is missing\n"},
      {"a key given twice", kBasin, "OL 4 (kh = 1.0,", "OL 4 (kh = 1.0, kh = 2.0,", tg5 + "the key kh is given twice\n"},
      {"a key without \"=\"", kBasin, "L = 5500", "L 5500", tg5 + "the key L has no \"=\" after it\n"},
      {"a Manning coefficient of 0", kBasin, "tm = 1.2, mm = 30", "tm = 1.2, mm = 0",
       tg5 + "mm = 0: it must be a number above 0\n"},
      {"a negative slope", kBasin, "I = 0.04, L = 1100", "I = -0.04, L = 1100", tg2 + "I = -0.04: it must be a number above 0\n"},
      {"a slope of 0", kBasin, "I = 0.04, L = 1100", "I = 0, L = 1100", tg2 + "I = 0: it must be a number above 0\n"},
      {"a negative length", kBasin, "L = 1100", "L = -1100", tg2 + "L = -1100: it must be a number above 0\n"},
      {"a storage constant that is no number", kBasin, "OL 4 (kh = 1.0", "OL 4 (kh = nan",
       tg5 + "kh = nan: it must be a number of 0 or more\n"},
      {"a negative storage constant", kBasin, "OL 4 (kh = 1.0, kv = 4.0", "OL 4 (kh = 1.0, kv = -4",
       tg5 + "kv = -4: it must be a number of 0 or more\n"},
      {"an infinite channel area", kBasin, "L = 5500, AE = 166.50", "L = 5500, AE = inf",
       tg5 + "AE = inf: it must be a number above 0\n"},
      {"a width with a unit", kBasin, "bm = 8,", "bm = 8m,", tg5 + "bm = 8m: it must be a number above 0\n"},
      {"an outlet factor of 0", kBasin, kTG6, "TG 6 (AE = 269.06, AErel = 0)",
       "\nerror in control file basin.$$$, routing description of TG 6: AErel = 0: it must be a number above 0\n"},
      {"a channel without its values", kBasin, kOL5, "OL 5 kh = 0.5",
       "\nerror in control file basin.$$$, routing description of TG 6, OL 5: no values in \"(...)\" after its code\n"},
      {"a negative reservoir volume", kFullBasin, "V0 = 200000", "V0 = -200000",
       "\nerror in control file full_basin.$$$, routing description of TG 3, SP 3: V0 = -200000: it must be a number "
       "from 0 to 1e+14 [m3]\n"},
      {"a discharge unit of 2", kBasin, "0       discharge output unit", "2       discharge output unit",
       "\nerror in control file basin.$$$, [output_interval]: discharge output unit = 2: it must be 0 (mm per "
       "sub-basin) or 1 (m3/s)\n"},
      {"a discharge unit of -1", kFullBasin, "1       discharge output unit", "-1      discharge output unit",
       "[output_interval]: discharge output unit = -1: it must be 0 (mm per sub-basin) or 1 (m3/s)\n"},
      {"surface-routing method 5", kFullBasin, "1       method\n$out//qdsr.sta", "5       method\n$out//qdsr.sta",
       "\nerror in control file full_basin.$$$, [SurfaceRoutingModel]: method for flowpath-calculation = 5: it must "
       "be 1, 2, 3 or 4\n"},
      {"surface-routing method 0", kFullBasin, "1       method\n$out//qdsr.sta", "0       method\n$out//qdsr.sta",
       "[SurfaceRoutingModel]: method for flowpath-calculation = 0: it must be 1, 2, 3 or 4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OneDayExamples spoilt("keys_spoilt");
    spoilt.edit(c.control, c.from, c.to);
    const test::RunResult r = spoilt.run(c.control);
    // These checks do not end the test, so a wrong code still shows whether the message was right,
    // and the remaining cases still run.
    EXPECT_EQ(r.exitCode, 17) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Program aborted with exit code 17\n"), std::string::npos) << r.output;
    // Before the first step: no routed discharge of 1 May is written.
    const std::string folder = std::string(c.control) == kBasin ? "out" : "out_full";
    // The two examples write to different folders; looking in the wrong one would find no file and
    // let the check below pass unnoticed.
    const fs::path routed = spoilt.dir.path() / folder / "qgko.sta";
    // Both outcomes are accepted: no file at all, or a file without a data row. Rows start with
    // the year and a tab, so a heading alone does not count as a result.
    if (fs::exists(routed)) {
      EXPECT_EQ(test::readFile(routed.string()).find("2014\t"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace tarnu
