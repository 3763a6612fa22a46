// The data files' storage: one unlinked temporary file in the system's
// temporary folder, which the system removes however the process ends, shared
// by every data file as extents of it.
#include "data_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bounded_file.h"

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
// Opens a temporary file that Windows deletes when it is closed; "" in
// `why_not`, or where and why it could not be made.
int open_temporary(std::string *why_not) {
  wchar_t folder[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  wchar_t name[MAX_PATH + 1];
  if (n == 0 || n > MAX_PATH || GetTempFileNameW(folder, L"vtd", 0, name) == 0) {
    *why_not = "the user's temporary folder (error " + std::to_string(GetLastError()) + ")";
    return -1;
  }
  const HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *why_not = "the user's temporary folder (error " + std::to_string(GetLastError()) + ")";
    DeleteFileW(name);
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    *why_not = "the user's temporary folder (no descriptor for it)";
    CloseHandle(h);
  }
  return fd;
}

OVERLAPPED at_offset(int64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
  o.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  return o;
}

bool write_at(int fd, const char *data, size_t size, int64_t offset) {
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  while (size > 0) {
    const DWORD chunk = size > (1u << 20) ? (1u << 20) : static_cast<DWORD>(size);
    OVERLAPPED o = at_offset(offset);
    DWORD done = 0;
    if (!WriteFile(h, data, chunk, &done, &o) || done == 0) {
      errno = GetLastError() == ERROR_DISK_FULL ? ENOSPC : EIO;  // for the report
      return false;
    }
    data += done;
    size -= done;
    offset += done;
  }
  return true;
}

int64_t read_at(int fd, int64_t offset, char *out, int64_t capacity) {
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  const DWORD want = capacity > (1 << 20) ? (1u << 20) : static_cast<DWORD>(capacity);
  OVERLAPPED o = at_offset(offset);
  DWORD got = 0;
  if (!ReadFile(h, out, want, &got, &o)) return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  return got;
}

// Windows gives an extent's room back when the store closes.
void give_back(int, int64_t, int64_t) {}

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

int open_temporary(std::string *why_not) {
  const std::string folder = temporary_folder();
#ifdef O_TMPFILE
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string name = folder + "/vistrel-data-XXXXXX";
  const int made = ::mkostemp(&name[0], O_CLOEXEC);
  if (made >= 0) {
    ::unlink(name.c_str());
  } else {
    *why_not = shown(folder, 200) + " (" + std::strerror(errno) + ")";
  }
  return made;
}

bool write_at(int fd, const char *data, size_t size, int64_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
    offset += n;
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

// Gives the disk room of an extent that no data file needs any more back to
// the system; where the file system cannot, it stays until the store closes.
void give_back(int fd, int64_t at, int64_t length) {
#if defined(__linux__)
  ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, at, length);
#else
  (void)fd, (void)at, (void)length;
#endif
}

void close_temporary(int fd) {
  ::close(fd);
}
#endif

// The one temporary file of all data files, open while a data file lies in it.
struct Store {
  std::mutex mu;
  int fd = -1;
  int64_t end = 0;    // bytes handed out
  int64_t users = 0;  // data files that lie in it
};

// Never destroyed: a data file may outlive the process's static objects.
Store &store() {
  static Store *const s = new Store;
  return *s;
}

}  // namespace

DataFile::DataFile(const std::string &name) : name(name) {
  Store &st = store();
  std::string why_not;
  {
    std::lock_guard<std::mutex> lock(st.mu);
    if (st.fd < 0) {
      st.fd = open_temporary(&why_not);
      st.end = 0;
    }
    if (st.fd >= 0) {
      ++st.users;
      in_store = true;
      return;
    }
  }
  memory_note = "vistrel_core64: data file " + shown(name) +
                " is kept in memory: no temporary file can be made in " + why_not + "\n";
}

DataFile::~DataFile() {
  if (!in_store) return;
  Store &st = store();
  std::lock_guard<std::mutex> lock(st.mu);
  if (--st.users == 0) {
    close_temporary(st.fd);
    st.fd = -1;
    st.end = 0;
    return;
  }
  for (const Extent &s : extents) give_back(st.fd, s.at, s.length);
}

void data_file_append(DataFile &f, const std::string &text) {
  if (text.empty() || f.failed) return;
  const int64_t n = static_cast<int64_t>(text.size());
  if (!f.in_store) {
    f.memory += text;
    f.size += n;
    return;
  }
  Store &st = store();
  int64_t at = 0;
  int fd = -1;
  {
    std::lock_guard<std::mutex> lock(st.mu);
    at = st.end;
    st.end += n;
    fd = st.fd;  // stays open: this file lies in the store
  }
  if (!write_at(fd, text.data(), text.size(), at)) {
    const int error = errno;
    f.failed = true;
    std::fprintf(stderr,
                 "vistrel_core64: data file %s cannot be written (%s): it is incomplete and "
                 "receiving it answers -2\n",
                 shown(f.name).c_str(), std::strerror(error));
    return;
  }
  if (!f.extents.empty() && f.extents.back().at + f.extents.back().length == at) {
    f.extents.back().length += n;
  } else {
    f.extents.push_back({f.size, at, n});
  }
  f.size += n;
}

int64_t data_file_read(DataFile &f, int64_t offset, char *out, int64_t capacity) {
  if (offset < 0 || capacity <= 0 || offset >= f.size) return 0;
  if (capacity > f.size - offset) capacity = f.size - offset;
  if (!f.in_store) {
    std::memcpy(out, f.memory.data() + offset, static_cast<size_t>(capacity));
    return capacity;
  }
  // The extent that holds `offset`: the last that starts at or before it.
  const auto it = std::upper_bound(f.extents.begin(), f.extents.end(), offset,
                                   [](int64_t o, const Extent &s) { return o < s.start; });
  if (it == f.extents.begin()) return -1;
  const Extent &s = *(it - 1);
  const int64_t within = offset - s.start;
  capacity = std::min(capacity, s.length - within);
  int fd = -1;
  {
    std::lock_guard<std::mutex> lock(store().mu);
    fd = store().fd;
  }
  return read_at(fd, s.at + within, out, capacity);
}

}  // namespace sim
