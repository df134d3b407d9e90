// defaultini: the section "[ExternalCoupling]", the link to the pool and the registry, and the grids read from the other program.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <ostream>

#include "control/defltuzr.h"
#include "framework/cfile.h"
#include "framework/errors.h"
#include "framework/gridpool.h"
#include "framework/signals.h"

namespace tarnu {

// Reads the coupling section of the control file into the coupling settings, ties the names listed
// there to pool grids and registered statistics, and takes in the grids of the other program at
// each exchange. ReadExternalCoupling comes first because it resets the settings. LinkExternalData
// then fills in entry numbers, data pointers and zeroed sums, and ReadExternalGrids works with
// those. Failures are reported on the console and then passed to throwCode.
bool isExchangeModeLetter(char c) {
  return c == 'I' || c == 'H' || c == 'D' || c == 'M' || c == 'Y';
}

// rfind with position 0 tests the beginning only, so "SumTotal", "SumTotal_D" and "SumTotal_DMY"
// match while plain "Sum" does not.
bool writeCodeIsSumTotal(const std::string& code) { return code.rfind("SumTotal", 0) == 0; }

// Decides which write grids get an accumulator matrix while the section is read. A new
// accumulating code must be added here too, or its grid has no matrix to add into.
bool writeCodeAccumulates(const std::string& code) {
  return code == "Sum" || code == "Mean" || writeCodeIsSumTotal(code);
}

// Callers have no return after this call and count on throwCode to leave the function.
void defaultini::failCouplingEntry(const std::string& what) {
  console() << "\n-----------------error------------\n"
            << what << objectName
            << "\npossible reason: parameter missing or a linefeed \nbefore the end of the parameter block\n";
  throwCode(kErrCouplingEntry);
}

void defaultini::ReadExternalCoupling() {
  // The reset comes before the early returns, so a missing section leaves default settings and not
  // those of an earlier read.
  coupling = ExternalCouplingSettings{};
  // A handle left from an earlier stage is closed before the variable is overwritten; the section
  // search then starts at the top of the file.
  if (controlFile != nullptr) {
    std::fclose(controlFile);
    controlFile = nullptr;
  }
  controlFile = std::fopen(controlFilePath.c_str(), "rt");
  if (controlFile == nullptr) {
    const std::string reason = openFailureReason();
    console() << "error opening " << controlFilePath << "\n" << reason;
    throwCode(kErrControlCopyOpen);
  }
  // The section is optional: without it the settings keep their defaults and the grid lists stay
  // empty.
  if (!SeekSection("[ExternalCoupling]", false)) return;

  std::FILE* f = controlFile;
  ExternalCouplingSettings& c = coupling;
  ReadValue(f, "%d", &c.couplingMode, "Coupling mode ");
  // Mode 0 ends the reading here, so the rest of the block need not be present and the lists stay
  // empty.
  if (c.couplingMode == 0) return;
  ReadWordValue(f, c.waitSemaphoreFile, "name of the semaphore file ");
  ReadValue(f, "%ld", &c.waitInterval, "wait interval for scanning for external grids ");
  // The letter is the line's first character: a blank before it is a fault, not skipped.
  const int letter = std::fgetc(f);
  // EOF is tested while the value is still an int, since a char cannot tell it from a real byte.
  if (letter == EOF || !isExchangeModeLetter(static_cast<char>(letter)))
    failCouplingEntry("error reading Coupling Mode (I, H, D, M or Y) for external gw table grid ");
  c.exchangeMode = static_cast<char>(letter);
  // Takes what follows the letter on its line, so that the next read does not start there.
  readLinePiece(f, lineBuffer);
  ReadValue(f, "%d", &c.externalTimeStep, "the external model's timestep in minutes ");

  int count = 0;
  ReadValue(f, "%d", &count, "number external grids (to read)");
  for (int i = 0; i < count; ++i) {
    ExternalReadGrid g;
    // Both readers go on past line breaks. If a line lacks its rename code, fscanf looks for it in
    // the next line, meets a file name there, returns 1 instead of 2 and the entry is refused.
    if (!readWord(f, g.fileName) || !readWord(f, g.internalName) ||
        std::fscanf(f, "%d%d", &g.fillCode, &g.renameCode) != 2)
      failCouplingEntry("error reading external (read) grid name/entity/fill code/rename code ");
    c.readGrids.push_back(std::move(g));
  }
  // The loop stops right behind the last value, so the rest of that line has to be consumed. With
  // a count of 0 there is no unfinished line, and the call would swallow the next count.
  if (count > 0) readLinePiece(f, lineBuffer);

  ReadValue(f, "%d", &count, "number external grids (to write)");
  for (int i = 0; i < count; ++i) {
    ExternalWriteGrid g;
    if (!readWord(f, g.fileName) || !readWord(f, g.internalName) || !readWord(f, g.writeCode))
      failCouplingEntry("error reading external (write) grid name/entity/Writecode");
    // Only accumulating codes pay for a second matrix. nrows and ncols must already be known from
    // the zone grid at this point.
    if (writeCodeAccumulates(g.writeCode)) g.accumulator = matrix(1, nrows, 1, ncols);
    c.writeGrids.push_back(std::move(g));
  }
  if (count > 0) readLinePiece(f, lineBuffer);

  ReadValue(f, "%d", &count, "number external Stats (to write)");
  for (int i = 0; i < count; ++i) {
    ExternalStatistic s;
    if (!readWord(f, s.fileName) || !readWord(f, s.statisticName) || !readWord(f, s.writeCode))
      failCouplingEntry("error reading external (write) Statfile name/entity/writecode");
    c.writeStats.push_back(std::move(s));
  }
  if (count > 0) readLinePiece(f, lineBuffer);

  ReadWordValue(f, c.informSemaphoreFile, "semaphore file name for informing the external model ");
  ReadWordValue(f, c.informSemaphoreContent, "semaphore Content for informing the external model ");
}

// Needs only the names from the section, so it can be asked before LinkExternalData has run;
// without coupling the list is empty and the answer is false.
bool defaultini::HasExternalGWTable() const {
  for (const ExternalReadGrid& g : coupling.readGrids)
    if (g.internalName == kExternalGroundwaterTable) return true;
  return false;
}

namespace {

// The title as the statistic names are written: every blank an underscore.
std::string titleForMatching(const std::string* title) {
  std::string t = title != nullptr ? *title : std::string();
  for (char& ch : t)
    if (ch == ' ') ch = '_';
  return t;
}

}  // namespace

// Looks everything up by name, so the grids must be in the pool and the statistics in the registry
// before this runs. The data pointers are copied once: a pool entry that is given another matrix
// later is not noticed here.
void defaultini::LinkExternalData(StatisticsRegistry* registry, int capacity) {
  coupling.registry = registry;
  coupling.registryCapacity = capacity;
  // `where` ends the message's first line: the file and how the name is introduced.
  const auto poolEntry = [this](const std::string& internalName, const std::string& where) {
    // Pool entries count from 1, which leaves 0 free to mean that the name was not found.
    const int entry = FindGrid(internalName);
    if (entry == 0) {
      console() << "\n-----------------error------------\nerror looking for internal grid to " << where << " \""
                << internalName << "\"\npossible reason: internal name of the grid is wrong (case sensitive!)\n";
      throwCode(kErrCouplingLink);
    }
    return entry;
  };
  for (ExternalReadGrid& g : coupling.readGrids) {
    // Read grids keep the entry number as well as the pointer, because the check after each
    // exchange goes by entry number.
    g.entry = poolEntry(g.internalName, "read from " + g.fileName + ", with internal name");
    g.data = (*gridPool)[g.entry].grid;
  }
  for (ExternalWriteGrid& g : coupling.writeGrids)
    g.data = (*gridPool)[poolEntry(g.internalName, "write to " + g.fileName + " with internal name")].grid;
  for (ExternalStatistic& s : coupling.writeStats) {
    bool found = false;
    // A null registry gives a limit of 0, so a requested statistic then ends in the error below,
    // while an empty list passes.
    const int limit = registry != nullptr ? std::min(capacity, registry->capacity()) : 0;
    for (int i = 0; i < limit && !found; ++i) {
      const StatisticsRegistryEntry& e = (*registry)[i];
      // The first free entry is taken as the end of the used ones; nothing behind it is searched.
      if (e.isFree()) break;
      // A part of the title is enough and the first hit wins. The title "soil storage in mm"
      // becomes "soil_storage_in_mm" and is found by "storage_in", so a name must be long enough
      // to fit one title only.
      if (titleForMatching(e.title).find(s.statisticName) != std::string::npos) {
        s.statisticsEntry = e;
        // The sums share the index of the values, with slot 0 unused: a columnBound of 6 gives six
        // sums, of which 1 to 5 are used. Without values the vector is empty.
        s.sums.assign(e.values != nullptr && e.columnBound > 0 ? static_cast<std::size_t>(e.columnBound) : 0, 0.0);
        found = true;
      }
    }
    if (!found) {
      console() << "\n-----------------error------------\nerror looking for zozanl statistic with internal name \""
                << s.statisticName << "\"\npossible reason: name of the statistic entity is wrong (case sensitive!)\n";
      throwCode(kErrCouplingLink);
    }
  }
}

void defaultini::ReadExternalGrids(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour) {
  for (ExternalReadGrid& g : coupling.readGrids) {
    if (g.data != nullptr) {
      ReadGrid(g.fileName, *g.data, g.fillCode, false, false);
      // The grid's readers declared what it must hold; the coupled model's grid keeps to it too.
      CheckReadPoolGrid(g.entry, g.fileName,
                        "read from the coupled model for " + std::to_string(day) + "." + std::to_string(month) + "." +
                            std::to_string(year) + " " + std::to_string(hour) + " h");
    }
    InstallInterruptHandler();
    if (g.renameCode == kRenameAfterReading) {
      // The clock ticks keep the names of several exchanges within one hour apart.
      const std::string moved =
          formatText("%s_%.4ld_%.2ld_%.2ld_%.2ld_%ld", g.fileName.c_str(), static_cast<long>(year),
                     static_cast<long>(month), static_cast<long>(day), static_cast<long>(hour),
                     static_cast<long>(std::clock()));
      if (std::rename(g.fileName.c_str(), moved.c_str()) != 0) {
        console() << "Fehler beim Umbenennen von externem Grid " << g.fileName << " nach " << moved << "\n";
        throwCode(kErrExternalGridMove);
      }
    } else if (g.renameCode == kDeleteAfterReading) {
      if (std::remove(g.fileName.c_str()) != 0) {
        console() << "Fehler beim L\366schen von externem Grid " << g.fileName << "\n";
        throwCode(kErrExternalGridMove);
      }
    }
  }
  // The semaphore file is removed last, after the whole list has been read, checked and moved; an
  // error on the way leaves it in place.
  if (std::remove(coupling.waitSemaphoreFile.c_str()) != 0) {
    console() << "Fehler beim L\366schen der Semaphor-Datei " << coupling.waitSemaphoreFile << "\n";
    throwCode(kErrSyncFileDelete);
  }
}

}  // namespace tarnu
