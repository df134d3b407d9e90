// meteointerpol: construction, release and the date control of the time loop.
#include "meteo/meteoint.h"

#include <cmath>
#include <ostream>

#include "framework/build_info.h"
#include "framework/errors.h"
#include "framework/gridpool.h"
#include "control/region_weights.h"
#include "framework/teilmodellklasse.h"

namespace tarnu {

namespace {

// Builds a meteorological input, moves it through its files record by record and releases it. The
// constructor stores the application's data; construct then finds the grids, reads the section,
// registers the result grid and opens the files that the method needs. ReadNextRecord moves the
// method's files on together and throws when their dates disagree, so currentDate holds for the
// whole input. DataEndAtCurrentRecord tells the time loop that one of the files is about to run
// out, and ReleaseMemory finishes the statistics and gives back the pool entries.
const char* const kRuleOf77 =
    "-----------------------------------------------------------------------------";

void printDate(std::ostream& os, const ModelDate& d) {
  os << d.day << "." << d.month << "." << d.year << " " << d.hour;
}

}  // namespace

// interpolationMethod stays 0 here, so ReadNextRecord finds no file to read, and the pool, grids
// and statistics stay unset.
meteointerpol::meteointerpol(std::ostream& os, const std::string& path, const std::string& name)
    : modelobject(os, path) {
  objectName = name;
  endOfData = 1;
}

// The members are filled before construct runs, because it takes the pool, the region data, the
// grid size and the start date from them and not from arguments.
meteointerpol::meteointerpol(int& err, std::ostream& os, StatisticsRegistry* registry,
                             int registryCapacity, const std::string& name, float minutesToIntervalEnd,
                             float xllCorner, float yllCorner, float gridCellSize, float gridNodata,
                             const std::string& controlFileCopyPath, int consoleHours, int outputCount,
                             int* outputCodes, GridPool* pool, int resultPoolEntry,
                             std::int32_t* zoneIndex, ZoneRecord* zones, ColumnRange* columnRanges,
                             int zoneTotal, int maxZone, RegionCentroid* regions, int regionTotal,
                             int maxRegion, std::int32_t* regionIndex, int columns, int rows,
                             std::int64_t startHour, std::int64_t startDay, std::int64_t startMonth,
                             std::int64_t startYear, std::int64_t endHour, std::int64_t endDay,
                             std::int64_t endMonth, std::int64_t endYear, const LanduseClass* landuse,
                             const MultilayerLanduse* multilayer)
    : modelobject(os, controlFileCopyPath) {
  os << buildLine("meteoint.cpp");
  gridPool = pool;
  resultEntry = resultPoolEntry;
  consoleInterval = consoleHours;
  outputListCount = outputCount;
  outputListCodes = outputCodes;
  if (outputListCodes != nullptr) outputListCodes[0] = outputListCount;
  statisticsRegistry = registry;
  statisticsCapacity = registryCapacity;
  zoneCodeIndex = zoneIndex;
  zoneTable = zones;
  validColumnRange = columnRanges;
  zoneCount = zoneTotal;
  maxZoneCode = maxZone;
  regionTable = regions;
  regionCount = regionTotal;
  maxRegionCode = maxRegion;
  regionCodeIndex = regionIndex;
  xll = xllCorner;
  yll = yllCorner;
  cellSize = gridCellSize;
  nodata = gridNodata;
  ncols = columns;
  nrows = rows;
  startDate = ModelDate{startHour, startDay, startMonth, startYear};
  SetEndDate(endYear, endMonth, endDay, endHour);
  landuseTable = landuse;
  multilayerTable = multilayer;
  objectName = name;

  // The code goes to the caller twice: through err and thrown on.
  guardConstruction(err, os, [&] { construct(minutesToIntervalEnd); });
  if (err != 0) throwCode(err);
}

// Leaves the pool entries and the statistics to ReleaseMemory. releaseKernelTables runs in both
// places, so it has to stay callable twice.
meteointerpol::~meteointerpol() {
  releaseKernelTables();
  if (controlFile != nullptr) std::fclose(controlFile);
  controlFile = nullptr;
}

void meteointerpol::construct(float minutesToIntervalEnd) {
  std::ostream& os = console();
  min_to_int_end = minutesToIntervalEnd;
  if (gridPool != nullptr) {
    zoneGrid = (*gridPool)[1].grid;
    elevationGrid = (*gridPool)[2].grid;
  }

  const int areaEntry = FindGrid("RelCellArea", relativeCellAreas());
  // Tested before the pool is indexed, since 0 means that the grid was not found.
  if (areaEntry == 0) {
    const std::string rule(59, '-');
    os << "\n" << rule
       << "\nTarnu-Zul no longer works without a RelCellArea-Grid.\nIf this message appears, then "
          "something is wrong with the code,\nso please contact the author.\n"
       << rule << "\n\n";
    throwCode(kErrNoRelCellArea);
  }
  relCellArea = (*gridPool)[areaEntry].grid;
  coordX = requireGridData(*this, "CoordX", Holds::values());
  coordY = requireGridData(*this, "CoordY", Holds::values());
  cellCoordX = coordX;
  cellCoordY = coordY;

  findRegionGrids();
  titleText.reserve(8192);

  // The steps below depend on the section: the result grid's name and write code, the method, the
  // scenario and the no-data value come from it. The call is made during construction, so an
  // override in a derived class is not reached.
  ReadControlSection();
  registerResultGrid();
  if (SzenUse == 1 && (SzenMeth == 5 || SzenMeth == 6)) registerScalingGrid();

  // A placeholder until a file gives the first date: with dataNodataInt -9999 each field becomes
  // 9998.
  currentDate = ModelDate{-dataNodataInt - 1, -dataNodataInt - 1, -dataNodataInt - 1, -dataNodataInt - 1};
  endOfData = 0;
  // Method 0 opens no file, so its data count as ended from the start.
  if (interpolationMethod == 0) endOfData = 1;
  TakeOption(optionOf(options(), "interpolation method"), std::to_string(interpolationMethod), currentSection);

  createStatistics();

  const int m = interpolationMethod;
  // Method 3 needs both kinds of file and passes through both branches, stations first. Method 9
  // takes its single list from stationFileNames[0] instead.
  if (m == 1 || m >= 3) {
    if (m != 9) openStationFiles();
  }
  if (m == 2 || m == 3) openRegressionFiles();
  if (m == 9) {
    gridList = std::make_unique<GridListReader>(os, objectName, stationFileNames[0], additionalColumns[0]);
    gridList->FindGridListStartDate(startDate);
    currentDate = gridList->fileDate;
  }
  // Stays last, because the per-cell station lists need the stations read above.
  buildKernelTables();
}

// Without a region index there is a single region and both grid vectors stay empty; the regression
// then uses the parameters of region 1 everywhere.
void meteointerpol::findRegionGrids() {
  if (regionCodeIndex == nullptr) {
    regionCount = 1;
    return;
  }
  // Four slots, so that layers 1 to 3 can be used as indices; slot 0 stays null.
  regionGrids.assign(4, nullptr);
  regionWeightGrids.assign(4, nullptr);
  regionGrids[1] = requireGridData(*this, "regression_regions", regionCodes());
  regionWeightGrids[1] = requireGridData(*this, "regression_weights1", regionWeights());
  if (regionCount > 1) {
    regionGrids[2] = requireGridData(*this, "regression_regions2", neighbourRegionCodes());
    regionWeightGrids[2] = requireGridData(*this, "regression_weights2", regionWeights());
  }
  if (regionCount > 2) {
    regionGrids[3] = requireGridData(*this, "regression_regions3", neighbourRegionCodes());
    regionWeightGrids[3] = requireGridData(*this, "regression_weights3", regionWeights());
  }
}

void meteointerpol::registerResultGrid() {
  resultGrid = matrix(1, nrows, 1, ncols);
  // The pool is given the address of the member, so resultGrid must stay in place until
  // ReleaseGrid has run.
  RegisterGrid(resultEntry, resultGridName, &resultGrid, nullptr, 0, objectName, resultWriteCode);
  for (int i = 1; i <= nrows; ++i)
    for (int j = 1; j <= ncols; ++j) resultGrid[i][j] = nodata;
  // Starts at no-data, so a cell that has not yet had a value of its own has no earlier one to
  // keep.
  if (keepsEarlierValues()) {
    ownValues = matrix(1, nrows, 1, ncols);
    for (int i = 1; i <= nrows; ++i)
      for (int j = 1; j <= ncols; ++j) ownValues[i][j] = nodata;
  }
  // The variable's own quantity; the modules that read it add their rules,
  // and a grid read from a file each step keeps to all of them.
  DeclareGrid(resultEntry, meteorologicalGridHolds(objectName));
}

void meteointerpol::registerScalingGrid() {
  // The first grid is that of the start month: a run starting in March loads entry 3. The at()
  // call throws if the list has no such entry.
  scalingGridMonth = static_cast<int>(startDate.month);
  const std::string& file = scalingGridNames.at(static_cast<std::size_t>(scalingGridMonth));
  ReadDeclaredGrid(file, scalingGrid, 1, true, true, "scalinggrid_" + objectName, scalingGridHolds(), "at set-up");
  // The entry after the result grid may belong to someone else: take a free one.
  scalingGridEntry =
      RegisterGridInNextFreeEntry(file, &scalingGrid, nullptr, 0, "scalinggrid_" + objectName, 0);
}

void meteointerpol::createStatistics() {
  // titleText serves as a passing buffer for the header and is emptied again once that is written.
  titleText = statisticsTitle();
  int err = 0;
  // The model's zone table is read by other modules: accumulate in a copy.
  statistics = std::make_unique<zonalstatistic>(
      err, console(), statisticsRegistry, statisticsCapacity, relCellArea, nrows, ncols,
      OwnAccumulators{zoneTable}, zoneCount, statisticsCode, 3, statisticsFileName, outputListCount,
      outputListCodes);
  if (err != 0) throwCode(err);
  statistics->WriteStatisticsHeader(titleText, "", statisticsRegistry, statisticsCapacity);
  titleText.clear();
  titleText.reserve(8001);
}

void meteointerpol::openStationFiles() {
  std::ostream& os = console();
  for (int k = 0; k < stationFileCount; ++k) {
    const auto ku = static_cast<std::size_t>(k);
    stationFiles.push_back(std::make_unique<StationFileReader>(os, objectName, stationFileNames[ku],
                                                               additionalColumns[ku], dataNodata));
    StationFileReader& file = *stationFiles.back();
    // Methods 6 and 8 combine two fields (a value at the foot and its gradient
    // with the height) that are not the quantity itself.
    if (stationFileCount == 1) file.SetQuantityRange(meteorologicalGridHolds(objectName).bounds(), scalingFactor);
    file.ReadStationDescription();
    // Runs once both descriptions are read and before the second file is moved to the start date.
    if (k == 1) compareStationFiles();
    file.FindStationStartDate(startDate);
  }
  const int m = interpolationMethod;
  if (m >= 5 && m <= 8) FindMeshOrientation();
  // The slope is in degrees up to here, whether read or found by FindMeshOrientation, and rotation
  // needs radians: 90 becomes about 1.5708. Converting earlier would leave a slope found for
  // methods 5 to 8 in degrees, and converting twice would shrink it.
  anisotropySlope = static_cast<float>(anisotropySlope * kDegreesToRadians);
  MakeRotatedCoordinateGrids();
  PrepareAnisotropy();
  CalcAverageStationSpacing(0);
  if (m == 5 || m == 6) ChooseLookupStations(stationFileCount);
  if (m == 7 || m == 8) BuildStationMesh(0);
  // The first station file gives the date of the input, here and in ReadNextRecord.
  currentDate = stationFiles[0]->fileDate;
}

void meteointerpol::compareStationFiles() const {
  const StationFileReader& first = *stationFiles[0];
  const StationFileReader& second = *stationFiles[1];
  std::ostream& os = console();
  const char* head = "\n\n------- Error 73 in Interpolation input data ---------\n";
  const char* tail = "------- Program terminated due to input data error ---------\n\n";
  // The counts are compared first, so that the loop below cannot run past the arrays of the second
  // file.
  if (second.stationCount != first.stationCount) {
    os << head << "meteorological station files " << second.fileName() << " \nand " << first.fileName()
       << " contain a different number of stations \n(" << second.stationCount << " and "
       << first.stationCount << ", resp.)\n"
       << "these data has to be identical in both files for interpolation method 6\n"
       << tail;
    throwCode(kErrStationFilesDiffer);
  }
  for (int i = 1; i <= first.stationCount; ++i) {
    const auto iu = static_cast<std::size_t>(i);
    // An exact comparison: a difference in the last stored digit is already an error. Stations are
    // matched by position, so the same stations in another order fail too.
    if (second.stationAltitude[iu] == first.stationAltitude[iu] && second.stationX[iu] == first.stationX[iu] &&
        second.stationY[iu] == first.stationY[iu])
      continue;
    os << head << "Altitude and/or coordinates of station " << i
       << " are different in\nmeteorological station files " << second.fileName() << "\nH: "
       << second.stationAltitude[iu] << ",\tX: " << second.stationX[iu] << "\tY: " << second.stationY[iu]
       << "\nand\n"
       << first.fileName() << "\nH: " << first.stationAltitude[iu] << ",\tX: " << first.stationX[iu]
       << "\tY: " << first.stationY[iu] << "\n"
       << "These data has to be identical in both files for interpolation method 6\n"
       << tail;
    throwCode(kErrStationFilesDiffer);
  }
}

void meteointerpol::openRegressionFiles() {
  regressionFiles.clear();
  regressionFiles.resize(1);  // regions are 1-based
  for (int j = 1; j <= regionCount; ++j) {
    regressionFiles.push_back(std::make_unique<RegressionFileReader>(
        console(), objectName, regressionFileNames[static_cast<std::size_t>(j)]));
    regressionFiles.back()->FindRegressionStartDate(startDate, currentDate);
  }
}

void meteointerpol::ReadNextRecord() {
  const int m = interpolationMethod;
  std::ostream& os = console();
  if (m == 1 || (m >= 3 && m <= 8)) {
    for (std::size_t k = 0; k < stationFiles.size(); ++k) {
      stationFiles[k]->NextStationRow(endTimeCode, endOfData);
      if (k == 0) currentDate = stationFiles[0]->fileDate;
    }
    bool differ = false;
    // All files have to stand on the same record date, or one step would mix values of different
    // times.
    for (const auto& f : stationFiles) differ = differ || !(f->fileDate == currentDate);
    if (differ) {
      os << "error reading date from stationfiles:\n";
      for (const auto& f : stationFiles)
        os << "file " << f->fileName() << ": YYYY=" << f->fileDate.year << ", MM=" << f->fileDate.month
           << ", DD=" << f->fileDate.day << ", HH=" << f->fileDate.hour << "\n";
      throwCode(kErrStationFilesDiffer);
    }
  }
  if (m == 2 || m == 3) {
    // For method 3 the reference is the date just read from the station files. For method 2 it is
    // replaced below by the date of the first region file.
    ModelDate reference = currentDate;
    for (int j = 1; j <= regionCount; ++j) {
      RegressionFileReader& region = *regressionFiles[static_cast<std::size_t>(j)];
      // The flag is true just for the first region file of method 2, the one that gives the
      // reference date.
      region.NextRegressionRecord(currentDate, endTimeCode, j == 1 && m != 3, endOfData);
      if (m == 2 && j == 1) {
        reference = currentDate;
        continue;
      }
      // currentDate is compared after each region's read, so when the loop ends without a throw it
      // equals the reference.
      if (currentDate == reference) continue;
      const std::string& source = m == 3 ? stationFiles[0]->fileName() : regressionFiles[1]->fileName();
      os << kRuleOf77 << "\nerror in date column of " << objectName
         << " for IDW*Regress \n\nDate from station/regress file " << source << ":\n";
      printDate(os, reference);
      os << " h\n\nbut date from regres file " << region.fileName() << ":\n";
      printDate(os, currentDate);
      os << " h\n\n" << kRuleOf77 << "\n";
      throwCode(kErrInputDates);
    }
    // Reached just when the dates of all regions agree, so the kernels do not get parameters of
    // mixed dates.
    takeRegressionRecords();
  }
  if (m == 9 && gridList) {
    gridList->NextGridListRow(endTimeCode, endOfData);
    currentDate = gridList->fileDate;
  }
}

bool meteointerpol::DataEndAtCurrentRecord() {
  // An input that has already ended, or has reached the end date, needs no early stop.
  if (endOfData != 0 || TimeCode(currentDate) >= endTimeCode) return false;
  const int m = interpolationMethod;
  // The data end with the first of the input's files that has no further record.
  bool following = true;
  if (m == 1 || (m >= 3 && m <= 8))
    for (const auto& f : stationFiles) following = following && f->HasFollowingRow();
  // Starts at 1 because openRegressionFiles leaves slot 0 null. Method 3 has checked its station
  // files above, so one file of either kind without a further record is enough.
  if (m == 2 || m == 3)
    for (std::size_t j = 1; j < regressionFiles.size(); ++j)
      following = following && regressionFiles[j]->HasFollowingRecord();
  if (m == 9 && gridList) following = gridList->HasFollowingRow();
  return !following;
}

void meteointerpol::SetEndToCurrentDate() {
  SetEndDate(currentDate.year, currentDate.month, currentDate.day, currentDate.hour);
}

void meteointerpol::FlushBuffers() {
  // An input built without files has no statistics, hence the test.
  if (statistics) statistics->WriteBufferedRows();
}

void meteointerpol::ReleaseMemory() {
  if (SzenUse == 1) {
    // Methods 5 and 6 own a scaling grid with a pool entry, the other methods a table of points,
    // so the release follows the same choice as construct.
    if (SzenMeth == 5 || SzenMeth == 6) {
      scalingGridNames.clear();
      FreeMatrix(scalingGrid);
      if (scalingGridEntry > 0) ReleaseGrid(scalingGridEntry);
      // Cleared so that a second call does not release an entry that may have been given to
      // another grid.
      scalingGridEntry = 0;
    } else {
      FreeMatrix(scenarioTable);
    }
  }
  if (ownValues) FreeMatrix(ownValues);
  // An input built without files has no result grid, and its resultEntry of 0 must not be
  // released.
  if (resultGrid) {
    FreeMatrix(resultGrid);
    ReleaseGrid(resultEntry);
  }
  if (statistics) {
    // Has to come before the reset, which destroys the object and the rows it still buffers.
    statistics->FlushAndRelease();
    statistics.reset();
  }
  if (gridList) gridList->Close();
  gridList.reset();
  stationFiles.clear();
  regressionFiles.clear();
  rotatedStationX.clear();
  rotatedStationY.clear();
  regressionFileNames.clear();
  stationFileNames.clear();
  stationFileLines.clear();
  titleText.clear();
  releaseKernelTables();
  releaseStationNetwork();
  modelobject::ReleaseMemory();
}

}  // namespace tarnu
