// Replaying a recorded session: the newest samples come from a CSV file of
// time stamps (ms) and gaze, played at its own times from the start of
// recording and looped. The file is read once, a chunk at a time, into rows
// of 28 bytes: an hour at 1000 Hz takes about 100 MB.
#ifndef VLW7_SIMCORE_REPLAY_H
#define VLW7_SIMCORE_REPLAY_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct ReplayRow {
  uint32_t t;   // from the first row, in units of kReplayTickMs
  float gx[2];  // NaN on both eyes: no gaze, arrives as a blink
  float gy[2];
  float pa[2];
};

constexpr double kReplayTickMs = 0.01;

struct Replay {
  std::vector<ReplayRow> rows;  // empty: no replay
  double period_ms = 0;         // one pass, after which the rows start again
};

// The largest replay file read, and the most rows and the longest span it
// may hold: far beyond any real session (32 Mi rows are nine hours at
// 1000 Hz; the span, eleven hours exactly, fits a row's 32-bit time).
constexpr uint64_t kMaxReplayBytes = 4ull * 1024 * 1024 * 1024;
constexpr size_t kMaxReplayRows = 32u * 1024 * 1024;
constexpr double kMaxReplaySpanMs = 11.0 * 3600 * 1000;
static_assert(kMaxReplaySpanMs / kReplayTickMs < 4294967295.0, "the span fits a row's time");

// Reads the recording at `path`. Returns "" or what is wrong with it.
std::string load_replay(const std::string &path, Replay *out);

// The row in effect `t_ms` after the start of recording.
const ReplayRow &replay_row_at(const Replay &r, double t_ms);

}  // namespace sim

#endif  // VLW7_SIMCORE_REPLAY_H
