// Settings of the file coupling with another program: what is read from it, what is written for it, when.
//
// Section "[ExternalCoupling]" (optional), read by defaultini in its coupling stage:
//   coupling mode (0 off, 1 coupled, any other: read but not coupled); when 0 nothing more;
//   synchronisation file; wait interval [processor-clock units]; exchange letter I, H, D, M or Y
//   as the first character of its line; the other program's time step [min];
//   grids to read: count, then per grid file, internal name, fill code, rename code;
//   grids to write: count, then per grid file, internal name, write code;
//   statistics to write: count, then per statistic file, statistic name, write code;
//   semaphore file for the other program and its content (one word).
#pragma once

#include <string>
#include <vector>

#include "framework/memory_handling.h"
#include "framework/statistics_registry.h"

namespace tarnu {

// Wrong exchange letter, or a grid or statistic entry without all its values.
inline constexpr int kErrCouplingEntry = 10;
// The synchronisation file could not be deleted after the exchange.
inline constexpr int kErrSyncFileDelete = 1001;
// An external grid could not be renamed or deleted after it was read.
inline constexpr int kErrExternalGridMove = 1002;
// A pool grid or statistic named in the section does not exist.
inline constexpr int kErrCouplingLink = 1004;

// Rename codes of a grid read from the other program.
inline constexpr int kRenameAfterReading = 1;
inline constexpr int kDeleteAfterReading = 0;

// Internal name of the other program's groundwater table, handed to the unsaturated zone.
inline constexpr const char* kExternalGroundwaterTable = "GWTableExtern";

struct ExternalReadGrid {
  std::string fileName;
  std::string internalName;
  int fillCode = 0;
  int renameCode = 0;
  FloatMatrix* data = nullptr;  // the pool grid, set when linked
  int entry = 0;                // its pool entry
};

struct ExternalWriteGrid {
  std::string fileName;
  std::string internalName;
  std::string writeCode;
  FloatMatrix* data = nullptr;  // the pool grid, set when linked
  FloatMatrix accumulator;      // [1..nrows][1..ncols]; empty unless the code accumulates
};

struct ExternalStatistic {
  std::string fileName;
  std::string statisticName;  // searched in the registry titles, blanks there read as '_'
  std::string writeCode;
  StatisticsRegistryEntry statisticsEntry;  // own copy of the matching registry entry
  // Sums of this statistic alone [per column 0..columnBound - 1]: two statistics
  // on one registry entry (a mean and a total) must not add into one another.
  std::vector<double> sums;
};

struct ExternalCouplingSettings {
  int couplingMode = 0;
  std::string waitSemaphoreFile;
  long waitInterval = 100;  // [processor-clock units]
  char exchangeMode = 'I';
  int externalTimeStep = 0;  // [min]
  std::vector<ExternalReadGrid> readGrids;
  std::vector<ExternalWriteGrid> writeGrids;
  std::vector<ExternalStatistic> writeStats;
  std::string informSemaphoreFile;
  std::string informSemaphoreContent;
  int accumulatedSteps = 0;
  StatisticsRegistry* registry = nullptr;
  int registryCapacity = 0;
};

// True for the letters that name an exchange interval.
bool isExchangeModeLetter(char c);
// True for the write codes that keep an accumulator grid: "Sum", "Mean" and those beginning with "SumTotal".
bool writeCodeAccumulates(const std::string& code);
bool writeCodeIsSumTotal(const std::string& code);

// The end-of-day, month and year copies of a "SumTotal" grid: the file part of the
// name gets "SumTotal_EndOf_Day_YYYY_MM_DD_" (Month: YYYY_MM, Year: YYYY) in front,
// in the same folder.
enum class SumTotalCopy { Day, Month, Year };
std::string sumTotalCopyName(const std::string& fileName, SumTotalCopy copy, int year, int month, int day);

// First line of a statistics file for the coupled program; a title over 100 characters is cut.
std::string externalStatisticTitle(const std::string& title, int zoneCount);

}  // namespace tarnu
