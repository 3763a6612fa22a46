// Bounded reading of regular files, and texts made safe to show.
#include "bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace sim {
namespace {

std::string size_text(uint64_t bytes) {
  if (bytes % (1024ull * 1024 * 1024) == 0) return std::to_string(bytes >> 30) + " GiB";
  if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
  return std::to_string(bytes) + " bytes";
}

#if defined(_WIN32)
int open_read(const char *path) {
  return _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}
bool is_regular(int fd) {
  struct _stat64 st;
  return _fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
}
long read_some(int fd, char *buffer, unsigned size) {
  return _read(fd, buffer, size);
}
int open_write(const char *path) {
  return _open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
               _S_IREAD | _S_IWRITE);
}
long write_some(int fd, const char *buffer, unsigned size) {
  return _write(fd, buffer, size);
}
void close_fd(int fd) {
  _close(fd);
}
#else
// Non-blocking, so that a FIFO without a writer cannot hold the caller; a
// regular file reads the same either way.
int open_read(const char *path) {
  return ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}
bool is_regular(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}
long read_some(int fd, char *buffer, unsigned size) {
  return static_cast<long>(::read(fd, buffer, size));
}
// Non-blocking for the same reason: a FIFO without a reader is refused at
// once (ENXIO) instead of holding the caller.
int open_write(const char *path) {
  return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
}
long write_some(int fd, const char *buffer, unsigned size) {
  return static_cast<long>(::write(fd, buffer, size));
}
void close_fd(int fd) {
  ::close(fd);
}
#endif

}  // namespace

namespace {

// Opens the regular file at `path` for reading into `fd`; "" or what is wrong.
std::string open_regular(const std::string &path, int *fd) {
  if (path.find('\0') != std::string::npos) return "cannot be read: a NUL in its name";
#if defined(_WIN32)
  // Windows opens no directory or device as a file; say what it is instead.
  struct _stat64 named;
  if (_stat64(path.c_str(), &named) == 0 && (named.st_mode & _S_IFMT) != _S_IFREG) {
    return "cannot be read: not a regular file";
  }
#endif
  *fd = open_read(path.c_str());
  if (*fd < 0) return std::string("cannot be read: ") + std::strerror(errno);
  if (!is_regular(*fd)) {
    close_fd(*fd);
    return "cannot be read: not a regular file";
  }
  return "";
}

}  // namespace

std::string read_bounded_file(const std::string &path, size_t limit, std::string *text) {
  text->clear();
  int fd = -1;
  const std::string cannot = open_regular(path, &fd);
  if (!cannot.empty()) return cannot;
  // One byte beyond the bound tells a file that is too large.
  char chunk[4096];
  std::string fault;
  for (;;) {
    const long n = read_some(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      fault = std::string("cannot be read: ") + std::strerror(errno);
      break;
    }
    if (n == 0) break;
    if (text->size() + static_cast<size_t>(n) > limit) {
      fault = "is larger than " + size_text(limit);
      break;
    }
    text->append(chunk, static_cast<size_t>(n));
  }
  close_fd(fd);
  if (!fault.empty()) text->clear();
  return fault;
}

namespace {

// A line may hold no control byte but a tab.
std::string line_fault(const std::string &line) {
  for (unsigned char c : line) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", c);
      return std::string("control byte ") + hex;
    }
  }
  return "";
}

bool write_all(int fd, const char *data, size_t size) {
  while (size > 0) {
    const unsigned chunk = size > (1u << 20) ? (1u << 20) : static_cast<unsigned>(size);
    const long n = write_some(fd, data, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int64_t write_regular_file(const std::string &path,
                           const std::function<int(std::string *chunk)> &next) {
  if (path.empty() || path.find('\0') != std::string::npos) return -1;
#if defined(_WIN32)
  // Windows opens devices (CON, NUL, COM1) by name: refuse what exists and is
  // not a regular file before opening it.
  struct _stat64 named;
  if (_stat64(path.c_str(), &named) == 0 && (named.st_mode & _S_IFMT) != _S_IFREG) return -1;
#endif
  const int fd = open_write(path.c_str());
  if (fd < 0) return -1;
  if (!is_regular(fd)) {
    close_fd(fd);
    return -1;
  }
  int64_t size = 0;
  bool ok = true;
  std::string chunk;
  for (;;) {
    chunk.clear();
    const int more = next(&chunk);
    if (more < 0 || !write_all(fd, chunk.data(), chunk.size())) ok = false;
    size += static_cast<int64_t>(chunk.size());
    if (more <= 0 || !ok) break;
  }
#if defined(_WIN32)
  if (_close(fd) != 0) ok = false;
#else
  if (::close(fd) != 0) ok = false;
#endif
  return ok ? size : -1;
}

std::string for_each_line_of_file(const std::string &path, uint64_t limit,
                                  const std::function<std::string(const std::string &)> &each) {
  int fd = -1;
  const std::string cannot = open_regular(path, &fd);
  if (!cannot.empty()) return cannot;
  std::vector<char> chunk(1 << 20);
  std::string carry, fault;
  uint64_t total = 0;
  int number = 0;
  auto one_line = [&](std::string &line) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    fault = line.size() > kMaxLineBytes ? "longer than 1 MiB" : line_fault(line);
    if (fault.empty()) fault = each(line);
    if (!fault.empty()) fault = "line " + std::to_string(number) + ": " + fault;
  };
  for (;;) {
    const long n = read_some(fd, chunk.data(), static_cast<unsigned>(chunk.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      fault = std::string("cannot be read: ") + std::strerror(errno);
      break;
    }
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    if (total > limit) {
      fault = "is larger than " + size_text(limit);
      break;
    }
    size_t start = 0;
    for (;;) {
      const char *nl = static_cast<const char *>(
          std::memchr(chunk.data() + start, '\n', static_cast<size_t>(n) - start));
      if (nl == nullptr) break;
      const size_t end = static_cast<size_t>(nl - chunk.data());
      carry.append(chunk.data() + start, end - start);
      one_line(carry);
      carry.clear();
      start = end + 1;
      if (!fault.empty()) break;
    }
    if (!fault.empty()) break;
    carry.append(chunk.data() + start, static_cast<size_t>(n) - start);
    // The line goes on in the next read: its bytes so far already tell a line
    // that is too long, a Windows line end's '\r' not counted.
    if (carry.size() > kMaxLineBytes + 1) {
      fault = "line " + std::to_string(number + 1) + ": longer than 1 MiB";
      break;
    }
  }
  if (fault.empty() && !carry.empty()) one_line(carry);
  close_fd(fd);
  return fault;
}

std::string for_each_line(const std::string &text,
                          const std::function<std::string(const std::string &)> &each) {
  size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string fault = line_fault(line);
    if (fault.empty()) fault = each(line);
    if (!fault.empty()) return "line " + std::to_string(number) + ": " + fault;
  }
  return "";
}

std::string shown(const std::string &text, size_t limit) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == limit) {
      out += "...";
      break;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace sim
