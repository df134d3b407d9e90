// The values routing reads: the settings of "[routing_model]", the TG and
// channel values of its descriptions, the reservoirs' and abstractions' own
// values and their rule tables; and the grids it asks for.
#pragma once

#include "framework/value_declarations.h"

namespace tarnu {

// Places of the readers that are no section of their own.
inline constexpr std::string_view kRoutingSection = "[routing_model]";
inline constexpr std::string_view kOutletValues = "routing description, TG";
inline constexpr std::string_view kChannelValues = "routing description, channel";
inline constexpr std::string_view kReservoirValues = "routing description, SP";
inline constexpr std::string_view kAbstractionValues = "routing description, AL";
inline constexpr std::string_view kReservoirRules = "[abstraction_rule_reservoir_";
inline constexpr std::string_view kAbstractionRules = "[abstraction_rule_abstraction_";

const DeclarationTable& routingDeclarations();

// The entry of `key` read at `section`.
const ValueDeclaration& routingValue(std::string_view section, std::string_view key);

}  // namespace tarnu
