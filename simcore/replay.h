// Replaying a recorded session: the newest samples come from a CSV file of
// time stamps (ms) and gaze, played at its own times from the start of
// recording and looped.
#ifndef VLW7_SIMCORE_REPLAY_H
#define VLW7_SIMCORE_REPLAY_H

#include <cstddef>
#include <string>
#include <vector>

namespace sim {

struct ReplayRow {
  double t_ms;   // from the first row
  bool missing;  // no gaze: arrives as a blink
  float gx[2];
  float gy[2];
  float pa[2];
};

struct Replay {
  std::vector<ReplayRow> rows;  // empty: no replay
  double period_ms = 0;         // one pass, after which the rows start again
};

// The largest replay file read.
constexpr size_t kMaxReplayBytes = 32u * 1024 * 1024;

// Reads the recording at `path`. Returns "" or what is wrong with it.
std::string load_replay(const std::string &path, Replay *out);

// The row in effect `t_ms` after the start of recording.
const ReplayRow &replay_row_at(const Replay &r, double t_ms);

}  // namespace sim

#endif  // VLW7_SIMCORE_REPLAY_H
