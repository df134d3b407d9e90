// One routing description of "[routing_model]" turned into its routing element.
//
// A description is the TG line of an outlet joined with its continuation
// lines, for example
//   TG 10 (AE = 150, AErel = 0.8) OL 24 (kh = 2, kv = 4, ...ten values...)
//   SUMTRIB 3 & 4 & 5 (kh = 2, ...) ZL 2 (mode = extern inflow.txt 1 5, kh = 2, ...)
//   AL 3 (...) SP 2 (...)
// Keywords are case-sensitive and count as words only (findKeyword), so a
// file name such as "POOL.out" or "TGx.out" adds no entry. Every value is the first number after the next "=": the two
// values of the TG first (area [km2], outlet factor [-]), then per channel
// entry its ten channel values after the entry's own data.
//
// Failures: 41 a TG or tributary code without a sub-basin, a tributary routed
// into its own outlet, or a SUMTRIB entry that joins more than nine codes or
// has no "(" after its codes; 42 an inflow number outside 1..inflowCount or an
// inflow mode other than "constant", "extern" and "intern"; 17 a value that
// is missing, or an outlet factor of 0 or below; the codes of the element's set-up pass through.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "framework/dates.h"
#include "routing/routing_element.h"

namespace tarnu {

inline constexpr int kErrRoutingCode = 41;
inline constexpr int kErrInflowEntry = 42;
// '&' codes one SUMTRIB entry may join.
inline constexpr int kMaxJoinedSubbasins = 9;

// Number of occurrences of pattern in text, overlapping ones included.
int CountOccurrences(const std::string& text, const std::string& pattern);

// Settings of the routing module that every element of the basin shares.
struct RoutingDescriptionSettings {
  float minSpecDischarge = 0.0f;  // [l/s/km2]
  float maxSpecDischarge = 0.0f;  // [l/s/km2]
  float wqIntervals = 0.0f;
  int timeSubIntervals = 0;
  int observedInitFlag = 0;
  int inflowCount = 0;  // inflows of the whole basin
  ModelDate startDate;  // of the model period
  std::string moduleName;
  std::FILE* controlFile = nullptr;  // the module's open control file
};

// Builds the element of one description. `basin` holds the fields common to
// every element (geometry, tables, tracers, lakes); the TG values and the
// counts are taken from the description.
std::unique_ptr<routingclass> buildRoutingElement(const std::string& description, RoutingElementContext basin,
                                                  const RoutingDescriptionSettings& settings);

}  // namespace tarnu
