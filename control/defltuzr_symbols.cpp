// Control-file preprocessor: $set symbols, '#' comments and "//" joins,
// written to the copy that every later reader opens.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <sstream>

#include "control/defltuzr.h"
#include "framework/cfile.h"
#include "framework/errors.h"
#include "framework/paths.h"

namespace tarnu {

namespace {

const char* const kRule = "\n-----------------------------------------------------------\n";

// A piece of 1200 characters holds at most 600 symbols; a line that needs
// more substitutions than this goes round in circles (a value that brings
// its own name back) and is refused instead of hanging the run.
constexpr int kMaxSubstitutionsPerPiece = 1200;

bool endsSymbolWord(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Values that hold a number, or a text such as "inf" that strtod might take
// for one, never raise the duplicate warning.
bool exemptFromDuplicateWarning(const std::string& value) {
  for (const char* t : {"inf", "nan", "INF", "NAN", "Inf", "Nan"})
    if (value.find(t) != std::string::npos) return true;
  char* end = nullptr;
  std::strtod(value.c_str(), &end);
  return end != nullptr && *end == '\0';
}

void closeOrFail(FileHandle& f, const std::string& path, std::ostream& os) {
  if (!f.close()) {
    os << "error closing " << path << "\n";
    throwCode(kErrClose);
  }
}

}  // namespace

std::string controlFileCopyPathFor(const std::string& controlFilePath) {
  return replaceExtension(controlFilePath, ".$$$");
}

std::string& defaultini::ReplaceSymbols(std::string& text, int lineNumber, const std::vector<std::string>& names,
                                        const std::vector<std::string>& values, int symbolCount) {
  // The character before a '#' goes with the comment; a line end takes its place.
  const std::size_t hash = text.find('#');
  if (hash != std::string::npos && hash > 0) {
    text.resize(hash);
    text[hash - 1] = '\n';
  }
  if (text.find("$set") != std::string::npos) return text;

  const int count = std::min<int>(symbolCount, static_cast<int>(names.size()) - 1);
  int substitutions = 0;
  for (std::size_t pos = text.find('$'); pos != std::string::npos; pos = text.find('$')) {
    std::size_t end = pos;
    while (end < text.size() && !endsSymbolWord(text[end])) ++end;
    std::string word = text.substr(pos, end - pos);
    const std::size_t join = word.find("//");
    if (join != std::string::npos) word.resize(join);

    int found = 0;
    for (int i = 1; i <= count && found == 0; ++i)
      if (names[static_cast<std::size_t>(i)] == word) found = i;
    if (found == 0 || ++substitutions > kMaxSubstitutionsPerPiece) {
      console() << kRule << "\npossible error in control file!\n\n"
                << (found == 0 ? "undefied symbol at line " : "endless substitution of symbols at line ")
                << lineNumber << ":\n"
                << text << "\n"
                << kRule;
      throwCode(kErrControlFile);
    }
    text.replace(pos, word.size(), values[static_cast<std::size_t>(found)]);
  }

  for (std::size_t j = text.find("//"); j != std::string::npos; j = text.find("//")) text.erase(j, 2);
  return text;
}

void defaultini::CompileSymbols(const std::string& path, std::string& copyPath) {
  std::ostream& os = console();
  os << "compiling symbols in control file " << path << "\n";
  copyPath = controlFileCopyPathFor(path);
  if (copyPath == path) {
    // Writing the copy would truncate the control file before it is read.
    os << "error opening " << copyPath << ": the control file has the name of its own preprocessed copy;"
       << " give it another extension than .$$$\n";
    throwCode(kErrOpen);
  }

  FileHandle in(std::fopen(path.c_str(), "r"));
  if (!in) {
    const std::string reason = openFailureReason();
    os << "error opening " << path << "\n" << reason;
    throwCode(kErrOpen);
  }
  // A folder opens for reading but gives no line; an empty file has no section.
  struct stat st {};
  if (fstat(fileno(in.get()), &st) != 0 || !S_ISREG(st.st_mode)) {
    os << "error opening " << path << ": not a file\n";
    throwCode(kErrOpen);
  }
  if (st.st_size == 0) {
    os << "error opening " << path << ": the control file is empty\n";
    throwCode(kErrOpen);
  }

  // Symbol table, 1-based like the line numbers.
  std::vector<std::string> names(1);
  std::vector<std::string> values(1);
  std::string piece;
  for (int line = 1; readLinePiece(in.get(), piece); ++line) {
    if (piece[0] == '#') continue;
    piece.insert(0, 1, ' ');
    if (piece.find("$set") == std::string::npos) continue;
    std::istringstream words(piece);
    std::string first, name, third, value;
    words >> first >> name >> third >> value;
    const int n = static_cast<int>(names.size());
    names.push_back(std::string());
    values.push_back(std::string());
    ReplaceSymbols(value, line, names, values, n);
    names.back() = name;
    values.back() = value;
    if (exemptFromDuplicateWarning(value)) continue;
    for (int i = 1; i < n; ++i) {
      if (values[static_cast<std::size_t>(i)] != value) continue;
      os << "\n------------------------ WARNING --------------------------\n"
         << "\npossible error in control file!\n\n"
         << "content of symbol " << names[static_cast<std::size_t>(i)] << " is the same as symbol " << name
         << ", \n (what is: " << value << ").\n"
         << "this may leed to collusions!\n"
         << "\n-----------------------------------------------------------\n";
    }
  }

  if (std::fseek(in.get(), 0, SEEK_SET) != 0) {
    os << "error rewinding " << path << "\n";
    throwCode(kErrOpen);
  }
  FileHandle copy(std::fopen(copyPath.c_str(), "w"));
  if (!copy) {
    const std::string reason = openFailureReason();
    os << "error opening " << copyPath << "\n" << reason;
    throwCode(kErrOpen);
  }

  const int symbolCount = static_cast<int>(names.size()) - 1;
  for (int line = 1; readLinePiece(in.get(), piece); ++line) {
    piece.insert(0, 1, ' ');
    ReplaceSymbols(piece, line, names, values, symbolCount);
    // A definition line that starts in the first column stays out of the copy.
    if (piece.size() > 1 && piece[1] == '$') continue;
    std::fwrite(piece.data() + 1, 1, piece.size() - 1, copy.get());
  }

  closeOrFail(in, path, os);
  closeOrFail(copy, copyPath, os);
}

}  // namespace tarnu
