// Unsaturated zone set-up: the section "[unsatzon_model]", the parameter block, input grids, statistics, option text.
#include <cstdio>
#include <ostream>

#include "control/multilayer_landuse.h"
#include "control/soil_type.h"
#include "framework/build_info.h"
#include "framework/cfile.h"
#include "framework/errors.h"
#include "framework/gridpool.h"
#include "soil/unsatzon.h"
#include "soil/unsatzon_declarations.h"

namespace tarnu {

namespace {

// The number format and heading text of one statistics file. createStatistics picks the entry by
// the same index as the file's name and code, so a new UnsatStatistic needs an entry here at the
// same position.
struct StatisticsLine {
  int decimals;
  const char* title;
};
// In the order of UnsatStatistic.
constexpr StatisticsLine kStatisticsLines[] = {
    {5, "drainage discharge [mm per zone] (QDRAIN)"},
    {4, "groundwater level [m below surface] (GWSTAND)"},
    {5, "groundwater recharge per zone [mm] (GWN)"},
    {5, "rel. soil moisture 0..root depth per zone "},
    {5, "abs. soil moisture 0..profile depth per zone "},
    {5, "root depth [mm per zone] "},
    {5, "Infiltration excess [mm per zone]  "},
    {5, "ponding water storage content [mm per zone]  "},
    {6, "direct discharge [mm per Zone] (QD)"},
    {6, "Interflow [mm per zone]"},
    {6, "base flow [mm per Zone]"},
    {6, "total runoff [mm per zone] (sum of QB, QI und QD)"},
    {7, "re-infiltration from rivers [mm per Zone]"},
    {7, "base flow (exfiltration into rivers, only with gw-module active) [mm per Zone]"},
    {6, "macropore_infiltration_per_zone_[mm] "},
    {6, "total_infiltration_per_zone_[mm] "},
    {6, "Number_of_Substeps_per_Time_Step[-] "},
};

// Printed by lookUpInputGrids when the pool has no "flow_times" grid; the run goes on without it.
constexpr const char* kNoFlowTimesWarning =
    "\n------------------------------------------------------------------------\n\nACHTUNG! Es wurde kein "
    "Fliesszeitengrid fuer den Landoberflaechenabfluss\neinglesen. Es wird nun angenommen, dass aller "
    "Landoberflaechenabfluss\nsofort am Pegel wirksam wird (abgesehen von der Wirkung des Einzel-\nlinearspeichers. "
    "Fliesszeitengrid kann mit Grelvin erzeugt werden, wobei\ndie Fliesszeiten jeweils in Sekunden angegeben werden "
    "und hier in \nIntervalle umgerechnet werden\n\n------------------------------------------------------------"
    "------------\n\n";

// Turns an enumerator into an array index. This works because both enums count from 0 without
// gaps: UnsatStatistic::QDRAIN gives 0 and UnsatStatistic::SUBSTEPS gives 16, the last entry of a
// table of 17.
template <class E>
std::size_t at(E e) {
  return static_cast<std::size_t>(e);
}

}  // namespace

namespace {

// Passed in the option table as the refusal handler of "method". It must not return, so it ends in
// a throw after naming the value and the two methods that are possible.
[[noreturn]] void refuseUnsatMethod(const modelobject& reader, const std::string& value) {
  reader.console() << "in modul " << reader.objectName << ":\n"
                   << "invalid method (" << value << ")\n"
                   << "possible values are:\n 2 for Finite Differences with fixed timestep\n 3 for Finite Differences "
                      "with dynamically calculated timestep\n\n";
  throwCode(kErrUnsatMethod);
}

}  // namespace

const OptionTable& unsatzonmodellklasse::options() {
  using R = OptionDeclaration::Refusal;
  // Built on the first call and shared by later ones. takeSectionLines finds the macropore entry
  // by its name "macropores", so renaming it here means renaming it there.
  static const OptionTable table = {
      activeSwitch("unsatzon_model", "off", "the soils are the basin's store: without them no balance of a basin is run"),
      // Read in the section head; its rule is the head's (a whole number of minutes).
      {"unsatzon_model", "[unsatzon_model]", "time step", {{"60", "hourly"}, {"1440", "daily"}}, R::Own},
      {"unsatzon_model", "[unsatzon_model]", "method",
       {{"2", "finite differences with the fixed time step"}, {"3", "finite differences with a dynamic sub-step"}},
       R::Own, refuseUnsatMethod},
      {"unsatzon_model", "[unsatzon_model]", "surface water interaction",
       {{"0", "none"}, {"1", "the aquifer drains into the rivers"}, {"2", "and the rivers seep back into the soils"}}},
      {"unsatzon_model", "[unsatzon_model]", "pond", {{"0", "no ponds"}, {"1", "ponds"}}},
      {"unsatzon_model", "[unsatzon_model]", "drainage", {{"0", "no drains"}, {"1", "tile drains"}}},
      {"unsatzon_model", "[unsatzon_model]", "clay", {{"0", "no clay layer"}, {"1", "a clay layer"}}},
      // Not a line of the section: a soil type of the soil table with a macropore capacity above 0.
      {"unsatzon_model", "[soil_table]", "macropores", {{"none", "no soil has macropores"}, {"some soil", "macropores"}},
       R::Own},
  };
  return table;
}

// The order of the steps carries the set-up. The section's flags are taken first, because they
// decide which grids are required and which statistics are made. The sub-basin block is read
// against the zone table, the input grids are looked up before the derived ones are computed, and
// the layer count must stand before layered grids and control-point headers are made. A fault in a
// step ends the set-up by a thrown code, so moving a step also changes which message a faulty
// input gives first.
void unsatzonmodellklasse::construct() {
  console() << buildLine("unsatzon");
  landuseLayerCount = landuseLayerCountOf(multilayerTable);
  RankZones();
  takeSectionLines();
  checkControlPoint();
  readParameterBlockAndTail();
  // These point into the storage of `subbasins`, so they are taken only after
  // readParameterBlockAndTail has assigned it. Assigning or resizing it later would mean taking
  // them again.
  kelsqd = subbasins.kelsqd.data();
  kelsqi = subbasins.kelsqi.data();
  lookUpInputGrids();
  // These statistics are made whatever the options are. The ones for sub-steps, drainage and ponds
  // follow below, each only when its option is on.
  for (UnsatStatistic s : {UnsatStatistic::GWSTAND, UnsatStatistic::GWN, UnsatStatistic::SB_1, UnsatStatistic::SB_2,
                           UnsatStatistic::ROOT, UnsatStatistic::INFEX, UnsatStatistic::QD, UnsatStatistic::QI,
                           UnsatStatistic::QB, UnsatStatistic::Qg, UnsatStatistic::MACRO, UnsatStatistic::INFILT})
    createStatistics(s);
  // The file name and code of this statistic are taken from the section's tail only with method 3;
  // with method 2 they are not set.
  if (method == 3) createStatistics(UnsatStatistic::SUBSTEPS);
  // Entry 0 of the soil table holds the index of the last soil in its code field. The largest
  // layer count of the soils sizes the layered grids: soils with 12, 31 and 20 layers give 31.
  maxLayers = 0;
  for (int k = 1; k <= soilTable[0].code; ++k) maxLayers = std::max(maxLayers, soilTable[k].layerCount);
  // An index of 0 means that the pool has no free entry. The test here stops a full pool before
  // the module's own grids are made; registerOwn repeats it for each grid, since the pool can fill
  // up on the way.
  if (gridPool->firstFreeEntry() == 0) {
    console() << "no more free grids in memeory, (max. " << kGridPoolFullIndex << ")!\n";
    throwCode(kErrPoolFull);
  }
  createStateGrids();
  createOtherGrids();
  computeDerivedGrids();
  if (drainageFlag == 1) createStatistics(UnsatStatistic::QDRAIN);
  if (pond_use == 1) createStatistics(UnsatStatistic::POND);
  ReadLakeParameters("[lake_model]");
  // The headers have a column per layer, so this needs maxLayers. checkControlPoint has already
  // refused a positive row or a column outside the valid range.
  if (controlRow > 0) {
    writeControlPointHeaders();
    allocateControlPointBuffers();
  }
  // Needs the grids looked up before, since flow times and the clay layer are told by their
  // pointers.
  buildOptionText();
  writeStartOfRunLines();
  markGlacierSubbasins();
}

// Copies the part of the section from the method to the control-point files into the module. A
// stop of the pass in that part is thrown first, so no value of a half-read part is used.
void unsatzonmodellklasse::takeSectionLines() {
  section_.reportStopIn(UnsatSection::Part::Lines, console());
  method = section_.method;
  surfaceWaterInteraction = section_.surfaceWaterInteraction;
  pond_use = section_.pond_use;
  drainageFlag = section_.drainageFlag;
  clayFlag = section_.clayFlag;
  // This option comes from the soil table, not from a section line: one soil with a capacity above
  // 0 is enough to note "some soil".
  bool macropores = false;
  for (int k = 1; k <= soilTable[0].code; ++k) macropores = macropores || soilTable[k].MacroCapacity > 0.0;
  NoteOption(optionOf(options(), "macropores"), macropores ? "some soil" : "none");
  kSatClay = section_.kSatClay;
  ini_gw_level = section_.ini_gw_level;
  // Both loops stop before SUBSTEPS, the last entry of each enum, because its lines stand in the
  // tail and exist only with method 3. That leaves 16 statistics and 24 grid lines to copy here.
  for (std::size_t k = 0; k < at(UnsatStatistic::SUBSTEPS); ++k) {
    statistics_[k].fileName = section_.statistics[k].fileName;
    statistics_[k].statcode = section_.statistics[k].code;
  }
  for (std::size_t k = 0; k < at(UnsatGridLine::SUBSTEPS); ++k) {
    gridLines_[k].fileName = section_.gridLines[k].fileName;
    gridLines_[k].writeCode = section_.gridLines[k].code;
  }
  controlRow = section_.controlRow;
  controlColumn = section_.controlColumn;
  controlPointFiles_ = section_.controlPointFiles;
}

void unsatzonmodellklasse::checkControlPoint() const {
  // A row of 0 or below is no control point: row 0 has no real column range, a negative row none at all.
  if (controlRow <= 0) return;
  // The row is tested before it is used as an index into validColumnRange. Rows count from 1, so
  // nrows itself is allowed.
  if (controlRow > nrows) {
    console() << "in modul " << objectName << ":\n"
              << "row index (" << controlRow << ") for output-cell must be between " << 1 << " and " << nrows
              << " \n";
    throwCode(kErrUnsatControlPointRow);
  }
  // The column is held against the first and last valid column of this row, not against the grid's
  // width: with a range of 5 to 40, column 4 is refused even though the grid has it.
  const ColumnRange range = validColumnRange[controlRow];
  if (controlColumn < range.first || controlColumn > range.last) {
    console() << "in modul " << objectName << ":\n"
              << "column index (" << controlColumn << ") for output-cell must be between " << range.first
              << " and " << range.last << " \n"
              << "all other cells in this row are nodata!\n";
    throwCode(kErrUnsatControlPointColumn);
  }
}

// The block comes before the tail, so a fault in the block is reported ahead of one in the tail.
// The block's text is read here and not in the section's pass because it needs the zone table.
void unsatzonmodellklasse::readParameterBlockAndTail() {
  subbasins = readSubbasinBlock(section_.block, console(), zoneTable, zoneCodeIndex, zoneCount, maxZoneCode,
                                controlFilePath, objectName);
  // A block read whole whose end the section's pass could not tell ends the section.
  if (!section_.readPast(UnsatSection::Part::Block))
    ThrowControlFileError("read control parameter for storage grids for ", objectName);
  section_.reportStopIn(UnsatSection::Part::Tail, console());
  readGridFlag = section_.readGridFlag;
  storageFileName = section_.storageFileName;
  // With another method the section has no sub-step lines, and the time step limit and both
  // SUBSTEPS entries stay as they were.
  if (method == 3) {
    minDynamicTimeStep = section_.minDynamicTimeStep;
    const std::size_t s = at(UnsatStatistic::SUBSTEPS);
    statistics_[s].fileName = section_.statistics[s].fileName;
    statistics_[s].statcode = section_.statistics[s].code;
    const std::size_t g = at(UnsatGridLine::SUBSTEPS);
    gridLines_[g].fileName = section_.gridLines[g].fileName;
    gridLines_[g].writeCode = section_.gridLines[g].code;
  }
}

// Returns the pool's own grid, not a copy, so a change made through the pointer is seen by every
// user of that pool entry. An entry can exist without data; that case is refused here too, so
// callers need no null test.
FloatMatrix* unsatzonmodellklasse::requiredGrid(const std::string& name, const Holds& holds) const {
  const int index = RequireGrid(name, holds);
  FloatMatrix* g = (*gridPool)[index].grid;
  if (g == nullptr || g->empty()) requireGridData(*this, name, holds);  // prints the missing-grid message, throws 33
  return g;
}

// Gives a null pointer when the grid is not found, since valid pool indices start above 0. Callers
// must test for it before use.
FloatMatrix* unsatzonmodellklasse::optionalGrid(const std::string& name, const Holds& holds) const {
  const int index = FindGrid(name, holds);
  return index > 0 ? (*gridPool)[index].grid : nullptr;
}

// The largest flow time [s] that the available flow time zones can hold, one zone per time step.
// The step is in minutes, hence the 60: with a step of 60 min each zone covers 3600 s. It is the
// upper bound for "flow_times".
double unsatzonmodellklasse::longestFlowTime() const {
  return static_cast<double>(kMaxFlowTimeZones) * 60.0 * static_cast<double>(timeInterval);
}

namespace {
// Water of a step in a cell [mm/step]: evaporation may be negative (dew), never
// beyond what any climate gives.
const Bounds kWaterPerStep = Bounds::any().atLeast(-1000.0).atMost(1000.0);
// Depths and lengths of the soil column's features [m]: finite, of a soil's scale.
constexpr double kDeepestFeature = 1000.0;
}  // namespace

// Fetches the grids that other parts put into the pool, each with the range its values must keep.
// Which ones are required depends on the flags from the section, so takeSectionLines must have
// run.
void unsatzonmodellklasse::lookUpInputGrids() {
  const int V = landuseLayerCount;
  const auto layerName = [](const char* base, int k) { return std::string(base) + std::to_string(k); };
  // One slot more than there are layers, so that slot k belongs to the grid whose name ends in k.
  // Slot 0 stays null for land use, root depth and coverage.
  landuseGrids_.assign(static_cast<std::size_t>(V) + 1, nullptr);
  rootDepthGrids_.assign(static_cast<std::size_t>(V) + 1, nullptr);
  coverageGrids_.assign(static_cast<std::size_t>(V) + 1, nullptr);
  potTranspirationGrids_.assign(static_cast<std::size_t>(V) + 1, nullptr);
  realTranspirationGrids_.assign(static_cast<std::size_t>(V) + 1, nullptr);
  for (int k = 1; k <= V; ++k) {
    const std::size_t i = static_cast<std::size_t>(k);
    landuseGrids_[i] = requiredGrid(layerName("landuse", k), Holds::values());
    rootDepthGrids_[i] = requiredGrid(layerName("root_depth", k), Holds::values().atLeast(0.0).atMost(100.0));
    coverageGrids_[i] = requiredGrid(layerName("vegetation_coverage_degree", k), Holds::values().within(Bounds::share()));
  }
  // Transpiration also has a layer 0, unlike the grids above: with V = 2 three grids of each kind
  // are required, ending in 0, 1 and 2.
  for (int k = 0; k <= V; ++k) {
    const std::size_t i = static_cast<std::size_t>(k);
    potTranspirationGrids_[i] = requiredGrid(layerName("pot_transpiration", k), Holds::values().within(kWaterPerStep));
    realTranspirationGrids_[i] = requiredGrid(layerName("real_transpiration", k), Holds::values().within(kWaterPerStep));
  }
  potentialEvaporation_ = requiredGrid("potential_evaporation", Holds::values().within(kWaterPerStep));
  realEvaporation_ = requiredGrid("real_evaporation", Holds::values().within(kWaterPerStep));
  slopeAngle_ = requiredGrid("slope_angle", Holds::values().atLeast(0.0).atMost(90.0));  // [deg]
  soilTypes_ = requiredGrid("soil_types", Holds::values());  // checked against the soil table when read
  // One of the three grids is enough; the call returns the pool index of the one to use.
  waterInput_ = (*gridPool)[RequireAnyOfThreeGrids("throughfall0", "snowcover_outflow", "precipitation",
                                                   Holds::values().atLeast(0.0))]
                    .grid;
  if (pond_use == 1) {
    // [m]: the most water a cell's surface holds; 0 is a cell without a pond.
    maxPondingStorage_ =
        requiredGrid("max_ponding_storage", Holds::values().atLeast(0.0).atMost(kDeepestFeature));
    // Converts the pool's grid in place, after its range was checked in metres: 0.05 m becomes 50
    // mm. Cells outside the zones are left alone, which keeps their no-data value. A second pass
    // over the same grid would scale it again.
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c)
        if (zone_[r][c] > 0.0f) (*maxPondingStorage_)[r][c] *= 1000.0f;  // [m] -> [mm]
  }
  if (drainageFlag == 1) {
    // [m]: a depth of 0 (no layer reaches it) or a spacing of 0 is a cell without drains.
    drainageDepth_ = requiredGrid("drainage_depth", Holds::values().atLeast(0.0).atMost(kDeepestFeature));
    drainageDistance_ = requiredGrid("drainage_distance", Holds::values().atLeast(0.0).atMost(1.0e5));
  }
  // [m]: a depth of 0 is a cell without a clay layer, so no-data cannot be one.
  if (clayFlag == 1) clayDepth_ = requiredGrid("clay_depth", Holds::values().atLeast(0.0).atMost(kDeepestFeature));
  if (irrigationTable_ != nullptr)
    irrigationCodes_ = requiredGrid("irrigation_codes", Holds::nodataMeans("no irrigation").atLeast(0.0));
  // [mm]: a cell without snow may hold no-data.
  snowStorage_ = optionalGrid("snowstorage_solid", Holds::nodataMeans("no snow").atLeast(0.0));
  // [s]: a cell without a time sends its water to the gauge in the step it forms.
  flowTimes_ = optionalGrid("flow_times", Holds::nodataMeans("no travel time: arrives in the first step")
                                              .atLeast(0.0)
                                              .atMost(longestFlowTime()));
  if (flowTimes_ == nullptr) console() << kNoFlowTimesWarning;
  else flowTimesFile_ = (*gridPool)[gridPool->indexOf("flow_times")].fileName;
  // The second grid is looked up only when the first is missing, and the flag is 1 only when the
  // second is the one in use. A flag of 0 therefore also covers the case of neither grid, which
  // the null pointer tells.
  const Holds siltingUp = Holds::values().atLeast(0.0);  // [mm]
  siltingUpWater_ = optionalGrid("DirectRunoffSiltingUp", siltingUp);
  siltingUpStorageInput = 0;
  if (siltingUpWater_ == nullptr) {
    siltingUpWater_ = optionalGrid("SurfStorSiltingUp", siltingUp);
    siltingUpStorageInput = siltingUpWater_ != nullptr ? 1 : 0;
  }
  iceFirn_ = optionalGrid("ice_firn", Holds::nodataMeans("no glacier"));
  // The elevation model is taken from the fixed pool entry 2, not looked up by name, so its data
  // are tested here before its range is declared.
  elevation_ = (*gridPool)[2].grid;
  if (elevation_ == nullptr) requireGridData(*this, "[elevation_model]", Holds::values());
  DeclareGrid(2, Holds::values().atLeast(-1.0e4).atMost(1.0e5));  // [m a.s.l.]
}

// Sets up one statistics file: accumulators copied from the zone table, the statistic that fills
// them, and its header. The file name and code must already be in statistics_.
void unsatzonmodellklasse::createStatistics(UnsatStatistic which) {
  StatisticsFile& s = statistics_[at(which)];
  const StatisticsLine& line = kStatisticsLines[at(which)];
  s.accumulators = zoneAccumulatorsFrom(zoneTable, zoneCount);
  // The copy brings the weights of the zone table along; they are cleared so that this statistic
  // starts from zero.
  for (ZoneRecord& z : s.accumulators) z.weight = 0.0;
  int err = 0;
  s.statistic = std::make_unique<zonalstatistic>(err, console(), statisticsRegistry_, statisticsCapacity_,
                                                 relCellArea, nrows, ncols, s.accumulators.data(), zoneCount,
                                                 s.statcode, line.decimals, s.fileName, outputListCount,
                                                 outputListCodes);
  // The constructor reports failure through `err`, so it is tested before the object is used for
  // the header.
  if (err != 0) throwCode(err);
  s.statistic->WriteStatisticsHeader(line.title, objectName, statisticsRegistry_, statisticsCapacity_);
}

// Creates the six control-point files with a heading line each. The order of the table is the
// order in which the files are opened, and so decides which failure is reported first; `file`
// links an entry to its name in the section.
void unsatzonmodellklasse::writeControlPointHeaders() const {
  struct Header {
    std::size_t file;  // index of the section line
    const char* label;
    bool fromLayer0;
    bool layerColumns;
    const char* failure;
  };
  const char* const disk = " (single point) \n-> check disk space or user rights\n";
  const Header headers[] = {
      {2, "hhyd", false, true, "error opening file for hydraulic head"},
      {3, "otherdata", false, false, "error opening file for other detail data"},
      {1, "theta", false, true, "error opening file for soil theta"},
      {0, "q_bottom", false, true, "error opening file for hydraulic head"},
      {4, "etr", true, true, "error opening file for transpiration/evaporation per layer"},
      {5, "interflow_per_layer", false, true, "error opening file for interflow"},
  };
  for (const Header& h : headers) {
    // For row 12 and column 7 the first file's heading starts with the four date columns and
    // "hhyd[12][7]".
    std::string text = formatText("YY\tMM\tDD\tHH\t%s[%d][%d]", h.label, controlRow, controlColumn);
    if (h.fromLayer0) text += "(etr[0] is evaporation from first layer)";
    if (h.layerColumns) {
      // With maxLayers = 3 this adds [1] to [3], or [0] to [3] for the file that includes layer 0.
      for (int l = h.fromLayer0 ? 0 : 1; l <= maxLayers; ++l) text += formatText("[%d]\t", l);
      text += "\n";
    } else {
      text += "QD\tQI\tDELTAGW/QB\tQINF\tGWIN\tGWEX\tGWN\tUPRISE\tPERCOL\tMACR\tQDRAIN\tACT_POND\tINFEX\tGWST\tGWLEVEL\tROOT\n";
    }
    // Opening for writing empties a file left by an earlier run.
    std::FILE* f = std::fopen(controlPointFiles_[h.file].c_str(), "wt");
    if (f == nullptr) {
      console() << h.failure << disk;
      throwCode(kErrUnsatControlPointFile);
    }
    const bool written = std::fputs(text.c_str(), f) >= 0;
    // The file is closed even when the write failed, because the close stands first in the
    // condition. Its result counts too: buffered text may reach the disk only then, so a full disk
    // can show up here first.
    if (std::fclose(f) != 0 || !written) {
      console() << h.failure << disk;
      throwCode(kErrUnsatControlPointFile);
    }
  }
}

// Builds a short tag of the options in use, from an empty string each time: flow times and a clay
// layer alone give "+ft,+cl,".
void unsatzonmodellklasse::buildOptionText() {
  optionText.clear();
  if (flowTimes_ != nullptr) optionText += "+ft,";
  if (irrigationTable_ != nullptr) optionText += "+ir,";
  if (surfaceWaterInteraction == 1) optionText += "+srf1";
  if (surfaceWaterInteraction >= 2) optionText += "+srf2,";
  if (drainageFlag == 1) optionText += "+dr,";
  if (clayDepth_ != nullptr) optionText += "+cl,";
  if (pond_use == 1) optionText += "+po,";
}

// A new grid with 0 in the model's cells and no-data elsewhere, so sums can start in it without
// touching cells outside the model.
FloatMatrix unsatzonmodellklasse::zeroGrid() const {
  FloatMatrix g = FloatMatrix::allocate(console(), nrows, ncols, "row too long for a grid of the soil model\n");
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) g[r][c] = isModelCell(r, c) ? 0.0f : nodata;
  return g;
}

int unsatzonmodellklasse::registerOwn(const std::string& fileName, FloatMatrix* grid, FloatMatrix3D* layered,
                                      const std::string& internalName, int writeCode) {
  if (gridPool->firstFreeEntry() == 0) {
    console() << "no more free grids in memeory, (max. " << kGridPoolFullIndex << ")!\n";
    throwCode(kErrPoolFull);
  }
  // The layer count is passed as 0 for a flat grid and as maxLayers for a layered one, so
  // maxLayers must be final before a layered grid is registered.
  return RegisterGridInNextFreeEntry(fileName, grid, layered, layered != nullptr ? maxLayers : 0, internalName,
                                     writeCode);
}

// Registers a grid under the file name and write code of its section line. gridLines_ must be
// filled by then; the SUBSTEPS entry is filled only with method 3.
int unsatzonmodellklasse::registerLine(UnsatGridLine line, FloatMatrix* grid, FloatMatrix3D* layered,
                                       const std::string& internalName) {
  const GridLine& g = gridLines_[at(line)];
  return registerOwn(g.fileName, grid, layered, internalName, g.writeCode);
}

}  // namespace tarnu
