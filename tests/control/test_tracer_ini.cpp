// Tracer settings: the section "[substance_transport]", its tracer lines and
// the decay of a radioactive tracer per step.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "control/tracer_ini.h"
#include "framework/errors.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

// Checks how a control file becomes a table of tracer settings, first through whole files and then
// through single lines. The file tests build a tracer_ini_class, which reports failure through an
// error code and console text and then holds a count of 0. The line tests call readTracerLine
// directly, where the same kind of failure arrives as a ModelError carrying the code. The last
// tests cover the plain functions that derive short names, output file names and the decay factor
// of a step.
std::string fixture(const std::string& name) { return test::dataPath("tracers/" + name); }

// Keeps the error code, the console text and the settings object of one read together. The
// settings are declared last, so they are destroyed before the code and the stream that were
// handed to their constructor.
struct Loaded {
  // Starts at -1 so that a 0 afterwards shows that the constructor really set it.
  int err = -1;
  std::ostringstream console;
  std::unique_ptr<tracer_ini_class> settings;

  explicit Loaded(const std::string& path) {
    settings = std::make_unique<tracer_ini_class>(err, console, path);
  }
};

// The table is indexed from 1: with a count of 4 the entries are t[1] to t[4], in the order of the
// file's lines.
TEST(TracerSection, ValidFile_ReadsEveryKeyInAnyOrder) {
  Loaded l(fixture("valid.cntrl"));
  ASSERT_EQ(l.err, 0) << l.console.str();
  ASSERT_EQ(l.settings->GetTracerCount(), 4);
  const TracerInfo* t = l.settings->GetTracers();
  ASSERT_NE(t, nullptr);

  EXPECT_EQ(t[1].name, "chl");
  EXPECT_EQ(t[1].radioactive, 0);
  EXPECT_EQ(t[1].evaporating, 0);
  // A tracer that is not radioactive carries -9999 as its half-life, the value for which
  // decayFactorForStep returns exactly 1.
  EXPECT_EQ(t[1].halfTime, -9999);
  EXPECT_DOUBLE_EQ(t[1].minConc, 0.1);
  EXPECT_DOUBLE_EQ(t[1].maxConc, 5.0);  // no unit: kg/kg
  EXPECT_DOUBLE_EQ(t[1].soilIni, 1.5);
  EXPECT_DOUBLE_EQ(t[1].gwIni, 2.5);
  EXPECT_EQ(t[1].statCode, 5);  // "statcode =5"
  EXPECT_EQ(t[1].gridCode, 3);
  EXPECT_EQ(t[1].path, "/tmp/out/");
  EXPECT_EQ(t[1].statExt, "stat");
  EXPECT_EQ(t[1].gridExt, "grd");

  EXPECT_EQ(t[2].name, "cl_");
  EXPECT_EQ(t[2].radioactive, 1);
  EXPECT_DOUBLE_EQ(t[2].halfTime, 12.3);
  EXPECT_EQ(t[2].evaporating, 1);
  EXPECT_DOUBLE_EQ(t[2].maxConc, 2.0);  // stored as written, in mg/l

  EXPECT_EQ(t[3].name, "tri");
  EXPECT_EQ(t[3].radioactive, 1);
  EXPECT_DOUBLE_EQ(t[3].halfTime, 1.0);
  EXPECT_EQ(t[3].evaporating, 0);
  EXPECT_EQ(t[3].gridCode, 7);
  EXPECT_EQ(t[3].path, "p/");
  EXPECT_EQ(t[3].gridExt, "g3");

  EXPECT_EQ(t[4].name, "ox_");
  EXPECT_DOUBLE_EQ(t[4].maxConc, 0.0);  // "max_conc =" without a number
  EXPECT_EQ(t[4].evaporating, 1);

  // Each tracer read to its end closes its progress line with "...done."; on a failing line the
  // error text follows the "..." instead, as the bad_line case of the failing files shows.
  const std::string text = l.console.str();
  EXPECT_NE(text.find("reading parameters for tracer 1 ...done.\n"), std::string::npos);
  EXPECT_NE(text.find("reading parameters for tracer 4 ...done.\n"), std::string::npos);
  EXPECT_EQ(l.settings->objectName, "tracer_ini");
}

// Nine is the largest count accepted, so this also covers the upper limit. The table handed out is
// the same pointer as GetTracers returns, not a copy, so it must not be used once the settings
// have released it.
TEST(TracerSection, OutParameterConstructor_HandsOverCountAndTable) {
  int err = -1;
  int count = -1;
  const TracerInfo* table = nullptr;
  std::ostringstream os;
  tracer_ini_class s(err, os, fixture("nine.cntrl"), 0, count, table);
  ASSERT_EQ(err, 0) << os.str();
  EXPECT_EQ(count, 9);
  ASSERT_EQ(table, s.GetTracers());
  EXPECT_EQ(table[9].name, "t9_");
  EXPECT_EQ(table[9].gridExt, "g9");
}

// A failed read still leaves a usable object with a count of 0, even when the fault lies in the
// second tracer and the first was already read.
TEST(TracerSection, FailingFiles_GiveTheirCodesAndMessages) {
  struct Case {
    const char* file;
    int code;
    const char* message;
  } cases[] = {
      {"same_name.cntrl", 59,
       "\n\n----------- ERROR in substance_transport ---------\n\nsubstance #2 and substance #1 have the "
       "same\nfirst 3 chars (lowercase) in its name (chl <-> chl)\n\n"
       "--------------------------------------------------\n"},
      {"ten.cntrl", 58,
       "not more than 9 tracer species are allowed at one time (they need a very lot of memory!)\n"},
      {"bad_line.cntrl", 56,
       "reading parameters for tracer 2 ...\nerror reading statcode for tracer 2:\nneed a key word "
       "\"statcode = xxxx\"\n"},
      {"missing_line.cntrl", 56,
       "reading parameters for tracer 2 ...\nerror reading parameters for tracer 2:\n need a key word "
       "\"radioactive\" or \"non_radioactive\"\n(may be, the number of tracers (2) is wrong?\n"},
      {"no_section.cntrl", 17, "error in control file, [substance_transport](EOF)not found!\n"},
      {"does_not_exist.cntrl", 28, "error opening "},
  };
  for (const Case& c : cases) {
    Loaded l(fixture(c.file));
    EXPECT_EQ(l.err, c.code) << c.file;
    // Searches for a part of the text only, since progress lines may come before the message and,
    // for the file that cannot be opened, more may follow it.
    EXPECT_NE(l.console.str().find(c.message), std::string::npos) << c.file << ":\n" << l.console.str();
    EXPECT_EQ(l.settings->GetTracerCount(), 0) << c.file;
  }
  // Too many tracers are refused before any line is read.
  Loaded ten(fixture("ten.cntrl"));
  EXPECT_EQ(ten.console.str().find("reading parameters"), std::string::npos);
}

// A count of zero is valid input: the code is 0 and the table pointer is null, so callers must
// look at the count before they index. ReleaseMemory brings a filled object to that same state.
TEST(TracerSection, CountZero_NoTracersAndReleaseEmptiesTable) {
  Loaded none(fixture("none.cntrl"));
  EXPECT_EQ(none.err, 0);
  EXPECT_EQ(none.settings->GetTracerCount(), 0);
  EXPECT_EQ(none.settings->GetTracers(), nullptr);

  Loaded valid(fixture("valid.cntrl"));
  ASSERT_EQ(valid.err, 0);
  valid.settings->ReleaseMemory();
  EXPECT_EQ(valid.settings->GetTracerCount(), 0);
  EXPECT_EQ(valid.settings->GetTracers(), nullptr);
}

// The first line is 3 characters of name and blank, the keys and the padding: 1199 characters are
// read, 1200 are refused with code 56. The padding is only blanks, so length alone decides.
TEST(TracerSection, OverlongLine_IsRefusedNotSplitIntoTheNextTracer) {
  const std::string good =
      "non_radioactive non_evaporating min_conc = 0 max_conc = 1 mg/l soilini = 0 gwini = 0 "
      "statcode = 1 gridcode = 0 path = ./ statext = sta gridext = mpr";
  test::ScratchDir dir("tracer_long");
  struct Case {
    std::size_t padding;  // blanks after the first line's keys
    int code;
  } cases[] = {{1199 - 3 - good.size(), 0}, {1200 - 3 - good.size(), 56}};
  // Both passes write the same file name, so the second file replaces the first.
  for (const Case& c : cases) {
    const std::string path = dir.file("long.cntrl");
    test::writeFile(path, "[substance_transport]\n2\naa " + good + std::string(c.padding, ' ') + "\nbb " +
                              good + "\n");
    Loaded l(path);
    EXPECT_EQ(l.err, c.code) << c.padding << "\n" << l.console.str();
  }
}

// One tracer line, read on its own.
struct LineCase {
  const char* line;
  int code;             // 0: read
  const char* message;  // part of the console text on failure
};

// Reads the line as tracer 1 of 3; expects the case's code and, on failure, its message.
TracerInfo expectLine(const std::string& line, const LineCase& c) {
  std::ostringstream os;
  // Stays 0 unless a ModelError is caught; an exception of another type is not caught here and
  // fails the calling test.
  int code = 0;
  TracerInfo t;
  try {
    t = readTracerLine(line, 1, 3, os);
  } catch (const ModelError& e) {
    code = e.code();
  }
  EXPECT_EQ(code, c.code) << line << "\n" << os.str();
  if (c.code != 0) {
    EXPECT_NE(os.str().find(c.message), std::string::npos) << line << "\n" << os.str();
  }
  // After a failure this is still the default-constructed value, so callers may look at its fields
  // only when the expected code is 0.
  return t;
}

// Completes a line with the valid keys from soilini on, so that a failure comes from the part
// under test. It starts with a blank to stay apart from the text before it.
constexpr const char* kTail =
    " soilini = 0 gwini = 0 statcode = 1 gridcode = 0 path = ./ statext = sta gridext = mpr";

// The case with "gwini = z" fails although the tail brings a valid "gwini = 0", because the first
// occurrence of the keyword counts. "non_radioactive" needs no half_time, so it is not mistaken
// for the "radioactive" it contains.
TEST(TracerLine, KeysAndValues_AsTheReaderTakesThem) {
  const LineCase cases[] = {
      {"a radioactive half_time = 12.3 d non_evaporating min_conc = 0 max_conc = 1 mg/l", 0, ""},
      {"a radioactive half_time = 0 d non_evaporating min_conc = 0 max_conc = 1 mg/l", 56,
       "\n error in half_time for tracer 1: must be greater than 0!\n"},
      {"a radioactive half_time = 3 h non_evaporating min_conc = 0 max_conc = 1 mg/l", 56,
       "\nerror reading half_time for tracer 1: no \"d\" for measure found!\n"},
      {"a radioactive non_evaporating min_conc = 0 max_conc = 1 mg/l", 56,
       "\n error in tracer_info_table tracer 1: need a \"half_time = xxxx d\" sequence!\n"},
      {"a radioactive half_time = x d non_evaporating min_conc = 0 max_conc = 1 mg/l", 56,
       "\nerror reading half_time for tracer 1\n"},
      {"a non_radioactive min_conc = 0 max_conc = 1 mg/l", 56,
       "\nerror reading parameters for tracer 1:\n need a key word \"evaporating\" or \"non_evaporating\"\n"},
      {"a non_radioactive evaporating max_conc = 1 mg/l", 56,
       "\nerror reading parameters for tracer 1:\nneed a key word \"min_conc = xxxx\"\n"},
      {"a non_radioactive evaporating min_conc = y max_conc = 1 mg/l", 56, "\nerror reading min_conc for tracer 1\n"},
      {"a non_radioactive evaporating min_conc = 0 max_conc = 5 mol/l", 56,
       "\nerror reading max_conc for tracer 1:\nwrong measure (only mg/l, g/l or kg/kg resp. no measure are "
       "allowed!)\nread here: mol/l\n"},
      {"a non_radioactive evaporating min_conc = 0 max_conc = 5 kg/kg", 0, ""},
      {"a non_radioactive evaporating min_conc = 0 max_conc = 5 g/l gwini = z", 56,
       "\nerror reading gwini for tracer 1!\n"},
  };
  for (const LineCase& c : cases) expectLine(std::string(c.line) + kTail + "\n", c);
  std::ostringstream os;
  EXPECT_DOUBLE_EQ(readTracerLine(std::string(cases[0].line) + kTail, 1, 1, os).halfTime, 12.3);
  // The value follows the first '=' behind the keyword, wherever that is.
  EXPECT_THROW(readTracerLine("a radioactive half_time 3 d", 1, 1, os), ModelError);
  // The line is read without the tail on purpose: the first '=' of "soilini = 0" would otherwise
  // stand behind half_time, and this message would not appear.
  EXPECT_NE(os.str().find("\nerror reading half_time for tracer 1: no \"half_time =\" found!\n"),
            std::string::npos);
}

// "statcode =5" is read as 5 while "statcode=5" counts as a missing keyword. A key without any
// value at the line's end, as in "gridext =", is an error of its own with a different message.
TEST(TracerLine, CodedKeys_NeedTheBlankBeforeTheEqualsSign) {
  const std::string head = "a non_radioactive evaporating min_conc = 0 max_conc = 1 g/l soilini = 4 gwini = 0";
  const LineCase cases[] = {
      {" statcode = 5 gridcode = 0 path = ./ statext = s gridext = g", 0, ""},
      {" statcode =5 gridcode = 0 path = ./ statext = s gridext = g", 0, ""},
      {" statcode=5 gridcode = 0 path = ./ statext = s gridext = g", 56,
       "\nerror reading statcode for tracer 1:\nneed a key word \"statcode = xxxx\"\n"},
      {" statcode = 5 gridcode = x path = ./ statext = s gridext = g", 56, "\nerror reading gridcode for tracer 1!\n"},
      {" statcode = 5 gridcode = 0 path = ./ statext = s gridext =", 56, "\nerror reading gridext for tracer 1!\n"},
      {" statcode = 5 gridcode = 0 statext = s gridext = g", 56,
       "\nerror reading path for tracer 1:\nneed a key word \"path = xxxx\"\n"},
  };
  for (const LineCase& c : cases) {
    const TracerInfo t = expectLine(head + c.line, c);
    // Only a line that was read has fields to compare; for a refused one the values are defaults.
    if (c.code == 0) {
      EXPECT_EQ(t.statCode, 5) << c.line;
      EXPECT_DOUBLE_EQ(t.soilIni, 4.0) << c.line;
    }
  }
  // The line built below holds soilini three times, as 4, z and 0. The 4 is taken and the
  // unreadable z raises no error.
  std::ostringstream os;
  // A keyword counts at its first occurrence.
  EXPECT_DOUBLE_EQ(readTracerLine(head + " soilini = z" + kTail, 1, 1, os).soilIni, 4.0);
}

// A text of exactly kTracerTextLength characters is kept whole; one character more is refused with
// code 56, not cut.
TEST(TracerLine, OverlongText_IsRefused) {
  const std::string head =
      "a non_radioactive evaporating min_conc = 0 max_conc = 1 mg/l soilini = 0 gwini = 0 statcode = 1 gridcode = 0";
  std::ostringstream os;
  const std::string longest(kTracerTextLength, 'p');
  EXPECT_EQ(readTracerLine(head + " path = " + longest + " statext = s gridext = g", 1, 1, os).path, longest);
  try {
    readTracerLine(head + " path = " + longest + "p statext = s gridext = g", 1, 1, os);
    // Reached only when no exception came; it records the failure and leaves the test.
    FAIL() << "a path of 300 characters was accepted";
  } catch (const ModelError& e) {
    EXPECT_EQ(e.code(), 56);
  }
  EXPECT_NE(os.str().find("error reading path for tracer 1"), std::string::npos);
}

// The name ends at the first blank, tab or line end after any leading blanks, is cut to three
// characters and filled up with '_'. "Chloride" and "chlorophyll" both give "chl", which is the
// clash that code 59 reports for a whole file.
TEST(TracerName, ShortName_CutPaddedAndLowerCase) {
  const struct {
    const char* line;
    const char* name;
  } cases[] = {{"Chloride x", "chl"}, {"chlorophyll", "chl"}, {"Cl radioactive", "cl_"},
               {"  N\tnon", "n__"}, {"ABC", "abc"}, {"\n", "___"}};
  for (const auto& c : cases) EXPECT_EQ(tracerShortName(c.line), c.name) << c.line;
}

// The name is the path, the tracer's short name, the first five characters of the module, a dot
// and at most three characters of the extension. "snow_model" gives "snow_" and "stat" gives
// "sta", while the shorter "mp" stays as it is.
TEST(TracerFiles, OutputFileName_CutsNameModuleAndExtension) {
  TracerInfo t;
  t.path = "out/";
  t.name = "chl";
  t.statExt = "stat";
  t.gridExt = "mp";
  EXPECT_EQ(tracerOutputFileName(t, "snow_model", t.statExt), "out/chlsnow_.sta");
  EXPECT_EQ(tracerOutputFileName(t, "irrigation", t.gridExt), "out/chlirrig.mp");
}

// The half-life is in days and the step in minutes, so 1440 is one day and a half-life of 1 leaves
// one half.
TEST(TracerDecay, FactorPerStep_FromHalfLifeAndStepLength) {
  EXPECT_NEAR(decayFactorForStep(1.0, 1440.0), 0.5, 1e-9);
  // The tolerance ties the result to this rounded constant: 10 / ln 2 is 14.4269504089, which
  // would shift the factor by about 1e-11 and fail here.
  EXPECT_NEAR(decayFactorForStep(10.0, 1440.0), std::exp(-1.0 / 14.42695041111), 1e-15);
  EXPECT_NEAR(decayFactorForStep(10.0, 1440.0), 0.93303, 1e-5);
  // Two modules with their own steps on the same tracer: 24 hourly steps decay like one day.
  EXPECT_NEAR(std::pow(decayFactorForStep(10.0, 60.0), 24), decayFactorForStep(10.0, 1440.0), 1e-12);
  // The mark for "not radioactive" must give exactly 1; put into the formula, a negative half-life
  // would make the mass grow slightly with each step.
  EXPECT_EQ(decayFactorForStep(-9999.0, 1440.0), 1.0);
}

}  // namespace
}  // namespace tarnu
