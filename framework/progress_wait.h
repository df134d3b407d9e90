// Threads that share the rows of a pipeline wait on each other's progress
// counters: a waiting thread spins a little, then sleeps until the counter moves.
#pragma once

#include <atomic>

namespace tarnu {

// Pause spins before a waiting thread sleeps [-]: about a row of a pass, which
// a neighbour that keeps pace finishes within.
inline constexpr int kProgressSpinsBeforeSleep = 500;

// Waits until the counter holds at least target.
inline void waitForProgress(const std::atomic<int>& counter, int target) {
  for (int spins = 0; spins < kProgressSpinsBeforeSleep; ++spins) {
    if (counter.load(std::memory_order_acquire) >= target) return;
#if defined(__x86_64__)
    __builtin_ia32_pause();
#endif
  }
  for (int v = counter.load(std::memory_order_acquire); v < target; v = counter.load(std::memory_order_acquire))
    counter.wait(v, std::memory_order_acquire);
}

// Sets the counter to value once what it counts is written; waking those that
// wait on it only when others may (a counter no other thread reads needs no wake).
inline void publishProgress(std::atomic<int>& counter, int value, bool othersWait) {
  counter.store(value, std::memory_order_release);
  if (othersWait) counter.notify_all();
}

}  // namespace tarnu
