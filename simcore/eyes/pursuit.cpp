// Smooth pursuit of a gliding pointer.
//
// Eyes follow a target that glides with a smooth movement at a share of the
// target's speed, the gain: 0.85 to 0.95 for targets slower than about 20
// degrees a second, less at higher speeds, pursuit giving out near 100
// (Meyer, Lasker and Robinson, 1985). It starts about 100 ms after the
// target starts to move, the open-loop latency (Robinson, 1965; Carl and
// Gellman, 1987: 100 to 130 ms in people), and builds up over the next tens
// of ms. The position error a gain under 1 leaves is made up by catch-up
// saccades, aimed where the target will be when they land (de Brouwer et
// al., 2002); the pointer viewer sends those as it sends any saccade.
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
    if (still) m.pursuit_gain = std::exp(0.04 * normal(m));
    const double gain = pursuit_gain_at(speed) * m.pursuit_gain;
    ax = gain * gx;
    ay = gain * gy;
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

}  // namespace eyes

double pursuit_gain_at(double speed_deg_s) {
  if (speed_deg_s <= 20) return 0.9;
  return std::max(0.5, 0.9 - 0.005 * (speed_deg_s - 20));
}

}  // namespace sim
