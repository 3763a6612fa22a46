// Fixations: how long they last and the microsaccades they carry. (Their
// drift is a function of time, in noise.cpp.)
#include <algorithm>
#include <cmath>

#include "parts.h"

namespace sim {
namespace eyes {
namespace {

constexpr double kMicrosPerSecond = 1.5;  // Martinez-Conde et al., 2004: 1 to 2 a second
constexpr double kShortestFixationMs = 40;

// A microsaccade of 0.15 to 1 degree, most near 0.35 (Martinez-Conde et al.,
// 2004: under 1 degree), back towards the fixation target when the drift has
// carried the eyes off it, else in any direction.
double micro_amplitude(EyeModel &m) {
  return std::min(1.0, std::max(0.15, 0.35 * std::exp(0.45 * normal(m))));
}

}  // namespace

// Log-normal with the set mean and a shape of 0.65, as the human free-viewing
// recordings show (median about 0.8 of the mean, a long right tail with no
// cap; Rayner, 1998: 250 to 330 ms on average in scene perception), never
// shorter than 40 ms.
double fixation_duration(EyeModel &m) {
  constexpr double kShape = 0.65;
  const double median = m.viewer.fixation_ms * std::exp(-kShape * kShape / 2);
  return std::max(kShortestFixationMs, median * std::exp(kShape * normal(m)));
}

double micro_interval(EyeModel &m) {
  return kMicroRefractoryMs + exponential(m, 1000.0 / kMicrosPerSecond - kMicroRefractoryMs);
}

void push_micro(EyeModel &m) {
  double dx, dy;
  drift_at(m, m.t, &dx, &dy);
  const double ex = m.target_x - (m.x + dx), ey = m.target_y - (m.y + dy);
  const double amplitude = micro_amplitude(m);
  const double angle =
      std::hypot(ex, ey) > 0.15 ? std::atan2(ey, ex) + 0.3 * normal(m) : 2 * kPi * uniform(m);
  push_move(m, m.x + amplitude * std::cos(angle), m.y + amplitude * std::sin(angle), true);
}

}  // namespace eyes
}  // namespace sim
