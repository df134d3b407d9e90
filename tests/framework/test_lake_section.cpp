// The reader of "[lake_model]" that every module with lakes shares: which
// lines each kind of reader takes, the warning without a lake grid, and the
// control file it opens and closes for itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/errors.h"
#include "framework/gridpool.h"
#include "framework/lake_section.h"
#include "framework/modelobject.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

using test::ScratchDir;
using test::thrownCode;
using test::writeFile;

class LakeSectionTest : public ::testing::Test {
protected:
  void SetUp() override {
    path = dir.file("ctrl.$$$");
    module = std::make_unique<modelobject>(out, path);
    module->objectName = "unsatzon_model";
    module->gridPool = &pool;
    lakeCodes = FloatMatrix::allocate(out, 2, 2, "row\n");
    lakeCodes.fill(1.0f);
  }
  // The pool keeps the address of lakeCodes, so the matrix has to stay alive in the fixture while
  // modules look it up.
  void addLakeGrid() { module->RegisterGridInNextFreeEntry("lakes.asc", &lakeCodes, nullptr, 0, "lake_codes", 0); }

  ScratchDir dir{"lakes"};
  std::string path;
  std::ostringstream out;
  GridPool pool;
  FloatMatrix lakeCodes;
  std::unique_ptr<modelobject> module;
};

TEST_F(LakeSectionTest, EachReaderTakesItsLines) {
  addLakeGrid();
  struct Case {
    const char* what;
    std::string section;  // after "[lake_model]"
    int lastLine;
    bool skipSettings;
    LakeSettings expected;
  };
  const std::string five = "1 on\n2 init\n0.07 albedo\n0.003 z0\n4 readgrids\n";
  const std::vector<Case> cases = {
      {"the switch alone", "1 on\nnot a number\n", 1, false, {true, 1, 0, 0.0f, 0.0f, 0}},
      {"switch, method, albedo and roughness", five, 4, false, {true, 1, 2, 0.07f, 0.003f, 0}},
      {"switch and method only", "1 on\n1 init\nnot a number\n", 2, false, {true, 1, 1, 0.0f, 0.0f, 0}},
      {"all five lines", five, 5, false, {true, 1, 2, 0.07f, 0.003f, 4}},
      {"lakes off: nothing after the switch", "0 off\nnot a number\n", 5, false, {true, 0, 0, 0.0f, 0.0f, 0}},
      {"lines 2-4 passed over, line 5 read", "1 on\nx\ny\nz\n3 readgrids\n", 5, true, {true, 1, 0, 0.0f, 0.0f, 3}},
      {"line 5 read also with lakes off", "0 off\nx\ny\nz\n5 readgrids\n", 5, true, {true, 0, 0, 0.0f, 0.0f, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A section in front makes the reader search for its heading instead of starting at the top of
    // the file.
    writeFile(path, "[other]\n1\n[lake_model]\n" + c.section + "[after]\n");
    LakeSectionRequest request;
    request.lastLine = c.lastLine;
    request.skipSettings = c.skipSettings;
    LakeSettings got;
    // Stops here if the read threw, because got would then hold just its defaults and the
    // comparisons below would mislead.
    ASSERT_EQ(thrownCode([&] { got = readLakeSection(*module, "[lake_model]", request); }), 0) << out.str();
    EXPECT_EQ(got.lakeGridFound, c.expected.lakeGridFound);
    EXPECT_EQ(got.active, c.expected.active);
    EXPECT_EQ(got.initMethod, c.expected.initMethod);
    EXPECT_FLOAT_EQ(got.albedoOpenWater, c.expected.albedoOpenWater);
    EXPECT_FLOAT_EQ(got.z0OpenWater, c.expected.z0OpenWater);
    EXPECT_EQ(got.readGrids, c.expected.readGrids);
    EXPECT_EQ(module->controlFile, nullptr);  // what it opened it closed
  }
}

TEST_F(LakeSectionTest, WithoutLakeGrid_WarnsAndReadsNothing) {
  // No control file at all: it is not even opened.
  LakeSectionRequest request;
  request.lastLine = 5;
  LakeSettings got;
  ASSERT_EQ(thrownCode([&] { got = readLakeSection(*module, "[lake_model]", request); }), 0) << out.str();
  EXPECT_FALSE(got.lakeGridFound);
  EXPECT_EQ(got.active, 0);
  // The whole output is compared, so a further message, such as one about the missing control
  // file, would fail the test.
  EXPECT_EQ(out.str(),
            "WARNING --> no LAKE-grid was found in unsatzon_model\nLake modelling is switched off for "
            "unsatzon_model.\n");
}

TEST_F(LakeSectionTest, ModulesOwnOpenFile_IsUsedAndLeftOpen) {
  addLakeGrid();
  writeFile(path, "[unsatzon_model]\n1\n[lake_model]\n1 on\n2 init\n");
  module->OpenControlFile();
  std::FILE* own = module->controlFile;
  LakeSectionRequest request;
  request.lastLine = 2;
  const LakeSettings got = readLakeSection(*module, "[lake_model]", request);
  EXPECT_EQ(got.initMethod, 2);
  // The same pointer afterwards shows that the reader worked on the module's file and did not put
  // one of its own in its place. Where the module had no file open, controlFile is null again
  // after the read.
  EXPECT_EQ(module->controlFile, own);
}

TEST_F(LakeSectionTest, ModulePreconditionRunsBeforeLineTwo_OnlyWithLakesOn) {
  addLakeGrid();
  for (const char* on : {"0", "1"}) {
    SCOPED_TRACE(std::string("switch ") + on);
    writeFile(path, std::string("[lake_model]\n") + on + " switch\n2 init\n");
    LakeSectionRequest request;
    request.lastLine = 2;
    int calls = 0;
    // The hook gets the settings as far as they are known, so it can refuse before the method line
    // is looked at.
    request.beforeInitMethod = [&](const LakeSettings& s) {
      ++calls;
      EXPECT_EQ(s.active, 1);
      EXPECT_EQ(s.initMethod, 0);  // line 2 is not read yet
    };
    readLakeSection(*module, "[lake_model]", request);
    EXPECT_EQ(calls, on[0] == '1' ? 1 : 0);
  }
  // A module that refuses stops the reading with its own code.
  writeFile(path, "[lake_model]\n1 switch\n2 init\n");
  LakeSectionRequest request;
  request.lastLine = 2;
  request.beforeInitMethod = [](const LakeSettings&) { throwCode(212); };
  EXPECT_EQ(thrownCode([&] { readLakeSection(*module, "[lake_model]", request); }), 212);
}

TEST_F(LakeSectionTest, Faults_StopWithTheirMessageAndCode) {
  addLakeGrid();
  struct Case {
    const char* what;
    std::string file;  // "" = no control file
    int lastLine;
    int code;
    std::string message;  // the start of what is printed
  };
  // The lines ahead of each fault are valid, so the message shows which value the reader had
  // reached. In "no roughness" the switch, the method and the albedo 0.1 are accepted and "z0" is
  // the first line to fail.
  const std::vector<Case> cases = {
      {"no control file", "", 1, kErrOpen, "error opening " + path + "\n"},
      {"no section", "[other]\n1\n", 1, kErrControlFile, "error in control file, [lake_model](EOF)not found!\n"},
      {"no switch", "[lake_model]\non\n", 1, kErrControlFile,
       "error in control file, flow control parameter for [lake_model]not found!\n"},
      {"no method", "[lake_model]\n1\nmethod\n", 2, kErrControlFile,
       "error in control file, initialization method for [lake_model]not found!\n"},
      {"no roughness", "[lake_model]\n1\n1\n0.1\nz0\n", 4, kErrControlFile,
       "error in control file, z0_OpenWater for [lake_model]not found!\n"},
      {"no readgrids", "[lake_model]\n1\n1\n0.1\n0.01\nx\n", 5, kErrControlFile,
       "error in control file, readgrids for [lake_model]not found!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    out.str("");
    // Without this the file of the preceding case would still be there for a case that needs none.
    // Removing a file that does not exist is no error.
    std::filesystem::remove(path);
    if (!c.file.empty()) writeFile(path, c.file);
    // A fresh reader each time: a failed read leaves its file with the module.
    module = std::make_unique<modelobject>(out, path);
    module->objectName = "unsatzon_model";
    // The pool outlives the replaced module and still holds the lake grid, so it is not registered
    // again. Without that grid the reader would just warn and return, and no fault would be
    // reached.
    module->gridPool = &pool;
    LakeSectionRequest request;
    request.lastLine = c.lastLine;
    EXPECT_EQ(thrownCode([&] { readLakeSection(*module, "[lake_model]", request); }), c.code);
    // Searching backwards from position 0 can match at the very start and nowhere else, so this
    // tests for a prefix and allows more text to follow.
    EXPECT_EQ(out.str().rfind(c.message, 0), 0u) << out.str();
  }
}

}  // namespace
}  // namespace tarnu
