// The eye model's events as lines of the data file, among the samples in the
// order of their ends: what the simulated viewer did, which a host scores its
// own event detection against, and the pointer's changes as the core saw
// them. Times are the tracker's, to a tenth of a millisecond.
#include <cstdio>

#include "state.h"

namespace sim {

void append_eye_events(State &s, double t_ms) {
  if (!s.writing_events) return;
  EyeEvent e;
  char line[160];
  const double at = static_cast<double>(s.record_start_ms);
  while (eye_next_event(s.eye, t_ms, &e)) {
    if (e.pointer) {
      std::snprintf(line, sizeof line, "POINTER\t%s\t%.1f\t%.1f\t%.1f", e.kind, at + e.t0_ms,
                    s.screen_left + e.x_deg * s.eye.ppd[0], s.screen_top + e.y_deg * s.eye.ppd[1]);
    } else if (e.move) {
      std::snprintf(line, sizeof line, "VIEWER\t%s\t%.1f\t%.1f\t%.2f\t%.0f", e.kind, at + e.t0_ms,
                    at + e.t1_ms, e.amplitude_deg, e.peak_deg_s);
    } else {
      std::snprintf(line, sizeof line, "VIEWER\t%s\t%.1f\t%.1f", e.kind, at + e.t0_ms,
                    at + e.t1_ms);
    }
    append_line(s, s.file, line);
  }
}

}  // namespace sim
