// Groundwater flow: the plan of a layer's sweep (its coefficients, fixed
// within a step) and the tiles of the raster that the sweeps run on as a
// pipeline of row bands, with the counters the threads of the pipeline share.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarnu {

// The coefficients of one layer's sweep, fixed within a step: for cell k of the
// sweep order, its padded index, its kind, the constant part of the numerator
// [m3/s] and 1/denominator [s/m2]. The neighbour weights (θ·C [m2/s]) are those
// of the faces, one value per face that both its cells take, kept padded like
// the heads: a cell's eastern and southern face at its own index, its western
// and northern one at its neighbours'. The sweeps on many threads are bound by
// what they read per cell: a byte for the kind, and the weights once per face,
// as float where every weight of the plan is a float's value (as on cells of
// one size with the implicit time weight: the transmissivities are float).
struct GwSweepPlan {
  enum : std::uint8_t {
    kFixed = 1,     // the cell takes rhs as its head (a fixed head, or one without an equation)
    kConfined = 2,  // its start head is at or above its layer's top: its change weighs less in the test
    kCurve = 4,     // its head solves its equation on its storage curve (curveCells[invDenominator])
  };
  std::vector<std::int32_t> index;
  std::vector<std::uint8_t> kind;
  // Padded [m2/s]; 0 at the padding and outside the model. Once the layer's
  // balance has read them, its tracers' transport keeps the faces' volumes of
  // the step here [m3] (the plan then holds no layer).
  std::vector<double> faceE, faceS;
  std::vector<float> faceE32, faceS32;
  bool faces32 = false;  // every weight of faceE and faceS is that of faceE32 and faceS32
  std::vector<double> rhs, invDenominator;
  bool isFixed(std::size_t k) const { return (kind[k] & kFixed) != 0; }
  bool isCurve(std::size_t k) const { return (kind[k] & kCurve) != 0; }
  // The storage coefficient the cell's equation holds [-]: the one of its start
  // head (a cell solved on its curve takes each part's own).
  std::vector<double> storage;
  // Cells whose head crosses a kink of their curve (their layer's top or
  // bottom) or meets its dry part: each sweep solves their equation
  // theta C h + a (W(h) - W(hs)) = rhs + neighbour terms on the curve itself,
  // each part of the change at its own coefficient. Their rhs holds the part
  // of the numerator without storage, their invDenominator the slot here.
  struct CurveCell {
    double bottom, top, free, confined;  // the curve [m], [-]
    double coupling, a, hs;              // [m2/s], area over the step [m2/s], start head [m]
    std::int32_t entry;                  // plan entry
  };
  std::vector<CurveCell> curveCells;
  std::vector<std::vector<CurveCell>> curveCellsOfRow;  // rows 0..nrows, while they are found
  // The cells of row r in tile column j are entries tileBegin[r·(J+1) + j] up to
  // tileBegin[r·(J+1) + j + 1] (J tile columns; rows 1..nrows).
  std::vector<std::int32_t> tileBegin;
  // With the adaptive factor: the factors of those cells in the latest sweep,
  // added in their order, at r·(J+1) + j [-].
  std::vector<double> factorSum;
  int count = 0;
  // n plan entries, heads padded to paddedSize.
  void reserve(std::size_t n, std::size_t paddedSize);
};

// Tiles of the raster for sweeps in parallel: bands of rows, each cut into
// tile columns. A cell's update reads the northern and western neighbours of
// this sweep and the southern and eastern ones of the last. Run as a pipeline,
// a band sweeping its tile column j only once the band above has swept its j
// in this sweep and the band below its j in the sweep before, every cell sees
// the heads the lexicographic sweep gives it: the same bits, also while the
// next sweep starts before the last band of this one is done.
struct GwSweepTiles {
  int tileRows = 0, tileColumns = 0;       // the sizes they were laid out with [cells]
  int rows = 0, columns = 0;               // bands down, tile columns across
  std::vector<int> rowStart, columnStart;  // first row and column of each; one past the last at the end
  std::vector<int> planRowStart;           // rows 1..nrows+1: the plan entry of each row's first model cell
  // Rows 1..nrows: what the latest per-row count or sum found in each row, in the
  // order of its cells; the rows are then added in order.
  std::vector<int> countInRow;
  std::vector<double> sumInRow, largestInRow;
  std::vector<double> largest;             // each band's largest weighted change of its latest sweep [m]
  // Counters the threads of one layer's sweeps share; they count on (and wrap)
  // over the sweeps of the layer. 68 bytes apart, so that no two share a cache
  // line and neighbouring bands fall in different buckets of the standard
  // library's table of waiters (it takes the address in 4-byte units modulo
  // 16): a counter told of a change then makes no system call while only
  // another band's waiter sleeps.
  struct Counter {
    std::atomic<std::uint32_t> value{0};
    char apart[64] = {};
  };
  struct Shared {
    std::atomic<std::int64_t> nextTicket{0};  // sweep · bands + band of the next band to take
    Counter decided;                          // sweeps that may start: told to go on, or tested
    std::atomic<int> over{0};                 // 1 once the test has ended the sweeps
    int sweeps = 0;                           // of the solve, and the largest change of its last one [m]
    double lastError = 0.0;
  };
  std::unique_ptr<Counter[]> progress;  // per band: tile columns swept, over all sweeps
  std::unique_ptr<Shared> shared;
};

}  // namespace tarnu
