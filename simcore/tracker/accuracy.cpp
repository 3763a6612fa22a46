// The tracker's accuracy model. (Placeholder: reports where the eyes look
// until the participant's mapping is built.)
#include "accuracy.h"

namespace sim {

void accuracy_reset(Accuracy &a, const Viewer &, double w_deg, double h_deg) {
  a = Accuracy{};
  a.w_deg = w_deg;
  a.h_deg = h_deg;
}

void accuracy_raw(const Accuracy &, int, double, double x, double y, double out[2]) {
  out[0] = x;
  out[1] = y;
}

void accuracy_reported(const Accuracy &, int, double, double x, double y, double out[2]) {
  out[0] = x;
  out[1] = y;
}

bool accuracy_calibrate(Accuracy &a, int eye, const double *, const double *, int n, double t_ms) {
  if (eye < 0 || eye > 1 || n < 6) return false;
  a.fit[eye].valid = true;
  a.calibrated_at_ms = t_ms;
  return true;
}

void accuracy_correct(Accuracy &a, int eye, double dx, double dy) {
  if (eye < 0 || eye > 1) return;
  a.correction[eye][0] += dx;
  a.correction[eye][1] += dy;
}

}  // namespace sim
