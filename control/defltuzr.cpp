// defaultini: construction, the reading stages and the hand-over of the settings.
#include "control/defltuzr.h"

#include <cstdio>
#include <ostream>
#include <utility>

#include "framework/build_info.h"
#include "framework/errors.h"
#include "framework/gridpool.h"

namespace tarnu {

// printStageNotBuilt picks a row by stage number, so the rows must stay in the order of
// ReadingStage.
const ReadingStageInfo kReadingStages[kReadingStageCount] = {
    {StageSymbolsAndOutput, "StageSymbolsAndOutput", true},
    {StageGridList, "StageGridList", true},
    {StageModelTime, "StageModelTime", true},
    {StageLanduseTables, "StageLanduseTables", true},
    {StageSoilTable, "StageSoilTable", true},
    {StageIrrigationAndRadiation, "StageIrrigationAndRadiation", true},
    {StageZoneGrid, "StageZoneGrid", true},
    {StageStandardGrids, "StageStandardGrids", true},
    {StageRelCellArea, "StageRelCellArea", true},
    {StageZones, "StageZones", true},
    {StageCellSizes, "StageCellSizes", true},
    {StageCoordinates, "StageCoordinates", true},
    {StageElevation, "StageElevation", true},
    {StageLanduseCodes, "StageLanduseCodes", true},
    {StageLanduseParameters, "StageLanduseParameters", true},
    {StageIrrigationCodes, "StageIrrigationCodes", true},
    {StageSoilCodes, "StageSoilCodes", true},
    {StageSoilGrids, "StageSoilGrids", true},
    {StageSlopeAspect, "StageSlopeAspect", true},
    {StageIceFirn, "StageIceFirn", true},
    {StageRegions, "StageRegions", true},
    {StageReserved, "StageReserved", true},
    {StageExternalCoupling, "StageExternalCoupling", true},
    {StageDone, "StageDone", true},
};

defaultini::defaultini(int& err, std::ostream& os, const std::string& path, int variant, GridPool* pool)
    : modelobject(os, path), modelVariant(variant) {
  err = guardConstruction(os, [&] {
    objectName = "defaults";
    gridPool = pool;
    pathBuffer = path;
    os << buildLine("defltuzr");
  });
}

// The return value is always 0; failures leave as exceptions. ReadStage advances only after a
// stage succeeds, so a call after a failure would run the same stage again. The call that runs
// StageDone already reports done, and ReadStage then stands at 24, so further calls do nothing but
// report done.
int defaultini::ReadControlFileStep(bool& done) {
  done = false;
  if (ReadStage > StageDone) {
    done = true;
    return 0;
  }
  try {
    runStage(ReadStage);
  } catch (...) {
    // A failed stage leaves no file open behind it.
    if (controlFile != nullptr) {
      std::fclose(controlFile);
      // Cleared so that ReleaseMemory does not close the same stream a second time.
      controlFile = nullptr;
    }
    throw;
  }
  if (ReadStage == StageDone) done = true;
  ++ReadStage;
  return 0;
}

void defaultini::printStageNotBuilt(int stage) {
  console() << "reading stage " << stage << " (" << kReadingStages[stage].name
            << ") is not part of this build yet: nothing read\n";
}

void defaultini::openCopy() {
  controlFile = std::fopen(controlFilePath.c_str(), "r");
  if (controlFile == nullptr) {
    const std::string reason = openFailureReason();
    console() << "Fehler beim Oeffnen " << controlFilePath << "\n" << reason;
    throwCode(kErrOpen);
  }
}

// The run order comes from ReadStage, not from the order of the cases: StageElevation stands above
// StageCellSizes here but runs two steps later. Stages build on members that earlier ones set, so
// moving one means checking what it reads, such as the grid geometry from StageZoneGrid or the
// irrigation switch from StageIrrigationAndRadiation.
void defaultini::runStage(int stage) {
  switch (stage) {
    case StageSymbolsAndOutput: {
      pathBuffer = controlFilePath;
      std::string copyPath;
      CompileSymbols(pathBuffer, copyPath);
      // From here on controlFilePath names the preprocessed copy, so openCopy and the later
      // messages refer to the copy and no longer to the file the user gave.
      controlFilePath = copyPath;
      pathBuffer = copyPath;
      settings.controlFileCopyPath = copyPath;
      ReadOutputAndCoordinates(controlFilePath, settings);
      min_to_int_end = settings.min_to_int_end;
      // Dividing by 60.0f keeps the fraction of an hour: 90 gives 1.5.
      hourShift = min_to_int_end / 60.0f;
      break;
    }
    case StageGridList:
      // The copy stays open between calls from here until StageIrrigationAndRadiation closes it,
      // so the stages in between do not open it again.
      openCopy();
      ReadGridList();
      break;
    case StageModelTime:
      ReadModelTime();
      SetEndDate(settings.endDate.year, settings.endDate.month, settings.endDate.day, settings.endDate.hour);
      break;
    case StageLanduseTables:
      ReadMultilayerLanduse();
      ReadLanduseTable(modelVariant);
      break;
    case StageSoilTable:
      ReadSoilTable(modelVariant);
      break;
    case StageIrrigationAndRadiation: {
      // Starts as off, so a reader that does not set the switch leaves StageIrrigationCodes with
      // no codes to check.
      irrigationOn = 0;
      ReadIrrigationTable(modelVariant);
      ReadRadiationCorrection();
      std::FILE* f = controlFile;
      // The member is cleared before fclose because the stream is gone even when closing fails.
      // Otherwise the handler in ReadControlFileStep would close it again after the error below.
      controlFile = nullptr;
      if (f != nullptr && std::fclose(f) != 0) {
        console() << "Fehler beim schliessen " << controlFilePath << "\n";
        throwCode(kErrClose);
      }
      break;
    }
    case StageZoneGrid:
      // Dropped before the new zone grid is read, so no relative area set earlier is used until
      // StageRelCellArea looks for one.
      relCellArea = nullptr;
      ReadZoneGrid(ncols, nrows, xll, yll, cellSize, nodata);
      break;
    case StageStandardGrids:
      // The standard grids go first because the variable grids start at the first pool entry still
      // free; swapping the calls would change the entry numbers.
      readStandardGrids();
      ReadVariableGrids();
      break;
    case StageRelCellArea: {
      // A given relative area weighs every statistic and water balance; the
      // ranking after this stage already sums with it.
      const int entry = gridPool != nullptr ? FindGrid("RelCellArea", relativeCellAreas()) : 0;
      // Entry 0 means no such grid or no pool; the pointer is then null, and StageCellSizes may
      // still supply a grid.
      relCellArea = entry > 0 ? (*gridPool)[entry].grid : nullptr;
      break;
    }
    case StageZones:
      rankZones();
      break;
    case StageElevation:
      // Pool entry 2 is the elevation model, between the zone grid in entry 1 and the standard
      // grids from entry 3 on.
      CalcGridMaximum(2);
      break;
    case StageCellSizes:
      MakeCellSizeGrids(*this, derivedGrids, standardGridCount);
      // A relative cell area made here weighs the statistics from now on.
      if (derivedGrids.relCellArea.grid != nullptr) relCellArea = derivedGrids.relCellArea.grid;
      break;
    case StageCoordinates:
      MakeCoordinateGrids(*this, derivedGrids, standardGridCount);
      break;
    case StageSlopeAspect:
      MakeSlopeAspectGrids(*this, derivedGrids, standardGridCount, radiationCorrectionOn != 0);
      break;
    case StageIceFirn:
      CheckIceFirn(*this, derivedGrids);
      break;
    case StageRegions:
      SetupRegressionRegions(*this, regionWeights, standardGridCount);
      break;
    case StageSoilCodes:
      // A code in every model cell; a fraction counts by its whole part, as the table check reads it.
      CheckSoilCodes(FindGrid("soil_types", Holds::values()));
      break;
    case StageLanduseCodes:
      MakeLanduseLayers();
      break;
    case StageLanduseParameters:
      // Without a land-use grid there is nothing to evaluate.
      if (!landuseLayerGrids.empty()) MakeLanduseParameterGrids(landuseLayerCount);
      break;
    case StageExternalCoupling:  // leaves the copy open for StageDone
      ReadExternalCoupling();
      break;
    case StageIrrigationCodes:
      // With irrigation off, the table pointer in the settings is null, and GetSettings passes
      // that null on.
      if (irrigationOn != 0)
        // 0, below 0 or no data: no irrigation there.
        CheckIrrigationCodes(FindGrid("irrigation_codes", Holds::nodataMeans("no irrigation")));
      else
        settings.irrigationTable = nullptr;
      break;
    case StageSoilGrids:
    case StageReserved:
      // They still take one call each, which keeps the stage numbers in step with the enum.
      break;  // these stages have no work
    case StageDone:
      // StageExternalCoupling leaves the copy open, so it is closed here.
      CloseControlFile();
      consoleInterval = 1;
      break;
    default:
      break;
  }
}

int defaultini::GetSettings(ModelSettings& s) {
  s = settings;
  // The assignment above has already copied both lists; the moves hand over this object's own
  // storage instead, and the clears below leave its lists empty. A second call would therefore
  // deliver no names and no output codes.
  s.meteoNames = std::move(settings.meteoNames);
  s.outputListCodes = std::move(settings.outputListCodes);
  settings.meteoNames.clear();
  settings.outputListCodes.clear();
  s.standardGridCount = standardGridCount;
  s.ncols = ncols;
  s.nrows = nrows;
  s.xll = xll;
  s.yll = yll;
  s.cellSize = cellSize;
  s.nodata = nodata;
  s.zoneTable = zoneTable;
  s.zoneCodeIndex = zoneCodeIndex;
  s.validColumnRange = validColumnRange;
  s.zoneCount = zoneCount;
  s.maxZoneCode = maxZoneCode;
  RegionRanking& regions = regionWeights.ranking;
  // The receiver gets a pointer into this object's vector, valid only until the vector changes or
  // is released. An empty vector is passed as null explicitly, because data() of an empty vector
  // need not be null. The other tables below follow the same rule.
  s.regionTable = regions.regionTable.empty() ? nullptr : regions.regionTable.data();
  s.regionCodeIndex = regions.regionCodeIndex.empty() ? nullptr : regions.regionCodeIndex.data();
  s.regionCount = regions.regionCount;
  s.maxRegionCode = regions.maxRegionCode;
  s.landuseTable = landuseTable.empty() ? nullptr : landuseTable.data();
  s.multilayerTable = multilayerTable.empty() ? nullptr : multilayerTable.data();
  s.soilTable = soilTable.empty() ? nullptr : soilTable.data();
  pathBuffer.clear();
  pathBuffer.shrink_to_fit();
  return 0;
}

// Structures handed out by GetSettings keep their borrowed table pointers, which no longer point
// to live records after this call. They must not be used for table access from then on.
void defaultini::ReleaseMemory() {
  ReleaseRegionWeightGrids(*this, regionWeights);
  ReleaseDerivedGrids(*this, derivedGrids);
  releaseLanduseParameterGrids();
  releaseLanduseLayerGrids();
  releaseGrids();
  multilayerTable.clear();
  settings.multilayerTable = nullptr;
  irrigationTable = {};
  settings.irrigationTable = nullptr;
  irrigationCodeGrid = nullptr;
  landuseTable.clear();
  landuseTable.shrink_to_fit();
  settings.landuseTable = nullptr;
  soilTable.clear();
  soilTable.shrink_to_fit();
  coupling = ExternalCouplingSettings{};
  // The copy is still open here when the object is released between two stages, for example after
  // StageGridList or StageExternalCoupling. Clearing the pointer lets a repeated release skip this
  // block.
  if (controlFile != nullptr) {
    std::fclose(controlFile);
    controlFile = nullptr;
  }
  modelobject::ReleaseMemory();
}


}  // namespace tarnu
