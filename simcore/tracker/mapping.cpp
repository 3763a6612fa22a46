// A calibration's fit: the second-order polynomial mapping (terms 1, x, y,
// xy, x^2, y^2 of the measured position; Cerrolaza et al., 2012, compared
// such calibration mapping functions) from what the tracker measured at the
// targets to the targets, by least squares through the normal equations.
// Nothing is allocated, whatever the number of points.
#include <cmath>

#include "mapping.h"

namespace sim {
namespace tracker {
namespace {

// A term counts as undetermined when what the points leave of it, beside the
// terms before it, is under this share of its own square sum: all points on
// a line, on one conic, or in one spot, or so near it that the fit would
// follow the measurement's smallest errors.
constexpr double kDegenerate = 1e-8;

using Square = double[kFitTerms][kFitTerms];

// The normal equations' matrix of the six terms at `n` points, false when a
// value is not finite.
bool normal_matrix(const double *xy, int n, double w, double h, Square &m) {
  for (auto &row : m) {
    for (double &c : row) c = 0;
  }
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(xy[2 * i]) || !std::isfinite(xy[2 * i + 1])) return false;
    double t[kFitTerms];
    fit_terms(normalised(xy[2 * i], 2 / w), normalised(xy[2 * i + 1], 2 / h), t);
    for (int r = 0; r < kFitTerms; ++r) {
      for (int c = 0; c < kFitTerms; ++c) m[r][c] += t[r] * t[c];
    }
  }
  return true;
}

// Cholesky, m = L L^T, each pivot what the points leave of its term: false
// when one is undetermined.
bool cholesky(const Square &m, Square &l) {
  for (int j = 0; j < kFitTerms; ++j) {
    for (int i = 0; i < kFitTerms; ++i) l[j][i] = 0;
  }
  for (int j = 0; j < kFitTerms; ++j) {
    double d = m[j][j];
    for (int k = 0; k < j; ++k) d -= l[j][k] * l[j][k];
    if (!(m[j][j] > 0) || !(d > kDegenerate * m[j][j])) return false;
    l[j][j] = std::sqrt(d);
    for (int i = j + 1; i < kFitTerms; ++i) {
      double s = m[i][j];
      for (int k = 0; k < j; ++k) s -= l[i][k] * l[j][k];
      l[i][j] = s / l[j][j];
    }
  }
  return true;
}

}  // namespace

bool fit_mapping(const double *targets_xy, const double *raw_xy, int n, double w, double h,
                 EyeFit *out) {
  if (n < kFitTerms || targets_xy == nullptr || raw_xy == nullptr) return false;
  if (!(w > 0) || !(h > 0)) return false;
  // Both the targets and what was measured at them must determine the six
  // terms: targets on one line are no calibration, whatever was measured.
  Square m, l;
  if (!normal_matrix(targets_xy, n, w, h, m) || !cholesky(m, l)) return false;
  if (!normal_matrix(raw_xy, n, w, h, m) || !cholesky(m, l)) return false;
  double bx[kFitTerms] = {}, by[kFitTerms] = {};
  for (int i = 0; i < n; ++i) {
    double t[kFitTerms];
    fit_terms(normalised(raw_xy[2 * i], 2 / w), normalised(raw_xy[2 * i + 1], 2 / h), t);
    for (int r = 0; r < kFitTerms; ++r) {
      bx[r] += t[r] * targets_xy[2 * i];
      by[r] += t[r] * targets_xy[2 * i + 1];
    }
  }
  EyeFit fit;
  for (int axis = 0; axis < 2; ++axis) {
    const double *b = axis == 0 ? bx : by;
    double z[kFitTerms];
    for (int i = 0; i < kFitTerms; ++i) {
      double s = b[i];
      for (int k = 0; k < i; ++k) s -= l[i][k] * z[k];
      z[i] = s / l[i][i];
    }
    double *c = axis == 0 ? fit.cx : fit.cy;
    for (int i = kFitTerms - 1; i >= 0; --i) {
      double s = z[i];
      for (int k = i + 1; k < kFitTerms; ++k) s -= l[k][i] * c[k];
      c[i] = s / l[i][i];
      if (!std::isfinite(c[i])) return false;
    }
  }
  fit.valid = true;
  *out = fit;
  return true;
}

}  // namespace tracker
}  // namespace sim
