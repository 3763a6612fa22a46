// The pointer viewer: looks, after a human latency, where the desktop
// pointer rests, pursues it while it glides (pursuit.cpp) with catch-up
// saccades, and blinks while a mouse button is held.
#include <algorithm>
#include <cmath>

#include "parts.h"

namespace sim {
namespace eyes {
namespace {

// Saccadic latency to a target that moved, after the LATER model (Carpenter
// and Williams, 1995): its reciprocal is normal, so latencies are
// right-skewed with a tail past 300 ms; the median is `latency_ms`, the
// reciprocal's spread a fifth of its mean. One in twelve is an express
// saccade near half the median (Fischer and Ramsperger, 1984: about 100 ms).
// Never under 70 ms, nor over five times the median.
double latency(EyeModel &m) {
  const double median = m.viewer.latency_ms;
  const bool express = uniform(m) < 1.0 / 12;
  const double rate = (express ? 2.0 : 1.0) / median * (1 + (express ? 0.12 : 0.2) * normal(m));
  return std::min(5 * median, std::max(70.0, rate > 0 ? 1 / rate : 5 * median));
}

// The corrective saccade after a primary one fell short.
double correction_latency(EyeModel &m) {
  return 100 + 50 * uniform(m);
}

// How far the pointer is from where the eyes aim at `t`: the point they
// pursue along, else the point they fixate.
double pointer_distance(const EyeModel &m, const PointerObservation &o, double t) {
  double x = m.target_x, y = m.target_y;
  const Piece &p = m.pieces.back();
  if (p.kind == PieceKind::kPursue && t >= p.t0) position_in(p, t, &x, &y);
  return std::hypot(o.x_deg - x, o.y_deg - y);
}

constexpr double kLeastCatchUpDeg = 0.15;

// How far the pointer must be from where the eyes aim to draw a saccade:
// the set threshold while the eyes rest; while they pursue, less when they
// slip only slowly behind the pointer, since a catch-up saccade comes once
// pursuit alone would take more than 180 ms to make the error up (de Brouwer
// et al., 2002), from 0.15 degree on.
double trigger_distance(const EyeModel &m) {
  if (m.pursuit_vx == 0 && m.pursuit_vy == 0) return m.viewer.pointer_threshold_deg;
  double vx, vy;
  pointer_velocity_now(m, &vx, &vy);
  const double slip_deg_s = std::hypot(vx - m.pursuit_vx, vy - m.pursuit_vy) * 1000;
  return std::min(m.viewer.pointer_threshold_deg, std::max(kLeastCatchUpDeg, slip_deg_s * 0.18));
}

void open_rest(EyeModel &m) {
  if (m.pursuit_vx != 0 || m.pursuit_vy != 0) {
    push_pursue(m);
    return;
  }
  push_still(m, PieceKind::kRest, kOpen);
  m.rest_since = m.t;
  m.next_micro = m.t + micro_interval(m);
}

}  // namespace

void pointer_start(EyeModel &m, const PointerObservation &start) {
  m.x = m.target_x = start.x_deg;
  m.y = m.target_y = start.y_deg;
  m.last_pointer = start;
  m.blinking = false;
  for (int k = 0; k < 32; ++k) {
    m.track_x[k] = start.x_deg;
    m.track_y[k] = start.y_deg;
  }
  open_rest(m);
}

// Observations, saccade onsets, microsaccades and pursuit's ticks in the
// order of their times. A tick at `until` waits: it may still take in an
// observation of that time, and changes nothing at it.
void follow_until(EyeModel &m, double until) {
  for (;;) {
    const double obs = m.observations.empty() ? kOpen : m.observations.front().t_ms;
    const double onset = m.pending_onset < 0 ? kOpen : m.pending_onset;
    const double micro = m.blinking ? kOpen : m.next_micro;
    const double tick = m.next_tick < until ? m.next_tick : kOpen;
    const double e = std::min({obs, onset, micro, tick});
    if (e > until || e == kOpen) return;
    if (e == obs) {
      const PointerObservation o = m.observations.front();
      m.observations.pop_front();
      m.last_pointer = o;
      if (o.button && !m.blinking) {
        // The blink starts at the press, also when a saccade or
        // microsaccade is under way: it stops there, and a saccade that had
        // not arrived leaves the eyes short of where they aimed.
        if (cut_at(m, o.t_ms)) {
          m.target_x = m.x;
          m.target_y = m.y;
        }
        if (m.pursuit_vx != 0 || m.pursuit_vy != 0) {
          m.pursuit_vx = m.pursuit_vy = 0;  // the eyes stop behind closed lids
          m.target_x = m.x;
          m.target_y = m.y;
        }
        if (m.blink_log != nullptr) m.blink_log->push_back(m.t);
        push_still(m, PieceKind::kBlink, kOpen);
        m.blinking = true;
        m.pending_onset = -1;
      } else if (!o.button && m.blinking) {
        close_open(m, o.t_ms);
        m.blinking = false;
        open_rest(m);
      }
      if (!m.blinking && m.pending_onset < 0 &&
          pointer_distance(m, o, o.t_ms) > trigger_distance(m)) {
        m.pending_onset = std::max(o.t_ms, m.t) + latency(m);
      }
    } else if (e == onset) {
      m.pending_onset = -1;
      if (pointer_distance(m, m.last_pointer, e) > trigger_distance(m)) {
        close_open(m, e);
        // Where the pointer will be when the saccade has landed: a catch-up
        // saccade allows for the glide (at this recording's saccade speed);
        // after a jump this is the pointer.
        double vx, vy;
        pointer_velocity_now(m, &vx, &vy);
        const double ahead = main_sequence_duration_ms(std::hypot(m.last_pointer.x_deg - m.x,
                                                                  m.last_pointer.y_deg - m.y)) /
                                 m.saccade_speed +
                             20;
        m.target_x = m.last_pointer.x_deg + vx * ahead;
        m.target_y = m.last_pointer.y_deg + vy * ahead;
        push_move(m, m.target_x, m.target_y, false);
        if (m.correction_at >= 0) {
          // Landed short: the pointer is still away from where the eyes
          // look, and a corrective saccade follows it sooner than a first one.
          m.target_x = m.x;
          m.target_y = m.y;
          m.pending_onset = m.correction_at + correction_latency(m);
          m.correction_at = -1;
        }
        open_rest(m);
      }
    } else if (e == micro) {
      close_open(m, e);
      push_micro(m);
      open_rest(m);
    } else {
      m.next_tick += kPursuitTickMs;
      pursuit_tick(m);
      const Piece &p = m.pieces.back();
      if (!m.blinking && p.t1 == kOpen && e >= p.t0 &&
          (p.vx != m.pursuit_vx || p.vy != m.pursuit_vy)) {
        const bool stops = p.kind == PieceKind::kPursue && m.pursuit_vx == 0 && m.pursuit_vy == 0;
        close_open(m, e);
        if (stops) {
          m.target_x = m.x;
          m.target_y = m.y;
        }
        open_rest(m);
      }
      // The eyes fall behind a glide, or run on past a pointer that stopped.
      if (!m.blinking && m.pending_onset < 0 &&
          pointer_distance(m, m.last_pointer, e) > trigger_distance(m)) {
        m.pending_onset = std::max(e, m.t) + latency(m);
      }
    }
  }
}

}  // namespace eyes
}  // namespace sim
