// What a grid that a module reads cell by cell must hold inside the model
// area, declared by the module where it asks for the grid: values everywhere,
// or what no-data means there ("no glacier", "no fixed head"), and the range
// of a value. The pool keeps each grid's declarations and checks the grid
// against them whenever it is read: at set-up, when a periodic grid comes
// again, and from a state.
#pragma once

#include <iosfwd>
#include <string>

#include "framework/memory_handling.h"
#include "framework/value_bounds.h"

namespace tarnu {

// A no-data cell left inside the model area after the grid's fill code acted.
inline constexpr int kErrNodataCell = 25;
// A cell value outside the range its grid declares (the aquifer's code of old).
inline constexpr int kErrGridValue = 10;

class Holds {
public:
  // Every model cell needs a number.
  static Holds values() { return Holds{}; }
  // No data is a value of its own: `meaning` says what it stands for.
  static Holds nodataMeans(const std::string& meaning) {
    Holds h;
    h.nodataMeaning_ = meaning;
    return h;
  }

  Holds atLeast(double v) const { return with(bounds_.atLeast(v)); }
  Holds above(double v) const { return with(bounds_.above(v)); }
  Holds atMost(double v) const { return with(bounds_.atMost(v)); }
  Holds below(double v) const { return with(bounds_.below(v)); }
  Holds wholeNumbers() const { return with(bounds_.wholeNumbers()); }
  Holds within(const Bounds& b) const { return with(bounds_.both(b)); }

  bool operator==(const Holds&) const = default;

  bool nodataAllowed() const { return !nodataMeaning_.empty(); }
  const std::string& nodataMeaning() const { return nodataMeaning_; }
  const Bounds& bounds() const { return bounds_; }

  // Both declarations at once (two modules reading one grid): no-data is
  // allowed only where both allow it, and a value keeps both ranges.
  Holds both(const Holds& o) const {
    Holds h = with(bounds_.both(o.bounds_));
    if (!o.nodataAllowed()) h.nodataMeaning_.clear();
    return h;
  }

private:
  Holds with(const Bounds& b) const {
    Holds h = *this;
    h.bounds_ = b;
    return h;
  }
  std::string nodataMeaning_;
  Bounds bounds_ = Bounds::any();
};

// Checks every model cell (zone not no-data) of `grid`: a no-data cell where
// `holds` refuses it stops with kErrNodataCell, a value outside its range
// with kErrGridValue; the message names the grid, its file, the cell and when
// it was read ("at set-up", "read again for 2.5.2014 1 h", "from the state").
// A grid read in another unit than its rule's (a meteorological grid with its
// scaling factor) is checked as `scale` times the value read.
void checkGridCells(std::ostream& os, const std::string& poolName, const std::string& fileName,
                    const FloatMatrix& grid, const FloatMatrix& zones, int nrows, int ncols, float nodata,
                    const Holds& holds, const std::string& when, float scale = 1.0f);

// What the grid of a meteorological variable holds, by the variable's name
// ("temperature" [degC] from -100 to 100, "precipitation" [mm/step] 0 or
// more, ...): a value in every model cell, in the range of its quantity; a
// name of no known quantity only needs a value.
Holds meteorologicalGridHolds(const std::string& name);

}  // namespace tarnu
