// Reading the soil model's state file name ahead of the module's own reading.
#include "soil/unsatzon_state_name.h"

#include <cstdio>

#include "framework/cfile.h"
#include "framework/modelobject.h"
#include "soil/unsatzon.h"

namespace tarnu {

namespace {

// The scanner of the module's section: each read takes what the module's
// reader takes, a value or a word and the rest of its line.
class SectionScan {
public:
  explicit SectionScan(std::FILE* f) : f_(f) {}
  bool seek(const std::string& header) {
    std::rewind(f_);
    std::string word, rest;
    while (readWord(f_, word)) {
      readLinePiece(f_, rest);
      if (word == header) return true;
    }
    return false;
  }
  bool number(double& value) { return std::fscanf(f_, "%lf", &value) == 1 && restOfLine(); }
  bool word(std::string& w) { return readWord(f_, w) && restOfLine(); }
  bool wordAndNumber() {
    std::string w;
    double value = 0.0;
    return readWord(f_, w) && std::fscanf(f_, "%lf", &value) == 1 && restOfLine();
  }
  bool twoNumbers() {
    double a = 0.0, b = 0.0;
    return std::fscanf(f_, "%lf%lf", &a, &b) == 2 && restOfLine();
  }
  // A line of the sub-basin block: blank lines before it are skipped.
  bool blockLine() {
    if (std::fscanf(f_, " ") != 0) return false;
    std::string line;
    return readWholeLine(f_, line) && !line.empty();
  }

private:
  bool restOfLine() {
    std::string rest;
    readLinePiece(f_, rest);
    return true;
  }
  std::FILE* f_;
};

template <class E>
int countOf(E e) {
  return static_cast<int>(e);
}

// The sub-basin codes and the storage constants, densities, recessions,
// baseflows and snowmelt shares: a line each.
constexpr int kSubbasinBlockLines = 7;
constexpr int kControlPointFiles = 6;

}  // namespace

bool sectionIsActive(const std::string& controlFileCopy, const std::string& section) {
  FileHandle f(controlFileCopy, "r");
  if (!f) return false;
  SectionScan s(f.get());
  double flag = 0.0;
  return s.seek(section) && s.number(flag) && flag != 0.0;
}

std::string storageFileNameOfSoilSection(const std::string& controlFileCopy) {
  FileHandle f(controlFileCopy, "r");
  if (!f) return std::string();
  SectionScan s(f.get());
  double value = 0.0;
  if (!s.seek("[unsatzon_model]") || !s.number(value) || value == 0.0) return std::string();
  bool ok = s.number(value);  // the time step
  // Method, surface water interaction, pond, drainage, clay, its k_sat, the initial table.
  for (int k = 0; ok && k < 7; ++k) ok = s.number(value);
  for (int k = 0; ok && k < countOf(UnsatStatistic::SUBSTEPS); ++k) ok = s.wordAndNumber();
  std::string word;
  for (int k = 0; ok && k < countOf(UnsatGridLine::SUBSTEPS); ++k) ok = s.word(word) && s.number(value);
  ok = ok && s.twoNumbers();  // the control point
  for (int k = 0; ok && k < kControlPointFiles; ++k) ok = s.word(word);
  for (int k = 0; ok && k < kSubbasinBlockLines; ++k) ok = s.blockLine();
  ok = ok && s.number(value);  // readgrid
  return ok && s.word(word) ? word : std::string();
}

}  // namespace tarnu
