// The tracker's accuracy model: what it measures is where the eyes look
// moved by the participant's error field and the slow drift; a calibration's
// mapping takes that back to the screen, leaving what a second-order mapping
// cannot absorb.
#include "accuracy.h"

#include <cmath>

#include "mapping.h"

namespace sim {

void accuracy_raw(const Accuracy &a, int eye, double t_ms, double x, double y, double out[2]) {
  out[0] = x;
  out[1] = y;
  if (!a.on || eye < 0 || eye > 1) return;
  double e[2], d[2];
  tracker::field_error(a, eye, x, y, e);
  accuracy_drift(a, eye, t_ms, d);
  out[0] = x + e[0] + d[0];
  out[1] = y + e[1] + d[1];
}

void accuracy_reported(const Accuracy &a, int eye, double t_ms, double x, double y, double out[2]) {
  if (!a.on || eye < 0 || eye > 1) {
    out[0] = x;
    out[1] = y;
    return;
  }
  Accuracy::LastReported &last = a.last_reported[eye];
  if (!(last.valid && last.t_ms == t_ms && last.x == x && last.y == y)) {
    double m[2];
    accuracy_raw(a, eye, t_ms, x, y, m);
    if (a.fit[eye].valid) tracker::apply_fit(a, a.fit[eye], m[0], m[1], m);
    last = {true, t_ms, x, y, {m[0] - a.correction[eye][0], m[1] - a.correction[eye][1]}};
  }
  out[0] = last.out[0];
  out[1] = last.out[1];
}

bool accuracy_calibrate(Accuracy &a, int eye, const double *targets_xy, const double *raw_xy, int n,
                        double t_ms) {
  if (eye < 0 || eye > 1) return false;
  EyeFit fit;
  if (!tracker::fit_mapping(targets_xy, raw_xy, n, a.w_deg, a.h_deg, &fit)) return false;
  a.fit[eye] = fit;
  a.correction[eye][0] = a.correction[eye][1] = 0;
  a.last_reported[eye].valid = false;
  a.calibrated_at_ms = t_ms;
  return true;
}

void accuracy_correct(Accuracy &a, int eye, double dx, double dy) {
  if (eye < 0 || eye > 1 || !std::isfinite(dx) || !std::isfinite(dy)) return;
  a.correction[eye][0] += dx;
  a.correction[eye][1] += dy;
  a.last_reported[eye].valid = false;
}

}  // namespace sim
