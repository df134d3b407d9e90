// The land-use table of defaultini: "[landuse_table]" read into landuseTable.
#include <algorithm>
#include <cstdio>
#include <ostream>

#include "control/defltuzr.h"
#include "control/landuse_table.h"
#include "framework/errors.h"

namespace tarnu {

namespace {

// Table-wide balance days when no class gives its own [Julian day].
constexpr int kTableResetDay = 1;
constexpr int kTableWriteDay = 365;

// The day of the first class that gives one above 0, else the fallback.
int firstPositiveDay(const std::vector<LanduseClass>& table, int LanduseClass::*day, int fallback) {
  for (std::size_t k = 1; k < table.size(); ++k)
    if (table[k].*day > 0) return table[k].*day;
  return fallback;
}

}  // namespace

void defaultini::ReadLanduseTable(int variant) {
  SeekSection("[landuse_table]", true);
  int count = 0;
  ReadValue(controlFile, "%d", &count, "number of landuse classes in ");
  if (count < 0) {
    console() << "error in [landuse_table]: the number of landuse classes is " << count
              << ", it must not be negative\n";
    throwCode(kErrLanduseEntry);
  }
  landuseTable.clear();
  // Records are added as they are read, so a count beyond the file allocates nothing.
  landuseTable.reserve(static_cast<std::size_t>(std::min(count, 1000)) + 1);
  landuseTable.emplace_back(count);

  std::string line;
  for (int i = 1; i <= count; ++i) {
    LanduseClass landuse(i);
    bool found = false;
    while ((found = readWholeLine(controlFile, line)) && isBlankText(line)) {
    }
    if (!found) {
      console() << "error in [landuse_table]: " << count
                << " landuse classes announced, but the control file ends after " << i - 1 << "\n";
      throwCode(kErrLanduseEntry);
    }
    const std::string method = landuseBlockMethod(line);
    if (method.empty()) {
      ReadLanduseClassLine(landuse, console(), line, variant);
    } else {
      std::string text = line + "\n";
      while (text.find('}') == std::string::npos) {
        if (!readWholeLine(controlFile, line)) {
          console() << "error in [landuse_table]: the block of landuse class entry " << i
                    << " has no closing \"}\":\n"
                    << text;
          throwCode(kErrLanduseEntry);
        }
        text += line + "\n";
      }
      ReadLanduseClass(landuse, console(), text, method);
    }
    landuseTable.push_back(std::move(landuse));
  }
  LanduseClass& head = landuseTable[0];
  head.JDVegetationResetForBalance =
      firstPositiveDay(landuseTable, &LanduseClass::JDVegetationResetForBalance, kTableResetDay);
  head.JDVegetationWriteForBalance =
      firstPositiveDay(landuseTable, &LanduseClass::JDVegetationWriteForBalance, kTableWriteDay);
}

}  // namespace tarnu
