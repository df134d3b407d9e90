// Every option the modules of the program declare, gathered from their tables.
#pragma once

#include "framework/option_declarations.h"

namespace tarnu {

// The declarations of every module's table, listed without running a layout.
OptionTable everyOption();

}  // namespace tarnu
