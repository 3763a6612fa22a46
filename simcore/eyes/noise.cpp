// What the tracker adds to each measurement, and the eyes' fixational drift,
// both as pure functions of time, so that a sample costs a few hashes, holds
// no state and is the same whichever order samples are asked in.
//
// Each is a sum of octaves of value noise: hashed values on a grid of times,
// interpolated between grid points. An octave of grid spacing L carries the
// power of frequencies below about 1 / 2L; weighting octave L by L^(a/2)
// gives a spectrum near 1/f^a. Measurement noise: octaves of 2 to 32 ms,
// scaled to the set precision (sample-to-sample RMS at 500 Hz), each eye its
// own (`noise_deg` may set the two apart). Trackers and people differ in
// precision from recording to recording: each recording draws its own, the
// set one times e^(noise_spread z), z normal and kept within 3 (the median
// recording has the set precision; spread 0 gives it exactly), and its own
// colour, noise_color + noise_color_spread z. Drift: octaves of 64 to 512 ms
// shared by both eyes, a random walk over tens of ms that turns back over hundreds (persistent,
// then anti-persistent: Engbert and Kliegl, 2004) at about the speed the human recordings show (a
// linear fit inside a fixation gives about 1 degree a second).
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
