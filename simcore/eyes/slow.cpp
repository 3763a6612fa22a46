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
