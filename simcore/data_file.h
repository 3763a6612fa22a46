// A data file on the simulated tracker, kept on disk as it grows so that an
// hour of recording costs no memory: an unlinked temporary file (or, where
// none can be made, memory). Lines are appended to `pending` under the
// core's lock and moved to disk by whoever holds `write_mu`; `write_mu` is
// always taken before the core's lock and never while it is held, so that a
// slow disk holds no sample call.
#ifndef VLW7_SIMCORE_DATA_FILE_H
#define VLW7_SIMCORE_DATA_FILE_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace sim {

struct DataFile {
  std::string pending;  // the core's lock
  bool dirty = false;   // the core's lock: in the writer's list
  // Below: write_mu.
  std::mutex write_mu;
  int fd = -1;          // the temporary file, or -1
  std::string memory;   // the file's text when no temporary file could be made
  int64_t size = 0;     // bytes written
  bool failed = false;  // a write failed: the file is incomplete

  DataFile();
  ~DataFile();
  DataFile(const DataFile &) = delete;
  DataFile &operator=(const DataFile &) = delete;
};

// Appends `text` to the file's end (write_mu held).
void data_file_append(DataFile &f, const std::string &text);

// Reads up to `capacity` bytes at `offset` (write_mu held); the count, or -1.
int64_t data_file_read(DataFile &f, int64_t offset, char *out, int64_t capacity);

}  // namespace sim

#endif  // VLW7_SIMCORE_DATA_FILE_H
