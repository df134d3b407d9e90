// The routing module's part of the state file: the file is started anew at the
// end of a run with the routing block, which a later run reads back.
#include <cstdio>
#include <ostream>

#include "framework/errors.h"
#include "framework/state_file.h"
#include "routing/abfluss.h"

namespace tarnu {

namespace {

// The name written when the unsaturated zone gives none.
constexpr const char* kDefaultStateFile = "storage.ftz";

}  // namespace

void abflussmodellklasse::ReadStorage(const std::string& name, int mode) {
  if (!active) return;
  storageFileName = name.substr(0, kStateFileLineLength);
  if (storageFileName.empty() || mode == 0 || mode == 2 || mode == 4) return;
  std::ostream& os = console();
  StateFile f = openStateFileForReading(os, storageFileName);
  if (!seekStateSection(f.get(), "routing_model")) {
    os << "error locking for the section " << "routing_model" << " in " << storageFileName << "\n";
    throwCode(kErrStateFileContent);
  }
  for (std::size_t e = 1; e < elements.size(); ++e) elements[e]->ReadRoutingState(f.get(), storageFileName);
}

void abflussmodellklasse::WriteStorage() {
  std::ostream& os = console();
  const bool named = !storageFileName.empty();
  const bool target = !stateFileTarget.empty();
  stateBlockLost = true;
  std::FILE* f = target ? std::fopen(stateFileTarget.c_str(), "a")
                        : std::fopen(named ? storageFileName.c_str() : kDefaultStateFile, "wt");
  if (f == nullptr) {
    if (named)
      os << "couldn\xb4t open file \"" << storageFileName
         << "\" \n(model version doesn\xb4t support this feature or write access error)\n";
    else
      os << "couldn\xb4t open file \"storage.ftz\" \n(no filename was given or model version \ndoesn\xb4t support "
            "this feature or the current user has no write access)\n";
    return;
  }
  std::fputs("[routing_model]\n", f);
  for (std::size_t e = 1; e < elements.size(); ++e) elements[e]->WriteRoutingState(f);
  std::fputs("\n", f);
  const bool failed = std::ferror(f) != 0;
  if (std::fclose(f) != 0 || failed)
    os << "error writing the state file " << (target ? stateFileTarget : named ? storageFileName : kDefaultStateFile)
       << "\n";
  else
    stateBlockLost = false;
}

void abflussmodellklasse::ReportStorageMismatch(const std::string& label, double current, double stored) {
  reportStateMismatch(console(), label, current, stored);
}

}  // namespace tarnu
