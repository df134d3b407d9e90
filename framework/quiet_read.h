// A read of the control file whose messages are kept, to be printed later
// where the component that owns the lines reports them.
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace tarnu {

struct QuietRead {
  int code = 0;                    // the code the read threw; 0 when it did not
  std::string consoleText;         // what it printed on the console it was given
  std::string standardOutputText;  // and on standard output (the readers' diagnostic block)
  // Prints both texts as they were printed; throws the code when there is one.
  void report(std::ostream& console) const;
};

// Runs `read` with a console of its own and standard output kept; never throws a code.
QuietRead readQuietly(const std::function<void(std::ostream& console)>& read);

}  // namespace tarnu
