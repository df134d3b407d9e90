// A read of the control file whose messages are kept for later.
#include "framework/quiet_read.h"

#include <iostream>
#include <sstream>

#include "framework/errors.h"

namespace tarnu {

namespace {

// Standard output into a buffer of its own while it lives.
class StandardOutputKept {
public:
  explicit StandardOutputKept(std::ostringstream& into) : previous_(std::cout.rdbuf(into.rdbuf())) {}
  ~StandardOutputKept() { std::cout.rdbuf(previous_); }
  StandardOutputKept(const StandardOutputKept&) = delete;
  StandardOutputKept& operator=(const StandardOutputKept&) = delete;

private:
  std::streambuf* previous_;
};

}  // namespace

void QuietRead::report(std::ostream& console) const {
  // The diagnostic block comes before the message that ends a failed read.
  std::cout << standardOutputText;
  std::cout.flush();
  console << consoleText;
  if (code != 0) throwCode(code);
}

QuietRead readQuietly(const std::function<void(std::ostream& console)>& read) {
  QuietRead r;
  std::ostringstream console;
  std::ostringstream standardOutput;
  {
    const StandardOutputKept kept(standardOutput);
    try {
      read(console);
    } catch (...) {
      r.code = currentExceptionCode(console);
    }
  }
  r.consoleText = console.str();
  r.standardOutputText = standardOutput.str();
  return r;
}

}  // namespace tarnu
