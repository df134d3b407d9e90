// Waits for the external program's synchronisation file and announces results with a semaphore file.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "app/modapuzr.h"
#include "framework/errors.h"

namespace tarnu {

void ModellApplication::Delay(std::clock_t units) {
  const std::clock_t start = std::clock();
  while (std::clock() - start < units) {
  }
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

void ModellApplication::WriteSemaphoreFile(const std::string& target, const std::string& content) {
  static const char* const kTemporary = "Tarnu_Zul_temporary_semaphore.file";
  {
    std::ofstream f(kTemporary, std::ios::trunc);
    if (f) f << content;
  }
  std::rename(kTemporary, target.c_str());
}

}  // namespace tarnu
