// Control-file access, common error messages, the log and small helpers of modelobject.
#include "framework/modelobject.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>

#include "framework/control_value_error.h"
#include "framework/errors.h"

namespace tarnu {

// Reads a control file by position: SeekSection finds a section from the start of the file, and
// the value readers then take what follows in order. The free functions at the top do the
// character work for them. Two members carry state between calls: lineBuffer, the rest of a line
// already read, and currentSection, which range and option messages name. OpenControlFile has to
// come before SeekSection, which uses controlFile as it is. Errors are printed on console() and
// thrown as codes, and log text is appended under one mutex.
bool readLinePiece(std::FILE* f, std::string& piece) {
  piece.clear();
  int c = 0;
  while (piece.size() < kLinePieceLength && (c = std::getc(f)) != EOF) {
    piece.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !piece.empty();
}

// Joins pieces until one ends in a line feed, so the piece limit does not cut long lines. An empty
// line returns true with empty text; a last line without a line end is still delivered, and the
// call after it returns false.
bool readWholeLine(std::FILE* f, std::string& line) {
  line.clear();
  std::string piece;
  while (readLinePiece(f, piece)) {
    line += piece;
    if (line.back() == '\n') {
      line.pop_back();
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
  }
  return !line.empty();
}

bool isBlankText(const std::string& line) { return line.find_first_not_of(" \t\r\n") == std::string::npos; }

bool readWord(std::FILE* f, std::string& word) {
  word.clear();
  int c = 0;
  do {
    c = std::getc(f);
  } while (c != EOF && std::isspace(c));
  if (c == EOF) return false;
  while (c != EOF && !std::isspace(c)) {
    word.push_back(static_cast<char>(c));
    c = std::getc(f);
  }
  // The delimiter goes back so that a following readLinePiece ends at this line's own line feed;
  // if it were swallowed, that call would take the next line instead.
  if (c != EOF) std::ungetc(c, f);
  return true;
}

// The word counts only if strtod consumes all of it: "12abc" stops after two characters, so the
// file position is restored and value stays untouched, while word keeps the rejected text.
bool readNumberWord(std::FILE* f, double& value, std::string& word) {
  const long at = std::ftell(f);
  if (readWord(f, word)) {
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    if (end == word.c_str() + word.size()) {
      value = v;
      return true;
    }
  }
  std::fseek(f, at, SEEK_SET);
  return false;
}

namespace {
// A function-local static is constructed on first use, thread-safely, so logging works even during
// static initialisation elsewhere.
std::mutex& logMutex() {
  static std::mutex m;
  return m;
}
}  // namespace

std::string ctimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  // Same layout as ctime(): "Www Mmm dd hh:mm:ss yyyy", day padded with a blank.
  std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &local);
  return text;
}

void appendLogText(const std::string& text) {
  std::lock_guard<std::mutex> lock(logMutex());
  // Declared after the lock, the stream is flushed and closed before the mutex is released, so
  // texts from several threads of this process do not mix.
  std::ofstream log("modell.log", std::ios::app);
  log << text;
}

// Stamp and text go out as one string under one lock; two calls could let another thread write
// between them.
void appendLogEntry(const std::string& text) { appendLogText(ctimeText() + "\n: " + text + "\n"); }

// Changes buffer in place: "abcdef" with start 2 and lastOffset 2 becomes "cde". Negative
// arguments or a start past the end leave it unchanged, the latter because substr would throw; a
// start exactly at the end empties it.
std::string& CutSubstring(std::string& buffer, int start, int lastOffset) {
  if (start < 0 || lastOffset < 0) return buffer;
  const std::size_t s = static_cast<std::size_t>(start);
  if (s > buffer.size()) return buffer;
  std::size_t n = static_cast<std::size_t>(lastOffset) + 1;
  if (n > kLinePieceLength) n = kLinePieceLength;
  buffer = buffer.substr(s, n);
  return buffer;
}

int FindSubstring(const std::string& text, const std::string& pattern) {
  const std::size_t pos = text.find(pattern);
  return pos == std::string::npos ? 0 : static_cast<int>(pos);
}

// Only the address of the stream is kept, so the stream must outlive the object.
modelobject::modelobject(std::ostream& os, const std::string& path, int) : controlFilePath(path) {
  out = &os;
}

modelobject::~modelobject() {
  if (controlFile != nullptr) std::fclose(controlFile);
}

void modelobject::WriteLogLine(int, const std::string& text) { appendLogEntry(text); }

// The date and its time code are set together and must stay in step; note that ModelDate is filled
// hour first, whereas TimeCode takes the year first.
void modelobject::SetEndDate(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour) {
  endDate = ModelDate{hour, day, month, year};
  endTimeCode = TimeCode(year, month, day, hour);
}

void modelobject::ThrowControlFileError(const std::string& a, const std::string& b) {
  console() << "error in control file, " << a << b << "not found!\n";
  throwCode(kErrControlFile);
}

void modelobject::ThrowWriteError(const std::string& what, int code) {
  console() << "write error " << what << " ! (" << code << ")\n";
  throwCode(code);
}

void modelobject::ThrowReadError(const std::string& what, int code) {
  console() << "read error " << what << " ! (" << code << ")\n";
  throwCode(code);
}

void modelobject::readValueFailed(std::FILE* file, int status, const char* format, char firstBefore,
                                  const void* target, const std::string& description,
                                  const std::string& owner) {
  std::string next;
  // Takes the text at which the failed scan stopped, to show it in the diagnosis; the file
  // position no longer matters because this method ends by throwing.
  readWord(file, next);
  std::cout << "--> In .\n"
            << " Status of read statement: " << status << "\n"
            << "     Format of input read: " << format << "\n"
            << "                   string: ";
  if (firstBefore != '\0') std::cout << firstBefore;
  std::cout << "\n"
            << "                     &val: " << static_cast<const void*>(&target)
            << " or direct as var: " << target << "\n\n"
            << "  Next line in Tarnu control file: \n"
            << next << "\n\n\n";
  std::cout.flush();
  ThrowControlFileError(description, owner);
  throwCode(kErrControlFile);  // an override must not return
}

namespace {
// A value word that reads as a section heading is the next section: the value's
// line is missing, and taking the heading would name a file "[section]".
bool isSectionHeading(const std::string& word) {
  return word.size() >= 2 && word.front() == '[' && word.back() == ']';
}
}  // namespace

// Reading the rest of the line puts the next read at the following line and leaves any trailing
// remark in lineBuffer.
int modelobject::ReadWordValue(std::FILE* file, std::string& target, const std::string& description) {
  if (!readWord(file, target) || isSectionHeading(target)) ThrowControlFileError(description, objectName);
  readLinePiece(file, lineBuffer);
  return 1;
}

int modelobject::ReadWordAndCode(std::FILE* file, std::string& word, int& code, const std::string& description) {
  // The order matters: the integer is scanned only after a real word was found, so a section
  // heading is reported before anything behind it is consumed.
  if (!readWord(file, word) || isSectionHeading(word) || std::fscanf(file, "%d", &code) != 1)
    ThrowControlFileError(description, objectName);
  readLinePiece(file, lineBuffer);
  return 2;
}

// Starts from the beginning each time, so sections may be sought in any order. Each pass compares
// a line's first word and drops the rest, which leaves the file just after the header line.
bool modelobject::SeekSection(const std::string& sectionHeader, bool failIfMissing) {
  std::rewind(controlFile);
  std::string token;
  std::string rest;
  bool scanned = true;
  while (token != sectionHeader && !std::feof(controlFile) && scanned) {
    scanned = readWord(controlFile, token);
    readLinePiece(controlFile, rest);
  }
  // The end-of-file flag decides, not the token, so a header that ends the file without a line end
  // counts as missing. currentSection then keeps its former value.
  if (std::feof(controlFile)) {
    if (failIfMissing) ThrowControlFileError(sectionHeader, "(EOF)");
    return false;
  }
  currentSection = sectionHeader;
  return true;
}

void modelobject::RequireValueIn(const std::string& key, double value, const Bounds& bounds) const {
  // The rest of the line read with the value lets a test find the line again.
  std::string rest = lineBuffer;
  while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.pop_back();
  // Tabs separate the fields of the logged record, so those inside the line's rest become blanks.
  for (char& ch : rest)
    if (ch == '\t') ch = ' ';
  logDeclaration("value\t" + objectName + "\t" + currentSection + "\t" + key + "\t" + boundText(value) + "\t" + rest,
                 bounds);
  requireValueIn(console(), controlFilePath + ", " + currentSection, key, value, bounds);
}

// A word such as "5abc" is no number as a whole, so the file goes back and the integer scan takes
// 5, leaving "abc". Unlike ReadValue, this does not read the rest of the line, so lineBuffer still
// holds that of an earlier read.
int modelobject::ReadCount(std::FILE* file, const std::string& description, const Bounds& bounds) {
  double value = 0.0;
  std::string word;
  if (!readNumberWord(file, value, word)) {
    int count = 0;
    const char firstBefore = lineBuffer.empty() ? '\0' : lineBuffer[0];
    const int n = std::fscanf(file, "%d", &count);
    if (n != 1) readValueFailed(file, n, "%d", firstBefore, &count, description, objectName);
    value = count;
  }
  // The bounds are applied to the double before the cast, because converting a value outside the
  // range of int is undefined.
  RequireValueIn(description, value, bounds.wholeNumbers());
  return static_cast<int>(value);
}

void modelobject::ReadOption(std::FILE* file, const OptionDeclaration& option, int* target,
                             const std::string& description, const std::string* owner) {
  // With a range, ReadValue has already applied the bounds, so the value is only noted; other
  // options go through the rules of TakeOption.
  if (option.refusal == OptionDeclaration::Refusal::Range) {
    ReadValue(file, "%d", target, description, option.range(), owner);
    NoteOption(option, std::to_string(*target));
    return;
  }
  ReadValue(file, "%d", target, description, owner);
  TakeOption(option, std::to_string(*target), currentSection);
}

// A declared value is simply noted. For others the order of the tests counts: the option's own
// refusal runs first and, if it returns, othersAs may still replace the value in the record; Taken
// accepts the value without noting it. The replacement touches only the record, so the target of
// ReadOption keeps the number read.
void modelobject::TakeOption(const OptionDeclaration& option, const std::string& value, const std::string& where) const {
  if (!option.declares(value) && option.refusal == OptionDeclaration::Refusal::Own && option.refuse != nullptr) {
    option.refuse(*this, value);
    if (option.othersAs.empty()) refuseControlValue(console(), controlFilePath, where, option.key, value, option.rule());
  }
  if (!option.declares(value) && !option.othersAs.empty()) {
    NoteOption(option, option.othersAs);
    return;
  }
  if (!option.declares(value) && option.refusal == OptionDeclaration::Refusal::Taken) return;
  if (!option.declares(value)) {
    if (option.refusal == OptionDeclaration::Refusal::Range)
      requireValueIn(console(), controlFilePath + ", " + where, option.key, std::strtod(value.c_str(), nullptr),
                     option.range());
    refuseControlValue(console(), controlFilePath, where, option.key, value, option.rule());
  }
  NoteOption(option, value);
}

// Weights each end by the distance to the other: from (0, 10) to (4, 20), x = 1 gives 7.5 + 5 =
// 12.5. Beyond the ends the line is extended, so x = 6 gives 25; equal abscissas return y0 instead
// of dividing by zero.
double modelobject::Interpolate(double x0, double y0, double x1, double y1, double x) const {
  if (x1 == x0) return y0;
  return y0 * (x1 - x) / (x1 - x0) + y1 * (x - x0) / (x1 - x0);
}

// Leaves controlFile open for CloseControlFile or the destructor, but the path is gone, so later
// messages can no longer name the file.
void modelobject::ReleaseMemory() {
  objectName.clear();
  controlFilePath.clear();
  lineBuffer.clear();
  lineBuffer.shrink_to_fit();
  lineBuffer2.clear();
  lineBuffer2.shrink_to_fit();
}

void modelobject::OpenControlFile() {
  controlFile = std::fopen(controlFilePath.c_str(), "r");
  if (controlFile == nullptr) {
    // Fetched directly after the failed fopen, before printing can change errno.
    const std::string reason = openFailureReason();
    console() << "error opening " << controlFilePath << "\n" << reason;
    throwCode(kErrOpen);
  }
}

void modelobject::CloseControlFile() {
  if (controlFile == nullptr) return;
  const int rc = std::fclose(controlFile);
  // Cleared before the result is tested: fclose ends the stream even when it fails, and the
  // destructor would otherwise close it a second time after the throw.
  controlFile = nullptr;
  if (rc != 0) {
    console() << "error closing " << controlFilePath << "\n";
    throwCode(kErrClose);
  }
}

}  // namespace tarnu
