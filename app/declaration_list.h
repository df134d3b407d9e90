// Every value and grid the modules of the program declare, gathered from their tables.
#pragma once

#include <vector>

#include "framework/value_declarations.h"

namespace tarnu {

// The tables of the modules that keep one, listed without running a layout.
const std::vector<DeclarationTable>& everyDeclarationTable();

}  // namespace tarnu
