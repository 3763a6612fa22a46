// The eye model's generation and evaluation.
#include "eye_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sim {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kOpen = std::numeric_limits<double>::infinity();
constexpr double kMicroRefractoryMs = 150;
constexpr double kMicrosPerSecond = 1.5;
// Tremor-level noise on each eye and axis, as a tracker measures it (RMS).
constexpr double kNoiseDeg = 0.01;
constexpr double kPupil = 1200;
constexpr double kDipBeforeMs = 60;  // the lid lowering before a blink
constexpr double kDipAfterMs = 150;  // and rising after it
constexpr double kDipDepth = 0.55;   // the pupil area seen at the blink's edges

uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

double unit_of(uint64_t key) {
  return static_cast<double>(mix(key) >> 11) * (1.0 / 9007199254740992.0);
}

double uniform(EyeModel &m) {
  m.rng += 0x9E3779B97F4A7C15ull;
  return unit_of(m.rng);
}

double normal(EyeModel &m) {
  const double u = std::max(uniform(m), 1e-12), v = uniform(m);
  return std::sqrt(-2 * std::log(u)) * std::cos(2 * kPi * v);
}

double exponential(EyeModel &m, double mean) {
  return -mean * std::log(std::max(1.0 - uniform(m), 1e-12));
}

// Fixation durations: an ex-Gaussian, right-skewed, with the set mean, kept
// within 0.4 to 4 times the mean (100-1000 ms at 250).
double fixation_duration(EyeModel &m) {
  const double mean = m.viewer.fixation_ms;
  double d = mean;
  for (int attempt = 0; attempt < 32; ++attempt) {
    d = 0.72 * mean + 0.16 * mean * normal(m) + exponential(m, 0.28 * mean);
    if (d >= 0.4 * mean && d <= 4 * mean) return d;
  }
  return std::min(4 * mean, std::max(0.4 * mean, d));
}

// Blinks last 100-400 ms, most near 180 ms.
double blink_duration(EyeModel &m) {
  return std::min(400.0, std::max(100.0, 180.0 * std::exp(0.35 * normal(m))));
}

double blink_interval(EyeModel &m) {
  if (m.viewer.blinks_per_minute <= 0) return kOpen;
  const double mean = 60000.0 / m.viewer.blinks_per_minute;
  // A gamma of shape 2: blinks are less bunched than a Poisson process's.
  return std::max(300.0, exponential(m, mean / 2) + exponential(m, mean / 2));
}

double micro_interval(EyeModel &m) {
  return kMicroRefractoryMs + exponential(m, 1000.0 / kMicrosPerSecond - kMicroRefractoryMs);
}

// Human saccadic latency to a target that moved.
double latency(EyeModel &m) {
  return std::min(250.0, std::max(150.0, 200.0 + 25.0 * normal(m)));
}

// Skew of the velocity profile: symmetric for small saccades, the peak at a
// third of the duration from 25 degrees on.
double skew_for(double amplitude) {
  return std::min(1.0, amplitude / 25.0);
}

// Position along a saccade, 0..1, at `u` of its duration: a mix of the beta(2,2)
// and beta(2,3) distribution functions.
double profile(double u, double skew) {
  if (u <= 0) return 0;
  if (u >= 1) return 1;
  const double u2 = u * u, u3 = u2 * u;
  const double symmetric = 3 * u2 - 2 * u3;
  const double skewed = 6 * u2 - 8 * u3 + 3 * u3 * u;
  return (1 - skew) * symmetric + skew * skewed;
}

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

Piece &open_piece(EyeModel &m) {
  return m.pieces.back();
}

void position_in(const Piece &p, double t, double *x, double *y) {
  if (p.kind == PieceKind::kMove) {
    const double f = profile((t - p.t0) / (p.t1 - p.t0), p.skew);
    *x = p.x0 + (p.x1 - p.x0) * f;
    *y = p.y0 + (p.y1 - p.y0) * f;
  } else {
    *x = p.x0 + p.vx * (t - p.t0);
    *y = p.y0 + p.vy * (t - p.t0);
  }
}

void new_drift(EyeModel &m, double *vx, double *vy) {
  const double speed = (0.05 + 0.15 * uniform(m)) / 1000.0;  // degrees per ms
  const double angle = 2 * kPi * uniform(m);
  *vx = speed * std::cos(angle);
  *vy = speed * std::sin(angle);
}

// Appends a rest or blink from the generation point, to `t1` (open: infinite).
void push_still(EyeModel &m, PieceKind kind, double t1) {
  Piece p{};
  p.t0 = m.t;
  p.t1 = t1;
  p.kind = kind;
  p.x0 = p.x1 = m.x;
  p.y0 = p.y1 = m.y;
  if (kind == PieceKind::kRest) new_drift(m, &p.vx, &p.vy);
  p.disparity = m.disparity;
  m.pieces.push_back(p);
  if (t1 != kOpen) {
    position_in(p, t1, &m.x, &m.y);
    m.t = t1;
  }
}

// Ends the open piece at `t` (pointer viewer).
void close_open(EyeModel &m, double t) {
  Piece &p = open_piece(m);
  p.t1 = std::max(t, p.t0);
  position_in(p, p.t1, &m.x, &m.y);
  p.x1 = m.x;
  p.y1 = m.y;
  m.t = p.t1;
}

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
  p.skew = skew_for(amplitude);
  p.disparity = m.disparity;
  m.pieces.push_back(p);
  if (m.move_log != nullptr) m.move_log->push_back({p.t0, duration, amplitude, micro});
  m.t = p.t1;
  m.x = to_x;
  m.y = to_y;
  if (!micro) m.disparity = 0.1 + 0.04 * normal(m);  // fixation disparity, a few arcmin
}

// A microsaccade of 0.25 to 0.9 degrees: back to the fixation target when
// drift has carried the eyes off it, else a small step away from it.
void push_micro(EyeModel &m) {
  const double off = std::hypot(m.target_x - m.x, m.target_y - m.y);
  double amplitude, angle;
  if (off > 0.25) {
    amplitude = std::min(0.9, off + 0.05 * normal(m));
    angle = std::atan2(m.target_y - m.y, m.target_x - m.x) + 0.15 * normal(m);
  } else {
    amplitude = 0.25 + 0.25 * uniform(m);
    angle = 2 * kPi * uniform(m);
  }
  amplitude = std::max(0.25, amplitude);
  push_move(m, m.x + amplitude * std::cos(angle), m.y + amplitude * std::sin(angle), true);
}

// The generated viewer's next target: amplitudes mostly of a few degrees with
// a long tail, anywhere on the screen but its outer 5 percent.
void next_target(EyeModel &m, double *tx, double *ty) {
  const double lo_x = 0.05 * m.w_deg, hi_x = 0.95 * m.w_deg;
  const double lo_y = 0.05 * m.h_deg, hi_y = 0.95 * m.h_deg;
  for (int attempt = 0; attempt < 12; ++attempt) {
    const double a = 1.5 + exponential(m, 2.5) + exponential(m, 2.5);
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

void generate_until(EyeModel &m, double until) {
  while (m.t < until) {
    const double e = std::min({m.fixation_end, m.next_micro, m.next_blink});
    if (e > m.t) push_still(m, PieceKind::kRest, e);
    if (e == m.next_blink) {
      const double start = m.t;
      if (m.blink_log != nullptr) m.blink_log->push_back(start);
      push_still(m, PieceKind::kBlink, m.t + blink_duration(m));
      // Intervals count from blink onset to blink onset.
      m.next_blink = std::max(start + blink_interval(m), m.t + 100);
      m.fixation_end = std::max(m.fixation_end, m.t + 60);
      m.next_micro = std::max(m.next_micro, m.t + kMicroRefractoryMs);
    } else if (e == m.next_micro) {
      if (m.fixation_end - m.t > 60) push_micro(m);
      m.next_micro = m.t + micro_interval(m);
    } else {
      double tx, ty;
      next_target(m, &tx, &ty);
      m.target_x = tx;
      m.target_y = ty;
      push_move(m, tx, ty, false);
      m.fixation_end = m.t + fixation_duration(m);
      m.next_micro = m.t + micro_interval(m);
      // A blink due during the saccade waits for its end.
      m.next_blink = std::max(m.next_blink, m.t);
    }
  }
}

double pointer_distance(const EyeModel &m, const PointerObservation &o) {
  return std::hypot(o.x_deg - m.target_x, o.y_deg - m.target_y);
}

void open_rest(EyeModel &m) {
  push_still(m, PieceKind::kRest, kOpen);
  m.rest_since = m.t;
  m.next_micro = m.t + micro_interval(m);
}

// The pointer viewer, taken to `until`: observations, microsaccades and
// saccade onsets in the order of their times.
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
        open_rest(m);
      }
    } else {
      close_open(m, e);
      push_micro(m);
      open_rest(m);
    }
  }
}

// Pupil area at `t`: a slow swing, and the dip as the lid lowers before a
// blink and rises after it.
double pupil_scale(const EyeModel &m, size_t at, double t) {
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
  return scale;
}

// Two measurement noise values with a standard deviation of 1 from one hash:
// each the sum of two uniform values, 16-bit quarters of the hash.
void noise_pair(uint64_t key, double *a, double *b) {
  const uint64_t h = mix(key);
  const double q0 = static_cast<double>(h & 0xFFFF), q1 = static_cast<double>((h >> 16) & 0xFFFF);
  const double q2 = static_cast<double>((h >> 32) & 0xFFFF), q3 = static_cast<double>(h >> 48);
  *a = ((q0 + q1) / 65536.0 - 1.0) * 2.4494897;
  *b = ((q2 + q3) / 65536.0 - 1.0) * 2.4494897;
}

}  // namespace

double main_sequence_duration_ms(double amplitude_deg) {
  return 2.2 * amplitude_deg + 21.0;
}

double main_sequence_peak_deg_s(double amplitude_deg) {
  return profile_peak(skew_for(amplitude_deg)) * amplitude_deg /
         main_sequence_duration_ms(amplitude_deg) * 1000.0;
}

void eye_reset(EyeModel &m, const Viewer &v, int32_t screen_w, int32_t screen_h, uint64_t stream,
               const PointerObservation &start) {
  std::vector<MoveLog> *move_log = m.move_log;
  std::vector<double> *blink_log = m.blink_log;
  m = EyeModel{};
  m.move_log = move_log;
  m.blink_log = blink_log;
  m.viewer = v;
  pixels_per_degree(v, screen_w, screen_h, m.ppd);
  m.w_deg = screen_w / m.ppd[0];
  m.h_deg = screen_h / m.ppd[1];
  m.rng = mix(v.seed * 0x100000001B3ull + stream);
  m.noise_key = mix(m.rng ^ 0xA5A5A5A5ull);
  m.disparity = 0.1;
  if (v.pointer) {
    m.x = m.target_x = start.x_deg;
    m.y = m.target_y = start.y_deg;
    m.last_pointer = start;
    m.blinking = false;
    open_rest(m);
    if (start.button) eye_observe(m, start);
  } else {
    m.x = m.target_x = m.w_deg * (0.3 + 0.4 * uniform(m));
    m.y = m.target_y = m.h_deg * (0.3 + 0.4 * uniform(m));
    m.fixation_end = fixation_duration(m);
    m.next_micro = micro_interval(m);
    m.next_blink = blink_interval(m) * uniform(m);  // the first one anywhere in an interval
  }
}

void eye_observe(EyeModel &m, const PointerObservation &observed) {
  if (!m.viewer.pointer) return;
  // What a sample already showed stays as shown: an observation that comes
  // in late counts from the latest time asked for.
  PointerObservation o = observed;
  o.t_ms = std::max(o.t_ms, m.asked_until);
  if (!m.observations.empty() && o.t_ms < m.observations.back().t_ms) return;
  // A long unread stretch keeps only its last few seconds.
  if (m.observations.size() >= 8192) m.observations.pop_front();
  m.observations.push_back(o);
}

EyeSample eye_at(EyeModel &m, double t_ms, int64_t index) {
  m.asked_until = std::max(m.asked_until, t_ms);
  if (m.viewer.pointer) {
    follow_until(m, t_ms);
  } else {
    // Ahead of the sample, so that the pupil sees a blink coming.
    generate_until(m, t_ms + kDipBeforeMs + 1);
  }
  EyeSample s{};
  if (m.pieces.empty()) return s;
  // The piece that holds `t_ms`, searched from the newest: samples are asked
  // for near the end of what was generated.
  size_t at = m.pieces.size() - 1;
  while (at > 0 && m.pieces[at].t0 > t_ms) --at;
  const Piece &p = m.pieces[at];
  const double t = std::max(t_ms, p.t0);
  double x, y;
  position_in(p, std::min(t, p.t1), &x, &y);
  s.blink = p.kind == PieceKind::kBlink;
  const double pupil = kPupil * (1 + 0.12 * std::sin(2 * kPi * t / 4300.0)) * pupil_scale(m, at, t);
  const uint64_t key = m.noise_key + static_cast<uint64_t>(index) * 4;
  for (int eye = 0; eye < 2; ++eye) {
    const double half = (eye ? 0.5 : -0.5) * p.disparity;
    double nx, ny;
    noise_pair(key + eye, &nx, &ny);
    s.x[eye] = x + half + kNoiseDeg * nx;
    s.y[eye] = y + kNoiseDeg * ny;
  }
  double pl, pr;
  noise_pair(key + 2, &pl, &pr);
  s.pupil[0] = pupil + 1.5 * pl;
  s.pupil[1] = pupil * 1.02 + 1.5 * pr;
  return s;
}

void eye_forget_before(EyeModel &m, double t_ms) {
  // A few pieces more stay, for the pupil's look back at a blink.
  if (m.pieces.size() < 80) return;
  size_t done = 0;
  while (done + 8 < m.pieces.size() && m.pieces[done + 4].t1 < t_ms) ++done;
  // In batches: a vector is cheaper to read than a deque, and erasing its
  // front now and then costs little.
  if (done >= 64)
    m.pieces.erase(m.pieces.begin(), m.pieces.begin() + static_cast<std::ptrdiff_t>(done));
}

}  // namespace sim
