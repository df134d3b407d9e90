// TracerInfo: one tracer (dissolved substance) as the section
// "[substance_transport]" describes it, and the decay of a radioactive tracer
// over one time step.
#pragma once

#include <cmath>
#include <string>

namespace tarnu {

// Longest text value of a tracer line (path, extensions) [characters].
inline constexpr std::size_t kTracerTextLength = 299;

struct TracerInfo {
  std::string name;     // three characters, lower case, padded with '_'
  int radioactive = 0;  // 1 radioactive, 0 not
  int evaporating = 0;  // 1 evaporating, 0 not
  double minConc = 0.0;
  double maxConc = 0.0;      // as written, in the unit of the line
  double halfTime = -9999;   // [d]; -9999 for a tracer that does not decay
  double gwIni = 0.0;        // initial concentration in groundwater
  double soilIni = 0.0;      // initial concentration in the soil
  // No decay factor here: the table is shared by modules with different
  // steps, so each module keeps its own in its TracerBlock.
  double routingDecayFactor = 0.0;  // per routing sub-interval, written by routing
  std::string path;     // folder of the tracer's output files
  std::string statExt;  // extension of its statistics files
  std::string gridExt;  // extension of its grid files
  int statCode = 0;     // statcode of its statistics files
  int gridCode = 0;     // write code of its grids
};

// Name of a tracer's output file of one module: the tracer's path, its name,
// the first 5 characters of the module's name, "." and the first 3
// characters of the extension.
inline std::string tracerOutputFileName(const TracerInfo& tracer, const std::string& moduleName,
                                        const std::string& extension) {
  return tracer.path + tracer.name.substr(0, 3) + moduleName.substr(0, 5) + "." + extension.substr(0, 3);
}

// Share of a radioactive tracer left after one step.
// halfTimeDays [d], stepMinutes [min] -> factor [-] in (0, 1]; a half-life of
// 0 or below (no decay) gives 1. 1.442695041111 = 1 / ln 2.
inline double decayFactorForStep(double halfTimeDays, double stepMinutes) {
  if (halfTimeDays <= 0.0) return 1.0;
  return std::exp(-(stepMinutes / 60.0 / 24.0) / (1.442695041111 * halfTimeDays));
}

}  // namespace tarnu
