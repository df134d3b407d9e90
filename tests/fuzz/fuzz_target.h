// What the fuzz targets of the text readers share: the input as a stream or
// a file, a folder of their own, and what counts as a clean rejection.
//
// A reader refuses bad input by printing its message and throwing ModelError;
// the target catches that and nothing else, so a crash, a sanitizer report,
// any other exception (an allocation failure included) or a hang is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>

#include <unistd.h>

#include "framework/errors.h"

namespace tarnu::fuzz {

// The bytes of one input, as text.
inline std::string inputText(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// Runs the reader; a ModelError is its answer to a bad input, and the target goes on.
template <class Read>
void readOrRefuse(Read&& read) {
  try {
    read();
  } catch (const ModelError&) {
  }
}

// Messages of the readers are not looked at: a stream without a buffer drops them.
inline std::ostream& sink() {
  static std::ostream discard(nullptr);
  discard.clear();
  return discard;
}

// A text as a read-only C stream over memory, for the readers that take an open
// control or state file. The stream borrows `text`, which must outlive it.
inline std::FILE* memoryFile(std::string& text) {
  // A stream over no bytes is refused by some C libraries: one blank line reads the same.
  if (text.empty()) text = "\n";
  return fmemopen(text.data(), text.size(), "r");
}

// A folder of the process's own below the temporary folder, made once and
// removed at exit: the readers that open files by name (or write files named
// in their input) work in it.
class WorkFolder {
public:
  WorkFolder()
      : path_(std::filesystem::temp_directory_path() / ("tarnu_fuzz_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~WorkFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

inline const std::filesystem::path& workFolder() {
  static const WorkFolder folder;
  return folder.path();
}

// Makes the work folder the current one (once), for readers that write files
// such as tables into the current folder.
inline void enterWorkFolder() {
  static const bool entered = ::chdir(workFolder().c_str()) == 0;
  (void)entered;
}

// Names taken from an input stay inside the work folder.
inline void keepNamesLocal(std::string& text) {
  for (char& ch : text)
    if (ch == '/' || ch == '\\') ch = '_';
}

// Writes text to the file `name` of the work folder and gives its path.
inline std::string writeInputFile(const std::string& name, const std::string& text) {
  const std::string path = (workFolder() / name).string();
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  return path;
}

}  // namespace tarnu::fuzz
