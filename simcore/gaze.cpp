// Gaze points and the sample records they fill.
#include "gaze.h"

#include "sim_api.h"

#include <cmath>
#include <cstring>

namespace sim {

void blink(GazePoint *g) {
  g->status = SIM_SAMPLE_BLINK;
  for (int eye = 0; eye < 2; ++eye) {
    g->gx[eye] = g->gy[eye] = SIM_MISSING_GAZE;
    g->pa[eye] = 0;
  }
}

void lose(GazePoint *g) {
  for (int eye = 0; eye < 2; ++eye) {
    g->gx[eye] = g->gy[eye] = SIM_MISSING_GAZE;
    g->pa[eye] = 0;
  }
}

namespace {

uint16_t flags(const GazePoint &g) {
  return static_cast<uint16_t>(SIM_FLAG_BOTH_EYES | (g.half_ms ? SIM_FLAG_HALF_MS : 0));
}

}  // namespace

void fill_float_record(const GazePoint &g, FloatSampleRecord *out) {
  std::memset(out, 0, sizeof *out);
  out->time = static_cast<int32_t>(g.time_ms);
  out->flags = flags(g);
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
  out->flags = flags(g);
  for (int eye = 0; eye < 2; ++eye) {
    out->gx[eye] = int_gaze(g.gx[eye]);
    out->gy[eye] = int_gaze(g.gy[eye]);
    out->pa[eye] = static_cast<uint16_t>(std::lround(g.pa[eye]));
  }
  out->status = g.status;
}

}  // namespace sim
