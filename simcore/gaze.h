// One sample of both eyes in screen pixels, and the records it fills.
#ifndef VLW7_SIMCORE_GAZE_H
#define VLW7_SIMCORE_GAZE_H

#include <cstdint>

#include "vistrel_core.h"

namespace sim {

struct GazePoint {
  int64_t time_ms;  // whole milliseconds, rounded down
  bool half_ms;     // the sample lies half a millisecond after time_ms
  uint16_t status;
  float gx[2];
  float gy[2];
  float pa[2];
};

// Turns a point into a blink: no pupil, no gaze, on both eyes.
void blink(GazePoint *g);

// Turns a point into a short loss of the eye: no pupil, no gaze, no blink.
void lose(GazePoint *g);

void fill_float_record(const GazePoint &g, FloatSampleRecord *out);
void fill_int_record(const GazePoint &g, IntSampleRecord *out);

}  // namespace sim

#endif  // VLW7_SIMCORE_GAZE_H
