// Preloaded into the program by the fault-injection tests: one call on one
// file fails as on a full disk, or the process dies there as under kill -9.
// TARNU_FAULT="<call>:<n>:<file name end>:<enospc|kill>", where call is
// write (fwrite, fputs, fputc, fprintf), flush, fsync, close, rename (of
// the file renamed), link (of the file linked) or remove (remove, unlink),
// and n counts the calls of that kind on the file from 1;
// or call "bytes": the fwrite that would take the file beyond n bytes fails.
// After a write fails, every later write, flush and close of the file fails
// too: a full disk does not empty itself.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Fault {
  std::string call;
  long nth = 0;
  std::string suffix;
  bool kill = false;
  long seen = 0;
  bool full = false;  // a write failed: the file's disk is full from now on
  bool parsed = false;
};

Fault& fault() {
  static Fault f;
  if (!f.parsed) {
    f.parsed = true;
    const char* spec = std::getenv("TARNU_FAULT");
    if (spec != nullptr) {
      const std::string s = spec;
      const std::size_t a = s.find(':'), b = s.find(':', a + 1), c = s.find(':', b + 1);
      if (a != std::string::npos && b != std::string::npos && c != std::string::npos) {
        f.call = s.substr(0, a);
        f.nth = std::atol(s.substr(a + 1, b - a - 1).c_str());
        f.suffix = s.substr(b + 1, c - b - 1);
        f.kill = s.substr(c + 1) == "kill";
      }
    }
  }
  return f;
}

bool endsWith(const std::string& s, const std::string& end) {
  return !end.empty() && s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

std::string nameOf(int fd) {
  char link[64];
  char target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// Whether this call of kind `call` on the file `name` fails (errno set); dies when asked to.
bool fails(const char* call, const std::string& name) {
  Fault& f = fault();
  if (!endsWith(name, f.suffix)) return false;
  const bool writing = std::strcmp(call, "write") == 0 || std::strcmp(call, "flush") == 0 ||
                       std::strcmp(call, "close") == 0;
  if (f.full && writing) {
    errno = ENOSPC;
    return true;
  }
  if (f.call != call || ++f.seen != f.nth) return false;
  if (f.kill) ::kill(::getpid(), SIGKILL);
  if (f.call == "write") f.full = true;
  errno = ENOSPC;
  return true;
}

bool streamFails(const char* call, std::FILE* stream) {
  return stream != nullptr && !fault().suffix.empty() && fails(call, nameOf(::fileno(stream)));
}

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

size_t fwrite(const void* data, size_t size, size_t count, std::FILE* stream) {
  static auto real = next<size_t (*)(const void*, size_t, size_t, std::FILE*)>("fwrite");
  if (streamFails("write", stream)) return 0;
  Fault& f = fault();
  if (f.call == "bytes" && stream != nullptr && endsWith(nameOf(::fileno(stream)), f.suffix) &&
      std::ftell(stream) + static_cast<long>(size * count) > f.nth) {
    if (f.kill) ::kill(::getpid(), SIGKILL);
    f.full = true;
    errno = ENOSPC;
    return 0;
  }
  return real(data, size, count, stream);
}

int fputs(const char* text, std::FILE* stream) {
  static auto real = next<int (*)(const char*, std::FILE*)>("fputs");
  if (streamFails("write", stream)) return EOF;
  return real(text, stream);
}

int fputc(int c, std::FILE* stream) {
  static auto real = next<int (*)(int, std::FILE*)>("fputc");
  if (streamFails("write", stream)) return EOF;
  return real(c, stream);
}

int vfprintf(std::FILE* stream, const char* format, va_list args) {
  static auto real = next<int (*)(std::FILE*, const char*, va_list)>("vfprintf");
  if (streamFails("write", stream)) return -1;
  return real(stream, format, args);
}

int fprintf(std::FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vfprintf(stream, format, args);
  va_end(args);
  return n;
}

int fflush(std::FILE* stream) {
  static auto real = next<int (*)(std::FILE*)>("fflush");
  if (streamFails("flush", stream)) return EOF;
  return real(stream);
}

int fsync(int fd) {
  static auto real = next<int (*)(int)>("fsync");
  if (!fault().suffix.empty() && fails("fsync", nameOf(fd))) return -1;
  return real(fd);
}

int fclose(std::FILE* stream) {
  static auto real = next<int (*)(std::FILE*)>("fclose");
  const bool failed = streamFails("close", stream);
  const int r = real(stream);
  if (failed) errno = ENOSPC;
  return failed ? EOF : r;
}

int rename(const char* from, const char* to) {
  static auto real = next<int (*)(const char*, const char*)>("rename");
  if (!fault().suffix.empty() && fails("rename", from)) return -1;
  return real(from, to);
}

int link(const char* from, const char* to) {
  static auto real = next<int (*)(const char*, const char*)>("link");
  if (!fault().suffix.empty() && fails("link", from)) return -1;
  return real(from, to);
}

int unlink(const char* path) {
  static auto real = next<int (*)(const char*)>("unlink");
  if (!fault().suffix.empty() && fails("remove", path)) return -1;
  return real(path);
}

int remove(const char* path) {
  static auto real = next<int (*)(const char*)>("remove");
  if (!fault().suffix.empty() && fails("remove", path)) return -1;
  return real(path);
}

}  // extern "C"
