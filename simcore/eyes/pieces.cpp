// The eyes' path as pieces: rests and blinks hold a point, moves go from one
// point to another along a saccade's profile, settling oscillates about one.
#include <algorithm>

#include "parts.h"
#include "saccade.h"

namespace sim {
namespace eyes {

void position_in(const Piece &p, double t, double *x, double *y) {
  if (p.kind == PieceKind::kMove) {
    const double f = saccade_profile((t - p.t0) / p.span);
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

void velocity_in(const Piece &p, double t, double *vx, double *vy) {
  if (p.kind == PieceKind::kMove) {
    const double rate = profile_speed((t - p.t0) / p.span) / p.span;
    *vx = (p.x1 - p.x0) * rate;
    *vy = (p.y1 - p.y0) * rate;
  } else if (p.kind == PieceKind::kSettle) {
    const double r = pso_rate(t - p.t0), span = p.t1 - p.t0;
    *vx = (span > 0 ? (p.x1 - p.x0) / span : 0) + p.vx * r;
    *vy = (span > 0 ? (p.y1 - p.y0) / span : 0) + p.vy * r;
  } else if (p.kind == PieceKind::kBlink) {
    *vx = *vy = 0;
  } else {
    *vx = p.vx;
    *vy = p.vy;
  }
}

void motion_in(const Piece &p, double t, double *x, double *y, double *vx, double *vy) {
  if (p.kind == PieceKind::kMove) {
    double f, speed;
    profile_and_speed((t - p.t0) / p.span, &f, &speed);
    const double rate = speed / p.span;
    *x = p.x0 + (p.x1 - p.x0) * f;
    *y = p.y0 + (p.y1 - p.y0) * f;
    *vx = (p.x1 - p.x0) * rate;
    *vy = (p.y1 - p.y0) * rate;
  } else if (p.kind == PieceKind::kSettle) {
    double f, r;
    pso_offset_and_rate(t - p.t0, &f, &r);
    const double span = p.t1 - p.t0, u = (t - p.t0) / span;
    *x = p.x0 + (p.x1 - p.x0) * u + p.vx * f;
    *y = p.y0 + (p.y1 - p.y0) * u + p.vy * f;
    *vx = (span > 0 ? (p.x1 - p.x0) / span : 0) + p.vx * r;
    *vy = (span > 0 ? (p.y1 - p.y0) / span : 0) + p.vy * r;
  } else {
    position_in(p, t, x, y);
    velocity_in(p, t, vx, vy);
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

bool cut_at(EyeModel &m, double t) {
  // What starts after `t` goes (none of it can have been told: events are
  // told up to times asked for, and `t` is no earlier than those).
  bool stops_saccade = false;
  auto is_saccade = [](const Piece &p) { return p.kind == PieceKind::kMove && !p.micro; };
  while (m.pieces.size() > 1 && m.pieces.back().t0 >= t && m.pieces.back().t1 > t) {
    stops_saccade = stops_saccade || is_saccade(m.pieces.back());
    m.pieces.pop_back();
  }
  Piece &p = m.pieces.back();
  if (p.t1 == kOpen) {
    close_open(m, t);
    return stops_saccade;
  }
  stops_saccade = stops_saccade || (is_saccade(p) && p.t1 > t);
  if (p.t1 > t) {
    // A move keeps its course up to `t` (its span stays); settling keeps
    // its centre's path, which is straight.
    if (p.kind == PieceKind::kSettle) {
      const double u = (t - p.t0) / (p.t1 - p.t0);
      p.x1 = p.x0 + (p.x1 - p.x0) * u;
      p.y1 = p.y0 + (p.y1 - p.y0) * u;
    }
    p.t1 = t;
  }
  position_in(p, p.t1, &m.x, &m.y);
  m.t = p.t1;
  return stops_saccade;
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
