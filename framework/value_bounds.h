// What a number read from the outside may be: a control-file value, a cell of
// a grid, a station value. Each reader states the range where it asks for the
// value, so that the rule stands beside the code it guards; NaN is never inside
// a range, and the infinities only where a bound is left open on purpose.
#pragma once

#include <iosfwd>
#include <limits>
#include <string>

namespace tarnu {

class Bounds {
public:
  // Any finite number.
  static constexpr Bounds any() { return Bounds{}; }

  constexpr Bounds atLeast(double v) const { return lower(v, true); }
  constexpr Bounds above(double v) const { return lower(v, false); }
  constexpr Bounds atMost(double v) const { return upper(v, true); }
  constexpr Bounds below(double v) const { return upper(v, false); }
  constexpr Bounds wholeNumbers() const {
    Bounds b = *this;
    b.whole_ = true;
    return b;
  }
  // The common ranges of the model's quantities.
  static constexpr Bounds share() { return any().atLeast(0.0).atMost(1.0); }
  static constexpr Bounds positive() { return any().above(0.0); }
  static constexpr Bounds nonNegative() { return any().atLeast(0.0); }

  // Whole numbers are those an int holds: every whole-number value of the
  // model is a code, a count or an index that ends up in one.
  static constexpr double kLeastWhole = -2147483648.0;
  static constexpr double kMostWhole = 2147483647.0;

  // False for NaN and the infinities, and for numbers outside the range.
  constexpr bool admits(double v) const {
    if (!(v == v) || v > std::numeric_limits<double>::max() || v < -std::numeric_limits<double>::max()) return false;
    if (lowIncluded_ ? v < low_ : v <= low_) return false;
    if (highIncluded_ ? v > high_ : v >= high_) return false;
    if (!whole_) return true;
    // Inside the int range the conversion is defined and exact for a whole number.
    return v >= kLeastWhole && v <= kMostWhole && static_cast<double>(static_cast<long long>(v)) == v;
  }

  // The intersection of two ranges (two readers of one grid): each rule holds.
  constexpr Bounds both(const Bounds& o) const {
    Bounds b = *this;
    if (o.low_ > b.low_ || (o.low_ == b.low_ && !o.lowIncluded_)) {
      b.low_ = o.low_;
      b.lowIncluded_ = o.lowIncluded_;
    }
    if (o.high_ < b.high_ || (o.high_ == b.high_ && !o.highIncluded_)) {
      b.high_ = o.high_;
      b.highIncluded_ = o.highIncluded_;
    }
    b.whole_ = b.whole_ || o.whole_;
    return b;
  }

  // "a number of 0 or more", "a whole number from 1 to 4", "a number above 0 and at most 1".
  std::string describe() const;

  constexpr bool operator==(const Bounds&) const = default;

  constexpr double lowest() const { return low_; }
  constexpr double highest() const { return high_; }
  constexpr bool lowestIncluded() const { return lowIncluded_; }
  constexpr bool highestIncluded() const { return highIncluded_; }
  constexpr bool whole() const { return whole_; }

private:
  constexpr Bounds lower(double v, bool included) const {
    Bounds b = *this;
    b.low_ = v;
    b.lowIncluded_ = included;
    return b;
  }
  constexpr Bounds upper(double v, bool included) const {
    Bounds b = *this;
    b.high_ = v;
    b.highIncluded_ = included;
    return b;
  }

  double low_ = -std::numeric_limits<double>::infinity();
  double high_ = std::numeric_limits<double>::infinity();
  bool lowIncluded_ = true;
  bool highIncluded_ = true;
  bool whole_ = false;
};

// A value read from the control file, at `place` ("basin.$$$, [snow_model]"),
// under `key`, must lie in `bounds`; anything else stops with the control-file
// error 17 and a message that names the place, the key and the value.
void requireValueIn(std::ostream& os, const std::string& place, const std::string& key, double value,
                    const Bounds& bounds);

// A float as it was written: the double of its shortest text, so that a bound
// such as 0.1 admits the 0.1 a user wrote, and a message shows it so.
double asWritten(float v);

// With TARNU_DECLARATIONS naming a file (the tests set it), every declaration
// of a grid or a control-file value is added to it as a line of tab-separated
// fields, so that a test can walk every name any module asks for: `fields`
// first, then the range as lowest, included (0/1), highest, included, whole.
void logDeclaration(const std::string& fields, const Bounds& bounds);

// The shortest text that reads back as the same double (boundText) or float (cellText).
std::string boundText(double v);
std::string cellText(float v);

}  // namespace tarnu
