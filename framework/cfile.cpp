// Formatting into strings of any length, and files replaced only once written completely.
#include "framework/cfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <filesystem>

namespace tarnu {

// Formats text into strings of the needed size, and writes files through a part file that is
// renamed over its target. A ReplacingFile opens its stream in the constructor; commit() renames
// the part, seal() keeps it for a later rename, and the destructor discards it if neither ran.
// Equal written_ and target_ mark a direct write, where no file is removed or renamed.
std::string formatText(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  // The measuring call uses up args, so the printing call needs a copy of its own.
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0u, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

std::int64_t regularFileSize(std::FILE* f) {
  struct stat st {};
  if (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

ReplacingFile::ReplacingFile(const std::string& path, const char* mode) : target_(path), written_(path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    const fs::path real = fs::weakly_canonical(path, ec);
    if (!ec) target_ = real.string();
  }
  struct stat st {};
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  if (!exists || S_ISREG(st.st_mode)) {
    const std::string part = target_ + ".part";
    f_ = std::fopen(part.c_str(), mode);
    if (f_ != nullptr) {
      written_ = part;
      // The replaced file keeps its permissions.
      if (exists) (void)::fchmod(::fileno(f_), st.st_mode & 07777);
      return;
    }
  }
  // Both names are reset because target_ may hold a resolved link by now; if they differed, a
  // direct write would count as replacing and cleanup would delete path.
  target_ = written_ = path;
  f_ = std::fopen(path.c_str(), mode);
}

ReplacingFile::~ReplacingFile() {
  if (f_ == nullptr) return;  // committed, or never opened
  std::fclose(f_);
  if (written_ != target_) std::remove(written_.c_str());
}

ReplacingFile::Commit ReplacingFile::commit() {
  std::FILE* f = f_;
  f_ = nullptr;
  const bool replacing = written_ != target_;
  // Do not call this after seal(): the stream is null then, and the sealed part file would be
  // removed.
  if (f == nullptr || std::fclose(f) != 0) {
    const int why = errno;
    if (replacing) std::remove(written_.c_str());
    errno = why;
    return Commit::CloseFailed;
  }
  if (replacing && std::rename(written_.c_str(), target_.c_str()) != 0) {
    const int why = errno;
    std::remove(written_.c_str());
    errno = why;
    return Commit::RenameFailed;
  }
  return Commit::Done;
}

bool ReplacingFile::seal() {
  std::FILE* f = f_;
  f_ = nullptr;
  if (f == nullptr) return false;
  // fflush comes first because fsync only covers bytes that have left the stream's buffer.
  bool ok = std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
  ok = std::fclose(f) == 0 && ok;
  if (!ok || written_ == target_) {
    const int why = errno;
    if (written_ != target_) std::remove(written_.c_str());
    errno = why;
    return false;
  }
  return true;
}

}  // namespace tarnu
