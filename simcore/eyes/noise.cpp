// What the tracker adds to each measurement, and the eyes' fixational drift,
// both as pure functions of time, so that a sample costs a few hashes, holds
// no state and is the same whichever order samples are asked in.
//
// Each is a sum of octaves of value noise: hashed values on a grid of times,
// interpolated between grid points. An octave of grid spacing L carries the
// power of frequencies below about 1 / 2L; weighting octave L by L^(a/2)
// gives a spectrum near 1/f^a. Measurement noise: octaves of 2 to 32 ms,
// scaled to the set precision (sample-to-sample RMS at 500 Hz), each eye its
// own (`noise_deg` may set the two apart). Drift: octaves of 64 to 512 ms shared by both eyes, a
// random walk over tens of ms that turns back over hundreds (persistent, then anti-persistent:
// Engbert and Kliegl, 2004) at about the speed the human recordings show (a linear fit inside a
// fixation gives about 1 degree a second).
#include <cmath>

#include "parts.h"

namespace sim {
namespace eyes {
namespace {

constexpr int kNoiseOctaves = 5;    // 2, 4, 8, 16, 32 ms
constexpr int kDriftOctaves = 4;    // 64, 128, 256, 512 ms
constexpr double kDriftDeg = 0.15;  // the drift's standard deviation per axis
constexpr double kPupilNoise = 1.5;

// Four values uniform in -sqrt(3)..sqrt(3) (variance 1) from one hash.
void quad(uint64_t key, double out[4]) {
  const uint64_t h = mix(key);
  for (int k = 0; k < 4; ++k) {
    out[k] = (static_cast<double>((h >> (16 * k)) & 0xFFFF) / 32767.5 - 1.0) * 1.7320508;
  }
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

// The same, through the model's cache of the octave's last grid cell: the
// values are those of `octave`, the hashes done once a cell.
void cached_octave(EyeModel &m, int slot, uint64_t key, double t_ms, double spacing_ms,
                   double out[4]) {
  const double g = t_ms * (1.0 / spacing_ms);
  const double cell = g >= 0 ? static_cast<double>(static_cast<int64_t>(g)) : std::floor(g);
  const double u = ease(g - cell);
  OctaveCell &c = m.octaves[slot];
  const auto n = static_cast<int64_t>(cell);
  if (!c.valid || c.cell != n) {
    const uint64_t h = key + static_cast<uint64_t>(n) * 0x9E3779B1ull;
    double b[4];
    quad(h, c.a);
    quad(h + 0x9E3779B1ull, b);
    for (int i = 0; i < 4; ++i) c.d[i] = b[i] - c.a[i];
    c.cell = n;
    c.valid = true;
  }
  for (int i = 0; i < 4; ++i) out[i] = c.a[i] + c.d[i] * u;
}

}  // namespace

void noise_setup(EyeModel &m) {
  const double a = m.viewer.noise_color;
  double total = 0;
  for (int k = 0; k < kNoiseOctaves; ++k) {
    m.noise_weight[k] = std::pow(2.0 * (1 << k), a / 2);
    total += m.noise_weight[k] * m.noise_weight[k];
  }
  for (int k = 0; k < kNoiseOctaves; ++k) m.noise_weight[k] /= std::sqrt(total);
  // Scale to the set sample-to-sample RMS at 500 Hz, measured on the noise
  // itself over eight seconds of all four channels.
  double sum = 0, previous[4] = {};
  const int n = 4000;
  for (int i = 0; i <= n; ++i) {
    double x[4] = {};
    for (int k = 0; k < kNoiseOctaves; ++k) {
      double o[4];
      octave(m.noise_key + static_cast<uint64_t>(k) * 0x5851F42D4C957F2Dull, i * 2.0,
             2.0 * (1 << k), o);
      for (int c = 0; c < 4; ++c) x[c] += m.noise_weight[k] * o[c];
    }
    for (int c = 0; c < 4; ++c) {
      if (i > 0) sum += (x[c] - previous[c]) * (x[c] - previous[c]);
      previous[c] = x[c];
    }
  }
  const double rms = std::sqrt(sum / (4.0 * n));
  for (int eye = 0; eye < 2; ++eye) {
    m.noise_scale[eye] = rms > 0 ? m.viewer.noise_deg[eye] / rms : 0;
  }
}

void measurement_noise(EyeModel &m, double t_ms, double out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = 0;
  for (int k = 0; k < kNoiseOctaves; ++k) {
    double o[4];
    cached_octave(m, k, m.noise_key + static_cast<uint64_t>(k) * 0x5851F42D4C957F2Dull, t_ms,
                  2.0 * (1 << k), o);
    for (int i = 0; i < 4; ++i) out[i] += m.noise_weight[k] * o[i];
  }
  for (int i = 0; i < 4; ++i) out[i] *= m.noise_scale[i / 2];
}

void drift_at(EyeModel &m, double t_ms, double *x, double *y) {
  *x = *y = 0;
  // Octave weights for a walk: the amplitude doubles with the spacing.
  static constexpr double kWeight[kDriftOctaves] = {0.1348, 0.2697, 0.5394, 0.7866};
  for (int k = 0; k < kDriftOctaves; ++k) {
    double o[4];
    cached_octave(m, kNoiseOctaves + k,
                  m.noise_key ^ (0xD1B54A32D192ED03ull + static_cast<uint64_t>(k)), t_ms,
                  64.0 * (1 << k), o);
    *x += kWeight[k] * o[0];
    *y += kWeight[k] * o[1];
  }
  *x *= kDriftDeg;
  *y *= kDriftDeg;
}

void pupil_noise(const EyeModel &m, int64_t index, double *left, double *right) {
  double o[4];
  quad(m.noise_key + 0xA24BAED4963EE407ull + static_cast<uint64_t>(index), o);
  *left = kPupilNoise * o[0];
  *right = kPupilNoise * o[1];
}

}  // namespace eyes
}  // namespace sim
