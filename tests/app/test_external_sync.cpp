// The waits for the coupled program's synchronisation file and the semaphore file written for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app/modapuzr.h"
#include "framework/errors.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;
using test::readFile;
using test::thrownCode;
using test::writeFile;

// Name of the file that the semaphore text goes into before it is renamed to its target. It has no
// folder, so it lands in the current directory.
const char* const kTemporary = "Tarnu_Zul_temporary_semaphore.file";

// The semaphore file is made in the working directory: each test runs in its own.
using test::InFolder;

// Each pause runs a scripted action instead of sleeping: pause k runs actions[k].
class ScriptedWaits : public ModellApplication {
public:
  explicit ScriptedWaits(std::ostream& os) : ModellApplication(os) {}
  // The pause is recorded before its action runs, so the first pause has size 1 and runs
  // actions[0]. A pause beyond the last action is only recorded and returns at once, so a script's
  // last action has to bring the wait to its end.
  void Delay(std::clock_t units) override {
    pauses.push_back(units);
    if (pauses.size() <= actions.size()) actions[pauses.size() - 1](*this);
  }
  std::vector<std::clock_t> pauses;
  // Each action gets the application itself, so that it can set ctrlCState in the middle of a
  // wait.
  std::vector<std::function<void(ScriptedWaits&)>> actions;
};

// The text has no line end after the last colon, so whatever the wait prints next follows on the
// same line.
const std::string kPrompt =
    "\n\nCtrl-C pressed while waiting for sync.txt\nCancel the model? \n0 = no (continue)\n"
    "2 = cancel now without saving buffers!\n\nchoose one of the above options: ";

TEST(WaitForFile, FileThereAtOnce_OneLineAndNoPause) {
  ScratchDir dir("wait");
  InFolder in(dir.path());
  writeFile("sync.txt", "x");
  std::ostringstream out;
  ScriptedWaits app(out);
  EXPECT_EQ(app.WaitForFile("sync.txt", 7), 1);
  EXPECT_EQ(out.str(), "waiting for external synchronisation file sync.txt...found it! \n");
  EXPECT_TRUE(app.pauses.empty());
  EXPECT_TRUE(fs::exists("sync.txt"));  // removed only after the grids have been read
}

// Ctrl-C during the wait: the prompt per press; answers other than 2 go on waiting.
TEST(WaitForFile, CtrlCDuringWait_PromptsAndContinuesUnlessTwo) {
  // One answer per press, separated by blanks: "0 0" serves two presses.
  struct Case {
    const char* answers;
    int presses;
  } cases[] = {{"0", 1}, {"1", 1}, {"3", 1}, {"0 0", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    ScratchDir dir("wait");
    InFolder in(dir.path());
    std::ostringstream out;
    std::istringstream answers(c.answers);
    ScriptedWaits app(out);
    app.SetMenuInput(answers);
    int exited = -1;
    // An exit is recorded here instead of ending the test process; -1 still standing at the end
    // means that none was asked for.
    app.exitProcess = [&](int status) { exited = status; };
    // The presses come first and the file last: with two presses, pauses 1 and 2 each set the
    // Ctrl-C state and pause 3 writes the file, which makes three pauses of 5.
    for (int k = 0; k < c.presses; ++k) app.actions.push_back([](ScriptedWaits& a) { a.ctrlCState = kCtrlCPressed; });
    app.actions.push_back([](ScriptedWaits&) { writeFile("sync.txt", "x"); });
    EXPECT_EQ(app.WaitForFile("sync.txt", 5), 1);
    std::string expected = "waiting for external synchronisation file sync.txt...";
    for (int k = 0; k < c.presses; ++k) expected += kPrompt;
    expected += "found it! \n";
    EXPECT_EQ(out.str(), expected);
    EXPECT_EQ(exited, -1);
    EXPECT_EQ(app.ctrlCState.load(), kCtrlCNone);
    EXPECT_EQ(app.pauses, std::vector<std::clock_t>(static_cast<std::size_t>(c.presses) + 1, 5));
  }
}

TEST(WaitForFile, CtrlCAnswerTwo_EndsWith98) {
  ScratchDir dir("wait");
  InFolder in(dir.path());
  std::ostringstream out;
  std::istringstream answers("2");
  ScriptedWaits app(out);
  app.SetMenuInput(answers);
  // The status is thrown because a handler that returned would let the wait go on, which a real
  // process end never does.
  app.exitProcess = [](int status) { throwCode(status); };  // stands in for the process end
  app.actions.push_back([](ScriptedWaits& a) { a.ctrlCState = kCtrlCPressed; });
  EXPECT_EQ(thrownCode([&] { app.WaitForFile("sync.txt", 5); }), kExitCancelNow);
  EXPECT_NE(out.str().find(kPrompt), std::string::npos);
  // The thrown status passes through the wait's own handler, which prints this line and still lets
  // the code reach the caller.
  EXPECT_NE(out.str().find("Exception in Modellapplication::WaitForFile() caught!\n"), std::string::npos);
}

// Time-loop option 1 (99) is no fresh Ctrl-C: no prompt, and the state stays.
TEST(WaitForFile, EndRunRequested_NoPromptStateKept) {
  ScratchDir dir("wait");
  InFolder in(dir.path());
  std::ostringstream out;
  ScriptedWaits app(out);
  app.ctrlCState = kCtrlCEndRun;
  app.actions.push_back([](ScriptedWaits&) { writeFile("sync.txt", "x"); });
  EXPECT_EQ(app.WaitForFile("sync.txt", 5), 1);
  EXPECT_EQ(out.str(), "waiting for external synchronisation file sync.txt...found it! \n");
  EXPECT_EQ(app.ctrlCState.load(), kCtrlCEndRun);
}

TEST(WriteSemaphoreFile, ReplacesTarget_ExactContentNoLineEnd) {
  ScratchDir dir("semaphore");
  InFolder in(dir.path());
  // Longer than the new text, so a target overwritten in place without being cut would show a
  // leftover tail.
  writeFile("inform.txt", "old content of an earlier exchange\n");
  std::ostringstream out;
  ModellApplication app(out);
  app.WriteSemaphoreFile("inform.txt", "ready");
  EXPECT_EQ(readFile("inform.txt"), "ready");
  EXPECT_FALSE(fs::exists(kTemporary));
}

// A failure never publishes anything: the target keeps its old content, no temporary file stays.
TEST(WriteSemaphoreFile, Failures_StopWith1003AndLeaveTargetAlone) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    long long fileLimit;  // [bytes], below 0: no limit
    const char* message;
  } cases[] = {
      {"temporary cannot be created",
       [] {
         // A folder of this name cannot be opened as a file, and the file inside keeps a plain
         // remove from clearing it away.
         fs::create_directory(kTemporary);
         writeFile(std::string(kTemporary) + "/keep", "x");
       },
       -1, "error creating the semaphore file Tarnu_Zul_temporary_semaphore.file\n"},
      {"disk full while writing", [] { writeFile(kTemporary, "stale from an earlier run"); }, 4,
       "error writing the semaphore file Tarnu_Zul_temporary_semaphore.file\n"},
      {"target is a folder",
       [] {
         // The target already exists as a file at this point and has to go before a folder can
         // take its name.
         fs::remove("inform.txt");
         fs::create_directory("inform.txt");
         writeFile("inform.txt/keep", "x");
       },
       -1, "error renaming the semaphore file Tarnu_Zul_temporary_semaphore.file to inform.txt\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir("semaphore");
    InFolder in(dir.path());
    writeFile("inform.txt", "old");
    c.arrange();
    std::ostringstream out;
    ModellApplication app(out);
    int code = 0;
    {
      // Set after arrange(), whose stale file is itself longer than 4 bytes, and released at the
      // end of this block, before the checks. The 32 bytes written below exceed the limit; a null
      // pointer means no limit.
      std::unique_ptr<test::FileSizeLimit> limit;
      if (c.fileLimit >= 0) limit = std::make_unique<test::FileSizeLimit>(c.fileLimit);
      code = thrownCode([&] { app.WriteSemaphoreFile("inform.txt", "a content longer than four bytes"); });
    }
    EXPECT_EQ(code, kErrSemaphoreFile);
    EXPECT_NE(out.str().find(c.message), std::string::npos) << out.str();
    // Skipped where the case has turned the target into a folder.
    if (fs::is_regular_file("inform.txt")) {
      EXPECT_EQ(readFile("inform.txt"), "old");
    }
    // Asks for a regular file, not for mere existence, because the first case leaves its own
    // folder under this name.
    EXPECT_FALSE(fs::is_regular_file(kTemporary));
  }
}

}  // namespace
}  // namespace tarnu
