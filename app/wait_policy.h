// The program's own default for how its OpenMP threads wait.
#pragma once

namespace tarnu {

// The runtime reads its wait settings once, as it loads, before main runs;
// so when the caller set neither OMP_WAIT_POLICY nor GOMP_SPINCOUNT, this sets
// the program's own (see wait_policy.cpp) and starts the program again in the
// same process (/proc/self/exe with the words it was started with: the
// program's arguments, and the loader's when the loader started the program).
// It returns only when nothing is to change or the new start failed; the child
// sees the setting and does not start again.
void restartWithOwnWaitDefault(char** argv);

// True when the environment already says how threads wait (the user's setting
// always wins, and it is also what keeps the restart from repeating).
bool waitPolicyGiven();

}  // namespace tarnu
