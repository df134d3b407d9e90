// Every row of the balance matrix continued: each row's layout, in each of
// its variants, run over two days as a whole and as a user continues it (the
// first day, then the second from that run's state with every read flag at
// 1), at a wet day (7 May, in the wet spell) and a dry one (16 May). Every
// sub-basin's routed discharge and every tracer's routed concentration after
// every step of the continued day are the whole run's, to the bit.
// The dry day's cases are the tests of this file. The wet day's cases run in
// the matrix's test of their row (test_balance_matrix.cpp), after each
// variant's balance: the matrix runs the row from 6 May, so its run, with the
// edits below, is the case's whole run, and the case runs only the first and
// the continued day (expectWetDayContinued).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/balance_matrix_rows.h"
#include "support/balance_harness.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

using namespace balance;
using namespace balance::matrix;

// A row's variant continued at a day of May.
struct ContinuedCase {
  const OptionRow* row;
  Variant variant;
  int day;
  std::string name() const {
    std::string n = std::string(row->scratch).substr(std::string("matrix_").size()) + "_" + variant.name() + "_" +
                    std::to_string(day) + "_may";
    return n;
  }
};

constexpr int kWetDay = 7;
constexpr int kDryDay = 16;

}  // namespace

const std::vector<TextEdit>& balance::matrix::continuedEdits() {
  // The first run writes the ponds, a state grid where the soils hold ponds.
  static const std::vector<TextEdit> edits = {
      {"$out//uz_pond.bin          pond\n0 ", "$out//uz_pond.bin          pond\n3 "}};
  return edits;
}

namespace {

// The row's own layout and edits in the variant, without its days: the
// continued runner sets them. Held to the whole run's bits in every step.
ContinuedRow continuedOf(const OptionRow& row, const Variant& v, int day, const std::string& scratch) {
  ContinuedRow c{scratch.c_str(), day,
                 [&row, v](std::string& control, const test::ScratchDir& dir) { layOut(row, v, control, dir, false); },
                 continuedEdits(),
                 [v](const App& app) {
                   ASSERT_EQ(on(app.groundwater), v.aquifer);
                   ASSERT_EQ(app.unsatZone->timeInterval, v.daily ? 1440.0f : 60.0f);
                   ASSERT_EQ(app.tracerCount, 4);
                 }};
  c.everyStep = 0.0;
  return c;
}

// The cases that depart from the whole run, by name, with the largest
// relative departure of any step (the quantity, sub-basin and step of the
// continued day): each is a fault in what the state keeps. None departs:
// every row in every variant, at both days, gives the whole run's bits.
struct Departure {
  const char* name;
  const char* largest;
};
const std::vector<Departure> kDeparting = {};

bool departs(const ContinuedCase& c) {
  return std::any_of(kDeparting.begin(), kDeparting.end(), [&](const Departure& d) { return c.name() == d.name; });
}

// The cases that depart (or not) on the given days.
std::vector<ContinuedCase> casesThat(bool depart, const std::vector<int>& days) {
  std::vector<ContinuedCase> cases;
  for (const OptionRow* row : kRows)
    for (const Variant& v : row->variants)
      for (const int day : days) {
        const ContinuedCase c{row, v, day};
        if (departs(c) == depart) cases.push_back(c);
      }
  return cases;
}

std::string scratchOf(const ContinuedCase& c) { return "continued_" + c.name(); }

class BasinWaterBalanceContinued : public ::testing::TestWithParam<ContinuedCase> {};

TEST_P(BasinWaterBalanceContinued, EveryStepIsTheWholeRun) {
  const ContinuedCase& c = GetParam();
  const std::string scratch = scratchOf(c);
  expectContinuedRowIsTheWholeRun(continuedOf(*c.row, c.variant, c.day, scratch));
}

std::string caseName(const ::testing::TestParamInfo<ContinuedCase>& info) { return info.param.name(); }

INSTANTIATE_TEST_SUITE_P(MatrixRows, BasinWaterBalanceContinued, ::testing::ValuesIn(casesThat(false, {kDryDay})),
                         caseName);
// The rows that depart, on both days: disabled until what their state leaves out is kept.
INSTANTIATE_TEST_SUITE_P(DISABLED_DepartingMatrixRows, BasinWaterBalanceContinued,
                         ::testing::ValuesIn(casesThat(true, {kWetDay, kDryDay})), caseName);

}  // namespace

void balance::matrix::expectWetDayContinued(const OptionRow& row, const Variant& v, const WholeRun& whole) {
  const ContinuedCase c{&row, v, kWetDay};
  if (departs(c)) {
    std::printf("continued row %s departs: DISABLED_DepartingMatrixRows/BasinWaterBalanceContinued.*/%s\n",
                c.name().c_str(), c.name().c_str());
    return;
  }
  const std::string scratch = scratchOf(c);
  expectContinuedRowIsTheWholeRun(continuedOf(row, v, kWetDay, scratch), &whole);
}

}  // namespace tarnu
