// Fuzz target of the unsaturated zone's block of the state file, read into a
// module of two sub-basins with flow-travel-time zones.
#include <memory>

#include "framework/state_file.h"
#include "fuzz_target.h"
#include "soil/unsat_fixture.h"

namespace {

// Sub-basin 1 with three travel-time zones, sub-basin 2 with one.
struct StoredUnsat {
  tarnu::test::UnsatBasin b{{{1, 1, 2}, {1, 1, 2}}};
  std::unique_ptr<tarnu::unsatzonmodellklasse> m;

  StoredUnsat() {
    using namespace tarnu;
    FloatMatrix& g = b.add("flow_times", test::kNoData);
    const float minutes[2][3] = {{3600.0f, 3601.0f, 100.0f}, {7200.0f, 10000.0f, 3600.0f}};
    for (int r = 1; r <= 2; ++r)
      for (int c = 1; c <= 3; ++c) g[r][c] = minutes[r - 1][c - 1];
    m = b.build(test::unsatSection(test::UnsatOptions{}, "1 2", "2 2\n1 1\n0.1 0.1\n4 4\n0.5 0.5\n0.1 0.1\n"));
    if (b.err != 0) {
      m.reset();
      return;
    }
    test::InFolder here(b.dir.path());
    m->InitFlowTravelTimes();
    m->QDd = DischargeTable::allocate(b.out, 0, 2, "");
    m->QIi = DischargeTable::allocate(b.out, 0, 2, "");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnu;
  static StoredUnsat model;
  if (!model.m) return 0;
  test::writeFile(model.b.dir.file("storage.ftz"), fuzz::inputText(data, size));
  test::InFolder here(model.b.dir.path());
  fuzz::readOrRefuse([&] { model.m->ReadStorage(); });
  return 0;
}
