// The pointer viewer: looks, after a human latency, where the desktop
// pointer rests, and blinks while a mouse button is held.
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

double pointer_distance(const EyeModel &m, const PointerObservation &o) {
  return std::hypot(o.x_deg - m.target_x, o.y_deg - m.target_y);
}

void open_rest(EyeModel &m) {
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
  open_rest(m);
}

// Observations, microsaccades and saccade onsets in the order of their times.
void follow_until(EyeModel &m, double until) {
  for (;;) {
    const double obs = m.observations.empty() ? kOpen : m.observations.front().t_ms;
    const double onset = m.pending_onset < 0 ? kOpen : m.pending_onset;
    const double micro = m.blinking ? kOpen : m.next_micro;
    const double e = std::min({obs, onset, micro});
    if (e > until) return;
    if (e == obs) {
      const PointerObservation o = m.observations.front();
      m.observations.pop_front();
      m.last_pointer = o;
      if (o.button && !m.blinking) {
        close_open(m, o.t_ms);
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
          pointer_distance(m, o) > m.viewer.pointer_threshold_deg) {
        m.pending_onset = std::max(o.t_ms, m.t) + latency(m);
      }
    } else if (e == onset) {
      m.pending_onset = -1;
      if (pointer_distance(m, m.last_pointer) > m.viewer.pointer_threshold_deg) {
        close_open(m, e);
        m.target_x = m.last_pointer.x_deg;
        m.target_y = m.last_pointer.y_deg;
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
    } else {
      close_open(m, e);
      push_micro(m);
      open_rest(m);
    }
  }
}

}  // namespace eyes
}  // namespace sim
