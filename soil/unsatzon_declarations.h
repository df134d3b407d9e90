// The values the unsaturated zone reads from "[unsatzon_model]", its per-sub-basin block included.
#pragma once

#include "framework/value_declarations.h"

namespace tarnu {

inline constexpr std::string_view kUnsatzonSection = "[unsatzon_model]";

// The entry of `key` in the section's table.
const ValueDeclaration& unsatzonValue(std::string_view key);

}  // namespace tarnu
