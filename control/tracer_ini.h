// tracer_ini_class: the tracer (substance) settings of section
// "[substance_transport]": a count of at most 9, then one line per tracer
// with its keywords in any order.
//
// Codes: 28/11 the control-file copy cannot be opened/closed, 17 section or
// count missing, 58 more than nine tracers, 59 two names equal in their three
// characters, 56 any fault in a tracer line.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "control/tracer_info.h"
#include "framework/modelobject.h"

namespace tarnu {

inline constexpr int kMaxTracers = 9;
inline constexpr int kErrTracerLine = 56;
inline constexpr int kErrTooManyTracers = 58;
inline constexpr int kErrTracerNameTwice = 59;

// The three-character short name of a tracer line: its first word cut to
// three characters, padded with '_', A..Z in lower case.
std::string tracerShortName(const std::string& line);

// Reads tracer number `index` (of `count`) from its line. Prints the message
// of a fault to `out` and throws 56. Names are not compared here.
TracerInfo readTracerLine(const std::string& line, int index, int count, std::ostream& out);

class tracer_ini_class : public modelobject {
public:
  // The record `taken` (if any) notes each tracer's kind and initial contents.
  tracer_ini_class(int& err, std::ostream& out, const std::string& controlFileCopyPath, int unused = 0,
                   OptionsTaken* taken = nullptr);
  // Also hands the count and the table (element 0 unused) over on success.
  tracer_ini_class(int& err, std::ostream& out, const std::string& controlFileCopyPath, int unused,
                   int& tracerCountOut, const TracerInfo*& tracersOut);

  void ReleaseMemory() override;

  // The options of a tracer line: its kind, and whether the soils and the
  // aquifer start with some of it (the line reader checks each word itself).
  static const OptionTable& options();
  // The values it reads from its section, each with its place there.
  static const DeclarationTable& declarations();

  int GetTracerCount() const { return tracerCount; }
  // Tracers 1..GetTracerCount() (element 0 unused); null without tracers.
  const TracerInfo* GetTracers() const { return tracers.empty() ? nullptr : tracers.data(); }

  int tracerCount = 0;
  std::vector<TracerInfo> tracers;

private:
  void ReadSection();
};

}  // namespace tarnu
