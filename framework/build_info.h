// The line every component prints when it is built: source name and build time.
#pragma once

#include <string>

namespace tarnu {

// "file <source>, compiled at <date>, <time>\n"
std::string buildLine(const char* sourceName);

}  // namespace tarnu
