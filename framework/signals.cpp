// SIGINT and SIGFPE handlers and the switches of Ctrl-C handling.
#include "framework/signals.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace tarnu {

namespace {

// Turns SIGINT into a one-time state change for the running program, and SIGFPE into flags, a
// message and the end of the process. Each handler loads the published target pointer once and
// works on that copy; with no targets the state and flags are left alone. All switching of
// dispositions goes through setAction, which does not remember the previous one.
std::atomic<const SignalTargets*> g_targets{nullptr};

// A write may take only part of the text, so the loop goes on from the first unwritten byte.
void writeOut(const char* text) noexcept {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

void setAction(int sig, void (*handler)(int)) noexcept {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void setSignalTargets(const SignalTargets* targets) noexcept { g_targets.store(targets); }

void OnInterrupt(int) {
  setAction(SIGINT, SIG_IGN);
  const SignalTargets* t = g_targets.load();
  if (t == nullptr || t->ctrlCState == nullptr) return;
  // Only 0 becomes 1: a pending 1 or an end-of-run 99 stays as it is and prints nothing.
  int expected = kCtrlCNone;
  if (t->ctrlCState->compare_exchange_strong(expected, kCtrlCPressed))
    writeOut("\nCntr-C pressed! please wait...\n\n");
}

void OnFloatingPointError(int) {
  setAction(SIGFPE, OnFloatingPointError);
  const SignalTargets* t = g_targets.load();
  const bool signalledBefore = t != nullptr && t->unsatFpeFlag != nullptr && t->unsatFpeFlag->load() != 0;
  if (!signalledBefore) {
    if (t != nullptr)
      for (std::atomic<int>* flag : t->fpeFlags)
        if (flag != nullptr) flag->store(1);
    writeOut("floating point error\n");
  }
  // Without floating-point traps this signal comes from an integer division
  // or overflow; returning would repeat the faulting instruction forever.
  writeOut("arithmetic fault (integer division by zero or overflow) cannot be resumed: "
           "program aborted with exit code 136\n");
  // _exit skips exit handlers and stdio flushing, which must not run inside a signal handler.
  _exit(kExitArithmeticSignal);
}

void RestoreDefaultInterruptHandler() noexcept { setAction(SIGINT, SIG_DFL); }
void InstallInterruptHandler() noexcept { setAction(SIGINT, OnInterrupt); }
void IgnoreInterrupt() noexcept { setAction(SIGINT, SIG_IGN); }
void InstallFloatingPointHandler() noexcept { setAction(SIGFPE, OnFloatingPointError); }

}  // namespace tarnu
