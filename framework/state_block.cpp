// Rows of numbers in a module's block of the state file.
#include "framework/state_block.h"

#include <cstring>

#include "framework/state_file.h"

namespace tarnu {

// 17 significant digits tell every double from its neighbours, 9 every float.
void writeStateNumber(std::FILE* f, double value) { std::fprintf(f, "%.17g ", value); }
void writeStateNumber(std::FILE* f, float value) { std::fprintf(f, "%.9g ", static_cast<double>(value)); }

void beginStateBlock(std::FILE* f, const std::string& name) { std::fprintf(f, "[%s]\n", name.c_str()); }

void writeStateRow(std::FILE* f, std::span<const double> values, const std::string& label) {
  for (double v : values) writeStateNumber(f, v);
  std::fprintf(f, "(%s)\n", label.c_str());
}

void writeStateCount(std::FILE* f, int value, const std::string& label) {
  std::fprintf(f, "%d (%s)\n", value, label.c_str());
}

bool seekStateBlock(std::FILE* f, const std::string& name) {
  std::rewind(f);
  const std::string header = "[" + name + "]";
  char line[kStateFileLineLength + 1];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    std::size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
    if (header.compare(0, std::string::npos, line, n) == 0) return true;
  }
  return false;
}

void readStateRow(std::ostream& out, std::FILE* f, const std::string& label, std::span<double> values, bool water,
                  double most) {
  for (double& v : values) {
    if (std::fscanf(f, "%lf", &v) != 1) reportStateMismatch(out, label + " (values in the row)", static_cast<double>(values.size()), 0.0);
    checkStateValue(out, label, v, water, most);
  }
  skipStateLine(f);
}

void readStateCount(std::ostream& out, std::FILE* f, const std::string& label, int expected) {
  int v = -1;
  if (!readStateWholeNumber(out, f, label, v)) v = -1;
  skipStateLine(f);
  if (v != expected) reportStateMismatch(out, label, expected, v);
}

}  // namespace tarnu
