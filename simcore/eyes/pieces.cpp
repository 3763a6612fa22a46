// The eyes' path as pieces: rests and blinks hold a point, moves go from one
// point to another along a saccade's profile, settling oscillates about one.
#include <algorithm>

#include "parts.h"
#include "saccade.h"

namespace sim {
namespace eyes {

void position_in(const Piece &p, double t, double *x, double *y) {
  if (p.kind == PieceKind::kMove) {
    const double f = saccade_profile((t - p.t0) / (p.t1 - p.t0));
    *x = p.x0 + (p.x1 - p.x0) * f;
    *y = p.y0 + (p.y1 - p.y0) * f;
  } else if (p.kind == PieceKind::kSettle) {
    // Oscillating about a point that moves from (x0, y0) to (x1, y1): the
    // eyes' pursuit, when they pursue.
    const double f = pso_offset(t - p.t0), u = (t - p.t0) / (p.t1 - p.t0);
    *x = p.x0 + (p.x1 - p.x0) * u + p.vx * f;
    *y = p.y0 + (p.y1 - p.y0) * u + p.vy * f;
  } else {
    *x = p.x0 + p.vx * (t - p.t0);
    *y = p.y0 + p.vy * (t - p.t0);
  }
}

void push_still(EyeModel &m, PieceKind kind, double t1) {
  Piece p{};
  p.t0 = m.t;
  p.t1 = t1;
  p.kind = kind;
  p.x0 = p.x1 = m.x;
  p.y0 = p.y1 = m.y;
  p.disparity = m.disparity;
  m.pieces.push_back(p);
  if (t1 != kOpen) {
    position_in(p, t1, &m.x, &m.y);
    m.t = t1;
  }
}

void close_open(EyeModel &m, double t) {
  Piece &p = m.pieces.back();
  p.t1 = std::max(t, p.t0);
  position_in(p, p.t1, &m.x, &m.y);
  p.x1 = m.x;
  p.y1 = m.y;
  m.t = p.t1;
}

}  // namespace eyes
}  // namespace sim
