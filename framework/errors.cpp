// Mapping of exceptions to the system's integer error codes.
#include "framework/errors.h"

#include <cerrno>
#include <cstring>
#include <ostream>

namespace tarnu {

// Turns a failure into what the caller reports: errno into a line of text, copied first so later
// calls cannot change it, and the exception in flight into an integer code.
std::string openFailureReason() {
  const int why = errno;
  if (why == 0) return "reason: unknown\n";
  return std::string("reason: ") + std::strerror(why) + "\n";
}

int currentExceptionCode(std::ostream& out) noexcept {
  try {
    throw;
  } catch (const ModelError& e) {
    return e.code();
  } catch (const std::bad_alloc&) {
    // Writing may throw again, and an exception leaving this noexcept function would end the
    // program.
    try {
      out << "memory allocation error: out of memory\n";
      out.flush();
    } catch (...) {
    }
    return kErrAllocation;
  } catch (...) {
    return kErrOtherException;
  }
}

}  // namespace tarnu
