// The targets tracker setup shows: the calibration grid, the validation's
// points and the drift check's, and what an exact calibration measures.
#include <cmath>

#include "setup.h"
#include "setup_run.h"

namespace sim {

std::vector<int16_t> default_calibration_targets(int32_t left, int32_t top, int32_t w, int32_t h) {
  std::vector<int16_t> xy;
  // Inside the screen: the screen command admits only corners that fit 16 bits.
  const int32_t xs[3] = {left + w / 10, left + w / 2, left + w - 1 - w / 10};
  const int32_t ys[3] = {top + h / 10, top + h / 2, top + h - 1 - h / 10};
  for (int32_t y : ys) {
    for (int32_t x : xs) {
      xy.push_back(static_cast<int16_t>(x));
      xy.push_back(static_cast<int16_t>(y));
    }
  }
  return xy;
}

void exact_measurements(const Accuracy &a, double now_ms, const std::vector<int16_t> &targets,
                        int32_t left, int32_t top, const double ppd[2], std::vector<double> *xy,
                        std::vector<double> raw[2]) {
  for (size_t i = 0; i + 1 < targets.size(); i += 2) {
    const double x = (targets[i] - left) / ppd[0];
    const double y = (targets[i + 1] - top) / ppd[1];
    xy->push_back(x);
    xy->push_back(y);
    for (int eye = 0; eye < 2; ++eye) {
      double m[2];
      accuracy_raw(a, eye, now_ms, x, y, m);
      raw[eye].push_back(m[0]);
      raw[eye].push_back(m[1]);
    }
  }
}

std::vector<int16_t> validation_targets(const std::vector<int16_t> &calibration, bool between) {
  const size_t n = calibration.size() / 2;
  if (!between || n < 2) return calibration;
  // Halfway between each target and the targets' middle: points the
  // calibration did not see, among the ones it did. The one that lies at
  // the middle itself has no point of its own.
  double cx = 0, cy = 0;
  for (size_t i = 0; i < n; ++i) {
    cx += calibration[2 * i];
    cy += calibration[2 * i + 1];
  }
  cx /= static_cast<double>(n);
  cy /= static_cast<double>(n);
  std::vector<int16_t> xy;
  for (size_t i = 0; i < n; ++i) {
    const long x = std::lround((calibration[2 * i] + cx) / 2);
    const long y = std::lround((calibration[2 * i + 1] + cy) / 2);
    if (std::lround(cx) == calibration[2 * i] && std::lround(cy) == calibration[2 * i + 1]) {
      continue;
    }
    xy.push_back(static_cast<int16_t>(x));
    xy.push_back(static_cast<int16_t>(y));
  }
  return xy.empty() ? calibration : xy;
}

std::vector<int16_t> drift_check_target(const SetupScreen &screen) {
  return {static_cast<int16_t>(screen.left + screen.w / 2),
          static_cast<int16_t>(screen.top + screen.h / 2)};
}

}  // namespace sim
