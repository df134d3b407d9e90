// C-stream ownership and printf-style formatting into strings, shared by every reader and writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tarnu {

// Owns a C stream; closes it on destruction unless closed explicitly.
class FileHandle {
public:
  FileHandle(const std::string& path, const char* mode) : f_(std::fopen(path.c_str(), mode)) {}
  explicit FileHandle(std::FILE* f) : f_(f) {}
  ~FileHandle() {
    if (f_ != nullptr) std::fclose(f_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  std::FILE* get() const { return f_; }
  explicit operator bool() const { return f_ != nullptr; }
  // true when the stream closed cleanly.
  bool close() {
    std::FILE* f = f_;
    f_ = nullptr;
    return f != nullptr && std::fclose(f) == 0;
  }

private:
  std::FILE* f_;
};

// Size of an open regular file [bytes], or -1 when it is not a regular file
// (a pipe or a device has no size to check beforehand).
std::int64_t regularFileSize(std::FILE* f);

// A C stream that writes a whole file and replaces `path` only once it is
// complete, so that a failed write (a full disk) never leaves a short file
// under the real name. It writes "<path>.part" in the same folder and
// commit() renames that over `path`; left uncommitted (a write failed, an
// error unwound) it removes the part file, and whatever `path` held before
// stays as it was. A symbolic link is followed, so its target is replaced.
// A path that exists but is no regular file (a device such as /dev/null, a
// pipe) cannot be replaced and is written directly, as is a path whose
// folder refuses the part file while the file itself may be written.
class ReplacingFile {
public:
  ReplacingFile(const std::string& path, const char* mode);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  std::FILE* get() const { return f_; }
  explicit operator bool() const { return f_ != nullptr; }
  // Pushes the buffered bytes to the file; false (errno set) when that fails.
  bool flush() { return f_ != nullptr && std::fflush(f_) == 0; }
  enum class Commit { Done, CloseFailed, RenameFailed };
  // Closes and puts the file in place; on failure the part file is removed
  // and errno tells why.
  Commit commit();
  // Closes the part file with its bytes on the disk and leaves it under its
  // part name for a later rename; false (part removed, errno set) when that
  // fails or when the file is written directly.
  bool seal();
  // Whether the bytes go to a part file that replaces the target.
  bool replacing() const { return written_ != target_; }
  // The file that is replaced (a symbolic link resolved).
  const std::string& targetPath() const { return target_; }
  // The name under which the bytes are written before commit().
  const std::string& writtenPath() const { return written_; }

private:
  std::string target_;   // the file that is replaced
  std::string written_;  // the part file, or target_ when written directly
  std::FILE* f_ = nullptr;
};

// printf into a string of the length the text needs.
__attribute__((format(printf, 1, 2))) std::string formatText(const char* format, ...);

}  // namespace tarnu
