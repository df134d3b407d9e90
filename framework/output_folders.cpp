// The process-wide reference to the output-folder claims of the current run.
#include "framework/output_folders.h"

#include <atomic>

namespace tarnu {

namespace {
std::atomic<OutputFolderClaims*> current{nullptr};
}  // namespace

OutputFolderClaims::~OutputFolderClaims() {
  OutputFolderClaims* self = this;
  current.compare_exchange_strong(self, nullptr);
}

void setOutputFolderClaims(OutputFolderClaims* claims) { current.store(claims); }

OutputFolderClaims* outputFolderClaims() { return current.load(); }

void claimOutputFolder(const std::string& filePath, std::ostream& out) {
  if (OutputFolderClaims* claims = current.load()) claims->claim(filePath, out);
}

}  // namespace tarnu
