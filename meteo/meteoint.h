// meteointerpol: one meteorological variable. Reads its station, regression
// or grid-list files and interpolates each record onto the grid.
// Section: the variable's own, "[<name>]" (method, input files, result grid,
//          scaling, statistics, no-data value, kernel settings, limits, scenario).
// Reads:    "RelCellArea" [-], "CoordX", "CoordY" [m], pool entries 1 (zone grid)
//           and 2 (elevation model [m]); with regions "regression_regions",
//           "regression_weights1" (and 2, 3).
// Provides: the result grid under the variable's name, "scalinggrid_<name>"
//           for the monthly scaling-grid scenarios, and "CoordXRot_<name>",
//           "CoordYRot_<name>" [m] (never written) when anisotropy b/a < 1.
//
// The first input is the model clock: the date of every step is the date of
// its current record. Every input stands on the row of the model's start
// date after construction and moves by one row in each ReadNextRecord.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "framework/modelobject.h"
#include "framework/statistics_registry.h"
#include "framework/zonal_row_sums.h"
#include "framework/zonalstatistic.h"
#include "meteo/gridlist_files.h"
#include "meteo/interpolation_kernels.h"
#include "meteo/interpolation_kernels_point.h"
#include "meteo/regression_files.h"
#include "meteo/station_files.h"
#include "meteo/nearest_stations.h"
#include "meteo/splines.h"
#include "meteo/station_index.h"
#include "meteo/station_mesh.h"
#include "meteo/station_weights.h"

namespace tarnu {

// Codes of the meteorological input.
inline constexpr int kErrScenarioTable = 48;
inline constexpr int kErrStationFileName = kErrMeteoFileOpen;
inline constexpr int kErrInputDates = 52;
inline constexpr int kErrInterpolationMethod = 53;
inline constexpr int kErrAnisotropy = 54;
inline constexpr int kErrStationMesh = 70;
inline constexpr int kErrStationFilesDiffer = 73;
inline constexpr int kErrNoRelCellArea = 74;

// Degrees to radians, as the slope of the anisotropy ellipse is converted.
inline constexpr double kDegreesToRadians = 0.017453292519944444;
// Bound of the slope of the anisotropy ellipse [rad].
inline constexpr double kQuarterTurn = 1.570796326795;

// Mean distance from each station to its nearest neighbour to the right
// (horizontal) and above (vertical); x, y are 1-based arrays of n stations
// [m]. A neighbour counts as above when |dy| > |dx|. -9999 when no station
// has such a neighbour.
struct StationSpacing {
  double horizontal = -9999.0;  // [m]
  double vertical = -9999.0;    // [m]
};
StationSpacing averageStationSpacing(const double* x, const double* y, int n);

class meteointerpol : public modelobject {
public:
  // The option of every meteorological section, with its values.
  static const OptionTable& options();
  // The values it reads from a variable's section, each with its place there.
  static const DeclarationTable& declarations();
  // Builds the input from its section; err receives the code of a failure,
  // which is also thrown on. outputCodes is 1-based; entry 0 receives the count.
  meteointerpol(int& err, std::ostream& out, StatisticsRegistry* registry, int registryCapacity,
                const std::string& name, float minutesToIntervalEnd, float xllCorner, float yllCorner,
                float gridCellSize, float gridNodata, const std::string& controlFileCopyPath,
                int consoleHours, int outputCount, int* outputCodes, GridPool* pool, int resultPoolEntry,
                std::int32_t* zoneIndex, ZoneRecord* zones, ColumnRange* columnRanges, int zoneTotal,
                int maxZone, RegionCentroid* regions, int regionTotal, int maxRegion,
                std::int32_t* regionIndex, int columns, int rows, std::int64_t startHour,
                std::int64_t startDay, std::int64_t startMonth, std::int64_t startYear,
                std::int64_t endHour, std::int64_t endDay, std::int64_t endMonth, std::int64_t endYear,
                const LanduseClass* landuse, const MultilayerLanduse* multilayer);

  // An input without files whose data have ended, for components that drive
  // the time loop with inputs of their own making.
  meteointerpol(std::ostream& out, const std::string& controlFileCopyPath, const std::string& name);

  ~meteointerpol() override;

  void ReleaseMemory() override;

  virtual void SetSearchRadiusWarning(int on) { searchRadiusWarnings = on; }
  virtual void SetHourShift(float hours) { hourShift = hours; }
  virtual void GetCurrentDate(ModelDate& date) const { date = currentDate; }
  // Tests that the step date is the input's date (52), prints the progress
  // line, fills resultGrid by the cell rule and adds the step to the statistics.
  virtual void InterpolateTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                   std::int64_t year);
  virtual void ReadNextRecord();
  virtual bool IsEndOfData() const { return endOfData != 0; }
  // True when the current record is the last one the files hold although the
  // end date is not reached: the time loop then ends the run with this step.
  virtual bool DataEndAtCurrentRecord();
  virtual void SetEndToCurrentDate();
  virtual void FlushBuffers();
  // Writes the result grid by its write code, dated by currentDate.
  virtual void WriteResultGrid();

  // Scenario value of cell (row, col) at (x, y) [m].
  virtual float ScenarioValue(int row, int col, double x, double y);
  // Kernels of station file k at (x, y) [m]; buffer holds stationCount + 1 doubles.
  virtual float InterpolateIdw(int k, double* buffer, double x, double y);
  virtual float InterpolateThiessen(int k, double* buffer, double x, double y);
  virtual float InterpolateRegression(int row, int col, double x, double y, double z);
  // In rotated coordinates (x, y): anisotropic inverse distance, and bilinear
  // between the four look-up stations of cell (row, col) (methods 5, 6).
  virtual float InterpolateIdwAnisotropic(int k, double* buffer, double x, double y);
  virtual float InterpolateBilinear(int k, int row, int col, double* buffer, double x, double y);
  virtual int FindStationInWindow(double x, double y, double dxLow, double dxHigh, double dyLow, double dyHigh);
  virtual int AnyStationLeft(const int* flags, int n);
  // The value of the variable at an arbitrary point [m], z [m], with scaling,
  // limits and scenario (main thread only).
  float InterpolateAtPoint(double* buffer, float x, float y, float z);
  // Regression parameters of region r (1..regionCount) as the precipitation correction uses them.
  void GetRegressionParameters(int r, float& lower, float& upper, float intercepts[4], float slopes[4]) const;
  void SetRegressionParameters(int r, const float intercepts[4], const float slopes[4], float upper);

  // Builds the per-cell station lists again within `budget` [bytes] (after
  // construction built them within the machine's budget).
  void rebuildStationLists(std::int64_t budget);

  virtual void ReadControlSection();
  virtual void CalcAverageStationSpacing(int unused);
  virtual void PrepareAnisotropy();
  // Station-network set-up of the construction (meteoint_mesh.cpp): the
  // orientation of the network (methods 5..8, slope in degrees), the rotated
  // cell coordinates (ratio below 1), the look-up stations (methods 5, 6) and
  // the station mesh with its splines (methods 7, 8; code 70 for a mesh that
  // is not regular or has a single row or column).
  virtual void FindMeshOrientation();
  virtual void MakeRotatedCoordinateGrids();
  virtual void ChooseLookupStations(int fileCount);
  virtual void BuildStationMesh(int k);

  // Settings of the section.
  int interpolationMethod = 0;
  int stationFileCount = 1;
  std::vector<std::string> stationFileNames;  // 0..stationFileCount - 1
  std::vector<std::string> stationFileLines;
  std::vector<int> additionalColumns;
  std::vector<std::string> regressionFileNames;  // 1..regionCount
  std::string resultGridName;
  int resultWriteCode = 0;
  float scalingFactor = 1.0f;
  std::string statisticsFileName;
  int statisticsCode = 0;
  float dataNodata = 0.0f;
  int dataNodataInt = 0;
  float idwWeight = 0.0f;
  float idwFraction = 0.0f;
  float maxDistance = 0.0f;  // squared when idwWeight is 2
  float anisotropySlope = 0.0f;  // [rad] after construction
  float anisotropyRatio = 1.0f;
  float lowerLimit = 0.0f;
  float belowLimitValue = 0.0f;
  float upperLimit = 0.0f;
  float aboveLimitValue = 0.0f;
  int SzenUse = 0;
  int SzenMeth = 0;
  int SzenNum = 0;
  FloatMatrix scenarioTable;  // rows 1..SzenNum, columns 0..15
  std::vector<std::string> scalingGridNames;  // 1..12

  // Data of the application.
  StatisticsRegistry* statisticsRegistry = nullptr;
  int statisticsCapacity = 0;
  int resultEntry = 0;
  ModelDate startDate;
  RegionCentroid* regionTable = nullptr;
  int regionCount = 1;
  int maxRegionCode = 0;
  std::int32_t* regionCodeIndex = nullptr;
  std::vector<const FloatMatrix*> regionGrids;        // 1..3, empty without regions
  std::vector<const FloatMatrix*> regionWeightGrids;  // 1..3

  // Inputs: station files 0..stationFileCount - 1, regions 1..regionCount.
  std::vector<std::unique_ptr<StationFileReader>> stationFiles;
  std::vector<std::unique_ptr<RegressionFileReader>> regressionFiles;
  std::unique_ptr<GridListReader> gridList;

  // Grids.
  FloatMatrix resultGrid;
  // Methods 1 to 6: this variable's own values of the last step, which a cell
  // without a value of its own keeps. The result grid is the pool's, and
  // modules after the meteorology add to it in place (irrigation to the
  // precipitation), so it cannot serve: the next step would give that again.
  FloatMatrix ownValues;
  const FloatMatrix* coordX = nullptr;
  const FloatMatrix* coordY = nullptr;
  const FloatMatrix* cellCoordX = nullptr;
  const FloatMatrix* cellCoordY = nullptr;
  const FloatMatrix* zoneGrid = nullptr;
  const FloatMatrix* elevationGrid = nullptr;
  FloatMatrix scalingGrid;
  int scalingGridMonth = 0;
  int scalingGridEntry = 0;  // 0: none registered
  int rotatedCoordEntryX = -1;
  int rotatedCoordEntryY = -1;

  // Anisotropy and station spacing of the kernels.
  int idwWeightMode = 0;
  std::vector<const double*> rotatedStationX;  // per station file, 1-based arrays
  std::vector<const double*> rotatedStationY;
  double avgHorizontalSpacing = -9999.0;  // [m]
  double avgVerticalSpacing = -9999.0;    // [m]
  double meshWindowFactor = 0.25;
  // Rotated coordinates of the cells and stations when anisotropyRatio < 1.
  FloatMatrix rotatedCoordX, rotatedCoordY;
  std::vector<std::vector<double>> rotatedStationStore;  // x and y of each station file

  // Look-up stations (methods 5, 6): grids 4k + 1..4k + 4 of station file k
  // (upper right, upper left, lower left, lower right); 1-based.
  std::vector<LookupGrid> lookupStations;
  // Station mesh and its splines (methods 7, 8).
  int meshRowCount = 0;
  int meshColumnCount = 0;
  FloatMatrix meshStationIndex, meshX, meshY, meshValues, meshSecondDerivatives;
  FloatMatrix secondSplineGrid;
  std::unique_ptr<TSplines> splines;

  // Kernel view of the inputs: regression parameters of the current record
  // (1..regionCount; the precipitation correction may change them before a
  // step), the region layers, and the per-cell lists of station file 0: the
  // inverse-distance weights (null: the kernel over the stations the index
  // finds within the radius serves) and the nearest stations (empty: the
  // nearest-station kernel serves).
  std::vector<RegressionParameters> regressionParameters;
  RegionLayers regionLayers;
  std::shared_ptr<const StationWeightTable> weightTable;  // may be shared with other inputs
  StationIndex idwIndex;
  NearestStationTable nearestTable;
  // Memory the lists may take [bytes]; -1: the budget from the machine's memory.
  std::int64_t listMemoryLimit = -1;

  std::unique_ptr<zonalstatistic> statistics;
  std::string titleText;
  std::int16_t endOfData = 0;
  int searchRadiusWarnings = 0;
  bool missingValuesNoted = false;  // the cells left without any value were reported
  // Cells of the last step kept the value of an earlier one (no station had
  // one for them): a message marks where such a stretch of steps begins.
  bool keptEarlierLastStep = false;

  // Methods 1 to 6 leave the grid of the step before in place, and a cell
  // without a value of its own keeps it; methods 7 to 9 find this step's own
  // values in the grid before the cell rule, so nothing is kept there.
  bool keepsEarlierValues() const { return interpolationMethod >= 1 && interpolationMethod <= 6; }
  // Block "[meteo_<name>]" of the state file: the variable's own values of
  // the last step, every digit, and whether that step kept earlier values;
  // read back by a run going on from the state. A state file without it
  // leaves the values at no-data, as at a first start, and says so.
  void WriteStateBlock(std::FILE* f);
  void ReadStateBlock(std::FILE* f);

private:
  void construct(float minutesToIntervalEnd);
  void findRegionGrids();
  void readScenario();
  void registerResultGrid();
  void registerScalingGrid();
  // A month's scaling grid: an addend (scenario method 6) or a factor of 0 or more (5), in every model cell.
  Holds scalingGridHolds() const { return SzenMeth == 6 ? Holds::values() : Holds::values().atLeast(0.0); }
  void createStatistics();
  std::string statisticsTitle() const;
  void openStationFiles();
  void compareStationFiles() const;
  void openRegressionFiles();

  // Per-step work (meteoint_step.cpp).
  void buildKernelTables();
  void buildStationLists(std::int64_t budget);
  void releaseKernelTables();
  void takeRegressionRecords();
  StationSet stationSet(int k) const;
  IdwSettings idwSettings() const;
  ResultLimits resultLimits() const;
  ScenarioSettings scenarioSettings();
  float idwAt(int k, int row, int col, double* buffer) const;
  StationSet rotatedStationSet(int k) const;
  MeshSpacing meshSpacing() const;
  CornerStations cornersAt(int row, int col) const;
  // Spline results of the step (methods 7, 8) into resultGrid and secondSplineGrid.
  void splineStep();
  void splineOfFile(int k, FloatMatrix& outGrid);
  void releaseStationNetwork();
  void readStepGrid();
  void interpolateCells();
  void addStepToStatistics();
  // Scratch for each thread of a team of `team` threads (threadsForTeam).
  void prepareThreadScratch(int team, std::size_t stationScratch);
  // Scratch per thread, kept between steps: the kernels' weight buffer, one
  // row of inverse-distance values and the candidates of a station query.
  std::vector<std::vector<double>> threadScratch;
  std::vector<std::vector<float>> threadRowValues;
  std::vector<std::vector<std::int32_t>> threadCandidates;
  // The values of station file 0 as the weight lists sum them, taken each step.
  StationStepValues listStepValues;
  ZonalRowSums statisticsRows;
  std::int64_t modelCellCount = 0;  // cells of the column ranges
  std::int64_t listBytesHeld = 0;   // counted against the lists' budget
};

}  // namespace tarnu
