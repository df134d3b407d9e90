// The pass that reads the section "[unsatzon_model]" once, before the zone table exists.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "soil/unsat_fixture.h"
#include "soil/unsatzon_section.h"

namespace tarnu {
namespace {

using test::UnsatOptions;
using Part = UnsatSection::Part;

const std::string kCodes = "3 9   first and last code";
const std::string kValues = "2 3\n1 1\n0.1 0.1\n4 -1\n0.5 0.6\n0.1 0.2\n";

UnsatSection readSection(const std::string& control) {
  test::ScratchDir dir("unsat_section");
  test::writeFile(dir.file("c.$$$"), control);
  return readUnsatSection(dir.file("c.$$$"), nullptr);
}

// Where the pass stops, what it keeps of the block, and the state file it
// names: a layout the zone table would read otherwise than the pass tells
// its lines must not give a name.
TEST(UnsatSectionPass, TellsTheBlocksLinesWithoutTheZoneTable) {
  struct Case {
    const char* what;
    std::string codes, values;
    bool endsInTheBlock;  // the file ends after the values
    bool whole;
    std::string stateFile;
  } cases[] = {
      {"one text line a value line", kCodes, kValues, false, true, "storage.ftz"},
      {"a value line going on on the next text line, blank lines between", "3 5 9 codes",
       "2\n\n3 4  kelsqd\n1 1 1\n0.1 0.1 0.1\n4 -1 4\n0.5 0.6 0.7\n0.1 0.2 0.3\n", false, true, "storage.ftz"},
      {"a label that begins with the last code again", "3 9 9 sub-basins", kValues, false, true, "storage.ftz"},
      {"a value that is no number: the block's reader says why", kCodes, "2 3\n1 x\n", false, false, ""},
      {"no code on the code line", "codes 3 9", "", false, false, ""},
      {"the file ends in the block", kCodes, "2 3\n1 1\n", true, false, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    UnsatOptions o;
    o.codeLine = k.codes;
    o.valueLines = k.values;
    std::string control = test::unsatSection(o, kCodes, kValues);
    if (k.endsInTheBlock) control = control.substr(0, control.find(k.values) + k.values.size());
    const UnsatSection s = readSection(control);
    EXPECT_EQ(s.whole, k.whole);
    EXPECT_EQ(s.fault.code, 0) << s.fault.consoleText;
    if (!k.whole) {
      EXPECT_EQ(s.stoppedIn, Part::Block);
    }
    EXPECT_EQ(s.block, k.codes + "\n" + k.values);
    EXPECT_EQ(s.stateFileName(), k.stateFile);
  }
}

// A fault of a line is kept, not printed, with what the readers printed; the
// module prints it where its set-up comes to the line, and the pass names no
// state file for a section it did not read to the name.
TEST(UnsatSectionPass, KeepsAFaultForTheModuleToReport) {
  struct Case {
    const char* what;
    std::function<void(UnsatOptions&)> options;
    std::function<void(std::string&)> text;  // of the section written from the options
    Part stoppedIn;
    int code;
    std::string console;
    bool diagnosticBlock;  // on standard output, before the message
  } cases[] = {
      {"no section", [](UnsatOptions&) {}, [](std::string& c) { c = "[SurfaceRoutingModel]\n0\n60\n"; }, Part::Head,
       17, "error in control file, [unsatzon_model](EOF)not found!\n", false},
      {"an active flag of 2", [](UnsatOptions& o) { o.active = 2; }, [](std::string&) {}, Part::Head, 17,
       "active = 2: it must be", false},
      {"method 4", [](UnsatOptions& o) { o.method = 4; }, [](std::string&) {}, Part::Lines, 91,
       "invalid method (4)\n", false},
      {"a control point that is no number", [](UnsatOptions& o) { o.controlPoint = "x"; }, [](std::string&) {},
       Part::Lines, 17, "error in control file, control_raw/column for control point in unsatzon_modelnot found!\n",
       false},
      {"readgrid that is no number", [](UnsatOptions&) {},
       [](std::string& c) { test::replaceOnce(c, "\n0 readgrid", "\nx readgrid"); }, Part::Tail, 17,
       "error in control file, read control parameter for storage grids for unsatzon_modelnot found!\n", true},
      {"method 3 without the lines of its sub-step", [](UnsatOptions& o) { o.method = 3; }, [](std::string&) {},
       Part::Tail, 17, "error in control file, minimum dynamic time step in secounds unsatzon_modelnot found!\n", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    UnsatOptions o;
    k.options(o);
    std::string control = test::unsatSection(o, kCodes, kValues);
    k.text(control);
    const UnsatSection s = readSection(control);
    EXPECT_FALSE(s.whole);
    EXPECT_EQ(s.stoppedIn, k.stoppedIn);
    EXPECT_EQ(s.fault.code, k.code);
    EXPECT_NE(s.fault.consoleText.find(k.console), std::string::npos) << s.fault.consoleText;
    EXPECT_EQ(s.fault.standardOutputText.find("Next line in Tarnu control file") != std::string::npos,
              k.diagnosticBlock)
        << s.fault.standardOutputText;
    EXPECT_EQ(s.stateFileName(), "");
  }
}

// With method 3 the pass reads the sub-step's lines too; an inactive module's head only.
TEST(UnsatSectionPass, ReadsTheSubStepsLinesOfMethod3AndTheHeadOfAnInactiveModule) {
  UnsatOptions o;
  o.method = 3;
  o.tail = "10 minimum step\nsub.sta 4001\nsubsteps.bin\n3\n";
  const UnsatSection s = readSection(test::unsatSection(o, kCodes, kValues));
  ASSERT_TRUE(s.whole) << s.fault.consoleText;
  EXPECT_EQ(s.minDynamicTimeStep, 10.0);
  EXPECT_EQ(s.statistics[static_cast<std::size_t>(UnsatStatistic::SUBSTEPS)].fileName, "sub.sta");
  EXPECT_EQ(s.statistics[static_cast<std::size_t>(UnsatStatistic::SUBSTEPS)].code, 4001);
  EXPECT_EQ(s.gridLines[static_cast<std::size_t>(UnsatGridLine::SUBSTEPS)].fileName, "substeps.bin");
  EXPECT_EQ(s.gridLines[static_cast<std::size_t>(UnsatGridLine::SUBSTEPS)].code, 3);

  UnsatOptions off;
  off.active = 0;
  off.controlPoint = "x";  // not read
  const UnsatSection head = readSection(test::unsatSection(off, kCodes, kValues));
  EXPECT_TRUE(head.whole);
  EXPECT_EQ(head.active, 0);
  EXPECT_EQ(head.timeInterval, 60.0f);
  EXPECT_EQ(head.block, "");
  EXPECT_EQ(head.stateFileName(), "");
}

}  // namespace
}  // namespace tarnu
