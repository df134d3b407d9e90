// Process-wide Ctrl-C and floating-point-error handling.
//
// The handlers reach the running simulation only through the targets that
// main() publishes after each construction: the application's Ctrl-C state
// and the floating-point flags of its modules. They touch nothing but those
// lock-free atomics and write(2). Readers and writers of files switch Ctrl-C
// off while they work with an InterruptGuard, which afterwards either
// restores the default action or installs the handler again.
#pragma once

#include <array>
#include <atomic>

namespace tarnu {

static_assert(std::atomic<int>::is_always_lock_free, "signal handlers need lock-free flags");

// Ctrl-C state of an application: 0 nothing, 1 pressed and not yet answered,
// 99 the run ends after the current step.
inline constexpr int kCtrlCNone = 0;
inline constexpr int kCtrlCPressed = 1;
inline constexpr int kCtrlCEndRun = 99;

// Exit status after an arithmetic signal: such a fault cannot be resumed.
inline constexpr int kExitArithmeticSignal = 136;

struct SignalTargets {
  std::atomic<int>* ctrlCState = nullptr;
  // The unsaturated zone's flag decides whether the error was signalled before.
  std::atomic<int>* unsatFpeFlag = nullptr;
  // In flagging order: radiation correction, evapotranspiration, snow,
  // interception, unsaturated zone, irrigation, groundwater, routing.
  std::array<std::atomic<int>*, 8> fpeFlags{};
};

// Publishes the targets (nullptr: none, the handlers then touch nothing).
// The object must stay alive until it is replaced or withdrawn.
void setSignalTargets(const SignalTargets* targets) noexcept;

void OnInterrupt(int signalNumber);
void OnFloatingPointError(int signalNumber);
void RestoreDefaultInterruptHandler() noexcept;
void InstallInterruptHandler() noexcept;
void IgnoreInterrupt() noexcept;
void InstallFloatingPointHandler() noexcept;

// Ctrl-C is ignored for the guard's lifetime; afterwards the default action
// comes back (readers, header writers) or the handler is installed again
// (grid and buffered-row writers).
class InterruptGuard {
public:
  enum class After { RestoreDefault, InstallHandler };
  explicit InterruptGuard(After after) noexcept : after_(after) { IgnoreInterrupt(); }
  ~InterruptGuard() {
    if (after_ == After::RestoreDefault)
      RestoreDefaultInterruptHandler();
    else
      InstallInterruptHandler();
  }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
  After after_;
};

}  // namespace tarnu
