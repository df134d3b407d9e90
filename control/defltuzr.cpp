// defaultini: construction, the reading stages and the hand-over of the settings.
#include "control/defltuzr.h"

#include <ostream>

#include "framework/build_info.h"
#include "framework/errors.h"

namespace tarnu {

defaultini::defaultini(int& err, std::ostream& os, const std::string& path, int variant, GridPool* pool)
    : modelobject(os, path), modelVariant(variant) {
  err = guardConstruction(os, [&] {
    objectName = "defaults";
    gridPool = pool;
    os << buildLine("defltuzr");
  });
}

int defaultini::ReadControlFileStep(bool& done) {
  switch (ReadStage) {
    case 0: {
      std::string copyPath;
      CompileSymbols(controlFilePath, copyPath);
      controlFilePath = copyPath;
      settings.controlFileCopyPath = copyPath;
      break;
    }
    default:
      break;
  }
  ++ReadStage;
  // The later stages (model-wide sections, tables, grids) come with the settings reader.
  done = ReadStage >= 1;
  return 0;
}

int defaultini::GetSettings(ModelSettings& s) {
  s = settings;
  return 0;
}

void defaultini::ReleaseMemory() { modelobject::ReleaseMemory(); }

void defaultini::UpdateLanduseParameters(std::int64_t, std::int64_t, std::int64_t, std::int64_t, int) {}
void defaultini::UpdatePeriodicGrids(std::int64_t, std::int64_t, std::int64_t, std::int64_t) {}
void defaultini::WriteVariableGrids(std::int64_t, std::int64_t, std::int64_t, std::int64_t) {}
void defaultini::ReadExternalGrids(std::int64_t, std::int64_t, std::int64_t, std::int64_t) {}
void defaultini::WriteExternalData(std::int64_t, std::int64_t, std::int64_t, bool, bool, bool) {}
void defaultini::LinkExternalData(StatisticsRegistry*, int) {}

}  // namespace tarnu
