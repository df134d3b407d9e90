// Build date and time of this program, in the compiler's "Mmm dd yyyy" and "hh:mm:ss" forms.
#include "framework/build_info.h"

namespace tarnu {

std::string buildLine(const char* sourceName) {
  return std::string("file ") + sourceName + ", compiled at " + __DATE__ + ", " + __TIME__ + "\n";
}

}  // namespace tarnu
