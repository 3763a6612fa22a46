// The generated viewer: picks its own targets about the screen and looks at
// each for a fixation's duration, with microsaccades and blinks between.
#include <algorithm>
#include <cmath>

#include "parts.h"

namespace sim {
namespace eyes {
namespace {

// The next target: as in the human free-viewing recordings, amplitudes
// from under a degree to past 10 (median about 4.5, a tenth past 12),
// anywhere on the screen but its outer 5 percent.
void next_target(EyeModel &m, double *tx, double *ty) {
  const double lo_x = 0.05 * m.w_deg, hi_x = 0.95 * m.w_deg;
  const double lo_y = 0.05 * m.h_deg, hi_y = 0.95 * m.h_deg;
  // One in eight a small step within the region looked at, the rest a look
  // elsewhere. The amplitude is drawn once and directions are tried for it,
  // so that the screen's edges do not make large saccades rarer than drawn.
  const double a =
      uniform(m) < 0.125 ? 0.8 * std::exp(0.4 * normal(m)) : 6.2 * std::exp(0.8 * normal(m));
  for (int attempt = 0; attempt < 12; ++attempt) {
    const double angle = 2 * kPi * uniform(m);
    *tx = m.x + a * std::cos(angle);
    *ty = m.y + a * std::sin(angle);
    if (*tx >= lo_x && *tx <= hi_x && *ty >= lo_y && *ty <= hi_y) return;
  }
  // Near an edge: somewhere inside, at least 1.5 degrees away. A screen that
  // spans only a degree or two (tiny, or seen from far) may hold no such
  // point: after a bounded search the farthest point found is taken.
  double best = -1, bx = m.x, by = m.y;
  for (int attempt = 0; attempt < 32; ++attempt) {
    const double cx = lo_x + (hi_x - lo_x) * uniform(m);
    const double cy = lo_y + (hi_y - lo_y) * uniform(m);
    const double d = std::hypot(cx - m.x, cy - m.y);
    if (d > best) {
      best = d;
      bx = cx;
      by = cy;
    }
    if (d >= 1.5) break;
  }
  *tx = bx;
  *ty = by;
}

}  // namespace

void generated_start(EyeModel &m) {
  m.x = m.target_x = m.w_deg * (0.3 + 0.4 * uniform(m));
  m.y = m.target_y = m.h_deg * (0.3 + 0.4 * uniform(m));
  m.fixation_end = fixation_duration(m);
  m.next_micro = micro_interval(m);
  m.next_blink = first_blink(m);
  m.next_correction = kOpen;
  m.next_slow = slow_interval(m);
}

void generate_until(EyeModel &m, double until) {
  while (m.t < until) {
    const double e =
        std::min({m.fixation_end, m.next_micro, m.next_blink, m.next_correction, m.next_slow});
    if (e > m.t) push_rest(m, e);
    if (e == m.next_blink) {
      const double start = m.t;
      if (m.blink_log != nullptr) m.blink_log->push_back(start);
      push_still(m, PieceKind::kBlink, m.t + blink_duration(m));
      // Intervals count from blink onset to blink onset.
      m.next_blink = std::max(start + blink_interval(m), m.t + 100);
      m.fixation_end = std::max(m.fixation_end, m.t + 60);
      m.next_micro = std::max(m.next_micro, m.t + kMicroRefractoryMs);
    } else if (e == m.next_correction) {
      // The corrective saccade after a large one fell short (Becker, 1989:
      // after 100 to 150 ms), the fixation going on from where it lands.
      m.next_correction = kOpen;
      push_move(m, m.target_x, m.target_y, false);
      m.fixation_end = std::max(m.fixation_end, m.t + 60);
      m.next_micro = m.t + micro_interval(m);
    } else if (e == m.next_micro) {
      if (m.fixation_end - m.t > 60) push_micro(m);
      m.next_micro = m.t + micro_interval(m);
    } else if (e == m.next_slow) {
      // One slow movement at a time: one due during another (or during the
      // drift after a saccade) is let go, and so is one due in a fixation's
      // last 100 ms.
      if (m.t >= m.slow_until && m.fixation_end - m.t > 100) slow_in_fixation(m);
      m.next_slow = m.t + slow_interval(m);
    } else {
      double tx, ty;
      next_target(m, &tx, &ty);
      m.target_x = tx;
      m.target_y = ty;
      const double from_x = m.x, from_y = m.y;
      push_move(m, tx, ty, false);
      slow_after_saccade(m, from_x, from_y);
      m.fixation_end = m.t + fixation_duration(m);
      if (m.correction_at >= 0) {
        m.next_correction = m.correction_at + 100 + 50 * uniform(m);
        m.correction_at = -1;
        m.fixation_end = std::max(m.fixation_end, m.next_correction + 1);
      }
      // The short fixations of free viewing hold few microsaccades: none in
      // the first 300 ms (the human recordings: about 0.1 a second).
      m.next_micro = m.t + 300 + micro_interval(m);
      // A blink due during the saccade waits for its end.
      m.next_blink = std::max(m.next_blink, m.t);
    }
  }
}

}  // namespace eyes
}  // namespace sim
