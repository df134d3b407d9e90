// Waits for the external program's synchronisation file and announces results with a semaphore file.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "app/modapuzr.h"
#include "framework/errors.h"

namespace tarnu {

// The pause keeps its processor-clock unit but sleeps: the partner program
// needs the processor while we wait for it.
void ModellApplication::Delay(std::clock_t units) {
  if (units <= 0) return;
  const auto micros = static_cast<long long>(static_cast<double>(units) * 1.0e6 / CLOCKS_PER_SEC);
  std::this_thread::sleep_for(std::chrono::microseconds(micros));
}

int ModellApplication::WaitForFile(const std::string& path, std::clock_t pause) {
  std::ostream& os = console();
  try {
    os << "waiting for external synchronisation file " << path << "...";
    os.flush();
    for (;;) {
      if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        os << "found it! \n";
        return 1;
      }
      if (ctrlCState.load() == kCtrlCPressed) {
        ctrlCState.store(kCtrlCNone);
        os << "\n\nCtrl-C pressed while waiting for " << path
           << "\nCancel the model? \n0 = no (continue)\n2 = cancel now without saving buffers!\n\n"
              "choose one of the above options: ";
        os.flush();
        if (readMenuAnswer() == 2) exitProcess(kExitCancelNow);
        InstallInterruptHandler();
      }
      Delay(pause);
      InstallInterruptHandler();
    }
  } catch (...) {
    const int code = currentExceptionCode(os);
    os << "Exception in Modellapplication::WaitForFile() caught!\n";
    throwCode(code);
  }
}

// Only a complete temporary file is published: a failed open, write or close
// removes it and stops the run, so the partner never reads a stale or short one.
void ModellApplication::WriteSemaphoreFile(const std::string& target, const std::string& content) {
  static const char* const kTemporary = "Tarnu_Zul_temporary_semaphore.file";
  std::ostream& os = console();
  std::FILE* f = std::fopen(kTemporary, "wt");
  if (f == nullptr) {
    const std::string reason = openFailureReason();
    os << "error creating the semaphore file " << kTemporary << "\n" << reason;
    std::remove(kTemporary);
    throwCode(kErrSemaphoreFile);
  }
  const bool written = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    os << "error writing the semaphore file " << kTemporary << "\n";
    std::remove(kTemporary);
    throwCode(kErrSemaphoreFile);
  }
  if (std::rename(kTemporary, target.c_str()) != 0) {
    const std::string reason = openFailureReason();
    os << "error renaming the semaphore file " << kTemporary << " to " << target << "\n" << reason;
    std::remove(kTemporary);
    throwCode(kErrSemaphoreFile);
  }
}

}  // namespace tarnu
