// Shared helpers of the state file's readers.
#include "framework/state_file.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <ostream>

#include <unistd.h>

#include "framework/errors.h"
#include "framework/table_lines.h"

namespace tarnu {

namespace {

// The next line without its line end; false at the end of the file. `ended`
// tells whether a line end closed it.
bool readLine(std::FILE* f, std::string& line, bool& ended) {
  line.clear();
  ended = false;
  int c = 0;
  while ((c = std::fgetc(f)) != EOF) {
    if (c == '\n') {
      ended = true;
      return true;
    }
    line.push_back(static_cast<char>(c));
  }
  return !line.empty();
}

// The line without the CR of a CR LF line end, as a copy made on another
// system or by a checkout may have.
void dropCarriageReturn(std::string& line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

bool startsWith(const std::string& s, const char* key) { return s.rfind(key, 0) == 0; }

constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";

std::string closingLine(const ModelDate& d) {
  char text[160];
  std::snprintf(text, sizeof text, "%s state of %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 " (year month day hour)",
                kStateFileClosing, d.year, d.month, d.day, d.hour);
  return text;
}

std::string gridLine(const ModelDate& d, const StateGridRecord& g) {
  char head[200];
  std::snprintf(head, sizeof head, "%s %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 " %ju %016" PRIx64 " ",
                kStateGridKey, d.year, d.month, d.day, d.hour, g.bytes, g.checksum);
  return head + g.path;
}

std::string textLine(const StateTextRecord& t) {
  char line[120];
  std::snprintf(line, sizeof line, "%s %ju %016" PRIx64, kStateTextKey, t.bytes, t.checksum);
  return line;
}

bool parseTextLine(const std::string& line, StateTextRecord& t) {
  std::uintmax_t bytes = 0;
  std::uint64_t sum = 0;
  if (std::sscanf(line.c_str() + std::strlen(kStateTextKey), " %ju %" SCNx64, &bytes, &sum) != 2) return false;
  t = StateTextRecord{true, bytes, sum};
  return textLine(t) == line;
}

// Adds one line of the text (without its line end) to the record.
void addTextLine(StateTextRecord& t, std::string line, bool ended, bool first) {
  dropCarriageReturn(line);
  if (first && line.rfind(kByteOrderMark, 0) == 0) line.erase(0, std::strlen(kByteOrderMark));
  if (ended) line.push_back('\n');
  for (unsigned char c : line) t.checksum = (t.checksum ^ c) * 1099511628211ULL;
  t.bytes += line.size();
}

constexpr std::uint64_t kSumStart = 14695981039346656037ULL;

// A grid line back into its record; false when it is not one.
bool parseGridLine(const std::string& line, StateGridRecord& g) {
  long long y = 0, m = 0, d = 0, h = 0;
  std::uintmax_t bytes = 0;
  std::uint64_t sum = 0;
  int used = 0;
  const std::size_t key = std::strlen(kStateGridKey);
  if (std::sscanf(line.c_str() + key, " %lld %lld %lld %lld %ju %" SCNx64 " %n", &y, &m, &d, &h, &bytes, &sum, &used) <
          6 ||
      used == 0)
    return false;
  g.bytes = bytes;
  g.checksum = sum;
  g.path = line.substr(key + static_cast<std::size_t>(used));
  return !g.path.empty();
}

// The date of a closing line, when the line is one whole.
bool parseClosingLine(const std::string& line, ModelDate& date) {
  long long y = 0, m = 0, d = 0, h = 0;
  if (std::sscanf(line.c_str() + std::strlen(kStateFileClosing), " state of %lld %lld %lld %lld", &y, &m, &d, &h) != 4)
    return false;
  date = ModelDate{h, d, m, y};
  return closingLine(date) == line;
}

// The grid lines of f from the current line on, and the date of its last
// line; false when that line is no whole closing line (`ended`: whether a
// line end closed the line before).
bool readClosingLines(std::FILE* f, StateFileClosing& closing, bool ended) {
  std::string line, last;
  bool lastEnded = ended;
  while (readLine(f, line, ended)) {
    dropCarriageReturn(line);
    StateGridRecord g;
    if (startsWith(line, kStateGridKey) && parseGridLine(line, g)) closing.grids.push_back(g);
    if (startsWith(line, kStateTextKey) && !closing.text.present) parseTextLine(line, closing.text);
    last = line;
    lastEnded = ended;
  }
  closing.closed = lastEnded && startsWith(last, kStateFileClosing) && parseClosingLine(last, closing.date);
  return closing.closed;
}

}  // namespace

std::string statePartPath(const std::string& path) { return path + ".part"; }

StateTextRecord sumStateText(std::FILE* f) {
  std::rewind(f);
  StateTextRecord t{false, 0, kSumStart};
  std::string line;
  bool ended = false;
  for (bool first = true; readLine(f, line, ended); first = false) {
    std::string plain = line;
    dropCarriageReturn(plain);
    if (startsWith(plain, kStateTextKey)) break;
    addTextLine(t, line, ended, first);
  }
  return t;
}

StateTextRecord sumStateText(const std::string& text) {
  StateTextRecord t{false, 0, kSumStart};
  std::size_t at = 0;
  for (bool first = true; at < text.size(); first = false) {
    const std::size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    std::string plain = line;
    dropCarriageReturn(plain);
    if (startsWith(plain, kStateTextKey)) break;
    addTextLine(t, line, end != std::string::npos, first);
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return t;
}

bool fingerprintFile(const std::string& path, StateGridRecord& record) {
  StateFile f(std::fopen(path.c_str(), "rb"));
  if (!f) return false;
  std::uint64_t hash = 14695981039346656037ULL;
  std::uintmax_t bytes = 0;
  unsigned char buffer[65536];
  for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0;) {
    for (std::size_t i = 0; i < n; ++i) hash = (hash ^ buffer[i]) * 1099511628211ULL;
    bytes += n;
  }
  if (std::ferror(f.get()) != 0) return false;
  record.path = path;
  record.bytes = bytes;
  record.checksum = hash;
  return true;
}

bool isListedFile(const StateGridRecord& listed) {
  StateGridRecord now;
  return fingerprintFile(listed.path, now) && now.bytes == listed.bytes && now.checksum == listed.checksum;
}

void refuseFileOfALaterRun(std::ostream& out, const std::string& stateFile, const StateGridRecord& listed,
                           const ModelDate& date) {
  out << "error in storage content file " << stateFile << ": the state grid " << listed.path
      << " is not the one written with the state of " << dateText(date)
      << " h (a later run wrote it and did not close its state file)\n"
      << "start from the state file and the state grids of one run\n";
  // A run stopped while it put its state in place keeps the files it replaced under that name.
  StateGridRecord kept;
  if (fingerprintFile(listed.path + ".prev", kept) && kept.bytes == listed.bytes && kept.checksum == listed.checksum)
    out << "(the grid of that state is " << listed.path << ".prev)\n";
  out << "Tarnu throws...\n";
  throwCode(kErrStateFileContent);
}

StateFileClosing readStateFileClosing(std::ostream& out, std::FILE* f, const std::string& path) {
  StateFileClosing closing;
  std::string line;
  bool ended = false;
  const bool read = readLine(f, line, ended);
  dropCarriageReturn(line);
  // A byte-order mark that an editor put in front changes nothing.
  if (startsWith(line, kByteOrderMark)) line.erase(0, std::strlen(kByteOrderMark));
  const bool headed = read && line == kStateFileHeader;
  // A file written before the header begins with a block; any other first
  // line is a header that was changed, and the checks of the file would be lost.
  if (read && !headed && !line.empty() && line.find("routing_model") == std::string::npos &&
      line.find("unsatzon_model") == std::string::npos) {
    out << "error in storage content file " << path << ": its first line \"" << line << "\" is not the line \""
        << kStateFileHeader << "\" that begins a state file, nor the first line of a block\nTarnu throws...\n";
    throwCode(kErrStateFileContent);
  }
  if (headed) {
    if (!readClosingLines(f, closing, ended)) {
      out << "error in storage content file " << path << ": its last line is not its closing line \""
          << kStateFileClosing << " state of ...\"\n(the run that wrote it did not finish writing it)\nTarnu throws...\n";
      throwCode(kErrStateFileContent);
    }
    // A state of this release covers its own blocks: one changed, lost or put in from another state is known.
    if (closing.text.present) {
      const StateTextRecord now = sumStateText(f);
      if (now.bytes != closing.text.bytes || now.checksum != closing.text.checksum) {
        out << "error in storage content file " << path << ": its blocks are not the ones written with the state of "
            << dateText(closing.date) << " h (the checksum of its text differs: a block was changed, lost or put in"
            << " from another state)\nstart from the state file as the run wrote it, or without reading the state"
            << " (read flag 0)\nTarnu throws...\n";
        throwCode(kErrStateFileContent);
      }
    }
  }
  std::rewind(f);
  return closing;
}

StateFileClosing stateFileClosingOf(const std::string& path) {
  StateFileClosing closing;
  StateFile f(std::fopen(path.c_str(), "rb"));
  if (f) readClosingLines(f.get(), closing, false);
  return closing;
}

StateFile openStateFileForReading(std::ostream& out, const std::string& path) {
  StateFile f(std::fopen(path.c_str(), "rt"));
  if (!f) {
    out << "error opening storage content file " << path << "\n";
    throwCode(kErrStateFileOpen);
  }
  readStateFileClosing(out, f.get(), path);
  return f;
}

bool beginStateFile(const std::string& part) {
  std::FILE* f = std::fopen(part.c_str(), "w");
  if (f == nullptr) return false;
  const bool written = std::fprintf(f, "%s\n", kStateFileHeader) > 0;
  const bool ok = std::fclose(f) == 0 && written;
  if (!ok) std::remove(part.c_str());
  return ok;
}

bool closeStateFile(const std::string& part, const std::string& path, const ModelDate& date,
                    const std::vector<StateGridRecord>& grids) {
  if (!sealStateFile(part, date, grids)) return false;
  const bool ok = std::rename(part.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(part.c_str());
  return ok;
}

bool sealStateFile(const std::string& part, const ModelDate& date, const std::vector<StateGridRecord>& grids) {
  std::FILE* f = std::fopen(part.c_str(), "a+");
  bool ok = f != nullptr;
  if (ok) {
    // The closing part begins on a line of its own.
    const bool lineEnded = std::fseek(f, -1, SEEK_END) != 0 || std::fgetc(f) == '\n';
    ok = std::fseek(f, 0, SEEK_END) == 0 && (lineEnded || std::fputc('\n', f) != EOF) && std::fflush(f) == 0;
    StateTextRecord text = sumStateText(f);
    text.present = true;
    ok = ok && std::ferror(f) == 0 && std::fseek(f, 0, SEEK_END) == 0 &&
         std::fprintf(f, "%s\n", textLine(text).c_str()) > 0;
    for (const StateGridRecord& g : grids) ok = ok && std::fprintf(f, "%s\n", gridLine(date, g).c_str()) > 0;
    ok = ok && std::fprintf(f, "%s\n", closingLine(date).c_str()) > 0;
    // On the disk before it takes the real name: a crash then leaves the old file or the whole new one.
    ok = ok && std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0 && std::ferror(f) == 0;
    ok = std::fclose(f) == 0 && ok;
  }
  if (!ok) std::remove(part.c_str());
  return ok;
}

// What a run's own sums leave of a store they emptied: a difference of equal
// amounts may end a few ulps below 0, which the run went on with and wrote.
double roundOffBelowZero(double most) { return 1e-12 * (std::isfinite(most) ? std::max(most, 1.0) : 1.0); }

void checkStateValue(std::ostream& out, const std::string& label, double value, bool water, double most) {
  if (std::isfinite(value) && !(water && value < -roundOffBelowZero(most)) && value <= most) return;
  out << "error in storage file content reading " << label << ":\nvalue in storage file is: " << value;
  if (!std::isfinite(value))
    out << ", which is no number";
  else if (value > most)
    out << ", which is more than its store can hold (at most " << most << ")";
  else
    out << ", which no amount of water can be";
  out << "\nTarnu throws...\n";
  throwCode(kErrStateFileContent);
}

void reportNoWholeNumber(std::ostream& out, const std::string& label, const std::string& word) {
  out << "error in storage file content reading " << label << ":\nvalue in storage file is: " << word
      << ", which is no whole number\nTarnu throws...\n";
  throwCode(kErrStateFileContent);
}

bool readStateWholeNumber(std::ostream& out, std::FILE* f, const std::string& label, int& value) {
  char word[64];
  if (std::fscanf(f, "%63s", word) != 1) return false;
  if (!parseWholeInt(word, value)) reportNoWholeNumber(out, label, word);
  return true;
}

bool seekStateSection(std::FILE* f, const char* key) {
  char line[kStateFileLineLength + 1];
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::strstr(line, key) != nullptr) return true;
  return false;
}

bool skipStateLine(std::FILE* f) {
  int c = 0;
  while ((c = std::fgetc(f)) != EOF)
    if (c == '\n') return true;
  return false;
}

void reportStateMismatch(std::ostream& out, const std::string& label, double current, double stored) {
  out << "error in storage file content reading " << label << ":\nvalue in actual control is:   " << current
      << "\nbut value in storage file is: " << stored << "\nTarnu throws...\n";
  throwCode(kErrStateFileContent);
}

}  // namespace tarnu
