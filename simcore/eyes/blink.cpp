// Blinks (Bentivoglio et al., 1997: about 17 a minute at rest; Doughty, 2001:
// 10 to 20 in primary gaze, fewer while reading or looking at a screen, and
// people differing several-fold), their durations, and the pupil area seen
// around them: it dips as the lid lowers before a blink and as it rises
// after it.
#include <algorithm>
#include <cmath>

#include "parts.h"

namespace sim {
namespace eyes {
namespace {

constexpr double kPupil = 1200;
constexpr double kDipAfterMs = 150;  // the lid rising after a blink
constexpr double kDipDepth = 0.55;   // the pupil area seen at the blink's edges
constexpr uint64_t kRateSalt = 0xBB67AE8584CAA73Bull;

// A slow swing of the pupil, period 4.3 s, from -1 to 1: two parabolas, as
// near a sine as the eye can tell and cheaper.
double slow_swing(double t) {
  const double g = t * (1 / 4300.0);
  // floor(g) by a conversion where g is not negative (samples' times): the
  // same value, without a call.
  const double p = g - (g >= 0 ? static_cast<double>(static_cast<int64_t>(g)) : std::floor(g));
  return p < 0.5 ? 16 * p * (0.5 - p) : -16 * (p - 0.5) * (1 - p);
}

}  // namespace

// The recording's own blink rate: the set rate is the median recording's,
// times e^(loss_spread z), z drawn apart from the short losses' (Doughty,
// 2001: spontaneous blink rates differ several-fold between people in the
// same task).
void blink_setup(EyeModel &m) {
  m.blink_rate = std::min(60.0, m.viewer.blinks_per_minute *
                                    std::exp(m.viewer.loss_spread * recording_z(m, kRateSalt)));
}

// How long the tracker loses the eye in a blink: while the lid covers the
// pupil, the middle of the lid's movement. The whole blink, from the lid's
// lowering to its rising, takes 100 to 400 ms (Caffier et al., 2003); the
// pupil is hidden for a median 90 ms of it (the 1000 Hz tracker's blink-like
// losses: median 92 ms; the kept-back human recordings: about half of all
// losses over 50 ms), 40 to 400 ms, with the dip before and after it
// (kDipBeforeMs, kDipAfterMs) the lid's partial cover.
double blink_duration(EyeModel &m) {
  return std::min(400.0, std::max(40.0, 90.0 * std::exp(0.4 * normal(m))));
}

// From onset to onset; a gamma of shape 2: blinks are less bunched than a
// Poisson process's.
double blink_interval(EyeModel &m) {
  if (m.blink_rate <= 0) return kOpen;
  const double mean = 60000.0 / m.blink_rate;
  return std::max(300.0, exponential(m, mean / 2) + exponential(m, mean / 2));
}

// The first blink of a recording, as if blinking had gone on before it
// started: the time to the next blink of a steady process is a uniform share
// of an interval drawn length-biased (a gamma of shape 3). A plain interval
// would bring blinks twice as often at a recording's start.
double first_blink(EyeModel &m) {
  if (m.blink_rate <= 0) return kOpen;
  const double mean = 60000.0 / m.blink_rate;
  const double biased =
      exponential(m, mean / 2) + exponential(m, mean / 2) + exponential(m, mean / 2);
  return uniform(m) * biased;
}

// Pupil area at `t` in piece `at`: a slow swing, and the dip around a blink.
double pupil_at(const EyeModel &m, size_t at, double t) {
  double scale = 1;
  // The piece itself and the three after it, the four before it: their
  // bounds taken once, as this runs at every sample.
  const Piece *const pieces = m.pieces.data();
  const size_t end = std::min(m.pieces.size(), at + 4), first = at < 4 ? 0 : at - 4;
  for (size_t i = at; i < end; ++i) {
    const Piece &p = pieces[i];
    if (p.kind == PieceKind::kBlink && p.t0 >= t && p.t0 - t < kDipBeforeMs) {
      scale = std::min(scale, 1 - (1 - kDipDepth) * (1 - (p.t0 - t) / kDipBeforeMs));
    }
  }
  for (size_t i = at; i > first;) {
    const Piece &p = pieces[--i];
    if (p.kind == PieceKind::kBlink && t >= p.t1 && t - p.t1 < kDipAfterMs) {
      scale = std::min(scale, 1 - (1 - kDipDepth) * (1 - (t - p.t1) / kDipAfterMs));
    }
  }
  return kPupil * (1 + 0.12 * slow_swing(t)) * scale;
}

}  // namespace eyes
}  // namespace sim
