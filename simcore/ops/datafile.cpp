// The session's data file: opened on the tracker, filled with messages and
// samples, closed, and received to a path that the host names.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bounded_file.h"
#include "export.h"
#include "gaze.h"
#include "shield.h"
#include "state.h"

using namespace sim;

namespace {

// A data file's name on the tracker: not empty, no folder separator or drive,
// not "." or "..". A received file with no destination of its own is written
// under this name, so it must not reach outside the current folder.
bool is_plain_file_name(const char *name) {
  const std::string n = name;
  return !n.empty() && n != "." && n != ".." && n.find_first_of("/\\:") == std::string::npos;
}

// The settings a reader needs to make sense of the samples, as they are when
// the file is opened: the rate, the screen's pixel corners (as the screen
// command set them), its size and distance for the viewer, and the eyes that
// the samples hold (the simulated tracker records both).
void append_header(State &s) {
  char line[200];
  std::snprintf(line, sizeof line, "** RATE: %d", static_cast<int>(s.rate_hz));
  append_line(s, s.file, line);
  std::snprintf(line, sizeof line, "** SCREEN PIXELS: %d %d %d %d", static_cast<int>(s.screen_left),
                static_cast<int>(s.screen_top), static_cast<int>(s.screen_left + s.screen_w - 1),
                static_cast<int>(s.screen_top + s.screen_h - 1));
  append_line(s, s.file, line);
  std::snprintf(line, sizeof line, "** SCREEN MM: %g %g", s.viewer.screen_mm[0],
                s.viewer.screen_mm[1]);
  append_line(s, s.file, line);
  std::snprintf(line, sizeof line, "** DISTANCE MM: %g", s.viewer.distance_mm);
  append_line(s, s.file, line);
  append_line(s, s.file, "** EYES: LEFT RIGHT");
}

}  // namespace

namespace sim {

void catch_up_recording(State &s, int64_t last) {
  const Scenario &sc = s.scenario;
  if (!s.writing) return;
  size_t m = 0;
  const int64_t start_tenths = s.record_start_ms * 10;
  // The messages sent at or before sample `i`'s time, in the order they came,
  // each after the events that ended by its time. Times are compared whole:
  // sample i lies at start + i * 10000 / rate tenths of a millisecond.
  auto messages_until = [&](int64_t i) {
    for (; m < s.pending_messages.size(); ++m) {
      const int64_t at = s.pending_messages[m].time_tenths - start_tenths;
      if (at * s.rate_hz > i * 10000) break;
      append_eye_events(s, static_cast<double>(at) / 10.0);
      append_line(s, s.file,
                  message_line(s.pending_messages[m].time_tenths, s.pending_messages[m].text,
                               s.pending_messages[m].kind));
    }
  };
  char line[160];
  for (int64_t i = s.written_index + 1; s.writing_samples && i <= last; ++i) {
    const double t_s = static_cast<double>(i) / s.rate_hz;
    if (in_sample_gap(sc, t_s)) continue;
    const GazePoint g = sample_point(s, i);
    messages_until(i);
    // The sample's time as sample_point takes it, to the last bit: an event
    // that ends there stands before it.
    append_eye_events(s, static_cast<double>(i) * 1000.0 / s.rate_hz);
    std::snprintf(line, sizeof line, "%lld\t%.1f\t%.1f\t%.0f\t%.1f\t%.1f\t%.0f",
                  static_cast<long long>(g.time_ms), g.gx[0], g.gy[0], g.pa[0], g.gx[1], g.gy[1],
                  g.pa[1]);
    append_line(s, s.file, line);
  }
  if (last > s.written_index) s.written_index = last;
  s.pending_messages.erase(s.pending_messages.begin(),
                           s.pending_messages.begin() + static_cast<std::ptrdiff_t>(m));
  forget_old_eye_pieces(s);
}

void flush_recording(State &s) {
  if (s.writing) {
    // The recording ends now: its END carries this time, however long the
    // last samples take to write, as the first whole millisecond at or after
    // it, so that no message of the recording (in tenths) lies after its END.
    const int64_t last = recording_last_index(s);
    const int64_t end_ms = (tracker_time_tenths() + 9) / 10;
    catch_up_recording(s, last);
    for (const Message &message : s.pending_messages) {
      append_line(s, s.file, message_line(message.time_tenths, message.text, message.kind));
    }
    append_line(s, s.file, "END\t" + std::to_string(end_ms));
  }
  s.pending_messages.clear();
  s.recording = s.writing = s.writing_samples = s.writing_events = false;
}

}  // namespace sim

CORE_OP int16_t core_open_data_file(const char *name) {
  return shielded_op("core_open_data_file", int16_t{-1}, [&]() -> int16_t {
    if (g_fixed) return 0;
    if (g_echo) return echo_text(name);
    State &s = state();
    std::string note;
    {
      std::lock_guard<std::mutex> lock(s.mu);
      int32_t scripted;
      if (record_call(s, SIM_OP_OPEN_DATA_FILE, {}, {name}, &scripted)) {
        return static_cast<int16_t>(scripted);
      }
      int16_t no_link = 0;
      if (link_missing(s, &no_link)) return no_link;
      if (!is_plain_file_name(name)) return -2;
      // A file still open is closed first, whole: it stays receivable by its name.
      close_open_file(s);
      s.file_open = true;
      s.file_name = name;
      s.file = std::make_shared<DataFile>(s.file_name);
      note = s.file->memory_note;
      append_line(s, s.file, "** VISTREL SIMULATED TRACKER DATA FILE");
      append_line(s, s.file, "** FILE: " + s.file_name);
      append_header(s);
    }
    // Said with no lock held: a standard error nobody reads holds up only
    // this call.
    if (!note.empty()) std::fputs(note.c_str(), stderr);
    return 0;
  });
}

CORE_OP int16_t core_close_data_file(void) {
  return shielded_op("core_close_data_file", int16_t{-1}, [&]() -> int16_t {
    if (g_fixed) return 0;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    int32_t scripted;
    if (record_call(s, SIM_OP_CLOSE_DATA_FILE, {}, {}, &scripted)) {
      return static_cast<int16_t>(scripted);
    }
    int16_t no_link = 0;
    if (link_missing(s, &no_link)) return no_link;
    if (!s.file_open) return -1;
    close_open_file(s);
    return 0;
  });
}

// Writes the closed data file `source` (the last data file when empty) to
// `destination` (the file's own name when empty) and returns its size in
// bytes; -1 when there is no such data file, SIM_FILE_STILL_OPEN when it is
// still open, -2 when it cannot be written (also when the destination is not
// a regular file, or when the data file could not be kept whole),
// SIM_FILE_TOO_LARGE when its size does not fit the result. The file is
// written with the core's lock released: a slow destination holds no other
// caller.
CORE_OP int32_t core_receive_data_file(const char *source, const char *destination, uint8_t flags) {
  return shielded_op("core_receive_data_file", int32_t{-1}, [&]() -> int32_t {
    if (g_fixed) return 0;
    std::shared_ptr<DataFile> file;
    std::string path;
    {
      State &s = state();
      std::lock_guard<std::mutex> lock(s.mu);
      int32_t scripted;
      if (record_call(s, SIM_OP_RECEIVE_DATA_FILE, {flags}, {source, destination}, &scripted)) {
        return scripted;
      }
      int16_t no_link = 0;
      if (link_missing(s, &no_link)) return no_link;
      const std::string name = source[0] != '\0' ? source : s.file_name;
      if (s.file_open && name == s.file_name) return SIM_FILE_STILL_OPEN;
      const auto found = s.closed_files.find(name);
      if (found == s.closed_files.end()) return -1;
      file = found->second;
      path = destination[0] != '\0' ? destination : name;
    }
    // A closed file gets no more lines: once what waits is on disk, it is whole.
    write_pending(file);
    std::lock_guard<std::mutex> reading(file->write_mu);
    if (file->failed) return -2;
    if (file->size > g_receive_limit.load()) return SIM_FILE_TOO_LARGE;
    int64_t offset = 0;
    const int64_t written = write_regular_file(path, [&](std::string *chunk) -> int {
      chunk->resize(1 << 16);
      const int64_t n = data_file_read(*file, offset, &(*chunk)[0], 1 << 16);
      if (n < 0 || (n == 0 && offset < file->size)) return -1;
      chunk->resize(static_cast<size_t>(n));
      offset += n;
      return offset < file->size ? 1 : 0;
    });
    return written < 0 || written != file->size ? -2 : static_cast<int32_t>(written);
  });
}
