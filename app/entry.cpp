// Top level of the program: runs the simulations and turns a thrown code into the exit code.
#include "app/entry.h"

#include <iostream>
#include <string>
#include <vector>

#include "framework/errors.h"
#include "framework/signals.h"

namespace tarnu {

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

std::unique_ptr<ModellApplication> makeApplication(std::ostream& out, int argc, char** argv, int index) {
  return std::make_unique<ModellApplication>(out, argc, argv, index);
}

int tarnuMain(int argc, char** argv, std::ostream& os, const ApplicationFactory& make) {
  printBanner(os);
  std::vector<int> indices;
  for (int i = 1; i < argc; ++i) indices.push_back(i);
  if (indices.empty()) indices.push_back(0);

  int exitCode = 0;
  // Made before the first set-up, whose time is the first look at the other processes' load.
  const std::unique_ptr<TeamSizer> teamSizer = TeamSizer::forThisProcess();
  try {
    for (int index : indices) {
      std::unique_ptr<ModellApplication> app = make(os, argc, argv, index);
      app->teamSizer = teamSizer.get();
      // Withdrawn before the application goes, also when an error unwinds the loop.
      struct TargetsWithdrawal {
        ~TargetsWithdrawal() { setSignalTargets(nullptr); }
      } withdrawal;
      setSignalTargets(&app->GetSignalTargets());
      exitCode = 0;
      InstallInterruptHandler();
      InstallFloatingPointHandler();
      exitCode = app->run();
      app->ClearMemory();
    }
  } catch (const ModelError& e) {
    os << "Execption " << e.code() << " caught at top level!\n"
       << "Program aborted with exit code " << e.code() << "\n";
    os.flush();
    return e.code();
  }
  os << "exitcode " << exitCode << std::endl;
  os << "o.k.\n\nthe end.\n";
  os.flush();
  return exitCode;
}

}  // namespace tarnu
