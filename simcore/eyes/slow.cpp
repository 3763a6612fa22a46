// Slow movement after saccades: the eyes do not stop dead where a saccade
// lands, they drift on or back along its line for a fifth of a second or so
// (post-saccadic drift: Kapoula, Robinson and Hain, 1986, Exp. Brain Res. 61,
// 386-394; Bahill, Clark and Stark, 1975, Math. Biosci. 26, 303-318, a
// mismatch of the saccade's pulse and step), at a few degrees a second,
// which a detector of smooth movement finds as slow segments in free viewing.
#include <algorithm>
#include <cmath>

#include "parts.h"

namespace sim {
namespace eyes {

void slow_after_saccade(EyeModel &m, double from_x, double from_y) {
  m.slow_until = m.t;
  const double dx = m.x - from_x, dy = m.y - from_y, a = std::hypot(dx, dy);
  // Drawn only when set, so that without it the recording is as it was.
  if (m.viewer.slow_share <= 0 || a < 1 || uniform(m) >= m.viewer.slow_share) return;
  // The drift's extent, a share of the saccade's amplitude (median 6 %,
  // Kapoula et al., 1986), onward or back, over 120 to 320 ms.
  const double extent = std::min(1.5, a * 0.06 * std::exp(0.4 * normal(m)));
  const double sign = uniform(m) < 0.5 ? 1 : -1;
  const double span = 120 + 200 * uniform(m);
  m.slow_vx = sign * extent * dx / a / span;
  m.slow_vy = sign * extent * dy / a / span;
  m.slow_until = m.t + span;
}

// Slow movements within fixations: in free viewing the eyes also glide
// slowly while they stay at a place, not only right after a saccade, in any
// direction, as the human free-viewing recordings the defaults follow show
// (Andersson et al., 2017, Behav. Res. Methods 49, 616-637: a detector of
// smooth movement finds about one slow segment a second, most of them inside
// what the human coders called fixations, a median 0.45 degree over 160 ms,
// in directions unrelated to the saccade before, many of them 300 ms and
// more after it). Their causes this model assumes: the drift's speed is not
// steady (Engbert and Kliegl, 2004, Psychol. Sci. 15, 431-436: it changes
// over hundreds of ms) and the head moves a little on a chin rest, which the
// vestibulo-ocular reflex does not quite cancel (Steinman and Collewijn,
// 1980, Vision Res. 20, 415-429, find the image moving at a few degrees a
// second on the retina with the head free); the values are the recordings'.
// Each starts at a time drawn at `slow_per_second` a second of fixation,
// not during another slow movement, and glides a log-normal extent (median
// 0.4 degree, at most 1) over 80 to 240 ms in a uniformly drawn direction.
double slow_interval(EyeModel &m) {
  const double rate = m.viewer.slow_per_second;
  return rate > 0 ? exponential(m, 1000.0 / rate) : kOpen;
}

void slow_in_fixation(EyeModel &m) {
  const double extent = std::min(1.0, 0.4 * std::exp(0.4 * normal(m)));
  const double angle = 2 * kPi * uniform(m);
  const double span = 80 + 160 * uniform(m);
  m.slow_vx = extent * std::cos(angle) / span;
  m.slow_vy = extent * std::sin(angle) / span;
  m.slow_until = m.t + span;
}

void push_rest(EyeModel &m, double t1) {
  if (m.t < m.slow_until) {
    const double end = std::min(t1, m.slow_until);
    Piece p{};
    p.t0 = m.t;
    p.t1 = end;
    p.kind = PieceKind::kRest;
    p.x0 = m.x;
    p.y0 = m.y;
    p.vx = m.slow_vx;
    p.vy = m.slow_vy;
    position_in(p, end, &p.x1, &p.y1);
    p.disparity = m.disparity;
    m.pieces.push_back(p);
    m.x = p.x1;
    m.y = p.y1;
    m.t = end;
  }
  if (t1 > m.t) push_still(m, PieceKind::kRest, t1);
}

}  // namespace eyes
}  // namespace sim
