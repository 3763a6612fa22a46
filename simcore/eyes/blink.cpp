// Blinks (Bentivoglio et al., 1997: about 17 a minute at rest), their
// durations, and the pupil area seen around them: it dips as the lid lowers
// before a blink and as it rises after it.
#include <algorithm>
#include <cmath>

#include "parts.h"

namespace sim {
namespace eyes {
namespace {

constexpr double kPupil = 1200;
constexpr double kDipAfterMs = 150;  // the lid rising after a blink
constexpr double kDipDepth = 0.55;   // the pupil area seen at the blink's edges

// A slow swing of the pupil, period 4.3 s, from -1 to 1: two parabolas, as
// near a sine as the eye can tell and cheaper.
double slow_swing(double t) {
  const double g = t * (1 / 4300.0);
  const double p = g - std::floor(g);
  return p < 0.5 ? 16 * p * (0.5 - p) : -16 * (p - 0.5) * (1 - p);
}

}  // namespace

// 100-400 ms, most near 180 ms.
double blink_duration(EyeModel &m) {
  return std::min(400.0, std::max(100.0, 180.0 * std::exp(0.35 * normal(m))));
}

// From onset to onset; a gamma of shape 2: blinks are less bunched than a
// Poisson process's.
double blink_interval(EyeModel &m) {
  if (m.viewer.blinks_per_minute <= 0) return kOpen;
  const double mean = 60000.0 / m.viewer.blinks_per_minute;
  return std::max(300.0, exponential(m, mean / 2) + exponential(m, mean / 2));
}

// The first blink of a recording, as if blinking had gone on before it
// started: the time to the next blink of a steady process is a uniform share
// of an interval drawn length-biased (a gamma of shape 3). A plain interval
// would bring blinks twice as often at a recording's start.
double first_blink(EyeModel &m) {
  if (m.viewer.blinks_per_minute <= 0) return kOpen;
  const double mean = 60000.0 / m.viewer.blinks_per_minute;
  const double biased =
      exponential(m, mean / 2) + exponential(m, mean / 2) + exponential(m, mean / 2);
  return uniform(m) * biased;
}

// Pupil area at `t` in piece `at`: a slow swing, and the dip around a blink.
double pupil_at(const EyeModel &m, size_t at, double t) {
  double scale = 1;
  for (size_t i = at; i < m.pieces.size() && i < at + 4; ++i) {
    const Piece &p = m.pieces[i];
    if (p.kind == PieceKind::kBlink && p.t0 >= t && p.t0 - t < kDipBeforeMs) {
      scale = std::min(scale, 1 - (1 - kDipDepth) * (1 - (p.t0 - t) / kDipBeforeMs));
    }
  }
  for (size_t back = 0; back < 4 && back < at; ++back) {
    const Piece &p = m.pieces[at - 1 - back];
    if (p.kind == PieceKind::kBlink && t >= p.t1 && t - p.t1 < kDipAfterMs) {
      scale = std::min(scale, 1 - (1 - kDipDepth) * (1 - (t - p.t1) / kDipAfterMs));
    }
  }
  return kPupil * (1 + 0.12 * slow_swing(t)) * scale;
}

}  // namespace eyes
}  // namespace sim
