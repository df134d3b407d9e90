// defaultini: the settings object of one simulation ("defaults").
//
// Writes the preprocessed copy of the control file and reads the model
// description in 24 fixed stages, one per call of ReadControlFileStep; the
// application takes the settings over with GetSettings and drives the
// per-step operations (land-use parameters, periodic and variable grids,
// external coupling) from the time loop.
//
// Sections read so far: [output_interval], [output_list], [coordinates],
// [meteo_data_count], [meteo_names], [model_time], [radiation_correction],
// the grid list ([zone_grid], [elevation_model], [standard_grids],
// [variable_grids]) with its grids, [multilayer_landuse], [landuse_table],
// [soil_table], [ExternalCoupling]. Every reader after the
// preprocessor reads the copy.
// Irrigation: [irrigation] and [irrigation_table], and the code grid "irrigation_codes".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <memory>

#include "control/derived_grids.h"
#include "control/external_coupling.h"
#include "control/irrigation_table.h"
#include "control/landuse_class.h"
#include "control/landuse_parameter_grids.h"
#include "control/multilayer_landuse.h"
#include "control/region_weights.h"
#include "control/settings.h"
#include "control/soil_type.h"
#include "control/zone_ranking.h"
#include "framework/modelobject.h"

namespace tarnu {

class StatisticsRegistry;

// The reading stages, in the order ReadControlFileStep runs them.
enum ReadingStage : int {
  StageSymbolsAndOutput = 0,
  StageGridList = 1,
  StageModelTime = 2,
  StageLanduseTables = 3,
  StageSoilTable = 4,
  StageIrrigationAndRadiation = 5,
  StageZoneGrid = 6,
  StageStandardGrids = 7,
  StageRelCellArea = 8,
  StageZones = 9,
  StageCellSizes = 10,
  StageCoordinates = 11,
  StageElevation = 12,
  StageLanduseCodes = 13,
  StageLanduseParameters = 14,
  StageIrrigationCodes = 15,
  StageSoilCodes = 16,
  StageSoilGrids = 17,
  StageSlopeAspect = 18,
  StageIceFirn = 19,
  StageRegions = 20,
  StageReserved = 21,
  StageExternalCoupling = 22,
  StageDone = 23,
};
inline constexpr int kReadingStageCount = 24;

struct ReadingStageInfo {
  ReadingStage stage;
  const char* name;
  // False for the stages whose readers are not (all) part of this build yet:
  // they run in their place, do what they can without them and say so.
  bool built;
};
extern const ReadingStageInfo kReadingStages[kReadingStageCount];

// Path of the preprocessed copy: the extension of the last path component
// replaced by ".$$$" (or ".$$$" appended when it has none).
std::string controlFileCopyPathFor(const std::string& controlFilePath);

// Limits the model period read from [model_time]: two- and three-digit years
// get 1900 added, months are held to 1..12, February of `months` follows the
// end year, and days are held to their month. Hours stay as read.
void clampModelPeriod(ModelDate& start, ModelDate& end, MonthTable& months);

// One line of [standard_grids] as the grid list gives it, with its periodicity.
struct StandardGridSpec {
  std::string fileName;
  std::string internalName;
  int fillCode = 0;
  int periodLength = -1;  // the grid is periodic when this is above 0
  std::string periodUnit;
  int periodStep = -1;
  int periodsCompleted = 0;
  int stepsInPeriod = 0;
  int lastWatchedValue = 9999;
  std::string periodicFileName;
};

// One grid of [variable_grids]: read from its file or created with its default.
struct VariableGridSpec {
  std::string fileName;
  std::string internalName;
  int fillCode = 0;
  float defaultValue = 0.0f;
  int writeCode = 0;
  int readFlag = 0;  // 1: read from the file, otherwise created
  int poolIndex = 0;
};

// The date part a periodic grid watches, by the first of the letters H, D,
// M, Y found in its unit: the hour for H and D, the day for M, the month for
// Y. False when the unit holds none of them.
bool periodWatchedValue(const std::string& unit, std::int64_t hour, std::int64_t day, std::int64_t month,
                        int& watched);

// Advances the period counters of a periodic grid by one step with the
// watched value; true when the grid is due to be re-read (the counters are
// then back at 0).
bool advancePeriod(StandardGridSpec& g, int watched);

// File of a periodic grid for a date: the grid's file name, "_" and YYYYMMDDHH.
std::string periodicGridFileName(const std::string& fileName, std::int64_t hour, std::int64_t day,
                                 std::int64_t month, std::int64_t year);

// Mean of the values different from nodata among the eight neighbours of
// (row, col) inside rows 1..nrows and columns 1..ncols; false when there is none.
bool meanOfValidNeighbours(const FloatMatrix& grid, int nrows, int ncols, int row, int col, float nodata,
                           float& mean);

// Splits text at any of the delimiters and appends the tokens to `tokens`;
// a token in double quotes stays whole, quotes included. Returns the new
// number of tokens.
int Tokenize(const std::string& text, const std::string& delimiters, std::vector<std::string>& tokens,
             bool keepEmpty);

class defaultini : public modelobject {
public:
  // Reads nothing; err is 0 on success, else the code.
  defaultini(int& err, std::ostream& out, const std::string& controlFilePath, int modelVariant,
             GridPool* pool);

  // Runs the stage that ReadStage names and advances it; done when the last has run.
  int ReadControlFileStep(bool& done);
  // Copies the settings to the caller, who from then on owns the
  // meteorological names and the output list; releases the path buffer.
  int GetSettings(ModelSettings& settings);
  void ReleaseMemory() override;
  // The options of "[irrigation]" and of each row of "[irrigation_table]".
  static const OptionTable& irrigationOptions();
  // The values it reads from the model-wide sections, each with its place there.
  static const DeclarationTable& declarations();

  // Preprocessor: copyPath receives the copy's path; the copy is written.
  virtual void CompileSymbols(const std::string& controlFilePath, std::string& copyPath);
  // Cuts the comment, substitutes the symbols 1..symbolCount (names and
  // values are 1-based) and resolves the joins of one piece of a line, in place.
  virtual std::string& ReplaceSymbols(std::string& text, int lineNumber, const std::vector<std::string>& names,
                                      const std::vector<std::string>& values, int symbolCount);

  // Model-wide sections.
  virtual void ReadOutputAndCoordinates(const std::string& copyPath, ModelSettings& s);
  virtual void ReadModelTime();
  virtual void ReadRadiationCorrection();
  virtual void ReadGridList();
  // "[landuse_table]" into landuseTable (record 0 the head: the count and the table-wide balance days).
  virtual void ReadLanduseTable(int modelVariant);
  // "[multilayer_landuse]" into multilayerTable (none without the section).
  virtual void ReadMultilayerLanduse();
  // Checks the model-area cells of the land-use grid in pool entry poolIndex
  // (0: none) against the multilayer table, or the land-use table without
  // one, and replaces each code by its record index; with a multilayer table
  // also its layer codes by land-use indices.
  virtual void CheckLanduseCodes(int poolIndex);
  // The grids "landuse1".."landuseL" of a multilayer table (33 without "landuse").
  virtual void MakeLanduseLayerGrids();
  // The land-use parameter grids of layers 1..L with their first values (stage 14).
  virtual void MakeLanduseParameterGrids(int layerCount);
  // "[soil_table]" into soilTable (record 0 the head, its code the count).
  virtual void ReadSoilTable(int modelVariant);
  // Checks every model-area cell of the soil grid in pool entry poolIndex
  // (0: none) against the table, then replaces each code by its record index.
  virtual void CheckSoilCodes(int poolIndex);
  // Reads pool entry 1's file as the zone grid and gives its geometry.
  virtual void ReadZoneGrid(int& ncolsOut, int& nrowsOut, float& xllOut, float& yllOut, float& cellSizeOut,
                            float& nodataOut);
  // Reads or creates the grids of [variable_grids]; returns their number.
  virtual int ReadVariableGrids();
  // Largest value of a pool grid within the valid column ranges; stored as maxElevation.
  virtual float CalcGridMaximum(int index);
  virtual float GetMaxElevation() const { return maxElevation; }
  // The cell takes the mean of its valid neighbours, when it has any.
  virtual void FillNodataCell(int row, int column, FloatMatrix& grid);

  // Once every object has found its grids (the end of the model's set-up):
  // from then on the daily update evaluates only the land-use parameters
  // whose grids anyone looked up by name after they were made, or whose
  // grid is written; prints what it leaves out.
  void KeepOnlyLanduseParametersRead();
  // A run that goes on from the state of an earlier run: until its first end
  // of day its steps take the parameters that the last end of day before its
  // first step gave, as in a run over both periods, not those of its first
  // date. The phenology state read with the run carries the rest.
  void ContinueLanduseParameters(const ModelDate& firstStep);

  // Per step.
  virtual void UpdateLanduseParameters(std::int64_t hour, std::int64_t day, std::int64_t month,
                                       std::int64_t year, int stepMinutes);
  // Returns how many grids it read again.
  virtual int UpdatePeriodicGrids(std::int64_t hour, std::int64_t day, std::int64_t month,
                                  std::int64_t year);
  virtual void WriteVariableGrids(std::int64_t hour, std::int64_t day, std::int64_t month,
                                  std::int64_t year);

  // External coupling (control/defltuzr_coupling.cpp).
  // Stage 22: the section "[ExternalCoupling]"; leaves the copy open for the last stage.
  virtual void ReadExternalCoupling();
  virtual bool IsCoupled() const { return coupling.couplingMode == 1; }
  virtual char GetExchangeMode() const { return coupling.exchangeMode; }
  virtual std::string GetWaitSemaphoreName() const { return coupling.waitSemaphoreFile; }
  virtual long GetWaitInterval() const { return coupling.waitInterval; }
  virtual void ReadExternalGrids(std::int64_t year, std::int64_t month, std::int64_t day,
                                 std::int64_t hour);
  virtual bool HasExternalGWTable() const;
  virtual int GetExternalTimeStep() const { return coupling.externalTimeStep; }
  virtual void WriteExternalData(std::int64_t day, std::int64_t month, std::int64_t year,
                                 bool dayEnded, bool monthEnded, bool yearEnded);
  // Per step: what does not end an interval is accumulated, what ends one is written
  // (control/defltuzr_coupling_output.cpp).
  virtual void AccumulateExternalData();
  virtual std::string GetInformSemaphoreName() const { return coupling.informSemaphoreFile; }
  virtual std::string GetSemaphoreContent() const { return coupling.informSemaphoreContent; }
  virtual void LinkExternalData(StatisticsRegistry* registry, int capacity);
  ExternalCouplingSettings coupling;

  int modelVariant = 2;
  int ReadStage = StageSymbolsAndOutput;
  ModelSettings settings;
  std::string pathBuffer;  // the control-file path, then the copy's path, until GetSettings
  float maxElevation = 0.0f;  // [m]
  int radiationCorrectionOn = 0;
  int irrigationOn = 0;
  // Irrigation table: reads the switch and, when it is on, the types with their events.
  virtual void ReadIrrigationTable(int variant);
  // Scheme help text for the type at `position`, then code 29.
  [[noreturn]] virtual void ReportIrrigationSchemeError(int position);
  // Stops with the control-file error 17 for a row at `position` whose method,
  // origin or suctions no irrigation can have.
  void RequireIrrigationRow(int position, const IrrigationType& type);
  // Checks the codes of pool grid poolIndex (0: none) against the table
  // (31 for a code it lacks) and replaces them by 1-based table indices.
  virtual void CheckIrrigationCodes(int poolIndex);
  std::vector<IrrigationType> irrigationTable;  // records 0..n (0 holds n), empty when off
  FloatMatrix* irrigationCodeGrid = nullptr;
  // Standard grids of the grid list, in the order of pool entries 3, 4, ...
  std::vector<StandardGridSpec> standardGrids;
  int standardGridCount = 0;  // as read from [standard_grids]
  int lastGridListEntry = 0;  // pool entries 1..this were filled by this object
  // Grids of [variable_grids], in the order of their pool entries.
  std::vector<VariableGridSpec> variableGrids;
  int variableGridCount = 0;
  int firstVariableEntry = 0;  // first free pool entry when the variable grids were read
  std::vector<int> variableGridReadFlags;
  // Land-use classes 0..n; the receivers of GetSettings borrow it.
  std::vector<LanduseClass> landuseTable;
  // Multilayer entries 0..m (0 holds m), empty without the section.
  std::vector<MultilayerLanduse> multilayerTable;
  // Land-use grids: 0 the grid "landuse" (after the check), 1..L the layers.
  std::vector<FloatMatrix*> landuseLayerGrids;
  int landuseLayerCount = 1;
  // The land-use parameter grids, updated by UpdateLanduseParameters.
  LanduseParameterGrids landuseGrids;
  // Soil types 0..n; the receivers of GetSettings borrow it.
  std::vector<SoilType> soilTable;
  // Zone tables and valid column ranges of the zone grid.
  ZoneRanking zoneRanking;
  // Grids derived from the basin grids and the regression-region weights; the pool points into them.
  DerivedBasinGrids derivedGrids;
  RegionWeightGrids regionWeights;

protected:
  void runStage(int stage);
  // Opens the copy for the stage readers ("Fehler beim Oeffnen " + path, 28).
  void openCopy();
  // Reads the zone-grid or elevation-model name into pool entry `entry`.
  void readGridName(const char* section, int entry, const char* internalName);
  void readStandardGridList();
  void printStageNotBuilt(int stage);
  // Stage 13: the code check and the layer grids, or "landuse" renamed "landuse1".
  void MakeLanduseLayers();
  void releaseLanduseLayerGrids();
  // Land-use parameter grids (control/defltuzr_landuse_grids.cpp, _update.cpp).
  void requireFreeEntry();
  // A pool grid of that name (unless alwaysNew), else a new one; either way declared to hold `holds`.
  FloatMatrix* landuseGrid(const std::string& name, bool alwaysNew, const Holds& holds);
  FloatMatrix3D* layeredLanduseGrid(const std::string& name, int values, int writeCode, bool& made, int& entry);
  void firstStartTimes(FloatMatrix3D& startTimes);
  void firstLanduseValues(int layer);
  void stopForcingOfChilledClasses(int layer);
  void firstLanduseValuesOfRow(int layer, int row, int julianDay, int day, int month, int year,
                               const FloatMatrix& zones, const FloatMatrix& elevation, const FloatMatrix& landuse);
  void releaseLanduseParameterGrids();
  void linkPhenologyInputs();
  void warnWhenDaysPassWithoutUpdate(std::int64_t day, std::int64_t month, std::int64_t year);
  void moveWeeklyTemperatureWindow(const ColumnRange* ranges, const FloatMatrix& zones);
  void runDynamicPhenology(int julianDay);
  // withVegetationPeriod: also the start and stop of the balance's vegetation period.
  void updateLanduseCells(int day, int month, int year, const FloatMatrix& zones, const FloatMatrix& elevation,
                          const ColumnRange* ranges, bool withVegetationPeriod = true);
  void updateLanduseRow(int layer, int row, int julianDay, int day, int month, int year, const FloatMatrix& zones,
                        const FloatMatrix& elevation, const ColumnRange& range, bool withVegetationPeriod);
  void setVegetationFlags(int day, int month, int year);
  // Storage of the grid of a pool entry this object fills.
  FloatMatrix& ownedGrid(int entry);
  void readStandardGrids();
  void rankZones();
  void releaseGrids();

  // Grids this object owns, by pool entry (the pool holds pointers to them).
  std::vector<std::unique_ptr<FloatMatrix>> ownedGrids;
  std::vector<std::unique_ptr<FloatMatrix>> landuseLayerStorage;  // the grids "landuse1".."landuseL"
  std::vector<int> landuseLayerEntries;                          // and their pool entries

  // The "possible reason" block of the coupling section's entry errors, then code 10.
  [[noreturn]] void failCouplingEntry(const std::string& what);
};

}  // namespace tarnu
