// The simulated gaze stream.
#include "gaze.h"

#include "sim_api.h"

#include <cmath>
#include <cstring>

namespace sim {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int64_t kSlotMs = 300;  // one saccade and the fixation after it

uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

double unit(uint64_t key) {
  return static_cast<double>(mix(key) >> 11) * (1.0 / 9007199254740992.0);
}

void fixation_target(int64_t slot, int32_t w, int32_t h, double *x, double *y) {
  *x = w * (0.1 + 0.8 * unit(static_cast<uint64_t>(slot) * 2));
  *y = h * (0.1 + 0.8 * unit(static_cast<uint64_t>(slot) * 2 + 1));
}

}  // namespace

GazePoint gaze_at(int64_t index, int32_t rate_hz, int64_t start_ms, int32_t w, int32_t h) {
  GazePoint g{};
  const double t_ms = static_cast<double>(index) * 1000.0 / rate_hz;
  g.time_ms = start_ms + static_cast<int64_t>(t_ms);

  const int64_t slot = static_cast<int64_t>(t_ms) / kSlotMs;
  const double in_slot = t_ms - static_cast<double>(slot * kSlotMs);
  const double onset = 80.0 * unit(0x5ACCADE0ull + static_cast<uint64_t>(slot));
  const double length = 30.0 + 20.0 * unit(0xD0A7100Bull + static_cast<uint64_t>(slot));

  double px, py, x, y;
  fixation_target(slot - 1, w, h, &px, &py);
  fixation_target(slot, w, h, &x, &y);
  if (in_slot < onset) {
    x = px;
    y = py;
  } else if (in_slot < onset + length) {
    const double f = 0.5 - 0.5 * std::cos(kPi * (in_slot - onset) / length);
    x = px + (x - px) * f;
    y = py + (y - py) * f;
  }
  // Slow drift and a little noise during and between movements.
  const double seconds = t_ms / 1000.0;
  x += 3.0 * std::sin(2 * kPi * 0.7 * seconds) + (unit(index * 4 + 11) - 0.5) * 1.6;
  y += 3.0 * std::cos(2 * kPi * 0.5 * seconds) + (unit(index * 4 + 12) - 0.5) * 1.6;

  const double pupil = 1200.0 + 150.0 * std::sin(2 * kPi * seconds / 4.3);
  for (int eye = 0; eye < 2; ++eye) {
    g.gx[eye] = static_cast<float>(x + (eye ? 4.0 : -4.0));
    g.gy[eye] = static_cast<float>(y + (eye ? 1.0 : -1.0));
    g.pa[eye] =
        static_cast<float>(pupil + (eye ? 25.0 : 0.0) + (unit(index * 4 + 13 + eye) - 0.5) * 6);
  }
  return g;
}

void blink(GazePoint *g) {
  g->status = SIM_SAMPLE_BLINK;
  for (int eye = 0; eye < 2; ++eye) {
    g->gx[eye] = g->gy[eye] = SIM_MISSING_GAZE;
    g->pa[eye] = 0;
  }
}

void fill_float_record(const GazePoint &g, FloatSampleRecord *out) {
  std::memset(out, 0, sizeof *out);
  out->time = static_cast<int32_t>(g.time_ms);
  out->flags = 0x0003;  // both eyes
  for (int eye = 0; eye < 2; ++eye) {
    out->gx[eye] = g.gx[eye];
    out->gy[eye] = g.gy[eye];
    out->pa[eye] = g.pa[eye];
  }
  out->status = g.status;
}

namespace {

// A gaze coordinate in 16 bits: missing gaze stays the missing marker; real
// gaze is kept inside -32767..32767, so that it never reads as missing.
int16_t int_gaze(float v) {
  if (std::isnan(v) || v == static_cast<float>(SIM_MISSING_GAZE)) return SIM_MISSING_GAZE;
  if (!(v > -32767.0f)) return -32767;
  if (!(v < 32767.0f)) return 32767;
  return static_cast<int16_t>(std::lround(v));
}

}  // namespace

void fill_int_record(const GazePoint &g, IntSampleRecord *out) {
  std::memset(out, 0, sizeof *out);
  out->time = static_cast<int32_t>(g.time_ms);
  out->flags = 0x0003;
  for (int eye = 0; eye < 2; ++eye) {
    out->gx[eye] = int_gaze(g.gx[eye]);
    out->gy[eye] = int_gaze(g.gy[eye]);
    out->pa[eye] = static_cast<uint16_t>(std::lround(g.pa[eye]));
  }
  out->status = g.status;
}

}  // namespace sim
