// The ranges of numbers read from the outside, and how a message names them.
#include "framework/value_bounds.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <ostream>

#include "framework/control_value_error.h"
#include "framework/errors.h"

namespace tarnu {

std::string boundText(double v) {
  char text[40];
  for (int digits = 6; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, v);
    if (std::strtod(text, nullptr) == v || !(v == v)) break;
  }
  return text;
}

std::string cellText(float v) {
  char text[40];
  // Nine digits identify any float. The text is read back with strtof because, as a double, it
  // would rarely equal the widened float.
  for (int digits = 6; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(v));
    if (std::strtof(text, nullptr) == v || !(v == v)) break;
  }
  return text;
}

// Widening 0.1f directly gives 0.10000000149..., which a bound of at most 0.1 would refuse.
double asWritten(float v) { return std::strtod(cellText(v).c_str(), nullptr); }

void logDeclaration(const std::string& fields, const Bounds& bounds) {
  static const char* path = std::getenv("TARNU_DECLARATIONS");
  if (path == nullptr || *path == '\0') return;
  static std::mutex lock;
  // Declared before the stream, so the line is flushed and the file closed before another thread
  // may append.
  const std::lock_guard<std::mutex> hold(lock);
  std::ofstream out(path, std::ios::app);
  out << fields << '\t' << boundText(bounds.lowest()) << '\t' << bounds.lowestIncluded() << '\t'
      << boundText(bounds.highest()) << '\t' << bounds.highestIncluded() << '\t' << bounds.whole() << '\n';
}

void requireValueIn(std::ostream& os, const std::string& place, const std::string& key, double value,
                    const Bounds& bounds) {
  if (bounds.admits(value)) return;
  // Keys come with the blanks of their descriptions in the readers.
  const std::size_t first = key.find_first_not_of(" \t\n");
  const std::size_t last = key.find_last_not_of(" \t\n");
  // A key of blanks only has no first character to cut from and is named unchanged.
  const std::string name = first == std::string::npos ? key : key.substr(first, last - first + 1);
  refuseControlAt(os, place, name + " = " + boundText(value) + ": it must be " + bounds.describe());
}

std::string Bounds::describe() const {
  // A whole number's range ends where an int's does, and the message says so.
  double low = low_, high = high_;
  bool lowIncluded = lowIncluded_, highIncluded = highIncluded_;
  // The negated test also catches an open end at minus infinity: whole numbers of at least 1 read
  // "from 1 to 2147483647".
  if (whole_ && !(low > kLeastWhole)) {
    low = kLeastWhole;
    lowIncluded = true;
  }
  if (whole_ && !(high < kMostWhole)) {
    high = kMostWhole;
    highIncluded = true;
  }
  const bool hasLow = std::isfinite(low);
  const bool hasHigh = std::isfinite(high);
  std::string s = whole_ ? "a whole number" : "a number";
  if (!hasLow && !hasHigh) return s;
  if (hasLow && hasHigh && lowIncluded && highIncluded) return s + " from " + boundText(low) + " to " + boundText(high);
  if (hasLow && !hasHigh) return s + (lowIncluded ? " of " + boundText(low) + " or more" : " above " + boundText(low));
  if (!hasLow) return s + (highIncluded ? " of " + boundText(high) + " or less" : " below " + boundText(high));
  // Both ends are finite here and at least one is excluded, as in "a number of at least 0 and
  // below 1".
  return s + (lowIncluded ? " of at least " : " above ") + boundText(low) +
         (highIncluded ? " and at most " : " and below ") + boundText(high);
}

}  // namespace tarnu
