// The settings object reading one of its tables from an input that stands in
// for the control-file copy: the table readers take the open copy, so the
// section header is put before the input and the copy is a stream over memory.
#pragma once

#include <string>

#include "control/defltuzr.h"
#include "framework/gridpool.h"
#include "fuzz_target.h"

namespace tarnu::fuzz {

// Runs read(settings) on "head" + input as the control-file copy.
template <class Read>
void readSettingsTable(const std::string& head, const std::uint8_t* data, std::size_t size, Read&& read) {
  static GridPool pool;
  std::string text = head + inputText(data, size);
  int err = 0;
  defaultini settings(err, sink(), "fuzz.cntrl", 2, &pool);
  settings.controlFile = memoryFile(text);  // closed by the settings object
  if (settings.controlFile == nullptr) return;
  readOrRefuse([&] { read(settings); });
}

}  // namespace tarnu::fuzz
