// Fixations: how long they last, how they drift and the microsaccades they
// carry.
#include <algorithm>
#include <cmath>

#include "parts.h"

namespace sim {
namespace eyes {
namespace {

constexpr double kMicrosPerSecond = 1.5;  // Martinez-Conde et al., 2004: 1 to 2 a second

}  // namespace

// An ex-Gaussian, right-skewed, with the set mean, kept within 0.4 to 4
// times the mean (100-1000 ms at 250), as scene viewing shows (Rayner, 1998).
double fixation_duration(EyeModel &m) {
  const double mean = m.viewer.fixation_ms;
  double d = mean;
  for (int attempt = 0; attempt < 32; ++attempt) {
    d = 0.72 * mean + 0.16 * mean * normal(m) + exponential(m, 0.28 * mean);
    if (d >= 0.4 * mean && d <= 4 * mean) return d;
  }
  return std::min(4 * mean, std::max(0.4 * mean, d));
}

// A slow drift, 0.05 to 0.2 degrees a second, in a random direction.
void new_drift(EyeModel &m, double *vx, double *vy) {
  const double speed = (0.05 + 0.15 * uniform(m)) / 1000.0;  // degrees per ms
  const double angle = 2 * kPi * uniform(m);
  *vx = speed * std::cos(angle);
  *vy = speed * std::sin(angle);
}

double micro_interval(EyeModel &m) {
  return kMicroRefractoryMs + exponential(m, 1000.0 / kMicrosPerSecond - kMicroRefractoryMs);
}

// A microsaccade: back to the fixation target when drift has carried the
// eyes off it, else a small step away from it.
void push_micro(EyeModel &m) {
  const double off = std::hypot(m.target_x - m.x, m.target_y - m.y);
  double amplitude, angle;
  if (off > 0.25) {
    amplitude = std::min(0.9, off + 0.05 * normal(m));
    angle = std::atan2(m.target_y - m.y, m.target_x - m.x) + 0.15 * normal(m);
  } else {
    amplitude = 0.25 + 0.25 * uniform(m);
    angle = 2 * kPi * uniform(m);
  }
  amplitude = std::max(0.25, amplitude);
  push_move(m, m.x + amplitude * std::cos(angle), m.y + amplitude * std::sin(angle), true);
}

}  // namespace eyes
}  // namespace sim
