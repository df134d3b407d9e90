// Regression tables: form detection, start-date search and the buffered records of the run.
#include "meteo/regression_files.h"

#include <bit>
#include <cstring>
#include <fstream>
#include <ostream>
#include <utility>

#include "framework/errors.h"
#include "meteo/table_lines.h"

namespace tarnu {

namespace {

// Field order of a record and of a text row after the date.
constexpr float RegressionFileParameters::* kFieldOrder[kRegressionParameterCount] = {
    &RegressionFileParameters::a1, &RegressionFileParameters::b1, &RegressionFileParameters::h1,
    &RegressionFileParameters::a2, &RegressionFileParameters::b2, &RegressionFileParameters::h2,
    &RegressionFileParameters::a3, &RegressionFileParameters::b3, &RegressionFileParameters::c0,
    &RegressionFileParameters::cx, &RegressionFileParameters::cy};

// Four 64-bit date integers take 4 * 8 = 32 bytes, so the parameters start at offset 32, and 32 +
// 11 * 4 gives the 76 bytes of a record.
constexpr std::size_t kDateBytes = 32;

// Shifting the value instead of copying memory makes the file layout independent of the host's
// byte order. 1990 is 0x07C6, so it is written as C6 07 followed by zeros. bytes must not exceed
// 8.
void putLittleEndian(unsigned char* dst, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) dst[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The byte is widened to 64 bits before the shift; as a plain int, the shifts by 32 and more
// needed for the date fields would be undefined.
std::uint64_t getLittleEndian(const unsigned char* src, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(src[i]) << (8 * i);
  return v;
}

// 95 becomes 1995, while 1000 and above stay as they are. Year 0 becomes 1900, so a test for the
// end-of-data date has to come before this call.
void applyYearRule(ModelDate& d) {
  if (d.year < 1000) d.year += 1900;
}

// The 11 parameters after the date of a text row; found counts them (and any extra numbers).
bool parseParameters(WordCursor& words, RegressionFileParameters& p, int& found) {
  found = 0;
  for (auto field : kFieldOrder) {
    // On a failed read, found holds the number of parameters read so far, and the fields already
    // written keep their new values.
    if (!words.nextFloat(p.*field)) return false;
    ++found;
  }
  if (noFurtherNumber(words)) return true;
  // Surplus numbers are counted too, so that the message can name the real total: a row with 13
  // numbers after the date gives 11 + 2 = 13.
  double extra = 0.0;
  while (words.nextBeginsWithNumber() && words.nextLenientDouble(extra)) ++found;
  return false;
}

}  // namespace

// The date is written as it stands, without the year rule, so decodeRegressionRecord gives back
// the same record. Both functions must keep the same offsets and the order of kFieldOrder.
RegressionRecordBytes encodeRegressionRecord(const RegressionRecord& record) {
  RegressionRecordBytes bytes{};
  const std::int64_t date[4] = {record.date.year, record.date.month, record.date.day,
                                record.date.hour};
  for (int i = 0; i < 4; ++i)
    putLittleEndian(bytes.data() + 8 * i, static_cast<std::uint64_t>(date[i]), 8);
  // bit_cast carries the float's bit pattern over without numeric conversion. Parameter i lands at
  // 32 + 4 * i, for example c0 (i = 8) at byte 64.
  for (int i = 0; i < kRegressionParameterCount; ++i)
    putLittleEndian(bytes.data() + kDateBytes + 4 * static_cast<std::size_t>(i),
                    std::bit_cast<std::uint32_t>(record.parameters.*kFieldOrder[i]), 4);
  return bytes;
}

// Reads 76 bytes from the pointer without a length check, so the caller must have a whole record
// in memory.
RegressionRecord decodeRegressionRecord(const unsigned char* bytes) {
  RegressionRecord r;
  std::int64_t* date[4] = {&r.date.year, &r.date.month, &r.date.day, &r.date.hour};
  for (int i = 0; i < 4; ++i)
    *date[i] = static_cast<std::int64_t>(getLittleEndian(bytes + 8 * i, 8));
  for (int i = 0; i < kRegressionParameterCount; ++i)
    r.parameters.*kFieldOrder[i] = std::bit_cast<float>(static_cast<std::uint32_t>(
        getLittleEndian(bytes + kDateBytes + 4 * static_cast<std::size_t>(i), 4)));
  return r;
}

// The third character is left untested. A file shorter than five bytes counts as binary.
bool isTextRegressionHeader(const unsigned char* b, std::size_t count) {
  return count >= 5 && b[0] == 'j' && b[1] == 'r' && b[3] == 'm' && b[4] == 'o';
}

// Nothing is opened here. The stream is kept as a reference and must outlive the reader.
RegressionFileReader::RegressionFileReader(std::ostream& out, std::string variableName,
                                           std::string fileName)
    : out_(out), variableName_(std::move(variableName)), fileName_(std::move(fileName)) {}

void RegressionFileReader::throwMalformedRow(std::int64_t line, int found) const {
  out_ << "\nerror in regression file " << fileName_ << ", line " << line << ": ";
  if (found < 0)
    out_ << "year, month, day and hour cannot be read";
  else
    out_ << found << " parameters after the date, but a row holds " << kRegressionParameterCount;
  out_ << "\n";
  throwCode(kErrMalformedTableRow);
}

// Has to run before the other record methods: it sets textForm_, filePosition and nextLine_, from
// which the buffer fills carry on.
void RegressionFileReader::FindRegressionStartDate(const ModelDate& startDate,
                                                   ModelDate& currentDate) {
  printStartDateSearch(out_, startDate, variableName_, fileName_);
  textForm_ = false;
  unsigned char head[5] = {};
  std::size_t headBytes = 0;
  {
    // The block closes the probe before the file is opened again in the form detected.
    std::ifstream probe(fileName_, std::ios::in | std::ios::binary);
    if (!probe.is_open()) {
      const std::string reason = openFailureReason();
      out_ << "\nerror opening file " << fileName_ << "\n" << reason;
      throwCode(kErrMeteoFileOpen);
    }
    probe.read(reinterpret_cast<char*>(head), sizeof head);
    // A short file makes the read fail, but gcount still tells how many bytes arrived, and the
    // header test needs just that.
    headBytes = static_cast<std::size_t>(probe.gcount());
  }
  textForm_ = isTextRegressionHeader(head, headBytes);

  currentDate = ModelDate{0, 0, 0, 0};
  bool found = false;
  bool closed = true;
  if (textForm_) {
    TableLines lines;
    lines.open(fileName_, 5, 0);
    lines.skipLines(1);  // the rest of the header line
    if (seekStartRow(lines, line_, startDate, 1000, out_, currentDate, "regression", fileName_)) {
      // The cursor starts at the beginning of the row again, so the date is read once more merely
      // to reach the parameters behind it.
      WordCursor words(line_);
      ModelDate date;
      readRowDate(words, date);
      int count = 0;
      if (!parseParameters(words, parameters, count)) throwMalformedRow(lines.lineNumber(), count);
      found = true;
      // The start record is already used up here. The first fill begins behind it, and nextLine_
      // keeps the line numbers in later messages right.
      filePosition = lines.offset();
      nextLine_ = lines.lineNumber();
    }
    closed = lines.close();
  } else {
    std::ifstream file(fileName_, std::ios::in | std::ios::binary);
    unsigned char bytes[kRegressionRecordBytes];
    std::int64_t offset = 0;
    // Testing found first keeps the loop from reading beyond the start record. An incomplete
    // record at the end of the file also stops it.
    while (!found && file.read(reinterpret_cast<char*>(bytes), sizeof bytes)) {
      offset += static_cast<std::int64_t>(sizeof bytes);
      RegressionRecord r = decodeRegressionRecord(bytes);
      // Tested on the raw date, because the year rule would turn year 0 into 1900. An end record
      // is also exempt from the date check.
      const bool endRecord = isEndOfDataDate(r.date);
      applyYearRule(r.date);
      if (!endRecord)
        checkTableDate(out_, "regression", fileName_, "record", offset / static_cast<std::int64_t>(sizeof bytes),
                       r.date);
      currentDate = r.date;
      printMonthDot(out_, r.date);
      if (r.date == startDate) {
        parameters = r.parameters;
        found = true;
        filePosition = offset;
      }
    }
    // A read that ran into the end of the file leaves the fail bit set. Clearing it first lets
    // fail() report the closing alone.
    file.clear();
    file.close();
    closed = !file.fail();
  }
  out_ << "\n";
  if (!found) {
    out_ << "\nEOF reached: " << fileName_ << ", date " << startDate.day << "." << startDate.month
         << "." << startDate.year << ", " << startDate.hour << ". h not found!\n";
    throwCode(kErrStartDateMissing);
  }
  allValuesEqual = 0;
  // Looked at last, so a missing start date is reported in preference to a failed close.
  if (!closed) {
    out_ << "error closing " << fileName_ << "\n";
    throwCode(kErrMeteoFileClose);
  }
}

// Rows after the end row or after a faulty row are never used, so the fill stops there.
void RegressionFileReader::fillFromText(std::int64_t& count, bool& lastFill) {
  // The file is open just for the duration of a fill. It resumes at filePosition and nextLine_,
  // and both are stored again after the loop for the next fill.
  TableLines lines;
  if (!lines.open(fileName_, filePosition, nextLine_)) {
    const std::string reason = openFailureReason();
    out_ << "\nerror opening file " << fileName_ << "\n" << reason;
    throwCode(kErrMeteoFileOpen);
  }
  while (count < capacity_) {
    if (!lines.nextNonBlank(line_)) {
      lastFill = true;
      break;
    }
    // The row is counted before it is parsed, so an end row or faulty row also stands in the
    // buffer and is met in its turn.
    Row& row = rows_[static_cast<std::size_t>(count++)];
    row.line = lines.lineNumber();
    row.kind = RowKind::Data;
    WordCursor words(line_);
    ModelDate& d = row.record.date;
    const bool ymd =
        words.nextInteger(d.year) && words.nextInteger(d.month) && words.nextInteger(d.day);
    // Checked before the hour is read, so an end row may consist of three zeros alone.
    if (ymd && isEndOfDataDate(d)) {
      row.kind = RowKind::EndOfData;
    } else if (!ymd || !words.nextInteger(d.hour)) {
      // The fault is recorded, not thrown: a run that ends before this row does not fail because
      // of it.
      row.kind = RowKind::Malformed;
      row.found = -1;
    } else if (!parseParameters(words, row.record.parameters, row.found)) {
      row.kind = RowKind::Malformed;
    }
    if (row.kind != RowKind::Data) {
      lastFill = true;
      break;
    }
  }
  filePosition = lines.offset();
  nextLine_ = lines.lineNumber();
  if (!lines.close()) {
    out_ << "error closing " << fileName_ << "\n";
    throwCode(kErrMeteoFileClose);
  }
}

void RegressionFileReader::fillFromBinary(std::int64_t& count, bool& lastFill) {
  std::ifstream file(fileName_, std::ios::in | std::ios::binary);
  if (!file.is_open()) {
    const std::string reason = openFailureReason();
    out_ << "error opening regression file " << fileName_ << " in binary mode\n" << reason;
    throwCode(kErrMeteoFileOpen);
  }
  // filePosition is the end of the last whole record taken, hence a multiple of 76.
  file.seekg(static_cast<std::streamoff>(filePosition));
  unsigned char bytes[kRegressionRecordBytes];
  while (count < capacity_) {
    // A record counts only when it was read whole.
    if (!file.read(reinterpret_cast<char*>(bytes), sizeof bytes)) {
      lastFill = true;
      break;
    }
    // Advanced after a complete read, so dividing by 76 gives the record number: 152 / 76 = 2.
    filePosition += static_cast<std::int64_t>(sizeof bytes);
    Row& row = rows_[static_cast<std::size_t>(count++)];
    row.line = filePosition / static_cast<std::int64_t>(sizeof bytes);  // record number, from 1
    row.record = decodeRegressionRecord(bytes);
    row.kind = isEndOfDataDate(row.record.date) ? RowKind::EndOfData : RowKind::Data;
    if (row.kind == RowKind::EndOfData) {
      lastFill = true;
      break;
    }
  }
  file.clear();
  file.close();
  if (file.fail()) {
    out_ << "error closing " << fileName_ << "\n";
    throwCode(kErrMeteoFileClose);
  }
}

// Refills rows_ from its first element, so references to earlier rows then show new content. A
// full buffer holds 262143 / 80 = 3276 rows.
void RegressionFileReader::RefillRegressionBuffer(std::int16_t& endOfData) {
  if (exhausted_) {
    capacity_ = 0;
    nextRow_ = 0;
    endOfData = 1;
    return;
  }
  if (rows_.empty()) {
    capacity_ = kRegressionBufferRows;
    rows_.resize(static_cast<std::size_t>(capacity_));
  }
  std::int64_t count = 0;
  bool lastFill = false;
  if (textForm_)
    fillFromText(count, lastFill);
  else
    fillFromBinary(count, lastFill);
  // The last fill cuts capacity_ down to the rows present, say 10. If the file ends exactly with a
  // full buffer, the next fill finds 0 rows and reports the end.
  if (lastFill) {
    capacity_ = count;
    exhausted_ = true;
    if (count == 0) endOfData = 1;
  }
  // nextRow_ counts from 1; 0 stands for an empty buffer.
  nextRow_ = capacity_ == 0 ? 0 : 1;
}

// Looks ahead without consuming the row, though it may refill the buffer. The local flag keeps the
// caller's end state untouched. A malformed row counts as following, and its error comes from
// NextRegressionRecord.
bool RegressionFileReader::HasFollowingRecord() {
  if (nextRow_ > capacity_ || nextRow_ == 0) {
    std::int16_t ended = 0;
    RefillRegressionBuffer(ended);
    if (ended != 0) return false;
  }
  return rows_[static_cast<std::size_t>(nextRow_ - 1)].kind != RowKind::EndOfData;
}

void RegressionFileReader::NextRegressionRecord(ModelDate& currentDate, std::int64_t endTimeCode,
                                                bool decidesEnd, std::int16_t& endOfData) {
  // Tested before anything is read, so parameters and currentDate keep the last record when the
  // end time is reached.
  if (decidesEnd && TimeCode(currentDate) >= endTimeCode) {
    endOfData = 1;
    return;
  }
  if (endOfData != 0) return;
  if (nextRow_ > capacity_ || nextRow_ == 0) RefillRegressionBuffer(endOfData);
  if (endOfData != 0) return;

  // Taken after the refill, which may have replaced the rows. An end row is not stepped over, so a
  // repeated call meets it again.
  const Row& row = rows_[static_cast<std::size_t>(nextRow_ - 1)];
  if (row.kind == RowKind::EndOfData) {
    endOfData = 1;  // currentDate stays on the last record of data
    return;
  }
  if (row.kind == RowKind::Malformed) throwMalformedRow(row.line, row.found);
  currentDate = row.record.date;
  // The buffer keeps dates as in the file, so the year rule is applied to the caller's copy.
  applyYearRule(currentDate);
  checkTableDate(out_, "regression", fileName_, textForm_ ? "line" : "record", row.line, currentDate);
  parameters = row.record.parameters;
  ++nextRow_;
}

}  // namespace tarnu
