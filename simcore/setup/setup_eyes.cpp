// The setup's eyes: an eye model of the setup's own in its pointer-viewer
// mode, so that its human latency, saccades, undershoot and corrections
// bring the eyes to each target. The generated viewer "points" at each
// target the moment it is drawn; with pointer gaze, whoever moves the
// desktop pointer looks.
#include "setup_run.h"

namespace sim {

void eyes_start(SetupRun &r, const Viewer &viewer, const PointerReading &pointer, uint64_t stream) {
  Viewer v = viewer;
  v.pointer = true;
  const double w_deg = r.screen.w / r.screen.ppd[0], h_deg = r.screen.h / r.screen.ppd[1];
  // The generated viewer starts looking at the screen's middle.
  PointerObservation start{0, w_deg / 2, h_deg / 2, false};
  if (r.pointer) {
    start = {0, pointer.fx * w_deg, pointer.fy * h_deg, pointer.button};
    r.pointer_last = pointer;
  }
  eye_reset(r.eyes, v, r.screen.w, r.screen.h, stream, start);
}

void eyes_show(SetupRun &r, double t_ms, double x_deg, double y_deg, TargetFault fault) {
  if (r.pointer) return;
  PointerObservation o{t_ms, x_deg, y_deg, false};
  if (fault == TargetFault::kLookAway) {
    // The screen's corner farthest from the target.
    o.x_deg = x_deg < r.eyes.w_deg / 2 ? r.eyes.w_deg : 0;
    o.y_deg = y_deg < r.eyes.h_deg / 2 ? r.eyes.h_deg : 0;
  }
  // Closed eyes are the pointer viewer's held button: a blink that lasts.
  o.button = fault == TargetFault::kBlink;
  eye_observe(r.eyes, o);
}

void eyes_pointer(SetupRun &r, double t_ms, const PointerReading &p) {
  if (!r.pointer) return;
  const PointerReading &last = r.pointer_last;
  if (p.fx == last.fx && p.fy == last.fy && p.button == last.button) return;
  r.pointer_last = p;
  eye_observe(r.eyes, {t_ms, p.fx * r.eyes.w_deg, p.fy * r.eyes.h_deg, p.button});
}

Measured eyes_measure(SetupRun &r, int64_t index, const Accuracy &a, bool raw) {
  Measured m{};
  m.t_ms = static_cast<double>(index) * 1000.0 / r.rate_hz;
  const EyeSample e = eye_at(r.eyes, m.t_ms, index);
  m.valid = !e.blink && !e.lost;
  if (!m.valid) return m;
  const double tracker_ms = static_cast<double>(r.start_ms) + m.t_ms;
  for (int eye = 0; eye < 2; ++eye) {
    if (raw) {
      accuracy_raw(a, eye, tracker_ms, e.x[eye], e.y[eye], m.at[eye]);
    } else {
      accuracy_reported(a, eye, tracker_ms, e.x[eye], e.y[eye], m.at[eye]);
    }
  }
  return m;
}

}  // namespace sim
