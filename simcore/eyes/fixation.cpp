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

// How long the eyes stay where a saccade took them, from the end of its
// settling to the next saccade elsewhere: log-normal with the set mean and a
// shape of 0.65, never shorter than 40 ms. The shape is the human
// free-viewing recordings' (fixations of median 206 ms, interquartile range
// 130 to 310: a log-normal of shape 0.64, the median about 0.8 of the mean, a
// long right tail with no cap); the default mean of 300 ms lies among the
// published averages of scene viewing (Rayner, 1998, table 1: 330 ms in scene
// perception, 275 in visual search; Rayner, 2009: 260 to 330 ms in scene
// perception). A corrective saccade or a blink splits a stay into two
// fixations as a tracker's events count them, so those average less (at the
// defaults about 0.79 of the mean).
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
