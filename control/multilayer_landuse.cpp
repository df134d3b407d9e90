#include "control/multilayer_landuse.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ostream>

#include "control/defltuzr.h"
#include "control/table_keys.h"
#include "framework/errors.h"
#include "framework/value_bounds.h"

namespace tarnu {

namespace {

// The integer a word starts with (blanks and line ends before it skipped); false when it starts with none.
bool leadingInt(const std::string& word, int& value) {
  const char* begin = word.c_str();
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(begin, &end, 10);
  if (end == begin || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

// A canopy value: absent keeps the default; present, it must be a number.
void readCanopyValue(const std::string& text, const std::string& key, double& target) {
  std::string value;
  if (!keyValueText(text, key, false, value)) return;
  const std::vector<std::string> words = nonEmptyTokens(value, kTableWordDelimiters);
  if (words.size() != 1) entryUnreadable();
  target = wholeDouble(words[0]);
}

}  // namespace

void SplitCodeList(const std::string& text, const std::string& key, std::vector<int>& codes, int& count) {
  std::string value;
  if (!keyValueText(text, key, false, value)) entryUnreadable();
  std::vector<std::string> words;
  Tokenize(value, ",;", words, false);
  codes.assign(1, 0);
  for (const std::string& w : words) {
    int c = 0;
    if (leadingInt(w, c)) codes.push_back(c);
  }
  count = static_cast<int>(codes.size()) - 1;
  codes[0] = count;
}

void ReadMultilayerEntry(MultilayerLanduse& record, std::ostream& out, const std::string& text) {
  if (!hasKey(text, "Landuse_Layers")) {
    out << "multiple landuse table: parameter Landuse_Layers not found " << text << "\n";
    throwCode(kErrMultilayerEntry);
  }
  try {
    const std::vector<std::string> words = nonEmptyTokens(text, kTableWordDelimiters);
    if (words.size() < 2) entryUnreadable();
    record.code = wholeInt(words[0]);
    record.name = words[1];
    record.originalCode = record.code;
    SplitCodeList(text, "Landuse_Layers", record.layerCodes, record.layerCount);
    // An entry must give its first layer; without it no cell of the entry has a land use.
    if (record.layerCount < 1) entryUnreadable();
    record.originalLayerCodes = record.layerCodes;
    readCanopyValue(text, "k_extinct", record.k_extinct);
    readCanopyValue(text, "LAI_scale", record.LAI_scale);
  } catch (const ModelError& e) {
    if (e.code() != kErrTableEntry) throw;
    out << "multilayer_landuse_table code " << record.code << ": some parameters couldn't be read\n" << text << "\n";
    throwCode(kErrMultilayerEntry);
  }
  // Light falls off as exp(-k_extinct * LAI) through the layers, and each
  // layer's aerodynamic resistance grows by LAI_scale per unit of leaf area above it.
  const std::string place =
      "[multilayer_landuse], multilayer land use " + std::to_string(record.code) + " (" + record.name + ")";
  requireValueIn(out, place, "k_extinct", record.k_extinct, Bounds::nonNegative());
  requireValueIn(out, place, "LAI_scale", record.LAI_scale, Bounds::nonNegative());
}

int landuseLayerCountOf(const MultilayerLanduse* table) {
  if (table == nullptr || table[0].code < 1) return 1;
  return std::max(1, table[1].layerCount);
}

}  // namespace tarnu
