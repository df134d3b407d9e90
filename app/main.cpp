// Program entry: the banner, then one simulation per control file named on the command line.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/modapuzr.h"
#include "framework/errors.h"
#include "framework/signals.h"

namespace {

void printBanner(std::ostream& os) {
  os << "\n"
     << std::string(76, '-') << "\n"
     << "Tarnu-Zul \n"
     << "Version: 8.03.02, last change: Date: 17.03.09 0:13 , Revision: 97 , compiled at Mar 22 2009, "
        "22:39:25\n"
     << "distributed hydrological model of river basins\n"
     << "water balance of every raster cell, routed discharge of every sub-basin\n"
     << std::string(75, '-') << "\n";
}

int runAll(int argc, char** argv) {
  std::vector<int> indices;
  for (int i = 1; i < argc; ++i) indices.push_back(i);
  if (indices.empty()) indices.push_back(0);

  int exitCode = 0;
  for (int index : indices) {
    auto app = std::make_unique<tarnu::ModellApplication>(std::cout, argc, argv, index);
    tarnu::setSignalTargets(&app->GetSignalTargets());
    exitCode = 0;
    tarnu::InstallInterruptHandler();
    tarnu::InstallFloatingPointHandler();
    exitCode = app->run();
    app->ClearMemory();
    tarnu::setSignalTargets(nullptr);
    app.reset();
  }
  std::cout << "exitcode " << exitCode << std::endl;
  std::cout << "o.k.\n\nthe end.\n";
  std::cout.flush();
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  printBanner(std::cout);
  try {
    return runAll(argc, argv);
  } catch (const tarnu::ModelError& e) {
    tarnu::setSignalTargets(nullptr);
    std::cout << "Execption " << e.code() << " caught at top level!\n"
              << "Program aborted with exit code " << e.code() << "\n";
    std::cout.flush();
    return e.code();
  }
}
