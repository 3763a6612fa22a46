// The eye model's events as lines of the data file, among the samples in the
// order of their ends: what the simulated viewer did, which a host scores its
// own event detection against, and the pointer's changes as the core saw
// them. Times are the tracker's, to a tenth of a millisecond.
#include <cmath>
#include <cstdio>

#include "state.h"

namespace sim {
namespace {

// The first tenth of a millisecond at or after `t_ms` of the recording,
// counted from its start: a sample (on a grid of half milliseconds or
// coarser) lies at or after `t_ms` exactly when it lies at or after the time
// printed, so that the printed START and END put every sample on the side
// of them that the model put it. Compared as the doubles the model compares.
int64_t tenths_at_or_after(double t_ms) {
  auto k = static_cast<int64_t>(std::ceil(t_ms * 10.0));
  while (static_cast<double>(k) / 10.0 < t_ms) ++k;
  while (static_cast<double>(k - 1) / 10.0 >= t_ms) --k;
  return k;
}

}  // namespace

void append_eye_events(State &s, double t_ms) {
  if (!s.writing_events) return;
  EyeEvent e;
  char line[200];
  const int64_t at = s.record_start_ms * 10;
  while (eye_next_event(s.eye, t_ms, &e)) {
    const std::string t0 = tenths_text(at + tenths_at_or_after(e.t0_ms));
    if (e.pointer) {
      std::snprintf(line, sizeof line, "POINTER\t%s\t%s\t%.1f\t%.1f", e.kind, t0.c_str(),
                    s.screen_left + e.x_deg * s.eye.ppd[0], s.screen_top + e.y_deg * s.eye.ppd[1]);
    } else {
      const std::string t1 = tenths_text(at + tenths_at_or_after(e.t1_ms));
      if (e.move) {
        std::snprintf(line, sizeof line, "VIEWER\t%s\t%s\t%s\t%.2f\t%.0f", e.kind, t0.c_str(),
                      t1.c_str(), e.amplitude_deg, e.peak_deg_s);
      } else {
        std::snprintf(line, sizeof line, "VIEWER\t%s\t%s\t%s", e.kind, t0.c_str(), t1.c_str());
      }
    }
    append_line(s, s.file, line);
  }
}

}  // namespace sim
