// Reading the files that the simulated core is told to read (a scenario, a
// recording to replay): only regular files, opened so that nothing blocks,
// and never more than a bound.
#ifndef VLW7_SIMCORE_BOUNDED_FILE_H
#define VLW7_SIMCORE_BOUNDED_FILE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

// Reads the regular file at `path` whole into `text`. Returns "" or what is
// wrong, e.g. "cannot be read: not a regular file" or "is larger than 1 MiB".
std::string read_bounded_file(const std::string &path, size_t limit, std::string *text);

// Writes what `next` hands over to the regular file at `path`, created or
// truncated. `next` fills its chunk and answers 1 for more to come, 0 for the
// last chunk, -1 when the source failed. Opened so that nothing blocks: a
// FIFO, a device or anything else that is not a regular file is refused.
// Returns the bytes written, or -1 when the file cannot be written.
int64_t write_regular_file(const std::string &path,
                           const std::function<int(std::string *chunk)> &next);

// The longest line that for_each_line_of_file hands over, its line end not
// counted.
constexpr size_t kMaxLineBytes = 1024 * 1024;

// Reads the regular file at `path` a chunk at a time, never more than
// `limit` bytes, and hands each line to `each` as for_each_line does (a line
// of over kMaxLineBytes is a fault, wherever the reads split it; the last
// line needs no line end). Returns "" or what is wrong.
std::string for_each_line_of_file(const std::string &path, uint64_t limit,
                                  const std::function<std::string(const std::string &)> &each);

// Calls `each(line)` for every line of a file's text, a Windows line end
// taken as a plain one. A line with a control byte other than a tab is not
// handed over: the result is then "line N: control byte 0xNN". Otherwise it
// stops at the first line for which `each` returns a fault, as "line N: fault".
std::string for_each_line(const std::string &text,
                          const std::function<std::string(const std::string &)> &each);

// `text` fit for one line of a message: control and other bytes outside
// printable ASCII as \xNN, cut after `limit` bytes with "..." appended.
std::string shown(const std::string &text, size_t limit = 60);

}  // namespace sim

#endif  // VLW7_SIMCORE_BOUNDED_FILE_H
