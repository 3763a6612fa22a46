// The data files' storage: one unlinked temporary file in the system's
// temporary folder, which the system removes however the process ends, shared
// by every data file as extents of it. Room let go is punched out page by
// page where the file system can, cut off at the store's end, and taken
// again by later writes.
#include "data_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bounded_file.h"
#include "store_space.h"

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

// Windows gives free room back when it lies at the store's end or when the
// store closes; until then later data files take it.
bool give_back(int, int64_t, int64_t) {
  return false;
}

void cut_at(int fd, int64_t size) {
  _chsize_s(fd, size);
}

int64_t granule_of(int) {
  return 4096;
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

// Gives the disk room of bytes that no data file needs any more back to the
// system: whole pages go, a page's free part is zeroed. False where the file
// system cannot (ramfs): the room then stays for later data files.
bool give_back(int fd, int64_t at, int64_t length) {
#if defined(__linux__)
  if (::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, at, length) == 0) return true;
  return errno != EOPNOTSUPP && errno != ENOSYS;
#else
  (void)fd, (void)at, (void)length;
  return false;
#endif
}

void cut_at(int fd, int64_t size) {
  while (::ftruncate(fd, size) != 0 && errno == EINTR) {
  }
}

// The unit in which the file system gives room back: its block, or the page
// when that is larger; bounded so that a file system that names a large
// transfer size keeps no more than a MiB around a data file's bytes.
int64_t granule_of(int fd) {
  const long page = ::sysconf(_SC_PAGESIZE);
  struct stat st;
  int64_t g = page > 0 ? page : 4096;
  if (::fstat(fd, &st) == 0 && st.st_blksize > g) g = st.st_blksize;
  return std::min<int64_t>(g, 1 << 20);
}

void close_temporary(int fd) {
  ::close(fd);
}
#endif

// The one temporary file of all data files, open while a data file lies in it.
struct Store {
  std::mutex mu;
  int fd = -1;
  StoreSpace space;
  bool can_give_back = true;  // the file system punches holes
  int64_t users = 0;          // data files that lie in it
};

// Never destroyed: a data file may outlive the process's static objects.
Store &store() {
  static Store *const s = new Store;
  return *s;
}

// Takes back the store's room of `pieces` (the store's lock held): the pages
// that hold no data file's byte any more go back to the system, and the free
// room at the store's end is cut off.
void give_back_pieces(Store &st, const std::vector<Span> &pieces) {
  const int64_t end = st.space.end;
  std::vector<Span> back;
  for (const Span &p : pieces) {
    const Span b = space_give(st.space, p);
    if (b.length <= 0) continue;
    // A file's pieces mostly follow each other: one call for a run of them.
    if (!back.empty() && b.at <= back.back().at + back.back().length &&
        b.at + b.length >= back.back().at) {
      const int64_t stop = std::max(back.back().at + back.back().length, b.at + b.length);
      back.back().at = std::min(back.back().at, b.at);
      back.back().length = stop - back.back().at;
    } else {
      back.push_back(b);
    }
  }
  if (st.space.end < end) cut_at(st.fd, st.space.end);
  for (const Span &b : back) {
    const int64_t length = std::min(b.at + b.length, st.space.end) - b.at;
    if (st.can_give_back && length > 0) st.can_give_back = give_back(st.fd, b.at, length);
  }
}

}  // namespace

DataFile::DataFile(const std::string &name) : name(name) {
  Store &st = store();
  std::string why_not;
  {
    std::lock_guard<std::mutex> lock(st.mu);
    if (st.fd < 0) {
      st.fd = open_temporary(&why_not);
      st.space = StoreSpace{};
      st.can_give_back = true;
      if (st.fd >= 0) st.space.granule = granule_of(st.fd);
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
    st.space = StoreSpace{};
    return;
  }
  std::vector<Span> pieces;
  pieces.reserve(extents.size());
  for (const Extent &s : extents) pieces.push_back({s.at, s.length});
  give_back_pieces(st, pieces);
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
  std::vector<Span> pieces;
  int fd = -1;
  {
    std::lock_guard<std::mutex> lock(st.mu);
    pieces = space_take(st.space, n);
    fd = st.fd;  // stays open: this file lies in the store
  }
  size_t done = 0;
  for (const Span &p : pieces) {
    if (!write_at(fd, text.data() + done, static_cast<size_t>(p.length), p.at)) break;
    done += static_cast<size_t>(p.length);
  }
  if (done < text.size()) {
    const int error = errno;
    f.failed = true;
    {
      std::lock_guard<std::mutex> lock(st.mu);
      give_back_pieces(st, pieces);
    }
    std::fprintf(stderr,
                 "vistrel_core64: data file %s cannot be written (%s): it is incomplete and "
                 "receiving it answers -2\n",
                 shown(f.name).c_str(), std::strerror(error));
    return;
  }
  for (const Span &p : pieces) {
    if (!f.extents.empty() && f.extents.back().at + f.extents.back().length == p.at) {
      f.extents.back().length += p.length;
    } else {
      f.extents.push_back({f.size, p.at, p.length});
    }
    f.size += p.length;
  }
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
