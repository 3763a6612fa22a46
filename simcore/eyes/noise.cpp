// What the tracker adds to each measurement, and the eyes' fixational drift,
// both as pure functions of time, so that a sample costs a few hashes, holds
// no state and is the same whichever order samples are asked in.
//
// Each is a sum of octaves of value noise: hashed values on a grid of times,
// interpolated between grid points. An octave of grid spacing L carries the
// power of frequencies below about 1 / 2L; weighting octave L by L^(a/2)
// gives a spectrum near 1/f^a. Measurement noise: octaves of 2 to 32 ms,
// scaled to the set precision (sample-to-sample RMS at 500 Hz of x, and of y
// alike: the steps' two-dimensional RMS is the square root of 2 times it),
// each eye its own (`noise_deg` may set the two apart). Trackers and people differ in
// precision from recording to recording: each recording draws its own, the
// set one times e^(noise_spread z), z normal and kept within 3 (the median
// recording has the set precision; spread 0 gives it exactly), and its own
// colour, noise_color + noise_color_spread z. Drift: octaves of 64 to 512 ms
// shared by both eyes, a random walk over tens of ms that turns back over hundreds (persistent,
// then anti-persistent: Engbert and Kliegl, 2004) at about the speed the human recordings show (a
// linear fit inside a fixation gives about 1 degree a second).
//
// A sample takes the noise's two fastest octaves as they are and the slower
// ones with the drift from one cubic per channel over its 8-ms cell (each
// smooth octave is a cubic there), computed once a cell: the same values to
// a rounding error, at a fraction of the cost.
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
// The drift's octave weights, for a walk: the amplitude doubles with the
// spacing.
constexpr double kDriftWeight[kDriftOctaves] = {0.1348, 0.2697, 0.5394, 0.7866};

// A value uniform in -sqrt(3)..sqrt(3) (variance 1) from the low 16 bits of
// `h` (through a signed 32-bit value: one instruction to convert).
inline double unit_value(uint64_t h) {
  constexpr double kScale = 1.7320508 / 32767.5;
  return static_cast<double>(static_cast<int32_t>(h & 0xFFFF)) * kScale - 1.7320508;
}

// Four such values from one hash.
void quad(uint64_t key, double out[4]) {
  const uint64_t h = mix(key);
  for (int k = 0; k < 4; ++k) out[k] = unit_value(h >> (16 * k));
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
  if (c.valid && n == c.cell + 1) {
    for (int i = 0; i < 4; ++i) c.a[i] = c.b[i];
  } else {
    quad(h, c.a);
  }
  quad(h + 0x9E3779B1ull, c.b);
  for (int i = 0; i < 4; ++i) c.d[i] = c.b[i] - c.a[i];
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
  for (int i = 0; i < Channels; ++i) out[i] = c.a[i] + c.d[i] * u;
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
  const double rms = std::sqrt(total);
  const double factor = std::exp(m.viewer.noise_spread * recording_z(m, 0x6A09E667F3BCC909ull));
  for (int eye = 0; eye < 2; ++eye) {
    m.noise_scale[eye] = rms > 0 ? m.viewer.noise_deg[eye] * factor / rms : 0;
  }
}

void measurement_noise(EyeModel &m, double t_ms, double out[4]) {
  // Summed in locals: `out` could alias the model, which would keep every
  // partial sum in memory.
  double sum[4] = {};
  for (int k = 0; k < kNoiseOctaves; ++k) {
    double o[4];
    cached_octave<4>(m, k, noise_octave_key(m, k), t_ms, noise_octave_per_ms(k), o);
    const double w = m.noise_weight[k];
    for (int i = 0; i < 4; ++i) sum[i] += w * o[i];
  }
  for (int i = 0; i < 4; ++i) out[i] = sum[i] * m.noise_scale[i / 2];
}

void drift_at(EyeModel &m, double t_ms, double *x, double *y) {
  double sx = 0, sy = 0;
  for (int k = 0; k < kDriftOctaves; ++k) {
    double o[2];
    cached_octave<2>(m, kNoiseOctaves + k, drift_octave_key(m, k), t_ms, drift_octave_per_ms(k), o);
    sx += kDriftWeight[k] * o[0];
    sy += kDriftWeight[k] * o[1];
  }
  *x = sx * kDriftDeg;
  *y = sy * kDriftDeg;
}

namespace {

constexpr int kFastOctaves = 2;    // 2 and 4 ms: evaluated at each sample
constexpr double kSlowCellMs = 8;  // the slower ones: one cubic over 8 ms
constexpr double kPerSlowCell = 1.0 / kSlowCellMs;

// Adds one octave's smooth interpolation, as a cubic in the place `s`
// (0..1) within the slow cell that starts at `t0_ms`, to `c` (per channel the
// coefficients of 1, s, s^2, s^3): channel `ch` takes the octave's value
// `from[ch]` times `weight[ch]`. The octave's cell holds the whole slow cell,
// so within it the octave is one cubic: ease(p + q s), p where the slow cell
// starts in the octave's cell and q its share of it.
void add_octave_cubic(EyeModel &m, int slot, uint64_t key, double t0_ms, double per_ms,
                      const double weight[4], const int from[4], double c[4][4]) {
  const double g = t0_ms * per_ms;
  const OctaveCell &o = octave_cell(m, slot, key, cell_of(g));
  const double p = g - static_cast<double>(o.cell), q = kSlowCellMs * per_ms;
  const double e0 = p * p * (3 - 2 * p), e1 = 6 * p * q * (1 - p), e2 = 3 * q * q * (1 - 2 * p),
               e3 = -2 * q * q * q;
  for (int ch = 0; ch < 4; ++ch) {
    const double a = weight[ch] * o.a[from[ch]], d = weight[ch] * o.d[from[ch]];
    c[ch][0] += a + d * e0;
    c[ch][1] += d * e1;
    c[ch][2] += d * e2;
    c[ch][3] += d * e3;
  }
}

// The slow octaves of the noise and the drift summed as one cubic a channel
// over the slow cell `n`.
void build_slow_cubic(EyeModel &m, int64_t n, NoiseCubic &c) {
  for (int ch = 0; ch < 4; ++ch) {
    for (int j = 0; j < 4; ++j) c.c[ch][j] = 0;
  }
  const double t0 = static_cast<double>(n) * kSlowCellMs;
  static constexpr int kEach[4] = {0, 1, 2, 3};
  for (int k = kFastOctaves; k < kNoiseOctaves; ++k) {
    const double w = m.noise_weight[k];
    const double weight[4] = {w * m.noise_scale[0], w * m.noise_scale[0], w * m.noise_scale[1],
                              w * m.noise_scale[1]};
    add_octave_cubic(m, k, noise_octave_key(m, k), t0, noise_octave_per_ms(k), weight, kEach, c.c);
  }
  // The drift moves both eyes alike: its x to both x channels, its y to
  // both y channels.
  static constexpr int kBoth[4] = {0, 1, 0, 1};
  for (int k = 0; k < kDriftOctaves; ++k) {
    const double w = kDriftWeight[k] * kDriftDeg;
    const double weight[4] = {w, w, w, w};
    add_octave_cubic(m, kNoiseOctaves + k, drift_octave_key(m, k), t0, drift_octave_per_ms(k),
                     weight, kBoth, c.c);
  }
  c.cell = n;
  c.valid = true;
}

}  // namespace

void tracker_offsets(EyeModel &m, double t_ms, double out[4]) {
  const double g = t_ms * kPerSlowCell;
  const int64_t n = cell_of(g);
  NoiseCubic &c = m.offsets;
  if (!c.valid || c.cell != n) build_slow_cubic(m, n, c);
  const double u = g - static_cast<double>(n);
  double fast[4] = {};
  for (int k = 0; k < kFastOctaves; ++k) {
    double o[4];
    cached_octave<4>(m, k, noise_octave_key(m, k), t_ms, noise_octave_per_ms(k), o);
    const double w = m.noise_weight[k];
    for (int i = 0; i < 4; ++i) fast[i] += w * o[i];
  }
  for (int ch = 0; ch < 4; ++ch) {
    out[ch] = ((c.c[ch][3] * u + c.c[ch][2]) * u + c.c[ch][1]) * u + c.c[ch][0] +
              fast[ch] * m.noise_scale[ch / 2];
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
