// One routing description of "[routing_model]" turned into its routing element.
//
// A description is the TG line of an outlet joined with its continuation
// lines, for example
//   TG 10 (AE = 150, AErel = 0.8) OL 24 (kh = 2, kv = 4, ...ten values...)
//   SUMTRIB 3 & 4 & 5 (kh = 2, ...) ZL 2 (mode = extern inflow.txt 1 5, kh = 2, ...)
//   AL 3 (...) SP 2 (...)
// Keywords are case-sensitive and count as words only (findKeyword), so a
// file name such as "POOL.out" or "TGx.out" adds no entry. The values of the
// TG and of each channel entry stand in the "(...)" behind its code as
// "key = number", in any order, each key once (found by findKey): the TG's
// AE (the whole area at its outlet [km2]) and AErel (outlet factor [-]); a
// channel's kh, kv (storage constants [h], 0 or more), bm, bf (widths of the
// channel and the flood plains [m], bf 0 or more), tm (channel depth [m]),
// mm, mf (Manning coefficients [m^(1/3)/s]), I (slope [-]), L (length [m]) and
// AE (area draining into the channel [km2]), all finite and above 0 unless
// said; a ZL entry has its "mode = ..." among them. Text outside the "(...)"
// is free.
//
// Failures: 41 a TG or tributary code without a sub-basin, a tributary routed
// into its own outlet, or a SUMTRIB entry that joins more than nine codes or
// has no "(" after its codes; 42 an inflow number outside 1..inflowCount or an
// inflow mode other than "constant", "extern" and "intern"; 17 an entry
// without "(...)", a key that is unknown, missing or given twice, or a value
// beyond its rule, each naming the description, the entry and the key; the
// codes of the element's set-up pass through.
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
