// Ctrl-C and floating-point handlers, interrupt guards and error transport out of parallel regions.
#include <gtest/gtest.h>
#include <omp.h>

#include <csignal>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "framework/errors.h"
#include "framework/signals.h"

namespace tarnu {
namespace {

// Raises real signals in the test process and checks how presses, faults and exceptions become
// states, messages and exit codes. The interrupt tests read back the installed disposition with
// sigaction and end by calling RestoreDefaultInterruptHandler, because the disposition is shared
// by the whole process. The floating-point test runs in a child process, since its handler ends
// the process. The last tests check that exceptions are turned into integer codes at a parallel
// region or a construction boundary.
void (*currentSigint())(int) {
  struct sigaction sa {};
  sigaction(SIGINT, nullptr, &sa);
  return sa.sa_handler;
}

TEST(Interrupt, TwoPressesGiveOneMessageAndStateOne) {
  std::atomic<int> state{kCtrlCNone};
  SignalTargets targets;
  targets.ctrlCState = &state;
  setSignalTargets(&targets);
  InstallInterruptHandler();
  ::testing::internal::CaptureStdout();
  // raise returns only after the handler has run, so the state and the captured text can be
  // checked without waiting.
  std::raise(SIGINT);
  std::raise(SIGINT);  // ignored until the handler is installed again
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(state.load(), kCtrlCPressed);
  EXPECT_EQ(printed, "\nCntr-C pressed! please wait...\n\n");
  EXPECT_EQ(currentSigint(), SIG_IGN);

  // Installed again while the press is unanswered: a further press changes nothing.
  InstallInterruptHandler();
  ::testing::internal::CaptureStdout();
  std::raise(SIGINT);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(state.load(), kCtrlCPressed);

  // After menu option 1 the state stays 99.
  state.store(kCtrlCEndRun);
  InstallInterruptHandler();
  std::raise(SIGINT);
  EXPECT_EQ(state.load(), kCtrlCEndRun);

  // The registered targets are locals of this test, so they must be detached before it returns.
  setSignalTargets(nullptr);
  InstallInterruptHandler();
  std::raise(SIGINT);  // no application: touches nothing
  RestoreDefaultInterruptHandler();
}

TEST(Interrupt, GuardsIgnoreWhileWorkingThenRestoreOrReinstall) {
  InstallInterruptHandler();
  {
    // The guard applies its After choice when destroyed, so the inner scope must close before the
    // result is checked.
    InterruptGuard g(InterruptGuard::After::RestoreDefault);
    EXPECT_EQ(currentSigint(), SIG_IGN);
  }
  EXPECT_EQ(currentSigint(), SIG_DFL);
  {
    InterruptGuard g(InterruptGuard::After::InstallHandler);
    EXPECT_EQ(currentSigint(), SIG_IGN);
  }
  EXPECT_EQ(currentSigint(), &OnInterrupt);
  RestoreDefaultInterruptHandler();
}

void raiseFpe(bool signalledBefore) {
  static std::atomic<int> flags[8];
  static SignalTargets targets;
  // unsatFpeFlag and fpeFlags[4] share one flag; presetting it to 1 is what suppresses the first
  // message in the second death test.
  targets.unsatFpeFlag = &flags[4];
  for (int i = 0; i < 8; ++i) targets.fpeFlags[static_cast<std::size_t>(i)] = &flags[i];
  flags[4].store(signalledBefore ? 1 : 0);
  setSignalTargets(&targets);
  InstallFloatingPointHandler();
  ::dup2(STDERR_FILENO, STDOUT_FILENO);  // the handler writes to standard output
  std::raise(SIGFPE);
}

// Returning from the handler would re-run a faulting integer division forever:
// the process reports and ends instead.
TEST(FloatingPointSignalDeathTest, ReportsOnceAndEndsTheProcess) {
  // EXPECT_EXIT matches the child's standard error, hence the redirection in raiseFpe.
  EXPECT_EXIT(raiseFpe(false), ::testing::ExitedWithCode(kExitArithmeticSignal),
              "^floating point error\narithmetic fault");
  EXPECT_EXIT(raiseFpe(true), ::testing::ExitedWithCode(kExitArithmeticSignal), "^arithmetic fault");
}

TEST(ParallelErrorTrap, FirstCodeLeavesTheRegionAndIsRethrown) {
  std::ostringstream out;
  ParallelErrorTrap trap(out);
  int done = 0;
#pragma omp parallel for schedule(static) num_threads(4) reduction(+ : done)
  for (int i = 0; i < 64; ++i)
    trap.run([&] {
      // An exception may not leave an OpenMP region, so run has to catch it inside the iteration.
      if (i == 10) throwCode(52);
      ++done;
    });
  EXPECT_TRUE(trap.failed());
  EXPECT_EQ(trap.code(), 52);
  // Iteration 10 throws before its increment, so done is at most 63 even if the other iterations
  // all run.
  EXPECT_LT(done, 64);
  try {
    trap.rethrowIfFailed();
    ADD_FAILURE();
  } catch (const ModelError& e) {
    EXPECT_EQ(e.code(), 52);
  }
}

TEST(ErrorBoundary, ExceptionsBecomeCodes) {
  std::ostringstream out;
  EXPECT_EQ(guardConstruction(out, [] {}), 0);
  EXPECT_EQ(guardConstruction(out, [] { throwCode(17); }), 17);
  // An exception without a code of its own gives 103 silently, whereas bad_alloc gives 1 and
  // prints a message.
  EXPECT_EQ(guardConstruction(out, [] { throw std::runtime_error("x"); }), 103);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(guardConstruction(out, [] { throw std::bad_alloc(); }), 1);
  EXPECT_FALSE(out.str().empty());
  int err = -1;
  guardConstruction(err, out, [] { throwCode(63); });
  EXPECT_EQ(err, 63);

  ParallelErrorTrap trap(out);
  trap.run([] { throw std::runtime_error("y"); });
  EXPECT_EQ(trap.code(), 103);
}

}  // namespace
}  // namespace tarnu
