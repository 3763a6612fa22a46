// Smooth pursuit of a gliding pointer.
//
// Eyes follow a target that glides with a smooth movement at a share of the
// target's speed, the gain, which falls as the target gets faster (Meyer,
// Lasker and Robinson, 1985) and is lower for a single glide the viewer
// cannot foresee than for practised, periodic motion (Lisberger et al.,
// 1987). The level is that of the human moving-dot recordings the defaults
// follow (Andersson et al., 2017; a dot gliding down the screen once, at
// about 6 or 25 degrees a second): 0.9 at 6, 0.5 at 25, held there above.
// Measured as the recordings were (REMoDNaV's pursuit episodes, a line
// fitted to each), that gives a median of 0.75 to 0.83 over the task's
// episodes, where the recordings give 0.75, and further ones of the same
// task 0.67; at the slow speed alone 0.83 to 0.95 against their 0.91.
//
// Pursuit starts about 100 ms after the target starts to move, the
// open-loop latency (Robinson, 1965; Carl and Gellman, 1987: 100 to 130 ms
// in people), and builds up over the next tens of ms. The position error
// a gain under 1 leaves is made up by catch-up saccades, aimed where the
// target will be when they land (de Brouwer et al., 2002); the pointer
// viewer sends those as it sends any saccade.
//
// Pursuit's velocity is noisy: from glide to glide and within one, the eyes'
// speed and direction vary by more than the motor system alone explains,
// as the estimate of the target's motion that drives them varies (Osborne,
// Lisberger and Bialek, 2005). The noise is a process on each axis,
// correlated over about the loop's own delay, since pursuit corrects a
// velocity error only once it has seen it; across the path it makes the
// eyes wander to and fro until a catch-up saccade brings them back. Its
// size follows the recordings' wander across a vertical path.
//
// A catch-up saccade lands on eyes that go on moving and settles in the
// same oscillation as any saccade (saccade.cpp), but as large as a larger
// saccade's: the recordings show an oscillation after about 45 % of
// catch-up saccades (REMoDNaV's count, 41 % in the shared ones; the human
// coders': 37 %), where a
// saccade of the same small size at rest has one less often.
//
// The pointer is taken in every tick (10 ms). Its velocity is read over 40
// ms, 100 ms back: it glides when it moved in at least two of those ticks
// and in none by more than a degree (100 degrees a second). A jump, which a
// saccade follows, is no motion to pursue, nor is one small step.
#include <algorithm>
#include <cmath>

#include "parts.h"

namespace sim {
namespace eyes {
namespace {

constexpr int64_t kRing = 32;  // ticks kept: the latency and the window fit
constexpr int64_t kLatencyTicks = 10;
constexpr int64_t kWindowTicks = 4;
constexpr double kJumpDeg = 1.0;      // in one tick
constexpr double kBuildUpMs = 40;     // the eyes' velocity nears its aim with this time constant
constexpr double kLeastDegS = 0.5;    // a slower glide, or eyes slower with none, stop pursuit
constexpr double kSteadyDegS = 0.02;  // changes of velocity smaller than this are left out
// The velocity noise's standard deviation on each axis, degrees a second,
// plus a share of the target's speed (Osborne et al., 2005: the variation
// grows with the speed), fitted to the recordings' wander across the path
// (0.6 degree of horizontal range in 0.45 s of vertical pursuit, saccades
// left out); and its correlation time, a little over the loop's delay (the
// latency above).
constexpr double kWanderDegS = 0.8;
constexpr double kWanderShare = 0.02;
constexpr double kWanderMs = 150;
// A catch-up saccade's overshoot at the least, for a pso_deg of 1, as
// saccade.cpp's of a 3-degree saccade: fitted to the recordings' share.
constexpr double kCatchUpOvershoot = 0.75;

// The pointer's velocity in degrees per ms over the window that ends `back`
// ticks before the newest, or none when it did not glide then.
void glide_velocity(const EyeModel &m, int64_t back, double *vx, double *vy) {
  *vx = *vy = 0;
  const int64_t last = m.ticks - 1 - back;
  if (last - kWindowTicks < 0) return;
  int moved = 0;
  double sx = 0, sy = 0;
  for (int64_t k = last - kWindowTicks + 1; k <= last; ++k) {
    const double dx = m.track_x[k % kRing] - m.track_x[(k - 1) % kRing];
    const double dy = m.track_y[k % kRing] - m.track_y[(k - 1) % kRing];
    const double d = std::hypot(dx, dy);
    if (d > kJumpDeg) return;
    if (d > 0) ++moved;
    sx += dx;
    sy += dy;
  }
  if (moved < 2) return;
  *vx = sx / (kWindowTicks * kPursuitTickMs);
  *vy = sy / (kWindowTicks * kPursuitTickMs);
}

}  // namespace

void pursuit_tick(EyeModel &m) {
  m.track_x[m.ticks % kRing] = m.last_pointer.x_deg;
  m.track_y[m.ticks % kRing] = m.last_pointer.y_deg;
  ++m.ticks;
  if (m.blinking) {
    m.pursuit_vx = m.pursuit_vy = 0;
    return;
  }
  double gx, gy;
  glide_velocity(m, kLatencyTicks, &gx, &gy);
  const double speed = std::hypot(gx, gy) * 1000;
  const bool still = m.pursuit_vx == 0 && m.pursuit_vy == 0;
  double ax = 0, ay = 0;
  if (speed >= kLeastDegS) {
    // Each glide's gain varies a little about the human one.
    if (still) {
      m.pursuit_gain = std::exp(0.04 * normal(m));
      m.wander_vx = m.wander_vy = 0;
    }
    const double gain = pursuit_gain_at(speed) * m.pursuit_gain;
    // The velocity noise: an Ornstein-Uhlenbeck process on each axis.
    const double sd = (kWanderDegS + kWanderShare * speed) / 1000;
    const double keep = std::exp(-kPursuitTickMs / kWanderMs);
    const double fresh = sd * std::sqrt(1 - keep * keep);
    m.wander_vx = keep * m.wander_vx + fresh * normal(m);
    m.wander_vy = keep * m.wander_vy + fresh * normal(m);
    ax = gain * gx + m.wander_vx;
    ay = gain * gy + m.wander_vy;
  }
  const double k = 1 - std::exp(-kPursuitTickMs / kBuildUpMs);
  double vx = m.pursuit_vx + k * (ax - m.pursuit_vx);
  double vy = m.pursuit_vy + k * (ay - m.pursuit_vy);
  if (ax == 0 && ay == 0 && std::hypot(vx, vy) * 1000 < kLeastDegS) vx = vy = 0;
  if ((vx == 0 && vy == 0) ||
      std::hypot(vx - m.pursuit_vx, vy - m.pursuit_vy) * 1000 >= kSteadyDegS) {
    m.pursuit_vx = vx;
    m.pursuit_vy = vy;
  }
}

void pointer_velocity_now(const EyeModel &m, double *vx, double *vy) {
  glide_velocity(m, 0, vx, vy);
}

void push_pursue(EyeModel &m) {
  push_still(m, PieceKind::kPursue, kOpen);
  m.pieces.back().vx = m.pursuit_vx;
  m.pieces.back().vy = m.pursuit_vy;
  m.next_micro = kOpen;  // microsaccades wait for the eyes to rest
}

double catch_up_overshoot(EyeModel &m, double over) {
  // Each overshoot varies as saccade.cpp's do (a log-normal spread of 0.4).
  return std::max(over, m.viewer.pso_deg * kCatchUpOvershoot * std::exp(0.4 * normal(m)));
}

}  // namespace eyes

double pursuit_gain_at(double speed_deg_s) {
  // The recordings' gain at their two speeds, and between them a straight line.
  constexpr double kSlow = 6, kSlowGain = 0.9, kFast = 25, kFastGain = 0.5;
  if (speed_deg_s <= kSlow) return kSlowGain;
  if (speed_deg_s >= kFast) return kFastGain;
  return kSlowGain + (kFastGain - kSlowGain) * (speed_deg_s - kSlow) / (kFast - kSlow);
}

}  // namespace sim
