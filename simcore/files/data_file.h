// A data file on the simulated tracker, kept on disk as it grows so that an
// hour of recording costs no memory. All data files of the process share one
// unlinked temporary file, the store, each as a list of extents of it: the
// process holds one descriptor for all the data files it keeps (none while
// it keeps none), so that a host that opens thousands never runs out. A data
// file let go gives its room back (store_space.h): the pages that hold no
// kept byte go back to the system, and later data files take the room before
// the store grows. Where no store can be made, a data file keeps its text in
// memory and says so once, on standard error.
//
// Lines are appended to `pending` under the core's lock and moved to disk by
// whoever holds `write_mu`; `write_mu` is always taken before the core's lock
// and never while it is held, so that a slow disk holds no sample call. The
// store's own lock is taken last and never held across a data file's read or
// write.
#ifndef VLW7_SIMCORE_DATA_FILE_H
#define VLW7_SIMCORE_DATA_FILE_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

// An extent of a data file in the store: the file's bytes from `start` lie at
// `at` in the store.
struct Extent {
  int64_t start;
  int64_t at;
  int64_t length;
};

struct DataFile {
  const std::string name;  // its name on the tracker, for reports
  std::string pending;     // the core's lock
  bool dirty = false;      // the core's lock: in the writer's list
  // Below: write_mu.
  std::mutex write_mu;
  bool in_store = false;        // else in `memory`
  std::vector<Extent> extents;  // where its bytes lie in the store, in order
  std::string memory;           // the file's text when no store could be made
  int64_t size = 0;             // bytes written
  bool failed = false;          // a write failed: the file is incomplete
  // When it is kept in memory, the line that says so and why, for the
  // caller to print once it holds no lock (a standard error nobody reads
  // must hold up nothing else).
  std::string memory_note;

  // Places the file named `name` in the store; when none can be made, in
  // memory, and `memory_note` says so.
  explicit DataFile(const std::string &name);
  ~DataFile();
  DataFile(const DataFile &) = delete;
  DataFile &operator=(const DataFile &) = delete;
};

// Appends `text` to the file's end (write_mu held). A write that fails marks
// the file failed, says so on standard error, and the file gets no more text:
// it can no longer be received.
void data_file_append(DataFile &f, const std::string &text);

// Reads up to `capacity` bytes at `offset` (write_mu held); the count, 0 past
// the end, or -1.
int64_t data_file_read(DataFile &f, int64_t offset, char *out, int64_t capacity);

}  // namespace sim

#endif  // VLW7_SIMCORE_DATA_FILE_H
