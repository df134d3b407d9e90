// Fuzz target of one routing description of "[routing_model]" built into its routing element.
#include <memory>

#include "fuzz_target.h"
#include "routing/routing_description.h"
#include "routing/routing_elements.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnu;
  // The element writes its channel tables, reservoir and abstraction files into the current folder.
  fuzz::enterWorkFolder();
  std::string text = fuzz::inputText(data, size);
  fuzz::keepNamesLocal(text);
  // The first line is the description; the whole input is the control file in
  // which reservoirs and abstractions find their rule tables.
  const std::string description = text.substr(0, text.find('\n'));
  test::RoutingBasin basin(30, 300.0f);
  RoutingDescriptionSettings s = test::descriptionSettings();
  s.controlFile = fuzz::memoryFile(text);
  if (s.controlFile == nullptr) return 0;
  fuzz::readOrRefuse([&] { std::unique_ptr<routingclass> element = buildRoutingElement(description, basin.context(0), s); });
  std::fclose(s.controlFile);
  return 0;
}
