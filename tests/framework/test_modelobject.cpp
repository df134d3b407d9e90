// Control-file access, error messages, the log and the small helpers of modelobject.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "framework/errors.h"
#include "framework/modelobject.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

using test::ScratchDir;
using test::writeFile;

// Checks how a modelobject finds sections in a control file, reads numbers from them and reports
// failures. The file-based tests write their text through open(), which leaves obj with the file
// open; SeekSection then has to run before a read, because ReadValue and ReadTwoValues go on from
// the position it leaves. A failure is checked from two sides: codeOf turns the thrown ModelError
// into its number, and out, handed to obj on construction, holds the printed message. The last
// tests need no control file and cover error texts, the log file and small helpers.
class ControlFileTest : public ::testing::Test {
protected:
  void open(const std::string& content) {
    path = dir.file("ctrl.$$$");
    writeFile(path, content);
    obj = std::make_unique<modelobject>(out, path);
    obj->objectName = "snow_model";
    obj->OpenControlFile();
  }
  // Returns 0 when nothing was thrown; an exception of another type passes through and fails the
  // test.
  int codeOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const ModelError& e) {
      return e.code();
    }
    return 0;
  }
  ScratchDir dir{"ctrl"};
  std::string path;
  // Declared before obj, so it is destroyed after the object that prints to it.
  std::ostringstream out;
  std::unique_ptr<modelobject> obj;
};

TEST_F(ControlFileTest, SeekSectionMatchesFirstWordOfALineOnly) {
  // The first line has the header as its second word. Were it matched there, the next read would
  // meet "[other]" instead of the number 1.
  open("x [snow_model]\n[other]\n[snow_model] # comment\n1 active\n60.5 step\n");
  ASSERT_TRUE(obj->SeekSection("[snow_model]", true));
  int active = 0;
  float step = 0;
  EXPECT_EQ(obj->ReadValue(obj->controlFile, "%d", &active, "flow control parameter for "), 1);
  EXPECT_EQ(obj->ReadValue(obj->controlFile, "%f", &step, "time interval for "), 1);
  EXPECT_EQ(active, 1);
  EXPECT_FLOAT_EQ(step, 60.5f);
  // After a read, lineBuffer holds what followed the number, line end included.
  EXPECT_EQ(obj->lineBuffer, " step\n");
}

TEST_F(ControlFileTest, ReadTwoValuesTakesBothFromOneLine) {
  open("[pair]\n  3 4.25 two values\n");
  ASSERT_TRUE(obj->SeekSection("[pair]", true));
  int a = 0;
  double b = 0;
  EXPECT_EQ(obj->ReadTwoValues(obj->controlFile, "%d %lf", &a, &b, "pair in "), 2);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 4.25);
}

TEST_F(ControlFileTest, MissingSectionIsCode17WithEofMessageOrFalse) {
  open("[a]\n1\n");
  // With false as second argument a missing section is a normal answer: no exception and no
  // output.
  EXPECT_FALSE(obj->SeekSection("[b]", false));
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(codeOf([&] { obj->SeekSection("[b]", true); }), 17);
  EXPECT_EQ(out.str(), "error in control file, [b](EOF)not found!\n");
}

TEST_F(ControlFileTest, HeaderOnLastLineWithoutLineEndCountsAsMissing) {
  open("[a]\n1\n[b]");
  EXPECT_FALSE(obj->SeekSection("[b]", false));
  // The search before this one ran to the end of the file, so finding [a] now shows that
  // SeekSection starts again from the top.
  EXPECT_TRUE(obj->SeekSection("[a]", false));
}

TEST_F(ControlFileTest, UnreadableValueIsCode17WithDescriptionAndObjectName) {
  open("[s]\nabc not a number\n");
  ASSERT_TRUE(obj->SeekSection("[s]", true));
  int v = 0;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(codeOf([&] { obj->ReadValue(obj->controlFile, "%d", &v, "time interval for "); }), 17);
  const std::string diag = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.str(), "error in control file, time interval for snow_modelnot found!\n");
  // The diagnosis goes to standard output, not to out. Status 0 is the number of values converted:
  // "abc" does not fit %d.
  EXPECT_NE(diag.find("--> In .\n Status of read statement: 0\n     Format of input read: %d\n"), std::string::npos);
  EXPECT_NE(diag.find("  Next line in Tarnu control file: \nabc\n\n\n"), std::string::npos);
}

TEST_F(ControlFileTest, ValueMissingAtEndOfFileIsCode17) {
  open("[s]\n");
  ASSERT_TRUE(obj->SeekSection("[s]", true));
  float v = 0;
  int a = 0, b = 0;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(codeOf([&] { obj->ReadValue(obj->controlFile, "%f", &v, "x "); }), 17);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(codeOf([&] { obj->ReadTwoValues(obj->controlFile, "%d %d", &a, &b, "pair "); }), 17);
  EXPECT_EQ(out.str(), "error in control file, x snow_modelnot found!\nerror in control file, pair snow_modelnot found!\n");
}

TEST_F(ControlFileTest, LongLinesAreReadInPiecesOf1199Characters) {
  open("[s]\n1 " + std::string(1500, 'x') + "\n2\n");
  ASSERT_TRUE(obj->SeekSection("[s]", true));
  int v = 0;
  obj->ReadValue(obj->controlFile, "%d", &v, "v ");
  // A blank, 1500 letters and the line end make 1502 characters after the number; the buffer takes
  // the first 1199 of them.
  EXPECT_EQ(obj->lineBuffer.size(), 1199u);
}

TEST(ModelObjectErrors, ReadAndWriteErrorMessages) {
  std::ostringstream out;
  modelobject obj(out, "x");
  for (int code : {18, 22}) {
    try {
      if (code == 18)
        obj.ThrowWriteError("/tmp/a.bin", code);
      else
        obj.ThrowReadError("/tmp/b.bin", code);
    } catch (const ModelError& e) {
      EXPECT_EQ(e.code(), code);
    }
  }
  EXPECT_EQ(out.str(), "write error /tmp/a.bin ! (18)\nread error /tmp/b.bin ! (22)\n");
}

TEST(ModelObjectLog, EntriesAreAppendedWithCtimeStamp) {
  ScratchDir dir("log");
  const auto old = std::filesystem::current_path();
  // The log is written to the current directory, so the test moves into its scratch folder. It
  // moves back before the first ASSERT, which could otherwise leave later tests there.
  std::filesystem::current_path(dir.path());
  std::ostringstream out;
  modelobject obj(out, "x");
  obj.WriteLogLine(0, "first");
  obj.WriteLogLine(0, "second");
  const std::string log = test::readFile("modell.log");
  std::filesystem::current_path(old);
  // "Www Mmm dd hh:mm:ss yyyy\n: text\n", twice.
  ASSERT_EQ(log.size(), 2 * 25 + std::string(": first\n: second\n").size());
  EXPECT_EQ(log.substr(25, 8), ": first\n");
  EXPECT_EQ(log.substr(24, 1), "\n");
  // The first entry takes 25 + 8 = 33 characters and the second stamp another 25, so the second
  // text starts at 58.
  EXPECT_EQ(log.substr(58), ": second\n");
  EXPECT_EQ(log[13], ':');
  EXPECT_EQ(log[16], ':');
}

TEST(ModelObjectHelpers, InterpolateCutAndFind) {
  std::ostringstream out;
  modelobject obj(out, "x");
  // Both points have the same x; the first y comes back instead of a division by zero.
  EXPECT_EQ(obj.Interpolate(1, 5, 1, 9, 100), 5);
  EXPECT_DOUBLE_EQ(obj.Interpolate(0, 0, 10, 100, 2.5), 25);
  EXPECT_DOUBLE_EQ(obj.Interpolate(0, 0, 10, 100, 20), 200);  // extrapolates

  std::string s = "abcdef";
  EXPECT_EQ(CutSubstring(s, 2, 1), "cd");
  std::string t = "abc";
  EXPECT_EQ(CutSubstring(t, -1, 1), "abc");
  EXPECT_EQ(FindSubstring("file.bin", "."), 4);
  EXPECT_EQ(FindSubstring(".bin", "."), 0);
  // No match gives 0, the same result as a match at the very start.
  EXPECT_EQ(FindSubstring("file", "."), 0);

  obj.SetEndDate(2009, 1, 1, 0);
  // The code counts hours with 31 days to a month: ((2009 * 12 + 1) * 31 + 1) * 24 + 0 = 17937120.
  EXPECT_EQ(obj.endTimeCode, 17937120);
  EXPECT_EQ(obj.endDate, (ModelDate{0, 1, 1, 2009}));
}

}  // namespace
}  // namespace tarnu
