// Saccades as a tracker records them.
//
// Main sequence: peak velocity grows as the square root of amplitude, V =
// k sqrt(A) (Lebedev et al., 1996), with k fitted to the human free-viewing
// recordings the defaults follow: measured with a published detector, their
// median peaks at 2-4, 4-8, 8-16 and 16-40 degrees lie within 3% of one
// k sqrt(A), while the saturating V = Vmax (1 - exp(-A / C)) (Baloh et al.,
// 1975) that stood here before, fitted to the same recordings, made saccades
// of 4-8 degrees about 15% faster than theirs and shorter. Below 1.5 degrees
// the peak is proportional to amplitude, as microsaccades follow (Zuber et
// al., 1965), at about the slope the saturating form had there; past 25 degrees,
// where these recordings hold few saccades, it stays at its value there
// (chosen: near the saturating fit's Vmax of the same recordings). People
// differ: each recording's saccades are faster or slower by a factor of
// their own, e^(saccade_spread z) kept within the range of normal people
// (0.74 to 1.35), and each saccade's peak varies by about
// 15%. The duration follows from the peak and the profile. The velocity
// profile is skewed, its peak at about 0.3 of the duration, and ends slowly,
// as the human recordings show (Van Opstal and Van Gisbergen, 1987): a gamma
// density, which rises quickly and falls off with a long tail.
//
// Landing: the eyes overshoot, mostly along the saccade's line and now and
// then off it (so that the speed need not fall to zero where the eyes turn
// back, as in the human recordings), and settle in a damped oscillation of
// about 33 Hz (the post-saccadic oscillation a pupil-and-reflection tracker
// records; Hooge et al., 2015), its size set by `pso_deg` (0: none). Large
// saccades (over 8 degrees) mostly fall short by about 10% and a corrective
// saccade follows (Becker, 1989): after nine in ten jumps of the pointer. During a horizontal
// saccade the eyes diverge for a moment (Collewijn et al., 1988).
#include "saccade.h"

#include <algorithm>
#include <cmath>

#include "parts.h"

namespace sim {
namespace eyes {
namespace {

// The median recording's main sequence.
constexpr double kRootGain = 130;     // degrees per second at 1 degree, V = kRootGain sqrt(A)
constexpr double kRootFrom = 1.5;     // degrees: proportional to amplitude below
constexpr double kRootTo = 25;        // degrees: constant above
constexpr double kPeakSpread = 0.15;  // of each saccade's peak, log
// How far a recording's saccades may stray from the median's speed, in log:
// within 0.74 to 1.35 times its peak velocities, the spread of normal
// subjects' main sequences (Bahill et al., 1975; Baloh et al., 1975), which
// holds the human recordings the defaults follow (0.71 to 1.03 of their
// median, the trackers' overshoot aside).
constexpr double kSpeedLimit = 0.3;
// The velocity profile: a gamma density of shape kShape, cut where it has
// all but a few thousandths of its area (kEnd scales), and scaled to end
// exactly at the target.
constexpr int kShape = 4;
constexpr double kEnd = 10;
constexpr double kOvershootTurn = 0.7;  // radians: the overshoot's angle off the saccade's line
constexpr double kPsoHz = 33;
constexpr double kPsoDecayMs = 7;
constexpr double kPsoMs = 28;  // four decays: what is left is below the noise
// A saccade of over 8 degrees falls short by about a tenth: after a jump of
// a point target (the pointer) nine times in ten, a corrective saccade
// following (Becker, 1989; Henson, 1978: about nine in ten); in free viewing,
// where no point marks the goal, seven in ten.
constexpr double kUndershootToPoint = 0.9;
constexpr double kUndershootFree = 0.7;

// The gamma distribution function of shape kShape at x.
double gamma_cdf(double x) {
  double term = 1, sum = 1;
  for (int j = 1; j < kShape; ++j) {
    term *= x / j;
    sum += term;
  }
  return 1 - std::exp(-x) * sum;
}

const double kEndArea = gamma_cdf(kEnd);

}  // namespace

double saccade_profile(double u) {
  if (u <= 0) return 0;
  if (u >= 1) return 1;
  return gamma_cdf(u * kEnd) / kEndArea;
}

double profile_peak() {
  // The density's mode is at kShape - 1.
  constexpr double x = kShape - 1;
  double density = std::exp(-x);
  for (int j = 1; j < kShape; ++j) density *= x / j;
  return density * kEnd / kEndArea;
}

double profile_speed(double u) {
  if (u <= 0 || u >= 1) return 0;
  const double x = u * kEnd;
  double density = std::exp(-x);
  for (int j = 1; j < kShape; ++j) density *= x / j;
  return density * kEnd / kEndArea;
}

void profile_and_speed(double u, double *position, double *speed) {
  if (u <= 0 || u >= 1) {
    *position = u <= 0 ? 0 : 1;
    *speed = 0;
    return;
  }
  // gamma_cdf and the density above, their one exponential shared.
  const double x = u * kEnd, e = std::exp(-x);
  double term = 1, sum = 1, density = e;
  for (int j = 1; j < kShape; ++j) {
    term *= x / j;
    sum += term;
    density *= x / j;
  }
  *position = (1 - e * sum) / kEndArea;
  *speed = density * kEnd / kEndArea;
}

double profile_peak_at() {
  return (kShape - 1.0) / kEnd;
}

double pso_offset(double dt_ms) {
  return std::exp(-dt_ms / kPsoDecayMs) * std::cos(2 * kPi * kPsoHz * dt_ms / 1000.0);
}

double pso_rate(double dt_ms) {
  constexpr double kOmega = 2 * kPi * kPsoHz / 1000.0;  // radians per ms
  const double phase = kOmega * dt_ms;
  return -std::exp(-dt_ms / kPsoDecayMs) *
         (std::cos(phase) / kPsoDecayMs + kOmega * std::sin(phase));
}

void pso_offset_and_rate(double dt_ms, double *offset, double *rate) {
  // pso_offset and pso_rate, their one exponential shared.
  constexpr double kOmega = 2 * kPi * kPsoHz / 1000.0;
  const double decay = std::exp(-dt_ms / kPsoDecayMs), phase = kOmega * dt_ms;
  *offset = decay * std::cos(2 * kPi * kPsoHz * dt_ms / 1000.0);
  *rate = -decay * (std::cos(phase) / kPsoDecayMs + kOmega * std::sin(phase));
}

double recording_saccade_speed(double spread, double z) {
  // e^(spread z) while that is well inside the limits, bending smoothly
  // towards them past it.
  return std::exp(kSpeedLimit * std::tanh(spread * z / kSpeedLimit));
}

double vergence_transient(const Piece &p, double t) {
  const double u = (t - p.t0) / p.span;
  if (u <= 0 || u >= 1) return 0;
  return 0.04 * std::abs(p.x1 - p.x0) * std::sin(kPi * u);
}

void push_move(EyeModel &m, double to_x, double to_y, bool micro) {
  const double amplitude = std::hypot(to_x - m.x, to_y - m.y);
  // Large saccades mostly fall short; the viewer sends a corrective one.
  double land = 1;
  const double undershoot = m.viewer.pointer ? kUndershootToPoint : kUndershootFree;
  if (!micro && amplitude > 8 && uniform(m) < undershoot) {
    land = std::min(0.97, 0.9 + 0.03 * normal(m));
    m.correction_at = -1;  // set by the caller's viewer once the landing is known
  }
  const double ax = (to_x - m.x) * land, ay = (to_y - m.y) * land;
  const double a = amplitude * land;
  // Overshoot, mostly along the saccade's direction, settling in the
  // oscillation.
  double over = 0, turn = 0;
  if (!micro && m.viewer.pso_deg > 0 && a > 0) {
    over = m.viewer.pso_deg * std::min(1.5, 0.4 + a / 8) * std::exp(0.4 * normal(m));
    if (uniform(m) < 0.2) over = 0;  // some saccades land without one
    // A catch-up saccade settles as a larger one does (pursuit.cpp).
    if (over > 0 && (m.pursuit_vx != 0 || m.pursuit_vy != 0)) over = catch_up_overshoot(m, over);
    turn = kOvershootTurn * normal(m);
  }
  const double ux = a > 0 ? ax / a : 0, uy = a > 0 ? ay / a : 0;
  const double ox = over * (ux * std::cos(turn) - uy * std::sin(turn));
  const double oy = over * (uy * std::cos(turn) + ux * std::sin(turn));
  const double peak =
      main_sequence_peak_deg_s(a + over) * m.saccade_speed * std::exp(kPeakSpread * normal(m));
  const double duration = std::max(6.0, profile_peak() * (a + over) / peak * 1000.0);
  Piece p{};
  p.t0 = m.t;
  p.t1 = m.t + duration;
  p.span = p.t1 - p.t0;
  p.kind = PieceKind::kMove;
  p.x0 = m.x;
  p.y0 = m.y;
  p.x1 = m.x + ax + ox;
  p.y1 = m.y + ay + oy;
  p.disparity = m.disparity;
  p.micro = micro;
  m.pieces.push_back(p);
  if (m.move_log != nullptr) m.move_log->push_back({p.t0, duration, a + over, micro, peak});
  m.t = p.t1;
  m.x = m.x + ax;
  m.y = m.y + ay;
  if (!micro) m.disparity = 0.1 + 0.04 * normal(m);  // fixation disparity, a few arcmin
  if (over > 0) {
    Piece o{};
    o.t0 = m.t;
    o.t1 = m.t + kPsoMs;
    o.kind = PieceKind::kSettle;
    // Pursuit goes on while the eyes settle.
    o.x0 = m.x;
    o.y0 = m.y;
    o.x1 = m.x + m.pursuit_vx * kPsoMs;
    o.y1 = m.y + m.pursuit_vy * kPsoMs;
    o.vx = ox;
    o.vy = oy;
    o.disparity = m.disparity;
    m.pieces.push_back(o);
    m.t = o.t1;
    m.x = o.x1;
    m.y = o.y1;
  }
  if (land < 1) m.correction_at = m.t;
}

}  // namespace eyes

double main_sequence_peak_deg_s(double amplitude_deg) {
  using eyes::kRootFrom;
  using eyes::kRootGain;
  using eyes::kRootTo;
  if (amplitude_deg <= 0) return 0;
  if (amplitude_deg < kRootFrom)
    return kRootGain * std::sqrt(kRootFrom) * amplitude_deg / kRootFrom;
  return kRootGain * std::sqrt(std::min(amplitude_deg, kRootTo));
}

double main_sequence_duration_ms(double amplitude_deg) {
  if (amplitude_deg <= 0) return 0;
  return eyes::profile_peak() * amplitude_deg / main_sequence_peak_deg_s(amplitude_deg) * 1000.0;
}

}  // namespace sim
