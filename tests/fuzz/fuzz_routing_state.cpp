// Fuzz target of the routing block of the state file, read into a routing
// module of two elements with channels, a sub-basin joined by SUMTRIB, an
// inflow, a reservoir, a tracer and river records.
#include <memory>
#include <vector>

#include "framework/state_file.h"
#include "fuzz_target.h"
#include "routing/routing_module_fixture.h"

namespace {

struct StoredRouting {
  tarnu::test::RoutingModuleBasin basin{{0.2, 0.2, 0.2, 0.2, 0.2}, 100.0, 1};
  std::vector<tarnu::RiverflowRecord> rivers;
  std::unique_ptr<tarnu::abflussmodellklasse> m;

  StoredRouting() {
    using tarnu::test::kRiverValues;
    tarnu::test::RoutingSection s;
    s.descriptions = "TG 2 (AE = 40, AErel = 1) OL 1 " + kRiverValues + "\n" +
                     "TG 5 (AE = 100, AErel = 1) OL 2 " + kRiverValues + " SUMTRIB 3 & 4 " + kRiverValues +
                     " ZL 1 (mode = constant 2.5 , " + kRiverValues.substr(1) +
                     " SP 1 (file = res_1.txt V0 = 30000 C0 = 0)\n";
    s.after = "end of the routing descriptions\n" + tarnu::test::kReservoirRules;
    m = basin.ready(s);
    rivers.resize(static_cast<std::size_t>(basin.N) + 1);
    if (m) m->SetRiverflowTable(rivers.data());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnu;
  static StoredRouting model;
  if (!model.m) return 0;
  const std::string path = fuzz::writeInputFile("routing.ftz", fuzz::inputText(data, size));
  // Mode 1: the block is read (the modes 0, 2 and 4 read nothing).
  fuzz::readOrRefuse([&] { model.m->ReadStorage(path, 1); });
  return 0;
}
