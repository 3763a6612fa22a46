// The slow drift of what the tracker measures over a session, as a real
// tracker's calibration wears off: per eye and axis a smooth random function
// of the tracker's time, three octaves of value noise
// (hashed values on grids of 4, 12 and 36 minutes, joined by smoothstep
// curves), weighted as the square root of their spacing so that the change
// grows with the time passed, much as a walk's would, over the hour of an
// experiment. The two eyes share most of it. The
// octaves' spacings and weights are chosen; the drift's size over ten
// minutes is a setting (accuracy_drift_deg). Cheap at every sample: it is
// evaluated at the ends of each second (two or three hashes an octave, no
// trigonometry, no allocation) and taken straight between them.
#include <cmath>

#include "mapping.h"

namespace sim {
namespace {

constexpr int kOctaves = 3;
constexpr double kSpacingMs[kOctaves] = {240000, 720000, 2160000};
constexpr double kWeight[kOctaves] = {1, 1.7320508075688772, 3};
// An eye's drift: this share of the part both eyes share, the rest its own
// (their squares add up to 1; chosen).
constexpr double kShared = 0.8, kOwn = 0.6;
constexpr double kSqrt3 = 1.7320508075688772;

double smoothstep(double f) {
  return f * f * (3 - 2 * f);
}

// Lane `lane` (0 to 3) of a hash as a value of mean 0 and variance 1.
double lane_value(uint64_t h, int lane) {
  const double u = static_cast<double>((h >> (16 * lane)) & 0xFFFF) * (1.0 / 65535.0);
  return (2 * u - 1) * kSqrt3;
}

// The unit noise of `eye` at node `node` of octave `o`, on both axes.
void node_values(uint64_t key, int o, int64_t node, int eye, double out[2]) {
  const uint64_t a = tracker::mix64(key + static_cast<uint64_t>(o) * 0x9E3779B97F4A7C15ull +
                                    static_cast<uint64_t>(node) * 0xD1B54A32D192ED03ull);
  const uint64_t own = eye == 0 ? a >> 32 : tracker::mix64(a);
  for (int axis = 0; axis < 2; ++axis) {
    out[axis] = kShared * lane_value(a, axis) + kOwn * lane_value(own, axis);
  }
}

// Each node's weight in the noise at phase `f` (in grid spacings from node 0),
// added into `w` (nodes 0 to `count` - 1) with `sign`.
void add_weights(double f, double sign, double *w, int count) {
  const int i = static_cast<int>(std::floor(f));
  const double s = smoothstep(f - i);
  if (i < count) w[i] += sign * (1 - s);
  if (i + 1 < count) w[i + 1] += sign * s;
}

}  // namespace

namespace tracker {

double drift_unit_mean_square(double lag_ms) {
  // Averaged over 256 starting phases within a grid spacing; the nodes'
  // values are independent, of variance 1.
  constexpr int kPhases = 256;
  double total = 0;
  for (int o = 0; o < kOctaves; ++o) {
    const double lag = lag_ms / kSpacingMs[o];
    double sum = 0;
    for (int p = 0; p < kPhases; ++p) {
      const double f = (p + 0.5) / kPhases;
      double w[8] = {};
      add_weights(f, 1, w, 8);
      // Ends that share no node count in full, wherever the second lies.
      const double end = f + lag < 6 ? f + lag : 2 + (f + lag - std::floor(f + lag));
      add_weights(end, -1, w, 8);
      for (double x : w) sum += x * x;
    }
    total += kWeight[o] * kWeight[o] * sum / kPhases;
  }
  return total;
}

}  // namespace tracker

namespace {

// The drift of `eye` `since_ms` after the participant sat down.
void drift_at(const Accuracy &a, int eye, double since_ms, double out[2]) {
  out[0] = out[1] = 0;
  for (int o = 0; o < kOctaves; ++o) {
    const double g = (since_ms + a.drift_shift[o]) / kSpacingMs[o];
    const double n = std::floor(g);
    const double s = smoothstep(g - n);
    const int64_t node = static_cast<int64_t>(n);
    double v0[2], v1[2];
    node_values(a.drift_key, o, node, eye, v0);
    node_values(a.drift_key, o, node + 1, eye, v1);
    for (int axis = 0; axis < 2; ++axis) {
      out[axis] += kWeight[o] * (v0[axis] + s * (v1[axis] - v0[axis]));
    }
  }
  out[0] *= a.drift_scale;
  out[1] *= a.drift_scale;
}

}  // namespace

void accuracy_seated(Accuracy &a, double t_ms) {
  if (!std::isfinite(t_ms)) return;
  a.origin_ms = t_ms;
  for (auto &c : a.drift_step) c.valid = false;
  for (auto &c : a.last_reported) c.valid = false;
}

void accuracy_drift(const Accuracy &a, int eye, double t_ms, double out[2]) {
  if (eye == 0 || eye == 1) {
    // Within the step of the last sample, as at nearly every sample.
    const Accuracy::DriftStep &c = a.drift_step[eye];
    if (c.valid && t_ms >= c.from_ms && t_ms < c.to_ms) {
      const double dt = t_ms - c.from_ms;
      out[0] = c.start[0] + dt * c.per_ms[0];
      out[1] = c.start[1] + dt * c.per_ms[1];
      return;
    }
  }
  out[0] = out[1] = 0;
  if (a.drift_scale == 0 || eye < 0 || eye > 1 || !std::isfinite(t_ms)) return;
  double k = std::floor((t_ms - a.origin_ms) / kDriftStepMs);
  if (!(std::fabs(k) < 9e15)) return;
  // The step whose ends, as the clock gives them, hold t_ms.
  if (t_ms < a.origin_ms + k * kDriftStepMs) k -= 1;
  if (t_ms >= a.origin_ms + (k + 1) * kDriftStepMs) k += 1;
  Accuracy::DriftStep &c = a.drift_step[eye];
  const double from = a.origin_ms + k * kDriftStepMs;
  if (c.valid && c.to_ms == from) {
    c.start[0] = c.end[0];
    c.start[1] = c.end[1];
  } else {
    drift_at(a, eye, k * kDriftStepMs, c.start);
  }
  drift_at(a, eye, (k + 1) * kDriftStepMs, c.end);
  c.from_ms = from;
  c.to_ms = a.origin_ms + (k + 1) * kDriftStepMs;
  for (int axis = 0; axis < 2; ++axis) {
    c.per_ms[axis] = (c.end[axis] - c.start[axis]) / (c.to_ms - c.from_ms);
  }
  c.valid = true;
  const double dt = t_ms - c.from_ms;
  out[0] = c.start[0] + dt * c.per_ms[0];
  out[1] = c.start[1] + dt * c.per_ms[1];
}

}  // namespace sim
