// C-stream ownership and printf-style formatting into strings, shared by every reader and writer.
#pragma once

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

// printf into a string of the length the text needs.
__attribute__((format(printf, 1, 2))) std::string formatText(const char* format, ...);

}  // namespace tarnu
