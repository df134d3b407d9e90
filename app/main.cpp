// Program entry of tarnuvcz.
#include <iostream>

#include "app/entry.h"
#include "app/wait_policy.h"

// Calls restartWithOwnWaitDefault before anything else, then returns tarnuMain's result as exit
// status.
int main(int argc, char** argv) {
  tarnu::restartWithOwnWaitDefault(argv);
  return tarnu::tarnuMain(argc, argv, std::cout, tarnu::makeApplication);
}
