// Drawing a participant's error field from the viewer's seed, on a stream of
// its own (the eye model's draws stay as they are). Each eye is measured with
// an offset, a gain and a slight shear, which any calibration absorbs, and a
// distortion of third and fourth order that grows towards the screen's edges,
// which a second-order calibration cannot: it leaves a small error at the
// 3 x 3 targets and a larger one between and beyond them. The distortion is
// scaled so that an exact calibration on the core's grid leaves the eye's
// drawn mean error over the square the targets span: the participant's
// scale (accuracy_deg times e^(accuracy_spread z)) times a factor of the
// eye's own.
#include <cmath>

#include "mapping.h"

namespace sim {
namespace {

// The participant's stream: the seed through a salt of its own, picked among
// a few so that the default seed (1) draws a participant near the median,
// whom a host sees first.
constexpr uint64_t kSalt = 0x6A09E667F3BCC9A6ull;

// The raw error before calibration, chosen to come to about a degree on
// average over the screen, so that a host that never calibrates still sees
// gaze near where the eyes look (chosen): the offset's standard deviation per
// axis in degrees, and the gain's and shear's as shares of the screen's half
// size.
constexpr double kOffsetSd = 0.5;
constexpr double kGainSd = 0.015;
constexpr double kShearSd = 0.01;
// How much of each coefficient the two eyes share: e = kShared s + kOwn o,
// with s drawn once for the participant and o for the eye (chosen).
constexpr double kShared = 0.7;
const double kOwn = std::sqrt(1 - kShared * kShared);
// The distortion's terms (u^3, u v^2, u^2 v, v^3, u^2 v^2) and how strongly
// each enters the horizontal and the vertical error, before scaling: mostly
// each axis's own cube and its radial companion (pincushion or barrel
// distortion), a little of the others (chosen).
constexpr double kDistortion[2][5] = {{1, 0.25, 0.15, 0.3, 0.1}, {0.3, 0.15, 0.25, 1, 0.1}};
// Each eye's scale: the participant's times e^(accuracy_spread / 3 z), z the
// eye's own (chosen: the eyes of one person differ less than people do).
constexpr double kEyeSpreadShare = 1.0 / 3;
// Points across the calibrated square where the mean error is taken.
constexpr int kCheckSide = 9;

struct Draws {
  uint64_t state;
  double uniform() {
    state += 0x9E3779B97F4A7C15ull;
    return static_cast<double>(tracker::mix64(state) >> 11) * (1.0 / 9007199254740992.0);
  }
  // Normal, kept within 3.
  double normal() {
    const double u = std::fmax(uniform(), 1e-12), v = uniform();
    const double z = std::sqrt(-2 * std::log(u)) * std::cos(6.283185307179586 * v);
    return std::fmin(3.0, std::fmax(-3.0, z));
  }
};

// Normalised coordinates to degrees.
double degrees(double n, double size_deg) {
  return (n + 1) * 0.5 * size_deg;
}

// What an exact calibration of `eye` on the core's grid leaves, on average
// over the square it spans (-1 when it cannot be fitted).
double calibrated_mean_error(const Accuracy &a, int eye) {
  double targets[18], raw[18];
  int n = 0;
  for (int j = -1; j <= 1; ++j) {
    for (int i = -1; i <= 1; ++i, ++n) {
      targets[2 * n] = degrees(i * kGridSpan, a.w_deg);
      targets[2 * n + 1] = degrees(j * kGridSpan, a.h_deg);
      double e[2];
      tracker::field_error(a, eye, targets[2 * n], targets[2 * n + 1], e);
      raw[2 * n] = targets[2 * n] + e[0];
      raw[2 * n + 1] = targets[2 * n + 1] + e[1];
    }
  }
  EyeFit fit;
  if (!tracker::fit_mapping(targets, raw, n, a.w_deg, a.h_deg, &fit)) return -1;
  double sum = 0;
  for (int j = 0; j < kCheckSide; ++j) {
    for (int i = 0; i < kCheckSide; ++i) {
      const double x = degrees(kGridSpan * (2.0 * i / (kCheckSide - 1) - 1), a.w_deg);
      const double y = degrees(kGridSpan * (2.0 * j / (kCheckSide - 1) - 1), a.h_deg);
      double e[2], r[2];
      tracker::field_error(a, eye, x, y, e);
      tracker::apply_fit(a, fit, x + e[0], y + e[1], r);
      sum += std::hypot(r[0] - x, r[1] - y);
    }
  }
  return sum / (kCheckSide * kCheckSide);
}

// Scales the distortion of `eye` until an exact calibration leaves `target`:
// the fit is nearly linear in the distortion, so a few steps suffice.
void scale_distortion(Accuracy &a, int eye, double target) {
  for (int step = 0; step < 8; ++step) {
    const double now = calibrated_mean_error(a, eye);
    const double factor = target > 0 && now > 0 ? target / now : 0;
    for (int axis = 0; axis < 2; ++axis) {
      for (int k = 3; k < kRawTerms; ++k) a.raw[eye][axis][k] *= factor;
    }
    if (factor == 0 || std::fabs(factor - 1) < 1e-9) return;
  }
}

}  // namespace

void accuracy_reset(Accuracy &a, const Viewer &v, double w_deg, double h_deg) {
  a = Accuracy{};
  a.on = v.accuracy;
  a.w_deg = w_deg;
  a.h_deg = h_deg;
  if (!a.on || !(w_deg > 0) || !(h_deg > 0)) return;
  a.per_half[0] = 2 / w_deg;
  a.per_half[1] = 2 / h_deg;
  Draws d{tracker::mix64(v.seed ^ kSalt)};
  const double participant = v.accuracy_deg * std::exp(v.accuracy_spread * d.normal());
  // Per axis: offset, gain, shear, then the distortion's five terms.
  double shared[2][8];
  for (auto &axis : shared) {
    for (double &c : axis) c = d.normal();
  }
  for (int eye = 0; eye < 2; ++eye) {
    a.eye_scale[eye] = participant * std::exp(kEyeSpreadShare * v.accuracy_spread * d.normal());
    for (int axis = 0; axis < 2; ++axis) {
      double c[8];
      for (int k = 0; k < 8; ++k) c[k] = kShared * shared[axis][k] + kOwn * d.normal();
      const double half_own = 0.5 * (axis == 0 ? w_deg : h_deg);
      const double half_other = 0.5 * (axis == 0 ? h_deg : w_deg);
      double *r = a.raw[eye][axis];
      r[0] = kOffsetSd * c[0];
      r[axis == 0 ? 1 : 2] = kGainSd * half_own * c[1];
      r[axis == 0 ? 2 : 1] = kShearSd * half_other * c[2];
      for (int k = 0; k < 5; ++k) r[3 + k] = kDistortion[axis][k] * c[3 + k];
    }
    scale_distortion(a, eye, a.eye_scale[eye]);
  }
  a.drift_key = tracker::mix64(d.state ^ 0xBB67AE8584CAA73Bull);
  for (double &shift : a.drift_shift) shift = d.uniform() * 2160000;
  // Its RMS change over ten minutes, in two dimensions, as set.
  a.drift_scale = v.accuracy_drift_deg / std::sqrt(2 * tracker::drift_unit_mean_square(600000));
}

}  // namespace sim
