// Messages of control-file values that the run cannot take.
#include "framework/control_value_error.h"

#include <ostream>

#include "framework/errors.h"

namespace tarnu {

// The three functions form a chain: each joins its parts into one longer string and passes it on,
// so the layout of the message and the throw exist only in this one, and none of them returns to
// its caller.
void refuseControlAt(std::ostream& out, const std::string& place, const std::string& problem) {
  out << "\nerror in control file " << place << ": " << problem << "\n";
  throwCode(kErrControlFile);
}

void refuseControlEntry(std::ostream& out, const std::string& file, const std::string& where,
                        const std::string& problem) {
  refuseControlAt(out, file + ", " + where, problem);
}

void refuseControlValue(std::ostream& out, const std::string& file, const std::string& where, const std::string& key,
                        const std::string& value, const std::string& rule) {
  // The value arrives as text, so the message shows it as the caller passed it, with no number
  // formatting in between.
  refuseControlEntry(out, file, where, key + " = " + value + ": it must be " + rule);
}

}  // namespace tarnu
