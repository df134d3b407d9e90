// Station tables: head, start-date search and the buffered rows of the run.
#include "meteo/station_files.h"

#include <ostream>
#include <type_traits>
#include <utility>

#include "framework/errors.h"

namespace tarnu {

// Reads one station table as text and hands it on row by row. The head fixes the station count and
// sizes the arrays, so ReadStationDescription has to run before the start-date search or a step.
// The search copies its row into stationValues and leaves the place after it in filePosition and
// nextLine_, where the first buffer fill goes on. Each fill opens the file, parses rows ahead and
// closes it again, while NextStationRow copies one buffered row per step. Both ways of reading go
// through parseValues, so gaps are marked alike.
StationFileReader::StationFileReader(std::ostream& out, std::string variableName,
                                     std::string fileName, int additionalColumns, float dataNodata)
    : out_(out),
      variableName_(std::move(variableName)),
      fileName_(std::move(fileName)),
      additionalColumns_(additionalColumns),
      dataNodata_(dataNodata),
      missingValue_(-dataNodata - 1) {
  // With a dataNodata of 9999 each date field starts at -10000, the same number as missingValue_,
  // so an unset date is told from a row's date.
  const std::int64_t before = -static_cast<std::int64_t>(dataNodata) - 1;
  fileDate = ModelDate{before, before, before, before};
}

void StationFileReader::openOrThrow(TableLines& lines, const char* message, std::int64_t offset,
                                    std::int64_t line) {
  if (!lines.open(fileName_, offset, line)) {
    const std::string reason = openFailureReason();
    out_ << message << fileName_ << "\n" << reason;
    throwCode(kErrMeteoFileOpen);
  }
}

void StationFileReader::closeOrThrow(TableLines& lines) {
  if (!lines.close()) {
    out_ << "error closing " << fileName_ << "\n";
    throwCode(kErrMeteoFileClose);
  }
}

void StationFileReader::throwMalformedRow(std::int64_t line, int found) const {
  out_ << "\nerror in station file " << fileName_ << ", line " << line << ": ";
  // A negative count comes from a refill that could not read the date. Otherwise the count may lie
  // below or above stationCount, as parseValues goes on counting surplus numbers.
  if (found < 0)
    out_ << "year, month, day and hour cannot be read";
  else
    out_ << found << " values after the date and " << additionalColumns_
         << " additional columns, but the head describes " << stationCount << " stations";
  out_ << "\n";
  throwCode(kErrMalformedTableRow);
}

void StationFileReader::ReadStationDescription() {
  out_ << "reading station description for " << variableName_ << " from " << fileName_ << " ...";
  TableLines lines;
  openOrThrow(lines, "\nerror opening ", 0, 0);
  // Four date columns and the additional ones: with 2 additional columns, 6 words are passed over
  // before the altitudes and again before the x and the y coordinates.
  const int labels = 4 + additionalColumns_;

  // lineNumber() is the last line that was read, so the line that failed is the one after it.
  auto incompleteHead = [&] {
    out_ << "\nerror in station file " << fileName_ << ", line " << lines.lineNumber() + 1
         << ": the head (altitudes, x and y coordinates of the stations) is incomplete\n";
    throwCode(kErrMalformedTableRow);
  };

  // Line 2: the labels, then as many altitudes as numbers follow them. The
  // count and the altitudes come from the same words of this one line.
  if (!lines.skipLines(1) || !lines.next(line_)) incompleteHead();
  // Entry 0 is a placeholder that makes station numbers start at 1; it is taken off again when the
  // stations are counted.
  std::vector<double> altitudes(1, 0.0);
  {
    WordCursor words(line_);
    if (words.skipWords(labels)) {
      double v = 0.0;
      while (words.nextBeginsWithNumber() && words.nextLenientDouble(v)) altitudes.push_back(v);
    }
  }
  stationCount = static_cast<int>(altitudes.size()) - 1;
  const auto n = static_cast<std::size_t>(stationCount);
  stationAltitude = std::move(altitudes);
  stationX.assign(n + 1, 0.0);
  stationY.assign(n + 1, 0.0);
  // Until a row is read every station counts as missing. Entry 0 belongs to no station and is set
  // to 0 just below.
  stationValues.assign(n + 1, static_cast<double>(missingValue_));
  stationValues[0] = 0.0;
  stationOriginDistance.assign(n + 1, 0.0);
  out_ << " (" << stationCount << ") Stationen \n";

  // Lines 3 and 4 are one stream of words, whatever their line breaks.
  std::string streamLine;
  WordCursor words(streamLine);
  // Takes the next word wherever the line breaks fall, into value or, with a null pointer, past
  // it. A line without words only sends the loop on to the next line.
  auto nextWordOf = [&](double* value) {
    for (;;) {
      if (!words.atEnd()) {
        if (value != nullptr)
          words.nextLenientDouble(*value);
        else
          words.skipWord();
        return;
      }
      if (!lines.next(streamLine)) incompleteHead();
      words = WordCursor(streamLine);
    }
  };
  // x comes first, then y, each behind its own labels. With 4 labels and 3 stations each pass
  // takes 7 words, so a break after the fifth word does no harm.
  for (std::vector<double>* coords : {&stationX, &stationY}) {
    for (int i = 0; i < labels; ++i) nextWordOf(nullptr);
    for (std::size_t i = 1; i <= n; ++i) nextWordOf(&(*coords)[i]);
  }
  closeOrThrow(lines);
}

// Keeps one bit per kind of refusal: 1 for values beyond the no-data bound, 2 for values outside
// the quantity's range. A station that has 1 and now gets 2 holds 3, and each kind is reported
// once. The station index counts from 0 here.
bool StationFileReader::noteOnce(int station, char kind) {
  if (beyondNoted_.size() != static_cast<std::size_t>(stationCount)) beyondNoted_.assign(static_cast<std::size_t>(stationCount), 0);
  char& noted = beyondNoted_[static_cast<std::size_t>(station)];
  if ((noted & kind) != 0) return false;
  noted = static_cast<char>(noted | kind);
  return true;
}

void StationFileReader::noteOutsideRange(int station, double value, std::int64_t line) {
  if (!noteOnce(station, 2)) return;
  out_ << "\nwarning: station file " << fileName_ << ", station " << station + 1 << ": values outside the range of "
       << variableName_ << " (" << quantityRange_.describe();
  // The range is tested on the scaled value but the message shows the value as it stands in the
  // file, so the factor has to be named.
  if (quantityScale_ != 1.0f) out_ << " after the scaling factor " << cellText(quantityScale_);
  out_ << ") are taken as missing, the first in line " << line << " (" << value << ")\n";
}

void StationFileReader::noteBeyondBound(int station, double value, std::int64_t line) {
  if (!noteOnce(station, 1)) return;
  out_ << "\nwarning: station file " << fileName_ << ", station " << station + 1 << ": values beyond the no-data bound "
       << dataNodata_ << " are taken as missing, the first in line " << line << " (" << value
       << "); if they are real, raise the nodata value of " << variableName_ << "\n";
}

// Expects the cursor right after the date. It skips the additional columns, reads one number per
// station and then demands that no number follows. When it returns false, dst may be partly
// written and must not be used as a row.
template <class T>
bool StationFileReader::parseValues(WordCursor& words, T* dst, int& found, std::int64_t line) {
  found = 0;
  // A row too short for its additional columns passes only if the head describes no stations and
  // nothing is left on the line.
  if (!words.skipWords(additionalColumns_)) return stationCount == 0 && words.atEnd();
  const T low = -static_cast<T>(dataNodata_);
  const T high = static_cast<T>(dataNodata_);
  const T missing = static_cast<T>(missingValue_);
  for (int i = 0; i < stationCount; ++i) {
    T v{};
    bool ok = false;
    if constexpr (std::is_same_v<T, float>)
      ok = words.nextFloat(v);
    else
      ok = words.nextDouble(v);
    if (!ok) return false;
    // The no-data value itself marks a gap; NaN is outside, too.
    const bool inBound = v > low && v < high;
    // The range applies to the scaled value, but what is stored in dst stays unscaled.
    const bool valid = inBound && quantityRange_.admits(static_cast<double>(v) * quantityScale_);
    // With a bound of 9999, both 9999 and -9999 are plain gaps and pass silently, while 12000 is
    // noted. NaN differs from both limits and is noted as well.
    if (!inBound && v != low && v != high) noteBeyondBound(i, static_cast<double>(v), line);
    if (inBound && !valid) noteOutsideRange(i, static_cast<double>(v), line);
    dst[i] = valid ? v : missing;
    ++found;
  }
  if (noFurtherNumber(words)) return true;
  // Count the surplus for the message: 5 numbers in a row for 3 stations give found = 5.
  double extra = 0.0;
  while (words.nextBeginsWithNumber() && words.nextLenientDouble(extra)) ++found;
  return false;
}

void StationFileReader::FindStationStartDate(const ModelDate& startDate) {
  printStartDateSearch(out_, startDate, variableName_, fileName_);
  TableLines lines;
  openOrThrow(lines, "\nerror opening file ", 0, 0);
  for (std::size_t i = 1; i < stationValues.size(); ++i)
    stationValues[i] = static_cast<double>(missingValue_);

  // Lines 1 to 5 are the head; the first row dated startDate is taken.
  if (lines.skipLines(5) && seekStartRow(lines, line_, startDate, 100, out_, fileDate, "station", fileName_)) {
    WordCursor words(line_);
    ModelDate date;
    // The date is read again only to move the cursor on to the values; the local copy is not used
    // further.
    readRowDate(words, date);
    // The start row is read as every later row is (32-bit values, the same
    // flag), so that a step's values do not depend on the day the run began.
    std::vector<float> row(static_cast<std::size_t>(stationCount));
    int found = 0;
    if (!parseValues(words, row.data(), found, lines.lineNumber())) throwMalformedRow(lines.lineNumber(), found);
    for (int i = 0; i < stationCount; ++i) stationValues[static_cast<std::size_t>(i) + 1] = row[static_cast<std::size_t>(i)];
    allValuesEqual = allValidValuesEqual(stationValues.data(), stationCount, dataNodata_) ? 1 : 0;
    out_ << "\n";
    // The first refill starts behind this row, so the start row is not delivered a second time.
    filePosition = lines.offset();
    nextLine_ = lines.lineNumber();
    closeOrThrow(lines);
    return;
  }
  throwStartDateMissing(out_, fileName_, startDate);
}

void StationFileReader::RefillStationBuffer(std::int16_t& endOfData) {
  // The data ended in an earlier fill. The file stays closed, and capacity 0 with next row 0
  // stands for an empty buffer.
  if (exhausted_) {
    capacity_ = 0;
    nextRow_ = 0;
    endOfData = 1;
    return;
  }
  TableLines lines;
  openOrThrow(lines, "\nerror opening file ", filePosition, nextLine_);
  const auto n = static_cast<std::size_t>(stationCount);
  // Only the first fill sets the size. For 10 stations a row takes 32 + 4 * 11 = 76 bytes, which
  // gives 262143 / 76 = 3449 rows.
  if (heads_.empty()) {
    capacity_ = stationBufferCapacity(stationCount);
    heads_.resize(static_cast<std::size_t>(capacity_));
    values_.resize(static_cast<std::size_t>(capacity_) * n);
  }

  // A row that ends the data or cannot be read ends the fill: the rows after
  // it are never used, and a faulty row is reported when its step comes.
  std::int64_t count = 0;
  bool lastFill = false;
  while (count < capacity_) {
    if (!lines.nextNonBlank(line_)) {
      lastFill = true;
      break;
    }
    RowHead& head = heads_[static_cast<std::size_t>(count)];
    head.line = lines.lineNumber();
    head.kind = RowKind::Data;
    // Counted before parsing, so that an end row or a faulty row keeps its slot, too. The row's
    // own index is therefore count - 1 below.
    ++count;
    WordCursor words(line_);
    ModelDate& d = head.date;
    const bool ymd = words.nextInteger(d.year) && words.nextInteger(d.month) &&
                     words.nextInteger(d.day);
    // Tested before the hour is read, so an end row needs no hour.
    if (ymd && isEndOfDataDate(d)) {
      head.kind = RowKind::EndOfData;
      lastFill = true;
      break;
    }
    if (!ymd || !words.nextInteger(d.hour)) {
      head.kind = RowKind::Malformed;
      head.valueCount = -1;
      lastFill = true;
      break;
    }
    if (!parseValues(words, values_.data() + static_cast<std::size_t>(count - 1) * n,
                     head.valueCount, head.line)) {
      head.kind = RowKind::Malformed;
      lastFill = true;
      break;
    }
  }
  if (lastFill) {
    // Shrink to the rows held: 20 data rows and an end row give 21. Only a fill that found no row
    // at all sets endOfData here; an end row does so at its step.
    capacity_ = count;
    exhausted_ = true;
    if (count == 0) endOfData = 1;
  }
  nextRow_ = capacity_ == 0 ? 0 : 1;
  filePosition = lines.offset();
  nextLine_ = lines.lineNumber();
  closeOrThrow(lines);
}

bool StationFileReader::HasFollowingRow() {
  if (nextRow_ > capacity_ || nextRow_ == 0) {
    // A local flag, because looking ahead must not set the endOfData that the input's files share.
    // nextRow_ is not advanced, so the next step takes the row seen here.
    std::int16_t ended = 0;
    RefillStationBuffer(ended);
    if (ended != 0) return false;
  }
  return heads_[static_cast<std::size_t>(nextRow_ - 1)].kind != RowKind::EndOfData;
}

void StationFileReader::NextStationRow(std::int64_t endTimeCode, std::int16_t& endOfData) {
  // The row whose date reaches the end date is the last one used.
  if (TimeCode(fileDate) >= endTimeCode) {
    endOfData = 1;
    return;
  }
  // Next row 0 is left by an empty fill, for instance one made by HasFollowingRow. The refill then
  // finds exhausted_ set and reports the end.
  if (nextRow_ > capacity_ || nextRow_ == 0) RefillStationBuffer(endOfData);
  if (endOfData != 0) return;

  const RowHead& head = heads_[static_cast<std::size_t>(nextRow_ - 1)];
  if (head.kind == RowKind::EndOfData) {
    endOfData = 1;  // the date stays on the last row of data
    return;
  }
  // A fault is raised only when its step comes, so a run that ends before the row is not stopped
  // by it.
  if (head.kind == RowKind::Malformed) throwMalformedRow(head.line, head.valueCount);

  fileDate = head.date;
  // Done before the date check, which thus sees 1985 and not 85.
  if (fileDate.year < 100) fileDate.year += 1900;  // year 0 of a data row is 1900, too
  checkTableDate(out_, "station", fileName_, "line", head.line, fileDate);

  // nextRow_ counts from 1 and the buffer from 0: with 10 stations, row 3 begins at value 20. The
  // copy then shifts by one, as stationValues starts at 1.
  const float* row = values_.data() + static_cast<std::size_t>(nextRow_ - 1) * stationCount;
  for (int i = 0; i < stationCount; ++i) stationValues[static_cast<std::size_t>(i) + 1] = row[i];
  allValuesEqual = allValidValuesEqual(stationValues.data(), stationCount, dataNodata_) ? 1 : 0;
  ++nextRow_;
}

bool allValidValuesEqual(const double* values, int n, float dataNodata) {
  const double low = -static_cast<double>(dataNodata);
  double smallest = 0.0;
  double largest = 0.0;
  bool anyValid = false;
  for (int i = 1; i <= n; ++i) {
    const double v = values[i];
    // The lower limit is enough, because parseValues stores every refused value, high ones too, as
    // the marker: -10000 for a dataNodata of 9999.
    if (v < low) continue;
    // The first valid value sets both extremes. Starting from the zeros instead, a row of 3 and 3
    // would seem to range from 0 to 3.
    if (!anyValid || v < smallest) smallest = v;
    if (!anyValid || v > largest) largest = v;
    anyValid = true;
  }
  return !(anyValid && smallest != largest);
}

}  // namespace tarnu
