// Saccades on the main sequence: duration grows linearly with amplitude
// (Carpenter, 1988: 2.2 ms a degree plus 21 ms) and the velocity profile is
// symmetric for small saccades and skewed for large ones, its peak at a third
// of the duration from 25 degrees on (Van Opstal and Van Gisbergen, 1987), so
// that peak velocity saturates (Bahill et al., 1975).
#include "saccade.h"

#include <algorithm>
#include <cmath>

#include "parts.h"

namespace sim {
namespace eyes {

double saccade_skew(double amplitude) {
  return std::min(1.0, amplitude / 25.0);
}

// A mix of the beta(2,2) and beta(2,3) distribution functions.
double saccade_profile(double u, double skew) {
  if (u <= 0) return 0;
  if (u >= 1) return 1;
  const double u2 = u * u, u3 = u2 * u;
  const double symmetric = 3 * u2 - 2 * u3;
  const double skewed = 6 * u2 - 8 * u3 + 3 * u3 * u;
  return (1 - skew) * symmetric + skew * skewed;
}

namespace {

// The highest velocity of the profile, in units of amplitude per duration.
double profile_peak(double skew) {
  double peak = 0;
  for (int i = 1; i < 400; ++i) {
    const double u = i / 400.0;
    const double v = (1 - skew) * 6 * u * (1 - u) + skew * 12 * u * (1 - u) * (1 - u);
    peak = std::max(peak, v);
  }
  return peak;
}

}  // namespace

void push_move(EyeModel &m, double to_x, double to_y, bool micro) {
  const double amplitude = std::hypot(to_x - m.x, to_y - m.y);
  // Each saccade's duration varies a little around the main sequence.
  const double duration = main_sequence_duration_ms(amplitude) * (0.92 + 0.16 * uniform(m));
  Piece p{};
  p.t0 = m.t;
  p.t1 = m.t + duration;
  p.kind = PieceKind::kMove;
  p.x0 = m.x;
  p.y0 = m.y;
  p.x1 = to_x;
  p.y1 = to_y;
  p.skew = saccade_skew(amplitude);
  p.disparity = m.disparity;
  m.pieces.push_back(p);
  if (m.move_log != nullptr) m.move_log->push_back({p.t0, duration, amplitude, micro});
  m.t = p.t1;
  m.x = to_x;
  m.y = to_y;
  if (!micro) m.disparity = 0.1 + 0.04 * normal(m);  // fixation disparity, a few arcmin
}

}  // namespace eyes

double main_sequence_duration_ms(double amplitude_deg) {
  return 2.2 * amplitude_deg + 21.0;
}

double main_sequence_peak_deg_s(double amplitude_deg) {
  return eyes::profile_peak(eyes::saccade_skew(amplitude_deg)) * amplitude_deg /
         main_sequence_duration_ms(amplitude_deg) * 1000.0;
}

}  // namespace sim
