// The program's top level: banner, one simulation per control file, exit code.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>

#include "app/modapuzr.h"

namespace tarnu {

using ApplicationFactory =
    std::function<std::unique_ptr<ModellApplication>(std::ostream& out, int argc, char** argv, int index)>;

void printBanner(std::ostream& out);

// Runs the control files argv[1..argc-1] one after the other (with none, one
// pass with index 0, which fails with the usage line). Returns the result of
// the last run, or the code of the error that ended everything.
int tarnuMain(int argc, char** argv, std::ostream& out, const ApplicationFactory& make);

// The factory of the real program.
std::unique_ptr<ModellApplication> makeApplication(std::ostream& out, int argc, char** argv, int index);

}  // namespace tarnu
