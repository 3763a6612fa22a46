// What the tracker adds to each measurement, and the eyes' own fixational
// drift and tremor, all as pure functions of time (and of the sample's index),
// so that a sample costs a few hashes, holds no state and is the same
// whichever order samples are asked in.
//
// The tracker's measurement noise has two parts. A white part: each sample
// draws its own value on each channel, hashed from the sample's index, so its
// spectrum is flat up to the tracker's Nyquist frequency at any rate (a video
// tracker's frame-to-frame jitter of the pupil's and the reflection's
// position: Holmqvist, Nystrom and Mulvey, 2012, Proc. ETRA, 45-52; Wang et
// al., 2017, Behav. Res. Methods 49, 947-959, find it near white in artificial
// eyes). And a coloured part, octaves of value noise (hashed values on a grid
// of times, interpolated between grid points) of 2 to 32 ms: an octave of
// grid spacing L carries the power of frequencies below about 1 / 2L;
// weighting octave L by L^(a/2) gives a spectrum near 1/f^a, as trackers
// that filter online show. `noise_white` is the white part's share of the
// noise's mean square step. The level is the set precision (sample-to-sample
// RMS of x, and of y alike, per eye: `noise_deg` may set the two apart; the
// steps' two-dimensional RMS is the square root of 2 times it), at any rate
// for the white part, at 500 Hz for the coloured one. Trackers and people
// differ in precision from recording to recording: each recording draws its
// own, the set one times e^(noise_spread z), z normal and kept within 3 (the
// median recording has the set precision; spread 0 gives it exactly), and its
// own colour, noise_color + noise_color_spread z.
//
// The eyes' drift: octaves of 64 to 512 ms shared by both eyes, a random walk
// over tens of ms that turns back over hundreds (persistent, then
// anti-persistent: Engbert and Kliegl, 2004, Psychol. Sci. 15, 431-436) at
// about the speed drift is measured at (Ko, Snodderly and Poletti, 2016,
// Vision Res. 122, 93-104; a linear fit inside a fixation gives about 1 degree
// a second), and, when `drift_walk` sets its diffusion coefficient, a walk
// below 64 ms: octaves of 2 to 32 ms of linearly interpolated values, the
// variance of octave L in proportion to L, so that the increments' variance
// grows about in proportion to the lag, as a random walk's (Engbert and
// Kliegl, 2004, model drift as one; Aytekin, Victor and Rucci, 2014, J.
// Neurosci. 34, 12701-12715, measure it with the head free). The eyes'
// tremor, of RMS `tremor_deg` per axis: an aperiodic wave of about 90 Hz (an
// octave of 5.5 ms), each eye its own, of about a foveal cone's width, 0.5
// arcmin peak to peak (Martinez-Conde, Macknik and Hubel, 2004, Nat. Rev.
// Neurosci. 5, 229-240): 0.0025 degree RMS by default.
//
// A sample takes the noise's two fastest octaves, its white part, the walk's
// two fastest octaves and the tremor as they are, and the slower octaves with
// the drift from one cubic per channel over its 8-ms cell (each octave is a
// cubic there), computed once a cell: the same values to a rounding error, at
// a fraction of the cost.
#include <algorithm>
#include <cmath>

#include "parts.h"

namespace sim {
namespace eyes {
namespace {

constexpr int kNoiseOctaves = 5;    // 2, 4, 8, 16, 32 ms
constexpr int kDriftOctaves = 4;    // 64, 128, 256, 512 ms
constexpr double kDriftDeg = 0.15;  // the drift's standard deviation per axis
constexpr double kPupilNoise = 1.5;
// The error that grows with the eyes' speed: white, each sample its own, of
// standard deviation k sqrt(v - 10) along the movement at v degrees a second
// over 10, and about half that across it. The human recordings the defaults
// follow (Andersson et al., 2017, Behav. Res. Methods 49, 616-637) show it:
// in free viewing the samples' scatter about a 14-ms quadratic smoothing,
// 0.011 degree in fixations, is 0.08 degree along the movement at 50 to 100
// degrees a second, 0.15 at 200 to 300 and 0.22 at 450 to 700 (across it
// about half of that), so that the sample-to-sample velocity during a
// saccade jumps by a hundred degrees a second and more from one sample to
// the next; following the moving dot at 5 to 20 degrees a second, it
// scatters as in fixations. (A cause this file assumes: the pupil's and the
// corneal reflection's images smear and deform while the eye turns fast
// during the camera's exposure; the values are the recordings'.)
constexpr double kSpeedFromDegS = 10;
constexpr double kSpeedAlong = 0.0107;
constexpr double kSpeedAcross = 0.0055;
// The walk below 64 ms: octaves of 2, 4, 8, 16, 32 ms. Octave L has values
// of variance c L; linearly interpolated it adds about 2 c L (tau / L)^2 to
// the variance of the increments over a lag tau below its spacing and 2 c L
// above it, so the octaves add about 2 c (2 to 3) tau: c = D / 2 gives a
// diffusion coefficient near D.
constexpr int kWalkOctaves = 5;
// Tremor (Martinez-Conde et al., 2004): about 90 Hz, so a grid of 5.5 ms
// (value noise puts most of its power below 1 / 2L); its RMS per axis is
// `tremor_deg` (0.0025 for 0.5 arcmin peak to peak).
constexpr double kTremorPerMs = 1.0 / 5.5;
// The RMS of smooth interpolation between values of variance 1: the root of
// the integral of (1 - e)^2 + e^2 over the cell, e = ease(u).
constexpr double kEasedRms = 0.86189;
// The octaves' places in the model's cache.
constexpr int kWalkSlot = 9;     // after the noise's five and the drift's four
constexpr int kTremorSlot = 14;  // after the walk's five
// The drift's octave weights, for a walk: the amplitude doubles with the
// spacing.
constexpr double kDriftWeight[kDriftOctaves] = {0.1348, 0.2697, 0.5394, 0.7866};

// A value uniform in -sqrt(3)..sqrt(3) (variance 1) from the low 16 bits of
// `h` (through a signed 32-bit value: one instruction to convert).
inline double unit_value(uint64_t h) {
  constexpr double kScale = 1.7320508 / 32767.5;
  return static_cast<double>(static_cast<int32_t>(h & 0xFFFF)) * kScale - 1.7320508;
}

// Four such values from one hash. The hot paths below write their loops of
// four out: at -O2 the compiler keeps them as loops, which costs a sample a
// good share of its instructions.
void quad(uint64_t key, double out[4]) {
  const uint64_t h = mix(key);
  out[0] = unit_value(h);
  out[1] = unit_value(h >> 16);
  out[2] = unit_value(h >> 32);
  out[3] = unit_value(h >> 48);
}

// Smooth interpolation between grid points (no corner in the path).
double ease(double u) {
  return u * u * (3 - 2 * u);
}

// Octave `k` (grid spacing 2^k ms from `base_ms`) at `t_ms`: four values.
void octave(uint64_t key, double t_ms, double spacing_ms, double out[4]) {
  const double g = t_ms / spacing_ms;
  const double cell = std::floor(g);
  const double u = ease(g - cell);
  const uint64_t c = key + static_cast<uint64_t>(static_cast<int64_t>(cell)) * 0x9E3779B1ull;
  double a[4], b[4];
  quad(c, a);
  quad(c + 0x9E3779B1ull, b);
  for (int i = 0; i < 4; ++i) out[i] = a[i] + (b[i] - a[i]) * u;
}

// The grid cell that holds `g` (a time in grid spacings).
inline int64_t cell_of(double g) {
  return g >= 0 ? static_cast<int64_t>(g) : static_cast<int64_t>(std::floor(g));
}

// The model's cache of an octave's grid cell `n`: the values at its ends,
// hashed once a cell (and once, not twice, when time moves on to the next
// cell), the same as `octave` hashes.
inline const OctaveCell &octave_cell(EyeModel &m, int slot, uint64_t key, int64_t n) {
  OctaveCell &c = m.octaves[slot];
  if (c.valid && c.cell == n) return c;
  const uint64_t h = key + static_cast<uint64_t>(n) * 0x9E3779B1ull;
  double a[4], b[4];
  if (c.valid && n == c.cell + 1) {
    a[0] = c.b[0];
    a[1] = c.b[1];
    a[2] = c.b[2];
    a[3] = c.b[3];
  } else {
    quad(h, a);
  }
  quad(h + 0x9E3779B1ull, b);
  c.a[0] = a[0];
  c.a[1] = a[1];
  c.a[2] = a[2];
  c.a[3] = a[3];
  c.b[0] = b[0];
  c.b[1] = b[1];
  c.b[2] = b[2];
  c.b[3] = b[3];
  c.d[0] = b[0] - a[0];
  c.d[1] = b[1] - a[1];
  c.d[2] = b[2] - a[2];
  c.d[3] = b[3] - a[3];
  c.cell = n;
  c.valid = true;
  return c;
}

// `octave` through that cache, `Channels` of its four values.
template <int Channels>
inline void cached_octave(EyeModel &m, int slot, uint64_t key, double t_ms, double per_ms,
                          double out[]) {
  const double g = t_ms * per_ms;
  const int64_t n = cell_of(g);
  const double u = ease(g - static_cast<double>(n));
  const OctaveCell &c = octave_cell(m, slot, key, n);
  out[0] = c.a[0] + c.d[0] * u;
  out[1] = c.a[1] + c.d[1] * u;
  if (Channels == 4) {
    out[2] = c.a[2] + c.d[2] * u;
    out[3] = c.a[3] + c.d[3] * u;
  }
}

// The tremor on the four channels (tremor_at), inline for the samples.
inline void tremor_of(EyeModel &m, double t_ms, double out[4]) {
  double o[4];
  cached_octave<4>(m, kTremorSlot, m.noise_key ^ 0x3C6EF372FE94F82Aull, t_ms, kTremorPerMs, o);
  const double scale = m.viewer.tremor_deg / kEasedRms;
  out[0] = o[0] * scale;
  out[1] = o[1] * scale;
  out[2] = o[2] * scale;
  out[3] = o[3] * scale;
}

// Each octave's key, and its grid cells per ms: the noise's octave k is
// 2^(k+1) ms apart, the drift's 2^(k+6).
uint64_t noise_octave_key(const EyeModel &m, int k) {
  return m.noise_key + static_cast<uint64_t>(k) * 0x5851F42D4C957F2Dull;
}
double noise_octave_per_ms(int k) {
  return 0.5 / (1 << k);
}
uint64_t drift_octave_key(const EyeModel &m, int k) {
  return m.noise_key ^ (0xD1B54A32D192ED03ull + static_cast<uint64_t>(k));
}
double drift_octave_per_ms(int k) {
  return (1.0 / 64) / (1 << k);
}
uint64_t walk_octave_key(const EyeModel &m, int k) {
  return m.noise_key ^ (0x94D049BB133111EBull + static_cast<uint64_t>(k));
}
double walk_octave_per_ms(int k) {
  return 0.5 / (1 << k);
}

// An octave through the cache with linear interpolation (the walk keeps its
// corners), x and y.
inline void cached_linear(EyeModel &m, int slot, uint64_t key, double t_ms, double per_ms,
                          double out[2]) {
  const double g = t_ms * per_ms;
  const int64_t n = cell_of(g);
  const double u = g - static_cast<double>(n);
  const OctaveCell &c = octave_cell(m, slot, key, n);
  out[0] = c.a[0] + c.d[0] * u;
  out[1] = c.a[1] + c.d[1] * u;
}

// The white part on the four channels at sample `index`, before scaling:
// two hashed values a channel summed, of variance 1 (a triangular law, near
// a normal one in the middle, bounded in the tails).
inline void white_noise(const EyeModel &m, int64_t index, double out[4]) {
  const uint64_t key = m.noise_key ^ 0x6C8E9CF570932BD5ull;
  const uint64_t h1 = mix(key + static_cast<uint64_t>(index) * 2);
  const uint64_t h2 = mix(key + static_cast<uint64_t>(index) * 2 + 1);
  constexpr double kHalf = 0.70710678118654752;
  for (int k = 0; k < 4; ++k) {
    out[k] = (unit_value(h1 >> (16 * k)) + unit_value(h2 >> (16 * k))) * kHalf;
  }
}

// The mean square step between samples 2 ms apart of one octave of unit
// weight: the same for every key, measured once on a fixed key over
// 40 seconds.
const double *octave_steps() {
  static const struct Steps {
    double v[kNoiseOctaves];
    Steps() {
      for (int k = 0; k < kNoiseOctaves; ++k) {
        double sum = 0, previous[4] = {};
        const int n = 20000;
        for (int i = 0; i <= n; ++i) {
          double o[4];
          octave(0x853C49E6748FEA9Bull + static_cast<uint64_t>(k), i * 2.0, 2.0 * (1 << k), o);
          for (int c = 0; c < 4; ++c) {
            if (i > 0) sum += (o[c] - previous[c]) * (o[c] - previous[c]);
            previous[c] = o[c];
          }
        }
        v[k] = sum / (4.0 * n);
      }
    }
  } steps;
  return steps.v;
}

}  // namespace

void noise_setup(EyeModel &m) {
  // Octave weights for 1/f^a, then scaled to the set sample-to-sample RMS
  // at 500 Hz: the octaves are independent, so their mean square steps add.
  // The recording's own colour and precision are drawn around the set ones.
  const double a = std::min(
      2.0, std::max(0.0, m.viewer.noise_color +
                             m.viewer.noise_color_spread * recording_z(m, 0xBB67AE8584CAA73Bull)));
  const double *steps = octave_steps();
  double total = 0;
  for (int k = 0; k < kNoiseOctaves; ++k) {
    m.noise_weight[k] = std::pow(2.0 * (1 << k), a / 2);
    total += m.noise_weight[k] * m.noise_weight[k] * steps[k];
  }
  // The white part's mean square step is twice its variance at any rate.
  const double rms = std::sqrt(total);
  const double factor = std::exp(m.viewer.noise_spread * recording_z(m, 0x6A09E667F3BCC909ull));
  const double white = m.viewer.noise_white;
  for (int eye = 0; eye < 2; ++eye) {
    const double level = m.viewer.noise_deg[eye] * factor;
    m.noise_scale[eye] = rms > 0 ? level * std::sqrt(1 - white) / rms : 0;
    m.white_scale[eye] = level * std::sqrt(white / 2);
  }
  // Poorer images of the eye are poorer at speed too: the recording's own
  // precision scales both.
  m.speed_scale = m.viewer.noise_speed * factor;
  // The walk's octave k has values of variance c 2^(k+1) ms, c = D / 2 (D
  // in degrees^2 a ms).
  for (int k = 0; k < kWalkOctaves; ++k) {
    m.walk_sd[k] = std::sqrt(m.viewer.drift_walk / 1000 / 2 * 2.0 * (1 << k));
  }
}

void measurement_noise(EyeModel &m, double t_ms, int64_t index, double out[4]) {
  // Summed in locals: `out` could alias the model, which would keep every
  // partial sum in memory.
  double sum[4] = {}, white[4];
  white_noise(m, index, white);
  for (int k = 0; k < kNoiseOctaves; ++k) {
    double o[4];
    cached_octave<4>(m, k, noise_octave_key(m, k), t_ms, noise_octave_per_ms(k), o);
    const double w = m.noise_weight[k];
    for (int i = 0; i < 4; ++i) sum[i] += w * o[i];
  }
  for (int i = 0; i < 4; ++i) {
    out[i] = sum[i] * m.noise_scale[i / 2] + white[i] * m.white_scale[i / 2];
  }
}

void drift_at(EyeModel &m, double t_ms, double *x, double *y) {
  double sx = 0, sy = 0;
  for (int k = 0; k < kDriftOctaves; ++k) {
    double o[2];
    cached_octave<2>(m, kNoiseOctaves + k, drift_octave_key(m, k), t_ms, drift_octave_per_ms(k), o);
    sx += kDriftWeight[k] * o[0];
    sy += kDriftWeight[k] * o[1];
  }
  sx *= kDriftDeg;
  sy *= kDriftDeg;
  for (int k = 0; k < kWalkOctaves && m.walk_sd[0] > 0; ++k) {
    double o[2];
    cached_linear(m, kWalkSlot + k, walk_octave_key(m, k), t_ms, walk_octave_per_ms(k), o);
    sx += m.walk_sd[k] * o[0];
    sy += m.walk_sd[k] * o[1];
  }
  *x = sx;
  *y = sy;
}

void tremor_at(EyeModel &m, double t_ms, double out[4]) {
  tremor_of(m, t_ms, out);
}

namespace {

constexpr int kFastOctaves = 2;    // 2 and 4 ms: evaluated at each sample
constexpr double kSlowCellMs = 8;  // the slower ones: one cubic over 8 ms
constexpr double kPerSlowCell = 1.0 / kSlowCellMs;

// Adds one octave's smooth interpolation (`Linear`: the walk's straight
// one), as a cubic in the place `s` (0..1) within the slow cell that starts
// at `t0_ms`, to `c` (per channel the coefficients of 1, s, s^2, s^3):
// channel `ch` takes the octave's value `From[ch]` times `weight[ch]`. The
// octave's cell holds the whole slow cell, so within it the octave is one
// cubic: ease(p + q s), p where the slow cell starts in the octave's cell and
// q its share of it. `c` is the caller's own, not the model's, so that the
// sums stay in registers.
template <bool Linear>
inline void add_channel(double c[4], double a, double d, double e0, double e1, double e2,
                        double e3) {
  c[0] += a + d * e0;
  c[1] += d * e1;
  if (!Linear) {
    c[2] += d * e2;
    c[3] += d * e3;
  }
}

template <bool Linear, int F0, int F1, int F2, int F3>
inline void add_octave_cubic(EyeModel &m, int slot, uint64_t key, double t0_ms, double per_ms,
                             const double weight[4], double c[4][4]) {
  const double g = t0_ms * per_ms;
  const OctaveCell &o = octave_cell(m, slot, key, cell_of(g));
  const double p = g - static_cast<double>(o.cell), q = kSlowCellMs * per_ms;
  const double e0 = Linear ? p : p * p * (3 - 2 * p), e1 = Linear ? q : 6 * p * q * (1 - p),
               e2 = Linear ? 0 : 3 * q * q * (1 - 2 * p), e3 = Linear ? 0 : -2 * q * q * q;
  add_channel<Linear>(c[0], weight[0] * o.a[F0], weight[0] * o.d[F0], e0, e1, e2, e3);
  add_channel<Linear>(c[1], weight[1] * o.a[F1], weight[1] * o.d[F1], e0, e1, e2, e3);
  add_channel<Linear>(c[2], weight[2] * o.a[F2], weight[2] * o.d[F2], e0, e1, e2, e3);
  add_channel<Linear>(c[3], weight[3] * o.a[F3], weight[3] * o.d[F3], e0, e1, e2, e3);
}

// The slow octaves of the noise and the drift summed as one cubic a channel
// over the slow cell `n`.
void build_slow_cubic(EyeModel &m, int64_t n, NoiseCubic &out) {
  double c[4][4] = {};
  const double t0 = static_cast<double>(n) * kSlowCellMs;
  const double s0 = m.noise_scale[0], s1 = m.noise_scale[1];
  for (int k = kFastOctaves; k < kNoiseOctaves; ++k) {
    const double w = m.noise_weight[k];
    const double weight[4] = {w * s0, w * s0, w * s1, w * s1};
    add_octave_cubic<false, 0, 1, 2, 3>(m, k, noise_octave_key(m, k), t0, noise_octave_per_ms(k),
                                        weight, c);
  }
  // The drift moves both eyes alike: its x to both x channels, its y to
  // both y channels.
  for (int k = 0; k < kDriftOctaves; ++k) {
    const double w = kDriftWeight[k] * kDriftDeg;
    const double weight[4] = {w, w, w, w};
    add_octave_cubic<false, 0, 1, 0, 1>(m, kNoiseOctaves + k, drift_octave_key(m, k), t0,
                                        drift_octave_per_ms(k), weight, c);
  }
  // The walk's octaves of 8 ms and more (the faster two are taken at each
  // sample), linear.
  for (int k = 2; k < kWalkOctaves && m.walk_sd[0] > 0; ++k) {
    const double w = m.walk_sd[k];
    const double weight[4] = {w, w, w, w};
    add_octave_cubic<true, 0, 1, 0, 1>(m, kWalkSlot + k, walk_octave_key(m, k), t0,
                                       walk_octave_per_ms(k), weight, c);
  }
  for (int ch = 0; ch < 4; ++ch) {
    for (int j = 0; j < 4; ++j) out.c[ch][j] = c[ch][j];
  }
  out.cell = n;
  out.valid = true;
}

}  // namespace

void tracker_offsets(EyeModel &m, double t_ms, int64_t index, double out[4]) {
  const double g = t_ms * kPerSlowCell;
  const int64_t n = cell_of(g);
  NoiseCubic &c = m.offsets;
  if (!c.valid || c.cell != n) build_slow_cubic(m, n, c);
  const double u = g - static_cast<double>(n);
  // The two fastest octaves, 2 and 4 ms apart.
  double o0[4], o1[4];
  cached_octave<4>(m, 0, noise_octave_key(m, 0), t_ms, 0.5, o0);
  cached_octave<4>(m, 1, noise_octave_key(m, 1), t_ms, 0.25, o1);
  double eyes[4] = {};  // the tremor, each eye its own, and the walk's fast octaves, both alike
  if (m.viewer.tremor_deg > 0) tremor_of(m, t_ms, eyes);
  if (m.walk_sd[0] > 0) {
    for (int k = 0; k < 2; ++k) {
      double o[2];
      cached_linear(m, kWalkSlot + k, walk_octave_key(m, k), t_ms, walk_octave_per_ms(k), o);
      for (int ch = 0; ch < 4; ++ch) eyes[ch] += m.walk_sd[k] * o[ch % 2];
    }
  }
  double white[4] = {};
  if (m.viewer.noise_white > 0) white_noise(m, index, white);
  const double w0 = m.noise_weight[0], w1 = m.noise_weight[1];
  auto channel = [&](int ch, double noise_scale, double white_scale) {
    const double fast = w0 * o0[ch] + w1 * o1[ch];
    return ((c.c[ch][3] * u + c.c[ch][2]) * u + c.c[ch][1]) * u + c.c[ch][0] + fast * noise_scale +
           white[ch] * white_scale + eyes[ch];
  };
  const double n0 = m.noise_scale[0], n1 = m.noise_scale[1];
  const double h0 = m.white_scale[0], h1 = m.white_scale[1];
  const double x0 = channel(0, n0, h0), y0 = channel(1, n0, h0);
  const double x1 = channel(2, n1, h1), y1 = channel(3, n1, h1);
  out[0] = x0;
  out[1] = y0;
  out[2] = x1;
  out[3] = y1;
}

void speed_noise(const EyeModel &m, int64_t index, double vx, double vy, double out[4]) {
  // Most samples are slower (fixations): a square compared, no root taken.
  constexpr double kFromPerMs = kSpeedFromDegS / 1000;
  if (vx * vx + vy * vy <= kFromPerMs * kFromPerMs || m.speed_scale <= 0) return;
  const double per_ms = std::sqrt(vx * vx + vy * vy), speed = per_ms * 1000;  // degrees a second
  const double root = std::sqrt(speed - kSpeedFromDegS) * m.speed_scale;
  const double along = kSpeedAlong * root, across = kSpeedAcross * root;
  const double ux = vx / per_ms, uy = vy / per_ms;
  // Each sample and eye its own values, apart from the white part's.
  double n[4];
  white_noise(m, index ^ 0x1F83D9ABFB41BD6Bll, n);
  for (int eye = 0; eye < 2; ++eye) {
    const double a = along * n[2 * eye], c = across * n[2 * eye + 1];
    out[2 * eye] += a * ux - c * uy;
    out[2 * eye + 1] += a * uy + c * ux;
  }
}

void pupil_noise(const EyeModel &m, int64_t index, double *left, double *right) {
  // The first two of the four values `quad` would give.
  const uint64_t h = mix(m.noise_key + 0xA24BAED4963EE407ull + static_cast<uint64_t>(index));
  *left = kPupilNoise * unit_value(h);
  *right = kPupilNoise * unit_value(h >> 16);
}

}  // namespace eyes
}  // namespace sim
