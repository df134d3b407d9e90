// Inflows of a routing element: constant, internal and external (read step by step from a table).
#include <ostream>

#include "framework/errors.h"
#include "routing/routing_element.h"

namespace tarnu {

// Channel c counts through the nOL and nSUMTRIB channels before the inflows, so k starts at 1:
// with nOL = 1 and nSUMTRIB = 2, channel 4 is inflow 1.
void routingclass::SetInflow(int c, int inflowNumber, int mode, const std::string& fileName, long startRow,
                             float constantValue, int column, int year, int month, int day, int hour) {
  const int k = c - nOL - nSUMTRIB;
  const std::size_t ki = static_cast<std::size_t>(k);
  zlCode[ki] = inflowNumber;
  zlMode[ki] = mode;
  zlFirstColumn[ki] = column;
  // Clearing comes first, since the modes below overwrite only part of it: a constant inflow sets
  // the water and keeps its concentrations at 0.
  for (int t = 0; t <= tracerCount; ++t) inflowValue[t][k] = 0.0f;
  if (mode == kInflowConstant) inflowValue[0][k] = constantValue;
  if (mode == kInflowExtern) openExternalInflow(k, fileName, startRow, column, ModelDate{hour, day, month, year});
}

// Opens the table, skips to the start row, searches the start date from there and stores that
// row's values. The reader stays on the row, because ReadInflows uses it again in the first step.
void routingclass::openExternalInflow(int k, const std::string& fileName, long startRow, int column,
                                      const ModelDate& start) {
  std::ostream& os = console();
  // Columns 1 to 4 hold the row's date: read as a discharge they gave -9999 m3/s.
  if (column < kFirstInflowValueColumn) {
    os << "the discharge column of inflow " << k << " in " << fileName << " is column " << column
       << ": columns 1 to 4 hold the date, the discharge stands in column " << kFirstInflowValueColumn
       << " or after\n";
    throwCode(kErrInflowSearch);
  }
  TimeSeriesReader& r = zlReader[static_cast<std::size_t>(k)];
  const auto startDateNotFound = [&] {
    os << "starting date " << start.day << "." << start.month << "." << start.year << ", " << start.hour
       << ". h in " << fileName << " not found (" << "search started at row " << startRow << ")" << "\n";
    throwCode(kErrInflowSearch);
  };
  long headerLines = 0;
  try {
    headerLines = r.OpenTable(fileName, 0, kInflowReaderBudget);
  } catch (const ModelError& e) {
    // A table of header lines alone holds no start date either.
    if (e.code() != kErrTimeSeriesNoData) throw;
    startDateNotFound();
  }
  if (r.state == TimeSeriesCannotOpen) {
    os << "error opening " << fileName << " for inflow " << k << "\n";
    throwCode(kErrInflowOpen);
  }
  const long rowsToSkip = startRow - 1 - headerLines;
  for (long i = 0; i < rowsToSkip; ++i) {
    r.NextRow();
    if (r.state == TimeSeriesPastEnd) {
      os << "error searching in " << fileName << " for row " << startRow << "\nactual reached row: "
         << headerLines + 1 + i << "\n";
      throwCode(kErrInflowSearch);
    }
  }
  // The search begins on the start row itself.
  r.MoveRow(-1);
  // The search only runs forward, so a start date standing before startRow is reported as not
  // found.
  for (;;) {
    r.NextRow();
    if (r.state == TimeSeriesPastEnd) startDateNotFound();
    if (readerRowDate(r) == start) break;
  }
  // Discharge in column 5 with 2 tracers needs 5 + 2 - 4 = 3 value columns.
  if (r.valueColumns < column + tracerCount - 4) {
    os << " there is not the required number of columns in " << fileName << " for reading ZL[" << k
       << "] and the follwoing " << tracerCount << " tracer values starting from column " << column << "\n";
    throwCode(kErrInflowSearch);
  }
  // Columns are counted from 1 with the four date columns; values from 0 without them.
  for (int t = 0; t <= tracerCount; ++t) inflowValue[t][k] = r.GetValue(column + t - 5);
}

// For each external inflow the current row is checked, used and then left, so the table must hold
// one row per step without gaps.
void routingclass::ReadInflows(DischargeTable& routed, int year, int month, int day, int hour) {
  std::ostream& os = console();
  const ModelDate step{hour, day, month, year};
  const int firstInflowChannel = nOL + nSUMTRIB;
  for (int k = 1; k <= nZL; ++k) {
    const std::size_t ki = static_cast<std::size_t>(k);
    if (zlMode[ki] != kInflowExtern) continue;
    TimeSeriesReader& r = zlReader[ki];
    // The end was reached by the previous step's NextRow; testing it here lets a table end with
    // the last step of the run.
    if (r.state == TimeSeriesPastEnd) {
      os << "error reading from " << r.fileName << " (or from its buffer) for inflow " << zlCode[ki] << "\n"
         << "reached end of file!" << "\n";
      throwCode(kErrInflowEnded);
    }
    const ModelDate read = readerRowDate(r);
    if (!(read == step)) {
      os << "error comparing dates in " << r.fileName << ":\n     read: " << read.year << "." << read.month << "."
         << read.day << ", " << read.hour << ". h,\nshould be: " << year << "." << month << "." << day << ", "
         << hour << ". h.\n";
      throwCode(kErrInflowDate);
    }
    // External inflows stand behind the sub-basins, placed by inflow number and not by k: with 20
    // sub-basins, inflow 3 fills column 23.
    const int col = subbasinCount + zlCode[ki];
    // Column 5 of the file is value 0 of the reader, so the tracers follow from first + 1.
    const int first = zlFirstColumn[ki] - 5;
    for (int t = 1; t <= tracerCount; ++t) routed[t][col] = r.GetValue(first + t);
    const ChannelParameters& p = channel[static_cast<std::size_t>(firstInflowChannel + k)];
    // The discharge turns from m3/s into mm per step over the inflow channel's area, while the
    // concentrations above are taken over unconverted.
    routed[0][col] = static_cast<float>(ConvertToMillimetres(r.GetValue(first), p.channelArea, dt));
    r.NextRow();
  }
}

}  // namespace tarnu
