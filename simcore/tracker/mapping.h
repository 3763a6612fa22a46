// The accuracy model's parts, one file each: the polynomials of the error
// field and of a calibration, the least-squares fit, the slow drift. Internal
// to the tracker: the core sees only accuracy.h.
#ifndef VLW7_SIMCORE_TRACKER_MAPPING_H
#define VLW7_SIMCORE_TRACKER_MAPPING_H

#include <cstdint>

#include "accuracy.h"

namespace sim {
namespace tracker {

// A position in degrees as the screen's normalised coordinates, given 2 over
// the screen's size in degrees on that axis.
inline double normalised(double deg, double per_half) {
  return deg * per_half - 1;
}

// The sum of c[k] t[k], in pairs: a short chain of additions at every sample.
template <int N>
inline double dot(const double *c, const double *t) {
  double even = 0, odd = 0;
  for (int k = 0; k + 1 < N; k += 2) {
    even += c[k] * t[k];
    odd += c[k + 1] * t[k + 1];
  }
  if (N % 2 == 1) even += c[N - 1] * t[N - 1];
  return even + odd;
}

// The error field's terms at (u, v): 1, u, v, and the distortion's third-
// and fourth-order terms each less what a calibration on the core's 3 x 3
// grid (at -s, 0 and s) would absorb of it: u^3 - s^2 u, u (v^2 - m),
// (u^2 - m) v, v^3 - s^2 v, (u^2 - m)(v^2 - m), m = 2 s^2 / 3 the mean of
// the grid's squares. Offset and gain are the part any calibration takes
// away; the rest is what it leaves: nothing of the cubes at the targets,
// some of the others, and more between the targets and beyond them.
inline void raw_terms(double u, double v, double t[kRawTerms]) {
  constexpr double ss = kGridSpan * kGridSpan, m = 2 * ss / 3;
  const double uu = u * u, vv = v * v;
  t[0] = 1;
  t[1] = u;
  t[2] = v;
  t[3] = u * (uu - ss);
  t[4] = u * (vv - m);
  t[5] = (uu - m) * v;
  t[6] = v * (vv - ss);
  t[7] = (uu - m) * (vv - m);
}

// A calibration's terms at (u, v): 1, u, v, u v, u^2, v^2.
inline void fit_terms(double u, double v, double t[kFitTerms]) {
  t[0] = 1;
  t[1] = u;
  t[2] = v;
  t[3] = u * v;
  t[4] = u * u;
  t[5] = v * v;
}

// The participant's error field of `eye` at (x, y), without the drift.
inline void field_error(const Accuracy &a, int eye, double x, double y, double out[2]) {
  double t[kRawTerms];
  raw_terms(normalised(x, a.per_half[0]), normalised(y, a.per_half[1]), t);
  for (int axis = 0; axis < 2; ++axis) {
    out[axis] = dot<kRawTerms>(a.raw[eye][axis], t);
  }
}

// Where a calibration maps a measured (mx, my) on the screen of `a`.
inline void apply_fit(const Accuracy &a, const EyeFit &f, double mx, double my, double out[2]) {
  double t[kFitTerms];
  fit_terms(normalised(mx, a.per_half[0]), normalised(my, a.per_half[1]), t);
  out[0] = dot<kFitTerms>(f.cx, t);
  out[1] = dot<kFitTerms>(f.cy, t);
}

// Fits the second-order mapping from `n` measured points to their targets
// by least squares (mapping.cpp). False, and `out` untouched, for fewer than
// six points, a value that is not finite, or targets or measured points that
// leave the six terms undetermined (all on one line or one conic, say).
bool fit_mapping(const double *targets_xy, const double *raw_xy, int n, double w, double h,
                 EyeFit *out);

// The mean squared change per axis of the drift's unit noise over `lag_ms`,
// averaged over where in time it starts (drift.cpp).
double drift_unit_mean_square(double lag_ms);

// A 64-bit mixing function: the participant's and the drift's draws.
inline uint64_t mix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace tracker
}  // namespace sim

#endif  // VLW7_SIMCORE_TRACKER_MAPPING_H
