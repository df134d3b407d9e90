// Error codes: every failure prints its message, then throws its integer code.
//
// One exception type carries the code from where the error is met to the
// boundary that turns it into a result: a constructor's error out-parameter,
// the application's catch blocks and, last, the process exit code in main().
// OpenMP forbids an exception to leave a parallel region, so parallel bodies
// run through ParallelErrorTrap, which keeps the first code and rethrows it
// on the calling thread once the region has ended.
#pragma once

#include <atomic>
#include <exception>
#include <iosfwd>
#include <new>
#include <string>

namespace tarnu {

// Codes met in many places.
inline constexpr int kErrAllocation = 1;
inline constexpr int kErrUsage = 2;
inline constexpr int kErrClose = 11;
inline constexpr int kErrPoolFull = 12;
inline constexpr int kErrControlFile = 17;
inline constexpr int kErrOpen = 28;
inline constexpr int kErrGridMissing = 33;
inline constexpr int kErrOtherException = 103;

class ModelError : public std::exception {
public:
  explicit ModelError(int code) noexcept : code_(code) {}
  int code() const noexcept { return code_; }
  const char* what() const noexcept override { return "tarnu::ModelError"; }

private:
  int code_;
};

// Why the last open of a file failed, as the system says it (errno), as a
// line of its own: "reason: <text>\n". Take it right after the failed open,
// before anything else can change errno.
std::string openFailureReason();

// The message has been printed already: this only carries the code.
[[noreturn]] inline void throwCode(int code) { throw ModelError(code); }

// Maps the exception in flight to a code: a ModelError keeps its own, an
// allocation failure prints its message to `out` and is 1, anything else 103.
// Call only from inside a catch block.
int currentExceptionCode(std::ostream& out) noexcept;

// Constructor boundary: runs `body`; returns 0, or the code of what it threw.
template <class Body>
int guardConstruction(std::ostream& out, Body&& body) noexcept {
  try {
    body();
    return 0;
  } catch (...) {
    return currentExceptionCode(out);
  }
}

// Same, for constructors that report through an error out-parameter.
template <class Body>
void guardConstruction(int& err, std::ostream& out, Body&& body) noexcept {
  err = guardConstruction(out, static_cast<Body&&>(body));
}

// Carries an error out of an OpenMP parallel region. Each thread runs its
// work through run(); the first code recorded wins and later work of the
// region is skipped. After the region, rethrowIfFailed() on the caller.
class ParallelErrorTrap {
public:
  explicit ParallelErrorTrap(std::ostream& out) : out_(out) {}

  template <class Work>
  void run(Work&& work) noexcept {
    if (failed()) return;
    try {
      work();
    } catch (...) {
      record(currentExceptionCode(out_));
    }
  }

  bool failed() const noexcept { return code_.load(std::memory_order_relaxed) != 0; }
  int code() const noexcept { return code_.load(std::memory_order_relaxed); }
  void rethrowIfFailed() const {
    if (int c = code()) throwCode(c);
  }

private:
  void record(int c) noexcept {
    int expected = 0;
    code_.compare_exchange_strong(expected, c == 0 ? kErrOtherException : c);
  }

  std::ostream& out_;
  std::atomic<int> code_{0};
};

}  // namespace tarnu
