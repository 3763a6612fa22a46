// The data file's storage: an unlinked temporary file in the system's
// temporary folder, which the system removes however the process ends.
#include "data_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sim {
namespace {

#if defined(_WIN32)
int open_temporary() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  if (n == 0 || n > MAX_PATH) return -1;
  wchar_t name[MAX_PATH + 1];
  if (GetTempFileNameW(folder, L"vtd", 0, name) == 0) return -1;
  const HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DeleteFileW(name);
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
  if (fd < 0) CloseHandle(h);
  return fd;
}

bool write_at_end(int fd, const char *data, size_t size) {
  if (_lseeki64(fd, 0, SEEK_END) < 0) return false;
  while (size > 0) {
    const unsigned chunk = size > (1u << 20) ? (1u << 20) : static_cast<unsigned>(size);
    const int n = _write(fd, data, chunk);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int64_t read_at(int fd, int64_t offset, char *out, int64_t capacity) {
  if (_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
  const unsigned want = capacity > (1 << 20) ? (1u << 20) : static_cast<unsigned>(capacity);
  return _read(fd, out, want);
}

void close_temporary(int fd) {
  _close(fd);
}
#else
// The folder named by TMPDIR when it is an absolute path to a folder, else /tmp.
std::string temporary_folder() {
  const char *named = std::getenv("TMPDIR");
  struct stat st;
  if (named != nullptr && named[0] == '/' && std::strlen(named) < 4096 && ::stat(named, &st) == 0 &&
      S_ISDIR(st.st_mode)) {
    return named;
  }
  return "/tmp";
}

int open_temporary() {
  const std::string folder = temporary_folder();
#ifdef O_TMPFILE
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string name = folder + "/vistrel-data-XXXXXX";
  const int made = ::mkostemp(&name[0], O_CLOEXEC);
  if (made >= 0) ::unlink(name.c_str());
  return made;
}

bool write_at_end(int fd, const char *data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int64_t read_at(int fd, int64_t offset, char *out, int64_t capacity) {
  for (;;) {
    const ssize_t n = ::pread(fd, out, static_cast<size_t>(capacity), offset);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

void close_temporary(int fd) {
  ::close(fd);
}
#endif

}  // namespace

DataFile::DataFile() : fd(open_temporary()) {}

DataFile::~DataFile() {
  if (fd >= 0) close_temporary(fd);
}

void data_file_append(DataFile &f, const std::string &text) {
  if (text.empty() || f.failed) return;
  if (f.fd < 0) {
    f.memory += text;
  } else if (!write_at_end(f.fd, text.data(), text.size())) {
    f.failed = true;
    return;
  }
  f.size += static_cast<int64_t>(text.size());
}

int64_t data_file_read(DataFile &f, int64_t offset, char *out, int64_t capacity) {
  if (offset < 0 || capacity <= 0 || offset >= f.size) return 0;
  if (capacity > f.size - offset) capacity = f.size - offset;
  if (f.fd < 0) {
    std::memcpy(out, f.memory.data() + offset, static_cast<size_t>(capacity));
    return capacity;
  }
  return read_at(f.fd, offset, out, capacity);
}

}  // namespace sim
